/*
 * Checks single backward recomputations on small timed games built by hand. A test adds entries
 * and edges to the state set, gives one entry a winning zone to start from, queues the entry under
 * test with requestBackward and passes it to the stage through Propagation. Results are read from
 * the entry's zones and flags, from the items the log collected and, where one is set, from the
 * strategy. Queueing comes before put, so that the entry carries its work mark when the stage
 * receives it.
 */
#include "games/solver/back_propagation.h"

#include "games/solver/stage_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace games_test;
using molv::MolvStateSet;

// Runs back-propagation of both halves for one entry.
struct Propagation
{
    explicit Propagation(StageGame& game) : game(game)
    {
        game.configure(stage);
        stage.connect(&log);
    }

    // The key lives only for this call. The stage takes a pointer to a pointer, hence the extra
    // variable, and put returns once the entry has been handled, so a test can inspect the entry
    // straight away.
    void put(Entry* entry)
    {
        molv::waitingkey_t key{entry, molv::backwardDirection, {}};
        const void* item = &key;
        stage.put(&item);
    }

    // Held by reference, so the game must outlive the Propagation.
    StageGame& game;
    molv::BackPropagationFilter<true, true> stage;
    KeyLog log;
};

// U and L have the same invariant and the same guard towards G; they differ in that U is urgent
// and has the resetting loop. A difference in their results therefore comes from time being
// stopped in U.
const char* const LOOP = "clock x; process P() { state U { x <= 10 }, L { x <= 10 }, G; urgent U; init U; "
                         "trans U -> U { guard x >= 5; assign x = 0; }, U -> G { guard x >= 5; }, "
                         "L -> G { guard x >= 5; }; } system P;";

TEST(BackPropagation, ASelfLoopIsRecomputedInTheSameCallUntilNothingGrows)
{
    StageGame game(LOOP, "", "");
    Entry* e = game.add("U", game.zone(0, 10));
    game.set().addEdge(e, e, game.transition("U", "U"));
    e->winning = game.zone(0, 0);  // x = 0 wins
    ASSERT_TRUE(game.set().requestBackward(e, false));
    Propagation p(game);
    p.put(e);
    // Through the loop every x >= 5 leads back to x = 0; the loop's own re-queue is refused
    // (the entry is queued), so the call itself went round again.
    dbm::fed_t expected = game.zone(0, 0);
    // The gap between 0 and 5 stays unwon: the loop's guard fails there, and U is urgent, so
    // waiting until x = 5 is not possible.
    expected.unionWith(game.zone(5, 10));
    EXPECT_TRUE(sameZones(e->winning, expected));
    EXPECT_EQ(p.log.count(e, molv::backwardDirection), 0);
    p.put(e);  // nothing grows any more
    EXPECT_TRUE(sameZones(e->winning, expected));
}

TEST(BackPropagation, UrgentStatesGetNoTimePredecessor)
{
    const struct
    {
        // With the guard x >= 5, U wins from 5 to 10 only. In L the controller can wait, so x = 0
        // wins as well by delaying to 5, and the lower bound becomes 0.
        const char* location;
        int lower;
    } cases[] = {{"U", 5}, {"L", 0}};
    for (const auto& c : cases) {
        StageGame game(LOOP, "", "");
        Entry* e = game.add(c.location, game.zone(0, 10));
        Entry* goal = game.add("G", game.zone(0, 10));
        game.set().addEdge(e, goal, game.transition(c.location, "G"));
        goal->winning = game.set().storedZone(goal);
        ASSERT_TRUE(game.set().requestBackward(e, false));
        Propagation p(game);
        p.put(e);
        EXPECT_TRUE(sameZones(e->winning, game.zone(c.lower, 10))) << c.location;
        // L wins its whole zone 0 to 10 and so is decided, while U still has the valuations below
        // 5 open.
        EXPECT_TRUE(e->has(MolvStateSet::DECIDED) == (c.lower == 0)) << c.location;
    }
}

TEST(BackPropagation, AnEntryWaitsOnceForASuccessorStillQueuedBackward)
{
    StageGame game(LOOP, "", "");
    Entry* e = game.add("L", game.zone(0, 10));
    Entry* goal = game.add("G", game.zone(0, 10));
    game.set().addEdge(e, goal, game.transition("L", "G"));
    goal->winning = game.set().storedZone(goal);
    // Nothing takes the goal off the queue in this test, so it is still waiting at both calls of
    // put. The DEFERRED flag, set by the first call and cleared by the second, is what limits the
    // wait to one.
    ASSERT_TRUE(game.set().requestBackward(goal, false));
    ASSERT_TRUE(game.set().requestBackward(e, true));
    Propagation p(game);
    p.put(e);
    EXPECT_TRUE(e->has(MolvStateSet::DEFERRED));
    EXPECT_FALSE(e->has(MolvStateSet::MARKED));
    EXPECT_TRUE(e->winning.isEmpty());
    p.put(e);  // the successor is still queued: processed all the same
    EXPECT_FALSE(e->has(MolvStateSet::DEFERRED));
    EXPECT_TRUE(sameZones(e->winning, game.zone(0, 10)));
}

TEST(BackPropagation, AStaleEntryIsSentForwardAndKeepsItsZones)
{
    StageGame game(LOOP, "", "");
    Entry* e = game.add("L", game.zone(0, 10));
    Entry* goal = game.add("G", game.zone(0, 10));
    game.set().addEdge(e, goal, game.transition("L", "G"));
    // The reset follows the adding of entries and edges, which makes them stale. The goal gets its
    // winning zone afterwards, so an ordinary recomputation would give L the zone 0 to 10; an
    // empty zone shows that none took place.
    game.set().reset();
    goal->winning = game.set().storedZone(goal);
    ASSERT_TRUE(game.set().requestBackward(e, false));
    Propagation p(game);
    p.put(e);
    EXPECT_EQ(p.log.count(e, molv::forwardDirection), 1);
    EXPECT_EQ(p.log.keys.size(), 1u);
    EXPECT_TRUE(e->winning.isEmpty());
    EXPECT_TRUE(e->has(MolvStateSet::DEFERRED));
    EXPECT_FALSE(e->has(MolvStateSet::MARKED));
}

TEST(BackPropagation, ControllerMovesAreRecordedOnlyWhereTheEntryIsWon)
{
    // From x = 3 on the opponent may move to Lost: the move to Goal, possible from x = 1 on,
    // belongs to the strategy only below 3.
    StageGame game("clock x; process P() { state S { x <= 5 }, Goal, Lost; init S; "
                   "trans S -> Goal { guard x >= 1; }, S -u-> Lost { guard x >= 3; }; } system P;",
                   "", "");
    Entry* s = game.add("S", game.zone(0, 5));
    Entry* goal = game.add("Goal", game.zone(0, 5));
    Entry* lost = game.add("Lost", game.zone(0, 5));
    game.set().addEdge(s, goal, game.transition("S", "Goal"));
    game.set().addEdge(s, lost, game.transition("S", "Lost"));
    goal->winning = game.set().storedZone(goal);
    auto strategy = molv::makeStrategy(0, false, game.solver.stateSet, game.system(), 0, false);
    strategy->isWinning = true;
    ASSERT_TRUE(game.set().requestBackward(s, false));
    Propagation p(game);
    // The strategy must be in place before put, as moves are recorded during the propagation.
    p.stage.setProperty(molv::key::STORESTRATEGY, strategy.get());
    p.put(s);

    // restrictToAction narrows the probe's own zone, so the probe starts with the whole zone 0 to
    // 5 and ends with the part where the move is recorded. The test has to release it.
    SymbolicState* probe = game.state("S", game.zone(0, 5));
    EXPECT_TRUE(strategy->restrictToAction(*probe, game.transition("S", "Goal")));
    dbm::fed_t below(game.zone(1, 3));
    // Cuts 1 to 3 down to 1 <= x < 3: at x = 3 exactly the opponent can already move to Lost.
    below.addConstraint(game.x, 0, dbm::boundLT(3));
    EXPECT_TRUE(sameZones(probe->getFed(), below));
    System::releaseSymbolicState(probe);
}

TEST(BackPropagation, AMoveCountsOnlyWhereItsRecordedRestrictionHolds)
{
    // The move resets x, so stepped back from G it leaves from every x; a restriction on its
    // record (under priorities: where no higher transition is enabled) bounds where the
    // controller may take it, and so where it wins in an urgent state (no time predecessor).
    const struct
    {
        const char* location;
        const char* restriction;  // empty: none
        int winningFrom;
        // The two bounds part only in L with x >= 5: the controller wins from 0 by waiting, but
        // the move itself is recorded from 5. In U no waiting is possible, so both bounds are 5.
        int moveFrom;
    } cases[] = {{"U", "", 0, 0}, {"U", "x >= 5", 5, 5}, {"L", "", 0, 0}, {"L", "x >= 5", 0, 5}};
    for (const auto& c : cases) {
        StageGame game("clock x; process P() { state U { x <= 10 }, L { x <= 10 }, G; urgent U; init L; "
                       "trans U -> G { assign x = 0; }, L -> G { assign x = 0; }; } system P;",
                       "", "");
        Entry* e = game.add(c.location, game.zone(0, 10));
        // The move resets x, so x = 0 is the one valuation in which G is entered.
        Entry* goal = game.add("G", game.zone(0, 0));
        const std::string restriction = c.restriction;
        game.set().addEdge(e, goal, game.transition(c.location, "G"),
                           restriction.empty() ? nullptr : game.solver.predicate(restriction));
        goal->winning = game.set().storedZone(goal);
        auto strategy = molv::makeStrategy(0, false, game.solver.stateSet, game.system(), 0, false);
        strategy->isWinning = true;
        ASSERT_TRUE(game.set().requestBackward(e, false));
        Propagation p(game);
        p.stage.setProperty(molv::key::STORESTRATEGY, strategy.get());
        p.put(e);

        EXPECT_TRUE(sameZones(e->winning, game.zone(c.winningFrom, 10))) << c.location << " " << restriction;
        SymbolicState* probe = game.state(c.location, game.zone(0, 10));
        EXPECT_TRUE(strategy->restrictToAction(*probe, game.transition(c.location, "G")));
        EXPECT_TRUE(sameZones(probe->getFed(), game.zone(c.moveFrom, 10))) << c.location << " " << restriction;
        System::releaseSymbolicState(probe);
    }
}

}  // namespace
