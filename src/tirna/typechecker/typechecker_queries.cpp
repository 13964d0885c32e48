// Expression typing of queries (path formulas, control objectives, statistical queries,
// sup and inf queries, MITL formulas) and of the dynamic-process expressions.

#include "tirna/typechecker/typechecker.h"

namespace TIRNA {

namespace {

type_t formula() { return type_t::createPrimitive(FORMULA); }

bool isPredicate(const expression_t& e) { return hasIntegralType(e) || hasConstraintType(e); }

}  // namespace

// An integer constant is accepted in place of a clock, so callers that need to tell the two apart
// test isIntConstant themselves.
bool TypeChecker::checkBoundVariable(const expression_t& operand)
{
    if (isIntConstant(operand) || hasClockType(operand))
        return true;
    handleError(operand, "$Clock_expected");
    return false;
}

bool TypeChecker::checkComputable(const expression_t& operand)
{
    if (computableAtCompileTime(operand))
        return true;
    handleError(operand, "$Must_be_computable_at_compile_time");
    return false;
}

bool TypeChecker::checkPredicate(const expression_t& operand)
{
    if (isPredicate(operand))
        return true;
    handleError(operand, "$Boolean_expected");
    return false;
}

// The first result is stored and joined last, so a bad variable does not keep the bound from being
// checked and both errors can appear in one pass.
bool TypeChecker::checkTimeBound(const expression_t& variable, const expression_t& bound)
{
    const bool ok = checkBoundVariable(variable);
    return checkComputable(bound) && ok;
}

namespace {

// The end of the probability rules: the last operand check stops the rule; after it a
// failed earlier check answers false without "$Type_error"; else the query is a formula.
std::optional<bool> finishProbability(bool lastCheck, bool earlierChecks, type_t& result)
{
    if (!lastCheck || !earlierChecks)
        return false;
    result = formula();
    return std::nullopt;
}

}  // namespace

// The answer has two channels. In the rules written out here, false means an error has already
// been reported. An empty optional means the outcome lies in result: a type if the rule matched,
// or untouched if operand types or the operand count did not fit, in which case nothing is
// reported here.
std::optional<bool> TypeChecker::typeQuery(expression_t& e, type_t& result)
{
    const kind_t kind = e.getKind();
    const uint32_t size = e.getSize();
    switch (kind) {
    case EF:
    case EG:
    case AF:
    case AG:
    case PMAX:
    case CONTROL:
    case EF_CONTROL:
    case CONTROL_T2:
    case CONTROL_T1:
    case CONTROL_T0:
        // A wrong operand is not reported here; result simply stays as it was.
        if (hasFormulaType(e[0]))
            result = formula();
        return std::nullopt;
    case LEADSTO:
    case A_UNTIL:
    case A_WEAKUNTIL:
    case A_BUCHI:
    case OBSERVER_LOCATION:
        if (hasFormulaType(e[0]) && hasFormulaType(e[1]))
            result = formula();
        return std::nullopt;
    case LIST_CONTROL: {
        const expression_t& list = e[0];
        // The list kind is tested first, and a failure keeps the loop from running over something
        // that is not a list. An empty list passes as long as the second operand has formula type.
        bool ok = list.getKind() == LIST && hasFormulaType(e[1]);
        for (uint32_t i = 0; ok && i < list.getSize(); ++i)
            ok = hasFormulaType(list[i]);
        if (ok)
            result = formula();
        return std::nullopt;
    }
    case SCENARIO:
    case MITL_FORMULA:
    case MITL_RELEASE:
    case MITL_UNTIL:
    case MITL_CONJ:
    case MITL_DISJ:
    case MITL_NEXT:
    // These kinds become formulas without a look at their operands.
    case MITL_ATOM: result = formula(); return std::nullopt;

    case PROBA_BOX:
    case PROBA_DIAMOND: {
        // The count is tested before any operand is indexed; another count leaves result
        // untouched.
        if (size != 4)
            return std::nullopt;
        const bool ok = checkTimeBound(e[0], e[1]);
        return finishProbability(checkPredicate(e[2]), ok, result);
    }
    case PROBA_QUANT_BOX:
    case PROBA_QUANT_DIAMOND: {
        if (size != 4)
            return std::nullopt;
        // Each check is called before being joined with ok, because the reverse order would
        // short-circuit and hide later errors behind the first one.
        bool ok = checkBoundVariable(e[0]);
        // The second operand is checked only for the diamond kind.
        if (kind == PROBA_QUANT_DIAMOND)
            ok = checkPredicate(e[1]) && ok;
        ok = checkComputable(e[2]) && ok;
        return finishProbability(checkPredicate(e[3]), ok, result);
    }
    case PROBA_COMPARE: {
        if (size != 8)
            return std::nullopt;
        bool ok = checkBoundVariable(e[0]);
        // The fifth operand must be a clock unless the first is an integer constant. With a
        // constant such as 1 in first place, the fifth is not examined.
        if (!isIntConstant(e[0]) && !hasClockType(e[4])) {
            handleError(e[4], "$Clock_expected");
            ok = false;
        }
        ok = checkComputable(e[1]) && ok;
        ok = checkPredicate(e[3]) && ok;
        ok = checkComputable(e[5]) && ok;
        return finishProbability(checkPredicate(e[7]), ok, result);
    }
    case PROBA_EXPECTED: {
        if (size != 5)
            return std::nullopt;
        bool ok = checkTimeBound(e[0], e[1]);
        ok = checkComputable(e[2]) && ok;
        // Numeric and count types are both accepted. The flag is kept because it serves as the
        // last check passed to finishProbability.
        const bool numeric = hasNumericType(e[3]) || hasCountType(e[3]);
        if (!numeric)
            handleError(e[3], "$Number_expected");
        return finishProbability(numeric, ok, result);
    }
    case SIMULATE:
    case SIMULATE_FILTER: {
        if (size < 3) return std::nullopt;
        // Unlike the probability rules, the simulation rules mostly stop at the first error.
        if (!isIntConstant(e[0])) {
            handleError(e[0], "$Integer_expected");
            return false;
        }
        if (!checkBoundVariable(e[1]) || !checkComputable(e[2]))
            return false;
        if (!hasIntegralType(e[2])) {
            handleError(e[2], "$Integer_expected");
            return false;
        }
        // Observed expressions start at index 3 and run up to this exclusive end. The filter kind
        // has two trailing operands, a predicate and an integer constant: with 6 operands, e[3] is
        // observed, e[4] is the predicate, e[5] the constant, and the end becomes 4.
        uint32_t observedEnd = size;
        bool ok = true;
        if (kind == SIMULATE_FILTER) {
            // The two trailing operands must lie beyond the first three, otherwise they would
            // overlap the run count, variable or bound. Exactly 5 operands pass with nothing
            // observed.
            if (size < 5) return std::nullopt;
            if (!isIntConstant(e[size - 1])) {
                handleError(e[size - 1], "$Integer_expected");
                return false;
            }
            // The result is held back so that a predicate of the wrong type that also changes
            // variables gets both reports.
            ok = checkPredicate(e[size - 2]);
            if (e[size - 2].changesAnyVariable()) {
                handleError(e[size - 2], "$Property_must_be_side-effect_free");
                return false;
            }
            if (!ok)
                return false;
            observedEnd = size - 2;
        }
        for (uint32_t i = 3; i < observedEnd; ++i) {
            const expression_t& observed = e[i];
            const type_t type = observed.getType();
            // Records and arrays may be observed as a whole. The emptiness tests come before each
            // direct query on the type, so an operand without a type is refused and reported.
            const bool observable = hasIntegralType(observed) || hasClockType(observed) ||
                                    hasRealValuedType(observed) || (!type.empty() && type.is(CONSTRAINT_SUM)) ||
                                    hasConstraintType(observed) ||
                                    (!type.empty() && (type.is(RECORD) || type.is(ARRAY)));
            if (!observable) {
                handleError(observed, "$Integer_or_clock_expected");
                return false;
            }
            if (observed.changesAnyVariable()) {
                handleError(observed, "$Property_must_be_side-effect_free");
                return false;
            }
        }
        result = formula();
        return std::nullopt;
    }
    case BOUNDED_CONTROL:
    case MIN_EXP:
    case MAX_EXP: {
        // Held until the bound has been checked too, so that errors in both operands are reported.
        const bool ok = checkBoundVariable(e[0]);
        if (!checkComputable(e[1]))
            return false;
        if (!ok)
            return false;
        // An operand that is not a formula leaves result untouched but does not stop the rule; for
        // the two expectation kinds the trailing operands are still checked for side effects.
        if (hasFormulaType(e[2]))
            result = formula();
        if (kind != BOUNDED_CONTROL) {
            for (uint32_t i = 3; i < size; ++i) {
                if (e[i].changesAnyVariable()) {
                    handleError(e[i], "$Property_must_be_side-effect_free");
                    return false;
                }
            }
        }
        return std::nullopt;
    }
    case SUP_VAR:
    case INF_VAR: {
        if (!checkPredicate(e[0]))
            return false;
        const expression_t& list = e[1];
        if (list.getKind() != LIST)
            return std::nullopt;
        // Elements must be integral and free of side effects, or else clocks. The first bad
        // element ends the rule, and an empty list passes.
        for (uint32_t i = 0; i < list.getSize(); ++i) {
            const expression_t& element = list[i];
            if (hasIntegralType(element)) {
                if (element.changesAnyVariable()) {
                    handleError(element, "$Expression_must_be_side-effect_free");
                    return false;
                }
            } else if (!hasClockType(element)) {
                handleError(element, "$Type_error");
                return false;
            }
        }
        result = formula();
        return std::nullopt;
    }
    case SPAWN:
    case EXIT:
    case NUMOF:
    case SUM_DYNAMIC: return typeDynamic(e, result);
    default: return std::nullopt;  // no rule gives these a type
    }
}

// Follows the same convention as typeQuery, which forwards four kinds to it. The default branch
// stands for SUM_DYNAMIC, so any further kind forwarded here needs its own case.
std::optional<bool> TypeChecker::typeDynamic(expression_t& e, type_t& result)
{
    // A name that resolves to no symbol gives a null pointer, which callers treat the same as a
    // name that is not a dynamic template.
    const auto dynamicTemplateOf = [&](const expression_t& name) -> template_t* {
        const symbol_t symbol = name.getSymbol();
        return symbol.empty() ? nullptr : system.getDynamicTemplate(symbol.getName());
    };
    switch (e.getKind()) {
    case SPAWN: {
        template_t* templ = e.getSize() == 0 ? nullptr : dynamicTemplateOf(e[0]);
        if (templ == nullptr) {
            handleError(e, "It appears your trying to spawn a non-dynamic template");
            return false;
        }
        const uint32_t parameters = frameSize(templ->parameters);
        // The template name occupies the first operand, so a template with 2 parameters needs 3
        // operands, with the arguments at e[1] and e[2]. This test must precede the loop, which
        // reads e[i + 1] without a check.
        if (e.getSize() != parameters + 1) {
            handleError(e, "Wrong number of arguments");
            return false;
        }
        for (uint32_t i = 0; i < parameters; ++i)
            if (!checkArgumentByValue(templ->parameters[static_cast<int32_t>(i)].getType(), e[i + 1]))
                return false;
        // Tested after the arguments, so a call that does not match the declaration is refused
        // before a missing definition is mentioned.
        if (!templ->isDefined) {
            handleError(e, "Template is only declared - not defined");
            return false;
        }
        result = type_t::createPrimitive(INT);
        return std::nullopt;
    }
    case EXIT:
        // Outside a template (a global function body) there is nothing dynamic to leave.
        if (currentTemplate == nullptr || !currentTemplate->isDynamic) {
            handleError(e, "Exit can only be used in templates declared as dynamic");
            return false;
        }
        result = type_t::createPrimitive(INT);
        return std::nullopt;
    case NUMOF:
        if (dynamicTemplateOf(e[0]) == nullptr) {
            handleError(e, "Not a dynamic template");
            return false;
        }
        result = type_t::createPrimitive(INT);
        return std::nullopt;
    default: {  // SUM_DYNAMIC
        const expression_t& body = e[2];
        // The order matters: a body with integral type keeps that type even if it would also
        // qualify as a guard. Other invariants and guards become CONSTRAINT_SUM, a type the
        // simulation rules accept as observable.
        if (hasIntegralType(body) || hasRealValuedType(body))
            result = body.getType();
        else if (hasInvariantType(body) || hasGuardType(body))
            result = type_t::createPrimitive(CONSTRAINT_SUM);
        else {
            handleError(e, "A sum can only  be made over integer, double, invariant or guard expressions.");
            return false;
        }
        return std::nullopt;
    }
    }
}

}  // namespace TIRNA
