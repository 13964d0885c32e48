#include "simulator/trace_generator.h"

#include "model/system/edge_vector.h"
#include "pipeline/stub_strategy.h"
#include "simulator/test_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace simulator::testing;

constexpr double inf = std::numeric_limits<double>::infinity();

std::shared_ptr<Expression> resetClock(std::uint32_t clock)
{
    return scripted([clock](EvaluationContext& context) {
        context.setClock(clock, 0);
        return 1;
    });
}

struct Generator : ::testing::Test
{
    Generator() { x = net.clock("x"); }

    Process& process(const char* name) { return net.process(name); }

    Network net;
    std::uint32_t x;
};

// Processes whose edges are all plain (guards constant true, no synchronisation, no branch):
// bounded and strict invariants, an exit rate, several edges, no edge; the updates reset
// clocks. With `asWritten` every guard is a stand-in the edge table tests as written.
void buildRace(Network& net, bool asWritten)
{
    const std::uint32_t x = net.clock("x");
    const std::uint32_t y = net.clock("y");
    const auto add = [&](Process& p, Location& from, Location& to, std::uint32_t reset) {
        Edge& e = net.edge(p, from, to);
        e.setUpdate(resetClock(reset));
        if (asWritten)
            e.setGuards(scripted([](EvaluationContext&) { return 1; }), constant(1));
    };
    Process& p = net.process("P");
    Location& a = net.location(p, "A", atMost(x, 2));
    Location& b = net.location(p, "B", atMost(x, 3, true));
    add(p, a, b, x);
    add(p, a, a, x);
    add(p, b, a, x);
    Process& q = net.process("Q");
    Location& c = net.location(q, "C");
    c.exponentialRate = doubleValue(0.5);
    add(q, c, c, y);
    Process& r = net.process("R");
    net.location(r, "D");
    Process& s = net.process("S");
    Location& e = net.location(s, "E", atMost(y, 1.5));
    add(s, e, e, y);
}

// The steps of a run from the initial state: delays, winners, edges (by their number in
// their process) and clock values. `inRun`: in the run's state, where the clocks come from
// their anchors and the draws end at instants of the run (the ends recorded too); otherwise
// in a copy of it, which moves by plain sums.
std::string raceSteps(Network& net, int steps, bool inRun = false)
{
    TraceGenerator generator(*net.system, {});
    generator.random.seed(2024);
    ConcreteState copy = net.initialState();
    if (inRun)
        generator.resetForRun(copy);
    ConcreteState& state = inRun ? *generator.runState : copy;
    std::ostringstream out;
    out.precision(17);
    for (int k = 0; k < steps && !generator.failed; ++k) {
        const auto [timeOnly, delay] = generator.chooseDelay(state);
        out << (timeOnly ? "time " : "move ") << delay << " winner " << generator.winner;
        if (timeOnly)
            break;
        generator.advanceTime(state, delay);
        const Edge* edge = generator.chooseEdge(state);
        if (edge == nullptr)
            break;
        const auto& edges = edge->process->edges;
        for (std::size_t n = 0; n < edges.size(); ++n)
            if (edges[n].get() == edge)
                out << " edge " << edge->process->name << n;
        const bool alone = generator.movesAlone(edge);
        const std::vector<const Edge*>& transition = generator.collectTransition(state, edge);
        // An edge that moves alone is its transition by itself (the run loop then skips the
        // collection).
        if (alone) {
            EXPECT_EQ(transition, (std::vector<const Edge*>{edge, nullptr}));
        }
        out << " joined " << transition.size();
        ConcreteEvalContext context(&state);
        generator.fireTransition(state, context, transition.data());
        out << " clocks " << state.getClockValue(1) << " " << state.getClockValue(2);
        if (inRun)
            for (const ProcessDelay& entry : generator.processDelays)
                out << " end " << entry.end.hi << "+" << entry.end.lo;
        out << "\n";
    }
    out << (generator.failed ? generator.message : std::string("ok"));
    return out.str();
}

// Each edge (process name and number) was taken in the steps.
void expectTaken(const std::string& steps, std::initializer_list<const char*> edges)
{
    for (const char* edge : edges)
        EXPECT_NE(steps.find(std::string("edge ") + edge), std::string::npos) << edge;
}

TEST(GeneratorPlainEdges, DrawWhatTheGeneralPathDraws)
{
    Network plain;
    Network written;
    buildRace(plain, false);
    buildRace(written, true);
    EdgeTable table(*plain.system);
    EdgeTable writtenTable(*written.system);
    for (std::uint64_t i = 0; i < plain.system->processCount(); ++i)
        for (const Location* location : plain.system->getProcess(i)->locations) {
            EXPECT_TRUE(table.listing(*location).plain) << location->name;
            const Location* twin = written.system->getProcess(i)->locations[static_cast<std::size_t>(location->number)];
            EXPECT_EQ(writtenTable.listing(*twin).plain, twin->name == "D") << twin->name;
        }
    for (const bool inRun : {false, true}) {
        const std::string steps = raceSteps(plain, 400, inRun);
        EXPECT_EQ(steps, raceSteps(written, 400, inRun)) << inRun;
        expectTaken(steps, {"P0", "P1", "Q0", "S0"});
    }
}

// Plain processes whose invariants are single clock bounds. Written as clock comparisons of
// constant terms they take the quick draw below the bound; as stand-ins (`asWritten`) the
// delay context evaluates them. R shares P's clock and never resets it, so it meets its
// bound reached (the general path) as well as clock values below it.
void buildBoundedRace(Network& net, bool asWritten)
{
    const std::uint32_t x = net.clock("x");
    const std::uint32_t y = net.clock("y");
    const auto bound = [&](std::uint32_t clock, std::int32_t c, bool strict) -> std::shared_ptr<Expression> {
        if (asWritten)
            return atMost(clock, c, strict);
        return model::testing::clockTerm(static_cast<std::int32_t>(clock), 0, c, strict);
    };
    const auto add = [&](Process& p, Location& from, Location& to, bool reset, std::uint32_t clock) {
        Edge& e = net.edge(p, from, to);
        if (reset)
            e.setUpdate(resetClock(clock));
    };
    Process& p = net.process("P");
    Location& a = net.location(p, "A", bound(x, 2, false));
    Location& b = net.location(p, "B", bound(x, 3, true));
    add(p, a, b, true, x);
    add(p, a, a, true, x);
    add(p, b, a, true, x);
    Process& q = net.process("Q");
    Location& c = net.location(q, "C", bound(y, 1, true));
    add(q, c, c, true, y);
    Process& r = net.process("R");
    Location& e = net.location(r, "E", bound(x, 3, false));
    add(r, e, e, false, x);
}

TEST(GeneratorBoundedDelays, DrawWhatTheDelayContextDraws)
{
    Network quick;
    Network written;
    buildBoundedRace(quick, false);
    buildBoundedRace(written, true);
    // In a copy of a state the bounds are decided on the clocks' doubles; in the run's state
    // on their exact values, by both paths alike.
    for (const bool inRun : {false, true}) {
        const std::string steps = raceSteps(quick, 2000, inRun);
        EXPECT_EQ(steps, raceSteps(written, 2000, inRun)) << inRun;
        expectTaken(steps, {"P1", "P2", "Q0", "R0"});
    }
}

// The race as two passes: every invalid entry drawn by computeDelay, then pickWinner's
// scan. chooseDelay makes both in one pass and must agree with this in every draw.
std::pair<bool, double> raceInTwoPasses(TraceGenerator& generator, ConcreteState& state)
{
    const System& system = generator.getSystem();
    const std::uint64_t n = system.processCount();
    generator.processDelays.resize(n);
    bool committed = false;
    for (std::uint64_t i = 0; i < n; ++i) {
        const Location* location = state.getLocation(i);
        generator.processDelays[i].inCommitted = location != nullptr && location->committed;
        committed = committed || generator.processDelays[i].inCommitted;
    }
    generator.hybrid = system.needsIntegration;
    generator.rates.resize(system.clockCount(), 1.0);
    bool urgentNow = generator.strategy && generator.strategyChoice.edge != nullptr && generator.strategyChoice.delay == 0.0;
    generator.deadline = urgentNow ? 0.0 : inf;
    if (!committed) {
        if (generator.hasRateLists && generator.evaluateRatesInto(state, generator.rates))
            generator.hybrid = true;
        for (std::uint64_t i = 0; i < n; ++i) {
            ProcessDelay& entry = generator.processDelays[i];
            entry.sampleValid = entry.sampleValid && !generator.hybrid;
            if (entry.sampleValid) {
                urgentNow = entry.delay == 0.0;
            } else if (state.getLocation(i) != nullptr) {
                urgentNow = generator.computeDelay(state, i, urgentNow) || urgentNow;
                entry.sampleValid = !entry.pointwise;
            }
        }
    }
    generator.winner = generator.pickWinner(state, urgentNow, committed);
    if (generator.winner == -1)
        return {true, generator.deadline};
    return {false, generator.processDelays[static_cast<std::size_t>(generator.winner)].delay};
}

// A run of the network, its race made by chooseDelay or in two passes: every step's delay,
// winner, deadline and race entries, the edge taken, and the next random output at the end.
// With a strategy, its choice is asked before every race.
std::string raceRecord(Network& net, bool twoPasses, int steps, std::shared_ptr<StrategyInterface> strategy = nullptr)
{
    TraceGenerator generator(*net.system, {});
    generator.random.seed(77);
    generator.strategy = std::move(strategy);
    ConcreteState state = net.initialState();
    std::ostringstream out;
    out.precision(17);
    for (int k = 0; k < steps && !generator.failed; ++k) {
        generator.strategyChoice = generator.queryStrategy(state);
        const auto [timeOnly, delay] = twoPasses ? raceInTwoPasses(generator, state) : generator.chooseDelay(state);
        out << (timeOnly ? "time " : "move ") << delay << " winner " << generator.winner << " deadline "
            << generator.deadline << " entries";
        for (const ProcessDelay& entry : generator.processDelays)
            out << " " << entry.delay << (entry.hasEdge ? "e" : "") << (entry.sampleValid ? "v" : "");
        if (timeOnly) {
            if (!(delay < inf))
                break;
            generator.advanceTime(state, delay);
            out << "\n";
            continue;
        }
        generator.advanceTime(state, delay);
        const Edge* edge = generator.chooseEdge(state);
        if (edge == nullptr)
            break;
        out << " edge " << edge->process->name << "." << edge->source->name << "-" << edge->target->name;
        const std::vector<const Edge*>& transition = generator.collectTransition(state, edge);
        ConcreteEvalContext context(&state);
        generator.fireTransition(state, context, transition.data());
        out << "\n";
    }
    out << (generator.failed ? generator.message : std::string("ok")) << " next " << generator.random.intRange(0, 999);
    return out.str();
}

// Urgent and committed locations, strict and non-strict bounds, lower bounds on edges, an
// urgent channel whose send waits for its guard, a receiver, an exit rate, a clock rate.
void buildMixed(Network& net)
{
    const std::uint32_t x = net.clock("x");
    const std::uint32_t y = net.clock("y");
    const std::uint32_t z = net.clock("z");
    const std::int32_t c = net.channel("c", true);
    Process& p = net.process("P");
    Location& a = net.location(p, "A", atMost(x, 2));
    Location& u = net.location(p, "U", nullptr, false, true);
    Location& k = net.location(p, "K", nullptr, true);
    net.edge(p, a, u, 0, atLeast(x, 1));
    net.edge(p, u, k);
    net.edge(p, k, a).setUpdate(resetClock(x));
    Process& q = net.process("Q");
    Location& b = net.location(q, "B", atMost(y, 3, true));
    net.edge(q, b, b, 0, atLeast(y, 1, true)).setUpdate(resetClock(y));
    Process& r = net.process("R");
    Location& d = net.location(r, "D");
    d.exponentialRate = doubleValue(1.5);
    net.edge(r, d, d, c, atLeast(z, 2)).setUpdate(resetClock(z));
    Process& s = net.process("S");
    Location& e = net.location(s, "E", atMost(z, 4));
    net.edge(s, e, e, -c);
    e.rates.push_back({constant(static_cast<std::int32_t>(z)), doubleValue(2.0), 0});
}

// Two processes whose delays tie at 3 (a draw between them; the loser's delay, valid, is 0
// after the move) and one that never moves.
void buildTies(Network& net)
{
    const std::uint32_t x = net.clock("x");
    const std::uint32_t y = net.clock("y");
    for (const auto& [name, clock] : {std::pair{"P", x}, std::pair{"Q", y}}) {
        Process& p = net.process(name);
        Location& a = net.location(p, "A", atMost(clock, 3));
        net.edge(p, a, a, 0, atLeast(clock, 3)).setUpdate(resetClock(clock));
    }
    Process& idle = net.process("I");
    net.location(idle, "L");
}

// A strategy that proposes, in turn, nothing, P's first edge at once, after 1 and after 5.
class CyclingStrategy final : public pipeline::testing::StubStrategy
{
public:
    explicit CyclingStrategy(const System& system) : edge(system.getProcess(0)->edges.front().get()) {}

    bool isZoneStable() const override { return false; }
    StrategyChoice chooseAction(const ConcreteState&) override
    {
        static constexpr double delays[] = {-1.0, 0.0, 1.0, 5.0};
        const double delay = delays[turn++ % 4];
        return delay < 0.0 ? StrategyChoice{} : StrategyChoice{delay, edge};
    }

private:
    const Edge* edge;
    unsigned turn = 0;
};

TEST(GeneratorRace, OnePassDrawsAndPicksWhatTwoPassesDo)
{
    const std::vector<std::pair<const char*, void (*)(Network&)>> cases = {
        {"plain", [](Network& net) { buildRace(net, false); }},
        {"as written", [](Network& net) { buildRace(net, true); }},
        {"mixed", buildMixed},
        {"ties", buildTies},
        {"bounded", [](Network& net) { buildBoundedRace(net, false); }},
    };
    for (const auto& [name, build] : cases) {
        Network onePass;
        Network twoPasses;
        build(onePass);
        build(twoPasses);
        const std::string record = raceRecord(onePass, false, 300);
        EXPECT_EQ(record, raceRecord(twoPasses, true, 300)) << name;
        EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 300) << name << "\n" << record.substr(0, 2000);
        const std::string withStrategy = raceRecord(onePass, false, 300, std::make_shared<CyclingStrategy>(*onePass.system));
        EXPECT_EQ(withStrategy, raceRecord(twoPasses, true, 300, std::make_shared<CyclingStrategy>(*twoPasses.system)))
            << name;
        EXPECT_EQ(std::count(withStrategy.begin(), withStrategy.end(), '\n'), 300) << name << "\n" << withStrategy.substr(0, 2000);
    }
}

TEST_F(Generator, ProcessesTiedForTheEarliestMoveWinEqually)
{
    for (const char* name : {"P", "Q"}) {
        Process& p = process(name);
        Location& a = net.location(p, "A", atMost(x, 3));
        net.edge(p, a, a, 0, atLeast(x, 3));
    }
    RandomGenerator::setSeedCounter(11);
    int first = 0;
    for (int k = 0; k < 2000; ++k) {
        TraceGenerator generator(*net.system, {});
        ConcreteState state = net.initialState();
        const auto [timeOnly, delay] = generator.chooseDelay(state);
        ASSERT_FALSE(timeOnly);
        ASSERT_EQ(delay, 3);
        first += generator.winner == 0 ? 1 : 0;
    }
    EXPECT_NEAR(first / 2000.0, 0.5, 0.04);
}

TEST_F(Generator, ACommittedLocationDrawsNoDelaysAndOnlyCommittedProcessesCompete)
{
    Process& p = process("P");
    Location& c = net.location(p, "C", nullptr, true);
    net.edge(p, c, c);
    Process& q = process("Q");
    Location& a = net.location(q, "A");
    net.edge(q, a, a);
    TraceGenerator generator(*net.system, {});
    ConcreteState state = net.initialState();
    const auto [timeOnly, delay] = generator.chooseDelay(state);
    EXPECT_FALSE(timeOnly);
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(generator.winner, 0);
    EXPECT_FALSE(generator.processDelays[1].sampleValid);
}

TEST_F(Generator, NothingThatCanEverMoveLetsTimePassForever)
{
    Process& p = process("P");
    net.location(p, "A");
    TraceGenerator generator(*net.system, {});
    ConcreteState state = net.initialState();
    const auto [timeOnly, delay] = generator.chooseDelay(state);
    EXPECT_TRUE(timeOnly);
    EXPECT_EQ(delay, inf);
    EXPECT_EQ(generator.winner, -1);
    EXPECT_FALSE(generator.failed);
}

TEST_F(Generator, BranchWeightsAllZeroAreReportedAndTheLastBranchTaken)
{
    Process& p = process("P");
    Location& a = net.location(p, "A", atMost(x, 1));
    Location& b = net.location(p, "B");
    Edge& first = net.edge(p, a, b);
    Edge& last = net.edge(p, a, a);
    for (Edge* e : {&first, &last}) {
        e->branchGroup = 1;
        e->setProbability(constant(0));
    }
    TraceGenerator generator(*net.system, {});
    ConcreteState state = net.initialState();
    generator.chooseDelay(state);
    EXPECT_EQ(generator.chooseEdge(state), &last);
    EXPECT_TRUE(generator.failed);
    EXPECT_NE(generator.message.find("sum of weights on branching edges"), std::string::npos);
}

TEST_F(Generator, BranchesAreChosenByWeight)
{
    Process& p = process("P");
    Location& a = net.location(p, "A", atMost(x, 1));
    Edge& light = net.edge(p, a, a);
    Edge& heavy = net.edge(p, a, a);
    light.branchGroup = heavy.branchGroup = 1;
    light.setProbability(constant(1));
    heavy.setProbability(constant(3));
    TraceGenerator generator(*net.system, {});
    int heavyCount = 0;
    for (int k = 0; k < 4000; ++k) {
        ConcreteState state = net.initialState();
        generator.chooseDelay(state);
        heavyCount += generator.chooseEdge(state) == &heavy ? 1 : 0;
    }
    EXPECT_NEAR(heavyCount / 4000.0, 0.75, 0.03);
}

TEST_F(Generator, ReceiversJoinASendOnePerProcess)
{
    const std::int32_t c = net.channel("c", false, true);
    Process& s = process("S");
    Location& ls = net.location(s, "L");
    Edge& send = net.edge(s, ls, ls, c);
    Process& r = process("R");
    Location& lr = net.location(r, "L");
    Edge& receive = net.edge(r, lr, lr, -c);
    Process& u = process("U");
    Location& lu = net.location(u, "L");
    Edge& uncontrollable = net.edge(u, lu, lu, -c);
    uncontrollable.controllable = false;

    TraceGenerator generator(*net.system, {});
    ConcreteState state = net.initialState();
    EXPECT_EQ(generator.collectTransition(state, &send), (std::vector<const Edge*>{&send, &receive, nullptr}));
    send.controllable = false;
    EXPECT_EQ(generator.collectTransition(state, &send),
              (std::vector<const Edge*>{&send, &receive, &uncontrollable, nullptr}));
    EXPECT_FALSE(generator.failed);

    net.edge(r, lr, lr, -c);  // a second enabled receiver in R
    EXPECT_EQ(generator.collectTransition(state, &send), (std::vector<const Edge*>{nullptr}));
    EXPECT_TRUE(generator.failed);
    EXPECT_NE(generator.message.find("Location R.L"), std::string::npos);
    EXPECT_NE(generator.message.find("violates input determinism."), std::string::npos);
}

TEST_F(Generator, AClockShowsTheDelaysThatPassedRoundedOnce)
{
    Process& p = process("P");
    net.location(p, "A");
    TraceGenerator generator(*net.system, {});
    // A state that is not the run's (a client's copy) moves by plain sums: a delay that ends
    // a model's difference short of a whole number ends there.
    ConcreteState copy = net.initialState();
    generator.advanceTime(copy, 1 - 1.5e-9);
    EXPECT_EQ(copy.getClockValue(x), 1 - 1.5e-9);
    generator.advanceTime(copy, 0.5);
    EXPECT_EQ(copy.getClockValue(x), (1 - 1.5e-9) + 0.5);
    // In the run, ten delays of 0.1 let 1.0000000000000000555 pass (the double 0.1 is a hair
    // above a tenth; plain sums make 0.9999999999999999): the clock shows 1, and the run's
    // time, which keeps the hair, is one instant with 1.
    generator.resetForRun(net.initialState());
    ConcreteState& tenths = *generator.runState;
    for (int k = 0; k < 10; ++k)
        generator.advanceTime(tenths, 0.1);
    EXPECT_EQ(tenths.getClockValue(x), 1.0);
    EXPECT_EQ(tenths.getClockValue(net.system->timeClockIndex), 1.0);
    EXPECT_EQ(base::roundedDifference(generator.instants.now(), 1.0), std::fma(0.1, 10.0, -1.0));
    EXPECT_TRUE(base::RunInstants::oneInstant(generator.instants.now(), 1.0));
    // Halves add up exactly.
    generator.resetForRun(net.initialState());
    for (int k = 0; k < 10; ++k)
        generator.advanceTime(*generator.runState, 0.5);
    EXPECT_EQ(generator.runState->getClockValue(x), 5.0);
    EXPECT_TRUE(generator.instants.now() == base::DoubleDouble(5.0));

    ConcreteState client = net.initialState();
    generator.delayBy(client, 1 - 0.5e-10);
    EXPECT_EQ(client.getClockValue(x), 1);
    ConcreteState outside = net.initialState();
    generator.delayBy(outside, 1 - 1.5e-10);
    EXPECT_EQ(outside.getClockValue(x), 1 - 1.5e-10);
}

TEST_F(Generator, AClockSetDuringARunShowsTheTimeSinceItWasSet)
{
    // z stands at 10^15 + 0.5, where a plain sum with 0.1 rounds by up to 1/16. y is set after
    // seven delays of 0.1 and shows exactly the delays since (three of 0.1, then 0.699),
    // rounded once; x, never set, shows the time; after y is set again, ten delays of 0.1
    // show as 1 on y. A new run starts every clock afresh. A copy of the run's state moves
    // by plain sums.
    using Quad = __float128;
    const std::uint32_t y = net.clock("y");
    const std::uint32_t z = net.clock("z");
    const std::uint32_t time = net.system->timeClockIndex;
    Process& p = process("P");
    net.location(p, "A");
    TraceGenerator generator(*net.system, {});
    ConcreteState initial = net.initialState();
    initial.setClockDouble(z, nullptr, 1e15 + 0.5);
    for (int run = 0; run < 2; ++run) {
        generator.resetForRun(initial);
        ConcreteState& state = *generator.runState;
        Quad elapsed = 0;
        for (int k = 0; k < 7; ++k) {
            generator.advanceTime(state, 0.1);
            elapsed += static_cast<Quad>(0.1);
        }
        state.setClock(y, 0);
        Quad sinceY = 0;
        for (int k = 0; k < 3; ++k) {
            generator.advanceTime(state, 0.1);
            elapsed += static_cast<Quad>(0.1);
            sinceY += static_cast<Quad>(0.1);
        }
        EXPECT_EQ(state.getClockValue(x), 1.0);
        EXPECT_EQ(state.getClockValue(time), 1.0);
        EXPECT_EQ(state.getClockValue(y), static_cast<double>(sinceY));
        generator.advanceTime(state, 0.7 - 1e-3);
        elapsed += static_cast<Quad>(0.7 - 1e-3);
        sinceY += static_cast<Quad>(0.7 - 1e-3);
        EXPECT_EQ(state.getClockValue(y), static_cast<double>(sinceY));
        EXPECT_EQ(state.getClockValue(x), static_cast<double>(elapsed));
        EXPECT_EQ(state.getClockValue(x), state.getClockValue(time));
        EXPECT_EQ(state.getClockValue(z), static_cast<double>(elapsed + static_cast<Quad>(1e15 + 0.5)));
        state.setClock(y, 0);
        for (int k = 0; k < 10; ++k)
            generator.advanceTime(state, 0.1);
        EXPECT_EQ(state.getClockValue(y), 1.0);
        EXPECT_EQ(state.getClockValue(x), state.getClockValue(time));
    }
    ConcreteState copy(*generator.runState);
    copy.setClock(y, 0);
    generator.advanceTime(copy, 1 - 1e-3);
    EXPECT_EQ(copy.getClockValue(y), 1 - 1e-3);
}

TEST(GeneratorClocks, EveryClockMovesAtItsRateToItsExactValue)
{
    // Clocks at the rates of a rate list (1, 2, 3, 10, 1/2, 1/4, -1, 0 and 1/3), from values
    // of every kind, an odd and an even number of them, some past the list (at rate 1): each
    // shows its start plus its rate times the time that passed, rounded once (the exact value
    // taken in quadruple precision), after every delay of a long run, with the vector move
    // and with the baseline's.
    using Quad = __float128;
    const std::vector<double> starts = {0.25, 3 - 2.5e-9, 0.30000000000000004, 1e9 + 0.5, 2 - 1e-9, 0.0,
                                        5.75, 6 + 2.5e-9, 0.7, 1e-3, 12.0};
    const std::vector<double> listed = {1, 2, 3, 10, 0.5, 0.25, -1, 0, 1.0 / 3.0};
    for (const std::size_t clockCount : {10, 11}) {
        for (const bool baseline : {false, true}) {
            base::RunInstants::forceBaseline(baseline);
            Network net;
            std::vector<std::uint32_t> clocks;
            for (std::size_t k = 0; k < clockCount; ++k)
                clocks.push_back(net.clock("x" + std::to_string(k)));
            Location& a = net.location(net.process("P"), "A");
            for (std::size_t k = 0; k < listed.size(); ++k)
                a.rates.push_back({constant(static_cast<std::int32_t>(clocks[k])), doubleValue(listed[k]), 0});
            TraceGenerator generator(*net.system, {});
            ConcreteState initial = net.initialState();
            for (std::size_t k = 0; k < clockCount; ++k)
                initial.setClockDouble(clocks[k], nullptr, starts[k]);
            generator.resetForRun(initial);
            ConcreteState& state = *generator.runState;
            // The race reads the rates (nothing ever moves: an endless delay).
            const auto [timeOnly, endless] = generator.chooseDelay(state);
            ASSERT_TRUE(timeOnly && endless == inf);
            Quad elapsed = 0;
            std::mt19937_64 random(3);
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            for (int step = 0; step < 2000; ++step) {
                const double d = step % 3 == 0 ? 0.1 : step % 3 == 1 ? 1e3 * unit(random) : unit(random);
                generator.advanceTime(state, d);
                elapsed += static_cast<Quad>(d);
                for (std::size_t k = 0; k < clockCount; ++k) {
                    const Quad rate = k < listed.size() ? static_cast<Quad>(listed[k]) : 1;
                    const double expected = static_cast<double>(static_cast<Quad>(starts[k]) + rate * elapsed);
                    ASSERT_EQ(state.getClockValue(clocks[k]), expected)
                        << "clock " << k << " of " << clockCount << " at step " << step << (baseline ? ", baseline" : "");
                }
            }
        }
    }
    base::RunInstants::forceBaseline(false);
}

TEST_F(Generator, ClientTransitionsAreChecked)
{
    Process& p = process("P");
    Location& a = net.location(p, "A");
    Location& b = net.location(p, "B", atMost(x, 2.2));
    Edge& guarded = net.edge(p, a, b, 0, atLeast(x, 2));
    guarded.setTexts(std::make_shared<const EdgeTexts>(EdgeTexts{TIRNA::expression_t::createConstant(7), {}, {}, {}, {}}));
    Edge& fromB = net.edge(p, b, a);
    TraceGenerator generator(*net.system, {});
    ConcreteState state = net.initialState();

    const Edge* none[] = {nullptr};
    generator.applyTransition(state, internEdgeVector(none));
    EXPECT_EQ(state.getLocation(0), &a);

    const Edge* wrongSource[] = {&fromB, nullptr};
    try {
        generator.applyTransition(state, wrongSource);
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Tried to move from location not in state for process P. Current location: A, "
                                   "Edge origin location: B");
    }
    const Edge* early[] = {&guarded, nullptr};
    try {
        generator.applyTransition(state, early);
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Transition guard '7' on edge going from 'A' to 'B' in process 'P' not satisfied");
    }
    try {
        generator.delayAndApply(state, early, 2.5);
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Invariant not satisfied");
    }
    state.getClockValues()[x] = 0;
    state.setLocation(0, &a);
    generator.delayAndApply(state, early, 2);
    EXPECT_EQ(state.getLocation(0), &b);
}

TEST_F(Generator, ARunMovesWithinTheWindowsAndKeepsOtherProcessesDraws)
{
    // P: A (x <= 2) --x >= 1, x := 0--> A. Q: B (y <= 1000) --y >= 999--> B.
    Process& p = process("P");
    Location& a = net.location(p, "A", atMost(x, 2));
    Edge& loop = net.edge(p, a, a, 0, atLeast(x, 1));
    loop.setUpdate(resetClock(x));
    const std::uint32_t y = net.clock("y");
    Process& q = process("Q");
    Location& b = net.location(q, "B", atMost(y, 1000));
    net.edge(q, b, b, 0, atLeast(y, 999));

    TraceGenerator generator(*net.system, {});
    generator.resetForRun(net.initialState());
    ConcreteState& state = *generator.runState;
    double drawnForQ = -1;
    for (int k = 0; k < 200; ++k) {
        generator.strategyChoice = generator.queryStrategy(state);
        const auto [timeOnly, delay] = generator.chooseDelay(state);
        ASSERT_FALSE(timeOnly);
        ASSERT_FALSE(generator.failed);
        ASSERT_EQ(generator.winner, 0);
        ASSERT_GE(state.getClockValue(x) + delay, 1);
        ASSERT_LE(state.getClockValue(x) + delay, 2);
        if (drawnForQ < 0)
            drawnForQ = generator.processDelays[1].delay;
        generator.advanceTime(state, delay);
        ASSERT_NEAR(generator.processDelays[1].delay, drawnForQ - state.getClockValue(y), 1e-9);
        const Edge* edge = generator.chooseEdge(state);
        ASSERT_EQ(edge, &loop);
        const auto& transition = generator.collectTransition(state, edge);
        ConcreteEvalContext context(&state);
        generator.fireTransition(state, context, transition.data());
        ASSERT_FALSE(generator.failed);
        EXPECT_EQ(state.getClockValue(x), 0);
    }
    // Q's delay was drawn once and only counted down since.
    EXPECT_TRUE(generator.processDelays[1].sampleValid);
    EXPECT_GE(drawnForQ, 999);
}

// P: A (y <= c) --y >= c, y := 0--> A, for periods whose steps do not add up to them. A run
// whose delays are let pass in discretisation steps, or whose clocks were moved by another
// process's delays since its delay was drawn, still finds its edge open where the delay ends.
TEST_F(Generator, ADelayLetPassInStepsEndsWhereItWasDrawnToEnd)
{
    for (const double period : {0.5, 0.7, 2.5}) {
        for (const double part : {0.1, 0.01, 0.001}) {
            Network periodic;
            const std::uint32_t y = periodic.clock("y");
            Process& p = periodic.process("P");
            Location& a = periodic.location(p, "A", atMost(y, period));
            Edge& loop = periodic.edge(p, a, a, 0, atLeast(y, period));
            loop.setUpdate(resetClock(y));
            TraceGenerator generator(*periodic.system, {});
            generator.resetForRun(periodic.initialState());
            ConcreteState& state = *generator.runState;
            for (int round = 0; round < 3; ++round) {
                for (;;) {
                    const auto [timeOnly, chosen] = generator.chooseDelay(state);
                    ASSERT_FALSE(timeOnly || generator.failed);
                    const double d = std::min(chosen, part);
                    generator.advanceTime(state, d);
                    if (d == chosen)
                        break;
                }
                EXPECT_EQ(state.getClockValue(y), period) << period << " in steps of " << part;
                EXPECT_EQ(generator.processDelays[0].delay, 0.0);
                const Edge* edge = generator.chooseEdge(state);
                ASSERT_EQ(edge, &loop) << period << " in steps of " << part << ": " << generator.message;
                ConcreteEvalContext context(&state);
                generator.fireTransition(state, context, generator.collectTransition(state, edge).data());
            }
        }
    }
}

TEST_F(Generator, AClockReachesItsInvariantsBoundAndNeverPassesItWhateverOtherProcessesDo)
{
    // P loops every c (y <= c, y >= c, y reset) while R loops after exponential delays and
    // resets its own clock: P's delays are cut by R's moves, whose sums round.
    for (const double period : {0.3, 0.45, 0.6, 0.9, 1.3, 3.3}) {
        Network pair;
        const std::uint32_t y = pair.clock("y");
        const std::uint32_t z = pair.clock("z");
        Process& p = pair.process("P");
        Location& a = pair.location(p, "A", atMost(y, period));
        pair.edge(p, a, a, 0, atLeast(y, period)).setUpdate(resetClock(y));
        Process& r = pair.process("R");
        Location& b = pair.location(r, "B");
        b.exponentialRate = doubleValue(3);
        pair.edge(r, b, b).setUpdate(resetClock(z));
        TraceGenerator generator(*pair.system, {});
        generator.random.seed(7);
        generator.resetForRun(pair.initialState());
        ConcreteState& state = *generator.runState;
        int loops = 0;
        for (int step = 0; step < 400; ++step) {
            const auto [timeOnly, delay] = generator.chooseDelay(state);
            ASSERT_FALSE(timeOnly || generator.failed) << generator.message;
            generator.advanceTime(state, delay);
            ASSERT_LE(state.getClockValue(y), period) << period << " at step " << step;
            const Edge* edge = generator.chooseEdge(state);
            ASSERT_NE(edge, nullptr) << period << ": " << generator.message;
            // P's drawn delay ended on its bound: its clock stands on it, not a rounding
            // step short of it or past it.
            if (edge->process == &p) {
                ASSERT_EQ(state.getClockValue(y), period) << period << " at step " << step;
                ++loops;
            }
            ConcreteEvalContext context(&state);
            generator.fireTransition(state, context, generator.collectTransition(state, edge).data());
        }
        EXPECT_GT(loops, 10) << period;
    }
}

TEST_F(Generator, AClockStandsOnTheValueItsOwnInstantsGiveWhereADelayEndsOnItsBound)
{
    // P resets y at x = 0.5 and leaves B at x = 3, so y is 2.5 there, exact in binary. Beside
    // P, R loops every 0.1 or after exponential delays: y's sums add up R's cuts, which round,
    // yet y stands on 2.5 where P's delay ends on its bound.
    for (const bool exponential : {false, true}) {
        Network pair;
        const std::uint32_t x = pair.clock("x");
        const std::uint32_t y = pair.clock("y");
        const std::uint32_t z = pair.clock("z");
        Process& p = pair.process("P");
        Location& a = pair.location(p, "A", atMost(x, 0.5));
        Location& b = pair.location(p, "B", atMost(x, 3));
        Location& c = pair.location(p, "C");
        pair.edge(p, a, b, 0, atLeast(x, 0.5)).setUpdate(resetClock(y));
        const Edge& leave = pair.edge(p, b, c, 0, atLeast(x, 3));
        Process& r = pair.process("R");
        Location& loop = pair.location(r, "L", exponential ? nullptr : atMost(z, 0.1));
        if (exponential)
            loop.exponentialRate = doubleValue(3);
        pair.edge(r, loop, loop, 0, exponential ? nullptr : atLeast(z, 0.1)).setUpdate(resetClock(z));
        for (const std::uint64_t seed : {1, 2, 3, 4}) {
            TraceGenerator generator(*pair.system, {});
            generator.random.seed(seed);
            generator.resetForRun(pair.initialState());
            ConcreteState& state = *generator.runState;
            const Edge* edge = nullptr;
            for (int step = 0; step < 1000 && edge != &leave; ++step) {
                const auto [timeOnly, delay] = generator.chooseDelay(state);
                ASSERT_FALSE(timeOnly || generator.failed) << generator.message;
                generator.advanceTime(state, delay);
                edge = generator.chooseEdge(state);
                ASSERT_NE(edge, nullptr) << generator.message;
                if (edge == &leave)
                    break;
                ConcreteEvalContext context(&state);
                generator.fireTransition(state, context, generator.collectTransition(state, edge).data());
            }
            ASSERT_EQ(edge, &leave);
            EXPECT_EQ(state.getClockValue(x), 3.0) << exponential << " seed " << seed;
            EXPECT_EQ(state.getClockValue(y), 2.5) << exponential << " seed " << seed;
        }
    }
}

TEST_F(Generator, AMoveAtAnInstantAWholeNumberLiesNearIsTakenThere)
{
    // P must leave A at x == 1000.000000001 (or 10^9 + 1, 1000 + 2^-20): a delay that ends
    // there is not put on the whole number next to it, where the guard would not hold yet.
    for (const double bound : {1000.000000001, 1e9 + 1, 1000 + std::ldexp(1.0, -20), 0.999999999}) {
        Network single;
        const std::uint32_t clock = single.clock("x");
        Process& p = single.process("P");
        Location& a = single.location(p, "A", atMost(clock, bound));
        Location& b = single.location(p, "B");
        Edge& leave = single.edge(p, a, b, 0, atLeast(clock, bound));
        TraceGenerator generator(*single.system, {});
        generator.resetForRun(single.initialState());
        ConcreteState& state = *generator.runState;
        const auto [timeOnly, delay] = generator.chooseDelay(state);
        ASSERT_FALSE(timeOnly);
        generator.advanceTime(state, delay);
        EXPECT_EQ(state.getClockValue(clock), bound);
        EXPECT_EQ(generator.chooseEdge(state), &leave) << bound << ": " << generator.message;
        EXPECT_FALSE(generator.failed);
    }
}

TEST_F(Generator, EachProcessMovesAtTheInstantItsBoundNames)
{
    // P waits 3 (y <= 3, y >= 3) while Q loops (z <= c, z >= c, z reset). Every 0.25, Q's
    // twelfth move is at 3, exactly P's instant: no delay passes between them (whichever moves
    // first). Every 0.3, Q's tenth move is at ten times the double 0.3, 1.1e-16 before 3:
    // exactly that delay passes before P moves, and the time stands on 3 there. A period of
    // 0.3 + 2^-40 ends Q's tenth move 9.1e-12 after 3: P moves first.
    for (const double period : {0.25, 0.3, 0.3 + std::ldexp(1.0, -40)}) {
        Network pair;
        const std::uint32_t y = pair.clock("y");
        const std::uint32_t z = pair.clock("z");
        Process& p = pair.process("P");
        Location& a = pair.location(p, "A", atMost(y, 3));
        Location& done = pair.location(p, "B");
        pair.edge(p, a, done, 0, atLeast(y, 3));
        Process& q = pair.process("Q");
        Location& c = pair.location(q, "C", atMost(z, period));
        pair.edge(q, c, c, 0, atLeast(z, period)).setUpdate(resetClock(z));
        TraceGenerator generator(*pair.system, {});
        generator.resetForRun(pair.initialState());
        ConcreteState& state = *generator.runState;
        bool moved = false;
        double last = -1.0;
        int loops = 0;
        for (int step = 0; step < 14 && !moved; ++step) {
            const auto [timeOnly, delay] = generator.chooseDelay(state);
            ASSERT_FALSE(timeOnly || generator.failed) << generator.message;
            last = delay;
            generator.advanceTime(state, delay);
            const Edge* edge = generator.chooseEdge(state);
            ASSERT_NE(edge, nullptr) << generator.message;
            moved = edge->process == &p;
            loops += moved ? 0 : 1;
            if (moved) {
                EXPECT_TRUE(generator.instants.now() == base::DoubleDouble(3.0)) << period;
                EXPECT_EQ(state.getClockValue(y), 3.0) << period;
            }
            ConcreteEvalContext context(&state);
            generator.fireTransition(state, context, generator.collectTransition(state, edge).data());
        }
        EXPECT_TRUE(moved) << period;
        // (At 0.25 the tie is drawn: Q's twelfth move comes before P's or after it.)
        if (period == 0.25) {
            EXPECT_TRUE(loops == 11 || loops == 12) << loops;
        } else {
            EXPECT_EQ(loops, period == 0.3 ? 10 : 9) << period;
        }
        // (3 less ten times the double 0.3, exactly: what the product rounded away.)
        if (period == 0.3) {
            EXPECT_EQ(last, -std::fma(10.0, 0.3, -3.0));
        }
        if (period == 0.25 && loops == 12) {
            EXPECT_EQ(last, 0.0);
        }
    }
}

TEST_F(Generator, AGuardARoundingStepAheadIsReachedNotTimeLocked)
{
    // A delay let pass a unit in the last place short of the one drawn to reach the bound
    // leaves the clock a hair short of it: its edge opens a step ahead (one instant with now),
    // which the edge choice lets pass. So in the run's state and in a client's copy.
    Process& p = process("P");
    Location& a = net.location(p, "A", atMost(x, 0.7));
    Edge& loop = net.edge(p, a, a, 0, atLeast(x, 0.7));
    TraceGenerator generator(*net.system, {});
    generator.resetForRun(net.initialState());
    ConcreteState& state = *generator.runState;
    const auto [timeOnly, chosen] = generator.chooseDelay(state);
    ASSERT_FALSE(timeOnly);
    generator.advanceTime(state, std::nextafter(chosen, 0.0));
    ASSERT_LT(state.getClockValue(x), 0.7);
    EXPECT_EQ(generator.chooseEdge(state), &loop) << generator.message;
    EXPECT_FALSE(generator.failed);
    EXPECT_EQ(state.getClockValue(x), 0.7);
    ConcreteState copy = net.initialState();
    generator.chooseDelay(copy);
    generator.advanceTime(copy, std::nextafter(chosen, 0.0));
    ASSERT_LT(copy.getClockValue(x), 0.7);
    EXPECT_EQ(generator.chooseEdge(copy), &loop) << generator.message;
    EXPECT_FALSE(generator.failed);
    EXPECT_EQ(copy.getClockValue(x), 0.7);
    // A guard that is further away than rounding is a time-lock, as before.
    generator.resetForRun(net.initialState());
    generator.chooseDelay(*generator.runState);
    generator.advanceTime(*generator.runState, 0.5);
    EXPECT_EQ(generator.chooseEdge(*generator.runState), nullptr);
    EXPECT_TRUE(generator.failed);
}

// The invariant `invariant`, counting how often it is tested.
std::shared_ptr<Expression> counted(int& tests, std::shared_ptr<Expression> invariant)
{
    return scripted([&tests, invariant](EvaluationContext& context) {
        ++tests;
        return invariant->evaluate(context);
    });
}

TEST_F(Generator, TheInvariantPassAfterATransitionTestsWhatItMust)
{
    // P: A (x <= 2) --> B, the transition fired; Q: C (x <= 1000), which never moves (its
    // guard waits past any delay P draws). After a race that left every process in a location with local timing
    // and a valid draw, only the process that moved is tested; without that race, or when
    // Q's timing is not local, Q is tested too. A broken invariant of the mover is reported.
    struct Case
    {
        const char* name;
        bool raceFirst;
        bool otherLocal;
        bool moverHolds;
        int otherTests;
    };
    const Case cases[] = {
        {"after a race", true, true, true, 0},
        {"no race before", false, true, true, 1},
        {"timing not local", true, false, true, 1},
        {"mover broken after a race", true, true, false, 0},
        {"mover broken without a race", false, true, false, 1},
    };
    for (const Case& c : cases) {
        Network network;
        const std::uint32_t clock = network.clock("x");
        int moverTests = 0;
        int otherTests = 0;
        Process& p = network.process("P");
        Location& a = network.location(p, "A", atMost(clock, 2));
        Location& b = network.location(p, "B", counted(moverTests, c.moverHolds ? atMost(clock, 2) : constant(0)));
        Edge& move = network.edge(p, a, b);
        Process& q = network.process("Q");
        Location& other = network.location(q, "C", counted(otherTests, atMost(clock, 1000)));
        other.localTiming = c.otherLocal;
        network.edge(q, other, other, 0, atLeast(clock, 100));

        TraceGenerator generator(*network.system, {});
        generator.resetForRun(network.initialState());
        ConcreteState& state = *generator.runState;
        if (c.raceFirst) {
            const auto [timeOnly, delay] = generator.chooseDelay(state);
            ASSERT_FALSE(timeOnly) << c.name;
            ASSERT_EQ(generator.winner, 0) << c.name;
            generator.advanceTime(state, delay);
        }
        moverTests = 0;
        otherTests = 0;
        const Edge* transition[] = {&move, nullptr};
        ConcreteEvalContext context(&state);
        generator.fireTransition(state, context, transition);
        EXPECT_EQ(state.getLocation(0), &b) << c.name;
        // A broken invariant ends the pass at its process: Q, after P, is then not reached.
        EXPECT_EQ(moverTests, 1) << c.name;
        EXPECT_EQ(otherTests, c.moverHolds ? c.otherTests : 0) << c.name;
        EXPECT_EQ(generator.failed, !c.moverHolds) << c.name;
        if (!c.moverHolds) {
            EXPECT_NE(generator.message.find("violates model sanity"), std::string::npos) << c.name << ": " << generator.message;
        }
    }
}

}  // namespace

namespace {

// A strategy that always proposes the same edge after the same delay.
class FixedStrategy final : public pipeline::testing::StubStrategy
{
public:
    FixedStrategy(const Edge* edge, double delay) : choice{delay, edge} {}

    bool isZoneStable() const override { return false; }
    StrategyChoice chooseAction(const ConcreteState&) override { return choice; }

private:
    StrategyChoice choice;
};

// A network for random race tables: P0 to P3 wait below a clock bound of their own (P1's
// strict) on plain edges, so that their delays are drawn quickly; P4's location has no edge
// (its delay is its bound, it never moves); P5's has an exit rate and no invariant. The
// variants add what makes every race the full one: a committed location of P3 (answered, for
// the tables to start in), a rate list that doubles x0's rate, an urgent location for P5, a
// strategy. Each would change what a quick race that missed it makes.
Location* buildRaceTable(Network& net, const std::string& variant)
{
    Location* committed = nullptr;
    std::vector<std::uint32_t> clocks;
    for (const char* name : {"x0", "x1", "x2", "x3", "x4"})
        clocks.push_back(net.clock(name));
    for (int k = 0; k < 4; ++k) {
        Process& p = net.process("P" + std::to_string(k));
        const auto clock = static_cast<std::int32_t>(clocks[k]);
        Location& a = net.location(p, "A", model::testing::clockTerm(clock, 0, 2, k == 1));
        Location& b = net.location(p, "B", model::testing::clockTerm(clock, 0, 2, k == 1));
        net.edge(p, a, b).setUpdate(resetClock(clocks[k]));
        net.edge(p, a, a);
        net.edge(p, b, a).setUpdate(resetClock(clocks[k]));
        if (variant == "committed" && k == 3) {
            committed = &net.location(p, "K", nullptr, true);
            net.edge(p, *committed, a);
        }
    }
    Process& still = net.process("P4");
    net.location(still, "S", atMost(clocks[4], 1.5));
    Process& rated = net.process("P5");
    Location& e = net.location(rated, "E", nullptr, false, variant == "urgent");
    e.exponentialRate = doubleValue(2.0);
    net.edge(rated, e, e);
    if (variant == "rates")
        e.rates.push_back({constant(static_cast<std::int32_t>(clocks[0])), doubleValue(2.0), 0});
    return committed;
}

// What a race left: its result, the generator's winner, deadline, report and entries (in the
// run's state with their ends and the end proposed for the delay), and the next output of its
// random source.
std::string raceOutcome(TraceGenerator& generator, std::pair<bool, double> result, bool inRun = false)
{
    std::ostringstream out;
    out.precision(17);
    out << (result.first ? "time " : "move ") << result.second << " winner " << generator.winner << " deadline "
        << generator.deadline << " hybrid " << generator.hybrid << " strategy " << generator.strategyWon << " failed "
        << generator.failed << " " << generator.message << " entries";
    for (const ProcessDelay& entry : generator.processDelays) {
        out << " " << entry.delay << (entry.hasEdge ? "e" : "") << (entry.sampleValid ? "v" : "")
            << (entry.pointwise ? "p" : "") << (entry.inCommitted ? "c" : "");
        if (inRun)
            out << "@" << entry.end.hi << "+" << entry.end.lo;
    }
    if (inRun) {
        const base::DoubleDouble end = generator.instants.endOf(result.second);
        out << " ends " << end.hi << "+" << end.lo;
    }
    out << " next " << generator.random.intRange(0, 1000000);
    return out.str();
}

TEST(GeneratorRace, TheQuickRaceAfterALoneMoverMakesWhatTheFullRaceMakes)
{
    // Random tables as a lone move leaves them: every entry valid but the mover's, delays
    // that tie (also at 0 and at infinity), entries that cannot move, clocks at and past
    // their bounds, a mover that has left the network. The quick race and the full race,
    // each from the same table and the same seed, must agree in everything, and again in
    // the steps that follow (the quick race wherever a lone move keeps the shape).
    // Each in a copy of a state (moved by plain sums) and in the run's state (clocks from
    // their anchors, bounds decided on exact values, draws ending at instants of the run).
    const double delays[] = {0.0, 0.5, 1.0, 1.0, 1.5, inf, -0.0};
    const double clockValues[] = {0.0, 0.5, 1.5, 2.0, 2.5};
    for (const bool inRun : {false, true})
    for (const std::string variant : {"plain", "committed", "rates", "urgent", "strategy"}) {
        Network net;
        Location* const committed = buildRaceTable(net, variant);
        const std::uint64_t n = net.system->processCount();
        int quickWins = 0;
        int ties = 0;
        for (std::uint32_t trial = 1; trial <= 3000; ++trial) {
            std::mt19937 table(trial);
            const auto pick = [&table](std::uint32_t count) { return static_cast<std::uint32_t>(table() % count); };
            ConcreteState start = net.initialState();
            for (std::uint32_t clock = 1; clock <= 5; ++clock)
                start.setClockDouble(clock, nullptr, pick(3) == 0 ? clockValues[pick(5)] : pick(1000) / 1000.0);
            const std::uint64_t mover = pick(static_cast<std::uint32_t>(n));
            if (pick(50) == 0)
                start.setLocation(mover, nullptr);
            if (committed != nullptr && pick(3) == 0)
                start.setLocation(3, committed);
            std::vector<ProcessDelay> entries(n);
            for (std::uint64_t i = 0; i < n; ++i) {
                entries[i].delay = pick(4) == 0 ? pick(2000) / 1000.0 : delays[pick(7)];
                entries[i].hasEdge = pick(5) != 0;
                entries[i].sampleValid = i != mover;
            }
            ConcreteState quickCopy = start;
            ConcreteState fullCopy = start;
            TraceGenerator quick(*net.system, {});
            TraceGenerator full(*net.system, {});
            if (inRun) {
                // (The tables of a run after its first race.)
                for (TraceGenerator* generator : {&quick, &full}) {
                    generator->resetForRun(start);
                    generator->rates.assign(net.system->clockCount(), 1.0);
                }
            }
            ConcreteState& quickState = inRun ? *quick.runState : quickCopy;
            ConcreteState& fullState = inRun ? *full.runState : fullCopy;
            for (TraceGenerator* generator : {&quick, &full}) {
                generator->random.seed(trial);
                generator->processDelays = entries;
                for (ProcessDelay& entry : generator->processDelays)
                    entry.end = generator->instants.after(entry.delay);
                if (variant == "strategy") {
                    const Edge* edge = net.system->getProcess(0)->edges.front().get();
                    generator->strategy = std::make_shared<FixedStrategy>(edge, 0.75);
                    generator->strategyChoice = generator->queryStrategy(start);
                }
            }
            std::string quickRecord = raceOutcome(quick, quick.raceAfterLoneMover(quickState, mover), inRun);
            std::string fullRecord = raceOutcome(full, full.fullRace(fullState), inRun);
            ASSERT_EQ(quickRecord, fullRecord) << variant << " trial " << trial << (inRun ? " in the run" : "");
            quickWins += variant == "plain" && quick.winner >= 0 && !quick.failed ? 1 : 0;
            if (!quick.failed && quick.winner >= 0) {
                // The earliest movers after the race: more than one is a tie, drawn between them.
                const double earliest = quick.processDelays[static_cast<std::size_t>(quick.winner)].delay;
                const auto movers = std::count_if(quick.processDelays.begin(), quick.processDelays.end(),
                                                  [&](const ProcessDelay& e) { return e.hasEdge && e.delay == earliest; });
                ties += movers > 1 ? 1 : 0;
            }
            // The steps that follow, each side from its own state.
            for (int step = 0; step < 4 && !quick.failed && quick.winner >= 0 && !quick.strategyWon; ++step) {
                std::ostringstream steps[2];
                TraceGenerator* generators[] = {&quick, &full};
                ConcreteState* states[] = {&quickState, &fullState};
                for (int side = 0; side < 2; ++side) {
                    TraceGenerator& generator = *generators[side];
                    ConcreteState& state = *states[side];
                    generator.advanceTime(state, generator.processDelays[static_cast<std::size_t>(generator.winner)].delay);
                    const Edge* edge = generator.chooseEdge(state);
                    if (edge != nullptr) {
                        const std::vector<const Edge*>& transition = generator.collectTransition(state, edge);
                        ConcreteEvalContext context(&state);
                        generator.fireTransition(state, context, transition.data());
                    }
                    if (edge != nullptr && !generator.failed) {
                        const auto result = side == 0 ? generator.chooseDelay(state) : generator.fullRace(state);
                        steps[side] << "edge " << edge->process->name << " ";
                        steps[side] << raceOutcome(generator, result, inRun);
                    }
                    steps[side] << " clocks";
                    for (std::uint32_t clock = 1; clock <= 5; ++clock)
                        steps[side] << " " << state.getClockValue(clock);
                }
                ASSERT_EQ(steps[0].str(), steps[1].str())
                    << variant << " trial " << trial << " step " << step << (inRun ? " in the run" : "");
            }
        }
        if (variant == "plain" && !inRun) {
            // The tables reach the quick race's cases: some winner, some ties.
            EXPECT_GT(quickWins, 1000);
            EXPECT_GT(ties, 100);
        }
    }
}

TEST_F(Generator, AStrategyRacesWithItsOwnDelayAndItsEdgesAreNotDrawn)
{
    // P: A (x <= 10) with a controllable edge on [2, 3] and an uncontrollable one on [8, 9].
    Process& p = process("P");
    Location& a = net.location(p, "A", atMost(x, 10));
    Edge& controllable = net.edge(p, a, a, 0, between(x, 2, 3));
    Edge& uncontrollable = net.edge(p, a, a, 0, between(x, 8, 9));
    uncontrollable.controllable = false;

    for (int k = 0; k < 50; ++k) {
        TraceGenerator generator(*net.system, {});
        ConcreteState state = net.initialState();
        generator.deadline = inf;
        generator.strategy = std::make_shared<FixedStrategy>(&controllable, 2.5);
        generator.computeDelay(state, 0, false);
        // Only the uncontrollable edge is timed: the draw lands in [8, 9] or at the bound.
        const double drawn = generator.processDelays[0].delay;
        EXPECT_TRUE((drawn >= 8 && drawn <= 9) || drawn == 10) << drawn;

        generator.strategyChoice = generator.queryStrategy(state);
        const auto [timeOnly, delay] = generator.chooseDelay(state);
        EXPECT_FALSE(timeOnly);
        EXPECT_EQ(delay, 2.5);
        EXPECT_TRUE(generator.strategyWon);
        EXPECT_EQ(generator.chooseEdge(state), &controllable);
    }
}

// Time stopped by another process (Q urgent, or Q at the bound of its invariant) while P's
// move is the opponent's: a game counts that move as forced there, so under a strategy that
// waits the race takes it at once; without a strategy the run stays time-locked, as it does
// when the only move there is the controller's or none is enabled yet.
TEST_F(Generator, WhereAnotherProcessStopsTimeTheOpponentsMoveIsForcedUnderAStrategy)
{
    struct Case
    {
        const char* name;
        bool qUrgent;            // else Q's invariant x <= 2 with x at 2
        bool controllable;       // P's move is the controller's
        double guardFrom;        // P's move is enabled from x == guardFrom on
        bool withStrategy;
        bool forced;             // P moves at once; otherwise the race reports a time-lock
    };
    const Case cases[] = {
        {"urgent other, opponent's move", true, false, 0, true, true},
        {"invariant of other at its bound, opponent's move", false, false, 1, true, true},
        {"urgent other, no strategy", true, false, 0, false, false},
        {"invariant of other, no strategy", false, false, 1, false, false},
        {"urgent other, the controller's move the strategy does not take", true, true, 0, true, false},
        {"invariant of other, opponent's move not yet enabled", false, false, 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Network net;
        const std::uint32_t x = net.clock("x");
        Process& p = net.process("P");
        Location& l0 = net.location(p, "L0");
        l0.exponentialRate = doubleValue(1);
        Location& goal = net.location(p, "G");
        Edge& move = net.edge(p, l0, goal, 0, atLeast(x, c.guardFrom));
        move.controllable = c.controllable;
        Process& q = net.process("Q");
        net.location(q, "Q0", c.qUrgent ? nullptr : atMost(x, 2), false, c.qUrgent);
        ConcreteState state = net.initialState();
        if (!c.qUrgent)
            state.setClockDouble(x, nullptr, 2);
        for (int k = 0; k < 20; ++k) {
            TraceGenerator generator(*net.system, {});
            if (c.withStrategy)
                generator.strategy = std::make_shared<pipeline::testing::StubStrategy>();
            generator.strategyChoice = generator.queryStrategy(state);
            const auto [timeOnly, delay] = generator.chooseDelay(state);
            if (c.forced) {
                ASSERT_FALSE(generator.failed) << generator.message;
                EXPECT_FALSE(timeOnly);
                EXPECT_EQ(delay, 0);
                EXPECT_EQ(generator.winner, 0);
                EXPECT_EQ(generator.chooseEdge(state), &move);
            } else {
                EXPECT_TRUE(generator.failed);
                EXPECT_NE(generator.message.find("is time-locked."), std::string::npos) << generator.message;
                EXPECT_EQ(generator.winner, -1);
            }
        }
    }
}

TEST_F(Generator, AStrategysBranchIsDrawnAmongTheControllableBranchesByWeight)
{
    Process& p = process("P");
    Location& a = net.location(p, "A");
    Edge& first = net.edge(p, a, a);
    Edge& second = net.edge(p, a, a);
    first.branchGroup = second.branchGroup = 1;
    first.setProbability(constant(1));
    second.setProbability(constant(4));
    TraceGenerator generator(*net.system, {});
    generator.strategy = std::make_shared<FixedStrategy>(&first, 0);
    const ConcreteState state = net.initialState();
    int secondCount = 0;
    for (int k = 0; k < 4000; ++k) {
        const StrategyChoice choice = generator.queryStrategy(state);
        EXPECT_EQ(choice.delay, 0);
        secondCount += choice.edge == &second ? 1 : 0;
    }
    EXPECT_NEAR(secondCount / 4000.0, 0.8, 0.03);
}

TEST_F(Generator, EveryRunStartsFromAnExactCopyOfItsInitialState)
{
    Process& p = process("P");
    Location& a = net.location(p, "A");
    Location& b = net.location(p, "B");
    ConcreteState fewerClocks = net.initialState();  // made before y exists
    const std::uint32_t y = net.clock("y");
    ConcreteState initial = net.initialState();
    initial.setClockDouble(x, nullptr, 0.25);
    initial.setClockDouble(y, nullptr, 3);

    TraceGenerator generator(*net.system, {});
    generator.resetForRun(initial);
    const ConcreteState* record = generator.runState.get();
    // What a run leaves behind: another location, other clock values.
    auto spoil = [&] {
        generator.runState->setLocation(0, &b);
        generator.runState->setClockDouble(x, nullptr, 7.5);
        generator.runState->setClockDouble(y, nullptr, 9);
    };
    spoil();
    generator.resetForRun(initial);
    EXPECT_EQ(generator.runState.get(), record);  // the record is reused
    EXPECT_EQ(generator.runState->getLocation(0), &a);
    EXPECT_EQ(generator.runState->getClockValue(x), 0.25);
    EXPECT_EQ(generator.runState->getClockValue(y), 3);

    // A state without y's value: y starts at 0 as in a fresh copy, not at the last run's.
    spoil();
    generator.resetForRun(fewerClocks);
    EXPECT_EQ(generator.runState->getLocation(0), &a);
    EXPECT_EQ(generator.runState->getClockValue(x), 0);
    EXPECT_EQ(generator.runState->getClockValue(y), 0);
}

}  // namespace
