// Closure, initial DBM, simple tests and relations of raw DBMs.

#include "dbm/dbm.h"

#include "base/function_clones.h"
#include "dbm/matrix_pulse.h"

#include <alloca.h>
#include <algorithm>
#include <cstdint>

using dbm::BOUND_INFINITY;
using dbm::BOUND_LE_ZERO;
using dbm::cindex_t;
using dbm::raw_t;

namespace {

// row[j] := min(row[j], base + pivot[j]) for every finite pivot[j]; base is finite.
// This is the inner loop of every closure: one contiguous min-plus pass with a single
// infinity test per element and no branch, so that the compiler runs it several elements
// at a time. The sum is formed in unsigned arithmetic: for an infinite pivot entry it may
// wrap, but that lane is discarded by the select.
inline void relaxRow(raw_t* __restrict row, const raw_t* __restrict pivot, raw_t base,
                     cindex_t n)
{
    const uint32_t ubase = static_cast<uint32_t>(base);
    for (cindex_t j = 0; j < n; ++j) {
        const raw_t p = pivot[j];
        const raw_t sum = static_cast<raw_t>(ubase + static_cast<uint32_t>(p) -
                                             static_cast<uint32_t>((base | p) & 1));
        const raw_t current = row[j];
        row[j] = (p != BOUND_INFINITY && sum < current) ? sum : current;
    }
}

// One pivot pass of the full closure: rows ascending, row k skipped, a row relaxed only when
// its entry (i, k) is finite. With a diagonal test after each row when TestEmpty; the
// result is then false at the first row whose diagonal entry is 0 or less.
template <bool TestEmpty>
inline bool pivotPass(raw_t* dbm, cindex_t n, cindex_t k)
{
    const raw_t* pivot = dbm + k * n;
    raw_t* row = dbm;
    for (cindex_t i = 0; i < n; ++i, row += n) {
        if (i == k) continue;
        const raw_t base = row[k];
        if (base != BOUND_INFINITY) relaxRow(row, pivot, base, n);
        if (TestEmpty && row[i] <= 0) return false;
    }
    return true;
}

// The smallest row[j] + column[j] over the j where both are finite (BOUND_INFINITY when there
// is none), in the branch-free form of relaxRow.
inline raw_t minPlus(const raw_t* __restrict row, const raw_t* __restrict column, cindex_t n)
{
    raw_t best = BOUND_INFINITY;
    for (cindex_t j = 0; j < n; ++j) {
        const raw_t r = row[j];
        const raw_t c = column[j];
        const raw_t sum = static_cast<raw_t>(static_cast<uint32_t>(r) + static_cast<uint32_t>(c) -
                                             static_cast<uint32_t>((r | c) & 1));
        best = (r != BOUND_INFINITY && c != BOUND_INFINITY && sum < best) ? sum : best;
    }
    return best;
}

// Shared walk of relation and inclusion over indices 1 .. n*n-2: the entries (0, 0) and
// (n-1, n-1) are (<= 0) in any closed non-empty DBM.
inline const raw_t* firstCompared(const raw_t* dbm) { return dbm + 1; }

}  // namespace

// The closures are built twice, for AVX2 and for the baseline instruction set, and the
// loader picks the one the processor supports: the row pass then runs eight bounds at a
// time where it can.
VASKEL_CLONES_FOR("avx2") bool bm_close(raw_t* dbm, cindex_t n)
{
    for (cindex_t k = 0; k < n; ++k) {
        if (!pivotPass<true>(dbm, n, k)) {
            dbm[0] = -1;
            return false;
        }
        dbm::pulseMatrix(n);
    }
    return true;
}

VASKEL_CLONES_FOR("avx2") bool bm_closeTouched(raw_t* dbm, cindex_t n, const uint32_t* touched)
{
    if (n <= 1) return true;
    const cindex_t words = static_cast<cindex_t>(dbm::bitWords(n));
    for (cindex_t w = 0; w < words; ++w) {
        for (uint32_t bits = touched[w]; bits != 0; bits &= bits - 1) {
            const cindex_t k = w * 32 + static_cast<cindex_t>(__builtin_ctz(bits));
            if (k >= n) return true;
            if (!pivotPass<true>(dbm, n, k)) return false;
            dbm::pulseMatrix(n);
        }
    }
    return true;
}

VASKEL_CLONES_FOR("avx2") bool bm_closeCovered(raw_t* dbm, cindex_t n, const uint32_t* cover)
{
    if (n <= 1) return true;
    const cindex_t words = static_cast<cindex_t>(dbm::bitWords(n));
    const auto forEachCovered = [&](auto&& step) {
        for (cindex_t w = 0; w < words; ++w)
            for (uint32_t bits = cover[w]; bits != 0; bits &= bits - 1) {
                const cindex_t k = w * 32 + static_cast<cindex_t>(__builtin_ctz(bits));
                if (k < n) step(k);
            }
    };
    // Every new shortest path enters and leaves the cover through at most one clock outside
    // it (the matrix was closed before, so its untightened entries chain into one): each
    // covered row is first relaxed through every clock, then each covered column, then the
    // pivot passes over the cover join them.
    forEachCovered([&](cindex_t k) {
        raw_t* row = dbm + k * n;
        for (cindex_t v = 0; v < n; ++v)
            if (v != k && row[v] != BOUND_INFINITY) relaxRow(row, dbm + v * n, row[v], n);
        dbm::pulseMatrix(n);
    });
    raw_t* column = static_cast<raw_t*>(alloca(n * sizeof(raw_t)));
    forEachCovered([&](cindex_t k) {
        for (cindex_t v = 0; v < n; ++v) column[v] = dbm[v * n + k];
        for (cindex_t u = 0; u < n; ++u) {
            raw_t& entry = dbm[u * n + k];
            entry = std::min(entry, minPlus(dbm + u * n, column, n));
        }
        dbm::pulseMatrix(n);
    });
    bool nonEmpty = true;
    forEachCovered([&](cindex_t k) {
        if (nonEmpty) nonEmpty = pivotPass<true>(dbm, n, k);
        dbm::pulseMatrix(n);
    });
    for (cindex_t i = 0; nonEmpty && i < n; ++i) nonEmpty = dbm[i * n + i] >= BOUND_LE_ZERO;
    if (!nonEmpty) dbm[0] = -1;
    return nonEmpty;
}

VASKEL_CLONES_FOR("avx2") bool bm_closeClock(raw_t* dbm, cindex_t n, cindex_t k)
{
    if (pivotPass<true>(dbm, n, k)) {
        dbm::pulseMatrix(n);
        return true;
    }
    dbm[0] = -1;
    return false;
}

VASKEL_CLONES_FOR("avx2") void bm_closePair(raw_t* dbm, cindex_t n, cindex_t i, cindex_t j)
{
    if (n < 3 || i == j) return;
    const raw_t d = dbm[i * n + j];
    const raw_t* rowJ = dbm + j * n;
    relaxRow(dbm + i * n, rowJ, d, n);
    raw_t* rowK = dbm;
    for (cindex_t k = 0; k < n; ++k, rowK += n) {
        const raw_t ki = rowK[i];
        if (ki == BOUND_INFINITY || k == j) continue;
        const raw_t s = dbm::addFiniteBounds(ki, d);
        if (s < rowK[j]) {
            rowK[j] = s;
            relaxRow(rowK, rowJ, s, n);
        }
    }
    dbm::pulseMatrix(n);
}

VASKEL_CLONES_FOR("avx2") void bm_closeActive(raw_t* dbm, cindex_t n, const int32_t* lower, const int32_t* upper)
{
    for (cindex_t k = 0; k < n; ++k) {
        if (lower[k] == dbm::CONSTANT_MINUS_INFINITY && upper[k] == dbm::CONSTANT_MINUS_INFINITY)
            continue;
        pivotPass<false>(dbm, n, k);
        dbm::pulseMatrix(n);
    }
}

bool bm_isClosed(const raw_t* dbm, cindex_t n)
{
    for (cindex_t k = 0; k < n; ++k) {
        const raw_t* pivot = dbm + k * n;
        for (cindex_t i = 0; i < n; ++i) {
            const raw_t ik = dbm[i * n + k];
            if (ik == BOUND_INFINITY) continue;
            const raw_t* row = dbm + i * n;
            for (cindex_t j = 0; j < n; ++j) {
                if (pivot[j] != BOUND_INFINITY && dbm::addFiniteBounds(ik, pivot[j]) < row[j])
                    return false;
            }
        }
    }
    return true;
}

void bm_makeInitial(raw_t* dbm, cindex_t n)
{
    for (cindex_t j = 0; j < n; ++j) dbm[j] = BOUND_LE_ZERO;
    dbm::fillBounds(dbm + n, std::size_t{n} * n - n, BOUND_INFINITY);
    for (cindex_t i = 1; i < n; ++i) dbm[i * n + i] = BOUND_LE_ZERO;
}

bool bm_isInitial(const raw_t* dbm, cindex_t n)
{
    for (cindex_t j = 0; j < n; ++j)
        if (dbm[j] != BOUND_LE_ZERO) return false;
    for (cindex_t i = 1; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            const raw_t expected = (i == j) ? BOUND_LE_ZERO : BOUND_INFINITY;
            if (dbm[i * n + j] != expected) return false;
        }
    }
    return true;
}

bool bm_lowerBoundsAdmitZero(const raw_t* dbm, cindex_t n)
{
    for (cindex_t j = 1; j < n; ++j)
        if (dbm[j] <= 0) return false;
    return true;
}

bool bm_isEmpty(const raw_t* dbm, cindex_t n)
{
    for (cindex_t i = 0; i < n; ++i)
        if (dbm[i * n + i] <= 0) return true;
    return false;
}

bool bm_hasNoPositiveDiagonal(const raw_t* dbm, cindex_t n)
{
    for (cindex_t i = 0; i < n; ++i)
        if (dbm[i * n + i] > BOUND_LE_ZERO) return false;
    return true;
}

bool bm_isValid(const raw_t* dbm, cindex_t n)
{
    if (!bm_isClosed(dbm, n) || bm_isEmpty(dbm, n)) return false;
    for (cindex_t j = 0; j < n; ++j)
        if (dbm[j] > BOUND_LE_ZERO) return false;
    return true;
}

bool bm_isUnbounded(const raw_t* dbm, cindex_t n)
{
    for (cindex_t i = 1; i < n; ++i)
        if (dbm[i * n] != BOUND_INFINITY) return false;
    return true;
}

dbm::relation_t bm_relation(const raw_t* a, const raw_t* b, cindex_t n)
{
    if (n < 2 || a == b) return dbm::Equal;
    dbm::pulseMatrix(n);
    const raw_t* pa = firstCompared(a);
    const raw_t* pb = firstCompared(b);
    const raw_t* const end = a + n * n - 1;
    while (pa < end && *pa == *pb) ++pa, ++pb;
    if (pa == end) return dbm::Equal;
    if (*pa > *pb) {
        for (++pa, ++pb; pa < end; ++pa, ++pb)
            if (*pa < *pb) return dbm::Different;
        return dbm::Superset;
    }
    for (++pa, ++pb; pa < end; ++pa, ++pb)
        if (*pa > *pb) return dbm::Different;
    return dbm::Subset;
}

bool bm_isIncluded(const raw_t* a, const raw_t* b, cindex_t n)
{
    if (n < 2 || a == b) return true;
    dbm::pulseMatrix(n);
    const raw_t* pa = firstCompared(a);
    const raw_t* pb = firstCompared(b);
    for (const raw_t* const end = a + n * n - 1; pa < end; ++pa, ++pb)
        if (*pa > *pb) return false;
    return true;
}

bool bm_boundsContradict(const raw_t* a, const raw_t* b, cindex_t n)
{
    for (cindex_t i = 1; i < n; ++i) {
        for (cindex_t j = 0; j < i; ++j) {
            const raw_t aij = a[i * n + j];
            if (aij != BOUND_INFINITY && dbm::contradicts(aij, b[j * n + i])) return true;
            const raw_t bij = b[i * n + j];
            if (bij != BOUND_INFINITY && dbm::contradicts(bij, a[j * n + i])) return true;
        }
    }
    return false;
}

namespace {

// A path length with its strictness counted: value - strict * epsilon for an infinitely
// small epsilon. Unlike the encoded bound, whose sum only remembers whether some step was
// strict, this is a group, so that Bellman-Ford can tell a cycle of length (< 0) from one
// of length (<= 0).
struct PathWeight
{
    int64_t value;
    int64_t strict;
    bool operator<(const PathWeight& other) const
    {
        return value < other.value || (value == other.value && strict > other.strict);
    }
};

PathWeight operator+(const PathWeight& w, raw_t bound)
{
    return {w.value + dbm::boundConstant(bound), w.strict + (dbm::isStrict(bound) ? 1 : 0)};
}

// The weight of a bound for the search below, in one integer: its constant scaled by
// 2^13 minus one for a strict bound. Sums of up to 2^13 - 1 weights compare as the
// PathWeight sums do (constants first, then more strict steps as smaller), and the walks the
// search forms have fewer than n * n steps: one integer serves while n <= 64.
constexpr cindex_t SCALED_SEARCH_LIMIT = 64;
constexpr int64_t STRICT_SCALE = int64_t{1} << 13;
// An infinite entry: larger than any potential plus any walk, so it never relaxes one.
constexpr int64_t NO_EDGE = int64_t{1} << 61;

// The Bellman-Ford search of bm_overlaps on scaled weights, relaxing each row as a whole:
// row i lowers potential[i] to the least potential[j] + w(i, j), which is what relaxing its
// entries one by one leaves. True when the intersection has a negative cycle.
bool negativeCycleOfScaledMinimum(const raw_t* a, const raw_t* b, cindex_t n)
{
    int64_t* weight = static_cast<int64_t*>(alloca(std::size_t{n} * n * sizeof(int64_t)));
    for (cindex_t k = 0; k < n * n; ++k) {
        const raw_t bound = std::min(a[k], b[k]);
        weight[k] = bound == BOUND_INFINITY
                        ? NO_EDGE
                        : int64_t{dbm::boundConstant(bound)} * STRICT_SCALE - (dbm::isStrict(bound) ? 1 : 0);
    }
    // The diagonal is (<= 0) in both closed operands: weight 0, which relaxes nothing.
    int64_t* potential = static_cast<int64_t*>(alloca(n * sizeof(int64_t)));
    for (cindex_t i = 0; i < n; ++i) potential[i] = 0;
    for (cindex_t round = 0; round < n; ++round) {
        bool changed = false;
        for (cindex_t i = 0; i < n; ++i) {
            const int64_t* row = weight + std::size_t{i} * n;
            int64_t least = potential[i];
            for (cindex_t j = 0; j < n; ++j) least = std::min(least, potential[j] + row[j]);
            changed |= least < potential[i];
            potential[i] = least;
        }
        if (!changed) return false;
    }
    return true;
}

}  // namespace

bool bm_overlaps(const raw_t* a, const raw_t* b, cindex_t n)
{
    if (bm_boundsContradict(a, b, n)) return false;
    // Each operand is closed, so a negative cycle of the intersection alternates between
    // edges of a and edges of b through distinct clocks; one of two edges is the pairwise
    // test above, so only cycles of four or more clocks remain to be found. Bellman-Ford
    // over the entry-wise minimum finds them: potentials start at 0 (a virtual source), a
    // round relaxes every finite entry, and a round that still relaxes after n - 1 rounds
    // proves a negative cycle. Closed operands make shortest paths short, so a round
    // without change usually ends the search after two or three rounds.
    if (n < 4) return true;
    if (n <= SCALED_SEARCH_LIMIT) return !negativeCycleOfScaledMinimum(a, b, n);
    PathWeight* potential = static_cast<PathWeight*>(alloca(n * sizeof(PathWeight)));
    for (cindex_t i = 0; i < n; ++i) potential[i] = {0, 0};
    for (cindex_t round = 0; round < n; ++round) {
        bool changed = false;
        for (cindex_t i = 0; i < n; ++i) {
            // Entry (i, j) bounds x_i - x_j: x_i <= x_j + bound.
            const raw_t* rowA = a + i * n;
            const raw_t* rowB = b + i * n;
            for (cindex_t j = 0; j < n; ++j) {
                const raw_t bound = std::min(rowA[j], rowB[j]);
                if (j == i || bound == BOUND_INFINITY) continue;
                const PathWeight through = potential[j] + bound;
                if (through < potential[i]) {
                    potential[i] = through;
                    changed = true;
                }
            }
        }
        if (!changed) return true;
    }
    return false;
}

const char* bm_relationName(dbm::relation_t relation)
{
    switch (relation) {
    case dbm::Different: return "Different";
    case dbm::Superset: return "Superset";
    case dbm::Subset: return "Subset";
    case dbm::Equal: return "Equal";
    default: return "Error";
    }
}
