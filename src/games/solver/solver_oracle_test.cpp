// The game solver's verdicts against the region-graph oracle, on seeded random games with one
// clock: one or two processes, controllable and uncontrollable edges, clock guards and
// invariants (strict and non-strict), resets and a two-valued integer. The strategies of won
// games are played against every opponent move at integer times and at the strategy's
// instants, and every play must reach the goal (or stay safe) within the bound.

#include "games/solver/play_checker.h"
#include "games/solver/region_oracle.h"
#include "games/solver/solver_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using games_test::GameSolver;
using games_test::RegionGameOracle;
using games_test::SolveOptions;

constexpr int maxConstant = 4;

struct RandomGame
{
    std::string model;
    std::string objective;  // the goal, or the safe states
    bool safety = false;
};

class GameWriter
{
public:
    explicit GameWriter(std::uint32_t seed) : rng(seed) {}

    RandomGame next()
    {
        RandomGame game;
        const int processes = pick(1, 4) == 4 ? 2 : 1;
        std::ostringstream text;
        text << "clock x; int[0,1] i;\n";
        for (int p = 0; p < processes; ++p)
            text << process(p, p == 0 ? pick(2, 5) : pick(2, 3));
        text << "system P0" << (processes == 2 ? ", P1;" : ";");
        game.model = text.str();
        game.safety = pick(0, 1) == 1;
        const int locations = locationCount;
        std::string target = "P0.L" + std::to_string(pick(1, locations - 1));
        switch (pick(0, 4)) {
        case 0: target += " && i == 1"; break;
        case 1: target += " && x " + std::string(pick(0, 1) ? "<= " : ">= ") + std::to_string(pick(1, maxConstant)); break;
        default: break;
        }
        game.objective = game.safety ? "!(" + target + ")" : target;
        return game;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    std::string constant() { return std::to_string(pick(0, maxConstant)); }

    std::string clockGuard()
    {
        static const char* const ops[] = {">=", "<=", ">", "<", "=="};
        switch (pick(0, 3)) {
        case 0: return "";
        case 1: {
            const int a = pick(0, maxConstant - 1);
            return "x >= " + std::to_string(a) + " && x <= " + std::to_string(pick(a, maxConstant));
        }
        default: return std::string("x ") + ops[pick(0, 4)] + " " + constant();
        }
    }

    std::string process(int p, int locations)
    {
        if (p == 0)
            locationCount = locations;
        std::ostringstream text;
        const std::string name = "P" + std::to_string(p);
        text << "process " << name << "() {\n  state ";
        for (int l = 0; l < locations; ++l) {
            text << (l > 0 ? ", " : "") << "L" << l;
            const int kind = pick(0, 5);
            if (kind <= 1)
                text << " { x <= " << pick(1, maxConstant) << " }";
            else if (kind == 2)
                text << " { x < " << pick(1, maxConstant) << " }";
        }
        text << ";\n  init L0;\n  trans ";
        const int edges = pick(locations, 2 * locations + 1);
        for (int e = 0; e < edges; ++e) {
            // Every location but the last has an edge of its own; the rest are random.
            const int source = e < locations - 1 ? e : pick(0, locations - 1);
            const int target = pick(0, locations - 1);
            const bool controllable = pick(0, 2) != 0;
            std::string guard = clockGuard();
            if (pick(0, 4) == 0)
                guard += std::string(guard.empty() ? "" : " && ") + "i == " + std::to_string(pick(0, 1));
            std::string assign;
            if (pick(0, 2) == 0)
                assign = "x = 0";
            if (pick(0, 3) == 0)
                assign += std::string(assign.empty() ? "" : ", ") + "i = 1 - i";
            text << (e > 0 ? ",\n    " : "") << "L" << source << (controllable ? " -> " : " -u-> ") << "L" << target
                 << " {";
            if (!guard.empty())
                text << " guard " << guard << ";";
            if (!assign.empty())
                text << " assign " << assign << ";";
            text << " }";
        }
        text << ";\n}\n";
        return text.str();
    }

    std::mt19937 rng;
    int locationCount = 0;
};

// The solver's configurations the games are solved in: strategy stores, one or both halves
// of the back-propagation, and the game waiting lists.
struct Configuration
{
    int store;
    int consumption;
    int priorityOrder;
};
const Configuration CONFIGURATIONS[] = {{0, 1, 0}, {1, 0, 1}, {0, 0, 2}, {1, 1, 3}, {0, 1, 4}};


TEST(GameOracle, RandomOneClockGamesGetTheRegionGraphsVerdictAndWonStrategiesSurvivePlays)
{
    GameWriter writer(42);
    int won = 0;
    int lost = 0;
    for (int round = 0; round < 300; ++round) {
        const RandomGame game = writer.next();
        const Configuration& configuration = CONFIGURATIONS[round % std::size(CONFIGURATIONS)];
        SolveOptions options;
        options.strategyStore = configuration.store;
        options.statespaceConsumption = configuration.consumption;
        options.priorityOrder = configuration.priorityOrder;
        GameSolver solver(game.model, options);
        const auto objective = solver.predicate(game.objective);
        RegionGameOracle oracle(*solver.system, *objective, game.safety, maxConstant);
        const bool expected = oracle.controllerWins();
        const bool verdict = game.safety ? solver.safety(game.objective) : solver.reachability(game.objective);
        const auto describe = [&] {
            return "round " + std::to_string(round) + (game.safety ? ", control: A[] " : ", control: A<> ") +
                   game.objective + "\n" + game.model + "\n" + oracle.describe();
        };
        ASSERT_EQ(verdict, expected) << describe();
        (expected ? won : lost) += 1;
        if (!verdict)
            continue;
        // Every play reaches the goal (or stays safe): chooseAction takes the earliest move,
        // which always leads to a valuation won earlier in back-propagation, so no play goes
        // round without progress.
        games_test::PlayChecker plays(*solver.system, *solver.strategy, *objective, game.safety, 8.0,
                                      game.safety ? 6 : 30);
        ASSERT_EQ(plays.check(), "") << describe();
    }
    // The games are mixed enough to mean something.
    EXPECT_GT(won, 60);
    EXPECT_GT(lost, 60);
}

// Cooperative queries ("E<> control:") against the oracle with every move the controller's;
// with and without a strategy, since without one a reachability query may answer right after
// the exploration.
TEST(GameOracle, RandomCooperativeQueriesGetTheRegionGraphsVerdict)
{
    GameWriter writer(4242);
    int won = 0;
    int lost = 0;
    for (int round = 0; round < 150; ++round) {
        const RandomGame game = writer.next();
        SolveOptions options;
        options.strategyStore = round % 2;
        options.generateStrategy = round % 3 == 0 ? -1 : 0;
        options.priorityOrder = round % 5;
        GameSolver solver(game.model, options);
        const auto objective = solver.predicate(game.objective);
        RegionGameOracle oracle(*solver.system, *objective, game.safety, maxConstant, true);
        const bool expected = oracle.controllerWins();
        const bool verdict =
            game.safety ? solver.cooperativeSafety(game.objective) : solver.cooperativeReachability(game.objective);
        ASSERT_EQ(verdict, expected) << "round " << round
                                     << (game.safety ? ", E<> control: A[] " : ", E<> control: A<> ")
                                     << game.objective << "\n"
                                     << game.model << "\n"
                                     << oracle.describe();
        (expected ? won : lost) += 1;
    }
    EXPECT_GT(won, 30);
    EXPECT_GT(lost, 30);
}

// Büchi games (control: A[] A<> goal) against the oracle's Büchi rounds.
TEST(GameOracle, RandomBuchiGamesGetTheRegionGraphsVerdict)
{
    GameWriter writer(99);
    int won = 0;
    int lost = 0;
    for (int round = 0; round < 150; ++round) {
        RandomGame game = writer.next();
        if (game.safety)
            continue;
        SolveOptions options;
        options.strategyStore = round % 2;
        options.priorityOrder = round % 5;
        GameSolver solver(game.model, options);
        const auto goal = solver.predicate(game.objective);
        RegionGameOracle oracle(*solver.system, *goal, false, maxConstant);
        const bool expected = oracle.controllerWinsBuchi();
        ASSERT_EQ(solver.buchi(game.objective), expected)
            << "round " << round << ", control: A[] A<> " << game.objective << "\n"
            << game.model << "\n"
            << oracle.describe();
        (expected ? won : lost) += 1;
    }
    EXPECT_GT(won, 10);
    EXPECT_GT(lost, 10);
}

// The checker's strategies keep no counter moves: only a won game's strategy is kept, and it
// reads the controller's moves alone. Leaving the opponent's zones out must change nothing
// of a strategy that is kept: the same verdict, the same table of discrete states and, when
// the game is won, the same text, in every objective, store, mode and back-propagation.
// Random one-clock games, and stations whose clocks split one discrete state into many
// zones (the opponent's zones of one state are then recorded again and again).
const char* const STATIONS =
    "const int N = 3; clock y[N]; clock z; chan serve[N];\n"
    "process Station(const int[0, N - 1] i) { state Idle, Pending, Served; init Idle;\n"
    "  trans Idle -u-> Pending { assign y[i] = 0; }, Pending -> Served { sync serve[i]?; },\n"
    "    Served -> Idle { guard y[i] >= 2 * N; }; }\n"
    "process Controller() { state Free, Busy { z <= 1 }; init Free;\n"
    "  trans Free -> Busy { select j : int[0, N - 1]; sync serve[j]!; assign z = 0; },\n"
    "    Busy -> Free { guard z >= 1; }; }\n"
    "system Station, Controller;";

struct Solved
{
    bool verdict;
    std::uint64_t entries;
    std::string text;
};

// The text with each state's moves in sorted order. The states keep their order, which the
// table decides; the order of one state's moves follows the addresses its transitions are
// keyed by, and these differ from one solve to the next.
std::string withMovesSorted(const std::string& text)
{
    const std::string reset = "\x1b[0;0m";
    std::string plain;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, reset.size(), reset) == 0) {
            at += reset.size();
        } else {
            plain += text[at++];
        }
    }
    std::istringstream lines(plain);
    std::string result;
    std::vector<std::string> moves;
    const auto flush = [&] {
        std::sort(moves.begin(), moves.end());
        for (const std::string& move : moves)
            result += move;
        moves.clear();
    };
    const auto startsMove = [](std::string_view line) {
        const std::string_view blue = "\x1b[0;34m";
        if (line.substr(0, blue.size()) == blue)
            line.remove_prefix(blue.size());
        return line.substr(0, 4) == "When" || line.substr(0, 5) == "While";
    };
    for (std::string line; std::getline(lines, line);) {
        if (startsMove(line)) {
            moves.push_back(line + "\n");
        } else if (!moves.empty() && !line.empty() && line.rfind("State:", 0) != 0) {
            moves.back() += line + "\n";  // a further edge of a synchronised move
        } else {
            flush();
            result += line + "\n";
        }
    }
    flush();
    return result;
}

Solved solveKeeping(bool keepCounterMoves, const std::string& model, SolveOptions options,
                    const std::function<bool(GameSolver&)>& solve)
{
    options.keepCounterMoves = keepCounterMoves;
    GameSolver solver(model, options);
    Solved solved{solve(solver), solver.strategy->entryCount(), ""};
    if (solved.verdict) {
        std::ostringstream text;
        solver.strategy->print(text);
        solved.text = withMovesSorted(text.str());
    }
    return solved;
}

void expectSameStrategyWithoutCounterMoves(const std::string& model, const SolveOptions& options,
                                           const std::function<bool(GameSolver&)>& solve, const std::string& what)
{
    const Solved kept = solveKeeping(true, model, options, solve);
    const Solved left = solveKeeping(false, model, options, solve);
    EXPECT_EQ(left.verdict, kept.verdict) << what;
    EXPECT_EQ(left.entries, kept.entries) << what;
    EXPECT_EQ(left.text, kept.text) << what;
}

TEST(GameStrategies, LeavingTheCounterMovesOutChangesNoKeptStrategy)
{
    const auto configure = [](int round) {
        SolveOptions options;
        options.strategyStore = round % 2;
        options.generateStrategy = round / 2 % 3;
        options.statespaceConsumption = round / 6 % 2;
        options.priorityOrder = round % 5;
        return options;
    };
    GameWriter writer(7);
    for (int round = 0; round < 120; ++round) {
        const RandomGame game = writer.next();
        const SolveOptions options = configure(round);
        const std::string what = "round " + std::to_string(round) + ": " + game.objective + "\n" + game.model;
        const std::string& objective = game.objective;
        if (game.safety) {
            expectSameStrategyWithoutCounterMoves(game.model, options, [&](GameSolver& s) { return s.safety(objective); },
                                                  "A[] " + what);
            expectSameStrategyWithoutCounterMoves(
                game.model, options, [&](GameSolver& s) { return s.cooperativeSafety(objective); }, "E<> A[] " + what);
        } else {
            expectSameStrategyWithoutCounterMoves(
                game.model, options, [&](GameSolver& s) { return s.reachability(objective); }, "A<> " + what);
            expectSameStrategyWithoutCounterMoves(game.model, options, [&](GameSolver& s) { return s.buchi(objective); },
                                                  "A[] A<> " + what);
            expectSameStrategyWithoutCounterMoves(
                game.model, options, [&](GameSolver& s) { return s.cooperativeReachability(objective); },
                "E<> A<> " + what);
        }
    }
    const std::string deadline = "forall (i : int[0, N - 1]) (Station(i).Pending imply y[i] <= N)";
    for (int round = 0; round < 12; ++round) {
        const SolveOptions options = configure(round);
        const std::string what = "stations, round " + std::to_string(round);
        expectSameStrategyWithoutCounterMoves(STATIONS, options, [&](GameSolver& s) { return s.safety(deadline); },
                                              "A[] " + what);
        expectSameStrategyWithoutCounterMoves(
            STATIONS, options, [&](GameSolver& s) { return s.reachability("Station(0).Served"); }, "A<> " + what);
    }
}

}  // namespace
