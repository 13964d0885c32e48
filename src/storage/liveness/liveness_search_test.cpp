// The liveness and leads-to searches over hand-built systems, with the real passed lists and
// waiting stack: each verdict below is derived by hand from the model in its comment.

#include "pipeline/liveness/liveness_checker.h"

#include "base/allocator.h"
#include "model/expressions/clock_constraints.h"
#include "pipeline/component_registry.h"
#include "pipeline/liveness/liveness_test_support.h"
#include "pipeline/properties.h"
#include "pipeline/search/trace_store_filter.h"
#include "pipeline/stage_factory.h"
#include "pipeline/successors/copy_filters.h"
#include "pipeline/successors/successor_filters.h"
#include "pipeline/successors/transition_filter.h"
#include "pipeline/test_network.h"
#include "pipeline/trace.h"
#include "storage/discrete_storage.h"
#include "storage/liveness/passed_lists.h"
#include "storage/liveness/waiting_stack.h"
#include "storage/state_store/css.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace pipeline::testing;

ComponentRegistry livenessRegistry()
{
    ComponentRegistry registry{ComponentRegistry::EmptyTable{}};
    registry.add(component::TRANSITION_FILTER, &makeStage<pipeline::TransitionFilter>);
    registry.add(component::TRANSITION_FILTER_LIVENESS, &makeStage<pipeline::TransitionFilter>);
    registry.add(component::COPY_FILTER, &makeStage<pipeline::LazyCopyFilter>);
    registry.add(component::SUCCESSOR_FILTER, &makeStage<pipeline::SuccessorFilter>);
    registry.add(component::SUCCESSOR_FILTER_LIVENESS, &makeStage<pipeline::SuccessorFilter>);
    registry.add(component::TRACESTORE_FILTER, &makeStage<pipeline::TraceStoreFilter>);
    registry.add(component::PASSED_LIST, &makeStage<storage::CSSPassedList>);
    return registry;
}

// Stops the checker at the first report, as the model checker's trace stop sink does.
class StopAtFirst : public pipeline::Sink<trace_t>
{
public:
    bool put(trace_t* item) override
    {
        if (!found)
            first = *item;
        found = true;
        target->setProperty(pipeline::key::STOP, "found");
        return true;
    }
    pipeline::Connectable* target = nullptr;
    bool found = false;
    trace_t first;
};

// A network and one liveness checker over it (silent, recording traces).
struct Rig
{
    Rig() { x = n.clock("x"); }

    pipeline::LivenessChecker& start(std::shared_ptr<Expression> predicate)
    {
        condition = std::move(predicate);
        store = std::make_shared<CSS>(*n.system, false, std::make_shared<base::DataAllocator>(),
                                      storage::createDiscreteStorage(n.system, 1));
        checker = std::make_unique<pipeline::LivenessChecker>(registry, std::make_unique<storage::WaitingStack>(),
                                                              nullptr);
        configure(*checker);
        return *checker;
    }
    void configure(pipeline::Connectable& top)
    {
        sink.target = &top;
        const bool silent = true;
        top.setProperty(pipeline::key::COLOR_STATE_SET, store.get());
        top.setProperty(pipeline::key::SYSTEM, n.system.get());
        top.setProperty(pipeline::key::TRACESTORE, &traces);
        top.setProperty(pipeline::key::SILENT, &silent);
        if (condition != nullptr)
            top.setProperty(pipeline::key::EXPRESSION, pipeline::toPropertyValue(condition));
    }
    // The initial state (trace record 0) as the start successor.
    Successor initial()
    {
        SymbolicState* state = n.state();
        state->setTraceIndex(traces.add(nullptr, -1));
        return {state, emptyTransition(), nullptr};
    }
    // One whole search from the initial state.
    void run()
    {
        checker->connect(&sink);
        Successor s = initial();
        pipeline::runOnce<Successor>(*checker, &s);
    }
    std::shared_ptr<Expression> in(Location* location) const
    {
        return scripted([location](EvaluationContext& context) {
            return context.getSymbolicState()->getLocation(0) == location ? 1 : 0;
        });
    }

    TestNetwork n;
    std::uint32_t x;
    ComponentRegistry registry = livenessRegistry();
    std::shared_ptr<CSS> store;
    MemoryTraceStore traces;
    std::shared_ptr<Expression> condition;
    StopAtFirst sink;
    std::unique_ptr<pipeline::LivenessChecker> checker;
};

TEST(LivenessSearch, EGTrueInALocationWithoutEdgesOrInvariantEndsAtOnceInTheStartState)
{
    Rig rig;
    rig.n.location(rig.n.process("P"), "A");
    rig.start(model::testing::constant(1));
    rig.run();
    ASSERT_TRUE(rig.sink.found);
    EXPECT_EQ(rig.sink.first, (trace_t{0, 0}));
}

TEST(LivenessSearch, AFreeSelfLoopUnderAnInvariantIsALoopOfItsFirstSuccessor)
{
    Rig rig;
    Location* a = rig.n.location(rig.n.process("P"), "A");
    a->invariant = clockTerm(rig.x, 0, 5, false);
    rig.n.edge(a, a);
    rig.start(model::testing::constant(1));
    rig.run();
    ASSERT_TRUE(rig.sink.found);
    EXPECT_EQ(rig.sink.first, (trace_t{0, 1}));
    const auto loop = rig.traces.createTrace(0, 1);
    EXPECT_NE(loop, nullptr);
}

// A<> P.B on A (x <= 3) -(x >= 2)-> B: every run leaves A by x = 3 and reaches B. The
// search predicate is "not in B": no maximal run keeps it.
TEST(LivenessSearch, AFHoldsWhenTheInvariantForcesTheGoal)
{
    Rig rig;
    Process* p = rig.n.process("P");
    Location* a = rig.n.location(p, "A");
    Location* b = rig.n.location(p, "B");
    a->invariant = clockTerm(rig.x, 0, 3, false);
    rig.n.edge(a, b, 0, nullptr, clockTerm(0, rig.x, -2, false));
    rig.start(rig.in(a));
    rig.run();
    EXPECT_FALSE(rig.sink.found);
}

// The same without the invariant: the run may stay in A for ever.
TEST(LivenessSearch, AFFailsWhenTimeMayPassForEverBeforeTheGoal)
{
    Rig rig;
    Process* p = rig.n.process("P");
    Location* a = rig.n.location(p, "A");
    Location* b = rig.n.location(p, "B");
    rig.n.edge(a, b, 0, nullptr, clockTerm(0, rig.x, -2, false));
    rig.start(rig.in(a));
    rig.run();
    ASSERT_TRUE(rig.sink.found);
    EXPECT_EQ(rig.sink.first, (trace_t{0, 0}));
}

// E[] true on S -> B -> C -> B, every location under x <= 1: time cannot pass for ever and
// no state is deadlocked, so the witness is the loop from B (record 1) closed by the second
// B (record 3).
TEST(LivenessSearch, ALoopAvoidingTheGoalIsReportedFromItsFirstStateToTheStateClosingIt)
{
    Rig rig;
    Process* p = rig.n.process("P");
    Location* s = rig.n.location(p, "S");
    Location* b = rig.n.location(p, "B");
    Location* c = rig.n.location(p, "C");
    b->invariant = clockTerm(rig.x, 0, 1, false);
    c->invariant = clockTerm(rig.x, 0, 1, false);
    s->invariant = clockTerm(rig.x, 0, 1, false);
    rig.n.edge(s, b);
    rig.n.edge(b, c);
    rig.n.edge(c, b);
    rig.start(model::testing::constant(1));
    rig.run();
    ASSERT_TRUE(rig.sink.found);
    EXPECT_EQ(rig.sink.first, (trace_t{1, 3}));
}

TEST(LivenessSearch, FinishedStatesSurviveASecondSearchAndDoneForgetsThem)
{
    Rig rig;
    Process* p = rig.n.process("P");
    Location* a = rig.n.location(p, "A");
    Location* b = rig.n.location(p, "B");
    a->invariant = clockTerm(rig.x, 0, 3, false);
    rig.n.edge(a, b, 0, nullptr, clockTerm(0, rig.x, -2, false));
    pipeline::LivenessChecker& checker = rig.start(rig.in(a));
    checker.connect(&rig.sink);
    checker.init();
    Successor first = rig.initial();
    checker.put(&first);
    EXPECT_EQ(rig.store->colorCount(1), 1) << "A is finished";
    Successor second = rig.initial();
    checker.put(&second);
    EXPECT_EQ(rig.store->colorCount(1), 1);
    checker.done();
    EXPECT_EQ(rig.store->colorCount(1), 0);
    EXPECT_FALSE(rig.sink.found);
}

TEST(LivenessSearch, AStartStateOutsideThePredicateReportsNothing)
{
    Rig rig;
    Process* p = rig.n.process("P");
    rig.n.location(p, "A");
    rig.start(model::testing::constant(0));
    rig.run();
    EXPECT_FALSE(rig.sink.found);
}

// Hands the start state on when p holds in it (a stand-in for the reachability search of
// p-states, enough for models whose only p-state is the initial one).
class InitialStateReachability : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override
    {
        if (key == pipeline::key::EXPRESSION)
            p = pipeline::toExpression(value);
        if (key == pipeline::key::SUP_FEEDBACK)
            feedbackCleared = value == nullptr && p == nullptr;
    }
    bool put(Successor* start) override
    {
        SymbolicEvalContext context(start->state);
        if (p->evaluate(context) == 0) {
            System::releaseSymbolicState(start->state);
            return false;
        }
        return next->put(start);
    }
    std::shared_ptr<Expression> p;
    bool feedbackCleared = false;
};

struct LeadsTo : ::testing::Test
{
    LeadsTo()
    {
        Process* process = rig.n.process("P");
        a = rig.n.location(process, "A");
        b = rig.n.location(process, "B");
    }
    // p --> q with the job's entries p and not q.
    bool holds(std::shared_ptr<Expression> p, std::shared_ptr<Expression> notQ)
    {
        rig.start(nullptr);
        entries = {std::move(p), std::move(notQ)};
        auto expressionOf = [this](const void*, std::size_t entry) { return entries.at(entry); };
        auto liveness = std::make_unique<pipeline::LivenessChecker>(
            rig.registry, std::make_unique<storage::WaitingStack>(), nullptr);
        pipeline::LeadsToChecker checker(reachability, std::move(liveness), expressionOf);
        rig.configure(checker);
        checker.setProperty(pipeline::key::JOB, this);
        checker.connect(&rig.sink);
        Successor s = rig.initial();
        pipeline::runOnce<Successor>(checker, &s);
        return !rig.sink.found;
    }

    Rig rig;
    Location* a;
    Location* b;
    InitialStateReachability reachability;
    std::vector<std::shared_ptr<Expression>> entries;
};

TEST_F(LeadsTo, HoldsWhenNoReachableStateSatisfiesP)
{
    EXPECT_TRUE(holds(rig.in(b), model::testing::constant(1)));
    EXPECT_TRUE(reachability.feedbackCleared) << "SUP_FEEDBACK is cleared before the job reaches the search";
}

TEST_F(LeadsTo, APStateWithoutEdgesWhereQNeverHoldsFailsInThatState)
{
    EXPECT_FALSE(holds(rig.in(a), rig.in(a)));
    EXPECT_EQ(rig.sink.first, (trace_t{0, 0}));
}

TEST_F(LeadsTo, HoldsWhenTheOnlyPStateAlreadySatisfiesQ)
{
    EXPECT_TRUE(holds(rig.in(a), rig.in(b)));
}

}  // namespace
