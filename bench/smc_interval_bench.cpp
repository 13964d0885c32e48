// Cost of the interval mathematics of a probability estimate: the exact interval is
// recomputed after every run until it is no wider than epsilon on either side, so one
// estimate at epsilon = 0.01 evaluates it thousands of times. Compare the time per run
// with the simulation's time per run to see its share of a query.

#include "smc/statistics.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Runs whose outcomes follow the probability p exactly (success whenever the running
// count falls behind p * runs), until the estimate is precise enough.
std::uint64_t estimateRuns(double p, double alpha, double epsilon)
{
    std::uint64_t runs = 0;
    std::uint64_t successes = 0;
    for (;;) {
        ++runs;
        if (static_cast<double>(successes) < p * static_cast<double>(runs))
            ++successes;
        const ConfidenceInterval interval = proportionConfidenceInterval(runs, successes, alpha);
        if (std::max(interval.upper - interval.estimate, interval.estimate - interval.lower) <= epsilon)
            return runs;
    }
}

void BM_EstimateToEpsilon(benchmark::State& state)
{
    const double p = static_cast<double>(state.range(0)) / 100;
    std::uint64_t runs = 0;
    for (auto _ : state) {
        runs = estimateRuns(p, 0.05, 0.01);
        benchmark::DoNotOptimize(runs);
    }
    state.counters["runs"] = static_cast<double>(runs);
    state.counters["intervals/s"] =
        benchmark::Counter(static_cast<double>(runs) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
// The probability 0.5 needs the most runs, 0.01 and 0.99 the fewest.
BENCHMARK(BM_EstimateToEpsilon)->Arg(50)->Arg(10)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MeanInterval(benchmark::State& state)
{
    std::vector<double> sample;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        sample.push_back(static_cast<double>(i % 97) * 0.25);
    for (auto _ : state)
        benchmark::DoNotOptimize(meanConfidenceInterval(sample, 0.05));
}
// The expected value over 10^4 runs summarises its sample once.
BENCHMARK(BM_MeanInterval)->Arg(10000);

}  // namespace
