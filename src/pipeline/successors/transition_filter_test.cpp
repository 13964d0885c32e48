/*
 * Runs the transition filters on small hand-built networks and compares the emitted transitions,
 * as texts in order, with an expected list. A test adds channels, processes, locations and edges,
 * then sets the system, connects a log as the next stage, calls init and puts a state. A
 * transition reads as the names of its edges, and the end marker as a dash. The cases cover
 * emission order, the committed rule, overflow and the CSP variant.
 */
#include "pipeline/successors/transition_filter.h"

#include "base/exceptions.h"
#include "pipeline/properties.h"
#include "pipeline/test_network.h"

#include <gtest/gtest.h>

namespace {

using namespace pipeline::testing;
using Texts = std::vector<std::string>;

// Builds a new filter on each call, so its tables are sized from the network as it stands then;
// add all edges before calling. The log answers true unless told otherwise, and put must pass that
// answer on.
template <typename Filter = pipeline::TransitionFilter>
Texts transitionsOf(TestNetwork& network, SymbolicState* state)
{
    Filter filter;
    SuccessorLog log(network);
    filter.setProperty(pipeline::key::SYSTEM, network.system.get());
    filter.connect(&log);
    filter.init();
    EXPECT_TRUE(filter.put(state));
    return log.transitions();
}

TEST(TransitionFilter, BroadcastCombinesReceiversLowestProcessFastest)
{
    TestNetwork n;
    const auto b = n.channel("b", true);
    auto* p = n.process("P");
    auto* q = n.process("Q");
    auto* r = n.process("R");
    auto* p0 = n.location(p, "0");
    auto* q0 = n.location(q, "0");
    auto* r0 = n.location(r, "0");
    n.edge(p0, p0, b, nullptr, nullptr, nullptr, "s");
    // A negated channel id makes the edge a receiver.
    n.edge(q0, q0, -b, nullptr, nullptr, nullptr, "q1");
    n.edge(q0, q0, -b, nullptr, nullptr, nullptr, "q2");
    n.edge(r0, r0, -b, nullptr, nullptr, nullptr, "r1");
    n.edge(r0, r0, -b, nullptr, nullptr, nullptr, "r2");
    // Q and R have 2 receivers each, so there are 4 combinations. The second, k = 1, takes 1 % 2 =
    // 1 from Q and 0 from R, which is q2 with r1.
    EXPECT_EQ(transitionsOf(n, n.state()), (Texts{"s q1 r1", "s q2 r1", "s q1 r2", "s q2 r2", "-"}));
}

TEST(TransitionFilter, BroadcastWithoutReceiversAndReceiversOfTheSenderItself)
{
    TestNetwork n;
    const auto b = n.channel("b", true);
    auto* p = n.process("P");
    auto* p0 = n.location(p, "0");
    n.edge(p0, p0, b, nullptr, nullptr, nullptr, "s");
    n.edge(p0, p0, -b, nullptr, nullptr, nullptr, "own");
    // The only receiver belongs to the sending process and is left out, so all counts are zero and
    // the one combination is the sender alone.
    EXPECT_EQ(transitionsOf(n, n.state()), (Texts{"s", "-"}));
}

TEST(TransitionFilter, HandshakesPairSendersWithReceiversOfOtherProcesses)
{
    TestNetwork n;
    const auto a = n.channel("a");
    const auto lonely = n.channel("lonely");
    auto* p = n.process("P");
    auto* q = n.process("Q");
    auto* p0 = n.location(p, "0");
    auto* q0 = n.location(q, "0");
    n.edge(p0, p0, 0, nullptr, nullptr, nullptr, "tau");
    // The constant 0 guard disables this edge, so it must not appear even though it needs no
    // partner.
    n.edge(p0, p0, 0, constant(0), nullptr, nullptr, "disabled");
    n.edge(p0, p0, a, nullptr, nullptr, nullptr, "ps");
    // P has both sides of the channel, so its own pair must be rejected and only the receiver in Q
    // remains.
    n.edge(p0, p0, -a, nullptr, nullptr, nullptr, "pr");
    n.edge(q0, q0, -a, nullptr, nullptr, nullptr, "qr");
    n.edge(q0, q0, lonely, nullptr, nullptr, nullptr, "qs");
    // Both sides of this channel are collected, but in the same process, so the handshake loop
    // runs and emits nothing.
    n.edge(q0, q0, -lonely, nullptr, nullptr, nullptr, "qlr");
    EXPECT_EQ(transitionsOf(n, n.state()), (Texts{"tau", "ps qr", "-"}));
}

TEST(TransitionFilter, ChannelsMetOutOfOrderGiveTheirTransitionsInIdOrderStateAfterState)
{
    // P sends on the last channel first; Q receives on every one. Only the channels used are
    // visited, in id order, and the next state starts from empty collections.
    TestNetwork n;
    const auto a = n.channel("a");
    const auto unused = n.channel("unused");
    const auto c = n.channel("c");
    auto* p = n.process("P");
    auto* q = n.process("Q");
    auto* p0 = n.location(p, "0");
    auto* q0 = n.location(q, "0");
    n.edge(p0, p0, c, nullptr, nullptr, nullptr, "pc");
    n.edge(p0, p0, a, nullptr, nullptr, nullptr, "pa");
    n.edge(q0, q0, -c, nullptr, nullptr, nullptr, "qc");
    // Gives the channel a receiver but no sender: it is collected and then skipped when the
    // channels are visited.
    n.edge(q0, q0, -unused, nullptr, nullptr, nullptr, "qu");
    n.edge(q0, q0, -a, nullptr, nullptr, nullptr, "qa");
    pipeline::TransitionFilter filter;
    SuccessorLog log(n);
    filter.setProperty(pipeline::key::SYSTEM, n.system.get());
    filter.connect(&log);
    filter.init();
    // The same filter takes both states, so edges left over from the first round would show up as
    // extra pairs in the second.
    for (int round = 0; round < 2; ++round)
        EXPECT_TRUE(filter.put(n.state()));
    EXPECT_EQ(log.transitions(), (Texts{"pa qa", "pc qc", "-", "pa qa", "pc qc", "-"}));
}

TEST(TransitionFilter, ACommittedLocationRestrictsWhatMayMove)
{
    TestNetwork n;
    const auto a = n.channel("a");
    const auto b = n.channel("b", true);
    auto* p = n.process("P");
    auto* q = n.process("Q");
    auto* c = n.process("C");
    auto* p0 = n.location(p, "0");
    auto* q0 = n.location(q, "0");
    auto* c0 = n.location(c, "0", true);
    n.edge(p0, p0, 0, nullptr, nullptr, nullptr, "ptau");
    n.edge(p0, p0, a, nullptr, nullptr, nullptr, "pa");
    n.edge(q0, q0, -a, nullptr, nullptr, nullptr, "qa");
    n.edge(p0, p0, b, nullptr, nullptr, nullptr, "pb");
    n.edge(q0, q0, -b, nullptr, nullptr, nullptr, "qb");
    n.edge(c0, c0, 0, nullptr, nullptr, nullptr, "ctau");
    n.edge(c0, c0, -a, nullptr, nullptr, nullptr, "ca");
    n.edge(c0, c0, -b, nullptr, nullptr, nullptr, "cb");
    // Only what involves the committed process C survives; the broadcast joins C.
    EXPECT_EQ(transitionsOf(n, n.state()), (Texts{"ctau", "pa ca", "pb qb cb", "-"}));
}

TEST(TransitionFilter, AStateWithoutEnabledEdgesGivesOnlyTheEndMarkerAndItsAnswer)
{
    TestNetwork n;
    auto* p = n.process("P");
    n.location(p, "0");
    pipeline::TransitionFilter filter;
    // The log answers false, so a put that returned a fixed true would be noticed.
    SuccessorLog log(n, false);
    filter.setProperty(pipeline::key::SYSTEM, n.system.get());
    filter.connect(&log);
    filter.init();
    EXPECT_FALSE(filter.put(n.state()));
    EXPECT_EQ(log.transitions(), (Texts{"-"}));
}

TEST(TransitionFilter, CombinationOverflowNamesTheChannelAndReturnsTheState)
{
    TestNetwork n;
    const auto b = n.channel("wide", true);
    auto* sender = n.process("S");
    auto* s0 = n.location(sender, "0");
    n.edge(s0, s0, b);
    // Each process offers 2 receivers, and the limit is 2^32-1. With 31 processes the product
    // would be 2^31 and pass the check.
    for (int i = 0; i < 32; ++i) {  // 2^32 combinations: one too many
        auto* p = n.process("R" + std::to_string(i));
        auto* l = n.location(p, "0");
        n.edge(l, l, -b);
        n.edge(l, l, -b);
    }
    pipeline::TransitionFilter filter;
    SuccessorLog log(n);
    log.keepStates = false;
    filter.setProperty(pipeline::key::SYSTEM, n.system.get());
    filter.connect(&log);
    filter.init();
    SymbolicState* state = n.state();
    // Measured after the state was taken, so a single release during the failing put shows as
    // exactly one more.
    const std::size_t pooled = n.poolSize();
    try {
        filter.put(state);
        FAIL() << "no overflow";
    } catch (const SuccessorException& e) {
        EXPECT_STREQ(e.what(), "$Combinatorial_explosion_caused_overflow");
        EXPECT_EQ(e.getTransition(), "wide");
        EXPECT_FALSE(e.getState().empty());
    }
    EXPECT_EQ(n.poolSize(), pooled + 1);
    // The overflow is found before the first combination goes out, and the exception also skips
    // the end marker, so the log stays empty.
    EXPECT_TRUE(log.entries.empty());
}

TEST(CSPTransitionFilter, AListedProcessThatCannotTakePartBlocksTheChannel)
{
    TestNetwork n;
    const auto a = n.channel("a");
    const auto solo = n.channel("solo");
    auto* p = n.process("P");
    auto* q = n.process("Q");
    auto* r = n.process("R");
    for (auto* process : {p, q, r})
        process->markCspChannel(*n.system, static_cast<std::uint32_t>(a));
    // Only P lists this channel, so it is not shared between two processes and its edge moves like
    // a lone one.
    p->markCspChannel(*n.system, static_cast<std::uint32_t>(solo));
    auto* p0 = n.location(p, "0");
    auto* q0 = n.location(q, "0");
    auto* r0 = n.location(r, "0");
    n.edge(p0, p0, a, nullptr, nullptr, nullptr, "pa");
    n.edge(q0, q0, a, nullptr, nullptr, nullptr, "qa1");
    n.edge(q0, q0, a, nullptr, nullptr, nullptr, "qa2");
    n.edge(p0, p0, solo, nullptr, nullptr, nullptr, "psolo");
    Edge* ra = n.edge(r0, r0, a, constant(0), nullptr, nullptr, "ra");
    // R lists a but its edge is disabled: a is blocked; solo has one lister: taken alone.
    EXPECT_EQ(transitionsOf<pipeline::CSPTransitionFilter>(n, n.state()), (Texts{"psolo", "-"}));
    // Without a guard the edge of R is enabled and every lister of the channel can take part. The
    // lone psolo still comes first because it is emitted during the scan; the combinations follow
    // with 1 * 2 * 1 = 2 choices.
    ra->guard = nullptr;
    EXPECT_EQ(transitionsOf<pipeline::CSPTransitionFilter>(n, n.state()),
              (Texts{"psolo", "pa qa1 ra", "pa qa2 ra", "-"}));
}

}  // namespace
