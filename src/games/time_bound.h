#ifndef VASKEL_GAMES_TIME_BOUND_H
#define VASKEL_GAMES_TIME_BOUND_H

// Cutting zones to a time bound, as the time-optimal game solver does: clock - 0 <= d where
// d = bound - offset, both from user expressions. The difference is taken in 64 bits, so no
// bound and no offset can make it wrap.

#include "dbm/fed.h"

#include <cstdint>

namespace molv {

// Restricts every zone to clock <= difference (non-strict) and answers whether a zone
// remains. A difference at or above the zone library's infinity (1073741823) adds no
// constraint; a negative one leaves nothing (clocks are never negative).
bool constrainToTimeBound(dbm::fed_t& zones, std::uint32_t clock, std::int64_t difference);

}  // namespace molv

#endif
