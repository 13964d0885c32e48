#include "compiler/declarations/value_range.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

ValueRange ValueRange::widened(std::int64_t lower, std::int64_t upper)
{
    auto fits = [](std::int64_t v) { return v >= minimum && v <= maximum; };
    if (!fits(lower) || !fits(upper))
        return full();
    return {static_cast<std::int32_t>(lower), static_cast<std::int32_t>(upper)};
}

std::ostream& operator<<(std::ostream& out, const ValueRange& range)
{
    return out << '[' << range.lower << ", " << range.upper << ']';
}

namespace range_arithmetic {
namespace {

using Wide = std::int64_t;

// The range spanned by some candidate values, widened when one does not fit in 32 bits.
ValueRange spanOf(std::initializer_list<Wide> candidates)
{
    return ValueRange::widened(std::min(candidates), std::max(candidates));
}

constexpr ValueRange zero{0, 0};
constexpr ValueRange one{1, 1};
constexpr ValueRange boolean{0, 1};

// The smallest power of two above every magnitude of both ranges. Every value v of the
// operands then satisfies -p < v < p, so its bits from log2(p) up are all equal to its sign.
Wide bitwiseBound(ValueRange x, ValueRange y)
{
    const Wide magnitude = std::max({std::llabs(x.lower), std::llabs(x.upper), std::llabs(y.lower),
                                     std::llabs(y.upper)});
    Wide p = 1;
    while (p <= magnitude)
        p <<= 1;
    return p;
}

// Which signs the values of a range can have.
struct Signs
{
    bool negative;
    bool nonNegative;
};

Signs signsOf(ValueRange r)
{
    Signs s{r.lower < 0, r.upper >= 0};
    if (!s.negative && !s.nonNegative)  // an empty range: treat as non-negative
        s.nonNegative = true;
    return s;
}

// The values a bitwise operator can give for one combination of operand signs, p being the
// bound of `bitwiseBound`: [0, p - 1], [-p, -1] or [1 - p, -1].
enum class Shape { NonNegative, DownToMinusP, AboveMinusP };

Shape andShape(bool xNegative, bool yNegative)
{
    // Both negative: bits from log2(p) up stay set, lower bits may all clear.
    return xNegative && yNegative ? Shape::DownToMinusP : Shape::NonNegative;
}

Shape orShape(bool xNegative, bool yNegative)
{
    // A negative operand keeps the result negative and at least that operand.
    return xNegative || yNegative ? Shape::AboveMinusP : Shape::NonNegative;
}

Shape xorShape(bool xNegative, bool yNegative)
{
    // Equal signs cancel the high bits; different signs keep them set.
    return xNegative == yNegative ? Shape::NonNegative : Shape::DownToMinusP;
}

// The hull of the shapes of every sign combination the two operands allow.
ValueRange bitwise(ValueRange x, ValueRange y, Shape (*shapeOf)(bool, bool))
{
    const Wide p = bitwiseBound(x, y);
    const Signs sx = signsOf(x);
    const Signs sy = signsOf(y);
    Wide lower = 0;
    Wide upper = 0;
    bool first = true;
    for (bool xNegative : {false, true}) {
        if (!(xNegative ? sx.negative : sx.nonNegative))
            continue;
        for (bool yNegative : {false, true}) {
            if (!(yNegative ? sy.negative : sy.nonNegative))
                continue;
            Wide lo = 0;
            Wide hi = p - 1;
            switch (shapeOf(xNegative, yNegative)) {
            case Shape::NonNegative:
                break;
            case Shape::DownToMinusP:
                lo = -p;
                hi = -1;
                break;
            case Shape::AboveMinusP:
                lo = 1 - p;
                hi = -1;
                break;
            }
            lower = first ? lo : std::min(lower, lo);
            upper = first ? hi : std::max(upper, hi);
            first = false;
        }
    }
    return ValueRange::widened(lower, upper);
}

// The shift counts the machine can use: it fails on a negative count and takes the count
// modulo 32 otherwise. False when every count fails.
bool shiftCounts(ValueRange counts, Wide& first, Wide& last)
{
    first = std::max<Wide>(counts.lower, 0);
    last = counts.upper;
    if (last < first)
        return false;
    if (last > 31) {
        first = 0;
        last = 31;
    }
    return true;
}

}  // namespace

ValueRange plus(ValueRange x, ValueRange y)
{
    return ValueRange::widened(Wide{x.lower} + y.lower, Wide{x.upper} + y.upper);
}

ValueRange minus(ValueRange x, ValueRange y)
{
    return ValueRange::widened(Wide{x.lower} - y.upper, Wide{x.upper} - y.lower);
}

ValueRange times(ValueRange x, ValueRange y)
{
    const Wide a = x.lower, b = x.upper, c = y.lower, d = y.upper;
    return spanOf({a * c, a * d, b * c, b * d});
}

ValueRange divide(ValueRange x, ValueRange y)
{
    const Wide a = x.lower, b = x.upper, c = y.lower, d = y.upper;
    if (c * d > 0)
        return spanOf({a / c, a / d, b / c, b / d});
    if (c == 0 && d != 0)
        return spanOf({a, b, a / d, b / d});
    if (d == 0 && c != 0)
        return spanOf({a / c, b / c, -a, -b});
    return spanOf({a, b, -a, -b});
}

ValueRange remainder(ValueRange x, ValueRange y)
{
    const Wide a = x.lower, b = x.upper, c = y.lower, d = y.upper;
    if (c == d && a == b && c != 0)
        return ValueRange::widened(a % c, a % c);
    const Wide m = std::max(std::llabs(c), std::llabs(d));
    return ValueRange::widened(std::max(std::min<Wide>(a, 0), -m), std::min(std::max<Wide>(b, 0), m));
}

ValueRange bitAnd(ValueRange x, ValueRange y) { return bitwise(x, y, andShape); }
ValueRange bitOr(ValueRange x, ValueRange y) { return bitwise(x, y, orShape); }
ValueRange bitXor(ValueRange x, ValueRange y) { return bitwise(x, y, xorShape); }

ValueRange shiftLeft(ValueRange x, ValueRange y)
{
    Wide first = 0, last = 0;
    if (!shiftCounts(y, first, last))
        return x;
    const Wide a = x.lower, b = x.upper;
    return spanOf({a * (Wide{1} << first), a * (Wide{1} << last), b * (Wide{1} << first), b * (Wide{1} << last)});
}

ValueRange shiftRight(ValueRange x, ValueRange y)
{
    Wide first = 0, last = 0;
    if (!shiftCounts(y, first, last))
        return x;
    const Wide a = x.lower, b = x.upper;
    return spanOf({a >> first, a >> last, b >> first, b >> last});
}

ValueRange logicalAnd(ValueRange x, ValueRange y)
{
    if (x == zero || y == zero)
        return zero;
    if (!x.contains(0) && !y.contains(0))
        return one;
    return boolean;
}

ValueRange logicalOr(ValueRange x, ValueRange y)
{
    if (!x.contains(0) || !y.contains(0))
        return one;
    if (x == zero && y == zero)
        return zero;
    return boolean;
}

ValueRange logicalNot(ValueRange x)
{
    if (x == zero)
        return one;
    if (!x.contains(0))
        return zero;
    return boolean;
}

ValueRange minimumOf(ValueRange x, ValueRange y)
{
    return {std::min(x.lower, y.lower), std::min(x.upper, y.upper)};
}

ValueRange maximumOf(ValueRange x, ValueRange y)
{
    return {std::max(x.lower, y.lower), std::max(x.upper, y.upper)};
}

ValueRange less(ValueRange x, ValueRange y)
{
    const std::int32_t a = x.lower, b = x.upper, c = y.lower, d = y.upper;
    if (c > b)
        return one;
    if (a <= c || a <= d)
        return boolean;
    return zero;
}

ValueRange lessEqual(ValueRange x, ValueRange y)
{
    const std::int32_t a = x.lower, b = x.upper, c = y.lower, d = y.upper;
    if (c > b)
        return one;
    if (a > d)
        return a <= c ? boolean : zero;
    if (d < b)
        return boolean;
    if (b == c && a <= c)
        return one;
    return boolean;
}

ValueRange equal(ValueRange x, ValueRange y)
{
    const std::int32_t a = x.lower, b = x.upper, c = y.lower, d = y.upper;
    if (a <= c && c > b)
        return zero;
    if (a > c && a > d)
        return zero;
    if (std::min(a, c) == std::max(b, d))
        return one;
    return boolean;
}

ValueRange notEqual(ValueRange x, ValueRange y)
{
    const ValueRange e = equal(x, y);
    if (e == zero)
        return one;
    if (e == one)
        return zero;
    return e;
}

ValueRange negate(ValueRange x) { return ValueRange::widened(-Wide{x.upper}, -Wide{x.lower}); }

ValueRange absolute(ValueRange x)
{
    if (x.lower >= 0)
        return x;
    if (x.upper < 0)
        return negate(x);
    return ValueRange::widened(0, std::max(Wide{x.upper}, -Wide{x.lower}));
}

ValueRange intersect(ValueRange x, ValueRange y)
{
    return {std::max(x.lower, y.lower), std::min(x.upper, y.upper)};
}

ValueRange hull(ValueRange x, ValueRange y)
{
    return {std::min(x.lower, y.lower), std::max(x.upper, y.upper)};
}

}  // namespace range_arithmetic
