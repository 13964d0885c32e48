// Type relations of the checker over types built by hand.

#include <gtest/gtest.h>

#include "tirna/typechecker.h"

namespace TIRNA {
namespace {

type_t primitive(kind_t kind) { return type_t::createPrimitive(kind); }
// The bounds are built anew by each call, so when two separate ranges compare equal below, the
// relation has compared the bounds by value.
type_t range(int32_t lower, int32_t upper)
{
    return type_t::createRange(primitive(INT), expression_t::createConstant(lower), expression_t::createConstant(upper));
}
// Applies the prefixes in list order, each to the result of the one before, so the last one listed
// ends up outermost: {URGENT, BROADCAST} puts BROADCAST over URGENT over CHANNEL. An empty list
// gives the bare channel.
type_t channel(std::initializer_list<kind_t> prefixes)
{
    type_t type = primitive(CHANNEL);
    for (kind_t prefix : prefixes)
        type = type.createPrefix(prefix);
    return type;
}

TEST(TypeRelations, Equivalence)
{
    // A range matches its plain base type; bounds count only when both sides are ranges, as 0..5
    // against 0..6 shows next.
    EXPECT_TRUE(typesEquivalent(range(0, 5), primitive(INT)));
    EXPECT_FALSE(typesEquivalent(range(0, 5), range(0, 6)));
    EXPECT_TRUE(typesEquivalent(range(0, 5), range(0, 5)));
    EXPECT_FALSE(typesEquivalent(primitive(DOUBLE), primitive(INT)));
    EXPECT_TRUE(typesEquivalent(primitive(INT).createPrefix(CONSTANT), primitive(INT)));
    // BROADCAST tells two channels apart only where URGENT is absent: here both sides are urgent
    // and the extra prefix changes nothing, while on its own it separates a channel from a plain
    // one.
    EXPECT_TRUE(typesEquivalent(channel({URGENT, BROADCAST}), channel({URGENT})));
    EXPECT_FALSE(typesEquivalent(channel({BROADCAST}), channel({})));
    EXPECT_TRUE(typesEquivalent(channel({BROADCAST}), channel({BROADCAST})));
    // The relation is not reflexive for default-constructed types: a type without content matches
    // nothing, not even another such type.
    EXPECT_FALSE(typesEquivalent(type_t(), type_t()));

    // Records are compared field by field in order, by type and by label. The last two cases
    // change one label, then swap the two complete fields, and either is enough to break the
    // match.
    const type_t ab = type_t::createRecord({primitive(INT), primitive(BOOL)}, {"a", "b"});
    EXPECT_TRUE(typesEquivalent(ab, type_t::createRecord({primitive(INT), primitive(BOOL)}, {"a", "b"})));
    EXPECT_FALSE(typesEquivalent(ab, type_t::createRecord({primitive(INT), primitive(BOOL)}, {"a", "c"})));
    EXPECT_FALSE(typesEquivalent(ab, type_t::createRecord({primitive(BOOL), primitive(INT)}, {"b", "a"})));

    EXPECT_TRUE(typesEquivalent(type_t::createArray(primitive(INT), range(0, 2)),
                                type_t::createArray(primitive(INT), range(0, 2))));
    // Only the index range differs here, so the size of an array is part of its type.
    EXPECT_FALSE(typesEquivalent(type_t::createArray(primitive(INT), range(0, 2)),
                                 type_t::createArray(primitive(INT), range(0, 3))));
}

TEST(TypeRelations, ScalarSetsAreTheSameOnlyFromOneDeclaration)
{
    // The underlying range is 0..2 for every set, which leaves the label as the one thing that can
    // tell two sets apart.
    const auto scalarSet = [](const std::string& label) {
        return type_t::createRange(primitive(SCALAR), expression_t::createConstant(0), expression_t::createConstant(2))
            .createLabel(label);
    };
    const type_t s = scalarSet("#scalarset1");
    EXPECT_TRUE(sameScalarSet(s, s.createPrefix(CONSTANT)));
    EXPECT_TRUE(sameScalarSet(s, scalarSet("#scalarset1")));
    EXPECT_FALSE(sameScalarSet(s, scalarSet("#scalarset2")));
    // CONSTANT is looked through when sets are compared, but URGENT is not, although the label
    // underneath is the same.
    EXPECT_FALSE(sameScalarSet(s, s.createPrefix(URGENT)));
}

TEST(TypeRelations, AssignmentCompatibility)
{
    // The third argument alone turns the answer for this pair: an integer goes into a double with
    // false and is refused with true.
    EXPECT_TRUE(assignmentCompatible(primitive(DOUBLE), primitive(INT), false));
    EXPECT_FALSE(assignmentCompatible(primitive(DOUBLE), primitive(INT), true));
    EXPECT_TRUE(assignmentCompatible(primitive(CLOCK), primitive(DOUBLE), true));
    // The bounds are not held against the target: 0..3 goes into a BOOL although it reaches beyond
    // 1.
    EXPECT_TRUE(assignmentCompatible(primitive(BOOL), range(0, 3), false));
    EXPECT_FALSE(assignmentCompatible(primitive(COST), primitive(INT), false));
}

TEST(TypeRelations, ChannelArguments)
{
    // The argument has to be an expression, so its type is given to a variable and the variable's
    // identifier is passed. Each call has its own document, which lets every case reuse the name
    // "c", and the answer is computed before that document is destroyed.
    const auto fits = [](type_t parameter, type_t argument) {
        TimedAutomataSystem document;
        variable_t* v = document.addVariable(document.getGlobals(), argument, "c", {});
        return argumentFitsParameter(parameter.createPrefix(REF), expression_t::createIdentifier(v->uid));
    };
    // The parameter comes first. The four answers fit the order plain, broadcast, urgent, in which
    // an argument may not rank above its parameter: plain into broadcast passes, urgent into
    // broadcast does not.
    EXPECT_TRUE(fits(channel({BROADCAST}), channel({})));
    EXPECT_FALSE(fits(channel({}), channel({BROADCAST})));
    EXPECT_FALSE(fits(channel({BROADCAST}), channel({URGENT})));
    EXPECT_TRUE(fits(channel({URGENT}), channel({BROADCAST})));
}

TEST(TypeRelations, ReferenceParametersNeedWritableArguments)
{
    const expression_t constant = expression_t::createConstant(3);
    // A literal cannot be written to, so a plain reference refuses it. With CONSTANT under the REF
    // nothing can be written through the parameter, and without REF the value is enough.
    EXPECT_FALSE(argumentFitsParameter(primitive(INT).createPrefix(REF), constant));
    EXPECT_TRUE(argumentFitsParameter(primitive(INT).createPrefix(CONSTANT).createPrefix(REF), constant));
    EXPECT_TRUE(argumentFitsParameter(primitive(INT), constant));
}

TEST(TypeRelations, ReturnAndStorableTypes)
{
    EXPECT_FALSE(isValidReturnType(type_t::createArray(primitive(INT), range(0, 2))));
    EXPECT_FALSE(isValidReturnType(primitive(INT).createPrefix(CONSTANT)));
    EXPECT_FALSE(isValidReturnType(primitive(CLOCK)));
    // A record may be returned although an array may not, so being composite is not what rules a
    // type out.
    EXPECT_TRUE(isValidReturnType(type_t::createRecord({primitive(INT), primitive(BOOL)}, {"a", "b"})));
    EXPECT_TRUE(isValidReturnType(range(0, 3)));

    // Storing is more permissive than returning: arrays, clocks and constants pass here, though
    // the return check above refuses each of them.
    EXPECT_TRUE(isStorableValueType(type_t::createArray(primitive(CLOCK), range(0, 2))));
    EXPECT_TRUE(isStorableValueType(primitive(INT).createPrefix(CONSTANT)));
    EXPECT_FALSE(isStorableValueType(primitive(CHANNEL)));
    EXPECT_FALSE(isStorableValueType(primitive(VOID_TYPE)));
}

}  // namespace
}  // namespace TIRNA
