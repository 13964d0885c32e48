// Compile-time evaluation: constants computed by running their code once, the layout pass
// over symbol-table entries, the meta variables of function parameters, locals and return
// values, default initial values and the numbering of scalar elements.

#include "compiler/compiler.h"

#include "base/exceptions.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "vm/program.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

std::int32_t Compiler::evaluateConstant(const TIRNA::expression_t& expression)
{
    if (expression.empty())
        throw Bug("No expression to evaluate");
    // An integer literal is its own value: the bounds of every declared range and return
    // type are, and compiling and running scratch code for each cost more than the rest of a
    // declaration. (The code would only have pushed the value.)
    if (expression.getKind() == TIRNA::CONSTANT && expression.getType().isIntegral())
        return expression.getValue();
    ScratchCode scratch(*this);
    compileValue(expression);
    const std::uint32_t top = scratch.run(expression.getPosition());
    return program->getIntStack()[top];
}

namespace {

// The evaluated bounds of the range of a type; CompileError when upper < lower.
std::pair<std::int32_t, std::int32_t> evaluatedRange(Compiler& compiler, const TIRNA::type_t& type,
                                                     const TIRNA::position_t& position)
{
    const auto [low, high] = type.getRange();
    const std::int32_t lower = compiler.evaluateConstant(low);
    const std::int32_t upper = compiler.evaluateConstant(high);
    if (upper < lower)
        throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", position);
    return {lower, upper};
}

}  // namespace

namespace {

// What one declaration adds to the model, counted without making it: its variables (every
// scalar cell, one address each) and, among them, its clocks. Counts saturate far above the
// limits they are held against.
struct DeclarationCells
{
    std::uint64_t variables = 0;
    std::uint64_t clocks = 0;
};

constexpr std::uint64_t saturatedCells = std::uint64_t{1} << 62;

std::uint64_t multipliedCells(std::uint64_t count, std::uint64_t cells)
{
    if (cells != 0 && count > saturatedCells / cells)
        return saturatedCells;
    return count * cells;
}

DeclarationCells countCells(const Symbol& entry)
{
    const TIRNA::type_t& type = entry.type;
    if (entry.isReference || !entry.firstChild)
        return {1, !entry.isReference && type.is(TIRNA::CLOCK) ? 1u : 0u};
    if (type.is(TIRNA::ARRAY)) {
        const DeclarationCells element = countCells(*entry.firstChild);
        const auto count = static_cast<std::uint64_t>(std::int64_t{entry.upper} - entry.lower + 1);
        return {multipliedCells(count, element.variables), multipliedCells(count, element.clocks)};
    }
    if (type.is(TIRNA::RECORD)) {
        DeclarationCells cells;
        for (const Symbol* field = entry.firstChild.get(); field != nullptr; field = field->nextSibling.get()) {
            const DeclarationCells part = countCells(*field);
            cells.variables = std::min(cells.variables + part.variables, saturatedCells);
            cells.clocks = std::min(cells.clocks + part.clocks, saturatedCells);
        }
        return cells;
    }
    return {1, 0};
}

// Whether the entry is a variable of the model (or an array or record of them, a constant,
// a clock, a channel) rather than an object the engine keeps a variable for: a process, one of
// its locations, a function.
bool holdsModelCells(const TIRNA::type_t& type)
{
    for (const TIRNA::kind_t kind : {TIRNA::PROCESS, TIRNA::PROCESS_SET, TIRNA::LOCATION, TIRNA::LOCATION_EXPR,
                                     TIRNA::FUNCTION, TIRNA::FUNCTION_EXTERNAL})
        if (type.is(kind))
            return false;
    return true;
}

// The largest zone dimension, the reference clock and #time among it. A zone is a matrix of
// dimension squared bounds that every state's work goes through a dozen times: at 8192 it
// holds 256 MiB, and a model loads (its initial zone is made and checked) in a fraction of a
// second. (The zone's dimension field would hold up to 32767, a matrix of 4 GiB.)
constexpr std::uint64_t largestClockCount = 8192;
// A stored state packs its integer words into a scratch of five bytes a word (and a few
// more) that a signed 32-bit size must cover.
constexpr std::uint64_t largestVariableCount = (std::uint64_t{INT32_MAX} - 4) / 5;

}  // namespace

void Compiler::checkDeclarationFits(const Symbol& entry)
{
    const TIRNA::position_t& position = entry.type.empty() ? Program::noPosition : entry.type.getPosition();
    const DeclarationCells cells = countCells(entry);
    if (cells.clocks > largestClockCount - std::min(largestClockCount, system->clockCount()))
        throw CompileError("Too many clocks: a model has at most " + std::to_string(largestClockCount - 2) +
                               " clocks of its own",
                           position);
    if (!holdsModelCells(entry.type))
        return;
    if (cells.variables > largestVariableCount - std::min(largestVariableCount, declaredCells))
        throw CompileError("Declaration too large: a model has at most " + std::to_string(largestVariableCount) +
                               " variables and array cells",
                           position);
    declaredCells += cells.variables;
}

void Compiler::computeLayout(Symbol& entry)
{
    noteLayout(entry);
    const TIRNA::type_t& type = entry.type;
    if (entry.isReference) {
        if (entry.firstChild)
            computeLayout(*entry.firstChild);
        entry.size = 1;
    } else if (type.is(TIRNA::ARRAY)) {
        Symbol& element = *entry.firstChild;
        computeLayout(element);
        std::tie(entry.lower, entry.upper) = evaluatedRange(*this, type.getArraySize(), type.getPosition());
        entry.offset = 0;
        entry.size = static_cast<std::uint32_t>(static_cast<std::int64_t>(entry.upper) - entry.lower + 1) * element.size;
    } else if (type.is(TIRNA::RECORD)) {
        entry.size = 0;
        for (Symbol* field = entry.firstChild.get(); field != nullptr; field = field->nextSibling.get()) {
            computeLayout(*field);
            field->offset = entry.size;
            entry.size += field->size;
        }
    } else if (type.is(TIRNA::PROCESS_SET) && entry.data != nullptr) {
        auto* instance = static_cast<TIRNA::instance_t*>(entry.data);
        Symbol* level = &entry;
        for (std::uint32_t i = 0; i < instance->unbound && level != nullptr; ++i) {
            const TIRNA::type_t parameterType = instance->parameters[static_cast<std::int32_t>(i)].getType();
            std::tie(level->lower, level->upper) = evaluatedRange(*this, parameterType, parameterType.getPosition());
            level = level->firstChild.get();
        }
    } else if (!entry.firstChild) {
        entry.size = 1;
    }
}

void Compiler::allocateMetaVariables(const std::string& prefix, Symbol& entry, bool dynamic)
{
    noteLayout(entry);
    std::string name = prefix + entry.name;
    const TIRNA::type_t& type = entry.type;
    entry.setOffset(static_cast<std::uint32_t>(nextAddress(dynamic)));
    // Integer and boolean variables start at their lower bound.
    const auto integer = [&](std::int32_t lower, std::int32_t upper) {
        addMetaVariable({.name = std::move(name), .lower = lower, .upper = upper, .initial = lower, .dynamic = dynamic});
    };
    if (entry.isReference) {
        integer(0, INT_MAX);
        if (entry.firstChild)
            computeLayout(*entry.firstChild);
    } else if (type.is(TIRNA::ARRAY)) {
        if (allocateMetaArray(name, entry, dynamic)) {
            entry.size = static_cast<std::uint32_t>(nextAddress(dynamic) - entry.getOffset());
            return;
        }
        const auto [low, high] = type.getArraySize().getRange();
        entry.lower = evaluateConstant(low);
        entry.upper = evaluateConstant(high);
        for (std::int32_t i = entry.lower; i <= entry.upper; ++i) {
            allocateMetaVariables(arrayCellName(name, i), *entry.firstChild, dynamic);
            if (i == INT_MAX)
                break;
        }
    } else if (type.is(TIRNA::RECORD)) {
        for (Symbol* field = entry.firstChild.get(); field != nullptr; field = field->nextSibling.get())
            allocateMetaVariables(name + ".", *field, dynamic);
    } else if (type.is(TIRNA::INT) || type.is(TIRNA::SCALAR)) {
        std::int32_t lower = INT_MIN;
        std::int32_t upper = INT_MAX;
        if (!type.getRange().first.empty())
            std::tie(lower, upper) = evaluatedRange(*this, type, type.getPosition());
        integer(lower, upper);
    } else if (type.is(TIRNA::STRING)) {
        throw CompileError("$String_type_not_allowed,_please_use_a_reference", type.getPosition());
    } else if (type.is(TIRNA::BOOL)) {
        integer(0, 1);
    } else if (type.is(TIRNA::CLOCK)) {
        throw CompileError("$Clock_type_not_allowed,_please_use_a_reference", type.getPosition());
    } else if (type.is(TIRNA::CHANNEL)) {
        throw CompileError("$Channel_type_not_allowed,_please_use_a_reference", type.getPosition());
    } else if (type.is(TIRNA::DOUBLE)) {
        addMetaVariable({.name = std::move(name), .floating = true, .dynamic = dynamic});
    } else {
        throw Bug("Cannot add variable");
    }
    entry.size = static_cast<std::uint32_t>(nextAddress(dynamic) - entry.getOffset());
}

bool Compiler::allocateMetaArray(const std::string& name, Symbol& entry, bool dynamic)
{
    // Every level is laid out before a cell is made: the levels' ranges give the shape.
    if (dynamic || recording != nullptr || entry.isReference)
        return false;
    std::vector<StateArray::Dimension> dimensions;
    std::uint64_t cells = 1;
    Symbol* cell = &entry;
    for (; cell->type.is(TIRNA::ARRAY) && !cell->isReference; cell = cell->firstChild.get()) {
        if (cell->firstChild == nullptr || ScalarsetInfo::isScalarsetType(cell->type.getArraySize()))
            return false;
        const auto [low, high] = cell->type.getArraySize().getRange();
        const std::int32_t lower = evaluateConstant(low);
        const std::int32_t upper = evaluateConstant(high);
        if (upper < lower)
            return false;
        const auto count = static_cast<std::uint64_t>(std::int64_t{upper} - lower + 1);
        cells *= count;
        if (cells > UINT32_MAX)
            return false;
        dimensions.push_back({lower, static_cast<std::uint32_t>(count)});
    }
    const TIRNA::type_t& type = cell->type;
    if (cells < minimumArrayCells || cell->isReference || cell->firstChild || type.isConstant() ||
        ScalarsetInfo::isScalarsetType(type) || !(type.is(TIRNA::INT) || type.is(TIRNA::BOOL)))
        return false;
    std::int32_t lower = 0;
    std::int32_t upper = 1;
    if (type.is(TIRNA::INT)) {
        lower = INT_MIN;
        upper = INT_MAX;
        if (!type.getRange().first.empty())
            std::tie(lower, upper) = evaluatedRange(*this, type, type.getPosition());
    }

    // The levels are left as making the cells one by one leaves them: each level's range,
    // its last instance's offset and the cells below it.
    const std::uint64_t start = nextAddress(false);
    std::uint64_t size = cells;
    std::size_t level = 0;
    for (Symbol* at = &entry;; at = at->firstChild.get()) {
        if (at == cell) {
            at->size = 1;
            at->setOffset(static_cast<std::uint32_t>(start + cells - 1));
            break;
        }
        at->lower = dimensions[level].lower;
        at->upper = static_cast<std::int32_t>(std::int64_t{dimensions[level].lower} + dimensions[level].count - 1);
        if (at != &entry) {
            at->size = static_cast<std::uint32_t>(size);
            at->setOffset(static_cast<std::uint32_t>(start + cells - size));
        }
        size /= dimensions[level++].count;
    }
    system->addSystemMetaIntArray(name, std::move(dimensions), lower, upper);
    return true;
}

const StateArray* Compiler::heldArrayOf(const Symbol& entry) const
{
    const StateArray* array = system->variables.arrayAt(entry.getOffset());
    if (array == nullptr || !array->holdsValues() || array->firstIndex() != entry.getOffset() ||
        array->size() != entry.size)
        return nullptr;
    return array;
}

TIRNA::expression_t Compiler::makeDefaultInitialiser(Symbol& entry)
{
    const TIRNA::type_t& type = entry.type;
    if (!type.is(TIRNA::ARRAY) && (type.is(TIRNA::INT) || type.is(TIRNA::SCALAR))) {
        const auto [low, high] = type.getRange();
        if (low.empty())
            return TIRNA::expression_t::createConstant(0);
        const std::int32_t lower = evaluateConstant(low);
        const std::int32_t upper = evaluateConstant(high);
        return TIRNA::expression_t::createConstant(lower <= 0 && 0 <= upper ? 0 : lower);
    }
    if (type.is(TIRNA::ARRAY)) {
        // Every cell starts alike: one initialiser, shared by the cells of the list.
        const TIRNA::expression_t cell = makeDefaultInitialiser(*entry.firstChild);
        std::vector<TIRNA::expression_t> cells;
        if (entry.upper >= entry.lower)
            cells.reserve(static_cast<std::size_t>(entry.upper - entry.lower + 1));
        for (std::int64_t i = entry.lower; i <= entry.upper; ++i)
            cells.push_back(cell);
        return TIRNA::expression_t::createNary(TIRNA::LIST, std::move(cells), type.getPosition(), type);
    }
    if (type.is(TIRNA::RECORD)) {
        std::vector<TIRNA::expression_t> fields;
        for (Symbol* field = entry.firstChild.get(); field != nullptr; field = field->nextSibling.get())
            fields.push_back(makeDefaultInitialiser(*field));
        return TIRNA::expression_t::createNary(TIRNA::LIST, std::move(fields), type.getPosition(), type);
    }
    if (type.is(TIRNA::DOUBLE) || type.is(TIRNA::CLOCK))
        return TIRNA::expression_t::createDouble(0.0);
    return TIRNA::expression_t::createConstant(0);
}

std::int32_t Compiler::enumerateElements(std::int32_t first, const TIRNA::type_t& type,
                                         std::vector<std::int32_t>& numbers, std::vector<std::uint64_t>& bits)
{
    if (type.is(TIRNA::ARRAY)) {
        const auto [low, high] = type.getArraySize().getRange();
        const std::int32_t lower = evaluateConstant(low);
        const std::int32_t upper = evaluateConstant(high);
        const TIRNA::type_t element = type.stripArrayLevel();
        for (std::int64_t i = lower; i <= upper; ++i)
            first = enumerateElements(first, element, numbers, bits);
        return first;
    }
    const auto number = static_cast<std::uint32_t>(first);
    if (bits.size() <= number / 64)
        bits.resize(number / 64 + 1, 0);
    bits[number / 64] |= std::uint64_t{1} << (number % 64);
    numbers.push_back(first);
    return first + 1;
}
