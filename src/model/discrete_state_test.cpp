/*
 * Checks that a DiscreteState built for a System gets vectors matching the variables and processes
 * registered there, and that its contents survive self-assignment and travel with a move. Both
 * tests build their own Fixture, whose constructor fills the System before the state is made,
 * because the state takes its sizes from it.
 */
#include "model/discrete_state.h"

#include "model/process.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

namespace {

struct Fixture
{
    Fixture()
    {
        system->addStateVariable("i", 0, 9, 0, false);
        system->addBitVariable("b", 0, std::vector<bool>(3), false);
        system->addStateMetaVariable("#depth", 0, 9, 0);
        system->addFPVariable("d", false, 0.0);
        system->addProcess(std::make_shared<Process>(), false);
        system->addProcess(std::make_shared<Process>(), false);
    }
    std::shared_ptr<System> system = model::testing::makeSystem();
};

TEST(DiscreteState, IsSizedForItsSystem)
{
    Fixture f;
    DiscreteState state(*f.system);
    EXPECT_EQ(state.system, f.system.get());
    EXPECT_EQ(state.locations, (std::vector<Location*>{nullptr, nullptr}));
    // Every stored variable counts, bits included, so the two words in use fit.
    EXPECT_EQ(state.intValues.size(), 6u);
    EXPECT_EQ(state.metaValues.size(), 1u);
    EXPECT_EQ(state.doubleValues.size(), 1u);
}

TEST(DiscreteState, SelfAssignmentKeepsAndMoveEmptiesTheSource)
{
    Fixture f;
    DiscreteState state(*f.system);
    state.intValues[0] = 3;
    state.doubleValues[0] = 0.5;
    state.assign(state);
    // Going through a reference keeps compilers from warning about a plain self-assignment, while
    // operator= still runs with the same object on both sides.
    DiscreteState& alias = state;
    state = alias;
    EXPECT_EQ(state.intValues[0], 3);
    EXPECT_EQ(state.doubleValues[0], 0.5);

    DiscreteState copy(state);
    DiscreteState target;
    target = std::move(copy);
    EXPECT_EQ(target.intValues[0], 3);
    EXPECT_EQ(target.system, f.system.get());
    EXPECT_TRUE(copy.locations.empty());
    EXPECT_TRUE(copy.intValues.empty());
    EXPECT_TRUE(copy.metaValues.empty());
    EXPECT_TRUE(copy.doubleValues.empty());
}

}  // namespace
