/*
 * Checks the text that toString gives for expression trees built by hand, with no parser involved.
 * Small helpers wrap the expression_t factories so that a row reads close to the tree it
 * describes, and Names hands out identifiers that share one frame. Three tests loop over rows of
 * expected text, tree and syntax flag; the others cover record members, quantified variables,
 * absent operands, doubles, operator texts, thrown errors and the precedence numbers themselves.
 * Texts are compared character for character, so a blank at the end of a form counts too.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "tirna/language/expression.h"

using namespace TIRNA;

namespace {

type_t prim(kind_t kind) { return type_t::createPrimitive(kind); }
expression_t num(int32_t v) { return expression_t::createConstant(v); }
expression_t un(kind_t k, expression_t a) { return expression_t::createUnary(k, a); }
expression_t bin(kind_t k, expression_t a, expression_t b) { return expression_t::createBinary(k, a, b); }
expression_t nary(kind_t k, std::vector<expression_t> ops) { return expression_t::createNary(k, std::move(ops)); }
// A constant starts with a type that prints as a number; setting BOOL makes the same value print
// as true or false.
expression_t boolean(int32_t v)
{
    expression_t e = num(v);
    e.setType(prim(BOOL));
    return e;
}

// Hands out identifiers by name. Asking twice for one name gives two expressions over the same
// symbol, since the names of one object live in one frame.
struct Names
{
    frame_t frame = frame_t::createFrame();
    expression_t operator()(const std::string& name)
    {
        symbol_t s;
        if (!frame.resolve(name, s))
            s = frame.addSymbol(name, prim(INT));
        return expression_t::createIdentifier(s);
    }
};

// One row of a table. The flag stands last with a default, so that it needs writing just for the
// old syntax.
struct PrintCase
{
    std::string expected;
    expression_t expr;
    bool oldSyntax = false;
};

}  // namespace

// Mixes grouping, literals, calls and query forms. The pairs to watch are those that differ in
// shape alone, such as a = (b = c) against (a = b) = c, where the second prints without
// parentheses because the left side may have equal precedence.
TEST(ExpressionPrinting, Table)
{
    Names n;
    expression_t x = n("x"), y = n("y"), a = n("a"), b = n("b"), c = n("c"), d = n("d"), e = n("e");
    const std::vector<PrintCase> cases = {
        {"", expression_t()},
        {"(a + b) * c", bin(MULT, bin(PLUS, a, b), c)},
        {"a + b * c", bin(PLUS, a, bin(MULT, b, c))},
        {"a - (b + c)", bin(MINUS, a, bin(PLUS, b, c))},
        {"a - b - c", bin(MINUS, bin(MINUS, a, b), c)},
        {"a = (b = c)", bin(ASSIGN, a, bin(ASSIGN, b, c))},
        {"a = b = c", bin(ASSIGN, bin(ASSIGN, a, b), c)},
        {"a := b", bin(ASSIGN, a, b), true},
        {"-(-x)", un(UNARY_MINUS, un(UNARY_MINUS, x))},
        {"-(-5)", un(UNARY_MINUS, num(-5))},
        {"--x", un(PRE_DECREMENT, x)},
        {"!(a && b)", un(NOT, bin(AND, a, b))},
        {"(a ? b : c) ? d : e", expression_t::createTernary(INLINE_IF, expression_t::createTernary(INLINE_IF, a, b, c), d, e)},
        {"a ? (b = c) : d", expression_t::createTernary(INLINE_IF, a, bin(ASSIGN, b, c), d)},
        {"(a) xor (b)", bin(XOR, a, b)},
        {"true", boolean(1)},
        {"false", expression_t::create(CONSTANT)},
        {"0.500000", expression_t::createDouble(0.5)},
        {"0.900000", expression_t::createDouble(0.9)},
        {"1e-07", expression_t::createDouble(1e-7)},
        {"x'", un(RATE, x)},
        {"sqrt(x)", un(SQRT_F, x)},
        {"pow(x,y)", bin(POW_F, x, y)},
        {"fma(a,b,c)", expression_t::createTernary(FMA_F, a, b, c)},
        {"a[b + 1]", bin(ARRAY, a, bin(PLUS, b, num(1)))},
        {"x++", un(POST_INCREMENT, x)},
        {"E<> x", un(EF, x)},
        {"A[] ((x) and A<> y) ", bin(A_BUCHI, x, y)},
        {"A[x U y] ", bin(A_UNTIL, x, y)},
        {"x --> y", bin(LEADSTO, x, y)},
        {"control: A<> x", un(CONTROL, un(AF, x))},
        {"{ a, b} control: x", bin(PO_CONTROL, nary(LIST, {a, b}), x)},
        {"sup{x}: y", bin(SUP_VAR, x, y)},
        {"a(b, c)", nary(FUNCALL, {a, b, c})},
        {"a()", nary(FUNCALL, {a})},
        {"x", expression_t::createSync(x, 2)},
        {"x!", expression_t::createSync(x, 1)},
        {"deadlock", expression_t::createDeadlock()},
        {"spawn x(y, a)", nary(SPAWN, {x, y, a})},
        {"spawn x()", nary(SPAWN, {x})},
        {"MITL: xU[0;5]y", un(MITL_FORMULA, expression_t::createNary(MITL_UNTIL, {x, num(0), num(5), y}))},
        {"xR[0;5]y", expression_t::createNary(MITL_RELEASE, {x, num(0), num(5), y})},
        {"x/\\y", bin(MITL_CONJ, x, y)},
        {"numof(x)", un(NUMOF, x)},
        {"y.x", bin(DOT_DYNAMIC, x, y)},
        {"loadStrategy (x)", expression_t::createTernary(LOAD_STRAT, x, expression_t(), y)},
        {"loadStrategy (x, {a} -> {b})", expression_t::createTernary(LOAD_STRAT, x, a, b)},
    };
    // The loop variable hides the identifier c inside the loop. EXPECT_EQ lets the loop go on
    // after a mismatch, so one run shows each row that fails.
    for (const PrintCase& c : cases)
        EXPECT_EQ(c.expr.toString(c.oldSyntax), c.expected);
}

TEST(ExpressionPrinting, QueryForms)
{
    Names n;
    expression_t x = n("x"), y = n("y"), g = n("g");
    // As first operand of a bound, 1 prints nothing and 0 prints "#". The name always holds the
    // constant true that marks an estimate without a left formula.
    expression_t timeBound = num(1), stepBound = num(0), always = boolean(1);
    // Comparisons and estimates place the bound differently: the row with 0.9 has its 100 at index
    // 1, the estimates have theirs at index 2. The row with "y = 1<=100" passes the old-syntax
    // flag and still expects "=", because the bound kind is printed in the new syntax.
    const std::vector<PrintCase> cases = {
        {"E[<=10; 100] (max: x)", nary(PROBA_EXP, {timeBound, num(10), num(100), x, num(1)})},
        {"E[#<=10; 100] (min: x)", nary(PROBA_EXP, {stepBound, num(10), num(100), x, num(0)})},
        {"Pr[#<=100]([] x > 2) >= 0.900000",
         nary(PROBA_QUALITATIVE_BOX, {stepBound, num(100), bin(GT, x, num(2)), expression_t::createDouble(0.9)})},
        // Estimates hold bound kind, left formula (true unless written as an until), bound,
        // right formula.
        {"Pr[<=100](<> x) ?", nary(PROBA_QUANTITATIVE_DIAMOND, {timeBound, always, num(100), x})},
        {"Pr[#<=5]([] x) ?", nary(PROBA_QUANTITATIVE_BOX, {stepBound, always, num(5), x})},
        {"Pr[y<=100](<> x) ?", nary(PROBA_QUANTITATIVE_DIAMOND, {y, always, num(100), x})},
        {"Pr[y<=5](g U x) ?", nary(PROBA_QUANTITATIVE_DIAMOND, {y, g, num(5), x})},
        {"Pr[y = 1<=100](<> x) ?", nary(PROBA_QUANTITATIVE_DIAMOND, {bin(ASSIGN, y, num(1)), always, num(100), x}), true},
        {"simulate[5x <=100]{x, y}", nary(SIMULATE, {num(5), timeBound, num(100), x, y})},
        {"A[] ((x) and A<> y) ", bin(A_BUCHI, x, y)},
        {"control[<=10]: A<> g", expression_t::createTernary(BOUNDED_CONTROL, timeBound, num(10), un(AF, g))},
    };
    for (const PrintCase& c : cases)
        EXPECT_EQ(c.expr.toString(c.oldSyntax), c.expected);
}

TEST(ExpressionPrinting, DotNeedsRecordOrProcessType)
{
    frame_t f = frame_t::createFrame();
    // Types and labels are matched by position, so index 1 is the BOOL member b.
    type_t rec = type_t::createRecord({prim(INT), prim(BOOL)}, {"a", "b"});
    expression_t r = expression_t::createIdentifier(f.addSymbol("r", rec));
    EXPECT_EQ(expression_t::createDot(r, 1).toString(), "r.b");
    // An identifier made without a type is neither record nor process, so the member prints as
    // nothing, not even the dot.
    expression_t untyped = expression_t::create(IDENTIFIER);
    EXPECT_EQ(expression_t::createDot(untyped, 0).toString(), "");
}

TEST(ExpressionPrinting, Quantifier)
{
    Names n;
    frame_t f = frame_t::createFrame();
    // The builders give the bound variable its declared type under a const prefix.
    type_t range = type_t::createRange(prim(INT), num(0), num(3));
    // The const prefix must not show in the text: the expected range is "int[0,3]".
    expression_t i = expression_t::createIdentifier(f.addSymbol("i", range.createPrefix(CONSTANT)));
    EXPECT_EQ(bin(FORALL, i, bin(GT, i, num(0))).toString(), "forall (i:int[0,3]) i > 0");
    expression_t s = expression_t::createIdentifier(f.addSymbol("s", range.createLabel("S").createPrefix(CONSTANT)));
    EXPECT_EQ(bin(SUM, s, s).toString(), "sum (s:S) s");
    EXPECT_EQ(bin(AND, n("a"), bin(EXISTS, s, s)).toString(), "a && (exists (s:S) s)");
}

TEST(ExpressionPrinting, AbsentOperandsAndSymbolsPrintNothing)
{
    Names n;
    expression_t a = n("a");
    // An identifier whose name resolved in neither frame of a copy has no symbol.
    expression_t unresolved = a.cloneInFrames(frame_t::createFrame());
    // An ASSERT, because the checks below would prove nothing about missing symbols if the copy
    // still had one.
    ASSERT_TRUE(unresolved.getSymbol().empty());
    EXPECT_EQ(un(NOT, unresolved).toString(), "!");
    EXPECT_EQ(bin(PLUS, a, expression_t()).toString(), "a + ");
    EXPECT_EQ(expression_t::createDot(expression_t(), 0).toString(), "");
    EXPECT_EQ(bin(FORALL, unresolved, a).toString(), "forall () a");
}

// Tells the two errors apart by their text, which EXPECT_THROW cannot do, since both are
// std::logic_error.
TEST(ExpressionPrinting, Failures)
{
    Names n;
    // Kinds without a rank in precedenceOf. Each stands as the right side of an AND, so the error
    // arises while operand compares ranks and must travel out through the outer node.
    for (kind_t kind : {BOX, PROBA_CMP, SIMULATE_COND, INT}) {
        try {
            bin(AND, n("x"), expression_t::create(kind)).toString();
            ADD_FAILURE() << "kind " << kind << " printed";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Unknown precedence of the expression");
        }
    }
    // These do have a rank, so printing gets as far as the default case. That case reads no
    // operands, so nodes created without any are enough.
    for (kind_t kind : {SCENARIO, MINIMIZE, OBSERVER_QUERY}) {
        try {
            expression_t::create(kind).toString();
            ADD_FAILURE() << "kind " << kind << " printed";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Support is not implemented for the given expression type");
        }
    }
}

TEST(ExpressionPrinting, DoublesReadBackExactly)
{
    // The values take both paths of doubleText: 3.0 and 1e300 are whole numbers that survive "%f",
    // whereas 123.456789012 would become 123.456789 and 2.5e-300 would become 0, so these two need
    // the shortest form.
    for (double v : {0.9, 1e-7, 123.456789012, 3.0, 1e300, 2.5e-300}) {
        const std::string text = expression_t::createDouble(v).toString();
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
}

TEST(ExpressionPrinting, OperatorTexts)
{
    Names n;
    expression_t a = n("a"), b = n("b");
    // XOR is not in the list because it puts parentheses around both sides and has no text in
    // infixText.
    const std::vector<std::pair<kind_t, std::string>> operators = {
        {PLUS, "+"},      {MINUS, "-"},     {MULT, "*"},      {DIV, "/"},       {MOD, "%"},
        {BIT_AND, "&"},   {BIT_OR, "|"},    {BIT_XOR, "^"},   {BIT_LSHIFT, "<<"}, {BIT_RSHIFT, ">>"},
        {AND, "&&"},      {OR, "||"},       {MIN, "<?"},      {MAX, ">?"},      {FRACTION, ":"},
        {LT, "<"},        {LE, "<="},       {EQ, "=="},       {NEQ, "!="},      {GE, ">="},
        {GT, ">"},        {ASSIGN, "="},    {ASSPLUS, "+="},  {ASSMINUS, "-="}, {ASSDIV, "/="},
        {ASSMOD, "%="},   {ASSMULT, "*="},  {ASSAND, "&="},   {ASSOR, "|="},    {ASSXOR, "^="},
        {ASSLSHIFT, "<<="}, {ASSRSHIFT, ">>="},
    };
    for (const auto& [kind, text] : operators) {
        EXPECT_EQ(bin(kind, a, b).toString(), "a " + text + " b") << kind;
        // Only the plain assignment has an old-syntax text.
        EXPECT_EQ(bin(kind, a, b).toString(true), kind == ASSIGN ? "a := b" : "a " + text + " b") << kind;
        // Equal precedence associates to the left.
        EXPECT_EQ(bin(kind, bin(kind, a, b), a).toString(), "a " + text + " b " + text + " a") << kind;
        // The same shape leaning right needs its parentheses even where the grouping makes no
        // difference to the value, as with &&: the text must give back the tree, not just the
        // result.
        EXPECT_EQ(bin(kind, a, bin(kind, b, a)).toString(), "a " + text + " (b " + text + " a)") << kind;
    }
}

TEST(ExpressionPrinting, RemainingForms)
{
    Names n;
    expression_t x = n("x"), y = n("y"), z = n("z"), a = n("a"), b = n("b");
    // Constants whose form follows from the type set below: 3 as a STRING prints "string#3", -7 as
    // an INT prints "-7".
    expression_t str = num(3), integer = num(-7);
    str.setType(prim(STRING));
    integer.setType(prim(INT));
    expression_t varIndex = expression_t::create(VAR_INDEX);
    varIndex.setType(prim(BOOL));
    // Among the rows, "-x * y" and "-(x * y)" show the minus at 90 against the product at 80: as
    // the left side it needs no parentheses, as the parent it demands them.
    const std::vector<PrintCase> cases = {
        {"++x", un(PRE_INCREMENT, x)},
        {"x--", un(POST_DECREMENT, x)},
        {"(x + y)++", un(POST_INCREMENT, bin(PLUS, x, y))},
        {"-(x * y)", un(UNARY_MINUS, bin(MULT, x, y))},
        {"-x * y", bin(MULT, un(UNARY_MINUS, x), y)},
        {"(x + y)[z]", bin(ARRAY, bin(PLUS, x, y), z)},
        {"E[] x", un(EG, x)},
        {"A<> x", un(AF, x)},
        {"A[] x", un(AG, x)},
        {"A[x W y] ", bin(A_WEAKUNTIL, x, y)},
        {"E<> control: x", un(EF_CONTROL, x)},
        {"control_t*(x,y): z", expression_t::createTernary(CONTROL_T2, x, y, z)},
        {"control_t*(x): y", bin(CONTROL_T1, x, y)},
        {"control_t*: x", un(CONTROL_T0, x)},
        {"saveStrategy (...)", un(SAVE_STRAT, x)},
        {"inf{x}: y", bin(INF_VAR, x, y)},
        {"string#3", str},
        {"-7", integer},
        {"false", varIndex},
        {"x, y, z", nary(LIST, {x, y, z})},
        {"x, y", bin(COMMA, x, y)},
        {"x?", expression_t::createSync(x, 0)},
        {"x(y)", nary(FUNCALL_EXT, {x, y})},
        {"fabs(x)", un(FABS_F, x)},
        {"x\\/y", bin(MITL_DISJ, x, y)},
        {"X(x)", un(MITL_NEXT, x)},
        {"x", un(MITL_ATOM, x)},
        {"exit()", expression_t::createExit()},
        {"x = 1, exit()", bin(COMMA, bin(ASSIGN, x, num(1)), expression_t::createExit())},
        {"forall (x : y )( z)", expression_t::createTernary(FORALL_DYNAMIC, x, y, z)},
        {"exists (x : y )( z)", expression_t::createTernary(EXISTS_DYNAMIC, x, y, z)},
        {"sum (x : y )( z)", expression_t::createTernary(SUM_DYNAMIC, x, y, z)},
        {"foreach (x : y )( z)", expression_t::createTernary(FOREACH_DYNAMIC, x, y, z)},
        {"x ? y : z", expression_t::createTernary(INLINE_IF, x, y, z)},
        {"(a || b) && x", bin(AND, bin(OR, a, b), x)},
        {"a || b && x", bin(OR, a, bin(AND, b, x))},
        {"(a = b) + x", bin(PLUS, bin(ASSIGN, a, b), x)},
        {"Pr[<=5](<> x) >= 0.250000",
         nary(PROBA_QUALITATIVE_DIAMOND, {num(1), num(5), x, expression_t::createDouble(0.25)})},
        {"a := b, x", bin(COMMA, bin(ASSIGN, a, b), x), true},
    };
    for (const PrintCase& c : cases)
        EXPECT_EQ(c.expr.toString(c.oldSyntax), c.expected);
}

TEST(ExpressionPrinting, PrecedenceTable)
{
    // Pins the numbers themselves, which the printed texts show only in part. Kinds ranked by
    // range are sampled, often at the ends: ASSIGN and ASSRSHIFT, CONTROL and INF_VAR. SPAWN at
    // 110 beside NUMOF at -1 guards the order of the tests in precedenceOf.
    const std::vector<std::pair<int, std::vector<kind_t>>> rows = {
        {110, {VAR_INDEX, IDENTIFIER, CONSTANT, DEADLOCK, FUNCALL, FUNCALL_EXT, SPAWN, EXIT}},
        {100, {RATE, ABS_F, SQRT_F, NORMAL_F, ARRAY, POST_INCREMENT, PRE_INCREMENT, POST_DECREMENT,
               PRE_DECREMENT, DOT}},
        {90, {NOT, UNARY_MINUS}},
        {80, {MULT, DIV, MOD}},
        {70, {PLUS, MINUS}},
        {60, {BIT_LSHIFT, BIT_RSHIFT}},
        {55, {MIN, MAX}},
        {50, {LT, LE, GE, GT, SIMULATE}},
        {40, {EQ, NEQ}},
        {37, {BIT_AND}},
        {35, {BIT_XOR}},
        {30, {BIT_OR}},
        {25, {AND}},
        {22, {OR}},
        {20, {XOR}},
        {15, {INLINE_IF}},
        {14, {FRACTION}},
        {10, {ASSIGN, ASSPLUS, ASSRSHIFT}},
        {8, {FORALL, EXISTS, SUM}},
        {7, {A_UNTIL, A_WEAKUNTIL, A_BUCHI}},
        {6, {EF, EG, AF, AG}},
        {5, {LEADSTO, SCENARIO, OBSERVER_QUERY}},
        {4, {COMMA}},
        {3, {PROBA_QUALITATIVE_BOX, PROBA_QUANTITATIVE_DIAMOND, PROBA_EXP, CONTROL, MINIMIZE, MAXIMIZE, INF_VAR}},
        {0, {SYNC}},
        {-1, {LIST, MITL_FORMULA, MITL_ATOM, NUMOF, PROCESSVAR}},
    };
    for (const auto& [precedence, kinds] : rows)
        for (kind_t kind : kinds)
            EXPECT_EQ(expression_t::precedenceOf(kind), precedence) << kind;
    // Kinds that must have no rank. MITL_EXISTS and MITL_FORALL are among them, so they have to
    // stay outside the range from MITL_FORMULA to MITL_ATOM.
    for (kind_t kind : {PMAX, PROBA_CMP, SIMULATE_COND, BOX, DIAMOND, INT, MITL_EXISTS, MITL_FORALL,
                        static_cast<kind_t>(202)})
        EXPECT_THROW(expression_t::precedenceOf(kind), std::logic_error) << kind;
}
