// Select expansion and input/output declarations: an edge with selects becomes one plain edge
// per combination of select values, and the channels of each input/output declaration are
// marked in the process it names.

#include "compiler/system/select_expansion.h"

#include "compiler/compiler.h"
#include "model/system/process.h"
#include "model/system/system.h"

#include <algorithm>
#include <array>
#include <string>

using TIRNA::expression_t;

namespace {

// Whether the expression names the symbol: exactly where substituteConstant replaces
// something, so that a part without the name is the same after substitution.
bool mentions(const expression_t& expression, const TIRNA::symbol_t& symbol)
{
    if (expression.empty())
        return false;
    if (expression.getKind() == TIRNA::IDENTIFIER && expression.getSymbol() == symbol)
        return true;
    for (std::uint32_t i = 0; i < expression.getSize(); ++i)
        if (mentions(expression.get(i), symbol))
            return true;
    return false;
}

// An operator whose operands are read only for their values and whose own value names no
// variable.
bool computesValueOnly(std::int32_t kind)
{
    return kind <= TIRNA::MAX || (kind >= TIRNA::LT && kind <= TIRNA::GT) || kind == TIRNA::NOT ||
           kind == TIRNA::UNARY_MINUS;
}

bool selectsOnlyAsValues(const expression_t& expression, const std::vector<TIRNA::symbol_t>& selects, bool valueOnly)
{
    if (expression.empty())
        return true;
    if (expression.getKind() == TIRNA::IDENTIFIER &&
        std::find(selects.begin(), selects.end(), expression.getSymbol()) != selects.end())
        return valueOnly;
    const bool below = valueOnly && computesValueOnly(expression.getKind());
    for (std::uint32_t i = 0; i < expression.getSize(); ++i)
        if (!selectsOnlyAsValues(expression.get(i), selects, below))
            return false;
    return true;
}

}  // namespace

bool namesSelectsOnlyAsValues(const expression_t& expression, const std::vector<TIRNA::symbol_t>& selects)
{
    return selectsOnlyAsValues(expression, selects, true);
}

std::deque<ExpandedEdge> Compiler::expandSelect(const TIRNA::edge_t& edge, std::uint64_t factor)
{
    const TIRNA::frame_t& selects = edge.select;
    std::vector<ValueRange> ranges;
    std::vector<TIRNA::symbol_t> symbols;
    // Every combination is an edge of its own, made before any is used: too many are refused
    // at the select that brings them past the limit, before the first is made. A process
    // spawned while the model runs counts its edges alone.
    const std::uint64_t room =
        dynamicMode ? largestSelectEdges : largestSelectEdges - std::min(largestSelectEdges, selectEdgeCount);
    std::uint64_t combinations = factor;
    for (std::uint32_t j = 0; j < selects.getSize(); ++j) {
        const TIRNA::symbol_t symbol = selects[static_cast<std::int32_t>(j)];
        const auto [lower, upper] = symbol.getType().getRange();
        // The select's place in its label: from its range's first bound to its last.
        const TIRNA::position_t place(lower.getPosition().start, upper.getPosition().end);
        const std::int32_t high = evaluateConstant(upper);
        ranges.push_back({evaluateConstant(lower), high});
        symbols.push_back(symbol);
        const ValueRange& range = ranges.back();
        const std::uint64_t values =
            range.upper < range.lower ? 0 : static_cast<std::uint64_t>(std::int64_t{range.upper} - range.lower + 1);
        if (values != 0 && combinations > room / values)
            throw CompileError("Select range too large: the selects of a model make at most " +
                                   std::to_string(largestSelectEdges) + " edges in all",
                               place);
        combinations *= values;
    }
    if (!dynamicMode && selects.getSize() > 0)
        selectEdgeCount += combinations;
    // Which parts name which select, found once: most parts of an edge name none, and every
    // combination would walk them again. Substituting one select leaves the others' names.
    constexpr std::size_t partCount = 4;
    const auto partsOf = [](TIRNA::edge_t& e) -> std::array<expression_t*, partCount> {
        return {&e.guard, &e.assign, &e.sync, &e.prob};
    };
    const std::array<const expression_t*, partCount> original{&edge.guard, &edge.assign, &edge.sync, &edge.prob};
    std::vector<std::array<bool, partCount>> named(symbols.size());
    for (std::size_t j = 0; j < symbols.size(); ++j)
        for (std::size_t k = 0; k < partCount; ++k)
            named[j][k] = mentions(*original[k], symbols[j]);

    std::deque<ExpandedEdge> expanded;
    forEachSelectCombination(ranges, [&](const std::vector<std::int32_t>& values) {
        ExpandedEdge& copy = expanded.emplace_back(ExpandedEdge{edge, values});
        const std::array<expression_t*, partCount> parts = partsOf(copy.edge);
        for (std::size_t j = 0; j < symbols.size(); ++j)
            for (std::size_t k = 0; k < partCount; ++k)
                if (named[j][k])
                    *parts[k] = substituteConstant(*parts[k], symbols[j], values[j]);
    });
    return expanded;
}

void Compiler::markIODeclarations(std::list<TIRNA::iodecl_t>& declarations)
{
    for (const TIRNA::iodecl_t& declaration : declarations) {
        std::string name = declaration.instanceName;
        if (!declaration.param.empty()) {
            name += "(";
            for (std::size_t i = 0; i < declaration.param.size(); ++i)
                name += (i == 0 ? "" : ",") + std::to_string(evaluateConstant(declaration.param[i]));
            name += ")";
        }
        Process* process = nullptr;
        for (const auto& candidate : system->processes)
            if (candidate->name == name) {
                process = candidate.get();
                break;
            }
        if (process == nullptr)
            continue;
        auto channelOf = [&](const expression_t& channel) { return static_cast<std::uint32_t>(evaluateConstant(channel)); };
        for (const expression_t& channel : declaration.inputs)
            process->markIoChannelA(*system, channelOf(channel));
        for (const expression_t& channel : declaration.outputs)
            process->markIoChannelB(*system, channelOf(channel));
        for (const expression_t& channel : declaration.csp)
            process->markCspChannel(*system, channelOf(channel));
    }
}
