#ifndef VASKEL_STORAGE_HASHING_H
#define VASKEL_STORAGE_HASHING_H

// The hashes under which the stores file states: XXH3 (64-bit, seed 0) over raw bytes,
// folded to 32 bits. The storages never hash themselves; their callers use these.

#include "dbm/zone.h"

#include <cstddef>
#include <cstdint>

namespace storage {

// The low 32 bits of h XOR its high 32 bits.
constexpr std::uint32_t fold32(std::uint64_t h) noexcept
{
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// fold32 of XXH3 over `size` bytes; no bytes hash to 0x15D514C7.
std::uint32_t hashBytes(const void* data, std::size_t size) noexcept;

// The hash of a zone for the zone storage: hashBytes of its d*d bounds, row by row; an
// empty zone hashes to its handle word (an odd value).
std::uint32_t hashZone(const dbm::zone_t& zone) noexcept;

}  // namespace storage

#endif
