// The region-graph oracle on its own: verdicts of small one-clock games derived by hand (who
// wins ties, forced moves, time-locks, open regions) and the regions it builds, so that the
// agreement of the game solver with it means something.

#include "games/solver/region_oracle.h"
#include "games/solver/solver_harness.h"

#include <gtest/gtest.h>

namespace {

using games_test::GameSolver;
using games_test::RegionGameOracle;

struct OracleCase
{
    const char* name;
    const char* model;
    bool safety;
    const char* objective;  // the goal, or the safe states
    int maxConstant;
    bool controllerWins;
};

const OracleCase CASES[] = {
    // The controller may reach G from x = 1, the opponent spoils from x = 3.
    {"controllerActsFirst",
     "clock x; process P() { state S { x <= 5 }, G, B; init S; "
     "trans S -> G { guard x >= 1; }, S -u-> B { guard x >= 3; }; } system P;",
     false, "P.G", 5, true},
    // Both may move from x = 1: the opponent wins the tie.
    {"opponentWinsTheTie",
     "clock x; process P() { state S { x <= 5 }, G, B; init S; "
     "trans S -> G { guard x >= 1; }, S -u-> B { guard x >= 1; }; } system P;",
     false, "P.G", 5, false},
    // Open regions: the goal opens after 2, the opponent spoils at 3; (2, 3) is enough.
    {"openWindow",
     "clock x; process P() { state S { x <= 4 }, G, B; init S; "
     "trans S -> G { guard x > 2; }, S -u-> B { guard x >= 3; }; } system P;",
     false, "P.G", 4, true},
    // The window closes before it opens: nothing between 2 and 2.
    {"emptyWindow",
     "clock x; process P() { state S { x <= 4 }, G, B; init S; "
     "trans S -> G { guard x > 2; }, S -u-> B { guard x > 2; }; } system P;",
     false, "P.G", 4, false},
    // The invariant forces the opponent's only move, into G.
    {"forcedIntoTheGoal",
     "clock x; process P() { state S { x <= 2 }, G; init S; trans S -u-> G {}; } system P;", false, "P.G", 2,
     true},
    // Forced to move, the opponent picks B.
    {"forcedButFreeToChoose",
     "clock x; process P() { state S { x <= 2 }, G, B; init S; trans S -u-> G {}, S -u-> B {}; } system P;",
     false, "P.G", 2, false},
    // Q's invariant stops time at x = 2, where only the controller's move into Bad is
    // enabled: it is forced although Q takes no part in it.
    {"stoppedByAnotherProcess",
     "clock x; process P() { state S, Bad; init S; trans S -> Bad { guard x >= 1; }; } "
     "process Q() { state Q0 { x <= 2 }; init Q0; } system P, Q;",
     true, "!P.Bad", 2, false},
    // The same forces the opponent's move into the goal.
    {"opponentStoppedByAnotherProcess",
     "clock x; process P() { state S, G; init S; trans S -u-> G { guard x >= 1; }; } "
     "process Q() { state Q0 { x <= 2 }; init Q0; } system P, Q;",
     false, "P.G", 2, true},
    // A time-lock: never won by the side that must reach its target...
    {"timeLockIsNoGoal", "clock x; process P() { state S { x <= 2 }, G; init S; } system P;", false, "P.G", 2,
     false},
    // ... so it is safe.
    {"timeLockIsSafe",
     "clock x; process P() { state S { x <= 2 }, Bad; init S; trans S -u-> Bad { guard x > 2; }; } system P;", true,
     "!P.Bad", 2, true},
    // The controller escapes in [1, 2), before the opponent may move to Bad.
    {"escapeBeforeTheOpponent",
     "clock x; process P() { state S { x <= 3 }, Safe, Bad; init S; "
     "trans S -> Safe { guard x >= 1; }, S -u-> Bad { guard x >= 2; }; } system P;",
     true, "!P.Bad", 3, true},
    // The escape and the opponent's move open together: the opponent wins the tie.
    {"escapeTooLate",
     "clock x; process P() { state S { x <= 3 }, Safe, Bad; init S; "
     "trans S -> Safe { guard x >= 2; }, S -u-> Bad { guard x >= 2; }; } system P;",
     true, "!P.Bad", 3, false},
    // Waiting is safe while the opponent's loop resets the clock; acting walks into a trap.
    {"safeByWaiting",
     "clock x; process P() { state Safe, Trap, Bad; init Safe; "
     "trans Safe -> Trap {}, Trap -u-> Bad {}, Safe -u-> Safe { guard x >= 2; assign x = 0; }; } system P;",
     true, "!P.Bad", 2, true},
    // A reset brings the goal's window back: the controller loops until it can move.
    {"resetThenReach",
     "clock x; int[0,1] i; process P() { state S { x <= 3 }, G; init S; "
     "trans S -> S { guard x >= 3; assign x = 0, i = 1; }, S -> G { guard i == 1 && x >= 1; }; } system P;",
     false, "P.G", 3, true},
};

TEST(RegionOracle, VerdictsOfHandGames)
{
    for (const OracleCase& c : CASES) {
        GameSolver solver(c.model);
        const auto objective = solver.predicate(c.objective);
        RegionGameOracle oracle(*solver.system, *objective, c.safety, c.maxConstant);
        EXPECT_EQ(oracle.controllerWins(), c.controllerWins) << c.name << "\n" << oracle.describe();
    }
}

// One position per discrete state and region: x = 0, (0, 1), 1, ..., K and x > K, as far as
// the invariants let time pass.
TEST(RegionOracle, PositionsAreTheRegionsTheInvariantsAllow)
{
    const struct
    {
        const char* model;
        int maxConstant;
        std::size_t positions;
    } cases[] = {
        {"clock x; process P() { state S; init S; } system P;", 2, 6},
        {"clock x; process P() { state S { x <= 2 }; init S; } system P;", 2, 5},
        {"clock x; process P() { state S { x < 2 }; init S; } system P;", 2, 4},
        {"clock x; process P() { state S { x <= 3 }; init S; } system P;", 5, 7},
        // T is entered with x reset and keeps every region.
        {"clock x; process P() { state S { x <= 1 }, T; init S; trans S -> T { assign x = 0; }; } system P;", 1, 7},
    };
    for (const auto& c : cases) {
        GameSolver solver(c.model);
        const auto goal = solver.predicate("false");
        RegionGameOracle oracle(*solver.system, *goal, false, c.maxConstant);
        EXPECT_FALSE(oracle.controllerWins());
        EXPECT_EQ(oracle.positionCount(), c.positions) << c.model << "\n" << oracle.describe();
    }
}

}  // namespace
