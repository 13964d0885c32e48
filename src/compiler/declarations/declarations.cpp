// Declarations and the state layout: one declared entry becomes the run-time variables of
// the System. Every System builder appends, so the order of the calls (declaration order,
// depth first through records and arrays, cells in ascending index) is the state layout.

#include "compiler/compiler.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "vm/program.h"

#include <climits>
#include <cmath>

namespace {

std::int32_t integerOf(const InitialValue& value)
{
    return value.isInteger ? value.value : static_cast<std::int32_t>(std::trunc(value.doubleValue));
}

double doubleOf(const InitialValue& value)
{
    return value.isInteger ? static_cast<double>(value.value) : value.doubleValue;
}

// Records a variable of an integer, boolean or constant entry with its process.
void recordOwned(Process* process, const Symbol& entry, const Variable& variable)
{
    if (process == nullptr)
        return;
    const auto index = static_cast<std::uint32_t>(variable.getIndex());
    (entry.isParameter ? process->localParameters : process->localIntVariables).insert(index);
}

// A double given as a value that no clock valuation of integers can start with.
bool isNonIntegerClockValue(const InitialValue& value)
{
    if (value.isInteger || value.doubleValue == 0.0)
        return false;
    const double d = value.doubleValue;
    return !(std::trunc(d) == d && d >= INT_MIN && d <= INT_MAX);
}

// The values an integer type declares (every int when it names no range), refused when its
// bounds are the wrong way round.
std::pair<std::int32_t, std::int32_t> declaredRange(Compiler& compiler, const TIRNA::type_t& type)
{
    const auto [low, high] = type.getRange();
    if (low.empty())
        return {INT_MIN, INT_MAX};
    const std::int32_t lower = compiler.evaluateConstant(low);
    const std::int32_t upper = compiler.evaluateConstant(high);
    if (upper < lower)
        throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", type.getPosition());
    return {lower, upper};
}

}  // namespace

bool Compiler::compileDeclaration(Process* process, const std::string& prefix, Symbol& entry, bool dynamic)
{
    const std::string name = prefix + entry.name;
    const TIRNA::type_t& type = entry.type;
    const TIRNA::position_t& typePosition = type.empty() ? Program::noPosition : type.getPosition();
    entry.setOffset(static_cast<std::uint32_t>(nextAddress(dynamic)));
    bool stateVariable = false;

    if (entry.isReference) {
        const InitialValue address = popInitialValue(typePosition);
        recordOwned(process, entry, *system->addConstant(address.value, dynamic));
    } else if (type.is(TIRNA::CLOCK)) {
        const InitialValue value = popInitialValue(typePosition);
        if (isNonIntegerClockValue(value))
            system->hasNonIntegerClockInit = true;
        auto clock = system->addClock(name, dynamic, type.is(TIRNA::HYBRID), doubleOf(value));
        const auto clockIndex = static_cast<std::uint32_t>(static_cast<ClockVariable&>(*clock).getClockIndex());
        if (process != nullptr)
            process->localClocks.insert(clockIndex);
        scalarsets.addClock(clockIndex);
    } else if (type.is(TIRNA::CHANNEL)) {
        std::string channelName = name;
        const std::int32_t id = system->addChannel(type.is(TIRNA::URGENT), type.is(TIRNA::BROADCAST),
                                                   std::move(channelName));
        system->addConstant(id, dynamic);
    } else if (type.is(TIRNA::DOUBLE)) {
        const double value = doubleOf(popInitialValue(typePosition));
        std::shared_ptr<Variable> variable;
        if (type.isConstant()) {
            variable = system->addFPConstant(dynamic, value);
        } else if (type.is(TIRNA::META)) {
            variable = system->addSystemMetaFPVariable(name, false, dynamic, value);
        } else {
            variable = system->addFPVariable(name, dynamic, value);
            stateVariable = true;
        }
        if (process != nullptr)
            process->localDoubleVariables.insert(static_cast<std::uint32_t>(variable->getIndex()));
    } else if (type.is(TIRNA::STRING)) {
        if (!type.isConstant())
            throw CompileError("$Strings_should_always_be_const", typePosition);
        const InitialValue value = popInitialValue(typePosition);
        recordOwned(process, entry, *system->addConstant(value.value, dynamic));
    } else if (type.is(TIRNA::INT) || type.is(TIRNA::SCALAR)) {
        stateVariable = compileInteger(process, name, entry, dynamic);
    } else if (type.is(TIRNA::BOOL)) {
        const std::int32_t value = integerOf(popInitialValue(typePosition)) != 0 ? 1 : 0;
        if (type.isConstant()) {
            recordOwned(process, entry, *system->addConstant(value, dynamic));
        } else {
            auto variable = system->addStateVariable(name, 0, 1, value, dynamic);
            scalarsets.addVariable(type, variable.get());
            recordOwned(process, entry, *variable);
            stateVariable = true;
        }
    } else if (type.is(TIRNA::RECORD)) {
        for (Symbol* field = entry.firstChild.get(); field != nullptr; field = field->nextSibling.get())
            stateVariable |= compileDeclaration(process, name + ".", *field, dynamic);
    } else if (type.is(TIRNA::ARRAY)) {
        stateVariable = compileArray(process, name, entry, dynamic);
    } else if (type.is(TIRNA::LOCATION)) {
        if (process == nullptr || entry.data == nullptr)
            throw Bug("Location %s outside a process", name.c_str());
        makeLocation(*static_cast<TIRNA::location_t*>(entry.data), dynamic, *process);
    } else if (type.is(TIRNA::FUNCTION) || type.is(TIRNA::FUNCTION_EXTERNAL)) {
        compileFunction(entry, dynamic, prefix);
    }

    entry.size = static_cast<std::uint32_t>(nextAddress(dynamic) - entry.getOffset());
    return process == nullptr && stateVariable;
}

bool Compiler::compileInteger(Process* process, const std::string& name, Symbol& entry, bool dynamic)
{
    const TIRNA::type_t& type = entry.type;
    const InitialValue initial = popInitialValue(type.getPosition());
    const std::int32_t value = integerOf(initial);
    const auto [lower, upper] = declaredRange(*this, type);
    if (value < lower || value > upper)
        throw CompileError("$Initial_value_out_of_range", initial.position);
    std::shared_ptr<Variable> variable;
    bool stateVariable = false;
    if (type.isConstant()) {
        variable = system->addConstant(value, dynamic);
    } else if (type.is(TIRNA::META)) {
        variable = system->addSystemMetaVariable(name, false, lower, upper, value, dynamic);
        variable->setValue(globalEvaluationContext, value, nullptr);
    } else {
        variable = system->addStateVariable(name, lower, upper, value, dynamic);
        scalarsets.addVariable(type, variable.get());
        stateVariable = true;
    }
    recordOwned(process, entry, *variable);
    return stateVariable;
}

bool Compiler::compileArray(Process* process, const std::string& name, Symbol& entry, bool dynamic)
{
    const TIRNA::type_t& type = entry.type;
    if (entry.upper < entry.lower)
        throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", type.getPosition());
    if (const std::optional<bool> made = compileStateArray(process, name, entry, dynamic))
        return *made;

    const TIRNA::type_t element = type.stripArrayLevel();
    const TIRNA::type_t indexType = type.getArraySize();

    if (compileChannelArray(name, entry, dynamic))
        return false;

    if (element.is(TIRNA::BOOL) && !type.isConstant() && !element.isConstant()) {
        std::vector<bool> bits;
        for (std::int64_t i = entry.lower; i <= entry.upper; ++i)
            bits.push_back(integerOf(popInitialValue(type.getPosition())) != 0);
        const bool meta = element.is(TIRNA::META);
        const auto cells = meta ? system->addSystemMetaArray(name, false, entry.lower, bits)
                                : system->addBitVariable(name, entry.lower, bits, dynamic);
        for (const auto& cell : cells)
            recordOwned(process, entry, *cell);
        if (meta) {
            // A meta cell starts at its initial value, as every meta variable does.
            for (const auto& cell : cells)
                cell->setValue(globalEvaluationContext, cell->getInitial(), nullptr);
        } else {
            scalarsets.pushScope(indexType);
            for (std::size_t k = 0; k < cells.size(); ++k) {
                scalarsets.pushElement(entry.lower + static_cast<std::int32_t>(k));
                scalarsets.addVariable(element, cells[k].get());
                scalarsets.popElement();
            }
            scalarsets.popScope();
        }
        return true;
    }

    bool stateVariable = false;
    scalarsets.pushScope(indexType);
    for (std::int64_t i = entry.lower; i <= entry.upper; ++i) {
        const auto index = static_cast<std::int32_t>(i);
        scalarsets.pushElement(index);
        stateVariable |= compileDeclaration(process, arrayCellName(name, index), *entry.firstChild, dynamic);
        scalarsets.popElement();
    }
    scalarsets.popScope();
    return stateVariable;
}

bool Compiler::compileChannelArray(const std::string& name, Symbol& entry, bool dynamic)
{
    // A static channel array (nested levels included) becomes one run of channels and one
    // array of their constants: the same ids, names and variable indices as its cells compiled
    // one by one, without a record of its own or an object per cell. Small arrays keep their
    // cells.
    if (dynamic || scalarsets.inScalarsetScope())
        return false;
    std::vector<StateArray::Dimension> dimensions;
    std::uint64_t cells = 1;
    Symbol* cell = &entry;
    for (; cell->type.is(TIRNA::ARRAY); cell = cell->firstChild.get()) {
        if (cell->firstChild == nullptr || cell->upper < cell->lower ||
            ScalarsetInfo::isScalarsetType(cell->type.getArraySize()))
            return false;
        const auto count = static_cast<std::uint64_t>(cell->upper - cell->lower + 1);
        cells *= count;
        if (cells > UINT32_MAX)
            return false;
        dimensions.push_back({static_cast<std::int32_t>(cell->lower), static_cast<std::uint32_t>(count)});
    }
    if (cells < Compiler::minimumArrayCells || !cell->type.is(TIRNA::CHANNEL) || cell->isReference)
        return false;
    placeElementSymbols(entry, *cell, dimensions, cells);
    system->addChannelArray(name, std::move(dimensions), cell->type.is(TIRNA::URGENT),
                            cell->type.is(TIRNA::BROADCAST));
    return true;
}

void Compiler::placeElementSymbols(Symbol& entry, const Symbol& cell,
                                   const std::vector<StateArray::Dimension>& dimensions, std::uint64_t cells)
{
    // The element symbols are left as compiling the last cell one by one leaves them: each
    // level's offset is its last instance's, its size the cells below it.
    std::uint64_t size = cells;
    std::size_t level = 0;
    for (Symbol* below = entry.firstChild.get(); below != nullptr; below = below->firstChild.get()) {
        size /= dimensions[level++].count;
        below->setOffset(static_cast<std::uint32_t>(nextAddress(false) + cells - size));
        below->size = static_cast<std::uint32_t>(size);
        if (below == &cell)
            break;
    }
}

std::optional<StateArray::Shape> Compiler::arrayShapeOf(const Symbol& entry, Holding& holding)
{
    using Shape = StateArray::Shape;
    using Storage = StateArray::Storage;
    const TIRNA::type_t& type = entry.type;
    if (entry.isReference || type.empty() || type.isConstant() || ScalarsetInfo::isScalarsetType(type))
        return std::nullopt;
    // Every cell of one array is a state cell, or every one a meta cell.
    const auto holds = [&holding](bool meta) {
        const Holding wanted = meta ? Holding::meta : Holding::state;
        if (holding == Holding::undecided)
            holding = wanted;
        return holding == wanted;
    };
    if (type.is(TIRNA::ARRAY)) {
        const Symbol* element = entry.firstChild.get();
        if (element == nullptr || entry.upper < entry.lower || ScalarsetInfo::isScalarsetType(type.getArraySize()))
            return std::nullopt;
        const StateArray::Dimension level{entry.lower,
                                          static_cast<std::uint32_t>(std::int64_t{entry.upper} - entry.lower + 1)};
        // A boolean array is packed bits, a meta one meta cells: both named as the compiler
        // names their cells one by one, uncut.
        const TIRNA::type_t elementType = type.stripArrayLevel();
        if (elementType.is(TIRNA::BOOL) && !elementType.isConstant()) {
            const bool meta = elementType.is(TIRNA::META);
            if (!holds(meta))
                return std::nullopt;
            return meta ? Shape::array(level, Shape::cell(Storage::held, 0, 1, true), false) : Shape::bits(level);
        }
        std::optional<Shape> part = arrayShapeOf(*element, holding);
        if (!part)
            return std::nullopt;
        return Shape::array(level, std::move(*part));
    }
    if (type.is(TIRNA::RECORD)) {
        std::vector<std::string> names;
        std::vector<Shape> fields;
        for (const Symbol* field = entry.firstChild.get(); field != nullptr; field = field->nextSibling.get()) {
            std::optional<Shape> part = arrayShapeOf(*field, holding);
            if (!part)
                return std::nullopt;
            names.push_back(field->name);
            fields.push_back(std::move(*part));
        }
        if (fields.empty())
            return std::nullopt;
        return Shape::record(std::move(names), std::move(fields));
    }
    if (type.is(TIRNA::INT)) {
        const bool meta = type.is(TIRNA::META);
        if (!holds(meta))
            return std::nullopt;
        const auto [lower, upper] = declaredRange(*this, type);
        return Shape::cell(meta ? Storage::held : Storage::word, lower, upper);
    }
    // A boolean outside an array is a state word, meta or not, as compileDeclaration makes it.
    if (type.is(TIRNA::BOOL))
        return holds(false) ? std::optional<Shape>(Shape::cell(Storage::word, 0, 1, true)) : std::nullopt;
    if (type.is(TIRNA::DOUBLE)) {
        const bool meta = type.is(TIRNA::META);
        if (!holds(meta))
            return std::nullopt;
        return Shape::cell(meta ? Storage::heldDouble : Storage::slot, 0, 0);
    }
    return std::nullopt;
}

namespace {

// The initial values of cells of one kind as a state array takes them: one value while every
// cell so far starts alike, one per cell (the other kind's cells holding a filler) once two
// differ.
template <typename Value>
class CellValues
{
public:
    void take(std::uint64_t at, std::uint64_t cells, Value value)
    {
        if (!perCell) {
            if (values.empty()) {
                values.push_back(value);
                return;
            }
            if (values.front() == value)
                return;
            perCell = true;
            values.resize(at, values.front());
        }
        values.resize(at, Value{});
        values.insert(values.end(), cells, value);
    }
    std::vector<Value> finish(std::uint64_t cells)
    {
        if (perCell)
            values.resize(cells, Value{});
        return std::move(values);
    }

private:
    std::vector<Value> values;
    bool perCell = false;
};

}  // namespace

std::optional<bool> Compiler::compileStateArray(Process* process, const std::string& name, Symbol& entry, bool dynamic)
{
    // A static array (nested levels and records included) whose cells are all integers,
    // booleans and doubles of the state, or all meta ones, and which no scalarset records,
    // becomes one array of the System: the same indices, words, slots, names, ranges and
    // initial values as its cells compiled one by one, without an object per cell. Small
    // arrays keep their cells, until the model holds many variables.
    if (dynamic || entry.type.isConstant() || scalarsets.inScalarsetScope())
        return std::nullopt;
    Holding holding = Holding::undecided;
    std::optional<StateArray::Shape> shape = arrayShapeOf(entry, holding);
    if (!shape || shape->cells() > UINT32_MAX ||
        (shape->cells() < minimumArrayCells && nextAddress(false) < manyVariables))
        return std::nullopt;

    // As compileDeclaration for every cell: each takes the next initial value, refused out of
    // its range at the value's place.
    const TIRNA::position_t& position = entry.type.getPosition();
    CellValues<std::int32_t> integers;
    CellValues<double> doubles;
    std::uint64_t cell = 0;
    bool anyInteger = false;
    const auto initialOf = [](const StateArray::Shape::Run& run, const InitialValue& initial) {
        const std::int32_t value = integerOf(initial);
        if (run.truth)
            return value != 0 ? 1 : 0;
        if (value < run.minimum || value > run.maximum)
            throw CompileError("$Initial_value_out_of_range", initial.position);
        return value;
    };
    const auto isDouble = [](const StateArray::Shape::Run& run) {
        return run.storage == StateArray::Storage::slot || run.storage == StateArray::Storage::heldDouble;
    };
    // One value queued for every cell (an array left at its default): the cells of one
    // element take it, and every element is alike.
    if (initialValues.size() == 1 && defaultElementsLeft == 0 && initialValues.front().repeat >= shape->cells()) {
        std::optional<std::int32_t> integer;
        std::optional<double> floating;
        bool alike = true;
        const StateArray::Shape* element = &*shape;
        while (element->form() == StateArray::Shape::Form::array)
            element = &element->element();
        element->forEachRun(1, [&](const StateArray::Shape::Run& run) {
            if (isDouble(run)) {
                floating = doubleOf(initialValues.front());
                return;
            }
            anyInteger = true;
            const std::int32_t value = initialOf(run, initialValues.front());
            alike &= !integer || *integer == value;
            integer = value;
        });
        if (alike) {
            if (integer)
                integers.take(0, 1, *integer);
            if (floating)
                doubles.take(0, 1, *floating);
            popInitialValues(position, shape->cells());
            cell = shape->cells();
        }
    }
    if (cell == 0)
        shape->forEachRun(1, [&](const StateArray::Shape::Run& run) {
        const bool floating = isDouble(run);
        anyInteger |= !floating;
        for (std::uint64_t left = run.cells; left > 0;) {
            const InitialValue initial = popInitialValues(position, left);
            if (floating)
                doubles.take(cell, initial.repeat, doubleOf(initial));
            else
                integers.take(cell, initial.repeat, initialOf(run, initial));
            cell += initial.repeat;
            left -= initial.repeat;
        }
    });

    const std::uint64_t cells = shape->cells();
    layOutAsLastCompiled(entry, *shape);
    const auto first = static_cast<std::uint32_t>(nextAddress(false));
    const bool meta = holding == Holding::meta;
    const StateArray& array =
        meta ? system->addSystemMetaArray(name, std::move(*shape), integers.finish(cells), doubles.finish(cells))
             : system->addStateArray(name, std::move(*shape), integers.finish(cells), doubles.finish(cells));
    if (process != nullptr) {
        // Recorded with the process as its cells would be, by kind.
        IndexIntervalSet& owned = !anyInteger          ? process->localDoubleVariables
                                  : entry.isParameter ? process->localParameters
                                                      : process->localIntVariables;
        owned.insert(first, first + array.size() - 1);
    }
    return !meta;
}

void Compiler::layOutAsLastCompiled(Symbol& entry, const StateArray::Shape& shape)
{
    // What compiling the cells one by one leaves in the entry's descendants: each level's
    // element at its last instance's offset, each record's fields one after the other.
    entry.size = static_cast<std::uint32_t>(shape.cells());
    if (shape.form() == StateArray::Shape::Form::array || shape.form() == StateArray::Shape::Form::bits) {
        Symbol& element = *entry.firstChild;
        const std::uint64_t elementCells = shape.cells() / shape.levelCount();
        element.offset = static_cast<std::uint32_t>((shape.levelCount() - 1) * elementCells);
        if (shape.form() == StateArray::Shape::Form::bits)
            element.size = 1;
        else
            layOutAsLastCompiled(element, shape.element());
    } else if (shape.form() == StateArray::Shape::Form::record) {
        std::uint64_t offset = 0;
        auto part = shape.fields().begin();
        for (Symbol* field = entry.firstChild.get(); field != nullptr; field = field->nextSibling.get(), ++part) {
            field->offset = static_cast<std::uint32_t>(offset);
            layOutAsLastCompiled(*field, *part);
            offset += part->cells();
        }
    }
}
