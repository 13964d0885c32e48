// Type classes of expressions, type predicates and the relations between two types that the
// type checker decides every question with.

#include "tirna/typechecker/typechecker.h"

namespace TIRNA {

namespace {

// Answers the type checker's questions about types: which class an expression's type falls in,
// whether two types are the same, and whether a value may be stored, returned, passed or written
// to. The functions only read their arguments and report no errors, so raising an error is left to
// the caller. The relations build on each other: argumentFitsParameter consults isWritableTarget
// and then typesEquivalent or assignmentCompatible, and typesEquivalent in turn rests on
// rangeBoundsEqual and sameScalarSet. The functions at the end walk whole expression trees in
// search of strict clock bounds or given node kinds.
bool typeIs(const expression_t& e, kind_t kind) { return !e.empty() && e.getType().is(kind); }

bool isIntegralType(const type_t& t) { return t.isIntegral(); }
bool isInvariantOrRate(const type_t& t) { return t.isInvariant() || t.is(INVARIANT_WR); }
bool isRealValued(const type_t& t) { return t.is(DOUBLE) || t.is(CLOCK) || t.is(DIFF); }

// Type kinds that sameScalarSet sheds before comparing.
bool isScalarSetTransparent(kind_t kind) { return kind == REF || kind == CONSTANT || kind == META; }

// Bounds are compared as expressions, not by value: with N = 3, int[0,N] matches another int[0,N]
// but not int[0,3].
bool rangeBoundsEqual(const type_t& a, const type_t& b)
{
    const auto ra = a.getRange();
    const auto rb = b.getRange();
    // A missing lower bound on either side means the ranges are equal only when all four bounds
    // are missing, so equal() is not called on an empty lower bound.
    if (ra.first.empty() || rb.first.empty())
        return ra.first.empty() && rb.first.empty() && ra.second.empty() && rb.second.empty();
    return ra.first.equal(rb.first) && ra.second.equal(rb.second);
}

// Every field type of a record passes the test (a record without fields passes).
template <typename Test>
bool allFields(const type_t& record, Test test)
{
    for (size_t i = 0; i < record.size(); ++i)
        if (!test(record[i]))
            return false;
    return true;
}

// Relies on the order of kind_t: the assignment operators must lie between ASSIGN and ASSRSHIFT
// with nothing else among them, or isWritableTarget gives wrong answers.
bool isAssignmentKind(kind_t kind) { return kind >= ASSIGN && kind <= ASSRSHIFT; }

// The two sides of a strict comparison that bounds a clock by an integral value.
bool strictBoundOf(const expression_t& clockSide, const expression_t& valueSide)
{
    return hasClockType(clockSide) && hasIntegralType(valueSide);
}

}  // namespace

// Wider than hasIntType, since BOOL counts as integral too; x < true is therefore a clock bounded
// by an integral value.
bool hasIntegralType(const expression_t& e) { return !e.empty() && e.getType().isIntegral(); }
bool hasInvariantType(const expression_t& e) { return !e.empty() && e.getType().isInvariant(); }
bool hasInvariantOrRateType(const expression_t& e) { return !e.empty() && isInvariantOrRate(e.getType()); }
bool hasGuardType(const expression_t& e) { return !e.empty() && e.getType().isGuard(); }
bool hasConstraintType(const expression_t& e) { return !e.empty() && e.getType().isConstraint(); }
bool hasFormulaType(const expression_t& e) { return !e.empty() && e.getType().isFormula(); }
bool hasIntType(const expression_t& e) { return typeIs(e, INT); }
bool hasClockType(const expression_t& e) { return typeIs(e, CLOCK); }
bool hasCostType(const expression_t& e) { return typeIs(e, COST); }
bool hasDiffType(const expression_t& e) { return typeIs(e, DIFF); }
bool hasVoidType(const expression_t& e) { return typeIs(e, VOID_TYPE); }
bool hasIntOrDoubleType(const expression_t& e) { return typeIs(e, INT) || typeIs(e, DOUBLE); }
bool hasRealValuedType(const expression_t& e) { return !e.empty() && isRealValued(e.getType()); }
bool hasNumericType(const expression_t& e) { return hasRealValuedType(e) || hasIntegralType(e); }
bool hasCountType(const expression_t& e) { return hasIntegralType(e) || typeIs(e, CONSTRAINT_SUM); }
// Asks for a literal node: here CONSTANT is an expression kind, while in isScalarSetTransparent it
// is a type prefix. An identifier declared const does not qualify.
bool isIntConstant(const expression_t& e) { return !e.empty() && e.getKind() == CONSTANT && hasIntType(e); }

bool isStorableValueType(const type_t& type)
{
    if (type.empty())
        return false;
    switch (type.getKind()) {
    case ARRAY: return isStorableValueType(type[0]);
    case RECORD: return allFields(type, isStorableValueType);
    case CLOCK:
    case INT:
    case DOUBLE:
    case STRING:
    case BOOL:
    case SCALAR:
    case COST: return true;
    // Other kinds that wrap a type, such as prefixes, ranges and labels, are peeled one level at a
    // time, so const int is storable. A kind with nothing inside, such as CHANNEL or VOID_TYPE,
    // ends here as false.
    default: return type.size() > 0 && isStorableValueType(type[0]);
    }
}

bool isValidReturnType(const type_t& type)
{
    if (type.empty())
        return false;
    switch (type.getKind()) {
    case INT:
    case DOUBLE:
    case BOOL:
    case SCALAR: return true;
    // Just ranges and labels are peeled. A CONSTANT prefix reaches the default case, so const int
    // is refused as a return type although isStorableValueType accepts it.
    case RANGE:
    case LABEL: return isValidReturnType(type[0]);
    case RECORD: return allFields(type, isValidReturnType);
    default: return false;
    }
}

// Sheds REF, CONSTANT and META from either side in turn, then compares what is left level by
// level. Any other prefix, URGENT for instance, stays and makes the answer false.
bool sameScalarSet(const type_t& a, const type_t& b)
{
    if (a.empty() || b.empty())
        return false;
    if (isScalarSetTransparent(a.getKind()))
        return a.size() > 0 && sameScalarSet(a[0], b);
    if (isScalarSetTransparent(b.getKind()))
        return b.size() > 0 && sameScalarSet(a, b[0]);
    const kind_t ka = a.getKind();
    const kind_t kb = b.getKind();
    // The label tells apart two scalar sets of equal size: with typedef scalar[2] S and typedef
    // scalar[2] T, the bounds agree but the labels do not. It must be compared before it is
    // stripped.
    if (ka == LABEL && kb == LABEL)
        return a.getLabel(0) == b.getLabel(0) && sameScalarSet(a[0], b[0]);
    // Bare scalars carry nothing more to compare; labels and bounds were already matched on the
    // way down.
    if (ka == SCALAR && kb == SCALAR)
        return true;
    if (ka == RANGE && kb == RANGE)
        return sameScalarSet(a[0], b[0]) && rangeBoundsEqual(a, b);
    return false;
}

// Kinds without a rule here, such as GUARD or COST, are not equivalent even to themselves. The
// relation is not transitive: int[0,5] and int[0,6] both match plain int but not each other.
bool typesEquivalent(const type_t& a, const type_t& b)
{
    if (a.empty() || b.empty())
        return false;
    if (a.is(INT) && b.is(INT)) {
        // Bounds matter only when both sides have them; a range against plain int is accepted.
        if (a.is(RANGE) && b.is(RANGE))
            return rangeBoundsEqual(a, b);
        return true;
    }
    if ((a.is(BOOL) && b.is(BOOL)) || (a.is(CLOCK) && b.is(CLOCK)))
        return true;
    if (a.is(CHANNEL) && b.is(CHANNEL)) {
        // Urgency is settled first, and between two urgent channels the BROADCAST prefix is
        // ignored. Two channels that are not urgent must agree on BROADCAST.
        if (a.is(URGENT))
            return b.is(URGENT);
        if (b.is(URGENT))
            return false;
        return a.is(BROADCAST) == b.is(BROADCAST);
    }
    if (a.is(RECORD) && b.is(RECORD)) {
        const size_t fields = a.getRecordSize();
        if (fields != b.getRecordSize())
            return false;
        for (uint32_t i = 0; i < fields; ++i) {
            // Fields are matched by position, name and type, so the same fields in another order
            // make a different record.
            if (a.getRecordLabel(i) != b.getRecordLabel(i))
                return false;
            if (!typesEquivalent(a.getSubKeepPrefix(i), b.getSubKeepPrefix(i)))
                return false;
        }
        return true;
    }
    if (a.is(ARRAY) && b.is(ARRAY)) {
        const type_t sa = a.getArraySize();
        const type_t sb = b.getArraySize();
        // An array's size is itself a type, a range of integers or a scalar set. Both sides need
        // the same sort of index with the same bounds, and then one array level is stripped and
        // the elements compared.
        if (sa.is(INT) && sb.is(INT))
            return rangeBoundsEqual(sa, sb) && typesEquivalent(a.stripArrayLevel(), b.stripArrayLevel());
        if (sa.is(SCALAR) && sb.is(SCALAR))
            return sameScalarSet(sa, sb) && typesEquivalent(a.stripArrayLevel(), b.stripArrayLevel());
        return false;
    }
    if (a.is(SCALAR) && b.is(SCALAR))
        return sameScalarSet(a, b);
    if (a.is(DOUBLE) && b.is(DOUBLE))
        return true;
    if (a.is(STRING))
        return b.is(STRING);
    return false;
}

bool inlineIfBranchesMatch(const type_t& a, const type_t& b)
{
    // Integral types mix freely, so bool and int[0,3] match, but int and double do not.
    return (isIntegralType(a) && isIntegralType(b)) || typesEquivalent(a, b);
}

bool comparableTypes(const type_t& a, const type_t& b)
{
    return (isIntegralType(a) && isIntegralType(b)) || (a.is(PROCESSVAR) && b.is(PROCESSVAR)) ||
           typesEquivalent(a, b);
}

bool assignmentCompatible(const type_t& target, const type_t& value, bool initialiser)
{
    if (target.empty() || value.empty())
        return false;
    // Plain assignment lets clocks and doubles take integral, double or clock values. Initialisers
    // skip this rule, so an int does not initialise a double here.
    if (!initialiser && (target.is(CLOCK) || target.is(DOUBLE)) &&
        (value.isIntegral() || value.is(DOUBLE) || value.is(CLOCK)))
        return true;
    if (initialiser && target.is(CLOCK) && value.is(DOUBLE))
        return true;
    // Ranges are not compared, so a value of type int[0,3] is accepted for a bool.
    if (target.isIntegral() && value.isIntegral())
        return true;
    return typesEquivalent(target, value);
}

bool isWritableTarget(const expression_t& e)
{
    if (e.empty())
        return false;
    const kind_t kind = e.getKind();
    // Assignments and prefix steps stand for the variable they change, so ++i is writable. Postfix
    // i++ falls to the default case and is not.
    if (isAssignmentKind(kind) || kind == PRE_INCREMENT || kind == PRE_DECREMENT)
        return true;
    switch (kind) {
    case IDENTIFIER: return !e.getType().empty() && e.getType().isNonConstant();
    case ARRAY: return isWritableTarget(e[0]);
    case DOT:
        // A member reached through a process cannot be written, whatever its own type; for other
        // operands the record itself must be writable.
        if (typeIs(e[0], PROCESS))
            return false;
        return isWritableTarget(e[0]);
    case INLINE_IF:
        // Stricter than inlineIfBranchesMatch: b ? i : b, with i an int and b a bool, is a valid
        // expression but no target, because its branches are not equivalent.
        return isWritableTarget(e[1]) && isWritableTarget(e[2]) && typesEquivalent(e[1].getType(), e[2].getType());
    case COMMA: return isWritableTarget(e[1]);
    default: return false;
    }
}

bool argumentFitsParameter(const type_t& parameter, const expression_t& argument)
{
    if (parameter.empty() || argument.empty())
        return false;
    const type_t& argumentType = argument.getType();
    // Only a reference parameter asks whether the argument can be written to.
    const bool reference = parameter.is(REF);
    const bool writable = reference && isWritableTarget(argument);
    // A constant reference goes on with an argument that cannot be written to, so const int&
    // accepts the literal 3 while int& does not.
    if (reference && !parameter.isConstant() && !writable)
        return false;
    if (parameter.is(CHANNEL) && argumentType.is(CHANNEL)) {
        // An urgent parameter takes any channel, a broadcast one any that is not urgent, and a
        // plain one only plain channels.
        if (parameter.is(URGENT))
            return true;
        return !argumentType.is(URGENT) && (parameter.is(BROADCAST) || !argumentType.is(BROADCAST));
    }
    // A writable argument for a reference needs an equivalent type, since assignment conversions
    // would be too loose for it; other arguments follow the rules of assignment.
    if (writable)
        return typesEquivalent(argumentType, parameter);
    return assignmentCompatible(parameter, argumentType, false);
}

namespace {

template <typename Test>
bool containsComparison(const expression_t& e, Test test)
{
    if (e.empty())
        return false;
    for (uint32_t i = 0; i < e.getSize(); ++i)
        if (containsComparison(e[i], test))
            return true;
    return test(e);
}

}  // namespace

bool containsStrictLowerBound(const expression_t& e)
{
    // The clock is the greater side: the right operand of <, the left of >. Both 5 < x and x > 5
    // match. Negation is not taken into account, so !(i < x) counts as well.
    return containsComparison(e, [](const expression_t& x) {
        return (x.getKind() == LT && strictBoundOf(x[1], x[0])) || (x.getKind() == GT && strictBoundOf(x[0], x[1]));
    });
}

bool containsStrictUpperBound(const expression_t& e)
{
    return containsComparison(e, [](const expression_t& x) {
        return (x.getKind() == LT && strictBoundOf(x[0], x[1])) || (x.getKind() == GT && strictBoundOf(x[1], x[0]));
    });
}

bool containsStrictClockUpperBound(const expression_t& e)
{
    // upper side < bound: the upper side is a clock or a difference, the bound any number
    // (another clock included: x < y bounds x - y from above).
    const auto bounds = [](const expression_t& upper, const expression_t& bound) {
        // Wider than strictBoundOf, which needs a lone clock against an integral value. For x > y
        // the operands are swapped, so y is the side bounded from above.
        return (hasClockType(upper) || hasDiffType(upper)) && hasNumericType(bound);
    };
    return containsComparison(e, [&](const expression_t& x) {
        return (x.getKind() == LT && bounds(x[0], x[1])) || (x.getKind() == GT && bounds(x[1], x[0]));
    });
}

bool containsKind(const expression_t& e, std::initializer_list<kind_t> kinds)
{
    if (e.empty())
        return false;
    // The node itself is tested before its operands, so a match at the root ends the search at
    // once.
    for (const kind_t kind : kinds)
        if (e.getKind() == kind)
            return true;
    for (uint32_t i = 0; i < e.getSize(); ++i)
        if (containsKind(e[i], kinds))
            return true;
    return false;
}

bool containsMitlQuantifier(const expression_t& e) { return containsKind(e, {MITL_FORALL, MITL_EXISTS}); }

}  // namespace TIRNA
