// Solves one game under partial observation of a model document with the solver of
// src/games/po (through its test harness, as the game model checker would) and prints the
// verdict, the observation sets made, the largest local passed/waiting list, the states the
// local searches expanded, and the elapsed seconds. Peak memory is the caller's to measure.
// With --strategy, the strategy record's text follows, so that two builds can be compared.
//
//   games_po_solve MODEL.xml OBJECTIVE [--safety] [--strategy] [--observe EXPRESSION]...
//
// OBJECTIVE is the goal of a reachability game ({...} control: A<> OBJECTIVE) or, with
// --safety, the safe states ({...} control: A[] OBJECTIVE).

#include "games/po/solver/po_harness.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: games_po_solve MODEL.xml OBJECTIVE [--safety] [--strategy] [--observe EXPRESSION]...\n");
        return 2;
    }
    std::ifstream file(argv[1]);
    std::stringstream text;
    text << file.rdbuf();
    const std::string objective = argv[2];
    bool safety = false;
    bool printStrategy = false;
    std::vector<std::string> observations;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--safety") == 0)
            safety = true;
        else if (std::strcmp(argv[i], "--strategy") == 0)
            printStrategy = true;
        else if (std::strcmp(argv[i], "--observe") == 0 && i + 1 < argc)
            observations.emplace_back(argv[++i]);
    }
    try {
        games_test::POGame game(text.str());
        const auto start = std::chrono::steady_clock::now();
        const bool won = safety ? game.safety(observations, objective) : game.reachability(observations, objective);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("verdict %s sets %llu peak-local %llu expanded %llu seconds %.3f expanded/s %.0f\n",
                    won ? "won" : "lost", static_cast<unsigned long long>(game.solver->setCount()),
                    static_cast<unsigned long long>(game.solver->peakLocalStates()),
                    static_cast<unsigned long long>(game.solver->expandedStates()), seconds,
                    seconds > 0 ? static_cast<double>(game.solver->expandedStates()) / seconds : 0.0);
        if (printStrategy)
            std::cout << game.strategyText();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
