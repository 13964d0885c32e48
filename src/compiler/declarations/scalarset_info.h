#ifndef VASKEL_COMPILER_SCALARSET_INFO_H
#define VASKEL_COMPILER_SCALARSET_INFO_H

// `ScalarsetInfo`: what the compiler records about scalarsets for symmetry reduction. For
// every scalarset type met (in order of first appearance) a `Scalarset` lists the variables
// whose values are its elements and, per element, the processes instantiated for it, the
// integer and boolean state variables and the clocks indexed by it.
//
// The compiler opens a scope for every array index type or instantiation parameter type it
// expands (`pushScope`), marks the current index value (`pushElement`/`popElement`) and
// reports each variable, clock and process it creates. An item created inside nested scopes
// is recorded once at every depth, under the element current at that depth; `popScope`
// merges what its scope collected into the scalarset's elements (nothing for scopes over
// types that are not scalarsets). Elements of one scalarset are recorded in the same pattern,
// so entry k of two elements' lists is the same slot taken at either element.
//
// The element count is the type's range when its bounds are literal constants; otherwise it
// grows to the largest element recorded. `empty` tells whether the model has scalarsets.

#include "tirna/language/type.h"

#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <vector>

class Variable;

struct ScalarsetElementData
{
    int id = 0;
    std::vector<int> locations;        // process indices
    std::vector<Variable*> variables;  // state variables indexed by the element
    std::vector<int> clocks;           // clock indices
};

struct Scalarset
{
    int size = 0;
    TIRNA::type_t type;
    std::vector<Variable*> valueVariables;  // variables whose values are element ids
    std::vector<ScalarsetElementData> elements;
};

class ScalarsetInfo
{
public:
    void addVariable(const TIRNA::type_t& type, Variable* variable);
    void addClock(std::uint32_t clockIndex);
    void addLocation(std::uint64_t processIndex);
    void pushScope(const TIRNA::type_t& indexType);
    void pushElement(std::int32_t element);
    void popElement();
    void popScope();

    // Whether an item created now is recorded under an element of some scalarset (a scope
    // over a scalarset type is open).
    bool inScalarsetScope() const noexcept;
    static bool isScalarsetType(const TIRNA::type_t& type);

    // True when no scalarset type was met.
    bool empty() const noexcept { return scalarsets.empty(); }
    const std::list<Scalarset>& getScalarsets() const noexcept { return scalarsets; }

    // The record of the type's scalarset, created on first use.
    Scalarset& findOrAddScalarset(const TIRNA::type_t& type);

    // The table of scalarsets with their elements, for diagnostics ("*** Compiled Scalarset
    // Info ***" first).
    void print(std::ostream& out) const;

private:
    template <typename Item>
    void addAtEveryDepth(std::vector<Item> ScalarsetElementData::*list, Item item);

    std::list<Scalarset> scalarsets;  // nodes keep their addresses
    std::vector<std::int64_t> elementStack;
    std::vector<Scalarset*> scopeStack;
    std::vector<std::map<std::int64_t, ScalarsetElementData>> scopeElements;
};

#endif
