// What following an expression along statistical runs costs: the run loop under a
// ValueObserver on a model of 50 processes of which one writes the observed variable, and
// the index-interval lists behind its "was the value written?" test.
//
// BM_ObservedRuns: one run of 1000 time units per iteration (about 25000 transitions).
// Counters: steps/s (transitions), allocs_per_step (target 0: the loop, the observer and the
// write log reuse their buffers), evaluations per run and writer transitions per run (the
// value is taken at the start and end of a run and after every transition of the writer, and
// after no other: evaluations = writer transitions + 2).
//
// BM_IntervalInsert / BM_IntervalIntersects: lists of 10^5 indices, one interval each (every
// second index) or in array-style runs; an intersection test costs about log(n) per overlap
// candidate, so the time of a test barely grows with n.

#include "allocation_counter.h"

#include "compiler/compiler.h"
#include "model/expressions/interval_set.h"
#include "model/system/edge.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "simulator/concrete_trace.h"
#include "simulator/trace_generator.h"
#include "smc/checkers/observers/value_observer.h"
#include "smc/checkers/observers/write_log.h"
#include "smc/checkers/run_loop.h"
#include "tirna/document/system.h"
#include "tirna/loading/loaders.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// W counts v up on every move; the 49 others count their own k. Every process moves once in
// every 1 to 3 time units.
constexpr const char* fiftyProcesses = R"(
int v;
process W() {
  clock c;
  state A { c <= 3 };
  init A;
  trans A -> A { guard c >= 1; assign v = (v + 1) % 1000, c = 0; };
}
process Q(const int[0, 48] id) {
  clock c;
  int k;
  state A { c <= 3 };
  init A;
  trans A -> A { guard c >= 1; assign k = (k + 1) % 1000, c = 0; };
}
system W, Q;
)";

constexpr double runLength = 1000;

// Counts the transitions in which process 0 (W) takes part; allocates nothing.
struct WriterCounter final : AbstractTraceRecorder
{
    void addDelay(const ConcreteState&, double) override {}
    void addTransition(const Edge* const* edges, const ConcreteState&) override
    {
        for (const Edge* const* edge = edges; *edge != nullptr; ++edge)
            writes += (*edge)->process->index == 0 ? 1 : 0;
    }
    std::uint64_t writes = 0;
};

struct Network
{
    Network()
    {
        if (!loadXTAString(fiftyProcesses, &document, true))
            throw std::runtime_error("model refused");
        compiler = std::make_unique<Compiler>(&document);
        system = compiler->compileSystem();
        system->prepare();
        if (system->processCount() != 50)
            throw std::runtime_error("expected 50 processes");
        initial = system->makeInitialConcreteState();
    }

    TIRNA::TimedAutomataSystem document;
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> system;
    std::unique_ptr<ConcreteState> initial;
};

void BM_ObservedRuns(benchmark::State& state)
{
    Network net;
    TraceGenerator generator(*net.system, SimulationParameters{});
    std::shared_ptr<Expression> v = net.system->findVariable("v");
    ValueObserver observer(*net.system, v, false, nullptr, runLength, 0);
    WriterCounter writers;
    // One run untimed, so that every buffer has its size.
    observer.recorder = &writers;
    simulateRun(generator, *net.initial, observer, 0.01);

    std::uint64_t steps = 0;
    std::uint64_t allocationsInRuns = 0;
    std::uint64_t evaluations = 0;
    std::uint64_t writes = 0;
    for (auto _ : state) {
        observer.recorder = &writers;
        const std::uint64_t evaluationsBefore = observer.evaluations;
        const std::uint64_t writesBefore = writers.writes;
        const std::size_t allocationsBefore = allocations.load();
        if (!simulateRun(generator, *net.initial, observer, 0.01))
            state.SkipWithError(generator.message.c_str());
        allocationsInRuns += allocations.load() - allocationsBefore;
        steps += observer.steps;
        evaluations += observer.evaluations - evaluationsBefore;
        writes += writers.writes - writesBefore;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    state.counters["allocs_per_step"] = static_cast<double>(allocationsInRuns) / static_cast<double>(steps);
    state.counters["allocs_per_run"] = static_cast<double>(allocationsInRuns) / runs;
    state.counters["evaluations/run"] = static_cast<double>(evaluations) / runs;
    state.counters["writer_steps/run"] = static_cast<double>(writes) / runs;
    state.counters["steps/run"] = static_cast<double>(steps) / runs;
}
BENCHMARK(BM_ObservedRuns)->Unit(benchmark::kMillisecond);

// n indices: every second one (n intervals) for kind 0, runs of 100 consecutive indices with
// a gap of one after each (n / 100 intervals) for kind 1.
IndexIntervalSet indices(std::int64_t n, std::int64_t kind)
{
    IndexIntervalSet set;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t index = kind == 0 ? 2 * i : i + i / 100;
        set.insert(static_cast<std::uint32_t>(index));
    }
    return set;
}

void BM_IntervalInsert(benchmark::State& state)
{
    for (auto _ : state) {
        IndexIntervalSet set = indices(state.range(0), state.range(1));
        benchmark::DoNotOptimize(set);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IntervalInsert)->Args({100000, 0})->Args({100000, 1});

// The list of n indices against one written index that falls in a gap in its middle: no
// overlap, and the test must find the intervals beside it.
void BM_IntervalIntersects(benchmark::State& state)
{
    const IndexIntervalSet region = indices(state.range(0), state.range(1));
    IndexIntervalSet gap;
    gap.insert(state.range(1) == 0 ? static_cast<std::uint32_t>(state.range(0)) + 1
                                   : static_cast<std::uint32_t>(state.range(0) / 2 / 101 * 101 + 100));
    for (auto _ : state)
        benchmark::DoNotOptimize(intersects(region, gap));
    state.counters["region_intervals"] = static_cast<double>(region.size());
}
BENCHMARK(BM_IntervalIntersects)
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({100000, 1});

}  // namespace
