// Symbolic states, concrete states, delay windows and stepping back over a transition.

#include "base/exceptions.h"
#include "model/states/concrete_state.h"
#include "model/states/delay_context.h"
#include "model/system/edge.h"
#include "model/expressions/evaluation_error.h"
#include "model/states/step_back_context.h"
#include "model/states/symbolic_state.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include <cmath>
#include <limits>
#include <sstream>

using model::testing::clockTerm;
using model::testing::constant;
using model::testing::Network;
using model::testing::scripted;
using model::testing::symbolicState;

namespace {

// Constraints name a clock by its index. The system holds indices 0 (the reference, fixed at zero)
// and 1 (#time) before the fixture adds anything, so the first clock added gets 2 and the next
// gets 3. These constants must follow the order of the addClock calls in Clocks.
constexpr std::uint32_t x = 2;
constexpr std::uint32_t y = 3;

// Clocks #t(0), #time, x, y; one process P with location A.
struct Clocks
{
    // The order of the two addClock calls fixes the indices: swapping them, or adding a clock
    // before them, would make the constants x and y point at the wrong clocks.
    Clocks()
    {
        net.system->addClock("x", false, false, 0.0);
        net.system->addClock("y", false, false, 0.0);
        p = net.process("P", 1);
        a = net.location(*p, "A");
    }

    // Declared first and so destroyed last: the process handle goes before the network whose
    // system the tests draw their states from.
    Network net;
    std::shared_ptr<Process> p;
    Location* a;
};

// The pool hands a released state back as it was left and resets nothing, so whoever takes one
// must set each field it relies on. Here the trace index 7 written before the release is still
// there afterwards, whereas a newly built state starts at -1.
TEST(SymbolicStatePool, ReleasedStatesComeBackUnchanged)
{
    Clocks c;
    SymbolicState* first = c.net.system->newSymbolicState();
    EXPECT_TRUE(first->getFed().isEmpty());
    EXPECT_EQ(first->getTraceIndex(), -1);
    first->setTraceIndex(7);
    System::releaseSymbolicState(first);
    SymbolicState* again = c.net.system->newSymbolicState();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->getTraceIndex(), 7);
    // The pool's one state is in use again at this point, so this request has to build another
    // object, recognisable by its trace index of -1.
    SymbolicState* fresh = c.net.system->newSymbolicState();
    EXPECT_NE(fresh, first);
    EXPECT_EQ(fresh->getTraceIndex(), -1);
    System::releaseSymbolicState(again);
    System::releaseSymbolicState(fresh);
}

// A state's vectors are sized when it is built. The one pooled here has no meta word, and handing
// it out after addDepthVariable would make metaValues[0] an access past the end.
TEST(SymbolicStatePool, StatesPooledBeforeAMetaVariableWasAddedAreNotHandedOut)
{
    Clocks c;
    SymbolicState* before = c.net.system->newSymbolicState();
    System::releaseSymbolicState(before);
    c.net.system->addDepthVariable();
    SymbolicState* after = c.net.system->makeInitialSymbolicState();
    ASSERT_EQ(after->metaValues.size(), 1u);
    EXPECT_EQ(after->metaValues[0], 0);
    System::releaseSymbolicState(after);
    // The state with the right size does go back into circulation after its release; what is
    // turned away is the outdated one, not pooling as such.
    EXPECT_EQ(c.net.system->newSymbolicState(), after);
    System::releaseSymbolicState(after);
}

// A System grows after its load: the concrete simulator spawns processes, a query adds
// variables of its own. A state pooled before is too small for it and must not come back
// (a symbolic state read from the client after a spawn once wrote past its locations).
TEST(SymbolicStatePool, StatesPooledBeforeTheSystemGrewAreNotHandedOut)
{
    // Each entry enlarges a single size of the system, so that a size missing from the pool's
    // comparison shows up as the failure of the case named in the trace.
    const std::vector<std::pair<const char*, std::function<void(Clocks&)>>> growths = {
        {"a process", [](Clocks& c) { c.net.process("Q", 1); }},
        {"a spawned process", [](Clocks& c) { c.net.system->dynamicProcesses.push_back(std::make_shared<Process>(1)); }},
        {"a word of spawned data", [](Clocks& c) { ++c.net.system->dynamicIntWordCount; }},
        {"a double of spawned data", [](Clocks& c) { ++c.net.system->dynamicFpCount; }},
    };
    for (const auto& [what, grow] : growths) {
        SCOPED_TRACE(what);
        // A new system for each case: with a shared one, the growth of an earlier case would
        // already outdate the pooled state and hide a size that is not compared.
        Clocks c;
        SymbolicState* before = c.net.system->newSymbolicState();
        System::releaseSymbolicState(before);
        grow(c);
        SymbolicState* after = c.net.system->newSymbolicState();
        EXPECT_TRUE(after->hasSizesFor(*c.net.system));
        EXPECT_EQ(after->locations.size(), c.net.system->processCount());
        System::releaseSymbolicState(after);
        // The replacement fits the grown system, so the pool must return this very object once it
        // has been released.
        EXPECT_EQ(c.net.system->newSymbolicState(), after);
        System::releaseSymbolicState(after);
    }
}

// Copies may share the zone storage, but a change to one must not show in the others. The relation
// is read from the left operand: 2 when its zone is the smaller, 1 when it is the larger, 3 when
// both are equal.
TEST(SymbolicStateCopies, ClonesShareTheZoneUntilOneChangesIt)
{
    Clocks c;
    auto original = symbolicState(*c.net.system);
    original->setLocation(0, c.a);
    SymbolicState* clone = original->clone();
    SymbolicState* sharing = original->cloneSharingZone();
    EXPECT_EQ(clone->getLocation(0), c.a);
    // A constraint {i, j, b} bounds the difference of clock i and clock j. With the reference
    // clock 0 as j it is an upper bound, here x <= 2; with 0 as i it is a lower bound with its
    // sign turned, so {0, x, <= -3} means x >= 3.
    const dbm::diff_constraint_t atMost2{x, 0, dbm::boundLE(2)};
    clone->tighten(&atMost2, 1);
    EXPECT_EQ(original->getFed().loosestUpperBound(x), dbm::BOUND_INFINITY);
    EXPECT_EQ(sharing->getFed().loosestUpperBound(x), dbm::BOUND_INFINITY);
    EXPECT_EQ(clone->relation(*original), 2);
    EXPECT_EQ(original->relation(*clone), 1);
    EXPECT_EQ(sharing->relation(*original), 3);
    System::releaseSymbolicState(clone);
    System::releaseSymbolicState(sharing);
}

// A new state has the observation word 0, and both ways of copying must carry it over. The test
// value sets the highest of the 32 bits as well as low ones, so a copy that narrowed the word
// would be noticed.
TEST(SymbolicStateCopies, CopiesCarryTheObservationWord)
{
    Clocks c;
    auto original = symbolicState(*c.net.system);
    EXPECT_EQ(original->getObservation(), 0u);
    original->setObservation(0x80000005u);
    SymbolicState* clone = original->clone();
    SymbolicState* duplicate = original->duplicate();
    EXPECT_EQ(clone->getObservation(), 0x80000005u);
    EXPECT_EQ(duplicate->getObservation(), 0x80000005u);
    System::releaseSymbolicState(clone);
    System::releaseSymbolicState(duplicate);
}

// Two states count as discretely equal when they differ in meta words or doubles alone. One
// differing integer word is enough to break that, and relation then answers 0, for not comparable.
TEST(SymbolicStateCopies, SameDiscreteIgnoresMetaWordsAndDoubles)
{
    Clocks c;
    c.net.system->addStateVariable("i", 0, 5, 0, false);
    c.net.system->addDepthVariable();
    c.net.system->addFPVariable("d", false, 0.0);
    SymbolicState a(*c.net.system);
    SymbolicState b(*c.net.system);
    b.metaValues[0] = 3;
    b.doubleValues[0] = 1.5;
    EXPECT_TRUE(a.sameDiscrete(b));
    b.intValues[0] = 1;
    EXPECT_FALSE(a.sameDiscrete(b));
    EXPECT_EQ(a.relation(b), 0);
}

// Stands in as the global hook: it returns the state's mark, which the test can set freely without
// touching zones or variables.
std::int32_t hookValue(SymbolicState* state) { return state->getMark(); }

// With a hook installed, equal zones no longer suffice for the answer 3: the hook values are
// compared too, and the state with the larger one ranks as the smaller state. Marks 5 and 3 give 2
// from the first state and 1 from the second.
TEST(SymbolicStateCopies, TheGlobalHookRefinesTheRelation)
{
    Clocks c;
    auto first = symbolicState(*c.net.system);
    auto second = symbolicState(*c.net.system);
    first->setMark(5);
    second->setMark(3);
    setGlobalStateHook(hookValue);
    EXPECT_EQ(applyGlobalStateHook(first.get()), 5);
    EXPECT_EQ(first->relation(*second), 2);
    EXPECT_EQ(second->relation(*first), 1);
    // The hook is global, so it has to be removed before the test ends, or relation would stay
    // refined in tests that run later. Without a hook applyGlobalStateHook returns 0, whatever the
    // mark.
    setGlobalStateHook(nullptr);
    EXPECT_EQ(first->relation(*second), 3);
    EXPECT_EQ(applyGlobalStateHook(first.get()), 0);
}

// Zones hold integer bounds, so setting a clock on a symbolic state accepts whole, non-negative
// values: 4.0 passes, while 4.5 and -1.0 raise an error.
TEST(SymbolicStateClocks, OnlyIntegralClockValuesAreSymbolic)
{
    Clocks c;
    auto state = symbolicState(*c.net.system);
    state->setClockDouble(x, nullptr, 4.0);
    EXPECT_EQ(state->getFed().loosestUpperBound(x), dbm::boundLE(4));
    const TIRNA::position_t here{3, 9};
    try {
        state->setClockDouble(x, &here, 4.5);
        FAIL() << "no error";
    } catch (const SymbolicEvaluationError& error) {
        // The message names the clock and the rejected value, and the error carries the caller's
        // position and the clock name as context. The trace index stays at -1, since the state
        // knows of no trace.
        EXPECT_STREQ(error.what(), "Symbolic methods cannot use values other than integers.\n"
                                   "SymbolicState: clock: x attempted set to 4.5");
        EXPECT_EQ(error.getPosition(), here);
        EXPECT_EQ(error.getContextText(), "x");
        EXPECT_EQ(error.getTraceIndex(), -1);
    }
    EXPECT_THROW(state->setClockDouble(x, nullptr, -1.0), SymbolicEvaluationError);
    EXPECT_NO_THROW(state->setClockDouble(9, nullptr, 2.0));  // beyond the zones: no effect
    // A large bound that is still a whole number (2^30 - 1) has to pass the integer check. What
    // gets rejected is a fractional part, as with 2.5 below.
    EXPECT_TRUE(state->satisfiesDouble(x, 0, false, 1073741823.0, nullptr));
    // A fractional bound tested on zones is the model's error at the constraint, not a fault.
    try {
        state->satisfiesDouble(x, 0, true, 2.5, &here);
        FAIL() << "no error";
    } catch (const SymbolicEvaluationError& error) {
        // A search that may match at index 0 alone is a prefix test, so whatever the message adds
        // after this sentence may change without breaking the test.
        EXPECT_EQ(std::string(error.what()).rfind("When using symbolic methods you cannot use doubles in clock-guards", 0),
                  0u)
            << error.what();
        EXPECT_EQ(error.getPosition(), here);
    }
}

// A rate of 1 is the ordinary pace of a clock, so such a rate must leave the plain delay in place:
// the bound x <= 2 vanishes and the system is not marked as using stopwatches. That mark must
// still be unset here, which is why this half comes before the one with rate 0.
TEST(SymbolicStateDelay, RatesThatStopNoClockDelayPlainly)
{
    Clocks c;
    c.net.system->hasClockRates = true;
    c.a->addClockRate(constant(static_cast<std::int32_t>(x)), std::make_shared<DoubleConstant>(1.0), 0);
    auto state = symbolicState(*c.net.system, {{x, 0, dbm::boundLE(2)}});
    state->setLocation(0, c.a);
    state->delay();
    EXPECT_EQ(state->getFed().loosestUpperBound(x), dbm::BOUND_INFINITY);
    EXPECT_FALSE(c.net.system->usesStopWatches);

    // The old rate is removed first, so that the location holds a single rate for x instead of
    // both 1 and 0.
    c.a->rates.clear();
    c.a->addClockRate(constant(static_cast<std::int32_t>(x)), std::make_shared<DoubleConstant>(0.0), 0);
    auto stopped = symbolicState(*c.net.system, {{x, 0, dbm::boundLE(2)}});
    stopped->setLocation(0, c.a);
    stopped->delay();
    // At rate 0 the delay holds x at its bound of 2 while y, which has no rate of its own, runs on
    // without limit.
    EXPECT_EQ(stopped->getFed().loosestUpperBound(x), dbm::boundLE(2));
    EXPECT_EQ(stopped->getFed().loosestUpperBound(y), dbm::BOUND_INFINITY);
    EXPECT_TRUE(c.net.system->usesStopWatches);
}

// The printer leaves out what holds in any state, so the initial zone prints as an empty string.
TEST(SymbolicStatePrinting, ConstraintsLeaveOutTimeAndImpliedLowerBounds)
{
    Clocks c;
    auto initial = symbolicState(*c.net.system);
    std::ostringstream none;
    initial->printConstraints(none);
    EXPECT_EQ(none.str(), "");

    // The constraints are x <= 5, y > 1 and x - y < 3. The expected text lists them by the index
    // of the left clock, so the bound on y, stored in the row of the reference clock, comes before
    // both entries of row x.
    auto zone = symbolicState(*c.net.system, {{x, 0, dbm::boundLE(5)}, {0, y, dbm::boundLT(-1)}, {x, y, dbm::boundLT(3)}});
    std::ostringstream text;
    zone->printConstraints(text);
    EXPECT_EQ(text.str(), "y>1, x<=5, x-y<3");  // row by row

    auto two = symbolicState(*c.net.system, {{x, 0, dbm::boundLE(1)}});
    // The dimension 4 counts the reference clock, #time, x and y, and must match that of the
    // state's own zone for the union to be possible.
    dbm::fed_t other(4);
    other.setInit();
    const dbm::diff_constraint_t above{0, x, dbm::boundLE(-3)};
    other.addConstraints(&above, 1);
    // The parts x <= 1 and x >= 3 leave a gap between them, so no single zone can describe the
    // union and the printer has to write two.
    two->getFed().unionWith(other);
    std::ostringstream both;
    two->printConstraints(both);
    // The check fixes the form, a bracketed zone followed at once by " or ", but not which of the
    // two zones is printed first.
    EXPECT_EQ(both.str().find(" or "), both.str().find(")") + 1) << both.str();
    EXPECT_EQ(both.str().front(), '(');
}

// The recorder answers that each constraint holds and notes it instead of applying it. The
// conjunction therefore evaluates to 1 and both terms arrive, in the order written, while x stays
// unbounded in the zone.
TEST(ConstraintRecorderContext, CollectsConstraintsAndLeavesTheZone)
{
    Clocks c;
    auto state = symbolicState(*c.net.system);
    std::vector<dbm::diff_constraint_t> recorded;
    ConstraintRecorderContext context(state.get(), recorded);
    auto guard = makeConjunction(clockTerm(x, 0, 4, false), clockTerm(0, y, -1, true));  // x <= 4 && y > 1
    EXPECT_EQ(guard->evaluate(context), 1);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].value, dbm::boundLE(4));
    EXPECT_EQ(state->getFed().loosestUpperBound(x), dbm::BOUND_INFINITY);
}

// A transition of P from A to A with a clock guard and an update given by the test.
struct StepBack
{
    // The update is wrapped as an expression so that the edge can evaluate it like one from a
    // model. The inner lambda keeps its own copy of the function, because the edge outlives this
    // constructor's parameter.
    StepBack(std::shared_ptr<Expression> clockGuard, std::function<void(EvaluationContext&)> update)
    {
        edge = c.net.edge(*c.p, c.a, c.a);
        edge->clockGuard = std::move(clockGuard);
        edge->update = scripted([update](EvaluationContext& context) {
            update(context);
            return 0;
        });
        source = symbolicState(*c.net.system);
        source->setLocation(0, c.a);
    }

    // The target zone set given by the constraints, stepped back.
    dbm::fed_t back(std::initializer_list<dbm::diff_constraint_t> target)
    {
        // Starts from all non-negative clock values, cuts them down to the target, and lets
        // stepBack turn that same object into the set of predecessors.
        dbm::fed_t zone(4);
        zone.setInit();
        std::vector<dbm::diff_constraint_t> list(target);
        zone.addConstraints(list.data(), list.size());
        // The edges of the transition are passed as a list that ends with a null pointer, so the
        // terminator has to stay even for a single edge.
        const Edge* transition[] = {edge.get(), nullptr};
        source->stepBack(transition, zone, nullptr);
        return zone;
    }

    // Tests one point, given in index order: reference, #time, x, y. #time is put at 0 throughout,
    // which works because no constraint in these tests ties #time to another clock.
    static bool contains(const dbm::fed_t& zone, std::int32_t xValue, std::int32_t yValue)
    {
        const std::int32_t point[] = {0, 0, xValue, yValue};
        return zone.containsIntPoint(point);
    }

    // The order matters on destruction: the source state and the edge go first, the system they
    // were made for last.
    Clocks c;
    std::shared_ptr<Edge> edge;
    std::unique_ptr<SymbolicState> source;
};

// Going backward, the reset comes off first: the value 0 lies within x <= 2, so x becomes free,
// and the guard then cuts it to x >= 3. Applying the guard to the target first would intersect x
// >= 3 with x <= 2 and leave nothing.
TEST(SymbolicStateStepBack, AResetIsUndoneBeforeTheGuard)
{
    // Guard x >= 3, update x := 0, target x <= 2: the predecessor is x >= 3.
    StepBack s(clockTerm(0, x, -3, false), [](EvaluationContext& context) { context.setClock(x, 0); });
    const dbm::fed_t before = s.back({{x, 0, dbm::boundLE(2)}});
    EXPECT_FALSE(StepBack::contains(before, 2, 0));
    EXPECT_TRUE(StepBack::contains(before, 3, 0));
    EXPECT_TRUE(StepBack::contains(before, 40, 7));
}

// Undoing y := x requires of the old x what the target requires of y, and frees the old y, which
// was overwritten. A target y == 5 thus gives x == 5 with y arbitrary: (5, 0) and (5, 9) belong to
// it, (4, 5) does not.
TEST(SymbolicStateStepBack, ACopyPinsItsSourceAndAContradictionEmptiesTheTarget)
{
    StepBack copy(constant(1), [](EvaluationContext& context) { context.copyClock(y, x); });
    const dbm::fed_t before = copy.back({{y, 0, dbm::boundLE(5)}, {0, y, dbm::boundLE(-5)}});  // y == 5
    EXPECT_TRUE(StepBack::contains(before, 5, 0));
    EXPECT_TRUE(StepBack::contains(before, 5, 9));
    EXPECT_FALSE(StepBack::contains(before, 4, 5));

    // x := 0 can never lead into x >= 1.
    StepBack impossible(constant(1), [](EvaluationContext& context) { context.setClock(x, 0); });
    // The reset leaves x at 0, which lies outside x >= 1, so there is no predecessor and the
    // result is the empty set rather than an error.
    EXPECT_TRUE(impossible.back({{0, x, dbm::boundLE(-1)}}).isEmpty());
}

// The context writes down guards and resets while the update runs and leaves the source state's
// values and zone alone. applyBackward then replays the record on a target, and can do so more
// than once, as the two targets here show.
TEST(StepBackContext, RecordsEffectsAndUndoesResetsLastFirst)
{
    Clocks c;
    auto i = c.net.system->addStateVariable("i", 0, 5, 0, false);
    auto state = symbolicState(*c.net.system);
    StepBackContext context(state.get());
    EXPECT_TRUE(i->setValue(context, 4, nullptr));
    EXPECT_EQ(state->intValues[0], 0);  // the source state keeps its values
    const dbm::diff_constraint_t guard{0, x, dbm::boundLE(-1)};  // x >= 1
    EXPECT_TRUE(context.tighten(&guard, 1));
    context.setClock(x, 2);
    context.setClock(x, 3);  // the last reset is undone first
    EXPECT_EQ(context.getResets().size(), 2u);
    EXPECT_EQ(state->getFed().loosestUpperBound(x), dbm::BOUND_INFINITY);

    dbm::fed_t target(4);
    target.setInit();
    const dbm::diff_constraint_t three[] = {{x, 0, dbm::boundLE(3)}, {0, x, dbm::boundLE(-3)}};
    target.addConstraints(three, 2);  // x == 3
    // The last reset left 3, which the target x == 3 allows, so x becomes free; undoing x := 2
    // leaves it free, and the guard cuts it to x >= 1. That is why 1 is in the result and 0 is
    // not.
    context.applyBackward(target, 4);
    const std::int32_t at1[] = {0, 0, 1, 0};
    const std::int32_t at0[] = {0, 0, 0, 0};
    EXPECT_TRUE(target.containsIntPoint(at1));
    EXPECT_FALSE(target.containsIntPoint(at0));

    dbm::fed_t wrongOrder(4);
    wrongOrder.setInit();
    const dbm::diff_constraint_t two[] = {{x, 0, dbm::boundLE(2)}, {0, x, dbm::boundLE(-2)}};
    wrongOrder.addConstraints(two, 2);  // x == 2 is not what the last reset left
    // Undoing x := 2 first would accept this target and give a set that is not empty, so the empty
    // result proves that the resets are undone from the last to the first.
    context.applyBackward(wrongOrder, 4);
    EXPECT_TRUE(wrongOrder.isEmpty());
}

// --- Concrete states ---------------------------------------------------------------------------

TEST(ConcreteState, NoiseAboveANonStrictUpperBoundSnapsOntoIt)
{
    // Sums of delays in doubles can overshoot a bound by rounding. A value just above a non-strict
    // upper bound is accepted and set to the bound itself, so the noise does not build up; 5.1 is
    // a real violation and stays as it is.
    Clocks c;
    struct Case
    {
        double value;
        dbm::diff_constraint_t constraint;
        bool holds;
        double after;
    };
    const Case cases[] = {
        {5.000000000000001, {x, 0, dbm::boundLE(5)}, true, 5.0},
        {5.1, {x, 0, dbm::boundLE(5)}, false, 5.1},
        {5.0, {x, 0, dbm::boundLT(5)}, false, 5.0},
        {4.9, {x, 0, dbm::boundLT(5)}, true, 4.9},
        {2.999999999999999, {0, x, dbm::boundLE(-3)}, false, 2.999999999999999},  // lower bounds never snap
    };
    for (const Case& k : cases) {
        // A new state for each case, since tighten may change the clock it tests. The comparison
        // afterwards is exact because a snapped clock must equal the bound, not just come near it.
        ConcreteState state(*c.net.system);
        state.setClockDouble(x, nullptr, k.value);
        EXPECT_EQ(state.tighten(&k.constraint, 1), k.holds) << k.value;
        EXPECT_EQ(state.getClockValue(x), k.after) << k.value;
    }
}

// The first constraint snaps x to 5.0, the second, x < 5, then fails on that value, and the third
// is not looked at, so y keeps its noise. A failed tighten can therefore leave the state partly
// changed.
TEST(ConcreteState, TightenStopsAtTheFirstFailure)
{
    Clocks c;
    ConcreteState state(*c.net.system);
    state.setClockDouble(x, nullptr, 5.000000000000001);
    state.setClockDouble(y, nullptr, 9.000000000000002);
    const dbm::diff_constraint_t three[] = {{x, 0, dbm::boundLE(5)}, {x, 0, dbm::boundLT(5)}, {y, 0, dbm::boundLE(9)}};
    EXPECT_FALSE(state.tighten(three, 3));
    EXPECT_EQ(state.getClockValue(x), 5.0);
    EXPECT_EQ(state.getClockValue(y), 9.000000000000002);
}

// Copying sizes the new state by the system's clocks at that moment, not by the source. From a
// smaller source the missing clock starts at 0; from a larger one the surplus value is dropped.
// Assignment follows the same rule.
TEST(ConcreteState, CopiesHoldWhatFitsTheSystemAsItIsNow)
{
    Clocks c;
    ConcreteState before(*c.net.system);
    before.setClockDouble(x, nullptr, 1.5);
    c.net.system->addClock("spawned", true, false, 0.0);
    ConcreteState grown(before);  // sized from the current clocks
    EXPECT_EQ(grown.getValueCount(), 5u);
    EXPECT_EQ(grown.getClockValue(x), 1.5);
    EXPECT_EQ(grown.getClockValue(4), 0.0);

    grown.setClockDouble(4, nullptr, 7.0);
    c.net.system->clearDynamic();  // the spawned clock is gone: an older state is larger
    ConcreteState copy(grown);
    EXPECT_EQ(copy.getValueCount(), 4u);
    EXPECT_EQ(copy.getClockValue(x), 1.5);
    ConcreteState assigned(*c.net.system);
    assigned = grown;
    EXPECT_EQ(assigned.getClockValue(x), 1.5);
    EXPECT_EQ(assigned.getValueCount(), 4u);
}

// One process is enough to forbid delay. The second location of concern, made with just its last
// flag set, forbids it as well, so moving the first process to a plain location is not yet
// sufficient.
TEST(ConcreteState, CanDelayOnlyOutsideCommittedLocations)
{
    Network net;
    auto p = net.process("P", 2);
    Location* committed = net.location(*p, "C", true, false);
    Location* normal = net.location(*p, "N");
    auto q = net.process("Q", 1);
    Location* other = net.location(*q, "M", false, true);
    ConcreteState state(*net.system);
    state.setLocation(0, committed);
    state.setLocation(1, other);
    EXPECT_FALSE(state.canDelay());
    state.setLocation(0, normal);
    EXPECT_FALSE(state.canDelay());
    // One byte per process slot: the 0 takes the second process out of the check, and what remains
    // is in a plain location.
    const std::uint8_t onlyP[] = {1, 0};
    EXPECT_TRUE(state.canDelay(onlyP));
}

// A spawned process can be taken again when its template number matches and its slot has no
// running process. While slot 1 has a location the search finds nothing; after stopProcess(1) it
// finds the process for template 2, but still none for template 3.
TEST(ConcreteState, SpawnedProcessesAreReusedOnceStopped)
{
    Network net;
    net.process("Static", 1);
    auto spawned = std::make_shared<Process>(1);
    spawned->templateNumber = 2;
    net.system->addProcess(spawned, true);
    Location* l = net.system->locationTable.addLocation(1, 0, "S", false, false, true);
    ConcreteState state(*net.system);
    state.setLocation(1, l);
    EXPECT_EQ(state.findFreeDynamicProcess(2), nullptr);
    state.stopProcess(1);
    EXPECT_EQ(state.findFreeDynamicProcess(2), spawned);
    EXPECT_EQ(state.findFreeDynamicProcess(3), nullptr);
}

// The counters live in the Location, not in the state, so they add up over all states that visit
// it. Time can also be taken back: 2.5 - 1.0 leaves 1.5.
TEST(ConcreteState, StatisticsAddUpPerCurrentLocation)
{
    Clocks c;
    ConcreteState state(*c.net.system);
    state.setLocation(0, c.a);
    state.countLocationVisits();
    state.addLocationTime(2.5);
    state.subtractLocationTime(1.0);
    EXPECT_EQ(c.a->enteredCount, 1u);
    EXPECT_EQ(c.a->timeSpent, 1.5);
}

// #time prints as 0 although x is 0.5, because setting one clock does not move the others. The
// clock line starts directly after the locations since this system has no variables.
TEST(ConcreteState, PrintsLocationsVariablesAndClocks)
{
    Clocks c;
    ConcreteState state(*c.net.system);
    state.setLocation(0, c.a);
    state.setClockDouble(x, nullptr, 0.5);
    std::ostringstream out;
    state.print(out);
    EXPECT_EQ(out.str(), "( P.A ) \n#t(0)=0 #time=0 x=0.5 y=0\n");
}

// --- Delay windows ----------------------------------------------------------------------------

struct Window
{
    // Rates by clock index; the reference clock's 0 keeps it at zero. The context reads this array
    // through a pointer, so a test can change a rate after construction. State and context come
    // last because they are built from the members above them.
    double rates[4] = {0, 1, 1, 1};
    Clocks c;
    ConcreteState state{*c.net.system};
    DelayEvalContext context{&state, rates};

    bool evaluate(std::uint32_t i, std::uint32_t j, dbm::ebound_t bound)
    {
        const dbm::diff_constraint_t constraint{i, j, bound};
        return context.tighten(&constraint, 1);
    }
};

TEST(DelayEvalContext, WindowsOfBoundsAndDifferences)
{
    struct Case
    {
        const char* what;
        double xValue;
        double xRate;
        dbm::diff_constraint_t constraint;
        // Whether the constraint holds now, at delay 0. This is separate from the window: x >= 5
        // from 3 fails now, yet opens a window that starts at delay 2.
        bool holds;
        // The delays at which the constraint holds, counted from now: -1 as lower means that no
        // wait is required, infinity as upper that it does not expire. In these cases a window is
        // blocked exactly when its upper end is 0.
        double lower;
        double upper;
        bool blocked;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // An end is the distance to the bound divided by the rate: from 3 to 5 takes 2 at rate 1, 1 at
    // rate 2 and 4 at rate 0.5. Strict bounds move the end 1e-9 inward, so x < 5 at 5 - 1e-10
    // already counts as failed. A negative rate swaps the roles: x <= 4 falling from 5 yields a
    // lower end of 1.
    const Case cases[] = {
        {"x>=5 from 3", 3, 1, {0, x, dbm::boundLE(-5)}, false, 2, inf, false},
        {"x>5 from 3", 3, 1, {0, x, dbm::boundLT(-5)}, false, 2 + 1e-9, inf, false},
        {"x<=5 from 3", 3, 1, {x, 0, dbm::boundLE(5)}, true, -1, 2, false},
        {"x<5 from 3", 3, 1, {x, 0, dbm::boundLT(5)}, true, -1, 2 - 1e-9, false},
        {"x<=5 at 5", 5, 1, {x, 0, dbm::boundLE(5)}, true, -1, 0, true},
        {"x<=5 at 5.1", 5.1, 1, {x, 0, dbm::boundLE(5)}, false, -1, 0, true},
        {"x>=5 stopped", 3, 0, {0, x, dbm::boundLE(-5)}, false, -1, 0, true},
        {"x<=5 stopped", 3, 0, {x, 0, dbm::boundLE(5)}, true, -1, inf, false},
        {"x<=4 falling from 5", 5, -1, {x, 0, dbm::boundLE(4)}, false, 1, inf, false},
        // A constraint that holds now holds at delay 0, whatever the rate.
        {"x<=5 falling at 5", 5, -1, {x, 0, dbm::boundLE(5)}, true, -1, inf, false},
        {"x<=5 falling just below 5", 5 - 1e-15, -1, {x, 0, dbm::boundLE(5)}, true, -1, inf, false},
        {"x>=5 rising at 5", 5, 1, {0, x, dbm::boundLE(-5)}, true, -1, inf, false},
        {"x>=5 rising just above 5", 5 + 1e-15, 1, {0, x, dbm::boundLE(-5)}, true, -1, inf, false},
        // Upper bounds at rate 1 at their edges, and at another rate.
        {"x<5 at 5", 5, 1, {x, 0, dbm::boundLT(5)}, false, -1, 0, true},
        {"x<=5 just above 5", 5 + 1e-15, 1, {x, 0, dbm::boundLE(5)}, true, -1, 0, true},
        {"x<5 closer than the strict margin", 5 - 1e-10, 1, {x, 0, dbm::boundLT(5)}, false, -1, 0, true},
        {"x<=5 from 3 at rate 2", 3, 2, {x, 0, dbm::boundLE(5)}, true, -1, 1, false},
        {"x<=5 from 3 at rate 0.5", 3, 0.5, {x, 0, dbm::boundLT(5)}, true, -1, 4 - 1e-9, false},
        // Differences with y = 0 at rate 1. One that fails now and that no delay makes hold
        // empties the window; one that holds only at delay 0 blocks it; strict bounds end a
        // margin inside, as bounds on one clock do.
        {"x-y>=1 at equal rates", 0, 1, {y, x, dbm::boundLE(-1)}, false, -1, 0, true},
        {"x-y>1 at equal rates", 1, 1, {y, x, dbm::boundLT(-1)}, false, -1, 0, true},
        {"x-y<=1 at equal rates", 3, 1, {x, y, dbm::boundLE(1)}, false, -1, 0, true},
        {"x-y>=1 moving away", 0, 0.5, {y, x, dbm::boundLE(-1)}, false, -1, 0, true},
        {"x-y>=1 reached later", 0, 2, {y, x, dbm::boundLE(-1)}, false, 1, inf, false},
        {"x-y>1 reached later", 0, 2, {y, x, dbm::boundLT(-1)}, false, 1 + 1e-9, inf, false},
        {"x-y<=1 holding", 0, 1, {x, y, dbm::boundLE(1)}, true, -1, inf, false},
        {"x-y<=1 left later", 0, 2, {x, y, dbm::boundLE(1)}, true, -1, 1, false},
        {"x-y<1 left later", 0, 2, {x, y, dbm::boundLT(1)}, true, -1, 1 - 1e-9, false},
        {"x-y<=1 on the bound, growing", 1, 2, {x, y, dbm::boundLE(1)}, true, -1, 0, true},
        {"x-y<=1 on the bound, shrinking", 1, 0, {x, y, dbm::boundLE(1)}, true, -1, inf, false},
        // Exceeded by rounding noise only, as the clock test of the state judges it.
        {"x-y<=1 by noise at equal rates", 1 + 1e-15, 1, {x, y, dbm::boundLE(1)}, true, -1, inf, false},
        {"x-y<=1 by noise, growing", 1 + 1e-15, 2, {x, y, dbm::boundLE(1)}, true, -1, 0, true},
    };
    for (const Case& k : cases) {
        Window w;
        w.rates[x] = k.xRate;
        w.state.setClockDouble(x, nullptr, k.xValue);
        EXPECT_EQ(w.evaluate(k.constraint.i, k.constraint.j, k.constraint.value), k.holds) << k.what;
        EXPECT_DOUBLE_EQ(w.context.getLowerDelay(), k.lower) << k.what;
        EXPECT_EQ(w.context.getUpperDelay(), k.upper) << k.what;
        EXPECT_EQ(w.context.isBlocked(), k.blocked) << k.what;
    }
}

// With rates 2 and 1 the difference x - y grows by 1 per time unit. From 1 it reaches 2 after a
// delay of 1, which is the upper end for x - y <= 2 and the lower end for x - y >= 2.
TEST(DelayEvalContext, DifferencesMoveAtTheDifferenceOfTheRates)
{
    Window w;
    w.rates[x] = 2;
    w.rates[y] = 1;
    w.state.setClockDouble(x, nullptr, 1);
    EXPECT_TRUE(w.evaluate(x, y, dbm::boundLE(2)));
    EXPECT_EQ(w.context.getUpperDelay(), 1.0);

    w.context.reset();
    EXPECT_FALSE(w.evaluate(y, x, dbm::boundLE(-2)));  // x - y >= 2
    EXPECT_EQ(w.context.getLowerDelay(), 1.0);
    // Without a reset the window keeps its strictest lower end: from 1.5 a wait of 0.5 would do,
    // but the 1.0 recorded before stays.
    w.state.setClockDouble(x, nullptr, 1.5);
    EXPECT_FALSE(w.evaluate(y, x, dbm::boundLE(-2)));  // needs 0.5 only
    EXPECT_EQ(w.context.getLowerDelay(), 1.0);
}

// Unlike a concrete state, the delay context does not stop at a failure. The constraint x >= 5
// fails now and sets the lower end 2, and x <= 8 must still set the upper end 5, or the window
// would wrongly appear unbounded.
TEST(DelayEvalContext, EveryConstraintShapesTheWindowEvenAfterAFailure)
{
    Window w;
    w.state.setClockDouble(x, nullptr, 3);
    const dbm::diff_constraint_t both[] = {{0, x, dbm::boundLE(-5)}, {x, 0, dbm::boundLE(8)}};
    EXPECT_FALSE(w.context.tighten(both, 2));
    EXPECT_EQ(w.context.getLowerDelay(), 2.0);
    EXPECT_EQ(w.context.getUpperDelay(), 5.0);
    EXPECT_FALSE(w.context.isUnbounded());
}

// A context derived from the delay context sees each constraint of a conjunction through
// tightenDouble, and the window is the same as without it.
TEST(DelayEvalContext, ADerivedContextSeesEveryConstraint)
{
    struct Watching final : DelayEvalContext
    {
        using DelayEvalContext::DelayEvalContext;
        bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                           const TIRNA::position_t* position) override
        {
            // Records the bound before passing the call on, so the base class still shapes the
            // window. Strictness arrives as its own argument, which is why x < 8 appears in the
            // list as a plain 8.
            seen.push_back(bound);
            return DelayEvalContext::tightenDouble(i, j, strict, bound, position);
        }
        std::vector<double> seen;
    };
    Window w;
    w.state.setClockDouble(x, nullptr, 3);
    Watching watching(&w.state, w.rates);
    const dbm::diff_constraint_t both[] = {{0, x, dbm::boundLE(-5)}, {x, 0, dbm::boundLT(8)}};
    EXPECT_FALSE(watching.tighten(both, 2));
    // The plain context runs over the same state and rates and serves as the reference: taking the
    // route through the override must not alter either end of the window.
    EXPECT_FALSE(w.context.tighten(both, 2));
    EXPECT_EQ(watching.seen, (std::vector<double>{-5, 8}));
    EXPECT_EQ(watching.getLowerDelay(), w.context.getLowerDelay());
    EXPECT_EQ(watching.getUpperDelay(), w.context.getUpperDelay());
    EXPECT_EQ(watching.getUpperDelay(), 5 - 1e-9);
}

// Each round is resetWindow, evaluate, noteChange. noteChange takes the next positive end of the
// window and keeps the smallest seen so far: from x = 3, x <= 5 gives 2, then x <= 4 lowers it to
// 1. resetWindow clears the window but not this minimum.
TEST(DynamicEvalContext, RemembersTheEarliestPositiveChange)
{
    Clocks c;
    ConcreteState state(*c.net.system);
    const double rates[] = {0, 1, 1, 1};
    state.setClockDouble(x, nullptr, 3);
    DynamicEvalContext context(&state, rates);
    auto atMost5 = clockTerm(x, 0, 5, false);
    auto atMost4 = clockTerm(x, 0, 4, false);
    auto unbounded = clockTerm(x, 0, 100, false);
    context.resetWindow();
    atMost5->evaluate(context);
    context.noteChange();
    EXPECT_EQ(context.getDelay(), 2.0);
    context.resetWindow();
    atMost4->evaluate(context);
    context.noteChange();
    EXPECT_EQ(context.getDelay(), 1.0);
    context.resetWindow();
    context.noteChange();  // nothing bounded: no change ahead
    EXPECT_EQ(context.getDelay(), 1.0);
    (void)unbounded;
}

}  // namespace
