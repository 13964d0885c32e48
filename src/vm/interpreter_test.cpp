// The interpreter's frame: results, calls and returns, the limits and the error reports.

#include "vm/program.h"

#include "model/expressions/evaluation_context.h"
#include "vm/testing/harness.h"

#include <gtest/gtest.h>

namespace {

using vmtest::Harness;

TEST(InterpreterTest, HaltAnswersTheSlotOfTheTopValue)
{
    Harness h(Harness::Emission::Literal);
    h.assemble("push 7; halt");
    EvaluationContext context(&h.state());
    EXPECT_EQ(h.program().execute(context, 0), 1u);
    EXPECT_EQ(h.program().getIntStack()[0], 0);
    EXPECT_EQ(h.program().getIntStack()[1], 7);

    const std::size_t alone = h.assemble("halt");
    EXPECT_EQ(h.program().execute(context, static_cast<std::int32_t>(alone)), 0u);
    EXPECT_EQ(h.program().doubleResultCount(), 0u);
}

TEST(InterpreterTest, ANegativeEntryRunsNothing)
{
    Harness h(Harness::Emission::Literal);
    h.assemble("push 7; halt");
    EvaluationContext context(&h.state());
    EXPECT_EQ(h.program().execute(context, -1), 0u);
    EXPECT_EQ(h.program().handlerOpcodes().size(), opcode::count);
    EXPECT_EQ(h.program().getIntStack()[1], 0);
}

class CallTest : public ::testing::Test
{
protected:
    CallTest()
    {
        h.intVariable("n", 0, 10, 3);
        h.intVariable("calls", 0, 100);
        // Counts its activations and calls itself until n reaches 0; leaves junk behind.
        h.assemble("function down: push calls; push 1; increment; pop; "
                   "push n; lid n; push 1; minus; store; pop; push 99; push 98; "
                   "lid n; jmpz done; push down; call; done: return");
    }

    Harness h{Harness::Emission::Literal};
};

TEST_F(CallTest, CallsNestAndReturnToTheCallersStack)
{
    EXPECT_EQ(h.run("push 11; push 22; push down; call; push 33; halt"), "11 22 33");
    EXPECT_EQ(h.value("calls"), 3);
    EXPECT_EQ(h.value("n"), 0);
}

TEST_F(CallTest, AFailureInsideAFunctionPointsAtTheFailingInstruction)
{
    // The fourth activation would write -1 to n (range 0..10) with its store.
    h.assemble("function under: push n; lid n; push 1; minus; store; pop; push under; call; return");
    EXPECT_EQ(h.run("push under; call; halt"), "error @21: Assignment of value '-1' to variable 'n' is out of range");
    // A new run after the error behaves like a first one.
    EXPECT_EQ(h.run("storeIPop n 2; push 5; push down; call; halt"), "5");
    EXPECT_EQ(h.value("calls"), 2);
}

TEST_F(CallTest, UnboundedRecursionEndsWithAnErrorAtTheCall)
{
    h.assemble("function forever: push 1; push 2; push forever; call; return");
    EXPECT_EQ(h.run("push forever; call; halt"),
              "error @20: Function calls nested too deeply, infinite recursion?");
    EXPECT_EQ(h.run("push 4; halt"), "4");
}

TEST(InterpreterTest, RecursionThatFitsIsNotRefused)
{
    Harness h(Harness::Emission::Literal);
    h.intVariable("n", 0, 100000, 50000);
    h.assemble("function down: lid n; jmpz done; push n; lid n; push 1; minus; store; pop; "
               "push down; call; done: return");
    EXPECT_EQ(h.run("push 1; push down; call; halt"), "1");
    EXPECT_EQ(h.value("n"), 0);
}

TEST(InterpreterTest, ARunEndsAfterFourBillionInstructions)
{
    Harness h(Harness::Emission::Literal);
    // The limit error names the word before the next instruction: here the pop before the
    // jump's target.
    EXPECT_EQ(h.run("push 1; pop; again: jmp again"), "error @1: Instructions limit (4B) reached, infinite loop?");
    EXPECT_EQ(h.run("push 2; halt"), "2");
}

}  // namespace
