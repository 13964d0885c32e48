/*
 * Files variables, clocks and processes under the scalarset elements that were current when they
 * were created. Three stacks carry the state: scopeStack has the scalarset of each open scope or
 * null, elementStack the current index values, and scopeElements what each scope has gathered so
 * far, by value. The add methods write to scopeElements, and popScope moves the gathered items
 * into the permanent records, so a scope's items show up in getScalarsets only after it is closed.
 * Variables whose own type is a scalarset skip the stacks and are recorded at once.
 */
#include "compiler/declarations/scalarset_info.h"

#include "model/expressions/variable.h"
#include "tirna/language/expression.h"

#include <ostream>

namespace {

bool isScalarset(const TIRNA::type_t& type) { return !type.empty() && type.is(TIRNA::SCALAR); }

// upper - lower + 1 when both bounds of the type's range are literal constants, else 0.
int literalSize(const TIRNA::type_t& type)
{
    const auto [lower, upper] = type.getRange();
    if (lower.empty() || upper.empty() || lower.getKind() != TIRNA::CONSTANT || upper.getKind() != TIRNA::CONSTANT)
        return 0;
    // Bounds 0 and 2 give 3. Inverted bounds such as 3 and 1 give -1, which becomes 0, so that
    // growTo adds nothing.
    const std::int64_t size = std::int64_t{upper.getValue()} - lower.getValue() + 1;
    return size > 0 ? static_cast<int>(size) : 0;
}

// Keeps elements[k].id equal to k and size equal to the element count. It never shrinks: from 2
// elements, a request for 4 adds ids 2 and 3, and a request for 1 changes nothing.
void growTo(Scalarset& scalarset, std::int64_t size)
{
    while (static_cast<std::int64_t>(scalarset.elements.size()) < size) {
        ScalarsetElementData element;
        element.id = static_cast<int>(scalarset.elements.size());
        scalarset.elements.push_back(element);
    }
    scalarset.size = static_cast<int>(scalarset.elements.size());
}

void printVariables(std::ostream& out, const std::vector<Variable*>& variables)
{
    out << "{";
    for (std::size_t k = 0; k < variables.size(); ++k)
        out << (k == 0 ? "" : ",") << variables[k]->getName();
    out << "}";
}

void printIndices(std::ostream& out, const std::vector<int>& indices)
{
    out << "{";
    for (std::size_t k = 0; k < indices.size(); ++k)
        out << (k == 0 ? "" : ",") << indices[k];
    out << "}";
}

template <typename Item>
void append(std::vector<Item>& to, const std::vector<Item>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

Scalarset& ScalarsetInfo::findOrAddScalarset(const TIRNA::type_t& type)
{
    // A scalarset is named by its declaration: the scalar node under the wrappers.
    const TIRNA::type_t node = type.strip();
    for (Scalarset& scalarset : scalarsets)
        if (scalarset.type == node)
            return scalarset;
    Scalarset& added = scalarsets.emplace_back();
    added.type = node;
    // The range is read from the type as passed, because node has lost its wrappers. Later calls
    // return the record before this point, so only popScope can still raise the count.
    growTo(added, literalSize(type));
    return added;
}

// Stops at the shorter stack, so a scope whose element is not pushed yet gets nothing. With scopes
// over a scalarset, an integer range and a scalarset, and elements 1, 0 and 2, the item goes under
// 1 at depth 0 and under 2 at depth 2.
template <typename Item>
void ScalarsetInfo::addAtEveryDepth(std::vector<Item> ScalarsetElementData::*list, Item item)
{
    // Only a scalarset scope reads its elements' data back (popScope): an array indexed by a
    // plain integer range records nothing, so that its cells cost no map node each.
    for (std::size_t depth = 0; depth < scopeStack.size() && depth < elementStack.size(); ++depth)
        if (scopeStack[depth] != nullptr)
            (scopeElements[depth][elementStack[depth]].*list).push_back(item);
}

bool ScalarsetInfo::inScalarsetScope() const noexcept
{
    for (const Scalarset* scope : scopeStack)
        if (scope != nullptr)
            return true;
    return false;
}

bool ScalarsetInfo::isScalarsetType(const TIRNA::type_t& type) { return isScalarset(type); }

void ScalarsetInfo::addVariable(const TIRNA::type_t& type, Variable* variable)
{
    // Both records can apply: an id_t variable created under element 1 of an id_t scope is a value
    // variable and also an entry of element 1.
    if (isScalarset(type))
        findOrAddScalarset(type).valueVariables.push_back(variable);
    addAtEveryDepth(&ScalarsetElementData::variables, variable);
}

void ScalarsetInfo::addClock(std::uint32_t clockIndex)
{
    addAtEveryDepth(&ScalarsetElementData::clocks, static_cast<int>(clockIndex));
}

void ScalarsetInfo::addLocation(std::uint64_t processIndex)
{
    addAtEveryDepth(&ScalarsetElementData::locations, static_cast<int>(processIndex));
}

void ScalarsetInfo::pushScope(const TIRNA::type_t& indexType)
{
    // Null still takes a depth, which keeps the levels of scopeStack and elementStack aligned.
    scopeStack.push_back(isScalarset(indexType) ? &findOrAddScalarset(indexType) : nullptr);
    scopeElements.emplace_back();
}

// Belongs to the scope opened last, and has to be popped before the next value is pushed;
// otherwise that value would count as one depth further in.
void ScalarsetInfo::pushElement(std::int32_t element) { elementStack.push_back(element); }

void ScalarsetInfo::popElement()
{
    if (!elementStack.empty())
        elementStack.pop_back();
}

void ScalarsetInfo::popScope()
{
    if (scopeStack.empty())
        return;
    if (Scalarset* scalarset = scopeStack.back()) {
        for (const auto& [value, data] : scopeElements.back()) {
            // A negative value cannot index the elements vector.
            if (value < 0)
                continue;
            // Growing comes before the reference below is taken, since push_back may move the
            // elements. With no literal size, a first value of 4 makes elements 0 to 4.
            growTo(*scalarset, value + 1);
            ScalarsetElementData& element = scalarset->elements[static_cast<std::size_t>(value)];
            append(element.locations, data.locations);
            append(element.clocks, data.clocks);
            append(element.variables, data.variables);
        }
    }
    scopeStack.pop_back();
    scopeElements.pop_back();
}

void ScalarsetInfo::print(std::ostream& out) const
{
    out << "*** Compiled Scalarset Info ***\n" << "Number of scalarsets = " << scalarsets.size() << "\n";
    std::size_t i = 0;
    for (const Scalarset& set : scalarsets) {
        out << i++ << ":\tsize =     " << set.size << "\n"
            << "  \ttype =     " << set.type.toString() << "\n"
            << "  \tdata =     ";
        printVariables(out, set.valueVariables);
        out << "\n" << "  \telement data:\n";
        for (const ScalarsetElementData& element : set.elements) {
            out << "  \t\t" << element.id << ":" << "  \tlocations: ";
            printIndices(out, element.locations);
            out << "\n" << "  \t\t\tvariables: ";
            printVariables(out, element.variables);
            out << "\n" << "  \t\t\tclocks:    ";
            printIndices(out, element.clocks);
            out << "\n";
        }
    }
}
