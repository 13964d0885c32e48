// Solves one timed game of a model document with the game solver (through the test harness of
// src/games, as the game model checker would) and prints the verdict, the stored states and
// the elapsed seconds; with --twice a second solve of the same query on the kept state set
// (reuse-statespace); with --rates the rates of the strategy's addZone and restrictToAction
// for both strategy stores, on the strategy this solve made.
//
//   games_solve MODEL.xml OBJECTIVE [--safety] [--store 0|1] [--twice] [--rates]
//
// OBJECTIVE is the goal of a reachability game (control: A<> OBJECTIVE) or, with --safety,
// the safe states (control: A[] OBJECTIVE). Peak memory is the caller's to measure.

#include "games/action_keys.h"
#include "games/solver/solver_harness.h"
#include "games/strategy.h"
#include "model/states/symbolic_state.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One zone of the solved strategy, as fillFromStateSet adds it.
struct Recorded
{
    molv::MolvStateSet::entry_t* entry;
    std::uint64_t locationKey;
    std::uint64_t integerKey;
    std::uint32_t hash;
    std::uint64_t action;
    dbm::fed_t zone;
};

std::vector<Recorded> collect(molv::MolvStateSet& set, bool forWinning)
{
    std::vector<Recorded> zones;
    set.forEachEntry([&](molv::MolvStateSet::entry_t* entry) {
        const auto list = set.buildActionList(entry, forWinning, false, true);
        if (list == nullptr)
            return;
        for (const auto& action : list->actions) {
            const std::uint64_t key = action.transition == nullptr ? molv::WAIT_ACTION : molv::actionKey(action.transition);
            zones.push_back({entry, list->locationKey, list->integerKey, list->hash, key, action.zone});
        }
    });
    return zones;
}

void rates(games_test::GameSolver& solver, bool safety)
{
    const std::vector<Recorded> zones = collect(*solver.stateSet, !safety);
    std::printf("strategy zones: %zu\n", zones.size());
    for (int store : {0, 1}) {
        constexpr int rounds = 20;
        std::shared_ptr<molv::Strategy> strategy;
        const Clock::time_point addStart = Clock::now();
        for (int round = 0; round < rounds; ++round) {
            strategy = molv::makeStrategy(store, false, solver.stateSet, *solver.system, 0, false);
            for (const Recorded& r : zones) {
                dbm::fed_t zone = r.zone;
                strategy->addZone(r.locationKey, r.integerKey, r.hash, zone, r.action, true);
            }
        }
        const double addSeconds = secondsSince(addStart);

        SymbolicState* state = solver.system->newSymbolicState();
        std::uint64_t calls = 0;
        std::uint64_t allowed = 0;
        const Clock::time_point restrictStart = Clock::now();
        for (int round = 0; round < rounds; ++round) {
            for (const Recorded& r : zones) {
                if (r.action == molv::WAIT_ACTION)
                    continue;
                solver.stateSet->loadState(r.entry, state);
                allowed += strategy->restrictToAction(*state, molv::transitionOfKey(r.action)) ? 1 : 0;
                ++calls;
            }
        }
        const double restrictSeconds = secondsSince(restrictStart);
        System::releaseSymbolicState(state);
        std::printf("store %d: addZone %.0f/s, restrictToAction %.0f/s (%llu of %llu allowed)\n", store,
                    static_cast<double>(zones.size()) * rounds / addSeconds, static_cast<double>(calls) / restrictSeconds,
                    static_cast<unsigned long long>(allowed), static_cast<unsigned long long>(calls));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: games_solve MODEL.xml OBJECTIVE [--safety] [--store 0|1] [--twice] [--rates]\n");
        return 2;
    }
    games_test::SolveOptions options;
    bool safety = false;
    bool twice = false;
    bool withRates = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--safety") == 0)
            safety = true;
        else if (std::strcmp(argv[i], "--twice") == 0)
            twice = options.reuse = true;
        else if (std::strcmp(argv[i], "--rates") == 0)
            withRates = true;
        else if (std::strcmp(argv[i], "--store") == 0 && i + 1 < argc)
            options.strategyStore = std::atoi(argv[++i]);
    }
    std::ifstream file(argv[1]);
    std::stringstream text;
    text << file.rdbuf();
    try {
        games_test::GameSolver solver(text.str(), options);
        const auto solve = [&] { return safety ? solver.safety(argv[2]) : solver.reachability(argv[2]); };
        Clock::time_point start = Clock::now();
        const bool verdict = solve();
        std::printf("verdict %s, stored %llu, %.3f s\n", verdict ? "won" : "lost",
                    static_cast<unsigned long long>(solver.storedStates()), secondsSince(start));
        if (twice) {
            start = Clock::now();
            const bool again = solve();
            std::printf("again: verdict %s, stored %llu, %.3f s\n", again ? "won" : "lost",
                        static_cast<unsigned long long>(solver.storedStates()), secondsSince(start));
        }
        if (withRates)
            rates(solver, safety);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
