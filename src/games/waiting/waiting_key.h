#ifndef VASKEL_GAMES_WAITING_WAITING_KEY_H
#define VASKEL_GAMES_WAITING_WAITING_KEY_H

// molv::waitingkey_t: the unit of work of the game solver, which the game waiting lists hold
// and the game pipeline passes between its stages. A copyable value.
//
// - `target`: the object the item is about. For the timed-game engine it is a stored entry
//   of the game state set (molv::MolvStateSet::entry_t; `molv::entryOf` gives it back);
//   the partial-observability games put their own nodes there. Not owned.
// - `direction`: 1 forward (explore the target's state), any other value backward
//   (propagate its zones to its predecessors); the engine writes 0 for backward.
// - `data`: auxiliary 8-byte values carried from a symbolic state into a forward item and
//   back into the state built from it; empty for items made by the state set and for
//   backward items.
//
// An item of the timed-game engine is always backed by a work mark on its entry (see
// molv::MolvStateSet::requestForward / requestBackward): whoever makes an item first sets
// the mark, and whoever consumes or drops it releases the mark exactly once.

#include <cstdint>
#include <vector>

namespace molv {

inline constexpr std::int32_t backwardDirection = 0;
inline constexpr std::int32_t forwardDirection = 1;

struct waitingkey_t
{
    void* target = nullptr;
    std::int32_t direction = forwardDirection;
    std::vector<std::uintptr_t> data;

    bool isForward() const noexcept { return direction == forwardDirection; }
};

}  // namespace molv

#endif
