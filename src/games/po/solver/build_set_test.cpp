// The set builder: groups per action and observation, the default group of complement-form
// lists, antichains of zones, withdrawn actions, and what a flush makes of the groups.

#include "games/po/solver/build_set.h"

#include "games/po/stores/po_test_support.h"
#include "games/po/stores/set_graph.h"
#include "games/properties.h"
#include "model/expressions/expression.h"
#include "verifier/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

using namespace molv::po_testing;
using molv::ActionList;
using molv::POMolvSetGraph;
using molv::POSetNode;
using molv::POSuccessor;
using molv::waitingkey_t;

class Queue : public pipeline::Sink<waitingkey_t>
{
public:
    bool put(waitingkey_t* key) override
    {
        items.push_back(*key);
        return true;
    }
    std::vector<waitingkey_t> items;
};

struct Builder : World
{
    explicit Builder(bool meta = true) : World(true, meta)
    {
        graph = std::make_shared<POMolvSetGraph>();
        graph->setProperty(molv::key::POMOLVSTATESTORAGE, storage.get());
        builder.setProperty(molv::key::POMOLVSETGRAPH, graph.get());
        builder.setProperty(molv::key::POMOLVSTATESTORAGE, storage.get());
        builder.setProperty(pipeline::key::SYSTEM, net.system.get());
        // Three expressions: bit 1 loses, bit 2 wins.
        job = verifier_test::makeJob(PROPERTY_AG);
        for (int i = 0; i < 3; ++i)
            job->addExpression({}, std::make_shared<Constant>(0));
        builder.setProperty(pipeline::key::JOB, job.get());
        builder.init();
        builder.connect(&queue);
        current = graph->makeInitialSet(*state(a, 0));
        builder.setCurrentSetSlot(&current);
    }
    ~Builder() { builder.done(); }

    void put(StatePtr successor, ActionList actions)
    {
        POSuccessor item{successor.release(), std::move(actions)};
        builder.put(&item);
    }
    void flush() { builder.put(nullptr); }

    // The edges leaving the current set, by action.
    std::map<std::int32_t, POSetNode*> edges() const
    {
        std::map<std::int32_t, POSetNode*> out;
        for (const molv::POSetEdge& edge : POMolvSetGraph::successorEdges(current))
            out[edge.action] = edge.to;
        return out;
    }

    static std::size_t classes(const POSetNode* node)
    {
        molv::StateGroups lists;
        POMolvSetGraph::stateLists(node, lists);
        return lists.size();
    }

    std::shared_ptr<POMolvSetGraph> graph;
    std::shared_ptr<verifier_test::TestJob> job;
    molv::POBuildSetFilter builder;
    Queue queue;
    POSetNode* current = nullptr;
};

TEST(POBuildSet, DefaultGroupReachesTheActionsNamedLater)
{
    Builder b;
    b.put(b.state(b.b, 1), {molv::complementMarker, 5});  // every action but 5
    b.put(b.state(b.b, 2), {7});
    EXPECT_EQ(b.builder.groupCount(), 2u);  // the default group and group 7; none for 5
    b.flush();
    const auto edges = b.edges();
    ASSERT_EQ(edges.size(), 2u);
    ASSERT_TRUE(edges.count(molv::defaultAction) != 0 && edges.count(7) != 0);
    EXPECT_EQ(Builder::classes(edges.at(molv::defaultAction)), 1u);  // s1
    EXPECT_EQ(Builder::classes(edges.at(7)), 2u);                    // s2, and s1 at the flush
    // Both new sets are queued forward; nothing is left for the next set.
    ASSERT_EQ(b.queue.items.size(), 2u);
    EXPECT_TRUE(b.queue.items[0].isForward() && b.queue.items[1].isForward());
    EXPECT_EQ(b.builder.groupCount(), 0u);
}

TEST(POBuildSet, AGroupEqualToAnUndecidedSetOnlyAddsAnEdge)
{
    Builder b;
    b.put(b.state(b.b, 1, {atMost(2)}), {3});
    b.flush();
    ASSERT_EQ(b.queue.items.size(), 1u);
    POSetNode* made = b.edges().at(3);
    POMolvSetGraph::unmarkQueued(b.queue.items[0]);  // taken by the solver

    b.current = b.graph->makeInitialSet(*b.state(b.a, 9));
    b.put(b.state(b.b, 1, {atMost(2)}), {4});
    b.flush();
    EXPECT_EQ(b.edges().at(4), made);
    EXPECT_EQ(b.queue.items.size(), 1u);
    EXPECT_EQ(b.graph->size(), 3u);
}

TEST(POBuildSet, DecidingObservationsMakeDecidedSets)
{
    Builder b;
    b.put(b.state(b.b, 1, {}, 4), {1});  // the winning bit
    b.put(b.state(b.b, 2, {}, 4), {2});
    b.put(b.state(b.b, 3, {}, 2), {3});  // the losing bit
    b.flush();
    const auto edges = b.edges();
    EXPECT_TRUE(POMolvSetGraph::isWinning(edges.at(1)));
    EXPECT_TRUE(POMolvSetGraph::isWinning(edges.at(2)));
    EXPECT_TRUE(POMolvSetGraph::isLosing(edges.at(3)));
    // The current set is queued backward, once.
    ASSERT_EQ(b.queue.items.size(), 1u);
    EXPECT_FALSE(b.queue.items[0].isForward());
    EXPECT_EQ(b.queue.items[0].target, b.current);
}

TEST(POBuildSet, ZonesOfOneDiscreteStateFormAnAntichain)
{
    Builder b;
    b.put(b.state(b.b, 1, {atMost(2)}), {1});
    b.put(b.state(b.b, 1, {atMost(5)}), {1});  // includes the first: it goes
    b.put(b.state(b.b, 1, {atMost(3)}), {1});  // included: not stored
    b.flush();
    molv::StateGroups lists;
    POMolvSetGraph::stateLists(b.edges().at(1), lists);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists.front().size(), 1u);
    auto expected = b.state(b.b, 1, {atMost(5)});
    EXPECT_EQ(b.storage->relation(*expected, lists.front().front()), dbm::Equal);
}

TEST(POBuildSet, SafetySetsJoinZonesWhoseUnionIsOneZone)
{
    // Under a safety objective x <= 2 and 2 <= x <= 5 make one zone, x <= 5; a reachability
    // game, or a System with meta variables (whose stored states keep the values of the state
    // first stored), keeps both.
    struct Case
    {
        bool safety;
        bool meta;
        std::size_t zones;
    };
    for (const Case c : {Case{true, false, 1}, Case{false, false, 2}, Case{true, true, 2}}) {
        Builder b(c.meta);
        b.builder.setStandsIn(c.safety);
        b.put(b.state(b.b, 1, {atMost(2)}), {1});
        b.put(b.state(b.b, 1, {atLeast(2), atMost(5)}), {1});
        b.flush();
        molv::StateGroups lists;
        POMolvSetGraph::stateLists(b.edges().at(1), lists);
        ASSERT_EQ(lists.size(), 1u);
        ASSERT_EQ(lists.front().size(), c.zones) << "safety " << c.safety << ", meta " << c.meta;
        if (c.zones == 1) {
            auto joined = b.state(b.b, 1, {atMost(5)});
            EXPECT_EQ(b.storage->relation(*joined, lists.front().front()), dbm::Equal);
        }
    }
}

TEST(POBuildSet, ASafetySetIsPlayedAsAnOpenSetWhoseZonesTogetherHoldIt)
{
    // The open set holds x <= 2 and 2 <= x <= 5 as two zones; 1 <= x <= 4 lies in neither
    // alone but in their union, so the new set is played as the open one, not queued.
    // 1 <= x <= 6 does not lie in the union: it is queued.
    struct Case
    {
        std::int32_t upper;
        bool played;
    };
    for (const Case c : {Case{4, true}, Case{6, false}}) {
        Builder b;
        b.builder.setStandsIn(true);
        POSetNode* open = b.graph->makeSet({{b.storage->store(*b.state(b.b, 1, {atMost(2)})),
                                             b.storage->store(*b.state(b.b, 1, {atLeast(2), atMost(5)}))}});
        b.graph->addOpen(open);
        b.put(b.state(b.b, 1, {atLeast(1), atMost(c.upper)}), {3});
        b.flush();
        POSetNode* made = b.edges().at(3);
        ASSERT_NE(made, open);
        EXPECT_EQ(POMolvSetGraph::coverOf(made), c.played ? open : nullptr) << "x <= " << c.upper;
        EXPECT_EQ(b.queue.items.size(), c.played ? 0u : 1u) << "x <= " << c.upper;
    }
}

TEST(POBuildSet, WithdrawnActionsLoseTheirGroups)
{
    Builder b;
    b.put(b.state(b.b, 1), {6});
    b.put(b.state(b.b, 2), {7});
    b.put(nullptr, {molv::withdrawalMarker, 7});  // a notice without a state
    b.put(b.state(b.a, 3), {molv::withdrawalMarker, 7});
    b.flush();
    const auto edges = b.edges();
    EXPECT_EQ(edges.size(), 1u);
    EXPECT_TRUE(edges.count(6) != 0);
    const molv::ActionSequence& removed = POMolvSetGraph::removedActions(b.current);
    EXPECT_EQ(std::vector<std::int32_t>(removed.begin(), removed.end()), std::vector<std::int32_t>{7});
}

TEST(POBuildSet, EmptyZonesAndEmptyListsChangeNothing)
{
    Builder b;
    auto empty = b.state(b.b, 1, {atMost(1)});
    empty->getFed().setEmpty(empty->getFed().dimension());
    b.put(std::move(empty), {1});
    b.put(b.state(b.b, 2), {});
    EXPECT_EQ(b.builder.groupCount(), 0u);
    b.flush();
    EXPECT_TRUE(b.edges().empty());
    EXPECT_TRUE(b.queue.items.empty());
}

}  // namespace
