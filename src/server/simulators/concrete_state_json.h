#ifndef VASKEL_SERVER_CONCRETE_STATE_JSON_H
#define VASKEL_SERVER_CONCRETE_STATE_JSON_H

// Concrete states in the client's JSON form:
// {"locs":[..],"vars":[..],"fpvars":[..],"metavars":[..],"clocks":[..],"lim":{"max":m,"strict":s}}.
//
// Variables whose names begin with "#" are left out of "vars", "fpvars" and "metavars" in both
// directions; "clocks" holds every entry of the valuation, "#t(0)" and "#time" included.
// "lim" is the largest delay that the invariants of the current locations allow ("max", and
// whether that end is excluded): 0 and false when time may not pass, the largest finite
// double and true when no invariant bounds it. It is recomputed whenever a state is written
// and ignored when one is read.
//
// Processes of dynamic templates that the session has compiled follow the system line's in
// "locs" (-1 where one does not run), up to the last one that runs, and their clocks follow the
// system's in "clocks". (So a slot that the session made after the state, by a look-ahead
// that spawned or by a spawn the state offers, shows in no state until a process runs there.) When
// some running one has data of its own (parameters, local variables, doubles), a seventh
// member follows "lim": "instances", one entry per slot of a spawned process in "locs" order,
// null where it does not run, else {"vars":[...],"fpvars":[...]} with its stored integer
// variables (parameters first, a boolean array cell by cell) and its doubles. So a model
// without spawned data keeps the six members, and every state written reads back as itself.
//
// The doubles ("fpvars", "clocks", "max") are written in the protocol's scientific form with
// the digits that read back as the same double (`writeExactNumber`): a state sent back as it
// was written is the same state, and offers the same windows.
//
// A state read back must fit the loaded system exactly (every process slot, every visible
// variable and every clock entry, valid location indices, values within their ranges, the
// reference clock "#t(0)" at 0 and, in a model whose clocks never go below 0, no clock below
// 0); anything else is refused with protocol_error "$State_inconsistent_with_current_system".
// It may have fewer process slots than the system, when it was written before more processes
// were compiled: it then has the clocks and the data of the processes of its slots, and the
// others do not run. Data of its own is required of every running process that has some.

#include "model/expressions/evaluation_context.h"
#include "server/protocol/json_reader.h"
#include "server/protocol/json_writer.h"

#include <cstdint>
#include <string_view>
#include <vector>

class ConcreteState;

namespace protocol {

// Collects, over the invariants evaluated in it, the window of delays from the state's
// valuation that they allow. Never changes the state.
class InvCollectorCtx : public ConcreteEvalContext
{
public:
    explicit InvCollectorCtx(ConcreteState* state) noexcept;

    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t count) override;
    bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                       const TIRNA::position_t* position) override;

    double lower = 0.0;
    double upper;
    bool lowerStrict = false;
    bool upperStrict = true;

private:
    // One constraint x_i - x_j < c (strict) or <= c; false when it is violated now.
    bool collect(std::uint32_t i, std::uint32_t j, double c, bool strict);
    bool nonEmpty() const noexcept;

    const double* clocks;
};

}  // namespace protocol

// The members into an object the caller has opened. Throws std::logic_error "The
// invariant of the concrete state being serialized was not satisfied. Failed invariant: <text>"
// (after "clocks") when an invariant does not hold.
void writeConcreteState(json_writer& writer, ConcreteState& state);

// The members into `state`, a fresh state of the loaded system. The caller has opened the
// object and consumes its closing brace. `clocksNeverNegative`: no run of the model takes a
// clock below 0, so a state with one does not fit it.
void readConcreteState(json_reader& reader, ConcreteState& state, bool clocksNeverNegative = false);

// The member `name` whose value is a concrete state object.
void readConcreteStateField(json_reader& reader, std::string_view name, ConcreteState& state,
                            bool clocksNeverNegative = false);

// A double in the protocol's scientific form with 15 digits after the point, or 16 where 15
// would read back as another double (base::writeScientificExact); both infinities as the bare
// word Infinity. Throws json_writer::ValueError for a NaN. For every double a client sends back
// as it was written: those of states, delay windows and delays.
void writeExactNumber(json_writer& writer, double value);
// The same, as a value for json_writer::write_field.
inline auto exactNumber(double value)
{
    return [value](json_writer& writer) { writeExactNumber(writer, value); };
}

// The "locs" entry of a slot whose process is not running (a dynamic template's instance that
// has not been spawned there, or has exited).
inline constexpr std::int64_t notRunning = -1;

// Members of the state object, each read after its key: location numbers (Infinity gives 0,
// -1 `notRunning`) and doubles (Infinity gives plus infinity), the delay limit object, one
// unsigned 32-bit number.
void readLocationArrayField(json_reader& reader, std::string_view name, std::vector<std::int64_t>& values);
void readDoubleArrayField(json_reader& reader, std::string_view name, std::vector<double>& values);
void readDelayLimitField(json_reader& reader, std::string_view name, double& max, bool& strict);
void readUnsignedField(json_reader& reader, std::string_view name, std::uint32_t& value);

#endif
