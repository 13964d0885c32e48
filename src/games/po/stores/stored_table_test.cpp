/*
 * Checks the pointer table against plain models kept beside it. One test files 3000 items under 97
 * hashes, removes 2000 in shuffled order and asks for each by address; the other compares the
 * whole look-up order of one hash with a list after each step. The table holds bare pointers, so
 * both size their item vectors before inserting and never resize them.
 */
#include "games/po/stores/stored_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Item
{
    std::uint32_t hash = 0;
    int id = 0;
};

using Table = molv::POStoredTable<Item>;

// Every item the table meets for a hash, in the order a look-up meets them.
std::vector<int> idsOf(const Table& table, std::uint32_t hash)
{
    std::vector<int> ids;
    // Answering false sends the look-up on to the run's empty slot, past each item of the hash.
    table.find(hash, [&](const Item* item) {
        ids.push_back(item->id);
        return false;
    });
    return ids;
}

TEST(POStoredTable, FindsWhatWasInsertedAndNotWhatWasRemoved)
{
    Table table;
    std::vector<Item> items(3000);
    for (int i = 0; i < 3000; ++i) {
        // Few distinct hashes, so that runs are long and wrap around the end.
        items[i] = {static_cast<std::uint32_t>(i % 97) * 0x01000193u, i};
        table.insert(&items[i], items[i].hash);
    }
    EXPECT_EQ(table.size(), 3000u);
    // The load stays within 3/4: 3000 items take 4096 slots, since 3 * 4096 = 12288 covers 4 *
    // 3000 = 12000.
    EXPECT_GE(table.capacity() * 3, table.size() * 4);
    std::mt19937 random(7);
    std::vector<int> order(3000);
    for (int i = 0; i < 3000; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<bool> filed(3000, true);
    for (int n = 0; n < 2000; ++n) {
        const Item& gone = items[order[n]];
        table.remove(&gone, gone.hash);
        filed[gone.id] = false;
    }
    EXPECT_EQ(table.size(), 1000u);
    for (const Item& item : items) {
        const Item* found = table.find(item.hash, [&](const Item* candidate) { return candidate == &item; });
        EXPECT_EQ(found != nullptr, filed[item.id]) << item.id;
    }
    int visited = 0;
    table.forEach([&](Item* item) {
        EXPECT_TRUE(filed[item->id]);
        ++visited;
    });
    EXPECT_EQ(visited, 1000);
}

TEST(POStoredTable, MeetsTheItemsOfAHashNewestFirstThroughRemovalsAndGrowth)
{
    Table table;
    std::vector<Item> items(400);
    std::vector<int> expected;  // of hash 5, newest first
    for (int i = 0; i < 400; ++i) {
        items[i] = {i % 4 == 0 ? 5u : static_cast<std::uint32_t>(i) * 2654435761u, i};
        table.insert(&items[i], items[i].hash);
        if (items[i].hash == 5u)
            expected.insert(expected.begin(), i);
        // At i = 39 ten items have hash 5, so index 5 picks item 16; item 38 goes too.
        if (i % 40 == 39) {
            // Drop one of hash 5 from the middle and one other item.
            const int middle = expected[expected.size() / 2];
            table.remove(&items[middle], 5u);
            expected.erase(std::find(expected.begin(), expected.end(), middle));
            table.remove(&items[i - 1], items[i - 1].hash);
        }
        ASSERT_EQ(idsOf(table, 5u), expected) << "after " << i;
    }
    // The predicate accepts anything, so only the hash comparison can turn items down.
    EXPECT_EQ(table.find(6u, [](const Item*) { return true; }), nullptr);
}

}  // namespace
