#ifndef VASKEL_GAMES_INVARIANT_BORDER_H
#define VASKEL_GAMES_INVARIANT_BORDER_H

// Where time cannot pass: at the limit of an invariant of a current location. There every
// move enabled is forced, whoever's invariant stops time and whichever processes the move
// takes part in: a player that refused to move would win by stopping time. The game solvers
// under full and under partial observation take forced moves from here, so that both force
// the same moves.

#include "dbm/fed.h"

class SymbolicState;

namespace molv {

// The part of `zone` (valuations of `state`'s discrete part) at or past the limit of one of
// the clock constraints that the invariants of the state's current locations put (every
// process counted, spawned ones too). The state is unchanged.
dbm::fed_t invariantBorder(SymbolicState& state, const dbm::fed_t& zone);

}  // namespace molv

#endif
