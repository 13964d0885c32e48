// The set waiting lists: the orders of the five configurations under their keys, directions,
// size and the statistic.

#include "games/po/solver/set_waiting_list.h"

#include "base/exceptions.h"
#include "games/properties.h"
#include "pipeline/component_registry.h"
#include "pipeline/properties.h"
#include "storage/statistics.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using molv::SetWaitingList;
using molv::waitingkey_t;

// Items name their target by a letter: the targets are the letters of this array.
const std::string letters = "ABCDEFGH";

// The target is the address of a letter, so items made from the same letter share one pointer. The
// second character must occur in letters: the position find returns is used as an index without a
// check.
waitingkey_t item(const std::string& text)
{
    // "fA" forward, "bA" backward (direction 0), "2A" direction 2.
    const std::int32_t direction = text[0] == 'f' ? 1 : text[0] == '2' ? 2 : 0;
    return {const_cast<char*>(&letters[letters.find(text[1])]), direction, {}};
}

// For orders 0 to 4: 5 and -1 have no factory, and EXPECT_NE records a failure without leaving the
// function. The registry lasts just for the factory call, and the caller owns the list.
std::unique_ptr<SetWaitingList> makeList(std::int32_t order)
{
    ComponentRegistry registry;
    molv::SetWaitingListFactory factory = molv::setWaitingListFactory(order);
    EXPECT_NE(factory, nullptr);
    return std::unique_ptr<SetWaitingList>(dynamic_cast<SetWaitingList*>(factory(registry)));
}

// Puts the items in order and takes everything out, naming the targets.
std::string run(SetWaitingList& list, const std::vector<std::string>& puts)
{
    for (const std::string& text : puts) {
        // The key dies at the end of each turn, so the list has to hold a copy of the item, not
        // its address.
        waitingkey_t key = item(text);
        EXPECT_TRUE(list.put(&key));
    }
    std::string out;
    waitingkey_t key;
    while (list.get(&key))
        out += *static_cast<const char*>(key.target);
    EXPECT_EQ(list.size(), 0u);
    return out;
}

struct OrderCase
{
    const char* name;
    std::int32_t priorityOrder;
    // The search-order bytes ("molv:MOLVFORWARDSEARCH" 0 makes the forward queue 1,
    // "molv:MOLVBACKWARDSEARCH" 1 makes the backward queue 0), or the default-search int
    // (-1: not set).
    std::uint8_t forwardSearch;
    std::uint8_t backwardSearch;
    std::int32_t defaultSearch;
    std::vector<std::string> puts;
    const char* expected;
};

TEST(POSetWaitingList, OrdersOfTheFiveConfigurations)
{
    // In the alternate row the forward items come out oldest first (A, C) and the backward ones
    // newest first (D, B); taking turns from the forward side gives A, D, C, B. With bA, bB, fC
    // the forward side is empty after C, so B and A follow. In the automatic reachability row,
    // backward items go to the front and forward ones to the back: A, then BA, BAC and DBAC.
    const std::vector<OrderCase> cases = {
        {"forward first", 2, 0, 1, -1, {"fA", "bB", "fC"}, "ACB"},
        {"backward first", 3, 0, 1, -1, {"fA", "bB", "fC"}, "BAC"},
        {"alternate", 4, 0, 1, -1, {"fA", "fC", "bB", "bD"}, "ADCB"},
        {"alternate keeps serving the list that holds items", 4, 0, 1, -1, {"bA", "bB", "fC"}, "CBA"},
        {"automatic, reachability", 0, 1, 0, 0, {"fA", "bB", "fC", "bD"}, "DBAC"},
        {"automatic, safety", 0, 1, 0, 1, {"fA", "bB", "fC", "bD"}, "ABCD"},
        {"automatic ignores the search orders", 0, 1, 0, -1, {"fA", "bB", "fC", "bD"}, "DBAC"},
        {"mixed, forward depth first", 1, 1, 0, 1, {"fA", "bB", "fC"}, "CAB"},
        {"mixed ignores the default search", 1, 0, 1, 1, {"fA", "bB", "fC", "bD"}, "DBAC"},
        {"direction 2 is backward", 2, 0, 1, -1, {"fA", "2B", "fC"}, "ACB"},
        {"search order 7 keeps the defaults", 2, 7, 7, -1, {"fA", "fB", "bC", "bD"}, "ABDC"},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = makeList(c.priorityOrder);
        list->setProperty(molv::key::MOLVFORWARDSEARCH, &c.forwardSearch);
        list->setProperty(molv::key::MOLVBACKWARDSEARCH, &c.backwardSearch);
        // A row with -1 leaves the key unset and so tests the list's own default: the same DBAC as
        // a default search of 0.
        if (c.defaultSearch >= 0)
            list->setProperty(molv::key::MOLVDEFAULTSEARCH, &c.defaultSearch);
        EXPECT_EQ(run(*list, c.puts), c.expected);
    }
}

TEST(POSetWaitingList, FactoriesMakeTheirConfigurations)
{
    // A cast to a reference throws std::bad_cast when the class is wrong, so the cast itself is
    // part of the check. Orders 0 and 1 share a class and differ in isAutomatic.
    EXPECT_TRUE(dynamic_cast<molv::SingleSetWaitingList&>(*makeList(0)).isAutomatic());
    EXPECT_FALSE(dynamic_cast<molv::SingleSetWaitingList&>(*makeList(1)).isAutomatic());
    EXPECT_NE(dynamic_cast<molv::DoubleSetWaitingList*>(makeList(2).get()), nullptr);
    EXPECT_NE(dynamic_cast<molv::DoubleSetWaitingList*>(makeList(3).get()), nullptr);
    EXPECT_NE(dynamic_cast<molv::AlternateSetWaitingList*>(makeList(4).get()), nullptr);
    EXPECT_EQ(molv::setWaitingListFactory(5), nullptr);
    EXPECT_EQ(molv::setWaitingListFactory(-1), nullptr);
}

TEST(POSetWaitingList, SizeCountsBothListsAndGetCopiesTheItem)
{
    auto list = makeList(2);
    waitingkey_t forward = item("fA");
    waitingkey_t backward = item("bB");
    // Data of its own lets the second get show that the whole item is copied, not just target and
    // direction.
    backward.data = {7, 8};
    list->put(&forward);
    list->put(&backward);
    EXPECT_EQ(list->size(), 2u);
    EXPECT_EQ(list->getStatistic(2), 2);

    waitingkey_t out;
    // Order 2 serves forward items first, so this takes fA, and the next get overwrites out with
    // bB.
    ASSERT_TRUE(list->get(&out));
    EXPECT_EQ(list->size(), 1u);
    ASSERT_TRUE(list->get(&out));
    EXPECT_EQ(out.target, backward.target);
    EXPECT_EQ(out.direction, 0);
    EXPECT_EQ(out.data, (std::vector<std::uintptr_t>{7, 8}));

    // Empty: false, and the out item stays as it was.
    EXPECT_FALSE(list->get(&out));
    EXPECT_EQ(out.target, backward.target);
    EXPECT_EQ(list->size(), 0u);
}

TEST(POSetWaitingList, PublishesItsLoad)
{
    // Declared outside the block so that it outlives the list and can be asked for its size
    // afterwards.
    auto collector = std::make_shared<DefaultStatisticsCollector>();
    {
        auto list = makeList(0);
        // The value travels as an untyped pointer, so it is converted to the base type first: the
        // address of a base part need not equal that of the whole object.
        list->setProperty(pipeline::key::STATISTICS, static_cast<StatisticsCollector*>(collector.get()));
        const StatisticEntry* entry = collector->find("Load");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->id, 2);
        EXPECT_EQ(entry->group, "POWaiting set");
        EXPECT_EQ(entry->unit, "sets");
        EXPECT_FALSE(entry->firstFlag);
        EXPECT_TRUE(entry->secondFlag);
        EXPECT_EQ(entry->intSetting, 1);
        waitingkey_t key = item("fA");
        list->put(&key);
        EXPECT_EQ(entry->provider->getStatistic(2), 1);
        try {
            list->getStatistic(3);
            ADD_FAILURE() << "statistic 3 answered";
        } catch (const Bug& bug) {
            EXPECT_STREQ(bug.what(), "Unknown statistics ID");
        }
    }
    // The list leaves the collector when it goes.
    EXPECT_EQ(collector->size(), 0u);
}

}  // namespace
