/*
 * Instantiates the service templates with two local types, one with the forwarded members and one
 * without, so that both compile-time branches are exercised without building a real System.
 */
#include "verifier/checker/run_time_services.h"

#include <gtest/gtest.h>

namespace {

// A system type that offers the operations, to show that they are forwarded.
struct OfferingSystem
{
    SymbolicState* makeInitialSymbolicState()
    {
        ++initialStates;
        // Null is enough here: the forwarder hands the pointer back without reading it.
        return nullptr;
    }
    void prepare() { ++preparations; }
    void clearDynamic() { ++clearings; }

    int initialStates = 0;
    int preparations = 0;
    int clearings = 0;
};

// One that offers none of them.
struct BareSystem
{
};

TEST(RunTimeServices, ForwardToTheSystemWhenItOffersTheOperation)
{
    OfferingSystem system;
    EXPECT_EQ(checker_services::makeInitialSymbolicState(system), nullptr);
    checker_services::prepare(system);
    checker_services::clearDynamic(system);
    EXPECT_EQ(system.initialStates, 1);
    EXPECT_EQ(system.preparations, 1);
    EXPECT_EQ(system.clearings, 1);
}

TEST(RunTimeServices, WithoutTheOperationTheInitialStateIsUnavailable)
{
    BareSystem system;
    EXPECT_THROW(checker_services::makeInitialSymbolicState(system), UnavailableInThisBuild);
    // Both calls must still compile for a type without the members, and then do nothing; an
    // exception would fail the test.
    checker_services::prepare(system);
    checker_services::clearDynamic(system);
}

}  // namespace
