// In-place operations of shared zones: each applies the copy-on-write step and a raw
// operation; a shared body is left alone when a cheap read-only test shows that nothing
// would change.

#include "dbm/zone.h"

#include "dbm/dbm.h"
#include "dbm/scratch.h"

#include "base/bit_numbering.h"

#include <algorithm>
#include <cstring>

namespace dbm {

namespace {

// The read-only pre-check pattern: a shared body stays when `needsChange` says nothing would
// change; otherwise (and always for a unique body) `apply` runs on writable bounds.
template <typename NeedsChange, typename Apply>
void changeUnlessUnchanged(zone_t& zone, NeedsChange needsChange, Apply apply)
{
    // Needs a non-empty zone. For an empty handle refCount() is 0, so the test below would be
    // skipped and mutableBounds() would run on a handle that has no body.
    const cindex_t n = zone.dimension();
    // The scan pays off only when it can save a copy. With a count of 1 it is skipped, so the
    // unique body goes through mutableBounds() and loses its cached minimal graph and intern entry
    // even if `apply` changes nothing.
    if (zone.refCount() > 1 && !needsChange(zone.bounds(), n)) return;
    apply(zone.mutableBounds(), n);
}

inline raw_t entry(const raw_t* d, cindex_t n, cindex_t i, cindex_t j) { return d[i * n + j]; }

}  // namespace

// --- Constraints -----------------------------------------------------------------------------

bool zone_t::addConstraint(cindex_t i, cindex_t j, raw_t bound)
{
    const cindex_t n = dimension();
    const raw_t* d = bounds();
    // Raw bounds hold 2c + 1 for (<= c) and 2c for (< c), so a smaller raw value is tighter. On x
    // <= 3 (raw 7), adding x <= 5 (raw 11) returns here and a shared body stays shared.
    if (bound >= d[i * n + j]) return true;
    // In a closed zone a single new bound empties the zone exactly when it contradicts the
    // opposite entry. Testing this before the copy-on-write step means an emptied shared zone
    // costs no copy.
    if (contradicts(bound, d[j * n + i])) return releaseToEmpty();
    // From here on use `m`: if the body was shared, `d` still points to the bounds that the other
    // handles read.
    raw_t* m = mutableBounds();
    m[i * n + j] = bound;
    // The pair is known to be consistent, so closing over it cannot report emptiness and there is
    // no result to check.
    bm_closePair(m, n, i, j);
    return true;
}

namespace {

// The shared-body path of the constraint lists: contradictions are found on the shared
// body, and only the tightening constraints are written on the copy.
template <typename Index>
bool addConstraintList(zone_t& zone, const diff_constraint_t* constraints, std::size_t count,
                       Index index)
{
    const cindex_t n = zone.dimension();
    const raw_t* d = zone.bounds();
    // Holds positions in `constraints`, not clock indices; one word per constraint is enough even
    // when each of them tightens.
    uint32_t* tightening = DBM_STACK_WORDS(count);
    std::size_t found = 0;
    for (std::size_t c = 0; c < count; ++c) {
        const cindex_t i = index(constraints[c].i), j = index(constraints[c].j);
        const raw_t bound = constraints[c].value;
        if (bound >= d[i * n + j]) continue;
        // The handle is emptied here, before any copy. The callers tell this failure from a failed
        // closure by isEmpty(): after a failed closure the handle still owns its body.
        if (contradicts(bound, d[j * n + i])) {
            zone.release();
            return false;
        }
        tightening[found++] = static_cast<uint32_t>(c);
    }
    if (found == 0) return true;
    raw_t* m = zone.mutableBounds();
    // A lone tightening was already tested against its opposite bound, so the cheaper pair closure
    // is enough and cannot fail.
    if (found == 1) {
        const diff_constraint_t& c = constraints[tightening[0]];
        const cindex_t i = index(c.i), j = index(c.j);
        m[i * n + j] = c.value;
        bm_closePair(m, n, i, j);
        return true;
    }
    uint32_t* touched = DBM_STACK_WORDS(bitWords(n));
    for (std::size_t k = 0; k < found; ++k) {
        const diff_constraint_t& c = constraints[tightening[k]];
        const cindex_t i = index(c.i), j = index(c.j);
        // The minimum matters when the list names a pair twice. Both entries were compared with
        // the original bound, so raw 5 followed by raw 9 on an entry of 11 are both recorded, and
        // a plain store would leave 9.
        m[i * n + j] = std::min(m[i * n + j], c.value);
        setBit(touched, i);
        setBit(touched, j);
    }
    // Constraints that each fit the zone can still contradict one another. With x in [0, 10], x <=
    // 3 (raw 7) and x >= 5 (raw -9) both pass the loop above, and the contradiction shows up in
    // this closure.
    return bm_closeTouched(m, n, touched);
}

}  // namespace

bool zone_t::addConstraints(const diff_constraint_t* constraints, std::size_t count)
{
    // A unique body needs no protection from writes, so the raw operation works on it directly and
    // a failure just hands the body back.
    if (refCount() == 1) {
        if (bm_addConstraints(mutableBounds(), dimension(), constraints, count)) return true;
        return becomeEmpty();
    }
    if (addConstraintList(*this, constraints, count, [](cindex_t k) { return k; })) return true;
    // An empty handle means the list code already released the shared body. Otherwise closure
    // failed on the private copy, which still has to go back to the pool.
    return isEmpty() ? false : becomeEmpty();
}

bool zone_t::addConstraintsIndexed(const cindex_t* table, const diff_constraint_t* constraints,
                                   std::size_t count)
{
    if (refCount() == 1) {
        if (bm_addConstraintsIndexed(mutableBounds(), dimension(), table, constraints, count)) return true;
        return becomeEmpty();
    }
    // Both clock indices of a constraint go through `table`, so its entries, not the indices in
    // the list, must lie below the dimension.
    if (addConstraintList(*this, constraints, count, [table](cindex_t k) { return table[k]; })) return true;
    return isEmpty() ? false : becomeEmpty();
}

bool zone_t::constrainClockValue(cindex_t k, int32_t value)
{
    const cindex_t n = dimension();
    const raw_t* d = bounds();
    // Taking the minimum with the existing bounds lets the pair test below find values outside the
    // clock's range. For x in [3, 8] (raw 17 and -5), value 5 gives 11 and -9, which is
    // consistent; value 10 gives 17 and -19, which is empty.
    const raw_t upper = std::min(boundLE(value), d[k * n]);
    const raw_t lower = std::min(boundLE(-value), d[k]);
    if (upper == d[k * n] && lower == d[k]) return true;
    if (contradicts(upper, lower)) return releaseToEmpty();
    raw_t* m = mutableBounds();
    m[k * n] = upper;
    m[k] = lower;
    // Only the entries between clocks 0 and k changed, so every newly shorter path runs through
    // one of these two clocks, and closing over both restores the closed form.
    if (bm_closeClock(m, n, 0) && bm_closeClock(m, n, k)) return true;
    return becomeEmpty();
}

bool zone_t::restrictToClockAxis(cindex_t k)
{
    if (isEmpty()) return false;
    const cindex_t n = dimension();
    // The copy-on-write step comes before any test, so the marker for an empty result is written
    // to a private body and other handles do not see it.
    raw_t* m = mutableBounds();
    uint32_t* touched = DBM_STACK_WORDS(bitWords(n));
    cindex_t changes = 0, lastI = 0, lastJ = 0;
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            // Row and column k stay as they are; among the other clocks, reference included, each
            // difference is capped at (<= 0). Tighter entries are skipped here and caught from the
            // mirrored side: x_i >= 3 is raw -5 in row 0, and lowering x_i's upper bound to 1 then
            // finds it.
            if (i == j || i == k || j == k || m[i * n + j] <= BOUND_LE_ZERO) continue;
            m[i * n + j] = BOUND_LE_ZERO;
            if (m[j * n + i] < BOUND_LE_ZERO) {
                // A negative first diagonal entry marks the body as empty. The handle stays even,
                // so isEmpty() still returns false until the caller drops the body.
                m[0] = -1;
                return false;
            }
            setBit(touched, i);
            setBit(touched, j);
            lastI = i;
            lastJ = j;
            ++changes;
        }
    }
    if (changes == 0) return true;
    // The opposite entry was checked in the loop, so one changed pair needs no emptiness result.
    if (changes == 1) {
        bm_closePair(m, n, lastI, lastJ);
        return true;
    }
    return bm_closeTouched(m, n, touched);
}

// --- Intersection ------------------------------------------------------------------------------

bool zone_t::intersectBounds(const raw_t* dbm, cindex_t n)
{
    if (refCount() > 1) {
        // The relation is worked out only for a shared body, where it can avoid a copy. With a
        // unique body the function returns false even if the result happens to equal the operand.
        switch (bm_relation(bounds(), dbm, n)) {
        // Nothing has been changed yet: true asks the caller to install the operand itself, which
        // intersect() does by sharing its body and intersectDBM() by filling a fresh one.
        case Superset: return true;
        case Subset:
        // The zone is already the result. False does not mean empty here; callers read that from
        // the handle.
        case Equal: return false;
        default:
            // The shared bounds are copied only when the operand may meet them. Contradicting
            // opposite bounds rule most disjoint operands out; the intersection of the copy,
            // which closes it anyway, finds the others at no more than an exact overlap test
            // would cost before it.
            if (bm_boundsContradict(bounds(), dbm, n)) return releaseToEmpty();
        }
    }
    if (!bm_intersect(mutableBounds(), dbm, n)) becomeEmpty();
    return false;
}

void zone_t::intersect(const zone_t& other)
{
    if (isEmpty()) return;
    if (other.isEmpty()) {
        release();
        return;
    }
    if (intersectBounds(other.bounds(), dimension())) *this = other;
}

void zone_t::intersectDBM(const raw_t* dbm)
{
    if (isEmpty()) return;
    const cindex_t n = dimension();
    if (intersectBounds(dbm, n)) std::memcpy(takeFresh(n), dbm, sizeof(raw_t) * n * n);
}

bool zone_t::intersects(const zone_t& other) const
{
    // Both handles are tested first because an empty one holds an odd word, not a pointer to
    // bounds.
    return !isEmpty() && !other.isEmpty() && bm_overlaps(bounds(), other.bounds(), dimension());
}

bool zone_t::intersectsDBM(const raw_t* dbm, cindex_t n) const
{
    return !isEmpty() && bm_overlaps(bounds(), dbm, n);
}

diff_constraint_t zone_t::constraintSide(const zone_t& zone, const diff_constraint_t& c)
{
    if (!zone.isEmpty()) {
        const cindex_t n = zone.dimension();
        // The constraint is kept if the zone implies it or reaches into its side. For x <= 3 the
        // negation is x > 3 (raw -6): a zone with x >= 0 has lower entry 1 > -6 and keeps the
        // constraint, while one with x > 3 has exactly -6 and gets the negation.
        if (c.value >= zone.bounds()[c.i * n + c.j] || zone.bounds()[c.j * n + c.i] > negateBound(c.value))
            return c;
    }
    return {c.j, c.i, negateBound(c.value)};
}

// --- Convex hull -------------------------------------------------------------------------------

void zone_t::hullWithBounds(const raw_t* dbm, cindex_t n)
{
    if (refCount() > 1) {
        const raw_t* d = bounds();
        bool looser = false;
        // A single looser entry in the operand is enough to enlarge the hull, so the scan stops at
        // the first. The first and last diagonal entries are left out; for dimension 1 the loop
        // does not run.
        for (cindex_t k = 1, last = n * n - 1; k < last && !looser; ++k) looser = dbm[k] > d[k];
        if (!looser) return;
    }
    bm_hullWith(mutableBounds(), dbm, n);
}

void zone_t::hullWith(const zone_t& other)
{
    if (other.isEmpty()) return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    hullWithBounds(other.bounds(), dimension());
}

void zone_t::hullWithDBM(const raw_t* dbm)
{
    // An empty handle still carries its dimension, which tells how many bounds to read from `dbm`.
    if (isEmpty()) assignDBM(dbm, dimension());
    else hullWithBounds(dbm, dimension());
}

// --- Time and freeing ----------------------------------------------------------------------------

void zone_t::delay()
{
    changeUnlessUnchanged(*this, [](const raw_t* d, cindex_t n) {
        for (cindex_t i = 1; i < n; ++i)
            if (d[i * n] != BOUND_INFINITY) return true;
        return false;
    }, bm_delay);
}

// There is no read-only test here, so a shared body is copied even when the delay changes nothing.
void zone_t::delayStopped(const uint32_t* stopped) { bm_delayStopped(mutableBounds(), dimension(), stopped); }

void zone_t::past()
{
    changeUnlessUnchanged(*this, [](const raw_t* d, cindex_t n) {
        for (cindex_t i = 1; i < n; ++i) {
            // A raw value above 0 is a lower bound of zero, which cannot drop any further.
            if (d[i] > 0) continue;
            // Going back in time keeps clock differences, so a lower bound falls only as far as
            // they allow. With x_1 >= 5 and x_2 - x_1 <= -2, entries -9 and -3, x_1 can fall to 2:
            // the lowest value is -3, not -9, so the zone changes.
            raw_t lowest = BOUND_LE_ZERO;
            for (cindex_t j = 1; j < n; ++j) lowest = std::min(lowest, d[j * n + i]);
            if (lowest != d[i]) return true;
        }
        return false;
    }, [](raw_t* d, cindex_t n) { bm_past(d, n, 1); });
}

void zone_t::pastStopped(const uint32_t* stopped) { bm_pastStopped(mutableBounds(), dimension(), stopped); }

void zone_t::unconstrainClock(cindex_t k)
{
    // A free clock has no bound in its row, and since it may be 0, each bound on x_i - x_k equals
    // the upper bound of x_i.
    changeUnlessUnchanged(*this, [k](const raw_t* d, cindex_t n) {
        for (cindex_t i = 0; i < n; ++i)
            if (i != k && (d[k * n + i] != BOUND_INFINITY || d[i * n + k] != d[i * n])) return true;
        return false;
    }, [k](raw_t* d, cindex_t n) { bm_unconstrainClock(d, n, k); });
}

void zone_t::dropLowerBounds(cindex_t k)
{
    changeUnlessUnchanged(*this, [k](const raw_t* d, cindex_t n) {
        for (cindex_t i = 0; i < n; ++i)
            if (i != k && d[i * n + k] != d[i * n]) return true;
        return false;
    }, [k](raw_t* d, cindex_t n) { bm_dropLowerBounds(d, n, k); });
}

void zone_t::dropUpperBounds(cindex_t k)
{
    changeUnlessUnchanged(*this, [k](const raw_t* d, cindex_t n) {
        for (cindex_t i = 0; i < n; ++i)
            if (i != k && d[k * n + i] != BOUND_INFINITY) return true;
        return false;
    }, [k](raw_t* d, cindex_t n) { bm_dropUpperBounds(d, n, k); });
}

void zone_t::dropAllUpperBounds()
{
    changeUnlessUnchanged(*this, [](const raw_t* d, cindex_t n) { return !bm_allUpperBoundsDropped(d, n); },
                          bm_dropAllUpperBounds);
}

void zone_t::dropAllLowerBounds()
{
    // Index 0 is a diagonal entry, which leaves 0 free to mean that no such bound was found.
    changeUnlessUnchanged(*this, [](const raw_t* d, cindex_t n) { return bm_firstLowerBoundNotDropped(d, n) != 0; },
                          bm_dropAllLowerBounds);
}

// --- Updates -----------------------------------------------------------------------------------

namespace {

// A finite bound moved by a raw offset; no bound stays no bound.
inline raw_t shifted(raw_t bound, raw_t offset) { return bound == BOUND_INFINITY ? bound : bound + offset; }

}  // namespace

void zone_t::assignValue(cindex_t k, int32_t value)
{
    // After the assignment, row and column k are those of the reference clock moved by the value,
    // which is 2 * value in raw terms. For value 3, f = 0 expects 1 + 6 = 7 (x <= 3) and 1 - 6 =
    // -5 (x >= 3).
    changeUnlessUnchanged(*this, [k, value](const raw_t* d, cindex_t n) {
        for (cindex_t f = 0; f < n; ++f)
            if (d[k * n + f] != shifted(d[f], 2 * value) || d[f * n + k] != shifted(d[f * n], -2 * value))
                return true;
        return false;
    }, [k, value](raw_t* d, cindex_t n) { bm_assignValue(d, n, k, value); });
}

void zone_t::assignClock(cindex_t k, cindex_t m)
{
    if (k == m) return;
    // Row and column k must mirror those of m. At i = m this compares with the diagonal, which
    // also requires the two clocks to be equal.
    changeUnlessUnchanged(*this, [k, m](const raw_t* d, cindex_t n) {
        for (cindex_t i = 0; i < n; ++i)
            if (i != k && (d[k * n + i] != d[m * n + i] || d[i * n + k] != d[i * n + m])) return true;
        return false;
    }, [k, m](raw_t* d, cindex_t n) { bm_assignClock(d, n, k, m); });
}

void zone_t::assignClockPlus(cindex_t k, cindex_t m, int32_t value)
{
    // With k == m the source row would be the row being overwritten, so the self-assignment is
    // handled as a shift.
    if (k == m) return shiftClock(k, value);
    if (value == 0) return assignClock(k, m);
    changeUnlessUnchanged(*this, [k, m, value](const raw_t* d, cindex_t n) {
        for (cindex_t j = 0; j < n; ++j)
            if (j != k && (d[k * n + j] != shifted(d[m * n + j], 2 * value) ||
                           d[j * n + k] != shifted(d[j * n + m], -2 * value)))
                return true;
        return false;
    }, [k, m, value](raw_t* d, cindex_t n) { bm_assignClockPlus(d, n, k, m, value); });
}

void zone_t::shiftClock(cindex_t k, int32_t value)
{
    if (value == 0) return;
    bm_shiftClock(mutableBounds(), dimension(), k, value);
}

void zone_t::updateClock(cindex_t k, cindex_t m, int32_t value)
{
    if (isEmpty()) return;
    if (k != m) {
        if (value != 0) assignClockPlus(k, m, value);
        else assignClock(k, m);
    } else if (value != 0) {
        bm_shiftClock(mutableBounds(), dimension(), k, value);
    }
}

void zone_t::swapClocks(cindex_t i, cindex_t j)
{
    // If both differences are at most 0 the clocks are equal, and in a closed zone their rows and
    // columns match. The test is one-sided: a zone that is symmetric in two different clocks is
    // still copied.
    changeUnlessUnchanged(*this, [i, j](const raw_t* d, cindex_t n) {
        return d[i * n + j] != BOUND_LE_ZERO || d[j * n + i] != BOUND_LE_ZERO;
    }, [i, j](raw_t* d, cindex_t n) { bm_swapClocks(d, n, i, j); });
}

// --- Strictness ----------------------------------------------------------------------------------

bool zone_t::strictLowerBounds()
{
    // Strictness can empty a zone: a clock fixed at 3 has no value left once its lower bound
    // becomes x > 3. The right-hand side then gives the body back and makes the result false.
    return bm_strictLowerBounds(mutableBounds(), dimension()) || becomeEmpty();
}

bool zone_t::strictUpperBounds()
{
    return bm_strictUpperBounds(mutableBounds(), dimension()) || becomeEmpty();
}

namespace {

// Whether the strict finite entry `e`, at (row, column), would be weakened: no path through
// another clock m implies it, with the path's second step taken non-strict.
template <typename PathBound>
bool weakens(raw_t e, cindex_t n, PathBound path)
{
    if (e == BOUND_INFINITY || !isStrict(e)) return false;
    const raw_t weak = weakBound(e);
    // For e = 6 (< 3) the weak form is 7. A path of 6 or less still enforces the strict bound, so
    // weakening would have no effect; a path of exactly 7 does not stand in the way.
    for (cindex_t m = 0; m < n; ++m) {
        const raw_t p = path(m);
        if (p != BOUND_INFINITY && p < weak) return false;
    }
    return true;
}

// (first step) + (second step made non-strict), or no bound when either is missing.
inline raw_t weakenedPath(raw_t first, raw_t second)
{
    if (first == BOUND_INFINITY || second == BOUND_INFINITY) return BOUND_INFINITY;
    // The sum stays strict exactly when the first step is. (< 2) and (< 3) give 4 + 7 - 1 = 10,
    // which is (< 5); (<= 2) and (< 3) give 5 + 7 - 1 = 11, which is (<= 5).
    return first + (second | 1) - 1;
}

}  // namespace

void zone_t::weakenLowerBounds(cindex_t k)
{
    changeUnlessUnchanged(*this, [k](const raw_t* d, cindex_t n) {
        for (cindex_t j = 0; j < n; ++j) {
            const auto path = [&](cindex_t m) {
                // Going through k itself would add the diagonal and return the strict entry
                // unchanged (6 + 1 - 1 = 6), which would block every weakening. The case m == j is
                // harmless, since it yields the weak form.
                return m == k ? BOUND_INFINITY : weakenedPath(d[j * n + m], d[m * n + k]);
            };
            if (weakens(d[j * n + k], n, path)) return true;
        }
        return false;
    }, [k](raw_t* d, cindex_t n) { bm_weakenLowerBounds(d, n, k); });
}

void zone_t::weakenUpperBounds(cindex_t k)
{
    changeUnlessUnchanged(*this, [k](const raw_t* d, cindex_t n) {
        for (cindex_t i = 0; i < n; ++i) {
            const auto path = [&](cindex_t m) {
                // Here the step that leaves k is the one taken as non-strict, so it is passed
                // second, although it comes first on the path.
                return m == k ? BOUND_INFINITY : weakenedPath(d[m * n + i], d[k * n + m]);
            };
            if (weakens(d[k * n + i], n, path)) return true;
        }
        return false;
    }, [k](raw_t* d, cindex_t n) { bm_weakenUpperBounds(d, n, k); });
}

void zone_t::weakenAll()
{
    changeUnlessUnchanged(*this, [](const raw_t* d, cindex_t n) {
        for (cindex_t k = 1, last = n * n - 1; k < last; ++k)
            if (d[k] != BOUND_INFINITY && isStrict(d[k])) return true;
        return false;
    }, bm_weakenAll);
}

void zone_t::openUp()
{
    const cindex_t n = dimension();
    raw_t* d = mutableBounds();
    // Row 0 holds the lower bounds: x >= 3 (raw -5) becomes x > 3 (raw -6).
    for (cindex_t j = 1; j < n; ++j) d[j] = strictBound(d[j]);
    // Adding 1 to a weak raw bound gives the strict bound of the next integer: x <= 3 (raw 7)
    // becomes x < 4 (raw 8). Bounds that are already strict stay.
    for (cindex_t i = 1; i < n; ++i)
        for (cindex_t j = 0; j < n; ++j)
            if (i != j && isWeak(d[i * n + j])) d[i * n + j] += 1;
}

void zone_t::relaxUpperBounds()
{
    const cindex_t n = dimension();
    raw_t* d = mutableBounds();
    // An infinite upper bound stays infinite: (raw | 1) + 1 would overflow it.
    for (cindex_t i = 1; i < n; ++i)
        if (d[i * n] != BOUND_INFINITY) d[i * n] = (d[i * n] | 1) + 1;
    // A loosened upper bound may now exceed what the clock differences imply, so the whole matrix
    // is closed again. Bounds were only loosened, so the zone cannot become empty.
    bm_close(d, n);
}

void zone_t::extrapolateMaxDiagonal(const int32_t* max) { bm_extrapolateMaxDiagonal(mutableBounds(), dimension(), max); }
void zone_t::extrapolateMax(const int32_t* max) { bm_extrapolateMax(mutableBounds(), dimension(), max); }
void zone_t::extrapolateLUDiagonal(const int32_t* lower, const int32_t* upper)
{
    bm_extrapolateLUDiagonal(mutableBounds(), dimension(), lower, upper);
}
void zone_t::extrapolateLU(const int32_t* lower, const int32_t* upper)
{
    bm_extrapolateLU(mutableBounds(), dimension(), lower, upper);
}

// --- Clock sets --------------------------------------------------------------------------------

void zone_t::resize(const uint32_t* oldBits, const uint32_t* newBits, std::size_t words, cindex_t* table)
{
    // With equal clock sets the function returns without writing `table`, so callers cannot rely
    // on its contents in that case.
    if (std::memcmp(oldBits, newBits, words * sizeof(uint32_t)) == 0) return;
    cindex_t d = 0;
    for (std::size_t w = 0; w < words; ++w) d += static_cast<cindex_t>(__builtin_popcount(newBits[w]));
    // An empty zone has no bounds to move but still fills the index table. Its word owns nothing,
    // so it can be overwritten without a release.
    if (isEmpty()) {
        base::numberSetBits(newBits, words, table);
        word = emptyWord(d);
        return;
    }
    if (d < 2) {
        shareOneZone();
        table[0] = 0;
        return;
    }
    // The new bounds are built in a separate handle because bm_resize still reads the old body;
    // the old one must stay alive until the move.
    zone_t resized;
    bm_resize(bounds(), dimension(), resized.takeFresh(d), oldBits, newBits, words, table);
    *this = std::move(resized);
}

void zone_t::resizeByMap(const int32_t* newToOld, cindex_t n)
{
    if (isEmpty()) {
        word = emptyWord(n);
        return;
    }
    if (n < 2) return shareOneZone();
    zone_t resized;
    bm_copyResized(resized.takeFresh(n), bounds(), n, dimension(), newToOld);
    *this = std::move(resized);
}

// --- Queries -------------------------------------------------------------------------------------

bool zone_t::lowerBoundsAdmitZero() const { return !isEmpty() && bm_lowerBoundsAdmitZero(bounds(), dimension()); }

bool zone_t::noClockIsFixed() const
{
    if (isEmpty()) return false;
    const cindex_t n = dimension();
    const raw_t* d = bounds();
    // A clock is fixed when its two weak bounds add up to 2, as 7 and -5 do for x = 3. Both must
    // be weak: 2 < x < 3 has 6 and -4, also 2, yet leaves the clock free to move.
    for (cindex_t i = 1; i < n; ++i)
        if (isWeak(d[i * n]) && isWeak(d[i]) && d[i * n] + d[i] == 2) return false;
    return true;
}

int32_t zone_t::maxUpperBoundGap(cindex_t k) const
{
    if (isEmpty()) return CONSTANT_MINUS_INFINITY;
    const cindex_t n = dimension();
    const raw_t* d = bounds();
    bool found = false;
    int32_t gap = 0;
    for (cindex_t i = 1; i < n; ++i) {
        if (d[i * n] == BOUND_INFINITY) continue;
        // The gap is the constant of x_i's upper bound minus that of x_i - x_k, ignoring
        // strictness: x_i <= 10 and x_i - x_k <= 4 give 6. In a closed zone a finite upper bound
        // makes the difference bound finite too.
        const int32_t g = boundConstant(d[i * n]) - boundConstant(d[i * n + k]);
        gap = found ? std::max(gap, g) : g;
        found = true;
    }
    // `found` separates a real gap of 0 from a zone in which no clock has a finite upper bound.
    return found ? gap : CONSTANT_INFINITY;
}

bool zone_t::hasLooserBound(cindex_t i, cindex_t j, raw_t bound) const
{
    // An equal bound does not count as looser, and an empty zone answers false.
    return !isEmpty() && bound < bounds()[i * dimension() + j];
}

}  // namespace dbm
