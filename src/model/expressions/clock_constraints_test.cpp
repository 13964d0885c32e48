/*
 * Checks the expressions that compare clocks with bounds, chiefly by evaluating one expression in
 * several contexts and requiring the answers to agree. Evaluated on a symbolic state, a constraint
 * cuts that state's zone in place and returns whether anything is left; evaluated on a concrete
 * state, it only tests one point. A zone therefore has to be saved before evaluation if it is
 * needed for comparison afterwards. Fixture supplies the shared clock system and the two point
 * probes, one for predicates and one for zones, on which these comparisons rest. Further tests
 * cover negation, merging of conjunctions, storage of index lists and the instants at which a
 * constraint changes.
 */
#include "model/expressions/clock_constraints.h"

#include "base/exceptions.h"
#include "model/states/concrete_state.h"
#include "model/states/delay_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

using model::testing::clockTerm;
using model::testing::constant;
using model::testing::scripted;
using model::testing::symbolicState;

namespace {

// Clock indices, not values. They follow the two clocks that come before x and y in the system,
// and they also fix the slots used in the rate arrays and in zoneHolds.
constexpr std::int32_t x = 2;
constexpr std::int32_t y = 3;

// Clocks #t(0), #time, x, y.
struct Fixture
{
    Fixture()
    {
        // Order matters: x has to be added before y, or the index constants above would name the
        // wrong clocks.
        system->addClock("x", false, false, 0.0);
        system->addClock("y", false, false, 0.0);
    }

    // Evaluates the predicate at the integer point (x, y) of a concrete state.
    bool holdsAt(Expression& predicate, int xValue, int yValue)
    {
        // A new state for each call keeps one probe from influencing the next. Clocks other than x
        // and y keep the values the constructor gives them.
        ConcreteState state(*system);
        state.setClock(x, xValue);
        state.setClock(y, yValue);
        ConcreteEvalContext context(&state);
        return predicate.evaluate(context) != 0;
    }

    bool zoneHolds(const dbm::fed_t& fed, int xValue, int yValue)
    {
        // Coordinates are ordered by clock index, with both leading clocks at 0, so a point counts
        // as inside only if the zone admits #time = 0 as well.
        const std::int32_t point[] = {0, 0, xValue, yValue};
        return fed.containsIntPoint(point);
    }

    // Initialised before the constructor body runs, which is why the constructor can already add
    // clocks to it.
    std::shared_ptr<System> system = model::testing::makeSystem();
};

// The cast is to a reference, so an expression of another class throws std::bad_cast instead of
// yielding a null pointer.
const dbm::diff_constraint_t& constraintOf(const std::shared_ptr<Expression>& e)
{
    return dynamic_cast<SimpleConstraintExpr&>(*e).getConstraint();
}

// Turns an expected Bug into its text, so that message and occurrence are checked in one
// comparison. The marker returned when nothing is thrown makes a missing Bug show up as a text
// mismatch; exceptions of other types pass through to the test framework.
std::string bugText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Bug& bug) {
        return bug.what();
    }
    return "(no Bug)";
}

// Bounds are encoded as twice the number, plus 1 when the bound is not strict. Raw 7 is thus "<=
// 3", and its complement swaps the clocks and becomes "< -3", encoded as -6, which equals 1 - 7.
// Negating again gives 1 - (-6) = 7.
TEST(SimpleConstraintExpr, NegationIsTheExactComplementAndAnInvolution)
{
    auto atMost3 = std::make_shared<SimpleConstraintExpr>(1, 0, 7);
    auto negated = negation(atMost3);
    EXPECT_EQ(constraintOf(negated).i, 0u);
    EXPECT_EQ(constraintOf(negated).j, 1u);
    EXPECT_EQ(constraintOf(negated).value, -6);
    auto back = negation(negated);
    EXPECT_NE(back, atMost3);  // always a new expression
    EXPECT_EQ(constraintOf(back).i, 1u);
    EXPECT_EQ(constraintOf(back).j, 0u);
    EXPECT_EQ(constraintOf(back).value, 7);
}

// Both evaluations act on the same state, so the second cut applies to what the first one left.
// With x <= 5 already in force, x > 5 leaves nothing, and the result turns to 0 along with the
// empty zone.
TEST(SimpleConstraintExpr, CutsTheZone)
{
    Fixture f;
    auto state = symbolicState(*f.system);
    SymbolicEvalContext context(state.get());
    EXPECT_EQ(SimpleConstraintExpr(x, 0, dbm::boundLE(5)).evaluate(context), 1);
    EXPECT_EQ(state->getFed().loosestUpperBound(x), dbm::boundLE(5));
    EXPECT_EQ(SimpleConstraintExpr(0, x, dbm::boundLT(-5)).evaluate(context), 0);  // x > 5
    EXPECT_TRUE(state->getFed().isEmpty());
}

TEST(ClockExpr, ConstantTermsAreComputedOnceAndVariableBoundsEveryTime)
{
    Fixture f;
    // Stands for x - #t(0) <= 5, which is x <= 5. The repeated runs below check that a term made
    // of constants keeps giving the same answers on new states.
    auto constantGuard = clockTerm(x, 0, 5, false);
    std::int32_t bound = 3;
    // The lambda captures the bound by reference, so a later assignment to it is seen at the next
    // evaluation, provided the guard does not keep the old value.
    auto variableBound = scripted([&](EvaluationContext&) { return bound; });
    ClockExpr variableGuard(ClockTerm(constant(x), constant(0), variableBound, true, {}, {}, {0, 10}, {}));
    for (int run = 0; run < 3; ++run) {
        EXPECT_TRUE(f.holdsAt(*constantGuard, 5, 0));
        EXPECT_FALSE(f.holdsAt(*constantGuard, 6, 0));
    }
    EXPECT_TRUE(f.holdsAt(variableGuard, 2, 0));
    bound = 2;
    EXPECT_FALSE(f.holdsAt(variableGuard, 2, 0));  // x < 2 now
    // One evaluation for each of the two probes of variableGuard: the bound was read again the
    // second time, not remembered.
    EXPECT_EQ(variableBound->evaluations, 2);
}

// A single term can be complemented by another single term, but the complement of a conjunction is
// a union, which a ClockExpr's conjoined terms cannot express. Hence the different result classes.
TEST(ClockExpr, NegationOfOneTermIsOneTermAndOfSeveralADisjunction)
{
    Fixture f;
    auto one = clockTerm(x, 0, 4, false);
    auto negatedOne = negation(one);
    ASSERT_NE(dynamic_cast<ClockExpr*>(negatedOne.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ClockExpr&>(*negatedOne).getTerms().size(), 1u);
    // The complement of x <= 4 is 0 - x < -4: strictness flips and both ends of the bound range
    // change sign.
    const ClockTerm& term = dynamic_cast<ClockExpr&>(*negatedOne).getTerms()[0];
    EXPECT_TRUE(term.strict);
    EXPECT_EQ(term.boundRange, (std::pair<std::int32_t, std::int32_t>{-4, -4}));

    auto two = makeConjunction(one, clockTerm(x, y, 1, true));
    auto negatedTwo = negation(two);
    ASSERT_NE(dynamic_cast<OrExpr*>(negatedTwo.get()), nullptr);
    // The grid reaches past both boundaries, x <= 4 and x - y < 1, so points failing either term
    // or both are covered. At each point exactly one of the two predicates may hold.
    for (int vx = 0; vx <= 7; ++vx)
        for (int vy = 0; vy <= 7; ++vy)
            EXPECT_NE(f.holdsAt(*two, vx, vy), f.holdsAt(*negatedTwo, vx, vy)) << vx << "," << vy;
}

// Copies the view into an owning list, so that it can be compared with an expected list by value.
IndexRanges listOf(ClockTermRanges::View view) { return IndexRanges(view.begin(), view.end()); }

// Lists of n pairs (k, k + 1), starting at `first`, distinct from one list to the next.
IndexRanges pairs(std::size_t n, std::int32_t first)
{
    IndexRanges list;
    for (std::size_t k = 0; k < n; ++k)
        list.emplace_back(first + static_cast<std::int32_t>(k), first + static_cast<std::int32_t>(k) + 1);
    return list;
}

void expectLists(const ClockTermRanges& ranges, const IndexRanges& i, const IndexRanges& j, const IndexRanges& reads)
{
    EXPECT_EQ(listOf(ranges.iClocks()), i);
    EXPECT_EQ(listOf(ranges.jClocks()), j);
    EXPECT_EQ(listOf(ranges.reads()), reads);
}

TEST(ClockTermRanges, KeepsEachListThroughCopiesMovesAndAssignmentsInlineAndOnTheHeap)
{
    struct Case
    {
        std::size_t i, j, reads;
        bool onHeap;
    };
    // The cases straddle the inline capacity, which is four pairs for the three lists together,
    // however they are divided: 1 + 1 + 2 and 0 + 0 + 4 stay inline, while 2 + 1 + 2 goes to the
    // heap.
    const Case cases[] = {{0, 0, 0, false}, {1, 0, 1, false}, {1, 1, 2, false}, {0, 0, 4, false},
                          {4, 0, 0, false}, {2, 1, 2, true},  {0, 0, 5, true},  {1, 0, 9, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.i << "/" << c.j << "/" << c.reads);
        // The starting values lie far apart, so a pair that ends up in the wrong list cannot pass
        // for one that belongs there.
        const IndexRanges i = pairs(c.i, 10), j = pairs(c.j, -20), reads = pairs(c.reads, 300);
        ClockTermRanges ranges(i, j, reads);
        EXPECT_EQ(ranges.onHeap(), c.onHeap);
        expectLists(ranges, i, j, reads);

        ClockTermRanges copy(ranges);
        expectLists(copy, i, j, reads);
        // Equal contents alone would not reveal two objects sharing one heap block; comparing the
        // addresses does.
        if (c.onHeap) {
            EXPECT_NE(copy.reads().data(), ranges.reads().data());
        }

        ClockTermRanges moved(std::move(copy));
        expectLists(moved, i, j, reads);
        expectLists(copy, {}, {}, {});  // NOLINT(bugprone-use-after-move): moved-from is empty

        // Assignments over a heap object and over an inline one.
        ClockTermRanges big(pairs(3, 1), pairs(3, 2), {}), small(pairs(1, 7), {}, {});
        // Before this, big holds six pairs and so sits on the heap, while small holds one pair
        // inline. Over the table, both kinds of target receive both kinds of source.
        big = ranges;
        small = std::move(moved);
        expectLists(big, i, j, reads);
        expectLists(small, i, j, reads);
        expectLists(moved, {}, {}, {});  // NOLINT(bugprone-use-after-move)
        // Names the same object through a reference, making the next line a self-assignment, which
        // must not release or clear the lists before copying them.
        const ClockTermRanges& self = big;
        big = self;
        expectLists(big, i, j, reads);
        expectLists(ranges, i, j, reads);
    }
}

// Negating a clock difference exchanges its two sides, so the index lists of i and j change
// places. The reads belong to neither side and stay put. Six pairs in all put this term's lists on
// the heap.
TEST(ClockTermRanges, NegatedTermSwapsTheClockListsAndKeepsTheReads)
{
    const IndexRanges i = pairs(2, 4), j = pairs(1, 8), reads = pairs(3, 50);
    ClockTerm term(constant(x), constant(y), constant(1), true, i, j, {1, 1}, reads);
    expectLists(term.ranges, i, j, reads);
    const ClockTerm negated = term.negated();
    expectLists(negated.ranges, j, i, reads);
    EXPECT_EQ(listOf(negated.iClockRanges()), j);
    EXPECT_EQ(listOf(negated.readRanges()), reads);
    ClockExpr both(term);
    // Appending must carry the lists of both terms along unchanged and in order, the original
    // first and the negated one second.
    both.addTerms(ClockExpr(negated));
    ASSERT_EQ(both.getTerms().size(), 2u);
    expectLists(both.getTerms()[0].ranges, i, j, reads);
    expectLists(both.getTerms()[1].ranges, j, i, reads);
}

TEST(AndExpr, AFalseLeftOperandSkipsTheRight)
{
    auto right = scripted([](EvaluationContext&) { return 1; });
    AndExpr conjunction(constant(0), right);
    EXPECT_EQ(conjunction.evaluate(globalEvaluationContext), 0);
    EXPECT_EQ(right->evaluations, 0);
}

// The clock operand comes first and would cut the zone to x <= 5. Since the trivial operand is
// true, the disjunction holds everywhere, and the zone has to keep its full extent up to x <= 9.
TEST(OrExpr, ATrueTrivialOperandLeavesTheZoneAlone)
{
    Fixture f;
    auto state = symbolicState(*f.system, {{x, 0, dbm::boundLE(9)}});
    const dbm::fed_t before = state->getFed();
    SymbolicEvalContext context(state.get());
    auto clockPart = clockTerm(x, 0, 5, false);
    OrExpr disjunction(clockPart, constant(1));
    EXPECT_EQ(disjunction.evaluate(context), 1);
    EXPECT_EQ(state->getFed().approxRelation(before), dbm::Equal);
    EXPECT_FALSE(disjunction.isConvex());  // convex only with a trivial left operand
    EXPECT_TRUE(OrExpr(constant(1), clockPart).isConvex());
}

// Each operand has to cut the initial zone, not what the other one left. Run one after the other,
// x <= 2 and x >= 6 would leave nothing, although their union is not empty.
TEST(OrExpr, OnAZoneLeavesTheUnionOfBothCuts)
{
    Fixture f;
    struct Case
    {
        std::shared_ptr<Expression> left;
        std::shared_ptr<Expression> right;
        std::int32_t result;
    };
    const Case cases[] = {
        {clockTerm(x, 0, 2, false), clockTerm(0, x, -6, false), 1},   // x <= 2 || x >= 6
        {clockTerm(0, x, -20, false), clockTerm(x, 0, 3, true), 1},   // empty left: right's zone
        {clockTerm(0, x, -20, false), clockTerm(0, y, -20, false), 0},  // both empty
    };
    for (const Case& c : cases) {
        // Evaluation changes the zone, so each case starts from a new state. The grid below runs
        // to 10, one past the limit of 9, to catch points wrongly added outside the initial zone.
        auto state = symbolicState(*f.system, {{x, 0, dbm::boundLE(9)}, {y, 0, dbm::boundLE(9)}});
        const dbm::fed_t initial = state->getFed();
        SymbolicEvalContext context(state.get());
        OrExpr disjunction(c.left, c.right);
        EXPECT_EQ(disjunction.evaluate(context), c.result);
        for (int vx = 0; vx <= 10; ++vx)
            for (int vy = 0; vy <= 10; ++vy) {
                const bool expected =
                    f.zoneHolds(initial, vx, vy) && (f.holdsAt(*c.left, vx, vy) || f.holdsAt(*c.right, vx, vy));
                EXPECT_EQ(f.zoneHolds(state->getFed(), vx, vy), expected) << vx << "," << vy;
            }
    }
}

// Random predicates over two clocks, cut from a random zone: every integer point is in the
// result exactly when it lies in the zone and satisfies the predicate on a concrete state.
TEST(ZonePredicates, SymbolicCutsAgreeWithConcreteTests)
{
    Fixture f;
    // The fixed seed repeats the same draws on every run. Which operand of a binary node is built
    // first is up to the compiler, so a round number identifies the same formula only within one
    // build.
    std::mt19937 random(20240611);
    auto atom = [&]() -> std::shared_ptr<Expression> {
        const int kind = random() % 4;
        // Constants run from 0 to 6, but from -3 to 3 for the difference x - y, which can be
        // negative inside the zone. The cast to int comes before the subtraction to keep the
        // arithmetic signed.
        const int c = static_cast<int>(random() % 7) - (kind == 3 ? 3 : 0);
        const bool strict = random() % 2 == 0;
        switch (kind) {
        case 0: return clockTerm(x, 0, c, strict);
        // Reads 0 - y <= -c, or < -c when strict, which makes this the lower bound y >= c or y >
        // c.
        case 1: return clockTerm(0, y, -c, strict);
        case 2: return std::make_shared<SimpleConstraintExpr>(y, 0, dbm::makeBound(c, strict));
        default: return clockTerm(x, y, c, strict);
        }
    };
    // Held in a std::function because the lambda calls itself by name. Depth drops by one at each
    // level, so a formula of depth 3 has at most eight atoms, and fewer where a negation takes the
    // place of a binary node.
    std::function<std::shared_ptr<Expression>(int)> formula = [&](int depth) -> std::shared_ptr<Expression> {
        if (depth == 0)
            return atom();
        switch (random() % 4) {
        case 0: return makeConjunction(formula(depth - 1), formula(depth - 1));
        case 1: return std::make_shared<OrExpr>(formula(depth - 1), formula(depth - 1));
        case 2: return negation(formula(depth - 1));
        default: return std::make_shared<AndExpr>(formula(depth - 1), formula(depth - 1));
        }
    };
    for (int round = 0; round < 200; ++round) {
        auto predicate = formula(3);
        auto state = symbolicState(*f.system, {{x, 0, dbm::boundLE(8)}, {y, 0, dbm::boundLE(8)}});
        const dbm::fed_t initial = state->getFed();
        SymbolicEvalContext context(state.get());
        const bool some = predicate->evaluate(context) != 0;
        bool anyPoint = false;
        for (int vx = 0; vx <= 9; ++vx)
            for (int vy = 0; vy <= 9; ++vy) {
                const bool expected = f.zoneHolds(initial, vx, vy) && f.holdsAt(*predicate, vx, vy);
                anyPoint = anyPoint || expected;
                ASSERT_EQ(f.zoneHolds(state->getFed(), vx, vy), expected) << round << " at " << vx << "," << vy;
            }
        // Checked in one direction only. A zone such as 1 < x < 2 is not empty yet contains no
        // integer point, so a nonzero result without a matching grid point is legitimate.
        if (anyPoint) {
            EXPECT_TRUE(some) << round;
        }
    }
}

// A sum with no terms is 0. Adding 2 to the largest 32-bit value wraps round to -2147483647. One
// clock term ends triviality but leaves the sum convex; the second one ends convexity too.
TEST(SumExpr, AddsItsTermsAndTracksConvexity)
{
    SumExpr empty;
    EXPECT_EQ(empty.evaluate(globalEvaluationContext), 0);
    auto sum = std::make_shared<SumExpr>();
    sum->addTerm(constant(2147483647));
    sum->addTerm(constant(2));
    EXPECT_EQ(sum->evaluate(globalEvaluationContext), -2147483647);  // wraps
    EXPECT_TRUE(sum->isTrivial());
    sum->addTerm(clockTerm(x, 0, 1, false));
    EXPECT_FALSE(sum->isTrivial());
    EXPECT_TRUE(sum->isConvex());
    sum->addTerm(clockTerm(x, 0, 2, false));
    EXPECT_FALSE(sum->isConvex());
    EXPECT_EQ(bugText([&] { negation(sum); }), "SumExpr cannot be negated.");
}

// Results use the same encoding as zone bounds. An upper bound x <= 5 gives 2 * 5 + 1 = 11. For
// the infimum the sign is turned back to positive and the strictness bit kept: x >= 2 gives 5, x >
// 2 gives 4, and the unconstrained clock, x >= 0, gives 1.
TEST(ClockSupExpr, GivesEncodedBoundsOnZonesAndPoints)
{
    Fixture f;
    auto sup = std::make_shared<ClockSupExpr>(constant(x), IndexRanges{{x, x}});
    auto inf = std::make_shared<ClockInfExpr>(constant(x), IndexRanges{{x, x}});
    struct Case
    {
        std::vector<dbm::diff_constraint_t> zone;
        std::shared_ptr<Expression> query;
        std::int32_t expected;
    };
    const Case cases[] = {
        {{{x, 0, dbm::boundLE(5)}}, sup, 11},
        {{}, sup, dbm::BOUND_INFINITY},
        {{{0, x, dbm::boundLE(-2)}}, inf, 5},
        {{{0, x, dbm::boundLT(-2)}}, inf, 4},
        {{}, inf, 1},
    };
    for (const Case& c : cases) {
        auto state = symbolicState(*f.system);
        state->getFed().addConstraints(c.zone.data(), c.zone.size());
        SymbolicEvalContext context(state.get());
        EXPECT_EQ(c.query->evaluate(context), c.expected);
    }
    auto emptyState = std::make_unique<SymbolicState>(*f.system);
    SymbolicEvalContext onEmpty(emptyState.get());
    // An empty zone has neither bound, and both queries answer with the smallest 32-bit integer
    // instead of an encoded bound.
    EXPECT_EQ(sup->evaluate(onEmpty), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(inf->evaluate(onEmpty), std::numeric_limits<std::int32_t>::min());

    ConcreteState point(*f.system);
    point.setClockDouble(x, nullptr, 2.5);
    ConcreteEvalContext concrete(&point);
    // A fractional clock value is enclosed by integers: for 2.5 the supremum is "<= 3", encoded as
    // 7, and the infimum is 2, encoded as 5.
    EXPECT_EQ(sup->evaluate(concrete), 7);
    EXPECT_EQ(inf->evaluate(concrete), 5);
    EXPECT_EQ(bugText([&] { negation(sup); }), "ClockSupExpr cannot be negated.");
    EXPECT_EQ(bugText([&] { negation(inf); }), "ClockSupExpr cannot be negated.");
}

// The value 2.5 itself is the telling case: x < 2.5 is false there, so the negation, 0 - x <=
// -2.5, has to be true. On a symbolic state the expression throws instead of cutting the zone.
TEST(DoubleClockExpr, NegatesByFlippingSidesStrictnessAndSign)
{
    Fixture f;
    auto bound = std::make_shared<DoubleConstant>(2.5);
    auto below = std::make_shared<DoubleClockExpr>(constant(x), constant(0), bound, true, false);  // x < 2.5
    auto negated = negation(below);
    struct Case
    {
        double value;
        bool below;
    };
    for (const Case& c : {Case{2.4, true}, Case{2.5, false}, Case{2.6, false}}) {
        ConcreteState state(*f.system);
        state.setClockDouble(x, nullptr, c.value);
        ConcreteEvalContext context(&state);
        EXPECT_EQ(below->evaluate(context) != 0, c.below) << c.value;
        EXPECT_EQ(negated->evaluate(context) != 0, !c.below) << c.value;
    }
    auto state = symbolicState(*f.system);
    SymbolicEvalContext context(state.get());
    EXPECT_THROW(below->evaluate(context), SymbolicEvaluationError);
}

TEST(DoubleClockExpr, ABoundThatReadsClocksGivesNoInstantOfChangeWhereBoundsMove)
{
    // y <= 2 * x with y at rate 2 and x at rate 1: the bound moves with x, so y on it (or below
    // it) holds while time passes. Where moving bounds are read as values the constraint only
    // answers whether it holds and counts as a plain read; taken as fixed (the integration's
    // view) its present bound 2 makes it change at once, or where y reaches 2.
    Fixture f;
    // Indexed by clock, so x grows at rate 1 and y at rate 2.
    const double rates[] = {0, 1, 1, 2};
    // Delivers its value twice, as a double through the context and as a truncated integer return
    // value, and reads x through the context, which lets the context notice the read.
    auto twiceX = scripted([](EvaluationContext& context) {
        double value = 0.0;
        context.getClock(x, &value, nullptr);
        context.setResult(2 * value);
        return static_cast<std::int32_t>(2 * value);
    });
    auto moving = std::make_shared<DoubleClockExpr>(constant(y), constant(0), twiceX, false, false);
    auto fixed = std::make_shared<DoubleClockExpr>(constant(y), constant(0), std::make_shared<DoubleConstant>(2.0),
                                                   false, false);
    struct Case
    {
        double y;
        bool readMoving;
        std::shared_ptr<Expression> predicate;
        bool atOnce;
        double earliest;
        bool read;
    };
    // With x = 1 the bound is 2. From y = 1.5 at rate 2, a fixed bound is reached after (2 - 1.5)
    // / 2 = 0.25; from y = 2 the constraint fails as soon as time passes. An earliest change of -1
    // means that no later instant was recorded.
    for (const Case& c : {Case{2.0, true, moving, false, -1.0, true}, Case{1.5, true, moving, false, -1.0, true},
                          Case{2.0, false, moving, true, -1.0, true}, Case{1.5, false, moving, false, 0.25, true},
                          Case{2.0, true, fixed, true, -1.0, false}, Case{1.5, true, fixed, false, 0.25, false}}) {
        ConcreteState state(*f.system);
        state.setClockDouble(x, nullptr, 1.0);
        state.setClockDouble(y, nullptr, c.y);
        ConstraintChangeContext context(&state, rates);
        context.readMovingBounds = c.readMoving;
        const std::string name = std::to_string(c.y) + (c.readMoving ? " read" : " fixed") +
                                 (c.predicate == moving ? " moving" : " constant");
        EXPECT_EQ(c.predicate->evaluate(context), 1) << name;
        EXPECT_EQ(context.changesAtOnce(), c.atOnce) << name;
        EXPECT_EQ(context.earliestChange(), c.earliest) << name;
        EXPECT_EQ(context.readClockValues(), c.read) << name;
    }
    // A clock read before a constraint with a constant bound (a conjunction's other operand)
    // leaves that constraint's instants alone.
    ConcreteState state(*f.system);
    state.setClockDouble(x, nullptr, 1.0);
    state.setClockDouble(y, nullptr, 1.5);
    ConstraintChangeContext context(&state, rates);
    context.readMovingBounds = true;
    // Comes first on purpose: it marks the context as having read a clock, and the constant-bound
    // constraint evaluated next in the same context must still report 0.25.
    EXPECT_EQ(twiceX->evaluate(context), 2);
    EXPECT_EQ(fixed->evaluate(context), 1);
    EXPECT_EQ(context.earliestChange(), 0.25);
}

TEST(MakeConjunction, MergesClockExpressionsAndOtherwiseBuildsAnAndExpr)
{
    // The bounds 1 to 5 are all different and spread over nested conjunctions, so the loop below
    // can verify both that the terms end up in one flat list and that they keep their
    // left-to-right order.
    auto a = makeConjunction(clockTerm(x, 0, 1, false), clockTerm(x, 0, 2, false));
    a->setPosition({5, 6});
    auto b = makeConjunction(makeConjunction(clockTerm(y, 0, 3, false), clockTerm(y, 0, 4, false)),
                             clockTerm(y, 0, 5, false));
    auto merged = makeConjunction(a, b);
    auto* clock = dynamic_cast<ClockExpr*>(merged.get());
    ASSERT_NE(clock, nullptr);
    ASSERT_EQ(clock->getTerms().size(), 5u);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(clock->getTerms()[k].boundRange.first, k + 1);
    // The merged expression takes its position from the left operand.
    EXPECT_EQ(merged->getPosition(), (TIRNA::position_t{5, 6}));
    EXPECT_EQ(dynamic_cast<ClockExpr&>(*a).getTerms().size(), 2u);  // operands unchanged

    // An AndExpr operand has no term list to merge, so the result is a general AndExpr even though
    // the other operand is a ClockExpr.
    auto withAnd = makeConjunction(a, std::make_shared<AndExpr>(clockTerm(x, 0, 1, false), constant(1)));
    EXPECT_NE(dynamic_cast<AndExpr*>(withAnd.get()), nullptr);
    // A null operand counts as absent: the other pointer itself comes back, with no new expression
    // made.
    EXPECT_EQ(makeConjunction(nullptr, a), a);
    EXPECT_EQ(makeConjunction(a, nullptr), a);
}

TEST(ValueClockExpr, ReportsTheValueAndTheNextChangeInADynamicContextAndTheValueInAnyOther)
{
    Fixture f;
    ConcreteState state(*f.system);
    state.setClock(x, 3);
    const double rates[] = {0, 1, 1, 1};
    DynamicEvalContext context(&state, rates);
    ValueClockExpr observed(clockTerm(x, 0, 5, false));  // x <= 5
    EXPECT_EQ(observed.evaluate(context), 1);
    EXPECT_EQ(context.getResult(), 1.0);
    // From x = 3 at rate 1, the bound 5 is reached after 2 time units, which is when the observed
    // value would next change.
    EXPECT_EQ(context.getDelay(), 2.0);

    // Any other context over the state (an observer taking the value at an instant) reads the
    // value alone: x = 3 <= 5 holds.
    ConcreteEvalContext plain(&state);
    plain.resetResult();
    EXPECT_EQ(observed.evaluate(plain), 1);
    EXPECT_EQ(plain.getResult(), 1.0);
    // The context refers to the state and does not hold a snapshot, so the new clock value takes
    // effect without building another context.
    state.setClock(x, 6);
    EXPECT_EQ(observed.evaluate(plain), 0);
    auto negated = negation(std::make_shared<ValueClockExpr>(clockTerm(x, 0, 5, false)));
    EXPECT_NE(dynamic_cast<ValueClockExpr*>(negated.get()), nullptr);
}

TEST(ZonePredicates, FlagsFollowTheirClass)
{
    auto clock = clockTerm(x, 0, 1, false);
    struct Case
    {
        std::shared_ptr<Expression> expression;
        bool trivial;
        bool convex;
        bool returnsDouble;
    };
    // Flags are queried without evaluating anything, so an empty range list is enough for
    // ClockSupExpr. A conjunction is trivial only in the row where both operands are, and
    // ValueClockExpr is not convex even though the clock expression inside it is.
    const Case cases[] = {
        {std::make_shared<SimpleConstraintExpr>(x, 0, 1), false, true, true},
        {clock, false, true, true},
        {std::make_shared<AndExpr>(clock, constant(1)), false, true, true},
        {std::make_shared<AndExpr>(constant(1), constant(0)), true, true, true},
        {std::make_shared<OrExpr>(constant(1), clock), false, true, true},
        {std::make_shared<ClockSupExpr>(constant(x), IndexRanges{}), false, true, true},
        {std::make_shared<ValueClockExpr>(clock), false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expression->isTrivial(), c.trivial);
        EXPECT_EQ(c.expression->isConvex(), c.convex);
        EXPECT_EQ(c.expression->returnsDouble(), c.returnsDouble);
    }
}

}  // namespace
