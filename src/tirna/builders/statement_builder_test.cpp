/*
 * Parses short declaration texts through a builder and checks what they leave behind: the reported
 * messages, in order, and the types, frames and statement trees in the document. Table-driven
 * tests give each row its own document and builder, while the others parse into the fixture's pair
 * and then look symbols up in the global frame, so what one parse declares is visible to the next
 * in the same test. Frame depth is the recurring check: 1 means only the global scope is open. The
 * final test repeats that check after many damaged texts.
 */
#include "tirna/builders/statement_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tirna/builders/builder_test_support.h"
#include "tirna/parser/notsupportedexception.h"

namespace {

using namespace TIRNA;
using tirna_test::DeclarationsBuilder;
using tirna_test::errorMessages;
using tirna_test::shape;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One table row. The messages must match exactly, in number and in order, so an empty list demands
// a parse without any report.
struct Case
{
    const char* text;
    std::vector<std::string> errors;
};

class StatementBuilderTest : public ::testing::Test
{
protected:
    // Parses into a document of its own, so rows of a table can reuse names such as `f` or `x`
    // without causing duplicates. The depth checks hold for texts with errors too: whatever was
    // reported, one frame and no types may be left on the builder's stacks. They do not stop the
    // test, so the messages are still returned for comparison.
    std::vector<std::string> declareAndReport(const std::string& text)
    {
        TimedAutomataSystem fresh;
        DeclarationsBuilder freshBuilder(fresh);
        tirna_test::declare(freshBuilder, text);
        EXPECT_EQ(freshBuilder.frameDepth(), 1u) << text;
        EXPECT_EQ(freshBuilder.typeDepth(), 0u) << text;
        return errorMessages(fresh);
    }

    // A failed lookup is recorded but does not end the test; the caller then gets a default
    // symbol.
    symbol_t global(const std::string& name)
    {
        symbol_t symbol;
        EXPECT_TRUE(document.getGlobals().frame.resolve(name, symbol)) << name;
        return symbol;
    }

    // The cast is unchecked: the name must belong to a function, because a variable's symbol
    // carries a different record type.
    function_t& function(const std::string& name)
    {
        return *static_cast<function_t*>(global(name).getData());
    }

    // Must stay declared before `builder`. Members are constructed in declaration order and
    // destroyed in reverse, so the document exists for as long as the builder that was constructed
    // over it.
    TimedAutomataSystem document;
    DeclarationsBuilder builder{document};
};

TEST_F(StatementBuilderTest, DeclarationChecks)
{
    // Some rows expect two messages for one mistake. With `struct { const int x; } s;` the field
    // is reported first, then the variable, since a const inside a field makes the whole type need
    // an initialiser. The last row shows that duplicates are judged per scope: a local `T` may
    // hide the global one.
    const Case cases[] = {
        {"typedef int T; typedef bool T;", {"$Duplicate_definition_of T"}},
        {"struct { clock c; } s;", {"$Invalid_type_in_structure"}},
        {"struct { double d; } s;", {"$Invalid_type_in_structure"}},
        {"struct { const int x; } s;",
         {"$Constant_fields_not_allowed_in_struct", "$Constants_must_have_an_initialiser"}},
        {"struct { int a[2]; struct { bool b; } s; } s;", {}},
        {"const int c;", {"$Constants_must_have_an_initialiser"}},
        {"const int c[2];", {"$Constants_must_have_an_initialiser"}},
        {"int x;", {}},
        {"chan c = 1;", {"$Cannot_have_initialiser"}},
        {"clock x = 0; double d = 1.5; int v[2] = {1, 2};", {}},
        {"int x; int x;", {"$Duplicate_definition_of x"}},
        {"int f() { chan c = 1; return 0; }", {"$Cannot_have_initialiser", "$Type_is_not_allowed_in_functions"}},
        {"void f() { struct { int i; clock c; } s; }",
         {"$Invalid_type_in_structure", "$Type_is_not_allowed_in_functions"}},
        {"typedef int T; void f() { typedef bool T; }", {}},
    };
    // The text is attached to the assertion because a failure would otherwise not tell which row
    // it came from.
    for (const Case& c : cases)
        EXPECT_THAT(declareAndReport(c.text), ElementsAreArray(c.errors)) << c.text;
}

TEST_F(StatementBuilderTest, ArraySizeTypes)
{
    const char* const notARange = "$Array_must_be_defined_over_an_integer_range_or_a_scalar_set";
    const Case cases[] = {
        // The plain int carries its default range for the values it may hold, but as a size
        // it is no range: an array over every int is refused, under a type name too.
        {"int a[int];", {notARange}},
        {"typedef int I; int a[I];", {notARange}},
        {"int a[meta int];", {notARange}},
        {"bool b[int[0,3]];", {}},
        {"typedef scalar[3] S; int a[S];", {}},
        {"typedef int[1,4] I; int a[I][int[0,1]];", {}},
        {"int a[const int];", {notARange}},  // a const int has no range
        {"int a[bool];", {notARange}},
        {"int a[clock];", {notARange}},
        {"int a[2][bool];", {notARange}},
    };
    // The row `int a[2][bool]` expects a single message: the valid outer dimension does not hide
    // the bad inner one, nor is it reported itself.
    for (const Case& c : cases)
        EXPECT_THAT(declareAndReport(c.text), ElementsAreArray(c.errors)) << c.text;

    // A refused size type still makes the array.
    ASSERT_EQ(tirna_test::declare(builder, "int a[bool];"), 0);
    // The size type is kept as written, so later code can meet an array whose size is a bool.
    const type_t a = global("a").getType();
    ASSERT_EQ(a.getKind(), ARRAY);
    EXPECT_TRUE(a.getArraySize().is(BOOL));
}

TEST_F(StatementBuilderTest, ADuplicateTypeNameKeepsTheFirstDefinition)
{
    // The third declaration uses `T` after the refused redefinition, which shows that the name
    // still leads to int and not to the later bool.
    ASSERT_EQ(tirna_test::declare(builder, "typedef int T; typedef bool T; T t;"), 0);
    EXPECT_THAT(errorMessages(document), ElementsAre("$Duplicate_definition_of T"));
    EXPECT_TRUE(builder.typeOf("T").is(INT));
    EXPECT_TRUE(global("t").getType().is(INT));
}

// A type may be named by one of the capital letters that queries use as operators, and the
// name must then work wherever a type is written: declarations, parameters and block locals.
TEST_F(StatementBuilderTest, TypesNamedByASingleCapitalLetterCanBeUsed)
{
    ASSERT_EQ(tirna_test::declare(builder, "typedef struct { int a; int b; } R; R r;\n"
                                           "typedef int[0,3] A, U; A x; U y[2];\n"
                                           "typedef bool W; W f(W p) { W w = p; return w; }\n"
                                           "void g() { typedef int E; E e = 1; }"),
              0);
    EXPECT_THAT(errorMessages(document), IsEmpty());
    const type_t r = global("r").getType();
    // A variable declared through a type name has a LABEL around the real type, so the record is
    // child 0. For `y` the outermost kind is ARRAY instead, as the name belongs to its element
    // type.
    ASSERT_EQ(r.getKind(), LABEL);
    EXPECT_EQ(r.getLabel(0), "R");
    EXPECT_EQ(r[0].getKind(), RECORD);
    EXPECT_EQ(r[0].getRecordSize(), 2u);
    EXPECT_TRUE(global("x").getType().is(RANGE));
    EXPECT_EQ(global("y").getType().getKind(), ARRAY);
    // Child 0 of a function type is the return type and parameters start at 1, so this is the type
    // of `p`.
    EXPECT_TRUE(function("f").uid.getType()[1].is(BOOL));
    // A letter that names no type is still a name.
    EXPECT_THAT(declareAndReport("int E; int A[2];"), IsEmpty());
}

TEST_F(StatementBuilderTest, ParametersOfTheSameNameAreBothKept)
{
    ASSERT_EQ(tirna_test::declare(builder, "int f(int a, bool a) { return 1; }"), 0);
    EXPECT_THAT(errorMessages(document), IsEmpty());
    const type_t type = function("f").uid.getType();
    // Three children: the return type and the two parameters. Both also reach the body's frame,
    // which therefore has size 2 even though the names are equal.
    ASSERT_EQ(type.size(), 3u);
    EXPECT_EQ(type.getLabel(1), "a");
    EXPECT_EQ(type.getLabel(2), "a");
    EXPECT_TRUE(type[2].is(BOOL));
    EXPECT_EQ(function("f").body->frame.getSize(), 2u);
}

TEST_F(StatementBuilderTest, FunctionChecks)
{
    // The return rows follow the shape of the body. A `while` or `for` body may run zero times, so
    // a return inside it does not count, whereas a `do` body runs at least once. An `if` needs a
    // return in both branches, and a statement after the return, as in `return 1; x = 2;`, makes
    // the check fail. In `int f(int f)` the parameter hides the function, so using the name is no
    // recursion.
    const Case cases[] = {
        {"int f() { }", {"$Return_statement_expected"}},
        {"int f() { return 1; }", {}},
        {"bool c; int f() { if (c) return 1; else return 2; }", {}},
        {"bool c; int f() { if (c) return 1; }", {"$Return_statement_expected"}},
        {"int f() { while (true) { return 1; } }", {"$Return_statement_expected"}},
        {"bool c; int f() { do { return 1; } while (c); }", {}},
        {"int x; int f() { return 1; x = 2; }", {"$Return_statement_expected"}},
        {"int f() { { return 1; } }", {}},
        {"void f() { return 1; }", {"$return_with_a_value_in_function_returning_void"}},
        {"int f() { return; }", {"$return_with_no_value_in_function_returning_non-void"}},
        {"int f(int n) { return f(n - 1); }", {"$Recursion_is_not_allowed"}},
        {"int f(int f) { return f; }", {}},
        {"void f() { } void f() { }", {"$Duplicate_definition_of f"}},
        {"int f() { for (i : int[0,3]) { } return 1; }", {}},
        {"int f() { int i; for (i = 0; i < 3; i++) { return 1; } }", {"$Return_statement_expected"}},
        // break is no keyword: it is an identifier like any other.
        {"void f() { break; }", {"$Unknown_identifier: break"}},
    };
    for (const Case& c : cases)
        EXPECT_THAT(declareAndReport(c.text), ElementsAreArray(c.errors)) << c.text;
}

TEST_F(StatementBuilderTest, FunctionBodiesHoldTheStatementTree)
{
    ASSERT_EQ(tirna_test::declare(builder, "int g;"
                                           "int f(int &r, int v) {"
                                           "  int l = v;"
                                           "  for (i : int[0,3]) l += i;"
                                           "  while (l > 0) l--;"
                                           "  do l++; while (l < 2);"
                                           "  if (l == 2) g = 1; else { g = 2; }"
                                           "  for (l = 0; l < 2; l++) ;"
                                           "  assert(l == 2);"
                                           "  return l;"
                                           "}"),
              0);
    EXPECT_THAT(errorMessages(document), IsEmpty());
    function_t& f = function("f");
    const type_t type = f.uid.getType();
    ASSERT_EQ(type.getKind(), FUNCTION);
    ASSERT_EQ(type.size(), 3u);
    EXPECT_EQ(type[1].getKind(), REF);
    // A plain int parameter shows up as RANGE because int carries its default range.
    EXPECT_EQ(type[2].getKind(), RANGE);
    ASSERT_NE(f.body, nullptr);
    EXPECT_EQ(f.variables.size(), 2u);  // l and the loop variable i
    std::vector<std::string> statements;
    for (const auto& statement : *f.body)
        statements.push_back(statement->toString(""));
    // Seven, not eight: `int l = v;` becomes a variable with an initialiser and adds no statement,
    // so index 0 is the range loop.
    ASSERT_EQ(statements.size(), 7u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the way the range and the loop body are printed is left open.
    EXPECT_EQ(statements[0].rfind("for (i : ", 0), 0u) << statements[0];
    EXPECT_EQ(statements[1].rfind("while(l > 0)", 0), 0u) << statements[1];
    EXPECT_EQ(statements[6], "return l;");
    EXPECT_TRUE(f.body->returns());

    // The loop variable is const and lives only in the loop's scope.
    auto* loop = dynamic_cast<IterationStatement*>(f.body->statements[0].get());
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->variable.getType().is(CONSTANT));
    // Index 0 means the loop's own frame holds `i` as its first symbol; the -1 below means the
    // function's frame does not have it.
    EXPECT_EQ(loop->frame.getIndexOf("i"), 0);
    EXPECT_NE(loop->body, nullptr);
    EXPECT_EQ(f.body->frame.getIndexOf("i"), -1);
    EXPECT_EQ(builder.frameDepth(), 1u);
}

TEST_F(StatementBuilderTest, AddedPrefixesHaveNoTextButDeclaredTypesHave)
{
    ASSERT_EQ(tirna_test::declare(builder, "int f(int &r) { for (i : int[0,3]) r += i; return r; }"), 0);
    EXPECT_THAT(errorMessages(document), IsEmpty());
    function_t& f = function("f");
    const type_t reference = f.uid.getType()[1];
    ASSERT_EQ(reference.getKind(), REF);
    // A default position marks a type with no source text. The REF wrapper is added by the
    // builder, while the int beneath it was written in the text and keeps its position. The same
    // holds below for the CONSTANT put around the loop variable's type.
    EXPECT_EQ(reference.getPosition(), position_t());
    EXPECT_NE(reference[0].getPosition(), position_t());
    auto* loop = dynamic_cast<IterationStatement*>(f.body->statements[0].get());
    ASSERT_NE(loop, nullptr);
    ASSERT_EQ(loop->variable.getType().getKind(), CONSTANT);
    EXPECT_EQ(loop->variable.getType().getPosition(), position_t());
    EXPECT_NE(loop->variable.getType()[0].getPosition(), position_t());
}

TEST_F(StatementBuilderTest, NestedBlocksDeclareInTheirOwnScopes)
{
    ASSERT_EQ(tirna_test::declare(builder, "void f() { int x; { int x; x = 1; } x = 2; }"), 0);
    EXPECT_THAT(errorMessages(document), IsEmpty());
    function_t& f = function("f");
    ASSERT_EQ(f.variables.size(), 2u);
    // The function lists variables of nested blocks together with its own, in order of
    // declaration, so the outer `x` is at the front and the inner one at the back.
    const symbol_t outer = f.variables.front().uid;
    const symbol_t inner = f.variables.back().uid;
    EXPECT_NE(outer, inner);
    auto* block = dynamic_cast<BlockStatement*>(f.body->statements[0].get());
    ASSERT_NE(block, nullptr);
    auto* innerAssignment = dynamic_cast<ExprStatement*>(block->statements[0].get());
    ASSERT_NE(innerAssignment, nullptr);
    // Child 0 of an assignment is its left side. `x = 1` must bind to the inner symbol, and `x =
    // 2`, after the block has closed, to the outer one again.
    EXPECT_EQ(innerAssignment->expr[0].getSymbol(), inner);
    auto* outerAssignment = dynamic_cast<ExprStatement*>(f.body->statements[1].get());
    ASSERT_NE(outerAssignment, nullptr);
    EXPECT_EQ(outerAssignment->expr[0].getSymbol(), outer);
}

TEST_F(StatementBuilderTest, RecursionIsReportedOnceAtTheCall)
{
    ASSERT_EQ(tirna_test::declare(builder, "int f(int n) { return f(n - 1); }"), 0);
    ASSERT_THAT(errorMessages(document), ElementsAre("$Recursion_is_not_allowed"));
    auto* statement = dynamic_cast<ReturnStatement*>(function("f").body->statements[0].get());
    ASSERT_NE(statement, nullptr);
    // The error does not drop the call: the tree still holds it with its argument.
    EXPECT_EQ(shape(statement->value), "FUNCALL(f, MINUS(n, 1))");
}

TEST_F(StatementBuilderTest, ArrayAndStructureTypes)
{
    ASSERT_EQ(tirna_test::declare(builder, "int a[3]; bool m[2][4]; typedef scalar[3] S; int bys[S];"
                                           "struct { int x; bool y; } r = {x: 1, y: true}; int l[2] = {5, 6};"),
              0);
    EXPECT_THAT(errorMessages(document), IsEmpty());
    const type_t a = global("a").getType();
    ASSERT_EQ(a.getKind(), ARRAY);
    // Child 0 of an array type is the element type and child 1 the size. A size n becomes the
    // range from 0 to n - 1, with the upper bound kept as an expression, hence the text `3 - 1`
    // and not 2.
    EXPECT_EQ(a[1].getKind(), RANGE);
    EXPECT_EQ(a[1].getRange().first.getValue(), 0);
    EXPECT_EQ(a[1].getRange().second.toString(), "3 - 1");

    const type_t m = global("m").getType();
    ASSERT_EQ(m.getKind(), ARRAY);
    EXPECT_EQ(m[1].getRange().second.toString(), "2 - 1");  // the outer dimension
    EXPECT_EQ(m[0][1].getRange().second.toString(), "4 - 1");
    EXPECT_TRUE(global("bys").getType()[1].is(SCALAR));

    const auto* r = static_cast<variable_t*>(global("r").getData());
    ASSERT_EQ(r->init.getKind(), LIST);
    // Field names in the initialiser end up as labels on the list's type, while the values keep
    // their plain types: entry 1 is a bool with no LABEL around it. Entries given by position, as
    // in `{5, 6}`, have an empty label.
    EXPECT_EQ(r->init.getType().getLabel(0), "x");
    EXPECT_EQ(r->init.getType().getLabel(1), "y");
    EXPECT_TRUE(r->init[1].getType().is(BOOL));
    EXPECT_NE(r->init[1].getType().getKind(), LABEL);
    const auto* l = static_cast<variable_t*>(global("l").getData());
    EXPECT_EQ(l->init.getType().getLabel(0), "");
    EXPECT_EQ(shape(l->init), "LIST(5, 6)");
}

TEST_F(StatementBuilderTest, ArraySizesInATemplateRestrictTheirSymbols)
{
    ASSERT_EQ(tirna_test::declare(builder, "const int N = 2; const int M = N + 1; const int Z = 3;"), 0);
    template_t& templ = document.addTemplate("P", frame_t::createFrame());
    // Sends the following declarations to the template until the call with null switches back.
    builder.enterTemplate(&templ);
    ASSERT_EQ(tirna_test::declare(builder, "int a[M];"), 0);
    builder.enterTemplate(nullptr);
    // The size names only `M`, but `M` is initialised with `N + 1`, so `N` is restricted through
    // it. `Z` takes no part in the size and must be absent.
    EXPECT_THAT(tirna_test::namesOf(templ.restricted), ElementsAre("M", "N"));
}

TEST_F(StatementBuilderTest, AFunctionLeftOpenByABrokenTextIsClosedByTheNext)
{
    // The parser gives up inside the body: its blocks and scopes stay open.
    tirna_test::declare(builder, "bool c; int f() { while (c) { int x = ; } }");
    EXPECT_FALSE(errorMessages(document).empty());
    // Confirms that scopes really were left open; without this the rest of the test would prove
    // nothing.
    EXPECT_GT(builder.frameDepth(), 1u);

    ASSERT_EQ(tirna_test::declare(builder, "void g() { } int after;"), 0);
    EXPECT_EQ(builder.frameDepth(), 1u);
    // Looking at the frames themselves shows that neither `after` nor the body of `g` was attached
    // to a scope left over from `f`.
    EXPECT_EQ(global("after").getFrame(), document.getGlobals().frame);
    EXPECT_EQ(function("g").body->frame.getParent(), document.getGlobals().frame);
}

TEST_F(StatementBuilderTest, ReturnOutsideAFunctionIsReported)
{
    // Calls the builder directly, without the parser, to reach a return with no function open. The
    // value is still on the expression stack afterwards.
    builder.exprNar(1);
    builder.returnStatement(true);
    EXPECT_THAT(errorMessages(document), ElementsAre("$Cannot_return_outside_of_function_declaration"));
    EXPECT_EQ(builder.getExpressions().size(), 1u);
}

TEST_F(StatementBuilderTest, SwitchesAreRefused)
{
    EXPECT_THROW(builder.breakStatement(), NotSupportedException);
    EXPECT_THROW(builder.switchStatement(), NotSupportedException);
}

}  // namespace

namespace {

using namespace TIRNA;

// Every prefix of a text, and the text with any one character left out, parses to an end
// without a crash: error recovery may leave scopes, blocks and functions open at any point.
TEST(StatementBuilderRecovery, CutAndDamagedTextsEndCleanly)
{
    const std::string text =
        "typedef struct { int a; bool b[2]; } R; const int N = 2; int arr[N]; R r = {1, {true, false}};"
        "int f(int &p, R q) { int l = p; for (i : int[0,3]) { l += i; } while (l > 0) { l--; }"
        " do l++; while (l < 2); if (q.b[0]) return l; else { return forall (j : int[0,1]) arr[j] > 0; } }"
        "void g() { { int x; { x = sum (k : int[0,2]) k; } } f(arr[0], r); }"
        "import \"/nonexistent/lib\" { h = int hh(int a); };";
    std::vector<std::string> variants;
    // The bound is inclusive so that the last prefix is the undamaged text. A text of n characters
    // gives n + 1 prefixes and n versions with one character missing: `abc` gives the empty text,
    // `a`, `ab` and `abc`, then `bc`, `ac` and `ab`.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        variants.push_back(text.substr(0, cut));
        // At the full length there is no character to leave out, and `substr(cut + 1)` would throw
        // for a start beyond the end.
        if (cut < text.size())
            variants.push_back(text.substr(0, cut) + text.substr(cut + 1));
    }
    for (const std::string& variant : variants) {
        // A new pair for each variant keeps the scopes left open by one from reaching the next.
        TimedAutomataSystem document;
        tirna_test::DeclarationsBuilder builder(document);
        tirna_test::declare(builder, variant);
        // The next declarations start from the global scope again.
        tirna_test::declare(builder, "void after() { } int last;");
        symbol_t last;
        // The function `after` comes first in the second text because opening a function is what
        // closes an abandoned one; `last` must then land in the global frame.
        EXPECT_TRUE(document.getGlobals().frame.resolve("last", last)) << variant;
        EXPECT_EQ(builder.frameDepth(), 1u) << variant;
    }
}

}  // namespace
