// Solves one game under partial observation of a model document with the solver of
// src/games/po (through its test harness, as the game model checker would) and prints the
// verdict, the observation sets made, the largest local passed/waiting list, the states the
// local searches expanded, and the elapsed seconds. Peak memory is the caller's to measure.
// With --strategy, the strategy record's text follows, and with --graph the graph of
// observation sets (see printGraph), so that two builds can be compared; with --sets, how
// many of the sets reachable from the initial one were explored, played as another set
// (covered), left dormant, or explored and covered later.
//
//   games_po_solve MODEL.xml OBJECTIVE [--safety] [--strategy] [--graph] [--sets] [--observe EXPRESSION]...
//
// OBJECTIVE is the goal of a reachability game ({...} control: A<> OBJECTIVE) or, with
// --safety, the safe states ({...} control: A[] OBJECTIVE).

#include "games/po/solver/po_harness.h"

#include "games/po/stores/set_graph.h"

#include <chrono>
#include <deque>
#include <unordered_map>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The sets reachable from the initial set along the successor edges, in breadth-first order.
std::vector<const molv::POSetNode*> reachableSets(const molv::POMolvSetGraph& graph)
{
    std::vector<const molv::POSetNode*> sets;
    std::unordered_map<const molv::POSetNode*, bool> seen;
    if (graph.initialSet() != nullptr) {
        sets.push_back(graph.initialSet());
        seen.emplace(graph.initialSet(), true);
    }
    for (std::size_t next = 0; next < sets.size(); ++next)
        for (const molv::POSetEdge& edge : molv::POMolvSetGraph::successorEdges(sets[next]))
            if (seen.emplace(edge.to, true).second)
                sets.push_back(edge.to);
    return sets;
}

void printSetCounts(const molv::POMolvSetGraph& graph)
{
    using molv::POMolvSetGraph;
    unsigned long long explored = 0, covered = 0, dormant = 0, exploredCovered = 0;
    const std::vector<const molv::POSetNode*> sets = reachableSets(graph);
    for (const molv::POSetNode* node : sets) {
        explored += POMolvSetGraph::isExplored(node) ? 1 : 0;
        covered += POMolvSetGraph::coverOf(node) != nullptr ? 1 : 0;
        dormant += POMolvSetGraph::isDormant(node) ? 1 : 0;
        exploredCovered += POMolvSetGraph::isExplored(node) && POMolvSetGraph::coverOf(node) != nullptr ? 1 : 0;
    }
    std::printf("sets reachable %zu explored %llu covered %llu dormant %llu explored-covered %llu\n", sets.size(),
                explored, covered, dormant, exploredCovered);
}

// The sets reachable from the initial set, numbered in the order a breadth-first walk along
// the successor edges (newest first) meets them; for each its word, list count, decision,
// cover or witness, action lists and edges. Numbers, not addresses, so that two builds that
// made the same graph print the same text.
void printGraph(const molv::POMolvSetGraph& graph)
{
    using molv::POMolvSetGraph;
    using molv::POSetNode;
    std::unordered_map<const POSetNode*, std::size_t> number;
    std::deque<const POSetNode*> waiting;
    const auto numberOf = [&](const POSetNode* node) -> long {
        if (node == nullptr)
            return -1;
        const auto [entry, added] = number.emplace(node, number.size());
        if (added)
            waiting.push_back(node);
        return static_cast<long>(entry->second);
    };
    const auto printActions = [](const char* name, const molv::ActionSequence& actions) {
        std::printf(" %s", name);
        for (const std::int32_t action : actions)
            std::printf(" %d", action);
    };
    if (graph.initialSet() != nullptr)
        numberOf(graph.initialSet());
    while (!waiting.empty()) {
        const POSetNode* node = waiting.front();
        waiting.pop_front();
        std::printf("set %ld word %llx lists %u %s cover %ld witness %ld", numberOf(node),
                    static_cast<unsigned long long>(POMolvSetGraph::observationOf(node)),
                    POMolvSetGraph::listCount(node),
                    POMolvSetGraph::isWinning(node) ? "winning" : POMolvSetGraph::isLosing(node) ? "losing" : "open",
                    numberOf(node->winningCover), numberOf(node->losingWitness));
        if (node->cover != nullptr)
            std::printf(" as %ld", numberOf(node->cover));
        printActions("removed", POMolvSetGraph::removedActions(node));
        printActions("winning", POMolvSetGraph::winningActions(node));
        printActions("safe", POMolvSetGraph::safeActions(node));
        printActions("staying", POMolvSetGraph::stayingActions(node));
        std::printf("\n");
        for (const molv::POSetEdge& edge : POMolvSetGraph::successorEdges(node))
            std::printf("  edge %d -> %ld\n", edge.action, numberOf(edge.to));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: games_po_solve MODEL.xml OBJECTIVE [--safety] [--strategy] [--graph] [--sets] "
                     "[--observe EXPRESSION]...\n");
        return 2;
    }
    std::ifstream file(argv[1]);
    std::stringstream text;
    text << file.rdbuf();
    const std::string objective = argv[2];
    bool safety = false;
    bool printStrategy = false;
    bool printSets = false;
    bool countSets = false;
    std::vector<std::string> observations;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--safety") == 0)
            safety = true;
        else if (std::strcmp(argv[i], "--strategy") == 0)
            printStrategy = true;
        else if (std::strcmp(argv[i], "--graph") == 0)
            printSets = true;
        else if (std::strcmp(argv[i], "--sets") == 0)
            countSets = true;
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
        if (countSets)
            printSetCounts(*game.solver->graph());
        if (printStrategy)
            std::cout << game.strategyText() << std::flush;
        if (printSets)
            printGraph(*game.solver->graph());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
