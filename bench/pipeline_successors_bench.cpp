// Throughput of the successor stages: states per second through transition, lazy copy and
// successor stages with n enabled transitions, heap allocations per state once the state
// pool is warm (counted by replacing the global allocator), and the per-successor cost of
// the location-based extrapolation over systems of growing size.

#include "pipeline/properties.h"
#include "pipeline/successors/copy_filters.h"
#include "pipeline/successors/successor_filters.h"
#include "pipeline/successors/transition_filter.h"
#include "pipeline/test_network.h"
#include "pipeline/zones/extrapolation_filters.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

namespace {

std::uint64_t allocations = 0;

}  // namespace

// The replaced global allocator pairs malloc with free by construction.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using namespace pipeline::testing;

// Gives every successor's state back to the pool and counts them.
class Release : public pipeline::Sink<Successor>
{
public:
    bool put(Successor* item) override
    {
        if (item != nullptr) {
            ++count;
            System::releaseSymbolicState(item->state);
        }
        return true;
    }
    std::uint64_t count = 0;
};

void BM_SuccessorChain(benchmark::State& bench)
{
    const auto enabled = static_cast<int>(bench.range(0));
    TestNetwork n;
    const std::uint32_t x = n.clock("x");
    auto* p = n.process("P");
    auto* a = n.location(p, "A");
    for (int i = 0; i < enabled; ++i)
        n.edge(a, a, 0, nullptr, clockTerm(0, x, -1, false));
    pipeline::TransitionFilter transitions;
    pipeline::LazyCopyFilter copy;
    pipeline::SuccessorFilter successors;
    Release sink;
    transitions.setProperty(pipeline::key::SYSTEM, n.system.get());
    transitions.init();
    transitions.connect(&copy);
    copy.connect(&successors);
    successors.connect(&sink);
    SymbolicState* source = n.state({lessEqual(x, 0, 10)});
    for (int warm = 0; warm < 4; ++warm)
        transitions.put(source->clone());
    const std::uint64_t before = allocations;
    std::uint64_t states = 0;
    for (auto _ : bench) {
        transitions.put(source->clone());
        ++states;
    }
    bench.counters["states/s"] = benchmark::Counter(static_cast<double>(states), benchmark::Counter::kIsRate);
    bench.counters["successors/state"] = static_cast<double>(sink.count) / static_cast<double>(states + 4);
    bench.counters["allocations/state"] = static_cast<double>(allocations - before) / static_cast<double>(states);
    System::releaseSymbolicState(source);
}
BENCHMARK(BM_SuccessorChain)->Arg(1)->Arg(8)->Arg(64);

void BM_LocalExtrapolation(benchmark::State& bench)
{
    const auto processes = static_cast<int>(bench.range(0));
    TestNetwork n;
    const std::uint32_t x = n.clock("x");
    const std::uint32_t y = n.clock("y");
    for (int i = 0; i < processes; ++i) {
        auto* p = n.process("P" + std::to_string(i));
        for (int l = 0; l < 8; ++l) {
            auto* location = n.location(p, "L" + std::to_string(l));
            location->extrapolation.addUpperBound(x, l + 1);
            location->extrapolation.addLowerBound(y, l + 2);
        }
    }
    pipeline::LULocalExtrapolationFilter stage;
    stage.setProperty(pipeline::key::SYSTEM, n.system.get());
    stage.init();
    SymbolicState* state = n.state({lessEqual(x, 0, 30), lessEqual(0, y, -3)});
    for (auto _ : bench) {
        dbm::fed_t zone = state->getFed();
        stage.extrapolate(*state, zone);
        benchmark::DoNotOptimize(zone);
    }
    System::releaseSymbolicState(state);
}
BENCHMARK(BM_LocalExtrapolation)->Arg(1)->Arg(16)->Arg(256);

}  // namespace
