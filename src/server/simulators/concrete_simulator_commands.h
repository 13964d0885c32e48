#ifndef VASKEL_SERVER_CONCRETE_SIMULATOR_COMMANDS_H
#define VASKEL_SERVER_CONCRETE_SIMULATOR_COMMANDS_H

// The client's concrete simulator: "concreteGetSuccessor" performs the step the client chose
// (a delay, then a transition), or refuses a step the model cannot take (`takeClientStep`),
// and answers the transitions that follow with their delay windows, the largest delay and
// the gantt values; "concreteGetRandom" proposes a step under
// the uniform (0) or the model's stochastic (1) semantics; "concreteGetHorizon" lets time
// pass and answers the curves of every clock and variable. The back end keeps no simulator
// state between requests: the client sends its state with every request.
//
// Every reply is computed completely before it is written.

#include "server/session/engine_session.h"
#include "server/protocol/json_writer.h"
#include "server/protocol/message_io.h"
#include "server/queries/smc_plots.h"
#include "simulator/client_steps.h"
#include "simulator/concrete_options.h"

#include <vector>

struct VerificationOptions;

// The simulation parameters held in the options.
SimulationParameters simulationParameters(const VerificationOptions& options);

// "state", "transitions", "maxDelay" and "gantt" into an object the caller has opened.
void writeConcreteOptions(json_writer& writer, ConcreteOptions& options);

// One curve per series of the run (type "pl", colour "red"), titled with the names of the
// clocks, then of the integer, double and meta variables. The curves point into the run.
std::vector<PlotCurve> horizonCurves(const HorizonRun& run, const System& system);

// "concreteGetInitial": the initial concrete state of the loaded model.
void concrete_get_initial(message_reader& reader, message_writer& writer, EngineSession& session);
void concrete_get_successor(message_reader& reader, message_writer& writer, EngineSession& session);
void concrete_get_random(message_reader& reader, message_writer& writer, EngineSession& session);
void concrete_get_horizon(message_reader& reader, message_writer& writer, EngineSession& session);

#endif
