/*
 * Drives the waiting orders through makeStateOrder and the StateOrder interface alone, with single
 * characters as entries, so that the order of service reads as a string. The state pointer carries
 * the priority as a plain number and is never dereferenced. The random case predicts the result by
 * replaying lrand48 from the same seed, so nothing else may draw between seeding and the last
 * push.
 */
#include "storage/waiting_orders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// The tests pass each entry's priority as the state pointer's address.
SymbolicState* withPriority(std::intptr_t priority) { return reinterpret_cast<SymbolicState*>(priority); }
// Inverse of withPriority: reads the number back out of the pointer, so priority 0 arrives as a
// null state and -2 survives the round trip.
std::int32_t priorityOfState(SymbolicState* state)
{
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(state));
}

std::string drain(StateOrder<char>& order)
{
    std::string out;
    char c;
    while (order.pop(c))
        out += c;
    return out;
}

std::unique_ptr<StateOrder<char>> priorityOrder(bool randomise)
{
    auto order = makeStateOrder<char>(2);
    order->setProperty(pipeline::key::PRIORITYFUNCTION, pipeline::toPropertyValue(priorityOfState));
    // RANDOMISE only looks at whether the pointer is null; the 1 it points to is not read.
    static const int on = 1;
    order->setProperty(pipeline::key::RANDOMISE, randomise ? &on : nullptr);
    return order;
}

}  // namespace

TEST(WaitingOrders, QueueAndStack)
{
    auto queue = makeStateOrder<char>(0);
    auto stack = makeStateOrder<char>(1);
    for (char c : std::string("abc")) {
        queue->push(nullptr, c);
        stack->push(nullptr, c);
    }
    EXPECT_EQ(queue->size(), 3u);
    EXPECT_EQ(drain(*queue), "abc");
    EXPECT_EQ(drain(*stack), "cba");
    char untouched = 'x';
    EXPECT_FALSE(queue->pop(untouched));
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(makeStateOrder<char>(3), nullptr);
    EXPECT_EQ(makeStateOrder<char>(-1), nullptr);
}

TEST(WaitingOrders, PriorityServesSmallestValueThenNewestFirst)
{
    auto order = priorityOrder(false);
    const std::pair<char, int> pushes[] = {{'a', 5}, {'b', 3}, {'c', 5}, {'d', 3}, {'e', -2}, {'f', 0}};
    for (auto [entry, priority] : pushes)
        order->push(withPriority(priority), entry);
    EXPECT_EQ(order->size(), 6u);
    // Groups come in ascending value: -2 holds e, 0 holds f, 3 holds d before b, and 5 holds c
    // before a, newest first within each.
    EXPECT_EQ(drain(*order), "efdbca");

    // A value whose group was emptied makes a fresh group; size counts entries.
    order->push(withPriority(3), 'g');
    order->push(withPriority(3), 'h');
    EXPECT_EQ(order->size(), 2u);
    EXPECT_EQ(drain(*order), "hg");
}

TEST(WaitingOrders, RandomTieBreaksKeepTheValueOrderAndDrawOncePerPush)
{
    srand48(17);
    auto order = priorityOrder(true);
    std::map<int, std::string> pushed;
    for (int i = 0; i < 60; ++i) {
        // Runs through 0, 3, 2, 1 over and over, so each of the four values gets 15 of the 60
        // entries, interleaved.
        const int priority = (i * 7) % 4;
        const char entry = static_cast<char>('0' + i);
        order->push(withPriority(priority), entry);
        pushed[priority] += entry;
    }
    // One lrand48 draw per push, in push order: replay the draws to predict each group.
    srand48(17);
    std::map<int, std::string> expected;
    for (int i = 0; i < 60; ++i) {
        const int priority = (i * 7) % 4;
        const char entry = static_cast<char>('0' + i);
        std::string& group = expected[priority];
        if (lrand48() & 1)
            group.push_back(entry);
        else
            group.insert(group.begin(), entry);
    }
    // The map iterates in ascending priority, which is the order in which the groups must be
    // served.
    std::string all;
    for (const auto& [priority, group] : expected)
        all += group;
    EXPECT_EQ(drain(*order), all);
    // Reversed push order is what front insertion alone would give.
    EXPECT_NE(expected[0], std::string(pushed[0].rbegin(), pushed[0].rend())) << "some entries went to the back";
}

TEST(WaitingOrders, ClonesAreEmptyAndKeepThePriorityConfiguration)
{
    auto order = priorityOrder(false);
    order->push(withPriority(1), 'a');
    auto copy = order->clone();
    EXPECT_EQ(copy->size(), 0u);
    copy->push(withPriority(9), 'x');
    copy->push(withPriority(2), 'y');
    EXPECT_EQ(drain(*copy), "yx");
    EXPECT_EQ(makeStateOrder<char>(0)->clone()->size(), 0u);
}

TEST(WaitingOrders, PriorityWithoutFunctionIsAnInternalError)
{
    auto order = makeStateOrder<char>(2);
    EXPECT_THROW(order->push(nullptr, 'a'), Bug);
    // The throw comes before the entry is filed or counted.
    EXPECT_EQ(order->size(), 0u);
}
