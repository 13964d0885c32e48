#ifndef VASKEL_STORAGE_HASHING_H
#define VASKEL_STORAGE_HASHING_H

// The hashes under which the stores file states: XXH3 (64-bit, seed 0) over raw bytes,
// folded to 32 bits. The storages never hash themselves; their callers use these. Long ranges
// (the variables of a state with large arrays) are hashed as a stream that pulses within
// (base/pulsed_passes.h), to the same value.

#include "dbm/zone.h"

#include <cstddef>
#include <cstdint>

class DiscreteState;

namespace storage {

// The low 32 bits of h XOR its high 32 bits.
constexpr std::uint32_t fold32(std::uint64_t h) noexcept
{
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// fold32 of XXH3 over `size` bytes; no bytes hash to 0x15D514C7.
std::uint32_t hashBytes(const void* data, std::size_t size) noexcept;
// fold32 of XXH3 over `size` bytes with a seed (chained hashes of several ranges).
std::uint32_t hashBytesSeeded(const void* data, std::size_t size, std::uint64_t seed) noexcept;

// The 96-bit mixing step of the classic lookup2 hash applied to (a, b, c); returns the mixed c.
// Combines two independent 32-bit hashes into one with good spread over all bits.
constexpr std::uint32_t mixHashes(std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept
{
    a -= b; a -= c; a ^= c >> 13;
    b -= c; b -= a; b ^= a << 8;
    c -= a; c -= b; c ^= b >> 13;
    a -= b; a -= c; a ^= c >> 12;
    b -= c; b -= a; b ^= a << 16;
    c -= a; c -= b; c ^= b >> 5;
    a -= b; a -= c; a ^= c >> 3;
    b -= c; b -= a; b ^= a << 10;
    c -= a; c -= b; c ^= b >> 15;
    return c;
}

// The hash of a zone for the zone storage: hashBytes of its d*d bounds, row by row; an
// empty zone hashes to its handle word (an odd value).
std::uint32_t hashZone(const dbm::zone_t& zone) noexcept;

// The bit of a state with zone `zone` in a bit-state table of 2^bits bits (1 <= bits <= 32):
// the top `bits` bits of the zone's bounds hashed with the seed of the discrete part (its
// integer variables hashed with the seed of `hashLocations`); an empty zone takes its handle
// word instead of the bounds' hash.
std::uint32_t bitStateIndex(const DiscreteState& state, const dbm::zone_t& zone, std::uint32_t bits) noexcept;

}  // namespace storage

#endif
