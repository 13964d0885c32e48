#ifndef VASKEL_GAMES_WAITING_ZONES_H
#define VASKEL_GAMES_WAITING_ZONES_H

// Time passing under a strategy that waits in some zones of a discrete state and moves in
// others: forwards, the valuations a play reaches while the strategy waits, and backwards,
// those from which such a play reaches given ones. Shared by every strategy whose waiting is
// a set of zones (those of solved games, and learned ones, whose choices change where a guard
// or an invariant's bound does).
//
// `constants`: per clock (the reference clock first, at least the zones' dimension of them)
// the largest constant a search compares it with, or a negative number for none; a move taken
// "as soon as" a wait ends is one within a delay in which no clock passes an integer up to
// its constant, where nothing the search reads can change.

#include "dbm/fed.h"

#include <cstdint>

namespace molv {

// The valuations a play reaches from `zones` while the strategy waits: v + d for v in `zones`
// with every valuation of [v, v + d) in `waiting` (v + d itself may be where the strategy
// moves, or the end of a waiting zone that is open there), `zones` included. A move of
// `moving` whose zone opens just where a waiting zone closes (a guard x > c after waiting up
// to x == c) is taken as soon as it can be: the valuations it is taken from belong to the
// result too, or the play would stop short of the move.
dbm::fed_t delayWhileWaiting(const dbm::fed_t& zones, const dbm::fed_t& waiting, const dbm::fed_t& moving,
                             const std::int32_t* constants);

// The valuations from which delayWhileWaiting reaches `targets`, `targets` included.
dbm::fed_t pastWhileWaiting(const dbm::fed_t& targets, const dbm::fed_t& waiting, const dbm::fed_t& moving,
                            const std::int32_t* constants);

}  // namespace molv

#endif
