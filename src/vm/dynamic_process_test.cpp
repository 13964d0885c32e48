// The instructions of dynamic processes, over a concrete state with spawned processes, and
// runs nested inside a run.

#include "base/exceptions.h"
#include "model/states/concrete_state.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "tirna/document/system.h"
#include "vm/compiler_callbacks.h"
#include "vm/program.h"
#include "vm/testing/harness.h"

#include <gtest/gtest.h>

namespace {

using vmtest::Harness;

// Stands in for the compiler's spawn: records the call and, like a compilation, appends code
// for good, grows the stacks and runs constant code nested in the running program.
struct RecordingSpawner : CompilerCallbacks
{
    std::int32_t evaluateConstant(const TIRNA::expression_t&) override { return 0; }

    // The nops stay in place while both scratch windows are rolled back, so the outer run resumes
    // over code that has grown by 20000 words and over stacks that may have moved. The interpreter
    // must survive both, since opSpawn calls this in the middle of execute.
    void spawnProcess(std::int32_t templateNumber, const std::vector<std::int32_t>& arguments,
                      EvaluationContext&, const TIRNA::position_t& position) override
    {
        spawned = templateNumber;
        received = arguments;
        where = position;
        program->reserveNops(Program::noPosition, 20000);
        const std::size_t scratch = program->saveWindow();
        // This code is not run. Emitting it raises the needs of both stacks by 5000, and
        // rollbackTo removes the code without lowering them.
        program->emit(Program::noPosition, Opcode::LoadN, 5000);
        program->emit(Program::noPosition, Opcode::DoubleLoadN, 5000);
        program->rollbackTo(scratch);
        const std::size_t constant = program->saveWindow();
        program->emit(Program::noPosition, Opcode::Push, 6);
        program->emit(Program::noPosition, Opcode::Push, 7);
        program->emit(Program::noPosition, Opcode::Mult);
        program->emit(Program::noPosition, Opcode::DoublePush, 0, 0);
        program->emit(Program::noPosition, Opcode::Halt);
        // The interrupted run still has values on the integer stack, so the result is read at the
        // returned top, not at a fixed slot: 6 * 7 leaves 42 there.
        const std::uint32_t top = program->execute(globalEvaluationContext, static_cast<std::int32_t>(constant));
        evaluated = program->getIntStack()[top];
        program->rollbackTo(constant);
    }

    Program* program = nullptr;
    std::int32_t spawned = -1;
    std::vector<std::int32_t> received;
    TIRNA::position_t where;
    std::int32_t evaluated = 0;
};

// One static process and three spawned ones: two of template 1 (the first and the third) and
// one of template 0; each spawned process has one location.
class DynamicProcessTest : public ::testing::Test
{
protected:
    DynamicProcessTest()
    {
        System& system = h.system();
        system.setLocationCount(1);
        addProcess(false, 0);
        // These become processes 1, 2 and 3. Static process 0 carries template number 0 too, which
        // lets the tests show that static processes are not counted.
        for (std::int32_t templateNumber : {1, 0, 1})
            addProcess(true, templateNumber);
        for (TIRNA::template_t& dynamicTemplate : templates)
            dynamicTemplate.parameters = TIRNA::frame_t::createFrame();
        // The number of parameters matches the arguments a spawn takes from the stack: one for
        // template 0, two for template 1.
        templates[0].parameters.addSymbol("a", TIRNA::type_t::createPrimitive(TIRNA::INT));
        templates[1].parameters.addSymbol("a", TIRNA::type_t::createPrimitive(TIRNA::INT));
        templates[1].parameters.addSymbol("b", TIRNA::type_t::createPrimitive(TIRNA::INT));
        system.dynamicTemplates = {&templates[0], &templates[1]};
        spawner.program = &h.program();
        h.program().setCompiler(&spawner);
        state = std::make_unique<ConcreteState>(system);
        for (std::size_t p = 0; p < locations.size(); ++p)
            state->setLocation(p, locations[p]);
    }

    void addProcess(bool dynamic, std::int32_t templateNumber)
    {
        System& system = h.system();
        auto process = std::make_shared<Process>(1);
        process->templateNumber = templateNumber;
        system.addProcess(process, dynamic);
        locations.push_back(system.locationTable.addLocation(static_cast<std::int32_t>(process->index), 0, "L",
                                                             false, false, dynamic));
    }

    // The context is new for each run but the state is shared, so an opExit in one run is visible
    // to the next. The text lists the integers from the bottom of the stack up, then doubles after
    // d: and the value of doubleRet after r:.
    std::string run(const char* text)
    {
        const std::size_t entry = h.assemble(text);
        ConcreteEvalContext context(state.get());
        try {
            const std::uint32_t top = h.program().execute(context, static_cast<std::int32_t>(entry));
            return vmtest::describeRun(h.program(), top, context);
        } catch (const CannotEvaluateExpression& error) {
            return std::string("error: ") + error.what();
        }
    }

    // Declared first and therefore destroyed last, so the system outlives the state built over it.
    Harness h{Harness::Emission::Literal};
    TIRNA::template_t templates[2];
    RecordingSpawner spawner;
    std::vector<Location*> locations;
    std::unique_ptr<ConcreteState> state;
};

TEST_F(DynamicProcessTest, RunningInstancesAreCountedAndFoundInProcessOrder)
{
    // Template 1 runs as processes 1 and 3, template 0 as process 2, and no process has template
    // 2.
    EXPECT_EQ(run("push 1; opNumOf; push 0; opNumOf; push 2; opNumOf; halt"), "2 1 0");
    // The instance number is pushed first, then the template. Instance 1 of template 1 is process
    // 3; instance 2 does not exist, which gives -1.
    EXPECT_EQ(run("push 0; push 1; opDynProcessIndex; push 1; push 1; opDynProcessIndex; "
                  "push 2; push 1; opDynProcessIndex; push 0; push 0; opDynProcessIndex; halt"),
              "1 3 -1 2");
}

TEST_F(DynamicProcessTest, AnExitedProcessStopsCounting)
{
    EXPECT_EQ(run("push 1; opExit; halt"), "0");
    EXPECT_EQ(state->getLocation(1), nullptr);
    // With process 1 gone, process 3 moves from instance 1 to instance 0 of template 1.
    EXPECT_EQ(run("push 1; opNumOf; push 0; push 1; opDynProcessIndex; halt"), "1 3");
}

TEST_F(DynamicProcessTest, SpawningHandsTheArgumentsInSourceOrder)
{
    const std::size_t before = h.program().size();
    // opSpawn takes the template number and both arguments off the stack and leaves 0. The 5 and
    // the 2.5 beneath must survive the growth made inside spawnProcess.
    EXPECT_EQ(run("push 5; doublePush 2.5; push 10; push 20; push 1; opSpawn; push 3; halt"), "5 0 3 d:2.5");
    EXPECT_EQ(spawner.spawned, 1);
    EXPECT_EQ(spawner.received, (std::vector<std::int32_t>{10, 20}));
    // opSpawn is instruction 5 of the text, counted from zero.
    EXPECT_EQ(spawner.where.start, 5u);
    EXPECT_EQ(spawner.evaluated, 42);
    EXPECT_GT(h.program().size(), before + 20000);
}

TEST_F(DynamicProcessTest, MemberExpressionsRunNestedWithoutDisturbingTheOuterRun)
{
    const std::size_t entry = h.assemble("push 1; push 2; push 3; plus; plus; doublePush 9; doubleRet; halt");
    // Process 2 gets this code as member 0. The outer run pushes the member, then the process, and
    // finds 1 + 2 + 3 = 6 in their place.
    h.system().getProcess(2)->memberExpressions.push_back(
        h.program().makeExpression(static_cast<std::int32_t>(entry), IndexRanges{}, IndexRanges{}));
    EXPECT_EQ(run("push 100; doublePush 0.5; push 200; push 0; push 2; opDynamicEval; push 300; halt"),
              "100 200 6 300 d:0.5 r:9");
}

// A member the process was not compiled with (another template's member, a stale index) or an
// index that names no process is refused before anything is read.
TEST_F(DynamicProcessTest, AMemberAProcessLacksIsRefused)
{
    const std::size_t entry = h.assemble("push 4; doublePush 0.5; doubleRet; halt");
    h.system().getProcess(2)->memberExpressions.push_back(
        h.program().makeExpression(static_cast<std::int32_t>(entry), IndexRanges{}, IndexRanges{}));
    // In order: process 1 has no members, process 2 has only member 0, a negative member, then
    // process numbers above and below the range 0 to 3.
    for (const char* text : {"push 0; push 1; opDynamicEval; halt", "push 1; push 2; opDynamicEval; halt",
                             "push -1; push 2; opDynamicEval; halt", "push 0; push 9; opDynamicEval; halt",
                             "push 0; push -1; opDynamicEval; halt"}) {
        const std::size_t code = h.assemble(text);
        ConcreteEvalContext context(state.get());
        EXPECT_THROW(h.program().execute(context, static_cast<std::int32_t>(code)), Bug) << text;
    }
    EXPECT_EQ(run("push 0; push 2; opDynamicEval; halt"), "4 r:0.5");
}

}  // namespace
