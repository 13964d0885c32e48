// The compiled network as the search sees it: interning a transition's edge vector when
// 10^3 to 10^6 distinct vectors are already interned (expected flat: the table doubles its
// buckets as it fills), and the urgency test of a discrete state with the guard evaluations it
// makes (expected 0 in a model without urgent channels).

#include "model/states/discrete_state.h"
#include "model/system/edge_vector.h"
#include "model/test_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using model::testing::Network;

constexpr std::size_t vectorWidth = 4;  // three edges and the terminator

// `count` distinct three-edge vectors of fake addresses (never dereferenced), stored one after
// another in one array so that reading a probe costs no cache miss of its own.
std::vector<const Edge*> makeVectors(std::size_t count)
{
    std::vector<const Edge*> vectors;
    vectors.reserve(count * vectorWidth);
    for (std::uintptr_t k = 1; k <= count; ++k) {
        for (const std::uintptr_t address : {k * 16, k * 16 + 8, std::uintptr_t{8}})
            vectors.push_back(reinterpret_cast<const Edge*>(address));
        vectors.push_back(nullptr);
    }
    return vectors;
}

// The table keeps at most two vectors per bucket on average whatever its size, so the work
// per lookup is flat; what still grows with the count is the cache misses of reaching the
// bucket and the interned copy.
void BM_InternExistingVector(benchmark::State& state)
{
    clearEdgeVectorTable();
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto vectors = makeVectors(count);
    for (std::size_t k = 0; k < count; ++k)
        internEdgeVector(&vectors[k * vectorWidth]);
    // Look the vectors up again from a fresh array, as a successor generator does.
    std::vector<const Edge*> probe(vectorWidth);
    std::size_t k = 0;
    for (auto _ : state) {
        std::copy_n(&vectors[k * vectorWidth], vectorWidth, probe.begin());
        benchmark::DoNotOptimize(internEdgeVector(probe.data()));
        k = (k + 7919) % count;
    }
    state.counters["interned"] = static_cast<double>(edgeVectorTableSize());
    clearEdgeVectorTable();
}
BENCHMARK(BM_InternExistingVector)->RangeMultiplier(10)->Range(1000, 1000000);

// Eight processes, each in a location with an edge on a channel to another location; the
// channels are urgent when the argument says so.
void BM_HasEnabledUrgentSync(benchmark::State& state)
{
    const bool urgent = state.range(0) != 0;
    Network net;
    const std::int32_t channel = net.system->addChannel(urgent, false, "c");
    std::vector<std::shared_ptr<model::testing::Scripted>> guards;
    std::vector<Location*> idle;
    for (int k = 0; k < 8; ++k) {
        auto p = net.process("P" + std::to_string(k), 2);
        Location* from = net.location(*p, "idle");
        Location* to = net.location(*p, "done");
        guards.push_back(model::testing::scripted([](EvaluationContext&) { return 0; }));
        net.edge(*p, from, to, k % 2 == 0 ? channel : -channel, guards.back());
        idle.push_back(from);
    }
    model::testing::ScriptedReadWriteSets sets;
    for (const auto& process : net.system->processes)
        process->analyse(*net.system, false, 0, sets);
    DiscreteState discrete(*net.system);
    for (std::size_t k = 0; k < idle.size(); ++k)
        discrete.setLocation(k, idle[k]);

    for (auto _ : state)
        benchmark::DoNotOptimize(discrete.hasEnabledUrgentSync());
    double evaluations = 0;
    for (const auto& guard : guards)
        evaluations += guard->evaluations;
    state.counters["guardEvaluations/call"] = evaluations / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HasEnabledUrgentSync)->Arg(0)->Arg(1)->ArgName("urgentChannels");

}  // namespace
