#ifndef VASKEL_DBM_CONSTRAINTS_H
#define VASKEL_DBM_CONSTRAINTS_H

// Encoded bounds of difference-bound matrices and the small helpers every matrix
// operation shares.
//
// A bound on a clock difference x_i - x_j is one signed 32-bit integer, the "raw" value:
// (<= c) is 2c+1 and (< c) is 2c. The low bit is 1 for a non-strict bound; the constant is
// raw >> 1 (arithmetic shift, so also correct for negative raws). Raw values order exactly
// as the bounds they encode, so tightening is an integer minimum and loosening a maximum.
//
// Overflow: bound sums are computed without any guard. A finite raw must stay far enough
// from BOUND_INFINITY that a sum of two of them cannot reach or pass it; every caller that
// turns model constants into bounds (constraints, clock values, shifts, extrapolation
// constants) must clamp them well below CONSTANT_INFINITY (in practice |c| < 2^28 keeps
// every sum of two finite bounds exact). The hot paths rely on this and test nothing.

#include <cstddef>
#include <cstdint>

namespace dbm {

// One encoded bound (the raw value).
using ebound_t = int32_t;
using raw_t = ebound_t;

// A clock index or a matrix dimension (number of clocks including the reference clock 0).
using cindex_t = uint32_t;

// No bound at all: the strict bound with constant 0x3fffffff, the largest raw in use.
inline constexpr raw_t BOUND_INFINITY = 0x7ffffffe;
// (<= 0): every diagonal entry of a non-empty closed matrix, every lower bound of the
// initial matrix.
inline constexpr raw_t BOUND_LE_ZERO = 1;
// (< 0).
inline constexpr raw_t BOUND_LT_ZERO = 0;

// Plain constants (not raw bounds), as used in per-clock constant arrays and valuations.
inline constexpr int32_t CONSTANT_INFINITY = 0x3fffffff;
// In a per-clock constant array: the clock is inactive.
inline constexpr int32_t CONSTANT_MINUS_INFINITY = -0x3fffffff;

// Relation of a first set of valuations to a second: bit 0 set when the first includes the
// second, bit 1 set when the first is included in the second. Operands of different
// dimensions relate as Different.
using relation_t = uint32_t;
inline constexpr relation_t Different = 0;
inline constexpr relation_t Superset = 1;
inline constexpr relation_t Subset = 2;
inline constexpr relation_t Equal = 3;

// The relation of the second set to the first: Subset and Superset swap.
inline constexpr relation_t converse(relation_t relation)
{
    return relation == Subset ? Superset : relation == Superset ? Subset : relation;
}

// The constraint x_i - x_j bounded by `value`. Its negation is (j, i, 1 - value).
struct diff_constraint_t
{
    cindex_t i;
    cindex_t j;
    ebound_t value;
};

// --- Building and reading bounds ---------------------------------------------------------

// (<= c) or, when strict, (< c). The constant must be far from CONSTANT_INFINITY.
constexpr raw_t makeBound(int32_t constant, bool strict) noexcept
{
    return constant * 2 + (strict ? 0 : 1);
}
constexpr raw_t boundLE(int32_t constant) noexcept { return constant * 2 + 1; }
constexpr raw_t boundLT(int32_t constant) noexcept { return constant * 2; }

// The constant of a bound: floor(raw / 2), also for negative raws.
constexpr int32_t boundConstant(raw_t raw) noexcept { return raw >> 1; }
constexpr bool isStrict(raw_t raw) noexcept { return (raw & 1) == 0; }
constexpr bool isWeak(raw_t raw) noexcept { return (raw & 1) != 0; }
constexpr bool isFinite(raw_t raw) noexcept { return raw != BOUND_INFINITY; }

// The non-strict bound with the same constant. Apply to finite raws only.
constexpr raw_t weakBound(raw_t raw) noexcept { return raw | 1; }
// The strict bound with the same constant.
constexpr raw_t strictBound(raw_t raw) noexcept { return raw & ~1; }

// Bound of a path of two steps whose operands are both finite (the caller has tested
// them). No overflow guard: see the note at the top of this file.
constexpr raw_t addFiniteBounds(raw_t a, raw_t b) noexcept
{
    return a + b - ((a | b) & 1);
}
// Bound of a path of two steps. Infinite when either operand is; strict when either is
// strict.
constexpr raw_t addBounds(raw_t a, raw_t b) noexcept
{
    return (a == BOUND_INFINITY || b == BOUND_INFINITY) ? BOUND_INFINITY
                                                        : addFiniteBounds(a, b);
}

// The complement half-space moved to the opposite entry: not (x_i - x_j <= c) is
// x_j - x_i < -c. (<= 3) becomes (< -3), (< 3) becomes (<= -3).
constexpr raw_t negateBound(raw_t raw) noexcept { return 1 - raw; }

// Whether a bound on x_i - x_j and a bound on x_j - x_i leave no valuation: their sum is
// below (<= 0).
constexpr bool contradicts(raw_t bound, raw_t opposite) noexcept
{
    return opposite <= 1 - bound;
}

// --- Clock bit sets ----------------------------------------------------------------------
// Clock k is bit (k mod 32) of word k / 32; (n + 31) / 32 words for dimension n.

constexpr std::size_t bitWords(std::size_t bits) noexcept { return (bits + 31) / 32; }
inline void setBit(uint32_t* bits, std::size_t k) noexcept { bits[k >> 5] |= 1u << (k & 31); }
inline void clearBit(uint32_t* bits, std::size_t k) noexcept { bits[k >> 5] &= ~(1u << (k & 31)); }
inline bool testBit(const uint32_t* bits, std::size_t k) noexcept
{
    return (bits[k >> 5] >> (k & 31)) & 1u;
}

}  // namespace dbm

#endif
