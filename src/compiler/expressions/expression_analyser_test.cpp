/*
 * Compiles small models and checks the analyser's answers against exact ranges and variable
 * indices. Most tests share one model, whose declaration order fixes the indices they expect; the
 * helpers of the fixture turn source text into an expression and pass it to one analysis. The
 * record test builds its own model, and the last test exercises the interval set alone. Adding a
 * declaration ahead of the arrays shifts the literal indices, so the padding variables must be
 * adjusted with it.
 */
#include "compiler/expressions/expression_analyser.h"

#include "compiler/model_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using compiler_test::CompiledModel;
using indexrange_t = ExpressionAnalyser::indexrange_t;

// Globals at known indices: "#t(0)" 0, "#time" 1, the padding 2..9, then a[0..4] at 10..14.
const std::string layout = "int p0, p1, p2, p3, p4, p5, p6, p7; int a[5]; "
                           "int[-10,10] x; int[0,4] s; int[0,4] t; int[-1,5] m; int[-1,5] n; "
                           "int[3,9] i; int[5,9] j; int[0,4] k; int y; int[-2147483648,0] w; "
                           "const int c[3] = {4, 7, 5}; int[0,2] ci; "
                           "int[0,1073741822] near; int[0,1073741823] far; clock z; "
                           "void f(int &r) { r = 1; } "
                           "process P() { state A; init A; } system P;";

// GoogleTest builds a fresh fixture for every test, so each one compiles its own copy of the model
// and no analysis state carries over.
struct Analysed : ::testing::Test
{
    void SetUp() override { model.compile(); }

    ValueRange range(const std::string& text) { return model.analyser().getRange(model.expression(text)); }

    indexrange_t indices(const std::string& text) { return model.analyser().getPossibleIndices(model.expression(text)); }

    indexrange_t reads(const std::string& text)
    {
        // The collectors add to the set they are given, so each call starts from an empty one.
        indexrange_t out;
        model.analyser().collectPossibleReads(model.expression(text), out);
        return out;
    }

    indexrange_t writes(const std::string& text)
    {
        indexrange_t out;
        model.analyser().collectPossibleWrites(model.expression(text), out);
        return out;
    }

    std::uint32_t at(const std::string& name) { return static_cast<std::uint32_t>(model.system->findVariable(name)->getIndex()); }

    CompiledModel model{layout};
};

TEST_F(Analysed, Ranges)
{
    // x % 4 keeps the divisor itself as a bound, while two single values are computed exactly. x =
    // 20 is an empty intersection and shows as the inverted pair [20, 10]. Negating w yields the
    // full range, as 2147483648 does not fit in 32 bits.
    const std::vector<std::pair<std::string, ValueRange>> cases = {
        {"x % 4", {-4, 4}},
        {"7 % 3", {1, 1}},
        {"sum (v : int[1,3]) 5", {10, 15}},
        {"x + 1", {-9, 11}},
        {"y", {-32768, 32767}},
        {"x = 20", {20, 10}},
        {"s & t", {0, 7}},  // 4 & 4 = 4
        {"m & n", {-8, 7}},  // 5 & 5 = 5
        {"-w", ValueRange::full()},
        {"c[ci]", {4, 7}},
        {"c[1]", {7, 7}},
        {"x > 20", {0, 0}},
        {"s < 5", {1, 1}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(range(text), expected) << text;
}

TEST_F(Analysed, ArrayIndicesAreClampedToTheDeclaredBounds)
{
    ASSERT_EQ(at("a[0]"), 10u);
    // The index k spans the whole array. The index i spans 3 to 9, of which 3 and 4 exist, giving
    // 13 and 14; j starts at 5, past the last element, so nothing is left and an error is due.
    EXPECT_EQ(indices("a[k]"), (indexrange_t{{10, 14}}));
    EXPECT_EQ(indices("a[i]"), (indexrange_t{{13, 14}}));
    try {
        indices("a[j]");
        FAIL() << "no error";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.what(), "Array index out of bounds");
    }
}

TEST_F(Analysed, ReadAndWriteSetsAreComplete)
{
    const std::uint32_t yi = at("y");
    const std::uint32_t xi = at("x");
    // A compound assignment reads its target as well as writing it; the plain assignment two lines
    // down reads just its right side.
    EXPECT_EQ(reads("y += 1"), (indexrange_t{{yi, yi}}));
    EXPECT_EQ(writes("y += 1"), (indexrange_t{{yi, yi}}));
    EXPECT_EQ(reads("x = y"), (indexrange_t{{yi, yi}}));
    EXPECT_TRUE(reads("x && y").contains(xi));
    EXPECT_TRUE(reads("x && y").contains(yi));
    // Every operand of && and || is visited for writes.
    EXPECT_TRUE(writes("x > 0 && (y = 1)").contains(yi));
    EXPECT_TRUE(writes("x > 0 || (y = 1)").contains(yi));
    // Writes inside arguments and through reference parameters.
    EXPECT_TRUE(writes("f(y)").contains(yi));
    EXPECT_FALSE(writes("f(y)").contains(xi));
}

// Adding the indices an operand denotes to a set gives the union of the set and the operand's
// indices, for constants, plain variables, whole arrays, elements, clocks and expressions that
// denote nothing, into an empty set and into sets that overlap, touch or lie apart.
TEST_F(Analysed, AddingAnOperandsIndicesIsTheUnion)
{
    const std::vector<std::string> operands = {"3",    "y",      "x",   "a",      "a[2]", "a[k]", "c",
                                               "c[1]", "z",      "p0",  "x + y",  "y = 1", "f(y)", "near"};
    // The starts cover an empty set, one that p0 falls into, one equal to y, and one that overlaps
    // `a` and touches x from above, so merging is exercised on both sides.
    const std::vector<indexrange_t> starts = {{}, {{0, 3}}, {{at("y"), at("y")}}, {{10, 12}, {at("x") + 1, at("x") + 4}}};
    for (const std::string& operand : operands)
        for (const indexrange_t& start : starts) {
            indexrange_t expected = start;
            expected.insertAll(indices(operand));
            indexrange_t added = start;
            model.analyser().insertPossibleIndices(model.expression(operand), added);
            EXPECT_EQ(added, expected) << operand;
        }
}

TEST_F(Analysed, ClockBoundsMustStayEncodable)
{
    // The tops of `near` and `far` differ by one, which pins the largest accepted bound at
    // 1073741822.
    EXPECT_NO_THROW(model.compiler->makeZonePredicate(model.expression("z < near"), {}));
    try {
        model.compiler->makeZonePredicate(model.expression("z < far"), {});
        FAIL() << "no error";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.what(), "$Out_of_range_clock_constraint");
    }
}

TEST(RecordArrays, FieldsOfEveryPossibleElement)
{
    // "#t(0)" 0, "#time" 1, padding 2..19, then r at 20..28 (three records of 3 words).
    CompiledModel model("int p[18]; struct { int g; int f[2]; } r[3]; int[0,2] q; "
                        "process P() { state A; init A; } system P;");
    model.compile();
    ExpressionAnalyser& analyser = model.analyser();
    ASSERT_EQ(model.system->findVariable("r[0].g")->getIndex(), 20u);
    indexrange_t firsts;
    // The elements start at 20, 23 and 26, and f lies one word into each, hence 21, 24 and 27. The
    // gaps must survive, because the words between belong to g or to f[1].
    analyser.collectPossibleIndex(model.expression("r[q].f"), firsts);
    EXPECT_EQ(firsts, (indexrange_t{{21, 21}, {24, 24}, {27, 27}}));
    EXPECT_EQ(analyser.getPossibleIndices(model.expression("r[q].f")), (indexrange_t{{21, 22}, {24, 25}, {27, 28}}));
    EXPECT_EQ(analyser.getPossibleIndices(model.expression("r[2]")), (indexrange_t{{26, 28}}));
    EXPECT_EQ(analyser.getPossibleIndices(model.expression("r[q].f[1]")), (indexrange_t{{22, 22}, {25, 25}, {28, 28}}));
}

TEST(IndexSet, InsertionCoalesces)
{
    indexrange_t set{{1, 3}, {9, 9}};
    set.insert(5, 7);
    EXPECT_EQ(set, (indexrange_t{{1, 3}, {5, 7}, {9, 9}}));
    set.insert(4, 4);
    // Inserting 4 closes the gap between 3 and 5, so neighbours merge even without overlapping.
    EXPECT_EQ(set, (indexrange_t{{1, 7}, {9, 9}}));
    set.insert(8, 8);
    EXPECT_EQ(set, (indexrange_t{{1, 9}}));
    // An interval with lower > upper is empty and leaves the set as it was.
    set.insert(20, 19);
    EXPECT_EQ(set, (indexrange_t{{1, 9}}));
}

}  // namespace
