// The channel priority relation: closing a chain of N levels of one channel each (the closed
// relation has N^2/2 pairs; expected linear in N), two arrays of N channels each ordered by
// one declaration (expected linear in N: the arrays are two classes), and answering whether
// one channel lies below another on the closed chain (expected flat in N).

#include "model/system/channel_priorities.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

ChannelPriorities chainOf(std::int32_t levels)
{
    ChannelPriorities priorities;
    priorities.reset(static_cast<std::size_t>(levels));
    for (std::int32_t c = 1; c < levels; ++c)
        priorities.addRelation({c}, {c + 1});
    return priorities;
}

void BM_CloseChain(benchmark::State& state)
{
    const auto levels = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        ChannelPriorities priorities = chainOf(levels);
        state.ResumeTiming();
        std::string message;
        benchmark::DoNotOptimize(priorities.close(message));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CloseChain)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

void BM_CloseTwoArrays(benchmark::State& state)
{
    const auto half = static_cast<std::int32_t>(state.range(0));
    std::vector<std::int32_t> lower;
    std::vector<std::int32_t> higher;
    for (std::int32_t k = 1; k <= half; ++k) {
        lower.push_back(k);
        higher.push_back(half + k);
    }
    for (auto _ : state) {
        ChannelPriorities priorities;
        priorities.reset(2 * static_cast<std::size_t>(half));
        priorities.addRelation(lower, higher);
        std::string message;
        benchmark::DoNotOptimize(priorities.close(message));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CloseTwoArrays)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();

void BM_IsLowerOnAChain(benchmark::State& state)
{
    const auto levels = static_cast<std::int32_t>(state.range(0));
    ChannelPriorities priorities = chainOf(levels);
    std::string message;
    priorities.close(message);
    std::int32_t a = 1;
    for (auto _ : state) {
        a = a % levels + 1;
        benchmark::DoNotOptimize(priorities.isLower(static_cast<std::size_t>(a), static_cast<std::size_t>(levels - a + 1)));
    }
}
BENCHMARK(BM_IsLowerOnAChain)->RangeMultiplier(10)->Range(1000, 100000);

}  // namespace
