/*
 * Writes a concrete state as JSON fields and reads such fields back into a state, refusing input
 * that does not fit the loaded system. Both directions use the order "locs", "vars", "fpvars",
 * "metavars", "clocks", "lim" and, where needed, "instances". The values carry no names, so writer
 * and reader must walk the same variable lists in the same order. The length of "locs" fixes how
 * many clock and instance entries belong to the state. InvCollectorCtx turns clock constraints
 * into the range of delays the state allows, and "lim" is written from it.
 */
#include "server/simulators/concrete_state_json.h"

#include "base/decimal_text.h"
#include "model/states/concrete_state.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "server/protocol/protocol_errors.h"
#include "server/simulators/symbolic_state_json.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Stands for "no upper bound". It is finite, so a state whose invariants set no limit is written
// with an ordinary number as its "max".
constexpr double largestDelay = std::numeric_limits<double>::max();

// What a spawned process has of its own besides its location and its clocks: its parameters,
// its integer variables (a boolean array cell by cell) in the order the compiler made them,
// and its doubles. A constant parameter is the compiled process's, which a spawn that uses
// the process again sets anew: the state carries it too, so that a state written before such
// a spawn still has the value it was spawned with.
struct InstanceData
{
    std::vector<Variable*> integers;
    std::vector<Variable*> doubles;

    bool empty() const noexcept { return integers.empty() && doubles.empty(); }
};

InstanceData instanceData(const System& system, const Process& process)
{
    InstanceData data;
    // Works on a copy, so that merging in the integer variables leaves the process's own parameter
    // set alone.
    IndexIntervalSet owned = process.localParameters;
    owned.insertAll(process.localIntVariables);
    owned.forEach([&](std::uint32_t index) {
        Variable* variable = system.getVariable(index);
        const std::int32_t kind = variable->getKind();
        // Only constants that are parameters are kept; another local constant is left out of the
        // list. The writer and the reader both use this function, which keeps their positions
        // equal.
        const bool constantParameter = kind == Variable::constantKind && process.localParameters.contains(index);
        if (kind == Variable::stateKind || kind == Variable::bitKind || constantParameter)
            data.integers.push_back(variable);
    });
    process.localDoubleVariables.forEach([&](std::uint32_t index) {
        Variable* variable = system.getVariable(index);
        if (variable->getKind() == Variable::fpKind)
            data.doubles.push_back(variable);
    });
    return data;
}

// The slots of spawned processes in the state: those after the system line's processes.
std::size_t firstInstanceSlot(const System& system) { return system.processes.size(); }

// The slots a state is written with: the system line's processes and the spawned ones up to
// the last that runs. The slots after it hold no process of the state (the session made them
// for another state, or for a look-ahead), and a state read without them is the same state.
std::size_t writtenSlots(const ConcreteState& state)
{
    // Only trailing empty slots are cut. With 2 processes in the system line and 5 slots of which
    // only slot 3 holds a spawned process, the result is 4, and slot 2 is still written as not
    // running. The count never drops below the system line's processes.
    std::size_t slots = state.locations.size();
    while (slots > firstInstanceSlot(*state.system) && state.getLocation(slots - 1) == nullptr)
        --slots;
    return slots;
}

void writeExactNumbers(json_writer& writer, const std::vector<double>& values)
{
    writer.write_array(values, [](json_writer& w, double value) { writeExactNumber(w, value); });
}

// Some spawned process that runs in the state has data of its own.
bool runningInstanceHasData(const ConcreteState& state)
{
    // The writer adds "instances" exactly when this holds, and the reader refuses a state for
    // which it holds but the field is absent. The two sides must keep using the same test.
    const System& system = *state.system;
    for (std::size_t k = firstInstanceSlot(system); k < state.locations.size(); ++k)
        if (state.getLocation(k) != nullptr && !instanceData(system, *system.getProcess(k)).empty())
            return true;
    return false;
}

// "instances": for each of the first `slots` slots of a spawned process, in slot order, null
// where it does not run, else {"vars":[...],"fpvars":[...]}, its data as `instanceData` lists
// them.
void writeInstances(json_writer& writer, ConcreteState& state, std::size_t slots)
{
    const System& system = *state.system;
    ConcreteEvalContext context(&state);
    writer.write_field("instances", [&](json_writer& list) {
        // The list is written by hand because its elements are of two kinds, null or an object;
        // the commas are therefore set here too.
        list.write_raw('[');
        for (std::size_t k = firstInstanceSlot(system); k < slots; ++k) {
            if (k > firstInstanceSlot(system))
                list.write_raw(',');
            if (state.getLocation(k) == nullptr) {
                list.write_value(nullptr);
                continue;
            }
            const InstanceData data = instanceData(system, *system.getProcess(k));
            std::vector<std::int64_t> integers;
            for (Variable* variable : data.integers)
                integers.push_back(variable->getValue(context, nullptr));
            std::vector<double> doubles;
            for (Variable* variable : data.doubles)
                doubles.push_back(variable->getFPValue(context, nullptr));
            list.write_object([&](json_writer& fields) {
                fields.write_field("vars", [&integers](json_writer& w) { w.write_array(integers); });
                fields.write_field("fpvars", [&doubles](json_writer& w) { writeExactNumbers(w, doubles); });
            });
        }
        list.write_raw(']');
    });
}

// Reads "instances" into the slots below `slots` that "locs" gave; refuses what does not
// fit them.
void readInstances(json_reader& reader, ConcreteState& state, std::size_t slots)
{
    const System& system = *state.system;
    ConcreteEvalContext context(&state);
    // Counts the entries as they arrive. With 2 processes in the system line and 4 slots, exactly
    // two entries must come: a third is refused inside the loop, a missing one by the check after
    // it.
    std::size_t slot = firstInstanceSlot(system);
    reader.read_key("instances");
    reader.read_array([&] {
        if (slot >= slots)
            refuseInconsistentState();
        const std::size_t k = slot++;
        const bool running = state.getLocation(k) != nullptr;
        // Null is accepted only for a slot that "locs" left empty, because a running process would
        // otherwise keep data the client never sent.
        if (reader.read_null()) {
            if (running)
                refuseInconsistentState();
            return;
        }
        std::vector<std::int32_t> integers;
        std::vector<double> doubles;
        reader.begin_object();
        readIntArrayField(reader, "vars", integers);
        readDoubleArrayField(reader, "fpvars", doubles);
        reader.end_object();
        // A slot whose process does not run has no data that matters: a spawn sets it anew.
        if (!running)
            return;
        const InstanceData data = instanceData(system, *system.getProcess(k));
        // The lengths must match before values are assigned by position; a shorter list would
        // leave old values in place and a longer one would index past the variables.
        if (integers.size() != data.integers.size() || doubles.size() != data.doubles.size())
            refuseInconsistentState();
        for (std::size_t i = 0; i < integers.size(); ++i) {
            Variable& variable = *data.integers[i];
            // A constant parameter has to be set through its initial value, other variables
            // through the ordinary assignment. Either call reports a value it does not take, and
            // the state is then refused.
            const bool set = variable.getKind() == Variable::constantKind ? variable.setInitial(context, integers[i])
                                                                          : variable.setValue(context, integers[i], nullptr);
            if (!set)
                refuseInconsistentState();
        }
        for (std::size_t i = 0; i < doubles.size(); ++i)
            data.doubles[i]->setFPValue(context, doubles[i], nullptr);
    });
    if (slot != slots)
        refuseInconsistentState();
}

// The entries of "clocks" of a state whose "locs" has `slots` entries: the system's own
// clocks, then those of the spawned processes of those slots (which are numbered in the order
// the processes were made).
std::size_t clockEntryCount(const System& system, std::size_t slots)
{
    // The reader compares this number with the length of "clocks", and the writer uses it as its
    // loop bound, so a change here affects both directions.
    std::size_t count = system.clocks.size() + system.hybridClocks.size();
    for (std::size_t k = firstInstanceSlot(system); k < slots; ++k)
        count += system.getProcess(k)->localClocks.count();
    return count;
}

}  // namespace

namespace protocol {

// Starts without an upper bound and reads the clock values of the given state, so bounds are
// measured from the moment that state describes.
InvCollectorCtx::InvCollectorCtx(ConcreteState* state) noexcept
    : ConcreteEvalContext(state), upper(largestDelay), clocks(state->getClockValuesConst())
{}

// Adds the constraint clock i minus clock j below c, or at most c when not strict, to the range of
// delays. Clock 0 is the constant zero, so a constraint with j = 0 bounds the delay from above and
// one with i = 0 from below. False means that the constraint is already broken and no delay can
// mend it.
bool InvCollectorCtx::collect(std::uint32_t i, std::uint32_t j, double c, bool strict)
{
    if (i != 0) {
        // Time moves both clocks alike, so a difference between two real clocks is settled now.
        // For j = 0 a clock already past its upper bound fails here too: x <= 5 holds at x = 5,
        // while x < 5 does not.
        const double difference = clocks[i] - clocks[j];
        if (difference >= c && (strict || difference > c))
            return false;
        if (j == 0) {
            // The time left until the bound: with x = 3, the constraint x < 5 leaves a delay below
            // 2.
            const double candidate = c - clocks[i];
            if (candidate < upper) {
                upper = candidate;
                upperStrict = strict;
            } else if (candidate == upper) {
                // Of two equal bounds the strict one is the tighter, so strictness is kept once it
                // is set.
                upperStrict = upperStrict || strict;
            }
        }
    } else {
        // A lower bound arrives negated: x >= 2 is 0 - x <= -2. With x = 0.5 the delay must be at
        // least 2 - 0.5 = 1.5.
        const double candidate = -c - clocks[j];
        if (candidate > lower) {
            lower = candidate;
            lowerStrict = strict;
        } else if (candidate == lower) {
            lowerStrict = lowerStrict || strict;
        }
    }
    return true;
}

bool InvCollectorCtx::nonEmpty() const noexcept
{
    // Equal ends leave a single delay, which counts only if neither end is strict: from 2 to 2
    // inclusive is one delay, while excluding either end leaves none.
    return lower < upper || (lower == upper && !lowerStrict && !upperStrict);
}

bool InvCollectorCtx::tighten(const dbm::diff_constraint_t* constraints, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k) {
        const dbm::diff_constraint_t& constraint = constraints[k];
        // The bound is in the upper bits and the lowest bit is set for a non-strict one: 11 means
        // "at most 5" and 10 "below 5". The shift rounds down, so -3 is correctly read as "at most
        // -2".
        const double c = static_cast<double>(constraint.value >> 1);
        const bool strict = (constraint.value & 1) == 0;
        // Stops at the first broken constraint. Bounds collected before it remain in the context,
        // so after a false result the range must not be used.
        if (!collect(constraint.i, constraint.j, c, strict))
            return false;
    }
    return nonEmpty();
}

bool InvCollectorCtx::tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                                    const TIRNA::position_t*)
{
    return collect(i, j, bound, strict) && nonEmpty();
}

}  // namespace protocol

void writeExactNumber(json_writer& writer, double value)
{
    // NaN has no JSON form, and a client could not send it back as a number, so it is refused
    // here.
    if (std::isnan(value))
        throw json_writer::ValueError("Cannot write NaN as a JSON number");
    if (std::isinf(value)) {
        writer.write_raw("Infinity");
        return;
    }
    char buffer[base::decimalTextLimit];
    // The digits are enough to parse back to the same double, which the client relies on when it
    // returns clocks and delays.
    writer.write_raw(std::string_view(buffer, base::writeScientificExact(buffer, value)));
}

void writeConcreteState(json_writer& writer, ConcreteState& state)
{
    const System& system = *state.system;
    ConcreteEvalContext context(&state);
    // One count serves "locs", "clocks" and "instances", because the reader derives the lengths of
    // the other two from "locs".
    const std::size_t slots = writtenSlots(state);

    std::vector<std::int64_t> integers;
    for (std::size_t k = 0; k < slots; ++k) {
        const Location* location = state.getLocation(k);
        integers.push_back(location != nullptr ? location->number : notRunning);
    }
    writer.write_field("locs", [&integers](json_writer& w) { w.write_array(integers); });

    integers.clear();
    // The flag given here must equal the one the reader uses for its count and its assignments;
    // otherwise the positions shift.
    appendIntegerValues(system.intVariables, context, true, integers);
    writer.write_field("vars", [&integers](json_writer& w) { w.write_array(integers); });

    std::vector<double> doubles;
    appendDoubleValues(system.fpVariables, context, true, doubles);
    writer.write_field("fpvars", [&doubles](json_writer& w) { writeExactNumbers(w, doubles); });

    integers.clear();
    for (Variable* variable : visibleVariables(system.stateMetaVariables))
        integers.push_back(variable->getValue(context, nullptr));
    writer.write_field("metavars", [&integers](json_writer& w) { w.write_array(integers); });

    doubles.clear();
    const std::size_t clockEntries = clockEntryCount(system, slots);
    assert(clockEntries <= state.getValueCount());
    // Entry i belongs to the i-th clock variable, whose own index says where its value lies in the
    // state; the two numbers need not be equal.
    for (std::uint64_t i = 0; i < clockEntries; ++i)
        doubles.push_back(state.getClockValue(
            static_cast<std::uint32_t>(system.getClockVariable(i)->getClockIndex())));
    writer.write_field("clocks", [&doubles](json_writer& w) { writeExactNumbers(w, doubles); });

    // The invariants are evaluated on a copy, so that nothing done during the evaluation can reach
    // the caller's state.
    ConcreteState copy(state);
    protocol::InvCollectorCtx limits(&copy);
    std::uint32_t failed = 0;
    // This call also does the computing: the context gathers the invariants' bounds while they are
    // checked. With x = 0.5 and the invariant x <= 5, the upper limit becomes 4.5, not strict.
    if (!system.checkInvariants(limits, &failed))
        throw std::logic_error(
            "The invariant of the concrete state being serialized was not satisfied. Failed invariant: " +
            copy.getLocation(failed)->invariantSource.toString(true));
    // Time may not pass in these cases, so the limit found from the invariants is replaced by a
    // delay of exactly 0, which itself stays allowed.
    if (copy.hasUrgentOrCommittedLocation() || copy.hasEnabledUrgentSync()) {
        limits.upper = 0.0;
        limits.upperStrict = false;
    }
    writer.write_field("lim", [&limits](json_writer& w) {
        w.write_object([&limits](json_writer& fields) {
            fields.write_field("max", exactNumber(limits.upper));
            fields.write_field("strict", limits.upperStrict);
        });
    });
    if (runningInstanceHasData(state))
        writeInstances(writer, state, slots);
}

void readLocationArrayField(json_reader& reader, std::string_view name, std::vector<std::int64_t>& values)
{
    reader.read_key(name);
    reader.read_array([&] {
        std::string word;
        reader.read_string(word);
        // Minus one is recognised as text because the unsigned parse below would reject the sign.
        if (word == "-1") {
            values.push_back(notRunning);
            return;
        }
        std::uint64_t value = 0;
        if (word == "Infinity") {
            value = 0;
        } else {
            const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
            // The whole word has to be digits: "1.5" stops the parse early and is an error, as is
            // a number too large for 64 bits.
            if (error != std::errc() || end != word.data() + word.size())
                throw json_reader::ParseError("Expected number");
        }
        // Without the cap, 18446744073709551615 would turn into -1 in the signed type and could
        // pass for a process that is not running. Capped, it fails the later check against the
        // number of locations.
        values.push_back(static_cast<std::int64_t>(std::min<std::uint64_t>(value, INT64_MAX)));
    });
}

void readDoubleArrayField(json_reader& reader, std::string_view name, std::vector<double>& values)
{
    reader.read_key(name);
    reader.read_array([&] {
        double value = 0;
        reader.read_number(value);
        values.push_back(value);
    });
}

void readUnsignedField(json_reader& reader, std::string_view name, std::uint32_t& value)
{
    reader.read_field(name, value);
}

void readDelayLimitField(json_reader& reader, std::string_view name, double& max, bool& strict)
{
    reader.read_key(name);
    reader.begin_object();
    reader.read_field("max", max);
    reader.read_key("strict");
    reader.read_bool(strict);
    reader.end_object();
}

// Fills the state while it reads, so a refusal can leave it partly changed and the caller should
// then discard it. Locations come first because they decide how many clocks are expected and which
// instances need data.
void readConcreteState(json_reader& reader, ConcreteState& state, bool clocksNeverNegative)
{
    System& system = *state.system;

    std::vector<std::int64_t> locations;
    readLocationArrayField(reader, "locs", locations);
    // A state written before the session compiled more instances of dynamic templates (a
    // look-ahead that spawned) has no entries for them, nor for their clocks and data: they are
    // not running, as in the state it was written from.
    if (locations.size() < system.processes.size() || locations.size() > system.processCount())
        refuseInconsistentState();
    for (std::size_t k = 0; k < locations.size(); ++k) {
        const Process& process = *system.getProcess(k);
        // Only a spawned process may be absent. For a process of the system line the same value
        // goes on to the check below and is refused as negative.
        if (locations[k] == notRunning && k >= system.processes.size())
            continue;
        const auto number = static_cast<std::uint64_t>(locations[k]);
        // The sign is tested first, so the converted number is used as an index only when it was
        // not negative.
        if (locations[k] < 0 || number >= process.locations.size() || process.locations[number] == nullptr)
            refuseInconsistentState();
        state.setLocation(k, process.locations[number]);
    }

    std::vector<std::int32_t> integers;
    std::vector<double> doubles;
    std::vector<std::int32_t> metas;
    std::vector<double> clocks;
    // The four arrays are read in full and their lengths compared before a value is assigned, so
    // the loops below can index them without further checks.
    readIntArrayField(reader, "vars", integers);
    readDoubleArrayField(reader, "fpvars", doubles);
    readIntArrayField(reader, "metavars", metas);
    readDoubleArrayField(reader, "clocks", clocks);

    const std::vector<Variable*> metaTargets = visibleVariables(system.stateMetaVariables);
    if (integers.size() != integerValueCount(system.intVariables, true) ||
        doubles.size() != integerValueCount(system.fpVariables, true) || metas.size() != metaTargets.size() ||
        clocks.size() != clockEntryCount(system, locations.size()) || clocks.size() > state.getValueCount())
        refuseInconsistentState();

    ConcreteEvalContext context(&state);
    std::size_t position = 0;
    // Assigns by position over the same list the writer used; a false result means the values were
    // not accepted.
    if (!writeIntegerValues(system.intVariables, context, true, integers, position))
        refuseInconsistentState();
    position = 0;
    if (!writeDoubleValues(system.fpVariables, context, true, doubles, position))
        refuseInconsistentState();
    for (std::size_t k = 0; k < metas.size(); ++k)
        if (!metaTargets[k]->setValue(context, metas[k], nullptr))
            refuseInconsistentState();
    for (std::size_t i = 0; i < clocks.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(system.getClockVariable(i)->getClockIndex());
        // The reference clock must be exactly 0, since constraints treat it as the zero point.
        // Another clock may be negative unless the caller ruled that out: with the flag set, -0.5
        // is refused.
        if (index == 0 ? clocks[i] != 0.0 : clocksNeverNegative && clocks[i] < 0.0)
            refuseInconsistentState();
        state.setClockDouble(index, nullptr, clocks[i]);
    }

    // The limits are parsed only to get past the field; the values received are not used, and
    // writing a state computes them anew.
    double max = 0;
    bool strict = false;
    readDelayLimitField(reader, "lim", max, strict);

    // The field may be missing as long as no running spawned process has data of its own.
    // Otherwise that data would silently keep the values already in the state.
    if (reader.has_key("instances"))
        readInstances(reader, state, locations.size());
    else if (runningInstanceHasData(state))
        refuseInconsistentState();
}

void readConcreteStateField(json_reader& reader, std::string_view name, ConcreteState& state,
                            bool clocksNeverNegative)
{
    reader.read_key(name);
    reader.begin_object();
    readConcreteState(reader, state, clocksNeverNegative);
    reader.end_object();
}
