#ifndef VASKEL_MODEL_STATES_LOCATION_HASH_H
#define VASKEL_MODEL_STATES_LOCATION_HASH_H

// The hash under which the stores file a state's location vector.

#include <cstdint>

class DiscreteState;

// fold32 (low 32 bits XOR high 32 bits) of XXH3, seeded, over the numbers of the state's
// locations slot by slot as 32-bit integers, a slot without a location counting as -1. It
// depends only on which location each process is in, never on where the locations lie in
// memory, so the hashed stores list their states, and bit-state searches keep or drop
// theirs, alike from one run of the same query to the next.
std::uint32_t hashLocations(const DiscreteState& state, std::uint64_t seed = 0) noexcept;

#endif
