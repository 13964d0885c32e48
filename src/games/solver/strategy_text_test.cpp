// The text of game strategies, on games solved here: the summary, the headings of every kind
// of game, the blocks of the two stores, the blue cooperative part, and printing that
// changes nothing.

#include "games/solver/solver_harness.h"
#include "model/states/concrete_state.h"
#include "model/system/process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using games_test::GameSolver;
using games_test::SolveOptions;

// ANSI colour codes, expected byte for byte: the strategy text carries them even when it is
// printed into a string stream.
const std::string BLUE = "\x1b[0;34m";
const std::string DEFAULT = "\x1b[0;0m";

std::string text(molv::Strategy& strategy)
{
    std::ostringstream out;
    strategy.print(out);
    return out.str();
}

// Kind 0 stores federations and 1 diagrams, which shows in the printed text as a tab or a blank.
// Under mode 0 the text carries no overlap note, under 1 and 2 it does.
SolveOptions store(int kind, int generateStrategy = 0)
{
    SolveOptions options;
    options.strategyStore = kind;
    options.generateStrategy = generateStrategy;
    return options;
}

// The goal opens at x = 2; the opponent may spoil it once x > 4; the invariant ends at 5.
const char* const WINDOW = "clock x; process P() { state S { x <= 5 }, G, Bad; init S; "
                           "trans S -> G { guard x >= 2; }, S -u-> Bad { guard x > 4; }; } system P;";
// Shared by every test that checks against it, so their models must name the process P, start in S
// and have x as the only clock. Renaming any of these in a model changes the expected text.
const std::string WINDOW_INITIAL = "Initial state:\n( P.S ) \n(#time==x && x==0)\n";

TEST(StrategyText, AWonReachabilityGameShowsTheInitialStateAndEveryStatesMoves)
{
    for (const int kind : {0, 1}) {
        GameSolver solver(WINDOW, store(kind));
        ASSERT_TRUE(solver.reachability("P.G"));
        // Federations write a tab after "While you are in", diagrams a blank.
        const std::string in = kind == 0 ? "While you are in\t" : "While you are in ";
        // The zones follow from the guards. Before x = 2 the move to G is closed, so the
        // controller waits. From 2 up to and including 4 it moves, because the opponent's guard x
        // > 4 is strict and still closed at 4. The rest of the invariant, 4 < x <= 5, gets no
        // line, since there the opponent may go to Bad first.
        const std::string s = "\nState: ( P.S ) \n"
                              "When you are in (2<=x && x<=4), take transition P.S->P.G { x >= 2, tau, 1 }\n" +
                              in + "(x<2), wait.\n";
        // G is the goal itself and has no invariant, so its zone has no constraint and prints as
        // true.
        const std::string g = "\nState: ( P.G ) \n" + in + "true, wait.\n";
        const std::string head = WINDOW_INITIAL + "\nStrategy to win:\n";
        const std::string printed = text(*solver.strategy);
        // The blocks follow the table's order, which the discrete hash decides.
        EXPECT_TRUE(printed == head + s + g || printed == head + g + s) << kind << ":\n" << printed;
    }
}

TEST(StrategyText, StrategiesThatMayOverlapCarryTheNote)
{
    for (const int mode : {0, 1, 2}) {
        GameSolver solver(WINDOW, store(0, mode));
        ASSERT_TRUE(solver.reachability("P.G"));
        const std::string note = mode == 0 ? "" : "Note: The 'strategy' is not guaranteed to be a strategy.\n";
        // Searching backwards from position 0 can match only there, so this is a starts-with test.
        // It pins the note between the initial state and the heading, and leaves the blocks after
        // the heading unchecked.
        EXPECT_EQ(text(*solver.strategy).rfind(WINDOW_INITIAL + note + "\nStrategy to win:\n", 0), 0u) << mode;
    }
}

// The heading for each kind of game: objective, verdict, and whether some explored state met
// the other predicate.
TEST(StrategyText, HeadingsForEveryKindOfGame)
{
    // The two lost rows share one model, in which the opponent may go to B before x reaches 2.
    // Only the hold !P.B differs: it turns B into a bad state that the exploration meets, and that
    // alone changes the heading. In the safe rows the controller can stay in S for ever, as S has
    // no invariant and the opponent's edge starts at T.
    const struct
    {
        const char* name;
        const char* model;
        bool safety;
        const char* objective;  // the goal, or the safe states
        const char* other;      // the until's hold, or the weak until's goal
        bool won;
        const char* heading;
    } cases[] = {
        {"won", WINDOW, false, "P.G", "", true, "\nStrategy to win:\n"},
        {"lost",
         "clock x; process P() { state S { x <= 4 }, G, B; init S; "
         "trans S -> G { guard x >= 2; }, S -u-> B {}; } system P;",
         false, "P.G", "", false, "\nCounter strategy to prevent from winning:\n"},
        {"lost and a bad state met",
         "clock x; process P() { state S { x <= 4 }, G, B; init S; "
         "trans S -> G { guard x >= 2; }, S -u-> B {}; } system P;",
         false, "P.G", "!P.B", false, "\nCounter strategy to prevent from winning and maybe lose:\n"},
        {"safe",
         "clock x; process P() { state S, T, Bad; init S; trans S -> T {}, T -u-> Bad {}; } system P;", true,
         "!P.Bad", "", true, "\nStrategy to avoid losing:\n"},
        {"safe and a goal met",
         "clock x; process P() { state S, T, Bad, G; init S; "
         "trans S -> T {}, T -u-> Bad {}, S -> G {}; } system P;",
         true, "!P.Bad", "P.G", true, "\nStragegy to avoid losing and maybe win:\n"},
        {"unsafe", "clock x; process P() { state S, Bad; init S; trans S -u-> Bad {}; } system P;", true, "!P.Bad",
         "", false, "\nCounter strategy to lose:\n"},
    };
    for (const auto& c : cases) {
        GameSolver solver(c.model);
        const bool won = c.safety ? solver.safety(c.objective, c.other) : solver.reachability(c.objective, c.other);
        EXPECT_EQ(won, c.won) << c.name;
        // Printing reads this flag to choose between the winning and the counter strategy, so it
        // has to hold the verdict before the text is taken.
        solver.strategy->isWinning = won;
        const std::string printed = text(*solver.strategy);
        EXPECT_EQ(printed.rfind(WINDOW_INITIAL + c.heading, 0), 0u) << c.name << ":\n" << printed;
    }
}

// A lost game keeps only the counter strategy: read as a winning strategy, every state's zone
// set is empty, and no state writes anything, not even its heading.
TEST(StrategyText, StatesWithoutZonesWriteNothing)
{
    for (const int kind : {0, 1}) {
        GameSolver solver("clock x; process P() { state S { x <= 4 }, G, B; init S; "
                          "trans S -> G { guard x >= 2; }, S -u-> B {}; } system P;",
                          store(kind));
        ASSERT_FALSE(solver.reachability("P.G"));
        // Turns the flag against the verdict, so that printing looks up winning zones in a game
        // that has none. The expected text then ends right after the heading, in both stores.
        solver.strategy->isWinning = true;
        EXPECT_EQ(text(*solver.strategy), "Initial state:\n( P.S ) \n(#time==x && x==0)\n\nStrategy to win:\n");
    }
}

// Both edges belong to the opponent, so G is reached only with its help. The order of the edges
// matters: the test below takes edges[0] as the one to G.
const char* const TOGETHER = "clock x; process P() { state Init { x <= 2 }, G, Bad; init Init; "
                             "trans Init -u-> G {}, Init -u-> Bad {}; } system P;";

TEST(StrategyText, TheCooperativePartAloneIsBlueAndPrintingChangesNothing)
{
    for (const int kind : {0, 1}) {
        GameSolver solver(TOGETHER, store(kind));
        ASSERT_TRUE(solver.cooperativeReachability("P.G"));
        const std::string in = kind == 0 ? "While you are in\t" : "While you are in ";
        // Init appears only in the cooperative part, because alone the controller cannot keep the
        // opponent from Bad. G is already won, so it stands in the controller's own part. Each
        // part holds one state, so unlike in WINDOW the table's order cannot change the text. The
        // zone x<=2 is the invariant of Init, and an edge without a guard prints 1 in its place.
        const std::string expected = "Initial state:\n( P.Init ) \n(#time==x && x==0)\n\n" + BLUE +
                                     "Cooperative strategy:" + DEFAULT + "\n\nState: ( P.Init ) \n" + BLUE +
                                     "When you are in (x<=2), take transition P.Init->P.G { 1, tau, 1 }\n" + DEFAULT +
                                     "\nStrategy to win:\n\nState: ( P.G ) \n" + in + "true, wait.\n";
        std::unique_ptr<ConcreteState> state = solver.system->makeInitialConcreteState();
        const Edge* toG = solver.system->processes[0]->edges[0].get();
        double lower = 0;
        double upper = 0;
        EXPECT_EQ(text(*solver.strategy), expected) << kind;
        // The second print must equal the first, which shows that printing leaves the stored zones
        // as they were.
        EXPECT_EQ(text(*solver.strategy), expected) << kind;
        // The zone queries still read the cooperative part.
        EXPECT_TRUE(solver.strategy->getActionDelayRange(*state, toG, lower, upper));
        // The play starts at x = 0 and the invariant ends at 2, so the longest delay before the
        // move is 2.
        EXPECT_EQ(upper, 2.0);
    }
}

TEST(StrategyText, LostCooperativeQueriesSayWhyWithoutNoteOrBody)
{
    const struct
    {
        const char* name;
        const char* model;
        bool safety;
        const char* objective;
        const char* why;
    } cases[] = {
        {"goal never met", "clock x; process P() { state Init { x <= 2 }, A, G; init Init; trans Init -u-> A {}; } system P;",
         false, "P.G", "Winning states are unreachable.\n"},
        {"forced into a bad state",
         "clock x; process P() { state Init { x <= 1 }, Bad; init Init; trans Init -u-> Bad {}; } system P;", true,
         "!P.Bad", "All paths lead to losing states.\n"},
    };
    for (const auto& c : cases) {
        // Mode 2 writes the note for a won game, so its absence below is due to the lost
        // cooperative query and not to the mode.
        GameSolver solver(c.model, store(0, 2));
        ASSERT_FALSE(c.safety ? solver.cooperativeSafety(c.objective) : solver.cooperativeReachability(c.objective));
        const std::string printed = text(*solver.strategy);
        const std::string tail = "\nAll paths lead to states without winning strategy:\n" + std::string(c.why);
        EXPECT_EQ(printed.find("Note:"), std::string::npos) << c.name;
        // Without this check a text shorter than the tail would wrap the unsigned subtraction
        // below, and substr would throw instead of the test reporting a failure.
        ASSERT_GE(printed.size(), tail.size()) << c.name;
        EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail) << c.name << ":\n" << printed;
        // The capital S matters: the text may still contain "Initial state:", and only the heading
        // of a state's block would match.
        EXPECT_EQ(printed.find("State:"), std::string::npos) << c.name;
    }
}

}  // namespace
