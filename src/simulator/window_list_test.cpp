/*
 * Checks the window list operations on small lists worked out by hand, comparing whole lists with
 * exact equality of the doubles, so that an end one representable value off fails. Insertion goes
 * through `insertWindow`, while the other tests pass in literals that are already sorted and
 * disjoint.
 */
#include "simulator/window_list.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(WindowList, InsertMergesTouchingWindowsOnly)
{
    // No double lies between 2 and above(2.0), so the two windows leave no gap and become {1, 3}.
    WindowList touching;
    insertWindow(touching, {1, 2});
    insertWindow(touching, {above(2.0), 3});
    EXPECT_EQ(touching, (WindowList{{1, 3}}));

    WindowList apart;
    insertWindow(apart, {1, 2});
    insertWindow(apart, {2.5, 3});
    EXPECT_EQ(apart, (WindowList{{1, 2}, {2.5, 3}}));

    WindowList bridged = apart;
    insertWindow(bridged, {0, 0.5});
    // One insertion joins two windows here: {1.5, 2.7} overlaps both {1, 2} and {2.5, 3}, giving
    // {1, 3}, while {0, 0.5} stays apart.
    insertWindow(bridged, {1.5, 2.7});
    insertWindow(bridged, {4, 3});  // empty: ignored
    EXPECT_EQ(bridged, (WindowList{{0, 0.5}, {1, 3}}));
}

TEST(WindowList, InsertCasesOfStrategyWindows)
{
    // Rows with an empty `before` take the inline branch of `insertWindow`. Where {above(1.0),
    // below(5.0)} meets {0, 1} and {5, 6}, it overlaps neither but touches both, so all three
    // become {0, 6}.
    const struct
    {
        WindowList before;
        RealInterval added;
        WindowList after;
    } cases[] = {
        {{{1, 2}}, {0, 1}, {{0, 2}}},
        {{{above(1.0), 2}}, {0, 1}, {{0, 2}}},
        {{{0, 1}, {5, 6}}, {3, 4}, {{0, 1}, {3, 4}, {5, 6}}},
        {{{0, 1}, {5, 6}}, {1, 5}, {{0, 6}}},
        {{{0, 1}, {5, 6}}, {above(1.0), below(5.0)}, {{0, 6}}},
        {{{0, 1}, {5, 6}}, {7, 8}, {{0, 1}, {5, 6}, {7, 8}}},
        {{{3, 4}}, {0, 1}, {{0, 1}, {3, 4}}},
        {{{0, 1}}, {2, 1}, {{0, 1}}},
        {{}, {2, 2}, {{2, 2}}},
        {{}, {2, 1}, {}},
        {{}, {0, inf}, {{0, inf}}},
        {{}, {below(1.0), 1}, {{below(1.0), 1}}},
    };
    for (const auto& c : cases) {
        WindowList list = c.before;
        insertWindow(list, c.added);
        EXPECT_EQ(list, c.after) << c.added.lower << " " << c.added.upper;
    }
}

TEST(WindowList, IntersectionKeepsSinglePoints)
{
    EXPECT_EQ(intersectWindows({{0, 5}}, {{3, 10}}), (WindowList{{3, 5}}));
    EXPECT_EQ(intersectWindows({{0, 3}}, {{3, 10}}), (WindowList{{3, 3}}));
    EXPECT_EQ(intersectWindows({{0, 1}, {2, 3}, {4, 5}}, {{0.5, 4.5}}), (WindowList{{0.5, 1}, {2, 3}, {4, 4.5}}));
    EXPECT_TRUE(intersectWindows({}, {{0, 1}}).empty());
}

TEST(WindowList, DifferenceMovesCutEndsToTheNeighbouringDouble)
{
    // The ends are closed, so cutting {2, 5} out of {0, 10} has to leave below(2.0) and
    // above(5.0); ending at 2 would keep a removed delay.
    const struct
    {
        WindowList a;
        WindowList b;
        WindowList expected;
    } cases[] = {
        {{{0, 10}}, {{2, 5}}, {{0, below(2.0)}, {above(5.0), 10}}},
        {{{0, 10}}, {{5, 12}}, {{0, below(5.0)}}},
        {{{2, 10}}, {{0, 5}}, {{above(5.0), 10}}},
        {{{2, 10}}, {{0, inf}}, {}},
        {{{2, 10}}, {{2, 10}}, {}},
        {{{0, 1}, {3, 4}}, {{1.5, 2}}, {{0, 1}, {3, 4}}},
    };
    for (const auto& c : cases) {
        WindowList a = c.a;
        subtractWindows(a, c.b);
        EXPECT_EQ(a, c.expected);
    }
}

TEST(WindowList, OverlapCountsTouchingEnds)
{
    EXPECT_TRUE(windowsOverlap({{0, 3}}, {{3, 10}}));
    EXPECT_FALSE(windowsOverlap({{0, 3}}, {{above(3.0), 10}}));
    // The first windows are disjoint; only {5, 6} and {5.5, 7} meet, so the search has to go past
    // the first pair.
    EXPECT_TRUE(windowsOverlap({{0, 1}, {5, 6}}, {{2, 3}, {5.5, 7}}));
    EXPECT_FALSE(windowsOverlap({}, {{0, 1}}));
}

}  // namespace
