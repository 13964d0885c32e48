// The checks of progress measures, gantt charts, IO declarations, chart elements and
// queries (properties).

#include "tirna/typechecker/typechecker.h"

namespace TIRNA {

namespace {

// Kinds listed here skip the check in visitProperty that each direct operand has constraint type.
// Two of the tests are ranges over kind_t, so they depend on the declaration order of the
// enumerators: a kind inserted between PROBA_BOX and SIMULATE_FILTER, or between CONTROL and
// MAX_EXP, becomes exempt without any change here.
bool isExemptFromNesting(kind_t kind)
{
    return (kind >= PROBA_BOX && kind <= SIMULATE_FILTER) || (kind >= CONTROL && kind <= MAX_EXP) ||
           kind == SUP_VAR || kind == INF_VAR || kind == SCENARIO || kind == MITL_FORMULA;
}

}  // namespace

// ---- progress measures, gantt charts, IO declarations --------------------------------------

void TypeChecker::visitProgressMeasure(progress_t& progress)
{
    typeExpression(progress.guard);
    typeExpression(progress.measure);
    // The guard is optional and an empty one passes, while the measure below must always have
    // integral type.
    if (!progress.guard.empty() && !hasIntegralType(progress.guard))
        handleError(progress.guard, "$Progress_guard_must_evaluate_to_a_boolean");
    if (!hasIntegralType(progress.measure))
        handleError(progress.measure, "$Progress_measure_must_evaluate_to_a_value");
}

void TypeChecker::visitGanttChart(gantt_t& chart)
{
    validateFrameTypes(chart.parameters);
    for (gantt_entry_t& entry : chart.mapping) {
        validateFrameTypes(entry.parameters);
        typeExpression(entry.predicate);
        // A predicate may be integral or a constraint, whereas the mapping of the same entry has
        // to be integral.
        if (!hasIntegralType(entry.predicate) && !hasConstraintType(entry.predicate))
            handleError(entry.predicate, "$Boolean_expected");
        typeExpression(entry.mapping);
        if (!hasIntegralType(entry.mapping))
            handleError(entry.mapping, "$Integer_expected");
    }
}

void TypeChecker::visitIODecl(iodecl_t& decl)
{
    for (const expression_t& parameter : decl.param) {
        // A parameter that fails to type is skipped, so the chain below judges only typed
        // expressions and adds at most one report for each.
        if (!typeExpression(parameter))
            continue;
        if (!hasIntType(parameter))
            handleError(parameter, "$Integer_expected");
        else if (!computableAtCompileTime(parameter))
            handleError(parameter, "$Must_be_computable_at_compile_time");
        else if (parameter.changesAnyVariable())
            handleError(parameter, "$Index_must_be_side-effect_free");
    }

    const bool io = !decl.inputs.empty() || !decl.outputs.empty();
    const bool csp = !decl.csp.empty();
    // The mixing report goes to the first CSP channel; a declaration with only IO channels
    // that conflicts with earlier CSP edges is reported at its first IO channel.
    const expression_t at = csp ? decl.csp.front() : (!decl.inputs.empty() ? decl.inputs.front()
                                                      : !decl.outputs.empty() ? decl.outputs.front()
                                                                              : expression_t());
    // syncMode outlives the call and carries what earlier declarations used: 0 for nothing yet, 1
    // for IO, 2 for CSP, -1 for a mixture. For example, a declaration with inputs moves 0 to 1,
    // and a later one with CSP channels then moves 1 to -1 and is reported.
    bool mixed = false;
    switch (syncMode) {
    case 0:
        if (io) {
            syncMode = 1;
            if (csp) {
                syncMode = -1;
                mixed = true;
            }
        } else if (csp) {
            syncMode = 2;
        }
        break;
    case 1:
        if (csp) {
            syncMode = -1;
            mixed = true;
        }
        break;
    case 2:
        if (io) {
            syncMode = -1;
            mixed = true;
        }
        break;
    // No case leaves -1, so after the first conflict each further declaration is reported as well.
    default: mixed = true; break;
    }
    if (mixed)
        handleError(at, "$CSP_and_IO_synchronisations_cannot_be_mixed");
    // The running mode is copied out on each call, so the system holds the result for the
    // declarations visited so far.
    system.syncMode = syncMode;

    for (const expression_t& channel : decl.inputs)
        checkChannelExpression(channel);
    for (const expression_t& channel : decl.outputs)
        checkChannelExpression(channel);
}

// ---- chart elements ------------------------------------------------------------------------

void TypeChecker::visitMessage(message_t& message)
{
    const expression_t& label = message.label;
    if (label.empty() || !typeExpression(label))
        return;
    // The channel is read from the first operand of the label. A label without operands yields an
    // empty type here and is then reported on the label itself, which avoids indexing a missing
    // operand.
    const type_t channel = label.getSize() > 0 ? label[0].getType() : type_t();
    if (channel.empty() || !channel.is(CHANNEL))
        handleError(label.getSize() > 0 ? label[0] : label, "$Channel_expected");
    else if (label.changesAnyVariable())
        handleError(label, "$Message_must_be_side-effect_free");
}

void TypeChecker::visitCondition(condition_t& condition)
{
    const expression_t& label = condition.label;
    if (label.empty() || !typeExpression(label))
        return;
    // Side effects are looked at only once the label is known to fit as a guard, so one label
    // gives one of the two reports and not both.
    if (!hasGuardType(label))
        reportTypeMismatch(label, "$cannot_be_used_as_a_condition");
    else if (label.changesAnyVariable())
        handleError(label, "$Condition_must_be_side-effect_free");
}

void TypeChecker::visitUpdate(update_t& update)
{
    if (!update.label.empty())
        validateUpdateExpression(update.label);
}

// Accepts an expression that types, is a clock and changes no variable. The tests run in that
// order and the first failure ends them.
void TypeChecker::validateClockExpression(expression_t e)
{
    if (!typeExpression(e))
        return;
    if (!hasClockType(e))
        handleError(e, "$Clock_expected");
    else if (e.changesAnyVariable())
        handleError(e, "$Index_must_be_side-effect_free");
}

// ---- properties ----------------------------------------------------------------------------

void TypeChecker::visitProperty(expression_t e)
{
    if (e.empty())
        return;
    // The position is kept only while this property is being checked. The guard object below holds
    // a reference to it and clears it in its destructor, so the early returns reset it too.
    queryPosition = e.getPosition();
    struct Forget {
        std::optional<position_t>& position;
        ~Forget() { position.reset(); }
    } forget{queryPosition};
    if (!typeExpression(e))
        return;
    if (e.changesAnyVariable())
        handleError(e, "$Property_must_be_side-effect_free");
    const kind_t kind = e.getKind();
    // Strategy loading and saving take a name instead of a formula, so they leave here before the
    // formula and nesting checks.
    if (kind == SAVE_STRAT || kind == LOAD_STRAT) {
        const type_t name = e[0].getType();
        if (name.empty() || name.getKind() != STRING)
            handleError(e, "$loadStrategy_and_saveStrategy_expect_a_string");
        return;
    }
    // A failure here does not return, so the later checks can add reports of their own for the
    // same property.
    if (!hasFormulaType(e))
        handleError(e, "$Property_must_be_a_valid_formula");
    // typeQuery asks only for formula type in the operands of a path quantifier; the narrower
    // demand for constraint type is made here, on direct operands only.
    if (!isExemptFromNesting(kind)) {
        for (uint32_t i = 0; i < e.getSize(); ++i)
            if (!hasConstraintType(e[i]))
                handleError(e[i], "$Nesting_of_path_quantifiers_is_not_allowed");
    }
    if (kind == LIST_CONTROL)
        checkControlBounds(e);
    if (containsMitlQuantifier(e) && kind != MITL_FORMULA)
        handleError(e, "MITL inside forall or exists in non-MITL property");
}

// Walks the whole tree, operands before the node itself, so a comparison buried under other
// operators is still found and inner errors are reported first.
void TypeChecker::checkControlBounds(const expression_t& e)
{
    if (e.empty())
        return;
    for (uint32_t i = 0; i < e.getSize(); ++i)
        checkControlBounds(e[i]);
    const kind_t kind = e.getKind();
    // The range test relies on the comparison kinds being declared contiguously from LT to GT. It
    // also ensures that the two operands read below belong to a comparison.
    if (kind < LT || kind > GT)
        return;
    const expression_t& a = e[0];
    const expression_t& b = e[1];
    // The side on which the clock stands decides whether a comparison is an upper or a lower
    // bound. With a clock x, x < 5 and x >= 5 pass, as do 5 > x and 5 <= x, while x <= 5, x > 5, 5
    // < x and 5 >= x are rejected.
    const bool integralThenClock = hasIntegralType(a) && hasClockType(b);
    const bool clockThenIntegral = hasClockType(a) && hasIntegralType(b);
    bool badBound = false;
    switch (kind) {
    case LT:
    case GE: badBound = integralThenClock; break;
    case LE:
    case GT: badBound = clockThenIntegral; break;
    // The remaining comparison kinds are rejected with the clock on either side, since they are
    // neither a weak lower nor a strict upper bound.
    default: badBound = integralThenClock || clockThenIntegral; break;
    }
    if (badBound)
        handleError(e, "$Clock_lower_bound_must_be_weak_and_upper_bound_strict");
    else if (hasClockType(a) && hasClockType(b))
        handleError(e, "$Clock_differences_are_not_supported");
}

}  // namespace TIRNA
