/*
 * Hashes the raw bytes of a discrete state's vectors through one helper, and chains two of them:
 * the location hash becomes the seed for the integers.
 */
#include "games/discrete_hash.h"

#include "model/states/discrete_state.h"
#include "model/states/location_hash.h"
#include "storage/hashing.h"

namespace molv {

namespace {

template <typename T>
std::uint32_t hashVector(const std::vector<T>& values, std::uint64_t seed) noexcept
{
    return storage::hashBytesSeeded(values.data(), values.size() * sizeof(T), seed);
}

}  // namespace

DiscreteHashes hashDiscrete(const DiscreteState& state) noexcept
{
    const std::uint32_t locations = hashLocations(state);
    return {locations, hashVector(state.intValues, 0), hashVector(state.intValues, locations)};
}

std::uint32_t discreteHash(const DiscreteState& state) noexcept
{
    // Has to stay the same computation as the third value of hashDiscrete, since callers mix the
    // two.
    return hashVector(state.intValues, hashLocations(state));
}

std::uint32_t metaHash(const DiscreteState& state) noexcept
{
    return hashVector(state.metaValues, 0);
}

}  // namespace molv
