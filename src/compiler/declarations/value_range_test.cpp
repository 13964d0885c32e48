/*
 * Tests the interval arithmetic in two complementary ways. Fixed tables pin the exact range an
 * operation returns, so they notice a result that became too wide. A brute-force sweep runs the
 * ten arithmetic, bitwise and shift operations over small ranges and compares them with a model of
 * the machine's 32-bit arithmetic, so it notices a result that misses a value. Operations travel
 * as `std::function` values, which lets one loop serve them all.
 */
#include "compiler/declarations/value_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace range_arithmetic;
using Op = std::function<ValueRange(ValueRange, ValueRange)>;

constexpr std::int32_t intMin = ValueRange::minimum;
constexpr std::int32_t intMax = ValueRange::maximum;

struct Case
{
    std::string name;
    Op op;
    ValueRange x;
    ValueRange y;
    // Compared for equality: a range that is correct but wider than this one still fails.
    ValueRange expected;
};

TEST(ValueRange, OperatorTable)
{
    // Bounds come from the extreme operand pairs: for "times" the corners are 8, -10, -12 and 15,
    // hence [-12, 15]. Some entries pin a deliberate over-approximation: operands up to 5 need
    // three bits, so their conjunction is [0, 7].
    const std::vector<Case> cases = {
        {"plus", plus, {0, 10}, {1, 1}, {1, 11}},
        {"minus", minus, {0, 10}, {2, 3}, {-3, 8}},
        {"times", times, {-2, 3}, {-4, 5}, {-12, 15}},
        {"mod", remainder, {-10, 10}, {4, 4}, {-4, 4}},
        {"mod of constants", remainder, {7, 7}, {3, 3}, {1, 1}},
        {"mod keeps the dividend's sign", remainder, {-7, -7}, {3, 3}, {-1, -1}},
        {"div by positive", divide, {-10, 10}, {2, 5}, {-5, 5}},
        {"div by range through 0", divide, {3, 10}, {-2, 2}, {-10, 10}},
        {"and of small", bitAnd, {0, 5}, {0, 5}, {0, 7}},
        // A largest magnitude that is a power of two: 4 & 4 = 4.
        {"and of power of two", bitAnd, {0, 4}, {0, 4}, {0, 7}},
        // Signs taken from both bounds: 5 & 5 = 5, -5 & -4 = -8.
        {"and of mixed signs", bitAnd, {-1, 5}, {-1, 5}, {-8, 7}},
        {"and of negatives", bitAnd, {-5, -1}, {-5, -1}, {-8, -1}},
        {"or of negatives", bitOr, {-5, -1}, {-5, -1}, {-7, -1}},
        {"xor of negatives", bitXor, {-5, -1}, {-5, -1}, {0, 7}},
        {"xor of mixed", bitXor, {-5, -1}, {0, 3}, {-8, -1}},
        {"shift left", shiftLeft, {1, 3}, {0, 2}, {1, 12}},
        {"shift left overflows", shiftLeft, {1, 1}, {31, 31}, ValueRange::full()},
        {"shift right", shiftRight, {-8, 8}, {1, 2}, {-4, 4}},
        {"min", minimumOf, {0, 10}, {5, 6}, {0, 6}},
        {"max", maximumOf, {0, 10}, {5, 6}, {5, 10}},
        {"lt always", less, {0, 3}, {4, 9}, {1, 1}},
        {"lt never", less, {5, 9}, {0, 4}, {0, 0}},
        {"lt maybe", less, {0, 5}, {3, 4}, {0, 1}},
        {"le always", lessEqual, {0, 3}, {3, 9}, {1, 1}},
        {"eq apart", equal, {0, 3}, {4, 9}, {0, 0}},
        {"eq single", equal, {4, 4}, {4, 4}, {1, 1}},
        {"neq single", notEqual, {4, 4}, {4, 4}, {0, 0}},
        {"and false", logicalAnd, {0, 0}, {0, 1}, {0, 0}},
        {"and true", logicalAnd, {1, 1}, {2, 5}, {1, 1}},
        {"or true", logicalOr, {0, 1}, {1, 1}, {1, 1}},
        {"or false", logicalOr, {0, 0}, {0, 0}, {0, 0}},
        {"plus overflows", plus, {intMax, intMax}, {1, 1}, ValueRange::full()},
        {"times overflows", times, {65536, 65536}, {65536, 65536}, ValueRange::full()},
        {"INT_MIN / -1 overflows", divide, {intMin, 0}, {-1, -1}, ValueRange::full()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.op(c.x, c.y), c.expected) << c.name;
}

TEST(ValueRange, NegationWidensOnOverflow)
{
    // Negating INT_MIN gives 2147483648, one more than INT_MAX, so the whole range widens.
    EXPECT_EQ(negate({intMin, 0}), ValueRange::full());
    EXPECT_EQ(negate({-3, 5}), (ValueRange{-5, 3}));
    EXPECT_EQ(absolute({intMin, 0}), ValueRange::full());
    // The operand spans 0, so the lower bound is 0 and not the smaller of 7 and 3.
    EXPECT_EQ(absolute({-7, 3}), (ValueRange{0, 7}));
    EXPECT_EQ(absolute({-7, -3}), (ValueRange{3, 7}));
    EXPECT_EQ(logicalNot({0, 0}), (ValueRange{1, 1}));
    EXPECT_EQ(logicalNot({2, 5}), (ValueRange{0, 0}));
    // An operand that holds 0 among other values can give either answer.
    EXPECT_EQ(logicalNot({-1, 5}), (ValueRange{0, 1}));
}

// What the byte-code machine computes, for the brute-force check below.
std::int32_t machine(const std::string& op, std::int32_t a, std::int32_t b)
{
    // Reduces modulo 2^32: INT_MAX + 1 is 2147483648 in 64 bits and comes back as INT_MIN.
    // Computing in 64 bits first avoids signed overflow, which is undefined in C++.
    auto wrap = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
    if (op == "plus") return wrap(std::int64_t{a} + b);
    if (op == "minus") return wrap(std::int64_t{a} - b);
    if (op == "times") return wrap(std::int64_t{a} * b);
    // In 64 bits even INT_MIN / -1 is defined, and then wraps. The caller must exclude b == 0.
    if (op == "divide") return wrap(std::int64_t{a} / b);
    if (op == "remainder") return wrap(std::int64_t{a} % b);
    if (op == "and") return a & b;
    if (op == "or") return a | b;
    if (op == "xor") return a ^ b;
    // Only the low five bits of the count are used, so a shift by 32 would act as a shift by 0.
    if (op == "shl") return wrap(static_cast<std::uint32_t>(a) << (b & 31));
    if (op == "shr") return a >> (b & 31);
    // An unknown name silently yields 0, so each name in the sweep's table must match a string
    // above.
    return 0;
}

// Every value the machine computes from operands in the ranges lies in the computed range.
TEST(ValueRange, ContainsEveryMachineResult)
{
    const std::vector<std::pair<std::string, Op>> ops = {
        {"plus", plus},     {"minus", minus},   {"times", times}, {"divide", divide}, {"remainder", remainder},
        {"and", bitAnd},    {"or", bitOr},      {"xor", bitXor},  {"shl", shiftLeft}, {"shr", shiftRight},
    };
    // Covers negative, mixed, zero-based and positive ranges, with bounds at powers of two, where
    // bit-width estimates are easily off by one. The ranges stay small because every operand pair
    // is enumerated.
    const std::vector<ValueRange> ranges = {{-9, -1}, {-6, 5}, {-1, 5}, {0, 4}, {0, 8}, {3, 7}, {-8, -8}, {1, 1}};
    for (const auto& [name, op] : ops)
        for (ValueRange x : ranges)
            for (ValueRange y : ranges) {
                const ValueRange r = op(x, y);
                for (std::int32_t a = x.lower; a <= x.upper; ++a)
                    for (std::int32_t b = y.lower; b <= y.upper; ++b) {
                        // The machine fails here and yields no value to contain; evaluating it in
                        // C++ would be undefined.
                        if ((name == "divide" || name == "remainder") && b == 0)
                            continue;
                        if ((name == "shl" || name == "shr") && b < 0)
                            continue;
                        const std::int32_t v = machine(name, a, b);
                        EXPECT_TRUE(r.contains(v)) << name << " " << x << " " << y << " gives " << r
                                                   << " without " << a << "," << b << " -> " << v;
                    }
            }
}

TEST(ValueRange, ExtremeBoundsWiden)
{
    const ValueRange wide{intMin, intMax};
    // With 0 and -1 in the second operand, the bitwise operations can return the first operand
    // unchanged, so the full range is needed there even without overflow.
    for (const Op& op : std::vector<Op>{plus, minus, times, divide, bitAnd, bitOr, bitXor})
        EXPECT_EQ(op(wide, ValueRange{-1, 1}), ValueRange::full());
    // One bound out of range discards both: the lower bound 0 becomes INT_MIN too.
    EXPECT_EQ(ValueRange::widened(0, std::int64_t{intMax} + 1), ValueRange::full());
    EXPECT_EQ(ValueRange::widened(-5, 5), (ValueRange{-5, 5}));
}

}  // namespace
