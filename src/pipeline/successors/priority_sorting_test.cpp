/*
 * Checks the priority filter and the two sorting filters on small hand-built networks, by what
 * reaches the sink behind them. The priority tests mostly put one item per transition, then an end
 * item, and compare the edge names the log recorded; several run with a total and a partial order,
 * which takes the filter through its sorted and its pairwise routines. The sorting tests fill a
 * filter and trigger the release with afterPut. Ownership is checked through the size of the state
 * pool, measured after the states were taken from it, so that a state given back shows as one
 * more.
 */
#include "pipeline/successors/priority_filter.h"
#include "pipeline/successors/sorting_filters.h"

#include "pipeline/properties.h"
#include "pipeline/test_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using namespace pipeline::testing;
using Texts = std::vector<std::string>;

// Puts the transitions of one source state and the end marker into the stage.
Texts resolve(TestNetwork& n, pipeline::PriorityFilter& filter, SuccessorLog& log, SymbolicState* state,
              std::initializer_list<const Edge*> transitions, bool total = true)
{
    // The flag must be set before setProperty, because the filter reads it there and keeps its own
    // copy.
    n.system->priorityOrderTotal = total;
    filter.setProperty(pipeline::key::SYSTEM, n.system.get());
    filter.connect(&log);
    for (const Edge* edge : transitions) {
        // The buffer lives for one pass of the loop, so the filter has to intern the transition
        // instead of keeping this pointer.
        const Edge* buffer[] = {edge, nullptr};
        Successor item{state, buffer, nullptr};
        EXPECT_TRUE(filter.put(&item));
    }
    // The end item hands the state over; the caller of resolve must not release it afterwards.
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
    // Measured while the state is in use, so its return raises the size by exactly one.
    const std::size_t pooled = d.n.poolSize();
    EXPECT_EQ(resolve(d.n, filter, log, state, {}), (Texts{"null"}));
    EXPECT_EQ(d.n.poolSize(), pooled + 1);
}

TEST(PriorityFilter, TheHigherProcessPriorityWinsInBothOrders)
{
    // The low transition arrives first, so a filter that merely kept the first arrival would fail
    // here.
    for (const bool total : {true, false}) {
        Discrete d;
        pipeline::PriorityFilter filter;
        SuccessorLog log(d.n);
        EXPECT_EQ(resolve(d.n, filter, log, d.n.state(), {d.low, d.high}, total), (Texts{"high", "null"})) << total;
    }
    for (const bool total : {true, false}) {
        Discrete d;
        // With both processes at 2 neither transition outranks the other: both pass, and the
        // closing null makes three entries.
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
    // A positive channel value sends, the negated one receives, and 0 marks an edge without
    // synchronisation.
    const Edge* send = n.edge(p0, p0, a, nullptr, nullptr, nullptr, "send");
    const Edge* receive = n.edge(q0, q0, -a, nullptr, nullptr, nullptr, "receive");
    const Edge* shout = n.edge(p0, p0, b, nullptr, nullptr, nullptr, "shout");
    const Edge* hear = n.edge(q0, q0, -b, nullptr, nullptr, nullptr, "hear");
    const Edge* tau = n.edge(r0, r0, 0, nullptr, nullptr, nullptr, "tau");
    pipeline::PriorityFilter filter;
    const Edge* handshake[] = {send, receive, nullptr};
    // The sender stands first, which is how the filter finds it. Counting the receiver Q with its
    // 5 would put the broadcast above tau with its 3, so the second expectation below would fail.
    const Edge* broadcast[] = {shout, hear, nullptr};
    const Edge* internal[] = {tau, nullptr};
    SymbolicState* state = n.state();
    EXPECT_TRUE(filter.hasHigherPriority(state, handshake, internal));   // 5 > 3
    EXPECT_TRUE(filter.hasHigherPriority(state, internal, broadcast));   // 3 > 1, the sender's
    EXPECT_FALSE(filter.hasHigherPriority(state, handshake, handshake));  // equal transitions
    // The state was only compared on and did not go through put, so the test has to give it back
    // itself.
    System::releaseSymbolicState(state);
}

// P and Q take part in both handshakes, so both have process priority 9 and the channel relation
// alone separates them.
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
    // The lower transition is put first, so the sort has to move the handshake on a to the front
    // before the one on b can be cut off.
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
        // The term reads 0 - x <= -5, not strict, which is x >= 5.
        rival = n.edge(q0, q0, 0, nullptr, clockTerm(0, x, -5, false), nullptr, "rival");
    }
    TestNetwork n;
    std::uint32_t x;
    Edge* low;
    Edge* rival;
};

TEST(PriorityFilter, WithClocksTheLowerTransitionKeepsWhereTheRivalIsDisabled)
{
    // A total order takes the filter through forwardByGroups, a partial one through
    // forwardRestricted; both must leave low the same part of the zone.
    for (const bool total : {true, false}) {
        Dense d;
        pipeline::PriorityFilter filter;
        SuccessorLog log(d.n);
        // Sorted highest first under a total order; in arrival order otherwise.
        const Texts expected = total ? Texts{"rival", "low", "null"} : Texts{"low", "rival", "null"};
        // The zone is 0 <= x <= 9. The rival is enabled from 5 on, so low keeps x < 5, while the
        // rival, which nothing outranks, passes with the whole zone and no attachment.
        EXPECT_EQ(resolve(d.n, filter, log, d.n.state({lessEqual(d.x, 0, 9)}), {d.low, d.rival}, total), expected)
            << total;
        // The indexes swap with the order: low comes second when sorted and first in arrival
        // order.
        const auto& lowEntry = log.entries[total ? 1 : 0];
        const auto& rivalEntry = log.entries[total ? 0 : 1];
        const SymbolicState* lower = lowEntry.state;
        EXPECT_NE(lowEntry.attachment, nullptr) << total;
        EXPECT_EQ(rivalEntry.attachment, nullptr) << total;
        // A raw bound is twice the number, plus 1 when not strict: -2 * 5 + 1 = -9 stands for 0 -
        // x <= -5.
        EXPECT_FALSE(lower->getFed().satisfies(0, d.x, -2 * 5 + 1)) << total;  // nothing with x >= 5
        // Raw bound 1 stands for x - 0 <= 0, so this asks whether the point x = 0 survived the
        // cut.
        EXPECT_TRUE(lower->getFed().satisfies(d.x, 0, 1)) << total;
    }
}

TEST(PriorityFilter, WithClocksARivalEnabledThroughoutDropsTheLowerTransition)
{
    for (const bool total : {true, false}) {
        Dense d;
        pipeline::PriorityFilter filter;
        SuccessorLog log(d.n);
        // The zone is x >= 6, inside the rival's guard x >= 5. Low would need x < 5, which leaves
        // an empty zone, so it is dropped and its copy does not reach the log.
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
    pipeline::CostSortingFilter filter(1);
    // The cost function travels as a property value and must be set before the first put, which
    // calls it.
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
    // Nothing may leave before the expansion ends, because a later successor could cost more than
    // the earlier ones.
    EXPECT_TRUE(log.entries.empty());
    EXPECT_TRUE(filter.afterPut(true));
    std::vector<std::int32_t> order;
    for (const auto& entry : log.entries)
        order.push_back(entry.state->intValues[0]);
    EXPECT_EQ(order, (std::vector<std::int32_t>{3, 2, 1}));
}

// The shuffle of n buffered successors, by the same draws as the filter's: for i = 1 .. n-1,
// swap i with the draw modulo i + 1.
std::vector<std::int32_t> shuffled(std::int32_t n, pipeline::OrderDraws& draws)
{
    std::vector<std::int32_t> ids(static_cast<std::size_t>(n));
    for (std::int32_t id = 0; id < n; ++id)
        ids[static_cast<std::size_t>(id)] = id;
    // The same modulus as in the filter is needed for equal results: at i = 2 a draw of 7 gives 7
    // % 3 = 1, so positions 2 and 1 swap.
    for (std::size_t i = 1; i < ids.size(); ++i)
        std::swap(ids[i], ids[static_cast<std::uint32_t>(draws.next()) % (i + 1)]);
    return ids;
}

// The ids the filter passes on for n buffered successors with ids 0 .. n-1.
std::vector<std::int32_t> released(pipeline::RandomSortingFilter& filter, std::int32_t n)
{
    TestNetwork net;
    net.variable("id");
    auto* p = net.process("P");
    net.location(p, "0");
    SuccessorLog log(net, false);
    // The network and log are new for each call while the filter is the caller's, so its draws run
    // on from one call to the next.
    filter.connect(&log);
    for (std::int32_t id = 0; id < n; ++id) {
        SymbolicState* state = net.state();
        state->intValues[0] = id;
        Successor item{state, emptyTransition(), nullptr};
        filter.put(&item);
    }
    // The random filter answers true whatever verdict it is given, even with nothing buffered.
    EXPECT_TRUE(filter.afterPut(false));
    std::vector<std::int32_t> ids;
    for (const auto& entry : log.entries)
        ids.push_back(entry.state->intValues[0]);
    return ids;
}

TEST(OrderDraws, DrawTheSequenceOfTheSeedAsTheLibraryDoes)
{
    // srand48 and lrand48 are the reference: the same multiplier and seeding.
    for (const std::int32_t seed : {0, 7, -1, 123456789}) {
        pipeline::OrderDraws draws(seed);
        srand48(seed);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(draws.next(), static_cast<std::int32_t>(lrand48())) << seed;
    }
}

TEST(RandomSortingFilter, ShufflesByTheDrawsOfItsSeedAlone)
{
    pipeline::RandomSortingFilter filter(7);
    pipeline::OrderDraws reference(7);
    // Draws of the process's own sequence in between change nothing.
    srand48(1);
    lrand48();
    EXPECT_EQ(released(filter, 5), shuffled(5, reference));  // n - 1 draws for n successors
    EXPECT_EQ(released(filter, 0), shuffled(0, reference));  // none for none
    EXPECT_EQ(released(filter, 1), shuffled(1, reference));  // none for one
    // The first call used four draws for five successors and the next two used none, so this one
    // takes the fifth to the ninth.
    EXPECT_EQ(released(filter, 6), shuffled(6, reference));  // and on from the fifth draw

    // Another filter of the same seed begins the same sequence again.
    pipeline::RandomSortingFilter again(7);
    pipeline::OrderDraws restarted(7);
    EXPECT_EQ(released(again, 5), shuffled(5, restarted));
}

// Gives back to the pool every state it is given, as a stage that owns it would; its
// `failAt`-th put then throws, as a search stage that meets an error does.
class FailingSink : public pipeline::Sink<Successor>
{
public:
    explicit FailingSink(int failAt) : failAt(failAt) {}

    bool put(Successor* item) override
    {
        // The state goes back before the throw, so a failing put has still consumed its item and
        // the caller must not release that one again.
        System::releaseSymbolicState(item->state);
        if (++count == failAt)
            throw std::runtime_error("the next stage failed");
        return true;
    }

    int count = 0;

private:
    // Counted from 1: with 2 the first put succeeds and the second throws.
    int failAt;
};

std::unique_ptr<pipeline::SortingFilter> sortingFilter(bool byCost)
{
    if (!byCost)
        return std::make_unique<pipeline::RandomSortingFilter>(7);
    auto filter = std::make_unique<pipeline::CostSortingFilter>(7);
    // The cost filter asserts on a missing cost function at its first put, so it is set here
    // before the filter is handed out.
    filter->setProperty(pipeline::key::PRUNING, pipeline::toPropertyValue(&costOfState));
    return filter;
}

// Four buffered successors, whatever becomes of the expansion, all go back to the pool
// exactly once: the next stage fails at the second, the expansion fails before its end
// (the next one starts), or the search is torn down with them buffered.
TEST(SortingFilters, NoBufferedSuccessorIsLostWhenTheSearchFails)
{
    enum class Ending { nextStageThrows, nextExpansionStarts, filterDestroyed };
    for (const bool byCost : {true, false})
        for (const Ending ending : {Ending::nextStageThrows, Ending::nextExpansionStarts, Ending::filterDestroyed}) {
            SCOPED_TRACE(::testing::Message() << "by cost " << byCost << ", ending " << static_cast<int>(ending));
            TestNetwork n;
            n.variable("cost");
            n.location(n.process("P"), "0");
            auto filter = sortingFilter(byCost);
            FailingSink sink(2);
            filter->connect(&sink);
            std::vector<SymbolicState*> states;
            for (std::int32_t cost = 0; cost < 4; ++cost)
                states.push_back(n.state());
            // All four states are already in use here, so the final size must be four higher:
            // fewer would mean a lost state.
            const std::size_t pooled = n.poolSize();
            for (std::int32_t cost = 0; cost < 4; ++cost) {
                states[static_cast<std::size_t>(cost)]->intValues[0] = cost;
                Successor item{states[static_cast<std::size_t>(cost)], emptyTransition(), nullptr};
                filter->put(&item);
            }
            if (ending == Ending::nextStageThrows) {
                // The sink has given back two states, including the one it threw on; the filter
                // must give back the remaining two before the exception leaves it.
                EXPECT_THROW(filter->afterPut(true), std::runtime_error);
                EXPECT_EQ(sink.count, 2);
            } else if (ending == Ending::nextExpansionStarts) {
                // The start of an expansion discards what an earlier one left behind; the state
                // argument is not looked at.
                EXPECT_TRUE(filter->beforePut(nullptr));
                EXPECT_TRUE(filter->afterPut(true));  // nothing left to pass on
                EXPECT_EQ(sink.count, 0);
            } else {
                // Destroying the filter has to release the four states, since no later call could.
                filter.reset();
            }
            EXPECT_EQ(n.poolSize(), pooled + 4);
        }
}

}  // namespace
