// Operations of the compiler whose code is not written yet. Each raises a clear error
// naming what is missing; an operation moves out of this file into the file of its concern
// when it is written. Those that a plain model may reach without using the feature do
// nothing when there is nothing to compile.

#include "compiler/compiler.h"

#include "base/exceptions.h"

namespace {

[[noreturn]] void notSupportedYet(const char* what)
{
    throw LogicError("%s is not supported yet", what);
}

}  // namespace

ExpressionAnalyser::range_t ExpressionAnalyser::getRange(const TIRNA::expression_t&)
{
    notSupportedYet("Value-range analysis");
}

void Compiler::compileProcess(std::string&, Symbol*, std::vector<std::int32_t>&, bool)
{
    notSupportedYet("Process compilation");
}

void Compiler::compileFunction(Symbol&, bool, const std::string&)
{
    notSupportedYet("Function compilation");
}

const Compiler::indexrange_t& Compiler::getFunctionWrites(const std::string&) const
{
    notSupportedYet("Function effects");
}

const Compiler::indexrange_t& Compiler::getFunctionReads(const std::string&) const
{
    notSupportedYet("Function effects");
}

Symbol* Compiler::compileQuantifier(const TIRNA::expression_t&)
{
    notSupportedYet("Compilation of quantifiers, sums and dynamic processes");
}

void Compiler::compileChannelPriorities()
{
    notSupportedYet("Compilation of priorities");
}

void Compiler::markIODeclarations(std::list<TIRNA::iodecl_t>& declarations)
{
    if (!declarations.empty())
        notSupportedYet("Compilation of input/output declarations");
}

void Compiler::compileProgressMeasures(std::list<TIRNA::progress_t>& measures)
{
    if (!measures.empty())
        notSupportedYet("Compilation of progress measures");
}

void Compiler::compileGanttChart(std::list<TIRNA::gantt_t>& charts)
{
    if (!charts.empty())
        notSupportedYet("Compilation of gantt charts");
}

void Compiler::dumpIfRequested() {}

void Compiler::makeLocation(TIRNA::location_t&, bool, Process&)
{
    notSupportedYet("Compilation of locations");
}

std::shared_ptr<Expression> Compiler::makeZonePredicate(const TIRNA::expression_t&, std::shared_ptr<Expression>)
{
    notSupportedYet("Compilation of zone predicates");
}

std::shared_ptr<Expression> Compiler::makeClockConstraint(const TIRNA::expression_t&)
{
    notSupportedYet("Compilation of clock constraints");
}

std::shared_ptr<Edge> Compiler::makeEdge(Process&, TIRNA::edge_t&)
{
    notSupportedYet("Compilation of edges");
}

std::shared_ptr<Expression> Compiler::makeExpression(const TIRNA::expression_t&, bool)
{
    notSupportedYet("Compilation of run-time expressions");
}

std::shared_ptr<Expression> Compiler::makeUpdateExpression(const TIRNA::expression_t&)
{
    notSupportedYet("Compilation of update expressions");
}

std::shared_ptr<Expression> Compiler::makeClockSup(const TIRNA::expression_t&)
{
    notSupportedYet("Compilation of clock suprema");
}

std::shared_ptr<Expression> Compiler::makeClockInf(const TIRNA::expression_t&)
{
    notSupportedYet("Compilation of clock infima");
}

std::shared_ptr<Expression> Compiler::makeMitlFormula(const TIRNA::expression_t&)
{
    notSupportedYet("Compilation of MITL formulas");
}

void Compiler::spawnProcess(std::int32_t, const std::vector<std::int32_t>&, EvaluationContext&,
                            const TIRNA::position_t&)
{
    notSupportedYet("Spawning of processes");
}

std::int32_t Compiler::visitExprStatement(TIRNA::ExprStatement*)
{
    notSupportedYet("Compilation of statements");
}

std::int32_t Compiler::visitAssertStatement(TIRNA::AssertStatement*)
{
    notSupportedYet("Compilation of statements");
}

std::int32_t Compiler::visitForStatement(TIRNA::ForStatement*)
{
    notSupportedYet("Compilation of statements");
}

std::int32_t Compiler::visitIterationStatement(TIRNA::IterationStatement*)
{
    notSupportedYet("Compilation of statements");
}

std::int32_t Compiler::visitWhileStatement(TIRNA::WhileStatement*)
{
    notSupportedYet("Compilation of statements");
}

std::int32_t Compiler::visitDoWhileStatement(TIRNA::DoWhileStatement*)
{
    notSupportedYet("Compilation of statements");
}

std::int32_t Compiler::visitBlockStatement(TIRNA::BlockStatement*)
{
    notSupportedYet("Compilation of statements");
}

std::int32_t Compiler::visitIfStatement(TIRNA::IfStatement*)
{
    notSupportedYet("Compilation of statements");
}

std::int32_t Compiler::visitReturnStatement(TIRNA::ReturnStatement*)
{
    notSupportedYet("Compilation of statements");
}
