/*
 * Reshapes symbolic states on their way between the larger stages of the game pipeline: one stage
 * splits a federation into zones, one rebuilds a state from a stored entry, one cuts a state to a
 * time bound. The result goes straight into the next stage's put, whose answer travels back to the
 * caller. The sink, and for the last two stages the System, must be set before the first item
 * arrives.
 */
#include "games/stages/stages.h"

#include "games/properties.h"
#include "games/state_set/state_set.h"
#include "games/time_bound.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "pipeline/stage_support.h"

#include <cassert>

namespace molv {

bool Serializer::put(Successor* item)
{
    assert(next != nullptr);
    SymbolicState* incoming = item->state;
    if (incoming->getFed().size() <= 1)
        return next->put(item);
    // The pieces are taken from a handle of their own: the incoming state's federation is
    // replaced on the way.
    const dbm::fed_t pieces = incoming->getFed();
    bool all = true;
    std::size_t left = pieces.size();
    for (const dbm::zone_t& zone : pieces) {
        // The incoming state goes last because put gives it away and the copies are made from it.
        // With three zones, left runs 2, 1, 0: two duplicates, then the original.
        SymbolicState* state = --left > 0 ? incoming->duplicate() : incoming;
        state->getFed().assignZone(zone);
        item->state = state;
        // The call stands left of && so that the remaining zones are still delivered after a false
        // answer.
        all = next->put(item) && all;
    }
    return all;
}

void MolvKey2SymbolicState::setProperty(const char* key, const void* value)
{
    if (key == pipeline::key::SYSTEM)
        system = const_cast<System*>(static_cast<const System*>(value));
}

bool MolvKey2SymbolicState::put(waitingkey_t* item)
{
    assert(system != nullptr && next != nullptr);
    pipeline::StateGuard state(system->newSymbolicState());
    stateSet->loadState(entryOf(*item), state.get());
    state.get()->getAuxiliary() = item->data;
    return next->put(state.release());
}

void MolvUpperBoundFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::key::SYSTEM) {
        system = const_cast<System*>(static_cast<const System*>(value));
        timeClock = system->timeClockIndex;
    } else if (key == key::MOLVSTATESET) {
        stateSet = const_cast<MolvStateSet*>(static_cast<const MolvStateSet*>(value));
    }
}

bool MolvUpperBoundFilter::put(Successor* item)
{
    assert(offset != nullptr && next != nullptr);
    SymbolicState* state = item->state;
    SymbolicEvalContext context(state);
    // Widening before the subtraction keeps extreme values exact: INT32_MIN minus 5 stays negative
    // instead of leaving the 32-bit range.
    const std::int64_t difference = std::int64_t{bound} - offset->evaluate(context);
    if (!constrainToTimeBound(state->getFed(), timeClock, difference)) {
        System::releaseSymbolicState(state);
        return false;
    }
    return next->put(item);
}

}  // namespace molv
