#ifndef VASKEL_GAMES_ACTION_KEYS_H
#define VASKEL_GAMES_ACTION_KEYS_H

// Keys of the moves of a timed game, shared by the game state set, back-propagation and the
// strategies: waiting has key 0, a transition the address of its interned edge vector
// divided by four (never 0; the vector is the key times four).

#include <cstdint>

class Edge;

namespace molv {

inline constexpr std::uint64_t WAIT_ACTION = 0;

inline std::uint64_t actionKey(const Edge* const* transition) noexcept
{
    return reinterpret_cast<std::uintptr_t>(transition) / 4;
}

inline const Edge* const* transitionOfKey(std::uint64_t key) noexcept
{
    return reinterpret_cast<const Edge* const*>(static_cast<std::uintptr_t>(key * 4));
}

// Key 0 matches only the null edge; any other key matches the edges of its transition.
bool transitionHasEdge(std::uint64_t key, const Edge* edge) noexcept;

}  // namespace molv

#endif
