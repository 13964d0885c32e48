/*
 * Checks how enabled edges with their delay windows are combined into whole transitions, and how
 * those are then cut by urgent synchronisations, committed processes, priorities and invariants.
 * The fixture supplies a small network of self-loops; a test adds channels and edges, then takes
 * the initial state, and either feeds hand-written windows to one step or runs the whole
 * computation. Hand-written windows need not agree with any guard, so a single step can be tested
 * apart from the trace generator. Results are compared by index, which makes the order of the
 * options part of what is expected, and window ends are compared exactly, open or closed.
 */
#include "simulator/concrete_options.h"

#include "model/system/edge_vector.h"
#include "simulator/test_network.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace simulator::testing;

// Expected as maxDelay when nothing limits the delay.
constexpr double inf = std::numeric_limits<double>::infinity();

// Processes S, R1, R2, I, each in one location (L0) with a self-loop per edge asked for.
struct Options : ::testing::Test
{
    Options()
    {
        for (const char* name : {"S", "R1", "R2", "I"}) {
            Process& p = net.process(name);
            locations.push_back(&net.location(p, "L0"));
        }
    }

    // Adds a new self-loop at each call, so calling it twice with the same arguments gives two
    // distinct edges of one process. The sign of sync sets the role: c sends on channel c, -c
    // receives on it, and 0 makes the edge internal.
    Edge& loop(std::size_t process, std::int32_t sync)
    {
        return net.edge(*net.system->getProcess(process), *locations[process], *locations[process], sync);
    }

    // Builds the expected edge vector of a transition. Interning yields one pointer per sequence,
    // so EXPECT_EQ on the pointers compares whole transitions; the order counts, with the sending
    // or internal edge first.
    const Edge* const* vec(std::vector<const Edge*> edges)
    {
        // The call below passes only a pointer without a length, so the null marks the end of the
        // sequence.
        edges.push_back(nullptr);
        return internEdgeVector(edges.data());
    }

    Network net;
    // Index i holds the L0 of process i. Tests change invariants and the committed flag through
    // these pointers.
    std::vector<Location*> locations;
};

TEST_F(Options, BroadcastCombinesExactlyTheReceiversEnabledTogether)
{
    // The second argument makes a channel urgent, the third makes it broadcast.
    const std::int32_t c = net.channel("c", false, true);
    Edge& s = loop(0, c);
    Edge& r1 = loop(1, -c);
    Edge& r2 = loop(2, -c);
    ConcreteState state = net.initialState();
    // The receivers' ends split the sender's [0, 10] into stretches with a constant set of
    // receivers: none before 2, R1 from 2, both from 4 to 5, R2 after 5 up to 8, none after 8.
    const std::vector<EdgeWindows> entries{{&s, {{0, 10}}, false}, {&r1, {{2, 5}}, false}, {&r2, {{4, 8}}, false}};
    const auto options = buildConcreteOptions(*net.system, entries, state);
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(options[0].edges, vec({&s, &r1}));
    // The end is open because at exactly 4 R2 is enabled too and has to join, so delay 4 belongs
    // to the next option.
    EXPECT_EQ(options[0].windows, (WindowList{{2, below(4.0)}}));
    EXPECT_EQ(options[1].edges, vec({&s, &r1, &r2}));
    EXPECT_EQ(options[1].windows, (WindowList{{4, 5}}));
    EXPECT_EQ(options[2].edges, vec({&s, &r2}));
    EXPECT_EQ(options[2].windows, (WindowList{{above(5.0), 8}}));
    // The sender alone comes last although its first window starts at 0. Its two separate
    // stretches are one option with two windows, not two options.
    EXPECT_EQ(options[3].edges, vec({&s}));
    EXPECT_EQ(options[3].windows, (WindowList{{0, below(2.0)}, {above(8.0), 10}}));
}

TEST_F(Options, BroadcastTakesOneReceivingEdgeOfEachProcess)
{
    // R1 can receive on two edges at every delay, R2 on one within [2, 5]: R1 takes either.
    const std::int32_t c = net.channel("c", false, true);
    Edge& s = loop(0, c);
    Edge& r1a = loop(1, -c);
    Edge& r1b = loop(1, -c);
    Edge& r2 = loop(2, -c);
    ConcreteState state = net.initialState();
    const std::vector<EdgeWindows> entries{
        {&s, {{0, 10}}, false}, {&r1a, {{0, 10}}, false}, {&r1b, {{0, 10}}, false}, {&r2, {{2, 5}}, false}};
    const auto options = buildConcreteOptions(*net.system, entries, state);
    // The delays at which R2 cannot receive: [0, 10] without [2, 5]. R1 can receive at every one
    // of them, so there is no option for the sender alone.
    const WindowList outside{{0, below(2.0)}, {above(5.0), 10}};
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(options[0].edges, vec({&s, &r1a}));
    EXPECT_EQ(options[0].windows, outside);
    EXPECT_EQ(options[1].edges, vec({&s, &r1b}));
    EXPECT_EQ(options[1].windows, outside);
    // Within [2, 5] R2 must join, which leaves only the choice of R1's edge: two options, and none
    // holding both r1a and r1b.
    EXPECT_EQ(options[2].edges, vec({&s, &r1a, &r2}));
    EXPECT_EQ(options[2].windows, (WindowList{{2, 5}}));
    EXPECT_EQ(options[3].edges, vec({&s, &r1b, &r2}));
    EXPECT_EQ(options[3].windows, (WindowList{{2, 5}}));
}

TEST_F(Options, AReceiverJoinsOnlyTheChannelItNamesNow)
{
    // R's synchronisation may name either channel (an array indexed by a variable) and names
    // d now: it is no partner of c's sender, whether one-to-one or broadcast.
    for (const bool broadcast : {false, true}) {
        // A network of its own for each round, since the channels differ in kind between the
        // rounds.
        Network fresh;
        Process& ps = fresh.process("S");
        Location& ls = fresh.location(ps, "L0");
        Process& pr = fresh.process("R");
        Location& lr = fresh.location(pr, "L0");
        const std::int32_t c = fresh.channel("c", false, broadcast);
        const std::int32_t d = fresh.channel("d", false, broadcast);
        Edge& s = fresh.edge(ps, ls, ls, c);
        Edge& r = fresh.edge(pr, lr, lr, -d);
        // The set lists what the synchronisation could name, while the expression evaluates to -d.
        // Matching on the set alone would wrongly pair r with the sender on c.
        SyncIntervalSet either;
        either.insert(-c);
        either.insert(-d);
        r.setSync(constant(-d), either);
        ConcreteState state = fresh.initialState();
        const auto options = buildConcreteOptions(*fresh.system, {{&s, {{0, 1}}, false}, {&r, {{0, 1}}, false}}, state);
        // A one-to-one send without a partner is no transition, whereas a broadcast goes ahead
        // with its sender alone.
        ASSERT_EQ(options.size(), broadcast ? 1u : 0u) << broadcast;
        if (broadcast) {
            EXPECT_EQ(options[0].edges, vec({&s}));
        }
    }
}

TEST_F(Options, BroadcastWithoutReceiversIsTheSenderAlone)
{
    const std::int32_t c = net.channel("c", false, true);
    Edge& s = loop(0, c);
    ConcreteState state = net.initialState();
    const auto options = buildConcreteOptions(*net.system, {{&s, {{1, 3}}, false}}, state);
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0].edges, vec({&s}));
    EXPECT_EQ(options[0].windows, (WindowList{{1, 3}}));
}

TEST_F(Options, OneToOnePartnersShareTheirCommonDelays)
{
    const std::int32_t c = net.channel("c");
    Edge& internal = loop(3, 0);
    Edge& s = loop(0, c);
    Edge& r1 = loop(1, -c);
    Edge& r2 = loop(2, -c);
    // A second sender on c, in process I. Its [20, 30] meets neither receiver's window, both of
    // which end at 10, so it yields no option.
    Edge& lonely = loop(3, c);
    ConcreteState state = net.initialState();
    const std::vector<EdgeWindows> entries{{&internal, {{0, 1}}, false},
                                           {&s, {{0, 5}}, false},
                                           {&r1, {{3, 10}}, false},
                                           {&r2, {{5, 10}}, false},
                                           {&lonely, {{20, 30}}, false}};
    const auto options = buildConcreteOptions(*net.system, entries, state);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].edges, vec({&internal}));
    EXPECT_EQ(options[1].edges, vec({&s, &r1}));
    EXPECT_EQ(options[1].windows, (WindowList{{3, 5}}));
    EXPECT_EQ(options[2].edges, vec({&s, &r2}));
    // [0, 5] and [5, 10] share just the delay 5; a window of a single point still counts as an
    // overlap.
    EXPECT_EQ(options[2].windows, (WindowList{{5, 5}}));
}

TEST_F(Options, CommittedProcessesMustTakePart)
{
    const std::int32_t c = net.channel("c");
    locations[1]->committed = true;
    Edge& internal = loop(3, 0);
    Edge& s = loop(0, c);
    Edge& r1 = loop(1, -c);
    Edge& r2 = loop(2, -c);
    ConcreteState state = net.initialState();
    // The last field of an entry marks an edge of a committed process, here r1 only, in line with
    // the location set above.
    const std::vector<EdgeWindows> entries{
        {&internal, {{0, 0}}, false}, {&s, {{0, 0}}, false}, {&r1, {{0, 0}}, true}, {&r2, {{0, 0}}, false}};
    const auto options = buildConcreteOptions(*net.system, entries, state);
    ASSERT_EQ(options.size(), 1u);
    // One committed participant is enough: S is not committed, yet its send to R1 stays. The
    // internal edge and the send to R2 involve no committed process and go.
    EXPECT_EQ(options[0].edges, vec({&s, &r1}));
}

TEST_F(Options, AnUrgentSynchronisationForbidsDelaysPastItsFirstMoment)
{
    const std::int32_t u = net.channel("u", true);
    Edge& internal = loop(3, 0);
    Edge& s = loop(0, u);
    Edge& r = loop(1, -u);
    ConcreteState state = net.initialState();
    // The handshake on u is first possible at 3. The internal edge keeps [0, 2] and loses [4, 10],
    // and the handshake's own [3, 6] shrinks to the single delay 3.
    std::vector<ConcreteOption> options{{vec({&internal}), {{0, 2}, {4, 10}}}, {vec({&s, &r}), {{3, 6}}}};
    EXPECT_EQ(clipOptionsToForcedTime(*net.system, options, state), 3);
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].windows, (WindowList{{0, 2}}));
    EXPECT_EQ(options[1].windows, (WindowList{{3, 3}}));

    // Here the handshake is possible at once, so no delay past 0 remains. The internal edge,
    // enabled from 1 on, is left without a window and is dropped, which moves the handshake to
    // index 0.
    std::vector<ConcreteOption> now{{vec({&internal}), {{1, 2}}}, {vec({&s, &r}), {{0, 6}}}};
    EXPECT_EQ(clipOptionsToForcedTime(*net.system, now, state), 0);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].windows, (WindowList{{0, 0}}));
}

TEST_F(Options, WholeComputationFromAState)
{
    // x <= 5 in S's location; S's internal edge enabled from 2 on; nothing else moves.
    const std::uint32_t x = net.clock("x");
    locations[0]->setInvariant(atMost(x, 5), {});
    Edge& e = net.edge(*net.system->getProcess(0), *locations[0], *locations[0], 0, atLeast(x, 2));
    net.system->ganttCharts.push_back({"row", 1, {{constant(1), constant(7)}}});
    ConcreteState state = net.initialState();
    TraceGenerator generator(*net.system, {});
    const ConcreteOptions result = computeConcreteOptions(state, generator, *net.system, 10);
    ASSERT_EQ(result.options.size(), 1u);
    EXPECT_EQ(result.options[0].edges, vec({&e}));
    // With x starting at 0, the guard x >= 2 gives the lower end and the invariant x <= 5 the
    // upper one; the look-ahead of 10 does not show.
    EXPECT_EQ(result.options[0].windows, (WindowList{{2, 5}}));
    EXPECT_EQ(result.maxDelay, 5);
    EXPECT_EQ(result.gantt, (std::vector<GanttValue>{{1, 7}}));

    // An invariant that is constantly true bounds nothing, and with S's edges removed no option
    // remains: maxDelay is infinite even though the option list is empty.
    locations[0]->setInvariant(constant(1), {});
    net.system->getProcess(0)->outgoing.clear();
    const ConcreteOptions none = computeConcreteOptions(state, generator, *net.system, 10);
    EXPECT_TRUE(none.options.empty());
    EXPECT_EQ(none.maxDelay, inf);
}

TEST_F(Options, WindowsHoldOnlyDelaysAfterWhichTheTargetsInvariantsHold)
{
    // From A (x <= 5) into B (x <= 1): keeping x, the edge can be taken up to delay 1;
    // resetting x, at every delay up to 5; into C (x <= 1, x >= 3 as a lower bound that only a
    // later delay meets), from 3 on.
    const std::uint32_t x = net.clock("x");
    Process& p = *net.system->getProcess(0);
    locations[0]->setInvariant(atMost(x, 5), {});
    Location& b = net.location(p, "B", atMost(x, 1));
    Location& c = net.location(p, "C", atLeast(x, 3));
    Edge& keep = net.edge(p, *locations[0], b);
    Edge& reset = net.edge(p, *locations[0], b);
    // The invariant of B is judged after the update, where x is 0 whatever the delay was. Only A's
    // own bound of 5 then limits this edge.
    reset.setUpdate(scripted([x](EvaluationContext& context) {
        context.setClock(x, 0);
        return 1;
    }));
    Edge& later = net.edge(p, *locations[0], c);
    ConcreteState state = net.initialState();
    TraceGenerator generator(*net.system, {});
    const ConcreteOptions result = computeConcreteOptions(state, generator, *net.system, 10);
    ASSERT_EQ(result.options.size(), 3u);
    EXPECT_EQ(result.options[0].edges, vec({&keep}));
    EXPECT_EQ(result.options[0].windows, (WindowList{{0, 1}}));
    EXPECT_EQ(result.options[1].edges, vec({&reset}));
    EXPECT_EQ(result.options[1].windows, (WindowList{{0, 5}}));
    EXPECT_EQ(result.options[2].edges, vec({&later}));
    EXPECT_EQ(result.options[2].windows, (WindowList{{3, 5}}));
    EXPECT_EQ(result.maxDelay, 5);
    // The states reached are computed without leaving the reset, or any delay, in the caller's
    // state.
    EXPECT_EQ(state.getClockValue(x), 0);

    // From x = 2 the edge into B keeping x is no step at all.
    state.getClockValues()[x] = 2;
    // With x at 2, A allows 3 more units of delay. The edge keep would enter B with x at least 2,
    // against x <= 1, so its option disappears.
    const ConcreteOptions from2 = computeConcreteOptions(state, generator, *net.system, 10);
    ASSERT_EQ(from2.options.size(), 2u);
    EXPECT_EQ(from2.options[0].edges, vec({&reset}));
    EXPECT_EQ(from2.options[1].edges, vec({&later}));
    // Windows are delays and not clock values: x reaches 3 after 1 unit and 5 after 3.
    EXPECT_EQ(from2.options[1].windows, (WindowList{{1, 3}}));
}

// Process priorities S < R1 < R2 < I (0, 1, 2, 3): a transition is offered only where none of
// higher priority is enabled; one that is blocked itself still blocks those below it.
TEST_F(Options, AProcessOfHigherPriorityBlocksWhereItsTransitionIsEnabled)
{
    for (std::uint64_t i = 0; i < 4; ++i)
        net.system->getProcess(i)->priority = static_cast<std::uint32_t>(i);
    // The priorities of the processes take effect only with this flag; the end of the test clears
    // it and keeps the same priorities.
    net.system->hasPriorities = true;
    Edge& low = loop(0, 0);
    Edge& middle = loop(1, 0);
    Edge& high = loop(2, 0);
    ConcreteState state = net.initialState();
    std::vector<ConcreteOption> options{
        {vec({&low}), {{0, 10}}}, {vec({&middle}), {{2, 5}}}, {vec({&high}), {{4, 6}}}};
    keepUnblocked(options, state, *net.system);
    ASSERT_EQ(options.size(), 3u);
    // Middle's [2, 5] and high's [4, 6] together remove [2, 6]. Both ends are closed, so the
    // remaining windows are open at 2 and at 6.
    EXPECT_EQ(options[0].windows, (WindowList{{0, below(2.0)}, {above(6.0), 10}}));
    EXPECT_EQ(options[1].windows, (WindowList{{2, below(4.0)}}));
    EXPECT_EQ(options[2].windows, (WindowList{{4, 6}}));

    // Blocked throughout, an option is dropped; without priorities nothing changes.
    std::vector<ConcreteOption> covered{{vec({&low}), {{3, 4}}}, {vec({&middle}), {{2, 5}}}};
    // [3, 4] lies wholly inside [2, 5], so low has no window left.
    keepUnblocked(covered, state, *net.system);
    ASSERT_EQ(covered.size(), 1u);
    EXPECT_EQ(covered[0].edges, vec({&middle}));
    net.system->hasPriorities = false;
    std::vector<ConcreteOption> plain{{vec({&low}), {{3, 4}}}, {vec({&middle}), {{2, 5}}}};
    keepUnblocked(plain, state, *net.system);
    EXPECT_EQ(plain.size(), 2u);
}

// A handshake counts the higher of its two processes, a broadcast its sender alone; channel
// levels decide before process priorities (chan priority a < b).
TEST_F(Options, ChannelsDecideFirstThenTheProcessesThatCount)
{
    const std::int32_t a = net.channel("a");
    const std::int32_t b = net.channel("b");
    const std::int32_t c = net.channel("c", false, true);
    // Puts b above a and leaves c unrelated to both. The relation is turned into channel levels by
    // setChannelPriorities, which therefore has to come after it.
    net.system->addPriorityRelation({a}, {b});
    std::string message;
    ASSERT_TRUE(net.system->setChannelPriorities(message)) << message;
    // R1 alone is raised, so any effect of process priorities below comes from a transition in
    // which R1 counts.
    net.system->getProcess(1)->priority = 1;
    net.system->hasPriorities = true;
    Edge& sendA = loop(0, a);
    Edge& receiveA = loop(1, -a);
    Edge& sendB = loop(0, b);
    Edge& receiveB = loop(2, -b);
    Edge& internal = loop(3, 0);
    Edge& broadcast = loop(0, c);
    Edge& receiveC = loop(1, -c);
    ConcreteState state = net.initialState();
    std::vector<ConcreteOption> options{{vec({&sendA, &receiveA}), {{0, 3}}},
                                        {vec({&sendB, &receiveB}), {{2, 5}}},
                                        {vec({&internal}), {{0, 10}}},
                                        {vec({&broadcast, &receiveC}), {{0, 10}}}};
    keepUnblocked(options, state, *net.system);
    ASSERT_EQ(options.size(), 4u);
    // b above a. The channels leave the others unordered: R1 (priority 1) lifts the handshake
    // on a above the internal edge of I and the broadcast of S (priority 0, R1 receiving it
    // counts nothing), while the handshake on b (priority 0) blocks neither.
    EXPECT_EQ(options[0].windows, (WindowList{{0, below(2.0)}}));
    EXPECT_EQ(options[1].windows, (WindowList{{2, 5}}));
    // The handshake on a is itself cut to delays before 2, yet it blocks over its given [0, 3],
    // because blocking goes by the windows before any cut. The handshake on b, enabled up to 5,
    // removes nothing after 3.
    EXPECT_EQ(options[2].windows, (WindowList{{above(3.0), 10}}));
    EXPECT_EQ(options[3].windows, (WindowList{{above(3.0), 10}}));
}

}  // namespace
