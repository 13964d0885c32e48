#ifndef VASKEL_VM_FLOATING_POINT_H
#define VASKEL_VM_FLOATING_POINT_H

// Small double tests shared by the constant folder and the floating-point instructions, so
// that a folded constant and the instruction it replaces decide alike.

#include <cmath>
#include <cstdint>

namespace fp {

// 2^52: from here on every double is an integer.
inline constexpr double integralFrom = 4503599627370496.0;

// Whether an exponent counts as integral for a negative base: equal to its truncation below
// 2^52, always from 2^52 on (infinities included), never for a NaN.
inline bool isIntegral(double exponent) noexcept
{
    if (std::isnan(exponent))
        return false;
    if (std::fabs(exponent) >= integralFrom)
        return true;
    return exponent == std::trunc(exponent);
}

// Whether the double converts to a 32-bit integer and back unchanged.
inline bool isInt32(double value) noexcept
{
    return value >= -2147483648.0 && value <= 2147483647.0 && value == std::trunc(value);
}

// Truncation toward zero; a NaN or a value whose truncation lies outside the 32-bit range
// gives the smallest 32-bit integer.
inline std::int32_t truncateToInt32(double value) noexcept
{
    const double t = std::trunc(value);
    if (!(t >= -2147483648.0 && t <= 2147483647.0))
        return INT32_MIN;
    return static_cast<std::int32_t>(t);
}

}  // namespace fp

#endif
