// Extrapolation of raw DBMs by per-clock constants: bounds beyond the largest constant a
// clock is compared with carry no information and are relaxed, which keeps the number of
// zones met during exploration finite.

#include "dbm/dbm.h"
#include "dbm/matrix_pulse.h"

using dbm::BOUND_INFINITY;
using dbm::BOUND_LE_ZERO;
using dbm::cindex_t;
using dbm::CONSTANT_MINUS_INFINITY;
using dbm::raw_t;

namespace {

inline bool isInactive(int32_t constant) { return constant == CONSTANT_MINUS_INFINITY; }

// Whether the lower bound (0, k) already guarantees x_k > m.
inline bool lowerBoundBeyond(raw_t lower, int32_t m) { return dbm::boundConstant(lower) < -m; }

// The lower bound relaxed to m: x_k > m for m >= 0, x_k >= 0 otherwise (inactive clocks).
inline raw_t relaxedLowerBound(int32_t m) { return m >= 0 ? dbm::boundLT(-m) : BOUND_LE_ZERO; }

// Entry-by-entry extrapolation; the maximal-constant form passes the same array twice.
// rowConstants bound the rows (upper side of x_i - x_j), columnConstants the columns and
// the lower bounds.
void extrapolateDiagonal(raw_t* dbm, cindex_t n, const int32_t* rowConstants,
                         const int32_t* columnConstants)
{
    if (n < 2) return;
    bool changed = false;
    for (cindex_t i = 1; i < n; ++i) {
        if (lowerBoundBeyond(dbm[i], columnConstants[i])) {
            dbm[i] = relaxedLowerBound(columnConstants[i]);
            changed |= !isInactive(columnConstants[i]);
        }
    }
    for (cindex_t i = 1; i < n; ++i) {
        raw_t* row = dbm + i * n;
        for (cindex_t j = 0; j < n; ++j) {
            if (j == i) continue;
            if (isInactive(columnConstants[j])) {
                row[j] = row[0];
                continue;
            }
            const int32_t constant = dbm::boundConstant(row[j]);
            if (row[j] != BOUND_INFINITY && constant > rowConstants[i]) {
                row[j] = BOUND_INFINITY;
                changed |= !isInactive(rowConstants[i]);
            } else if (constant < -columnConstants[j]) {
                row[j] = dbm::boundLT(-columnConstants[j]);
                changed = true;
            }
        }
    }
    if (changed) bm_closeActive(dbm, n, rowConstants, columnConstants);
}

}  // namespace

void bm_extrapolateMaxDiagonal(raw_t* dbm, cindex_t n, const int32_t* max)
{
    extrapolateDiagonal(dbm, n, max, max);
}

void bm_extrapolateLUDiagonal(raw_t* dbm, cindex_t n, const int32_t* lower, const int32_t* upper)
{
    extrapolateDiagonal(dbm, n, lower, upper);
}

void bm_extrapolateMax(raw_t* dbm, cindex_t n, const int32_t* max)
{
    dbm::pulseMatrix(n);
    if (n < 2) return;
    bool changed = false;
    for (cindex_t i = 1; i < n; ++i) {
        raw_t* row = dbm + i * n;
        if (lowerBoundBeyond(dbm[i], max[i])) {
            // Above its maximal constant the clock keeps only its lower bound.
            row[0] = BOUND_INFINITY;
            dbm[i] = relaxedLowerBound(max[i]);
            for (cindex_t b = 1; b < n; ++b) {
                if (b == i) continue;
                row[b] = BOUND_INFINITY;
                raw_t& column = dbm[b * n + i];
                changed |= column != BOUND_INFINITY;
                column = BOUND_INFINITY;
            }
            continue;
        }
        for (cindex_t b = 0; b < n; ++b) {
            if (b != i && row[b] != BOUND_INFINITY && dbm::boundConstant(row[b]) > max[i]) {
                row[b] = BOUND_INFINITY;
                changed = true;
            }
        }
    }
    if (changed) bm_closeActive(dbm, n, max, max);
}

void bm_extrapolateLU(raw_t* dbm, cindex_t n, const int32_t* lower, const int32_t* upper)
{
    if (n < 2) return;
    dbm::pulseMatrix(n);
    bool changed = false;
    // Rows first: their tests read row 0 as it was on entry.
    for (cindex_t i = 1; i < n; ++i) {
        raw_t* row = dbm + i * n;
        const bool aboveLower = lowerBoundBeyond(dbm[i], lower[i]);
        for (cindex_t j = 0; j < n; ++j) {
            if (j == i || row[j] == BOUND_INFINITY) continue;
            if (aboveLower || dbm::boundConstant(row[j]) > lower[i] ||
                lowerBoundBeyond(dbm[j], upper[j])) {
                changed |= !aboveLower;
                row[j] = BOUND_INFINITY;
            }
        }
    }
    for (cindex_t j = 1; j < n; ++j)
        if (lowerBoundBeyond(dbm[j], upper[j])) dbm[j] = relaxedLowerBound(upper[j]);
    if (changed) bm_closeActive(dbm, n, lower, upper);
}
