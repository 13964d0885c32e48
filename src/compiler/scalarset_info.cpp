/*
 * Numbers the scalarset types it meets and notes under which scalarset elements each variable or
 * clock was created. Scopes and elements form two parallel stacks; an add call reads their current
 * state, so it must come after the pushes for its indices and before the matching pops.
 */
#include "compiler/scalarset_info.h"

std::size_t ScalarsetInfo::scalarsetNumber(const TIRNA::type_t& type)
{
    // A scalarset is named by its declaration: the scalar node under the wrappers.
    const TIRNA::type_t node = type.strip();
    // Numbers are positions in a list that only grows, so they stay valid.
    for (std::size_t i = 0; i < scalarsets.size(); ++i)
        if (scalarsets[i] == node)
            return i;
    scalarsets.push_back(node);
    return scalarsets.size() - 1;
}

ScalarsetInfo::Placement ScalarsetInfo::currentPlacement() const
{
    Placement placement;
    // Scopes {0, -1, 1} with elements {2, 5, 3} give (0, 2) and (1, 3); a scope without an element
    // yet is left out.
    for (std::size_t i = 0; i < scopes.size() && i < elements.size(); ++i)
        if (scopes[i] >= 0)
            placement.elements.emplace_back(static_cast<std::size_t>(scopes[i]), elements[i]);
    return placement;
}

void ScalarsetInfo::addVariable(const TIRNA::type_t& type, Variable* variable)
{
    // Registers the type even outside any scope, so empty() turns false.
    if (type.is(TIRNA::SCALAR))
        scalarsetNumber(type);
    Placement placement = currentPlacement();
    if (!placement.elements.empty() || type.is(TIRNA::SCALAR))
        variables.emplace_back(variable, std::move(placement));
}

void ScalarsetInfo::addClock(std::uint32_t clockIndex)
{
    Placement placement = currentPlacement();
    if (!placement.elements.empty())
        clocks.emplace_back(clockIndex, std::move(placement));
}

void ScalarsetInfo::addLocation(std::uint64_t processIndex)
{
    locations.push_back(processIndex);
}

void ScalarsetInfo::pushScope(const TIRNA::type_t& indexType)
{
    // The -1 keeps both stacks at equal depth.
    scopes.push_back(!indexType.empty() && indexType.is(TIRNA::SCALAR)
                         ? static_cast<std::int64_t>(scalarsetNumber(indexType))
                         : -1);
}

void ScalarsetInfo::pushElement(std::int32_t element)
{
    elements.push_back(element);
}

void ScalarsetInfo::popElement()
{
    if (!elements.empty())
        elements.pop_back();
}

void ScalarsetInfo::popScope()
{
    if (!scopes.empty())
        scopes.pop_back();
}
