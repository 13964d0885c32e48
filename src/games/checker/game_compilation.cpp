// Compilation of the control queries into the entry layout the game pipelines, the learner
// and the strategy files read by position: entry 0 the losing predicate (the constant 0 when
// there is none), entry 1 the winning predicate (0 for pure safety); queries under partial
// observation put their observations first; time-optimal queries add the time bound (entry
// 2, 268435455 when there is none) and its per-state offset (entry 3); learning queries add
// their run bound and features; strategy files their name and feature lists.

#include "games/checker/molv_model_checker.h"

#include "base/exceptions.h"
#include "model/expressions/expression.h"
#include "model/system/system.h"
#include "tirna/document/typeexception.h"
#include "tirna/language/kinds.h"
#include "verifier/abstract_job.h"
#include "verifier/checker/run_time_services.h"

namespace molv {

namespace {

constexpr std::int32_t NO_TIME_BOUND = 268435455;
constexpr const char* clockInTimeBound = "$No_clock_constraints_allowed_in_control_t*_expressions";

}  // namespace

// Fills the job's expression list for one query. The list is cleared before the type is looked at,
// since entries are read by position and leftovers would shift them. Types outside the control
// range go to the base class; the others need a compiled model, because compileGame dereferences
// the compiler.
void MolvModelChecker::compileProperty(const std::shared_ptr<AbstractJob>& job)
{
    job->clearQueryExpressions();
    const std::uint32_t type = job->property.type;
    if (type < PROPERTY_CONTROL_FIRST || type > PROPERTY_CONTROL_LAST) {
        ModelChecker::compileProperty(job);
        return;
    }
    if (getCompiler() == nullptr || !isCompiled())
        throw RuntimeException("System requested when not initialized");
    compileGame(*job);
}

// Appends one predicate entry, pairing the source expression with its compiled form. With
// `negate`, a condition that must hold becomes a losing predicate: for a condition "p", the entry
// is "not p" and is true exactly where the condition is broken.
void MolvModelChecker::addPredicate(AbstractJob& job, const TIRNA::expression_t& source, bool negate)
{
    const std::shared_ptr<Expression> deadlock = checker_services::makeDeadlockPredicate(getRegistry(), *getSystem());
    if (!negate) {
        job.addExpression(source, getCompiler()->makeZonePredicate(source, deadlock));
        return;
    }
    // The negation is built on the source expression and then compiled, so the recorded text and
    // the compiled predicate say the same.
    const TIRNA::expression_t negation =
        TIRNA::expression_t::createUnary(TIRNA::NOT, source, TIRNA::position_t(), source.getType());
    job.addExpression(negation, getCompiler()->makeZonePredicate(negation, deadlock));
}

void MolvModelChecker::addConstant(AbstractJob& job, std::int32_t value)
{
    job.addExpression(TIRNA::expression_t::createConstant(value), std::make_shared<Constant>(value));
}

void MolvModelChecker::addClockFreePredicate(AbstractJob& job, const TIRNA::expression_t& source)
{
    // A clock or another value that is no predicate (control_t*(2, x)) is refused as such
    // before it is compiled as a zone predicate, which it cannot be.
    if (!source.getType().isIntegral() && !source.getType().is(TIRNA::CONSTRAINT) &&
        !source.getType().is(TIRNA::INVARIANT) && !source.getType().is(TIRNA::GUARD))
        throw TIRNA::TypeException(clockInTimeBound);
    addPredicate(job, source, false);
    // An accepted type can still compile to a predicate that is not trivial, which shows only now.
    // The refused entry is already in the job; the clear at the start of the next compilation
    // removes it.
    if (!job.lastExpression()->isTrivial())
        throw TIRNA::TypeException(clockInTimeBound);
}

// Adds one entry per observation, so the predicates after them move by the list's size: with three
// observations the losing predicate is entry 3 and the winning one entry 4.
void MolvModelChecker::addObservations(AbstractJob& job, const TIRNA::expression_t& list)
{
    for (std::uint32_t i = 0; i < list.getSize(); ++i)
        addPredicate(job, list[i], false);
}

// The order of the add calls is the layout, whatever the order of the operands in the formula. An
// entry that does not apply gets a constant rather than being left out, so later entries keep
// their positions.
void MolvModelChecker::compileGame(AbstractJob& job)
{
    const TIRNA::expression_t& e = job.property.formula;
    ModelCompiler& compiler = *getCompiler();
    const auto addDouble = [&](const TIRNA::expression_t& source) {
        job.addExpression(source, compiler.makeExpression(source, true));
    };
    switch (static_cast<std::uint32_t>(job.property.type)) {
    case 14:
    case 18:
    case 20:
        addConstant(job, 0);
        addPredicate(job, e[0], false);
        break;
    case 15:
    case 17:
    case 19:
    case 21:
    case 23:
        // The first operand must hold, so its negation is the losing predicate; the second is the
        // goal.
        addPredicate(job, e[0], true);
        addPredicate(job, e[1], false);
        break;
    case 16:
    case 22:
        addPredicate(job, e[0], true);
        addConstant(job, 0);
        break;
    case 24:
    case 25:
        // The predicates sit in the last operand but are added first, to land in entries 0 and 1.
        // The bound and its offset then follow as entries 2 and 3.
        if (job.property.type == 24) {
            addConstant(job, 0);
            addPredicate(job, e[2][0], false);
        } else {
            addPredicate(job, e[2][0], true);
            addPredicate(job, e[2][1], false);
        }
        addClockFreePredicate(job, e[0]);
        addClockFreePredicate(job, e[1]);
        break;
    case 26:
    case 27:
        if (job.property.type == 26) {
            addConstant(job, 0);
            addPredicate(job, e[1][0], false);
        } else {
            addPredicate(job, e[1][0], true);
            addPredicate(job, e[1][1], false);
        }
        // This form has no bound of its own: the constant fills entry 2 so that its one time
        // operand lands in entry 3.
        addConstant(job, NO_TIME_BOUND);
        addClockFreePredicate(job, e[0]);
        break;
    case 28:
    case 29:
        if (job.property.type == 28) {
            addConstant(job, 0);
            addPredicate(job, e[0], false);
        } else {
            addPredicate(job, e[0], true);
            addPredicate(job, e[1], false);
        }
        addConstant(job, NO_TIME_BOUND);
        addConstant(job, 0);
        break;
    case 30:
        addObservations(job, e[0]);
        addConstant(job, 0);
        addPredicate(job, e[1][0], false);
        break;
    case 31:
    case 33:
        addObservations(job, e[0]);
        addPredicate(job, e[1][0], true);
        addPredicate(job, e[1][1], false);
        break;
    case 32:
        addObservations(job, e[0]);
        addPredicate(job, e[1][0], true);
        addConstant(job, 0);
        break;
    case 34:
        // In types 34 and 35 operand 2 is a list of predicates, while in 36 and 37 it is the goal
        // itself. The run bound is compiled after the predicates in all four.
        addPredicate(job, e[2][0], true);
        addPredicate(job, e[2][1], false);
        compileBound(job, 0, 1);
        break;
    case 35:
        addConstant(job, 0);
        addPredicate(job, e[2][0], false);
        compileBound(job, 0, 1);
        break;
    case 36:
    case 37:
        addConstant(job, 0);
        addPredicate(job, e[2], false);
        compileBound(job, 0, 1);
        addDouble(e[3]);
        addDouble(e[4]);
        // The two feature lists are recorded whole, without a compiled form, and their elements
        // follow as one flat run. The list sizes tell where the second list starts: with 2 and 3
        // features, the first two elements belong to `e[5]` and the next three to `e[6]`.
        job.addExpression(e[5], nullptr);
        job.addExpression(e[6], nullptr);
        for (std::uint32_t i = 0; i < e[5].getSize(); ++i)
            addDouble(e[5][i]);
        for (std::uint32_t i = 0; i < e[6].getSize(); ++i)
            addDouble(e[6][i]);
        break;
    case 38:
        job.addExpression(e[0], compiler.makeExpression(e[0], false));
        // Both list operands get an entry even when one is not a list, so the features start at
        // entry 3. An operand that is not a list adds no elements.
        job.addExpression(e[1], nullptr);
        job.addExpression(e[2], nullptr);
        for (const std::uint32_t list : {1u, 2u})
            if (e[list].getType().is(TIRNA::LIST))
                for (std::uint32_t i = 0; i < e[list].getSize(); ++i)
                    addDouble(e[list][i]);
        break;
    case 39:
        job.addExpression(e[0], compiler.makeExpression(e[0], false));
        break;
    default:
        // A type that passes the range check in compileProperty but has no layout here stops as an
        // internal error instead of running with an empty entry list.
        throw Bug("Invalid property type");
    }
}

}  // namespace molv
