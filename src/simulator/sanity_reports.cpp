// The model-sanity reports of the trace generator: a readable description of the state
// where a simulated run cannot go on, left in `message` with `failed` set.

#include "model/system/clock_access.h"
#include "model/system/edge_vector.h"
#include "simulator/model_access.h"
#include "simulator/trace_generator.h"

#include <sstream>

// A negative process lists the locations of the whole state; any other value is a process index
// and names just that process's location. Clock and variable values cover the whole state either
// way. The tests compare this text character by character, so spaces and line breaks count.
std::string TraceGenerator::describeState(const ConcreteState& state, std::int64_t process) const
{
    std::ostringstream out;
    if (process < 0) {
        out << "State\n";
        system->printLocations(state, out, nullptr);
    } else {
        // A process without a location in this state still gets its name and the dot, with nothing
        // after it.
        const Location* location = state.getLocation(static_cast<std::size_t>(process));
        out << "Location " << system->getProcess(static_cast<std::uint64_t>(process))->name << "."
            << (location != nullptr ? location->name : std::string{});
    }
    out << "\n[ ";
    const SystemClockAccessor names(*system, state);
    // With the default six digits a clock at 3 + 1e-15 would print as 3; sixteen digits show
    // 3.000000000000001, so a value just past a bound stays visible.
    out.precision(16);
    for (std::uint64_t i = 0; i < state.getValueCount(); ++i) {
        const std::string& name = names.getClockName(static_cast<dbm::cindex_t>(i));
        // Slots with no name, or a name starting with '#', are left out of the list.
        if (name.empty() || name[0] == '#')
            continue;
        out << name << "=" << state.getClockValue(static_cast<std::uint32_t>(i)) << " ";
    }
    out << "]\n";
    system->printVariableValues(state, out);
    return out.str();
}

// Replaces whatever an earlier report left, so the last one wins. It neither throws nor stops the
// caller, which has to return or check `failed` itself.
void TraceGenerator::report(std::string text)
{
    failed = true;
    message = std::move(text);
}

// noteDelay calls this once its step count reaches the limit. The state goes through printState,
// so the clock list that describeState adds is not in this text.
void TraceGenerator::reportZeno(const ConcreteState& state)
{
    std::ostringstream out;
    out << "More than " << zenoStepLimit << " steps spend in delaying " << zenoTime
        << " timeunites : probably Zeno behavior.\nState: ";
    system->printState(state, out, nullptr);
    out << "\n";
    report(out.str());
}

// The race passes -1 when time cannot pass and no process can move; chooseEdgeInGroups passes the
// winner when that process turns out to have no edge to take.
void TraceGenerator::reportTimeLock(const ConcreteState& state, std::int64_t process)
{
    report(describeState(state, process) + "\nis time-locked.\n");
}

void TraceGenerator::reportEndlessRun(const ConcreteState& state)
{
    report(describeState(state, -1) +
           "\ncan never take another transition while its clocks follow differential equations: a run bounded "
           "by steps would never end.\n");
}

void TraceGenerator::reportEndlessRun(const ConcreteState& state, std::uint64_t integrationSteps)
{
    report(describeState(state, -1) +
           "\ncan never take another transition while its clocks follow differential equations, and the "
           "goal did not hold after " +
           std::to_string(integrationSteps) + " integration steps: a run bounded by steps would never end.\n");
}

void TraceGenerator::reportBoundNeverReached(const ConcreteState& state, std::uint32_t clock, double bound,
                                             double peak, std::uint64_t transitions, double time)
{
    // Copied, as the accessor is a temporary that is gone after this statement.
    const std::string name = SystemClockAccessor(*system, state).getClockName(static_cast<dbm::cindex_t>(clock));
    std::ostringstream out;
    // Covers the bound, the peak and the time; describeState formats its part in a stream of its
    // own.
    out.precision(16);
    out << describeState(state, -1) << "\nnever reaches the run's bound " << name << " <= " << bound << ": " << name
        << " has not grown past " << peak << " during " << transitions << " transitions and " << time
        << " time units (a clock that stops growing never reaches a bound by waiting).\n";
    report(out.str());
}

// After a delay `transition` is null and the text has no edge list. After a move it is the
// null-terminated list that was fired, and the state already stands in the target locations.
void TraceGenerator::reportInvariantViolation(const ConcreteState& state, const Edge* const* transition,
                                              std::int64_t process)
{
    std::ostringstream out;
    out << describeState(state, process) << "\nviolates model sanity";
    if (transition != nullptr) {
        out << ", arrived by transition\n";
        printEdgeVector(out, transition);
    }
    out << "\n";
    report(out.str());
}

// Reached when no branch of a group has a positive weight, for example 0 and -2, since weights
// below 1 add nothing to the sum. chooseEdgeInGroups and askStrategy still return an edge
// afterwards, so `failed` is what tells the caller.
void TraceGenerator::reportBadBranchWeights(const ConcreteState& state, std::int64_t process)
{
    const Location* location = state.getLocation(static_cast<std::size_t>(process));
    report(describeState(state, -1) + "\n\nLocation " + system->getProcess(static_cast<std::uint64_t>(process))->name +
           "." + (location != nullptr ? location->name : std::string{}) +
           "\n\nviolates model sanity, sum of weights on branching edges has to be greater than zero\n");
}

// `process` is the receiver for which collectReceivers found a second enabled edge answering the
// same send.
void TraceGenerator::reportInputNondeterminism(const ConcreteState& state, std::int64_t process)
{
    report(describeState(state, process) + "\nviolates input determinism.\n");
}

void TraceGenerator::reportHybridGuardWithoutUrgency(const ConcreteState& state, std::int64_t process)
{
    report(describeState(state, process) + "\nhas a general hybrid guard enabled without urgent channel.\n");
}
