// Large integer arrays compiled as state arrays: the same layout, names, ranges, initial
// values and compile errors as their cells compiled one by one, and small arrays, constants,
// meta arrays and arrays indexed by a scalarset compiled one cell at a time as before.

#include "compiler/compiler_test_support.h"

#include "base/exceptions.h"

#include <string>
#include <utility>

namespace {

using compiler_test::CompilerFixture;

class StateArrays : public CompilerFixture
{
protected:
    // The layout dump line of an integer cell: index, range, initial value, word and name.
    static std::string cellLine(std::uint64_t index, std::int32_t minimum, std::int32_t maximum,
                                std::int32_t initial, std::uint64_t word, const std::string& name)
    {
        return std::to_string(index) + ":var:" + std::to_string(minimum) + ":" + std::to_string(maximum) + ":" +
               std::to_string(initial) + ":" + std::to_string(word) + ":" + name + "\n";
    }

    // "{first, first + 1, ...}" with `count` values.
    static std::string ascending(int first, int count)
    {
        std::string list = "{";
        for (int k = 0; k < count; ++k)
            list += (k == 0 ? "" : ", ") + std::to_string(first + k);
        return list + "}";
    }
};

TEST_F(StateArrays, ATwoLevelArrayHasTheLayoutOfItsCells)
{
    compile("int x = 1; int[1,5] m[2][512]; int y = 4;");
    ASSERT_EQ(system->variables.arrays().size(), 1u);
    std::string expected = "0:clock:0:#t(0)\n1:clock:1:#time\n" + cellLine(2, -32768, 32767, 1, 0, "x");
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 512; ++j) {
            const int cell = 512 * i + j;
            expected += cellLine(3 + cell, 1, 5, 1, 1 + cell,
                                 "m[" + std::to_string(i) + "][" + std::to_string(j) + "]");
        }
    expected += cellLine(1027, -32768, 32767, 4, 1025, "y");
    EXPECT_EQ(variables(), expected);
    EXPECT_EQ(system->intWordCount, 1026u);
    // The symbols address the cells as the byte code expects: the array, a row, a cell.
    EXPECT_EQ(run("m[1][511] + m[0][0] + y"), 1 + 1 + 4);
    EXPECT_EQ(address("m[1][0]"), 3u + 512u);
}

TEST_F(StateArrays, AnArrayOf1024CellsIsOneStateArrayAndOneOf1023IsNot)
{
    compile("int small[1023]; int large[1024];");
    ASSERT_EQ(system->variables.arrays().size(), 1u);
    EXPECT_EQ(system->variables.arrays().front()->cellName(0), "large[0]");
    EXPECT_EQ(system->variables.arrayAt(address("small[1022]")), nullptr);
    EXPECT_NE(system->variables.arrayAt(address("large[0]")), nullptr);
    EXPECT_EQ(address("large[0]"), address("small[1022]") + 1);
}

TEST_F(StateArrays, ListInitialisersGiveEachCellItsValue)
{
    std::string rows = "{{0";
    for (int k = 1; k < 1024; ++k)
        rows += ", " + std::to_string(k % 4);
    rows += "}, {3";
    for (int k = 1; k < 1024; ++k)
        rows += ", 3";
    compile("int w[1030] = " + ascending(0, 1030) + "; int[0,3] b[2][1024] = " + rows + "}};");
    ASSERT_EQ(system->variables.arrays().size(), 2u);
    EXPECT_EQ(run("w[0] + w[500] + w[1029]"), 1529);
    EXPECT_EQ(run("b[0][1023]"), 3);
    EXPECT_EQ(run("b[0][1021]"), 1);
    EXPECT_EQ(run("b[1][0] + b[1][1023]"), 6);
}

TEST_F(StateArrays, InitialValuesOutsideTheRangeAreRefusedAtTheValue)
{
    std::string cells = "0";
    for (int k = 1; k < 1024; ++k)
        cells += k == 1000 ? ", 4" : ", 1";
    EXPECT_EQ(failure("int[0,3] b[1024] = {" + cells + "};"),
              std::make_pair(std::string("$Initial_value_out_of_range"), std::string("4")));
}

TEST_F(StateArrays, AReversedCellRangeIsRefusedAtTheType)
{
    EXPECT_EQ(failure("int[3,0] c[1024];"),
              std::make_pair(std::string("$Upper_bound_must_be_larger_than_lower_bound"), std::string("int[3,0]")));
}

TEST_F(StateArrays, ArraysOfRecordsAreStateArraysNamedByTheirPath)
{
    compile("typedef struct { int v[1024]; int w; } R; R r[2];");
    // One array of 2 records of 1025 cells: r[1].v[1023] is cell 1025 + 1023.
    ASSERT_EQ(system->variables.arrays().size(), 1u);
    EXPECT_EQ(system->variables.arrays()[0]->cellName(1025 + 1023), "r[1].v[1023]");
    EXPECT_EQ(system->variables.arrays()[0]->cellName(1024), "r[0].w");
    EXPECT_EQ(address("r[0].w"), address("r[0].v[1023]") + 1);
    EXPECT_EQ(address("r[1].v[0]"), address("r[0].w") + 1);
    EXPECT_EQ(run("r[1].v[1023] + r[0].w"), 0);
}

TEST_F(StateArrays, ConstantAndScalarsetIndexedArraysKeepTheirCellsAndMetaOnesHoldTheirValues)
{
    compile("const int c[1024] = " + ascending(5, 1024) + "; meta int mt[1200]; typedef scalar[1024] S; int q[S];");
    ASSERT_EQ(system->variables.arrays().size(), 1u);
    EXPECT_TRUE(system->variables.arrays()[0]->holdsValues());
    EXPECT_EQ(system->variables.arrays()[0]->size(), 1200u);
    EXPECT_EQ(run("c[1023]"), 1028);
}


TEST_F(StateArrays, LargeChannelArraysHaveTheIdsNamesAndLayoutOfTheirCells)
{
    // Ids by hand: a is 1; c[i][j] is 2 + 600i + j (2..1201); u[k] 1202 + k; small[k] 2702 + k.
    // Each channel is a constant of its id at the next variable index after the two clocks.
    compile("chan a; chan c[2][600]; urgent broadcast chan u[1500]; chan small[1023]; int y;");
    EXPECT_EQ(system->variables.arrays().size(), 2u);  // c and u; small keeps its cells
    std::string expected = "0:clock:0:#t(0)\n1:clock:1:#time\n";
    for (int id = 1; id <= 3724; ++id)
        expected += std::to_string(id + 1) + ":const:" + std::to_string(id) + "\n";
    expected += cellLine(3726, -32768, 32767, 0, 0, "y");
    EXPECT_EQ(variables(), expected);
    EXPECT_EQ(address("y"), 3726u);
    ASSERT_EQ(system->channels.size(), 3724u);
    EXPECT_EQ(system->urgentChannelCount, 1500u);
    const std::pair<std::int32_t, const char*> names[] = {
        {1, "a"}, {2, "c[0][0]"}, {1201, "c[1][599]"}, {1202, "u[0]"}, {2701, "u[1499]"}, {3724, "small[1022]"}};
    for (const auto& [id, name] : names)
        EXPECT_EQ(system->channelName(id), name) << id;
    EXPECT_EQ(system->channelName(-1201), "c[1][599]");
    for (const std::int32_t id : {1, 1201, 3724})
        EXPECT_EQ(system->channelOf(id).urgent + system->channelOf(id).broadcast, 0) << id;
    EXPECT_EQ(system->channelOf(2000).urgent + system->channelOf(2000).broadcast, 2);
    // The byte code reads the cells' constants through the arrays.
    EXPECT_EQ(compiler->evaluateConstant(expression("c[1][599]")), 1201);
    EXPECT_EQ(compiler->evaluateConstant(expression("u[1499]")), 2701);
    EXPECT_EQ(compiler->evaluateConstant(expression("small[0]")), 2702);
}

// Declarations too large for a model are refused at the declaration before any of their cells
// is made: more clocks than a zone has (the reference clock and #time among them), more cells
// than a stored state has room for, sizes whose product overflows; the parameters and locals
// of functions (each cell a variable too) as the declarations outside them.
struct LargeDeclaration
{
    const char* declarations;
    const char* message;
    const char* at;
};

class LargeDeclarations : public CompilerFixture, public ::testing::WithParamInterface<LargeDeclaration>
{};

TEST_P(LargeDeclarations, AreRefusedAtTheirTypeBeforeAnyCellIsMade)
{
    const LargeDeclaration& c = GetParam();
    EXPECT_EQ(failure(c.declarations), std::make_pair(std::string(c.message), std::string(c.at)));
}

const char* const tooManyClocks = "Too many clocks: a model has at most 8190 clocks of its own";
const char* const tooLarge = "Declaration too large: a model has at most 429496728 variables and array cells";

INSTANTIATE_TEST_SUITE_P(
    Table, LargeDeclarations,
    ::testing::Values(LargeDeclaration{"clock x[8191];", tooManyClocks, "[8191]"},
                      LargeDeclaration{"clock a[8000]; clock b[191];", tooManyClocks, "[191]"},
                      LargeDeclaration{"clock c[4096][2];", tooManyClocks, "[4096]"},
                      LargeDeclaration{"clock x[20000];", tooManyClocks, "[20000]"},
                      LargeDeclaration{"clock x[100000000];", tooManyClocks, "[100000000]"},
                      LargeDeclaration{"int a[2000000000];", tooLarge, "[2000000000]"},
                      LargeDeclaration{"int a[100000][100000];", tooLarge, "[100000]"},
                      LargeDeclaration{"bool b[2000000000][2000000000][2000000000];", tooLarge, "[2000000000]"},
                      LargeDeclaration{"int f() { int a[2000000000]; return a[0]; }", tooLarge, "[2000000000]"},
                      LargeDeclaration{"int f() { int n = 1; if (n == 1) { int b[100000][100000]; n = b[0][0]; } "
                                       "return n; }",
                                       tooLarge, "[100000]"},
                      LargeDeclaration{"int g(int a[2000000000]) { return a[0]; }", tooLarge, "[2000000000]"},
                      // The limit is the model's own cells: up to it, they load; one more is
                      // refused at the declaration that passes it, alone or together.
                      LargeDeclaration{"int[0,1] a[429496728];", "no error", ""},
                      LargeDeclaration{"int[0,1] a[429496729];", tooLarge, "[429496729]"},
                      LargeDeclaration{"int[0,1] a[214748364]; int[0,1] b[214748364];", "no error", ""},
                      LargeDeclaration{"int[0,1] a[214748364]; int[0,1] b[214748365];", tooLarge, "[214748365]"},
                      LargeDeclaration{"int[0,1] a[429496727]; int f() { return 0; } int g() { return 1; } int v;",
                                       "no error", ""},
                      LargeDeclaration{"int[0,1] a[429496727]; int f() { int l[2]; return l[0]; }", tooLarge, "[2]"},
                      LargeDeclaration{"int f() { int a[1000]; return a[5]; }", "no error", ""},
                      LargeDeclaration{"clock a[8000]; clock b[190];", "no error", ""}));

}  // namespace
