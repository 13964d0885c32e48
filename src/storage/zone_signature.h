#ifndef VASKEL_STORAGE_ZONE_SIGNATURE_H
#define VASKEL_STORAGE_ZONE_SIGNATURE_H

// storage::ZoneSignature: 128 bits that summarise which bounds of a closed zone are tight, so
// that a store can rule out inclusion between two zones without comparing, or even decoding,
// their matrices. Stores that keep many zones per discrete state (liveness and leads-to
// searches under maximal-constant extrapolation keep hundreds) relate each new zone to all
// of them; nearly all of those pairs are incomparable, and the signatures tell most of them
// apart in two word operations.
//
// Each bit stands for a class of (bound, threshold) pairs and is set when some bound of the
// class is at most its threshold. For closed zones, z inside s means every bound of z is at
// most the same bound of s, so every bit set in s's signature is set in z's: a bit of s
// missing from z rules z inside s out. The converse does not hold; a signature never proves
// inclusion, only its absence.
//
// The bounds (i, j), i != j, are numbered row by row, once for each of the thresholds "<= 0"
// (x_i - x_j <= 0: the order of two clocks), "finite" and "< 0" in that order, as many of
// them as fit 128 bits for the dimension (at least 1, at most 3); the k-th pair (bound,
// threshold) takes bit k. Bit numbers past 127 wrap around (dimension 12 and up), which
// weakens the test but keeps it sound. The signature of an empty zone has every bit set (it
// lies inside every zone); the zone of dimension 1 has none.

#include "dbm/zone.h"

#include <cstdint>

namespace storage {

struct ZoneSignature
{
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    // The signature of z; its bounds must be closed (every zone a store keeps is).
    static ZoneSignature of(const dbm::zone_t& z) noexcept;

    // False when z (of signature `inner`) cannot lie inside s (of signature `outer`).
    static bool mayBeInside(const ZoneSignature& inner, const ZoneSignature& outer) noexcept
    {
        return ((outer.low & ~inner.low) | (outer.high & ~inner.high)) == 0;
    }
    // False when neither zone can lie inside the other (their relation is dbm::Different).
    static bool mayBeRelated(const ZoneSignature& a, const ZoneSignature& b) noexcept
    {
        return mayBeInside(a, b) || mayBeInside(b, a);
    }

    friend bool operator==(const ZoneSignature&, const ZoneSignature&) = default;
};

}  // namespace storage

#endif
