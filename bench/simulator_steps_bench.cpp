// Simulation steps per second of the trace generator: delays reused while valid against
// forced redraws, sampling over many windows, hybrid integration and run recording.

#include "simulator/concrete_trace.h"
#include "simulator/test_network.h"
#include "simulator/trace_generator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace simulator::testing;

// `count` independent processes P_i: A (x_i <= 2) --x_i >= 1, x_i := 0--> A. With
// `shared`, every move may change every other process's delay.
struct Independent
{
    Independent(int count, bool shared)
    {
        for (int i = 0; i < count; ++i) {
            const std::uint32_t x = net.clock("x" + std::to_string(i));
            Process& p = net.process("P" + std::to_string(i));
            Location& a = net.location(p, "A", atMost(x, 2));
            // The two flags take opposite values of `shared`: without it the location is marked as
            // locally timed and the edge as writing nothing shared, which is the setup of
            // BM_StepsReusingDelays.
            a.localTiming = !shared;
            Edge& e = net.edge(p, a, a, 0, atLeast(x, 1));
            e.writesShared = shared;
            // `x` is captured by value because the update runs during the benchmark, long after
            // this loop variable is gone.
            e.setUpdate(scripted([x](EvaluationContext& context) {
                context.setClock(x, 0);
                return 1;
            }));
        }
    }

    Network net;
};

// One iteration is one full step on the generator's own run state: pick a delay, let it pass, pick
// an edge at the new time, collect the transition and fire it. The state carries over between
// iterations, so the whole benchmark is a single ever longer run. `resetForRun` has to precede the
// reference to `runState`, which `context` also points into.
void runSteps(benchmark::State& bench, bool shared)
{
    Independent model(static_cast<int>(bench.range(0)), shared);
    TraceGenerator generator(*model.net.system, {});
    generator.resetForRun(model.net.initialState());
    ConcreteState& state = *generator.runState;
    ConcreteEvalContext context(&state);
    for (auto _ : bench) {
        const double delay = generator.chooseDelay(state).second;
        generator.advanceTime(state, delay);
        const Edge* edge = generator.chooseEdge(state);
        const auto& transition = generator.collectTransition(state, edge);
        generator.fireTransition(state, context, transition.data());
    }
    bench.SetItemsProcessed(bench.iterations());
}

void BM_StepsReusingDelays(benchmark::State& bench) { runSteps(bench, false); }
void BM_StepsRedrawingDelays(benchmark::State& bench) { runSteps(bench, true); }
BENCHMARK(BM_StepsReusingDelays)->Arg(2)->Arg(20);
BENCHMARK(BM_StepsRedrawingDelays)->Arg(2)->Arg(20);

// Edge k is enabled while x lies between 2k and 2k + 1, so the windows alternate with gaps of the
// same length: with 1000 windows they are 0 to 1, 2 to 3, up to 1998 to 1999, under an invariant
// of 2000.
void BM_ComputeDelayOverWindows(benchmark::State& bench)
{
    Network net;
    const std::uint32_t x = net.clock("x");
    Process& p = net.process("P");
    const int windows = static_cast<int>(bench.range(0));
    Location& a = net.location(p, "A", atMost(x, 2.0 * windows));
    for (int k = 0; k < windows; ++k)
        net.edge(p, a, a, 0, between(x, 2.0 * k, 2.0 * k + 1));
    TraceGenerator generator(*net.system, {});
    ConcreteState state = net.initialState();
    for (auto _ : bench) {
        // Set before each call, so that every iteration starts from the same unlimited deadline
        // whatever the previous call left there.
        generator.deadline = std::numeric_limits<double>::infinity();
        generator.computeDelay(state, 0, false);
        benchmark::DoNotOptimize(generator.processDelays[0].delay);
    }
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_ComputeDelayOverWindows)->Arg(1000);

void BM_HybridIntegration(benchmark::State& bench)
{
    Network net;
    const std::uint32_t x = net.clock("x");
    Process& p = net.process("P");
    Location& a = net.location(p, "A");
    // The rate of x is sin(x) - 0.5x, which depends on x itself, so it changes as the integration
    // proceeds.
    a.addClockRate(constant(static_cast<std::int32_t>(x)), scripted([x](EvaluationContext& context) {
                       double value = 0;
                       context.getClock(x, &value, nullptr);
                       context.setResult(std::sin(value) - 0.5 * value);
                       return 0;
                   }),
                   1);
    std::int64_t steps = 0;
    for (auto _ : bench) {
        TraceGenerator generator(*net.system, {});
        ConcreteState state = net.initialState();
        // At x = 0 the rate is 0 and x would never move; at 1 it is about 0.34, and x climbs
        // towards roughly 1.9, where the rate vanishes.
        state.getClockValues()[x] = 1;
        while (state.getClockValue(1) < 1e4) {
            generator.integrateStep(state, 1e4 - state.getClockValue(1));
            ++steps;
        }
    }
    bench.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HybridIntegration)->Unit(benchmark::kMillisecond);

// Each of the 500,000 rounds records a delay of 1 to 7 and a transition, a million steps together.
void BM_RecordMillionStepRun(benchmark::State& bench)
{
    Independent model(2, false);
    const ConcreteState initial = model.net.initialState();
    const Edge* edges[] = {model.net.system->getProcess(0)->edges[0].get(), nullptr};
    for (auto _ : bench) {
        ConcreteTrace trace(initial);
        for (int k = 0; k < 500000; ++k) {
            trace.addDelay(initial, 1.0 + (k % 7));
            trace.addTransition(edges, initial);
        }
        // Capacity rather than size, so room reserved but not filled counts too.
        bench.counters["bytes"] = static_cast<double>(trace.getSteps().capacity() * sizeof(ConcreteTrace::Step));
    }
}
BENCHMARK(BM_RecordMillionStepRun)->Unit(benchmark::kMillisecond);

}  // namespace
