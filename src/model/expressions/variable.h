#ifndef VASKEL_MODEL_VARIABLE_H
#define VASKEL_MODEL_VARIABLE_H

// Run-time variables: every named value of a compiled model. A `Variable` is a trivial
// expression whose evaluation yields its integer value in the given context. The byte code
// reads and writes variables only through the operations here, which is where each kind
// decides its storage: the state's integer, meta or double vectors, one bit of an integer
// word, the clock part of the state, or the variable object itself (system-wide meta
// variables, shared by every state).
//
// The System creates and numbers all variables (`System::addVariable`): static ones first,
// then those of spawned processes; byte code names a variable by this index.
//
// Writes that a variable refuses answer false and write nothing: a value outside
// [minimum, maximum] for the state, state meta and system meta kinds, a negative clock value,
// and a double that truncates to a refused integer. Packed bits, doubles and the clock
// double write never refuse. Writes to constants and location variables are defects of the
// caller (Bug).

#include "model/expressions/expression.h"

#include <cassert>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

class Location;
class VariableVisitor;

// Truncation toward zero into int32; a value outside the range (or NaN) gives INT32_MIN,
// which every ranged variable refuses.
std::int32_t truncateToInt(double value);

// The name of a variable, one word. Names repeat: the variables of the calls compiled at
// every call site of a function bear the names of its parameters and locals, tens of
// thousands of times in a large model, so equal names share one string. The strings live in
// a table of the live names, which is swept as it grows; copies count their bearers. An empty
// name has no entry.
class VariableName
{
public:
    explicit VariableName(std::string text);
    VariableName(const VariableName& other) noexcept;
    VariableName& operator=(const VariableName& other) noexcept;
    ~VariableName();

    const std::string& text() const noexcept;

    // A shared string and its count of bearers (variable.cpp).
    struct Entry;

private:
    Entry* entry;
};

class Variable : public TrivialExpression
{
public:
    // Kind codes (`getKind`); state and state meta variables share one code.
    enum Kind : std::int32_t {
        constantKind = 0,
        constantFPKind = 1,
        clockKind = 2,
        stateKind = 3,
        bitKind = 4,
        metaBitKind = 6,
        fpKind = 7,
        locationKind = 8,
        systemMetaKind = 9,
        systemMetaFPKind = 10,
    };

    virtual std::int32_t getKind() const = 0;
    virtual std::int32_t getValue(EvaluationContext& context, const TIRNA::position_t* position);
    virtual double getFPValue(EvaluationContext& context, const TIRNA::position_t* position);
    // False when the value was refused (nothing is written then).
    virtual bool setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t* position);
    // Default: setValue of the value truncated toward zero, and its answer.
    virtual bool setFPValue(EvaluationContext& context, double value, const TIRNA::position_t* position);
    // setValue(getValue + delta) and its answer.
    bool increment(EvaluationContext& context, std::int32_t delta);
    const std::string& getName() const noexcept { return name.text(); }
    // Names beginning with "#" belong to the compiler's own variables: state replies and state
    // texts leave them out.
    bool hasHiddenName() const noexcept { return !getName().empty() && getName().front() == '#'; }
    virtual std::ostream& print(std::ostream& out) const;
    virtual void acceptVariable(VariableVisitor& visitor) = 0;
    std::int32_t getInitial() const noexcept { return initial; }
    virtual double getFPInitial() const;
    virtual bool setInitial(EvaluationContext& context, std::int32_t value);
    virtual bool setFPInitial(EvaluationContext& context, double value);

    void accept(ExpressionVisitor& visitor) override;
    std::int32_t evaluate(EvaluationContext& context) override { return getValue(context, nullptr); }
    bool isConstant() const override { return constant; }

    std::int32_t getMin() const noexcept { return minimum; }
    std::int32_t getMax() const noexcept { return maximum; }
    // The variable's number in the System (set by System::addVariable; below 2^32).
    std::uint64_t getIndex() const noexcept { return index; }
    void setIndex(std::uint64_t value) noexcept
    {
        assert(value <= UINT32_MAX);
        index = static_cast<std::uint32_t>(value);
    }
    bool isDynamic() const noexcept { return dynamic; }
    void setDynamic(bool value) noexcept { dynamic = value; }
    bool isHybridClock() const noexcept { return hybridClock; }
    void setHybridClock(bool value) noexcept { hybridClock = value; }
    // A variable of the compiler's own that the model does not name (the loop variables of
    // sums and quantifiers over spawned processes): state texts leave it out.
    bool isInternal() const noexcept { return internal; }
    void setInternal(bool value) noexcept { internal = value; }

protected:
    Variable(bool constant, std::int32_t initial, std::int32_t minimum, std::int32_t maximum, std::string name)
        : constant(constant), initial(initial), minimum(minimum), maximum(maximum), name(std::move(name))
    {}

    bool inRange(std::int32_t value) const noexcept { return value >= minimum && value <= maximum; }

    // First, so that it takes the room the expression base leaves after its last field: a
    // call site's meta variable is then 56 bytes, an allocation of 80 with its shared count.
    std::uint32_t index = 0;
    bool constant;
    bool dynamic = false;
    bool hybridClock = false;
    bool internal = false;
    std::int32_t initial;
    std::int32_t minimum;
    std::int32_t maximum;
    VariableName name;
};

// A named constant (also a process identifier or a channel id). A constant made for a
// spawned process does not count as constant.
class ConstantVariable final : public Variable
{
public:
    ConstantVariable(std::int32_t value, bool dynamic) : Variable(!dynamic, value, value, value, {}) {}

    std::int32_t getKind() const override { return constantKind; }
    std::int32_t getValue(EvaluationContext&, const TIRNA::position_t*) override { return initial; }
    // Sets the value (initial, minimum and maximum).
    bool setInitial(EvaluationContext& context, std::int32_t value) override;
    bool setFPInitial(EvaluationContext& context, double value) override;
    std::ostream& print(std::ostream& out) const override;
    void acceptVariable(VariableVisitor& visitor) override;
};

// A double constant: 0 as an integer, its value through getFPValue.
class ConstantFPVariable final : public Variable
{
public:
    explicit ConstantFPVariable(double value) : Variable(true, 0, 0, 0, {}), value(value) {}

    std::int32_t getKind() const override { return constantFPKind; }
    std::int32_t getValue(EvaluationContext&, const TIRNA::position_t*) override { return initial; }
    double getFPValue(EvaluationContext&, const TIRNA::position_t*) override { return value; }
    bool setInitial(EvaluationContext& context, std::int32_t value) override;
    bool setFPInitial(EvaluationContext& context, double value) override;
    std::ostream& print(std::ostream& out) const override;
    void acceptVariable(VariableVisitor& visitor) override;

private:
    double value;
};

// A clock. As an expression it stands for its clock index, which never changes; its value is
// read and written through the context's clock operations.
class ClockVariable final : public Variable
{
public:
    ClockVariable(std::string name, std::int32_t clockIndex, double initialValue)
        : Variable(true, 0, 0, 1073741823, std::move(name)), clockIndex(clockIndex), initialValue(initialValue)
    {}

    std::int32_t getKind() const override { return clockKind; }
    std::int32_t getValue(EvaluationContext&, const TIRNA::position_t*) override { return clockIndex; }
    double getFPValue(EvaluationContext& context, const TIRNA::position_t* position) override;
    // Refuses a negative value.
    bool setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t* position) override;
    bool setFPValue(EvaluationContext& context, double value, const TIRNA::position_t* position) override;
    double getFPInitial() const override { return initialValue; }
    std::ostream& print(std::ostream& out) const override;
    void acceptVariable(VariableVisitor& visitor) override;

    std::int32_t getClockIndex() const noexcept { return clockIndex; }

private:
    std::int32_t clockIndex;
    double initialValue;
};

// An integer or boolean state variable: one integer word of the state.
class StateVariable final : public Variable
{
public:
    StateVariable(std::int32_t initial, std::int32_t minimum, std::int32_t maximum, std::string name,
                  std::uint64_t word)
        : Variable(false, initial, minimum, maximum, std::move(name)), word(word)
    {}

    std::int32_t getKind() const override { return stateKind; }
    std::int32_t getValue(EvaluationContext& context, const TIRNA::position_t*) override;
    bool setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t* position) override;
    std::ostream& print(std::ostream& out) const override;
    void acceptVariable(VariableVisitor& visitor) override;

    // The index of the state's integer word that holds the value.
    std::uint64_t getWord() const noexcept { return word; }

private:
    std::uint64_t word;
};

// A state meta variable ("#depth", "#dist"): one meta word of the state.
class StateMetaVariable final : public Variable
{
public:
    StateMetaVariable(std::int32_t initial, std::int32_t minimum, std::int32_t maximum, std::string name,
                      std::uint64_t word)
        : Variable(false, initial, minimum, maximum, std::move(name)), word(word)
    {}

    std::int32_t getKind() const override { return stateKind; }
    std::int32_t getValue(EvaluationContext& context, const TIRNA::position_t*) override;
    bool setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t* position) override;
    std::ostream& print(std::ostream& out) const override;
    void acceptVariable(VariableVisitor& visitor) override;

    std::uint64_t getWord() const noexcept { return word; }

private:
    std::uint64_t word;
};

// One element of a packed boolean array: bit (bit mod 32) of an integer word. Reads give 0
// or 1; any non-zero write sets the bit.
class StateBitVariable final : public Variable
{
public:
    StateBitVariable(std::string name, std::uint32_t bit, std::int32_t initial, std::uint64_t word)
        : Variable(false, initial, 0, 1, std::move(name)), mask(std::uint32_t{1} << (bit % 32)), word(word)
    {}

    std::int32_t getKind() const override { return bitKind; }
    std::int32_t getValue(EvaluationContext& context, const TIRNA::position_t*) override;
    bool setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t* position) override;
    std::ostream& print(std::ostream& out) const override;
    void acceptVariable(VariableVisitor& visitor) override;

    std::uint32_t getMask() const noexcept { return mask; }
    std::uint64_t getWord() const noexcept { return word; }

private:
    std::uint32_t mask;
    std::uint64_t word;
};

// A bit of a meta word, as StateBitVariable.
class StateMetaBitVariable final : public Variable
{
public:
    StateMetaBitVariable(std::string name, std::uint32_t bit, std::int32_t initial, std::uint64_t word)
        : Variable(false, initial, 0, 1, std::move(name)), mask(std::uint32_t{1} << (bit % 32)), word(word)
    {}

    std::int32_t getKind() const override { return metaBitKind; }
    std::int32_t getValue(EvaluationContext& context, const TIRNA::position_t*) override;
    bool setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t* position) override;
    std::ostream& print(std::ostream& out) const override;
    void acceptVariable(VariableVisitor& visitor) override;

    std::uint32_t getMask() const noexcept { return mask; }
    std::uint64_t getWord() const noexcept { return word; }

private:
    std::uint32_t mask;
    std::uint64_t word;
};

// A double state variable: one double slot of the state. As an integer it reads truncated
// toward zero.
class FPVariable final : public Variable
{
public:
    FPVariable(std::string name, std::uint64_t slot, double initialValue)
        : Variable(false, 0, 0, 0, std::move(name)), slot(slot), initialValue(initialValue)
    {}

    std::int32_t getKind() const override { return fpKind; }
    std::int32_t getValue(EvaluationContext& context, const TIRNA::position_t* position) override;
    double getFPValue(EvaluationContext& context, const TIRNA::position_t* position) override;
    bool setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t* position) override;
    bool setFPValue(EvaluationContext& context, double value, const TIRNA::position_t* position) override;
    double getFPInitial() const override { return initialValue; }
    std::ostream& print(std::ostream& out) const override;
    void acceptVariable(VariableVisitor& visitor) override;

    std::uint64_t getSlot() const noexcept { return slot; }

private:
    std::uint64_t slot;
    double initialValue;
};

// The predicate "process P is in location L": 1 or 0. Read-only.
class LocationVariable final : public Variable
{
public:
    LocationVariable(std::string name, std::uint64_t processIndex, Location* location)
        : Variable(false, 0, 0, 1, std::move(name)), processIndex(processIndex), location(location)
    {}

    std::int32_t getKind() const override { return locationKind; }
    std::int32_t getValue(EvaluationContext& context, const TIRNA::position_t*) override;
    bool setInitial(EvaluationContext& context, std::int32_t value) override;
    bool setFPInitial(EvaluationContext& context, double value) override;
    std::ostream& print(std::ostream& out) const override;
    void acceptVariable(VariableVisitor& visitor) override;

    std::uint64_t getProcessIndex() const noexcept { return processIndex; }
    Location* getLocation() const noexcept { return location; }

private:
    std::uint64_t processIndex;
    Location* location;
};

// A system-wide integer meta variable: its current value lives in the object, shared by every
// state and context, and starts at the minimum. Unless hidden (the compiler's own
// temporaries), reads call the context's metaRead and real changes its metaChanged.
class SystemMetaVariable final : public Variable
{
public:
    SystemMetaVariable(std::int32_t initial, std::int32_t minimum, std::int32_t maximum, std::string name,
                       bool hidden)
        : Variable(false, initial, minimum, maximum, std::move(name)), current(minimum), hidden(hidden)
    {}

    std::int32_t getKind() const override { return systemMetaKind; }
    std::int32_t getValue(EvaluationContext& context, const TIRNA::position_t*) override;
    bool setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t* position) override;
    std::ostream& print(std::ostream& out) const override;
    void acceptVariable(VariableVisitor& visitor) override;

    bool isHidden() const noexcept { return hidden; }
    std::int32_t getCurrent() const noexcept { return current; }

private:
    std::int32_t current;
    bool hidden;
};

// A cell of a large array of system meta variables (see variable_table.h): a
// SystemMetaVariable whose value is the cell's word of the array, which must outlive it.
// Visitors see it as a plain variable.
class SystemMetaCell final : public Variable
{
public:
    SystemMetaCell(std::int32_t* held, std::int32_t minimum, std::int32_t maximum, std::string name)
        : Variable(false, minimum, minimum, maximum, std::move(name)), held(held)
    {}

    std::int32_t getKind() const override { return systemMetaKind; }
    std::int32_t getValue(EvaluationContext& context, const TIRNA::position_t*) override;
    bool setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t* position) override;
    std::ostream& print(std::ostream& out) const override;
    void acceptVariable(VariableVisitor& visitor) override;

private:
    std::int32_t* held;
};

// A cell of a large array of double system meta variables, as SystemMetaCell: a
// SystemMetaFPVariable whose value is the cell's entry of the array.
class SystemMetaFPCell final : public Variable
{
public:
    SystemMetaFPCell(double* held, std::string name) : Variable(false, 0, 0, 0, std::move(name)), held(held) {}

    std::int32_t getKind() const override { return systemMetaFPKind; }
    std::int32_t getValue(EvaluationContext& context, const TIRNA::position_t* position) override;
    double getFPValue(EvaluationContext& context, const TIRNA::position_t* position) override;
    bool setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t* position) override;
    bool setFPValue(EvaluationContext& context, double value, const TIRNA::position_t* position) override;
    double getFPInitial() const override { return *held; }
    std::ostream& print(std::ostream& out) const override;
    void acceptVariable(VariableVisitor& visitor) override;

private:
    double* held;
};

// A system-wide double meta variable, as SystemMetaVariable. Writing NaN over NaN counts as
// a change.
class SystemMetaFPVariable final : public Variable
{
public:
    SystemMetaFPVariable(std::string name, bool hidden, double value)
        : Variable(false, 0, 0, 0, std::move(name)), current(value), hidden(hidden)
    {}

    std::int32_t getKind() const override { return systemMetaFPKind; }
    std::int32_t getValue(EvaluationContext& context, const TIRNA::position_t* position) override;
    double getFPValue(EvaluationContext& context, const TIRNA::position_t* position) override;
    bool setValue(EvaluationContext& context, std::int32_t value, const TIRNA::position_t* position) override;
    bool setFPValue(EvaluationContext& context, double value, const TIRNA::position_t* position) override;
    std::ostream& print(std::ostream& out) const override;
    void acceptVariable(VariableVisitor& visitor) override;

    bool isHidden() const noexcept { return hidden; }
    double getCurrent() const noexcept { return current; }

private:
    double current;
    bool hidden;
};

// Increments its variable by one when evaluated (the "#depth" counter after every
// transition); evaluates to 0. Visitors see the variable (as read).
class IncrementVariable final : public TrivialExpression
{
public:
    explicit IncrementVariable(std::shared_ptr<Variable> variable) noexcept : variable(std::move(variable)) {}

    void accept(ExpressionVisitor& visitor) override { variable->accept(visitor); }
    std::int32_t evaluate(EvaluationContext& context) override;

    const std::shared_ptr<Variable>& getVariable() const noexcept { return variable; }

private:
    std::shared_ptr<Variable> variable;
};

#endif
