#include "dbm/pair_scan.h"

#include "dbm/dbm.h"
#include "dbm/test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace dbm {
namespace {

using testing::Matrix;

// The fields a reduction reads: with a gap only the gap and the identical pairs before it.
void expectSameScan(const PairScan& expected, const PairScan& got, const std::string& where)
{
    EXPECT_EQ(got.gap, expected.gap) << where;
    EXPECT_EQ(got.identicalPairs, expected.identicalPairs) << where;
    if (expected.gap) return;
    EXPECT_EQ(got.firstInSecond, expected.firstInSecond) << where;
    EXPECT_EQ(got.secondInFirst, expected.secondInFirst) << where;
    EXPECT_EQ(got.sharesBound, expected.sharesBound) << where;
}

// A prepared side answers as the pair-by-pair scan, as either operand, in every dimension
// (the eight-at-a-time scan from 3 to 8, pair by pair around it).
TEST(PairScan, APreparedSideScansAsPairByPair)
{
    std::mt19937 rng(6901);
    int gaps = 0, inclusions = 0, mergeable = 0;
    for (int round = 0; round < 6000; ++round) {
        const cindex_t n = 1 + round % 10;
        const Matrix a = testing::randomZone(rng, n, round % 7, 4);
        // Every third pair is a zone against a narrowed copy of itself: inclusions and shared
        // bounds, which independent random zones rarely have.
        Matrix b = testing::randomZone(rng, n, round % 5, 4);
        if (round % 3 == 0) {
            b = a;
            Matrix narrowed = b;
            if (n > 1 && bm_addConstraint(narrowed.data(), n, 1, 0, testing::randomBound(rng, 0, 4))) b = narrowed;
        }
        const PairScan expected = scanPair(a.data(), b.data(), n);
        gaps += expected.gap;
        inclusions += !expected.gap && (expected.firstInSecond || expected.secondInFirst);
        mergeable += !expected.gap && expected.identicalPairs + 2 >= n;
        const std::string where = "round " + std::to_string(round) + ", n " + std::to_string(n);
        expectSameScan(expected, ScanSide(a.data(), n, true).against(b.data()), where + ", a fixed");
        expectSameScan(expected, ScanSide(b.data(), n, false).against(a.data()), where + ", b fixed");
    }
    // The rounds cover every outcome.
    EXPECT_GT(gaps, 200);
    EXPECT_GT(inclusions, 500);
    EXPECT_GT(mergeable, 500);
}

// Bounds on the last clock (the last row and column of the eight-wide layout, and beyond it
// from dimension 9) that touch or leave a gap by strictness alone (a gap: the two leave
// out some value of a difference between them), and unbounded zones, in
// every dimension from 1 to 10: the gap by hand, the rest as the pair-by-pair scan.
TEST(PairScan, EdgesOfTheRowsAndOfStrictness)
{
    struct Case
    {
        const char* name;
        std::vector<diff_constraint_t> a, b;
        bool gap;
    };
    for (cindex_t n = 1; n <= 10; ++n) {
        const cindex_t last = n - 1;
        std::vector<Case> cases = {{"unbounded", {}, {}, false}};
        if (n >= 2) {
            cases.push_back({"touching", {{last, 0, boundLE(3)}}, {{0, last, boundLE(-3)}}, false});
            // x < 3 and x >= 3 still make up an interval; x < 3 and x > 3 miss 3.
            cases.push_back({"one side open", {{last, 0, boundLT(3)}}, {{0, last, boundLE(-3)}}, false});
            cases.push_back({"both sides open", {{last, 0, boundLT(3)}}, {{0, last, boundLT(-3)}}, true});
            cases.push_back({"apart", {{last, 0, boundLE(2)}}, {{0, last, boundLE(-3)}}, true});
            cases.push_back({"one unbounded", {{0, last, boundLT(-3)}}, {}, false});
        }
        if (n >= 3) {
            cases.push_back({"difference touching", {{last, 1, boundLE(2)}}, {{1, last, boundLT(-2)}}, false});
            cases.push_back({"difference open", {{last, 1, boundLT(2)}}, {{1, last, boundLT(-2)}}, true});
            cases.push_back({"same difference", {{last, 1, boundLT(2)}}, {{last, 1, boundLT(2)}, {1, 0, boundLE(4)}}, false});
        }
        for (const Case& c : cases) {
            Matrix a = testing::initial(n), b = testing::initial(n);
            for (const diff_constraint_t& k : c.a) ASSERT_TRUE(bm_addConstraint(a.data(), n, k.i, k.j, k.value));
            for (const diff_constraint_t& k : c.b) ASSERT_TRUE(bm_addConstraint(b.data(), n, k.i, k.j, k.value));
            const std::string where = std::string(c.name) + ", n " + std::to_string(n);
            for (const bool swap : {false, true}) {
                const Matrix& first = swap ? b : a;
                const Matrix& second = swap ? a : b;
                const PairScan expected = scanPair(first.data(), second.data(), n);
                EXPECT_EQ(expected.gap, c.gap) << where;
                expectSameScan(expected, ScanSide(first.data(), n, true).against(second.data()), where + ", first fixed");
                expectSameScan(expected, ScanSide(second.data(), n, false).against(first.data()), where + ", second fixed");
            }
        }
    }
}

// A side taken again scans as one made for the new zone.
TEST(PairScan, ASideTakesANewZone)
{
    const Matrix first = testing::zone(5, {{1, 0, boundLE(3)}, {0, 2, boundLE(-1)}});
    const Matrix second = testing::zone(5, {{1, 0, boundLE(9)}, {3, 4, boundLT(2)}});
    const Matrix other = testing::zone(5, {{1, 0, boundLE(5)}, {0, 2, boundLE(-1)}});
    ScanSide side(first.data(), 5, false);
    expectSameScan(scanPair(other.data(), first.data(), 5), side.against(other.data()), "first");
    side.take(second.data());
    expectSameScan(scanPair(other.data(), second.data(), 5), side.against(other.data()), "second");
    EXPECT_TRUE(scanPair(other.data(), first.data(), 5).secondInFirst);
    EXPECT_FALSE(scanPair(other.data(), second.data(), 5).secondInFirst);
}

}  // namespace
}  // namespace dbm
