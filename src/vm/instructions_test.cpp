// Integer, variable, clock and control instructions, run as written through the harness.

#include "vm/testing/harness.h"

#include <gtest/gtest.h>

namespace {

using vmtest::Harness;

// One table row: a small program and the text its run must give.
struct Case
{
    // Instructions separated by semicolons; a name followed by a colon labels the next instruction
    // as a jump target.
    const char* code;
    // What is left on the stacks at `halt`, deepest value first, or "error @n: message", where n
    // counts instructions from 0: in "push 7; push 0; div" the division is @2.
    const char* result;
};

class InstructionsTest : public ::testing::Test
{
protected:
    InstructionsTest()
    {
        // Declaration order fixes the indexes the programs use as plain numbers: b is 0, arr is 1
        // to 5, copy is 6 to 10.
        h.intVariable("b", 0, 5);
        h.intArray("arr", 5, -10, 10);
        h.intArray("copy", 5, -10, 10);
        h.clock("t0");
        h.clock("x");
        h.clock("y");
    }

    // Checks rows independently of each other and of `h`. Only b and arr exist here, so a row that
    // names copy or a clock belongs in a test that runs on `h`.
    void expectTable(std::initializer_list<Case> table)
    {
        for (const Case& c : table) {
            // A new harness for each row keeps stored values and error positions from carrying
            // over into the next one.
            Harness fresh(Harness::Emission::Literal);
            fresh.intVariable("b", 0, 5);
            fresh.intArray("arr", 5, -10, 10);
            EXPECT_EQ(fresh.run(c.code), c.result) << c.code;
        }
    }

    // Keeps its variables, clocks and emitted code from one run to the next within a test; gtest
    // builds a new fixture for each test.
    Harness h{Harness::Emission::Literal};
};

TEST_F(InstructionsTest, IntegerArithmetic)
{
    // Sums and products wrap modulo 2^32, so 65536 * 65536 gives 0. Division truncates toward zero
    // and the remainder takes the dividend's sign. Shift counts are masked with 31: 33 acts as 1,
    // and 64 leaves -8 unchanged.
    expectTable({
        {"push 7; push 2; minus; halt", "5"},
        {"push 2147483647; push 1; plus; halt", "-2147483648"},
        {"push 65536; push 65536; mult; halt", "0"},
        {"push -7; push 2; div; halt", "-3"},
        {"push -7; push 2; mod; halt", "-1"},
        {"push 7; push -2; mod; halt", "1"},
        {"push 7; push 0; div; halt", "error @2: Division by zero"},
        {"push 7; push 0; mod; halt", "error @2: Division by zero"},
        {"push -2147483648; push -1; div; halt", "error @2: Integer overflow in division"},
        {"push -2147483648; push -1; mod; halt", "error @2: Integer overflow in division"},
        {"push -2147483648; push 1; div; halt", "-2147483648"},
        {"push 1; push 33; blsh; halt", "2"},
        {"push 1; push 31; blsh; halt", "-2147483648"},
        {"push -8; push 1; brsh; halt", "-4"},
        {"push -8; push 64; brsh; halt", "-8"},
        {"push 1; push -1; blsh; halt", "error @2: Left shift count is negative"},
        {"push 1; push -1; brsh; halt", "error @2: Right shift count is negative"},
        {"push 12; push 10; band; push 12; push 10; bor; push 12; push 10; bxor; halt", "8 14 6"},
        {"push 3; push 0; and; push 3; push -1; and; halt", "0 1"},
        {"push 3; push 5; xor; push 3; push 0; xor; push 0; push 0; xor; halt", "0 1 0"},
        {"push 2; push 3; lt; push 3; push 3; lt; push 3; push 3; le; push 4; push 3; le; halt", "1 0 1 0"},
        {"push -1; push -1; eq; push -1; push 1; eq; halt", "1 0"},
        {"push -4; push 9; min; push -4; push 9; max; halt", "-4 9"},
        {"push -2147483648; uminus; push 5; uminus; halt", "-2147483648 -5"},
        {"push 0; not; push -3; not; halt", "1 0"},
        {"push -2147483648; abs; push -5; abs; push 6; abs; halt", "-2147483648 5 6"},
    });
}

TEST_F(InstructionsTest, StackInstructions)
{
    expectTable({
        {"halt", ""},
        {"push 7; halt", "7"},
        {"push 4; copy; halt", "4 4"},
        {"push 1; push 2; pop; halt", "1"},
        {"push 1; push 2; swap; halt", "2 1"},
        {"push 1; nop; nop; halt", "1"},
    });
}

TEST_F(InstructionsTest, ControlFlow)
{
    // `jmpz` jumps on zero, so the first row skips "push 1". A passing `assert` pops its condition
    // and leaves the 3 below it.
    expectTable({
        {"push 0; jmpz skip; push 1; halt; skip: push 2; halt", "2"},
        // jmpz pops its condition whether it jumps or not.
        {"push 5; push 1; jmpz skip; halt; skip: push 9; halt", "5"},
        {"push 5; push 0; jmpz skip; halt; skip: push 9; halt", "5 9"},
        {"jmp over; push 1; over: push 2; halt", "2"},
        {"push 3; push 1; assert; halt", "3"},
        {"push 3; push 0; assert; halt", "error @2: Assertion failure"},
    });
}

TEST_F(InstructionsTest, VariableReadsAndWrites)
{
    // Writes leave the variable's index on the stack, except `storeIPop`; hence "0" after a store
    // to b and "1" after one to arr. `assignN` takes the source from the top and the destination
    // below it: "push 3; push 1; assignN 2" copies arr[0..1] to arr[2..3]. Untouched cells still
    // show their lower bound, -10.
    expectTable({
        {"push b; push 4; store; halt", "0"},
        {"push b; push 4; store; pop; lid b; push b; load; halt", "4 4"},
        {"push b; push 7; store; halt", "error @2: Assignment of value '7' to variable 'b' is out of range"},
        {"push b; push -1; store; halt", "error @2: Assignment of value '-1' to variable 'b' is out of range"},
        {"storeI b 3; lid b; halt", "0 3"},
        {"storeIPop b 3; lid b; halt", "3"},
        {"storeI b 6; halt", "error @0: Assignment of value '6' to variable 'b' is out of range"},
        {"storeIPop b 6; halt", "error @0: Assignment of value '6' to variable 'b' is out of range"},
        {"push b; push 2; increment; push 2; increment; pop; lid b; halt", "4"},
        {"push b; push 6; increment; halt", "error @2: Increment variable 'b' is out of range"},
        {"push arr; loadN 0; halt", ""},
        {"push arr; push -1; push 2; push 3; storeN 3; pop; push arr; loadN 4; halt", "-1 2 3 -10"},
        {"push 9; push arr; storeN 0; halt", "9 1"},
        {"push arr; push 1; push 2; storeN 2; halt", "1"},
        {"push arr; push 4; push 11; storeN 2; halt",
         "error @3: Assignment of value '11' to variable 'arr[1]' is out of range"},
        {"storeIPop 1 5; storeIPop 2 6; push 3; push 1; assignN 2; pop; push 3; loadN 3; halt", "5 6 -10"},
        {"push 0; push 3; assignN 2; halt", "error @2: Assignment of value '-10' to variable 'b' is out of range"},
    });
}

TEST_F(InstructionsTest, BlockWritesStopAtTheFirstRefusal)
{
    // Cells are written in order with no rollback: arr[0] keeps its 4, 11 is refused at arr[1],
    // and the 5 for arr[2] is never tried.
    EXPECT_EQ(h.run("push arr; push 4; push 11; push 5; storeN 3; halt"),
              "error @4: Assignment of value '11' to variable 'arr[1]' is out of range");
    EXPECT_EQ(h.value("arr[0]"), 4);
    EXPECT_EQ(h.value("arr[1]"), -10);
    EXPECT_EQ(h.value("arr[2]"), -10);
    // Positions run on from the previous program, whose six instructions took 0 to 5, so this
    // `store` is @8.
    EXPECT_EQ(h.run("push b; push 9; store; halt"),
              "error @8: Assignment of value '9' to variable 'b' is out of range");
    EXPECT_EQ(h.value("b"), 0);
}

TEST_F(InstructionsTest, BlockComparison)
{
    EXPECT_EQ(h.run("push arr; push copy; compareN 5; halt"), "1");
    // Index 5 is arr[4], the last cell, so just the fifth pair differs.
    EXPECT_EQ(h.run("storeIPop 5 3; push arr; push copy; compareN 5; halt"), "0");
    // The 3 from the previous run is still in arr[4], but four cells stop short of it.
    EXPECT_EQ(h.run("push arr; push copy; compareN 4; halt"), "1");
    // A zero or negative count compares nothing and answers 1.
    EXPECT_EQ(h.run("push arr; push copy; compareN 0; push arr; push copy; compareN -2; halt"), "1 1");
}

TEST_F(InstructionsTest, ArrayElementAddresses)
{
    // Operands are count, width and lowest index. The address is base + index * width (10 + 4 * 2
    // = 18); the lowest index serves the message alone, which adds it back: -3 + 2 = -1 fails the
    // check and is reported as -3.
    expectTable({
        {"push 10; push 4; array 5 2 0; halt", "18"},
        {"push 10; push 0; array 5 2 0; halt", "10"},
        {"push 10; push 5; array 5 2 0; halt", "error @2: Index value 5 is out of range. Array range = 0..4"},
        // An array over -2..2: the compiler subtracts the lowest index first.
        {"push arr; push -3; push 2; plus; array 5 1 -2; halt",
         "error @4: Index value -3 is out of range. Array range = -2..2"},
        {"push arr; push 2; push 2; plus; array 5 1 -2; load; halt", "-10"},
        {"push 0; push -2147483648; array 3 1 5; halt",
         "error @2: Index value -2147483643 is out of range. Array range = 5..7"},
    });
}

TEST_F(InstructionsTest, ClocksGoThroughTheContext)
{
    h.clocks().values = {0, 2.5, 1, 0};
    // Loads take clock numbers, not variable indexes. A count of 0 still pops the number.
    EXPECT_EQ(h.run("push 1; clockLoad; push 1; clockLoadN 2; push 0; clockLoadN 0; halt"), "d:2.5 d:2.5 d:1");
    // Stores take the index of a clock variable, whose value is the clock number (1 for x), and
    // leave that index behind.
    EXPECT_EQ(h.run("push x; doublePush 4.5; clockStore; halt"), std::to_string(h.indexOf("x")));
    EXPECT_EQ(h.clocks().values[1], 4.5);
    // `clockCopy` mixes the two: the destination is a variable index, the source a clock number.
    EXPECT_EQ(h.run("push y; push 1; clockCopy; pop; push 2; clockLoad; halt"), "d:4.5");
    EXPECT_EQ(h.run("push x; doublePush 7; doublePush 8; clockStoreN 2; halt"), std::to_string(h.indexOf("x")));
    EXPECT_EQ(h.clocks().values[1], 7);
    EXPECT_EQ(h.clocks().values[2], 8);
    // Unlike `clockCopy`, `clockCopyN` takes variable indexes on both sides; x's 7 replaces the 8
    // in y.
    EXPECT_EQ(h.run("push y; push x; clockCopyN 1; pop; push 2; clockLoad; halt"), "d:7");
}

TEST_F(InstructionsTest, ClockConstraintsAreAnsweredByTheContext)
{
    h.clocks().values = {0, 5, 2, 0};
    // x <= 5 holds, x < 5 does not; the integer bound is passed encoded (2k + 1 for <=).
    EXPECT_EQ(h.run("push 1; push 0; push 5; cexpr 0; push 1; push 0; push 5; cexpr 1; halt"), "1 0");
    // Between two clocks the difference is bounded: 5 - 2 = 3 meets <= 3 but not <= 2.
    EXPECT_EQ(h.run("push 1; push 2; push 3; cexpr 0; push 1; push 2; push 2; cexpr 0; halt"), "1 0");
    // The immediate form carries the bound already encoded: 11 is <= 5, 10 is < 5.
    EXPECT_EQ(h.run("cexpri 1 0 11; cexpri 1 0 10; halt"), "1 0");
    EXPECT_EQ(h.run("push 1; push 0; doublePush 5; cdexpr 0; push 1; push 0; doublePush 5; cdexpr 1; halt"), "1 0");
    // The last operand, 1, makes the bound strict: 5 < 5.5 holds, 5 < 5 does not.
    EXPECT_EQ(h.run("cdexpri 1 0 5.5 1; cdexpri 1 0 5 1; halt"), "1 0");
}

TEST_F(InstructionsTest, DynamicProcessesNeedAConcreteState)
{
    // The state check comes before any operand is used, so the pushed zeros need not name a real
    // template or process.
    expectTable({
        {"push 0; opSpawn; halt", "error @1: Spawn is supported only in SMC"},
        {"push 0; opExit; halt", "error @1: Exit is supported only in SMC"},
        {"push 0; opNumOf; halt", "error @1: NumOf is supported only in SMC"},
        {"push 0; push 0; opDynamicEval; halt", "error @2: Dynamic processes are supported only in SMC"},
        {"push 0; push 0; opDynProcessIndex; halt", "error @2: Dynamic processes are supported only in SMC"},
    });
}

}  // namespace
