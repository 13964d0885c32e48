/*
 * Runs the liveness transition filter on a network of one process and checks which transitions
 * come out, which state they carry and whether the copies return to the pool. The fixture
 * registers the transition stage and wires a log behind the filter; each test then puts its
 * states, calls done and releases them itself. The last test feeds RestoreSource alone.
 */
#include "pipeline/liveness/special_transition_filter.h"

#include "pipeline/component_registry.h"
#include "pipeline/properties.h"
#include "pipeline/stage_factory.h"
#include "pipeline/successors/priority_filter.h"
#include "pipeline/successors/transition_filter.h"
#include "pipeline/test_network.h"

#include <gtest/gtest.h>

namespace {

using namespace pipeline::testing;

// P: A -> B, A -(x >= 3)-> C, and D without edges.
struct Branches : ::testing::Test
{
    Branches()
    {
        x = n.clock("x");
        Process* p = n.process("P");
        a = n.location(p, "A");
        b = n.location(p, "B");
        c = n.location(p, "C");
        d = n.location(p, "D");
        n.edge(a, b);
        // The guard is a bound on a difference with the reference clock 0: 0 - x <= -3 is the same
        // as x >= 3.
        n.edge(a, c, 0, nullptr, clockTerm(0, x, -3, false));
        registry.add(component::TRANSITION_FILTER, &makeStage<pipeline::TransitionFilter>);
    }
    void start(pipeline::SpecialLivenessTransitionFilter& filter)
    {
        // The sink has to be connected before init, which hands it to the last inner stage.
        filter.connect(&out);
        filter.setProperty(pipeline::key::SYSTEM, n.system.get());
        filter.init();
    }

    // Declared before `out`, which is built from it.
    TestNetwork n;
    std::uint32_t x;
    Location* a;
    Location* b;
    Location* c;
    Location* d;
    ComponentRegistry registry{ComponentRegistry::EmptyTable{}};
    SuccessorLog out{n};
};

TEST_F(Branches, EveryEnabledTransitionLeavesWithTheGivenStateItselfAndNoEndMarker)
{
    out.keepStates = false;
    std::unique_ptr<pipeline::Connectable> made(pipeline::makeLivenessTransitionFilterWithBroadcast(registry));
    auto& filter = dynamic_cast<pipeline::SpecialLivenessTransitionFilter&>(*made);
    start(filter);
    // The zone x <= 5 reaches both sides of the guard: x = 3 to 5 enables A -> C, while x = 0
    // would disappear if the guard were applied to this state instead of a copy.
    SymbolicState* s = n.state({lessEqual(x, 0, 5)});
    const std::size_t pool = n.poolSize();
    filter.put(s);
    EXPECT_EQ(out.transitions(), (std::vector<std::string>{"P.A->B", "P.A->C"}));
    for (const auto& entry : out.entries)
        EXPECT_EQ(entry.state, s);
    EXPECT_TRUE(s->getFed().satisfies(0, x, 0)) << "the caller's zone is untouched (x = 0 stays)";
    // At least, not exactly: a copy that had to be newly allocated makes the pool larger once it
    // is released.
    EXPECT_GE(n.poolSize(), pool) << "the copies went back to the pool";
    filter.done();
    System::releaseSymbolicState(s);
}

TEST_F(Branches, AStateWithoutTransitionsGivesNothing)
{
    std::unique_ptr<pipeline::Connectable> made(pipeline::makeLivenessTransitionFilterWithBroadcast(registry));
    auto& filter = dynamic_cast<pipeline::SpecialLivenessTransitionFilter&>(*made);
    start(filter);
    SymbolicState* s = n.state();
    s->setLocation(0, d);
    filter.put(s);
    EXPECT_TRUE(out.entries.empty());
    filter.done();
    System::releaseSymbolicState(s);
}

// With priorities and guarded broadcast receivers the priority filter already gives every
// survivor its own state and ends each state's batch with a null item: nothing of one state
// may stay behind for the next, and every copy goes back to the pool.
TEST_F(Branches, WithPrioritiesAndBroadcastsEachStateGetsExactlyItsOwnTransitions)
{
    // The filter asks the registry for this stage only when priorities are on, so the fixture
    // leaves it out.
    registry.add(component::PRIORITY_FILTER, &makeStage<pipeline::PriorityFilter>);
    std::unique_ptr<pipeline::Connectable> made(
        pipeline::makeLivenessTransitionFilterWithPrioritiesAndBroadcast(registry));
    auto& filter = dynamic_cast<pipeline::SpecialLivenessTransitionFilter&>(*made);
    start(filter);
    out.keepStates = false;
    std::vector<SymbolicState*> spare;  // so that the copies come from the pool and go back to it
    for (int i = 0; i < 8; ++i)
        spare.push_back(n.state());
    for (SymbolicState* state : spare)
        System::releaseSymbolicState(state);
    SymbolicState* first = n.state({lessEqual(x, 0, 5)});
    SymbolicState* second = n.state();
    second->setLocation(0, b);
    // Measured after both inputs were taken, so the balance covers only the copies made during the
    // two puts.
    const std::size_t pool = n.poolSize();

    filter.put(first);
    EXPECT_EQ(out.transitions(), (std::vector<std::string>{"P.A->B", "P.A->C"}));
    for (const auto& entry : out.entries)
        EXPECT_EQ(entry.state, first);
    // The log grows across puts; emptied here, it shows only what `second` produces.
    out.entries.clear();
    filter.put(second);
    EXPECT_TRUE(out.entries.empty()) << "B has no edge: nothing of A's transitions is left over for it";
    EXPECT_EQ(n.poolSize(), pool) << "every copy went back to the pool";

    filter.done();
    System::releaseSymbolicState(first);
    System::releaseSymbolicState(second);
}

// The CopySource has never received a state, and a null item has none to release, so the null
// check must come before both steps.
TEST(RestoreSource, ANullItemIsAnsweredTrueAndNotPassedOn)
{
    TestNetwork n;
    pipeline::CopySource copy;
    pipeline::RestoreSource restore(copy);
    SuccessorLog out(n);
    restore.connect(&out);
    EXPECT_TRUE(restore.put(nullptr));
    EXPECT_TRUE(out.entries.empty());
}

}  // namespace
