#include "model/expressions/interval_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Set = IndexIntervalSet;

struct IntersectionCase
{
    const char* name;
    Set into;
    Set a;
    Set b;
    Set expected;
};

// The intersection is added to what the set held, merged with it; the order of the two
// operands and their sizes do not matter.
TEST(IntervalSet, InsertIntersectionAddsTheCommonValues)
{
    const std::vector<IntersectionCase> cases = {
        {"disjoint", {}, {{0, 3}}, {{5, 9}}, {}},
        {"one inside another", {}, {{2, 4}}, {{0, 9}}, {{2, 4}}},
        {"one across several", {}, {{3, 20}}, {{0, 4}, {6, 6}, {10, 12}, {19, 30}}, {{3, 4}, {6, 6}, {10, 12}, {19, 20}}},
        {"several across several", {}, {{0, 1}, {5, 8}, {15, 15}}, {{1, 5}, {8, 15}}, {{1, 1}, {5, 5}, {8, 8}, {15, 15}}},
        {"ends that meet", {}, {{0, 5}}, {{5, 9}}, {{5, 5}}},
        {"merged with what was there", {{6, 7}, {20, 21}}, {{0, 5}, {8, 9}}, {{0, 30}}, {{0, 9}, {20, 21}}},
        {"an empty operand", {{1, 2}}, {}, {{0, 9}}, {{1, 2}}},
        {"the largest values", {}, {{0xfffffff0u, 0xffffffffu}}, {{0xfffffffeu, 0xffffffffu}}, {{0xfffffffeu, 0xffffffffu}}},
    };
    for (const IntersectionCase& c : cases) {
        Set forward = c.into;
        forward.insertIntersection(c.a, c.b);
        EXPECT_EQ(forward, c.expected) << c.name;
        Set backward = c.into;
        backward.insertIntersection(c.b, c.a);
        EXPECT_EQ(backward, c.expected) << c.name << " (operands swapped)";
    }
}

TEST(IntervalSet, InsertIntersectionWithItselfAsOperand)
{
    Set set{{0, 3}, {10, 12}};
    const Set other{{2, 11}};
    set.insertIntersection(set, other);
    EXPECT_EQ(set, (Set{{0, 3}, {10, 12}}));
    Set grown{{0, 1}};
    grown.insertIntersection(Set{{0, 9}}, grown);
    EXPECT_EQ(grown, (Set{{0, 1}}));
}

// Sets of every size ratio and every gap between matches, checked value by value: the
// search for the next match skips any number of intervals of the larger set.
TEST(IntervalSet, InsertIntersectionAtEveryGapAndSizeRatio)
{
    Set many;  // [0,1], [4,5], [8,9], ...
    for (std::uint32_t k = 0; k < 400; ++k)
        many.insert(4 * k, 4 * k + 1);
    for (std::uint32_t gap = 1; gap <= 130; gap += 3) {
        Set few;
        for (std::uint32_t at = 1; at < 1700; at += gap * 4 + 2)
            few.insert(at, at + gap % 7);
        for (const bool swapped : {false, true}) {
            Set common;
            common.insertIntersection(swapped ? many : few, swapped ? few : many);
            Set expected;
            for (std::uint32_t v = 0; v < 1800; ++v)
                if (few.contains(v) && many.contains(v))
                    expected.insert(v);
            EXPECT_EQ(common, expected) << "gap " << gap << (swapped ? " (operands swapped)" : "");
        }
    }
}

// Equal sets, however they were built, come back as one stored copy; sets that differ in any
// bound, in the number of intervals or only in sign stay apart.
TEST(IntervalSetTable, KeepsOneCopyOfEachDistinctSet)
{
    IntervalSetTable<std::uint32_t> table;
    Set split;
    split.insert(5, 9);
    split.insert(0, 4);
    const Set& whole = table.intern(Set{{0, 9}});
    EXPECT_EQ(&table.intern(split), &whole);
    EXPECT_EQ(whole, (Set{{0, 9}}));

    const Set& empty = table.intern(Set{});
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(&table.intern(Set{}), &empty);
    const std::vector<Set> others{Set{{0, 8}}, Set{{1, 9}}, Set{{0, 3}, {5, 9}}, Set{{0, 9}, {11, 11}}};
    for (const Set& other : others) {
        const Set& stored = table.intern(other);
        EXPECT_NE(&stored, &whole);
        EXPECT_EQ(stored, other);
    }
    EXPECT_EQ(table.size(), 2u + others.size());

    // Addresses survive the growth of the table.
    for (std::uint32_t k = 0; k < 1000; ++k)
        table.intern(Set{{k, k + 100}});
    EXPECT_EQ(&table.intern(Set{{0, 9}}), &whole);
    EXPECT_EQ(&table.intern(Set{}), &empty);

    IntervalSetTable<std::int32_t> syncs;
    const SyncIntervalSet& send = syncs.intern(SyncIntervalSet{{3, 3}});
    EXPECT_NE(&syncs.intern(SyncIntervalSet{{-3, -3}}), &send);
    EXPECT_EQ(&syncs.intern(SyncIntervalSet{{3, 3}}), &send);
}

}  // namespace
