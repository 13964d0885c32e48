#ifndef VASKEL_COMPILER_SELECT_EXPANSION_H
#define VASKEL_COMPILER_SELECT_EXPANSION_H

// The combinations of select values of an edge. An edge "select i : [0, 1], k : [0, 2]"
// stands for one plain edge per combination; they are generated with the first select
// varying fastest: (0, 0), (1, 0), (0, 1), (1, 1), (0, 2), (1, 2). A select whose range is
// empty leaves no combination, so the edge yields no plain edge at all. No selects: one empty
// combination.

#include "compiler/declarations/value_range.h"
#include "tirna/document/system.h"

#include <cstdint>
#include <vector>

// One plain edge of an edge with selects: a copy of the document's edge with the values
// substituted, and the values themselves, one per select in declaration order.
struct ExpandedEdge
{
    TIRNA::edge_t edge;
    std::vector<std::int32_t> selectValues;
};

// Whether every select the expression names stands in it as a plain value: under operators
// that only compute a value (arithmetic, bitwise, logical, comparison, minimum, maximum,
// negation), never as an index, argument, assigned value or condition. The variables such
// an expression may read and write are then the same whatever the select values.
bool namesSelectsOnlyAsValues(const TIRNA::expression_t& expression, const std::vector<TIRNA::symbol_t>& selects);

// Calls visit(values) once per combination, in generation order; `values` holds one value per
// range and is only valid during the call.
template <typename Visit>
void forEachSelectCombination(const std::vector<ValueRange>& ranges, Visit&& visit)
{
    for (const ValueRange& range : ranges)
        if (range.upper < range.lower)
            return;
    std::vector<std::int32_t> values;
    values.reserve(ranges.size());
    for (const ValueRange& range : ranges)
        values.push_back(range.lower);
    while (true) {
        visit(static_cast<const std::vector<std::int32_t>&>(values));
        std::size_t j = 0;
        while (j < ranges.size() && values[j] == ranges[j].upper) {
            values[j] = ranges[j].lower;
            ++j;
        }
        if (j == ranges.size())
            return;
        ++values[j];
    }
}

#endif
