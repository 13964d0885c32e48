// The instructions the compiler emits, as it emits them: these tests run in a process of
// their own with the optimiser switched off (VASKEL_DISABLE_OPTIMISER) and skip themselves
// elsewhere.

#include "compiler/compiler_test_support.h"

namespace {

using compiler_test::CompilerFixture;
using TIRNA::expression_t;

class RawEmission : public CompilerFixture
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so nothing is compiled in that
        // case.
        if (!Program::optimiserDisabled())
            GTEST_SKIP() << "needs VASKEL_DISABLE_OPTIMISER";
        // The order of these declarations fixes the addresses: with i at 4, j takes 5, the three
        // elements of a take 6 to 8, and b lands on 9. The listing test relies on this.
        compile("clock x, y; int[0,9] i; int[0,9] j; int a[int[3,5]]; bool b; int v[4];"
                "typedef struct { int p; int q; int r; } T; T t1; T t2;");
    }

    std::string at(const char* name) { return std::to_string(address(name)); }
};

TEST_F(RawEmission, ClockDifferenceAgainstABound)
{
    EXPECT_EQ(valueCode("x - y <= 5"), "push " + at("x") + "; loadN 1; push " + at("y") + "; loadN 1; push 5; cexpr 0");
}

TEST_F(RawEmission, StrictLowerBoundOfAClock)
{
    // A lower bound becomes an upper bound on a difference: x > 3 is 0 - x < -3. The operand of
    // cexpr is 1 for a strict bound and 0 for <=.
    EXPECT_EQ(valueCode("x > 3"), "push 0; push " + at("x") + "; loadN 1; push 3; uminus; cexpr 1");
}

TEST_F(RawEmission, GreaterThanIsNotLessOrEqual)
{
    EXPECT_EQ(valueCode("i > j"), "push " + at("i") + "; loadN 1; push " + at("j") + "; loadN 1; le; not");
}

TEST_F(RawEmission, ArrayElementShiftsByTheLowerBound)
{
    // Indices of a start at 3, so 4 + -3 gives offset 1 from a[3].
    EXPECT_EQ(valueCode("a[4]"), "push " + at("a[3]") + "; push 4; push -3; plus; array 3 1 3; loadN 1");
}

TEST_F(RawEmission, RecordEqualityComparesWords)
{
    EXPECT_EQ(valueCode("t1 == t2"), "push " + at("t1.p") + "; push " + at("t2.p") + "; compareN 3");
}

TEST_F(RawEmission, BooleanStoreNormalises)
{
    // Two negations turn 5 into 0 and then 1, so b holds only 0 or 1.
    EXPECT_EQ(code("b = 5"), "push " + at("b") + "; push 5; not; not; store");
}

TEST_F(RawEmission, PostIncrementKeepsTheOldValue)
{
    // The swap leaves the old value beneath the address while the new one is computed and stored;
    // the final pop drops it, as the statement does not use it.
    EXPECT_EQ(code("i++"),
              "push " + at("i") + "; copy; load; swap; copy; load; push 1; plus; store; pop");
}

TEST_F(RawEmission, ListAssignmentStoresAllWords)
{
    std::vector<expression_t> elements;
    for (int k = 1; k <= 4; ++k)
        elements.push_back(expression_t::createConstant(k));
    const expression_t target = expression("v");
    // The list takes the type of v, so both sides of the assignment agree.
    const expression_t list = expression_t::createNary(TIRNA::LIST, elements, {}, target.getType());
    const std::size_t start = program().markLabel();
    compiler->compileExpression(expression_t::createBinary(TIRNA::ASSIGN, target, list, {}, target.getType()));
    EXPECT_EQ(instructionsFrom(start), "push " + at("v[0]") + "; push 1; push 2; push 3; push 4; storeN 4");
}

TEST_F(RawEmission, ListingOfACompiledGuard)
{
    const std::size_t start = program().markLabel();
    compiler->compileValue(expression("i > 1 && b"));
    std::ostringstream listing;
    printProgram(listing, program());
    EXPECT_EQ(start, 0u);
    // The expected listing has these addresses written into it, so a changed layout stops the test
    // here.
    ASSERT_EQ(at("i"), "4");
    ASSERT_EQ(at("b"), "9");
    // When i > 1 is 0, jmpz goes to 16, just past the and at 15, leaving the copied 0 as the
    // result without loading b.
    EXPECT_EQ(listing.str(), "0: 0 4 \t\t\tpush 4\n"
                             "2: 2 1 \t\t\tloadN 1\n"
                             "4: 0 1 \t\t\tpush 1\n"
                             "6: 18 \t\t\tle\n"
                             "7: 30 \t\t\tnot\n"
                             "8: 31 \t\t\tcopy\n"
                             "9: 46 16 \t\tjmpz 16\n"
                             "11: 0 9 \t\tpush 9\n"
                             "13: 2 1 \t\tloadN 1\n"
                             "15: 15 \t\t\tand\n");
}

}  // namespace
