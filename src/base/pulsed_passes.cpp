#include "base/pulsed_passes.h"

#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace base {

namespace detail {

void copyLong(void* to, const void* from, std::size_t bytes) noexcept
{
    auto* target = static_cast<unsigned char*>(to);
    const auto* source = static_cast<const unsigned char*>(from);
    inPulsedChunks<unsigned char>(bytes, [target, source](std::size_t first, std::size_t count) {
        std::memcpy(target + first, source + first, count);
    });
}

bool equalLong(const void* a, const void* b, std::size_t bytes) noexcept
{
    if (a == b)
        return true;
    const auto* left = static_cast<const unsigned char*>(a);
    const auto* right = static_cast<const unsigned char*>(b);
    return inPulsedChunks<unsigned char>(bytes, [left, right](std::size_t first, std::size_t count) {
        return std::memcmp(left + first, right + first, count) == 0;
    });
}

}  // namespace detail

std::uint64_t hashPulsed(const void* data, std::size_t bytes, std::uint64_t seed) noexcept
{
    // Seed 0 gives the unseeded hash, which takes fewer steps on short inputs.
    if (!isLongPass(bytes))
        return seed == 0 ? XXH3_64bits(data, bytes) : XXH3_64bits_withSeed(data, bytes, seed);
    // Zeroed first: the reset reads the old seed and secret pointer before it writes them.
    XXH3_state_t hashing{};
    XXH3_64bits_reset_withSeed(&hashing, seed);
    const auto* bytesAt = static_cast<const unsigned char*>(data);
    inPulsedChunks<unsigned char>(bytes, [&hashing, bytesAt](std::size_t first, std::size_t count) {
        XXH3_64bits_update(&hashing, bytesAt + first, count);
    });
    return XXH3_64bits_digest(&hashing);
}

}  // namespace base
