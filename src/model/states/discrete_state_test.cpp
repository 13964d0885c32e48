/*
 * Checks the sizing, copying and comparison of discrete states, their urgency tests and the test
 * for trivially true invariants. The plain tests share a small system with one meta and one double
 * variable, while most urgency tests use a network of two processes. Those add channels and edges
 * first, then run the process analysis, and only then query a state with both processes in their
 * idle location. Guards are scripted, so a test can switch them on and off between queries and
 * count their evaluations.
 */
#include "model/states/discrete_state.h"

#include "model/system/edge.h"
#include "model/system/edge_vector.h"
#include "model/expressions/evaluation_error.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The system member is built by its default initialiser before the constructor body runs, so the
// body can already add variables and processes to it.
struct Fixture
{
    Fixture()
    {
        system->addStateVariable("i", 0, 9, 0, false);
        system->addBitVariable("b", 0, std::vector<bool>(3), false);
        system->addStateMetaVariable("#depth", 0, 9, 0);
        system->addFPVariable("d", false, 0.0);
        system->addProcess(std::make_shared<Process>(), false);
        system->addProcess(std::make_shared<Process>(), false);
    }
    std::shared_ptr<System> system = model::testing::makeSystem();
};

TEST(DiscreteState, IsSizedForItsSystem)
{
    Fixture f;
    DiscreteState state(*f.system);
    EXPECT_EQ(state.system, f.system.get());
    EXPECT_EQ(state.locations, (std::vector<Location*>{nullptr, nullptr}));
    // Every stored variable counts, bits included, so the two words in use fit; the meta
    // variable has a meta word and no integer word.
    EXPECT_EQ(state.intValues.size(), 5u);
    EXPECT_EQ(state.metaValues.size(), 1u);
    EXPECT_EQ(state.doubleValues.size(), 1u);
}

TEST(DiscreteState, SelfAssignmentKeepsAndMoveEmptiesTheSource)
{
    Fixture f;
    DiscreteState state(*f.system);
    state.intValues[0] = 3;
    state.doubleValues[0] = 0.5;
    state.assign(state);
    // Assigning through a reference reaches the copy operator with the object itself, so both ways
    // of self-assignment are covered.
    DiscreteState& alias = state;
    state = alias;
    EXPECT_EQ(state.intValues[0], 3);
    EXPECT_EQ(state.doubleValues[0], 0.5);

    DiscreteState copy(state);
    DiscreteState target;
    // The target starts without a System, so this also shows that the pointer travels with the
    // vectors. The source is read afterwards on purpose, as the move assignment promises to leave
    // it empty.
    target = std::move(copy);
    EXPECT_EQ(target.intValues[0], 3);
    EXPECT_EQ(target.system, f.system.get());
    EXPECT_TRUE(copy.locations.empty());
    EXPECT_TRUE(copy.intValues.empty());
    EXPECT_TRUE(copy.metaValues.empty());
    EXPECT_TRUE(copy.doubleValues.empty());
}


using model::testing::Network;
using model::testing::ScriptedReadWriteSets;
using model::testing::scripted;

// A guard whose truth the test sets; counts its evaluations.
struct Switch
{
    // The callable holds the address of this object, so a Switch must stay where it was made and
    // outlive the evaluations of its guard. It reads the flag at each evaluation, so a change
    // takes effect at the next query.
    std::shared_ptr<model::testing::Scripted> guard =
        scripted([this](EvaluationContext&) { return on ? 1 : 0; });
    bool on = true;
};

// Two processes A and B, each with a location "idle" and, from it, edges on the channels the
// test adds; analysed with empty read sets.
struct Urgency
{
    Urgency()
    {
        a = net.process("A", 2);
        b = net.process("B", 2);
        aIdle = net.location(*a, "idle");
        aDone = net.location(*a, "done");
        bIdle = net.location(*b, "idle");
        bDone = net.location(*b, "done");
    }

    // Call it after the edges are added and before a query: the urgency search reads the lists
    // that the analysis leaves in the locations, not the edges of the process.
    void analyse()
    {
        ScriptedReadWriteSets sets;
        a->analyse(*net.system, false, 0, sets);
        b->analyse(*net.system, false, 0, sets);
    }

    // Slot 0 is A and slot 1 is B, the order in which the constructor created them.
    DiscreteState idleState()
    {
        DiscreteState state(*net.system);
        state.setLocation(0, aIdle);
        state.setLocation(1, bIdle);
        return state;
    }

    Network net;
    std::shared_ptr<Process> a;
    std::shared_ptr<Process> b;
    Location* aIdle;
    Location* aDone;
    Location* bIdle;
    Location* bDone;
};

TEST(DiscreteStateUrgency, CommittedAndUrgentLocations)
{
    Network net;
    auto p = net.process("P", 3);
    // The two flags are committed, then urgent.
    Location* committed = net.location(*p, "c", true, false);
    Location* urgent = net.location(*p, "u", false, true);
    Location* normal = net.location(*p, "n");
    net.process("Q");
    DiscreteState state(*net.system);  // Q has no location: its slot is skipped
    struct Case
    {
        Location* location;
        bool urgentOrCommitted;
        bool committed;
    };
    // A committed location satisfies both queries, an urgent one only the first.
    for (const Case& c : {Case{committed, true, true}, Case{urgent, true, false}, Case{normal, false, false}}) {
        state.setLocation(0, c.location);
        EXPECT_EQ(state.hasUrgentOrCommittedLocation(), c.urgentOrCommitted) << c.location->name;
        EXPECT_EQ(state.hasCommittedLocation(), c.committed) << c.location->name;
    }
}

TEST(DiscreteStateUrgency, AnEnabledUrgentSynchronisationNeedsASenderAndAReceiver)
{
    Urgency u;
    const std::int32_t ch = u.net.system->addChannel(true, false, "u");
    Switch aGuard;
    Switch bGuard;
    // Both edges carry the positive channel number. Their sum is twice that number and never 0, so
    // they cannot be partners.
    auto aSend = u.net.edge(*u.a, u.aIdle, u.aDone, ch, aGuard.guard);
    auto bSend = u.net.edge(*u.b, u.bIdle, u.bDone, ch, bGuard.guard);
    u.analyse();
    DiscreteState state = u.idleState();
    EXPECT_FALSE(state.hasEnabledUrgentSync());  // two senders do not meet

    // B receives instead.
    bSend->sync = model::testing::constant(-ch);
    // The analysis has already run, so what it derived from the old synchronisation is brought in
    // line by hand: the value interval here, the channel bits of the location below.
    bSend->syncValues = SyncIntervalSet{{-ch, -ch}};
    // Clears B's send bits. With them left set, B would still count as a sender.
    u.bIdle->urgentSends.assign(1, 0);
    // Bits count from 0 and channels from 1, as 0 means no synchronisation: channel 1 has bit 0.
    u.bIdle->markUrgentReceive(static_cast<std::uint32_t>(ch - 1));
    EXPECT_TRUE(state.hasEnabledUrgentSync());
    bGuard.on = false;
    EXPECT_FALSE(state.hasEnabledUrgentSync());
    bGuard.on = true;
    // B's guard is true again, so A's guard alone must now block the pair.
    aGuard.on = false;
    EXPECT_FALSE(state.hasEnabledUrgentSync());
    (void)aSend;
}

TEST(DiscreteStateUrgency, WithoutUrgentChannelsNoGuardIsEvaluated)
{
    Urgency u;
    const std::int32_t ch = u.net.system->addChannel(false, false, "c");
    Switch aGuard;
    Switch bGuard;
    u.net.edge(*u.a, u.aIdle, u.aDone, ch, aGuard.guard);
    // Sender and receiver match and both guards are true, so only the missing urgency of the
    // channel keeps the answer false.
    u.net.edge(*u.b, u.bIdle, u.bDone, -ch, bGuard.guard);
    u.analyse();
    EXPECT_FALSE(u.idleState().hasEnabledUrgentSync());
    // The search returns at the urgent channel count, before it reaches any edge.
    EXPECT_EQ(aGuard.guard->evaluations + bGuard.guard->evaluations, 0);
}

TEST(DiscreteStateUrgency, AnUrgentBroadcastSendIsEnoughOnItsOwn)
{
    Urgency u;
    const std::int32_t ch = u.net.system->addChannel(true, true, "ub");
    Switch guard;
    // B gets no edge at all, so a true answer cannot come from a pair.
    u.net.edge(*u.a, u.aIdle, u.aDone, ch, guard.guard);
    u.analyse();
    DiscreteState state = u.idleState();
    EXPECT_TRUE(state.hasEnabledUrgentSync());
    guard.on = false;
    EXPECT_FALSE(state.hasEnabledUrgentSync());
}

TEST(DiscreteStateUrgency, UrgencyOfOneTransition)
{
    Urgency u;
    const std::int32_t urgent = u.net.system->addChannel(true, false, "u");
    const std::int32_t broadcast = u.net.system->addChannel(true, true, "ub");
    const std::int32_t plain = u.net.system->addChannel(false, false, "c");
    Switch sender;
    Switch receiver;
    auto send = u.net.edge(*u.a, u.aIdle, u.aDone, urgent, sender.guard);
    auto receive = u.net.edge(*u.b, u.bIdle, u.bDone, -urgent, receiver.guard);
    auto broadcastSend = u.net.edge(*u.a, u.aIdle, u.aDone, broadcast, sender.guard);
    auto broadcastReceive = u.net.edge(*u.b, u.bIdle, u.bDone, -broadcast, receiver.guard);
    auto plainSend = u.net.edge(*u.a, u.aIdle, u.aDone, plain, sender.guard);
    auto plainReceive = u.net.edge(*u.b, u.bIdle, u.bDone, -plain, receiver.guard);
    auto internal = u.net.edge(*u.a, u.aIdle, u.aDone, 0, sender.guard);
    u.analyse();
    DiscreteState state = u.idleState();
    // Appends the null that ends the edge vector, since isUrgentTransition walks the edges until
    // it meets one.
    auto urgentOf = [&](std::initializer_list<const Edge*> edges) {
        std::vector<const Edge*> vector(edges);
        vector.push_back(nullptr);
        return state.isUrgentTransition(vector.data());
    };
    // The send is positive, its channel is urgent and its guard holds. The channel is not a
    // broadcast one, so the receiver's guard is evaluated as well.
    EXPECT_TRUE(urgentOf({send.get(), receive.get()}));
    receiver.on = false;
    EXPECT_FALSE(urgentOf({send.get(), receive.get()}));
    EXPECT_TRUE(urgentOf({broadcastSend.get(), broadcastReceive.get()}));  // receivers not looked at
    sender.on = false;
    // The sender's guard is the one that counts for a broadcast, so switching it off ends the
    // urgency.
    EXPECT_FALSE(urgentOf({broadcastSend.get(), broadcastReceive.get()}));
    // A channel that is not urgent gives false before any guard is looked at.
    EXPECT_FALSE(urgentOf({plainSend.get(), plainReceive.get()}));
    EXPECT_FALSE(urgentOf({internal.get()}));

    // Leaving an urgent location: urgent whatever the guard says.
    u.aIdle->urgent = true;
    // The sender's guard is still off here, so the true answer can come only from the source
    // location.
    EXPECT_TRUE(urgentOf({internal.get()}));
}

TEST(DiscreteStateUrgency, ClockGuardsOnUrgentEdgesNeverReachNothing)
{
    Urgency u;
    u.net.system->addClock("x", false, false, 0.0);
    const std::int32_t ch = u.net.system->addChannel(true, false, "u");
    // x <= 3 inside the whole guard of both edges (only warned about by the type checker).
    auto clockGuard = scripted([](EvaluationContext& context) {
        // Clock 0 is the constant zero of a difference bound matrix, so the bound on clock 2 minus
        // clock 0 is a plain upper bound on x.
        const dbm::diff_constraint_t atMost3{2, 0, dbm::boundLE(3)};
        // Tightening cuts the zone in the context, so evaluating this guard puts the restoring to
        // the test.
        return context.tighten(&atMost3, 1) ? 1 : 0;
    });
    auto send = u.net.edge(*u.a, u.aIdle, u.aDone, ch, clockGuard);
    auto receive = u.net.edge(*u.b, u.bIdle, u.bDone, -ch, clockGuard);
    u.analyse();
    const Edge* transition[] = {send.get(), receive.get(), nullptr};

    // Over a discrete part alone the clock operation is an evaluation error.
    DiscreteState plain = u.idleState();
    EXPECT_THROW(plain.hasEnabledUrgentSync(), CannotEvaluateExpression);
    EXPECT_THROW(plain.isUrgentTransition(transition), CannotEvaluateExpression);

    // A symbolic state answers from its zone and keeps it.
    auto symbolic = model::testing::symbolicState(*u.net.system);
    symbolic->setLocation(0, u.aIdle);
    symbolic->setLocation(1, u.bIdle);
    // Taken before the first query, to compare with the zone after both.
    const dbm::fed_t before = symbolic->getFed();
    EXPECT_TRUE(symbolic->hasEnabledUrgentSync());
    EXPECT_TRUE(symbolic->isUrgentTransition(transition));
    EXPECT_EQ(symbolic->getFed().approxRelation(before), 3);
    // A cut that stayed in the state would leave x with an upper bound of 3 in place of infinity.
    EXPECT_EQ(symbolic->getFed().loosestUpperBound(2), dbm::BOUND_INFINITY);
}

TEST(DiscreteState, EqualityComparesDoublesAsDoubles)
{
    Fixture f;
    DiscreteState first(*f.system);
    DiscreteState second(*f.system);
    EXPECT_TRUE(first.equals(second));
    // Both sides get the same NaN, which a comparison of bytes would call equal.
    first.doubleValues[0] = std::nan("");
    second.doubleValues[0] = std::nan("");
    EXPECT_FALSE(first.equals(second));
    // Also removes the NaNs from both sides, which would otherwise keep every later comparison
    // false.
    first.doubleValues[0] = second.doubleValues[0] = -0.0;
    // Now 0.0 stands against -0.0: different bits, equal as doubles.
    second.doubleValues[0] = 0.0;
    EXPECT_TRUE(first.equals(second));
    // All other values are equal by now, so the meta value alone makes the difference.
    second.metaValues[0] = 1;
    EXPECT_FALSE(first.equals(second));
}

TEST(DiscreteState, InvariantsAreTriviallyTrueOnlyWhenConstantTrue)
{
    Network net;
    auto p = net.process("P", 2);
    // No invariant is set here, and the location still passes: it starts with one that is constant
    // and true.
    Location* free = net.location(*p, "free");
    Location* bounded = net.location(*p, "bounded");
    // A bound on a clock depends on the state, so it must not count as trivially true even where
    // it would hold.
    bounded->setInvariant(model::testing::clockTerm(2, 0, 5, false), {});
    DiscreteState state(*net.system);
    state.setLocation(0, free);
    EXPECT_TRUE(allInvariantsTriviallyTrue(state));
    state.setLocation(0, bounded);
    EXPECT_FALSE(allInvariantsTriviallyTrue(state));
}

}  // namespace
