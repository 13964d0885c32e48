/*
 * Checks which kind of expression an entry becomes, what it evaluates to and how its errors are
 * reported. A Harness supplies the system, the program and the state; `expressionOf` assembles a
 * text into that program and passes its entry to `makeExpression`. Sharing is tested by comparing
 * pointers, evaluation by comparing results, and errors by the position they carry, which counts a
 * text's instructions from zero.
 */
#include "vm/program_expression.h"

#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/states/symbolic_state.h"
#include "model/expressions/variable.h"
#include "model/expressions/visitors.h"
#include "vm/program.h"
#include "vm/testing/harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using vmtest::Harness;

// The label is taken before the text is assembled, so it names the first instruction of the text.
// One harness can hold several entries this way, one after another in the same program.
std::shared_ptr<Expression> expressionOf(Harness& h, const char* text, const IndexRanges& reads = {},
                                         const IndexRanges& writes = {})
{
    const std::size_t entry = h.program().markLabel();
    h.assemble(text);
    return h.program().makeExpression(static_cast<std::int32_t>(entry), reads, writes);
}

TEST(ProgramExpressionTest, ConstantEntriesShareOneConstantAcrossPrograms)
{
    Harness one;
    Harness other;
    const auto five = expressionOf(one, "push 5; halt");
    EXPECT_TRUE(five->isConstant());
    EXPECT_EQ(std::dynamic_pointer_cast<Constant>(five)->getValue(), 5);
    EXPECT_EQ(expressionOf(one, "push 5; halt"), five);
    // The sum must have been folded into `push 5` by the time the entry is examined, since the
    // shortcut accepts only a push directly followed by a halt. The second harness has a program
    // of its own, so the equal pointer also shows that the cache does not belong to a program.
    EXPECT_EQ(expressionOf(other, "push 2; push 3; plus; halt"), five);
    EXPECT_NE(expressionOf(other, "push 6; halt"), five);
}

TEST(ProgramExpressionTest, DoubleConstantsAreSharedByBitPattern)
{
    Harness h;
    // The shortcut matches up to the `doubleRet`; the `halt` behind it plays no part.
    const auto half = expressionOf(h, "doublePush 0.5; doubleRet; halt");
    ASSERT_NE(std::dynamic_pointer_cast<DoubleConstant>(half), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<DoubleConstant>(half)->getValue(), 0.5);
    EXPECT_EQ(expressionOf(h, "doublePush 0.5; doubleRet; halt"), half);

    // -0.0 and 0.0 compare equal but are different constants; a NaN finds its own entry.
    const auto zero = expressionOf(h, "doublePush 0; doubleRet; halt");
    const auto negativeZero = expressionOf(h, "doublePush -0; doubleRet; halt");
    ASSERT_NE(zero, negativeZero);
    // Comparing the values would prove nothing, as 0.0 == -0.0 holds; the sign bit tells which
    // constant each pointer leads to.
    EXPECT_FALSE(std::signbit(std::dynamic_pointer_cast<DoubleConstant>(zero)->getValue()));
    EXPECT_TRUE(std::signbit(std::dynamic_pointer_cast<DoubleConstant>(negativeZero)->getValue()));
    const auto nan = expressionOf(h, "doublePush nan; doubleRet; halt");
    EXPECT_EQ(expressionOf(h, "doublePush nan; doubleRet; halt"), nan);
    // A NaN is unequal even to itself, so its value needs `isnan`, while the pointers above
    // compare as usual.
    EXPECT_TRUE(std::isnan(std::dynamic_pointer_cast<DoubleConstant>(nan)->getValue()));
    EXPECT_NE(nan, zero);
}

TEST(ProgramExpressionTest, AVariableEntryIsTheVariableItself)
{
    Harness h;
    h.intVariable("a", 0, 9);
    h.intVariable("b", 0, 9);
    // `b` is declared second, so a lookup that ignored the operand and took the first variable
    // would fail here.
    const auto b = expressionOf(h, "lid b; halt");
    EXPECT_EQ(b, h.system().getVariableHandle(h.indexOf("b")));
    // The address and the load must have become a single `lid b`, the one variable form the
    // shortcut knows.
    EXPECT_EQ(expressionOf(h, "push b; load; halt"), b);
}

TEST(ProgramExpressionTest, OtherCodeRunsWhenEvaluated)
{
    Harness h;
    h.intVariable("a", 0, 9, 4);
    // `a` starts at 4, so the sum is 4 + 3 = 7.
    const auto sum = expressionOf(h, "lid a; push 3; plus; halt", {{0, 0}}, {});
    ASSERT_NE(std::dynamic_pointer_cast<ProgramExpression>(sum), nullptr);
    EXPECT_FALSE(sum->isConstant());
    EvaluationContext context(&h.state());
    EXPECT_EQ(sum->evaluate(context), 7);
    // A bare `halt` leaves the stack empty, and `evaluate` turns that into 0.
    EXPECT_EQ(expressionOf(h, "halt")->evaluate(context), 0);

    const auto ratio = expressionOf(h, "lid a; int2Double; doublePush 8; doubleDiv; doubleRet; halt");
    // Double code answers through the context and not through the return value. Clearing the
    // result first means that the 0.5 read below, 4 / 8, comes from this evaluation.
    context.resetResult();
    ratio->evaluate(context);
    EXPECT_EQ(context.getResult(), 0.5);
}

// Observers keep such a value until a variable it reads is written, instead of taking it
// again: only code that draws nothing, writes nothing and reads integer variables alone may
// answer yes.
TEST(ProgramExpressionTest, AValueOfIntegersOnlyIsASumOrComparisonThatWritesNothing)
{
    struct Case
    {
        const char* code;
        bool integersOnly;
    };
    // The third row still qualifies although it returns a double: the conversion changes only how
    // the sum of integers is handed over. The fourth row is refused for its write, even though the
    // value it leaves is a plain variable.
    const Case cases[] = {
        {"lid n; lid m; plus; push 2; plus; halt", true},
        {"lid n; push 2; lt; not; halt", true},
        {"lid n; lid m; plus; int2Double; doubleRet; halt", true},
        // A write, even of a constant; a value left by nothing.
        {"storeIPop n 1; lid m; halt", false},
        {"storeIPop n 1; halt", false},
        // A product, a random draw, a clock or double read, a function call.
        {"lid n; lid m; mult; halt", false},
        {"doublePush 1; doubleRandom; doubleRet; halt", false},
        {"push x; clockLoad; int2Double; doubleRet; halt", false},
        {"push d; doubleLoad; doubleRet; halt", false},
    };
    for (const Case& c : cases) {
        Harness h;
        h.intVariable("n", 0, 9, 3);
        h.intVariable("m", 0, 9, 4);
        h.clock("x");
        h.doubleVariable("d", 0.5);
        auto expression = std::dynamic_pointer_cast<ProgramExpression>(expressionOf(h, c.code));
        // A null here would mean that the shortcut had taken the row, leaving no ProgramExpression
        // to ask.
        ASSERT_NE(expression, nullptr) << c.code;
        EXPECT_EQ(expression->valueOfIntegersOnly(), c.integersOnly) << c.code;
    }
}

TEST(ProgramExpressionTest, TheRangesAreMergedForTheAnalyses)
{
    Harness h;
    h.intArray("a", 8, 0, 9);
    // The reads {4, 5} and {6, 7} touch and merge into {4, 7}, and {0, 0} is sorted before them.
    // The write range {3, 1} ends before it begins, so it is empty and disappears.
    const auto update = std::dynamic_pointer_cast<ProgramExpression>(
        expressionOf(h, "push a; lid a; storeN 1; halt", {{4, 5}, {6, 7}, {0, 0}}, {{3, 1}, {2, 2}}));
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->getReads(), (IndexIntervalSet{{0, 0}, {4, 7}}));
    EXPECT_EQ(update->getWrites(), (IndexIntervalSet{{2, 2}}));
}

TEST(ProgramExpressionTest, EqualSetsAreStoredOnceInTheProgram)
{
    Harness h;
    h.intArray("a", 8, 0, 9);
    const char* code = "push a; lid a; storeN 1; halt";
    const auto first = std::dynamic_pointer_cast<ProgramExpression>(expressionOf(h, code, {{0, 3}}, {{2, 2}}));
    // The same sets given in another order and split differently.
    const auto same = std::dynamic_pointer_cast<ProgramExpression>(
        expressionOf(h, code, {{2, 3}, {0, 1}}, {{2, 2}}));
    // The same two sets with their roles exchanged: what the others read is written here.
    const auto other = std::dynamic_pointer_cast<ProgramExpression>(expressionOf(h, code, {{2, 2}}, {{0, 3}}));
    ASSERT_TRUE(first && same && other);
    // Addresses are compared because equal contents would also be found in two separate copies.
    EXPECT_EQ(&first->getReads(), &same->getReads());
    EXPECT_EQ(&first->getWrites(), &same->getWrites());
    // A set equal to another expression's write set is that set, whatever role it plays.
    EXPECT_EQ(&other->getReads(), &first->getWrites());
    EXPECT_EQ(&other->getWrites(), &first->getReads());
    EXPECT_EQ(other->getReads(), (IndexIntervalSet{{2, 2}}));
    EXPECT_EQ(other->getWrites(), (IndexIntervalSet{{0, 3}}));
    // Three expressions name six sets, but only {0, 3} and {2, 2} differ.
    EXPECT_EQ(h.program().sharedIndexSetCount(), 2u);
}

// Tens of thousands of these make up a large model's compiled edges: the pair of sets is one
// shared record, and the straight-line form is settled once and kept for every evaluation.
TEST(ProgramExpressionTest, ARecordIsFourWordsWithItsSetsNamedAsOnePair)
{
    // Measured against the base class, so the bound is about what the derived members add.
    static_assert(sizeof(ProgramExpression) <= sizeof(TrivialExpression) + 4 * sizeof(void*));
    Harness h;
    h.intVariable("n", 0, 9, 3);
    h.intVariable("m", 0, 9, 4);
    // With n = 3 and m = 4 the rows give 3 * 4 = 12, 3 + 3 = 6, 3 * 4 + 1 = 13 and 4 + 3 = 7. The
    // third row's reads {1, 1} and {0, 0} merge into {0, 1}, the set that the first and fourth
    // rows give directly.
    const struct
    {
        const char* code;
        IndexRanges reads;
        IndexRanges writes;
        bool integersOnly;
        std::int32_t value;
    } cases[] = {
        {"lid n; lid m; mult; halt", {{0, 1}}, {}, false, 12},
        {"lid n; push 3; plus; halt", {{0, 0}}, {}, true, 6},
        {"lid n; lid m; mult; push 1; plus; halt", {{1, 1}, {0, 0}}, {}, false, 13},
        {"lid m; lid n; plus; halt", {{0, 1}}, {}, true, 7},
    };
    std::vector<std::shared_ptr<ProgramExpression>> made;
    EvaluationContext context(&h.state());
    for (const auto& c : cases) {
        made.push_back(std::dynamic_pointer_cast<ProgramExpression>(expressionOf(h, c.code, c.reads, c.writes)));
        ASSERT_TRUE(made.back()) << c.code;
        // Asked twice, and evaluated twice: the first answer settles the form, the rest reuse it.
        for (int round = 0; round < 2; ++round) {
            // Asked before `evaluate`, so in the first round this call settles the form and the
            // evaluation already finds it settled. The product rows settle on having no integer
            // reading, and that answer must hold in the second round as well.
            EXPECT_EQ(made.back()->valueOfIntegersOnly(), c.integersOnly) << c.code;
            EXPECT_EQ(made.back()->integerReading() != nullptr, c.integersOnly) << c.code;
            EXPECT_EQ(made.back()->evaluate(context), c.value) << c.code;
        }
    }
    // Equal pairs of sets are one record: the same set addresses, whichever code reads them.
    EXPECT_EQ(&made[0]->getReads(), &made[2]->getReads());
    EXPECT_EQ(&made[0]->getReads(), &made[3]->getReads());
    EXPECT_EQ(&made[0]->getWrites(), &made[1]->getWrites());
    EXPECT_EQ(made[1]->getReads(), (IndexIntervalSet{{0, 0}}));
    EXPECT_EQ(&h.program().sharedReadsAndWrites(&made[0]->getReads(), &made[0]->getWrites()),
              &h.program().sharedReadsAndWrites(&made[3]->getReads(), &made[3]->getWrites()));
    // Both rows write nothing, but the second reads only {0, 0}: one differing set is enough for a
    // separate record.
    EXPECT_NE(&h.program().sharedReadsAndWrites(&made[0]->getReads(), &made[0]->getWrites()),
              &h.program().sharedReadsAndWrites(&made[1]->getReads(), &made[1]->getWrites()));
}

// Sets the caller keeps interned are asked for only by an entry that needs a ProgramExpression,
// and that expression holds them as given.
TEST(ProgramExpressionTest, CallerSharedSetsAreAskedForOnlyWhenTheCodeNeedsThem)
{
    struct Case
    {
        const char* code;
        bool asked;
    };
    const Case cases[] = {
        {"push 5; halt", false},
        {"lid a; halt", false},
        {"doublePush 0.5; doubleRet; halt", false},
        {"push a; lid a; storeN 1; halt", true},
        {"lid a; push 1; plus; halt", true},
    };
    for (const Case& c : cases) {
        Harness h;
        h.intArray("a", 8, 0, 9);
        // Both sets are interned before any expression exists, so the count is already 2. The
        // check at the end of the loop then shows that neither path adds another.
        const IndexIntervalSet* reads = &h.program().sharedIndexSet(IndexIntervalSet{{0, 3}});
        const IndexIntervalSet* writes = &h.program().sharedIndexSet(IndexIntervalSet{{2, 2}});
        const std::size_t entry = h.program().markLabel();
        h.assemble(c.code);
        int asked = 0;
        // This form of `makeExpression` takes a callable that returns the two interned sets. The
        // counter shows whether it was called, and that a call happens no more than once.
        const auto made = h.program().makeExpression(static_cast<std::int32_t>(entry), [&] {
            ++asked;
            return std::pair{reads, writes};
        });
        EXPECT_EQ(asked, c.asked ? 1 : 0) << c.code;
        const auto code = std::dynamic_pointer_cast<ProgramExpression>(made);
        EXPECT_EQ(code != nullptr, c.asked) << c.code;
        if (code) {
            EXPECT_EQ(&code->getReads(), reads) << c.code;
            EXPECT_EQ(&code->getWrites(), writes) << c.code;
            EXPECT_EQ(code->getEntry(), static_cast<std::int32_t>(entry)) << c.code;
        } else {
            // Constants and variable handles are shared objects, so making the expression again
            // from empty ranges must return the same pointer.
            EXPECT_EQ(made, h.program().makeExpression(static_cast<std::int32_t>(entry), IndexRanges{}, IndexRanges{}))
                << c.code;
        }
        EXPECT_EQ(h.program().sharedIndexSetCount(), 2u) << c.code;
    }
}

TEST(ProgramExpressionTest, ARunErrorCarriesTheTraceIndexOfTheSymbolicState)
{
    Harness h;
    // `a` is 0, so `push 1; lid a; div` fails at the division, the instruction at position 2.
    h.intVariable("a", 0, 9, 0);
    const auto division = expressionOf(h, "push 1; lid a; div; halt");

    EvaluationContext plain(&h.state());
    try {
        division->evaluate(plain);
        FAIL() << "no error";
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_STREQ(error.what(), "Division by zero");
        EXPECT_EQ(error.getPosition().start, 2u);
        // This context has no symbolic state, so `evaluate` fills in -1.
        EXPECT_EQ(error.getTraceIndex(), -1);
    }

    // The same expression is evaluated again with another context: the trace index is read from
    // the context when the error passes through `evaluate` and is not kept in the expression.
    SymbolicState state(h.system());
    state.setTraceIndex(7);
    SymbolicEvalContext symbolic(&state);
    try {
        division->evaluate(symbolic);
        FAIL() << "no error";
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_EQ(error.getTraceIndex(), 7);
        EXPECT_EQ(error.getPosition().start, 2u);
    }
}

// A symbolic state holds no doubles: the context refuses their reads and writes, naming the
// instruction the machine handed it; integer writes before them go through.
TEST(ProgramExpressionTest, ASymbolicStateRefusesDoublesAtTheirInstruction)
{
    struct Case
    {
        const char* code;
        std::uint32_t failing;
    };
    // In the first row `doublePush` is 0, `push d` is 1 and the refused `doubleStore` is 2. In the
    // last row the `doubleStore` at 2 goes to the integer `a` and passes, while the one at 5 goes
    // to the double `d` and is refused.
    const Case cases[] = {
        {"doublePush 1.5; push d; doubleStore; halt", 2},
        {"storeIPop a 3; push d; doubleLoad; doubleRet; halt", 2},
        {"push a; push 4; store; pop; push d; push 1; doubleLoadN 1; doubleRet; halt", 6},
        {"doublePush 2; push d; doubleStoreN 1; halt", 2},
        {"push a; doublePush 7; doubleStore; push d; doublePush 7; doubleStore; halt", 5},
    };
    for (const Case& c : cases) {
        Harness h;
        h.intVariable("a", 0, 9, 0);
        h.doubleVariable("d", 0.5);
        const auto code = expressionOf(h, c.code);
        SymbolicState state(h.system());
        SymbolicEvalContext symbolic(&state);
        try {
            code->evaluate(symbolic);
            // Records the failure without leaving the function, so the remaining rows still run;
            // FAIL would return at once.
            ADD_FAILURE() << c.code << ": no error";
        } catch (const CannotEvaluateExpression& error) {
            EXPECT_EQ(error.getPosition().start, c.failing) << c.code << ": " << error.what();
        }
    }
}

// A compiled system's expressions lie side by side in blocks that each keeps alive; those
// made after the blocks end (a query's) are allocations of their own.
TEST(ProgramExpressionTest, ExpressionsMadeWhileBlocksAreOnShareABlockThatEachKeepsAlive)
{
    Harness h;
    h.intVariable("a", 0, 9, 4);
    // From here until `endExpressionBlocks`, new expressions are placed in one deque instead of
    // separate allocations.
    h.program().beginExpressionBlocks();
    auto first = expressionOf(h, "lid a; push 1; plus; halt", {{0, 0}}, {});
    const auto second = expressionOf(h, "lid a; push 2; plus; halt", {{0, 0}}, {});
    h.program().endExpressionBlocks();
    const auto later = expressionOf(h, "lid a; push 3; plus; halt", {{0, 0}}, {});

    ASSERT_NE(std::dynamic_pointer_cast<ProgramExpression>(first), nullptr);
    // Neighbours in a deque are adjacent in memory as long as they fall into the same chunk.
    EXPECT_EQ(std::dynamic_pointer_cast<ProgramExpression>(second).get(),
              std::dynamic_pointer_cast<ProgramExpression>(first).get() + 1);
    // The count belongs to the block and not to one expression: `first` and `second` are its two
    // owners. A program still holding the block would make it 3.
    EXPECT_EQ(first.use_count(), 2);
    EXPECT_EQ(later.use_count(), 1);
    first.reset();
    EXPECT_EQ(second.use_count(), 1);
    EvaluationContext context(&h.state());
    // The block must have survived the reset of `first`, since `second` lies in it: 4 + 2 = 6.
    EXPECT_EQ(second->evaluate(context), 6);
    EXPECT_EQ(later->evaluate(context), 7);
}

TEST(ProgramExpressionTest, AProgramNotHeldBySharedPointerCannotNameItself)
{
    // A local object that no shared pointer owns, so `shared_from_this` has nothing to return and
    // throws.
    Program loose(std::make_shared<System>());
    // The code must not match a shortcut: a constant would be returned before
    // `makeProgramExpression` is reached, and nothing would be thrown.
    loose.emit(Program::noPosition, Opcode::Push, 1);
    loose.emit(Program::noPosition, Opcode::Push, 2);
    loose.emit(Program::noPosition, Opcode::Lt);
    loose.emit(Program::noPosition, Opcode::Copy);
    loose.emit(Program::noPosition, Opcode::Halt);
    EXPECT_THROW(loose.makeExpression(0, IndexRanges{}, IndexRanges{}), std::bad_weak_ptr);
}

// Counts one kind of visit only, so an expression that reported itself as another kind would leave
// the counter at 0.
struct ProgramExpressionCounter : EmptyExpressionVisitor
{
    void visitProgramExpression(ProgramExpression&) override { ++visits; }
    int visits = 0;
};

TEST(ProgramExpressionTest, VisitorsSeeAProgramExpression)
{
    Harness h;
    h.intVariable("a", 0, 9);
    ProgramExpressionCounter counter;
    // Two operands are needed because a lone `lid a` would give the visitor the variable itself.
    // The code counts as one expression, so there is one visit however many instructions it has.
    expressionOf(h, "lid a; lid a; plus; halt")->accept(counter);
    EXPECT_EQ(counter.visits, 1);
}

}  // namespace
