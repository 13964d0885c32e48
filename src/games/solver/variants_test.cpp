// The Büchi, cooperative and time-optimal game solvers on games whose answers are derived by
// hand, each with both strategy stores; won Büchi and time-optimal strategies are played
// against every opponent move, won cooperative ones with the opponent helping as they say.

#include "games/solver/cooperative_play_checker.h"
#include "games/solver/play_checker.h"
#include "games/solver/solver_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using games_test::GameSolver;
using games_test::PlayChecker;
using games_test::SolveOptions;

class Stores : public ::testing::TestWithParam<int>
{
protected:
    SolveOptions options() const
    {
        SolveOptions o;
        o.strategyStore = GetParam();
        return o;
    }
};

INSTANTIATE_TEST_SUITE_P(Games, Stores, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Federations" : "Diagrams"; });

// --- Büchi -----------------------------------------------------------------------------------

struct BuchiGame
{
    const char* name;
    const char* model;
    const char* goal;
    const char* safe;  // "" for A[] A<> goal
    bool won;
};

const BuchiGame BUCHI_GAMES[] = {
    // The controller may end in Dead, a goal with no way on, or go round A -> G -> A. The
    // first pass counts Dead as good; the second, without it, finds the cycle alone and
    // changes nothing more: won at the fixpoint.
    {"wonAtTheFixpoint",
     "clock x; process P() { state Init, Dead, A, G; init Init; "
     "trans Init -> Dead {}, Init -> A {}, A -> G { guard x >= 1; assign x = 0; }, G -> A {}; } system P;",
     "P.Dead || P.G", "", true},
    // G1 leads to G2, which leads nowhere. The first pass drops G2, the second G1 (reached
    // once, never again), the third finds nothing left: lost after passes that remove goals.
    {"lostAfterGoalsAreRemoved",
     "clock x; process P() { state Init, G1, G2, Sink; init Init; "
     "trans Init -> G1 {}, G1 -> G2 {}, G2 -> Sink {}; } system P;",
     "P.G1 || P.G2", "", false},
    // The goal is visited once: after the pass that drops it no goal is left, although nothing
    // was queued to propagate the loss.
    {"visitedOnce",
     "clock x; process P() { state Init, G, Sink; init Init; trans Init -> G {}, G -> Sink {}; } system P;",
     "P.G", "", false},
    // The controller reaches G within [1, 2), before the opponent may divert it to B at 2;
    // from B and from G it comes back to A: every goal state is good after the first pass.
    {"wonInTheFirstPass",
     "clock x; process P() { state A { x <= 3 }, G, B; init A; "
     "trans A -> G { guard x >= 1 && x < 2; assign x = 0; }, A -u-> B { guard x >= 2; assign x = 0; }, "
     "B -> A { assign x = 0; }, G -> A { assign x = 0; }; } system P;",
     "P.G", "", true},
    // The opponent may move to the trap at the instant the controller may move to G.
    {"opponentTraps",
     "clock x; process P() { state A, G, Trap; init A; "
     "trans A -> G { guard x >= 1; assign x = 0; }, A -u-> Trap { guard x >= 1; }, G -> A {}; } system P;",
     "P.G", "", false},
    // A[] (safe && A<> goal): the cycle through G avoids Bad, the one through Bad is not needed.
    {"safeCycle",
     "clock x; process P() { state A, G, Bad; init A; "
     "trans A -> G { assign x = 0; }, G -> A { guard x >= 1; }, A -> Bad {}, Bad -> G {}; } system P;",
     "P.G", "!P.Bad", true},
    // The only way back to G passes Bad.
    {"cycleThroughBad",
     "clock x; process P() { state A, G, Bad; init A; "
     "trans A -> G {}, G -> Bad {}, Bad -> G {}; } system P;",
     "P.G", "!P.Bad", false},
};

TEST_P(Stores, BuchiGamesGetTheirVerdictsAndWonStrategiesRevisitTheGoal)
{
    for (const BuchiGame& game : BUCHI_GAMES) {
        GameSolver solver(game.model, options());
        EXPECT_EQ(solver.buchi(game.goal, game.safe), game.won) << game.name;
        EXPECT_EQ(solver.signals, game.won ? 1 : 0) << game.name;
        EXPECT_FALSE(solver.strategy->isGoal(*solver.system->makeInitialConcreteState())) << game.name;
        if (!game.won)
            continue;
        const auto goal = solver.predicate(game.goal);
        auto plays = PlayChecker::recurring(*solver.system, *solver.strategy, *goal, 3, 20.0);
        for (int round = 0; round < 10; ++round)
            ASSERT_EQ(plays.check(), "") << game.name << ", round " << round;
        if (*game.safe != '\0') {
            const auto safe = solver.predicate(game.safe);
            PlayChecker safety(*solver.system, *solver.strategy, *safe, true, 20.0, 12);
            ASSERT_EQ(safety.check(), "") << game.name;
        }
    }
}

TEST_P(Stores, ALostBuchiGameKeepsOnlyTheCounterStrategy)
{
    GameSolver solver(BUCHI_GAMES[1].model, options());
    ASSERT_FALSE(solver.buchi(BUCHI_GAMES[1].goal));
    std::unique_ptr<ConcreteState> state = solver.system->makeInitialConcreteState();
    const Edge* toG1 = solver.system->processes[0]->edges[0].get();
    double lower = 0;
    double upper = 0;
    solver.strategy->isWinning = true;
    EXPECT_FALSE(solver.strategy->getActionDelayRange(*state, toG1, lower, upper));
    solver.strategy->isWinning = false;
    EXPECT_TRUE(solver.strategy->getMoveWindow(*state, lower, upper));
}

// --- Cooperative -----------------------------------------------------------------------------

struct CooperativeGame
{
    const char* name;
    const char* model;
    bool safety;
    const char* objective;  // the goal, or the safe states
    const char* hold;       // A[ hold U goal ] ("" for A<> goal)
    bool won;
    bool cooperativePart;  // the strategy records a cooperative part (with a strategy)
};

const CooperativeGame COOPERATIVE_GAMES[] = {
    // No state meets the goal: false right after the exploration.
    {"goalNeverMet",
     "clock x; process P() { state Init { x <= 2 }, A, G; init Init; trans Init -u-> A {}; } system P;", false,
     "P.G", "", false, false},
    // The opponent alone decides whether G or Bad is reached: won only together.
    {"opponentMustHelp",
     "clock x; process P() { state Init { x <= 2 }, G, Bad; init Init; "
     "trans Init -u-> G {}, Init -u-> Bad {}; } system P;",
     false, "P.G", "", true, true},
    // The controller wins alone: the first phase answers.
    {"controllerWinsAlone",
     "clock x; process P() { state Init, G; init Init; trans Init -> G { guard x >= 1; }; } system P;", false,
     "P.G", "", true, false},
    // G is reached only through Bad, which the until forbids; exploration ends at Bad, so no
    // explored state meets the goal.
    {"goalOnlyThroughBad",
     "clock x; process P() { state Init, Bad, G; init Init; trans Init -u-> Bad {}, Bad -u-> G {}; } system P;",
     false, "P.G", "!P.Bad", false, false},
    // G is reached, through A, and so is Bad, which the opponent may choose: won together,
    // after the cooperative phase.
    {"goalBesideBad",
     "clock x; process P() { state Init { x <= 1 }, A, Bad, G; init Init; "
     "trans Init -u-> A {}, Init -u-> Bad {}, A -u-> G {}; } system P;",
     false, "P.G", "!P.Bad", true, true},
    // The invariant forces the opponent to move; it may move to Safe.
    {"safeTogether",
     "clock x; process P() { state Init { x <= 1 }, Safe, Bad; init Init; "
     "trans Init -u-> Safe {}, Init -u-> Bad {}; } system P;",
     true, "!P.Bad", "", true, true},
    // The invariant forces the only move, into Bad.
    {"forcedIntoBad",
     "clock x; process P() { state Init { x <= 1 }, Bad; init Init; trans Init -u-> Bad {}; } system P;", true,
     "!P.Bad", "", false, true},
    // The same with the controller's move, and an opponent elsewhere: the first phase finds
    // the game lost before it has explored the states after the opponent's move, which the
    // cooperative phase needs (they are lost as well).
    {"forcedIntoBadBesideAnOpponent",
     "clock x; process P() { state Init { x <= 1 }, Bad; init Init; trans Init -> Bad {}; } "
     "process Q() { state A, B; init A; trans A -u-> B {}; } system P, Q;",
     true, "!P.Bad", "", false, true},
    // The opponent may stay in Init for ever; after its move the controller moves to G alone:
    // the cooperative part holds the opponent's move, the controller's own part the move to G.
    {"ownMoveAfterTheOpponents",
     "clock x; process P() { state Init, A, G; init Init; trans Init -u-> A {}, A -> G {}; } system P;", false,
     "P.G", "", true, true},
    // The opponent may move to Bad while x <= 1: the cooperative part waits there, the own part
    // (safe alone) waits from x > 1.
    {"waitingInBothParts",
     "clock x; process P() { state Init, Bad; init Init; trans Init -u-> Bad { guard x <= 1; }; } system P;",
     true, "!P.Bad", "", true, true},
};

TEST_P(Stores, CooperativeQueriesGetTheirVerdicts)
{
    for (const CooperativeGame& game : COOPERATIVE_GAMES) {
        for (const bool withStrategy : {true, false}) {
            SolveOptions o = options();
            o.generateStrategy = withStrategy ? 0 : -1;
            GameSolver solver(game.model, o);
            const bool verdict = game.safety ? solver.cooperativeSafety(game.objective)
                                             : solver.cooperativeReachability(game.objective, game.hold);
            EXPECT_EQ(verdict, game.won) << game.name << (withStrategy ? "" : " without strategy");
            EXPECT_EQ(solver.signals, game.won ? 1 : 0) << game.name;
            if (withStrategy) {
                EXPECT_EQ(solver.strategy->hasCooperativePart, game.cooperativePart) << game.name;
            }
        }
    }
}

// A won cooperative strategy is played whole, its own part and its cooperative part, in every
// mode of --generate-strategy: with the opponent helping as the strategy says, some play meets
// the objective.
TEST_P(Stores, WonCooperativeStrategiesArePlayedWhole)
{
    for (const CooperativeGame& game : COOPERATIVE_GAMES) {
        if (!game.won)
            continue;
        for (const int mode : {0, 1, 2}) {
            SolveOptions o = options();
            o.generateStrategy = mode;
            GameSolver solver(game.model, o);
            ASSERT_TRUE(game.safety ? solver.cooperativeSafety(game.objective)
                                    : solver.cooperativeReachability(game.objective, game.hold))
                << game.name;
            const auto objective = solver.predicate(game.objective);
            const auto hold = *game.hold == '\0' ? nullptr : solver.predicate(game.hold);
            games_test::CooperativePlayChecker plays(*solver.system, *solver.strategy, *objective, game.safety,
                                                     hold.get(), 10.0);
            EXPECT_EQ(plays.check(), "") << game.name << ", mode " << mode;
        }
    }
}

TEST_P(Stores, AWonCooperativeStrategyMovesInItsCooperativePart)
{
    GameSolver solver(COOPERATIVE_GAMES[1].model, options());
    ASSERT_TRUE(solver.cooperativeReachability("P.G"));
    std::unique_ptr<ConcreteState> state = solver.system->makeInitialConcreteState();
    const Edge* toG = solver.system->processes[0]->edges[0].get();
    const Edge* toBad = solver.system->processes[0]->edges[1].get();
    double lower = 0;
    double upper = 0;
    EXPECT_TRUE(solver.strategy->getActionDelayRange(*state, toG, lower, upper));
    EXPECT_FALSE(solver.strategy->getActionDelayRange(*state, toBad, lower, upper));
}

// --- Time-optimal ------------------------------------------------------------------------------

// The goal opens and the invariant closes at x = 3: reached at time 3 exactly.
const char* const AT_THREE =
    "clock x; process P() { state S { x <= 3 }, G; init S; trans S -> G { guard x >= 3; }; } system P;";

struct OptimalGame
{
    const char* name;
    const char* model;
    const char* bound;
    const char* offset;
    bool won;
    std::vector<std::int32_t> outputs;  // what the int output received
};

const OptimalGame OPTIMAL_GAMES[] = {
    // The query's bound is the least: no lowering, true with that bound.
    {"boundAlreadyLeast", AT_THREE, "3", "0", true, {3}},
    // Lowered from 10 to 3.
    {"boundLowered", AT_THREE, "10", "0", true, {3}},
    // Every state's offset of 2 leaves bound - 2 for the time: the least bound is 5.
    {"withOffset", AT_THREE, "10", "2", true, {5}},
    // Too tight a bound: false, and no lowering was found to report.
    {"boundTooTight", AT_THREE, "2", "0", false, {}},
    // A bound below the initial offset drops the initial state: false at once.
    {"boundBelowTheOffset", AT_THREE, "3", "5", false, {}},
    // The controller moves at 3, but the opponent may divert it to A at any time up to 3
    // (it wins the tie), from where the goal takes one more time unit: 4 is forced.
    {"opponentDelays",
     "clock x; process P() { state S { x <= 4 }, A { x <= 1 }, G; init S; "
     "trans S -> G { guard x >= 3; }, S -u-> A { assign x = 0; }, A -> G { guard x >= 1; }; } system P;",
     "10", "0", true, {4}},
};

TEST_P(Stores, TimeOptimalGamesFindTheLeastBound)
{
    for (const OptimalGame& game : OPTIMAL_GAMES) {
        GameSolver solver(game.model, options());
        EXPECT_EQ(solver.timeOptimal("P.G", game.bound, game.offset), game.won) << game.name;
        EXPECT_EQ(solver.outputs, game.outputs) << game.name;
        EXPECT_EQ(solver.signals, 0) << game.name;
        EXPECT_EQ(solver.knownBest, solver.finalBound) << game.name;
        if (!game.won)
            continue;
        EXPECT_EQ(solver.finalBound, game.outputs.front()) << game.name;
        // The strategy reaches the goal within the bound against every opponent move.
        const auto goal = solver.predicate("P.G");
        PlayChecker plays(*solver.system, *solver.strategy, *goal, false, solver.finalBound + 1e-9);
        for (int round = 0; round < 10; ++round)
            ASSERT_EQ(plays.check(), "") << game.name << ", round " << round;
    }
}

// A time-optimal run after another query over the same state set starts afresh, and a later
// query does not reuse the states cut to its bound.
TEST_P(Stores, TimeOptimalRunsNeitherReuseNorLeaveStatesCutToTheirBound)
{
    SolveOptions o = options();
    o.reuse = true;
    GameSolver solver("clock x; process P() { state S, G, H; init S; "
                      "trans S -> G { guard x >= 3; }, S -> H { guard x >= 5; }; } system P;",
                      o);
    EXPECT_TRUE(solver.reachability("P.H"));
    EXPECT_TRUE(solver.timeOptimal("P.G", "10"));
    EXPECT_EQ(solver.outputs, std::vector<std::int32_t>{3});
    EXPECT_TRUE(solver.stateSet->cutToTimeBound);
    // H lies beyond the bound 3 the states were cut to.
    EXPECT_TRUE(solver.reachability("P.H"));
    EXPECT_FALSE(solver.stateSet->cutToTimeBound);
    EXPECT_TRUE(solver.timeOptimal("P.H", "9"));
    EXPECT_EQ(solver.outputs, (std::vector<std::int32_t>{3, 5}));
}

}  // namespace
