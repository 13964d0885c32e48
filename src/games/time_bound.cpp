/*
 * Cuts a federation to an upper bound on one clock.
 */
#include "games/time_bound.h"

#include "dbm/constraints.h"

namespace molv {

bool constrainToTimeBound(dbm::fed_t& zones, std::uint32_t clock, std::int64_t difference)
{
    if (difference < 0) {
        zones.clear();
        return false;
    }
    if (difference >= dbm::CONSTANT_INFINITY)
        return !zones.isEmpty();
    // The two tests above leave 0 to 1073741822, so the cast cannot truncate.
    return zones.addConstraint(clock, 0, dbm::boundLE(static_cast<std::int32_t>(difference)));
}

}  // namespace molv
