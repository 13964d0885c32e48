#ifndef VASKEL_SERVER_SYMBOLIC_STATE_JSON_H
#define VASKEL_SERVER_SYMBOLIC_STATE_JSON_H

// Symbolic states in the client's JSON form.
//
// Written: {"locs":[..],"vars":[..],"metavars":[..],"dbm":[{"i":i,"j":j,"b":b},..]}: the
// location number of every process, every integer variable, the meta variables whose names
// do not begin with "#", and the minimal constraints of the first zone of the federation in
// row-major order. On the wire b is the zone library's encoded bound with its lowest bit
// inverted: 2c for x_i - x_j <= c, 2c + 1 for x_i - x_j < c.
//
// Read: {"locs":[..],"dbm":[..],"vars":[..]}, where "vars" holds the integer variables
// followed by the visible meta variables. A state that does not fit the loaded system (a
// location, clock or array length that the system does not have, a value outside its
// variable's range, a bound too large for the zones to add up without overflow) is refused
// with protocol_error "$State_inconsistent_with_current_system".

#include "server/protocol/json_reader.h"
#include "server/protocol/json_writer.h"

#include <cstdint>
#include <string_view>
#include <vector>

class SymbolicState;
class Variable;
class VariableList;
class EvaluationContext;

// The variables of the list that the client sees, in order: not those whose names begin with
// "#" (the engine's), nor the compiler's own loop variables (Variable::isInternal), which a
// query may add to the System after the load reply named its variables.
std::vector<Variable*> visibleVariables(const std::vector<Variable*>& variables);

// The integer list's values in order (only the entries the client sees when `visibleOnly`),
// a state array's cells read from their words.
void appendIntegerValues(const VariableList& list, EvaluationContext& context, bool visibleOnly,
                         std::vector<std::int64_t>& values);
// The number of entries appendIntegerValues gives (of any list).
std::size_t integerValueCount(const VariableList& list, bool visibleOnly);
// Writes values[position..] into the entries appendIntegerValues reads, in order, advancing
// `position`; false at the first value an entry refuses (outside its range).
bool writeIntegerValues(const VariableList& list, EvaluationContext& context, bool visibleOnly,
                        const std::vector<std::int32_t>& values, std::size_t& position);

// The double list's values in order (only the entries the client sees when `visibleOnly`),
// and their write from values[position..], as for the integer lists; a list's entry count is
// integerValueCount's.
void appendDoubleValues(const VariableList& list, EvaluationContext& context, bool visibleOnly,
                        std::vector<double>& values);
bool writeDoubleValues(const VariableList& list, EvaluationContext& context, bool visibleOnly,
                       const std::vector<double>& values, std::size_t& position);

// Refuses a state read from the client that does not fit the loaded system: protocol_error
// "$State_inconsistent_with_current_system".
[[noreturn]] void refuseInconsistentState();

// The four members into an object the caller has opened.
void writeSymbolicState(json_writer& writer, SymbolicState& state);

// The three members into `state`, a state of the loaded System (taken from its pool). The
// caller has opened the object and consumes its closing brace.
void readSymbolicState(json_reader& reader, SymbolicState& state);

// The member `name` whose value is a state object, read into `state`.
void readSymbolicStateField(json_reader& reader, std::string_view name, SymbolicState& state);

// The member `name` whose value is an array of 32-bit integers (Infinity gives 0).
void readIntArrayField(json_reader& reader, std::string_view name, std::vector<std::int32_t>& values);

struct WireConstraint
{
    std::uint32_t i;
    std::uint32_t j;
    std::int32_t b;
};

// The member `name` whose value is an array of {"i","j","b"} objects.
void readConstraintArrayField(json_reader& reader, std::string_view name, std::vector<WireConstraint>& constraints);

#endif
