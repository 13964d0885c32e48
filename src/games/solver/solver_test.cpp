#include "games/solver/molv_filter.h"

#include "base/exceptions.h"
#include "games/solver/play_checker.h"
#include "games/solver/solver_harness.h"

#include <gtest/gtest.h>

namespace {

using games_test::GameSolver;
using games_test::PlayChecker;
using games_test::SolveOptions;
using Entry = molv::MolvStateSet::entry_t;

// Games with winners derived by hand.
struct HandGame
{
    const char* name;
    const char* model;
    bool safety;
    const char* objective;  // the goal, or the safe states
    bool won;
};

const HandGame GAMES[] = {
    // (a) The controller may reach the goal from x = 1 on; from x = 3 on the opponent may
    // spoil it. Won by acting in [1, 3).
    {"reachBeforeDeadline",
     "clock x; process P() { state Start { x <= 5 }, Goal, Lost; init Start; "
     "trans Start -> Goal { guard x >= 1; }, Start -u-> Lost { guard x >= 3; }; } system P;",
     false, "P.Goal", true},
    // (b) The opponent may block at any time: lost.
    {"opponentBlocks",
     "clock x; process P() { state Start { x <= 4 }, Goal, Blocked; init Start; "
     "trans Start -> Goal { guard x >= 2; }, Start -u-> Blocked {}; } system P;",
     false, "P.Goal", false},
    // (c) Acting leads into a trap the opponent springs; the controller wins by waiting
    // while the opponent loops.
    {"safeByWaiting",
     "clock x; process P() { state Safe, Trap, Bad; init Safe; "
     "trans Safe -> Trap {}, Trap -u-> Bad {}, Safe -u-> Safe { guard x >= 2; assign x = 0; }; } system P;",
     true, "!P.Bad", true},
    // (d) The goal is open only while 2 <= x <= 3, the opponent spoils it after 3, and the
    // invariant forces a move by 5: won only by acting inside [2, 3].
    {"actInsideWindow",
     "clock x; process P() { state Start { x <= 5 }, Goal, Bad; init Start; "
     "trans Start -> Goal { guard x >= 2 && x <= 3; }, Start -u-> Bad { guard x > 3; }; } system P;",
     false, "P.Goal", true},
    // (e) The opponent may spoil at x = 1 exactly; the controller escapes before it or (had
    // it got there) after it: won, but only by escaping before 1, since waiting for the later
    // escape passes x = 1.
    {"escapeBeforeTheOpponent",
     "clock x; process P() { state A { x <= 3 }, Safe, Bad; init A; "
     "trans A -u-> Bad { guard x == 1; }, A -> Safe { guard x < 1; }, A -> Safe { guard x > 1; }; } system P;",
     true, "!P.Bad", true},
    // Won by moving to G at x = 2. The self-loop keeps the game won after 2, by resetting x,
    // but never reaches the goal: a strategy that takes it whenever it may goes round for ever.
    {"selfLoopBesideTheGoal",
     "clock x; process P() { state S { x <= 10 }, G; init S; "
     "trans S -> G { guard x == 2; }, S -> S { guard x > 2; assign x = 0; }; } system P;",
     false, "P.G", true},
    // Won by moving to T by x = 3 and on to G. Later moves to T are winning too (T returns to
    // S with x reset), so S -> T is allowed at every time: only the early ones make progress.
    {"cycleBesideTheGoal",
     "clock x; process P() { state S { x <= 10 }, T, G; init S; "
     "trans S -> T {}, T -> G { guard x <= 3; }, T -> S { guard x > 3; assign x = 0; }; } system P;",
     false, "P.G", true},
    // A safety game lost: the opponent may always move to Bad.
    {"unsafe",
     "clock x; process P() { state Safe, Bad; init Safe; trans Safe -u-> Bad { guard x >= 1; }; } system P;",
     true, "!P.Bad", false},
};

// Won by moving P to G while 1 < x < 3. The clocks never differ, but y is compared only
// with 0, so the exploration also keeps each state of Q in a wider zone in which y == x
// is forgotten (reached once y > 0). Q's moves Q0 -> Q1 (x >= 1) and back stay among
// winning states; recorded for the wider zone, where the other zone already won them,
// they let the strategy go round Q0 -> Q1 -> Q0 at x == 1 without time passing.
// (Kept apart from GAMES: a second solve that reuses its state set stores more states than
// the first, which stopped as soon as the game was won.)
const HandGame OVERLAPPING_ZONES = {
    "movesBetweenOverlappingZones",
    "clock x, y; process P() { state A { x <= 2 }, G; init A; trans A -> G { guard x > 1 && x < 3; }; } "
    "process R() { state R0, R1; init R0; trans R0 -> R1 { guard y <= 0; }; } "
    "process Q() { state Q0, Q1; init Q0; "
    "trans Q0 -u-> Q1 { guard x <= 0; }, Q0 -> Q1 { guard x >= 1; }, Q1 -> Q0 {}; } system P, R, Q;",
    false, "P.G", true};

class HandGames : public ::testing::TestWithParam<int>
{
};

// Solves the game in every mode of "generate-strategy" (mode 2 explores and propagates
// decided states too, as the server does) with the store; checks the verdict and plays a won
// strategy against every opponent move.
void expectVerdictAndWinningPlays(const HandGame& game, int store)
{
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(std::string(game.name) + ", generate-strategy " + std::to_string(mode));
        SolveOptions options;
        options.strategyStore = store;
        options.generateStrategy = mode;
        options.exploreAll = mode == 2;
        GameSolver solver(game.model, options);
        const bool verdict = game.safety ? solver.safety(game.objective) : solver.reachability(game.objective);
        EXPECT_EQ(verdict, game.won);
        EXPECT_EQ(solver.signals, game.won ? 1 : 0);
        if (!verdict)
            continue;
        const auto objective = solver.predicate(game.objective);
        PlayChecker plays(*solver.system, *solver.strategy, *objective, game.safety, 10.0);
        for (int round = 0; round < 30; ++round) {
            const std::string failure = plays.check();
            ASSERT_EQ(failure, "") << "round " << round;
        }
    }
}

TEST_P(HandGames, VerdictsAndWonStrategiesSurviveEveryPlay)
{
    for (const HandGame& game : GAMES)
        expectVerdictAndWinningPlays(game, GetParam());
}

TEST_P(HandGames, MovesRecordedForOverlappingZonesOfOneStateMakeProgress)
{
    expectVerdictAndWinningPlays(OVERLAPPING_ZONES, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Stores, HandGames, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Federations" : "Diagrams"; });

TEST(GameSolver, StopWatchesAreRefused)
{
    GameSolver solver("clock x; process P() { state A { x' == 0 }, B; init A; trans A -> B {}; } system P;");
    try {
        solver.reachability("P.B");
        FAIL() << "no exception";
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "Control queries do not support stop-watches (clocks that stop with rate 0)");
    }
}

// Won through A; in B the opponent may move to Lost at once, which gives the counter
// strategy a move there while both zones are propagated.
const char* const TWO_WAYS = "clock x; process P() { state S, A, B, Goal, Lost; init S; "
                             "trans S -> A {}, S -> B {}, A -> Goal {}, B -u-> Lost {}, B -> Goal { guard x >= 1; }; } "
                             "system P;";

TEST(GameSolver, AWonReachabilityGameSignalsAndKeepsOnlyWinningMoves)
{
    for (int store : {0, 1}) {
        SolveOptions options;
        options.strategyStore = store;
        options.statespaceConsumption = 0;
        options.exploreAll = true;
        GameSolver solver(TWO_WAYS, options);
        ASSERT_TRUE(solver.reachability("P.Goal", "!P.Lost"));
        EXPECT_EQ(solver.signals, 1);
        const Process& p = *solver.system->processes[0];
        const auto edge = [&](const std::string& from, const std::string& to) {
            for (const auto& e : p.edges)
                if (e->source->name == from && e->target->name == to)
                    return e.get();
            return static_cast<Edge*>(nullptr);
        };
        auto state = solver.system->makeInitialConcreteState();
        double lower = 0, upper = 0;
        EXPECT_TRUE(solver.strategy->getActionDelayRange(*state, edge("S", "A"), lower, upper));
        EXPECT_FALSE(solver.strategy->getActionDelayRange(*state, edge("S", "B"), lower, upper));
        // The counter strategy's move in B was dropped with the win.
        state->setLocation(0, edge("S", "B")->target);
        solver.strategy->isWinning = false;
        EXPECT_FALSE(solver.strategy->getActionDelayRange(*state, edge("B", "Lost"), lower, upper));
    }
}

TEST(GameSolver, ASafetyGameIsLostAsSoonAsTheInitialValuationLoses)
{
    // The opponent may move to Bad at once; the controller's counter runs far beyond.
    GameSolver solver("int[0,100] i; process P() { state S, Bad; init S; "
                      "trans S -u-> Bad {}, S -> S { guard i < 100; assign i = i + 1; }; } system P;");
    EXPECT_FALSE(solver.safety("!P.Bad"));
    EXPECT_EQ(solver.signals, 0);
    EXPECT_LT(solver.storedStates(), 50u);
    EXPECT_TRUE(solver.stateSet->losingZone(solver.stateSet->initialEntry).containsOrigin());
}

TEST(GameSolver, ASilentSolveNeverTicksTheJob)
{
    for (bool silent : {true, false}) {
        SolveOptions options;
        options.silent = silent;
        GameSolver solver(GAMES[3].model, options);
        ASSERT_TRUE(solver.reachability("P.Goal"));
        EXPECT_EQ(solver.job->ticks == 0, silent);
    }
}

TEST(GameSolver, ASecondSolveStartsFromTheStoredInitialEntry)
{
    for (const HandGame& game : GAMES) {
        SolveOptions options;
        options.reuse = true;
        GameSolver solver(game.model, options);
        const auto solve = [&] { return game.safety ? solver.safety(game.objective) : solver.reachability(game.objective); };
        EXPECT_EQ(solve(), game.won) << game.name;
        const Entry* initial = solver.stateSet->initialEntry;
        const std::uint64_t stored = solver.storedStates();
        EXPECT_EQ(solve(), game.won) << game.name;
        EXPECT_EQ(solver.stateSet->initialEntry, initial) << game.name;
        EXPECT_EQ(solver.storedStates(), stored) << game.name;
    }
}

// A delay stage that drops every state, so that the initial state yields no entry.
class DroppingDelay : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    bool put(Successor* item) override
    {
        System::releaseSymbolicState(item->state);
        return false;
    }
};

TEST(GameSolver, AnInitialStateWithoutEntryIsNotWon)
{
    for (bool safety : {false, true}) {
        GameSolver solver(GAMES[0].model);
        solver.adjustRegistry = [](ComponentRegistry& registry) {
            registry.add(component::DELAY_FILTER, &makeStage<DroppingDelay>);
        };
        EXPECT_FALSE(safety ? solver.safety("!P.Lost") : solver.reachability("P.Goal"));
        EXPECT_EQ(solver.stateSet->initialEntry, nullptr);
        EXPECT_EQ(solver.signals, 0);
    }
}

}  // namespace
