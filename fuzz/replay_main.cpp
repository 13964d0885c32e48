// The driver of a fuzz target where libFuzzer is not used (the normal build, and builds with
// a compiler without libFuzzer). It runs the target's entry point once on every file named on
// the command line, folders walked recursively in name order: so every build replays the seed
// corpora and the regression inputs, and a crash, a sanitizer report or a hang shows as a
// failed test.
//
// With -max_total_time=SECONDS it then goes on mutating those inputs at random (bytes flipped,
// set, inserted, removed, repeated; two inputs spliced) and runs each mutant, until the time
// is up: a fuzzer without coverage feedback, cheap enough for CI under the sanitizers. The
// input that ends the process (a sanitizer report, a failed assertion, or no return within
// -timeout=SECONDS) is written to <-artifact_prefix>crash-<number> first.
//   <target> [-max_total_time=S] [-timeout=S] [-seed=N] [-artifact_prefix=P] FILE_OR_FOLDER...
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

// Built with AddressSanitizer (g++ says so with __SANITIZE_ADDRESS__, clang through
// __has_feature), the driver hears of a sanitizer report through the sanitizer's interface.
#if defined(__SANITIZE_ADDRESS__)
#define VASKEL_HAVE_SANITIZER_INTERFACE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VASKEL_HAVE_SANITIZER_INTERFACE 1
#endif
#endif
#ifdef VASKEL_HAVE_SANITIZER_INTERFACE
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

struct DriverOptions
{
    long maxTotalTime = 0;  // seconds of mutation after the replay; 0: replay only
    unsigned timeout = 0;   // seconds one input may take; 0: no limit
    std::uint64_t seed = 0; // 0: from the clock
    std::string artifactPrefix;
    std::vector<std::string> inputs;
};

// The input being run, kept where the handlers of a fatal end can write it out.
struct CurrentInput
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool mutated = false;
    char artifactPath[4096] = {};
};
CurrentInput current;

// Writes the current input (a mutant's only: a replayed input is a file already) with no
// more than async-signal-safe calls, and says where.
void saveCurrentInput()
{
    if (!current.mutated || current.artifactPath[0] == '\0')
        return;
    const int file = ::open(current.artifactPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0)
        return;
    std::size_t written = 0;
    while (written < current.size) {
        const ssize_t n = ::write(file, current.data + written, current.size - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    ::close(file);
    const char note[] = "\n== the input is saved as ";
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, note, sizeof note - 1);
    ignored = ::write(STDERR_FILENO, current.artifactPath, std::strlen(current.artifactPath));
    ignored = ::write(STDERR_FILENO, "\n", 1);
}

void onFatalSignal(int signal)
{
    if (signal == SIGALRM) {
        const char note[] = "\n== an input took longer than the timeout\n";
        [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, note, sizeof note - 1);
    }
    saveCurrentInput();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installFatalHandlers()
{
    for (const int signal : {SIGALRM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, onFatalSignal);
#ifdef VASKEL_HAVE_SANITIZER_INTERFACE
    // A sanitizer report ends the process without a signal.
    __sanitizer_set_death_callback(saveCurrentInput);
#endif
}

// The inputs below `path`, in name order; false when it names nothing readable.
bool collectInputs(const fs::path& path, std::vector<fs::path>& inputs)
{
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        inputs.push_back(path);
        return true;
    }
    if (!fs::is_directory(path, error))
        return false;
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, error))
        if (entry.is_regular_file())
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return !error;
}

std::vector<std::uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void runOne(const std::vector<std::uint8_t>& bytes, unsigned timeout)
{
    // libFuzzer never passes a null pointer, not even for an empty input.
    static const std::uint8_t nothing = 0;
    current.data = bytes.empty() ? &nothing : bytes.data();
    current.size = bytes.size();
    ::alarm(timeout);
    LLVMFuzzerTestOneInput(current.data, current.size);
    ::alarm(0);
}

// One to four random edits of `input`, with `other` for splicing.
std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> input, const std::vector<std::uint8_t>& other,
                                 std::mt19937_64& random)
{
    const auto below = [&random](std::size_t bound) {
        return bound == 0 ? std::size_t{0} : static_cast<std::size_t>(random() % bound);
    };
    // Bytes that matter to the readers: digits, letters of the grammars, JSON punctuation.
    static constexpr std::string_view interesting = "0123456789MOQSCT{}[]\":,\n -.eE<>=!&|()";
    const std::size_t edits = 1 + below(4);
    for (std::size_t k = 0; k < edits; ++k) {
        const std::size_t at = below(input.size() + 1);
        switch (below(7)) {
        case 0:
            if (at < input.size())
                input[at] ^= static_cast<std::uint8_t>(1u << below(8));
            break;
        case 1:
            if (at < input.size())
                input[at] = static_cast<std::uint8_t>(interesting[below(interesting.size())]);
            break;
        case 2:
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                         static_cast<std::uint8_t>(below(4) == 0 ? below(256) : interesting[below(interesting.size())]));
            break;
        case 3: {
            const std::size_t length = std::min(input.size() - std::min(at, input.size()), 1 + below(16));
            input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                        input.begin() + static_cast<std::ptrdiff_t>(at + length));
            break;
        }
        case 4: {
            if (input.empty())
                break;
            const std::size_t from = below(input.size());
            const std::size_t length = std::min(input.size() - from, 1 + below(32));
            const std::vector<std::uint8_t> piece(input.begin() + static_cast<std::ptrdiff_t>(from),
                                                  input.begin() + static_cast<std::ptrdiff_t>(from + length));
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
            break;
        }
        case 5: {
            if (other.empty())
                break;
            const std::size_t from = below(other.size());
            const std::size_t length = std::min(other.size() - from, 1 + below(64));
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
                         other.begin() + static_cast<std::ptrdiff_t>(from + length));
            break;
        }
        default:
            if (at < input.size())
                input[at] = static_cast<std::uint8_t>(input[at] + 1 + below(3));
            break;
        }
    }
    // Inputs stay small, so that every run is short.
    if (input.size() > 4096)
        input.resize(4096);
    return input;
}

void mutateFor(const DriverOptions& options, const std::vector<std::vector<std::uint8_t>>& corpus)
{
    const std::uint64_t seed =
        options.seed != 0 ? options.seed
                          : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::cout << "mutating for " << options.maxTotalTime << " s, -seed=" << seed << std::endl;
    std::mt19937_64 random(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(options.maxTotalTime);
    std::uint64_t runs = 0;
    current.mutated = true;
    while (std::chrono::steady_clock::now() < end) {
        std::snprintf(current.artifactPath, sizeof current.artifactPath, "%scrash-%llu-%llu",
                      options.artifactPrefix.c_str(), static_cast<unsigned long long>(seed),
                      static_cast<unsigned long long>(runs));
        const std::vector<std::uint8_t> empty;
        const auto& base = corpus.empty() ? empty : corpus[random() % corpus.size()];
        const auto& other = corpus.empty() ? empty : corpus[random() % corpus.size()];
        runOne(mutate(base, other, random), options.timeout);
        ++runs;
    }
    std::cout << runs << " mutants run\n";
}

bool readOptions(int argc, char* argv[], DriverOptions& options)
{
    for (int k = 1; k < argc; ++k) {
        const std::string_view word = argv[k];
        const auto value = [&word](std::string_view name) { return std::string(word.substr(name.size())); };
        try {
            if (word.starts_with("-max_total_time="))
                options.maxTotalTime = std::stol(value("-max_total_time="));
            else if (word.starts_with("-timeout="))
                options.timeout = static_cast<unsigned>(std::stoul(value("-timeout=")));
            else if (word.starts_with("-seed="))
                options.seed = std::stoull(value("-seed="));
            else if (word.starts_with("-artifact_prefix="))
                options.artifactPrefix = value("-artifact_prefix=");
            else if (word.starts_with("-"))
                throw std::invalid_argument("unknown option");
            else
                options.inputs.emplace_back(word);
        } catch (const std::exception&) {
            std::cerr << argv[0] << ": cannot use the option " << word << '\n';
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    DriverOptions options;
    if (!readOptions(argc, argv, options))
        return 2;
    std::vector<fs::path> inputs;
    for (const std::string& input : options.inputs) {
        if (!collectInputs(input, inputs)) {
            std::cerr << argv[0] << ": cannot read the inputs in " << input << '\n';
            return 2;
        }
    }
    installFatalHandlers();
    std::vector<std::vector<std::uint8_t>> corpus;
    for (const fs::path& input : inputs) {
        // Named first, so that the input of a crash is the last one on the output.
        std::cout << input.string() << std::endl;
        corpus.push_back(readBytes(input));
        runOne(corpus.back(), options.timeout);
    }
    std::cout << inputs.size() << " inputs replayed" << std::endl;
    if (options.maxTotalTime > 0)
        mutateFor(options, corpus);
    return 0;
}
