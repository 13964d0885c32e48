// Solves one control objective of a model document the way the game model checker does and,
// when the controller wins, plays its strategy (through chooseAction, as the simulators do)
// against every opponent move on a grid of clock values finer than the regions.
//
//   vaskel_game_play_check MODEL.xml reach|safe|coop-reach|coop-safe PREDICATE [--hold HOLD]
//                          [--store N] [--grid STEP] [--bound TIME] [--depth MOVES] [--rounds N]
//                          [--runs N] [--simulator N] [--generate-strategy M]
//
// reach: control: A<> PREDICATE; safe: control: A[] PREDICATE; coop-reach and coop-safe: their
// cooperative forms, E<> control: A<> PREDICATE and E<> control: A[] PREDICATE; --hold makes
// the cooperative reachability objective A[ HOLD U PREDICATE ]. The strategy is built as the
// server builds it with "--generate-strategy" M (default 2, the server's default; mode 2
// also explores and propagates decided states, as the server does). Prints "won" or "lost", then
// for a won game "plays: ok" or "plays: " and the first failing play (each round draws the
// strategy's random choices anew). The strategy of a won cooperative objective is played with
// the opponent helping as its text says (cooperative_play_checker.h): some play must meet the
// objective, and "plays: " says why none does; and, as a plan for both players in its
// cooperative part, every play that follows it meets the objective too (play_checker.h: the
// opponent moves freely where the strategy does not hold it). For a won reachability game, and
// a won cooperative one, the statistical runs under the strategy follow when --runs N asks for N
// of them (as Pr[<=TIME](<> PREDICATE) under S makes them): "runs: ok" when every run reaches
// the goal within the bound, "runs: " and the first failing run otherwise, or "runs: none" and
// the reason when the model cannot be simulated (a model with priorities, which the statistical
// queries refuse). Then --simulator N plays N times through the
// concrete simulator's random steps under the strategy, as a client that asks concreteGetRandom
// and takes its step (uniform and stochastic semantics in turn), and lets time pass where no
// step is proposed (the strategy waits for a goal that time meets): "simulator: ok" when every
// play reaches the goal within the bound, "simulator: " and the first failing play otherwise.
// A location without an exit rate gets rate 1 for these runs, so that models written for the
// symbolic checks are simulated too (the opponent's moves then come at random times, which
// every play of a won strategy must meet). Exit status 0 when it could solve the game, 1 on a
// failing play or run, 2 on bad arguments or a model or predicate it refuses.

#include "base/exceptions.h"
#include "games/solver/cooperative_play_checker.h"
#include "games/solver/play_checker.h"
#include "games/solver/solver_harness.h"
#include "model/system/edge_vector.h"
#include "simulator/client_steps.h"
#include "simulator/concrete_options.h"
#include "simulator/trace_generator.h"
#include "smc/checkers/run_loop.h"
#include "smc/checkers/run_observer.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: vaskel_game_play_check MODEL.xml reach|safe|coop-reach|coop-safe PREDICATE [--hold HOLD] "
                 "[--store N] [--grid STEP] [--bound TIME] [--depth MOVES] [--rounds N] [--runs N] "
                 "[--simulator N] [--generate-strategy M]\n";
    return 2;
}

// Gives every location without an exit rate the rate 1, so that it can be simulated.
void rateEveryLocation(System& system)
{
    for (const auto& process : system.processes)
        for (Location* location : process->locations)
            if (location != nullptr && location->exponentialRate == nullptr)
                location->exponentialRate = std::make_shared<DoubleConstant>(1.0);
}

bool goalHolds(ConcreteState& state, Expression& goal)
{
    ConcreteEvalContext context(&state);
    return goal.evaluate(context) != 0;
}

// Where a random step has nothing to propose, the strategy waits for the goal (a goal that
// time passing meets, such as x == 1): whether it holds after some delay the state allows
// (up to its maxDelay and the time left), tried at every multiple of the grid step and at the
// longest delay, as a client that lets time pass would see it.
bool goalByWaiting(const ConcreteState& state, TraceGenerator& generator, Expression& goal, double grid, double left)
{
    ConcreteState start(state);
    const double longest =
        std::min(computeConcreteOptions(start, generator, generator.getSystem(), uniformStepLookAhead).maxDelay, left);
    const Edge* none[] = {nullptr};
    for (int k = 1;; ++k) {
        const double delay = std::min(k * grid, longest);
        ConcreteState later = takeClientStep(state, generator, internEdgeVector(none), delay, uniformStepLookAhead);
        if (goalHolds(later, goal))
            return true;
        if (!(delay < longest))
            return false;
    }
}

// Plays through the concrete simulator under the strategy, as a client makes them: from the
// initial state, each step is the random step the server proposes (a generator of its own per
// request, the semantics alternating by play) and then taken as the client's step; where the
// server proposes nothing, the client lets time pass (goalByWaiting). Empty when every play
// reaches the goal within the bound, otherwise what the first failing play met.
std::string simulatorPlays(System& system, const std::shared_ptr<molv::Strategy>& strategy, Expression& goal,
                           double bound, double grid, int plays)
{
    constexpr int maxSteps = 1000;
    for (int play = 0; play < plays; ++play) {
        ConcreteState state = *system.makeInitialConcreteState();
        double now = 0.0;
        std::string path;
        for (int step = 0; !goalHolds(state, goal); ++step) {
            if (now > bound || step == maxSteps)
                return "play " + std::to_string(play) + " did not reach the goal by time " + std::to_string(bound) +
                       " after: " + path;
            TraceGenerator generator(system, SimulationParameters{});
            generator.strategy = strategy;
            try {
                const RandomStep next = play % 2 == 0 ? randomStepUniform(state, generator)
                                                      : randomStepStochastic(state, generator);
                state = takeClientStep(state, generator, next.edges, next.delay, uniformStepLookAhead);
                now += next.delay;
                path += (path.empty() ? "" : ", ") + std::string((*next.edges)->source->name) + "->" +
                        (*next.edges)->target->name + "@" + std::to_string(now);
            } catch (const std::logic_error& error) {
                if (std::string(error.what()) == "No valid transitions" &&
                    goalByWaiting(state, generator, goal, grid, bound - now))
                    break;
                return "play " + std::to_string(play) + (play % 2 == 0 ? " (uniform)" : " (stochastic)") +
                       " failed at time " + std::to_string(now) + ": " + error.what() + " after: " + path;
            }
        }
    }
    return {};
}

// Runs of the stochastic simulator under the strategy up to the time bound, as a statistical
// query under it makes them: empty when every run reaches the goal, otherwise what the first
// failing run met.
std::string simulatedRuns(System& system, const std::shared_ptr<molv::Strategy>& strategy,
                          const std::shared_ptr<Expression>& goal, double bound, int runs)
{
    TraceGenerator generator(system, SimulationParameters{});
    generator.strategy = strategy;
    RunObserver observer;
    observer.setGoal(system, nullptr, goal, bound, 0);
    const std::unique_ptr<ConcreteState> initial = system.makeInitialConcreteState();
    for (int run = 0; run < runs; ++run) {
        if (observer.goalHolds(*initial))
            return {};
        if (!simulateRun(generator, *initial, observer, SimulationParameters{}.discretization))
            return "run " + std::to_string(run) + " failed: " + generator.message;
        if (!observer.goalReached)
            return "run " + std::to_string(run) + " did not reach the goal by time " + std::to_string(bound);
    }
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const std::string kind = argv[2];
    if (kind != "reach" && kind != "safe" && kind != "coop-reach" && kind != "coop-safe")
        return usage();
    const bool safety = kind == "safe" || kind == "coop-safe";
    const bool cooperative = kind.rfind("coop-", 0) == 0;
    const std::string predicate = argv[3];
    std::string hold;
    games_test::SolveOptions options;
    options.generateStrategy = 2;
    double grid = 0.5;
    double bound = 12.0;
    int depth = 40;
    int rounds = 3;
    int runs = 0;
    int simulator = 0;
    for (int a = 4; a + 1 < argc; a += 2) {
        const std::string option = argv[a];
        const std::string value = argv[a + 1];
        if (option == "--hold" && cooperative && !safety)
            hold = value;
        else if (option == "--store")
            options.strategyStore = std::stoi(value);
        else if (option == "--grid")
            grid = std::stod(value);
        else if (option == "--bound")
            bound = std::stod(value);
        else if (option == "--depth")
            depth = std::stoi(value);
        else if (option == "--rounds")
            rounds = std::stoi(value);
        else if (option == "--runs")
            runs = std::stoi(value);
        else if (option == "--simulator")
            simulator = std::stoi(value);
        else if (option == "--generate-strategy" && (value == "0" || value == "1" || value == "2"))
            options.generateStrategy = std::stoi(value);
        else
            return usage();
    }
    options.exploreAll = options.generateStrategy == 2;
    std::ifstream file(argv[1]);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file)
        return usage();

    try {
        games_test::GameSolver solver(text.str(), options);
        const auto objective = solver.predicate(predicate);
        const auto holding = hold.empty() ? nullptr : solver.predicate(hold);
        const bool won = cooperative ? (safety ? solver.cooperativeSafety(predicate)
                                               : solver.cooperativeReachability(predicate, hold))
                                     : (safety ? solver.safety(predicate) : solver.reachability(predicate));
        std::cout << (won ? "won" : "lost") << "\n";
        if (!won)
            return 0;
        for (int round = 0; round < rounds; ++round) {
            std::string failure;
            if (cooperative)
                failure = games_test::CooperativePlayChecker(*solver.system, *solver.strategy, *objective, safety,
                                                             holding.get(), bound, depth)
                              .check();
            if (failure.empty()) {
                games_test::PlayChecker plays(*solver.system, *solver.strategy, *objective, safety, bound, depth);
                plays.setGrid(grid);
                failure = plays.check();
            }
            if (!failure.empty()) {
                std::cout << "plays: " << failure << "\n";
                return 1;
            }
        }
        std::cout << "plays: ok\n";
        if (safety || (runs == 0 && simulator == 0))
            return 0;
        rateEveryLocation(*solver.system);
        std::string failure;
        if (runs > 0 && solver.system->hasPriorities) {
            // The statistical queries refuse a model with priorities, so no run is made under S;
            // the concrete simulator applies them, and plays the strategy all the same.
            std::cout << "runs: none (Priorities are not supported)\n";
        } else if (runs > 0) {
            try {
                failure = simulatedRuns(*solver.system, solver.strategy, objective, bound, runs);
            } catch (const SystemException& error) {
                std::cout << "runs: none (" << error.what() << ")\n";
                return 0;
            }
            std::cout << "runs: " << (failure.empty() ? "ok" : failure) << "\n";
        }
        if (failure.empty() && simulator > 0) {
            try {
                failure = simulatorPlays(*solver.system, solver.strategy, *objective, bound, grid, simulator);
            } catch (const SystemException& error) {
                std::cout << "simulator: none (" << error.what() << ")\n";
                return 0;
            }
            std::cout << "simulator: " << (failure.empty() ? "ok" : failure) << "\n";
        }
        return failure.empty() ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "error: " << error.what() << "\n";
        return 2;
    }
}
