// Writing the plots of a probability estimate with a large histogram: every number of the
// seven plots is computed while writing, two inverse incomplete beta functions per bucket
// for each confidence plot.

#include "server/queries/smc_plots.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <vector>

namespace {

void BM_WriteEstimatePlots(benchmark::State& state)
{
    const auto buckets = static_cast<std::uint32_t>(state.range(0));
    // A sample of 738 run durations spread over the requested number of buckets.
    std::vector<double> sample;
    for (int i = 0; i < 738; ++i)
        sample.push_back(static_cast<double>(i * 7919 % 1000) / 10);
    FrequencyData histogram;
    histogram.build(true, buckets, sample, 1000, "run duration in time", 0);
    const std::vector<SMCPlot> plots = makeResultPlots(8, histogram, ComparisonRecord{}, 0.05, 0.05);

    std::ostringstream out;
    json_writer writer(out);
    std::size_t bytes = 0;
    for (auto _ : state) {
        writeSMCPlots(writer, plots);
        bytes = writer.pending_text().size();
        writer.discard();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteEstimatePlots)->Arg(2000)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
