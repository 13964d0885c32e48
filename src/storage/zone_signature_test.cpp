/*
 * Holds ZoneSignature to two references on random zones: bm_relation, whose exact answer must
 * never be contradicted, and a slow bound-by-bound construction, whose bits must match exactly.
 * Small hand-made zones then cover particular cases: opposite clock orders, the empty zone and the
 * zone without clocks.
 */
#include "storage/zone_signature.h"

#include "dbm/dbm.h"
#include "dbm/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using storage::ZoneSignature;

// Inclusion is never ruled out where it holds, for every dimension up to past the one where
// bit numbers wrap around; and the signatures do tell incomparable zones apart.
TEST(ZoneSignature, NeverRulesOutAnInclusionThatHolds)
{
    std::mt19937 rng(39);
    for (dbm::cindex_t n = 2; n <= 14; ++n) {
        int ruledOut = 0;
        for (int k = 0; k < 400; ++k) {
            const int constraints = static_cast<int>(n * 2);
            const dbm::testing::Matrix a = dbm::testing::randomZone(rng, n, constraints, 3);
            // Every fourth round compares a zone with an exact copy, so the Equal case is reached
            // at each dimension whatever the generator yields.
            const dbm::testing::Matrix b = k % 4 == 0 ? a : dbm::testing::randomZone(rng, n, constraints, 3);
            const ZoneSignature sa = ZoneSignature::of(dbm::zone_t(a.data(), n));
            const ZoneSignature sb = ZoneSignature::of(dbm::zone_t(b.data(), n));
            switch (bm_relation(a.data(), b.data(), n)) {
            case dbm::Equal:
                EXPECT_EQ(sa, sb);
                break;
            case dbm::Subset:
                EXPECT_TRUE(ZoneSignature::mayBeInside(sa, sb)) << "dimension " << n;
                break;
            case dbm::Superset:
                EXPECT_TRUE(ZoneSignature::mayBeInside(sb, sa)) << "dimension " << n;
                break;
            default:
                ruledOut += ZoneSignature::mayBeRelated(sa, sb) ? 0 : 1;
                break;
            }
        }
        // At least one incomparable pair per dimension must be told apart; a signature that is the
        // same for every zone would pass the checks above but fail here.
        EXPECT_GT(ruledOut, 0) << "dimension " << n;
    }
    // Past 64 clocks the rows no longer fit one word: the signature is gathered word by word.
    for (const dbm::cindex_t n : {64u, 66u}) {
        for (int k = 0; k < 20; ++k) {
            const dbm::testing::Matrix a = dbm::testing::randomZone(rng, n, 20, 3);
            dbm::testing::Matrix b = a;
            b[n + 0] = dbm::BOUND_INFINITY;  // x_1 unbounded above: b contains a
            // Other bounds may still imply a finite limit on x_1, and a signature needs closed
            // bounds, so the matrix is closed again before signing.
            bm_close(b.data(), n);
            const ZoneSignature sa = ZoneSignature::of(dbm::zone_t(a.data(), n));
            EXPECT_TRUE(ZoneSignature::mayBeInside(sa, ZoneSignature::of(dbm::zone_t(b.data(), n))));
            EXPECT_TRUE(ZoneSignature::mayBeInside(sa, sa));
        }
    }
}

// The signature bound by bound, as the header numbers the bits: the reference the word-wise
// gathering is held to.
ZoneSignature signatureBoundByBound(const dbm::raw_t* matrix, dbm::cindex_t n)
{
    ZoneSignature signature;
    const std::uint32_t bounds = n * (n - 1);
    // Dimension 3 has 6 bounds, and 128 / 6 = 21 is cut to 3 thresholds; dimension 8 has 56 bounds
    // and gets 2; dimension 12 has 132, where the division gives 0 and the clamp keeps 1.
    const std::uint32_t perBound = std::clamp<std::uint32_t>(128 / bounds, 1, 3);
    const dbm::raw_t thresholds[] = {dbm::BOUND_LE_ZERO, dbm::BOUND_INFINITY - 1, dbm::BOUND_LT_ZERO};
    std::uint32_t bit = 0;
    for (std::uint32_t t = 0; t < perBound; ++t)
        for (dbm::cindex_t i = 0; i < n; ++i)
            for (dbm::cindex_t j = 0; j < n; ++j) {
                if (i == j)
                    continue;
                // Bit 70 goes to the high word at place 6; bit 130 wraps to bit 2 of the low word.
                if (matrix[i * n + j] <= thresholds[t])
                    (bit % 128 < 64 ? signature.low : signature.high) |= std::uint64_t{1} << (bit % 64);
                ++bit;
            }
    return signature;
}

TEST(ZoneSignature, EveryBoundTakesItsNumberedBitAtEveryDimension)
{
    std::mt19937 rng(7);
    // The dimensions sit around the switches in the gathering: 11 needs 110 bits and does not
    // wrap, 12 needs 132 and does; 64 is the last whose rows fit one word, 65 the first with split
    // rows; 128 fills two words per row, and 129 leaves a last chunk of one bound.
    for (const dbm::cindex_t n : {2u, 3u, 5u, 11u, 12u, 13u, 63u, 64u, 65u, 84u, 127u, 128u, 129u, 150u}) {
        for (int k = 0; k < 6; ++k) {
            const dbm::testing::Matrix a = dbm::testing::randomZone(rng, n, static_cast<int>(n) + 4 * k, 3);
            EXPECT_EQ(ZoneSignature::of(dbm::zone_t(a.data(), n)), signatureBoundByBound(a.data(), n))
                << "dimension " << n << ", zone " << k;
        }
        // All clocks equal (the initial zone): every bound <= 0, so every bit of the
        // numbering is set.
        std::vector<dbm::raw_t> equal(std::size_t{n} * n, dbm::BOUND_LE_ZERO);
        EXPECT_EQ(ZoneSignature::of(dbm::zone_t(equal.data(), n)), signatureBoundByBound(equal.data(), n))
            << "dimension " << n;
    }
}

TEST(ZoneSignature, OppositeClockOrdersAreUnrelated)
{
    using dbm::boundLE;
    using dbm::boundLT;
    // x <= y and y < x, both below 5.
    const dbm::zone_t xFirst = dbm::testing::makeZone(3, {{1, 2, boundLE(0)}, {1, 0, boundLE(5)}, {2, 0, boundLE(5)}});
    const dbm::zone_t yFirst = dbm::testing::makeZone(3, {{2, 1, boundLT(0)}, {1, 0, boundLE(5)}, {2, 0, boundLE(5)}});
    const dbm::zone_t below5 = dbm::testing::makeZone(3, {{1, 0, boundLE(5)}, {2, 0, boundLE(5)}});
    const ZoneSignature x = ZoneSignature::of(xFirst);
    const ZoneSignature y = ZoneSignature::of(yFirst);
    const ZoneSignature both = ZoneSignature::of(below5);
    // In dimension 3, x1 - x2 <= 0 is bit 3 and x2 - x1 <= 0 is bit 5; each zone sets one of them
    // and lacks the other.
    EXPECT_FALSE(ZoneSignature::mayBeRelated(x, y));
    EXPECT_TRUE(ZoneSignature::mayBeInside(x, both));
    EXPECT_TRUE(ZoneSignature::mayBeInside(y, both));
    EXPECT_FALSE(ZoneSignature::mayBeInside(both, x));
}

TEST(ZoneSignature, EmptyZonesLieInsideEverythingAndDimensionOneRelatesToItself)
{
    const dbm::zone_t any = dbm::testing::makeZone(3, {{1, 0, dbm::boundLE(2)}});
    const ZoneSignature empty = ZoneSignature::of(dbm::zone_t::empty(3));
    EXPECT_TRUE(ZoneSignature::mayBeInside(empty, ZoneSignature::of(any)));
    // A nonempty zone of dimension 3 can set at most 3 * 6 = 18 bits, never all 128.
    EXPECT_FALSE(ZoneSignature::mayBeInside(ZoneSignature::of(any), empty));

    const dbm::raw_t reference[] = {dbm::BOUND_LE_ZERO};
    const ZoneSignature clockless = ZoneSignature::of(dbm::zone_t(reference, 1));
    EXPECT_EQ(clockless, ZoneSignature{});
    EXPECT_TRUE(ZoneSignature::mayBeRelated(clockless, clockless));
}

}  // namespace
