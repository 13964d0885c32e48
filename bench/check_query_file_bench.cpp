// Reading a query file with vaskel-check's driver: the time must grow with the number of
// lines, not with its square, whether the lines hold queries or only comments and blanks.
// Complexity reports the fitted order ("oN" expected) for each kind of line.

#include "check/check_driver.h"
#include "tirna/document/system.h"
#include "verifier/option_text.h"
#include "verifier/property_builder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* modelText = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int v;</declaration>
  <template>
    <name>P</name>
    <location id="a"><name>A</name></location>
    <init ref="a"/>
  </template>
  <system>system P;</system>
</nta>
)";

// A model and a query file of `lines` copies of `line` in a folder of their own.
class Files
{
public:
    Files(const std::string& line, std::int64_t lines)
        : folder(fs::temp_directory_path() / ("vaskel-query-file-bench-" + std::to_string(::getpid())))
    {
        fs::create_directories(folder);
        std::ofstream(folder / "model.xml") << modelText;
        std::ofstream queries(folder / "model.q");
        for (std::int64_t i = 0; i < lines; ++i)
            queries << line << '\n';
    }
    ~Files() { fs::remove_all(folder); }

    std::string model() const { return (folder / "model.xml").string(); }

private:
    fs::path folder;
};

void readQueryFile(benchmark::State& state, const std::string& line)
{
    const Files files(line, state.range(0));
    const std::string model = files.model();
    const char* argv[] = {"vaskel-check", model.c_str()};
    std::ostringstream out;
    std::ostringstream err;
    const CheckCommandLine commandLine = readCheckCommandLine(2, argv, out, err);
    TIRNA::TimedAutomataSystem document;
    if (!commandLine.options || !loadCheckModel(*commandLine.options, document, {}, err)) {
        state.SkipWithError(("the model does not load: " + err.str()).c_str());
        return;
    }
    PropertyBuilder builder(document, nullptr);
    for (auto _ : state) {
        const auto queries = readCheckQueries(*commandLine.options, document, builder, err);
        benchmark::DoNotOptimize(queries);
    }
    state.SetComplexityN(state.range(0));
}

void BM_QueryLines(benchmark::State& state)
{
    readQueryFile(state, "E<> P.A && v == 0");
}
BENCHMARK(BM_QueryLines)->RangeMultiplier(4)->Range(1 << 12, 1 << 16)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_CommentLines(benchmark::State& state)
{
    readQueryFile(state, "// a comment");
}
BENCHMARK(BM_CommentLines)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_BlankLines(benchmark::State& state)
{
    readQueryFile(state, "");
}
BENCHMARK(BM_BlankLines)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
