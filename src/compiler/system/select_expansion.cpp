// Select expansion and input/output declarations: an edge with selects becomes one plain edge
// per combination of select values, and the channels of each input/output declaration are
// marked in the process it names.

#include "compiler/system/select_expansion.h"

#include "compiler/compiler.h"
#include "model/system/process.h"
#include "model/system/system.h"

#include <string>

using TIRNA::expression_t;

std::deque<ExpandedEdge> Compiler::expandSelect(const TIRNA::edge_t& edge)
{
    const TIRNA::frame_t& selects = edge.select;
    std::vector<ValueRange> ranges;
    std::vector<TIRNA::symbol_t> symbols;
    for (std::uint32_t j = 0; j < selects.getSize(); ++j) {
        const TIRNA::symbol_t symbol = selects[static_cast<std::int32_t>(j)];
        const auto [lower, upper] = symbol.getType().getRange();
        const std::int32_t high = evaluateConstant(upper);
        ranges.push_back({evaluateConstant(lower), high});
        symbols.push_back(symbol);
    }
    std::deque<ExpandedEdge> expanded;
    forEachSelectCombination(ranges, [&](const std::vector<std::int32_t>& values) {
        ExpandedEdge& copy = expanded.emplace_back(ExpandedEdge{edge, values});
        for (std::size_t j = 0; j < symbols.size(); ++j)
            for (expression_t* part : {&copy.edge.guard, &copy.edge.assign, &copy.edge.sync, &copy.edge.prob})
                *part = substituteConstant(*part, symbols[j], values[j]);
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
