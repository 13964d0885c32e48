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
    std::int32_t lower = INT_MIN;
    std::int32_t upper = INT_MAX;
    if (const auto [low, high] = type.getRange(); !low.empty()) {
        lower = evaluateConstant(low);
        upper = evaluateConstant(high);
        if (upper < lower)
            throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", type.getPosition());
        if (value < lower || value > upper)
            throw CompileError("$Initial_value_out_of_range", initial.position);
    }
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
        if (!meta) {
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

    if (compileStateArray(process, name, entry, dynamic))
        return true;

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

bool Compiler::compileStateArray(Process* process, const std::string& name, Symbol& entry, bool dynamic)
{
    // A static integer array (nested levels included) whose cells no scalarset records becomes
    // one state array: the same indices, words, names, ranges and initial values as its cells
    // compiled one by one, without an object per cell. Small arrays keep their cells.
    if (dynamic || entry.type.isConstant() || scalarsets.inScalarsetScope())
        return false;
    std::vector<StateArray::Dimension> dimensions;
    std::uint64_t cells = 1;
    Symbol* cell = &entry;
    for (; cell->type.is(TIRNA::ARRAY); cell = cell->firstChild.get()) {
        if (cell->firstChild == nullptr || cell->upper < cell->lower || cell->type.isConstant() ||
            ScalarsetInfo::isScalarsetType(cell->type.getArraySize()))
            return false;
        const auto count = static_cast<std::uint64_t>(cell->upper - cell->lower + 1);
        cells *= count;
        if (cells > UINT32_MAX)
            return false;
        dimensions.push_back({static_cast<std::int32_t>(cell->lower), static_cast<std::uint32_t>(count)});
    }
    const TIRNA::type_t& type = cell->type;
    if (cells < Compiler::minimumArrayCells || !type.is(TIRNA::INT) || type.isConstant() || type.is(TIRNA::META) ||
        ScalarsetInfo::isScalarsetType(type) || cell->isReference)
        return false;

    // As compileInteger for every cell: the first value is taken before the range is read.
    std::vector<std::int32_t> initials;
    initials.reserve(1);
    const InitialValue first = popInitialValue(type.getPosition());
    initials.push_back(integerOf(first));
    std::int32_t lower = INT_MIN;
    std::int32_t upper = INT_MAX;
    const bool ranged = !type.getRange().first.empty();
    if (const auto [low, high] = type.getRange(); ranged) {
        lower = evaluateConstant(low);
        upper = evaluateConstant(high);
        if (upper < lower)
            throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", type.getPosition());
    }
    const auto check = [&](const InitialValue& initial, std::int32_t value) {
        if (ranged && (value < lower || value > upper))
            throw CompileError("$Initial_value_out_of_range", initial.position);
    };
    check(first, initials.front());
    for (std::uint64_t k = 1; k < cells; ++k) {
        const InitialValue initial = popInitialValue(type.getPosition());
        const std::int32_t value = integerOf(initial);
        check(initial, value);
        if (initials.size() == 1 && value == initials.front())
            continue;
        if (initials.size() == 1)
            initials.resize(k, initials.front());
        initials.push_back(value);
    }

    placeElementSymbols(entry, *cell, dimensions, cells);
    const std::uint64_t start = nextAddress(false);
    const StateArray& array = system->addStateArray(name, std::move(dimensions), lower, upper, std::move(initials));
    if (process != nullptr) {
        const auto firstIndex = static_cast<std::uint32_t>(start);
        const auto lastIndex = static_cast<std::uint32_t>(start + array.size() - 1);
        (cell->isParameter ? process->localParameters : process->localIntVariables).insert(firstIndex, lastIndex);
    }
    return true;
}
