// Initial values: initialisers and bound arguments are run at compile time in scratch code,
// and their values queued, one per scalar cell in layout order, for the declaration code.
// The same evaluation numbers the channels of a channel priority declaration.

#include "compiler/compiler.h"

#include "vm/program.h"

#include <climits>
#include <limits>

void Compiler::evaluateInitialiser(Symbol& entry)
{
    initialValues.clear();
    TIRNA::expression_t initialiser = entry.value;
    if (initialiser.empty() && isChannelDeclaration(entry))
        return;  // a channel takes no value: a default list of them would only be dropped
    if (initialiser.empty() && !entry.isReference && queueDefaultCells(entry))
        return;
    if (initialiser.empty())
        initialiser = makeDefaultInitialiser(entry);
    const bool reference = collectInitialValues(initialiser, entry.isReference);
    if (entry.isReference && !reference)
        throw CompileError("Expression does not evaluate to a reference", initialiser.getPosition());
}

bool Compiler::isChannelDeclaration(const Symbol& entry)
{
    const Symbol* cell = &entry;
    while (cell->type.is(TIRNA::ARRAY) && cell->firstChild != nullptr)
        cell = cell->firstChild.get();
    return !entry.isReference && !cell->isReference && !cell->type.is(TIRNA::ARRAY) && cell->type.is(TIRNA::CHANNEL);
}

bool Compiler::queueDefaultCells(Symbol& entry)
{
    // An integer array, nested or not, left at its default: every cell takes the cell's
    // default, queued once with the number of cells.
    std::uint64_t cells = 1;
    Symbol* cell = &entry;
    for (; cell->type.is(TIRNA::ARRAY); cell = cell->firstChild.get()) {
        if (cell->firstChild == nullptr || cell->upper < cell->lower)
            return false;
        cells *= static_cast<std::uint64_t>(cell->upper - cell->lower + 1);
        if (cells > UINT32_MAX)
            return false;
    }
    if (cell == &entry || cell->type.is(TIRNA::ARRAY) || !cell->type.is(TIRNA::INT))
        return false;
    const TIRNA::expression_t value = makeDefaultInitialiser(*cell);
    evaluateInitialValues(value, false);
    initialValues.back().repeat = cells;
    return true;
}

bool Compiler::collectInitialValues(const TIRNA::expression_t& expression, bool reference)
{
    const TIRNA::type_t type = expression.getType();
    const bool list = expression.getSize() > 0 && !type.isIntegral() && !type.is(TIRNA::DOUBLE) &&
                      !type.is(TIRNA::CLOCK) && expression.getKind() != TIRNA::FUNCALL &&
                      expression.getKind() != TIRNA::FUNCALL_EXT;
    if (!list)
        return evaluateInitialValues(expression, reference);
    bool any = false;
    for (std::uint32_t i = 0; i < expression.getSize(); ++i)
        any |= collectInitialValues(expression.get(i), reference);
    return any;
}

bool Compiler::evaluateInitialValues(const TIRNA::expression_t& expression, bool reference)
{
    // An integer literal is its own value: no scratch code for each cell of a large array.
    if (!reference && expression.getKind() == TIRNA::CONSTANT && expression.getType().is(TIRNA::INT)) {
        initialValues.push_back(InitialValue{expression.getPosition(), expression.getValue(), true,
                                             std::numeric_limits<double>::quiet_NaN()});
        return false;
    }
    ScratchCode scratch(*this);
    bool address = false;
    if (reference)
        address = compileExpression(expression) != nullptr;
    else if (isFloatingExpression(expression))
        compileDouble(expression, true);
    else
        compileValue(expression);
    const std::uint32_t count = scratch.run(expression.getPosition());
    if (address)
        scratch.keepVariables();

    const std::size_t doubles = program->doubleResultCount();
    if ((count == 0) == (doubles == 0))
        throw CompileError("$Cannot_build_expression", expression.getPosition());
    const TIRNA::position_t& position = expression.getPosition();
    for (std::uint32_t i = 1; i <= count; ++i)
        initialValues.push_back(
            InitialValue{position, program->getIntStack()[i], true, std::numeric_limits<double>::quiet_NaN()});
    for (std::size_t i = 0; i < doubles; ++i)
        initialValues.push_back(InitialValue{position, INT_MIN, false, program->getDoubleStack()[i]});
    return address;
}

void Compiler::addPriorityChannel(const TIRNA::expression_t& channel, std::vector<std::int32_t>& list,
                                  std::vector<std::uint64_t>& marks)
{
    if (channel.empty()) {
        if (marks.empty())
            marks.resize(1, 0);
        marks[0] |= 1;
        list.push_back(0);
        return;
    }
    initialValues.clear();
    evaluateInitialValues(channel, false);
    const std::int32_t first = popInitialValue(channel.getPosition()).value;
    enumerateElements(first, channel.getType(), list, marks);
}
