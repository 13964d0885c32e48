#include "games/strategy.h"

#include "base/exceptions.h"
#include "games/games_test_support.h"
#include "games/strategy_stores.h"
#include "model/expressions/expression.h"
#include "pipeline/liveness/liveness_test_support.h"
#include "pipeline/liveness/run_endings.h"
#include "pipeline/properties.h"
#include "pipeline/successor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

using games_test::GameModel;
using molv::Strategy;

// Process P: A (x <= 10) with two controllable edges to B and C, an uncontrollable one to
// D and a send on the urgent channel go that Q receives; v distinguishes discrete states.
const char* const MODEL = "clock x; urgent chan go; int[0,1000] v; "
                          "process P() { state A { x <= 10 }, B, C, D; init A; "
                          "trans A -> B {}, A -> C {}, A -u-> D {}, A -> B { sync go!; }; } "
                          "process Q() { state R; init R; trans R -> R { sync go?; }; } "
                          "system P, Q;";

class StrategyTest : public ::testing::TestWithParam<int>
{
protected:
    std::shared_ptr<Strategy> make(bool overlap = false, bool buchi = false)
    {
        auto s = molv::makeStrategy(GetParam(), overlap, nullptr, game.storage, *game.system, overlap ? 1 : 0, buchi);
        s->isWinning = true;
        return s;
    }

    // Adds the zone for the edges' transition (none: waiting) in the initial discrete state.
    void add(Strategy& s, std::vector<const Edge*> edges, dbm::fed_t zone, bool winning = true)
    {
        const auto keys = game.keysOf(*initial);
        const std::uint64_t action = edges.empty() ? molv::WAIT_ACTION : molv::actionKey(GameModel::transition(edges));
        s.addZone(keys.locations, keys.integers, keys.hash, zone, action, winning);
    }

    SymbolicState* symbolicWith(dbm::fed_t zone)
    {
        SymbolicState* s = game.system->makeInitialSymbolicState();
        s->setFed(zone);
        return s;
    }

    // Whether the zone holds the valuation where every clock has the value.
    bool holds(const dbm::fed_t& zone, double value) const
    {
        std::vector<double> point(game.dimension(), value);
        point[0] = 0.0;
        return zone.containsRealPoint(point.data(), game.dimension());
    }

    GameModel game{MODEL};
    // The clock constants of a search over the model: x is compared with 10.
    std::vector<std::int32_t> constants = std::vector<std::int32_t>(game.dimension(), 10);
    std::unique_ptr<ConcreteState> initial = game.initialConcrete();
    std::uint32_t x = game.clock("x");
    const Edge* toB = game.edge("P", "A", "B");
    const Edge* toC = game.edge("P", "A", "C");
    const Edge* toD = game.edge("P", "A", "D");
    const Edge* send = game.edge("P", "A", "B", 1);
    const Edge* receive = game.edge("Q", "R", "R");
};

TEST(StrategyFactory, UnknownStoreKindIsABug)
{
    GameModel game(MODEL);
    try {
        molv::makeStrategy(2, false, nullptr, game.storage, *game.system, 0, false);
        FAIL() << "no exception";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Unknown strategy type.");
    }
    EXPECT_NE(dynamic_cast<molv::FedStrategy*>(
                  molv::makeStrategy(0, false, nullptr, game.storage, *game.system, 0, false).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<molv::CDDStrategy*>(
                  molv::makeStrategy(1, false, nullptr, game.storage, *game.system, 0, false).get()),
              nullptr);
}

TEST_P(StrategyTest, BucketsDoubleWhenTheCountPassesTheMask)
{
    auto s = make();
    const dbm::fed_t any = game.zone(x, 0, 1);
    ConcreteState state = *initial;
    for (int v = 0; v < 256; ++v) {
        state.intValues[0] = v;
        const auto keys = game.keysOf(state);
        dbm::fed_t zone = any;
        s->addZone(keys.locations, keys.integers, keys.hash, zone, molv::WAIT_ACTION, true);
        if (v == 254) {
            EXPECT_EQ(s->entryCount(), 255u);
            EXPECT_EQ(s->bucketCount(), 256u);
        }
    }
    EXPECT_EQ(s->entryCount(), 256u);
    EXPECT_EQ(s->bucketCount(), 512u);
    // Every state is still found after the doubling.
    for (int v : {0, 100, 255}) {
        state.intValues[0] = v;
        double lower = -1, upper = -1;
        EXPECT_TRUE(s->getActionDelayRange(state, nullptr, lower, upper)) << v;
    }
}

TEST_P(StrategyTest, AnEmptyZoneCreatesNoEntry)
{
    auto s = make();
    add(*s, {toB}, dbm::fed_t(game.dimension()));
    EXPECT_EQ(s->entryCount(), 0u);
}

TEST_P(StrategyTest, SwappingTwiceRestoresTheTablesButKeepsTheCooperativeMark)
{
    auto s = make();
    add(*s, {toB}, game.zone(x, 0, 3));
    s->swapTables();
    EXPECT_EQ(s->entryCount(), 0u);
    // Swapped: counter moves are not recorded, winning moves only beyond the other table's.
    add(*s, {toC}, game.zone(x, 0, 5), false);
    EXPECT_EQ(s->entryCount(), 0u);
    add(*s, {toC}, game.zone(x, 1, 2));
    EXPECT_EQ(s->entryCount(), 0u);
    add(*s, {toC}, game.zone(x, 2, 5));
    EXPECT_EQ(s->entryCount(), 1u);
    double lower = 0, upper = 0;
    ASSERT_TRUE(s->getActionDelayRange(*initial, toC, lower, upper));
    EXPECT_GT(lower, 3.0);
    EXPECT_EQ(upper, 5.0);
    s->swapTables();
    EXPECT_TRUE(s->hasCooperativePart);
    ASSERT_TRUE(s->getActionDelayRange(*initial, toB, lower, upper));
    EXPECT_EQ(lower, 0.0);
    EXPECT_EQ(upper, 3.0);
    EXPECT_FALSE(s->getActionDelayRange(*initial, toC, lower, upper));
}

// A won cooperative query keeps its strategy in two parts: the controller's own (where it wins
// alone), recorded first and then exchanged into the other table, and the cooperative part in
// the current one. Both are played: the zone queries and the concrete choice read the two
// parts as one strategy, as its text shows them.
TEST_P(StrategyTest, AWonCooperativeStrategyPlaysBothItsParts)
{
    auto s = make();
    s->isCooperativeQuery = true;
    add(*s, {}, game.zone(x, 2, 4, true));  // own part: wait while 2 <= x < 4,
    add(*s, {toB}, game.zone(x, 4, 6));     // then move to B
    s->swapTables();
    add(*s, {toD}, game.zone(x, 7, 8));  // cooperative part: the opponent's move to D,
    add(*s, {}, game.zone(x, 0, 3));     // waiting where the own part has nothing: 0 <= x < 2

    double lower = 0, upper = 0;
    ASSERT_TRUE(s->getActionDelayRange(*initial, toB, lower, upper));
    EXPECT_EQ(lower, 4.0);
    EXPECT_EQ(upper, 6.0);
    ASSERT_TRUE(s->getActionDelayRange(*initial, toD, lower, upper));
    EXPECT_EQ(lower, 7.0);
    EXPECT_EQ(upper, 8.0);

    SymbolicState* symbolic = symbolicWith(game.zone(x, 0, 10));
    EXPECT_TRUE(s->restrictToAction(*symbolic, GameModel::transition({toB})));
    EXPECT_EQ(symbolic->getFed().exactRelation(game.zone(x, 4, 6)), dbm::Equal);
    System::releaseSymbolicState(symbolic);

    // Waiting goes on from the cooperative part's zone into the own part's, and ends with
    // the move to B.
    dbm::fed_t origin(game.dimension());
    origin.setZero();
    SymbolicState* waited = symbolicWith(origin);
    s->restrictToWait(*waited, constants.data());
    EXPECT_TRUE(holds(waited->getFed(), 3.5));
    EXPECT_TRUE(holds(waited->getFed(), 4.0));
    EXPECT_FALSE(holds(waited->getFed(), 6.5));
    System::releaseSymbolicState(waited);

    // The cooperative part plans for both players: where it waits the opponent is held, up
    // to where the part ends; from there the own part moves to B at x == 4, the opponent free.
    const StrategyChoice held = s->chooseAction(*initial);
    EXPECT_EQ(held.edge, nullptr);
    EXPECT_TRUE(held.holdsOpponent);
    EXPECT_EQ(held.delay, 2.0);
    const StrategyChoice choice = s->chooseAction(games_test::delayedBy(*initial, 2.0));
    EXPECT_EQ(choice.edge, toB);
    EXPECT_EQ(choice.delay, 2.0);
    EXPECT_FALSE(choice.holdsOpponent);

    // The tables of a strategy that is no cooperative query's: only the current one is read.
    s->isCooperativeQuery = false;
    EXPECT_FALSE(s->getActionDelayRange(*initial, toB, lower, upper));
}

// Under a won cooperative query's strategy the opponent takes, where the cooperative part
// plans something, only the moves planned for it; elsewhere (the controller's own part, or
// where no part plans anything) it moves freely.
TEST_P(StrategyTest, TheOpponentTakesOnlyItsPlannedMovesInTheCooperativePart)
{
    auto s = make();
    s->isCooperativeQuery = true;
    add(*s, {toB}, game.zone(x, 5, 6));  // own part
    s->swapTables();
    add(*s, {}, game.zone(x, 0, 1, true));  // cooperative part: wait while x < 1,
    add(*s, {toD}, game.zone(x, 1, 2));     // then the opponent's move to D
    add(*s, {toC}, game.zone(x, 3, 4));     // and the controller's move to C
    for (const bool cooperative : {true, false}) {
        s->isCooperativeQuery = cooperative;
        SymbolicState* state = symbolicWith(game.zone(x, 0, 10));
        EXPECT_TRUE(s->restrictToTransition(*state, GameModel::transition({toD})));
        dbm::fed_t expected = game.zone(x, 0, 10);
        if (cooperative) {
            // Not where the part waits (x < 1) or moves itself (3 <= x <= 4).
            expected.subtract(game.zone(x, 0, 1, true));
            expected.subtract(game.zone(x, 3, 4));
        }
        EXPECT_EQ(state->getFed().exactRelation(expected), dbm::Equal) << cooperative;
        System::releaseSymbolicState(state);
    }
}

TEST_P(StrategyTest, GoalIsTheWinningPredicateExceptInBuchiGames)
{
    for (bool buchi : {false, true}) {
        auto s = make(false, buchi);
        s->winPredicate = std::make_shared<Constant>(1);
        EXPECT_EQ(s->isGoal(*initial), !buchi);
    }
    auto s = make();
    s->winPredicate = std::make_shared<Constant>(0);
    EXPECT_FALSE(s->isGoal(*initial));
}

TEST_P(StrategyTest, AnUnknownDiscreteStateIsLeftAlone)
{
    auto s = make();
    add(*s, {}, game.zone(x, 0, 5));
    add(*s, {toB}, game.zone(x, 0, 5));
    ConcreteState other = *initial;
    other.intValues[0] = 7;
    SymbolicState* symbolic = symbolicWith(game.zone(x, 0, 1));
    symbolic->intValues[0] = 7;
    const dbm::fed_t before = symbolic->getFed();
    s->restrictToWait(*symbolic, constants.data());
    EXPECT_EQ(symbolic->getFed().exactRelation(before), dbm::Equal);
    EXPECT_FALSE(s->restrictToAction(*symbolic, GameModel::transition({toB})));
    EXPECT_EQ(symbolic->getFed().exactRelation(before), dbm::Equal);
    double lower = 0, upper = 0;
    EXPECT_FALSE(s->getActionDelayRange(other, toB, lower, upper));
    System::releaseSymbolicState(symbolic);
}

// A search under a trace option grows the System after the strategy was made by its hidden
// meta variables. The strategy answers the grown states as it answered their discrete states
// before, and tells discrete states apart as before.
TEST_P(StrategyTest, TheStrategyAnswersAfterTheSystemGrew)
{
    auto s = make();
    add(*s, {}, game.zone(x, 0, 2, true));
    add(*s, {toB}, game.zone(x, 2, 4));
    game.system->addDepthVariable();
    game.system->addDistVariable();
    std::unique_ptr<ConcreteState> grown = game.initialConcrete();
    ASSERT_EQ(grown->metaValues.size(), initial->metaValues.size() + 2);
    double lower = 0, upper = 0;
    ASSERT_TRUE(s->getActionDelayRange(*grown, toB, lower, upper));
    EXPECT_EQ(lower, 2.0);
    EXPECT_EQ(upper, 4.0);
    SymbolicState* symbolic = symbolicWith(game.zone(x, 0, 10));
    EXPECT_TRUE(s->restrictToAction(*symbolic, GameModel::transition({toB})));
    EXPECT_EQ(symbolic->getFed().exactRelation(game.zone(x, 2, 4)), dbm::Equal);
    symbolic->setFed(game.zone(x, 0, 10));
    symbolic->intValues[0] = 7;
    EXPECT_FALSE(s->restrictToAction(*symbolic, GameModel::transition({toB})));
    System::releaseSymbolicState(symbolic);
    grown->intValues[0] = 7;
    EXPECT_FALSE(s->getActionDelayRange(*grown, toB, lower, upper));
}

TEST_P(StrategyTest, OverlapRulesOfActionZones)
{
    const struct
    {
        bool overlap;
        bool actionStored;
        bool waitStored;
    } cases[] = {{false, false, false}, {true, true, false}};
    for (const auto& c : cases) {
        auto s = make(c.overlap);
        add(*s, {toB}, game.zone(x, 0, 6));
        add(*s, {toC}, game.zone(x, 1, 2));  // inside B's zone
        add(*s, {}, game.zone(x, 2, 3));     // waiting inside B's zone
        double lower = 0, upper = 0;
        EXPECT_EQ(s->getActionDelayRange(*initial, toC, lower, upper), c.actionStored) << c.overlap;
        EXPECT_EQ(s->getActionDelayRange(*initial, nullptr, lower, upper), c.waitStored) << c.overlap;
    }
}

TEST_P(StrategyTest, ActionQueriesReadTheTransitionsZone)
{
    auto s = make();
    add(*s, {send, receive}, game.zone(x, 2, 4));
    add(*s, {toB}, game.zone(x, 5, 7));
    double lower = 0, upper = 0;
    // Any edge of a synchronised transition answers for the transition.
    ASSERT_TRUE(s->getActionDelayRange(*initial, receive, lower, upper));
    EXPECT_EQ(lower, 2.0);
    EXPECT_EQ(upper, 4.0);
    EXPECT_FALSE(s->getActionDelayRange(*initial, toD, lower, upper));
    EXPECT_FALSE(s->getActionDelayRange(*initial, nullptr, lower, upper));

    SymbolicState* symbolic = symbolicWith(game.zone(x, 0, 10));
    EXPECT_TRUE(s->restrictToAction(*symbolic, GameModel::transition({toB})));
    EXPECT_EQ(symbolic->getFed().exactRelation(game.zone(x, 5, 7)), dbm::Equal);
    EXPECT_FALSE(s->restrictToAction(*symbolic, GameModel::transition({send, receive})));
    EXPECT_TRUE(symbolic->getFed().isEmpty());
    System::releaseSymbolicState(symbolic);

    // Counter moves answer the delay query of a lost game.
    s->isWinning = false;
    EXPECT_FALSE(s->getActionDelayRange(*initial, toB, lower, upper));
    add(*s, {toD}, game.zone(x, 3, 3), false);
    ASSERT_TRUE(s->getActionDelayRange(*initial, toD, lower, upper));
    EXPECT_EQ(lower, 3.0);
    EXPECT_EQ(upper, 3.0);
}

// The liveness search asks where a strategy waits as for the empty transition (whatever
// vector holds it), and answers from the waiting zone alone, without letting time pass.
TEST_P(StrategyTest, WaitingIsAskedForAsTheEmptyTransition)
{
    auto s = make();
    add(*s, {}, game.zone(x, 0, 5, true));  // waiting while x < 5
    add(*s, {toB}, game.zone(x, 5, 7));
    const Edge* const waiting[] = {nullptr};
    for (const Edge* const* empty : {emptyTransition(), static_cast<const Edge* const*>(waiting)}) {
        SymbolicState* symbolic = symbolicWith(game.zone(x, 0, 10));
        EXPECT_TRUE(s->restrictToAction(*symbolic, empty));
        EXPECT_EQ(symbolic->getFed().exactRelation(game.zone(x, 0, 5, true)), dbm::Equal);
        System::releaseSymbolicState(symbolic);
    }
}

// A strategy that may wait for ever: the liveness search's unboundedness test reports the
// state (A<> under the strategy fails there), but not while its waiting ends. P's move is
// the opponent's, so no valuation is deadlocked.
TEST_P(StrategyTest, AnUnboundedWaitEndsARunOfTheLivenessSearch)
{
    GameModel idle{"clock x; process P() { state A, B; init A; trans A -u-> B {}; } system P;"};
    auto s = molv::makeStrategy(GetParam(), false, nullptr, idle.storage, *idle.system, 0, false);
    s->isWinning = true;
    const std::unique_ptr<ConcreteState> start = idle.initialConcrete();
    const auto keys = idle.keysOf(*start);
    const std::uint32_t clock = idle.clock("x");
    pipeline::UnboundednessDetector unbounded;
    pipeline::testing::TraceLog log;
    unbounded.connect(&log);
    unbounded.setProperty(pipeline::key::STRATEGY, s.get());
    const auto reported = [&] {
        log.reports.clear();
        SymbolicState* symbolic = idle.system->makeInitialSymbolicState();
        s->restrictToWait(*symbolic, constants.data());
        Successor item{symbolic, emptyTransition(), nullptr};
        unbounded.put(&item);
        System::releaseSymbolicState(symbolic);
        return !log.reports.empty();
    };
    dbm::fed_t bounded = idle.zone(clock, 0, 5, true);
    s->addZone(keys.locations, keys.integers, keys.hash, bounded, molv::WAIT_ACTION, true);
    EXPECT_FALSE(reported()) << "the strategy waits while x < 5 only";
    dbm::fed_t onwards = idle.zone(clock, 5);
    s->addZone(keys.locations, keys.integers, keys.hash, onwards, molv::WAIT_ACTION, true);
    EXPECT_TRUE(reported());
}

TEST_P(StrategyTest, WaitingOnlyGrowsTheZoneAndClosesStrictUpperBounds)
{
    auto s = make();
    add(*s, {}, game.zone(x, 0, 5, true));  // waiting while x < 5
    dbm::fed_t origin(game.dimension());
    origin.setZero();
    SymbolicState* symbolic = symbolicWith(origin);
    s->restrictToWait(*symbolic, constants.data());
    const auto holds = [&](double value) {
        std::vector<double> point(game.dimension(), value);
        point[0] = 0.0;
        return symbolic->getFed().containsRealPoint(point.data(), game.dimension());
    };
    EXPECT_TRUE(holds(0.0));
    EXPECT_TRUE(holds(4.5));
    EXPECT_TRUE(holds(5.0));
    EXPECT_FALSE(holds(5.5));

    // A zone that lies outside the waiting zone keeps every valuation it had.
    SymbolicState* late = symbolicWith(game.zone(x, 6, 8));
    s->restrictToWait(*late, constants.data());
    EXPECT_EQ(late->getFed().exactRelation(game.zone(x, 6, 8)), dbm::Equal);
    System::releaseSymbolicState(symbolic);
    System::releaseSymbolicState(late);
}

TEST_P(StrategyTest, AMoveThatOpensWhereAWaitEndsIsTakenBeforeTheNextInteger)
{
    auto s = make();
    add(*s, {}, game.zone(x, 0, 1));  // waiting while x <= 1
    dbm::fed_t moving = game.zone(x, 1, 10);
    moving.addConstraint(0, x, dbm::boundLT(-1));
    add(*s, {toB}, moving);  // then A -> B at 1 < x <= 10, at once
    dbm::fed_t opening(game.dimension());
    opening.setZero();
    const auto reached = [&](const std::vector<std::int32_t>& bounds) {
        SymbolicState* symbolic = symbolicWith(opening);
        s->restrictToWait(*symbolic, bounds.data());
        const dbm::fed_t zone = symbolic->getFed();
        System::releaseSymbolicState(symbolic);
        return zone;
    };
    // Moving as soon as the wait ends passes no integer of x: x stays below 2.
    const dbm::fed_t exact = reached(constants);
    EXPECT_TRUE(holds(exact, 1.0));
    EXPECT_TRUE(holds(exact, 1.5));
    EXPECT_FALSE(holds(exact, 2.0));
    EXPECT_FALSE(holds(exact, 7.0));
    // Above x's constant no value differs from another: the whole zone of the move is alike.
    std::vector<std::int32_t> small(game.dimension(), 1);
    const dbm::fed_t coarse = reached(small);
    EXPECT_TRUE(holds(coarse, 7.0));
    EXPECT_FALSE(holds(coarse, 10.5));
}

// Backwards, time passes only over valuations where the strategy waits: a valuation where it
// moves at once reaches nothing later, though a delay from it would.
TEST_P(StrategyTest, WaitingBackwardsStartsOnlyWhereTheStrategyWaits)
{
    auto s = make(true);
    dbm::fed_t waiting = game.zone(x, 1, 4, true);
    waiting.addConstraint(0, x, dbm::boundLT(-1));
    add(*s, {}, waiting);                        // waiting while 1 < x < 4
    add(*s, {toB}, game.zone(x, 0, 1));          // A -> B at x <= 1
    add(*s, {toC}, game.zone(x, 4, 10));         // A -> C at x >= 4
    const auto predecessors = [&](Strategy& strategy, dbm::fed_t targets) {
        SymbolicState* symbolic = symbolicWith(targets);
        strategy.waitPredecessors(*symbolic, targets, constants.data());
        System::releaseSymbolicState(symbolic);
        return targets;
    };
    const dbm::fed_t beforeTheMove = predecessors(*s, game.zone(x, 4, 4));
    EXPECT_TRUE(holds(beforeTheMove, 4.0));
    EXPECT_TRUE(holds(beforeTheMove, 1.5));
    EXPECT_FALSE(holds(beforeTheMove, 1.0));
    EXPECT_FALSE(holds(beforeTheMove, 0.5));
    // Forwards the same waiting reaches x == 4 from 1.5 and nothing from 0.5.
    SymbolicState* from = symbolicWith(game.zone(x, 0, 0));
    s->restrictToWait(*from, constants.data());
    EXPECT_EQ(from->getFed().exactRelation(game.zone(x, 0, 0)), dbm::Equal);
    System::releaseSymbolicState(from);

    // Waiting up to x == 1 and moving at once after it (at 1 < x < 2 with x compared with
    // 10): the move's valuations are reached back from the wait, later ones are not.
    auto atOnce = make(true);
    add(*atOnce, {}, game.zone(x, 0, 1));
    dbm::fed_t moving = game.zone(x, 1, 10);
    moving.addConstraint(0, x, dbm::boundLT(-1));
    add(*atOnce, {toB}, moving);
    const dbm::fed_t fromTheWait = predecessors(*atOnce, game.zone(x, 1, 2, true));
    EXPECT_TRUE(holds(fromTheWait, 0.0));
    EXPECT_TRUE(holds(fromTheWait, 1.5));
    const dbm::fed_t late = predecessors(*atOnce, game.zone(x, 3, 3));
    EXPECT_FALSE(holds(late, 0.0));
    EXPECT_FALSE(holds(late, 1.0));
    EXPECT_TRUE(holds(late, 3.0));
}

TEST_P(StrategyTest, TheZonesConstraintsAreTheStrategysClockConstraints)
{
    auto s = make();
    add(*s, {}, game.zone(x, 0, 3));
    add(*s, {toB}, game.zone(x, 4, 6, true));
    ExtrapolationInfo bounds;
    s->addClockConstraints(bounds);
    EXPECT_EQ(bounds.getUpperBounds().at(x), 6);
    EXPECT_EQ(bounds.getLowerBounds().at(x), 4);
    EXPECT_TRUE(bounds.getDifferenceConstraints().empty());
}

TEST_P(StrategyTest, ClearingEmptiesOneSideAndKeepsTheEntries)
{
    auto s = make(true);
    add(*s, {toB}, game.zone(x, 0, 4));
    add(*s, {toD}, game.zone(x, 1, 2), false);
    s->clearZones(true);
    EXPECT_EQ(s->entryCount(), 1u);
    double lower = 0, upper = 0;
    EXPECT_FALSE(s->getActionDelayRange(*initial, toB, lower, upper));
    s->isWinning = false;
    EXPECT_TRUE(s->getActionDelayRange(*initial, toD, lower, upper));
    // A cleared set keeps allowing overlaps.
    s->isWinning = true;
    add(*s, {toB}, game.zone(x, 0, 4));
    add(*s, {toC}, game.zone(x, 1, 3));
    EXPECT_TRUE(s->getActionDelayRange(*initial, toC, lower, upper));
    s->clearAllZones();
    s->isWinning = false;
    EXPECT_FALSE(s->getActionDelayRange(*initial, toD, lower, upper));
}

// Zones are merged into a side's zone set when the side is first read: reading after every
// addition, or only at the end, gives the same strategy, with the insertion rules applied in
// the order of the additions.
TEST_P(StrategyTest, ReadingBetweenAdditionsChangesNothing)
{
    const struct
    {
        std::vector<const Edge*> edges;
        dbm::fed_t zone;
        bool winning;
    } moves[] = {{{toB}, game.zone(x, 0, 6), true},  {{}, game.zone(x, 4, 9), true},
                 {{toC}, game.zone(x, 1, 2), true},  {{toD}, game.zone(x, 3, 5), false},
                 {{toB}, game.zone(x, 5, 8), true},  {{toD}, game.zone(x, 4, 7), false},
                 {{}, game.zone(x, 0, 10), true}};
    for (bool overlap : {false, true}) {
        auto early = make(overlap);
        auto late = make(overlap);
        double lower = 0, upper = 0;
        for (const auto& move : moves) {
            add(*early, move.edges, move.zone, move.winning);
            early->isWinning = move.winning;
            early->getActionDelayRange(*initial, toB, lower, upper);
            add(*late, move.edges, move.zone, move.winning);
        }
        for (bool winning : {true, false}) {
            early->isWinning = late->isWinning = winning;
            std::ostringstream readEarly, readLate;
            early->printBody(readEarly);
            late->printBody(readLate);
            EXPECT_EQ(readEarly.str(), readLate.str()) << overlap << winning;
            EXPECT_NE(readLate.str(), "") << overlap << winning;
        }
        // Waiting keeps only what the zones added before it do not hold: x in (6, 10].
        late->isWinning = true;
        ASSERT_TRUE(late->getActionDelayRange(*initial, nullptr, lower, upper));
        EXPECT_NEAR(lower, 6.0, 1e-3) << overlap;  // just above 6: the bound is open
        EXPECT_EQ(upper, 10.0) << overlap;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, StrategyTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Federations" : "Diagrams"; });

}  // namespace
