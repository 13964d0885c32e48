/*
 * Converts symbolic states between the engine's form and the client's JSON. Writing takes the
 * state's locations, its variables through an evaluation context, and the first zone's
 * constraints. Reading goes the other way in a fixed sequence: locations, zone, then variable
 * values, each checked against the loaded system before it is used, with every misfit ending in
 * the same refusal. One walk over a variable list serves both directions, so values are read back
 * into the entries they were written from.
 */
#include "server/simulators/symbolic_state_json.h"

#include "dbm/constraints.h"
#include "dbm/fed.h"
#include "dbm/sparse_closure.h"
#include "model/system/clock_access.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "server/protocol/protocol_errors.h"

#include <algorithm>
#include <cstdint>
#include <string>

// Both directions select the meta variables through this function, so the number and order of the
// values written match the number and order expected on reading.
std::vector<Variable*> visibleVariables(const std::vector<Variable*>& variables)
{
    std::vector<Variable*> visible;
    for (Variable* variable : variables)
        if (!variable->hasHiddenName() && !variable->isInternal())
            visible.push_back(variable);
    return visible;
}

namespace {

// Calls onCell(array, cell) for each selected cell of a state array, and onVariable(variable)
// for each other entry, in list order; only what the client sees when `visibleOnly`.
template <typename OnVariable, typename OnCell>
bool forEachEntry(const VariableList& list, bool visibleOnly, OnVariable&& onVariable, OnCell&& onCell)
{
    // Stops at the first callback that returns false and passes that on; entries visited before it
    // keep whatever was done to them. A hidden entry that is skipped does not reach a callback, so
    // it uses up no value when a list is being written.
    for (const VariableList::Segment& segment : list.segments()) {
        if (const StateArray* array = segment.array) {
            if (visibleOnly && array->hasHiddenName())
                continue;
            // k counts the segment's selected cells, and segment.cell(k) turns it into the cell
            // index in the array, which need not be the same number.
            for (std::uint32_t k = 0; k < segment.size(); ++k)
                if (!onCell(*array, segment.cell(k)))
                    return false;
        } else if (!visibleOnly || !segment.variable->hasHiddenName()) {
            if (!onVariable(*segment.variable))
                return false;
        }
    }
    return true;
}

}  // namespace

void appendIntegerValues(const VariableList& list, EvaluationContext& context, bool visibleOnly,
                         std::vector<std::int64_t>& values)
{
    // Neither callback ever returns false, so the walk covers the whole list and its result can be
    // ignored.
    forEachEntry(
        list, visibleOnly,
        [&](Variable& variable) {
            values.push_back(variable.getValue(context, nullptr));
            return true;
        },
        [&](const StateArray& array, std::uint32_t cell) {
            values.push_back(array.read(context, cell));
            return true;
        });
}

std::size_t integerValueCount(const VariableList& list, bool visibleOnly)
{
    std::size_t count = 0;
    // Must select entries exactly as forEachEntry does, because readSymbolicState compares the
    // client's value count with this one before writing. A segment counts with its size here,
    // while the walk visits a segment without an array once, so the two agree as long as such a
    // segment has size 1.
    for (const VariableList::Segment& segment : list.segments()) {
        const bool hidden = segment.array != nullptr ? segment.array->hasHiddenName() : segment.variable->hasHiddenName();
        count += !visibleOnly || !hidden ? segment.size() : 0;
    }
    return count;
}

bool writeIntegerValues(const VariableList& list, EvaluationContext& context, bool visibleOnly,
                        const std::vector<std::int32_t>& values, std::size_t& position)
{
    return forEachEntry(
        list, visibleOnly,
        [&](Variable& variable) {
            // The bounds test comes first, so running out of values gives false without reading
            // past the end. A refused value has already advanced `position`: with values {3, 9}
            // and a second entry limited to 5, the result is false, `position` is 2 and the first
            // entry already holds 3.
            return position < values.size() && variable.setValue(context, values[position++], nullptr);
        },
        [&](const StateArray& array, std::uint32_t cell) {
            return position < values.size() && array.write(context, cell, values[position++]);
        });
}

void appendDoubleValues(const VariableList& list, EvaluationContext& context, bool visibleOnly,
                        std::vector<double>& values)
{
    forEachEntry(
        list, visibleOnly,
        [&](Variable& variable) {
            values.push_back(variable.getFPValue(context, nullptr));
            return true;
        },
        [&](const StateArray& array, std::uint32_t cell) {
            values.push_back(array.readDouble(context, cell));
            return true;
        });
}

bool writeDoubleValues(const VariableList& list, EvaluationContext& context, bool visibleOnly,
                       const std::vector<double>& values, std::size_t& position)
{
    // `position` belongs to the caller, so one vector can fill several lists in turn, each call
    // continuing where the last one stopped.
    return forEachEntry(
        list, visibleOnly,
        [&](Variable& variable) {
            return position < values.size() && variable.setFPValue(context, values[position++], nullptr);
        },
        [&](const StateArray& array, std::uint32_t cell) {
            return position < values.size() && array.writeDouble(context, cell, values[position++]);
        });
}

void refuseInconsistentState()
{
    throw protocol_error("$State_inconsistent_with_current_system");
}

void writeSymbolicState(json_writer& writer, SymbolicState& state)
{
    const System& system = *state.system;
    SymbolicEvalContext context(&state);

    std::vector<std::int64_t> values;
    // A process without a location is written as 0, which keeps one number per process; the reader
    // insists on that count.
    for (const Location* location : state.locations)
        values.push_back(location != nullptr ? location->number : 0);
    writer.write_field("locs", [&values](json_writer& w) { w.write_array(values); });

    // The vector is reused for the next member, which relies on write_field running its callback
    // before it returns, since the callbacks hold the vector by reference.
    values.clear();
    appendIntegerValues(system.intVariables, context, false, values);
    writer.write_field("vars", [&values](json_writer& w) { w.write_array(values); });

    values.clear();
    for (Variable* variable : visibleVariables(system.stateMetaVariables))
        values.push_back(variable->getValue(context, nullptr));
    writer.write_field("metavars", [&values](json_writer& w) { w.write_array(values); });

    writer.write_field("dbm", [&state](json_writer& w) {
        w.write_raw('[');
        // An empty federation has no front zone to take, so it is written as an empty array.
        if (!state.getFed().isEmpty()) {
            ZoneConstraintIterator constraints(state.getFed().front(), true);
            bool separate = false;
            for (auto position = constraints.begin(); position != constraints.end();
                 position = constraints.next(position)) {
                const ZoneConstraintIterator::Entry entry = constraints.get(position);
                if (separate)
                    w.write_raw(',');
                separate = true;
                w.write_object([&entry](json_writer& fields) {
                    fields.write_field("i", entry.i);
                    fields.write_field("j", entry.j);
                    // The bound goes out as the iterator gives it, already in the wire's form;
                    // only the reading side flips the lowest bit.
                    fields.write_field("b", entry.bound);
                });
            }
        }
        w.write_raw(']');
    });
}

void readIntArrayField(json_reader& reader, std::string_view name, std::vector<std::int32_t>& values)
{
    // Values are appended and the vector is not cleared first, so callers pass an empty one.
    reader.read_key(name);
    reader.read_array([&] {
        std::int32_t value = 0;
        reader.read_number(value);
        values.push_back(value);
    });
}

void readConstraintArrayField(json_reader& reader, std::string_view name, std::vector<WireConstraint>& constraints)
{
    reader.read_key(name);
    reader.read_array([&] {
        WireConstraint constraint{};
        reader.begin_object();
        reader.read_field("i", constraint.i);
        reader.read_field("j", constraint.j);
        reader.read_field("b", constraint.b);
        reader.end_object();
        constraints.push_back(constraint);
    });
}

namespace {

// The zone library adds bounds without overflow checks (dbm/constraints.h). An entry of a
// closed zone sums at most dimension - 1 of the bounds read, and adding a constraint sums
// three entries: constants below 2^28 / dimension in magnitude keep every such sum exact
// and below the library's infinity. "No bound" is taken as well.
bool zonesCanTake(dbm::raw_t bound, dbm::cindex_t dimension)
{
    // Tested first because the constant inside the "no bound" value would fail the magnitude test
    // below.
    if (bound == dbm::BOUND_INFINITY)
        return true;
    const std::int64_t constant = dbm::boundConstant(bound);
    const std::int64_t magnitude = constant < 0 ? -constant : constant;
    // The product is taken in 64 bits. With dimension 3, a constant of 89478485 gives 268435455,
    // just below 2^28 = 268435456, and is taken; 89478486 gives 268435458 and is not.
    return magnitude * dimension < (std::int64_t{1} << 28);
}

// The initial zone under the client's constraints (validated). Added one at a time, each
// constraint would be closed at once, a pass over the matrix for every clock its bound reaches:
// cubic in the clocks for a zone that ties them all (the initial state of 8190 clocks took two
// minutes). The constraints are few, so the zone is tightened by all of them and closed once
// over the graph of its bounds.
void constrainInitialZone(dbm::fed_t& zones, const std::vector<WireConstraint>& constraints)
{
    const dbm::cindex_t n = zones.dimension();
    dbm::zone_t zone = dbm::zone_t::empty(n);
    zone.setInit();
    dbm::raw_t* bounds = zone.mutableBounds();
    for (const WireConstraint& constraint : constraints) {
        dbm::raw_t& entry = bounds[std::size_t{constraint.i} * n + constraint.j];
        // Flipping the lowest bit turns the wire bound into the library's: 10 becomes 11 (<= 5)
        // and 11 becomes 10 (< 5). The smaller encoded value is the tighter bound, so min keeps
        // the strictest of several constraints on one pair, whatever their order, and never
        // loosens the initial zone.
        entry = std::min(entry, constraint.b ^ 1);
    }
    // Constraints that contradict each other are not refused: closing fails and the state is left
    // with an empty federation.
    if (bm_closeSparse(bounds, n))
        zones.assignZone(zone);
    else
        zones.setEmpty(n);
}

}  // namespace

void readSymbolicState(json_reader& reader, SymbolicState& state)
{
    // Locations and zone are stored as soon as they have been checked, so a refusal further down
    // leaves `state` partly overwritten.
    System& system = *state.system;
    dbm::fed_t& zones = state.getFed();

    std::vector<std::int32_t> locations;
    readIntArrayField(reader, "locs", locations);
    if (locations.size() != system.processCount())
        refuseInconsistentState();
    for (std::size_t k = 0; k < locations.size(); ++k) {
        const Process& process = *system.getProcess(k);
        // The order matters: the sign is tested before the cast to unsigned, and the index is
        // known to be in range before the table is read for a null slot.
        if (locations[k] < 0 || static_cast<std::size_t>(locations[k]) >= process.locations.size() ||
            process.locations[locations[k]] == nullptr)
            refuseInconsistentState();
        state.setLocation(k, process.locations[locations[k]]);
    }

    std::vector<WireConstraint> constraints;
    readConstraintArrayField(reader, "dbm", constraints);
    // Has to come before constrainInitialZone, which uses i and j as matrix indices unchecked and
    // whose closing adds the bounds.
    for (const WireConstraint& constraint : constraints)
        if (constraint.i >= zones.dimension() || constraint.j >= zones.dimension() ||
            !zonesCanTake(constraint.b ^ 1, zones.dimension()))
            refuseInconsistentState();
    constrainInitialZone(zones, constraints);

    std::vector<std::int32_t> values;
    readIntArrayField(reader, "vars", values);
    const std::vector<Variable*> metaTargets = visibleVariables(system.stateMetaVariables);
    // An exact match is required, so surplus values are refused too. It also lets the meta
    // variable loop below index `values` without a test of its own.
    if (values.size() != integerValueCount(system.intVariables, false) + metaTargets.size())
        refuseInconsistentState();
    SymbolicEvalContext context(&state);
    std::size_t position = 0;
    if (!writeIntegerValues(system.intVariables, context, false, values, position))
        refuseInconsistentState();
    // `position` now stands just past the integer variables, at the first meta value.
    for (Variable* variable : metaTargets)
        if (!variable->setValue(context, values[position++], nullptr))
            refuseInconsistentState();
}

void readSymbolicStateField(json_reader& reader, std::string_view name, SymbolicState& state)
{
    // Unlike readSymbolicState, this takes both braces of the state object itself.
    reader.read_key(name);
    reader.begin_object();
    readSymbolicState(reader, state);
    reader.end_object();
}
