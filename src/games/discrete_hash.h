#ifndef VASKEL_GAMES_DISCRETE_HASH_H
#define VASKEL_GAMES_DISCRETE_HASH_H

// The hashes under which the timed-game engine files discrete states: the game state set
// and the game strategies use the same values, so that a strategy finds the entries of a
// state by hash. Each is XXH3 (64-bit) over the raw bytes of one vector of the state, folded
// to 32 bits (storage::fold32):
// - locations: the location vector (one Location pointer per process), seed 0;
// - integers: the integer variables (32 bits each), seed 0;
// - meta: the meta variables, seed 0;
// - discrete: the integer variables with the location hash as seed; it picks the bucket.

#include <cstdint>

class DiscreteState;

namespace molv {

struct DiscreteHashes
{
    std::uint32_t locations;
    std::uint32_t integers;
    std::uint32_t discrete;
};

// The location, integer and discrete hashes of the state's discrete part.
DiscreteHashes hashDiscrete(const DiscreteState& state) noexcept;
// The discrete hash alone.
std::uint32_t discreteHash(const DiscreteState& state) noexcept;
// The hash of the meta variables.
std::uint32_t metaHash(const DiscreteState& state) noexcept;

}  // namespace molv

#endif
