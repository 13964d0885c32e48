/*
 * Pins the hash functions to fixed values and checks that equal zones hash alike, so that a change
 * to the folding or to the bytes hashed shows up here.
 */
#include "storage/hashing.h"

#include "dbm/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(Hashing, FoldXorsTheHalves)
{
    // The halves are 0x2D068005 and 0x38D394C2, and their XOR is 0x15D514C7.
    EXPECT_EQ(storage::fold32(0x2D06800538D394C2ull), 0x15D514C7u);
    EXPECT_EQ(storage::fold32(0x00000001FFFFFFFFull), 0xFFFFFFFEu);
    EXPECT_EQ(storage::fold32(0), 0u);
}

TEST(Hashing, AnEmptyVectorHashesToTheFoldOfXxh3OfNothing)
{
    const std::vector<std::int32_t> none;
    EXPECT_EQ(storage::hashBytes(none.data(), 0), 0x15D514C7u);
    EXPECT_EQ(storage::hashBytes(nullptr, 0), 0x15D514C7u);
}

TEST(Hashing, ZonesHashByTheirBoundsAndEmptyZonesByTheirHandle)
{
    using dbm::boundLE;
    const dbm::zone_t a = dbm::testing::makeZone(3, {{1, 0, boundLE(4)}});
    const dbm::zone_t b = dbm::testing::makeZone(3, {{1, 0, boundLE(4)}});
    const dbm::zone_t c = dbm::testing::makeZone(3, {{1, 0, boundLE(5)}});
    EXPECT_EQ(storage::hashZone(a), storage::hashZone(b));
    EXPECT_NE(storage::hashZone(a), storage::hashZone(c));
    // Dimension 3 gives a matrix of 3 * 3 = 9 bounds.
    EXPECT_EQ(storage::hashZone(a), storage::hashBytes(a.bounds(), 9 * sizeof(dbm::raw_t)));
    EXPECT_EQ(storage::hashZone(dbm::zone_t::empty(3)), 7u);
}
