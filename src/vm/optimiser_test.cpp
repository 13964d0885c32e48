/*
 * Feeds short assembler texts to a `Harness` and compares the listing of the emitted code with
 * what the peephole rules should leave. Tables of rows cover the rewrites themselves, the source
 * positions of replacements, barriers, and constants whose folding fails. Two further tests
 * compare two ways to the same end: folded code against code run as written, and the emitter's
 * shortcuts against the instruction sequences they stand for. Rewrite rows share the fixture's
 * program and are kept apart by labels, while tests that look at positions, errors or stack needs
 * mostly build a fresh harness for each row.
 */
#include "vm/program.h"

#include "model/expressions/evaluation_error.h"
#include "vm/peephole_rules.h"
#include "vm/testing/harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using vmtest::Harness;

// In `emitted` a variable may stand by name; in `result` its address takes the name's place, so
// `lid x` is listed as `lid 0`.
struct Rewrite
{
    const char* emitted;
    const char* result;
};

class OptimiserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip returns from `SetUp` before anything is declared, and the test body is then not
        // run: without the optimiser the listings would show the instructions as emitted.
        if (Program::optimiserDisabled())
            GTEST_SKIP() << "optimiser switched off in this process";
        declare(h);
    }

    // Static and given its harness, so that tests with harnesses of their own get the same
    // addresses. It returns void because the `ASSERT_` macros return from the function they stand
    // in.
    static void declare(Harness& harness)
    {
        // The order of declaration fixes the addresses 0, 1 and 2 that the expected listings spell
        // out. The constant's value 42 is what a read of `c` folds to.
        ASSERT_EQ(harness.intVariable("x", -100, 100), 0u);
        ASSERT_EQ(harness.constant("c", 42), 1u);
        ASSERT_EQ(harness.doubleVariable("d"), 2u);
    }

    std::string rewritten(const char* text)
    {
        // The label is a barrier, so the window starts empty and no rule can reach back into the
        // code of the previous row. It also gives the place from which the listing is taken.
        const std::size_t start = h.program().markLabel();
        h.assemble(text);
        return h.instructionsFrom(start);
    }

    // One program for a whole test: the rows of a table are appended one after another. Each test
    // gets a new fixture and so a new program.
    Harness h;
};

TEST_F(OptimiserTest, IntegerRewrites)
{
    // Folding wraps at 32 bits as the unsigned arithmetic of `foldIntegers` does: 65536 * 65536 is
    // 2^32 and leaves 0. Folds chain, since each leaves a `push` for the next: 6 & 3 is 2, 2 | 8
    // is 10, 10 ^ 9 is 3. `xor` works on truth values, so 3 and 5, both nonzero, give 0. A pair of
    // `not` goes away only after an instruction that leaves 0 or 1; after `plus` it would turn 5
    // into 1, so it stays.
    const Rewrite table[] = {
        {"push 2; push 3; plus", "push 5"},
        {"push 1; push 2; push 3; plus; plus", "push 6"},
        {"push 2147483647; push 1; plus", "push -2147483648"},
        {"push 65536; push 65536; mult", "push 0"},
        {"push 6; push 3; band; push 8; bor; push 9; bxor", "push 3"},
        {"push 3; push 0; and", "push 0"},
        {"push 3; push 5; xor", "push 0"},
        {"push 2; push 3; lt; push 3; push 3; le; eq", "push 1"},
        {"push -4; push 9; min; push 2; max", "push 2"},
        // Division, remainder and shifts are left to run time (and its checks).
        {"push 7; push 0; div", "push 7; push 0; div"},
        {"push 7; push 2; mod", "push 7; push 2; mod"},
        {"push 1; push 33; blsh", "push 1; push 33; blsh"},
        {"push 7; uminus", "push -7"},
        {"push -2147483648; uminus", "push -2147483648"},
        {"push 0; not", "push 1"},
        {"push 9; not", "push 0"},
        {"lid x; push 0; plus", "lid 0"},
        {"lid x; push 0; minus", "lid 0"},
        {"lid x; push 1; mult", "lid 0"},
        {"lid x; push 2; mult", "lid 0; push 2; mult"},
        {"push 4; copy", "push 4; push 4"},
        {"push 5; push 6; swap", "push 6; push 5"},
        {"lid x; push 6; swap", "push 6; lid 0"},
        {"lt; not; not", "lt"},
        {"doubleEQ; not; not", "doubleEQ"},
        {"plus; not; not", "plus; not; not"},
    };
    for (const Rewrite& rewrite : table)
        EXPECT_EQ(rewritten(rewrite.emitted), rewrite.result) << rewrite.emitted;
}

TEST_F(OptimiserTest, VariableAccessRewrites)
{
    // Reads go through several rules in turn: `push c; loadN 1` becomes `lid 1`, and as `c` is
    // constant, `push 42`. Array index 2 with element size 3 becomes `push 6; plus`, which folds
    // on with the 10 before it to 16; the indices 5 and -1 lie outside 0 to 4 and keep their
    // `array`. A clock bound k is encoded as 2k, plus 1 if the constraint is not strict: 0 gives 1
    // for `cexpr 0` and 0 for `cexpr 1`, and -3 with `cexpr 1` gives -6. Block copies fuse only if
    // load and store have the same size.
    const Rewrite table[] = {
        {"push x; load", "lid 0"},
        {"push c; load", "push 42"},
        {"push x; loadN 1", "lid 0"},
        {"push c; loadN 1", "push 42"},
        {"lid x; loadN 1", "lid 0; load"},
        {"lid x; lid x; plus; loadN 1", "lid 0; lid 0; plus; load"},
        {"push x; storeN 1", "push 0; store"},
        {"push x; push 7; store", "storeI 0 7"},
        {"push x; push 7; store; pop", "storeIPop 0 7"},
        {"push x; lid x; load; store", "push 0; lid 0; assignN 1"},
        {"push x; push x; loadN 3; storeN 3", "push 0; push 0; assignN 3"},
        {"push x; push x; loadN 3; storeN 2", "push 0; push 0; loadN 3; storeN 2"},
        {"push d; push d; doubleLoadN 2; doubleStoreN 2", "push 2; push 2; doubleAssignN 2"},
        {"push d; push d; doubleLoad; doubleStore", "push 2; push 2; doubleAssignN 1"},
        {"push d; doubleLoadN 1", "push 2; doubleLoad"},
        {"push d; doubleStoreN 1", "push 2; doubleStore"},
        {"push x; push 0; clockLoadN 2; clockStoreN 2", "push 0; push 0; clockCopyN 2"},
        {"push x; push 0; clockLoad; clockStore", "push 0; push 0; clockCopy"},
        {"push x; push 0; clockLoadN 1", "push 0; push 0; clockLoad"},
        {"push 10; push 2; array 5 3 0", "push 16"},
        {"lid x; push 4; array 5 3 -2", "lid 0; push 12; plus"},
        {"push 10; push 5; array 5 3 0", "push 10; push 5; array 5 3 0"},
        {"push 10; push -1; array 5 3 0", "push 10; push -1; array 5 3 0"},
        {"push 3; push 4; push 0; cexpr 0", "cexpri 3 4 1"},
        {"push 3; push 4; push 0; cexpr 1", "cexpri 3 4 0"},
        {"push 1; push 0; push -3; cexpr 1", "cexpri 1 0 -6"},
    };
    for (const Rewrite& rewrite : table)
        EXPECT_EQ(rewritten(rewrite.emitted), rewrite.result) << rewrite.emitted;
}

TEST_F(OptimiserTest, DoubleRewrites)
{
    // The order of operands matters where a comparison is false: `doubleMin` takes the second only
    // if it is smaller, so a nan stays when it comes first and is dropped when it comes second.
    // With two constants `doublePow` is computed by `std::pow`, so -0 to the power 0.5 is 0; the
    // change to `doubleSqrt` is for a base that is not a pushed constant. Exponents become
    // `doublePowInt` only if they fit 32 bits, so 3e9 stays a double. -0 compares equal to 0.0 and
    // thus matches the rule for adding zero.
    const Rewrite table[] = {
        {"push 3; int2Double", "doublePush 3"},
        {"push 1; push 3; rational2Double", "doublePush 0.3333333333333333"},
        {"doublePush 1.5; doublePush 2; doublePlus; doublePush 0.5; doubleMul", "doublePush 1.75"},
        {"doublePush 1; doublePush 4; doubleDiv", "doublePush 0.25"},
        {"doublePush -8; doublePush 3; doublePow", "doublePush -512"},
        {"doublePush -0; doublePush 0.5; doublePow", "doublePush 0"},
        {"doublePush nan; doublePush 1; doubleMin", "doublePush nan"},
        {"doublePush 1; doublePush nan; doubleMin", "doublePush 1"},
        {"doublePush 0; doublePush -0; doubleMax", "doublePush 0"},
        {"doublePush 100; doubleLog", "doublePush 2"},
        {"doublePush 1; doubleLn", "doublePush 0"},
        {"doublePush -2.5; doubleFAbs; doubleFloor", "doublePush 2"},
        {"doublePush -0.5; doubleCeil", "doublePush -0"},
        {"doublePush nan; doubleSqrt", "doublePush nan"},
        {"doublePush 0; doubleExp; doubleCos", "doublePush 0.5403023058681398"},
        {"push d; doubleLoad; doublePush 2; doublePow", "push 2; doubleLoad; push 2; doublePowInt"},
        {"push d; doubleLoad; doublePush -3; doublePow", "push 2; doubleLoad; push -3; doublePowInt"},
        {"push d; doubleLoad; doublePush 0.5; doublePow", "push 2; doubleLoad; doubleSqrt"},
        {"push d; doubleLoad; doublePush 0.3333333333333333; doublePow", "push 2; doubleLoad; doubleCbrt"},
        {"push d; doubleLoad; doublePush 1; doublePow", "push 2; doubleLoad"},
        {"push d; doubleLoad; doublePush 2.5; doublePow", "push 2; doubleLoad; doublePush 2.5; doublePow"},
        {"push d; doubleLoad; doublePush 3e9; doublePow", "push 2; doubleLoad; doublePush 3e+09; doublePow"},
        {"push d; doubleLoad; push 1; doublePowInt", "push 2; doubleLoad"},
        {"push d; doubleLoad; doublePush 1; doubleMul", "push 2; doubleLoad"},
        {"push d; doubleLoad; doublePush 1; doubleDiv", "push 2; doubleLoad"},
        {"push d; doubleLoad; doublePush -0; doublePlus", "push 2; doubleLoad"},
        {"push d; doubleLoad; doublePush 0; doubleMinus", "push 2; doubleLoad"},
        {"push d; doubleLoad; doublePush 2; doubleMul", "push 2; doubleLoad; doublePush 2; doubleMul"},
    };
    for (const Rewrite& rewrite : table)
        EXPECT_EQ(rewritten(rewrite.emitted), rewrite.result) << rewrite.emitted;
}

// A replacement carries the source position of the first instruction of the sequence it
// replaces, on every one of its words; the instructions before the sequence keep theirs.
// Instruction k of each row is emitted at position k.
TEST_F(OptimiserTest, ReplacementsCarryThePositionOfTheFirstReplacedInstruction)
{
    struct Placed
    {
        const char* emitted;
        const char* result;
        // The expected start position of each instruction in `result`, in order.
        std::vector<std::uint32_t> starts;
    };
    // In the first row `plus` folds into the `push` emitted at 1, which keeps that position. A
    // rule on `doublePow` begins with the instruction that leaves the base, so `doubleSqrt`
    // carries 1, the place of `int2Double`, and not 2, that of the exponent. `copy`, emitted at 3,
    // turns into a second `push` at 2, the position of the one it repeats.
    const Placed table[] = {
        {"push 7; push 1; push 2; plus", "push 7; push 3", {0, 1}},
        {"push 1; push 2; plus; push 4; mult", "push 12", {0}},
        {"lid x; push 1; push 2; push 3; cexpr 0", "lid 0; cexpri 1 2 7", {0, 1}},
        {"lid x; push 2; push 3; store", "lid 0; storeI 2 3", {0, 1}},
        {"lid x; int2Double; doublePush 0.5; doublePow", "lid 0; int2Double; doubleSqrt", {0, 1, 1}},
        {"lid x; int2Double; doublePush 3; doublePow", "lid 0; int2Double; push 3; doublePowInt", {0, 1, 1, 1}},
        {"lid x; push 2; array 5 3 0", "lid 0; push 6; plus", {0, 1, 1}},
        {"push x; load; push 3; copy", "lid 0; push 3; push 3", {0, 2, 2}},
        {"lid x; push c; load", "lid 0; push 42", {0, 1}},
        {"lid x; push c; loadN 1", "lid 0; push 42", {0, 1}},
        {"lid x; push x; loadN 1", "lid 0; lid 0", {0, 1}},
        {"lid x; push 4; int2Double", "lid 0; doublePush 4", {0, 1}},
        {"lid x; doublePush 4; doubleSqrt", "lid 0; doublePush 2", {0, 1}},
        {"lid x; push 3; push 1; rational2Double", "lid 0; doublePush 3", {0, 1}},
    };
    for (const Placed& row : table) {
        // With a program of its own, a row is the last code in it, so the walk below can end
        // exactly at `program.size()`.
        Harness fresh;
        declare(fresh);
        const std::size_t start = fresh.assemble(row.emitted);
        // A different listing ends the test, because the walk below pairs `starts` with the
        // instructions of `result`.
        ASSERT_EQ(fresh.instructionsFrom(start), row.result) << row.emitted;
        const Program& program = fresh.program();
        std::size_t word = start;
        for (std::uint32_t expected : row.starts) {
            // Checked before `opcodeAt` reads the word, in case `starts` has more entries than
            // there are instructions.
            ASSERT_LT(word, program.size()) << row.emitted;
            // One word for the opcode and one for each operand: 2 for `push`, 3 for `doublePush`,
            // 4 for `cexpri`.
            const std::size_t words = 1 + Program::operandCount(opcode::number(program.opcodeAt(word)));
            for (std::size_t k = word; k < word + words; ++k)
                EXPECT_EQ(program.positionAt(k).start, expected) << row.emitted << ", word " << k;
            word += words;
        }
        // Fails if `starts` has too few entries and the walk stops short of the end.
        EXPECT_EQ(word, program.size()) << row.emitted;
    }
}

TEST_F(OptimiserTest, BarriersEndTheWindow)
{
    // Without the label the two instructions would match the rule for adding zero and both would
    // vanish.
    EXPECT_EQ(rewritten("push 0; here: plus"), "push 0; plus");
    EXPECT_EQ(rewritten("push 2; push 3; plus; halt; push 4; plus"), "push 5; halt; push 4; plus");
    // Without an instruction before it in the window the pow rule does not apply.
    EXPECT_EQ(rewritten("doublePush 2; doublePow"), "doublePush 2; doublePow");
}

TEST_F(OptimiserTest, ConstantsThatCannotBeComputedFailAtEmission)
{
    struct Failure
    {
        const char* emitted;
        const char* error;
    };
    // The division in `rational2Double` is the one folding error with a position, here 1 for the
    // numerator's `push`; the others print `-`. The guards compare values, so -0 counts as zero
    // both as a divisor and for the logarithm. A nan exponent is not integral and is refused for a
    // negative base.
    const Failure table[] = {
        {"push 5; push 1; push 0; rational2Double", "error @1: Division by zero"},
        {"doublePush 1; doublePush 0; doubleDiv", "error @-: Division by zero"},
        {"doublePush 1; doublePush -0; doubleDiv", "error @-: Division by zero"},
        {"doublePush -1.0; doublePush 0.5; doublePow", "error @-: Bad value for pow"},
        {"doublePush -1.0; doublePush nan; doublePow", "error @-: Bad value for pow"},
        {"doublePush 0; doubleLn", "error @-: ln of non-positive"},
        {"doublePush -0; doubleLog", "error @-: log of non-positive"},
        {"doublePush -1e-300; doubleSqrt", "error @-: sqrt of negative"},
    };
    for (const Failure& failure : table) {
        // A failing row leaves its instructions in the program, so the next one needs a new
        // harness. No variables are declared, as the rows use constants alone.
        Harness fresh;
        EXPECT_EQ(fresh.run(failure.emitted), failure.error) << failure.emitted;
    }
}

TEST_F(OptimiserTest, AFailingRuleChangesNothing)
{
    // The first three instructions have already folded to `push 3` when `doublePow` is appended
    // and its rule throws. The rule computes its result before it truncates, so both operands and
    // `doublePow` itself are still there afterwards.
    EXPECT_THROW(h.assemble("push 1; push 2; plus; doublePush -1; doublePush 0.5; doublePow"),
                 CannotEvaluateExpression);
    EXPECT_EQ(h.instructionsFrom(), "push 3; doublePush -1; doublePush 0.5; doublePow");
}

// The folder and the instructions must agree: every constant program gives the same values
// whether it was folded while emitted or runs as written.
TEST_F(OptimiserTest, FoldedConstantsEqualWhatTheInstructionsCompute)
{
    // Among the rows are the cases where folder and instruction could easily differ: a product
    // that overflows to infinity (1e308 * 10), nan on either side of a minimum or maximum, zeros
    // of both signs, and `doubleLn` of nan, which is not an error because nan <= 0 is false.
    const char* const programs[] = {
        "push -7; push 3; minus; push 4; mult; push 2147483647; plus; halt",
        "push 12; push 10; band; push 5; bor; push 3; bxor; halt",
        "push 3; push 0; and; push 0; push 0; xor; push 1; push 2; lt; push 2; push 2; le; push 5; push 4; eq; halt",
        "push -1; push 1; min; push -1; push 1; max; push 3; uminus; push 0; not; push 5; not; halt",
        "push 10; push 2; array 5 3 0; halt",
        "push 3; push 4; swap; push 9; copy; halt",
        "push 1; push 3; rational2Double; push -7; int2Double; halt",
        "doublePush 1.5; doublePush -2.25; doublePlus; doublePush 3; doubleMinus; halt",
        "doublePush 1e308; doublePush 10; doubleMul; doublePush 7; doublePush 3; doubleDiv; halt",
        "doublePush -8; doublePush 3; doublePow; doublePush 2; doublePush -0.5; doublePow; halt",
        "doublePush nan; doublePush 1; doubleMin; doublePush 1; doublePush nan; doubleMax; halt",
        "doublePush 0; doublePush -0; doubleMin; doublePush -0; doublePush 0; doubleMax; halt",
        "doublePush -3.5; doubleFAbs; doublePush 1; doubleExp; doublePush 2.5; doubleLn; halt",
        "doublePush 1000; doubleLog; doublePush 4; doubleSqrt; doublePush 1; doubleSin; doublePush 1; doubleCos; halt",
        "doublePush -0.5; doubleCeil; doublePush -0.5; doubleFloor; doublePush nan; doubleLn; halt",
        "doublePush 3; doublePush 2; doublePow; doublePush 5; doublePush 0.5; doublePow; halt",
        "doublePush 27; doublePush 0.3333333333333333; doublePow; doublePush 1.5; doublePush 1; doublePow; halt",
        "doublePush 2; doublePush -2; doublePow; doublePush 7; doublePush 1; doubleMul; halt",
        "doublePush -0; doublePush 0; doublePlus; halt",
    };
    for (const char* text : programs) {
        Harness optimised;
        // Emitted as written, so the instructions compute at run time what the other harness has
        // folded during emission.
        Harness literal(Harness::Emission::Literal);
        EXPECT_EQ(optimised.run(text), literal.run(text)) << text;
    }
}

// The compiler's shortcuts for sequences after a block's address make what emitting the
// sequences makes: the same words with the same positions, the same stack needs raised in
// the same steps, and a window that treats the next instruction the same way. Each row is
// emitted after each prefix (instruction k of a prefix at position k, the shortcut's own at
// 50), once through the shortcut and once instruction by instruction, in fresh programs.
TEST_F(OptimiserTest, ShortcutsAfterABlockAddressMakeWhatTheirInstructionsMake)
{
    enum class Shortcut { Offset, Copy, StoreAtOffset, ArrayIndex, VariableRead };
    // The operands: offset and value; lower bound, count and size; address (x, then c).
    struct Row
    {
        Shortcut shortcut;
        std::int64_t offset;
        std::int64_t value;
        // Read for `ArrayIndex` alone.
        std::int64_t size = 0;
    };
    // Some operands do not fit a 32-bit word: the offset 4294967295 acts as -1, so `push 46`
    // becomes `push 45`, and the value 4294967296 is stored as 0. Offset 2147483647 on 46 wraps to
    // -2147483603. For the array rows `push 46` gives index 46 of 8 (outside), 47 of 50 (inside,
    // offset 94) and 0 of 1, where the resulting `push 0; plus` is dropped again. A count of 0 has
    // no valid index. Address 1 is the constant `c`, so its read ends as `push 42`.
    const Row rows[] = {
        {Shortcut::Offset, 2, 0},          {Shortcut::Offset, 0, 0},
        {Shortcut::Offset, -5, 0},         {Shortcut::Offset, 4294967295, 0},
        {Shortcut::Copy, 0, 0},            {Shortcut::StoreAtOffset, 1, 365},
        {Shortcut::StoreAtOffset, 0, -3},  {Shortcut::StoreAtOffset, 2147483647, 4294967296},
        {Shortcut::ArrayIndex, 0, 8, 1},   {Shortcut::ArrayIndex, 2, 5, 3},
        {Shortcut::ArrayIndex, -1, 50, 2}, {Shortcut::ArrayIndex, 46, 1, 4},
        {Shortcut::ArrayIndex, 0, 0, 1},   {Shortcut::VariableRead, 0, 0},
        {Shortcut::VariableRead, 1, 0},
    };
    // Shortcuts that work on a pushed address fold only if the window ends in `push`; the empty
    // prefix and those ending in `lid`, `load` or `halt` take the path that emits the
    // instructions. After `here:` the last `push` stands alone in the window. The prefixes ending
    // in 2, -1 and 7 put an index inside, just below and at the end of an array of 8, with a 13
    // before it that a remaining `plus` folds into.
    const char* const prefixes[] = {
        "",      "push 46",        "lid x; push 46", "push 46; push 46", "push 2147483647",
        "lid x", "push 3; push 4", "push x; load",   "push 7; halt",     "push 9; here: push 46",
        "push 13; push 2", "push 13; push -1", "push 13; push 7", "push 13; lid x",
    };
    // What follows shows how the window ends: a fold with the last push, or none.
    const char* const next = "push 1; plus; pop";
    // No prefix comes near fifty instructions, so a word at 50 took its position from the row and
    // not from the prefix.
    constexpr TIRNA::position_t at{50, 60};
    // Emits one row through the shortcut or as the sequence it stands for. The optimiser runs on
    // the plain sequence too, so both ways should end in the same rewritten code. The sequences
    // repeat those that the shortcuts fall back to when they cannot fold, and have to change
    // together with them.
    const auto emitRow = [&](Harness& harness, const Row& row, bool shortcut) {
        Program& program = harness.program();
        switch (row.shortcut) {
        case Shortcut::Offset:
            if (shortcut) {
                program.emitOffset(at, row.offset);
            } else {
                program.emit(at, Opcode::Push, row.offset);
                program.emit(at, Opcode::Plus);
            }
            break;
        case Shortcut::Copy:
            if (shortcut)
                program.emitCopy(at);
            else
                program.emit(at, Opcode::Copy);
            break;
        case Shortcut::StoreAtOffset:
            if (shortcut) {
                program.emitStoreAtOffset(at, row.offset, row.value);
            } else {
                program.emit(at, Opcode::Push, row.offset);
                program.emit(at, Opcode::Plus);
                program.emit(at, Opcode::Push, row.value);
                program.emit(at, Opcode::Store);
                program.emit(at, Opcode::Pop);
            }
            break;
        case Shortcut::ArrayIndex:
            if (shortcut) {
                program.emitArrayIndex(at, row.offset, row.value, row.size);
            } else {
                // The lower bound is subtracted first, so that `array` sees an index counted from
                // 0; it still gets the bound itself as its last operand.
                program.emit(at, Opcode::Push, -row.offset);
                program.emit(at, Opcode::Plus);
                program.emit(at, Opcode::Array, row.value, row.size, row.offset);
            }
            break;
        case Shortcut::VariableRead:
            if (shortcut) {
                program.emitVariableRead(at, row.offset);
            } else {
                program.emit(at, Opcode::Push, row.offset);
                program.emit(at, Opcode::LoadN, 1);
            }
            break;
        }
    };
    // All that is compared between the two ways: the listing, the start and end position of each
    // word, the steps in which stack needs grew, and the final need of the integer stack.
    struct Made
    {
        std::string words;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> positions;
        Program::StackGrowthLog growth;
        std::size_t need = 0;
    };
    const auto make = [&](const char* prefix, const Row& row, bool shortcut) {
        Harness harness;
        declare(harness);
        Program& program = harness.program();
        const std::size_t start = harness.assemble(prefix);
        Made made;
        // The program keeps a pointer to `made.growth`. Logging covers the row alone and is
        // switched off before `next` is assembled, so growth caused by the prefix or by `next`
        // does not enter the comparison.
        program.logStackGrowth(&made.growth);
        emitRow(harness, row, shortcut);
        program.logStackGrowth(nullptr);
        // Makes the state of the window visible in the listing: after a final `push 48` the `push
        // 1; plus` folds to `push 49`, and after another instruction it stays. Two windows that
        // differ would thus give different words.
        harness.assemble(next);
        made.words = harness.instructionsFrom(start);
        for (std::size_t word = start; word < program.size(); ++word)
            made.positions.emplace_back(program.positionAt(word).start, program.positionAt(word).end);
        made.need = program.intStackNeed();
        return made;
    };
    for (const char* prefix : prefixes)
        for (const Row& row : rows) {
            const Made plain = make(prefix, row, false);
            const Made quick = make(prefix, row, true);
            const std::string what = std::string(prefix) + " / shortcut " +
                                     std::to_string(static_cast<int>(row.shortcut)) + " " +
                                     std::to_string(row.offset);
            EXPECT_EQ(quick.words, plain.words) << what;
            EXPECT_EQ(quick.positions, plain.positions) << what;
            EXPECT_EQ(quick.growth, plain.growth) << what;
            EXPECT_EQ(quick.need, plain.need) << what;
        }
    // A folded row, spelled out: the two stores of a call's return slot.
    Harness harness;
    declare(harness);
    // `copy` becomes a second `push 46`. The store consumes that one, adding the offset 1 for
    // address 47, and the first `push 46` remains for what follows.
    const std::size_t start = harness.assemble("push 46");
    harness.program().emitCopy(at);
    harness.program().emitStoreAtOffset(at, 1, 365);
    EXPECT_EQ(harness.instructionsFrom(start), "push 46; storeIPop 47 365");
}

// Where emissions are logged, the shortcuts emit their instructions, and the log holds them.
TEST_F(OptimiserTest, ShortcutsAreLoggedAsTheirInstructions)
{
    constexpr TIRNA::position_t at{50, 60};
    // Emitted before the log is attached, so it is missing from the expected list, yet it leaves
    // the window ending in a `push`, where the shortcuts would fold if nothing were logged.
    h.assemble("push 46");
    Program::EmissionLog log;
    h.program().logEmission(&log);
    h.program().emitCopy(at);
    h.program().emitStoreAtOffset(at, 1, 365);
    h.program().emitOffset(at, 2);
    // `log` is a local that ends before the fixture's `h`, so the program must let go of its
    // address here.
    h.program().logEmission(nullptr);
    std::vector<Opcode> logged;
    for (const Program::EmissionLog::Call& call : log.calls)
        logged.push_back(call.op);
    // The calls as made, 1 for the copy, 5 for the store and 2 for the offset. Replacements that
    // the rules emit on their own, such as the `push` for `copy` or the `storeI`, are not among
    // them.
    const std::vector<Opcode> expected{Opcode::Copy, Opcode::Push, Opcode::Plus, Opcode::Push,
                                       Opcode::Store, Opcode::Pop, Opcode::Push, Opcode::Plus};
    EXPECT_EQ(logged, expected);
    // The optimiser still runs while emissions are logged, so the store is fused. The last `push
    // 2; plus` stays, because a `storeIPop` and not a `push` comes before it.
    EXPECT_EQ(h.instructionsFrom(), "push 46; storeIPop 47 365; push 2; plus");
}

}  // namespace

// The emitter's table of which instruction may stand before the last one of a rule answers
// for every pair as the rule list itself does.
TEST(PeepholeRules, FollowTableMatchesTheRuleTails)
{
    // Goes through all ordered pairs of opcodes, so a rule added to the list without a matching
    // table entry fails here. No fixture is used, so the check also runs where the optimiser is
    // switched off.
    for (std::size_t before = 0; before < opcode::count; ++before)
        for (std::size_t last = 0; last < opcode::count; ++last) {
            const auto b = static_cast<Opcode>(before), l = static_cast<Opcode>(last);
            EXPECT_EQ(peephole::mayFollow(b, l), peephole::mayEndWith(b, l)) << before << " before " << last;
        }
}
