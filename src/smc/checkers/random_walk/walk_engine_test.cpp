#include "smc/checkers/random_walk/walk_engine.h"

#include "smc/checkers/random_walk/walk_test_models.h"
#include "smc/checkers/run_observer.h"

#include "model/system/edge_vector.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace random_walk_testing;

// A goal watcher over the network's System.
RunObserver watching(const Network& net, std::shared_ptr<Expression> goal)
{
    RunObserver observer;
    observer.setGoal(*net.system, nullptr, std::move(goal), 0.0, 0);
    return observer;
}

void selectProfile(RandomWalkEngine& engine, std::size_t profile)
{
    while (engine.profileIndex() != profile)
        engine.rotateDelayProfile();
}

// A in which the process may take one of several edges to locations of their own.
struct Fan
{
    explicit Fan(std::vector<std::shared_ptr<Expression>> guards)
    {
        x = net.clock("x");
        Process& p = net.process("P");
        Location& a = net.location(p, "A");
        for (std::size_t i = 0; i < guards.size(); ++i) {
            targets.push_back(&net.location(p, "B" + std::to_string(i)));
            edges.push_back(&net.edge(p, a, *targets.back(), 0, guards[i]));
        }
    }

    Network net;
    std::uint32_t x = 0;
    std::vector<Location*> targets;
    std::vector<Edge*> edges;
};

TEST(RandomWalkEngine, DelayProfilesRotateThroughEveryEntryAndBackToTheFirst)
{
    Chain chain;
    RandomWalkEngine engine(*chain.net.system, RandomWalkEngine::RET);
    EXPECT_EQ(engine.profileIndex(), 0u);
    for (std::size_t expected : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1}) {
        engine.rotateDelayProfile();
        EXPECT_EQ(engine.profileIndex(), expected);
    }
}

TEST(RandomWalkEngine, TheDelayProfileDecidesWhereInTheWindowTheDelayFalls)
{
    struct Case
    {
        std::size_t profile;
        double lo, hi;
        double lowerShare, upperShare;
    };
    const Case cases[] = {
        {0, 1.0, 3.0, 0.4, 0.6},    {4, 1.0, 3.0, 0.0, 1.0},  {5, 1.0, 3.0, 1.0, 0.0},
        {10, 1.0, 3.0, 0.4, 0.4},
        // A window narrower than 1e-9 gets no uniform delay: either end, equally often.
        {10, 1.0, 1.0 + 5e-10, 0.5, 0.5},
    };
    Chain chain;
    RandomGenerator::setSeedCounter(11);
    for (const Case& c : cases) {
        RandomWalkEngine engine(*chain.net.system, RandomWalkEngine::RET);
        selectProfile(engine, c.profile);
        constexpr int draws = 4000;
        int lower = 0, upper = 0;
        for (int i = 0; i < draws; ++i) {
            const double d = engine.chooseDelay(c.lo, c.hi);
            ASSERT_GE(d, c.lo);
            ASSERT_LE(d, c.hi);
            lower += d == c.lo ? 1 : 0;
            upper += d == c.hi ? 1 : 0;
        }
        EXPECT_NEAR(lower / double(draws), c.lowerShare, 0.03) << "profile " << c.profile;
        EXPECT_NEAR(upper / double(draws), c.upperShare, 0.03) << "profile " << c.profile;
    }
}

TEST(RandomWalkEngine, AWalkThatFindsNoTransitionEndsAtOnceWithoutTheGoal)
{
    Network net;
    Process& p = net.process("P");
    net.location(p, "Alone");
    RandomWalkEngine engine(*net.system, RandomWalkEngine::RET);
    engine.addStartState(net.initialState());
    RunObserver observer = watching(net, constant(0));
    EXPECT_TRUE(engine.walk(observer, observer, 5));
    EXPECT_FALSE(engine.goalReached());
    EXPECT_EQ(observer.steps, 0u);
}

TEST(RandomWalkEngine, TheDepthBoundLimitsTheTransitionsOfAWalk)
{
    Chain chain;
    RandomWalkEngine engine(*chain.net.system, RandomWalkEngine::RET);
    engine.addStartState(chain.net.initialState());
    RunObserver observer = watching(chain.net, chain.reachedEnd());

    EXPECT_TRUE(engine.walk(observer, observer, 2));
    EXPECT_FALSE(engine.goalReached());
    EXPECT_EQ(observer.steps, 2u);
    EXPECT_EQ(engine.currentState().getLocation(0), chain.stages[2]);

    EXPECT_TRUE(engine.walk(observer, observer, 3));
    EXPECT_TRUE(engine.goalReached());
    EXPECT_EQ(observer.steps, 3u);
    const double x = engine.currentState().getClockValue(chain.x);
    EXPECT_GE(x, 5.0);
    EXPECT_LE(x, 6.0);
}

TEST(RandomWalkEngine, ATransitionThatBreaksATargetInvariantIsRetriedAtTheLatestWholeTimeAndEndsTheSearch)
{
    // A -x >= 1-> B (x <= 3): the window's upper end, 11, breaks B's invariant; the latest
    // whole time at which it holds is 3, and the retry takes the upper end of [1, 3].
    Fan fan({nullptr});
    Network& net = fan.net;
    fan.edges[0]->setGuards(constant(1), atLeast(fan.x, 1));
    fan.targets[0]->setInvariant(atMost(fan.x, 3), {});
    const Edge* const taken[] = {fan.edges[0], nullptr};
    std::ostringstream edgeText;
    printEdgeVector(edgeText, taken);
    const std::string report =
        "Location P.B0\n[ x=11 ]\n\nviolates model sanity, arrived by transition\n" + edgeText.str() + "\n";

    for (const bool watchGoal : {true, false}) {
        RandomWalkEngine engine(*net.system, RandomWalkEngine::RET);
        selectProfile(engine, 4);  // always the window's upper end
        engine.addStartState(net.initialState());
        RunObserver observer = watching(net, watchGoal ? inLocation(0, *fan.targets[0]) : constant(0));
        // A walk whose retried transition reaches the goal has found it; one that goes on
        // ends after the step: the violation stops the search.
        EXPECT_EQ(engine.walk(observer, observer, 3), watchGoal);
        EXPECT_EQ(engine.goalReached(), watchGoal);
        EXPECT_EQ(observer.steps, 1u);
        EXPECT_EQ(engine.currentState().getLocation(0), fan.targets[0]);
        EXPECT_EQ(engine.currentState().getClockValue(fan.x), 3.0);
        EXPECT_TRUE(engine.sanityViolatedFlag());
        EXPECT_EQ(engine.sanityText(), report);
        EXPECT_FALSE(engine.walk(observer, observer, 3));
    }
}

TEST(RandomWalkEngine, ATransitionWithoutAWholeTimeToRetryAtIsDroppedFromTheStep)
{
    // A -1.5 <= x <= 2.5-> B0 (x <= 1) and A -> B1: B0's invariant fails at every delay of
    // the first window, whose only whole time is 2, so the walk takes the edge to B1 in the
    // same step; then the violation ends it.
    Fan fan({nullptr, nullptr});
    Network& net = fan.net;
    fan.edges[0]->setGuards(constant(1), between(fan.x, 1.5, 2.5));
    fan.targets[0]->setInvariant(atMost(fan.x, 1), {});
    RandomWalkEngine engine(*net.system, RandomWalkEngine::RET);
    engine.addStartState(net.initialState());
    RunObserver observer = watching(net, constant(0));
    bool violated = false;
    for (int walk = 0; walk < 50 && !violated; ++walk) {
        violated = !engine.walk(observer, observer, 1);
        EXPECT_EQ(violated, engine.sanityViolatedFlag());
        EXPECT_EQ(observer.steps, 1u);
        EXPECT_EQ(engine.currentState().getLocation(0), fan.targets[1]);
    }
    EXPECT_TRUE(violated);
}

TEST(RandomWalkEngine, TheLatestAdmissibleDelayIsAWholeTimeFoundByBisection)
{
    struct Case
    {
        std::shared_ptr<Expression> invariant;
        double lower, delay;
        double expected;
    };
    Network net;
    const std::uint32_t x = net.clock("x");
    Process& p = net.process("P");
    Location& b = net.location(p, "B");
    const Case cases[] = {
        {atMost(x, 3), 1.0, 11.0, 3.0},
        {atMost(x, 3, true), 1.0, 11.0, 3.0 - 1e-9},  // holds just before 3 only
        {atMost(x, 0.5), 1.0, 11.0, -1.0},            // never holds
        {atMost(x, 3), 1.5, 2.5, -1.0},               // one whole time in between: none tried
        {atMost(x, 3), 1.2, 1.8, -1.0},               // none in between
        {atMost(x, 3), 2.0, 2.0, -1.0},
    };
    RandomWalkEngine engine(*net.system, RandomWalkEngine::RET);
    for (const Case& c : cases) {
        b.setInvariant(c.invariant, {});
        // The state a firing led to, at time `delay` after the start of the delay at x = 0.
        ConcreteState state = net.initialState();
        state.getClockValues()[x] = c.delay;
        EXPECT_EQ(engine.latestAdmissibleDelay(state, c.lower, c.delay), c.expected) << c.lower << " " << c.delay;
        EXPECT_EQ(state.getClockValue(x), 0.0) << c.lower << " " << c.delay;
    }
}

TEST(RandomWalkEngine, AStateThatBreaksItsOwnInvariantStopsEveryWalk)
{
    Network net;
    const std::uint32_t x = net.clock("x");
    Process& p = net.process("P");
    Location& a = net.location(p, "A", atMost(x, 1));
    Location& b = net.location(p, "B");
    net.edge(p, a, b);
    ConcreteState start = net.initialState();
    start.getClockValues()[x] = 2.0;
    RandomWalkEngine engine(*net.system, RandomWalkEngine::RET);
    engine.addStartState(start);
    RunObserver observer = watching(net, inLocation(0, b));
    EXPECT_FALSE(engine.walk(observer, observer, 3));
    EXPECT_TRUE(engine.sanityViolatedFlag());
    EXPECT_EQ(engine.sanityText(), "Location P.A\n[ x=2 ]\n\nviolates model sanity\n");
    EXPECT_FALSE(engine.walk(observer, observer, 3));
    EXPECT_FALSE(engine.goalReached());
}

TEST(RandomWalkEngine, LeastCoverageChoosesOnlyAmongTheLeastTakenEdges)
{
    Fan fan({nullptr, nullptr, nullptr});
    RandomWalkEngine engine(*fan.net.system, RandomWalkEngine::RLC_A);
    engine.addStartState(fan.net.initialState());
    fan.edges[2]->visitCount = 3;
    RunObserver observer = watching(fan.net, nullptr);
    // Counts 0, 0, 3: the first two take turns until they reach 3 as well.
    for (int walk = 0; walk < 6; ++walk)
        ASSERT_TRUE(engine.walk(observer, observer, 1));
    EXPECT_EQ(fan.edges[0]->visitCount, 3u);
    EXPECT_EQ(fan.edges[1]->visitCount, 3u);
    EXPECT_EQ(fan.edges[2]->visitCount, 3u);
}

TEST(RandomWalkEngine, UniformDelaysChooseWindowsByTheirLength)
{
    struct Case
    {
        double firstLower, firstUpper, secondLower, secondUpper;
        double firstShare;
    };
    // [0, 1] against [3, 5]: the first one time in three; [0, 2] against [5, 6]: two in three.
    for (const Case c : {Case{0, 1, 3, 5, 1.0 / 3.0}, Case{0, 2, 5, 6, 2.0 / 3.0}}) {
        Fan fan({nullptr, nullptr});
        fan.edges[0]->setGuards(constant(1), between(fan.x, c.firstLower, c.firstUpper));
        fan.edges[1]->setGuards(constant(1), between(fan.x, c.secondLower, c.secondUpper));
        RandomGenerator::setSeedCounter(7);
        RandomWalkEngine engine(*fan.net.system, RandomWalkEngine::SEM);
        engine.addStartState(fan.net.initialState());
        RunObserver observer = watching(fan.net, inLocation(0, *fan.targets[0]));
        constexpr int walks = 3000;
        int first = 0;
        for (int walk = 0; walk < walks; ++walk) {
            ASSERT_TRUE(engine.walk(observer, observer, 1));
            first += engine.goalReached() ? 1 : 0;
        }
        EXPECT_NEAR(first / double(walks), c.firstShare, 0.04) << c.firstUpper;
    }
}

// The options as (first edge's process and each partner's, lower, upper).
struct Seen
{
    std::vector<std::string> processes;
    double lower, upper;
    friend bool operator==(const Seen&, const Seen&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Seen& seen)
    {
        for (const std::string& name : seen.processes)
            out << name << ' ';
        return out << '[' << seen.lower << ',' << seen.upper << ']';
    }
};

std::vector<Seen> seen(const std::vector<WalkOption>& options)
{
    std::vector<Seen> result;
    for (const WalkOption& option : options) {
        Seen entry{{}, option.lower, option.upper};
        for (const Edge* const* edge = option.edges; *edge != nullptr; ++edge)
            entry.processes.push_back((*edge)->process->name);
        result.push_back(entry);
    }
    return result;
}

TEST(RandomWalkEngine, ASynchronisationCanFireWhereTheWindowsOfItsEdgesMeet)
{
    struct Partner
    {
        double lower, upper;
    };
    struct Case
    {
        bool broadcast;
        Partner sender;
        std::vector<Partner> partners;
        std::vector<Seen> expected;
    };
    const Case cases[] = {
        // A broadcast with every set of partners enabled together, 1e-9 apart where the set
        // changes.
        {true,
         {0, 10},
         {{0, 5}, {2, 8}},
         {{{"S", "R0"}, 0, 2 - 1e-9}, {{"S", "R0", "R1"}, 2, 5}, {{"S", "R1"}, 5 + 1e-9, 8}, {{"S"}, 8 + 1e-9, 10}}},
        {true, {1, 4}, {}, {{{"S"}, 1, 4}}},
        // A handshake with each partner whose window meets the sender's.
        {false, {1, 4}, {{3, 9}}, {{{"S", "R0"}, 3, 4}}},
        {false, {1, 4}, {{5, 9}}, {}},
    };
    for (const Case& c : cases) {
        Network net;
        const std::uint32_t x = net.clock("x");
        const std::int32_t channel = net.channel("c", false, c.broadcast);
        Process& sender = net.process("S");
        Location& s0 = net.location(sender, "S0");
        net.edge(sender, s0, net.location(sender, "S1"), channel, between(x, c.sender.lower, c.sender.upper));
        for (std::size_t i = 0; i < c.partners.size(); ++i) {
            Process& partner = net.process("R" + std::to_string(i));
            Location& r0 = net.location(partner, "R0");
            net.edge(partner, r0, net.location(partner, "R1"), -channel,
                     between(x, c.partners[i].lower, c.partners[i].upper));
        }
        RandomWalkEngine engine(*net.system, RandomWalkEngine::RET);
        ConcreteState state = net.initialState();
        const std::vector<Seen> options = seen(engine.computeOptions(state));
        ASSERT_EQ(options.size(), c.expected.size()) << ::testing::PrintToString(options);
        for (std::size_t i = 0; i < options.size(); ++i) {
            EXPECT_EQ(options[i].processes, c.expected[i].processes);
            EXPECT_DOUBLE_EQ(options[i].lower, c.expected[i].lower);
            EXPECT_DOUBLE_EQ(options[i].upper, c.expected[i].upper);
        }
    }
}

TEST(RandomWalkEngine, ATimeBoundCutsTheDelaysOfAWalk)
{
    // A -x <= 10-> B -x >= second-> C, delays at the windows' upper ends, time bound 5: the
    // first delay is cut to 5; the second has no time left and takes 2e-6 when its window
    // allows it, else the walk ends.
    struct Case
    {
        double secondLower;
        std::uint64_t steps;
        double x;
    };
    for (const Case c : {Case{5, 2, 5.000002}, Case{6, 1, 5}}) {
        Network net;
        const std::uint32_t x = net.clock("x");
        Process& p = net.process("P");
        Location& a = net.location(p, "A");
        Location& b = net.location(p, "B");
        Location& end = net.location(p, "C");
        net.edge(p, a, b, 0, atMost(x, 10));
        net.edge(p, b, end, 0, atLeast(x, c.secondLower));
        RandomWalkEngine engine(*net.system, RandomWalkEngine::RET);
        selectProfile(engine, 4);
        engine.setTimeBound(5);
        engine.addStartState(net.initialState());
        RunObserver observer = watching(net, nullptr);
        EXPECT_TRUE(engine.walk(observer, observer, 5));
        EXPECT_EQ(observer.steps, c.steps) << c.secondLower;
        EXPECT_DOUBLE_EQ(engine.currentState().getClockValue(x), c.x) << c.secondLower;
    }
}

TEST(RandomWalkEngine, TheTokenizedSearchKeepsNovelStatesAndRetiresThemAfterFiveStarts)
{
    // A self-loop that lets time pass: every hundred steps the state has moved on.
    Network net;
    net.clock("x");
    Process& p = net.process("P");
    Location& a = net.location(p, "A");
    net.edge(p, a, a);
    RandomWalkEngine engine(*net.system, RandomWalkEngine::TOKENIZED);
    engine.addStartState(net.initialState());
    RunObserver observer = watching(net, nullptr);
    ASSERT_TRUE(engine.walk(observer, observer, 250));
    EXPECT_EQ(engine.tokenCount(), 3u);  // the initial state and those of steps 101 and 202
    // Walks no deeper than the tokens only use them up.
    for (int walk = 0; walk < 200; ++walk)
        ASSERT_TRUE(engine.walk(observer, observer, 1));
    EXPECT_EQ(engine.tokenCount(), 1u);
    EXPECT_EQ(engine.retiredTokenCount(), 2u);
}

}  // namespace

namespace {

TEST(RandomWalkEngine, ATransitionOutrankedByAnotherEnabledOneIsNeverTaken)
{
    // P sends on a or on b, Q receives either: with a below b only the send on b may happen.
    for (const bool prioritised : {false, true}) {
        Network net;
        const std::int32_t a = net.channel("a");
        const std::int32_t b = net.channel("b");
        Process& p = net.process("P");
        Location& start = net.location(p, "S");
        Location& onA = net.location(p, "ViaA");
        Location& onB = net.location(p, "ViaB");
        net.edge(p, start, onA, a);
        net.edge(p, start, onB, b);
        Process& q = net.process("Q");
        Location& listening = net.location(q, "Q0");
        net.edge(q, listening, listening, -a);
        net.edge(q, listening, listening, -b);
        if (prioritised) {
            net.system->addPriorityRelation({a}, {b});
            std::string message;
            ASSERT_TRUE(net.system->setChannelPriorities(message)) << message;
            net.system->hasPriorities = true;
        }
        RandomWalkEngine engine(*net.system, RandomWalkEngine::RET);
        engine.addStartState(net.initialState());
        RunObserver observer = watching(net, inLocation(0, onA));
        int viaA = 0;
        for (int walk = 0; walk < 100; ++walk) {
            ASSERT_TRUE(engine.walk(observer, observer, 1));
            viaA += engine.goalReached() ? 1 : 0;
        }
        if (prioritised)
            EXPECT_EQ(viaA, 0);
        else
            EXPECT_GT(viaA, 0);
    }
}

}  // namespace

namespace {

TEST(RandomWalkEngine, ADelayThatEndsWithinFiveTenBillionthsOfAWholeNumberEndsOnIt)
{
    struct Case
    {
        double delay;
        double expected;
    };
    Chain chain;
    RandomWalkEngine engine(*chain.net.system, RandomWalkEngine::RET);
    for (const Case c : {Case{3 - 3e-10, 3.0}, Case{3 - 1e-9, 3 - 1e-9}, Case{2.5, 2.5}}) {
        ConcreteState state = chain.net.initialState();
        engine.advanceTime(state, c.delay);
        EXPECT_EQ(state.getClockValue(chain.x), c.expected) << c.delay;
        EXPECT_EQ(state.getClockValue(0), 0.0);
    }
}

}  // namespace
