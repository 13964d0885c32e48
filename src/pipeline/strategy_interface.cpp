/*
 * Sends a transition to one of two cuts, depending on whether its edge vector is controllable, and
 * supplies the default opponent cut, which strategies may override.
 */
#include "pipeline/strategy_interface.h"

#include "model/system/edge_vector.h"

bool StrategyInterface::restrictToOpponentAction(SymbolicState&, const Edge* const*)
{
    // The opponent moves freely: the zone, not empty, stays.
    return true;
}

bool StrategyInterface::restrictToTransition(SymbolicState& state, const Edge* const* transition)
{
    return edgeVectorIsControllable(transition) ? restrictToAction(state, transition)
                                                : restrictToOpponentAction(state, transition);
}
