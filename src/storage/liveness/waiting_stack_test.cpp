/*
 * Checks the stack's order, what it keeps of a successor, and its load count. Successors go in
 * through put and come out through get newest first, with the attachment they were put with and an
 * edge pointer that is the same for equal edge lists.
 */
#include "storage/liveness/waiting_stack.h"

#include "base/exceptions.h"
#include "model/expressions/expression.h"
#include "model/system/edge.h"
#include "pipeline/properties.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The attachment is the restriction the transition puts on its source state (a transition of
// higher priority that must stay disabled): the search applies it when it takes the
// transition, so it comes back with the successor.
TEST(WaitingStack, SuccessorsComeBackNewestFirstWithInternedTransitionsAndTheirAttachments)
{
    storage::WaitingStack stack;
    Edge e1(nullptr, nullptr);
    Edge e2(nullptr, nullptr);
    const Edge* first[] = {&e1, nullptr};
    const Edge* second[] = {&e2, nullptr};
    // A second array with the same contents as the first, so that interning is tested by contents
    // and not by array address.
    const Edge* firstAgain[] = {&e1, nullptr};
    // Made-up addresses are enough here: the stack stores and returns state pointers without
    // following them.
    auto* a = reinterpret_cast<SymbolicState*>(0x10);
    auto* b = reinterpret_cast<SymbolicState*>(0x20);
    auto* c = reinterpret_cast<SymbolicState*>(0x30);
    Successor in{a, first, nullptr};
    EXPECT_TRUE(stack.put(&in));
    const auto restriction = std::make_shared<Constant>(0);
    in = {b, second, restriction};
    EXPECT_TRUE(stack.put(&in));
    in = {c, firstAgain, std::shared_ptr<Expression>()};
    EXPECT_TRUE(stack.put(&in));
    // The end marker is accepted with true but not stored, so the size stays 3 after four puts.
    Successor end{c, emptyTransition(), nullptr};
    EXPECT_TRUE(stack.put(&end));
    EXPECT_EQ(stack.size(), 3u);

    Successor out;
    ASSERT_TRUE(stack.get(&out));
    EXPECT_EQ(out.state, c);
    const Edge* const* internedFirst = out.edges;
    ASSERT_TRUE(stack.get(&out));
    EXPECT_EQ(out.state, b);
    EXPECT_EQ(out.attachment, restriction);
    ASSERT_TRUE(stack.get(&out));
    EXPECT_EQ(out.state, a);
    EXPECT_EQ(out.edges, internedFirst);
    EXPECT_EQ(out.attachment, nullptr);
    EXPECT_FALSE(stack.get(&out));
    EXPECT_EQ(out.state, a);  // untouched
}

TEST(WaitingStack, ClearEmptiesTheStackAndTheLoadStatistic)
{
    storage::WaitingStack stack;
    Edge e(nullptr, nullptr);
    const Edge* edges[] = {&e, nullptr};
    Successor in{reinterpret_cast<SymbolicState*>(0x10), edges, nullptr};
    stack.put(&in);
    // The same successor put twice is stored twice, which gives the load of 2.
    stack.put(&in);
    EXPECT_EQ(stack.getStatistic(2), 2);
    stack.clear();
    EXPECT_EQ(stack.size(), 0u);
    EXPECT_EQ(stack.getStatistic(2), 0);
    EXPECT_THROW(stack.getStatistic(1), Bug);
}

}  // namespace
