// The small game stages: splitting successors into single zones, rebuilding states from
// forward items, cutting successors to the time bound, and the progress stages.

#include "games/stages/stages.h"

#include "games/properties.h"
#include "games/test_support.h"
#include "pipeline/properties.h"
#include "verifier/test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace molv::testing;
using pipeline::testing::constant;

// Compares the federations as sets of valuations, so a different split into zones does not matter.
bool sameZones(const dbm::fed_t& a, const dbm::fed_t& b) { return a.exactRelation(b) == dbm::Equal; }

// Records what reaches it, answers from a script (true once the script is used up), and
// gives every state it received back to the pool at the end.
template <typename T>
struct Recorder : pipeline::Sink<T>
{
    // The stages hand their states over for good, so the sink has to return them. Tests declare it
    // after the Game, which makes it go first, while the System still exists.
    ~Recorder() override
    {
        for (SymbolicState* s : states)
            System::releaseSymbolicState(s);
    }
    bool put(T* item) override
    {
        if constexpr (std::is_same_v<T, Successor>) {
            states.push_back(item->state);
            // A copy taken at the time of the call, so the checks see the zones as they were
            // delivered.
            zones.push_back(item->state->getFed());
            edges.push_back(item->edges);
        } else {
            states.push_back(item);
            zones.push_back(item->getFed());
        }
        // The script is indexed by call number: with answers {false}, the first call answers false
        // and later ones true.
        const bool answer = calls < answers.size() ? answers[calls] : true;
        ++calls;
        return answer;
    }

    std::vector<bool> answers;
    std::size_t calls = 0;
    std::vector<SymbolicState*> states;
    std::vector<dbm::fed_t> zones;
    std::vector<const Edge* const*> edges;
};

TEST(GameSerializer, SplitsASuccessorIntoOnePerZone)
{
    struct Case
    {
        std::vector<bool> answers;
        bool result;
    };
    // The second case has its false in the middle, so keeping just the last answer would fail it;
    // the third has it at the end, on the incoming state itself.
    const std::vector<Case> cases = {{{true, true, true}, true}, {{true, false, true}, false}, {{true, true, false}, false}};
    for (const Case& c : cases) {
        Game g;
        SymbolicState* incoming = g.state(g.a, 0, {atMost(1)});
        incoming->intValues[0] = 5;
        incoming->getAuxiliary() = {42};
        // The gaps between [0,1], [3,4] and [6,7] keep the union from being one convex zone, so
        // there is something to split.
        dbm::fed_t three = g.zone({atMost(1)});
        three.unionWith(g.zone({atLeast(3), atMost(4)}));
        three.unionWith(g.zone({atLeast(6), atMost(7)}));
        incoming->getFed() = three;
        // The expected order is read from the federation itself, since the order in which the
        // union keeps its zones is not fixed here.
        const std::vector<dbm::zone_t> order(three.begin(), three.end());
        ASSERT_EQ(order.size(), 3u);

        molv::Serializer serializer;
        Recorder<Successor> next;
        next.answers = c.answers;
        serializer.connect(&next);
        Successor item{incoming, Game::transition(g.ab), nullptr};
        EXPECT_EQ(serializer.put(&item), c.result);

        // Three calls are expected in the cases with a false answer too: the walk does not stop
        // early.
        ASSERT_EQ(next.calls, 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_TRUE(sameZones(next.zones[k], dbm::fed_t(order[k])));
            EXPECT_EQ(next.states[k]->intValues[0], 5);
            EXPECT_EQ(next.states[k]->getAuxiliary(), std::vector<std::uintptr_t>{42});
            EXPECT_EQ(next.edges[k], Game::transition(g.ab));
        }
        // Two copies and then the original: the first two states must be distinct objects, and the
        // incoming one must not be handed over before the copies are made.
        EXPECT_NE(next.states[0], incoming);
        EXPECT_NE(next.states[1], incoming);
        EXPECT_NE(next.states[0], next.states[1]);
        EXPECT_EQ(next.states[2], incoming);
        EXPECT_EQ(item.state, incoming);
    }
}

TEST(GameSerializer, PassesSuccessorsOfAtMostOneZoneUnchanged)
{
    Game g;
    for (bool empty : {true, false}) {
        SymbolicState* incoming = g.state(g.a, 0, {atMost(1)});
        // Clearing gives the case of zero zones, which must still reach the next stage exactly
        // once instead of vanishing in a loop over no pieces.
        if (empty)
            incoming->getFed().clear();
        molv::Serializer serializer;
        Recorder<Successor> next;
        // A false answer shows that the result comes from the next stage and is not a fixed true.
        next.answers = {false};
        serializer.connect(&next);
        Successor item{incoming, Game::transition(g.ab), nullptr};
        EXPECT_FALSE(serializer.put(&item));
        ASSERT_EQ(next.calls, 1u);
        EXPECT_EQ(next.states[0], incoming);
        EXPECT_EQ(next.zones[0].isEmpty(), empty);
    }
}

TEST(GameKey2SymbolicState, RebuildsTheStateOfAForwardItem)
{
    Game g;
    SymbolicState* s = g.state(g.b, 3, {atLeast(1), atMost(4)});
    s->setMayDelay(1);
    molv::MolvStateSet::entry_t* e = nullptr;
    bool explore = false;
    g.set->addState(s, &e, &explore);
    // The original goes back to the pool before the stage runs, so what the checks find must have
    // been rebuilt from the entry.
    System::releaseSymbolicState(s);

    molv::MolvKey2SymbolicState stage(g.set.get());
    stage.setProperty(pipeline::key::SYSTEM, g.net.system.get());
    Recorder<SymbolicState> next;
    next.answers = {false};
    stage.connect(&next);
    // The auxiliary values 11 and 12 exist just in the item, so they show that the stage takes
    // them from there and not from the entry.
    molv::waitingkey_t item{e, molv::forwardDirection, {11, 12}};
    EXPECT_FALSE(stage.put(&item));
    ASSERT_EQ(next.calls, 1u);
    SymbolicState* built = next.states[0];
    EXPECT_EQ(built->getLocation(0), g.b);
    EXPECT_EQ(built->intValues[0], 3);
    EXPECT_EQ(built->getMayDelay(), 1u);
    EXPECT_EQ(built->getAuxiliary(), (std::vector<std::uintptr_t>{11, 12}));
    EXPECT_TRUE(sameZones(built->getFed(), g.zone({atLeast(1), atMost(4)})));
    // The item counts as consumed here, so its forward mark is released, as must happen before the
    // set is destroyed.
    g.set->forwardDone(e);
}

TEST(GameUpperBoundFilter, CutsSuccessorsToTheBound)
{
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    // Each cut is bound minus offset: 10 - 4 = 6, and 1073741823 - 3 = 1073741820. A difference of
    // 0 still passes and leaves time 0, while 10 - 11 = -1 drops the successor. With time at least
    // 7, a cut at 6 leaves no zone.
    const struct
    {
        std::int32_t bound;
        std::int32_t offset;
        std::int32_t timeAtLeast;  // the successor's zone: #time >= this
        bool passes;
        std::int32_t cut;  // the bound on #time afterwards, -1 for none
    } cases[] = {
        {10, 4, 0, true, 6},
        {10, 11, 0, false, 0},
        {10, 10, 0, true, 0},
        {10, 4, 7, false, 0},  // no zone remains
        {max, -5, 0, true, -1},
        {max, 0, 0, true, -1},
        {molv::MolvUpperBoundFilter::unbounded, 0, 0, true, -1},
        {molv::MolvUpperBoundFilter::unbounded, 3, 0, true, 1073741820},
        {min, 5, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bound) + " " + std::to_string(c.offset));
        Game g;
        molv::MolvUpperBoundFilter filter;
        filter.setProperty(pipeline::key::SYSTEM, g.net.system.get());
        // setProperty takes an untyped pointer and the filter casts it back to MolvStateSet, so
        // the conversion to that type has to happen before the type is lost.
        filter.setProperty(molv::key::MOLVSTATESET, static_cast<molv::MolvStateSet*>(g.set.get()));
        EXPECT_EQ(filter.getTimeClock(), 1u);
        EXPECT_EQ(filter.getStateSet(), g.set.get());
        EXPECT_EQ(filter.getBound(), molv::MolvUpperBoundFilter::unbounded);
        filter.setBound(c.bound);
        filter.setOffset(constant(c.offset));
        Recorder<Successor> next;
        filter.connect(&next);
        // Reads as 0 - #time <= -n, that is #time >= n; clock 1 is the time clock and clock 0 the
        // constant zero.
        SymbolicState* s = g.state(g.a, 0, {lessEqual(0, 1, -c.timeAtLeast)});
        // Measured after the state was taken out, so a dropped successor must raise the pool size
        // by exactly one.
        const std::size_t pooled = g.net.poolSize();
        Successor item{s, Game::transition(g.ab), nullptr};
        EXPECT_EQ(filter.put(&item), c.passes);
        if (!c.passes) {
            EXPECT_EQ(next.calls, 0u);
            EXPECT_EQ(g.net.poolSize(), pooled + 1);
            continue;
        }
        ASSERT_EQ(next.calls, 1u);
        // A cut of -1 means the zone must come through as it was; otherwise the upper bound #time
        // <= cut is added to the lower one.
        const dbm::fed_t expected =
            c.cut < 0 ? g.zone({lessEqual(0, 1, -c.timeAtLeast)}) : g.zone({lessEqual(0, 1, -c.timeAtLeast), lessEqual(1, 0, c.cut)});
        EXPECT_TRUE(sameZones(next.zones[0], expected));
    }
}

TEST(GameUpperBoundFilter, KeepsThePredicatesForTheSolver)
{
    molv::MolvUpperBoundFilter filter;
    const auto winning = constant(1);
    const auto losing = constant(0);
    filter.setPredicates(winning, losing);
    EXPECT_EQ(filter.getWinningPredicate(), winning);
    EXPECT_EQ(filter.getLosingPredicate(), losing);
    // Setting the predicates leaves the offset null; put needs setOffset as well.
    EXPECT_EQ(filter.getOffset(), nullptr);
}

// Keeps the item pointers themselves and owns no states, so unlike Recorder it has nothing to give
// back.
template <typename T>
struct Counting : pipeline::Sink<T>
{
    bool put(T* item) override
    {
        items.push_back(item);
        return answer;
    }
    std::vector<T*> items;
    bool answer = true;
};

TEST(GameProgressFilters, TickTheJobOncePerItem)
{
    const auto job = verifier_test::makeJob(PROPERTY_EF);
    molv::ForwardProgressFilter forward;
    molv::BackwardProgressFilter backward;
    Counting<molv::waitingkey_t> forwardNext;
    Counting<void const*> backwardNext;
    forward.connect(&forwardNext);
    backward.connect(&backwardNext);
    // The cast to the base class comes first because the property travels as an untyped pointer,
    // which can no longer be adjusted to a base.
    forward.setProperty(pipeline::key::JOB, static_cast<AbstractJob*>(job.get()));
    backward.setProperty(pipeline::key::JOB, static_cast<AbstractJob*>(job.get()));

    molv::waitingkey_t key;
    EXPECT_TRUE(forward.put(&key));
    forwardNext.answer = false;
    EXPECT_FALSE(forward.put(&key));
    // A backward item is itself a pointer, so put receives the address of this variable, and that
    // address is what the sink must see.
    void const* item = &key;
    EXPECT_TRUE(backward.put(&item));
    // Two forward items and one backward item share the job; the forward item answered with false
    // is counted too.
    EXPECT_EQ(job->ticks, 3);
    EXPECT_EQ(forwardNext.items, (std::vector<molv::waitingkey_t*>{&key, &key}));
    EXPECT_EQ(backwardNext.items, (std::vector<void const**>{&item}));
}

}  // namespace
