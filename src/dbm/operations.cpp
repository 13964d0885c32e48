// Raw DBM operations: constraints, intersection, hull, time, freeing, updates, strictness,
// resizing, points and magnitude.

#include "dbm/dbm.h"
#include "dbm/scratch.h"

#include <alloca.h>
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <utility>

using dbm::BOUND_INFINITY;
using dbm::BOUND_LE_ZERO;
using dbm::cindex_t;
using dbm::raw_t;

namespace {

// Applies tightenings one by one, each tested against its opposite entry at once, and
// closes afterwards as cheaply as the number of changed entries allows: none, one (pair
// closure) or several (closure over the clocks they involve).
class Tightener
{
public:
    Tightener(raw_t* dbm, cindex_t n, uint32_t* touched) : dbm(dbm), n(n), touched(touched) {}

    // False when `bound` contradicts the opposite entry; the DBM is then marked empty.
    bool tighten(cindex_t i, cindex_t j, raw_t bound) { return tighten(i, j, bound, dbm[j * n + i]); }

    // As above, with the opposite entry to test against given by the caller.
    bool tighten(cindex_t i, cindex_t j, raw_t bound, raw_t opposite)
    {
        raw_t& entry = dbm[i * n + j];
        if (bound >= entry) return true;
        entry = bound;
        if (dbm::contradicts(bound, opposite)) {
            dbm[0] = -1;
            return false;
        }
        dbm::setBit(touched, i);
        dbm::setBit(touched, j);
        lastI = i;
        lastJ = j;
        ++changes;
        return true;
    }

    // Restores closure after the tightenings; false when the result is empty. `cover`, when
    // given, holds a clock of every tightened entry (`coverSize` clocks): the closure then
    // goes through it when that takes fewer passes.
    bool close(const uint32_t* cover = nullptr, cindex_t coverSize = 0)
    {
        if (changes == 0) return true;
        if (changes == 1) {
            bm_closePair(dbm, n, lastI, lastJ);
            return true;
        }
        if (cover != nullptr && 3 * std::size_t{coverSize} < touchedCount()) return bm_closeCovered(dbm, n, cover);
        return bm_closeTouched(dbm, n, touched);
    }

private:
    std::size_t touchedCount() const noexcept
    {
        std::size_t count = 0;
        for (std::size_t w = 0; w < dbm::bitWords(n); ++w) count += static_cast<std::size_t>(__builtin_popcount(touched[w]));
        return count;
    }

    raw_t* dbm;
    cindex_t n;
    uint32_t* touched;
    cindex_t changes = 0;
    cindex_t lastI = 0;
    cindex_t lastJ = 0;
};

inline raw_t at(const raw_t* dbm, cindex_t n, cindex_t i, cindex_t j) { return dbm[i * n + j]; }

// Matrices from this dimension on look for a small cover of the entries an intersection
// tightens: below it the closure over their clocks is cheap, and the search would cost more
// than it saves.
constexpr cindex_t coverDimension = 256;

// A set of clocks holding an end of every entry where b is tighter than a, picked greedily (the
// clock at the end of most such entries not yet held first) into the cleared bit set `cover`,
// with n words of scratch in `degree`; answers its size, or limit + 1 once it would pass
// `limit`. A successor taken back to its source differs from the source in the rows and
// columns of the clocks its transition reset (and in the upper bounds when it was delayed):
// intersected with it, those few clocks cover every tightened entry.
cindex_t coverTightenings(const raw_t* a, const raw_t* b, cindex_t n, uint32_t* cover, uint32_t* degree,
                          cindex_t limit)
{
    std::size_t uncovered = 0;
    std::fill(degree, degree + n, 0);
    for (cindex_t i = 0; i < n; ++i)
        for (cindex_t j = 0; j < n; ++j)
            if (at(b, n, i, j) < at(a, n, i, j)) {
                ++degree[i];
                ++degree[j];
                ++uncovered;
            }
    cindex_t size = 0;
    while (uncovered > 0) {
        if (size == limit) return limit + 1;
        const cindex_t k = static_cast<cindex_t>(std::max_element(degree, degree + n) - degree);
        dbm::setBit(cover, k);
        ++size;
        for (cindex_t j = 0; j < n; ++j) {
            if (dbm::testBit(cover, j)) continue;
            const int ends = (at(b, n, k, j) < at(a, n, k, j)) + (at(b, n, j, k) < at(a, n, j, k));
            degree[j] -= ends;
            uncovered -= ends;
        }
        degree[k] = 0;
    }
    return size;
}

// Marks the DBM empty the way constrain-to-value does: (0, 0) and (k, k) get -1.
bool markEmptyAt(raw_t* dbm, cindex_t n, cindex_t k)
{
    dbm[0] = -1;
    dbm[k * n + k] = -1;
    return false;
}

// A bound made non-strict; no bound stays no bound.
inline raw_t weakOrInfinity(raw_t raw) { return raw == BOUND_INFINITY ? raw : dbm::weakBound(raw); }

}  // namespace

// --- Constraints and intersection --------------------------------------------------------

bool bm_addConstraint(raw_t* dbm, cindex_t n, cindex_t i, cindex_t j, raw_t bound)
{
    raw_t& entry = dbm[i * n + j];
    if (bound >= entry) return true;
    entry = bound;
    if (dbm::contradicts(bound, dbm[j * n + i])) {
        dbm[0] = -1;
        return false;
    }
    bm_closePair(dbm, n, i, j);
    return true;
}

bool bm_addConstraints(raw_t* dbm, cindex_t n, const dbm::diff_constraint_t* constraints,
                       std::size_t count)
{
    if (count == 0) return true;
    Tightener tightener(dbm, n, DBM_STACK_WORDS(dbm::bitWords(n)));
    for (std::size_t c = 0; c < count; ++c)
        if (!tightener.tighten(constraints[c].i, constraints[c].j, constraints[c].value)) return false;
    return tightener.close();
}

bool bm_addConstraintsIndexed(raw_t* dbm, cindex_t n, const cindex_t* table,
                              const dbm::diff_constraint_t* constraints, std::size_t count)
{
    if (count == 0) return true;
    Tightener tightener(dbm, n, DBM_STACK_WORDS(dbm::bitWords(n)));
    for (std::size_t c = 0; c < count; ++c) {
        const dbm::diff_constraint_t& constraint = constraints[c];
        if (!tightener.tighten(table[constraint.i], table[constraint.j], constraint.value))
            return false;
    }
    return tightener.close();
}

bool bm_tightenMarked(raw_t* dbm, cindex_t n, cindex_t i, cindex_t j, raw_t bound, uint32_t* touched)
{
    raw_t& entry = dbm[i * n + j];
    if (bound >= entry) return true;
    entry = bound;
    if (dbm::contradicts(bound, dbm[j * n + i])) return false;
    dbm::setBit(touched, i);
    dbm::setBit(touched, j);
    return true;
}

bool bm_constrainToValue(raw_t* dbm, cindex_t n, cindex_t k, int32_t value)
{
    raw_t& upper = dbm[k * n];
    raw_t& lower = dbm[k];
    const raw_t atMost = dbm::boundLE(value);
    const raw_t atLeast = dbm::boundLE(-value);
    if (atMost < upper) {
        upper = atMost;
        if (lower <= dbm::boundLT(-value)) return markEmptyAt(dbm, n, k);
        if (lower > atLeast) lower = atLeast;
    } else {
        if (lower <= atLeast) return true;
        lower = atLeast;
        if (upper <= dbm::boundLT(value)) return markEmptyAt(dbm, n, k);
    }
    return bm_closeClock(dbm, n, 0) && bm_closeClock(dbm, n, k);
}

bool bm_intersect(raw_t* a, const raw_t* b, cindex_t n)
{
    if (n < 2) return true;
    uint32_t* cover = nullptr;
    cindex_t coverSize = 0;
    if (n >= coverDimension) {
        cover = DBM_STACK_WORDS(dbm::bitWords(n));
        coverSize = coverTightenings(a, b, n, cover, DBM_STACK_WORDS(n), n / 3);
        if (coverSize > n / 3) cover = nullptr;
    }
    Tightener tightener(a, n, DBM_STACK_WORDS(dbm::bitWords(n)));
    for (cindex_t i = 0; i < n; ++i)
        for (cindex_t j = 0; j < n; ++j)
            if (!tightener.tighten(i, j, b[i * n + j])) return false;
    return tightener.close(cover, coverSize);
}

bool bm_intersectRelaxed(raw_t* dst, const raw_t* a, const raw_t* b, cindex_t n)
{
    if (n == 0) return true;
    Tightener tightener(dst, n, DBM_STACK_WORDS(dbm::bitWords(n)));
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            dst[i * n + j] = weakOrInfinity(a[i * n + j]);
            // An infinite entry of b becomes 0x7fffffff here and never wins.
            const raw_t relaxed = dbm::weakBound(b[i * n + j]);
            if (!tightener.tighten(i, j, relaxed, weakOrInfinity(a[j * n + i]))) return false;
        }
    }
    return tightener.close();
}

void bm_hullWith(raw_t* a, const raw_t* b, cindex_t n)
{
    if (n < 2) return;
    for (cindex_t k = 1, last = n * n - 1; k < last; ++k) a[k] = std::max(a[k], b[k]);
}

bool bm_hullIsUnion(const raw_t* a, const raw_t* b, cindex_t n)
{
    // The hull h (entry by entry the larger bound, closed) minus a is the union, over the
    // bounds of a tighter than h's, of h with that one bound negated; any set of bounds whose
    // conjunction is a serves, so every such bound is taken, which spares the minimal graph.
    // Such a piece is never empty: h's opposite bound is b's, which is looser than a's.
    // Adding the negated bound m on entry (j, i) of the closed h closes it to
    // min(h(p, q), h(p, j) + m + h(i, q)) at every entry (p, q): each piece is read off that
    // formula without being built, and compared with b only at the entries where h is looser
    // than b (where a is), since every piece lies inside h.
    assert(n >= 1);
    const std::size_t cells = std::size_t{n} * n;
    uint32_t* loose = static_cast<uint32_t*>(alloca(cells * sizeof(uint32_t)));
    uint32_t looseCount = 0;
    for (uint32_t k = 0; k < cells; ++k)
        if (a[k] > b[k]) loose[looseCount++] = k;
    if (looseCount == 0) return true;  // a includes b
    const auto h = [a, b](std::size_t k) { return std::max(a[k], b[k]); };
    for (uint32_t k = 0; k < cells; ++k) {
        if (a[k] >= b[k]) continue;  // the hull keeps this bound of a: no piece
        const cindex_t i = k / n, j = k % n;
        const raw_t m = dbm::negateBound(a[k]);
        if (m >= h(j * n + i)) return false;  // the piece is the whole hull, which b misses
        for (uint32_t e = 0; e < looseCount; ++e) {
            const uint32_t p = loose[e] / n, q = loose[e] % n;
            if (dbm::addBounds(dbm::addBounds(h(p * n + j), m), h(i * n + q)) > b[loose[e]]) return false;
        }
    }
    return true;
}

// --- Time ----------------------------------------------------------------------------------

void bm_delay(raw_t* dbm, cindex_t n)
{
    for (cindex_t i = 1; i < n; ++i) dbm[i * n] = BOUND_INFINITY;
}

void bm_delayStopped(raw_t* dbm, cindex_t n, const uint32_t* stopped)
{
    for (cindex_t i = 1; i < n; ++i) {
        if (!dbm::testBit(stopped, i)) {
            dbm[i * n] = BOUND_INFINITY;
            continue;
        }
        // A running clock drifts away from a stopped one.
        for (cindex_t j = 1; j < n; ++j)
            if (j != i && !dbm::testBit(stopped, j)) dbm[j * n + i] = BOUND_INFINITY;
    }
}

void bm_past(raw_t* dbm, cindex_t n, cindex_t first)
{
    for (cindex_t k = first; k < n; ++k) {
        raw_t& lower = dbm[k];
        if (lower > 0) continue;
        lower = BOUND_LE_ZERO;
        for (cindex_t j = 1; j < n; ++j) {
            const raw_t bound = at(dbm, n, j, k);
            if (dbm[j] != BOUND_INFINITY && bound < lower) lower = bound;
        }
    }
}

void bm_pastStopped(raw_t* dbm, cindex_t n, const uint32_t* stopped)
{
    if (n < 2) return;
    for (cindex_t i = 1; i < n; ++i)
        if (!dbm::testBit(stopped, i) && dbm[i] <= 0) dbm[i] = BOUND_LE_ZERO;
    for (cindex_t j = 1; j < n; ++j) {
        if (dbm::testBit(stopped, j)) continue;
        for (cindex_t k = 1; k < n; ++k) {
            if (dbm::testBit(stopped, k) || dbm[k] == BOUND_INFINITY) continue;
            const raw_t path = dbm::addBounds(dbm[k], at(dbm, n, k, j));
            if (path < dbm[j]) dbm[j] = path;
        }
        if (dbm[j] == BOUND_INFINITY) continue;
        for (cindex_t l = 1; l < n; ++l)
            if (dbm::testBit(stopped, l)) dbm[l * n + j] = dbm::addBounds(dbm[l * n], dbm[j]);
    }
}

// --- Freeing -------------------------------------------------------------------------------

void bm_unconstrainClock(raw_t* dbm, cindex_t n, cindex_t k)
{
    for (cindex_t j = 0; j < n; ++j) {
        if (j == k) continue;
        dbm[k * n + j] = BOUND_INFINITY;
        dbm[j * n + k] = dbm[j * n];
    }
}

void bm_dropUpperBounds(raw_t* dbm, cindex_t n, cindex_t k)
{
    for (cindex_t j = 0; j < n; ++j)
        if (j != k) dbm[k * n + j] = BOUND_INFINITY;
}

void bm_dropAllUpperBounds(raw_t* dbm, cindex_t n)
{
    std::fill(dbm + n, dbm + n * n, BOUND_INFINITY);
    for (cindex_t i = 1; i < n; ++i) dbm[i * n + i] = BOUND_LE_ZERO;
}

bool bm_allUpperBoundsDropped(const raw_t* dbm, cindex_t n)
{
    if (dbm[0] != BOUND_LE_ZERO) return false;
    for (cindex_t i = 1; i < n; ++i)
        for (cindex_t j = 0; j < n; ++j)
            if (dbm[i * n + j] != (i == j ? BOUND_LE_ZERO : BOUND_INFINITY)) return false;
    return true;
}

void bm_dropLowerBounds(raw_t* dbm, cindex_t n, cindex_t k)
{
    for (cindex_t j = 0; j < n; ++j)
        if (j != k) dbm[j * n + k] = dbm[j * n];
}

void bm_dropAllLowerBounds(raw_t* dbm, cindex_t n)
{
    for (cindex_t i = 0; i < n; ++i) {
        raw_t* row = dbm + i * n;
        for (cindex_t j = 1; j < n; ++j)
            if (j != i) row[j] = row[0];
    }
}

uint32_t bm_firstLowerBoundNotDropped(const raw_t* dbm, cindex_t n)
{
    for (cindex_t i = 0; i < n; ++i) {
        const raw_t* row = dbm + i * n;
        for (cindex_t j = 1; j < n; ++j)
            if (j != i && row[j] != row[0]) return i + (j << 16);
    }
    return 0;
}

// --- Updates -------------------------------------------------------------------------------

void bm_assignValue(raw_t* dbm, cindex_t n, cindex_t k, int32_t value)
{
    const raw_t upper = dbm::boundLE(value);
    const raw_t lower = dbm::boundLE(-value);
    dbm[k * n] = upper;
    dbm[k] = lower;
    for (cindex_t i = 1; i < n; ++i) {
        dbm[k * n + i] = dbm::addBounds(upper, dbm[i]);
        dbm[i * n + k] = dbm::addBounds(dbm[i * n], lower);
    }
}

void bm_assignClock(raw_t* dbm, cindex_t n, cindex_t k, cindex_t m)
{
    if (k == m) return;
    for (cindex_t i = 0; i < n; ++i) {
        if (i == k) continue;
        dbm[k * n + i] = dbm[m * n + i];
        dbm[i * n + k] = dbm[i * n + m];
    }
    dbm[k * n + m] = BOUND_LE_ZERO;
    dbm[m * n + k] = BOUND_LE_ZERO;
}

void bm_shiftClock(raw_t* dbm, cindex_t n, cindex_t k, int32_t value)
{
    if (value == 0) return;
    const raw_t shift = 2 * value;
    for (cindex_t i = 0; i < n; ++i) {
        if (i == k) continue;
        raw_t& row = dbm[k * n + i];
        raw_t& column = dbm[i * n + k];
        if (row != BOUND_INFINITY) row += shift;
        if (column != BOUND_INFINITY) column -= shift;
    }
}

void bm_assignClockPlus(raw_t* dbm, cindex_t n, cindex_t k, cindex_t m, int32_t value)
{
    if (k == m) return bm_shiftClock(dbm, n, k, value);
    if (value == 0) return bm_assignClock(dbm, n, k, m);
    const raw_t shift = 2 * value;
    for (cindex_t i = 0; i < n; ++i) {
        const raw_t fromM = dbm[m * n + i];
        const raw_t toM = dbm[i * n + m];
        dbm[k * n + i] = fromM == BOUND_INFINITY ? BOUND_INFINITY : fromM + shift;
        dbm[i * n + k] = toM == BOUND_INFINITY ? BOUND_INFINITY : toM - shift;
    }
    dbm[k * n + k] = BOUND_LE_ZERO;
}

void bm_swapClocks(raw_t* dbm, cindex_t n, cindex_t i, cindex_t j)
{
    for (cindex_t r = 0; r < n; ++r) std::swap(dbm[r * n + i], dbm[r * n + j]);
    std::swap_ranges(dbm + i * n, dbm + i * n + n, dbm + j * n);
}

// --- Strictness ----------------------------------------------------------------------------

void bm_weakenAll(raw_t* dbm, cindex_t n)
{
    for (cindex_t k = 1; k < n * n; ++k)
        if (dbm::isStrict(dbm[k]) && dbm[k] != BOUND_INFINITY) dbm[k] |= 1;
}

namespace {

// Sum of a bound and a second bound taken non-strict: strict exactly when the first is.
inline raw_t addWeakened(raw_t bound, raw_t weakened) { return bound + (weakened | 1) - 1; }

}  // namespace

void bm_weakenLowerBounds(raw_t* dbm, cindex_t n, cindex_t k)
{
    for (cindex_t j = 0; j < n; ++j) {
        raw_t& entry = dbm[j * n + k];
        if (entry == BOUND_INFINITY || !dbm::isStrict(entry)) continue;
        entry = dbm::weakBound(entry);
        // The entry stays strict when another path implies the strictness.
        for (cindex_t m = 0; m < n; ++m) {
            const raw_t jm = dbm[j * n + m];
            const raw_t mk = dbm[m * n + k];
            if (jm == BOUND_INFINITY || mk == BOUND_INFINITY) continue;
            const raw_t path = addWeakened(jm, mk);
            if (path < entry) {
                entry = path;
                break;
            }
        }
    }
}

void bm_weakenUpperBounds(raw_t* dbm, cindex_t n, cindex_t k)
{
    for (cindex_t i = 0; i < n; ++i) {
        raw_t& entry = dbm[k * n + i];
        if (entry == BOUND_INFINITY || !dbm::isStrict(entry)) continue;
        entry = dbm::weakBound(entry);
        for (cindex_t m = 0; m < n; ++m) {
            const raw_t mi = dbm[m * n + i];
            const raw_t km = dbm[k * n + m];
            if (mi == BOUND_INFINITY || km == BOUND_INFINITY) continue;
            const raw_t path = addWeakened(mi, km);
            if (path < entry) {
                entry = path;
                break;
            }
        }
    }
}

namespace {

// Makes the non-strict bounds of row 0 (lower bounds) or of column 0 (upper bounds) strict.
bool strictenBounds(raw_t* dbm, cindex_t n, bool lowerBounds)
{
    if (n < 2) return true;
    uint32_t* touched = DBM_STACK_WORDS(dbm::bitWords(n));
    cindex_t changes = 0;
    cindex_t last = 0;
    for (cindex_t i = 1; i < n; ++i) {
        raw_t& entry = lowerBounds ? dbm[i] : dbm[i * n];
        if (!dbm::isWeak(entry)) continue;
        entry = dbm::strictBound(entry);
        const raw_t opposite = lowerBounds ? dbm[i * n] : dbm[i];
        if (dbm::contradicts(entry, opposite)) {
            dbm[0] = -1;
            return false;
        }
        dbm::setBit(touched, i);
        last = i;
        ++changes;
    }
    if (changes == 0) return true;
    if (changes == 1) {
        if (lowerBounds) bm_closePair(dbm, n, 0, last);
        else bm_closePair(dbm, n, last, 0);
        return true;
    }
    dbm::setBit(touched, 0);
    return bm_closeTouched(dbm, n, touched);
}

}  // namespace

bool bm_strictLowerBounds(raw_t* dbm, cindex_t n) { return strictenBounds(dbm, n, true); }
bool bm_strictUpperBounds(raw_t* dbm, cindex_t n) { return strictenBounds(dbm, n, false); }

// --- Clock sets ----------------------------------------------------------------------------

cindex_t bm_resizeMaps(const uint32_t* oldBits, const uint32_t* newBits, std::size_t words,
                       cindex_t* table, int32_t* newToOld)
{
    cindex_t newIndex = 0;
    int32_t oldIndex = 0;
    for (std::size_t w = 0; w < words; ++w) {
        uint32_t oldWord = oldBits[w];
        uint32_t newWord = newBits[w];
        for (cindex_t position = static_cast<cindex_t>(w * 32); (oldWord | newWord) != 0;
             ++position, oldWord >>= 1, newWord >>= 1) {
            if (newWord & 1) {
                table[position] = newIndex;
                newToOld[newIndex++] = (oldWord & 1) ? oldIndex : -1;
            }
            if (oldWord & 1) ++oldIndex;
        }
    }
    return newIndex;
}

void bm_copyResized(raw_t* dst, const raw_t* src, cindex_t nNew, cindex_t nOld,
                    const int32_t* newToOld)
{
    dst[0] = BOUND_LE_ZERO;
    for (cindex_t j = 1; j < nNew; ++j)
        dst[j] = newToOld[j] < 0 ? BOUND_LE_ZERO : src[newToOld[j]];
    for (cindex_t j = 1; j < nNew; ++j) {
        raw_t* row = dst + j * nNew;
        if (newToOld[j] < 0) {
            std::fill(row, row + nNew, BOUND_INFINITY);
            continue;
        }
        const raw_t* oldRow = src + static_cast<cindex_t>(newToOld[j]) * nOld;
        row[0] = oldRow[0];
        for (cindex_t l = 1; l < nNew; ++l)
            row[l] = newToOld[l] < 0 ? oldRow[0] : oldRow[newToOld[l]];
    }
    for (cindex_t i = 0; i < nNew; ++i) dst[i * nNew + i] = BOUND_LE_ZERO;
}

cindex_t bm_resize(const raw_t* src, cindex_t nOld, raw_t* dst, const uint32_t* oldBits,
                   const uint32_t* newBits, std::size_t words, cindex_t* table)
{
    int32_t* newToOld = reinterpret_cast<int32_t*>(DBM_STACK_WORDS(words * 32));
    const cindex_t nNew = bm_resizeMaps(oldBits, newBits, words, table, newToOld);
    bm_copyResized(dst, src, nNew, nOld, newToOld);
    return nNew;
}

// --- Points and magnitude ------------------------------------------------------------------

bool bm_containsIntPoint(const raw_t* dbm, cindex_t n, const int32_t* point)
{
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            const int64_t needed = 2 * (int64_t{point[i]} - point[j]) + 1;
            if (dbm[i * n + j] < needed) return false;
        }
    }
    return true;
}

bool bm_containsRealPoint(const raw_t* dbm, cindex_t n, const double* point)
{
    constexpr double tolerance = 1e-14;
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            const raw_t bound = dbm[i * n + j];
            if (bound == BOUND_INFINITY) continue;
            const double limit = dbm::boundConstant(bound) + point[j];
            if (dbm::isWeak(bound) ? point[i] - limit >= tolerance : limit - point[i] <= tolerance)
                return false;
        }
    }
    return true;
}

uint32_t bm_maxAbsBits(const raw_t* dbm, cindex_t n)
{
    uint32_t bits = 0;
    for (cindex_t k = 0; k < n * n; ++k)
        if (dbm[k] != BOUND_INFINITY) bits |= static_cast<uint32_t>(dbm[k] ^ (dbm[k] >> 31));
    return bits;
}
