#include "model/states/location_hash.h"

#include "model/states/discrete_state.h"
#include "model/system/location.h"

#include <algorithm>
#include <array>
#include <cstddef>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// Numbers are hashed from a buffer on the stack, in blocks for long vectors (streaming XXH3
// gives the same hash as hashing the whole range at once).
constexpr std::size_t blockSize = 64;
using Block = std::array<std::int32_t, blockSize>;

void fillNumbers(const DiscreteState& state, std::size_t from, std::size_t count, Block& block) noexcept
{
    for (std::size_t k = 0; k < count; ++k) {
        const Location* location = state.locations[from + k];
        block[k] = location != nullptr ? location->number : -1;
    }
}

std::uint32_t fold32(XXH64_hash_t h) noexcept
{
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

std::uint32_t hashLocations(const DiscreteState& state, std::uint64_t seed) noexcept
{
    Block block;
    const std::size_t count = state.locations.size();
    if (count <= blockSize) {
        fillNumbers(state, 0, count, block);
        return fold32(XXH3_64bits_withSeed(block.data(), count * sizeof(std::int32_t), seed));
    }
    // Zeroed first: the reset reads the old seed and secret pointer before it writes them.
    XXH3_state_t hashing{};
    XXH3_64bits_reset_withSeed(&hashing, seed);
    for (std::size_t from = 0; from < count; from += blockSize) {
        const std::size_t length = std::min(blockSize, count - from);
        fillNumbers(state, from, length, block);
        XXH3_64bits_update(&hashing, block.data(), length * sizeof(std::int32_t));
    }
    return fold32(XXH3_64bits_digest(&hashing));
}
