// Expressions parsed, printed, and parsed again print the same text: the printed form of an
// expression built by the builders reads back as the same tree.

#include <gtest/gtest.h>

#include "tirna/builders/builder_test_support.h"
#include "tirna/loading/loaders.h"

namespace {

using namespace TIRNA;
using tirna_test::DeclarationsBuilder;
using tirna_test::errorMessages;

// Apart from built-in functions and variables that a query binds itself, the corpora take their
// names from here, so a corpus line with another name needs it declared first.
constexpr const char* declarations =
    "int x; int y; bool a; bool b; int arr[4]; clock c; double d;"
    "struct { int f; bool g; } s; int f(int p, int q) { return p + q; }";

class RoundTrip : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(tirna_test::declare(builder, declarations), 0); }

    /// The printed form of the expression that the text parses into.
    std::string printed(const std::string& text, bool isQuery)
    {
        if (isQuery) {
            // A query left from the call before would push the count past one and turn a good text
            // into the placeholder.
            builder.queries.clear();
            parsePropertyString(text.c_str(), &builder, "");
            return builder.queries.size() == 1 ? builder.queries.front().toString() : "<no query>";
        }
        tirna_test::expression(builder, text);
        // The stack must hold this text's expression and nothing else, so the pop below has to
        // undo each successful call.
        if (builder.getExpressions().size() != 1)
            return "<no expression>";
        const std::string result = builder.getExpressions().top().toString();
        builder.pop(1);
        return result;
    }

    // Compares the first print with the print of that print, not with the corpus text, so a corpus
    // line may carry spacing or parentheses that the printer writes otherwise.
    void expectRoundTrip(const std::vector<const char*>& corpus, bool isQuery)
    {
        for (const char* text : corpus) {
            const std::string first = printed(text, isQuery);
            const std::string second = printed(first, isQuery);
            EXPECT_EQ(first, second) << "from " << text;
        }
        // A text that fails to parse both times gives the same placeholder twice and passes the
        // comparison, so the error list has to be empty as well. gtest evaluates the streamed
        // message only on failure, so front() is reached only when there is an error.
        EXPECT_TRUE(errorMessages(document).empty()) << errorMessages(document).front();
    }

    // Members are initialised in the order of declaration, so document has to stand before the
    // builder constructed on it.
    TimedAutomataSystem document;
    DeclarationsBuilder builder{document};
};

// Some lines differ from a neighbour only in grouping: with x = 5 and y = 3, x - (y - 1) is 3 and
// x - y - 1 is 1. In - -x the two signs must stay apart, or they would read as a decrement.
TEST_F(RoundTrip, ModelExpressions)
{
    expectRoundTrip(
        {
            "x + y * 2",
            "(x + y) * 2",
            "x - (y - 1)",
            "x - y - 1",
            "-x",
            "-(-x)",
            "- -x",
            "!a && (b || a)",
            "a || b && a",
            "not (a and b) or a",
            "a imply b",
            "x < y == (y < x)",
            "x <? y + 1",
            "(x <? y) < 3",
            "x >? -2147483648",
            "arr[x + 1] * arr[0]",
            "s.f + (s.g ? 1 : 0)",
            "f(x, 2) + f(f(1, 2), y)",
            "a ? x : y",
            "(a ? x : y) + 1",
            "a ? (b ? 1 : 2) : 3",
            "x = y = 3",
            "x = (a ? 1 : 2)",
            "x += 2 * (y -= 3)",
            "x++ + ++y",
            "x-- - --y",
            "x % 3 << 2 >> 1",
            "x & y | x ^ y",
            "fmax(d, 2.5) + sqrt(d) + fma(d, d, 1.0)",
            "pow(2.0, d) / 0.1",
            "c' == 2",
            "c <= 5 && c - 2 > 1",
            "true && !false",
            "random(10.0) < 0.25",
        },
        false);
}

TEST_F(RoundTrip, Queries)
{
    expectRoundTrip(
        {
            "E<> x > 1",
            "A[] a imply b",
            "A<> x == 2 && a",
            "E[] !a",
            "a --> b",
            "x > 1 --> y < 2",
            "E<> forall (i : int[0,3]) arr[i] > 0",
            "E<> sum (i : int[0,3]) arr[i] > 2",
            "A[] exists (i : int[0,3]) arr[i] == i",
            "Pr[<=10](<> a) >= 0.5",
            "Pr[#<=10]([] a) >= 0.125",
            "E[<=10; 100](max: x)",
            "E[x<=10; 100](min: x + 1)",
            "E<> d > 1e-7",
        },
        true);
}

}  // namespace

namespace {

using namespace TIRNA;
using tirna_test::DeclarationsBuilder;
using tirna_test::errorMessages;

// A function body printed and declared again as the body of a new function reads back: the
// printer writes a lone loop or branch body as a block, so the second print is the fixed point.
class BodyRoundTrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(tirna_test::declare(builder, "int g; bool c; int arr[4]; typedef int[0,3] I; typedef scalar[2] S;"),
                  0);
    }

    // The cast is unchecked, so the name must be that of a function; an unknown name gives a
    // placeholder instead.
    std::string bodyOf(const std::string& name)
    {
        symbol_t symbol;
        if (!document.getGlobals().frame.resolve(name, symbol))
            return "<undeclared>";
        return static_cast<function_t*>(symbol.getData())->body->toString("");
    }

    /// Declares a new function with the body and answers the body as printed.
    std::string declareAndPrint(const std::string& body)
    {
        // Earlier functions stay declared in the same document, so each call needs a new name: f0,
        // f1 and f2 for the three declarations of the first body.
        const std::string name = "f" + std::to_string(functions++);
        EXPECT_EQ(tirna_test::declare(builder, "int " + name + "() {\n" + body + "}"), 0) << body;
        return bodyOf(name);
    }

    int functions = 0;
    TimedAutomataSystem document;
    DeclarationsBuilder builder{document};
};

TEST_F(BodyRoundTrip, StatementsAndLoopRangesReadBack)
{
    // Ranges appear as named types, as bounds in place, as a bare int and as scalar sets. The type
    // printer recovers the 3 of scalar[3] from the upper bound 3 - 1, and drops the bounds -32768
    // to 32767.
    const char* bodies[] = {
        "g = 1; return g;",
        "while (g > 0) g--; return g;",
        "do { g++; } while (g < 3); return g;",
        "if (c) g = 1; else { g = 2; } return g;",
        "if (c) { g = 1; } return g;",
        "for (g = 0; g < 3; g++) { arr[g] = 0; } return 0;",
        "for (i : int[0,3]) arr[i] = i; return 0;",
        "for (i : I) arr[i] = i; return 0;",
        "for (s : S) g++; return 0;",
        "int l = forall (i : int[0,3]) arr[i] > 0; return l;",
        "int l = sum (i : I) arr[i]; return l;",
        "int l = exists (s : S) c; return l;",
        "{ int l = 2; g = l; } return g;",
        "assert(g > 0); return g;",
        "int l = forall (i : int) i > g; return l;",
        "int l = exists (s : scalar[3]) c; return l;",
        "for (s : scalar[2]) g++; return 0;",
    };
    for (const char* body : bodies) {
        // For while (g > 0) g--; the first print closes the body as g--;} and the second, now from
        // a block, puts the brace on a line of its own. Later prints repeat the second, so the
        // comparison starts there.
        const std::string printed = declareAndPrint(declareAndPrint(body));
        EXPECT_EQ(declareAndPrint(printed), printed) << "from " << body;
    }
    EXPECT_TRUE(errorMessages(document).empty()) << errorMessages(document).front();
}

TEST_F(BodyRoundTrip, ArraysOverScalarSetsWrittenInPlaceReadBack)
{
    ASSERT_EQ(tirna_test::declare(builder, "int a[scalar[2]][3];"), 0);
    symbol_t a;
    ASSERT_TRUE(document.getGlobals().frame.resolve("a", a));
    // The dimensions follow the element type from the outermost in: [scalar[2]], whose count comes
    // from the upper bound 2 - 1, then [3].
    EXPECT_EQ(a.getType().toDeclarationString(), "int[scalar[2]][3]");
}

}  // namespace

namespace {

// The text of a declaration block, declared again in a new document, reads back: as with
// function bodies, the second print is the fixed point.
TEST(DeclarationsRoundTrip, BlockTextReadsBack)
{
    // The exact checks at the end pick blocks[0] and blocks[2] by position, so new blocks belong
    // after those. The last block is two adjacent literals joined into one text: a comma between
    // them would cut get off from its type R.
    const char* blocks[] = {
        "const int N = 3; int a[N]; int[0,5] c[2][3] = {{1, 2, 3}, {4, 5, 0}}; clock t; double d = 0.5;",
        "typedef int[0,3] I; int b[I]; I i = 2;",
        "typedef scalar[2] S; S s; int v[S]; typedef S T[2];",
        "chan ch; urgent chan u[2];",
        "int g; bool f(int &p, const int q) { int k = p; while (k > q) k--; return k == q; }",
        "int n = 4; int w[int[0, 2]];",
        "meta int m; meta int[0,3] ms[2] = {1, 2}; hybrid clock h; hybrid clock hs[2];",
        "urgent broadcast chan ub; urgent broadcast chan uba[3]; broadcast chan b; urgent chan u;",
        "struct { int x; bool y; } s; typedef struct { int[0,3] a[2]; bool b; } R; R r = {{1, 2}, true};"
        "meta struct { int v; } ms[2]; int get(R p) { return p.a[0]; }",
    };
    // A new document for each call lets the same names be declared again, where a shared one would
    // need fresh names as the function bodies do.
    const auto redeclared = [](const std::string& text) {
        TimedAutomataSystem document;
        DeclarationsBuilder builder{document};
        EXPECT_EQ(tirna_test::declare(builder, text), 0) << text;
        EXPECT_TRUE(errorMessages(document).empty()) << text << errorMessages(document).front();
        return document.getGlobals().toString();
    };
    for (const char* block : blocks) {
        const std::string printed = redeclared(redeclared(block));
        EXPECT_EQ(redeclared(printed), printed) << "from " << block;
    }
    // The headings are comments in the language, so the text parses with them in place. The size N
    // keeps its name because it is read from the upper bound N - 1.
    EXPECT_EQ(redeclared(blocks[0]), "// constants\nconst int N = 3;\n\n\n// variables\nint a[N];\n"
                                     "int[0,5] c[2][3] = {{1, 2, 3}, {4, 5, 0}};\nclock t;\ndouble d = 0.500000;\n\n");
    EXPECT_EQ(redeclared("meta int m; urgent broadcast chan u; hybrid clock h; struct { int x; bool y[2]; } s;"),
              "// constants\n\n\n// variables\nmeta int m;\nurgent broadcast chan u;\nhybrid clock h;\n"
              "struct { int x; bool y[2]; } s;\n\n");
    EXPECT_EQ(redeclared(blocks[2]), "// constants\n\n// type definitions\ntypedef scalar[2] S;\ntypedef S T[2];\n\n"
                                     "// variables\nS s;\nint v[S];\n\n");
}

}  // namespace

namespace {

// Spawns of dynamic templates, as updates write them, read back (exits only inside the
// dynamic templates, which the model copies of the compiler show).
TEST(DynamicRoundTrip, SpawnsAndExitsReadBack)
{
    TIRNA::TimedAutomataSystem document;
    // The spawns below resolve W, x and f against this model, so a failed load has to end the
    // test.
    ASSERT_TRUE(loadXTAString("int x; bool f;\n"
                              "dynamic W(int a, bool b);\n"
                              "process W(int a, bool b) { state L; init L; }\n"
                              "process P() { state L; init L; }\n"
                              "system P;\n",
                              &document, true));
    const auto printed = [&](const std::string& text) {
        const TIRNA::expression_t e = parseCheckedExpression(text.c_str(), &document, true);
        return e.empty() ? std::string("<no expression>") : e.toString();
    };
    for (const char* text : {"spawn W(x + 1, f)", "spawn W(2, true)", "spawn W((x), !f)"}) {
        const std::string first = printed(text);
        EXPECT_EQ(printed(first), first) << "from " << text;
    }
    EXPECT_EQ(printed("spawn W(x + 1,f)"), "spawn W(x + 1, f)");
    EXPECT_FALSE(document.hasErrors()) << document.getErrors().front().message;
}

}  // namespace
