// Back-propagation over observation sets: verdicts from the successors' verdicts, the winning
// and safe action lists, predecessors queued once, and the per-action scratch left at rest.

#include "games/po/solver/back_propagation.h"

#include "base/exceptions.h"
#include "games/po/stores/po_test_support.h"
#include "games/properties.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace molv::po_testing;
using molv::POMolvSetGraph;
using molv::POSetNode;

// Records the items it is given.
struct Queue : pipeline::Sink<molv::waitingkey_t>
{
    bool put(molv::waitingkey_t* key) override
    {
        items.push_back(*key);
        return true;
    }
    std::vector<molv::waitingkey_t> items;
};

std::vector<std::int32_t> asVector(const molv::ActionSequence& actions) { return {actions.begin(), actions.end()}; }

// Sets named by letters: "W" and "W2" winning, "L" losing, "B" both, "U", "P" and "Q"
// undecided; the set under test is mostly "N".
struct Propagation : World
{
    Propagation()
    {
        graph = std::make_shared<POMolvSetGraph>();
        graph->setProperty(molv::key::POMOLVSTATESTORAGE, storage.get());
        for (const char* name : {"N", "W", "W2", "L", "B", "U", "P", "Q"})
            sets[name] = makeSet(static_cast<std::int32_t>(sets.size()));
        POMolvSetGraph::setWinning(sets["W"]);
        POMolvSetGraph::setWinning(sets["W2"]);
        POMolvSetGraph::setLosing(sets["L"]);
        POMolvSetGraph::setWinning(sets["B"]);
        POMolvSetGraph::setLosing(sets["B"]);
        filter.setProperty(pipeline::key::SYSTEM, net.system.get());
        filter.setProperty(molv::key::POMOLVSETGRAPH, graph.get());
        filter.connect(&queue);
        filter.init();
    }
    ~Propagation() { filter.done(); }

    POSetNode* makeSet(std::int32_t value)
    {
        auto s = state(a, value);
        molv::POStoredState* stored = storage->store(*s);
        POSetNode* node = graph->makeSet({{stored}});
        storage->release(stored);
        return node;
    }
    void edge(const std::string& from, const std::string& to, std::int32_t action)
    {
        graph->addEdge(sets.at(from), sets.at(to), action);
    }
    void propagate(const std::string& name)
    {
        const void* node = sets.at(name);
        EXPECT_TRUE(filter.put(&node));
    }
    std::vector<std::string> queued() const
    {
        std::vector<std::string> out;
        for (const molv::waitingkey_t& key : queue.items) {
            EXPECT_EQ(key.direction, 0);
            EXPECT_TRUE(key.data.empty());
            for (const auto& [name, node] : sets)
                if (node == key.target)
                    out.push_back(name);
        }
        return out;
    }

    std::shared_ptr<POMolvSetGraph> graph;
    std::map<std::string, POSetNode*> sets;
    molv::POBackPropagateFilter filter;
    Queue queue;
};

struct Edge
{
    const char* to;
    std::int32_t action;
};

struct VerdictCase
{
    const char* name;
    std::vector<Edge> edges;  // from N, in the order they are added
    bool winning;
    bool losing;
    std::vector<std::int32_t> winningActions;
    std::vector<std::int32_t> safeActions;
};

TEST(POBackPropagation, VerdictsAndActionLists)
{
    // Edges are kept newest first, so the actions "first appear" in the reverse of the order
    // in which the edges are added. The lists start as [9] to show what is left alone.
    const std::vector<VerdictCase> cases = {
        {"one action winning, one with a losing set", {{"L", 2}, {"W", 2}, {"W", 1}}, true, false, {1}, {1}},
        {"every action winning", {{"W2", 3}, {"W", 0}, {"W", 3}, {"W", 2}}, true, false, {2, 3, 0}, {2, 3, 0}},
        {"every action reaches a losing set", {{"W", 1}, {"L", 1}, {"L", 0}}, false, true, {9}, {9}},
        {"every action mixes winning and losing sets", {{"L", 1}, {"W", 2}, {"W", 1}, {"L", 2}}, false, true, {9},
         {9}},
        {"winning without a safe action keeps the old safe list", {{"B", 1}}, true, false, {1}, {9}},
        {"undecided", {{"U", 1}, {"L", 2}}, false, false, {9}, {9}},
        {"undecided: winning and undecided under one action", {{"U", 1}, {"W", 1}}, false, false, {9}, {9}},
        {"no edge", {}, false, false, {9}, {9}},
        {"the delay label counts at entry 0", {{"L", 0}, {"W", -1}}, true, false, {-1}, {-1}},
        {"delay losing, action 3 winning", {{"W", 3}, {"L", -1}}, true, false, {3}, {3}},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        Propagation p;
        POSetNode* n = p.sets["N"];
        POMolvSetGraph::setWinningActions(n, {9});
        POMolvSetGraph::setSafeActions(n, {9});
        for (const Edge& e : c.edges)
            p.edge("N", e.to, e.action);
        p.propagate("N");
        EXPECT_EQ(POMolvSetGraph::isWinning(n), c.winning);
        EXPECT_EQ(POMolvSetGraph::isLosing(n), c.losing);
        EXPECT_EQ(asVector(POMolvSetGraph::winningActions(n)), c.winningActions);
        EXPECT_EQ(asVector(POMolvSetGraph::safeActions(n)), c.safeActions);
    }
}

TEST(POBackPropagation, ADecidedSetQueuesItsUndecidedPredecessorsOnce)
{
    Propagation p;
    p.edge("N", "W", 1);
    p.edge("P", "N", 0);
    p.edge("P", "N", 1);  // a second edge from P: P is queued once
    p.edge("W2", "N", 0);  // decided: not queued
    p.edge("L", "N", 0);   // decided: not queued
    p.edge("Q", "N", 2);
    POMolvSetGraph::markQueued({p.sets["Q"], 0, {}});  // already waiting backward
    p.edge("U", "N", 3);
    POMolvSetGraph::markQueued({p.sets["U"], 1, {}});  // waiting forward only: queued
    p.propagate("N");
    EXPECT_EQ(p.queued(), (std::vector<std::string>{"U", "P"}));
    EXPECT_TRUE(POMolvSetGraph::isQueued({p.sets["P"], 0, {}}));
    EXPECT_TRUE(POMolvSetGraph::isQueued({p.sets["U"], 0, {}}));

}

TEST(POBackPropagation, ALosingVerdictQueuesPredecessorsToo)
{
    Propagation p;
    p.edge("N", "L", 0);
    p.edge("P", "N", 0);
    p.edge("W", "N", 0);
    p.propagate("N");
    EXPECT_TRUE(POMolvSetGraph::isLosing(p.sets["N"]));
    EXPECT_EQ(p.queued(), (std::vector<std::string>{"P"}));
    // Evaluated again while P still waits: P is not queued a second time.
    p.propagate("N");
    EXPECT_EQ(p.queued(), (std::vector<std::string>{"P"}));
}

TEST(POBackPropagation, AnUndecidedSetQueuesNothing)
{
    Propagation p;
    p.edge("N", "U", 1);
    p.edge("P", "N", 0);
    p.propagate("N");
    EXPECT_TRUE(p.queue.items.empty());
    EXPECT_FALSE(POMolvSetGraph::isQueued({p.sets["P"], 0, {}}));
}

TEST(POBackPropagation, TheScratchIsAtRestBetweenPuts)
{
    // The same action losing in one set must not leak into the next set's summary.
    Propagation p;
    p.edge("N", "L", 1);
    p.edge("U", "W", 1);
    p.propagate("N");
    EXPECT_TRUE(POMolvSetGraph::isLosing(p.sets["N"]));
    p.propagate("U");
    EXPECT_TRUE(POMolvSetGraph::isWinning(p.sets["U"]));
    EXPECT_EQ(asVector(POMolvSetGraph::safeActions(p.sets["U"])), (std::vector<std::int32_t>{1}));
}

TEST(POBackPropagation, RefusesActionsOutsideTheSystem)
{
    Propagation p;
    p.edge("N", "W", 8);
    EXPECT_THROW(p.propagate("N"), Bug);
    // The scratch was reset: the next set is judged on its own edges.
    p.edge("U", "L", 0);
    p.propagate("U");
    EXPECT_TRUE(POMolvSetGraph::isLosing(p.sets["U"]));
}

}  // namespace
