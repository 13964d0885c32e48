// The game state set's operations on the zones of all entries: reset, re-initialisation,
// Büchi refinement, restriction to a time bound, zone sharing, action lists and the
// initial-state test.

#include "games/state_set/storage_state_set.h"

#include "base/hash_table.h"
#include "games/test_support.h"
#include "games/waiting/waiting_list.h"
#include "pipeline/test_network.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace molv::testing;
using molv::MolvStateSet;
using Entry = MolvStateSet::entry_t;
using pipeline::testing::clockTerm;
using pipeline::testing::constant;

// Accepts nothing but Equal from exactRelation, so a zone that merely includes the expected one,
// or lies inside it, fails the check.
bool sameZones(const dbm::fed_t& a, const dbm::fed_t& b) { return a.exactRelation(b) == dbm::Equal; }

// Collects the items put into it.
struct KeyLog : pipeline::Sink<molv::waitingkey_t>
{
    // Copies the item and accepts it. Logging an entry does not release the mark it was queued
    // with, so a test that lets entries be queued releases them itself, through backwardDone or
    // releaseAllMarks.
    bool put(molv::waitingkey_t* key) override
    {
        keys.push_back(*key);
        return true;
    }
    // Keeps the order of arrival and any repetition, so comparing the result with a list also
    // checks in which order entries were queued and that none came twice.
    std::vector<Entry*> entries() const
    {
        std::vector<Entry*> out;
        for (const molv::waitingkey_t& k : keys)
            out.push_back(molv::entryOf(k));
        return out;
    }
    std::vector<molv::waitingkey_t> keys;
};

// x <= c and x >= c as predicates.
std::shared_ptr<Expression> xAtMost(std::int32_t c) { return clockTerm(x, 0, c, false); }
// A lower bound is written as a difference with the reference clock first: x >= 8 becomes 0 - x <=
// -8, hence the swapped clocks and the negated constant.
std::shared_ptr<Expression> xAtLeast(std::int32_t c) { return clockTerm(0, x, -c, false); }

// Releases every mark the entries of the table hold (the items the test did not drain).
void releaseAllMarks(MolvStateSet& set)
{
    set.forEachEntry([&set](Entry* e) {
        // Two separate tests, not an else: for an entry queued both ways forwardDone clears just
        // its own bit, and REFERENCED and MARKED go with the call to backwardDone.
        if (e->has(MolvStateSet::QUEUED_FORWARD))
            set.forwardDone(e);
        if (e->has(MolvStateSet::QUEUED_BACKWARD))
            set.backwardDone(e);
    });
}

TEST(GameStateSetZones, ResetMakesEveryEntryStaleWithEmptyZonesAndKeepsZonesAndEdges)
{
    Game g;
    Entry* s = g.add(g.a, 0, {atMost(5)});
    Entry* t = g.add(g.b, 0, {atLeast(2)});
    g.set->addEdge(s, t, Game::transition(g.ab));
    // Gives t a backward mark, so that reset meets a queued entry as well as the result flags set
    // on s below.
    ASSERT_TRUE(g.set->requestBackward(t, true));
    s->winning = g.zone({atMost(1)});
    t->losing = g.zone({atLeast(3)});
    t->buchi = g.zone({atLeast(4)});
    s->flags |= MolvStateSet::DECIDED | MolvStateSet::HAS_WINNING | MolvStateSet::DEFERRED;
    g.set->goalReached = g.set->badReached = true;

    g.set->reset();
    for (Entry* e : {s, t}) {
        // Both entries have to end with the same word, although s carried DECIDED, HAS_WINNING and
        // DEFERRED and t a backward request: nothing of what an entry held before may show.
        EXPECT_EQ(e->flags, 0x0042u);
        EXPECT_TRUE(e->winning.isEmpty() && e->losing.isEmpty() && e->buchi.isEmpty());
        // A federation over the wrong number of clocks would pass isEmpty as well, so the
        // dimension is checked separately.
        EXPECT_EQ(e->winning.dimension(), 3u);
    }
    EXPECT_FALSE(g.set->goalReached || g.set->badReached);
    EXPECT_TRUE(sameZones(g.set->storedZone(s), g.zone({atMost(5)})));
    EXPECT_TRUE(sameZones(g.set->storedZone(t), g.zone({atLeast(2)})));
    // The edge has to survive in both lists that hold it, the outgoing list of s and the incoming
    // list of t.
    EXPECT_EQ(s->outgoingCount, 1u);
    EXPECT_EQ(t->incomingCount, 1u);
}

// The chain p -> e -> covered gives one entry of each kind: p without a goal or bad part, e with
// both parts and an undecided middle, and covered, which the goal covers entirely.
TEST(GameStateSetZones, ReinitialiseRecomputesZonesFromThePredicates)
{
    struct Case
    {
        std::string name;
        bool queueGoal;
        bool queueBad;
        std::vector<std::string> queued;  // "e" the entry, "p" its predecessor
    };
    const std::vector<Case> cases = {
        {"no queueing", false, false, {}},
        {"goal queued", true, false, {"e", "p"}},
        {"bad queued", false, true, {"e", "p"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game g;
        Entry* p = g.add(g.a, 0);
        Entry* e = g.add(g.b, 0, {atMost(10)});
        Entry* covered = g.add(g.c, 0, {atMost(2)});
        g.set->addEdge(p, e, Game::transition(g.ab));
        g.set->addEdge(e, covered, Game::transition(g.bc));
        // These flags select which predicates are evaluated. p has neither, so its winning zone
        // stays empty below although x <= 3 holds in a part of its zone.
        e->flags |= MolvStateSet::HAS_WINNING | MolvStateSet::HAS_LOSING;
        covered->flags |= MolvStateSet::HAS_WINNING;
        covered->losing = g.zone({atMost(1)});  // forgotten: zones are recomputed
        KeyLog log;
        g.set->reinitialise(log, c.queueGoal, *xAtMost(3), c.queueBad, *xAtLeast(8));

        // e: losing x >= 8, winning x <= 3 (minus losing), the middle undecided.
        EXPECT_TRUE(sameZones(e->losing, g.zone({atLeast(8), atMost(10)})));
        EXPECT_TRUE(sameZones(e->winning, g.zone({atMost(3)})));
        // Values of x between 3 and 8 belong to neither part, so e has to stay open.
        EXPECT_FALSE(e->has(MolvStateSet::DECIDED));
        // covered: winning covers its whole zone.
        EXPECT_TRUE(sameZones(covered->winning, g.zone({atMost(2)})));
        EXPECT_TRUE(covered->losing.isEmpty());
        EXPECT_TRUE(covered->has(MolvStateSet::DECIDED));
        // p: neither part, empty zones, marks cleared.
        EXPECT_TRUE(p->winning.isEmpty() && p->losing.isEmpty());
        // Whether p holds the three masked bits depends on whether the case queued it. Of the rest
        // STORED alone may remain, so a leftover forward mark or DECIDED fails here.
        EXPECT_EQ(p->flags & ~MolvStateSet::QUEUED_BACKWARD & ~MolvStateSet::REFERENCED & ~MolvStateSet::MARKED,
                  MolvStateSet::STORED);

        std::vector<std::string> queued;
        for (Entry* q : log.entries())
            queued.push_back(q == e ? "e" : q == p ? "p" : "?");
        // In the goal case e has two reasons to be queued, its own undecided rest and its being
        // the predecessor of covered, yet it may appear just once.
        EXPECT_EQ(queued, c.queued);
        for (const molv::waitingkey_t& k : log.keys)
            g.set->backwardDone(molv::entryOf(k));
    }
}

// The bad predicate x >= 8 covers all of e's zone, 8 to 10. Nothing in e is left to solve, so the
// news goes to p and e itself stays out of the queue.
TEST(GameStateSetZones, ReinitialiseOfAWhollyLosingEntryQueuesOnlyItsPredecessor)
{
    Game g;
    Entry* p = g.add(g.a, 0);
    Entry* e = g.add(g.b, 0, {atLeast(8), atMost(10)});
    g.set->addEdge(p, e, Game::transition(g.ab));
    e->flags |= MolvStateSet::HAS_LOSING;
    KeyLog log;
    g.set->reinitialise(log, false, *constant(0), true, *xAtLeast(8));
    EXPECT_TRUE(e->has(MolvStateSet::DECIDED));
    EXPECT_TRUE(sameZones(e->losing, g.zone({atLeast(8), atMost(10)})));
    EXPECT_EQ(log.entries(), std::vector<Entry*>{p});
    EXPECT_TRUE(p->has(MolvStateSet::MARKED));
    EXPECT_FALSE(e->has(MolvStateSet::QUEUED_BACKWARD));
    releaseAllMarks(*g.set);
}

TEST(GameStateSetZones, ReinitialiseInBuchiModeSharesTheWinningZone)
{
    Game g;
    bool buchi = true;
    // setProperty copies this bool, unlike the counter sets of BuchiGame, which the state set
    // keeps by pointer.
    g.set->setProperty(molv::key::MOLVBUCHI, &buchi);
    Entry* e = g.add(g.a, 0, {atMost(10)});
    e->flags |= MolvStateSet::HAS_WINNING;
    KeyLog log;
    g.set->reinitialise(log, false, *xAtMost(4), false, *constant(0));
    // The goal x <= 4 cuts the entry's zone x <= 10 down to 0 to 4, and in this mode that part has
    // to arrive in buchi too.
    EXPECT_TRUE(sameZones(e->buchi, g.zone({atMost(4)})));
    EXPECT_TRUE(e->losing.isEmpty());
}

// A game p -> e in which e is a goal entry listed in both counter sets. The tests fill in buchi
// and winning of e as a finished pass would have left them, then call refineBuchi and look at what
// became of p, the sets and the list.
struct BuchiGame : Game
{
    BuchiGame()
    {
        set->setProperty(molv::key::MOLVGOALCOUNTER, &goals);
        set->setProperty(molv::key::MOLVWINCOUNTER, &wins);
        p = add(a, 0);
        e = add(b, 0, {atMost(10)});
        set->addEdge(p, e, transition(ab));
        // Clears the marks left from building the game, so that a QUEUED_BACKWARD seen on p later
        // can only come from refineBuchi.
        releaseAllMarks(*set);
        e->flags |= MolvStateSet::HAS_WINNING;
        goals.insert(e);
        wins.insert(e);
        // The property travels as an untyped pointer, which does not adjust between base and
        // derived class, so the conversion to MolvStateSet has to happen here.
        list.setProperty(molv::key::MOLVSTATESET, static_cast<MolvStateSet*>(set.get()));
    }
    ~BuchiGame()
    {
        list.done();
        // The sets are members of this struct and are destroyed before the base Game with its
        // state set. Freeing an entry erases it from both sets, so without these two calls that
        // would reach into destroyed objects.
        set->setProperty(molv::key::MOLVGOALCOUNTER, nullptr);
        set->setProperty(molv::key::MOLVWINCOUNTER, nullptr);
    }

    PointerSet goals;
    PointerSet wins;
    molv::SingleWaitingList list{true};
    Entry* p = nullptr;
    Entry* e = nullptr;
};

// buchi and winning agree on x <= 4, so the goal zones have reached their fixpoint: no new pass is
// due and no source stays marked.
TEST(GameStateSetZones, RefineBuchiWithNothingChangedPurgesTheListAndReturnsFalse)
{
    BuchiGame g;
    g.e->buchi = g.zone({atMost(4)});
    g.e->winning = g.zone({atMost(4)});
    EXPECT_FALSE(g.set->refineBuchi(false, g.list));
    EXPECT_EQ(g.list.size(), 0u);
    EXPECT_FALSE(g.p->has(MolvStateSet::QUEUED_BACKWARD));
    EXPECT_TRUE(sameZones(g.e->buchi, g.zone({atMost(4)})));
}

TEST(GameStateSetZones, RefineBuchiDropsAGoalEntryWithoutWinningZone)
{
    // winning of e is left empty: no part of the goal zone x <= 4 could be won again, so buchi
    // shrinks to nothing and e stops being a goal.
    BuchiGame g;
    g.e->buchi = g.zone({atMost(4)});
    g.p->winning = g.zone();  // counted the goal that goes
    // Nothing is queued (the goal that goes has no sources left to ask), yet the winning
    // zones are stale: a new pass starts and empties them.
    EXPECT_TRUE(g.set->refineBuchi(false, g.list));
    EXPECT_TRUE(g.e->buchi.isEmpty());
    EXPECT_FALSE(g.e->has(MolvStateSet::HAS_WINNING));
    EXPECT_FALSE(g.goals.contains(g.e));
    EXPECT_EQ(g.list.size(), 0u);
    EXPECT_TRUE(g.p->winning.isEmpty());
}

TEST(GameStateSetZones, RefineBuchiStartsANewPassWhenAZoneNarrowsBehindASourceAlreadyQueued)
{
    // Two goal entries share the source p: whichever the walk meets second finds p queued
    // already, and its narrowing must still count.
    BuchiGame g;
    Entry* f = g.add(g.c, 0, {atMost(10)});
    g.set->addEdge(g.p, f, Game::transition(g.ac));
    // f was added after the constructor had released the marks, so they are released once more.
    releaseAllMarks(*g.set);
    f->flags |= MolvStateSet::HAS_WINNING;
    g.goals.insert(f);
    // The test does not know in which order the walk meets e and f. Letting both take the
    // narrowing part in turn makes sure that in one of the rounds it is the entry met second.
    for (Entry* narrowing : {g.e, f}) {
        Entry* kept = narrowing == g.e ? f : g.e;
        kept->buchi = g.zone({atMost(4)});
        kept->winning = g.zone({atMost(4)});
        narrowing->buchi = g.zone({atMost(6)});
        narrowing->winning = g.zone({atMost(4)});
        g.p->winning = g.zone();
        EXPECT_TRUE(g.set->refineBuchi(false, g.list));
        EXPECT_TRUE(g.p->winning.isEmpty());
        EXPECT_TRUE(sameZones(narrowing->buchi, g.zone({atMost(4)})));
        // Both goals have p as their source, but it is queued once.
        EXPECT_EQ(g.list.size(), 1u);
        // Empties the list, so that p is unqueued again when the second round starts.
        g.list.done();
    }
}

TEST(GameStateSetZones, RefineBuchiStartsANewPassWhenAZoneNarrows)
{
    BuchiGame g;
    g.e->buchi = g.zone({atMost(6)});
    g.e->winning = g.zone({atMost(4)});
    // Both flags belong to the finished pass. The exact comparison of the flags below requires
    // them to be gone, while HAS_WINNING stays because x <= 4 is still a goal.
    g.e->flags |= MolvStateSet::DECIDED | MolvStateSet::DEFERRED;
    EXPECT_TRUE(g.set->refineBuchi(false, g.list));
    EXPECT_TRUE(sameZones(g.e->buchi, g.zone({atMost(4)})));
    // A new pass computes winning zones from nothing, so the old one is emptied, and the counter
    // of winning entries with it.
    EXPECT_TRUE(g.e->winning.isEmpty());
    EXPECT_EQ(g.e->flags, MolvStateSet::STORED | MolvStateSet::HAS_WINNING);
    EXPECT_EQ(g.list.size(), 1u);
    EXPECT_EQ(g.wins.size(), 0u);
    EXPECT_TRUE(g.p->has(MolvStateSet::QUEUED_BACKWARD));
}

TEST(GameStateSetZones, RestrictToBoundBelowEveryOffsetKeepsOnlyTheInitialEntry)
{
    Game g;
    Entry* init = g.add(g.a, 0, {atMost(5)});
    Entry* e = g.add(g.b, 0);
    Entry* f = g.add(g.c, 0);
    g.set->addEdge(init, e, Game::transition(g.ab));
    g.set->addEdge(e, f, Game::transition(g.bc));
    g.set->initialEntry = init;
    // With the marks gone, the entries cut off below can be freed at once, which is why
    // detachedCount has to be 0 afterwards.
    releaseAllMarks(*g.set);
    // The limit is x <= 5 - 10, which no clock value meets. e and f go, while the initial entry
    // stays with its zone uncut, and although the goal constant 1 holds everywhere nothing is
    // queued.
    auto list = g.set->restrictToBound(x, 5, *constant(10), *constant(1), *constant(0));
    EXPECT_EQ(list->size(), 0u);
    EXPECT_EQ(g.set->storedCount(), 1u);
    EXPECT_EQ(g.set->detachedCount(), 0u);
    EXPECT_EQ(g.set->table().size(), 1u);
    EXPECT_TRUE(init->has(MolvStateSet::STORED));
    EXPECT_EQ(init->outgoingCount, 0u);
    EXPECT_EQ(init->outgoing, nullptr);
    EXPECT_TRUE(sameZones(g.set->storedZone(init), g.zone({atMost(5)})));
}

TEST(GameStateSetZones, RestrictToBoundCutsZonesAndRecomputesThePredicates)
{
    Game g;
    Entry* p = g.add(g.a, 0, {atMost(20)});
    Entry* e = g.add(g.b, 0, {atMost(10)});
    g.set->addEdge(p, e, Game::transition(g.ab));
    g.set->initialEntry = p;
    releaseAllMarks(*g.set);
    e->flags |= MolvStateSet::HAS_WINNING | MolvStateSet::DECIDED;
    e->winning = g.zone({atLeast(5), atMost(10)});  // from a looser bound

    // Bound 7, offset 2: x <= 5. The goal x >= 5 still holds at x = 5.
    auto list = g.set->restrictToBound(x, 7, *constant(2), *xAtLeast(5), *constant(0));
    EXPECT_TRUE(sameZones(g.set->storedZone(e), g.zone({atMost(5)})));
    EXPECT_TRUE(sameZones(g.set->storedZone(p), g.zone({atMost(5)})));
    EXPECT_TRUE(sameZones(e->winning, g.zone({atLeast(5), atMost(5)})));
    // The goal is left with the single value x = 5 out of 0 to 5. It still has a part, so
    // HAS_WINNING stays, but it no longer covers the zone, so DECIDED from the looser bound has to
    // go.
    EXPECT_EQ(e->flags & (MolvStateSet::HAS_WINNING | MolvStateSet::DECIDED), MolvStateSet::HAS_WINNING);
    EXPECT_EQ(list->size(), 2u);  // e itself, then its predecessor p
    list->done();

    // Bound 3: the goal holds nowhere any more. The winning zone of the looser bound must not
    // stay behind (it would lie outside the entry's zone).
    list = g.set->restrictToBound(x, 5, *constant(2), *xAtLeast(5), *constant(0));
    EXPECT_TRUE(sameZones(g.set->storedZone(e), g.zone({atMost(3)})));
    EXPECT_FALSE(e->has(MolvStateSet::HAS_WINNING));
    EXPECT_TRUE(e->winning.isEmpty());
    EXPECT_EQ(list->size(), 0u);
}

// The limit on x is bound minus offset. In 32 bits max - (-5) could wrap to a large negative
// number and drop an entry that has to stay, and min - 5 to a large positive one and keep an entry
// that has to go.
TEST(GameStateSetZones, RestrictToBoundComputesTheDifferenceWithoutOverflow)
{
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    const struct
    {
        std::int32_t bound;
        std::int32_t offset;
        bool kept;
        std::int32_t cut;  // the bound on x afterwards, -1 for none
    } cases[] = {
        {max, -5, true, -1},       // beyond the zone library's infinity: no constraint
        {max, 0, true, -1},
        {1073741823, 0, true, -1},
        {1073741823, 1, true, 1073741822},
        {min, 5, false, 0},        // far below zero: the entry goes
        {-1, max, false, 0},
        {4, 4, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bound) + " " + std::to_string(c.offset));
        Game g;
        Entry* init = g.add(g.a, 0);
        Entry* e = g.add(g.b, 0);
        g.set->addEdge(init, e, Game::transition(g.ab));
        g.set->initialEntry = init;
        releaseAllMarks(*g.set);
        auto list = g.set->restrictToBound(x, c.bound, *constant(c.offset), *constant(0), *constant(0));
        // The initial entry is kept in all rows, so the count is 1, not 0, where e goes.
        EXPECT_EQ(g.set->storedCount(), c.kept ? 2u : 1u);
        if (c.kept) {
            const dbm::fed_t expected = c.cut < 0 ? g.zone() : g.zone({atMost(c.cut)});
            EXPECT_TRUE(sameZones(g.set->storedZone(e), expected));
        }
    }
}

TEST(GameStateSetZones, ActionListOfAnEntryWithoutEdgesIsTheWaitingAction)
{
    Game g;
    Entry* e = g.add(g.a, 0, {atMost(5)});
    e->winning = g.zone({atMost(2)});
    auto list = g.set->buildActionList(e, true, false, true);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->locationKey, e->locationKey);
    EXPECT_EQ(list->integerKey, e->integerKey);
    EXPECT_EQ(list->hash, e->hash);
    ASSERT_EQ(list->actions.size(), 1u);
    EXPECT_EQ(list->actions[0].transition, nullptr);
    // Waiting is listed for the part of the entry that is not winning, here x above 2 up to 5.
    // Once winning covers the whole zone, as below, no action is left and the result is null.
    EXPECT_TRUE(sameZones(list->actions[0].zone, g.zone({atMost(5)}).subtract(g.zone({atMost(2)}))));

    e->winning = g.zone({atMost(5)});
    EXPECT_EQ(g.set->buildActionList(e, true, false, true), nullptr);
}

TEST(GameStateSetZones, ActionListsNameTheMovesOfOneSide)
{
    Game g;
    Entry* e = g.add(g.a, 0, {atMost(5)});
    Entry* b = g.add(g.b, 0, {atLeast(1), atMost(5)});  // reached by the controllable A->B
    Entry* c = g.add(g.c, 0, {atLeast(3), atMost(5)});  // reached by the uncontrollable A->C
    g.set->addEdge(e, b, Game::transition(g.ab));
    g.set->addEdge(e, c, Game::transition(g.ac));
    c->winning = g.zone({atLeast(4), atMost(5)});

    // Winning side: only the environment's move, into the part of C that is not winning.
    auto winning = g.set->buildActionList(e, true, false, false);
    ASSERT_NE(winning, nullptr);
    ASSERT_EQ(winning->actions.size(), 2u);
    EXPECT_EQ(winning->actions[0].transition, Game::transition(g.ac));
    // atMost builds closed bounds, so the half-open zone 3 <= x < 4 is made by cutting x >= 4 out
    // of 3 to 4.
    EXPECT_TRUE(sameZones(winning->actions[0].zone, g.zone({atLeast(3), atMost(4)}).subtract(g.zone({atLeast(4)}))));
    EXPECT_EQ(winning->actions[1].transition, nullptr);
    EXPECT_TRUE(sameZones(winning->actions[1].zone, g.zone({atMost(5)})));  // not disjoint

    // Losing side, disjoint: the controller's move first (the most recent edge comes first,
    // but A->C is not the controller's), then waiting outside it.
    auto losing = g.set->buildActionList(e, false, false, true);
    ASSERT_NE(losing, nullptr);
    ASSERT_EQ(losing->actions.size(), 2u);
    EXPECT_EQ(losing->actions[0].transition, Game::transition(g.ab));
    EXPECT_TRUE(sameZones(losing->actions[0].zone, g.zone({atLeast(1), atMost(5)})));
    EXPECT_EQ(losing->actions[1].transition, nullptr);
    EXPECT_TRUE(sameZones(losing->actions[1].zone, g.zone({atMost(5)}).subtract(g.zone({atLeast(1)}))));

    // Every transition counts as the controller's: the losing side lists both moves.
    auto all = g.set->buildActionList(e, false, true, false);
    ASSERT_NE(all, nullptr);
    // The two moves and the waiting action, with A->C in front because its edge was added last.
    EXPECT_EQ(all->actions.size(), 3u);
    EXPECT_EQ(all->actions[0].transition, Game::transition(g.ac));
}

TEST(GameStateSetZones, InitialDecided)
{
    const struct
    {
        bool decided;
        bool winningOrigin;
        bool losingOrigin;
        bool expected;
    } cases[] = {
        {false, false, false, false}, {true, false, false, true}, {false, true, false, true},
        {false, false, true, true},
    };
    // Any one of the three conditions is enough. The zones count only if they contain the point
    // where all clocks are 0, so the default winning zone, x from 2 to 3, decides nothing.
    for (const auto& c : cases) {
        Game g;
        Entry* init = g.add(g.a, 0, {atMost(5)});
        g.set->initialEntry = init;
        if (c.decided)
            init->flags |= MolvStateSet::DECIDED;
        init->winning = c.winningOrigin ? g.zone({atMost(1)}) : g.zone({atLeast(2), atMost(3)});
        if (c.losingOrigin)
            init->losing = g.zone({atMost(0)});
        EXPECT_EQ(g.set->isInitialDecided(), c.expected);
    }
}

}  // namespace
