/*
 * Checks preparation, the symbolic initial state and the clearing of spawned processes against a
 * network assembled by hand. The fixture enters its locations straight into the location table and
 * the process, so it has to keep indices, slots and outgoing lists consistent itself. Two tests
 * watch the pool of symbolic states: one that a reused state is fully overwritten, the other that
 * a failed attempt gives its state back.
 */
#include "base/exceptions.h"
#include "model/expressions/evaluation_error.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using model::testing::constant;

// One process with locations A (initial) and B, and an integer v starting at 3.
struct SmallNetwork : testing::Test
{
    SmallNetwork()
    {
        system->addStateVariable("v", 0, 10, 3, false);
        auto owner = std::make_shared<Process>();
        owner->name = "P";
        // Has to come before the locations, since addLocation() reads the index of the process.
        // The system shares ownership of it, which keeps the raw `process` pointer valid after
        // `owner` goes out of scope.
        system->addProcess(owner, false);
        process = owner.get();
        initial = addLocation("A", 0);
        other = addLocation("B", 1);
        process->initialLocation = initial;
    }

    Location* addLocation(const char* name, std::int32_t number)
    {
        Location* location = system->locationTable.addLocation(static_cast<std::int32_t>(process->index), number,
                                                               name, false, false, false);
        process->setLocationAt(static_cast<std::size_t>(number), location);
        // Sizes the list to exactly `number` + 1 entries, so locations must be added in ascending
        // order: 0 and then 1 gives two entries, while adding 0 last would cut the list back to
        // one.
        process->outgoing.resize(static_cast<std::size_t>(number) + 1);
        return location;
    }

    std::shared_ptr<System> system = model::testing::makeSystem();
    Process* process = nullptr;
    Location* initial = nullptr;
    Location* other = nullptr;
};

TEST_F(SmallNetwork, TheInitialStateHasInitialLocationsValuesAndClocksAtZero)
{
    SymbolicState* used = system->newSymbolicState();
    // A value unlike the initial 3 of v, so leftovers from the pool would be seen.
    used->intValues.assign(used->intValues.size(), 9);
    System::releaseSymbolicState(used);

    SymbolicState* state = system->makeInitialSymbolicState();
    EXPECT_EQ(state, used);  // from the pool, overwritten
    EXPECT_EQ(state->getLocation(0), initial);
    ASSERT_EQ(state->intValues.size(), 1u);
    EXPECT_EQ(state->intValues[0], 3);
    dbm::fed_t zero(state->getFed().dimension());
    zero.setZero();
    // Equality, not mere inclusion: the zone is the zero point itself, without any delay applied.
    EXPECT_EQ(state->getFed().exactRelation(zero), dbm::Equal);
    System::releaseSymbolicState(state);
}

TEST_F(SmallNetwork, AnInitialInvariantThatFailsIsReportedAndTheStateReturned)
{
    auto invariant = constant(0);
    invariant->setPosition(TIRNA::position_t(4, 9));
    // Only the evaluated invariant is set and not its source, so this test checks the position but
    // not the text.
    initial->invariant = invariant;
    const std::size_t pooled = system->statePool.size();
    try {
        system->makeInitialSymbolicState();
        FAIL() << "no exception";
    } catch (const InitialStateUndefinedException& error) {
        EXPECT_STREQ(error.what(), "Invalid invariant for this state");
        EXPECT_EQ(error.getPosition(), TIRNA::position_t(4, 9));
    }
    EXPECT_EQ(system->statePool.size(), pooled + 1);
}

TEST_F(SmallNetwork, PreparationRunsTheConstructorsAndRefusesTheResetAnnotation)
{
    // Neither A nor B carries the annotation, so this call completes.
    system->prepare();
    EXPECT_TRUE(system->constructorsRan);

    // A second system, whose only location is the annotated one. Its process is called Q, and that
    // name has to appear in the message.
    auto annotated = model::testing::makeSystem();
    auto owner = std::make_shared<Process>();
    owner->name = "Q";
    annotated->addProcess(owner, false);
    Location* reset = annotated->locationTable.addLocation(0, 0, "__RESET__", false, false, false);
    owner->setLocationAt(0, reset);
    owner->outgoing.resize(1);
    owner->initialLocation = reset;
    try {
        annotated->prepare();
        FAIL() << "no exception";
    } catch (const RuntimeException& error) {
        EXPECT_STREQ(error.what(), "The __RESET__ annotation has been deprecated (Location: Q), please use the "
                                   "{..} -> {..} learning annotation instead.");
    }
}

TEST_F(SmallNetwork, ClearingForgetsSpawnedProcessesAndVariables)
{
    system->addProcess(std::make_shared<Process>(), true);
    system->addStateVariable("w", 0, 1, 0, true);
    system->clearDynamic();
    EXPECT_TRUE(system->dynamicProcesses.empty());
    EXPECT_TRUE(system->dynamicVariables.empty());
    EXPECT_EQ(system->dynamicIntWordCount, 0u);
    // The spawned process was added beside P and must be the only one to go.
    EXPECT_EQ(system->processes.size(), 1u);
}

}  // namespace
