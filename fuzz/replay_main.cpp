// The normal build's driver of a fuzz target: runs the target's entry point once on every
// file named on the command line, folders walked recursively in name order. It replays the
// seed corpora and the regression inputs without libFuzzer, so that every build checks them;
// a crash, a sanitizer report or a hang shows as a failed test.
//   <target> FILE_OR_FOLDER...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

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

}  // namespace

int main(int argc, char* argv[])
{
    std::vector<fs::path> inputs;
    for (int k = 1; k < argc; ++k) {
        if (!collectInputs(argv[k], inputs)) {
            std::cerr << argv[0] << ": cannot read the inputs in " << argv[k] << '\n';
            return 2;
        }
    }
    for (const fs::path& input : inputs) {
        // Named first, so that the input of a crash is the last one on the output.
        std::cout << input.string() << std::endl;
        const std::vector<std::uint8_t> bytes = readBytes(input);
        // libFuzzer never passes a null pointer, not even for an empty input.
        static const std::uint8_t nothing = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &nothing : bytes.data(), bytes.size());
    }
    std::cout << inputs.size() << " inputs replayed\n";
    return 0;
}
