/*
 * Checks how an ExtrapolationInfo gathers lower bounds, upper bounds and difference constraints of
 * clocks, and how it merges them or carries them over a clock copy. Most tests let expressions
 * visit an object that starts fresh, then compare its exact printed text or single map entries.
 * Index 0 is the reference clock, so a bound on one clock is a difference with 0, and 0 - x < -3
 * is recorded as a lower bound of 3 on x.
 */
#include "model/expressions/extrapolation_info.h"

#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <sstream>

using model::testing::clockTerm;
using model::testing::constant;

namespace {

constexpr std::uint32_t x = 2;
constexpr std::uint32_t y = 3;

// Comparisons with this text are exact, down to the space before each line break.
std::string text(const ExtrapolationInfo& info)
{
    std::ostringstream out;
    info.print(out);
    return out.str();
}

ExtrapolationInfo visiting(const std::shared_ptr<Expression>& expression)
{
    ExtrapolationInfo info;
    expression->accept(info);
    return info;
}

TEST(ExtrapolationInfo, StartsWithTheReferenceClockOnly)
{
    ExtrapolationInfo info;
    EXPECT_EQ(text(info), "Maximum lower bounds: (0,0) \nMaximum upper bounds: (0,0) \nDifference constraints: \n");
    EXPECT_TRUE(info == ExtrapolationInfo());
}

TEST(ExtrapolationInfo, SimpleConstraintsRaiseTheBoundTheyCompareWith)
{
    struct Case
    {
        dbm::diff_constraint_t constraint;
        const char* expected;
    };
    // The third number is a raw bound: twice the limit, plus one when the comparison is
    // non-strict. So 11 is x <= 5, -6 is 0 - x < -3, and 1 is x - y <= 0. A positive limit on x -
    // y raises both bounds of x, a negative one raises both bounds of y by its magnitude, and zero
    // enters 0 for both clocks. The raw -1, x <= -1, adds no entry.
    const Case cases[] = {
        {{x, 0, 11}, "Maximum lower bounds: (0,0) \nMaximum upper bounds: (0,0) (2,5) \nDifference constraints: \n"},
        {{0, x, -6}, "Maximum lower bounds: (0,0) (2,3) \nMaximum upper bounds: (0,0) \nDifference constraints: \n"},
        {{x, 0, 0}, "Maximum lower bounds: (0,0) \nMaximum upper bounds: (0,0) (2,0) \nDifference constraints: \n"},
        {{x, 0, -1}, "Maximum lower bounds: (0,0) \nMaximum upper bounds: (0,0) \nDifference constraints: \n"},
        {{x, y, 6},
         "Maximum lower bounds: (0,0) (2,3) \nMaximum upper bounds: (0,0) (2,3) \nDifference constraints: x2-x3<3 \n"},
        {{x, y, 1},
         "Maximum lower bounds: (0,0) (2,0) (3,0) \nMaximum upper bounds: (0,0) (2,0) (3,0) \n"
         "Difference constraints: x2-x3<=0 \n"},
        {{x, y, -4},
         "Maximum lower bounds: (0,0) (3,2) \nMaximum upper bounds: (0,0) (3,2) \nDifference constraints: x2-x3<-2 \n"},
    };
    for (const Case& c : cases) {
        auto expression = std::make_shared<SimpleConstraintExpr>(c.constraint.i, c.constraint.j, c.constraint.value);
        EXPECT_EQ(text(visiting(expression)), c.expected);
    }
}

TEST(ExtrapolationInfo, AddingABoundAnswersWhetherItChanged)
{
    ExtrapolationInfo info;
    // This value acts as no bound at all: adding it reports no change on a fresh object, nor later
    // against a stored -5. The -5 itself does count as a change the first time, although it is
    // negative.
    EXPECT_FALSE(info.addUpperBound(x, -1073741823));
    EXPECT_TRUE(info.addUpperBound(x, -5));
    EXPECT_FALSE(info.addUpperBound(x, -1073741823));
    EXPECT_FALSE(info.addUpperBound(x, -5));
    EXPECT_TRUE(info.addUpperBound(x, 4));
    EXPECT_EQ(info.getUpperBounds().at(x), 4);
}

TEST(ExtrapolationInfo, ClockTermsCoverTheirWholeBoundRange)
{
    // x - y < k with k in [1, 2].
    auto term = std::make_shared<ClockExpr>(ClockTerm(constant(x), constant(y), constant(1), true, {{x, x}}, {{y, y}},
                                                      {1, 2}, {}));
    // The bounds of x keep the largest k, 2, while each k adds its own difference constraint. Both
    // limits are positive, so y gets no entry.
    const ExtrapolationInfo info = visiting(term);
    EXPECT_EQ(info.getLowerBounds().at(x), 2);
    EXPECT_EQ(info.getUpperBounds().at(x), 2);
    EXPECT_EQ(info.getLowerBounds().count(y), 0u);
    EXPECT_EQ(text(info), "Maximum lower bounds: (0,0) (2,2) \nMaximum upper bounds: (0,0) (2,2) \n"
                          "Difference constraints: x2-x3<1 x2-x3<2 \n");

    // y - x <= k with k in [-3, 1]: both directions, every k.
    auto wide = std::make_shared<ClockExpr>(ClockTerm(constant(y), constant(x), constant(0), false, {{y, y}}, {{x, x}},
                                                      {-3, 1}, {}));
    // The ends of the range decide the bounds: k = 1 gives 1 for y, and k = -3 means x - y >= 3,
    // which gives 3 for x. Five values of k with two constraints each make ten.
    const ExtrapolationInfo both = visiting(wide);
    EXPECT_EQ(both.getUpperBounds().at(y), 1);
    EXPECT_EQ(both.getUpperBounds().at(x), 3);
    EXPECT_EQ(both.getDifferenceConstraints().size(), 10u);

    // A single clock: x <= 4 (upper bound) and a lower bound -x < -2, i.e. x > 2.
    EXPECT_EQ(visiting(clockTerm(x, 0, 4, false, {{x, x}}, {})).getUpperBounds().at(x), 4);
    auto lower = std::make_shared<ClockExpr>(ClockTerm(constant(0), constant(x), constant(-2), true, {}, {{x, x}},
                                                       {-2, -2}, {}));
    EXPECT_EQ(visiting(lower).getLowerBounds().at(x), 2);
}

TEST(ExtrapolationInfo, SupremumQueriesKeepAClockUnextrapolated)
{
    auto guard = clockTerm(x, 0, 5, false, {{x, x}}, {});
    // The index range runs from x to y, so y is affected although the guard never mentions it. The
    // guard's upper bound of 5 on x stays, and the other three entries become infinity.
    auto sup = std::make_shared<ClockSupExpr>(constant(x), IndexRanges{{x, y}});
    ExtrapolationInfo info = visiting(guard);
    sup->accept(info);
    EXPECT_EQ(info.getUpperBounds().at(x), 5);
    EXPECT_EQ(info.getLowerBounds().at(x), ExtrapolationInfo::infinity);
    EXPECT_EQ(info.getUpperBounds().at(y), ExtrapolationInfo::infinity);
    EXPECT_EQ(info.getLowerBounds().at(y), ExtrapolationInfo::infinity);
}

TEST(ExtrapolationInfo, MergeAnswersWhetherAnythingChanged)
{
    ExtrapolationInfo a = visiting(clockTerm(x, 0, 5, false, {{x, x}}, {}));
    EXPECT_FALSE(a.merge(a));
    ExtrapolationInfo b;
    b.addDifferenceConstraint({x, y, 3});
    EXPECT_TRUE(a.merge(b));
    EXPECT_FALSE(a.merge(b));
    ExtrapolationInfo c;
    c.addUpperBound(x, 9);
    c.addLowerBound(y, 2);
    IndexIntervalSet excluded;
    excluded.insert(x);
    // Excluding x keeps its upper bound at 5 instead of 9; the call still answers true because the
    // lower bound of y is new.
    EXPECT_TRUE(a.mergeExcept(c, excluded));
    EXPECT_EQ(a.getUpperBounds().at(x), 5);
    EXPECT_EQ(a.getLowerBounds().at(y), 2);
    EXPECT_TRUE(a != ExtrapolationInfo());
}

TEST(ExtrapolationInfo, TransferCarriesBoundsOverClockCopies)
{
    ExtrapolationInfo target;
    target.addUpperBound(x, 7);
    target.addLowerBound(x, 1);
    target.addUpperBound(y, 4);
    target.addDifferenceConstraint({x, 4, 5});
    IndexIntervalSet reset;  // x := y
    reset.insert(x);
    IndexIntervalSet read;
    read.insert(y);
    // Since x takes the value of y, a later limit on x is a limit on y before the copy: 7 and 1
    // move to y, and x - 4 becomes y - 4. The old x is overwritten, so it needs no bound.
    const ExtrapolationInfo carried(target, reset, read);
    EXPECT_EQ(carried.getUpperBounds().at(y), 7);
    EXPECT_EQ(carried.getLowerBounds().at(y), 1);
    EXPECT_EQ(carried.getUpperBounds().count(x), 0u);
    EXPECT_EQ(carried.getDifferenceConstraints().size(), 1u);
    EXPECT_EQ(carried.getDifferenceConstraints().begin()->i, y);
    // With no clock read, nothing is carried, not even y's own bound of 4.
    EXPECT_TRUE(ExtrapolationInfo(target, reset, IndexIntervalSet{}) == ExtrapolationInfo());
}

TEST(ExtrapolationInfo, VisitsTheInvariantOfALocationAndTheClockGuardOfAnEdge)
{
    Location here(0, 0, 0, "L", false, false);
    here.setInvariant(clockTerm(x, 0, 3, false, {{x, x}}, {}), {});
    Edge leaving(&here, &here);
    // clockTerm takes the plain limit and a strictness flag, not a raw bound: 0 - y <= -8 is y >=
    // 8.
    leaving.setGuards(constant(1), clockTerm(0, y, -8, false, {}, {{y, y}}));
    ExtrapolationInfo info;
    here.accept(info);
    leaving.accept(info);
    EXPECT_EQ(info.getUpperBounds().at(x), 3);
    EXPECT_EQ(info.getLowerBounds().at(y), 8);
}

}  // namespace
