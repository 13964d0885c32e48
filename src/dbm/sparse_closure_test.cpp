#include "dbm/sparse_closure.h"

#include "base/test_support.h"
#include "dbm/dbm.h"
#include "dbm/mingraph.h"
#include "dbm/test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace dbm {
namespace {

using testing::at;
using testing::initial;
using testing::Matrix;

// The sparse closure and the full closure of the same matrix: the same answer, and the same
// bounds (or the mark) after. Answers whether the matrix was empty.
bool expectSameClosure(const Matrix& given, cindex_t n)
{
    Matrix sparse = given;
    Matrix full = given;
    const bool nonEmpty = bm_close(full.data(), n);
    EXPECT_EQ(bm_closeSparse(sparse.data(), n), nonEmpty);
    if (nonEmpty)
        EXPECT_EQ(sparse, full);
    else
        EXPECT_EQ(sparse[0], -1);
    return !nonEmpty;
}

// A matrix of dimension n with only its diagonal (<= 0) and `entries` random finite entries,
// of either sign and strictness.
Matrix randomSparse(std::mt19937& rng, cindex_t n, int entries, int maxConstant)
{
    Matrix m(std::size_t{n} * n, BOUND_INFINITY);
    for (cindex_t i = 0; i < n; ++i)
        at(m, n, i, i) = BOUND_LE_ZERO;
    std::uniform_int_distribution<cindex_t> clock(0, n - 1);
    for (int e = 0; e < entries; ++e) {
        const cindex_t i = clock(rng), j = clock(rng);
        if (i != j)
            at(m, n, i, j) = std::min(at(m, n, i, j), testing::randomBound(rng, -maxConstant, maxConstant));
    }
    return m;
}

TEST(SparseClosure, AgreesWithTheFullClosureOnFewEntries)
{
    // Few entries of either sign (many of the matrices are empty, with cycles below 0 of one
    // strict entry or of many), with the entries of the initial zone and without.
    std::mt19937 rng(11);
    int empty = 0;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        const cindex_t n = 1 + round % 40;
        const int entries = static_cast<int>(std::uniform_int_distribution<cindex_t>(0, 2 * n)(rng));
        Matrix m = randomSparse(rng, n, entries, round % 3 == 0 ? 1 : 20);
        if (round % 2 == 0)
            for (cindex_t j = 1; j < n; ++j)
                at(m, n, 0, j) = std::min(at(m, n, 0, j), BOUND_LE_ZERO);
        empty += expectSameClosure(m, n);
    }
    EXPECT_GT(empty, 500);
    EXPECT_LT(empty, 2500);
}

TEST(SparseClosure, AgreesWithTheFullClosureOnAZoneReadAsItsMinimalGraph)
{
    // The client's form of a zone: its minimal constraints on the initial zone.
    std::mt19937 rng(12);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const cindex_t n = 2 + round % 30;
        const Matrix closed = testing::randomZone(rng, n, 3 * n);
        std::vector<uint32_t> bits(bitWords(std::size_t{n} * n));
        bm_analyseMinGraph(closed.data(), n, bits.data());
        Matrix m = initial(n);
        for (std::size_t k = 0; k < closed.size(); ++k)
            if (testBit(bits.data(), k))
                m[k] = std::min(m[k], closed[k]);
        Matrix sparse = m;
        ASSERT_TRUE(bm_closeSparse(sparse.data(), n));
        EXPECT_EQ(sparse, closed);
    }
}

TEST(SparseClosure, ManyEntriesTakeTheFullClosure)
{
    std::mt19937 rng(13);
    for (int round = 0; round < 50; ++round) {
        const cindex_t n = 2 + round % 12;
        expectSameClosure(testing::randomZone(rng, n, 4 * n), n);
        expectSameClosure(randomSparse(rng, n, static_cast<int>(n * n), 9), n);
    }
}

TEST(SparseClosure, ClocksTiedInAChainCloseToAllEqualAndPulseWithin)
{
    // Every clock equal to the next, the last one at most the reference clock (the initial
    // state as the simulator writes it): every bound (<= 0).
    for (const cindex_t n : {cindex_t{3}, cindex_t{700}}) {
        SCOPED_TRACE(n);
        Matrix m = initial(n);
        for (cindex_t i = 0; i + 1 < n; ++i)
            at(m, n, i, i + 1) = BOUND_LE_ZERO;
        at(m, n, n - 1, 0) = BOUND_LE_ZERO;
        base::testing::ListeningPulseCounter listener;
        ASSERT_TRUE(bm_closeSparse(m.data(), n));
        EXPECT_EQ(m, Matrix(std::size_t{n} * n, BOUND_LE_ZERO));
        // 700 searches over 1398 edges and 700 entries each: a pulse and a half.
        EXPECT_EQ(listener.within, n >= 256 ? 1 : 0);
        EXPECT_EQ(listener.safe, 0);
    }
}

TEST(SparseClosure, ANegativeDiagonalIsEmpty)
{
    Matrix m = initial(3);
    at(m, 3, 2, 2) = BOUND_LT_ZERO;
    EXPECT_FALSE(bm_closeSparse(m.data(), 3));
    EXPECT_EQ(m[0], -1);
}

}  // namespace
}  // namespace dbm
