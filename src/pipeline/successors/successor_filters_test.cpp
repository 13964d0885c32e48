/*
 * Tests the stages that copy, apply, filter and delay successors by putting items into one stage
 * connected to a log, then reading what came out. The checks look at the answer of put, the logged
 * transitions and states, and in several cases the size of the state pool, which shows whether a
 * dropped state was given back. Clock bounds appear in the raw form of the DBM library: twice the
 * bound, plus 1 when the bound itself is included, so 2 * 7 + 1 means <= 7 and 2 * 5 means < 5.
 */
#include "pipeline/successors/successor_filters.h"

#include "base/exceptions.h"
#include "model/system/edge_vector.h"
#include "pipeline/successors/copy_filters.h"
#include "pipeline/zones/delay_filter.h"
#include "pipeline/properties.h"
#include "pipeline/stub_strategy.h"
#include "pipeline/test_network.h"

#include <gtest/gtest.h>

namespace {

using namespace pipeline::testing;
using Texts = std::vector<std::string>;

// Answers action restrictions with `allow` and never touches the zone, so a changed zone cannot
// come from the strategy; the counters show how often it was consulted.
class TestStrategy : public StubStrategy
{
public:
    bool isZoneStable() const override { return zoneStable; }
    bool restrictToAction(SymbolicState&, const Edge* const*) override
    {
        ++actionCalls;
        return allow;
    }
    void restrictToWait(SymbolicState&, const std::int32_t*) override { ++waitCalls; }

    bool zoneStable = true;
    bool allow = true;
    int actionCalls = 0;
    int waitCalls = 0;
};

// One process P with clock x and locations A -> B.
struct Line
{
    Line()
    {
        x = n.clock("x");
        p = n.process("P");
        a = n.location(p, "A");
        b = n.location(p, "B");
    }
    TestNetwork n;
    std::uint32_t x;
    Process* p;
    Location* a;
    Location* b;
};

// ---- LazyCopyFilter ------------------------------------------------------------------------

TEST(LazyCopyFilter, CopiesForAllButTheLastTransitionAndEndsTheBatchWithNull)
{
    Line l;
    const Edge* e1 = l.n.edge(l.a, l.b, 0, nullptr, nullptr, nullptr, "e1");
    const Edge* e2 = l.n.edge(l.a, l.b, 0, nullptr, nullptr, nullptr, "e2");
    const Edge* e3 = l.n.edge(l.a, l.b, 0, nullptr, nullptr, nullptr, "e3");
    pipeline::LazyCopyFilter copy;
    SuccessorLog log(l.n, false);
    copy.connect(&log);
    SymbolicState* source = l.n.state();
    // One array serves all three items. The stage cannot know that a transition is the last until
    // the next item comes, so it must keep the edges themselves and not this pointer.
    const Edge* buffer[2] = {nullptr, nullptr};
    for (const Edge* e : {e1, e2, e3}) {
        buffer[0] = e;  // the producer reuses its buffer
        Successor item{source, buffer, nullptr};
        EXPECT_TRUE(copy.put(&item));
    }
    // Only this end marker shows that e3 was the last, so e3 is the one that gets the source state
    // itself.
    Successor end{source, emptyTransition(), nullptr};
    EXPECT_TRUE(copy.put(&end));
    EXPECT_EQ(log.transitions(), (Texts{"e1", "e2", "e3", "null"}));
    EXPECT_NE(log.entries[0].state, source);
    EXPECT_NE(log.entries[1].state, source);
    EXPECT_NE(log.entries[0].state, log.entries[1].state);
    EXPECT_EQ(log.entries[2].state, source);
}

TEST(LazyCopyFilter, ABatchWithoutTransitionsReturnsTheStateAndEmitsNothing)
{
    Line l;
    pipeline::LazyCopyFilter copy;
    SuccessorLog log(l.n);
    copy.connect(&log);
    SymbolicState* source = l.n.state();
    // Counted while the source is out of the pool, so one more afterwards means that it came back.
    const std::size_t pooled = l.n.poolSize();
    Successor end{source, emptyTransition(), nullptr};
    EXPECT_TRUE(copy.put(&end));
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(l.n.poolSize(), pooled + 1);
    // A bare null is passed on as the end of a batch, whereas the empty batch above sent nothing
    // at all.
    EXPECT_TRUE(copy.put(nullptr));
    EXPECT_EQ(log.transitions(), (Texts{"null"}));
}

// ---- SuccessorFilter -----------------------------------------------------------------------

TEST(SuccessorFilter, AppliesGuardsMovesAndUpdates)
{
    Line l;
    const auto i = l.n.variable("i");
    // The clock term stands for 0 - x <= -5, that is x >= 5. With the zone x <= 7 below, 5 <= x <=
    // 7 must remain.
    const Edge* e = l.n.edge(l.a, l.b, 0, nullptr, clockTerm(0, l.x, -5, false),
                             scripted([i](EvaluationContext& c) {
                                 c.setInt(i, 7);
                                 return 1;
                             }));
    pipeline::SuccessorFilter filter;
    SuccessorLog log(l.n);
    filter.connect(&log);
    const Edge* edges[] = {e, nullptr};
    Successor item{l.n.state({lessEqual(l.x, 0, 7)}), internEdgeVector(edges), nullptr};
    EXPECT_TRUE(filter.put(&item));
    ASSERT_EQ(log.entries.size(), 1u);
    SymbolicState* s = log.entries[0].state;
    EXPECT_EQ(s->getLocation(0), l.b);
    EXPECT_EQ(s->intValues[i], 7);
    EXPECT_FALSE(s->getFed().satisfies(l.x, 0, 2 * 5));  // no point with x < 5 is left
    EXPECT_EQ(s->getFed().loosestUpperBound(l.x), 2 * 7 + 1);
    EXPECT_EQ(s->getMark(), 1);
}

// The first guard, x >= 2, holds and has already cut the zone when the second, which no clock
// value meets, fails. The state must go back to the pool and no half-applied successor may come
// out.
TEST(SuccessorFilter, ADisabledGuardDropsTheSuccessorEvenAfterAnEarlierEdgeCutTheZone)
{
    Line l;
    auto* q = l.n.process("Q");
    auto* q0 = l.n.location(q, "0");
    const Edge* first = l.n.edge(l.a, l.b, 0, nullptr, clockTerm(0, l.x, -2, false));
    const Edge* second = l.n.edge(q0, q0, 0, nullptr, clockTerm(l.x, 0, -1, false));  // x <= -1
    pipeline::SuccessorFilter filter;
    SuccessorLog log(l.n);
    filter.connect(&log);
    const Edge* edges[] = {first, second, nullptr};
    SymbolicState* state = l.n.state();
    const std::size_t pooled = l.n.poolSize();
    Successor item{state, internEdgeVector(edges), nullptr};
    EXPECT_FALSE(filter.put(&item));
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(l.n.poolSize(), pooled + 1);
}

// With the target flagged as loop entry the successor is kept in each case, also at level 7, which
// lies outside the documented range and takes the default branch. Without the flag, level 1 gives
// 0 just for committed targets, which is why the second loop sets committed.
TEST(SuccessorFilter, StoreMarkFollowsTheSpaceReductionLevel)
{
    Line l;
    const Edge* e = l.n.edge(l.a, l.b);
    l.b->loopEntry = true;
    const Edge* edges[] = {e, nullptr};
    struct Case
    {
        std::uint8_t level;
        bool committedTarget;
        std::int32_t mark;
    };
    for (const Case& c : {Case{0, false, 1}, Case{3, false, 1}, Case{1, false, 1}, Case{1, true, 1},
                          Case{2, false, 1}, Case{7, false, 1}}) {
        l.b->committed = c.committedTarget;
        pipeline::SuccessorFilter filter;
        filter.setProperty(pipeline::key::SPACEOPT, &c.level);
        SuccessorLog log(l.n);
        filter.connect(&log);
        Successor item{l.n.state(), internEdgeVector(edges), nullptr};
        filter.put(&item);
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].state->getMark(), c.mark) << int(c.level);
    }
    // Without the loop-entry flag on the target, levels 1 (committed), 2 and 3 give 0.
    l.b->loopEntry = false;
    for (std::uint8_t level : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
        l.b->committed = true;
        pipeline::SuccessorFilter filter;
        filter.setProperty(pipeline::key::SPACEOPT, &level);
        SuccessorLog log(l.n);
        filter.connect(&log);
        Successor item{l.n.state(), internEdgeVector(edges), nullptr};
        filter.put(&item);
        EXPECT_EQ(log.entries[0].state->getMark(), 0) << int(level);
    }
}

TEST(SuccessorFilter, RefusesAStrategyThatIsNotZoneStableAndConsultsOnlyControllableTransitions)
{
    Line l;
    Edge* e = l.n.edge(l.a, l.b);
    TestStrategy unstable;
    unstable.zoneStable = false;
    // Both stages must refuse the strategy with the same error. The failure inside the try is
    // non-fatal, so the stage is deleted in that case too.
    for (pipeline::Connectable* stage :
         std::initializer_list<pipeline::Connectable*>{new pipeline::SuccessorFilter, new pipeline::DelayFilter}) {
        try {
            stage->setProperty(pipeline::key::STRATEGY, &unstable);
            ADD_FAILURE() << "accepted";
        } catch (const LogicError& error) {
            EXPECT_STREQ(error.what(), "$Modelchecking_zone_unstable_strategy_unsupported");
        }
        delete stage;
    }

    TestStrategy refusing;
    refusing.allow = false;
    pipeline::SuccessorFilter filter;
    filter.setProperty(pipeline::key::STRATEGY, &refusing);
    SuccessorLog log(l.n);
    filter.connect(&log);
    const Edge* edges[] = {e, nullptr};
    Successor item{l.n.state(), internEdgeVector(edges), nullptr};
    EXPECT_FALSE(filter.put(&item));
    // The same edge, now uncontrollable, passes although the strategy would refuse it; the one
    // counted call comes from the first item, so the strategy was not even asked.
    e->controllable = false;
    Successor uncontrollable{l.n.state(), internEdgeVector(edges), nullptr};
    EXPECT_TRUE(filter.put(&uncontrollable));
    EXPECT_EQ(refusing.actionCalls, 1);
}

// The edge has no guard, so the attachment alone decides: 0 drops the successor, 1 lets it
// through.
TEST(BlockingSuccessorFilter, DropsSuccessorsWhoseExtraConditionIsFalse)
{
    Line l;
    const Edge* e = l.n.edge(l.a, l.b);
    pipeline::BlockingSuccessorFilter filter;
    SuccessorLog log(l.n);
    filter.connect(&log);
    const Edge* edges[] = {e, nullptr};
    Successor blocked{l.n.state(), internEdgeVector(edges), constant(0)};
    EXPECT_FALSE(filter.put(&blocked));
    Successor passing{l.n.state(), internEdgeVector(edges), constant(1)};
    EXPECT_TRUE(filter.put(&passing));
    EXPECT_EQ(log.entries.size(), 1u);
}

TEST(FilterSuccessorByTransition, PassesOnlyTheWantedTransition)
{
    Line l;
    const Edge* e1 = l.n.edge(l.a, l.b, 0, nullptr, nullptr, nullptr, "e1");
    const Edge* e2 = l.n.edge(l.a, l.b, 0, nullptr, nullptr, nullptr, "e2");
    pipeline::FilterSuccessorByTransition filter;
    SuccessorLog log(l.n);
    filter.connect(&log);
    const Edge* wanted[] = {e2, nullptr};
    filter.wantedTransition = internEdgeVector(wanted);
    // The items carry plain local arrays while the wanted transition is interned, so a match must
    // depend on the edges and not on the address of the vector.
    const Edge* other[] = {e1, nullptr};
    Successor a{l.n.state(), other, nullptr};
    Successor b{l.n.state(), wanted, nullptr};
    EXPECT_FALSE(filter.put(&a));
    EXPECT_TRUE(filter.put(&b));
    EXPECT_FALSE(filter.put(nullptr));
    EXPECT_EQ(log.transitions(), (Texts{"e2"}));
}

// ---- SuccessorFilterBroadcast --------------------------------------------------------------

// Sender S on broadcast channel b, receiver R guarded by x >= 5, zone x <= 7.
struct Broadcast
{
    // The sync value is b for the sender and -b for the receiver. The filter treats a receiver
    // value below 1 as optional, which is what allows a split.
    Broadcast()
    {
        x = n.clock("x");
        b = n.channel("b", true);
        auto* s = n.process("S");
        auto* r = n.process("R");
        auto* s0 = n.location(s, "0");
        auto* s1 = n.location(s, "1");
        auto* r0 = n.location(r, "0");
        auto* r1 = n.location(r, "1");
        sender = n.edge(s0, s1, b, nullptr, nullptr, nullptr, "send");
        receiver = n.edge(r0, r1, -b, nullptr, clockTerm(0, x, -5, false), nullptr, "receive");
        filter.setProperty(pipeline::key::SYSTEM, n.system.get());
        filter.connect(&log);
    }

    bool put(std::initializer_list<dbm::diff_constraint_t> zone)
    {
        // The order matters: the filter takes edges[0] as the sender and the rest as receivers.
        const Edge* edges[] = {sender, receiver, nullptr};
        Successor item{n.state(zone), internEdgeVector(edges), nullptr};
        return filter.put(&item);
    }

    // Members are built in this order and destroyed in reverse, so the network exists before the
    // log that needs it and outlives the filter, whose destructor may still return collected
    // states.
    TestNetwork n;
    std::uint32_t x;
    std::int32_t b;
    Edge* sender;
    Edge* receiver;
    pipeline::SuccessorFilterBroadcast filter;
    SuccessorLog log{n};
};

TEST(SuccessorFilterBroadcast, AReceiverGuardOverPartOfTheZoneSplitsTheBroadcast)
{
    Broadcast t;
    // The zone 0 <= x <= 7 meets x >= 5 in part: the receiver stays out on x < 5 and joins on 5 <=
    // x <= 7.
    EXPECT_TRUE(t.put({lessEqual(t.x, 0, 7)}));
    EXPECT_TRUE(t.log.entries.empty());  // nothing before the end of the batch
    EXPECT_FALSE(t.filter.put(nullptr));
    // The part without the receiver comes first because the filter queues it before the joined
    // one.
    ASSERT_EQ(t.log.transitions(), (Texts{"send", "send receive"}));
    const SymbolicState* without = t.log.entries[0].state;
    const SymbolicState* with = t.log.entries[1].state;
    EXPECT_NE(t.log.entries[0].attachment, nullptr);  // the negated guard
    EXPECT_EQ(t.log.entries[1].attachment, nullptr);
    EXPECT_TRUE(without->getFed().satisfies(t.x, 0, 2 * 5));   // x < 5
    EXPECT_TRUE(with->getFed().satisfies(0, t.x, -2 * 5 + 1));  // x >= 5
    // Process 1 is R, created after S; it moves just in the part where it joined.
    EXPECT_EQ(with->getLocation(1)->name, "1");
    EXPECT_EQ(without->getLocation(1)->name, "0");
}

TEST(SuccessorFilterBroadcast, AGuardCoveringTheZoneGivesOneSuccessorWithTheReceiver)
{
    Broadcast t;
    // This means x >= 6, which lies wholly inside the guard x >= 5, so no part is left in which
    // the receiver stays out.
    t.put({lessEqual(0, t.x, -6)});
    t.filter.put(nullptr);
    EXPECT_EQ(t.log.transitions(), (Texts{"send receive"}));
    EXPECT_FALSE(t.filter.put(nullptr));  // an empty flush emits nothing
    EXPECT_EQ(t.log.entries.size(), 1u);
}

// No end of batch is sent: without receivers there is nothing to split, so the filter passes the
// item straight on.
TEST(SuccessorFilterBroadcast, ASenderWithoutReceiversIsAppliedAtOnce)
{
    Broadcast t;
    const Edge* edges[] = {t.sender, nullptr};
    Successor item{t.n.state(), internEdgeVector(edges), nullptr};
    EXPECT_TRUE(t.filter.put(&item));
    EXPECT_EQ(t.log.transitions(), (Texts{"send"}));
}

TEST(SuccessorFilterBroadcast, RestrictsControllableBroadcastsByTheStrategy)
{
    Broadcast t;
    TestStrategy refusing;
    refusing.allow = false;
    t.filter.setProperty(pipeline::key::STRATEGY, &refusing);
    // Taken before the item's state is made, so the growth counts both states that the split used.
    const std::size_t pooled = t.n.poolSize();
    t.put({lessEqual(t.x, 0, 7)});
    t.filter.put(nullptr);
    EXPECT_TRUE(t.log.entries.empty());
    EXPECT_EQ(refusing.actionCalls, 2);
    EXPECT_EQ(t.n.poolSize(), pooled + 2);  // the state and the duplicate of the first part

    // A transition with an uncontrollable edge is not the strategy's to restrict.
    t.receiver->controllable = false;
    // The split again gives two partials. The sender alone is still controllable and is refused,
    // which is the third call; together with the receiver it passes without a question.
    t.put({lessEqual(t.x, 0, 7)});
    t.filter.put(nullptr);
    EXPECT_EQ(t.log.transitions(), (Texts{"send receive"}));
    EXPECT_EQ(refusing.actionCalls, 3);
}

// ---- DelayFilter ---------------------------------------------------------------------------

TEST(DelayFilter, LetsTimePassAndCutsByTheInvariant)
{
    Line l;
    // Stands for x <= 10. Passing time removes the upper bound 2 of the zone, then the invariant
    // sets it to 10.
    l.a->invariant = clockTerm(l.x, 0, 10, false);
    pipeline::DelayFilter delay;
    SuccessorLog log(l.n);
    delay.connect(&log);
    Successor item{l.n.state({lessEqual(l.x, 0, 2)}), emptyTransition(), nullptr};
    EXPECT_TRUE(delay.put(&item));
    const dbm::fed_t& zone = log.entries.at(0).state->getFed();
    EXPECT_TRUE(zone.satisfies(l.x, 0, 2 * 0 + 1));  // x = 0 is still in
    EXPECT_EQ(zone.loosestUpperBound(l.x), 2 * 10 + 1);
}

// No time passes in a committed location, so the upper bound stays 2 although the invariant would
// allow 4. The second state has x >= 5, which contradicts x <= 4, so nothing is left of its zone
// and the state goes back to the pool.
TEST(DelayFilter, ACommittedLocationKeepsTheZoneAndAViolatedInvariantDrops)
{
    Line l;
    l.a->committed = true;
    l.a->invariant = clockTerm(l.x, 0, 4, false);
    pipeline::DelayFilter delay;
    SuccessorLog log(l.n);
    delay.connect(&log);
    Successor kept{l.n.state({lessEqual(l.x, 0, 2)}), emptyTransition(), nullptr};
    EXPECT_TRUE(delay.put(&kept));
    EXPECT_EQ(log.entries.at(0).state->getFed().loosestUpperBound(l.x), 2 * 2 + 1);

    const std::size_t pooled = l.n.poolSize();
    Successor violating{l.n.state({lessEqual(0, l.x, -5)}), emptyTransition(), nullptr};
    EXPECT_FALSE(delay.put(&violating));
    EXPECT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(l.n.poolSize(), pooled + 1);
}

// The filter leaves the delay to the strategy. The stub changes nothing, so the bound stays 2; a
// delay by the filter itself would have removed it, since A has no invariant here.
TEST(DelayFilter, UnderAStrategyTheStrategyLetsTimePass)
{
    Line l;
    TestStrategy strategy;
    pipeline::DelayFilter delay;
    delay.setProperty(pipeline::key::STRATEGY, &strategy);
    SuccessorLog log(l.n);
    delay.connect(&log);
    Successor item{l.n.state({lessEqual(l.x, 0, 2)}), emptyTransition(), nullptr};
    EXPECT_TRUE(delay.put(&item));
    EXPECT_EQ(strategy.waitCalls, 1);
    EXPECT_EQ(log.entries.at(0).state->getFed().loosestUpperBound(l.x), 2 * 2 + 1);
    // Null removes the strategy, so the next item is handled without a call and the count stays at
    // 1.
    delay.setProperty(pipeline::key::STRATEGY, nullptr);
    Successor plain{l.n.state({lessEqual(l.x, 0, 2)}), emptyTransition(), nullptr};
    delay.put(&plain);
    EXPECT_EQ(strategy.waitCalls, 1);
}

}  // namespace
