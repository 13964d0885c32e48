#ifndef VASKEL_DBM_PAIR_SCAN_H
#define VASKEL_DBM_PAIR_SCAN_H

// The cheap pair scan of the federation reductions (merge-reduce, hull merge): what two
// closed zones' bounds tell at a glance, before any hull is formed. Internal to the dbm
// library.
//
// A reduction scans one zone against many others (the candidate of merge-reduce against every
// zone before it, the hull of a pivot against every later zone): ScanSide keeps that fixed
// zone ready, its bounds and their transpose laid out as 8 x 8 matrices, so that from
// dimension 3 to 8 a scan reads the other zone a row at a time and decides with a handful of
// bit masks (bit 8 * i + j for entry (i, j)). Other dimensions, and processors without AVX2,
// scan pair by pair. Both ways give the same PairScan.

#include "dbm/constraints.h"

#include <cstdint>

namespace dbm {

// What the scan of two zones a and b of dimension n learns, over every clock pair (k, i)
// with k < i, taken clock i by clock i from 1.
struct PairScan
{
    bool gap = false;            // separated on some difference: no hull of the two can be exact
    bool firstInSecond = true;   // a included in b (meaningful only without a gap)
    bool secondInFirst = true;   // b included in a
    cindex_t identicalPairs = 0; // clocks i with some k < i where both (k, i) and (i, k) agree;
                                 // with a gap, those before the clock where it was found
    bool sharesBound = false;    // some finite off-diagonal entry is the same in both
};

// The scan of a against b, pair by pair. In dimension 2 the one clock pair decides
// everything, so it always counts as shared (identicalPairs 1, sharesBound).
PairScan scanPair(const raw_t* a, const raw_t* b, cindex_t n);

// The fixed zone of a run of scans. The bounds must stay unchanged while the side is used;
// a changed zone is taken again with `take`.
class ScanSide
{
public:
    // `first`: the fixed zone is the scans' first operand (a); otherwise the second (b).
    ScanSide(const raw_t* bounds, cindex_t n, bool first);
    void take(const raw_t* bounds);
    // scanPair(fixed, other) when first, scanPair(other, fixed) otherwise.
    PairScan against(const raw_t* other) const;

    cindex_t dimension() const noexcept { return n; }
    bool isFirst() const noexcept { return first; }
    bool isWide() const noexcept { return wide; }
    const raw_t* bounds() const noexcept { return fixed; }
    // Row i of the 8 x 8 layouts: entries (i, 0 .. 7), infinite beyond the dimension.
    const raw_t* directRow(cindex_t i) const noexcept { return direct + 8 * i; }
    const raw_t* transposedRow(cindex_t i) const noexcept { return transposed + 8 * i; }
    // The entries (i, j) with i, j < n and i != j.
    uint64_t offDiagonal() const noexcept { return offDiagonalCells; }

private:
    const raw_t* fixed;
    cindex_t n;
    bool first;
    bool wide;  // 3 <= n <= 8
    uint64_t offDiagonalCells = 0;
    alignas(32) raw_t direct[64];
    alignas(32) raw_t transposed[64];
};

}  // namespace dbm

#endif
