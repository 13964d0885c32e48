/*
 * Checks how a Program turns emitted instructions into a flat run of 32-bit words, each with a
 * source position, and how it sizes its two stacks ahead of execution. The tests drive it through
 * a Harness, which assembles instruction text, runs code and prints it back. The container tests
 * come first: handlers, operands, the bounds table and ownership. After them come the window that
 * lets new instructions fold with earlier ones, rollback, and the ways of repeating code without
 * emitting it afresh. Those last tests build two programs, one by plain emission and one by the
 * shortcut, and compare the results.
 */
#include "vm/program.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/system.h"
#include "tirna/language/type.h"
#include "vm/compiler_callbacks.h"
#include "vm/ffi_function.h"
#include "vm/testing/harness.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using vmtest::Harness;

// An arbitrary position for tests that need one to pass along; it has no link to any instruction
// text.
const TIRNA::position_t somewhere{3, 9};

// Hands a double to emit as an integer operand without changing a bit, where an ordinary cast
// would turn 2.5 into 2. For -2.5 the bits are 0xC004000000000000, so the result is negative and
// shifting it right by 32 fills with ones; the low 32 bits of that shift are still 0xC0040000, the
// high half of the double.
std::int64_t pattern(double value)
{
    return static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(value));
}

TEST(ProgramTest, ANewProgramIsEmptyWithOneHandlerPerOpcode)
{
    const auto program = std::make_shared<Program>(std::make_shared<System>());
    EXPECT_EQ(program->size(), 0u);
    EXPECT_TRUE(program->getWindow().empty());
    EXPECT_EQ(program->intStackCapacity(), 1024u);
    EXPECT_EQ(program->doubleStackCapacity(), 512u);
    // A program without code already counts one slot on each stack, so the needs expected in later
    // tests start from 1.
    EXPECT_EQ(program->intStackNeed(), 1u);
    EXPECT_EQ(program->doubleStackNeed(), 1u);

    // Handler words must differ pairwise, or reading an opcode back from its word would be
    // ambiguous; a shared handler would leave the set smaller than the opcode count.
    std::set<Program::Word> distinct;
    for (std::size_t op = 0; op < opcode::count; ++op)
        distinct.insert(program->handlerOf(static_cast<Opcode>(op)));
    EXPECT_EQ(distinct.size(), opcode::count);
    ASSERT_EQ(program->handlerOpcodes().size(), opcode::count);
    // With the sizes equal, this shows that the table is the exact inverse of handlerOf.
    for (const auto& [handler, op] : program->handlerOpcodes())
        EXPECT_EQ(program->handlerOf(static_cast<Opcode>(op)), handler);
}

TEST(ProgramTest, OperandWordsHoldSignExtendedIntegersAndSplitDoubles)
{
    Harness h(Harness::Emission::Literal);
    h.program().emit(somewhere, Opcode::Push, -3);
    // The stored 32-bit word widens with its sign when read through word: ~2 is
    // 0xFFFFFFFFFFFFFFFD, which is -3 in 64 bits.
    EXPECT_EQ(h.program().word(1), ~std::uint64_t{2});
    EXPECT_EQ(static_cast<std::int32_t>(h.program().word(1)), -3);

    // The push took words 0 and 1, so this handler is word 2 and the two halves of the double are
    // words 3 and 4.
    h.program().emit(somewhere, Opcode::DoublePush, pattern(-2.5), pattern(-2.5) >> 32);
    EXPECT_EQ(h.program().doubleAt(3), -2.5);
    // Each word keeps one half of the pattern: low, then high.
    const auto bits = static_cast<std::uint64_t>(pattern(-2.5));
    EXPECT_EQ(*h.program().wordAddress(3), static_cast<Program::Word>(bits));
    EXPECT_EQ(*h.program().wordAddress(4), static_cast<Program::Word>(bits >> 32));
    // A word is 32 bits: a large model's code takes half what 64-bit words would.
    static_assert(sizeof(Program::Word) == 4);
}

TEST(ProgramTest, BoundsOfClockDoubleComparisonsLiveInTheProgramsTable)
{
    Harness h(Harness::Emission::Literal);
    const struct
    {
        // Each bound comes with the table index its instruction should hold. The second 2.5
        // expects index 2, not 0: equal bounds get entries of their own.
        double bound;
        std::int32_t index;
    } cases[] = {{2.5, 0}, {-1.0e300, 1}, {2.5, 2}, {0.1, 3}};
    for (const auto& c : cases) {
        // Start of this instruction. Its handler is at this word and its four operands follow, so
        // the bound is the third operand, at + 3.
        const std::size_t at = h.program().size();
        h.program().emit(somewhere, Opcode::Cdexpri, 1, 0, pattern(c.bound), 1);
        // The operand word holds a table index in place of the bound, so one word is enough for a
        // double. boundAt takes the index of the code word, not the table index.
        EXPECT_EQ(static_cast<std::int32_t>(h.program().word(at + 3)), c.index) << c.bound;
        EXPECT_EQ(h.program().boundAt(at + 3), c.bound);
        // The operand after the bound stays directly behind it, which would fail if the bound took
        // two words.
        EXPECT_EQ(static_cast<std::int32_t>(h.program().word(at + 4)), 1);
    }
}

TEST(ProgramTest, EveryWordOfAnInstructionCarriesItsPosition)
{
    Harness h(Harness::Emission::Literal);
    // One handler and three operands make four words, and a position must be found from any of
    // them, not just from the handler.
    h.program().emit(somewhere, Opcode::Array, 5, 2, -2);
    ASSERT_EQ(h.program().size(), 4u);
    for (std::size_t word = 0; word < 4; ++word)
        EXPECT_EQ(h.program().positionAt(word), somewhere);
    EXPECT_EQ(h.program().opcodeAt(0), Opcode::Array);
}

// Every opcode's handler word reads back as that opcode; a word that is no handler (an
// operand) is an internal error.
TEST(ProgramTest, EachHandlerWordReadsBackAsItsOpcode)
{
    Harness h(Harness::Emission::Literal);
    Program& program = h.program();
    program.emit(somewhere, Opcode::Push, 12345);
    EXPECT_THROW(program.opcodeAt(1), Bug);
    for (std::size_t op = 0; op < opcode::count; ++op) {
        const auto expected = static_cast<Opcode>(op);
        // Overwrites the same word with every handler in turn. The operand behind it stays 12345
        // whatever the opcode would take, since opcodeAt looks at the handler word alone.
        program.patchOpcode(0, expected);
        EXPECT_EQ(program.opcodeAt(0), expected) << op;
    }
}

// An external function that adds one to a counter when it is destroyed, which makes the moment its
// owner releases it visible. It has no type parameters or behaviour that the test relies on.
class CountedExternal : public FFIFunction
{
public:
    // Callbacks that do nothing, present because the base constructor asks for some; the test
    // never calls the function.
    struct NoCompiler : CompilerCallbacks
    {
        std::int32_t evaluateConstant(const TIRNA::expression_t&) override { return 0; }
        void spawnProcess(std::int32_t, const std::vector<std::int32_t>&, EvaluationContext&,
                          const TIRNA::position_t&) override
        {}
    };

    explicit CountedExternal(int& destroyed)
        : FFIFunction(TIRNA::type_t::createExternalFunction(TIRNA::type_t::createPrimitive(TIRNA::VOID_TYPE), {}, {}),
                      nullptr, compiler),
          destroyed(destroyed)
    {}
    ~CountedExternal() override { ++destroyed; }

private:
    // Static because the base class is constructed before the members of this class: an ordinary
    // member would not exist yet when it is passed to the base constructor.
    static inline NoCompiler compiler;
    // Refers to the test's own counter, which therefore has to outlive the program that owns these
    // objects.
    int& destroyed;
};

TEST(ProgramTest, ExternalFunctionsAreNumberedInOrderAndOwnedByTheProgram)
{
    // Declared outside the inner block, since the destructors write to it while the program is
    // torn down at the block's end.
    int destroyed = 0;
    {
        const auto program = std::make_shared<Program>(std::make_shared<System>());
        // The number returned by addExternal is the count of functions added before it: 0, 1, 2.
        for (std::int32_t expected = 0; expected < 3; ++expected)
            EXPECT_EQ(program->addExternal(std::make_unique<CountedExternal>(destroyed)), expected);
        EXPECT_EQ(program->externalCount(), 3u);
        // Guards against a function being dropped when it is added, which the final count of 3
        // alone would not reveal.
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 3);
}

TEST(EmitterTest, ReservedRoomIsNopsAfterABarrier)
{
    Harness h;
    h.assemble("push 1; push 2; push 3; push 4; push 5");
    // Five pushes of two words each, so the reserved room starts at word 10, the index reserveNops
    // returns.
    ASSERT_EQ(h.program().size(), 10u);
    EXPECT_EQ(h.program().reserveNops(somewhere, 3), 10u);
    EXPECT_EQ(h.program().size(), 13u);
    EXPECT_EQ(h.instructionsFrom(10), "nop; nop; nop");
    // The barrier keeps the nops away from the pushes before them.
    h.program().patchOpcode(10, Opcode::Plus);
    // Patching overwrites the word in place and does not go through folding, so plus stays behind
    // push 5 instead of turning 4 and 5 into 9.
    EXPECT_EQ(h.instructionsFrom(8), "push 5; plus; nop; nop");
}

TEST(EmitterTest, PatchingAWordSignExtends)
{
    Harness h(Harness::Emission::Literal);
    h.assemble("jmp 0");
    // Word 1 is the jump's operand. A negative value has to fill the upper half when read back,
    // and the later patch to 17 must leave none of those ones behind.
    h.program().patchWord(1, -1);
    EXPECT_EQ(h.program().word(1), ~std::uint64_t{0});
    h.program().patchWord(1, 17);
    EXPECT_EQ(h.program().word(1), 17u);
}

TEST(EmitterTest, StacksGrowAheadOfTheCodeAndKeepTheirContents)
{
    Harness h;
    // The values stay on the stack after the halt, in slots 1 and 2, which gives the growth below
    // something to preserve.
    EXPECT_EQ(h.run("push 7; push 8; halt"), "7 8");
    ASSERT_EQ(h.program().intStackCapacity(), 1024u);

    // Emitting is enough to grow the stack; this instruction is not run.
    h.program().emit(somewhere, Opcode::LoadN, 2000);
    // Needs add up over all emitted code: 1 at the start, 2 for the pushes and 2000 for the block,
    // 2003 in all. That passes 1024, so the capacity becomes twice the need, 4006.
    EXPECT_EQ(h.program().intStackNeed(), 1u + 2u + 2000u);
    EXPECT_EQ(h.program().intStackCapacity(), 2 * h.program().intStackNeed());
    EXPECT_EQ(h.program().getIntStack()[1], 7);
    EXPECT_EQ(h.program().getIntStack()[2], 8);

    h.program().emit(somewhere, Opcode::DoubleLoadN, 600);
    // The double stack follows the same rule by itself: 1 + 600 = 601 passes 512 and gives 1202.
    EXPECT_EQ(h.program().doubleStackNeed(), 601u);
    EXPECT_EQ(h.program().doubleStackCapacity(), 1202u);
}

// A grown stack starts with every slot the old one held up to its last non-zero slot and is
// zero after it, wherever that slot falls among the blocks the growth passes over at once.
TEST(EmitterTest, GrownStacksKeepEverySlotUpToTheLastNonZeroOne)
{
    struct Case
    {
        std::vector<std::int32_t> slots;  // from slot 1 on, as pushed
    };
    // Makes a stack whose last non-zero value sits in slot zeros + 1, as the first push lands in
    // slot 1.
    const auto zerosThen = [](std::size_t zeros, std::int32_t last) {
        std::vector<std::int32_t> slots(zeros, 0);
        slots.push_back(last);
        return slots;
    };
    // The last non-zero slot falls at 15, 16 and 17, then at 32, 33 and 71, so it lies just
    // before, on and just after multiples of 16. The first case pushes no integers at all.
    std::vector<Case> cases{{{}}, {{5}}, {zerosThen(14, 3)}, {zerosThen(15, 3)}, {zerosThen(16, -1)},
                            {zerosThen(31, 2)}, {zerosThen(32, 2)}, {zerosThen(70, 9)}};
    // Becomes 6, twenty zeros, 4 and forty zeros: non-zero slots 1 and 22 with a gap between them
    // and pushed zeros behind. A search that stopped at the first zero would lose the 4.
    std::vector<std::int32_t> gaps = zerosThen(20, 4);
    gaps.insert(gaps.begin(), 6);
    gaps.insert(gaps.end(), 40, 0);
    cases.push_back({gaps});
    for (const Case& c : cases) {
        Harness h;
        std::string code;
        for (const std::int32_t value : c.slots)
            code += "push " + std::to_string(value) + "; ";
        std::string expected;
        for (const std::int32_t value : c.slots)
            expected += std::to_string(value) + " ";
        // Running the code fills the stacks for real and confirms their contents before any
        // growth, so a later mismatch is due to the growth.
        ASSERT_EQ(h.run(code + "doublePush 2.5; doublePush 0; halt"), expected + "d:2.5 d:0");
        const std::size_t size = c.slots.size();
        // Both blocks are larger than the initial capacities of 1024 and 512, so each stack has to
        // be replaced.
        h.program().emit(somewhere, Opcode::LoadN, 4000);
        h.program().emit(somewhere, Opcode::DoubleLoadN, 3000);
        ASSERT_GT(h.program().intStackCapacity(), 1024u);
        ASSERT_GT(h.program().doubleStackCapacity(), 512u);
        // Goes 79 slots past the last pushed value, to catch leftovers in the new memory. Slot 0
        // is left out because the integers begin at slot 1.
        for (std::size_t slot = 1; slot < size + 80; ++slot)
            EXPECT_EQ(h.program().getIntStack()[slot], slot <= size ? c.slots[slot - 1] : 0)
                << size << " slots, slot " << slot;
        // Doubles begin at slot 0, unlike integers.
        EXPECT_EQ(h.program().getDoubleStack()[0], 2.5) << size;
        for (std::size_t slot = 1; slot < 40; ++slot)
            EXPECT_EQ(h.program().getDoubleStack()[slot], 0.0) << size;
    }
}

TEST(EmitterTest, RollingBackRestoresCodeAndWindowButNotTheStackBounds)
{
    Harness h;
    h.assemble("push 1; push 2");
    // A copy, because saveWindow empties the program's own window.
    const std::vector<std::int64_t> window = h.program().getWindow();
    // Returns the current end of the code, 4 words after two pushes, which is also the point to
    // roll back to. With the window empty, code emitted from here cannot fold into the pushes
    // before it.
    const std::size_t start = h.program().saveWindow();
    EXPECT_EQ(start, 4u);
    EXPECT_TRUE(h.program().getWindow().empty());

    h.assemble("push 3; push 4; plus; halt");
    // Read before the rollback, when it already covers the two extra pushes. The need stays that
    // high afterwards: a bound that is too large only costs memory, and the code may have been run
    // already.
    const std::size_t need = h.program().intStackNeed();
    h.program().rollbackTo(start);
    EXPECT_EQ(h.program().size(), 4u);
    EXPECT_EQ(h.program().getWindow(), window);
    EXPECT_EQ(h.program().intStackNeed(), need);
    // The restored window lets the pushes fold with what follows.
    h.assemble("plus; halt");
    EXPECT_EQ(h.instructionsFrom(), "push 3; halt");
}

TEST(EmitterTest, SpeculativeCodeRunsAtTheEndAndLeavesItsResults)
{
    Harness h;
    h.assemble("push 1; halt");
    // Marks where the temporary code begins, behind the finished code.
    const std::size_t start = h.program().saveWindow();
    h.assemble("push 6; push 7; mult; doublePush 0.5; halt");
    // Execution begins at the temporary code, so the 1 pushed by the earlier code is not among the
    // results; 6 times 7 leaves 42.
    EXPECT_EQ(h.runFrom(start), "42 d:0.5");
    h.program().rollbackTo(start);
    EXPECT_EQ(h.instructionsFrom(), "push 1; halt");
    // Rolling back cuts the code but leaves the stacks alone, so results can be read after the
    // code that made them is gone.
    EXPECT_EQ(h.program().getIntStack()[1], 42);
    EXPECT_EQ(h.program().doubleResultCount(), 1u);
}

// A copy of finished code carries the words and positions of the original, with the chosen
// words moved, and leaves the window empty, so that what follows does not fold into it.
TEST(EmitterTest, ACopyOfFinishedCodeMovesTheChosenWordsOnly)
{
    Harness h;
    // Differs from the position of the push, so that a copy giving all its words one position
    // would be noticed.
    const TIRNA::position_t other{20, 24};
    h.program().markLabel();
    const std::size_t from = h.program().size();
    h.program().emit(somewhere, Opcode::Push, 40);
    h.program().emit(other, Opcode::StoreI, 41, 7);
    h.program().emit(other, Opcode::Halt);
    const std::size_t to = h.program().size();
    ASSERT_EQ(h.instructionsFrom(from), "push 40; storeI 41 7; halt");

    h.program().markLabel();
    // Counted from the start of the run, words 1 and 3 are the operands 40 and 41, which become 45
    // and 46. Word 4, the 7, is not listed and stays.
    h.program().appendCopy(from, to, {1, 3}, 5);
    EXPECT_EQ(h.instructionsFrom(to), "push 45; storeI 46 7; halt");
    ASSERT_EQ(h.program().size(), to + (to - from));
    for (std::size_t k = 0; k < to - from; ++k)
        EXPECT_EQ(h.program().positionAt(to + k), h.program().positionAt(from + k)) << k;
    EXPECT_TRUE(h.program().samePositions(from, to, to - from));
    // Shifted by two words, the copy starts at storeI, whose position is not that of the push at
    // the start of the original.
    EXPECT_FALSE(h.program().samePositions(from, to + 2, 3));
    EXPECT_TRUE(h.program().getWindow().empty());
    h.assemble("push 1; push 2; plus; halt");
    // The copy ends at to + (to - from). The pushes after it fold with each other, 1 + 2 giving 3,
    // while the halt before them is untouched.
    EXPECT_EQ(h.instructionsFrom(2 * to - from), "push 3; halt");
}

// The logged growth, repeated from other needs, raises them by the same steps and grows the
// stacks where emitting the same code there would have.
TEST(EmitterTest, RepeatedStackGrowthMatchesEmittingAgain)
{
    const std::string code = "push 1; loadN 700; pop; doublePush 1.5; doubleLoadN 300; push 2; halt";
    Harness logged;
    // Raises the need before logging starts, so a log that kept totals instead of steps would give
    // wrong needs when repeated elsewhere.
    logged.assemble("loadN 200; halt");
    Program::StackGrowthLog log;
    logged.program().logStackGrowth(&log);
    logged.assemble(code);
    logged.program().logStackGrowth(nullptr);
    // One entry per instruction that raised a need: the pushes and the block loads.
    EXPECT_EQ(log.size(), 5u);
    logged.assemble("push 9; halt");
    EXPECT_EQ(log.size(), 5u) << "logging stopped";

    // From the first two starts the integer need ends at 703 and 953, within 1024. From the third
    // it reaches 901 + 1 + 700 = 1602 at the block load, so the capacity becomes 3204 there;
    // growing once for the final 1603 would give 3206 and fail the comparison.
    for (const char* before : {"halt", "loadN 250; halt", "loadN 900; doubleLoadN 100; halt"}) {
        Harness emitted;
        Harness repeated;
        emitted.assemble(before);
        repeated.assemble(before);
        emitted.assemble(code);
        // Emits no code: the needs and capacities alone are brought to where the other program has
        // them.
        repeated.program().repeatStackGrowth(log);
        EXPECT_EQ(repeated.program().intStackNeed(), emitted.program().intStackNeed()) << before;
        EXPECT_EQ(repeated.program().doubleStackNeed(), emitted.program().doubleStackNeed()) << before;
        EXPECT_EQ(repeated.program().intStackCapacity(), emitted.program().intStackCapacity()) << before;
        EXPECT_EQ(repeated.program().doubleStackCapacity(), emitted.program().doubleStackCapacity()) << before;
    }
}

// The code of a constant written at once is what emitting its push and halt makes, after
// any window: the words, their positions, the stack needs and capacities (the stacks full
// before it, in one row) and the growth log; the window is empty after it. Where emissions
// are logged, the two are emitted and logged.
TEST(EmitterTest, PushAndHaltWrittenAtOnceAreWhatEmittingThemMakes)
{
    const TIRNA::position_t at{40, 47};
    // The prefixes leave different windows behind: empty, with one or two pushes that might fold,
    // or ended by a halt. After loadN 1023 the need is exactly 1024, so the next push is the one
    // that makes the stack grow.
    for (const char* before : {"", "push 3", "push 3; push 4", "lid 0; push 1", "loadN 1023", "push 1; halt"})
        for (const std::int64_t value : {std::int64_t{0}, std::int64_t{-7}, std::int64_t{4294967297}}) {
            Harness emitted;
            Harness written;
            emitted.intVariable("a", 0, 9);
            written.intVariable("a", 0, 9);
            // Both programs get the same variable and prefix, so any difference found below comes
            // from the final push and halt.
            const std::size_t start = emitted.assemble(before);
            written.assemble(before);
            Program::StackGrowthLog emittedGrowth;
            Program::StackGrowthLog writtenGrowth;
            emitted.program().logStackGrowth(&emittedGrowth);
            written.program().logStackGrowth(&writtenGrowth);
            emitted.program().emit(at, Opcode::Push, value);
            emitted.program().emit(at, Opcode::Halt);
            written.program().emitPushAndHalt(at, value);
            const Program& a = emitted.program();
            const Program& b = written.program();
            const std::string row = std::string(before) + " / " + std::to_string(value);
            EXPECT_EQ(written.instructionsFrom(start), emitted.instructionsFrom(start)) << row;
            ASSERT_EQ(b.size(), a.size()) << row;
            for (std::size_t word = start; word < a.size(); ++word)
                EXPECT_EQ(b.positionAt(word), a.positionAt(word)) << row << ", word " << word;
            EXPECT_EQ(writtenGrowth, emittedGrowth) << row;
            EXPECT_EQ(b.intStackNeed(), a.intStackNeed()) << row;
            EXPECT_EQ(b.intStackCapacity(), a.intStackCapacity()) << row;
            EXPECT_TRUE(b.getWindow().empty()) << row;
        }
    Harness logged;
    Program::EmissionLog log;
    // With a log attached the shortcut must show up as two separate calls, or replaying the log
    // would lose the constant.
    logged.program().logEmission(&log);
    logged.program().emitPushAndHalt(at, 5);
    logged.program().logEmission(nullptr);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0].op, Opcode::Push);
    EXPECT_EQ(log.calls[1].op, Opcode::Halt);
    EXPECT_EQ(logged.instructionsFrom(), "push 5; halt");
}

// The emission log holds the calls made from outside, not the optimiser's rewrites inside
// them: emitting the same calls after the same code gives the same words, folded with what
// came before as emitting them did. Other changes of code are noted.
TEST(EmitterTest, LoggedEmissionRepeatsTheCodeOfTheSameCalls)
{
    struct Case
    {
        const char* before;
        const char* logged;
        // Counts the calls made, not the instructions left. In the first case push 3, push 4 and
        // plus fold to push 7, yet push, plus and halt are logged as three calls.
        std::size_t calls;
    };
    const Case cases[] = {
        {"push 3", "push 4; plus; halt", 3},
        {"lid a", "push 1; plus; push 2; mult; halt", 5},
        {"halt", "push 2; push 3; lt; lid a; and; halt", 6},
        {"push 1; push 2", "doublePush 1.5; doubleRet; halt", 3},
    };
    for (const Case& c : cases) {
        Harness emitted;
        Harness replayed;
        for (Harness* h : {&emitted, &replayed}) {
            h->intVariable("a", 0, 9, 4);
            h->assemble(c.before);
        }
        Program::EmissionLog log;
        emitted.program().logEmission(&log);
        emitted.assemble(c.logged);
        emitted.program().logEmission(nullptr);
        // Emitted after logging stopped, so it must not add to the calls counted next. Both
        // programs get it, to show that later code comes out the same as well.
        emitted.assemble("push 9; halt");
        EXPECT_EQ(log.calls.size(), c.calls) << c.logged;
        EXPECT_FALSE(log.otherChanges) << c.logged;

        replayed.program().replayEmission(log);
        replayed.assemble("push 9; halt");
        EXPECT_EQ(replayed.instructionsFrom(), emitted.instructionsFrom()) << c.logged;
        ASSERT_EQ(replayed.program().size(), emitted.program().size()) << c.logged;
        // Compares the raw words too, besides the printed instructions.
        for (std::size_t k = 0; k < emitted.program().size(); ++k)
            EXPECT_EQ(replayed.program().word(k), emitted.program().word(k)) << c.logged << " word " << k;
        EXPECT_EQ(replayed.program().intStackNeed(), emitted.program().intStackNeed()) << c.logged;
        EXPECT_EQ(replayed.program().doubleStackNeed(), emitted.program().doubleStackNeed()) << c.logged;
    }

    // Ways of changing code other than emitting an instruction. A list of calls cannot reproduce
    // them, so the log has to flag each one, even those that leave the words as they were, such as
    // truncating at the current end.
    const std::function<void(Program&)> others[] = {
        [](Program& p) { p.markLabel(); },
        [](Program& p) { p.reserveNops(Program::noPosition, 1); },
        [](Program& p) { p.patchWord(1, 5); },
        [](Program& p) { p.patchOpcode(0, Opcode::Push); },
        [](Program& p) { p.rollbackTo(p.saveWindow()); },
        [](Program& p) { p.truncateAt(p.size()); },
        [](Program& p) { p.appendCopy(0, 3, {}, 0); },
    };
    for (std::size_t k = 0; k < std::size(others); ++k) {
        Harness h;
        // Three words: a handler at 0, an operand at 1 and the halt at 2, which are the indices
        // the changes above use.
        h.assemble("push 1; halt");
        Program::EmissionLog log;
        h.program().logEmission(&log);
        others[k](h.program());
        h.program().logEmission(nullptr);
        EXPECT_TRUE(log.otherChanges) << "change " << k;
    }
}

// A run of emitted code, copied after a window of the same words and positions, leaves the
// words, positions, stack bounds and window that emitting its calls again leaves, down to
// what the optimiser then makes of the instructions after it, also where those rewrote the
// run as first made. A run whose emission rewrote
// the window before it, or a window that differs, is not copied.
TEST(EmitterTest, AFixedRunIsCopiedWhereEmittingItsCallsAgainMakesTheSame)
{
    using Call = Program::EmissionLog::Call;
    // Three different positions, so that a word copied with the position of a neighbouring
    // instruction is caught.
    const TIRNA::position_t p{3, 9};
    const TIRNA::position_t q{12, 20};
    const TIRNA::position_t r{30, 31};
    // Builds a log by hand, so that each call can have a position of its own, and leaves the other
    // fields at their defaults.
    const auto calls = [](std::initializer_list<Call> list) {
        Program::EmissionLog log;
        log.calls = list;
        return log;
    };
    // Closes a sequence. After it the window is empty, so the next sequence starts without folding
    // into the last.
    const Program::EmissionLog halt = calls({{r, Opcode::Halt, {}}});
    // The code before the run sets up the window, and the code after it shows whether that window
    // still folds correctly. The flag tells whether endRun should accept the run for copying.
    struct Case
    {
        const char* name;
        Program::EmissionLog before;
        Program::EmissionLog run;
        Program::EmissionLog after;
        bool fixed;
    };
    // In the first case the run folds to push 3, and the push 4 and plus after it turn that into
    // push 7. In the last, store works on the two pushes emitted before the run, so the run's
    // result cannot be separated from them.
    const Case cases[] = {
        {"empty window, folded run, folded on",
         {},
         calls({{p, Opcode::Push, {1}}, {q, Opcode::Push, {2}}, {q, Opcode::Plus, {}}}),
         calls({{r, Opcode::Push, {4}}, {r, Opcode::Plus, {}}}),
         true},
        {"after a variable",
         calls({{p, Opcode::Push, {0}}, {p, Opcode::Load, {}}}),
         calls({{q, Opcode::Push, {1}}, {q, Opcode::Plus, {}}, {q, Opcode::Push, {5}}, {q, Opcode::Lt, {}}}),
         calls({{r, Opcode::Not, {}}, {r, Opcode::Not, {}}}),
         true},
        {"a clock constraint after a jump",
         calls({{p, Opcode::Jmpz, {0}}}),
         calls({{q, Opcode::Push, {2}}, {q, Opcode::Push, {0}}, {q, Opcode::Push, {20}}, {q, Opcode::Cexpr, {1}}}),
         calls({{r, Opcode::And, {}}}),
         true},
        {"rewrites the window before it",
         calls({{p, Opcode::Push, {0}}, {p, Opcode::Push, {3}}}),
         calls({{q, Opcode::Store, {}}}),
         calls({{r, Opcode::Pop, {}}}),
         false},
    };
    for (const Case& c : cases) {
        Harness copied;
        Harness emitted;
        for (Harness* h : {&copied, &emitted})
            h->intVariable("a", 0, 9, 4);

        copied.program().replayEmission(c.before);
        Program::FixedRun run;
        Program::StackGrowthLog growth;
        // Recording has to start after the code before the run, since the window at this moment is
        // what a later copy is matched against.
        copied.program().beginRun(run);
        copied.program().logStackGrowth(&growth);
        copied.program().replayEmission(c.run);
        copied.program().logStackGrowth(nullptr);
        // Ends the recording before any later code can alter the run, and tells whether the run
        // may be copied; a refused run goes no further.
        EXPECT_EQ(copied.program().endRun(run), c.fixed) << c.name;
        if (!c.fixed)
            continue;
        // What follows may rewrite the run where it was made: the copy is the run as made.
        copied.program().replayEmission(c.after);
        copied.program().replayEmission(halt);
        // Sets up the same window again, which appendRun requires; the match is asserted first for
        // that reason.
        copied.program().replayEmission(c.before);
        ASSERT_TRUE(copied.program().windowMatches(run)) << c.name;
        // Copying words is not emitting them, so the stack growth logged during the run is
        // repeated beside the copy.
        copied.program().repeatStackGrowth(growth);
        copied.program().appendRun(run);
        copied.program().replayEmission(c.after);
        copied.program().replayEmission(halt);

        // The reference program emits the whole sequence twice, with the second run made by its
        // calls where the other program has the copy.
        for (const Program::EmissionLog* log : {&c.before, &c.run, &c.after, &halt, &c.before, &c.run, &c.after, &halt})
            emitted.program().replayEmission(*log);
        EXPECT_EQ(copied.instructionsFrom(), emitted.instructionsFrom()) << c.name;
        ASSERT_EQ(copied.program().size(), emitted.program().size()) << c.name;
        for (std::size_t k = 0; k < emitted.program().size(); ++k) {
            EXPECT_EQ(copied.program().word(k), emitted.program().word(k)) << c.name << " word " << k;
            EXPECT_EQ(copied.program().positionAt(k), emitted.program().positionAt(k)) << c.name << " word " << k;
        }
        EXPECT_EQ(copied.program().intStackNeed(), emitted.program().intStackNeed()) << c.name;
        EXPECT_EQ(copied.program().doubleStackNeed(), emitted.program().doubleStackNeed()) << c.name;
    }

    // The window must be the one before the run: the same words at the same positions, and
    // no more.
    const Program::EmissionLog before = calls({{p, Opcode::Push, {0}}, {p, Opcode::Load, {}}});
    // Each differs from the recorded window in one way: another operand, the same words at another
    // position, one instruction too many, or nothing in the window at all.
    const Program::EmissionLog others[] = {
        calls({{p, Opcode::Push, {1}}, {p, Opcode::Load, {}}}),
        calls({{q, Opcode::Push, {0}}, {q, Opcode::Load, {}}}),
        calls({{p, Opcode::Push, {0}}, {p, Opcode::Load, {}}, {p, Opcode::Push, {1}}}),
        {},
    };
    Harness h;
    h.intVariable("a", 0, 9, 4);
    h.intVariable("b", 0, 9, 4);
    h.program().replayEmission(before);
    Program::FixedRun run;
    h.program().beginRun(run);
    h.program().emit(q, Opcode::Push, 1);
    ASSERT_TRUE(h.program().endRun(run));
    h.program().replayEmission(halt);
    h.program().replayEmission(before);
    // Confirms that the recorded window is recognised when set up again, so the refusals below are
    // due to the differences.
    EXPECT_TRUE(h.program().windowMatches(run));
    for (std::size_t k = 0; k < std::size(others); ++k) {
        // Clears what the previous round left in the window, so that each candidate is judged
        // alone.
        h.program().replayEmission(halt);
        h.program().replayEmission(others[k]);
        EXPECT_FALSE(h.program().windowMatches(run)) << "window " << k;
    }
}

// Run in a process started with VASKEL_DISABLE_OPTIMISER set to the empty string (see the
// folder's CMakeLists.txt); skipped elsewhere.
TEST(OptimiserSwitchedOffTest, CodeStaysAsEmitted)
{
    // The switch holds for the whole process, so this test cannot turn the optimiser off for
    // itself and has to skip.
    if (!Program::optimiserDisabled())
        GTEST_SKIP() << "optimiser on in this process";
    Harness h;
    // With folding on, the first three instructions would become push 5; here every one must
    // remain.
    h.assemble("push 2; push 3; plus; push 0; plus; push 5; load; halt");
    EXPECT_EQ(h.instructionsFrom(), "push 2; push 3; plus; push 0; plus; push 5; load; halt");
    // For each word, the number of the instruction it belongs to. A push takes two words and the
    // others one, so four pushes and four single words make 12. The harness gives each instruction
    // its number as the start of its position, which the loop checks word by word.
    const std::uint32_t instructionOfWord[] = {0, 0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7};
    ASSERT_EQ(h.program().size(), std::size(instructionOfWord));
    for (std::size_t word = 0; word < h.program().size(); ++word)
        EXPECT_EQ(h.program().positionAt(word).start, instructionOfWord[word]) << word;
}

}  // namespace
