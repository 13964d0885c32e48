// Query compilation: the query's formula becomes run-time expressions of the compiled
// System, appended to the job's list in the order the search stages fetch them (entry 0 is
// the search condition), together with the job's bounds, counts and the sup/inf slots.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "model/expressions/clock_constraints.h"
#include "model/expressions/evaluation_error.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "tirna/language/kinds.h"
#include "verifier/checker/model_checker.h"
#include "verifier/checker/run_time_services.h"
#include "verifier/simulation_job.h"

#include <algorithm>
#include <climits>
#include <iomanip>
#include <sstream>

namespace {

constexpr std::int32_t BOX_OPERATOR = 110;
constexpr std::int32_t UNBOUNDED = 0x7ffffffe;
constexpr std::int32_t AT_MOST_ZERO = 1;

// The error of a bound or run count that cannot be used; `where` is the offending text's
// expression (its position when `positioned`).
[[noreturn]] void invalidBound(const TIRNA::expression_t& text, bool positioned)
{
    std::ostringstream message;
    message << "Invalid_bound_value: " << text.toString() << '\n';
    const TIRNA::position_t position = positioned ? text.getPosition() : TIRNA::position_t(0, INT_MAX);
    throw CannotEvaluateExpression(message.str(), position, "", -1);
}

// Bounds and run counts are whole numbers: evaluated as an integer a fraction would be read
// wrongly (a step bound of 2.5 as 0), so it is refused like any bound that cannot be used.
bool isWholeNumber(const TIRNA::expression_t& value) { return value.getType().isIntegral(); }

// Every bound, of steps or of time, may be 0: a run of 0 steps is the initial state, a run of
// 0 time units the initial instant (what happens before time passes belongs to it, as a move at
// the bound of any run does).
bool acceptableBound(std::int32_t, std::int32_t value) { return value >= 0; }

bool isClockType(const TIRNA::expression_t& expression) { return expression.getType().is(TIRNA::CLOCK); }

// The reply to a simulation holds a curve per recorded run and observed value; the runs are
// kept until the reply is written. More than this many curves are refused at once, at the run
// count, rather than recorded until the memory runs out.
constexpr double maximumSimulationCurves = 100000;

void refuseTooManyCurves(const SimulationJob& simulation, const TIRNA::expression_t& runCount)
{
    const std::uint64_t recorded = simulation.filterGiven && simulation.acceptedRuns != 0
                                       ? std::min(simulation.runs, simulation.acceptedRuns)
                                       : simulation.runs;
    const double curves = static_cast<double>(recorded) * static_cast<double>(simulation.series.size());
    if (curves <= maximumSimulationCurves)
        return;
    std::ostringstream message;
    message << "A simulation draws at most " << maximumSimulationCurves
            << " curves, one per run and value: this one would draw " << std::fixed << std::setprecision(0) << curves;
    throw CannotEvaluateExpression(message.str(), runCount.getPosition(), "", -1);
}

}  // namespace

void ModelChecker::compileProperty(const std::shared_ptr<AbstractJob>& target)
{
    if (compiler == nullptr || system == nullptr)
        throw RuntimeException("System requested when not initialized");
    AbstractJob& query = *target;
    ModelCompiler& compile = *compiler;
    const std::shared_ptr<Expression> deadlock = checker_services::makeDeadlockPredicate(registry, *system);
    query.clearQueryExpressions();
    const TIRNA::expression_t& formula = query.property.formula;
    const auto predicate = [&](const TIRNA::expression_t& e) { return compile.makeZonePredicate(e, deadlock); };
    const auto add = [&](const TIRNA::expression_t& e, std::shared_ptr<Expression> compiled) {
        query.addExpression(e, std::move(compiled));
    };

    switch (query.property.type) {
    case PROPERTY_AG:
    case PROPERTY_AF:
        add(formula[0], negation(predicate(formula[0])));
        break;
    case PROPERTY_EF:
    case PROPERTY_EG:
        add(formula[0], predicate(formula[0]));
        break;
    case PROPERTY_OBSERVER:
        if (formula.getKind() != 126)
            break;
        [[fallthrough]];
    case PROPERTY_LEADSTO:
        add(formula[0], predicate(formula[0]));
        add(formula[1], negation(predicate(formula[1])));
        break;
    case PROPERTY_PROBA_BOX_THRESHOLD:
    case PROPERTY_PROBA_DIAMOND_THRESHOLD: {
        const auto condition = predicate(formula[2]);
        add(formula[2], query.property.type == PROPERTY_PROBA_BOX_THRESHOLD ? negation(condition) : condition);
        query.probability = formula[3].getDoubleValue();
        compileBound(query, 0, 1);
        break;
    }
    case PROPERTY_PROBA_BOX_ESTIMATE:
    case PROPERTY_PROBA_DIAMOND_ESTIMATE: {
        const auto condition = predicate(formula[3]);
        add(formula[3], query.property.type == PROPERTY_PROBA_BOX_ESTIMATE ? negation(condition) : condition);
        add(formula[1], negation(predicate(formula[1])));
        query.probability = -1;
        compileBound(query, 0, 2);
        break;
    }
    case PROPERTY_PROBA_COMPARE: {
        for (std::uint32_t side : {2u, 6u}) {
            const auto value = compile.makeExpression(formula[side + 1], false);
            add(formula[side + 1], formula[side].getValue() == BOX_OPERATOR ? negation(value) : value);
        }
        query.firstPathOperator = formula[2].getValue();
        query.secondPathOperator = formula[6].getValue();
        compileBound(query, 0, 1);
        const TIRNA::expression_t& kind = formula[4];
        if (!isWholeNumber(formula[5]))
            invalidBound(formula[5], true);
        const std::int32_t value = formula[5].getValue();
        query.secondBoundValue = value;
        if (kind.getKind() == TIRNA::CONSTANT) {
            if (!acceptableBound(kind.getValue(), value))
                invalidBound(kind, true);
            query.secondBoundKind = kind.getValue() == 0 ? 0 : 1;
        } else {
            query.secondBoundKind = 2;
            add(kind, compile.makeExpression(kind, false));
        }
        break;
    }
    case PROPERTY_PROBA_EXPECTED: {
        if (!isWholeNumber(formula[2]))
            invalidBound(formula[2], true);
        query.runs = compile.evaluateConstant(formula[2]);
        if (query.runs <= 0)
            invalidBound(formula[2], true);
        // Only a clock itself is read through its index: a clock plus or minus an integer has
        // a clock's type but a value of its own.
        query.boundIsClock = isClockReference(formula[3]);
        add(formula[3], compile.makeExpression(formula[3], !query.boundIsClock));
        query.maximise = compile.evaluateConstant(formula[4]);
        compileBound(query, 0, 1);
        break;
    }
    case PROPERTY_SIMULATE:
    case PROPERTY_SIMULATE_FILTERED: {
        SimulationJob& simulation = *query.simulation->shared_from_this();
        simulation.runs = static_cast<std::uint64_t>(formula[0].getValue());
        compileBound(query, 1, 2);
        std::uint32_t n = formula.getSize();
        if (query.property.type == PROPERTY_SIMULATE_FILTERED) {
            simulation.filter = compile.makeZonePredicate(formula[n - 2], nullptr);
            simulation.filterGiven = true;
            simulation.acceptedRuns = static_cast<std::uint64_t>(formula[n - 1].getValue());
            n -= 2;
        }
        system->compileFlag = false;
        for (std::uint32_t i = 3; i < n; ++i) {
            const TIRNA::expression_t& observed = formula[i];
            const std::string name = observed.toString();
            const TIRNA::type_t type = observed.getType();
            if (observed.getKind() != TIRNA::FOREACH_DYNAMIC && (type.isGuard() || type.isInvariant())) {
                simulation.series.emplace_back(
                    name, std::make_shared<ValueClockExpr>(compile.makeZonePredicate(observed, nullptr)),
                    isClockType(observed));
            } else if (type.is(TIRNA::ARRAY) || type.is(TIRNA::RECORD)) {
                const auto isMember = [&name](const std::string& member) {
                    return member.size() > name.size() && member.compare(0, name.size(), name) == 0 &&
                           (member[name.size()] == '.' || member[name.size()] == '[');
                };
                system->variables.forEachSegment(
                    [&](const std::shared_ptr<Variable>& variable) {
                        if (isMember(variable->getName()))
                            simulation.series.emplace_back(variable->getName(), variable,
                                                           dynamic_cast<ClockVariable*>(variable.get()) != nullptr);
                    },
                    [&](const StateArray& array) {
                        for (std::uint32_t cell = 0; cell < array.size(); ++cell)
                            if (std::string member = array.cellName(cell); isMember(member))
                                simulation.series.emplace_back(std::move(member), array.cellHandle(cell), false);
                    });
            } else {
                simulation.series.emplace_back(name, compile.makeExpression(observed, true), isClockType(observed));
            }
        }
        system->queryFlag = system->compileFlag;
        refuseTooManyCurves(simulation, formula[0]);
        break;
    }
    case PROPERTY_MITL:
        add(formula[0], compile.makeMitlFormula(formula[0]));
        break;
    case PROPERTY_SUP:
    case PROPERTY_INF:
        compileSupInf(query, deadlock);
        break;
    default:
        throw Bug("Invalid property type");
    }
}

void ModelChecker::compileBound(AbstractJob& query, std::uint32_t kindOperand, std::uint32_t valueOperand)
{
    const TIRNA::expression_t& formula = query.property.formula;
    const TIRNA::expression_t& kind = formula[kindOperand];
    if (!isWholeNumber(formula[valueOperand]))
        invalidBound(formula, false);
    const std::int32_t value = compiler->evaluateConstant(formula[valueOperand]);
    if (kind.getKind() == TIRNA::CONSTANT) {
        if (!acceptableBound(kind.getValue(), value))
            invalidBound(formula, false);
        query.boundValue = value;
        query.boundKind = kind.getValue() == 0 ? 0 : 1;
    } else {
        query.boundValue = value;
        query.boundKind = 2;
        query.addExpression(kind, compiler->makeExpression(kind, false));
    }
}

void ModelChecker::compileSupInf(AbstractJob& query, const std::shared_ptr<Expression>&)
{
    const TIRNA::expression_t& formula = query.property.formula;
    query.addExpression(formula[0], compiler->makeZonePredicate(formula[0], nullptr));
    const TIRNA::expression_t& observed = formula[1];
    supInfValues.assign(observed.getSize(), SupInfValue{});
    const bool sup = query.property.type == PROPERTY_SUP;
    for (std::uint32_t i = 0; i < observed.getSize(); ++i) {
        const TIRNA::expression_t& element = observed[i];
        if (isClockType(element)) {
            supInfValues[i] = {false, UNBOUNDED, AT_MOST_ZERO};
            query.addExpression(element, sup ? compiler->makeClockSup(element) : compiler->makeClockInf(element));
        } else {
            const auto [lower, upper] = compiler->getRange(element);
            supInfValues[i] = {false, upper, lower};
            query.addExpression(element, compiler->makeExpression(element, false));
        }
    }
}
