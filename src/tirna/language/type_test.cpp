/*
 * Pins down the observable behaviour of type handles: kind tests through wrappers, structure
 * queries, depth, sharing of primitive records, copying rewrites, both printed forms and record
 * lifetime. Small helpers build the usual shapes, and each test asks about types made from them.
 * Because handles compare by record, equality checks here are statements about sharing, not about
 * structure. The printing tests hold exact strings, so a change of wording or spacing in either
 * form shows up in them.
 */
#include "tirna/language/type.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <utility>
#include <vector>

#include "tirna/language/handle_test_support.h"

using namespace TIRNA;

namespace {
// Made without a position, so repeated calls for one kind within the table give the same record.
type_t prim(kind_t kind) { return type_t::createPrimitive(kind); }
// Both bounds are plain constants, unlike the upper bound built by intArray, which stays a
// subtraction.
type_t intRange(int32_t lower, int32_t upper)
{
    return type_t::createRange(prim(INT), expression_t::createConstant(lower), expression_t::createConstant(upper));
}
// An array of n ints as the builders make it: size type int[0, n - 1].
type_t intArray(int32_t n)
{
    // The subtraction is kept as an expression rather than folded, because the printers treat an
    // upper bound of the form N - 1 specially.
    expression_t upper = expression_t::createBinary(MINUS, expression_t::createConstant(n),
                                                    expression_t::createConstant(1), {}, prim(INT));
    return type_t::createArray(prim(INT), type_t::createRange(prim(INT), expression_t::createConstant(0), upper));
}
}  // namespace

// Covers the calls that work without a record; size, indexing and getPosition would read through
// the null pointer.
TEST(Type, EmptyHandle)
{
    type_t t;
    EXPECT_EQ(t.getKind(), UNKNOWN);
    EXPECT_TRUE(t.unknown());
    // An empty handle counts as kind UNKNOWN, so it matches that kind and no other.
    EXPECT_TRUE(t.is(UNKNOWN));
    EXPECT_FALSE(t.is(INT));
    EXPECT_FALSE(t.isPrefix());
    EXPECT_EQ(t.toString(), "unknown");
    EXPECT_EQ(t.toDeclarationString(), "unknown");
}

TEST(Type, ProcessVarAnswersOnlyForItself)
{
    type_t t = prim(PROCESSVAR);
    EXPECT_TRUE(t.is(PROCESSVAR));
    EXPECT_FALSE(t.is(INT));
    // PROCESSVAR is itself listed among the integral kinds, so the answer does not come from
    // looking inside the node.
    EXPECT_TRUE(t.isIntegral());
}

TEST(Type, ConstRangeLooksThroughWrappers)
{
    // Builds the chain CONSTANT, RANGE, INT; the three kind tests below each stop at a different
    // node of it.
    type_t t = intRange(0, 5).createPrefix(CONSTANT);
    EXPECT_TRUE(t.is(INT));
    EXPECT_TRUE(t.is(CONSTANT));
    EXPECT_TRUE(t.is(RANGE));
    EXPECT_TRUE(t.isConstant());
    EXPECT_FALSE(t.isNonConstant());
    // Stripping removes the range as well as the prefix, so the bounds are no longer reachable
    // from the result.
    EXPECT_EQ(t.strip().getKind(), INT);
    // The range is found below the const node, so callers need not strip the type first.
    auto [lower, upper] = t.getRange();
    EXPECT_EQ(lower.getValue(), 0);
    EXPECT_EQ(upper.getValue(), 5);
    type_t range = intRange(0, 5);
    // The three children are the base type and the holders of the lower and upper bound.
    ASSERT_EQ(range.size(), 3u);
    EXPECT_EQ(range[1].getKind(), UNKNOWN);
    EXPECT_FALSE(range[2].getExpression().empty());
}

TEST(Type, ChildlessWrapperKindAnswersFalse)
{
    // A LIST type is childless although its kind counts as a prefix.
    type_t list = prim(LIST);
    // The node's own kind still matches; only the step to a first child is ruled out.
    EXPECT_TRUE(list.is(LIST));
    EXPECT_FALSE(list.is(INT));
    EXPECT_FALSE(list.isIntegral());
}

TEST(Type, ArrayLevels)
{
    type_t inner = intArray(3);
    type_t outer = type_t::createArray(inner, intRange(0, 1));
    // Two array levels are taken off at once, whereas stripArrayLevel below takes off one.
    EXPECT_EQ(outer.stripArray().getKind(), INT);
    // The prefix sits outside the array, so it has to be rebuilt around the element: const int[2]
    // gives const int.
    type_t level = intArray(2).createPrefix(CONSTANT).stripArrayLevel();
    EXPECT_EQ(level.getKind(), CONSTANT);
    EXPECT_EQ(level[0].getKind(), INT);
}

TEST(Type, RecordQueries)
{
    // The label x appears twice on purpose, to show which field a lookup by name picks.
    type_t rec = type_t::createRecord({prim(INT), prim(BOOL), prim(INT)}, {"x", "y", "x"});
    // The record has three fields, so this answer cannot come from a child and shows that the
    // special index is tested first.
    EXPECT_EQ(rec.getRecordLabel(INT32_MAX), "location");
    EXPECT_EQ(rec.findIndexOf("z"), -1);
    EXPECT_EQ(rec.findIndexOf("x"), 0);
    // The prefix node itself has one child; the answer 3 shows that the count is taken from the
    // record beneath it.
    EXPECT_EQ(rec.createPrefix(CONSTANT).getRecordSize(), 3u);
    type_t mixed = type_t::createRecord({prim(INT).createPrefix(CONSTANT), prim(INT)}, {"a", "b"});
    // Field a is const and field b is not, so neither test holds for all fields and both answer
    // false.
    EXPECT_FALSE(mixed.isConstant());
    EXPECT_FALSE(mixed.isNonConstant());
    // Without fields nothing contradicts either test, so both answer true.
    type_t none = type_t::createRecord({}, {});
    EXPECT_TRUE(none.isConstant());
    EXPECT_TRUE(none.isNonConstant());
    // The const of the whole record is carried over to the selected field y, giving const bool.
    type_t field = rec.createPrefix(CONSTANT).getSubKeepPrefix(1);
    EXPECT_EQ(field.getKind(), CONSTANT);
    EXPECT_EQ(field[0].getKind(), BOOL);
}

TEST(Type, DepthCountsLevels)
{
    EXPECT_EQ(type_t().getDepth(), 0u);
    const type_t integer = type_t::createPrimitive(INT);
    EXPECT_EQ(integer.getDepth(), 1u);
    const type_t named = integer.createLabel("T");
    // The label node adds one level above the int; a typedef or a prefix adds a further one.
    EXPECT_EQ(named.getDepth(), 2u);
    EXPECT_EQ(type_t::createTypeDef("U", named).getDepth(), 3u);
    EXPECT_EQ(named.createPrefix(CONSTANT).getDepth(), 3u);
    // A record is as deep as its deepest field; an array counts its size type too.
    EXPECT_EQ(type_t::createRecord({integer, named}, {"a", "b"}).getDepth(), 3u);
    // The element has depth 1 and the size type, const over label over int, depth 3, so the array
    // has 3 + 1 = 4.
    EXPECT_EQ(type_t::createArray(integer, named.createPrefix(CONSTANT)).getDepth(), 4u);
    // A copy made by rename gets its depth computed afresh and must end with the same value.
    EXPECT_EQ(named.rename("T", "V").getDepth(), 2u);
}

TEST(Type, RenameCopiesEveryNode)
{
    expression_t bound = expression_t::createConstant(4);
    // The label sits above a range, so the rename has to carry the bounds along through the levels
    // below.
    type_t original = type_t::createRange(prim(INT), expression_t::createConstant(0), bound).createLabel("T");
    type_t other = prim(INT).createLabel("Tx");
    type_t renamed = original.rename("T", "U");
    EXPECT_EQ(renamed.getLabel(0), "U");
    // The range under the label has nothing to rename, yet it is a new record too.
    EXPECT_NE(renamed[0], original[0]);
    // The bound expression is handed over as it is, not rebuilt.
    EXPECT_EQ(renamed[0][2].getExpression(), bound);
    // The whole name must match: T does not touch Tx.
    EXPECT_EQ(other.rename("T", "U").getLabel(0), "Tx");
}

TEST(Type, PrimitivesWithoutPositionShareOneRecordPerKind)
{
    // The kinds a model's constants and operators are typed with, and the extremes of the table.
    for (kind_t kind : {INT, BOOL, DOUBLE, CLOCK, GUARD, INVARIANT, VOID_TYPE, UNKNOWN, static_cast<kind_t>(0),
                        static_cast<kind_t>(255)}) {
        const type_t first = prim(kind);
        // Equality compares record pointers, so this holds only if both calls return the shared
        // record.
        EXPECT_EQ(first, prim(kind)) << kind;
        EXPECT_EQ(first.getKind(), kind);
        EXPECT_EQ(first.size(), 0u);
        EXPECT_EQ(first.getDepth(), 1u);
        EXPECT_EQ(first.getPosition(), position_t{});
    }
    EXPECT_NE(prim(INT), prim(BOOL));
    // Two separately made constants share the record of their type, since the constants ask for a
    // primitive without a position.
    EXPECT_EQ(expression_t::createConstant(1).getType(), expression_t::createConstant(2).getType());
    // A position, or a code outside the kinds, makes a record of its own.
    const position_t at{3, 9};
    // Even equal positions do not lead to sharing; each call makes another record.
    EXPECT_NE(type_t::createPrimitive(INT, at), type_t::createPrimitive(INT, at));
    EXPECT_EQ(type_t::createPrimitive(INT, at).getPosition(), at);
    // The table covers 0 to 255, so 256 and -1 are the nearest codes on either side that must get
    // records of their own.
    EXPECT_NE(prim(static_cast<kind_t>(256)), prim(static_cast<kind_t>(256)));
    EXPECT_NE(prim(static_cast<kind_t>(-1)), prim(static_cast<kind_t>(-1)));
    // Wrapping the shared record leaves it as it was.
    const type_t wrapped = prim(INT).createPrefix(CONSTANT).createLabel("T");
    // Down from the label comes the const node and then the int, which is the shared record itself
    // and not a copy.
    EXPECT_EQ(wrapped[0][0], prim(INT));
    EXPECT_EQ(prim(INT).size(), 0u);
    EXPECT_EQ(prim(INT).getDepth(), 1u);
    EXPECT_EQ(prim(INT).toString(), "(int)");
}

TEST(TypePrinting, StructuralForms)
{
    EXPECT_EQ(prim(INT).toString(), "(int)");
    EXPECT_EQ(prim(INT).createPrefix(CONSTANT).toString(), "(const (int))");
    EXPECT_EQ(type_t::createRecord({prim(INT), prim(BOOL)}, {"x", "y"}).toString(), "(struct x:(int) y:(bool))");
    // Bounds are expressions and appear in quotes, which sets them apart from the base type in
    // parentheses.
    EXPECT_EQ(intRange(0, 5).toString(), "(range (int) \"0\" \"5\")");
    EXPECT_EQ(intRange(-32768, 32767).toString(), "(range (int) \"-32768\" \"32767\")");
    // This kind has no name in the structural form, so its number is printed instead.
    EXPECT_EQ(prim(INVARIANT_WR).toString(), "(type(157))");
    // A bound holder prints just its quoted expression, without the parentheses of a type.
    EXPECT_EQ(intRange(0, 5)[1].toString(), "\"0\"");
}

TEST(TypePrinting, DeclarationForms)
{
    EXPECT_EQ(intRange(0, 5).createPrefix(CONSTANT).toDeclarationString(), "const int[0,5]");
    // The broadcast node is the outer one, yet urgent is printed first.
    EXPECT_EQ(prim(CHANNEL).createPrefix(URGENT).createPrefix(BROADCAST).toDeclarationString(),
              "urgent broadcast chan");
    // The index range runs from 0 to 5 - 1, and the text shows the 5 elements rather than the
    // bounds.
    EXPECT_EQ(intArray(5).toDeclarationString(), "int[5]");
    // These exact bounds are left out and the type prints as plain int; the next check shows that
    // changing one of them brings both back.
    EXPECT_EQ(intRange(-32768, 32767).toDeclarationString(), "int");
    EXPECT_EQ(intRange(-32768, 100).toDeclarationString(), "int[-32768,100]");
    type_t rec = type_t::createRecord({intRange(-32768, 32767), prim(BOOL)}, {"x", "y"});
    EXPECT_EQ(type_t::createTypeDef("T", rec).toDeclarationString(), "typedef struct { int x; bool y; } T");
    // A labelled type prints as its name alone, while a typedef spells out what the name stands
    // for.
    EXPECT_EQ(rec.createLabel("T").toDeclarationString(), "T");
    type_t fn = type_t::createFunction(prim(INT), {prim(INT)}, {"a"});
    EXPECT_EQ(fn.toDeclarationString(), "function int a:int");
    EXPECT_EQ(prim(INVARIANT_WR).toDeclarationString(), "type(157)");
    // The same holder has text in the structural form but none in the declaration form.
    EXPECT_EQ(intRange(0, 5)[1].toDeclarationString(), "");
    EXPECT_EQ(prim(CHANNEL).toString(), "(channel)");
}

TEST(TypePrinting, ArraySizedByTypedefRange)
{
    // int a[R] with typedef int[0,3] R: the size is the typedef's name, not a missing operand.
    type_t named = type_t::createArray(prim(INT), intRange(0, 3).createLabel("R"));
    EXPECT_EQ(named.toDeclarationString(), "int[R]");
    // A bare constant range prints the element count it stands for.
    type_t bare = type_t::createArray(prim(INT), intRange(0, 3));
    // The constants 0 and 3 give 3 - 0 + 1 = 4 elements, printed as a count.
    EXPECT_EQ(bare.toDeclarationString(), "int[4]");
    // A range not starting at 0 is written as the index type itself.
    type_t shifted = type_t::createArray(prim(INT), intRange(1, 3));
    // Printing 3 here would lose the lower bound, so the full index type appears in the brackets.
    EXPECT_EQ(shifted.toDeclarationString(), "int[int[1,3]]");
    // Only a range from 0 to N - 1 stands for N elements: other index ranges whose upper
    // bound has operands are written as the range itself.
    expression_t n = expression_t::createIdentifier(frame_t::createFrame().addSymbol("n", prim(INT)));
    // Varies only the index bounds, so differences between the results below come from them alone.
    const auto sized = [](expression_t lower, expression_t upper) {
        return type_t::createArray(prim(INT), type_t::createRange(prim(INT), lower, upper)).toDeclarationString();
    };
    const expression_t zero = expression_t::createConstant(0), one = expression_t::createConstant(1),
                       two = expression_t::createConstant(2);
    // From 0 to n - 1 there are n elements, so the subtraction disappears from the text.
    EXPECT_EQ(sized(zero, expression_t::createBinary(MINUS, n, one)), "int[n]");
    // An operator other than minus does not fit the N - 1 shape, and neither does subtracting 2 in
    // the check after it.
    EXPECT_EQ(sized(zero, expression_t::createBinary(PLUS, n, one)), "int[int[0,n + 1]]");
    EXPECT_EQ(sized(zero, expression_t::createBinary(MINUS, n, two)), "int[int[0,n - 2]]");
    // The upper bound fits the shape but the lower is 2, so the short form would give the wrong
    // number of elements.
    EXPECT_EQ(sized(two, expression_t::createBinary(MINUS, n, one)), "int[int[2,n - 1]]");
}

TEST(TypePrinting, ArrayDimensionsInSourceOrder)
{
    // int a[3][4] is an array of 3 arrays of 4 ints; its dimensions print as written.
    const type_t inner = intArray(4);
    expression_t upper = expression_t::createBinary(MINUS, expression_t::createConstant(3),
                                                    expression_t::createConstant(1), {}, prim(INT));
    const type_t outer =
        type_t::createArray(inner, type_t::createRange(prim(INT), expression_t::createConstant(0), upper));
    // The outer array's size comes first, although the array of 4 is the inner node and was built
    // first.
    EXPECT_EQ(outer.toDeclarationString(), "int[3][4]");
    EXPECT_EQ(outer.createPrefix(CONSTANT).toDeclarationString(), "const int[3][4]");
    // An element type given by a typedef name stays that name.
    EXPECT_EQ(type_t::createArray(inner.createLabel("A"), outer.getArraySize()).toDeclarationString(), "A[3]");
}

TEST(Type, SubstReplacesSymbolInBounds)
{
    frame_t f = frame_t::createFrame();
    symbol_t n = f.addSymbol("N", prim(INT));
    // The symbol stands directly as the upper bound, so after substitution the bound is the
    // constant 7.
    type_t t = type_t::createRange(prim(INT), expression_t::createConstant(0), expression_t::createIdentifier(n));
    type_t s = t.subst(n, expression_t::createConstant(7));
    // Substitution returns a new type; the unchanged text of the original is checked two lines on.
    EXPECT_NE(s, t);
    EXPECT_EQ(s.toDeclarationString(), "int[0,7]");
    EXPECT_EQ(t.toDeclarationString(), "int[0,N]");
    type_t plain = prim(INT).subst(n, expression_t::createConstant(7));
    // There is no bound to replace, but a copy is made all the same and does not share the
    // primitive's record.
    EXPECT_NE(plain, prim(INT));
    EXPECT_EQ(plain.getKind(), INT);
}

TEST(TypePrinting, KindNamesInBothForms)
{
    // One kind with its expected name in each of the two forms; the structural name is given
    // without the parentheses.
    struct Row
    {
        kind_t kind;
        const char* structural;
        const char* declaration;
    };
    // The forms use separate name tables: channel becomes chan, and hybrid and meta are named only
    // in the declaration form. A kind without a name in one form shows its number there, so
    // renumbering the kinds breaks these rows.
    const Row rows[] = {
        {RATE, "rate", "rate"},
        {FRACTION, "fraction", "type(16)"},
        {UNKNOWN, "unknown", "unknown"},
        {VOID_TYPE, "void", "void"},
        {CLOCK, "clock", "clock"},
        {INT, "int", "int"},
        {DOUBLE, "double", "double"},
        {STRING, "string", "string"},
        {BOOL, "bool", "bool"},
        {SCALAR, "scalar", "scalar"},
        {LOCATION, "location", "type(152)"},
        {LOCATION_EXPR, "location", "type(153)"},
        {CHANNEL, "channel", "chan"},
        {COST, "cost", "cost"},
        {INVARIANT, "invariant", "invariant"},
        {INVARIANT_WR, "type(157)", "type(157)"},
        {GUARD, "guard", "guard"},
        {DIFF, "diff", "diff"},
        {CONSTRAINT, "constraint", "constraint"},
        {FORMULA, "formula", "formula"},
        {BRANCHPOINT, "branchpoint", "type(162)"},
        {NUMBER, "type(163)", "type(163)"},
        {INSTANCE_LINE, "instance line", "type(164)"},
        {MESSAGE, "message", "type(165)"},
        {CONDITION, "condition", "type(166)"},
        {UPDATE, "update", "type(167)"},
        {HYBRID, "type(175)", "hybrid"},
        {PROCESS, "process", "process"},
        {PROCESS_SET, "type(178)", "type(178)"},
        {INSTANCE, "instance", "instance"},
        {META, "type(180)", "meta"},
        {FUNCTION, "function", "function"},
        {FUNCTION_EXTERNAL, "external_function", "external_function"},
        {LSC_INSTANCE, "LSC instance", "type(183)"},
        {PROCESSVAR, "PROCESSVAR", "type(201)"},
        {SUM_DYNAMIC_TYPE, "type(202)", "type(202)"},
        {LIST, "type(136)", "type(136)"},
    };
    for (const Row& row : rows) {
        // The kind is added to the message because a failure inside the loop would not tell which
        // row was being tested.
        EXPECT_EQ(prim(row.kind).toString(), std::string("(") + row.structural + ")") << row.kind;
        EXPECT_EQ(prim(row.kind).toDeclarationString(), row.declaration) << row.kind;
    }
    // These kinds are tested around an int, since as wrappers their text includes the type they
    // qualify.
    const Row prefixes[] = {
        {CONSTANT, "const", "const"},     {REF, "ref", "ref"},
        {URGENT, "urgent", "urgent"},     {COMMITTED, "committed", "committed"},
        {BROADCAST, "broadcast", "broadcast"},
    };
    for (const Row& row : prefixes) {
        EXPECT_EQ(prim(INT).createPrefix(row.kind).toString(), std::string("(") + row.structural + " (int))");
        EXPECT_EQ(prim(INT).createPrefix(row.kind).toDeclarationString(), std::string(row.declaration) + " int");
    }
    EXPECT_EQ(type_t::createTypeDef("T", prim(INT)).toString(), "(def T:(int))");
    EXPECT_EQ(prim(INT).createLabel("T").toString(), "(label T:(int))");
    // The structural form shows the upper bound as built, 2 - 1, where the declaration form would
    // print the count 2.
    EXPECT_EQ(intArray(2).toString(), "(array (int) (range (int) \"0\" \"2 - 1\"))");
}

TEST(TypePrinting, StreamsOfTypesSymbolsAndFrames)
{
    frame_t frame = frame_t::createFrame();
    std::ostringstream empty;
    empty << frame;
    // A frame without symbols still prints its braces.
    EXPECT_EQ(empty.str(), "{}");
    symbol_t x = frame.addSymbol("x", prim(INT));
    frame.addSymbol("y", prim(CLOCK));
    std::ostringstream one, all, type;
    one << x;
    all << frame;
    type << prim(BOOL);
    // A symbol is written as its type in structural form followed by its name; a frame lists its
    // symbols this way in the order they were added.
    EXPECT_EQ(one.str(), "(int) x");
    EXPECT_EQ(all.str(), "{(int) x, (clock) y}");
    EXPECT_EQ(type.str(), "(bool)");
}

TEST(TypePrinting, TypeDefinitionsOfArraysAndScalarSets)
{
    // The dimension follows the new name, as a declaration in the language puts it, not the
    // element type.
    EXPECT_EQ(type_t::createTypeDef("T", intArray(3)).toDeclarationString(), "typedef int T[3]");
    // typedef scalar[2] S: the scalar set carries a generated label that no text names.
    type_t scalars = type_t::createRange(prim(SCALAR), expression_t::createConstant(0),
                                         expression_t::createBinary(MINUS, expression_t::createConstant(2),
                                                                    expression_t::createConstant(1), {}, prim(INT)));
    EXPECT_EQ(type_t::createTypeDef("S", scalars.createLabel("#scalarset0")).toDeclarationString(),
              "typedef scalar[2] S");
    // The outer label has a name the text can use, so it is printed and the generated one beneath
    // it is not looked at.
    EXPECT_EQ(scalars.createLabel("#scalarset0").createLabel("S").toDeclarationString(), "S");
}

TEST(Type, CompositeKindTestsAnswerAsTheirKindsAskedOneByOne)
{
    // Each composite test answers as asking `is` of each of its kinds in turn; the types put
    // every kind of wrapper, and the kinds `is` does not look through, above and below them.
    const std::vector<type_t> types = {
        type_t(),
        prim(INT),
        prim(BOOL),
        prim(DOUBLE),
        prim(CLOCK),
        prim(PROCESSVAR),
        prim(SUM_DYNAMIC_TYPE),
        prim(LOCATION),
        prim(LOCATION_EXPR),
        prim(INVARIANT),
        prim(GUARD),
        prim(CONSTRAINT),
        prim(FORMULA),
        prim(NUMBER),
        prim(LIST),
        intRange(0, 3),
        intRange(0, 3).createPrefix(CONSTANT),
        prim(BOOL).createPrefix(META).createPrefix(REF),
        prim(CLOCK).createPrefix(CONSTANT),
        prim(PROCESSVAR).createPrefix(CONSTANT),
        prim(DOUBLE).createLabel("x"),
        prim(GUARD).createPrefix(REF),
        intArray(3),
        intArray(3).createPrefix(CONSTANT),
    };
    // The slow reference: one full walk for each kind, against which the single-walk tests are
    // compared.
    auto any = [](const type_t& t, std::initializer_list<kind_t> kinds) {
        for (kind_t kind : kinds)
            if (t.is(kind))
                return true;
        return false;
    };
    for (std::size_t i = 0; i < types.size(); ++i) {
        const type_t& t = types[i];
        const bool integral = any(t, {INT, BOOL, PROCESSVAR, LOCATION, LOCATION_EXPR});
        // Each wider answer builds on the narrower one, mirroring how the kind sets contain each
        // other.
        const bool invariant = integral || t.is(INVARIANT);
        const bool guard = invariant || t.is(GUARD);
        const bool constraint = guard || t.is(CONSTRAINT);
        // The index and the structural text identify the failing type, as many entries differ only
        // in their wrappers.
        EXPECT_EQ(t.isIntegral(), integral) << i << ": " << t.toString();
        EXPECT_EQ(t.isInvariant(), invariant) << i << ": " << t.toString();
        EXPECT_EQ(t.isGuard(), guard) << i << ": " << t.toString();
        EXPECT_EQ(t.isConstraint(), constraint) << i << ": " << t.toString();
        EXPECT_EQ(t.isFormula(), constraint || t.is(FORMULA)) << i << ": " << t.toString();
        // Compared on its own because the number kinds are not part of the nesting: INT is shared
        // with the integral kinds, BOOL is not.
        EXPECT_EQ(t.isNumber(), any(t, {NUMBER, INT, DOUBLE})) << i << ": " << t.toString();
    }
    // A few answers spelled out, so that the walk itself is pinned down too.
    EXPECT_TRUE(types[16].isIntegral());   // const int[0,3]
    // The indices are positions in the list above, so a type inserted in its middle shifts them;
    // add new ones at the end.
    EXPECT_FALSE(types[18].isNumber());    // const clock
    EXPECT_TRUE(types[19].isIntegral());   // const process variable
    EXPECT_TRUE(types[20].isNumber());     // a labelled double
    EXPECT_TRUE(types[21].isGuard());      // a reference to a guard
    EXPECT_FALSE(types[22].isIntegral());  // an array
    EXPECT_FALSE(types[14].isIntegral());  // a childless list
}

TEST(Type, HandlesKeepTheirRecordAliveUntilTheLastGoes)
{
    type_t label = prim(INT).createLabel("T");
    type_t moved = test_support::copiedAndMoved(label);
    // Neither handle orders before the other, which for pointer comparison means that both refer
    // to the same record.
    EXPECT_FALSE(label < moved || moved < label);

    // A child outlives the node that held it, and a node its builders' handles.
    type_t child = label[0];
    // This and the next line replace both handles to the label node; the child has its own count
    // on the int record and must still answer.
    label = type_t();
    moved = prim(BOOL);
    EXPECT_TRUE(child.is(INT));
    type_t range;
    {
        // The base handle lives only in this block, so afterwards the const node is held by the
        // range alone.
        type_t base = prim(INT).createPrefix(CONSTANT);
        range = type_t::createRange(base, expression_t::createConstant(0), expression_t::createConstant(7));
    }
    EXPECT_TRUE(range[0].is(INT));
    EXPECT_EQ(range.getRange().second.getValue(), 7);

    // The shared primitive records survive any number of handles coming and going.
    for (int round = 0; round < 3; ++round) {
        // Raises the count by the thousand copies, and the assign below drops them again. An
        // uneven count would, over the rounds, free the shared record while the table still points
        // to it.
        std::vector<type_t> handles(1000, prim(DOUBLE));
        handles.assign(10, type_t());
    }
    // Asks for the record once more after the rounds and reads its kind, which must still be the
    // original one.
    EXPECT_EQ(prim(DOUBLE), type_t::createPrimitive(DOUBLE));
    EXPECT_TRUE(prim(DOUBLE).is(DOUBLE));
}
