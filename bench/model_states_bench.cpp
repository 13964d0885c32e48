// States and how they move: heap allocations per new/release cycle of a symbolic state after
// warm-up (expected 0: the System's pool), the cost of `clone` for zones of 4 to 64 clocks
// (expected flat: the zone set is shared, only the discrete vectors are copied), heap
// allocations per `executeUpdates` after the first call (expected 0, also under Modest
// semantics, whose scratch is made once), and time per constraint of a delay context.

#include "model/states/concrete_state.h"
#include "model/states/delay_context.h"
#include "model/states/symbolic_state.h"
#include "model/test_support.h"
#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <string>


namespace {

using model::testing::Network;

// A network of `processes` processes with a location each, 16 integer variables and
// `clocks` clocks besides "#t(0)" and "#time".
struct Model
{
    Model(int processes, int clocks)
    {
        for (int k = 0; k < 16; ++k)
            net.system->addStateVariable("v" + std::to_string(k), 0, 100, 0, false);
        for (int k = 0; k < clocks; ++k)
            net.system->addClock("c" + std::to_string(k), false, false, 0.0);
        for (int k = 0; k < processes; ++k) {
            auto p = net.process("P" + std::to_string(k), 1);
            locations.push_back(net.location(*p, "L"));
        }
    }

    Network net;
    std::vector<Location*> locations;
};

void reportAllocations(benchmark::State& state, std::size_t before, const char* name)
{
    state.counters[name] = static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

void BM_NewReleaseSymbolicState(benchmark::State& state)
{
    Model m(8, 8);
    System::releaseSymbolicState(m.net.system->newSymbolicState());  // warm-up
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        SymbolicState* s = m.net.system->newSymbolicState();
        benchmark::DoNotOptimize(s);
        System::releaseSymbolicState(s);
    }
    reportAllocations(state, before, "allocations/cycle");
}
BENCHMARK(BM_NewReleaseSymbolicState);

void BM_CloneSymbolicState(benchmark::State& state)
{
    Model m(8, static_cast<int>(state.range(0)));
    SymbolicState* original = m.net.system->makeInitialSymbolicState();
    original->getFed().delay();
    System::releaseSymbolicState(original->clone());  // warm-up
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        SymbolicState* copy = original->clone();
        benchmark::DoNotOptimize(copy);
        System::releaseSymbolicState(copy);
    }
    reportAllocations(state, before, "allocations/clone");
    System::releaseSymbolicState(original);
}
BENCHMARK(BM_CloneSymbolicState)->RangeMultiplier(4)->Range(4, 64)->ArgName("clocks");

void BM_ExecuteUpdates(benchmark::State& state)
{
    const bool modest = state.range(0) != 0;
    Model m(2, 2);
    m.net.system->modestUpdates = modest;
    m.net.system->addDepthVariable();
    auto v0 = m.net.system->variables[2];
    auto v1 = m.net.system->variables[3];
    auto a = m.net.edge(*m.net.system->processes[0], m.locations[0], m.locations[0]);
    auto b = m.net.edge(*m.net.system->processes[1], m.locations[1], m.locations[1]);
    a->update = model::testing::scripted([v0](EvaluationContext& c) { return v0->setValue(c, 1, nullptr) ? 0 : 1; });
    b->update = model::testing::scripted([v0, v1](EvaluationContext& c) {
        return v1->setValue(c, v0->evaluate(c), nullptr) ? 0 : 1;
    });
    SymbolicState* s = m.net.system->makeInitialSymbolicState();
    SymbolicEvalContext context(s);
    const Edge* transition[] = {a.get(), b.get(), nullptr};
    m.net.system->executeUpdates(context, transition);  // the first call may make the scratch
    s->metaValues[0] = 0;
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        m.net.system->executeUpdates(context, transition);
        s->metaValues[0] = 0;  // keep "#depth" in range
    }
    reportAllocations(state, before, "allocations/call");
    System::releaseSymbolicState(s);
}
BENCHMARK(BM_ExecuteUpdates)->Arg(0)->Arg(1)->ArgName("modest");

void BM_DelayContextConstraint(benchmark::State& state)
{
    Model m(1, 4);
    ConcreteState point(*m.net.system);
    for (std::uint32_t k = 2; k < 6; ++k)
        point.setClockDouble(k, nullptr, 1.0 + k);
    const double rates[] = {0, 1, 1, 2, 0.5, 1};
    DelayEvalContext context(&point, rates);
    const dbm::diff_constraint_t constraints[] = {
        {2, 0, dbm::boundLE(10)}, {0, 3, dbm::boundLT(-8)}, {4, 5, dbm::boundLE(3)}, {5, 0, dbm::boundLT(9)}};
    for (auto _ : state) {
        context.reset();
        benchmark::DoNotOptimize(context.tighten(constraints, 4));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4);
}
BENCHMARK(BM_DelayContextConstraint);

}  // namespace
