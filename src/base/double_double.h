#ifndef VASKEL_BASE_DOUBLE_DOUBLE_H
#define VASKEL_BASE_DOUBLE_DOUBLE_H

// DoubleDouble: a real number held as the unevaluated sum of two doubles, `hi` the double
// nearest to it and `lo` what is left (|lo| at most half a unit in the last place of hi), so
// that it carries about 106 significant bits. A simulated run keeps its time and what its
// clocks' values are made of in this precision (base::RunInstants): sums of many delays, and
// quotients by rates such as 3 or 10, then lie within about 2^-100 of their exact values
// relative to their size, and the double a clock shows is the exact value rounded once.
//
// The operations are the accurate double-word algorithms of Joldes, Muller and Popescu
// ("Tight and rigorous error bounds for basic building blocks of double-word arithmetic",
// 2017): each result is normalised, with a relative error of at most 3 * 2^-106 (division and
// the sum of two double-words) or 2 * 2^-106 (the others). They need round-to-nearest and no
// contraction into fused operations other than the explicit std::fma calls; finite operands
// without overflow (an infinite `hi` comes out infinite, with `lo` NaN or 0: read `hi`).

#include <cmath>

namespace base {

struct DoubleDouble
{
    double hi = 0.0;
    double lo = 0.0;

    constexpr DoubleDouble() = default;
    constexpr DoubleDouble(double value) noexcept : hi(value) {}  // NOLINT: a double is exact
    constexpr DoubleDouble(double high, double low) noexcept : hi(high), lo(low) {}

    // The value rounded to the nearest double (hi, as the value is normalised).
    constexpr double value() const noexcept { return hi; }
};

// a + b exactly as s + e (s the rounded sum).
inline DoubleDouble twoSum(double a, double b) noexcept
{
    const double s = a + b;
    const double bPart = s - a;
    const double aPart = s - bPart;
    return {s, (a - aPart) + (b - bPart)};
}

// The same for |a| >= |b| (or a = 0).
inline DoubleDouble fastTwoSum(double a, double b) noexcept
{
    const double s = a + b;
    return {s, b - (s - a)};
}

// a * b exactly as p + e.
inline DoubleDouble twoProduct(double a, double b) noexcept
{
    const double p = a * b;
    return {p, std::fma(a, b, -p)};
}

inline DoubleDouble operator-(DoubleDouble x) noexcept { return {-x.hi, -x.lo}; }

inline DoubleDouble operator+(DoubleDouble x, double y) noexcept
{
    const DoubleDouble s = twoSum(x.hi, y);
    return fastTwoSum(s.hi, x.lo + s.lo);
}

inline DoubleDouble operator+(DoubleDouble x, DoubleDouble y) noexcept
{
    const DoubleDouble s = twoSum(x.hi, y.hi);
    const DoubleDouble t = twoSum(x.lo, y.lo);
    const DoubleDouble v = fastTwoSum(s.hi, s.lo + t.hi);
    return fastTwoSum(v.hi, t.lo + v.lo);
}

inline DoubleDouble operator-(DoubleDouble x, double y) noexcept { return x + (-y); }
inline DoubleDouble operator-(DoubleDouble x, DoubleDouble y) noexcept { return x + (-y); }

inline DoubleDouble operator*(DoubleDouble x, double y) noexcept
{
    const DoubleDouble c = twoProduct(x.hi, y);
    const DoubleDouble t = fastTwoSum(c.hi, x.lo * y);
    return fastTwoSum(t.hi, t.lo + c.lo);
}

inline DoubleDouble operator/(DoubleDouble x, double y) noexcept
{
    const double th = x.hi / y;
    const DoubleDouble p = twoProduct(th, y);
    const double delta = ((x.hi - p.hi) - p.lo) + x.lo;
    return fastTwoSum(th, delta / y);
}

// Comparisons of normalised values: by the high parts, then the low ones.
inline bool operator<(DoubleDouble x, DoubleDouble y) noexcept { return x.hi < y.hi || (x.hi == y.hi && x.lo < y.lo); }
inline bool operator>(DoubleDouble x, DoubleDouble y) noexcept { return y < x; }
inline bool operator<=(DoubleDouble x, DoubleDouble y) noexcept { return !(y < x); }
inline bool operator==(DoubleDouble x, DoubleDouble y) noexcept { return x.hi == y.hi && x.lo == y.lo; }

// x - y rounded to a double, where x and y are near enough that their high parts cancel
// exactly (or differ by a unit in the last place): the difference of the high parts is then
// exact and the sum with that of the low parts rounds once. Farther apart, the result is
// still within a unit in the last place of the difference. One add and two subtractions:
// what a countdown of a remaining delay costs.
inline double roundedDifference(DoubleDouble x, DoubleDouble y) noexcept { return (x.hi - y.hi) + (x.lo - y.lo); }

}  // namespace base

#endif
