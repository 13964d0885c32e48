// The observation set graph: sets and their state lists, edges, queue marks, action lists,
// lookups by observation word, removal, and freeing what is left when the graph goes.

#include "games/po/stores/set_graph.h"

#include "games/po/stores/po_test_support.h"
#include "games/properties.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

namespace {

using namespace molv::po_testing;
using molv::ActionSequence;
using molv::POMolvSetGraph;
using molv::POSetNode;
using molv::POStoredState;
using molv::StateGroups;

std::vector<std::int32_t> asVector(const ActionSequence& actions) { return {actions.begin(), actions.end()}; }

struct Graph : World
{
    Graph()
    {
        graph = std::make_shared<POMolvSetGraph>();
        graph->setProperty(molv::key::POMOLVSTATESTORAGE, storage.get());
    }

    // A stored state of its own (v = value), one reference held by the fixture until it goes.
    POStoredState* stored(std::int32_t value, molv::observation_t word = 1)
    {
        auto s = state(a, value, {}, word);
        return storage->store(*s);
    }

    POSetNode* set(std::int32_t value, molv::observation_t word = 1) { return graph->makeSet({{stored(value, word)}}); }

    std::shared_ptr<POMolvSetGraph> graph;
};

TEST(POSetGraph, StateListsComeBackAsTheyWereGiven)
{
    Graph g;
    POStoredState* a = g.stored(1, 6);
    POStoredState* b = g.stored(2, 7);
    POStoredState* c = g.stored(3, 8);
    POSetNode* node = g.graph->makeSet({{a, b}, {c}});
    EXPECT_EQ(POMolvSetGraph::observationOf(node), 6u);
    EXPECT_EQ(a->count, 2u);
    EXPECT_EQ(c->count, 2u);

    StateGroups out{{c}};
    POMolvSetGraph::stateLists(node, out);
    EXPECT_EQ(out, (StateGroups{{a, b}, {c}, {c}}));
    // Copying out takes no reference.
    EXPECT_EQ(a->count, 2u);
}

TEST(POSetGraph, TheInitialSetStoresItsState)
{
    Graph g;
    auto s = g.state(g.b, 4, {atMost(3)}, 0x21);
    POSetNode* initial = g.graph->makeInitialSet(*s);
    EXPECT_EQ(g.graph->initialSet(), initial);
    EXPECT_TRUE(g.graph->isInitial(initial));
    EXPECT_EQ(POMolvSetGraph::observationOf(initial), 0x21u);
    POStoredState* stored = g.storage->find(*s);
    ASSERT_NE(stored, nullptr);
    StateGroups out;
    POMolvSetGraph::stateLists(initial, out);
    EXPECT_EQ(out, (StateGroups{{stored}}));
    // A second initial set of the same state shares the stored state and replaces the pointer.
    POSetNode* again = g.graph->makeInitialSet(*s);
    EXPECT_EQ(stored->count, 2u);
    EXPECT_EQ(g.graph->initialSet(), again);
    EXPECT_FALSE(g.graph->isInitial(initial));
}

TEST(POSetGraph, SetsSharingAWordAreAllFound)
{
    Graph g;
    POSetNode* first = g.set(1, 5);
    POSetNode* other = g.set(2, 9);
    POSetNode* second = g.set(3, 5);
    std::forward_list<POSetNode*> found{other};
    g.graph->setsWithObservation(5, found);
    // The chain holds the newest first; each is put in front of what the list held.
    EXPECT_EQ(std::vector<POSetNode*>(found.begin(), found.end()), (std::vector<POSetNode*>{first, second, other}));
    std::forward_list<POSetNode*> none;
    g.graph->setsWithObservation(4, none);
    EXPECT_TRUE(none.empty());
}

TEST(POSetGraph, EdgesAreKeptInBothDirectionsNewestFirst)
{
    Graph g;
    POSetNode* from = g.set(1);
    POSetNode* to = g.set(2);
    g.graph->addEdge(from, to, 2);
    g.graph->addEdge(from, to, 2);
    g.graph->addEdge(from, from, -1);
    const auto& out = POMolvSetGraph::successorEdges(from);
    ASSERT_EQ(std::distance(out.begin(), out.end()), 3);
    EXPECT_EQ(out.front().to, from);
    EXPECT_EQ(out.front().action, -1);
    const auto& in = POMolvSetGraph::predecessorEdges(to);
    ASSERT_EQ(std::distance(in.begin(), in.end()), 2);
    EXPECT_NE(in.front(), *std::next(in.begin()));
    EXPECT_EQ(in.front()->from, from);
    EXPECT_EQ(in.front()->action, 2);
}

TEST(POSetGraph, QueueMarksByDirection)
{
    Graph g;
    struct Case
    {
        std::int32_t direction;
        std::uint32_t bit;
    };
    for (const Case& c : {Case{1, POSetNode::queuedForward}, Case{0, POSetNode::queuedBackward},
                          Case{2, POSetNode::queuedBackward}}) {
        SCOPED_TRACE(c.direction);
        POSetNode* node = g.set(c.direction);
        const molv::waitingkey_t key{node, c.direction, {}};
        EXPECT_FALSE(POMolvSetGraph::isQueued(key));
        POMolvSetGraph::markQueued(key);
        EXPECT_EQ(node->flags, c.bit);
        EXPECT_TRUE(POMolvSetGraph::isQueued(key));
        POMolvSetGraph::unmarkQueued(key);
        EXPECT_EQ(node->flags, 0u);
    }
}

TEST(POSetGraph, ActionListsOfASet)
{
    Graph g;
    POSetNode* node = g.set(1);
    POMolvSetGraph::addRemovedActions(node, {1});
    POMolvSetGraph::addRemovedActions(node, {-2, 4, 7});
    EXPECT_EQ(asVector(POMolvSetGraph::removedActions(node)), (std::vector<std::int32_t>{-2, 4, 7, 1}));

    POMolvSetGraph::setWinningActions(node, {3, 0});
    POMolvSetGraph::setWinningActions(node, {2});
    EXPECT_EQ(asVector(POMolvSetGraph::winningActions(node)), (std::vector<std::int32_t>{2}));
    POMolvSetGraph::setWinningActions(node, POMolvSetGraph::winningActions(node));
    EXPECT_EQ(asVector(POMolvSetGraph::winningActions(node)), (std::vector<std::int32_t>{2}));
    POMolvSetGraph::setSafeActions(node, {1, 2});
    EXPECT_EQ(asVector(POMolvSetGraph::safeActions(node)), (std::vector<std::int32_t>{1, 2}));

    EXPECT_FALSE(POMolvSetGraph::isWinning(node));
    POMolvSetGraph::setWinning(node);
    POMolvSetGraph::setLosing(node);
    EXPECT_TRUE(POMolvSetGraph::isWinning(node));
    EXPECT_TRUE(POMolvSetGraph::isLosing(node));
    EXPECT_EQ(node->flags, POSetNode::winning | POSetNode::losing);
}

TEST(POSetGraph, RemovingASetLeavesNoEdgeToIt)
{
    Graph g;
    POStoredState* shared = g.stored(1);
    POSetNode* a = g.graph->makeSet({{shared}});
    POSetNode* b = g.set(2);
    POSetNode* c = g.set(3);
    g.graph->addEdge(a, b, 0);
    g.graph->addEdge(b, c, 1);
    g.graph->addEdge(b, b, 1);
    g.graph->addEdge(c, a, 2);
    EXPECT_EQ(shared->count, 2u);
    g.graph->removeSet(a);
    EXPECT_EQ(shared->count, 1u);
    EXPECT_EQ(g.graph->size(), 2u);
    EXPECT_TRUE(POMolvSetGraph::successorEdges(c).empty());
    EXPECT_TRUE(POMolvSetGraph::predecessorEdges(b).front()->from == b);
    g.graph->removeSet(b);
    EXPECT_TRUE(POMolvSetGraph::predecessorEdges(c).empty());
    EXPECT_EQ(g.graph->size(), 1u);
}

// The graph's sets give their stored states back when the graph goes, so a solve leaves
// nothing in the storage (and nothing for the sanitizer's leak check).
TEST(POSetGraph, DestroyingTheGraphReleasesItsStates)
{
    Graph g;
    auto s = g.state(g.a, 1);
    g.graph->makeInitialSet(*s);
    POSetNode* x = g.set(2, 3);
    POSetNode* y = g.graph->makeSet({{g.stored(4), g.stored(5)}, {g.stored(6)}});
    g.graph->addEdge(x, y, 0);
    g.graph->addEdge(y, x, -1);
    // The fixture's own references go; the sets keep theirs.
    for (std::int32_t v : {2, 4, 5, 6}) {
        auto t = g.state(g.a, v);
        g.storage->release(g.storage->find(*t));
    }
    EXPECT_EQ(g.storage->size(), 5u);
    g.graph.reset();
    EXPECT_EQ(g.storage->size(), 0u);
}

TEST(POSetGraph, NeedsASharedStorage)
{
    POMolvSetGraph graph;
    molv::POMolvStateStorage unowned;
    EXPECT_THROW(graph.setProperty(molv::key::POMOLVSTATESTORAGE, &unowned), std::bad_weak_ptr);
}

}  // namespace
