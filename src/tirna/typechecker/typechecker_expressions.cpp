// Expression typing: the frame of typeExpression, the value operators, the library
// functions, the comparisons that build clock constraints, and the composite expressions
// (assignments, increments, subscripts, inline if, comma, calls and quantifiers).

#include <algorithm>

#include "tirna/typechecker/typechecker.h"

namespace TIRNA {

namespace {

type_t primitive(kind_t kind) { return type_t::createPrimitive(kind); }

bool hasRateType(const expression_t& e) { return !e.empty() && e.getType().is(RATE); }

// Kinds whose operands are checked and which then keep the type their builder gave them.
bool hasNoRule(kind_t kind)
{
    // The named kinds are single exceptions, while the default works by position in kind_t:
    // whatever follows SUM_DYNAMIC, and the run from UNKNOWN to LSC_INSTANCE. A kind added inside
    // one of these runs is accepted without a rule.
    switch (kind) {
    case VAR_INDEX:
    case IDENTIFIER:
    case CONSTANT:
    case LIST:
    case DOT:
    case SYNC:
    case DEADLOCK:
    case SAVE_STRAT:
    case LOAD_STRAT:
    case MITL_EXISTS:
    case MITL_FORALL:
    case FORALL_DYNAMIC:
    case EXISTS_DYNAMIC: return true;
    default: return kind > SUM_DYNAMIC || (kind >= UNKNOWN && kind <= LSC_INSTANCE);
    }
}

bool isQueryKind(kind_t kind)
{
    return (kind >= EF && kind <= OBSERVER_QUERY) || (kind >= MITL_FORMULA && kind <= SUM_DYNAMIC);
}

}  // namespace

// Types the tree bottom-up: the operands first, then the rule for the node's own kind. A rule
// returns nothing when result is to be checked and stored here, or a final answer that leaves the
// type of e alone. The answer says whether typing may go on, not whether nothing was reported: d
// += 1 reports an error and still answers true. e is a handle, so the caller sees the type set
// here through its own copy.
bool TypeChecker::typeExpression(expression_t e)
{
    if (e.empty())
        return true;
    bool operandsOk = true;
    // The recursive call stands left of && so that it runs even after an earlier operand failed.
    // Swapped, the first failure would keep later operands from being typed and reported.
    for (uint32_t i = 0; i < e.getSize(); ++i)
        operandsOk = typeExpression(e[i]) && operandsOk;
    // The failing operand has already reported. In (7 % 2.0) + 1 < i the modulo gives the one
    // $Type_error, and the sum and the comparison pass the false on.
    if (!operandsOk)
        return false;

    const kind_t kind = e.getKind();
    // Asked after the operands, so a LIST with an ill-typed element still fails, and before the
    // dispatch, since an empty result would otherwise end in $Type_error.
    if (hasNoRule(kind))
        return true;

    type_t result;
    std::optional<bool> answer;
    // These tests rest on the order of kind_t, and the first branch that matches wins. What
    // matches none goes to typeComposite, so moving a kind in the enumeration can change the rule
    // it gets.
    if (kind >= FORALL && kind <= SUM)
        answer = typeQuantifier(e, result);
    else if (kind >= FIRST_LIBRARY_FUNCTION && kind < END_LIBRARY_FUNCTION)
        answer = typeLibraryFunction(e, result);
    else if (kind <= NOT || kind == UNARY_MINUS)
        answer = typeOperator(e, result);
    else if (isQueryKind(kind))
        answer = typeQuery(e, result);
    else
        answer = typeComposite(e, result);
    if (answer)
        return *answer;

    // A rule that finds no fitting operand types leaves result empty, and this is where that
    // becomes an error. A rule that has reported and also leaves result empty gets a second
    // report: forall over a double gives $Boolean_expected, then $Type_error.
    if (result.empty() || result.getKind() == UNKNOWN) {
        handleError(e, "$Type_error");
        return false;
    }
    e.setType(result);
    return true;
}

// ---- value operators and comparisons -------------------------------------------------------

std::optional<bool> TypeChecker::typeOperator(expression_t& e, type_t& result)
{
    // Within a case the first rule that fits sets result, so the order carries meaning.
    // hasNumericType also takes integers, booleans and clocks; tested first, it would make x + 1 a
    // DOUBLE instead of a CLOCK. As hasIntType refuses booleans, x + true does fall through to
    // DOUBLE.
    const kind_t kind = e.getKind();
    const expression_t a = e[0];
    const expression_t b = e.getSize() > 1 ? e[1] : expression_t();
    const auto both = [&](bool (*test)(const expression_t&)) { return test(a) && test(b); };
    // Keeps the sides, whereas either below also tries them swapped. Subtraction needs the
    // difference: x - 1 is a CLOCK, but 1 - x is a DOUBLE.
    const auto pair = [&](bool (*first)(const expression_t&), bool (*second)(const expression_t&)) {
        return first(a) && second(b);
    };
    const auto either = [&](bool (*first)(const expression_t&), bool (*second)(const expression_t&)) {
        return (first(a) && second(b)) || (second(a) && first(b));
    };

    switch (kind) {
    case PLUS:
        if (both(hasCountType))
            result = primitive(INT);
        else if (either(hasIntType, hasClockType))
            result = primitive(CLOCK);
        else if (either(hasDiffType, hasIntType))
            result = primitive(DIFF);
        else if (both(hasNumericType))
            result = primitive(DOUBLE);
        break;
    case MINUS:
        if (both(hasCountType))
            result = primitive(INT);
        else if (pair(hasClockType, hasIntType))
            result = primitive(CLOCK);
        else if (either(hasDiffType, hasIntType) || both(hasClockType))
            result = primitive(DIFF);
        else if (both(hasNumericType))
            result = primitive(DOUBLE);
        break;
    case MULT:
    case DIV:
    case MIN:
    case MAX:
        if (both(hasCountType))
            result = primitive(INT);
        else if (both(hasNumericType))
            result = primitive(DOUBLE);
        break;
    case MOD:
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
    case BIT_LSHIFT:
    case BIT_RSHIFT:
    case XOR:
        if (both(hasIntegralType))
            result = primitive(kind == XOR ? BOOL : INT);
        break;
    case UNARY_MINUS:
        if (hasCountType(a))
            result = primitive(INT);
        else if (hasNumericType(a))
            result = primitive(DOUBLE);
        break;
    case RATE:
        if (hasCostType(a) || hasClockType(a))
            result = primitive(RATE);
        break;
    case FRACTION:
        if (both(hasIntegralType))
            result = primitive(FRACTION);
        break;
    // A conjunction takes the first class that holds both sides. Booleans fit the clock classes
    // too, so b && (x > d) is a GUARD. A rate equation fits nothing beyond INVARIANT_WR, so (x' ==
    // 2) && (x > d) fails.
    case AND:
        if (both(hasIntegralType))
            result = primitive(BOOL);
        else if (both(hasInvariantType))
            result = primitive(INVARIANT);
        else if (both(hasInvariantOrRateType))
            result = primitive(INVARIANT_WR);
        else if (both(hasGuardType))
            result = primitive(GUARD);
        else if (both(hasConstraintType))
            result = primitive(CONSTRAINT);
        else if (both(hasFormulaType))
            result = primitive(FORMULA);
        break;
    // The classes narrower than CONSTRAINT need an integral operand on one side: (x < 5) || b
    // stays INVARIANT, but (x < 5) || (x < 3) drops to CONSTRAINT. Formulas have no rule here,
    // unlike under AND.
    case OR:
        if (both(hasIntegralType))
            result = primitive(BOOL);
        else if (either(hasIntegralType, hasInvariantType))
            result = primitive(INVARIANT);
        else if (either(hasIntegralType, hasInvariantOrRateType))
            result = primitive(INVARIANT_WR);
        else if (either(hasIntegralType, hasGuardType))
            result = primitive(GUARD);
        else if (both(hasConstraintType))
            result = primitive(CONSTRAINT);
        break;
    case NOT:
        if (hasIntegralType(a))
            result = primitive(BOOL);
        else if (hasConstraintType(a))
            result = primitive(CONSTRAINT);
        break;
    case LT:
    case LE:
    case GE:
    case GT: {
        // An ordering of a clock against a double is an invariant only as an upper-bound form
        // (< and <=); with > and >= only integers make it one.
        const auto bound = (kind == LT || kind == LE) ? hasIntOrDoubleType : hasIntType;
        // The operator picks bound, not the side the clock stands on: d < x is INVARIANT and d > x
        // is GUARD. A boolean misses bound, so x < true goes on to the GUARD rule.
        if (both(hasCountType))
            result = primitive(BOOL);
        else if (both(hasClockType) || either(hasClockType, bound) || either(hasDiffType, bound))
            result = primitive(INVARIANT);
        else if (pair(hasNumericType, hasClockType) || pair(hasClockType, hasNumericType))
            result = primitive(GUARD);
        else if (both(hasNumericType))
            result = primitive(BOOL);
        break;
    }
    case EQ:
        // Clocks are tested before comparableTypes, which would take two clocks as well and make x
        // == y a BOOL. Equality is the one comparison with a rule for rates: x' == 2 and 2 == x'
        // are both INVARIANT_WR.
        if (both(hasClockType) || either(hasClockType, hasNumericType) || either(hasDiffType, hasNumericType))
            result = primitive(GUARD);
        else if (comparableTypes(a.getType(), b.getType()) || both(hasCountType))
            result = primitive(BOOL);
        else if (either(hasRateType, hasIntegralType) || either(hasRateType, hasRealValuedType))
            result = primitive(INVARIANT_WR);
        else if (both(hasNumericType))
            result = primitive(BOOL);
        break;
    case NEQ:
        // Here comparableTypes comes first, so x != y is BOOL, while x != 5 reaches the second
        // rule and is CONSTRAINT.
        if (comparableTypes(a.getType(), b.getType()) || both(hasCountType))
            result = primitive(BOOL);
        else if (both(hasClockType) || either(hasClockType, hasIntType) || either(hasDiffType, hasIntType))
            result = primitive(CONSTRAINT);
        else if (both(hasNumericType))
            result = primitive(BOOL);
        break;
    default: break;
    }
    return std::nullopt;
}

// Operands are checked from last to first, so the report goes to the rightmost misfit: ldexp(str,
// 1.5) complains about 1.5. A failed check returns false as a final answer, which keeps
// typeExpression from adding $Type_error. A library kind without its own case lands in the
// default, where operand 0 alone is checked.
std::optional<bool> TypeChecker::typeLibraryFunction(expression_t& e, type_t& result)
{
    // Each check reports at its operand and stops the rule at the first failure.
    const auto integral = [&](uint32_t i) {
        if (hasIntegralType(e[i]))
            return true;
        handleError(e[i], "$Integer_expected");
        return false;
    };
    const auto numeric = [&](uint32_t i) {
        if (hasNumericType(e[i]))
            return true;
        handleError(e[i], "$Number_expected");
        return false;
    };

    switch (e.getKind()) {
    case ABS_F:
    case FPCLASSIFY_F:
        if (!integral(0))
            return false;
        result = primitive(INT);
        break;
    case FINT_F:
    case ILOGB_F:
        if (!numeric(0))
            return false;
        result = primitive(INT);
        break;
    case FMOD_F:
    case FMAX_F:
    case FMIN_F:
    case FDIM_F:
    case POW_F:
    case HYPOT_F:
    case ATAN2_F:
    case NEXTAFTER_F:
    case COPYSIGN_F:
    case NORMAL_F:
        if (!numeric(1) || !numeric(0))
            return false;
        result = primitive(DOUBLE);
        break;
    case FMA_F:
        if (!numeric(2) || !numeric(1) || !numeric(0))
            return false;
        result = primitive(DOUBLE);
        break;
    case LDEXP_F:
        if (!integral(1) || !numeric(0))
            return false;
        result = primitive(DOUBLE);
        break;
    case ISFINITE_F:
    case ISINF_F:
    case ISNAN_F:
    case ISNORMAL_F:
    case SIGNBIT_F:
    case ISUNORDERED_F:
        if (!numeric(0))
            return false;
        result = primitive(BOOL);
        break;
    default:  // the one-operand functions of double result
        if (!numeric(0))
            return false;
        result = primitive(DOUBLE);
        break;
    }
    return std::nullopt;
}

// ---- composite expressions -----------------------------------------------------------------

std::optional<bool> TypeChecker::typeComposite(expression_t& e, type_t& result)
{
    const kind_t kind = e.getKind();
    switch (kind) {
    case ASSIGN:
        // The types are compared before the target is tested, so 5 = x reports $Incompatible_types
        // and 5 = i reports the target. The result has the type of the left side.
        if (!assignmentCompatible(e[0].getType(), e[1].getType(), false)) {
            handleError(e, "$Incompatible_types");
            return false;
        }
        if (!isWritableTarget(e[0])) {
            handleError(e[0], "$Left_hand_side_value_expected");
            return false;
        }
        result = e[0].getType();
        return std::nullopt;
    case ASSPLUS:
        // A fault here is reported without failing: d += 1 keeps the type DOUBLE and
        // typeExpression answers true. Booleans are refused on the left by hasIntType but admitted
        // on the right by hasIntegralType, as in i += true.
        if (!((hasIntType(e[0]) || hasCostType(e[0])) && hasIntegralType(e[1])))
            handleError(e, "$Increment_operator_can_only_be_used_for_integers_and_cost_variables");
        else if (!isWritableTarget(e[0]))
            handleError(e[0], "$Left_hand_side_value_expected");
        result = e[0].getType();
        return std::nullopt;
    case POST_INCREMENT:
    case PRE_INCREMENT:
    case POST_DECREMENT:
    case PRE_DECREMENT:
        if (!isWritableTarget(e[0])) {
            handleError(e[0], "$Left_hand_side_value_expected");
            return false;
        }
        if (!hasIntType(e[0])) {
            handleError(e, "$Integer_expected");
            return false;
        }
        result = primitive(INT);
        return std::nullopt;
    case ARRAY: {
        const type_t array = e[0].getType();
        if (array.empty() || !array.is(ARRAY)) {
            handleError(e[0], "$Array_expected");
            return false;
        }
        // Set before the index is looked at, so a[2.0] reports its index and still has the element
        // type INT, which spares the enclosing expression a follow-up error. A scalar index of
        // another set, as in as[t1], does fail.
        result = array.stripArrayLevel();
        const type_t size = array.getArraySize();
        const type_t index = e[1].getType();
        if (size.is(INT) && hasIntegralType(e[1]))
            return std::nullopt;
        if (size.is(SCALAR) && !index.empty() && index.is(SCALAR)) {
            if (sameScalarSet(size, index))
                return std::nullopt;
            handleError(e[1], "$Incompatible_type");
            return false;
        }
        handleError(e[1], "$Incompatible_type");
        return std::nullopt;
    }
    case INLINE_IF:
        // hasGuardType also takes invariants, so x < 5 can be a condition, but x != 5 is a
        // CONSTRAINT and cannot.
        if (!hasIntegralType(e[0]) && !hasGuardType(e[0])) {
            handleError(e, "$First_argument_of_inline_if_must_be_an_integer");
            return false;
        }
        if (!inlineIfBranchesMatch(e[1].getType(), e[2].getType())) {
            handleError(e, "$Incompatible_arguments_to_inline_if");
            return false;
        }
        result = e[1].getType();
        return std::nullopt;
    case COMMA:
        for (uint32_t i = 0; i < 2; ++i) {
            if (!isStorableValueType(e[i].getType()) && !hasVoidType(e[i])) {
                handleError(e[i], "$Incompatible_type_for_comma_expression");
                return false;
            }
        }
        // The left value is dropped, so a left operand without effect earns a warning; the right
        // operand gives the comma its type.
        warnIfWithoutEffect(e[0]);
        result = e[1].getType();
        return std::nullopt;
    case FUNCALL:
    case FUNCALL_EXTERNAL: return typeCall(e);
    default:
        if (kind >= ASSMINUS && kind <= ASSRSHIFT) {
            if (!hasIntegralType(e[0]) || !hasIntegralType(e[1])) {
                handleError(e, "$Non-integer_types_must_use_regular_assignment_operator");
                return false;
            }
            if (!isWritableTarget(e[0])) {
                handleError(e[0], "$Left_hand_side_value_expected");
                return false;
            }
            result = e[0].getType();
            return std::nullopt;
        }
        return true;  // a kind without rule
    }
}

// e[0] is the callee and e[p] is argument p, matched with function[p]; slot 0 of the function type
// holds the return type. The answer is final on each path, so the call keeps the type its builder
// gave it.
std::optional<bool> TypeChecker::typeCall(expression_t& e)
{
    typeExpression(e[0]);
    const type_t function = e[0].getType();
    if (function.empty() || (function.getKind() != FUNCTION && function.getKind() != FUNCTION_EXTERNAL))
        return true;  // not a call of a declared function: its builder has already said so
    const uint32_t parameters = static_cast<uint32_t>(function.size()) - 1;
    const uint32_t arguments = e.getSize() - 1;
    bool ok = true;
    // Only the arguments that exist are checked. A count mismatch makes the call ill typed,
    // but its builder has reported it already: one fault, one report.
    for (uint32_t p = 1; p <= std::min(parameters, arguments); ++p)
        ok = checkArgument(function[p], e[p]) && ok;
    return ok && parameters == arguments;
}

// FORALL keeps the class of its body much as AND does, while EXISTS weakens it: x <= k is
// INVARIANT under forall but CONSTRAINT under exists, which also refuses a rate equation. SUM
// wants a number.
std::optional<bool> TypeChecker::typeQuantifier(expression_t& e, type_t& result)
{
    const symbol_t variable = e[0].getSymbol();
    if (!variable.empty())
        validateDeclaredType(variable.getType());
    const expression_t body = e[1];
    switch (e.getKind()) {
    case FORALL:
        if (hasIntegralType(body))
            result = primitive(BOOL);
        else if (hasInvariantType(body))
            result = primitive(INVARIANT);
        else if (hasInvariantOrRateType(body))
            result = primitive(INVARIANT_WR);
        else if (hasGuardType(body))
            result = primitive(GUARD);
        else if (hasConstraintType(body))
            result = primitive(CONSTRAINT);
        else
            handleError(body, "$Boolean_expected");
        break;
    case EXISTS:
        if (hasIntegralType(body))
            result = primitive(BOOL);
        else if (hasConstraintType(body))
            result = primitive(CONSTRAINT);
        else
            handleError(body, "$Boolean_expected");
        break;
    default:  // SUM
        if (hasIntegralType(body))
            result = primitive(INT);
        else if (hasNumericType(body))
            result = primitive(DOUBLE);
        else
            handleError(body, "$Number_expected");
        break;
    }
    // This report does not touch result, so forall (k : int[0,3]) a[k]++ is typed BOOL and still
    // has an error.
    if (body.changesAnyVariable())
        handleError(body, "$Expression_must_be_side-effect_free");
    return std::nullopt;
}

}  // namespace TIRNA
