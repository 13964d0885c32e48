// Spawning instances of dynamic templates into the concrete state of a run.

#include "compiler/model_test_support.h"
#include "model/states/concrete_state.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "vm/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using compiler_test::CompiledModel;
using ::testing::ElementsAre;

// The initial location B is not the first one declared, and k and d have initial values other than
// zero, so an instance that was left at defaults would show. The tests do not take the spawning
// edge of P; they call spawnProcess directly.
const char* const spawningModel =
    "clock x; int g; dynamic T(int a, int b); "
    "process T(int a, int b) { clock y; int k = 7; double d = 1.5; state A, B; init B; trans B -> A { guard k == a; }; } "
    "process P() { clock z; state A; init A; trans A -> A { assign spawn T(1, 2); }; } system P;";

struct Spawning : ::testing::Test
{
    Spawning() : system(model.compile()) {}

    std::int32_t templateNumber() { return model.document.getDynamicTemplate("T")->dynamicIndex; }
    // The context wraps the caller's state, which spawnProcess requires: it enlarges that state
    // and writes the instance's initial values and location into it.
    void spawn(ConcreteState& state, std::vector<std::int32_t> arguments)
    {
        ConcreteEvalContext context(&state);
        model.compiler->spawnProcess(templateNumber(), arguments, context, TIRNA::position_t{});
    }
    // Reads the variables in increasing index order, both ends of an interval included.
    // spawnProcess hands out arguments in the same order, so parameter values come back in
    // argument order.
    std::vector<std::int32_t> values(ConcreteState& state, const IndexIntervalSet& indices)
    {
        ConcreteEvalContext context(&state);
        std::vector<std::int32_t> found;
        for (const auto& interval : indices)
            for (std::uint64_t i = interval.lo; i <= interval.hi; ++i)
                found.push_back(system.getVariable(i)->getValue(context, nullptr));
        return found;
    }

    // Must stay declared before the reference below: members are initialised in declaration order,
    // and the constructor calls compile() on this one to obtain the system.
    CompiledModel model{spawningModel};
    System& system;
};

TEST_F(Spawning, AnInstanceIsNamedByItsArgumentsAndStartsWithItsValues)
{
    // Taken before the spawn, because compiling an instance adds its clocks to the system's count.
    const std::uint64_t staticClocks = system.clockCount();
    ConcreteState state(system);
    spawn(state, {3, 4});

    ASSERT_EQ(system.dynamicProcesses.size(), 1u);
    const Process& process = *system.dynamicProcesses[0];
    EXPECT_EQ(process.name, "T(3,4)");
    EXPECT_EQ(process.documentIndex, -1);
    EXPECT_EQ(static_cast<std::int32_t>(process.priority), -1);
    EXPECT_THAT(values(state, process.localParameters), ElementsAre(3, 4));
    EXPECT_THAT(values(state, process.localIntVariables), ElementsAre(7));

    // The instance's clock comes after every clock of the static model and starts at 0.
    ASSERT_EQ(process.localClocks.size(), 1u);
    const std::uint64_t clock = process.localClocks.begin()->lo;
    EXPECT_GE(clock, staticClocks);
    EXPECT_EQ(system.clockCount(), staticClocks + 1);
    // The state was built before the instance existed, so it has a value for the new clock only
    // because spawnProcess resizes it.
    ASSERT_GT(state.getValueCount(), clock);
    EXPECT_EQ(state.getClockValue(static_cast<std::uint32_t>(clock)), 0.0);

    ASSERT_EQ(process.localDoubleVariables.size(), 1u);
    ConcreteEvalContext context(&state);
    EXPECT_EQ(system.getVariable(process.localDoubleVariables.begin()->lo)->getFPValue(context, nullptr), 1.5);

    ASSERT_GT(state.locations.size(), process.index);
    EXPECT_EQ(state.getLocation(process.index), process.initialLocation);
    // Compiling on demand must leave the compiler as it was, with no bindings left over and
    // dynamic mode switched off.
    EXPECT_TRUE(model.compiler->dynamicBindings.empty());
    EXPECT_FALSE(model.compiler->dynamicMode);
}

TEST_F(Spawning, ASecondSpawnInAnotherRunCompilesNothingNew)
{
    ConcreteState first(system);
    spawn(first, {3, 4});
    // Recorded after the first spawn, so that unchanged sizes below show the second one compiled
    // no code and added no variables.
    const std::size_t codeSize = model.compiler->getProgram()->size();
    const std::uint64_t variableCount = system.variableCount();

    // The instance from the first run has no location in this state, so it counts as free here
    // even though it still runs in the other one.
    ConcreteState second(system);
    spawn(second, {5, 6});
    EXPECT_EQ(system.dynamicProcesses.size(), 1u);
    EXPECT_EQ(model.compiler->getProgram()->size(), codeSize);
    EXPECT_EQ(system.variableCount(), variableCount);
    const Process& process = *system.dynamicProcesses[0];
    EXPECT_THAT(values(second, process.localParameters), ElementsAre(5, 6));
    EXPECT_EQ(second.getLocation(process.index), process.initialLocation);
}

TEST_F(Spawning, InstancesRunningTogetherAreCompiledApart)
{
    ConcreteState state(system);
    spawn(state, {3, 4});
    // The first instance still holds a location in this state, so it cannot be reused and a second
    // one is compiled with variables and clocks of its own.
    spawn(state, {5, 6});
    ASSERT_EQ(system.dynamicProcesses.size(), 2u);
    EXPECT_EQ(system.dynamicProcesses[1]->name, "T(5,6)");
    EXPECT_THAT(values(state, system.dynamicProcesses[0]->localParameters), ElementsAre(3, 4));
    EXPECT_THAT(values(state, system.dynamicProcesses[1]->localParameters), ElementsAre(5, 6));
    EXPECT_GT(system.dynamicProcesses[1]->localClocks.begin()->lo, system.dynamicProcesses[0]->localClocks.begin()->lo);

    // An instance that has stopped frees its compiled process for the next spawn.
    state.setLocation(system.dynamicProcesses[0]->index, nullptr);
    // Instances are searched in order of creation and the first free one is taken. Clearing the
    // location above freed instance 0, which now receives 8 and 9 while the count stays at 2.
    spawn(state, {8, 9});
    EXPECT_EQ(system.dynamicProcesses.size(), 2u);
    EXPECT_THAT(values(state, system.dynamicProcesses[0]->localParameters), ElementsAre(8, 9));
}

TEST(SpawningFailure, AnInstanceThatFailsToCompileIsNotUsedAgain)
{
    // The range of k depends on the argument, so whether an instance compiles is decided at the
    // spawn: -1 gives the empty range [0, -1] and fails, while 2 gives [0, 2].
    CompiledModel model("dynamic T(const int a); process T(const int a) { int[0, a] k; state A; init A; } "
                        "process P() { state A; init A; } system P;");
    System& system = model.compile();
    ConcreteState state(system);
    ConcreteEvalContext context(&state);
    const std::int32_t templateNumber = model.document.getDynamicTemplate("T")->dynamicIndex;
    EXPECT_THROW(model.compiler->spawnProcess(templateNumber, {-1}, context, TIRNA::position_t{}), CompileError);
    // The partly compiled instance must be removed from the list. It holds no location, so the
    // next spawn would otherwise take it for a free one.
    EXPECT_TRUE(system.dynamicProcesses.empty());
    EXPECT_FALSE(model.compiler->dynamicMode);
    EXPECT_EQ(model.compiler->getScope(), model.compiler->getRootScope());

    // The same compiler and state are used again after the failure. The name T(2) shows that a new
    // instance was compiled for this argument.
    model.compiler->spawnProcess(templateNumber, {2}, context, TIRNA::position_t{});
    ASSERT_EQ(system.dynamicProcesses.size(), 1u);
    EXPECT_EQ(system.dynamicProcesses[0]->name, "T(2)");
    EXPECT_EQ(state.getLocation(system.dynamicProcesses[0]->index), system.dynamicProcesses[0]->initialLocation);
}

}  // namespace
