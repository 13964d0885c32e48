#ifndef VASKEL_SERVER_SYMBOLIC_SIMULATOR_H
#define VASKEL_SERVER_SYMBOLIC_SIMULATOR_H

// The client's symbolic simulator: "getInitialStateSymbolic" answers the initial symbolic
// state of the loaded model; "getSuccessors" takes a symbolic state and answers every
// transition enabled from it, each as {"src","trans","dest"}: the part of the state it is
// taken from, its edges and its target (null when a later stage removed it), followed by the
// deadlocked parts of the state as {"src",null,null}. A state whose invariant does not hold
// is answered with the invariant's error item as "succ"; a model error met while the
// successors are computed (a value out of range) fails the request with its position, as
// the other simulator commands do, and no successor is answered.
//
// The successors are computed completely before anything of the reply is written, so every
// reply is well-formed, whatever fails on the way.

#include "server/session/engine_session.h"
#include "server/protocol/message_io.h"

void get_initial_state_symbolic(message_reader& reader, message_writer& writer, EngineSession& session);
void get_successors(message_reader& reader, message_writer& writer, EngineSession& session);

#endif
