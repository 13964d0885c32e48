// Option text is applied on every setOptions request, which the client sends before each
// verification: it should stay well below a millisecond.

#include "verifier/option_summary.h"
#include "verifier/option_text.h"

#include <benchmark/benchmark.h>

#include <sstream>

namespace {

// Times the parsing of option text and the printing of a summary. Both parsing benchmarks
// construct the options inside the timed loop, so their figures include that construction and no
// iteration starts from values set by the one before.
void BM_ApplyEmptyText(benchmark::State& state)
{
    for (auto _ : state) {
        VerificationOptions options;
        parseOptionString(options, "");
        benchmark::DoNotOptimize(options);
    }
}
BENCHMARK(BM_ApplyEmptyText);

void BM_ApplyTypicalClientText(benchmark::State& state)
{
    // Built once outside the loop, so that its allocation stays out of the measured time.
    const std::string text = "--search-order 0 --exploration 0 --statespace-consumption 1 --state-representation 1 "
                             "--diagnostic 1 --backwards-order 1 --priority-order 0 --generate-strategy 2 "
                             "--extrapolation 0 --hashtable-size 27 --filter 0 --learning-method 4 --good-runs 200 "
                             "--total-runs 500 --alpha 0.01 --epsilon 0.05 --resolution 4000 --rand-heur 0";
    for (auto _ : state) {
        VerificationOptions options;
        parseOptionString(options, text);
        benchmark::DoNotOptimize(options);
    }
}
BENCHMARK(BM_ApplyTypicalClientText);

void BM_PrintSummary(benchmark::State& state)
{
    // Nothing is parsed into these options: the summary printed is that of a default-constructed
    // object.
    const VerificationOptions options;
    for (auto _ : state) {
        // A stream kept across iterations would go on growing, and its reallocations would blur
        // the figure.
        std::ostringstream out;
        printOptionsSummary(options, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PrintSummary);

} // namespace
