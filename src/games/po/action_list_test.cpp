// The action list: order kept by every change, inside the list and past its inline capacity,
// and copies and moves that leave both lists whole.

#include "games/po/action_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using molv::ActionList;

std::vector<std::int32_t> asVector(const ActionList& list) { return {list.begin(), list.end()}; }

// A list of `n` entries 0, 1, ..., n - 1.
ActionList upTo(std::int32_t n)
{
    ActionList list;
    for (std::int32_t k = 0; k < n; ++k)
        list.push_back(k);
    return list;
}

// Every change is made to a std::vector too, which serves as the model the list is compared with
// after each step.
TEST(ActionList, ChangesKeepTheOrderInsideAndBeyondTheInlineCapacity)
{
    // 8 fills the inline array exactly, 9 spills to the heap while the list is built (capacity
    // 16), and 40 grows in steps to 64.
    for (const std::int32_t n : {0, 3, 8, 9, 40}) {
        SCOPED_TRACE(n);
        ActionList list = upTo(n);
        std::vector<std::int32_t> expected;
        for (std::int32_t k = 0; k < n; ++k)
            expected.push_back(k);
        ASSERT_EQ(asVector(list), expected);

        // With n = 8 this insertion itself causes the move to the heap, so insert has to turn its
        // position into an offset before it reserves: the old pointer refers to the inline array.
        list.push_front(-2);
        expected.insert(expected.begin(), -2);
        EXPECT_EQ(asVector(list), expected);
        EXPECT_EQ(list.front(), -2);

        const std::int32_t more[] = {100, 101};
        list.insert(list.begin() + 1, more, more + 2);
        expected.insert(expected.begin() + 1, more, more + 2);
        EXPECT_EQ(asVector(list), expected);

        // erase answers the entry after the erased one.
        auto after = list.erase(list.begin() + 1);
        EXPECT_EQ(*after, 101);
        expected.erase(expected.begin() + 1);
        EXPECT_EQ(asVector(list), expected);

        // The expected count is taken before the model is trimmed below. With n = 3 the list is
        // -2, 101, 0, 1, 2, so two entries go and -2, 0, 2 stay.
        EXPECT_EQ(list.remove_if([](std::int32_t a) { return a % 2 != 0; }),
                  static_cast<std::size_t>(std::count_if(expected.begin(), expected.end(),
                                                         [](std::int32_t a) { return a % 2 != 0; })));
        expected.erase(std::remove_if(expected.begin(), expected.end(), [](std::int32_t a) { return a % 2 != 0; }),
                       expected.end());
        EXPECT_EQ(asVector(list), expected);

        // With n = 0 only -2 is left here, so this also covers a list that becomes empty.
        list.pop_front();
        expected.erase(expected.begin());
        EXPECT_EQ(asVector(list), expected);
        EXPECT_EQ(list.size(), expected.size());
        EXPECT_EQ(list.empty(), expected.empty());
    }
}

TEST(ActionList, SpliceMovesEveryEntryInAndEmptiesTheOther)
{
    // With 2 the target stays inline at four entries; with 12 both lists end up on the heap.
    for (const std::int32_t n : {2, 12}) {
        SCOPED_TRACE(n);
        ActionList target{-2, 7};
        ActionList source = upTo(n);
        target.splice(target.begin() + 1, source);
        std::vector<std::int32_t> expected{-2};
        for (std::int32_t k = 0; k < n; ++k)
            expected.push_back(k);
        expected.push_back(7);
        EXPECT_EQ(asVector(target), expected);
        EXPECT_TRUE(source.empty());
        // The emptied list is usable again.
        source.push_back(5);
        target.splice(target.end(), source);
        EXPECT_EQ(target.size(), expected.size() + 1);
        EXPECT_TRUE(source.empty());
    }
}

TEST(ActionList, CopiesAndMovesLeaveBothListsWhole)
{
    for (const std::int32_t n : {0, 5, 8, 20}) {
        SCOPED_TRACE(n);
        const ActionList original = upTo(n);
        ActionList copy(original);
        EXPECT_EQ(copy, original);
        // With n = 8 this push moves the copy alone to the heap.
        copy.push_back(99);
        EXPECT_FALSE(copy == original);
        EXPECT_EQ(original.size(), static_cast<std::size_t>(n));

        // Eleven entries put this list on the heap before the assignment; the shorter originals
        // are then copied into that block, and equality looks at entries, not at where they are
        // stored.
        ActionList assigned{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        assigned = original;
        EXPECT_EQ(assigned, original);

        ActionList moved(std::move(copy));
        EXPECT_EQ(moved.size(), static_cast<std::size_t>(n) + 1);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
        // Relies on the move resetting the source to its inline capacity as well as to no entries:
        // if a heap capacity of 16 stayed behind, a ninth push would write past the local array.
        copy.push_back(3);
        EXPECT_EQ(asVector(copy), std::vector<std::int32_t>{3});

        ActionList target{4};
        target = std::move(moved);
        EXPECT_EQ(target.size(), static_cast<std::size_t>(n) + 1);
        EXPECT_EQ(*(target.end() - 1), 99);
        ActionList& self = target;
        // Assignment sets the count to 0 before it copies, so without its self check this would
        // empty the list.
        target = self;
        EXPECT_EQ(target.size(), static_cast<std::size_t>(n) + 1);

        // The iterator constructor goes through insert at the end of an empty list, for n = 0 with
        // an empty range.
        EXPECT_EQ(ActionList(original.begin(), original.end()), original);
    }
}

}  // namespace
