/*
 * Reduces byte ranges, zones and whole states to 32-bit values, by base::hashPulsed and fold32
 * except for empty zones. Where a hash covers several ranges, the result of one becomes the seed
 * of the next, so their order matters.
 */
#include "storage/hashing.h"

#include "base/pulsed_passes.h"
#include "model/states/discrete_state.h"
#include "model/states/location_hash.h"

namespace storage {

std::uint32_t hashBytes(const void* data, std::size_t size) noexcept
{
    return fold32(base::hashPulsed(data, size, 0));
}

std::uint32_t hashBytesSeeded(const void* data, std::size_t size, std::uint64_t seed) noexcept
{
    return fold32(base::hashPulsed(data, size, seed));
}

std::uint32_t hashZone(const dbm::zone_t& zone) noexcept
{
    if (zone.isEmpty())
        return static_cast<std::uint32_t>(zone.handleWord());
    const std::size_t n = zone.dimension();
    return hashBytes(zone.bounds(), sizeof(dbm::raw_t) * n * n);
}

std::uint32_t bitStateIndex(const DiscreteState& state, const dbm::zone_t& zone, std::uint32_t bits) noexcept
{
    const std::uint32_t discrete = hashBytesSeeded(state.intValues.data(), state.intValues.size() * sizeof(std::int32_t),
                                                   hashLocations(state));
    std::uint32_t h;
    if (zone.isEmpty()) {
        h = static_cast<std::uint32_t>(zone.handleWord());
    } else {
        const std::size_t d = zone.dimension();
        h = hashBytesSeeded(zone.bounds(), d * d * sizeof(dbm::raw_t), discrete);
    }
    // With bits = 5 the shift is 27 and leaves an index from 0 to 31. Zero bits would shift by 32,
    // which is undefined for a 32-bit value.
    return bits == 32 ? h : h >> (32 - bits);
}

}  // namespace storage
