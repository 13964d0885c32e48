#ifndef VASKEL_PIPELINE_LIVENESS_ZONE_TIME_H
#define VASKEL_PIPELINE_LIVENESS_ZONE_TIME_H

// Time steps on the federations of the liveness stages.

#include "dbm/fed.h"

class SymbolicState;

namespace pipeline {

// Whether time may pass in the state: no urgent or committed current location and no
// enabled urgent synchronisation.
bool timeMayPass(const SymbolicState& state);

// The time predecessors of `zones` at the state: unchanged when time may not pass there;
// otherwise the past, with the clocks the state's locations stop kept fixed (stop-watches).
void timePredecessors(dbm::fed_t& zones, SymbolicState& state);

}  // namespace pipeline

#endif
