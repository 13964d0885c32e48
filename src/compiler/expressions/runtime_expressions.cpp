// Run-time expressions: model expressions become `Expression` objects of the run-time model,
// backed by byte code (values, data predicates, updates) or built from structured parts
// (foreach and sums over spawned processes, suprema and infima of clocks).

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/compiler_switches.h"
#include "model/expressions/clock_constraints.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "vm/program.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <limits>

using TIRNA::expression_t;

IndexRanges indexRangesOf(const IndexIntervalSet& set)
{
    // Indices above the int32 range cannot name a variable; an open-ended interval is cut
    // there instead of being dropped.
    constexpr std::uint32_t top = std::numeric_limits<std::int32_t>::max();
    IndexRanges ranges;
    ranges.reserve(set.size());
    for (const auto& interval : set)
        if (interval.lo <= top)
            ranges.emplace_back(static_cast<std::int32_t>(interval.lo),
                                static_cast<std::int32_t>(std::min(interval.hi, top)));
    return ranges;
}

namespace {

// The indexes of the set that can name a variable (the int32 range), as `indexRangesOf`
// keeps them; the set itself when all can.
IndexIntervalSet variableIndexesOf(IndexIntervalSet set)
{
    constexpr std::uint32_t top = std::numeric_limits<std::int32_t>::max();
    if (set.empty() || set[set.size() - 1].hi <= top)
        return set;
    IndexIntervalSet named;
    for (const auto& interval : set)
        if (interval.lo <= top)
            named.insert(interval.lo, std::min(interval.hi, top));
    return named;
}

}  // namespace

std::shared_ptr<Expression> Compiler::finishExpression(std::size_t entry, const expression_t& source,
                                                       ReadsAndWrites& sets)
{
    if (compilerSwitches().layoutDump) {
        std::ostringstream& out = layoutSections().expressions;
        out << entry << ":";
        printIndexList(out, sets.reads);
        out << ":";
        printIndexList(out, sets.writes);
        out << ":" << source.toString() << "\n";
    }
    // The sets go into the program's table once; outside the copies of an edge nothing asks
    // for them again, so they are moved there rather than copied.
    return program->makeExpression(static_cast<std::int32_t>(entry), [&] {
        if (sets.sharedReads == nullptr) {
            const bool kept = reuseEdgeCopyAnalyses;
            sets.sharedReads = &program->sharedIndexSet(variableIndexesOf(kept ? sets.reads : std::move(sets.reads)));
            sets.sharedWrites =
                &program->sharedIndexSet(variableIndexesOf(kept ? sets.writes : std::move(sets.writes)));
        }
        return std::pair{sets.sharedReads, sets.sharedWrites};
    });
}

Variable* Compiler::addLoopVariable(const char* name, std::int32_t initial)
{
    Variable* variable = system->addStateMetaVariable(name, -1, INT_MAX, initial).get();
    variable->setInternal(true);
    return variable;
}

TIRNA::template_t& Compiler::dynamicTemplateNamed(const expression_t& name)
{
    TIRNA::template_t* templ = document->getDynamicTemplate(name.getSymbol().getName());
    if (templ == nullptr)
        throw Bug("temp should not be nullptr at this time");
    return *templ;
}

void Compiler::pushDynamicBinding(const expression_t& bound, Variable* loopVariable, TIRNA::template_t& templ)
{
    dynamicBindings[bound.getSymbol().getName()].push_back({loopVariable, &templ});
}

void Compiler::popDynamicBinding(const expression_t& bound)
{
    const auto found = dynamicBindings.find(bound.getSymbol().getName());
    assert(found != dynamicBindings.end());
    found->second.pop_back();
    if (found->second.empty())
        dynamicBindings.erase(found);
}

namespace {

// A body that is a condition (a guard or invariant, which may compare clocks) rather than a
// value: a sum counts the instances where it holds.
bool constraintBody(const expression_t& body)
{
    return body.getType().isGuard() || body.getType().isInvariant();
}

}  // namespace

std::shared_ptr<Expression> Compiler::makeExpression(const expression_t& e, bool doubleMode)
{
    const std::size_t entry = program->markLabel();
    std::shared_ptr<Expression> result;
    const std::int32_t kind = e.getKind();
    if (kind == TIRNA::FOREACH_DYNAMIC || kind == TIRNA::SUM_DYNAMIC) {
        const bool foreach = kind == TIRNA::FOREACH_DYNAMIC;
        Variable* loopVariable = addLoopVariable(foreach ? "FOREACH" : "SUM", -1);
        TIRNA::template_t& templ = dynamicTemplateNamed(e.get(1));
        pushDynamicBinding(e.get(0), loopVariable, templ);
        const expression_t& body = e.get(2);
        std::shared_ptr<Expression> compiled;
        if (foreach ? constraintBody(body) : constraintBody(body) || body.getType().isIntegral())
            compiled = std::make_shared<ValueClockExpr>(makeZonePredicate(body, {}));
        else
            compiled = makeExpression(body, true);
        popDynamicBinding(e.get(0));
        if (foreach) {
            result = std::make_shared<ForeachExpr>(body.toString(), loopVariable, templ.dynamicIndex, compiled);
        } else {
            result = std::make_shared<DynamicSumExpression>(compiled, loopVariable, templ.dynamicIndex);
            result->setDoubleValued(true);
        }
    } else if (kind == TIRNA::CONSTANT && !doubleMode && e.getType().isIntegral() && !compilerSwitches().layoutDump) {
        result = emitIntegerConstant(e.getValue(), e.getPosition());
    } else {
        compilePart(e, doubleMode ? PartMode::Double : PartMode::Value);
        result = finishExpression(entry, e, readsAndWrites(e, false));
        if (e.getType().is(TIRNA::SUM_DYNAMIC_TYPE))
            result->setDoubleValued(true);
    }
    result->setPosition(e.getPosition());
    return result;
}

std::shared_ptr<Expression> Compiler::emitIntegerConstant(std::int32_t value, const TIRNA::position_t& position)
{
    // An integer constant (the weight and the synchronisation of most edges, the bounds of
    // clock constraints) reads and writes nothing: its code is the push and halt that
    // compiling it emits, which the program answers with its shared constant.
    program->emitPushAndHalt(position, value);
    return Program::constantExpression(value);
}

std::shared_ptr<Expression> Compiler::makeUpdateExpression(const expression_t& e)
{
    const std::size_t entry = program->markLabel();
    compilePart(e, PartMode::Update);
    return finishExpression(entry, e, readsAndWrites(e, true));
}

const expression_t& Compiler::analysisKeyOf(const expression_t& source) const
{
    for (const auto& [part, templatePart] : analysisKeys)
        if (part == source)
            return templatePart;
    return source;
}

Compiler::ReadsAndWrites& Compiler::readsAndWrites(const expression_t& source, bool update)
{
    const expression_t& key = reuseEdgeCopyAnalyses && recording == nullptr ? analysisKeyOf(source) : source;
    const bool keptUnderTemplate = !(key == source);
    if (reuseEdgeCopyAnalyses && !key.empty()) {
        if (const auto found = edgeCopyAnalysisIndex.find({key, update}); found != edgeCopyAnalysisIndex.end()) {
            ReadsAndWrites& known = edgeCopyAnalyses[found->second];
            if (keptUnderTemplate)
                program->repeatStackGrowth(known.growth);
            return known;
        }
    }
    ReadsAndWrites sets{key, update, {}, {}};
    const auto analyse = [&] {
        if (!update)
            sets.reads = analyser->getPossibleIndices(source);
        analyser->collectPossibleReads(source, sets.reads);
        analyser->collectPossibleWrites(source, sets.writes);
        return true;
    };
    if (keptUnderTemplate)
        loggingGrowth(sets.growth, analyse);
    else
        analyse();
    // Without reuse the list holds the newest sets only.
    if (!reuseEdgeCopyAnalyses)
        forgetEdgeCopyAnalyses();
    else if (!key.empty())
        edgeCopyAnalysisIndex.emplace(std::pair{key, update}, edgeCopyAnalyses.size());
    edgeCopyAnalyses.push_back(std::move(sets));
    return edgeCopyAnalyses.back();
}

std::shared_ptr<Expression> Compiler::makeClockSup(const expression_t& e)
{
    const IndexIntervalSet clocks = system->clockIndicesOf(analyser->getPossibleIndices(e));
    return std::make_shared<ClockSupExpr>(makeExpression(e, false), indexRangesOf(clocks));
}

std::shared_ptr<Expression> Compiler::makeClockInf(const expression_t& e)
{
    const IndexIntervalSet clocks = system->clockIndicesOf(analyser->getPossibleIndices(e));
    return std::make_shared<ClockInfExpr>(makeExpression(e, false), indexRangesOf(clocks));
}

void Compiler::compileDynamicExpressions(Process& process, TIRNA::template_t& templ)
{
    const std::vector<expression_t> pending = templ.compiledExpressions;
    if (process.memberExpressions.size() >= pending.size())
        return;
    const auto found = dynamicScopes.find(&process);
    if (found == dynamicScopes.end())
        throw Bug("Process %s was not compiled from a dynamic template", process.name.c_str());
    Symbol* processScope = found->second;
    setScope(processScope);
    for (std::size_t k = process.memberExpressions.size(); k < pending.size(); ++k)
        process.memberExpressions.push_back(makeUpdateExpression(pending[k]));
    setScope(processScope->parent != nullptr ? processScope->parent : rootScope.get());
}
