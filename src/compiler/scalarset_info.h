#ifndef VASKEL_COMPILER_SCALARSET_INFO_H
#define VASKEL_COMPILER_SCALARSET_INFO_H

// `ScalarsetInfo`: what the compiler records about scalarsets for symmetry reduction: the
// scalarset types met, and for the variables and clocks it creates the scalarset elements
// (array indices over a scalarset) they sit under. The compiler pushes a scope per array
// index type and an element per index while it lays out arrays; `empty` tells whether the
// model has scalarsets at all.

#include "tirna/type.h"

#include <cstdint>
#include <vector>

class Variable;

class ScalarsetInfo
{
public:
    struct Placement
    {
        // (scalarset number, element) for each enclosing scalarset scope, outermost first.
        std::vector<std::pair<std::size_t, std::int32_t>> elements;
    };

    void addVariable(const TIRNA::type_t& type, Variable* variable);
    void addClock(std::uint32_t clockIndex);
    void addLocation(std::uint64_t processIndex);
    void pushScope(const TIRNA::type_t& indexType);
    void pushElement(std::int32_t element);
    void popElement();
    void popScope();

    // True when no scalarset type was met.
    bool empty() const noexcept { return scalarsets.empty(); }
    const std::vector<TIRNA::type_t>& getScalarsets() const noexcept { return scalarsets; }
    const std::vector<std::pair<Variable*, Placement>>& getVariables() const noexcept { return variables; }
    const std::vector<std::pair<std::uint32_t, Placement>>& getClocks() const noexcept { return clocks; }

private:
    Placement currentPlacement() const;
    std::size_t scalarsetNumber(const TIRNA::type_t& type);

    std::vector<TIRNA::type_t> scalarsets;
    // One entry per pushed scope: the scalarset number, or -1 for an index type that is not
    // a scalarset; and the element pushed in it (if any).
    std::vector<std::int64_t> scopes;
    std::vector<std::int32_t> elements;
    std::vector<std::pair<Variable*, Placement>> variables;
    std::vector<std::pair<std::uint32_t, Placement>> clocks;
    std::vector<std::uint64_t> locations;
};

#endif
