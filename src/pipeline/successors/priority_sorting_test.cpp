#include "pipeline/successors/priority_filter.h"
#include "pipeline/successors/sorting_filters.h"

#include "pipeline/properties.h"
#include "pipeline/test_network.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace pipeline::testing;
using Texts = std::vector<std::string>;

// Puts the transitions of one source state and the end marker into the stage.
Texts resolve(TestNetwork& n, pipeline::PriorityFilter& filter, SuccessorLog& log, SymbolicState* state,
              std::initializer_list<const Edge*> transitions, bool total = true)
{
    n.system->priorityOrderTotal = total;
    filter.setProperty(pipeline::key::SYSTEM, n.system.get());
    filter.connect(&log);
    for (const Edge* edge : transitions) {
        const Edge* buffer[] = {edge, nullptr};
        Successor item{state, buffer, nullptr};
        EXPECT_TRUE(filter.put(&item));
    }
    Successor end{state, emptyTransition(), nullptr};
    EXPECT_TRUE(filter.put(&end));
    return log.transitions();
}

// Two processes without clocks, priorities 1 and 2, one internal edge each.
struct Discrete
{
    Discrete() : n(false)
    {
        p = n.process("P");
        q = n.process("Q");
        p->priority = 1;
        q->priority = 2;
        auto* p0 = n.location(p, "0");
        auto* q0 = n.location(q, "0");
        low = n.edge(p0, p0, 0, nullptr, nullptr, nullptr, "low");
        high = n.edge(q0, q0, 0, nullptr, nullptr, nullptr, "high");
    }
    TestNetwork n;
    Process* p;
    Process* q;
    Edge* low;
    Edge* high;
};

TEST(PriorityFilter, AStateWithoutTransitionsIsReleasedAndOnlyNullFollows)
{
    Discrete d;
    pipeline::PriorityFilter filter;
    SuccessorLog log(d.n);
    SymbolicState* state = d.n.state();
    const std::size_t pooled = d.n.poolSize();
    EXPECT_EQ(resolve(d.n, filter, log, state, {}), (Texts{"null"}));
    EXPECT_EQ(d.n.poolSize(), pooled + 1);
}

TEST(PriorityFilter, TheHigherProcessPriorityWinsInBothOrders)
{
    for (const bool total : {true, false}) {
        Discrete d;
        pipeline::PriorityFilter filter;
        SuccessorLog log(d.n);
        EXPECT_EQ(resolve(d.n, filter, log, d.n.state(), {d.low, d.high}, total), (Texts{"high", "null"})) << total;
    }
    for (const bool total : {true, false}) {
        Discrete d;
        d.p->priority = 2;
        pipeline::PriorityFilter filter;
        SuccessorLog log(d.n);
        EXPECT_EQ(resolve(d.n, filter, log, d.n.state(), {d.low, d.high}, total).size(), 3u) << total;
    }
}

TEST(PriorityFilter, AHandshakeCountsWithItsHighestProcessAndABroadcastWithItsSender)
{
    TestNetwork n(false);
    const auto a = n.channel("a");
    const auto b = n.channel("b", true);
    auto* p = n.process("P");
    auto* q = n.process("Q");
    auto* r = n.process("R");
    p->priority = 1;
    q->priority = 5;
    r->priority = 3;
    auto* p0 = n.location(p, "0");
    auto* q0 = n.location(q, "0");
    auto* r0 = n.location(r, "0");
    const Edge* send = n.edge(p0, p0, a, nullptr, nullptr, nullptr, "send");
    const Edge* receive = n.edge(q0, q0, -a, nullptr, nullptr, nullptr, "receive");
    const Edge* shout = n.edge(p0, p0, b, nullptr, nullptr, nullptr, "shout");
    const Edge* hear = n.edge(q0, q0, -b, nullptr, nullptr, nullptr, "hear");
    const Edge* tau = n.edge(r0, r0, 0, nullptr, nullptr, nullptr, "tau");
    pipeline::PriorityFilter filter;
    const Edge* handshake[] = {send, receive, nullptr};
    const Edge* broadcast[] = {shout, hear, nullptr};
    const Edge* internal[] = {tau, nullptr};
    SymbolicState* state = n.state();
    EXPECT_TRUE(filter.hasHigherPriority(state, handshake, internal));   // 5 > 3
    EXPECT_TRUE(filter.hasHigherPriority(state, internal, broadcast));   // 3 > 1, the sender's
    EXPECT_FALSE(filter.hasHigherPriority(state, handshake, handshake));  // equal transitions
    System::releaseSymbolicState(state);
}

TEST(PriorityFilter, ADeclaredChannelPriorityComesBeforeProcessPriorities)
{
    TestNetwork n(false);
    const auto a = n.channel("a");
    const auto b = n.channel("b");
    n.system->addPriorityRelation({b}, {a});  // b below a
    std::string message;
    ASSERT_TRUE(n.system->setChannelPriorities(message)) << message;
    auto* p = n.process("P");
    auto* q = n.process("Q");
    q->priority = 9;
    auto* p0 = n.location(p, "0");
    auto* q0 = n.location(q, "0");
    const Edge* sendA = n.edge(p0, p0, a, nullptr, nullptr, nullptr, "sendA");
    const Edge* getA = n.edge(q0, q0, -a, nullptr, nullptr, nullptr, "getA");
    const Edge* sendB = n.edge(q0, q0, b, nullptr, nullptr, nullptr, "sendB");
    const Edge* getB = n.edge(p0, p0, -b, nullptr, nullptr, nullptr, "getB");
    pipeline::PriorityFilter filter;
    SuccessorLog log(n);
    n.system->priorityOrderTotal = true;
    filter.setProperty(pipeline::key::SYSTEM, n.system.get());
    filter.connect(&log);
    SymbolicState* state = n.state();
    const Edge* onB[] = {sendB, getB, nullptr};
    const Edge* onA[] = {sendA, getA, nullptr};
    for (const Edge* const* t : {static_cast<const Edge* const*>(onB), static_cast<const Edge* const*>(onA)}) {
        Successor item{state, t, nullptr};
        filter.put(&item);
    }
    Successor end{state, emptyTransition(), nullptr};
    filter.put(&end);
    EXPECT_EQ(log.transitions(), (Texts{"sendA getA", "null"}));
}

// With clocks: a high-priority rival enabled for x >= 5 and a low transition.
struct Dense
{
    Dense()
    {
        x = n.clock("x");
        auto* p = n.process("P");
        auto* q = n.process("Q");
        p->priority = 1;
        q->priority = 2;
        auto* p0 = n.location(p, "0");
        auto* q0 = n.location(q, "0");
        low = n.edge(p0, p0, 0, nullptr, nullptr, nullptr, "low");
        rival = n.edge(q0, q0, 0, nullptr, clockTerm(0, x, -5, false), nullptr, "rival");
    }
    TestNetwork n;
    std::uint32_t x;
    Edge* low;
    Edge* rival;
};

TEST(PriorityFilter, WithClocksTheLowerTransitionKeepsWhereTheRivalIsDisabled)
{
    for (const bool total : {true, false}) {
        Dense d;
        pipeline::PriorityFilter filter;
        SuccessorLog log(d.n);
        // Sorted highest first under a total order; in arrival order otherwise.
        const Texts expected = total ? Texts{"rival", "low", "null"} : Texts{"low", "rival", "null"};
        EXPECT_EQ(resolve(d.n, filter, log, d.n.state({lessEqual(d.x, 0, 9)}), {d.low, d.rival}, total), expected)
            << total;
        const auto& lowEntry = log.entries[total ? 1 : 0];
        const auto& rivalEntry = log.entries[total ? 0 : 1];
        const SymbolicState* lower = lowEntry.state;
        EXPECT_NE(lowEntry.attachment, nullptr) << total;
        EXPECT_EQ(rivalEntry.attachment, nullptr) << total;
        EXPECT_FALSE(lower->getFed().satisfies(0, d.x, -2 * 5 + 1)) << total;  // nothing with x >= 5
        EXPECT_TRUE(lower->getFed().satisfies(d.x, 0, 1)) << total;
    }
}

TEST(PriorityFilter, WithClocksARivalEnabledThroughoutDropsTheLowerTransition)
{
    for (const bool total : {true, false}) {
        Dense d;
        pipeline::PriorityFilter filter;
        SuccessorLog log(d.n);
        EXPECT_EQ(resolve(d.n, filter, log, d.n.state({lessEqual(0, d.x, -6)}), {d.low, d.rival}, total),
                  (Texts{"rival", "null"}))
            << total;
    }
}

// ---- Sorting -------------------------------------------------------------------------------

std::int32_t costOfState(SymbolicState* state) { return state->intValues[0]; }

TEST(CostSortingFilter, ReleasesHighestCostFirstWhenTheExpansionEnds)
{
    TestNetwork n;
    n.variable("cost");
    auto* p = n.process("P");
    n.location(p, "0");
    pipeline::CostSortingFilter filter;
    filter.setProperty(pipeline::key::PRUNING, pipeline::toPropertyValue(&costOfState));
    SuccessorLog log(n, false);
    filter.connect(&log);
    EXPECT_FALSE(filter.afterPut(false));  // nothing buffered: the answer is kept
    for (std::int32_t cost : {3, 1, 2}) {
        SymbolicState* state = n.state();
        state->intValues[0] = cost;
        Successor item{state, emptyTransition(), nullptr};
        EXPECT_TRUE(filter.put(&item));
    }
    EXPECT_TRUE(log.entries.empty());
    EXPECT_TRUE(filter.afterPut(true));
    std::vector<std::int32_t> order;
    for (const auto& entry : log.entries)
        order.push_back(entry.state->intValues[0]);
    EXPECT_EQ(order, (std::vector<std::int32_t>{3, 2, 1}));
}

TEST(RandomSortingFilter, DrawsOneNumberLessThanItHoldsAndPassesAPermutation)
{
    TestNetwork n;
    n.variable("id");
    auto* p = n.process("P");
    n.location(p, "0");
    pipeline::RandomSortingFilter filter;
    SuccessorLog log(n, false);
    filter.connect(&log);
    for (std::int32_t id = 0; id < 5; ++id) {
        SymbolicState* state = n.state();
        state->intValues[0] = id;
        Successor item{state, emptyTransition(), nullptr};
        filter.put(&item);
    }
    srand48(7);
    EXPECT_TRUE(filter.afterPut(false));
    const long next = lrand48();
    srand48(7);
    for (int i = 0; i < 4; ++i)
        lrand48();
    EXPECT_EQ(lrand48(), next);  // exactly four numbers were drawn
    std::vector<std::int32_t> ids;
    for (const auto& entry : log.entries)
        ids.push_back(entry.state->intValues[0]);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));

    srand48(7);
    const long first = lrand48();
    srand48(7);
    EXPECT_TRUE(filter.afterPut(false));  // empty: no draw
    EXPECT_EQ(lrand48(), first);
}

}  // namespace
