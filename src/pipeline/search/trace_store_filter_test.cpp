/*
 * Tests three pieces that handle states along a search: the filter that records successors, the
 * filter that passes only states meeting a query, and the linking of Path steps. A Line supplies
 * the network, and a SuccessorLog stands in as the next stage, accepting or refusing what it is
 * given. Pool sizes show whether states were given back.
 */
#include "pipeline/search/trace_store_filter.h"

#include "model/system/edge_vector.h"
#include "pipeline/path.h"
#include "pipeline/properties.h"
#include "pipeline/search/query_filter.h"
#include "pipeline/test_network.h"
#include "pipeline/trace.h"

#include <gtest/gtest.h>

namespace {

using namespace pipeline::testing;

struct Line
{
    Line()
    {
        x = n.clock("x");
        auto* p = n.process("P");
        a = n.location(p, "A");
        b = n.location(p, "B");
        e = n.edge(a, b);
    }
    TestNetwork n;
    std::uint32_t x;
    Location* a;
    Location* b;
    Edge* e;
};

TEST(TraceStoreFilter, RecordsKeptSuccessorsAndForgetsRefusedOnes)
{
    Line l;
    auto store = std::make_shared<MemoryTraceStore>();
    // Takes index 0 and holds no transition, so the first successor's record gets index 1 and its
    // trace has length 1.
    const std::int32_t root = store->append(nullptr, -1);
    pipeline::TraceStoreFilter filter;
    filter.setProperty(pipeline::key::TRACESTORE, store.get());
    filter.setProperty(pipeline::key::TRACESTORE, nullptr);  // keeps the store
    const Edge* edges[] = {l.e, nullptr};
    const auto* transition = internEdgeVector(edges);

    SuccessorLog accepting(l.n);
    filter.connect(&accepting);
    SymbolicState* kept = l.n.state();
    kept->setTraceIndex(root);
    Successor first{kept, transition, nullptr};
    EXPECT_TRUE(filter.put(&first));
    EXPECT_EQ(kept->getTraceIndex(), 1);
    EXPECT_EQ(store->size(), 2u);
    EXPECT_EQ(store->createTrace(1)->size(), 1u);

    SuccessorLog refusing(l.n, false);
    // Connecting again replaces the accepting log as the next stage.
    filter.connect(&refusing);
    SymbolicState* dropped = l.n.state();
    dropped->setTraceIndex(1);
    Successor second{dropped, transition, nullptr};
    EXPECT_FALSE(filter.put(&second));
    // The record for the refused successor made the size 3 for a moment; its removal brings it
    // back to 2.
    EXPECT_EQ(store->size(), 2u);
}

TEST(QueryFilter, PassesSatisfyingStatesAndReturnsTheOthersToThePool)
{
    Line l;
    std::shared_ptr<Expression> query = clockTerm(0, l.x, -5, false);  // x >= 5
    pipeline::QueryFilter filter;
    filter.setProperty(pipeline::key::EXPRESSION, pipeline::toPropertyValue(query));
    SuccessorLog log(l.n);
    filter.connect(&log);
    // x <= 7 overlaps x >= 5, so some valuations satisfy the query; x <= 3 below has none.
    Successor target{l.n.state({lessEqual(l.x, 0, 7)}), emptyTransition(), nullptr};
    EXPECT_TRUE(filter.put(&target));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].state, target.state);

    // Read before the state is made, so one more afterwards shows that the refused state went to
    // the pool.
    const std::size_t pooled = l.n.poolSize();
    Successor other{l.n.state({lessEqual(l.x, 0, 3)}), emptyTransition(), nullptr};
    EXPECT_FALSE(filter.put(&other));
    EXPECT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(l.n.poolSize(), pooled + 1);
}

TEST(Path, LinkingForwardAnswersTheFirstStepAndStepsGiveTheirStatesBack)
{
    Line l;
    const std::size_t pooled = l.n.poolSize();
    {
        auto first = std::make_shared<Path>(nullptr, emptyTransition(), l.n.state());
        EXPECT_EQ(linkTraceForward(first.get()), first.get());
        auto second = std::make_shared<Path>(first, emptyTransition(), l.n.state());
        auto third = std::make_shared<Path>(second, emptyTransition(), l.n.state());
        // Starting from the last step, the walk back through the parents also sets each child link
        // on the way.
        EXPECT_EQ(linkTraceForward(third.get()), first.get());
        EXPECT_EQ(first->child, second.get());
        EXPECT_EQ(second->child, third.get());
        EXPECT_EQ(third->child, nullptr);
    }
    // The child links are raw pointers and keep no step alive, so all three states return when the
    // scope ends.
    EXPECT_EQ(l.n.poolSize(), pooled + 3);
}

}  // namespace
