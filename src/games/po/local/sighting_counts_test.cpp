/*
 * Drives the counter and a standard map through the same random operations, then compares them key
 * by key.
 */
#include "games/po/local/sighting_counts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

namespace {

// Random counts, removals and clears against std::unordered_map; keys from a small range,
// so that runs are long and removals meet them.
TEST(POSightingCounts, CountsAsAMapDoes)
{
    molv::POSightingCounts counts;
    std::unordered_map<std::uint64_t, std::uint8_t> expected;
    std::mt19937_64 random(11);
    for (int step = 0; step < 200000; ++step) {
        // Key 0 can occur, and an unused slot also holds key 0, so erasing it while absent
        // exercises the check of the used flag.
        const std::uint64_t key = random() % 3000 * 0x100000001ull;
        const auto choice = random() % 100;
        if (choice < 60) {
            ++counts[key];
            ++expected[key];
        } else if (choice < 99) {
            counts.erase(key);
            expected.erase(key);
        } else if (step % 7 == 0) {
            counts.clear();
            expected.clear();
        }
        ASSERT_EQ(counts.size(), expected.size()) << step;
    }
    for (std::uint64_t k = 0; k < 3000; ++k) {
        const std::uint64_t key = k * 0x100000001ull;
        const auto found = expected.find(key);
        const std::uint64_t before = counts.size();
        // Looking up a missing key inserts it with count 0, so the size, taken beforehand, must
        // rise by exactly one.
        EXPECT_EQ(counts[key], found == expected.end() ? 0 : found->second) << k;
        EXPECT_EQ(counts.size(), before + (found == expected.end() ? 1 : 0));
    }
}

}  // namespace
