// The shared rules of learned strategies: features, copies, which actions are candidates in a
// state, and the greedy and random choices.

#include "learning/abstract_learning_strategy.h"
#include "learning/learning_strategy.h"
#include "learning/learning_test_support.h"
#include "learning/strategy_factory.h"

#include "base/exceptions.h"
#include "model/states/symbolic_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

namespace {

using learning_test::Model;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const Edge* fakeEdge(std::uintptr_t n) { return reinterpret_cast<const Edge*>(n * 64); }

Candidate candidate(const Edge* edge, double value, std::uint64_t samples = 0)
{
    return Candidate{0.0, edge, value, samples, 0.0, 0};
}

using NaiveStrategy = LearningStrategy<NaiveCloud>;

// P waits in A while y <= 10 and may take the controllable edge to B once x >= 2; the
// opponent may move to C (urgent) or D (committed); E receives only.
const char* const network = "clock x, y; int i = 3; chan c; "
                            "process P() { state A { y <= 10 }, B, C, D, E; urgent C; commit D; init A; "
                            "trans A -> B { guard x >= 2; }, A -u-> C { }, A -u-> D { }, "
                            "C -> B { }, D -> B { }, A -> E { sync c?; }; } "
                            "system P;";

struct StrategyRules : ::testing::Test
{
    Model model{network};
    NaiveStrategy strategy{&model.system(), nullptr, true};
    std::unique_ptr<ConcreteState> state = model.initial();

    void setClock(const std::string& name, double value) { state->getClockValues()[model.clockIndex(name)] = value; }

    std::vector<const Edge*> candidateEdges()
    {
        CandidateList list;
        strategy.collectCandidates(*state, list);
        std::vector<const Edge*> edges;
        for (const Candidate& c : list.candidates)
            edges.push_back(c.edge);
        return edges;
    }
};

// --- Features and copies -------------------------------------------------------------------------

TEST_F(StrategyRules, EmptyStateFeaturesLeaveTheConstantOne)
{
    strategy.setStateVars({}, {});
    ASSERT_EQ(strategy.getStateVars().size(), 1u);
    EXPECT_TRUE(strategy.getStateVarNames().empty());
    double value = 0.0;
    AbstractLearningStrategy::evaluateFeatures(*state, strategy.getStateVars(), &value);
    EXPECT_EQ(value, 1.0);
}

TEST_F(StrategyRules, FeaturesReadClocksAndVariables)
{
    setClock("x", 2.5);
    double out[2] = {};
    AbstractLearningStrategy::evaluateFeatures(*state, {model.variable("x"), model.variable("i")}, out);
    EXPECT_EQ(out[0], 2.5);  // the clock's value, not its index
    EXPECT_EQ(out[1], 3.0);
}

TEST_F(StrategyRules, CopyKeepsFeaturesAndStartsCountersAfresh)
{
    strategy.setStateVars({model.variable("i")}, {"i"});
    strategy.setPointVars({model.variable("x")}, {"x"});
    strategy.setSamplingMode(true);
    strategy.setDecisionLimit(7);
    const std::unique_ptr<AbstractLearningStrategy> copy = strategy.copy();
    EXPECT_EQ(copy->getStateVars(), strategy.getStateVars());
    EXPECT_EQ(copy->getPointVars(), strategy.getPointVars());
    EXPECT_EQ(copy->getStateVarNames(), NameList{"i"});
    EXPECT_FALSE(copy->getSamplingMode());
    EXPECT_EQ(copy->getDecisionLimit(), 0u);
    EXPECT_EQ(copy->getDecisionCount(), 0u);
    EXPECT_TRUE(copy->isMinimizing());
    EXPECT_TRUE(dynamic_cast<NaiveStrategy*>(copy.get()) != nullptr);

    // Each has its own generator: uniform draws among many candidates differ.
    std::vector<Candidate> many;
    for (std::uintptr_t n = 1; n <= 50; ++n)
        many.push_back(candidate(fakeEdge(n), 0.0));
    std::vector<const Edge*> mine;
    std::vector<const Edge*> theirs;
    for (int i = 0; i < 20; ++i) {
        mine.push_back(strategy.drawCandidate(many, 0.0, 0.0).edge);
        theirs.push_back(copy->drawCandidate(many, 0.0, 0.0).edge);
    }
    EXPECT_NE(mine, theirs);
}

TEST_F(StrategyRules, ZoneStableUnlessAFeatureReadsAClock)
{
    strategy.setStateVars({model.variable("i")}, {"i"});
    EXPECT_TRUE(strategy.isZoneStable());
    strategy.setPointVars({model.variable("x")}, {"x"});
    EXPECT_FALSE(strategy.isZoneStable());
    strategy.setPointVars({}, {});
    strategy.setStateVars({model.variable("i"), model.variable("y")}, {"i", "y"});
    EXPECT_FALSE(strategy.isZoneStable());
}

// --- Candidates ------------------------------------------------------------------------------------

TEST_F(StrategyRules, WaitFollowsTheInvariant)
{
    struct Case
    {
        double y;
        bool allowed;
    };
    for (const Case c : {Case{9.0, true}, Case{10.0, false}, Case{0.0, true}}) {
        setClock("y", c.y);
        double lower = 0.0;
        double upper = 0.0;
        EXPECT_EQ(strategy.actionAllowed(*state, nullptr, lower, upper), c.allowed) << "y = " << c.y;
    }
}

TEST_F(StrategyRules, CandidatesInTheStartLocation)
{
    const Edge* toB = model.edge("P", "A", "B");
    // x < 2: the edge's clock guard fails; waiting is possible (non-trivial invariant).
    EXPECT_EQ(candidateEdges(), (std::vector<const Edge*>{nullptr}));
    setClock("x", 2.0);
    // The uncontrollable edges leave A, so WAIT stays a candidate beside the edge; the
    // receiving edge is never one.
    EXPECT_EQ(candidateEdges(), (std::vector<const Edge*>{toB, nullptr}));
    setClock("y", 10.0);
    EXPECT_EQ(candidateEdges(), (std::vector<const Edge*>{toB}));
}

TEST_F(StrategyRules, AWaitLastsUntilAGuardOrTheInvariantChanges)
{
    struct Case
    {
        double x;
        double y;
        double wait;
    };
    const Case cases[] = {
        {0.0, 0.0, 2.0},   // the guard x >= 2 opens first
        {1.5, 9.0, 0.5},
        {0.0, 9.0, 1.0},   // the invariant y <= 10 runs out first
        {3.0, 4.0, 6.0},   // the guard is open and stays open: the invariant
    };
    for (const Case& c : cases) {
        setClock("x", c.x);
        setClock("y", c.y);
        EXPECT_DOUBLE_EQ(strategy.waitLength(*state), c.wait) << "x = " << c.x << ", y = " << c.y;
    }
    // Where nothing changes with time, a wait lasts until something else moves.
    state->setLocation(0, model.location("P", "B"));
    EXPECT_EQ(strategy.waitLength(*state), std::numeric_limits<double>::infinity());
    // The choice to wait carries its length.
    state->setLocation(0, model.location("P", "A"));
    setClock("x", 0.0);
    setClock("y", 0.0);
    const StrategyChoice choice = strategy.chooseAction(*state);
    EXPECT_EQ(choice.edge, nullptr);
    EXPECT_DOUBLE_EQ(choice.delay, 2.0);
}

TEST_F(StrategyRules, NoWaitInUrgentOrCommittedLocations)
{
    for (const char* where : {"C", "D"}) {
        state->setLocation(0, model.location("P", where));
        EXPECT_EQ(candidateEdges(), (std::vector<const Edge*>{model.edge("P", where, "B")})) << where;
        double lower = 0.0;
        double upper = 0.0;
        EXPECT_FALSE(strategy.actionAllowed(*state, nullptr, lower, upper)) << where;
    }
}

TEST_F(StrategyRules, ActionsAreControllableNonReceivingEdges)
{
    EXPECT_EQ(strategyActions(model.system()),
              (std::vector<const Edge*>{model.edge("P", "A", "B"), model.edge("P", "C", "B"),
                                        model.edge("P", "D", "B")}));
}

TEST_F(StrategyRules, UnderlyingStrategyMakesSymbolicUseFail)
{
    auto other = std::make_shared<NaiveStrategy>(&model.system(), nullptr, true);
    NaiveStrategy layered(&model.system(), other, true);
    SymbolicState* symbolic = model.system().makeInitialSymbolicState();
    const Edge* const transition[] = {model.edge("P", "A", "B"), nullptr};
    try {
        layered.restrictToAction(*symbolic, transition);
        FAIL() << "no exception";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Verification of multi-level strategies not supported.");
    }
    EXPECT_THROW(layered.restrictToWait(*symbolic, nullptr), Bug);
    double lower = 0.0;
    double upper = 0.0;
    try {
        other->getActionDelayRange(*state, nullptr, lower, upper);
        FAIL() << "no exception";
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "This type of strategy cannot be used in the `under` syntax of learning (minE, maxE, "
                               "minP, maxP) currently.");
    }
    System::releaseSymbolicState(symbolic);
}

// --- Choices -----------------------------------------------------------------------------------------

TEST_F(StrategyRules, SelectBestPrefersEdgesAndSamplesAndSkipsNaN)
{
    const Edge* a = fakeEdge(1);
    const Edge* b = fakeEdge(2);
    struct Case
    {
        std::vector<Candidate> candidates;
        std::set<const Edge*> possible;
    };
    const std::vector<Case> cases = {
        {{candidate(a, 2.0), candidate(nullptr, 2.0)}, {a}},
        {{candidate(nullptr, 2.0), candidate(a, 2.0)}, {a}},
        {{candidate(a, 2.0, 3), candidate(b, 2.0, 1)}, {a, b}},
        {{candidate(a, 2.0, 1), candidate(b, 2.0, 3)}, {b}},
        {{candidate(a, nan), candidate(b, -5.0)}, {b}},
        {{candidate(a, -5.0), candidate(b, nan), candidate(nullptr, nan)}, {a}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::set<const Edge*> seen;
        for (int draw = 0; draw < 200; ++draw) {
            auto list = cases[i].candidates;
            seen.insert(strategy.selectBest(list, 0.0).edge);
        }
        EXPECT_EQ(seen, cases[i].possible) << "case " << i;
    }
}

// Learned and loaded values break ties by the order of the candidates (an edge over WAIT),
// whatever the samples behind them, so that a strategy saved without its sample counts and
// loaded back chooses as it did.
TEST_F(StrategyRules, SelectBestOnLearnedValuesTakesTheFirstOfEqualOnes)
{
    const Edge* a = fakeEdge(1);
    const Edge* b = fakeEdge(2);
    struct Case
    {
        std::vector<Candidate> candidates;
        const Edge* chosen;
    };
    const std::vector<Case> cases = {
        {{candidate(a, 2.0, 1), candidate(b, 2.0, 3)}, a},
        {{candidate(b, 2.0, 3), candidate(a, 2.0, 1)}, b},
        {{candidate(nullptr, 2.0, 9), candidate(b, 2.0), candidate(a, 2.0)}, b},
        {{candidate(a, 1.0), candidate(nullptr, 2.0), candidate(b, 2.0)}, b},
        {{candidate(a, 1.0), candidate(b, 0.5), candidate(nullptr, 2.0)}, nullptr},
        {{candidate(a, nan), candidate(b, 0.0), candidate(nullptr, 0.0)}, b},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (int draw = 0; draw < 50; ++draw) {
            auto list = cases[i].candidates;
            ASSERT_EQ(strategy.selectBest(list, 0.0, AbstractLearningStrategy::Ties::first).edge, cases[i].chosen)
                << "case " << i;
        }
}

TEST_F(StrategyRules, DrawNeverPicksANonPositiveCandidateUnlessLast)
{
    const std::vector<Candidate> list = {candidate(fakeEdge(1), 0.0), candidate(fakeEdge(2), 3.0),
                                         candidate(fakeEdge(3), -1.0), candidate(fakeEdge(4), 1.0),
                                         candidate(fakeEdge(5), 0.0)};
    std::set<const Edge*> seen;
    for (int draw = 0; draw < 2000; ++draw)
        seen.insert(strategy.drawCandidate(list, 4.0, 0.0).edge);
    EXPECT_EQ(seen, (std::set<const Edge*>{fakeEdge(2), fakeEdge(4)}));
    // Without a positive total the draw is uniform by index.
    std::set<const Edge*> uniform;
    for (int draw = 0; draw < 2000; ++draw)
        uniform.insert(strategy.drawCandidate(list, 0.0, 0.0).edge);
    EXPECT_EQ(uniform.size(), list.size());
    EXPECT_EQ(strategy.drawCandidate({}, 1.0, 0.0).edge, nullptr);
}

// Runs repeat from one seed: strategies made in the same order after the same seed counter
// draw the same choices.
TEST_F(StrategyRules, DrawsRepeatFromTheSameSeed)
{
    std::vector<Candidate> many;
    for (std::uintptr_t n = 1; n <= 50; ++n)
        many.push_back(candidate(fakeEdge(n), static_cast<double>(n % 7)));
    auto draws = [&] {
        NaiveStrategy seeded(&model.system(), nullptr, true);
        std::vector<const Edge*> edges;
        for (int i = 0; i < 20; ++i) {
            edges.push_back(seeded.drawCandidate(many, 150.0, 0.0).edge);
            edges.push_back(seeded.drawCandidate(many, 0.0, 0.0).edge);
        }
        return edges;
    };
    RandomGenerator::setSeedCounter(1234);
    const std::vector<const Edge*> first = draws();
    RandomGenerator::setSeedCounter(1234);
    EXPECT_EQ(draws(), first);
    RandomGenerator::setSeedCounter(4321);
    EXPECT_NE(draws(), first);
}

TEST_F(StrategyRules, WaitDelayIsClampedToMaxUpper)
{
    std::vector<Candidate> one = {Candidate{5.0, nullptr, 1.0, 0, 0.0, 0}};
    EXPECT_EQ(strategy.selectBest(one, 2.0).delay, 2.0);
}

// --- Factory -----------------------------------------------------------------------------------------

TEST_F(StrategyRules, FactoryByLearningMethod)
{
    System* system = &model.system();
    auto isA = [](const std::shared_ptr<AbstractLearningStrategy>& s, auto* typed) {
        return dynamic_cast<decltype(typed)>(s.get()) != nullptr;
    };
    using QTable = ostrel::QLearning<ostrel::SimpleRegressor>;
    using QTree = ostrel::QLearning<ostrel::RefinementTree>;
    EXPECT_TRUE(isA(makeLearningStrategy(system, nullptr, 0, true, false), (LearningStrategy<CovarianceCloud>*)nullptr));
    EXPECT_TRUE(isA(makeLearningStrategy(system, nullptr, 1, true, false), (LearningStrategy<SplitCloud>*)nullptr));
    EXPECT_TRUE(
        isA(makeLearningStrategy(system, nullptr, 2, true, false), (LearningStrategy<LogisticRegressionCloud>*)nullptr));
    EXPECT_TRUE(isA(makeLearningStrategy(system, nullptr, 3, true, false), (LearningStrategy<NaiveCloud>*)nullptr));
    EXPECT_TRUE(isA(makeLearningStrategy(system, nullptr, 4, true, true), (LearningStrategy<QTable>*)nullptr));
    EXPECT_TRUE(isA(makeLearningStrategy(system, nullptr, 4, true, false), (LearningStrategy<QTree>*)nullptr));
    EXPECT_TRUE(
        isA(makeLearningStrategy(system, nullptr, 5, true, true), (LearningStrategy<ostrel::SimpleMLearning>*)nullptr));
    EXPECT_TRUE(isA(makeLearningStrategy(system, nullptr, 5, true, false), (LearningStrategy<ostrel::MLearning>*)nullptr));
    EXPECT_EQ(makeLearningStrategy(system, nullptr, 6, true, false), nullptr);
    EXPECT_EQ(makeLearningStrategy(system, nullptr, -2, true, false), nullptr);
    // Held by a shared pointer that the strategy itself can hand out.
    const auto made = makeLearningStrategy(system, nullptr, 3, false, true);
    EXPECT_EQ(made->shared_from_this(), made);
}

}  // namespace

// --- Symbolic states: the runs' choices, valuation by valuation -------------------------------------

// In W (x <= 4) `stop` opens at x = 1 and `bonus` at x = 2, while the opponent's alarm may
// move (a >= 6): the controller may wait in W until the invariant's bound, where it must move.
const char* const bonusNetwork = "clock x, a; "
                                 "process P() { state W { x <= 4 }, D; init W; "
                                 "trans W -> D { guard x >= 1; }, W -> D { guard x >= 2; }; } "
                                 "process Alarm() { state I { a <= 7 }, R; init I; "
                                 "trans I -u-> R { guard a >= 6; }; } "
                                 "system P, Alarm;";

struct SymbolicChoices : ::testing::Test
{
    Model model{bonusNetwork};
    const Edge* stop = model.system().findProcess("P")->edges[0].get();
    const Edge* bonus = model.system().findProcess("P")->edges[1].get();
    std::unique_ptr<ConcreteState> state = model.initial();

    // A strategy that has learned these costs in W (one state, no feature) for stop, bonus
    // and waiting, choosing greedily.
    std::shared_ptr<LearningStrategy<ostrel::QLearning<ostrel::SimpleRegressor>>> learned(double stopCost,
                                                                                         double bonusCost,
                                                                                         double waitCost)
    {
        auto made = std::make_shared<LearningStrategy<ostrel::QLearning<ostrel::SimpleRegressor>>>(
            &model.system(), nullptr, true);
        made->setStateVars({}, {});
        LearningOptions options;
        const FeatureValues w = learning_test::values({1.0});
        made->addSample(w, {}, {}, {}, stop, 0.0, stopCost, 0.0, stop, options);
        made->addSample(w, {}, {}, {}, bonus, 0.0, bonusCost, 0.0, bonus, options);
        made->addSample(w, {}, {}, {}, nullptr, 0.0, waitCost, 0.0, nullptr, options);
        made->setSamplingMode(true);
        return made;
    }

    // Every clock at `t` (all move at rate 1 from 0).
    std::vector<double> valuation(double t)
    {
        std::vector<double> clocks(model.system().clockCount(), t);
        clocks[0] = 0.0;
        return clocks;
    }

    // The initial symbolic state, with the zone `delayed` or not, within W's invariant.
    SymbolicState* symbolicState(bool delayed)
    {
        SymbolicState* symbolic = model.system().makeInitialSymbolicState();
        if (delayed) {
            symbolic->delay();
            symbolic->getFed().addConstraint(model.clockIndex("x"), 0, dbm::boundLE(4));
        }
        return symbolic;
    }
};

// Where the strategy's choice changes inside a zone (a guard opens, waiting ends at the
// invariant's bound), the zone is cut there: at every valuation the action a run takes is the
// one whose restriction keeps the valuation, and no other keeps it.
TEST_F(SymbolicChoices, RestrictionsKeepExactlyTheValuationsWhereRunsTakeTheAction)
{
    struct Ranking
    {
        double stop, bonus, wait;
    };
    for (const Ranking r : {Ranking{2, 3, 1}, Ranking{1, 3, 2}, Ranking{3, 1, 2}, Ranking{1, 2, 3}}) {
        auto strategy = learned(r.stop, r.bonus, r.wait);
        std::vector<std::pair<const Edge*, dbm::fed_t>> kept;
        for (const Edge* action : {stop, bonus, static_cast<const Edge*>(nullptr)}) {
            SymbolicState* symbolic = symbolicState(true);
            const Edge* const transition[] = {action, nullptr};
            strategy->restrictToAction(*symbolic, transition);
            kept.emplace_back(action, symbolic->getFed());
            System::releaseSymbolicState(symbolic);
        }
        for (int step = 0; step <= 16; ++step) {
            const double t = step * 0.25;
            const std::vector<double> clocks = valuation(t);
            std::copy(clocks.begin(), clocks.end(), state->getClockValues());
            const StrategyChoice run = strategy->chooseAction(*state);
            for (const auto& [action, zone] : kept)
                EXPECT_EQ(zone.containsRealPoint(clocks.data(), clocks.size()), run.edge == action)
                    << "costs stop " << r.stop << ", bonus " << r.bonus << ", wait " << r.wait << " at x = " << t
                    << ": the run takes " << (run.edge == stop ? "stop" : run.edge == bonus ? "bonus" : "the wait");
        }
    }
}

// Time passes from a zone as far as the strategy waits, into the move where a wait ends.
TEST_F(SymbolicChoices, TimePassesOnlyWhileTheStrategyWaits)
{
    struct Case
    {
        double stop, bonus, wait;
        double reached;  // the latest x reached from x = 0
    };
    for (const Case c : {Case{2, 3, 1, 4.0}, Case{1, 3, 2, 1.0}, Case{3, 1, 2, 2.0}}) {
        auto strategy = learned(c.stop, c.bonus, c.wait);
        SymbolicState* symbolic = symbolicState(false);
        strategy->restrictToWait(*symbolic, nullptr);
        for (int step = 0; step <= 20; ++step) {
            const double t = step * 0.25;
            const std::vector<double> clocks = valuation(t);
            EXPECT_EQ(symbolic->getFed().containsRealPoint(clocks.data(), clocks.size()), t <= c.reached)
                << "costs stop " << c.stop << ", bonus " << c.bonus << ", wait " << c.wait << " at x = " << t;
        }
        System::releaseSymbolicState(symbolic);
    }
}

// A wait ends where the candidates change: at the bound of a strict guard that closes (x < 2
// closes at 2, not a margin before it, where the strategy asked again would wait again for no
// time at all); from within that margin, where the guard holds for no positive delay, it runs
// on to the next change (here the invariant's bound).
TEST(WaitLength, EndsAtTheBoundOfAStrictGuardThatCloses)
{
    Model model("clock x, a; "
                "process P() { state W { x <= 4 }, E; init W; trans W -> E { guard x >= 1 && x < 2; }; } "
                "process Alarm() { state I { a <= 7 }, R; init I; trans I -u-> R { guard a >= 6; }; } "
                "system P, Alarm;");
    LearningStrategy<NaiveCloud> strategy(&model.system(), nullptr, true);
    std::unique_ptr<ConcreteState> state = model.initial();
    for (const auto& [x, end] : {std::pair{1.0, 2.0}, {1.5, 2.0}, {2.0 - 1e-9, 2.0}, {2.0 - 4e-10, 4.0}}) {
        for (const std::uint32_t clock : {model.clockIndex("x"), model.clockIndex("a")})
            state->getClockValues()[clock] = x;
        const double length = strategy.waitLength(*state);
        EXPECT_GE(x + length, end) << "from x = " << x;
        EXPECT_NEAR(x + length, end, 1e-12) << "from x = " << x;
    }
}
