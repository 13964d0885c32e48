// The observation set graph: sets and their state lists, edges, queue marks, action lists,
// lookups by observation word, removal, and freeing what is left when the graph goes.

#include "games/po/stores/set_graph.h"

#include "games/po/stores/po_test_support.h"
#include "games/properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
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
    // With `moreClocks` clocks beside x, each free, so that the storage signs its zones.
    explicit Graph(int moreClocks = 0)
    {
        if (moreClocks > 0) {
            for (int k = 0; k < moreClocks; ++k)
                net.clock("c" + std::to_string(k));
            storage = std::make_shared<molv::POMolvStateStorage>();
            storage->setProperty(pipeline::key::SYSTEM, net.system.get());
        }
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

// A set's signature reads, for each group, the discrete part and the zones no other zone of
// the group strictly contains: the order of groups and members, repeated members and zones
// inside others do not change it; another maximal zone or discrete part does. The same with
// enough clocks that the stored zones carry signatures of their own, which rule pairs of
// zones out before they are related; a set made with the signature given is filed as one
// made without.
TEST(POSetGraph, SignaturesFollowTheMaximalZonesOfEachGroup)
{
    for (const int moreClocks : {0, 5}) {
        SCOPED_TRACE(testing::Message() << moreClocks << " more clocks");
        Graph g(moreClocks);
        const auto zone = [&](std::int32_t value, std::int32_t low, std::int32_t high) {
            auto s = g.state(g.a, value, {atLeast(low), atMost(high)});
            return g.storage->store(*s);
        };
        POStoredState* wide = zone(1, 0, 9);
        POStoredState* inside = zone(1, 2, 3);
        POStoredState* other = zone(1, 12, 20);
        POStoredState* elsewhere = zone(2, 0, 9);
        const std::uint32_t reference = g.graph->contentSignature({{wide, other}, {elsewhere}});
        struct Case
        {
            const char* name;
            StateGroups groups;
            bool same;
        };
        const Case cases[] = {
            {"groups in another order", {{elsewhere}, {wide, other}}, true},
            {"members in another order", {{other, wide}, {elsewhere}}, true},
            {"a zone inside another", {{other, inside, wide}, {elsewhere}}, true},
            {"a member twice", {{wide, other, wide}, {elsewhere}}, true},
            {"a maximal zone less", {{wide}, {elsewhere}}, false},
            {"a group less", {{wide, other}}, false},
            {"the inner zone for the outer", {{inside, other}, {elsewhere}}, false},
            {"the groups merged", {{wide, other, elsewhere}}, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(g.graph->contentSignature(c.groups) == reference, c.same);
        }
        POSetNode* given = g.graph->makeSet({{other, inside, wide}, {elsewhere}}, 0, reference);
        POSetNode* made = g.graph->makeSet({{wide, other}, {elsewhere}}, 0);
        std::vector<POSetNode*> like;
        g.graph->setsLike(0, reference, false, like);
        EXPECT_EQ(like.size(), 2u);
        EXPECT_NE(std::find(like.begin(), like.end(), given), like.end());
        EXPECT_NE(std::find(like.begin(), like.end(), made), like.end());
    }
}

// setsLike gives what setsWithObservation gives, less the undecided sets of another
// signature, in the same order: through the growths of the table, which reverse its chains,
// and with sets decided and removed on the way.
TEST(POSetGraph, SetsLikeKeepsTheOrderOfSetsWithObservation)
{
    Graph g;
    std::vector<POStoredState*> states;
    for (std::int32_t value = 0; value < 5; ++value)
        states.push_back(g.stored(value, 5));
    POStoredState* otherWord = g.stored(0, 6);
    const std::uint32_t wanted = g.graph->contentSignature({{states[0]}});
    const auto check = [&](std::size_t made) {
        SCOPED_TRACE(made);
        std::forward_list<POSetNode*> all;
        g.graph->setsWithObservation(5, all);
        for (const bool withDecided : {false, true}) {
            std::vector<POSetNode*> expected;
            for (POSetNode* node : all)
                if (node->signature == wanted ||
                    (withDecided && (POMolvSetGraph::isWinning(node) || POMolvSetGraph::isLosing(node))))
                    expected.push_back(node);
            std::vector<POSetNode*> like;
            g.graph->setsLike(5, wanted, withDecided, like);
            EXPECT_EQ(like, expected);
        }
    };
    // The sets of word 5, some decided, some removed (null).
    std::vector<POSetNode*> made;
    const auto decide = [&](std::size_t index, void (*flag)(POSetNode*)) {
        if (made[index] != nullptr)
            flag(made[index]);
    };
    // The table starts with 4,096 buckets and doubles past two nodes a bucket.
    for (std::size_t n = 0; n < 17'000; ++n) {
        if (n % 3 == 2) {
            g.graph->makeSet({{otherWord}});
            continue;
        }
        made.push_back(g.graph->makeSet({{states[n % states.size()]}}));
        const std::size_t last = made.size() - 1;
        if (last % 97 == 0)
            decide(last, POMolvSetGraph::setWinning);
        if (last % 89 == 0)
            decide(last / 2, POMolvSetGraph::setLosing);
        if (last % 1'001 == 500 && made[last - 7] != nullptr) {
            g.graph->removeSet(made[last - 7]);
            made[last - 7] = nullptr;
        }
        if (n < 20 || n % 4'096 == 0 || (n > 8'180 && n < 8'200) || (n > 16'370 && n < 16'400))
            check(n);
    }
    check(17'000);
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

TEST(POSetGraph, CoversChainAndAreGivenUp)
{
    Graph g;
    POSetNode* small = g.set(1);
    POSetNode* middle = g.set(2);
    POSetNode* large = g.set(3);
    for (POSetNode* node : {small, middle, large})
        g.graph->addOpen(node);
    g.graph->addOpen(small);
    EXPECT_EQ(g.graph->openSets(1), (std::vector<POSetNode*>{small, middle, large}));

    POMolvSetGraph::setCover(small, middle);
    POMolvSetGraph::setCover(middle, large);
    EXPECT_EQ(POMolvSetGraph::playedAs(small), large);
    EXPECT_EQ(POMolvSetGraph::playedAs(large), large);
    EXPECT_TRUE(POMolvSetGraph::coversSome(middle));
    EXPECT_FALSE(POMolvSetGraph::coversSome(small));
    // Covered, decided and dormant sets stand in for none.
    EXPECT_EQ(g.graph->openSets(1), (std::vector<POSetNode*>{large}));
    POMolvSetGraph::setDormant(large, true);
    EXPECT_TRUE(g.graph->openSets(1).empty());
    POMolvSetGraph::setDormant(large, false);
    g.graph->addOpen(large);

    // The large set is found losing: the middle one is played as itself, the small one still
    // as the middle one.
    POMolvSetGraph::setLosing(large);
    EXPECT_EQ(POMolvSetGraph::releaseCovered(large), (std::vector<POSetNode*>{middle}));
    EXPECT_EQ(POMolvSetGraph::playedAs(small), middle);
    EXPECT_FALSE(POMolvSetGraph::coversSome(large));
    g.graph->addOpen(middle);
    EXPECT_EQ(g.graph->openSets(1), (std::vector<POSetNode*>{middle}));

    // Removing a cover gives up the sets it stood in for.
    g.graph->removeSet(middle);
    EXPECT_EQ(POMolvSetGraph::coverOf(small), nullptr);
    EXPECT_TRUE(g.graph->openSets(1).empty());
}

// Explored, played as itself and undecided: only such a set needs the sets it leads to.
TEST(POSetGraph, LiveSets)
{
    Graph g;
    POSetNode* node = g.set(1);
    POSetNode* other = g.set(2);
    EXPECT_FALSE(POMolvSetGraph::isLive(node));
    POMolvSetGraph::setExplored(node);
    EXPECT_TRUE(POMolvSetGraph::isLive(node));
    POMolvSetGraph::setCover(node, other);
    EXPECT_FALSE(POMolvSetGraph::isLive(node));
    POMolvSetGraph::releaseCovered(other);
    EXPECT_TRUE(POMolvSetGraph::isLive(node));
    POMolvSetGraph::setWinning(node);
    EXPECT_FALSE(POMolvSetGraph::isLive(node));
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
