// Feature values as table keys: byte-for-byte equality, the seeded hash, and an order that
// agrees with the equality.

#include "learning/feature_values.h"
#include "learning/json_text.h"

#include "learning/learning_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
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
    // The two zeros compare equal as doubles but differ in the sign bit, so they are separate
    // keys.
    EXPECT_FALSE(values({0.0}) == values({-0.0}));
    // Both arrays hold the same NaN bits; a comparison of doubles would call them unequal and the
    // key could not be found again.
    EXPECT_EQ(values({nan}), values({nan}));
    EXPECT_FALSE(values({1.0}) == values({1.0, 0.0}));  // same leading values, other count
    EXPECT_EQ(FeatureValues{}, FeatureValues{});
}

TEST(FeatureValues, HashIsSeededXXH3AndZeroForTheTerminalKey)
{
    EXPECT_EQ(FeatureValues{}.hash(), 0u);
    // Two separate arrays with the same content: the hash has to come from the bytes and not from
    // the address.
    EXPECT_EQ(values({1.5, 2.0}).hash(), values({1.5, 2.0}).hash());
    EXPECT_NE(values({1.5, 2.0}).hash(), values({2.0, 1.5}).hash());
    // The terminal key's 0 comes from its count, not from zero bytes: one value of 0.0 hashes to
    // something else.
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
    // Leaves out the terminal key and the key with two values, so 5 of the 7 keys remain.
    for (const auto& [key, unused] : table)
        if (key.count == 1)
            order.push_back(key[0]);
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0], -1.0);
    // Either zero passes the comparison with 0.0, so the sign bit is what shows that -0.0 comes
    // first.
    EXPECT_TRUE(std::signbit(order[1]) && order[1] == 0.0);
    EXPECT_EQ(order[3], 2.0);
    // This NaN's bits, read as an integer, lie above those of all finite values, which puts it
    // last.
    EXPECT_TRUE(std::isnan(order[4]));
    // Counts are compared before values, and 0 is the smallest count.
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
    // JSON has no number for infinity or NaN, so both are written as the string "inf".
    EXPECT_EQ(numbers.str(), "2.5 \"inf\" \"inf\"");
}

// Numbers are written with 17 significant digits, whatever the stream's format, and read back
// (by the strategy-file reader's strtod) as the same double: the costs 1.0000002 and 1.0000001
// stay apart, a bound or a clock key keeps its last bit.
TEST(LearningJson, NumbersReadBackAsTheSameDouble)
{
    struct Case
    {
        double value;
        const char* written;
    };
    // The rows include doubles that are easily damaged: -0.0 with its sign, the neighbour of 1.0
    // that differs in the last bit, and the smallest and largest magnitudes.
    const Case cases[] = {
        {2.5, "2.5"},
        {3.0, "3"},
        {-0.0, "-0"},
        {0.1, "0.10000000000000001"},
        {1.0 / 3.0, "0.33333333333333331"},
        {1.0000002, "1.0000001999999999"},
        {1.0000001, "1.0000001000000001"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::nextafter(1.0, 2.0), "1.0000000000000002"},
        {1e-5, "1.0000000000000001e-05"},
        {1e16, "10000000000000000"},
        {1e21, "1e+21"},
        {-123456789.125, "-123456789.125"},
        {std::numeric_limits<double>::denorm_min(), "4.9406564584124654e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        // With these settings the stream itself would write 0.1 as 0.100, so a match shows that
        // writeNumber does not depend on them.
        out.precision(3);
        out.setf(std::ios::fixed);
        learning_json::writeNumber(out, c.value);
        EXPECT_EQ(out.str(), c.written);
        EXPECT_EQ(learning_json::formatNumber(c.value), c.written);
        const double back = std::strtod(out.str().c_str(), nullptr);
        // Bytes are compared because == would accept 0.0 for -0.0.
        EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << c.written;
    }
    // formatNumber gives the bare text with its sign, without the quotes that writeNumber puts
    // around an infinity.
    EXPECT_EQ(learning_json::formatNumber(-std::numeric_limits<double>::infinity()), "-inf");
}

}  // namespace
