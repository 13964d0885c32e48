// Initial values: initialisers and bound arguments are run at compile time in scratch code,
// and their values queued, one per scalar cell in layout order, for the declaration code.
// The same evaluation numbers the channels of a channel priority declaration.

#include "compiler/compiler.h"

#include "vm/program.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

void Compiler::evaluateInitialiser(Symbol& entry)
{
    initialValues.clear();
    defaultElement.clear();
    defaultElementsLeft = 0;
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
    // An array, nested or not, left at its default: every element takes the element's
    // default, evaluated once and queued with the number of elements.
    std::uint64_t elements = 1;
    Symbol* element = &entry;
    for (; element->type.is(TIRNA::ARRAY); element = element->firstChild.get()) {
        if (element->firstChild == nullptr || element->upper < element->lower)
            return false;
        elements *= static_cast<std::uint64_t>(element->upper - element->lower + 1);
        if (elements > UINT32_MAX)
            return false;
    }
    if (element == &entry || element->isReference)
        return false;
    collectInitialValues(makeDefaultInitialiser(*element), false);
    // An element whose every cell starts alike (a record left at zero): one value for all.
    const InitialValue& first = initialValues.front();
    const bool alike = std::all_of(initialValues.begin(), initialValues.end(), [&first](const InitialValue& value) {
        return value.isInteger == first.isInteger &&
               (first.isInteger ? value.value == first.value
                                : std::memcmp(&value.doubleValue, &first.doubleValue, sizeof first.doubleValue) == 0);
    });
    if (alike) {
        const std::uint64_t cells = elements * initialValues.size();
        initialValues.resize(1);
        initialValues.back().repeat = cells;
    } else {
        defaultElement.assign(initialValues.begin(), initialValues.end());
        defaultElementsLeft = elements - 1;
    }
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
    // An integer or boolean literal is its own value: no scratch code for each cell of a large
    // array.
    if (!reference && expression.getKind() == TIRNA::CONSTANT &&
        (expression.getType().is(TIRNA::INT) || expression.getType().is(TIRNA::BOOL))) {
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
