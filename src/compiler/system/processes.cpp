// Process instances: a process of the document becomes one run-time Process per combination of
// values of its unbound parameters, with its parameters bound, its local declarations and
// locations compiled, its edges expanded over selects and branch points, and its initial
// location set.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/compiler_switches.h"
#include "model/system/edge.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "vm/program.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// "P" followed by "(v1,v2,...)" when values are bound.
std::string instanceName(const std::string& name, const std::vector<std::int32_t>& values)
{
    if (values.empty())
        return name;
    std::string full = name + "(";
    for (std::size_t i = 0; i < values.size(); ++i)
        full += (i == 0 ? "" : ",") + std::to_string(values[i]);
    return full + ")";
}

EdgePart partOf(const ExpandedEdge& edge) { return EdgePart{edge.edge.nr, edge.selectValues}; }

// A parameter of a process of the system line that names its argument: a reference, or a
// constant of one value, which the process's code reads as that value. It holds nothing in a
// state, so the limit on the model's variables and cells does not count it. A parameter by
// value that is not constant is a variable of each process, and a constant array or record
// a copy of its argument's cells in each: those count. A spawned process is given its
// arguments when it starts, so each of its parameters is a cell of its own.
bool namesItsArgument(const Symbol& member, bool dynamic)
{
    return member.isParameter && !dynamic &&
           (member.isReference || (member.type.isConstant() && member.firstChild == nullptr));
}

// The copies of one template edge in one allocation. A large model makes an edge with a select
// over a range of sixteen values sixteen times; an edge of its own costs the edge, a shared
// count and malloc's word (208 bytes for 184). Each copy is owned through the block, which
// lives as long as any of them. The block never grows: its edges keep their addresses. A lone
// edge keeps its own allocation, which is smaller than a block of one.
class EdgeBlock
{
public:
    explicit EdgeBlock(std::size_t count)
    {
        if (count > 1) {
            edges = std::make_shared<std::vector<Edge>>();
            edges->reserve(count);
        }
    }

    // The edge `made`, moved into the block when there is one with room left (a block that
    // grew would move the edges it holds; one more than counted keeps its own allocation).
    std::shared_ptr<Edge> adopt(std::shared_ptr<Edge> made)
    {
        if (edges == nullptr || edges->size() == edges->capacity())
            return made;
        edges->push_back(std::move(*made));
        return std::shared_ptr<Edge>(edges, &edges->back());
    }

private:
    std::shared_ptr<std::vector<Edge>> edges;
};

// The select variables of a template edge, in the order of the select values of its copies.
std::vector<TIRNA::symbol_t> selectSymbolsOf(const TIRNA::edge_t& edge)
{
    std::vector<TIRNA::symbol_t> symbols;
    for (std::uint32_t j = 0; j < edge.select.getSize(); ++j)
        symbols.push_back(edge.select[static_cast<std::int32_t>(j)]);
    return symbols;
}

// The position of the instance among the processes of the document; -1 when it is none of them.
std::int32_t documentNumberOf(const TIRNA::instance_t& instance, std::list<TIRNA::instance_t>& processes)
{
    std::int32_t number = 0;
    for (const TIRNA::instance_t& process : processes) {
        if (&process == &instance)
            return number;
        ++number;
    }
    return -1;
}

}  // namespace

std::shared_ptr<Process> Compiler::compileProcess(std::string& name, Symbol* process,
                                                  std::vector<std::int32_t>& values, bool dynamic,
                                                  TIRNA::template_t* dynamicTemplate)
{
    assert(process != nullptr && process->data != nullptr);
    process->setOffset(static_cast<std::uint32_t>(nextAddress()));
    auto* instance = static_cast<TIRNA::instance_t*>(process->data);

    if (!dynamic && values.size() < instance->unbound) {
        // One instance per value of the next unbound parameter.
        if (process->upper < process->lower)
            throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", process->type.getPosition());
        scalarsets.pushScope(instance->parameters[static_cast<std::int32_t>(values.size())].getType());
        for (std::int64_t i = process->lower; i <= process->upper; ++i) {
            values.push_back(static_cast<std::int32_t>(i));
            scalarsets.pushElement(static_cast<std::int32_t>(i));
            std::string memberName = name;
            compileProcess(memberName, process->firstChild.get(), values, false);
            scalarsets.popElement();
            values.pop_back();
        }
        scalarsets.popScope();
        currentDynamicProcess = nullptr;
        process->size = static_cast<std::uint32_t>(nextAddress() - process->getOffset());
        return {};
    }

    setScope(process);
    const std::string plainName = name;
    name = instanceName(name, values);
    TIRNA::template_t& templ = dynamic ? *dynamicTemplate : *instance->templ;

    auto compiled = std::make_shared<Process>(templ.locations.size());
    compiled->name = name;
    compiled->templateName = templ.uid.getName();
    if (dynamic) {
        compiled->templateNumber = templ.dynamicIndex;
        compiled->dynamicTemplate = &templ;
        currentDynamicProcess = compiled.get();
        dynamicScopes[compiled.get()] = process;
    }
    system->addProcess(compiled, dynamic);

    // The expression that yields the process's current location.
    const std::size_t entry = program->markLabel();
    program->emit(Program::noPosition, Opcode::LoadL, static_cast<std::int64_t>(compiled->index));
    program->emit(Program::noPosition, Opcode::Halt);
    compiled->locationExpression = program->makeExpression(static_cast<std::int32_t>(entry), IndexIntervalSet{}, IndexIntervalSet{});
    if (dynamic) {
        compiled->documentIndex = -1;
        compiled->priority = ~std::uint32_t{0};
    } else {
        compiled->documentIndex = documentNumberOf(*instance, document->getProcesses());
        compiled->priority = static_cast<std::uint32_t>(document->getProcPriority(plainName.c_str()));
    }

    bindParameterValues(*instance, values);
    compileMembers(*compiled, *process, name + ".", dynamic);
    compileEdges(*compiled, templ);

    // A document the type checker rejected for a missing initial location may still be
    // compiled (the session compiles the held document again when options change).
    const auto* initial =
        templ.init.empty() ? nullptr : static_cast<const TIRNA::location_t*>(templ.init.getDataConst());
    if (initial == nullptr)
        throw Bug("Template %s has no initial location", compiled->templateName.c_str());
    compiled->initialLocation = compiled->locations.at(static_cast<std::size_t>(initial->nr));
    if (compilerSwitches().layoutDump) {
        const Symbol* initialEntry = scope->resolve(templ.init);
        layoutSections().initialLocations.push_back(
            initialEntry != nullptr ? static_cast<std::int32_t>(initialEntry->getOffset()) : -1);
    }

    setScope(process->parent != nullptr ? process->parent : rootScope.get());
    scalarsets.addLocation(system->processCount() - 1);
    currentDynamicProcess = nullptr;
    process->size = static_cast<std::uint32_t>(nextAddress() - process->getOffset());
    return compiled;
}

void Compiler::bindParameterValues(TIRNA::instance_t& instance, const std::vector<std::int32_t>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        Symbol* parameter = scope->resolve(instance.parameters[static_cast<std::int32_t>(i)]);
        if (parameter == nullptr)
            throw Bug("Unbound parameter %zu of %s", i, instance.uid.getName().c_str());
        parameter->value = parameter->isReference ? TIRNA::expression_t::createVarIndex(values[i])
                                                  : TIRNA::expression_t::createConstant(values[i]);
    }
}

void Compiler::compileMembers(Process& compiled, Symbol& process, const std::string& prefix, bool dynamic)
{
    // Parameters first, then the local declarations (locations included).
    for (Symbol* member = process.firstChild.get(); member != nullptr; member = member->nextSibling.get()) {
        computeLayout(*member);
        if (!namesItsArgument(*member, dynamic))
            checkDeclarationFits(*member);
        if (member->isParameter)
            compiled.arguments.push_back({member->value.empty() ? "" : member->value.toString(), member->name});
        evaluateInitialiser(*member);
        compileDeclaration(&compiled, prefix, *member, dynamic);
        if (initialValueCount() != 0 && member->hasValue)
            throw CompileError("$Incomplete_initialiser", member->type.getPosition());
    }
}

// Lets the copies of one edge share the read and write sets of the parts they have in common,
// and, when there are enough copies for it to pay, repeat the code of those parts (see
// edge_copies.h); forgets both when the copies are done (the next edge, process or scope may
// give the same expression other sets and other code).
class EdgeCopyAnalyses
{
public:
    EdgeCopyAnalyses(Compiler& compiler, const TIRNA::edge_t& edge, const std::deque<ExpandedEdge>& copies)
        : compiler(compiler)
    {
        compiler.forgetEdgeCopyAnalyses();
        compiler.edgeCopyChannels.clear();
        compiler.edgeCopyClockValueReads.clear();
        compiler.analysisKeys.clear();
        compiler.reuseEdgeCopyAnalyses = true;
        if (copies.size() >= 2 && !compiler.dynamicMode) {
            const std::vector<TIRNA::symbol_t> selects = selectSymbolsOf(edge);
            const TIRNA::edge_t& copy = copies.front().edge;
            for (std::size_t k = 0; k < partCount; ++k) {
                const TIRNA::expression_t& part = *partsOf(edge)[k];
                if (!part.empty() && !(part == *partsOf(copy)[k]) && namesSelectsOnlyAsValues(part, selects))
                    valueOnlyParts.push_back(k);
            }
            templateEdge = &edge;
        }
        compiler.edgeCopySources.clear();
        compiler.edgeCopyParts.clear();
        compiler.clockConstraintCopies.clear();
        compiler.clockComparisonCopies.clear();
        // Two copies are recorded before any is repeated.
        if (copies.size() < 3 || compiler.dynamicMode)
            return;
        compiler.repeatingEdgeCopies = true;
        const TIRNA::edge_t& copy = copies.front().edge;
        for (const auto& [part, copied] : {std::pair{&edge.guard, &copy.guard}, std::pair{&edge.assign, &copy.assign},
                                           std::pair{&edge.sync, &copy.sync}, std::pair{&edge.prob, &copy.prob}})
            if (!part->empty() && *part == *copied)  // the same expression: it names no select
                compiler.edgeCopySources.push_back(*part);
    }
    ~EdgeCopyAnalyses()
    {
        compiler.reuseEdgeCopyAnalyses = false;
        compiler.forgetEdgeCopyAnalyses();
        compiler.edgeCopyChannels.clear();
        compiler.edgeCopyClockValueReads.clear();
        compiler.analysisKeys.clear();
        compiler.edgeCopySources.clear();
        compiler.edgeCopyParts.clear();
        compiler.repeatingEdgeCopies = false;
        compiler.clockConstraintCopies.clear();
        compiler.clockComparisonCopies.clear();
    }
    EdgeCopyAnalyses(const EdgeCopyAnalyses&) = delete;
    EdgeCopyAnalyses& operator=(const EdgeCopyAnalyses&) = delete;

    // Keeps the analyses of the copy's parts that name their selects only as values under
    // the template's parts.
    void compiling(const TIRNA::edge_t& copy) const
    {
        compiler.analysisKeys.clear();
        for (const std::size_t k : valueOnlyParts)
            compiler.analysisKeys.emplace_back(*partsOf(copy)[k], *partsOf(*templateEdge)[k]);
    }

private:
    static constexpr std::size_t partCount = 4;
    static std::array<const TIRNA::expression_t*, partCount> partsOf(const TIRNA::edge_t& edge)
    {
        return {&edge.guard, &edge.assign, &edge.sync, &edge.prob};
    }

    Compiler& compiler;
    const TIRNA::edge_t* templateEdge = nullptr;
    std::vector<std::size_t> valueOnlyParts;
};

void Compiler::compileEdges(Process& compiled, TIRNA::template_t& templ)
{
    std::vector<std::shared_ptr<Edge>> edges;
    for (TIRNA::edge_t& edge : templ.edges) {
        if (edge.src == nullptr)  // an edge out of a branch point comes with the edge into it
            continue;
        std::deque<ExpandedEdge> expanded = expandSelect(edge);
        if (edge.dstb == nullptr) {
            const EdgeCopyAnalyses reuse(*this, edge, expanded);
            // The copies print the template edge's texts with their own select values.
            const auto texts = std::make_shared<const EdgeTexts>(
                EdgeTexts{edge.guard, edge.sync, edge.assign, edge.prob, selectSymbolsOf(edge)});
            EdgeBlock block(expanded.size());
            for (ExpandedEdge& record : expanded) {
                reuse.compiling(record.edge);
                std::shared_ptr<Edge> made = block.adopt(makeEdge(compiled, record.edge, texts));
                made->parts.push_front(partOf(record));
                made->branchGroup = 0;
                edges.push_back(std::move(made));
            }
            continue;
        }
        for (TIRNA::edge_t& branch : templ.edges) {
            if (branch.srcb != edge.dstb)
                continue;
            const std::deque<ExpandedEdge> branches = expandSelect(branch, std::max<std::size_t>(expanded.size(), 1));
            for (const ExpandedEdge& into : expanded)
                for (const ExpandedEdge& out : branches) {
                    std::shared_ptr<Edge> made = makeBranchEdge(compiled, into.edge, out.edge);
                    made->parts.push_front(partOf(into));
                    made->parts.push_front(partOf(out));
                    made->branchGroup = static_cast<std::uint32_t>(edge.nr + 1);
                    edges.push_back(std::move(made));
                }
        }
    }
    compiled.setEdges(edges);
}
