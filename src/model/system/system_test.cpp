/*
 * Exercises the system's tables on small hand-built models: interval merging, channel numbers and
 * priorities, location storage, clock numbering, packing of variables into words, the depth
 * counter and action names. The tests share no state; those that need a System build their own.
 * The priority tests follow one sequence: add relations, apply the default where wanted, then call
 * setChannelPriorities before asking about the order.
 */
#include "model/system/system.h"

#include "base/exceptions.h"
#include "model/states/discrete_state.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Intervals = std::vector<IndexIntervalSet::Interval>;

TEST(IndexIntervalSet, InsertionMergesWhatOverlapsOrTouches)
{
    struct Case
    {
        IndexIntervalSet start;
        std::uint32_t lo;
        std::uint32_t hi;
        Intervals expected;
    };
    // In the first row 5 touches both 4 and 6, so three pieces become 1..9. The last two rows work
    // at the top of the 32-bit range, where a neighbour test that computes hi + 1 would wrap to 0
    // and merge or split wrongly.
    const Case cases[] = {
        {{{1, 4}, {6, 9}}, 5, 5, {{1, 9}}},
        {{{1, 4}, {6, 9}}, 3, 2, {{1, 4}, {6, 9}}},  // hi < lo: nothing
        {{{1, 9}}, 20, 25, {{1, 9}, {20, 25}}},
        {{{10, 12}}, 0, 3, {{0, 3}, {10, 12}}},
        {{{1, 2}, {5, 6}, {9, 10}}, 3, 8, {{1, 10}}},
        {{{1, 2}, {5, 6}}, 0, 0xffffffffu, {{0, 0xffffffffu}}},
        {{{0xfffffffeu, 0xffffffffu}}, 0xfffffff0u, 0xfffffff0u, {{0xfffffff0u, 0xfffffff0u}, {0xfffffffeu, 0xffffffffu}}},
    };
    // Taken by value because insert changes the set while the table of cases is const.
    for (Case c : cases) {
        c.start.insert(c.lo, c.hi);
        EXPECT_EQ(c.start.getIntervals(), c.expected) << c.lo << ".." << c.hi;
    }
}

TEST(ChannelLibrary, NumbersChannelsFromOneAndCountsUrgentOnes)
{
    System system;
    EXPECT_EQ(system.addChannel(false, false, "a"), 1);
    EXPECT_EQ(system.addChannel(true, true, "b"), 2);
    EXPECT_EQ(system.urgentChannelCount, 1u);
    // A negative number names the same channel as its absolute value, so -2 finds the second
    // channel.
    EXPECT_EQ(system.channelName(-2), "b");
    system.clear();
    EXPECT_TRUE(system.channels.empty());
    // The urgent count is kept beside the channel list, so clear has to reset both.
    EXPECT_EQ(system.urgentChannelCount, 0u);
}

// A System with `channels` channels and priorities sized for them.
std::shared_ptr<System> withChannels(int channels)
{
    auto system = std::make_shared<System>();
    for (int k = 0; k < channels; ++k)
        system->addChannel(false, false, "c" + std::to_string(k + 1));
    // Sizing comes after the loop because the width is taken from the number of channels present
    // at that moment.
    system->resizePriorities();
    return system;
}

TEST(ChannelPriorities, ACycleIsRefusedOnTheDiagonal)
{
    auto system = withChannels(2);
    system->addPriorityRelation({1}, {2});
    system->addPriorityRelation({2}, {1});
    std::string message;
    // Closing 1 below 2 and 2 below 1 yields 1 below 1. That entry on the diagonal is what gets
    // refused, which is why the message names channel 1 twice.
    EXPECT_FALSE(system->setChannelPriorities(message));
    EXPECT_EQ(message, "$Inconsistent_priorities_for_channels 1 $and 1");
}

TEST(ChannelPriorities, OrderIsTotalOnlyWhenEveryTwoLayersAreOrdered)
{
    // "default" below 1 below 2: levels 0, 1, 2, all ordered.
    auto chain = withChannels(2);
    chain->addPriorityRelation({0}, {1});
    chain->addPriorityRelation({1}, {2});
    chain->applyDefaultPriority({true, true, true});
    std::string message;
    EXPECT_TRUE(chain->setChannelPriorities(message));
    EXPECT_TRUE(chain->priorityOrderTotal);
    EXPECT_TRUE(chain->isLowerPriority(0, 2));  // closed transitively
    EXPECT_TRUE(message.empty());

    // 1 below 2 among three channels, "default" not named: 2 and "default" stay unordered.
    auto partial = withChannels(3);
    partial->addPriorityRelation({1}, {2});
    EXPECT_TRUE(partial->setChannelPriorities(message));
    EXPECT_FALSE(partial->priorityOrderTotal);

    // Without channels the relation holds "default" alone, below nothing.
    auto none = withChannels(0);
    EXPECT_TRUE(none->setChannelPriorities(message));
    EXPECT_TRUE(none->priorityOrderTotal);
    EXPECT_FALSE(none->isLowerPriority(0, 0));
}

TEST(ChannelPriorities, NamedChannelsRelateToUnnamedOnesAsToDefault)
{
    // Channel 1 is above "default"; channel 2 is not named.
    auto system = withChannels(2);
    system->addPriorityRelation({0}, {1});
    // The flags go by channel number with "default" at 0, so only channel 2 is unnamed. It takes
    // the place of "default" in the relation 0 below 1 and therefore ends up below 1 as well.
    system->applyDefaultPriority({true, true, false});
    std::string message;
    ASSERT_TRUE(system->setChannelPriorities(message));
    EXPECT_TRUE(system->isLowerPriority(2, 1));
    EXPECT_FALSE(system->isLowerPriority(1, 2));
}

TEST(LocationTable, RefusesMoreThan16777216Locations)
{
    System system;
    // The limit itself, 2 to the power 24, is still accepted; one more is the first count refused.
    EXPECT_NO_THROW(system.setLocationCount(16777216));
    try {
        system.setLocationCount(16777217);
        // Reached only when nothing was thrown; FAIL records the failure and leaves the test.
        FAIL() << "no error";
    } catch (const LogicError& error) {
        EXPECT_STREQ(error.what(), "Cannot handle systems with more than 16777216 locations");
    }
}

TEST(LocationTable, LocationsKeepTheirAddressesWhenMoreArriveThanAnnounced)
{
    System system;
    system.setLocationCount(2);
    std::vector<Location*> made;
    // The pointers are collected while the table grows far past the two announced locations, so a
    // table that moved its elements would leave early entries of made pointing elsewhere.
    for (int k = 0; k < 5000; ++k)
        made.push_back(system.locationTable.addLocation(0, k, "L" + std::to_string(k), false, false, false));
    for (int k = 0; k < 5000; ++k) {
        // ASSERT rather than EXPECT, since the next check reads through the stored pointer and
        // must not run once the addresses differ.
        ASSERT_EQ(system.locationTable.getLocation(static_cast<std::uint64_t>(k)), made[static_cast<std::size_t>(k)]);
        ASSERT_EQ(made[static_cast<std::size_t>(k)]->name, "L" + std::to_string(k));
    }
}

TEST(LocationTable, SpawnedProcessesLocationsFollowTheStaticOnes)
{
    System system;
    for (int k = 0; k < 3; ++k)
        system.locationTable.addLocation(0, k, "S", false, false, false);
    for (int k = 0; k < 2; ++k)
        system.locationTable.addLocation(1, k, "D", false, false, true);
    Location* added = system.locationTable.addLocation(2, 0, "E", false, false, true);
    // Three static locations take ids 0 to 2 and the two of process 1 take 3 and 4, which leaves 5
    // here. The locationCount check below still gives 3, because spawned locations are not counted
    // there.
    EXPECT_EQ(added->id, 5);
    EXPECT_EQ(system.locationTable.getLocation(5), added);
    EXPECT_EQ(system.locationTable.locationCount(), 3u);
}

TEST(SystemClocks, HybridClocksCountDownFromTheFreeIndex)
{
    auto system = model::testing::makeSystem();
    system->setFreeClockIndex(4);
    auto x = system->addClock("x", false, false, 0.0);
    auto h = system->addClock("h", false, true, 0.0);
    // With the free index at 4, the hybrid clock takes 3, the number just below it, while the
    // ordinary clock x is found at 2.
    EXPECT_EQ(dynamic_cast<ClockVariable&>(*h).getClockIndex(), 3);
    EXPECT_EQ(system->getClockVariable(3), h.get());
    EXPECT_EQ(system->getClockVariable(2), x.get());
    EXPECT_TRUE(h->isHybridClock());
}

TEST(SystemClocks, EachIndexNamesTheClockThatOwnsItAlsoWithSeveralHybridClocks)
{
    auto system = model::testing::makeSystem();
    system->setFreeClockIndex(6);
    system->addClock("x", false, false, 0.0);
    auto h1 = system->addClock("h1", false, true, 0.0);
    auto h2 = system->addClock("h2", false, true, 0.0);
    auto h3 = system->addClock("h3", false, true, 0.0);
    // Counting down from 6 gives h1 index 5, h2 index 4 and h3 index 3, so the last hybrid clock
    // made has the lowest number of the three.
    for (const auto& clock : {h1, h2, h3}) {
        const auto index = static_cast<std::uint64_t>(dynamic_cast<ClockVariable&>(*clock).getClockIndex());
        EXPECT_EQ(system->getClockVariable(index), clock.get()) << clock->getName();
    }
    EXPECT_EQ(system->getClockVariable(3)->getName(), "h3");
    EXPECT_EQ(system->getClockVariable(5)->getName(), "h1");

    // The read sets name clocks through the same lookup.
    IndexIntervalSet h2Only{{static_cast<std::uint32_t>(h2->getIndex()), static_cast<std::uint32_t>(h2->getIndex())}};
    EXPECT_EQ(system->clockIndicesOf(h2Only).getIntervals(), (Intervals{{4, 4}}));
}

TEST(SystemClocks, ASpawnedProcessClockTakesTheTotalClockCount)
{
    auto system = model::testing::makeSystem();
    system->setFreeClockIndex(5);
    system->addClock("x", false, false, 0.0);
    system->addClock("h1", false, true, 0.0);
    system->addClock("h2", false, true, 0.0);
    auto d = system->addClock("d", true, false, 0.0);
    // The hybrid clocks take 4 and 3 from below the free index, so 5 itself is the first number no
    // static clock uses.
    EXPECT_EQ(dynamic_cast<ClockVariable&>(*d).getClockIndex(), 5);
    ASSERT_EQ(system->dynamicClocks.size(), 1u);
    EXPECT_EQ(system->getClockVariable(5), d.get());
    EXPECT_TRUE(d->isDynamic());
}

TEST(SystemVariables, BooleanArraysArePackedInFreshWords)
{
    System system;
    // 33 bits need two words. Bit 32 is the first one of the second word, so its word is 1 and its
    // mask is 1.
    auto wide = system.addBitVariable("b", 0, std::vector<bool>(33, false), false);
    EXPECT_EQ(system.intWordCount, 2u);
    EXPECT_EQ(dynamic_cast<StateBitVariable&>(*wide[32]).getWord(), 1u);
    EXPECT_EQ(dynamic_cast<StateBitVariable&>(*wide[32]).getMask(), 1u);
    EXPECT_EQ(wide[32]->getName(), "b[32]");

    System two;
    two.addBitVariable("p", 0, {true, false, true}, false);
    two.addBitVariable("q", 1, {false, false, false}, false);
    // Three bits each would fit in one word together, yet every array starts a new word. The
    // variables still number 0 to 5 without a gap, and since q starts at index 1, variable 3 is
    // q[1].
    EXPECT_EQ(two.intWordCount, 2u);
    EXPECT_EQ(two.dataVariableIndices.getIntervals(), (Intervals{{0, 5}}));
    EXPECT_EQ(two.variables[3]->getName(), "q[1]");
}

TEST(SystemVariables, ABooleanArrayOfASpawnedProcessTakesSpawnedWords)
{
    // A static word made after the spawned process's parameter would be the parameter's word.
    System system;
    system.addStateVariable("v", 0, 5, 0, false);
    auto k = system.addStateVariable("k", 0, 3, 0, true);
    auto b = system.addBitVariable("b", 0, {true, false}, true);
    EXPECT_EQ(system.intWordCount, 1u);
    EXPECT_EQ(system.dynamicIntWordCount, 2u);
    // The static v has word 0, so the spawned words follow from 1: k takes word 1 and the packed
    // array b takes word 2.
    EXPECT_EQ(dynamic_cast<StateVariable&>(*k).getWord(), 1u);
    EXPECT_EQ(dynamic_cast<StateBitVariable&>(*b[1]).getWord(), 2u);
    EXPECT_TRUE(b[0]->isDynamic());
    EXPECT_EQ(system.intVariables.size(), 1u);
    // The parameter k and the two bits of b count as three variables although they fill only two
    // words.
    EXPECT_EQ(system.dynamicIntVariables.size(), 3u);
}

TEST(SystemVariables, MetaArraysAreSeparateVariables)
{
    System system;
    auto b = system.addSystemMetaArray("b", false, 0, {true, false});
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0]->getName(), "b[0]");
    EXPECT_EQ(b[1]->getName(), "b[1]");
    EXPECT_EQ(b[0]->getInitial(), 1);
    EXPECT_EQ(b[1]->getInitial(), 0);
    // The initial value is recorded but not yet current: b[0] has initial 1 and still reads 0
    // right after it was made.
    EXPECT_EQ(dynamic_cast<SystemMetaVariable&>(*b[0]).getCurrent(), 0);
    EXPECT_EQ(system.systemMetaVariables.size(), 2u);
    // Meta variables take no room among the state's integer words.
    EXPECT_EQ(system.intWordCount, 0u);
}

TEST(SystemVariables, ConstantsAndDynamicVariablesAreNumberedAfterTheStaticOnes)
{
    System system;
    auto fixed = system.addConstant(7, false);
    auto i = system.addStateVariable("i", 0, 3, 1, false);
    auto spawned = system.addConstant(7, true);
    auto j = system.addStateVariable("j", 0, 3, 1, true);
    EXPECT_TRUE(fixed->isConstant());
    EXPECT_FALSE(spawned->isConstant());
    // Static entries come first whatever the order of the calls: fixed is 0, i is 1, then the
    // spawned constant is 2 and j is 3.
    EXPECT_EQ(i->getIndex(), 1u);
    EXPECT_EQ(spawned->getIndex(), 2u);
    EXPECT_EQ(j->getIndex(), 3u);
    EXPECT_EQ(system.getVariable(3), j.get());
    EXPECT_EQ(dynamic_cast<StateVariable&>(*j).getWord(), 1u);  // after the static words
    EXPECT_EQ(system.findVariable("i"), i);
    EXPECT_FALSE(system.findVariable("j"));  // static variables only
}

TEST(SystemVariables, DepthIsMadeOnceAndCountsEveryTransitionLast)
{
    auto system = model::testing::makeSystem();
    auto i = system->addStateVariable("i", 0, 10, 0, false);
    std::string order;
    system->addAfterUpdate(model::testing::scripted([&](EvaluationContext&) {
        order += "after;";
        return 0;
    }));
    system->addDepthVariable();
    system->addDepthVariable();
    std::size_t depthVariables = 0;
    for (const auto& variable : system->variables)
        depthVariables += variable->getName() == "#depth" ? 1 : 0;
    EXPECT_EQ(depthVariables, 1u);

    DiscreteState state(*system);
    EvaluationContext context(&state);
    system->afterUpdate->evaluate(context);
    EXPECT_EQ(order, "after;");
    // One evaluation of afterUpdate raises the depth by one; if the repeated addDepthVariable call
    // had added a second increment, this would read 2.
    EXPECT_EQ(system->findVariable("#depth")->evaluate(context), 1);
}

TEST(SystemActions, MinusOneIsTheDelay)
{
    System system;
    // The pairs arrive with the higher number first, so the lookups below show that a name is
    // found by its number and not by its position. The delay at -1 is not part of the count of 2.
    system.setActionNames({{"go", 1}, {"stop", 0}});
    EXPECT_EQ(system.getActionName(-1), "delay");
    EXPECT_EQ(system.getActionName(0), "stop");
    EXPECT_EQ(system.getActionName(1), "go");
    EXPECT_EQ(system.actionNameCount, 2u);
}

}  // namespace
