/*
 * Records the clock bounds of the current locations' invariants by evaluating them, then unites
 * the parts of the zone that lie on or past each one.
 */
#include "games/invariant_border.h"

#include "model/states/step_back_context.h"
#include "model/states/symbolic_state.h"
#include "model/system/location.h"

#include <vector>

namespace molv {

dbm::fed_t invariantBorder(SymbolicState& state, const dbm::fed_t& zone)
{
    dbm::fed_t border(zone.dimension());
    if (zone.isEmpty())
        return border;
    std::vector<dbm::diff_constraint_t> constraints;
    ConstraintRecorderContext recorder(&state, constraints);
    for (const Location* location : state.locations)
        if (location != nullptr && location->invariant != nullptr)
            location->invariant->evaluate(recorder);
    for (const dbm::diff_constraint_t& c : constraints) {
        dbm::fed_t beyond = zone;
        // Swapping the clocks turns the bound round. Raw bounds are twice the limit, plus one if
        // non-strict: x <= 5 is 11, and 2 - 11 = -9 reads 0 - x <= -5, so x >= 5. A strict x < 5
        // (10) gives x > 4.
        if (beyond.addConstraint(c.j, c.i, 2 - c.value))
            border.unionSteal(beyond);
    }
    return border;
}

}  // namespace molv
