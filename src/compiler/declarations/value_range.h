#ifndef VASKEL_COMPILER_VALUE_RANGE_H
#define VASKEL_COMPILER_VALUE_RANGE_H

// Inclusive intervals of 32-bit integers and the interval arithmetic of the range analysis.
//
// A `ValueRange` over-approximates the values an integer expression can take at run time.
// Nothing keeps `lower` <= `upper`: intersecting disjoint ranges gives an empty range, and the
// operations apply to such ranges as they stand.
//
// Bounds are computed in 64 bits. A result whose bound leaves the 32-bit range means the
// byte-code machine may wrap, so the result is widened to every 32-bit value; a range is thus
// never smaller than the set of values the machine can produce.

#include <cstdint>
#include <limits>
#include <ostream>

struct ValueRange
{
    std::int32_t lower = 0;
    std::int32_t upper = 0;

    static constexpr std::int32_t minimum = std::numeric_limits<std::int32_t>::min();
    static constexpr std::int32_t maximum = std::numeric_limits<std::int32_t>::max();

    // [INT_MIN, INT_MAX].
    static constexpr ValueRange full() { return {minimum, maximum}; }
    static constexpr ValueRange single(std::int32_t value) { return {value, value}; }
    // [lower, upper], or every 32-bit value when either bound does not fit in 32 bits.
    static ValueRange widened(std::int64_t lower, std::int64_t upper);

    bool is(std::int32_t lowerBound, std::int32_t upperBound) const noexcept
    {
        return lower == lowerBound && upper == upperBound;
    }
    bool contains(std::int32_t value) const noexcept { return lower <= value && value <= upper; }

    friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

std::ostream& operator<<(std::ostream& out, const ValueRange& range);

// Interval arithmetic. Each answer contains every value the byte-code machine can compute from
// operands in the given ranges (except where the machine fails at run time: division by zero,
// negative shift counts).
namespace range_arithmetic {

ValueRange plus(ValueRange x, ValueRange y);
ValueRange minus(ValueRange x, ValueRange y);
ValueRange times(ValueRange x, ValueRange y);
ValueRange divide(ValueRange x, ValueRange y);
ValueRange remainder(ValueRange x, ValueRange y);
ValueRange bitAnd(ValueRange x, ValueRange y);
ValueRange bitOr(ValueRange x, ValueRange y);
ValueRange bitXor(ValueRange x, ValueRange y);
ValueRange shiftLeft(ValueRange x, ValueRange y);
ValueRange shiftRight(ValueRange x, ValueRange y);
// Short-circuit conjunction and disjunction: 0 or 1.
ValueRange logicalAnd(ValueRange x, ValueRange y);
ValueRange logicalOr(ValueRange x, ValueRange y);
ValueRange logicalNot(ValueRange x);
ValueRange minimumOf(ValueRange x, ValueRange y);
ValueRange maximumOf(ValueRange x, ValueRange y);
// Comparisons: [1, 1] when always true, [0, 0] when always false, else [0, 1].
ValueRange less(ValueRange x, ValueRange y);
ValueRange lessEqual(ValueRange x, ValueRange y);
ValueRange equal(ValueRange x, ValueRange y);
ValueRange notEqual(ValueRange x, ValueRange y);
ValueRange negate(ValueRange x);
ValueRange absolute(ValueRange x);
// The part of x within y (possibly empty).
ValueRange intersect(ValueRange x, ValueRange y);
// The smallest range holding both.
ValueRange hull(ValueRange x, ValueRange y);

}  // namespace range_arithmetic

#endif
