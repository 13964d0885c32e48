/*
 * Carries out the reads, writes, printing and visitor dispatch of each kind of variable. An access
 * goes from the virtual accessors to the kind's storage: words, doubles or clocks reached through
 * the evaluation context, or a value that the variable object holds or points to. The base class
 * supplies fallbacks that build on one another, so a double write truncates and becomes an integer
 * write, an increment is a read followed by a write, and a kind without writable storage ends in a
 * thrown Bug. Names are interned in one process-wide table, where each entry counts the names that
 * point to it.
 */
#include "model/expressions/variable.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/location.h"
#include "model/expressions/visitors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// Being noreturn, it lets functions with a bool result end in this call without a return
// statement.
[[noreturn]] void cannotWrite() { throw Bug("Variable::setValue() should never be called."); }

// Sets or clears the masked bit and keeps the other 31. With mask 2, word 5 and value 7 give 7;
// word 7 and value 0 give 5. The work is done unsigned so that bit 31 needs no special care.
std::int32_t withBit(std::int32_t word, std::uint32_t mask, std::int32_t value)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(word);
    return static_cast<std::int32_t>(value != 0 ? bits | mask : bits & ~mask);
}

}  // namespace

std::int32_t truncateToInt(double value)
{
    // The limits lie one beyond int32 at either end because the fraction is dropped: -2147483648.5
    // still becomes -2147483648. Comparisons with NaN are false, so the negated test catches NaN
    // too. Casting a value that fails this test would be undefined behaviour.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// --- Names -----------------------------------------------------------------------------------

struct VariableName::Entry
{
    // The table's key is a view of this string, so it must not change while the entry is in the
    // table.
    std::string text;
    // Zero only makes the entry eligible for a sweep; a new name with the same text takes it up
    // again.
    std::uint32_t bearers = 0;
};

namespace {

// The entries of the names live variables bear, by text. An entry whose last bearer died
// stays until the table has doubled since the last sweep.
struct NameTable
{
    // Each entry has its own allocation, so the pointers held by names and the views used as keys
    // survive a rehash.
    std::unordered_map<std::string_view, std::unique_ptr<VariableName::Entry>> entries;
    // The table size at which the next unknown text triggers a sweep.
    std::size_t sweepAt = 1024;
};

// Never destroyed: variables of objects that static destructors end (a server that exits with
// a model loaded) still give their names back after the exit handlers have run.
NameTable& nameTable()
{
    static NameTable* const table = new NameTable;
    return *table;
}

}  // namespace

VariableName::VariableName(std::string text) : entry(nullptr)
{
    // Constants and most temporaries have no name.
    if (text.empty())
        return;
    // The lookup comes before the sweep, so a known text costs no sweep and an entry without
    // bearers can be reused.
    NameTable& table = nameTable();
    auto known = table.entries.find(text);
    if (known == table.entries.end()) {
        if (table.entries.size() >= table.sweepAt) {
            // Entries with bearers must stay, because names point straight at them. If 900 of 1024
            // entries survive, the next sweep waits for 1800; if 300 survive, it waits for 1024
            // again.
            std::erase_if(table.entries, [](const auto& item) { return item.second->bearers == 0; });
            table.sweepAt = std::max<std::size_t>(1024, 2 * table.entries.size());
        }
        auto made = std::make_unique<Entry>();
        made->text = std::move(text);
        // The view is taken after the text has moved into the entry, since a short string's
        // characters move with the string object. It is also taken before the call below, whose
        // arguments have no fixed order of evaluation.
        const std::string_view key = made->text;
        known = table.entries.emplace(key, std::move(made)).first;
    }
    entry = known->second.get();
    // A new entry starts at zero, so known and new entries are counted alike.
    ++entry->bearers;
}

// Needs no table lookup: the other name is itself a bearer, so the entry cannot have been swept.
VariableName::VariableName(const VariableName& other) noexcept : entry(other.entry)
{
    if (entry != nullptr)
        ++entry->bearers;
}

VariableName& VariableName::operator=(const VariableName& other) noexcept
{
    // The copy counts the new entry first, and its destructor then releases the old one.
    // Self-assignment therefore goes from one bearer to two and back, without passing zero.
    VariableName copy(other);
    std::swap(entry, copy.entry);
    return *this;
}

VariableName::~VariableName()
{
    // Only the count falls; removing the entry is left to a later sweep in the constructor.
    if (entry != nullptr)
        --entry->bearers;
}

// The reference stays good while some name bears the text; after the last one dies, a sweep may
// free the string.
const std::string& VariableName::text() const noexcept
{
    // Never destroyed, like the table, for the same reason.
    static const std::string* const none = new std::string;
    return entry != nullptr ? entry->text : *none;
}

// Checked here: the name is one word and the index lies in the room the expression base leaves.
static_assert(sizeof(SystemMetaVariable) <= 56);

// --- Visitor defaults ------------------------------------------------------------------------

void VariableVisitor::visitConstantVariable(ConstantVariable& v) { visitVariable(v); }
// Each kind falls back to visitVariable, so a visitor overrides just the kinds it must tell apart.
void VariableVisitor::visitConstantFPVariable(ConstantFPVariable& v) { visitVariable(v); }
void VariableVisitor::visitStateVariable(StateVariable& v) { visitVariable(v); }
void VariableVisitor::visitStateBitVariable(StateBitVariable& v) { visitVariable(v); }
void VariableVisitor::visitFPVariable(FPVariable& v) { visitVariable(v); }
void VariableVisitor::visitStateMetaVariable(StateMetaVariable& v) { visitVariable(v); }
void VariableVisitor::visitStateMetaBitVariable(StateMetaBitVariable& v) { visitVariable(v); }
void VariableVisitor::visitSystemMetaFPVariable(SystemMetaFPVariable& v) { visitVariable(v); }
void VariableVisitor::visitSystemMetaVariable(SystemMetaVariable& v) { visitVariable(v); }
void VariableVisitor::visitLocationVariable(LocationVariable& v) { visitVariable(v); }
void VariableVisitor::visitClockVariable(ClockVariable& v) { visitVariable(v); }

// --- Variable defaults -------------------------------------------------------------------------

std::int32_t Variable::getValue(EvaluationContext&, const TIRNA::position_t*) { return initial; }

double Variable::getFPValue(EvaluationContext& context, const TIRNA::position_t* position)
{
    return getValue(context, position);
}

// Constants and location variables do not override this, so writing to them throws.
bool Variable::setValue(EvaluationContext&, std::int32_t, const TIRNA::position_t*) { cannotWrite(); }

// Kinds without double storage share this path: 3.7 written to a state variable with range 0 to 3
// stores 3 and answers true. The position is not passed on.
bool Variable::setFPValue(EvaluationContext& context, double value, const TIRNA::position_t*)
{
    // A refused write answers false, so that the caller reports the out-of-range value.
    return setValue(context, truncateToInt(value), nullptr);
}

bool Variable::increment(EvaluationContext& context, std::int32_t delta)
{
    // The sum is formed in 64 bits because 2147483647 + 1 would overflow int32, which is undefined
    // for signed integers.
    const std::int64_t sum = std::int64_t{getValue(context, nullptr)} + delta;
    // A sum outside int32 is out of every range.
    if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max())
        return false;
    return setValue(context, static_cast<std::int32_t>(sum), nullptr);
}

std::ostream& Variable::print(std::ostream& out) const { return out << index << ":unknown" << std::endl; }

double Variable::getFPInitial() const { throw Bug("Variable::getFPInitial() should never be called."); }

// By default an initial value takes the ordinary write path, range check included; the field that
// getInitial reads does not change.
bool Variable::setInitial(EvaluationContext& context, std::int32_t value) { return setValue(context, value, nullptr); }

bool Variable::setFPInitial(EvaluationContext& context, double value) { return setFPValue(context, value, nullptr); }

// Hands the expression visitor on as a variable visitor, so a kind needs just acceptVariable to be
// reached either way.
void Variable::accept(ExpressionVisitor& visitor) { acceptVariable(visitor); }

// --- Constants -----------------------------------------------------------------------------------

bool ConstantVariable::setInitial(EvaluationContext&, std::int32_t value)
{
    // The three move together: getValue returns the initial value, and the range must stay that
    // single value.
    initial = minimum = maximum = value;
    return true;
}

bool ConstantVariable::setFPInitial(EvaluationContext& context, double value)
{
    // The qualified call reaches the throwing base write, so an integer constant takes no double
    // as its initial value.
    return Variable::setValue(context, truncateToInt(value), nullptr);
}

std::ostream& ConstantVariable::print(std::ostream& out) const { return out << index << ":const:" << initial; }

void ConstantVariable::acceptVariable(VariableVisitor& visitor) { visitor.visitConstantVariable(*this); }

bool ConstantFPVariable::setInitial(EvaluationContext& context, std::int32_t value)
{
    // The reverse case: a double constant takes no integer initial value, and this throws.
    return Variable::setValue(context, value, nullptr);
}

bool ConstantFPVariable::setFPInitial(EvaluationContext&, double newValue)
{
    // Only the double changes; read as an integer, the constant stays 0.
    value = newValue;
    return true;
}

std::ostream& ConstantFPVariable::print(std::ostream& out) const { return out << "const:" << value; }

void ConstantFPVariable::acceptVariable(VariableVisitor& visitor) { visitor.visitConstantFPVariable(*this); }

// --- Clocks ----------------------------------------------------------------------------------------

double ClockVariable::getFPValue(EvaluationContext& context, const TIRNA::position_t* position)
{
    double value = 0.0;
    context.getClock(static_cast<std::uint32_t>(clockIndex), &value, position);
    return value;
}

bool ClockVariable::setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t*)
{
    // Only the sign is tested; the maximum given to the base class plays no part here.
    if (value < 0)
        return false;
    context.setClock(static_cast<std::uint32_t>(clockIndex), value);
    return true;
}

bool ClockVariable::setFPValue(EvaluationContext& context, double value, const TIRNA::position_t* position)
{
    // The double write passes the position on, while setClock above takes none.
    context.setClockDouble(static_cast<std::uint32_t>(clockIndex), position, value);
    return true;
}

std::ostream& ClockVariable::print(std::ostream& out) const
{
    return out << index << ":clock:" << clockIndex << ":" << getName();
}

void ClockVariable::acceptVariable(VariableVisitor& visitor) { visitor.visitClockVariable(*this); }

// --- State words -------------------------------------------------------------------------------------

std::int32_t StateVariable::getValue(EvaluationContext& context, const TIRNA::position_t*)
{
    return context.getInt(word);
}

bool StateVariable::setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t*)
{
    // The test precedes the write, so a refused value leaves the state as it was.
    if (!inRange(value))
        return false;
    context.setInt(word, value);
    return true;
}

std::ostream& StateVariable::print(std::ostream& out) const
{
    // With index 3, range 0 to 9, initial value 0, word 2 and name x this prints 3:var:0:9:0:2:x.
    return out << index << ":var:" << minimum << ":" << maximum << ":" << initial << ":" << word << ":" << getName();
}

void StateVariable::acceptVariable(VariableVisitor& visitor) { visitor.visitStateVariable(*this); }

std::int32_t StateMetaVariable::getValue(EvaluationContext& context, const TIRNA::position_t*)
{
    return context.getMeta(word);
}

bool StateMetaVariable::setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t*)
{
    if (!inRange(value))
        return false;
    // The word counts within the meta vector, so the same number in a StateVariable means
    // different storage.
    context.setMeta(word, value);
    return true;
}

std::ostream& StateMetaVariable::print(std::ostream& out) const
{
    return out << index << ":meta:" << minimum << ":" << maximum << ":" << initial << ":" << word << ":" << getName();
}

// The kind code is shared with StateVariable, so this dispatch is what separates the two.
void StateMetaVariable::acceptVariable(VariableVisitor& visitor) { visitor.visitStateMetaVariable(*this); }

std::int32_t StateBitVariable::getValue(EvaluationContext& context, const TIRNA::position_t*)
{
    // The masked word is reduced to 0 or 1: mask 8 on word 12 leaves 8 and gives 1.
    return (static_cast<std::uint32_t>(context.getInt(word)) & mask) != 0 ? 1 : 0;
}

bool StateBitVariable::setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t*)
{
    // The whole word is read and written back because its other bits may belong to other array
    // elements. No range applies: writing 5 sets the bit, which then reads as 1.
    context.setInt(word, withBit(context.getInt(word), mask, value));
    return true;
}

std::ostream& StateBitVariable::print(std::ostream& out) const
{
    // The word is printed but not the bit, so elements packed into one word are told apart by
    // index and name.
    return out << index << ":var:0:1:" << initial << ":" << word << ":" << getName();
}

void StateBitVariable::acceptVariable(VariableVisitor& visitor) { visitor.visitStateBitVariable(*this); }

std::int32_t StateMetaBitVariable::getValue(EvaluationContext& context, const TIRNA::position_t*)
{
    return (static_cast<std::uint32_t>(context.getMeta(word)) & mask) != 0 ? 1 : 0;
}

bool StateMetaBitVariable::setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t*)
{
    context.setMeta(word, withBit(context.getMeta(word), mask, value));
    return true;
}

std::ostream& StateMetaBitVariable::print(std::ostream& out) const
{
    return out << index << ":meta:0:1:" << initial << ":" << word << ":" << getName();
}

void StateMetaBitVariable::acceptVariable(VariableVisitor& visitor) { visitor.visitStateMetaBitVariable(*this); }

// --- Doubles -----------------------------------------------------------------------------------------

std::int32_t FPVariable::getValue(EvaluationContext& context, const TIRNA::position_t* position)
{
    // Only the answer is truncated: a slot holding 2.9 reads as 2 here and as 2.9 through
    // getFPValue.
    return truncateToInt(context.getDouble(slot, position));
}

double FPVariable::getFPValue(EvaluationContext& context, const TIRNA::position_t* position)
{
    return context.getDouble(slot, position);
}

bool FPVariable::setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t* position)
{
    // Every int32 fits a double exactly, so nothing is lost in the conversion.
    context.setDouble(slot, position, value);
    return true;
}

bool FPVariable::setFPValue(EvaluationContext& context, double value, const TIRNA::position_t* position)
{
    context.setDouble(slot, position, value);
    return true;
}

std::ostream& FPVariable::print(std::ostream& out) const
{
    return out << index << ":fpvar:" << initialValue << ":" << slot << ":" << getName();
}

void FPVariable::acceptVariable(VariableVisitor& visitor) { visitor.visitFPVariable(*this); }

// --- Locations ---------------------------------------------------------------------------------------

std::int32_t LocationVariable::getValue(EvaluationContext& context, const TIRNA::position_t*)
{
    // Compares pointers, so the variable must hold the very Location object that the context
    // returns for this process.
    return context.getLocation(processIndex) == location ? 1 : 0;
}

bool LocationVariable::setInitial(EvaluationContext& context, std::int32_t value)
{
    // The predicate is computed from the state and has no storage to initialise, so this throws.
    return Variable::setValue(context, value, nullptr);
}

bool LocationVariable::setFPInitial(EvaluationContext& context, double value)
{
    return Variable::setValue(context, truncateToInt(value), nullptr);
}

std::ostream& LocationVariable::print(std::ostream& out) const
{
    out << index << ":location:";
    // Urgent is tested first and wins if both hold. A location that is neither leaves the field
    // empty, so two colons stand together.
    if (location->isUrgent())
        out << "urgent";
    else if (location->isCommitted())
        out << "committed";
    return out << ":" << getName();
}

void LocationVariable::acceptVariable(VariableVisitor& visitor) { visitor.visitLocationVariable(*this); }

// --- System-wide meta variables -------------------------------------------------------------------

std::int32_t SystemMetaVariable::getValue(EvaluationContext& context, const TIRNA::position_t*)
{
    if (!hidden)
        context.metaRead(index);
    return current;
}

bool SystemMetaVariable::setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t*)
{
    if (!inRange(value))
        return false;
    // The change is reported before the store, so the object still holds the old value during the
    // call. Writing 4 over 4 reports nothing.
    if (value != current && !hidden)
        context.metaChanged(index);
    current = value;
    return true;
}

std::ostream& SystemMetaVariable::print(std::ostream& out) const
{
    return out << index << ":sys_meta:" << minimum << ":" << maximum << ":" << getName();
}

void SystemMetaVariable::acceptVariable(VariableVisitor& visitor) { visitor.visitSystemMetaVariable(*this); }

std::int32_t SystemMetaCell::getValue(EvaluationContext& context, const TIRNA::position_t*)
{
    // Cells have no hidden flag, so each read through the context is reported.
    context.metaRead(index);
    return *held;
}

bool SystemMetaCell::setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t*)
{
    if (!inRange(value))
        return false;
    // As in SystemMetaVariable, the report comes while the array still holds the old value.
    if (value != *held)
        context.metaChanged(index);
    *held = value;
    return true;
}

std::ostream& SystemMetaCell::print(std::ostream& out) const
{
    return out << index << ":sys_meta:" << minimum << ":" << maximum << ":" << getName();
}

// The kind code equals that of SystemMetaVariable, but the class differs, so the code alone does
// not justify a cast.
void SystemMetaCell::acceptVariable(VariableVisitor& visitor) { visitor.visitVariable(*this); }

std::int32_t SystemMetaFPCell::getValue(EvaluationContext& context, const TIRNA::position_t*)
{
    // Integer reads are reported through metaRead and double reads through metaFPRead.
    context.metaRead(index);
    return truncateToInt(*held);
}

double SystemMetaFPCell::getFPValue(EvaluationContext& context, const TIRNA::position_t*)
{
    context.metaFPRead(index);
    return *held;
}

bool SystemMetaFPCell::setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t* position)
{
    // Integer writes join the double path, so there is one place that detects changes.
    return setFPValue(context, value, position);
}

bool SystemMetaFPCell::setFPValue(EvaluationContext& context, double value, const TIRNA::position_t*)
{
    // NaN equals nothing, itself included, so a write involving NaN is reported. Writing -0.0 over
    // 0.0 is not, as the two compare equal, though the new sign is stored.
    if (value != *held || std::isnan(value) || std::isnan(*held))
        context.metaFPChanged(index);
    *held = value;
    return true;
}

std::ostream& SystemMetaFPCell::print(std::ostream& out) const
{
    // Prints the live value, so the text changes with writes; the integer cell prints only its
    // range.
    return out << index << ":sys_meta_fpvar:" << *held << ":" << getName();
}

void SystemMetaFPCell::acceptVariable(VariableVisitor& visitor) { visitor.visitVariable(*this); }

std::int32_t SystemMetaFPVariable::getValue(EvaluationContext& context, const TIRNA::position_t*)
{
    if (!hidden)
        context.metaRead(index);
    return truncateToInt(current);
}

double SystemMetaFPVariable::getFPValue(EvaluationContext& context, const TIRNA::position_t*)
{
    if (!hidden)
        context.metaFPRead(index);
    return current;
}

bool SystemMetaFPVariable::setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t* position)
{
    return setFPValue(context, value, position);
}

bool SystemMetaFPVariable::setFPValue(EvaluationContext& context, double value, const TIRNA::position_t*)
{
    const bool changed = value != current || std::isnan(value) || std::isnan(current);
    // Hiding suppresses the report alone; the value below is stored either way.
    if (changed && !hidden)
        context.metaFPChanged(index);
    current = value;
    return true;
}

std::ostream& SystemMetaFPVariable::print(std::ostream& out) const
{
    return out << index << ":sys_meta_fpvar:" << current << ":" << getName();
}

void SystemMetaFPVariable::acceptVariable(VariableVisitor& visitor) { visitor.visitSystemMetaFPVariable(*this); }

std::int32_t IncrementVariable::evaluate(EvaluationContext& context)
{
    // The answer is dropped: a variable with range 0 to 9 that stands at 9 refuses the step and
    // stays there, and the result is still 0.
    variable->increment(context, 1);
    return 0;
}
