#include "storage/hashing.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace storage {

std::uint32_t hashBytes(const void* data, std::size_t size) noexcept
{
    return fold32(XXH3_64bits(data, size));
}

std::uint32_t hashBytesSeeded(const void* data, std::size_t size, std::uint64_t seed) noexcept
{
    return fold32(XXH3_64bits_withSeed(data, size, seed));
}

std::uint32_t hashZone(const dbm::zone_t& zone) noexcept
{
    if (zone.isEmpty())
        return static_cast<std::uint32_t>(zone.handleWord());
    const std::size_t n = zone.dimension();
    return hashBytes(zone.bounds(), sizeof(dbm::raw_t) * n * n);
}

}  // namespace storage
