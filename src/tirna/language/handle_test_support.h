#pragma once
// Test support for the tirna handle types (expressions, types, symbols): the copy and move
// forms every handle over a shared record must keep to.

#include <gtest/gtest.h>

#include <utility>

namespace TIRNA::test_support {

/// Copies `record`, assigns the copy onto itself, moves it away and moves the result onto
/// itself, checking that each result shares `record`'s record and that the moved-from handle
/// is empty. Answers the last result, for the caller's further checks.
template <typename Handle>
Handle copiedAndMoved(const Handle& record)
{
    Handle copy = record;
    Handle& alias = copy;
    copy = alias;  // onto itself
    EXPECT_EQ(copy, record);
    Handle moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from handle is empty
    EXPECT_EQ(moved, record);
    moved = std::move(moved);
    EXPECT_EQ(moved, record);
    return moved;
}

}  // namespace TIRNA::test_support
