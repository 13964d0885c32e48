#include "storage/zone_signature.h"

#include "dbm/dbm.h"
#include "dbm/test_support.h"

#include <gtest/gtest.h>

#include <random>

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
        EXPECT_GT(ruledOut, 0) << "dimension " << n;
    }
    // Past 64 clocks the rows no longer fit one word: the signature is gathered bound by bound.
    for (const dbm::cindex_t n : {64u, 66u}) {
        for (int k = 0; k < 20; ++k) {
            const dbm::testing::Matrix a = dbm::testing::randomZone(rng, n, 20, 3);
            dbm::testing::Matrix b = a;
            b[n + 0] = dbm::BOUND_INFINITY;  // x_1 unbounded above: b contains a
            bm_close(b.data(), n);
            const ZoneSignature sa = ZoneSignature::of(dbm::zone_t(a.data(), n));
            EXPECT_TRUE(ZoneSignature::mayBeInside(sa, ZoneSignature::of(dbm::zone_t(b.data(), n))));
            EXPECT_TRUE(ZoneSignature::mayBeInside(sa, sa));
        }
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
    EXPECT_FALSE(ZoneSignature::mayBeInside(ZoneSignature::of(any), empty));

    const dbm::raw_t reference[] = {dbm::BOUND_LE_ZERO};
    const ZoneSignature clockless = ZoneSignature::of(dbm::zone_t(reference, 1));
    EXPECT_EQ(clockless, ZoneSignature{});
    EXPECT_TRUE(ZoneSignature::mayBeRelated(clockless, clockless));
}

}  // namespace
