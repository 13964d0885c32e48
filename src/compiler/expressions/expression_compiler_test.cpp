// The expression compiler, assignments, increments and calls: the code they emit (through the
// program's optimiser) and what it computes when run over a state.

#include "compiler/compiler_test_support.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_error.h"

namespace {

using compiler_test::CompilerFixture;
using TIRNA::expression_t;

// Checks the compiler at two levels: the instruction text emitted for an expression, and the value
// or state after that code runs. Each test compiles these declarations afresh, so expectations
// rest on the initial values here (x is 2, y is 7, i is 3, d is 0.5) and on the layout. Clocks c
// and e are expected to have numbers 2 and 3, channel k number 1, and the three-field record fills
// three words, so reordering or inserting declarations can break tests that never mention the
// change.
const char* const globals =
    "const int N = 5; int[0,9] x = 2; int[0,9] y = 7; int a[int[3,5]] = {10, 20, 30}; bool b; "
    "typedef struct { int p; int q; int r; } T; T t1 = {1, 2, 3}; T t2 = {1, 2, 4}; "
    "double d = 0.5; int i = 3; clock c; clock e; chan k; int v[4]; int w[4] = {5, 6, 7, 8}; "
    "double dv[4]; double dw[4]; clock cv[4]; meta int m;";

class Expressions : public CompilerFixture
{
protected:
    // Runs before each test, so an assignment made in one test never reaches another; within one
    // test, successive runs do share the state.
    void SetUp() override { compile(globals); }

    // The text of the instructions emitted for the expression, with the addresses of named
    // variables written as @name.
    std::string codeOf(const std::string& text, bool asValue = true)
    {
        // With asValue the listing ends with a value on the stack, so `c = 5` gets a closing load;
        // without it an assignment's listing stops at the store.
        std::string listing = asValue ? valueCode(text) : code(text);
        for (const char* name : {"x", "y", "c", "e", "d", "i", "m"}) {
            // An address and an equal constant look alike in the text, so an expectation such as
            // `push 2` holds only while none of these seven names lies at address 2.
            const std::string number = std::to_string(address(name));
            for (const char* form : {"lid ", "push "}) {
                const std::string from = std::string(form) + number;
                for (std::size_t at = listing.find(from); at != std::string::npos; at = listing.find(from, at + 1)) {
                    // The number must end at a semicolon or at the end of the listing; otherwise
                    // address 1 would also match the start of `push 12`.
                    const std::size_t end = at + from.size();
                    if (end == listing.size() || listing[end] == ';')
                        listing.replace(at, from.size(), std::string(form) + "@" + name);
                }
            }
        }
        return listing;
    }
};

TEST_F(Expressions, ArrayAccessShiftsByTheLowerBoundAndChecksTheIndex)
{
    EXPECT_EQ(run("a[4]"), 20);
    // The base is the address of the first element, a[3], so the index is shifted before it is
    // used: x + 2 gives 4, adding -3 gives 1, and slot 1 holds 20.
    EXPECT_EQ(codeOf("a[x + 2]"), "push " + std::to_string(address("a[3]")) +
                                      "; lid @x; push 2; plus; push -3; plus; array 3 1 3; load");
    try {
        // N + 1 is 6, one past the upper bound; the message must give the index as the model wrote
        // it, not the shifted 3.
        compiler->evaluateConstant(expression("a[N + 1]"));
        FAIL() << "no error";
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_EQ(std::string(error.what()), "Index value 6 is out of range. Array range = 3..5");
    }
}

TEST_F(Expressions, ComparisonsAndEquality)
{
    // Greater-than is emitted as the negated opposite, x > y as not (x <= y), which keeps the
    // operands in source order.
    EXPECT_EQ(codeOf("x > y"), "lid @x; lid @y; le; not");
    EXPECT_EQ(codeOf("x >= y"), "lid @x; lid @y; lt; not");
    // The records differ only in their last field, 3 against 4, so the comparison has to reach the
    // third word to tell them apart.
    const std::string records = "push " + std::to_string(address("t1.p")) + "; push " +
                                std::to_string(address("t2.p")) + "; compareN 3";
    EXPECT_EQ(codeOf("t1 == t2"), records);
    EXPECT_EQ(codeOf("t1 != t2"), records + "; not");
    EXPECT_EQ(run("t1 == t2"), 0);
    EXPECT_EQ(run("t1 != t2"), 1);
    EXPECT_EQ(run("t1 == t1"), 1);
    EXPECT_EQ(run("y > x"), 1);
    EXPECT_EQ(run("x >= y"), 0);
}

struct Case
{
    // Also printed when the check fails, since the generated test names don't show the expression.
    const char* text;
    std::int32_t value;
};

class Values : public Expressions, public ::testing::WithParamInterface<Case>
{};

TEST_P(Values, ComputeWhatTheModelMeans)
{
    EXPECT_EQ(run(GetParam().text), GetParam().value) << GetParam().text;
}

// Several cases are chosen so that a lost fraction shows: i + d is 3.5 and exceeds 3.4, but would
// be 3 if d were cut to an integer. Integer division drops the remainder, so 7 / 2 is 3, and fint
// turns 3.5 into 3.
INSTANTIATE_TEST_SUITE_P(
    Operators, Values,
    ::testing::Values(Case{"x + y * 2", 16}, Case{"y - x", 5}, Case{"y / x", 3}, Case{"y % x", 1}, Case{"-x", -2},
                      Case{"x << 3", 16}, Case{"y >> 1", 3}, Case{"y & 3", 3}, Case{"x | 5", 7}, Case{"x ^ 3", 1},
                      Case{"x <? y", 2}, Case{"x >? y", 7}, Case{"!b", 1}, Case{"x < y && y < 9", 1},
                      Case{"x > y && y / (x - 2) > 0", 0}, Case{"x < y || y / (x - 2) > 0", 1},
                      Case{"x > y || y > x", 1}, Case{"true xor true", 0}, Case{"x > 1 ? x : 1", 2},
                      Case{"x > 5 ? x : y", 7}, Case{"x > 1 ? a[3] : a[5]", 10}, Case{"t2.r", 4}, Case{"w[3] + w[0]", 13}, Case{"k", 1}, Case{"x == 2", 1}, Case{"x != 2", 0},
                      Case{"d == 0.5", 1}, Case{"d * 4 > 1.5", 1}, Case{"i + d > 3.4", 1}, Case{"fint(d * 7)", 3},
                      Case{"abs(-x)", 2}));

TEST_F(Expressions, VariableReadsAreOneInstructionCountedInTheStackBoundsAsPushAndLoad)
{
    // A read of a one-word variable is the `lid` (or, for a constant, the `push` of its value)
    // that its address and a one-word load fold into, at the identifier's position; the stack
    // bounds count the address and the load as emitted (and a constant's push after them).
    const struct
    {
        const char* text;
        const char* code;
        // Counted per name: a variable adds 2 and a constant adds 3, so x + y gives 2 + 2 = 4 and
        // N * i gives 3 + 2 = 5. The operators add nothing.
        std::size_t intGrowth;
    } cases[] = {
        {"x", "lid @x", 2},
        {"m", "lid @m", 2},
        {"N", "push 5", 3},
        {"x + y", "lid @x; lid @y; plus", 4},
        {"N * i", "push 5; lid @i; mult", 5},
        {"y - N", "lid @y; push 5; minus", 5},
    };
    for (const auto& c : cases) {
        // The bounds belong to the whole program and carry over from earlier cases, so growth is
        // measured against a reading taken just before compiling.
        const std::size_t ints = program().intStackNeed();
        const std::size_t doubles = program().doubleStackNeed();
        EXPECT_EQ(codeOf(c.text), c.code) << c.text;
        EXPECT_EQ(program().intStackNeed() - ints, c.intGrowth) << c.text;
        EXPECT_EQ(program().doubleStackNeed(), doubles) << c.text;
        // Every word of the first instruction at the position of the leftmost name.
        const expression_t e = expression(c.text);
        // A bare name has no operands and is its own leftmost name; in the binary cases of this
        // table operand 0 is already a plain name.
        const TIRNA::position_t first = e.getSize() == 0 ? e.getPosition() : e.get(0).getPosition();
        const std::size_t start = program().markLabel();
        compiler->compileValue(e);
        EXPECT_EQ(program().positionAt(start), first) << c.text;
        // The second word is the instruction's operand, the address or the constant, and it must
        // carry the same position as the opcode.
        EXPECT_EQ(program().positionAt(start + 1), first) << c.text;
    }
}

TEST_F(Expressions, ShortCircuitSkipsTheRightOperand)
{
    // The right operands would divide by zero if they ran.
    EXPECT_EQ(run("x > y && 1 / (x - 2) > 0"), 0);
    EXPECT_EQ(run("x < y || 1 / (x - 2) > 0"), 1);
}

TEST_F(Expressions, ConditionalLeavesAValueOrAnAddress)
{
    // A null result means a value was left on the stack, a non-null one an address. The literal 1
    // has no address, so both branches must yield values; with x and y both can stay addresses.
    EXPECT_EQ(compiler->compileExpression(expression("x > 1 ? x : 1")), nullptr);
    EXPECT_NE(compiler->compileExpression(expression("x > 1 ? x : y")), nullptr);
    // The then-branch turns its address into a value before it jumps over the else-branch.
    EXPECT_NE(codeOf("x > 1 ? x : 1").find("push @x; load; jmp"), std::string::npos) << codeOf("x > 1 ? x : 1");
}

TEST_F(Expressions, MixedArithmeticGoesThroughDoubles)
{
    // Cleared first so that the checks below see only what these expressions do: integer products
    // and mixed sums leave it false, while an integer times a double sets it.
    compiler->nonLinearExpression = false;
    EXPECT_EQ(codeOf("i * x"), "lid @i; lid @x; mult");
    EXPECT_FALSE(compiler->nonLinearExpression);
    EXPECT_EQ(codeOf("i + d"), "lid @i; int2Double; push @d; doubleLoad; doublePlus");
    EXPECT_FALSE(compiler->nonLinearExpression);
    // Compiled just for its effect on the flag; the listing is ignored.
    codeOf("i * d");
    EXPECT_TRUE(compiler->nonLinearExpression);
}

TEST_F(Expressions, ClockConstraintsOutsideFunctions)
{
    // With constant clock numbers the optimiser makes one instruction of each constraint:
    // clock i, clock j and the encoded bound (twice the bound, plus one when not strict).
    const std::string cn = std::to_string(2);
    const std::string en = std::to_string(3);
    // The bound 5 is not strict, so it is encoded as 2 * 5 + 1 = 11.
    EXPECT_EQ(codeOf("c - e <= 5"), "cexpri " + cn + " " + en + " 11");
    // A lower bound is turned round with clock 0 on the left: c > 3 becomes 0 - c < -3, which is
    // strict and gives 2 * -3 = -6.
    EXPECT_EQ(codeOf("c > 3"), "cexpri 0 " + cn + " -6");
    // Equality needs both directions: c <= 2 gives 5, and 0 - c <= -2 gives -4 + 1 = -3.
    EXPECT_EQ(codeOf("c == 2"), "cexpri " + cn + " 0 5; cexpri 0 " + cn + " -3; and");
    // The constant moves to the other side first: c - e < 2, encoded as 4.
    EXPECT_EQ(codeOf("c - e + 3 < 5"), "cexpri " + cn + " " + en + " 4");
}

TEST_F(Expressions, ClocksInsideFunctionBodiesCompareAsDoubles)
{
    Symbol* body = compiler->getRootScope()->addChild("f", TIRNA::type_t::createPrimitive(TIRNA::INT));
    body->returnIndex = 1;
    // Has to come before the compilation: in the global scope the same kind of text becomes a
    // cexpri constraint instead of a comparison that yields a value.
    compiler->setScope(body);
    // 5.0 is pushed as the two halves of its bit pattern.
    EXPECT_EQ(codeOf("c <= 5"), "push 2; clockLoad; doublePush 0 1075052544; doubleLE");
}

TEST_F(Expressions, SynchronisationsAreChannelNumbersReceiversNegated)
{
    const expression_t channel = expression("k");
    const std::size_t start = program().markLabel();
    // Direction 1 sends and direction 0 receives; the negated number comes out as a single push of
    // -1.
    compiler->compileValue(expression_t::createSync(channel, 1));
    compiler->compileValue(expression_t::createSync(channel, 0));
    EXPECT_EQ(instructionsFrom(start), "push 1; push -1");
}

TEST_F(Expressions, UnsupportedKindsAreRefused)
{
    for (const char* text : {"isnan(d)", "isinf(d)"}) {
        try {
            compiler->compileExpression(expression(text));
            FAIL() << text;
        } catch (const CompileError& error) {
            EXPECT_EQ(std::string(error.what()), "$Cannot_build_expression");
        }
    }
    // A sum is a value with no address, so asking for a reference raises Bug rather than the
    // CompileError used for the kinds above.
    EXPECT_THROW(compiler->compileReference(expression("x + 1")), Bug);
}

TEST_F(Expressions, WrongNumberOfElementsInAnArrayInitialiser)
{
    // A separate system supplies the type int[3], leaving the fixture's declarations untouched; z
    // is its frame entry 0. The list then has two elements for three places.
    TIRNA::TimedAutomataSystem other;
    TIRNA::testing_support::declare(other, "int z[3];");
    expression_t list = expression_t::createNary(
        TIRNA::LIST, {expression_t::createConstant(1), expression_t::createConstant(2)}, {},
        other.getGlobals().frame[0].getType());
    try {
        compiler->compileExpression(list);
        FAIL();
    } catch (const CompileError& error) {
        EXPECT_EQ(std::string(error.what()), "$Wrong_number_of_elements_in_array_initialiser");
    }
}

// ---- Assignments, increments and calls ------------------------------------------------------

TEST_F(Expressions, BooleanAssignmentsStoreZeroOrOne)
{
    EXPECT_EQ(run("b = 5"), 1);
    EXPECT_EQ(value("b"), 1);
    // The double negation maps any nonzero value to 1: 5 becomes 0, then 1.
    EXPECT_NE(codeOf("b = x", false).find("not; not; store"), std::string::npos) << codeOf("b = x", false);
    run("b = 0");
    // 0 | 2 is 2, which must still be stored as 1.
    run("b |= 2");
    EXPECT_EQ(value("b"), 1);
}

TEST_F(Expressions, IncrementsLeaveTheOldValueOrTheAddress)
{
    // The steps build on each other: x goes 2, 3, 4, 3, 2, and the postfix forms return the value
    // from before the change.
    EXPECT_EQ(run("x++"), 2);
    EXPECT_EQ(value("x"), 3);
    EXPECT_EQ(run("++x"), 4);
    EXPECT_EQ(run("x--"), 4);
    EXPECT_EQ(run("--x"), 2);
    // These calls emit code without running it. Postfix leaves a plain value, hence null; prefix
    // leaves the address of x.
    EXPECT_EQ(compiler->compileExpression(expression("x++")), nullptr);
    EXPECT_NE(compiler->compileExpression(expression("++x")), nullptr);
}

TEST_F(Expressions, CompoundAssignments)
{
    // x runs through 2, 5, 4, 8 and 2, the last from 8 / 3 without its remainder, staying within
    // its range 0..9.
    run("x += 3");
    EXPECT_EQ(value("x"), 5);
    run("x -= 1");
    EXPECT_EQ(value("x"), 4);
    run("x *= 2");
    EXPECT_EQ(value("x"), 8);
    run("x /= 3");
    EXPECT_EQ(value("x"), 2);
    // Groups from the right: y is assigned first and its result is what x receives.
    run("x = y = 3");
    EXPECT_EQ(value("x"), 3);
    EXPECT_EQ(value("y"), 3);
}

TEST_F(Expressions, CommaLeavesTheRightOperand)
{
    const expression_t comma = expression_t::createBinary(TIRNA::COMMA, expression("x = 4"), expression("y"), {},
                                                          expression("y").getType());
    const std::size_t start = program().markLabel();
    EXPECT_NE(compiler->compileExpression(comma), nullptr);
    // The comma left the address of y, so a one-word load is needed before Halt; otherwise the top
    // of the stack would be the address rather than 7.
    program().emit(Program::noPosition, Opcode::LoadN, 1);
    program().emit(Program::noPosition, Opcode::Halt);
    EvaluationContext context(&currentState());
    EXPECT_EQ(program().getIntStack()[program().execute(context, static_cast<std::int32_t>(start))], 7);
    EXPECT_EQ(value("x"), 4);
}

// `array = {...}`: the model text of a list is read only in initialisers, so the assignment
// is built here.
expression_t listAssignment(const expression_t& target, std::vector<expression_t> elements)
{
    // The list takes the target's type, so its element count has to match the target array's size
    // or compilation fails.
    const expression_t list =
        expression_t::createNary(TIRNA::LIST, std::move(elements), {}, target.getType());
    return expression_t::createBinary(TIRNA::ASSIGN, target, list, {}, target.getType());
}

TEST_F(Expressions, WholeArraysAndRecordsAreAssignedAtOnce)
{
    std::vector<expression_t> ints;
    std::vector<expression_t> doubles;
    for (int i = 1; i <= 4; ++i) {
        ints.push_back(expression_t::createConstant(i));
        doubles.push_back(expression_t::createDouble(i));
    }
    std::size_t start = program().markLabel();
    compiler->compileExpression(listAssignment(expression("v"), ints));
    EXPECT_NE(instructionsFrom(start).find("storeN 4"), std::string::npos) << instructionsFrom(start);
    start = program().markLabel();
    compiler->compileExpression(listAssignment(expression("dv"), doubles));
    EXPECT_NE(instructionsFrom(start).find("doubleStoreN 4"), std::string::npos) << instructionsFrom(start);
    EXPECT_NE(codeOf("v = w", false).find("assignN 4"), std::string::npos);
    EXPECT_NE(codeOf("dv = dw", false).find("doubleAssignN 4"), std::string::npos);
    EXPECT_NE(codeOf("t1 = t2", false).find("assignN 3"), std::string::npos);

    // Compiled again from a new label and closed with Halt, because the code above was only
    // inspected and has nothing to stop execution after it.
    start = program().markLabel();
    compiler->compileExpression(listAssignment(expression("v"), ints));
    program().emit(Program::noPosition, Opcode::Halt);
    EvaluationContext context(&currentState());
    program().execute(context, static_cast<std::int32_t>(start));
    // The list stored 1 to 4, so the first and last elements add up to 1 + 4 = 5.
    EXPECT_EQ(run("v[0] + v[3]"), 5);
    run("v = w");
    EXPECT_EQ(run("v[2]"), 7);
}

TEST_F(Expressions, ClockAssignments)
{
    // Cleared so the two checks can tell the cases apart: reading a clock into a double leaves it
    // false, while copying one clock to another sets it.
    system->hasClockCopy = false;
    EXPECT_EQ(codeOf("d = c", false), "push @d; push 2; clockLoad; doubleStore");
    EXPECT_FALSE(system->hasClockCopy);
    // The target is pushed as a variable address but the source as clock number 3; the final load
    // is there because a value was asked for.
    EXPECT_EQ(valueCode("c = e"), "push " + std::to_string(address("c")) + "; push 3; clockCopy; load");
    EXPECT_TRUE(system->hasClockCopy);
    // push, push, store fused into one instruction.
    EXPECT_EQ(valueCode("c = 5"), "storeI " + std::to_string(address("c")) + " 5; load");
    EXPECT_EQ(codeOf("c = d", false), "push @c; push @d; doubleLoad; clockStore");
}

TEST_F(Expressions, MetaVariablesAreWrittenInTheGlobalContext)
{
    // The assignment yields the new value 7, and the write must remain visible in the state after
    // the evaluation ends.
    EXPECT_EQ(compiler->evaluateConstant(expression("m = 7")), 7);
    EXPECT_EQ(value("m"), 7);
}

}  // namespace
