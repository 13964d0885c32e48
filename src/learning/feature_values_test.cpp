// Feature values as table keys: byte-for-byte equality, the seeded hash, and an order that
// agrees with the equality.

#include "learning/feature_values.h"
#include "learning/json_text.h"

#include "learning/learning_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>
#include <sstream>

namespace {

using learning_test::values;

TEST(FeatureValues, EqualityIsByteForByte)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(values({1.0, 2.0}), values({1.0, 2.0}));
    EXPECT_FALSE(values({0.0}) == values({-0.0}));
    EXPECT_EQ(values({nan}), values({nan}));
    EXPECT_FALSE(values({1.0}) == values({1.0, 0.0}));  // same leading values, other count
    EXPECT_EQ(FeatureValues{}, FeatureValues{});
}

TEST(FeatureValues, HashIsSeededXXH3AndZeroForTheTerminalKey)
{
    EXPECT_EQ(FeatureValues{}.hash(), 0u);
    EXPECT_EQ(values({1.5, 2.0}).hash(), values({1.5, 2.0}).hash());
    EXPECT_NE(values({1.5, 2.0}).hash(), values({2.0, 1.5}).hash());
    EXPECT_NE(values({0.0}).hash(), 0u);
}

TEST(FeatureValues, OrderAgreesWithEquality)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::map<FeatureValues, int, FeatureValuesOrder> table;
    for (const auto& key : {values({2.0}), values({-1.0}), values({0.0}), values({-0.0}), values({nan}),
                            values({2.0}), FeatureValues{}, values({1.0, 0.0})})
        table.emplace(key, 0);
    EXPECT_EQ(table.size(), 7u);  // the second 2.0 is the same key
    std::vector<double> order;
    for (const auto& [key, unused] : table)
        if (key.count == 1)
            order.push_back(key[0]);
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0], -1.0);
    EXPECT_TRUE(std::signbit(order[1]) && order[1] == 0.0);
    EXPECT_EQ(order[3], 2.0);
    EXPECT_TRUE(std::isnan(order[4]));
    EXPECT_TRUE(table.begin()->first.isTerminal());
}

TEST(LearningJson, StringsAreEscapedAndNumbersStayValid)
{
    struct Case
    {
        std::string text;
        std::string written;
    };
    for (const Case& c : {Case{"plain", "\"plain\""}, Case{"a\"b", "\"a\\\"b\""}, Case{"a\\b", "\"a\\\\b\""},
                          Case{"x\ny\t", "\"x\\ny\\t\""}, Case{std::string("\x01", 1), "\"\\u0001\""}}) {
        std::ostringstream out;
        learning_json::writeString(out, c.text);
        EXPECT_EQ(out.str(), c.written);
    }
    std::ostringstream numbers;
    learning_json::writeNumber(numbers, 2.5);
    numbers << ' ';
    learning_json::writeNumber(numbers, std::numeric_limits<double>::infinity());
    numbers << ' ';
    learning_json::writeNumber(numbers, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(numbers.str(), "2.5 \"inf\" \"inf\"");
}

}  // namespace
