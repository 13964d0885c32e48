#ifndef VASKEL_DBM_DBM_H
#define VASKEL_DBM_DBM_H

// Raw difference-bound matrices (DBMs): closure, tests, relations, constraints, time,
// updates, resizing, points and extrapolation, all in place on caller memory.
//
// A DBM of dimension n (n >= 1) is n*n encoded bounds (constraints.h) in row-major order:
// entry (i, j), at index i*n + j, bounds x_i - x_j. Clock 0 is the reference clock (always
// 0): row 0 holds the lower bounds (entry (0, j) bounds -x_j), column 0 the upper bounds.
// Clocks are never negative: a valid DBM has every row-0 entry at most (<= 0).
//
// Closed (canonical) form: every entry is the tightest bound implied by all entries; the
// diagonal of a non-empty closed DBM is (<= 0). A DBM is empty when some diagonal entry is
// below (<= 0). Operations that discover emptiness return false and, where stated, mark
// it by writing -1 into entry (0, 0); past the diagonal an empty DBM's content is
// meaningless.
//
// Contract shared by every function here: nothing allocates on the heap, nothing is
// validated. The caller guarantees n >= 1, clock indices below n, equal dimensions for two
// DBMs, closed non-empty inputs unless stated otherwise, and bounds far from
// BOUND_INFINITY (no sum is guarded against overflow; clamp model constants before
// turning them into bounds, see constraints.h). Operations that take a closed DBM leave it
// closed unless stated otherwise.
//
// Clock bit sets: clock k is bit k mod 32 of word k / 32, (n + 31) / 32 words.

#include "dbm/constraints.h"

#include <cstddef>
#include <cstdint>

// --- Closure -------------------------------------------------------------------------------

// Full closure (Floyd-Warshall). False when empty, with the mark in (0, 0). Any input.
bool bm_close(dbm::raw_t* dbm, dbm::cindex_t n);

// Closure through the marked clocks only (ascending): exact when the DBM was closed before
// the entries touching those clocks were tightened. False when empty, WITHOUT the mark (the
// negative diagonal entry that showed it stays).
bool bm_closeTouched(dbm::raw_t* dbm, dbm::cindex_t n, const uint32_t* touched);

// Closure after entries of a closed DBM were tightened, each with a clock of `cover` at one end
// (the other end anywhere): 3 |cover| passes over the matrix, where bm_closeTouched takes one
// for every clock at either end of a tightened entry. False when empty (mark written). Uses
// O(n) stack space.
bool bm_closeCovered(dbm::raw_t* dbm, dbm::cindex_t n, const uint32_t* cover);

// One pivot pass through clock k. False when empty (mark written).
bool bm_closeClock(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t k);

// Closure after entry (i, j) alone was tightened in a closed DBM; the caller has checked the
// new bound against entry (j, i). O(n^2). No emptiness test.
void bm_closePair(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t i, dbm::cindex_t j);

// Closure skipping pivots that are inactive (CONSTANT_MINUS_INFINITY) in both arrays of n
// constants. No emptiness test, no mark. Used by the extrapolations.
void bm_closeActive(dbm::raw_t* dbm, dbm::cindex_t n, const int32_t* lower, const int32_t* upper);

// Whether no entry is looser than a path of two entries. The diagonal is not tested for
// emptiness.
bool bm_isClosed(const dbm::raw_t* dbm, dbm::cindex_t n);

// --- Initial DBM and simple tests --------------------------------------------------------

// Every clock >= 0 and otherwise free: row 0 all (<= 0), other rows infinite, diagonal
// (<= 0).
void bm_makeInitial(dbm::raw_t* dbm, dbm::cindex_t n);
bool bm_isInitial(const dbm::raw_t* dbm, dbm::cindex_t n);

// Every lower bound admits 0 (for a closed non-empty DBM: the origin lies in it).
bool bm_lowerBoundsAdmitZero(const dbm::raw_t* dbm, dbm::cindex_t n);
// Some diagonal entry below (<= 0).
bool bm_isEmpty(const dbm::raw_t* dbm, dbm::cindex_t n);
// No diagonal entry looser than (<= 0).
bool bm_hasNoPositiveDiagonal(const dbm::raw_t* dbm, dbm::cindex_t n);
// Closed, not empty, and every row-0 entry at most (<= 0).
bool bm_isValid(const dbm::raw_t* dbm, dbm::cindex_t n);
// No clock has an upper bound.
bool bm_isUnbounded(const dbm::raw_t* dbm, dbm::cindex_t n);

// --- Relations (closed, non-empty operands of the same dimension) ------------------------

// Relation code of a to b, decided in one pass.
dbm::relation_t bm_relation(const dbm::raw_t* a, const dbm::raw_t* b, dbm::cindex_t n);
// Whether a is included in b.
bool bm_isIncluded(const dbm::raw_t* a, const dbm::raw_t* b, dbm::cindex_t n);
// Whether some bound of a contradicts the opposite bound of b (or of b, of a): a quick
// answer "disjoint" when true; false leaves the question open from dimension 4 on and
// answers it (they intersect) below.
bool bm_boundsContradict(const dbm::raw_t* a, const dbm::raw_t* b, dbm::cindex_t n);
// Whether a and b intersect. Exact for closed operands of any dimension: opposite bounds
// are compared first, and from dimension 4 on, an intersection they leave is confirmed by
// a search for a negative cycle (O(n^2) per round, usually two or three rounds). Uses
// O(n) stack space.
bool bm_overlaps(const dbm::raw_t* a, const dbm::raw_t* b, dbm::cindex_t n);
// "Different", "Superset", "Subset", "Equal", or "Error" for any other code.
const char* bm_relationName(dbm::relation_t relation);

// --- Constraints and intersection --------------------------------------------------------
// Bounds given to these operations take part in unguarded sums: their constants must stay
// far below CONSTANT_INFINITY (callers clamp model constants; constraints.h).
// A constraint that does not tighten its entry changes nothing. Each tightening is tested
// against the opposite entry at once: a contradiction marks the DBM empty and returns false
// (constraints already applied stay). One changed entry is closed with bm_closePair, more
// with bm_closeTouched over the clocks involved.

bool bm_addConstraint(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t i, dbm::cindex_t j,
                      dbm::raw_t bound);
bool bm_addConstraints(dbm::raw_t* dbm, dbm::cindex_t n, const dbm::diff_constraint_t* constraints,
                       std::size_t count);
// As bm_addConstraints, with each constraint's i and j mapped through table.
bool bm_addConstraintsIndexed(dbm::raw_t* dbm, dbm::cindex_t n, const dbm::cindex_t* table,
                              const dbm::diff_constraint_t* constraints, std::size_t count);
// Tightens entry (i, j) without closing and marks clocks i and j in `touched` when it
// changed. False when the bound contradicts entry (j, i) (the entry is written, nothing is
// marked, no mark in (0, 0)). The caller closes once with bm_closeTouched.
bool bm_tightenMarked(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t i, dbm::cindex_t j,
                      dbm::raw_t bound, uint32_t* touched);
// x_k = value. False when empty; then both (0, 0) and (k, k) hold -1. The value becomes a
// bound without a check: keep |value| far below CONSTANT_INFINITY (constraints.h).
bool bm_constrainToValue(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t k, int32_t value);
// a := a intersected with b. False when empty.
bool bm_intersect(dbm::raw_t* a, const dbm::raw_t* b, dbm::cindex_t n);
// dst := (a with every bound non-strict) intersected with (b likewise). False when empty.
bool bm_intersectRelaxed(dbm::raw_t* dst, const dbm::raw_t* a, const dbm::raw_t* b,
                         dbm::cindex_t n);
// a := convex hull of a and b (entry-wise maximum; stays closed).
void bm_hullWith(dbm::raw_t* a, const dbm::raw_t* b, dbm::cindex_t n);
// Whether the convex hull of a and b (closed, non-empty) is their union: every valuation of
// the hull lies in a or in b. Builds no matrix; O(n^2) stack space, and for each bound of a
// tighter than b's, one pass over the entries where a is looser than b.
bool bm_hullIsUnion(const dbm::raw_t* a, const dbm::raw_t* b, dbm::cindex_t n);

// --- Time, freeing and updates (closed stays closed unless stated) -----------------------

// Time elapse: every upper bound removed.
void bm_delay(dbm::raw_t* dbm, dbm::cindex_t n);
// Time elapse while the marked clocks stand still. No closure.
void bm_delayStopped(dbm::raw_t* dbm, dbm::cindex_t n, const uint32_t* stopped);
// Time predecessors for clocks first..n-1 (first = 1 for the whole DBM).
void bm_past(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t first);
// Time predecessors while the marked clocks stand still. No closure.
void bm_pastStopped(dbm::raw_t* dbm, dbm::cindex_t n, const uint32_t* stopped);

// Every constraint on clock k removed (x_k >= 0 remains).
void bm_unconstrainClock(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t k);
// Row k removed.
void bm_dropUpperBounds(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t k);
// Rows 1..n-1 removed.
void bm_dropAllUpperBounds(dbm::raw_t* dbm, dbm::cindex_t n);
// Column k falls back to column 0.
void bm_dropLowerBounds(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t k);
// Every column j >= 1 falls back to column 0.
void bm_dropAllLowerBounds(dbm::raw_t* dbm, dbm::cindex_t n);
// Whether rows 1..n-1 are already removed (and (0, 0) is (<= 0)).
bool bm_allUpperBoundsDropped(const dbm::raw_t* dbm, dbm::cindex_t n);
// First entry that bm_dropAllLowerBounds would change, as i + (j << 16), or 0.
uint32_t bm_firstLowerBoundNotDropped(const dbm::raw_t* dbm, dbm::cindex_t n);

// The value arguments of the four updates below become bounds or are added to bounds
// without a check: callers clamp them so that every resulting constant stays far below
// CONSTANT_INFINITY (constraints.h); an infinite entry stays infinite.

// x_k := value.
void bm_assignValue(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t k, int32_t value);
// x_k := x_m.
void bm_assignClock(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t k, dbm::cindex_t m);
// x_k := x_k + value.
void bm_shiftClock(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t k, int32_t value);
// x_k := x_m + value.
void bm_assignClockPlus(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t k, dbm::cindex_t m,
                        int32_t value);
// Clocks i and j exchange their rows and columns.
void bm_swapClocks(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t i, dbm::cindex_t j);

// --- Strictness ----------------------------------------------------------------------------

// Every strict finite bound (indices 1 .. n*n-1) becomes non-strict. Not closed afterwards
// in general.
void bm_weakenAll(dbm::raw_t* dbm, dbm::cindex_t n);
// Strict bounds in column k become non-strict unless another path implies the strictness.
void bm_weakenLowerBounds(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t k);
// Strict bounds in row k become non-strict unless another path implies the strictness.
void bm_weakenUpperBounds(dbm::raw_t* dbm, dbm::cindex_t n, dbm::cindex_t k);
// Non-strict lower bounds become strict. False when empty.
bool bm_strictLowerBounds(dbm::raw_t* dbm, dbm::cindex_t n);
// Non-strict upper bounds become strict. False when empty.
bool bm_strictUpperBounds(dbm::raw_t* dbm, dbm::cindex_t n);

// --- Clock sets, points and measures -----------------------------------------------------

// Moves a DBM to another clock set. oldBits and newBits are bit strings of `words` words
// (bit 0 set in both). table[b] receives the new index of every bit position b set in
// newBits. dst must hold (new dimension)^2 entries and not overlap src. Returns the new
// dimension.
dbm::cindex_t bm_resize(const dbm::raw_t* src, dbm::cindex_t nOld, dbm::raw_t* dst,
                        const uint32_t* oldBits, const uint32_t* newBits, std::size_t words,
                        dbm::cindex_t* table);
// The maps of bm_resize: table as above, newToOld[j] the old index of new clock j or -1
// for a new clock (32 * words entries suffice). Returns the new dimension.
dbm::cindex_t bm_resizeMaps(const uint32_t* oldBits, const uint32_t* newBits, std::size_t words,
                            dbm::cindex_t* table, int32_t* newToOld);
// Copies src (dimension nOld) into dst (dimension nNew) through newToOld; new clocks come
// out non-negative and free.
void bm_copyResized(dbm::raw_t* dst, const dbm::raw_t* src, dbm::cindex_t nNew,
                    dbm::cindex_t nOld, const int32_t* newToOld);

// Whether the integer valuation (n values, element 0 for the reference clock) lies in the
// DBM.
bool bm_containsIntPoint(const dbm::raw_t* dbm, dbm::cindex_t n, const int32_t* point);
// Whether the real valuation lies in the DBM: non-strict bounds tolerate excesses below
// 1e-14, strict bounds demand a margin above 1e-14.
bool bm_containsRealPoint(const dbm::raw_t* dbm, dbm::cindex_t n, const double* point);
// Bitwise OR of the magnitudes (raw, or -raw-1 when negative) of all finite entries.
uint32_t bm_maxAbsBits(const dbm::raw_t* dbm, dbm::cindex_t n);

// --- Extrapolation (closed non-empty input; result closed and non-empty) -----------------
// Constant arrays hold n plain constants, element k for clock k; CONSTANT_MINUS_INFINITY
// marks an inactive clock. Constants must stay far below CONSTANT_INFINITY (-2c is not
// guarded). Each does nothing for n < 2.

// Entry-by-entry extrapolation by maximal constants.
void bm_extrapolateMaxDiagonal(dbm::raw_t* dbm, dbm::cindex_t n, const int32_t* max);
// Clock-by-clock extrapolation by maximal constants.
void bm_extrapolateMax(dbm::raw_t* dbm, dbm::cindex_t n, const int32_t* max);
// Entry-by-entry extrapolation by lower and upper constants.
void bm_extrapolateLUDiagonal(dbm::raw_t* dbm, dbm::cindex_t n, const int32_t* lower,
                              const int32_t* upper);
// Clock-by-clock extrapolation by lower and upper constants.
void bm_extrapolateLU(dbm::raw_t* dbm, dbm::cindex_t n, const int32_t* lower,
                      const int32_t* upper);

#endif
