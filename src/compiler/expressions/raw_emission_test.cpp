// The instructions the compiler emits, as it emits them: these tests run in a process of
// their own with the optimiser switched off (VASKEL_DISABLE_OPTIMISER) and skip themselves
// elsewhere.

#include "compiler/compiler_test_support.h"

namespace {

using compiler_test::CompilerFixture;
using TIRNA::expression_t;

// Pins the exact instruction text the compiler produces for comparisons, array access,
// assignments, guards and function calls. Each test compiles an expression and compares the
// listing of the emitted range with a string in which variable addresses are filled in through
// at(), so most expectations do not depend on the memory layout. A second fixture below adds
// functions laid out by hand, so that call sequences can be checked without function bodies. Both
// fixtures skip before compiling anything when the optimiser is active, because it may change the
// sequences.
class RawEmission : public CompilerFixture
{
protected:
    void SetUp() override
    {
        if (!Program::optimiserDisabled())
            GTEST_SKIP() << "needs VASKEL_DISABLE_OPTIMISER";
        compile("clock x, y; int[0,9] i; int[0,9] j; int a[int[3,5]]; bool b; int v[4];"
                "typedef struct { int p; int q; int r; } T; T t1; T t2;");
    }

    std::string at(const char* name) { return std::to_string(address(name)); }
};

TEST_F(RawEmission, ClockDifferenceAgainstABound)
{
    // Both clocks and the bound go on the stack in source order. The operand of cexpr is 0 for
    // this non-strict comparison and 1 for the strict one in the next test.
    EXPECT_EQ(valueCode("x - y <= 5"), "push " + at("x") + "; loadN 1; push " + at("y") + "; loadN 1; push 5; cexpr 0");
}

TEST_F(RawEmission, StrictLowerBoundOfAClock)
{
    // A lower bound is turned into an upper bound on a difference with 0: x > 3 becomes 0 - x <
    // -3, hence the leading 0 and the negated 3.
    EXPECT_EQ(valueCode("x > 3"), "push 0; push " + at("x") + "; loadN 1; push 3; uminus; cexpr 1");
}

TEST_F(RawEmission, GreaterThanIsNotLessOrEqual)
{
    EXPECT_EQ(valueCode("i > j"), "push " + at("i") + "; loadN 1; push " + at("j") + "; loadN 1; le; not");
}

TEST_F(RawEmission, ArrayElementShiftsByTheLowerBound)
{
    // The array starts at index 3, so -3 is added to the subscript: 4 - 3 = 1, the second cell
    // counted from the address of a[3].
    EXPECT_EQ(valueCode("a[4]"), "push " + at("a[3]") + "; push 4; push -3; plus; array 3 1 3; loadN 1");
}

TEST_F(RawEmission, RecordEqualityComparesWords)
{
    EXPECT_EQ(valueCode("t1 == t2"), "push " + at("t1.p") + "; push " + at("t2.p") + "; compareN 3");
}

TEST_F(RawEmission, BooleanStoreNormalises)
{
    // Two negations map any value that is not 0 to 1: 5 becomes 0, then 1.
    EXPECT_EQ(code("b = 5"), "push " + at("b") + "; push 5; not; not; store");
}

TEST_F(RawEmission, PostIncrementKeepsTheOldValue)
{
    // With i at 4 the stack ends up as the old value 4, the address and the new value 5. Store
    // takes the 5 and leaves the address, pop drops that, and 4 remains as the result.
    EXPECT_EQ(code("i++"),
              "push " + at("i") + "; copy; load; swap; copy; load; push 1; plus; store; pop");
}

TEST_F(RawEmission, ListAssignmentStoresAllWords)
{
    std::vector<expression_t> elements;
    for (int k = 1; k <= 4; ++k)
        elements.push_back(expression_t::createConstant(k));
    const expression_t target = expression("v");
    // Built by hand as a LIST node with the type of its target, so that the assignment covers the
    // four words of v in one storeN.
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
    // The listing prints the whole program, so the guard must be the first code in it.
    EXPECT_EQ(start, 0u);
    // The expected text contains these addresses literally; a different layout stops the test here
    // with a clear cause.
    ASSERT_EQ(at("i"), "4");
    ASSERT_EQ(at("b"), "9");
    // The first number on each row is a code position, and an instruction with an operand takes
    // two words. The copy keeps the left operand, so when it is 0 the jump to 16, just past the
    // final and at 15, leaves it as the result without evaluating b.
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

namespace {

// Calls of functions laid out as the function compiler lays them out: the entry constant,
// the "return" slot, then the parameters. Bodies are not compiled: only the call sites are
// looked at.
class RawEmissionOfCalls : public CompilerFixture
{
protected:
    void SetUp() override
    {
        if (!Program::optimiserDisabled())
            GTEST_SKIP() << "needs VASKEL_DISABLE_OPTIMISER";
        compile("int[0,9] x; double dd;");
        TIRNA::testing_support::declare(document, "int f(int a) { return a; } int g(const int &r) { return r; } "
                                                  "void h(double &z) { }");
        // The declarations were added after compile(), so they are type checked separately before
        // their symbols are used.
        TIRNA::TypeChecker checker(document);
        document.accept(checker);
        ASSERT_FALSE(document.hasErrors()) << document.getErrors().front().message;
        const TIRNA::frame_t& frame = document.getGlobals().frame;
        // The first two symbols are the variables x and dd; only the functions after them are laid
        // out.
        for (std::uint32_t i = 2; i < frame.getSize(); ++i)
            layOut(frame[static_cast<std::int32_t>(i)]);
    }

    void layOut(TIRNA::symbol_t function)
    {
        Symbol& entry = *compiler->getRootScope()->addVariable(function.getName(), function.getType(),
                                                              function.getData());
        entry.setSymbol(function);
        // Read before addConstant, so this is the address the entry constant is about to take. The
        // return slot must follow directly, as call sites compute it as entry plus 1.
        entry.setOffset(static_cast<std::uint32_t>(compiler->nextAddress()));
        system->addConstant(0, false);
        entry.returnIndex = static_cast<std::int64_t>(compiler->nextAddress());
        system->addSystemMetaVariable("return", true, INT32_MIN, INT32_MAX, 0, false);
        // The first child stands for the result, so the parameters begin at its sibling.
        for (Symbol* parameter = entry.firstChild->nextSibling.get(); parameter != nullptr;
             parameter = parameter->nextSibling.get())
            compiler->allocateMetaVariables(function.getName() + "::", *parameter, false);
        addresses[function.getName()] = entry.getOffset();
    }

    std::string at(const std::string& name) { return std::to_string(addresses.at(name)); }

    std::map<std::string, std::uint32_t> addresses;
};

TEST_F(RawEmissionOfCalls, NestedCallStoresTheReturnSlotAgainAfterTheInnerCall)
{
    const std::string f = at("f");
    // The next free address becomes the outer call's result variable, and the inner call's result
    // takes the one after it.
    const std::uint64_t outer = compiler->nextAddress();
    const std::string a1 = std::to_string(outer);
    const std::string a2 = std::to_string(outer + 1);
    // The common start of storing a result address in the return slot of f, at f plus 1; the
    // address itself is appended at each use.
    const std::string slot = "push " + f + "; push 1; plus; push ";
    // Both calls share the one return slot of f. The outer call fills it with a1, the inner call
    // overwrites it with a2, and so a1 has to be stored again before the outer call runs, or its
    // result would land in the inner variable. The entry pushed at the very start stays at the
    // bottom of the stack for the final call.
    EXPECT_EQ(code("f(f(1))"), "push " + f + "; copy; push 1; plus; push " + a1 + "; store; pop; " +
                                   "push " + f + "; push 2; plus; " +
                                   "push " + f + "; copy; push 1; plus; push " + a2 + "; store; pop; " +
                                   "push " + f + "; push 2; plus; push 1; " + slot + a2 + "; store; pop; " +
                                   "store; pop; call; push " + a2 + "; " + slot + a1 + "; store; pop; " +
                                   "assignN 1; pop; call; push " + a1);
    // Every call site has return variables of its own.
    EXPECT_EQ(system->getVariable(outer)->getName(), "return return value");
    EXPECT_EQ(compiler->nextAddress(), outer + 2);
}

TEST_F(RawEmissionOfCalls, ValueForAReferenceParameterGoesThroughATemporary)
{
    const std::string g = at("g");
    const std::uint64_t result = compiler->nextAddress();
    const std::size_t visibleMetas = system->systemMetaVariables.size();
    const std::string listing = code("g(3)");
    const std::string temporary = std::to_string(result + 1);
    // The constant 3 has no address, so it is stored in a temporary placed after the result
    // variable. That store leaves the temporary's address, which the following store writes into
    // the parameter slot at g plus 2.
    EXPECT_EQ(listing, "push " + g + "; copy; push 1; plus; push " + std::to_string(result) + "; store; pop; " +
                           "push " + g + "; push 2; plus; push 3; push " + g + "; push 1; plus; push " +
                           std::to_string(result) + "; store; pop; push " + temporary +
                           "; swap; store; store; pop; call; push " + std::to_string(result));
    // The result variable and the temporary take up addresses but must not appear among the listed
    // meta variables.
    EXPECT_EQ(system->systemMetaVariables.size(), visibleMetas);
}

TEST_F(RawEmissionOfCalls, VoidCallLeavesZero)
{
    const std::string h = at("h");
    // A null symbol means the call leaves a value and not a reference.
    EXPECT_EQ(compiler->compileExpression(expression("h(dd)")), nullptr);
    const std::size_t start = program().markLabel();
    compiler->compileExpression(expression("h(dd)"));
    // There is no result variable and no return slot to fill, so only the address of dd is stored,
    // in the parameter at h plus 2. The final 0 gives the void call a value, so it leaves one
    // stack entry as other calls do.
    EXPECT_EQ(instructionsFrom(start), "push " + h + "; push " + h + "; push 2; plus; push " + std::to_string(address("dd")) +
                                           "; store; pop; call; push 0");
}

}  // namespace
