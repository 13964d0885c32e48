#ifndef VASKEL_SIMULATOR_CONCRETE_OPTIONS_H
#define VASKEL_SIMULATOR_CONCRETE_OPTIONS_H

// The transitions a concrete state offers the client, each with the delays after which it
// can be taken. Enabled edges with their windows (from the trace generator) become whole
// transitions: internal edges alone, a one-to-one send with each receiving partner, a
// broadcast with exactly the receivers enabled at the same time. Urgent synchronisations
// then forbid delays past the moment they become possible, while a process is committed
// only transitions in which a committed process takes part remain, and under channel or
// process priorities a transition is offered only at the delays at which no transition of
// higher priority is enabled (the rule of the symbolic searches, System::outranks).
//
// Every option is a step the model can take: a receiver joins only a sender of the channel
// its synchronisation names now, a process takes part with one edge at most, and a window
// holds only delays after which every invariant holds once the transition has been taken
// (the targets' and those its updates change).
//
// Every step is usable alone; `computeConcreteOptions` runs them all. Errors of evaluation
// and "Invariant already invalid" propagate.

#include "model/system/channel_library.h"
#include "model/states/concrete_state.h"
#include "simulator/concrete_trace.h"
#include "simulator/trace_generator.h"
#include "simulator/window_list.h"

#include <cstdint>
#include <vector>

class Process;
class System;

// One transition (interned edge vector, the sending or internal edge first) and its windows.
struct ConcreteOption
{
    const Edge* const* edges;
    WindowList windows;
};

struct ConcreteOptions
{
    const ConcreteState* state;  // the caller's state, which must outlive the result
    std::vector<ConcreteOption> options;
    std::vector<GanttValue> gantt;
    double maxDelay;     // +infinity when nothing bounds the delay
    double forcedDelay;  // the earliest delay at which an urgent synchronisation is possible
                         // (+infinity when none)
};

// Whether the priorities cut the options (always but to tell why a step was refused).
enum class Priorities { apply, ignore };

// `windowBound` is the look-ahead for guards of hybrid dynamics.
ConcreteOptions computeConcreteOptions(ConcreteState& state, TraceGenerator& generator,
                                       const ChannelLibrary& channels, double windowBound,
                                       Priorities priorities = Priorities::apply);

std::vector<ConcreteOption> buildConcreteOptions(const ChannelLibrary& channels,
                                                 const std::vector<EdgeWindows>& entries, ConcreteState& state);
// The receivers of `senderValue` in other processes whose windows overlap the sender's.
std::vector<EdgeWindows> collectSyncPartners(const std::vector<EdgeWindows>& receivers, const Process* sender,
                                             std::int32_t senderValue, const WindowList& senderWindows);
void combineBinarySync(const EdgeWindows& sender, const std::vector<EdgeWindows>& receivers,
                       const ConcreteState& state, std::vector<ConcreteOption>& options, std::int32_t senderValue);
void combineBroadcastSync(const EdgeWindows& sender, std::int32_t senderValue,
                          const std::vector<EdgeWindows>& receivers, const ConcreteState& state,
                          std::vector<ConcreteOption>& options);
// Cuts every option at the earliest moment an urgent synchronisation is possible; returns
// that moment (+infinity when none).
double clipOptionsToForcedTime(const ChannelLibrary& channels, std::vector<ConcreteOption>& options,
                               ConcreteState& state);
// Under the System's priorities, cuts the windows of every option to the delays at which no
// option of higher priority is enabled (System::outranks, in the state), and drops the
// options left without a window. An option blocks where its windows as given hold: the
// guards and synchronisations of its transition, whatever the invariants of its targets say
// (so it is cut before keepValidTargets), as in the symbolic searches and the games.
void keepUnblocked(std::vector<ConcreteOption>& options, ConcreteState& state, const System& system);
// Cuts the windows of every option to the delays after which the invariants hold in the
// state its transition reaches, and drops the options left without a window. The state
// reached is computed at the start of the option's first window; from there, a clock the
// updates leave alone moves at its current rate, one they set stands still, and one they set
// from others moves as those do. An option whose updates cannot be evaluated there is kept as
// it is: taking it reports the error.
void keepValidTargets(std::vector<ConcreteOption>& options, const ConcreteState& state, TraceGenerator& generator);

#endif
