#include "model/states/location_hash.h"

#include "model/states/discrete_state.h"
#include "model/system/location.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// Locations of one process numbered 0 to count - 1, each allocated on its own, so that two
// tables lie at different addresses.
struct LocationTable
{
    explicit LocationTable(int count)
    {
        for (int number = 0; number < count; ++number)
            locations.emplace_back(number, 0, number, "L", false, false);
    }
    Location* operator[](int number) { return &locations[static_cast<std::size_t>(number)]; }
    std::deque<Location> locations;
};

// The state whose slots hold the given location numbers of `table` (-1: no location).
DiscreteState stateOf(LocationTable& table, const std::vector<int>& numbers)
{
    DiscreteState state;
    for (int number : numbers)
        state.locations.push_back(number < 0 ? nullptr : table[number]);
    return state;
}

std::uint32_t expectedHash(const std::vector<std::int32_t>& numbers, std::uint64_t seed)
{
    const XXH64_hash_t h = XXH3_64bits_withSeed(numbers.data(), numbers.size() * sizeof(std::int32_t), seed);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

TEST(LocationHash, DependsOnTheNumbersNotOnTheAddresses)
{
    LocationTable first(4);
    LocationTable second(4);
    ASSERT_NE(first[2], second[2]);
    const DiscreteState a = stateOf(first, {2, 0, 3});
    const DiscreteState b = stateOf(second, {2, 0, 3});
    EXPECT_EQ(hashLocations(a), hashLocations(b));
    EXPECT_EQ(hashLocations(a, 7), hashLocations(b, 7));
    EXPECT_NE(hashLocations(a), hashLocations(stateOf(first, {2, 0, 1})));
    // A process that is not running differs from one in its location 0.
    EXPECT_NE(hashLocations(stateOf(first, {0, -1})), hashLocations(stateOf(first, {0, 0})));
}

// The hash is XXH3 over the numbers as 32-bit integers, also for vectors longer than the
// buffer the numbers are hashed from in blocks.
TEST(LocationHash, IsTheHashOfTheNumbers)
{
    LocationTable table(5);
    for (std::size_t count : {0u, 3u, 64u, 65u, 200u}) {
        std::vector<int> numbers;
        for (std::size_t k = 0; k < count; ++k)
            numbers.push_back(k % 7 == 6 ? -1 : static_cast<int>(k % 5));
        const DiscreteState state = stateOf(table, numbers);
        const std::vector<std::int32_t> words(numbers.begin(), numbers.end());
        EXPECT_EQ(hashLocations(state, 11), expectedHash(words, 11)) << count << " slots";
    }
}

}  // namespace
