// Run-time expressions: time per evaluation of a clock guard on a symbolic state and on a
// concrete state, with the heap allocations per evaluation (expected 0), the calls into the
// continuous part per `ClockExpr` evaluation (expected 1: all terms go in one tighten) and the
// term evaluations after the first evaluation (expected 0 for constant terms, which are
// cached; one per evaluation for a variable bound, shown for comparison).

#include "model/expressions/clock_constraints.h"
#include "model/states/concrete_state.h"
#include "model/expressions/evaluation_context.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>


namespace {

constexpr std::int32_t x = 2;
constexpr std::int32_t y = 3;

std::shared_ptr<Expression> constant(std::int32_t value)
{
    return std::make_shared<Constant>(value);
}

// A bound that counts how often it is evaluated: a stand-in for compiled code.
class CountingBound final : public TrivialExpression
{
public:
    explicit CountingBound(std::int32_t value) : value(value) {}
    void accept(ExpressionVisitor&) override {}
    std::int32_t evaluate(EvaluationContext&) override
    {
        ++evaluations;
        return value;
    }

    std::int32_t value;
    std::size_t evaluations = 0;
};

// Clocks #t(0), #time, x, y.
std::shared_ptr<System> makeSystem()
{
    auto system = std::make_shared<System>();
    system->addClock("#t(0)", false, false, 0.0);
    system->addClock("#time", false, false, 0.0);
    system->addClock("x", false, false, 0.0);
    system->addClock("y", false, false, 0.0);
    return system;
}

// x <= 5 && y >= 2 && x - y < 4 as one ClockExpr; the bound of the last term is `bound`.
std::shared_ptr<ClockExpr> guard(std::shared_ptr<Expression> bound)
{
    auto g = std::make_shared<ClockExpr>(ClockTerm(constant(x), constant(0), constant(5), false, {}, {}, {5, 5}, {}));
    g->addTerms(ClockExpr(ClockTerm(constant(0), constant(y), constant(-2), false, {}, {}, {-2, -2}, {})));
    g->addTerms(ClockExpr(ClockTerm(constant(x), constant(y), std::move(bound), true, {}, {}, {4, 4}, {})));
    return g;
}

// Counts the calls that reach the continuous part of a symbolic state.
class CountingContext final : public SymbolicEvalContext
{
public:
    using SymbolicEvalContext::SymbolicEvalContext;
    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t count) override
    {
        ++calls;
        return SymbolicEvalContext::tighten(constraints, count);
    }
    bool satisfies(std::uint32_t i, std::uint32_t j, dbm::ebound_t bound) override
    {
        ++calls;
        return SymbolicEvalContext::satisfies(i, j, bound);
    }

    std::size_t calls = 0;
};

void reportAllocations(benchmark::State& state, std::size_t before)
{
    state.counters["allocations/evaluate"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

void BM_ClockGuardOnZone(benchmark::State& state)
{
    auto system = makeSystem();
    auto g = guard(constant(4));
    SymbolicState zone(*system);
    zone.getFed().setInit();
    CountingContext context(&zone);
    benchmark::DoNotOptimize(g->evaluate(context));  // the first evaluation fills the cache
    context.calls = 0;
    const std::size_t before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(g->evaluate(context));
    reportAllocations(state, before);
    state.counters["federationCalls/evaluate"] =
        static_cast<double>(context.calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ClockGuardOnZone);

void BM_ClockGuardOnPoint(benchmark::State& state)
{
    auto system = makeSystem();
    auto g = guard(constant(4));
    ConcreteState point(*system);
    point.setClockDouble(x, nullptr, 3.5);
    point.setClockDouble(y, nullptr, 2.25);
    ConcreteEvalContext context(&point);
    benchmark::DoNotOptimize(g->evaluate(context));
    const std::size_t before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(g->evaluate(context));
    reportAllocations(state, before);
}
BENCHMARK(BM_ClockGuardOnPoint);

// Term evaluations after the first evaluation: 0 with constant terms (cached), and one per
// evaluation with a variable bound, whose constraints are computed on the stack every time.
void BM_TermEvaluations(benchmark::State& state)
{
    const bool variableBound = state.range(0) != 0;
    auto system = makeSystem();
    auto bound = std::make_shared<CountingBound>(4);
    auto g = variableBound ? guard(bound) : guard(constant(4));
    ConcreteState point(*system);
    ConcreteEvalContext context(&point);
    benchmark::DoNotOptimize(g->evaluate(context));
    bound->evaluations = 0;
    const std::size_t before = allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(g->evaluate(context));
    reportAllocations(state, before);
    state.counters["boundEvaluations/evaluate"] =
        static_cast<double>(bound->evaluations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TermEvaluations)->Arg(0)->Arg(1)->ArgName("variableBound");

}  // namespace
