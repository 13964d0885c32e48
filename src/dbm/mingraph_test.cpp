/*
 * Checks that closed zones survive encoding, and that comparing, joining and analysing them in
 * encoded form gives the same answers as the plain matrices. The tests build a matrix, pass it
 * mostly through encode, and then inspect the raw words or feed them to the readers and comparers.
 * Small zones pin exact words worked out by hand, while random ones are held against an
 * independent reference: the source matrix, the matrix operations or minimalGraphByDefinition. The
 * random generators use fixed seeds, so a failing round can be reproduced from its round number.
 * The last test expects the process to end, which gtest observes in a child process.
 */
#include "dbm/mingraph.h"

#include "dbm/dbm.h"
#include "dbm/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace dbm {
namespace {

using testing::at;
using testing::initial;
using testing::Matrix;
using testing::zone;

constexpr raw_t INF = BOUND_INFINITY;

// Hands out blocks from the heap and remembers the size each writer asked for.
class RecordingAllocator
{
public:
    // The context is this object's own address, so the recorder must stay alive and in place while
    // a writer may still call through the returned value.
    mingraph_allocator_t record() { return {this, &allocate, &deallocate}; }
    // Needs at least one earlier allocation, since back() on an empty vector is undefined.
    uint32_t lastSize() const { return sizes.back(); }
    std::size_t calls() const { return sizes.size(); }

private:
    static int32_t* allocate(uint32_t words, void* context)
    {
        // The callback is a static function without an object of its own, so it recovers the
        // recorder from the context pointer that record() stored.
        auto* self = static_cast<RecordingAllocator*>(context);
        self->sizes.push_back(words);
        // Growing the outer vector moves only the owning pointers, so blocks handed out earlier
        // keep their addresses when one recorder serves several writes.
        self->blocks.push_back(std::make_unique<int32_t[]>(words));
        return self->blocks.back().get();
    }
    // Does nothing because the blocks vector owns the memory and frees it with the recorder.
    // Freeing here as well would release a block twice.
    static void deallocate(int32_t*, uint32_t, void*) {}

    std::vector<std::unique_ptr<int32_t[]>> blocks;
    std::vector<uint32_t> sizes;
};

// Nonzero, so that a writer which ignored the prefix, or left it out of the requested size, would
// fail the checks in encode.
constexpr uint32_t PREFIX = 5;

// Encodes with the given options behind a reserved prefix and checks that exactly one block
// of prefix + mingraph_sizeInWords words was asked for. Returns the encoding's words.
std::vector<int32_t> encode(const Matrix& m, cindex_t n, bool minimal, bool int16)
{
    RecordingAllocator allocator;
    const int32_t* block = mingraph_write(m.data(), n, minimal, int16, PREFIX, allocator.record());
    EXPECT_EQ(allocator.calls(), 1u);
    const uint32_t size = mingraph_sizeInWords(block + PREFIX);
    EXPECT_EQ(allocator.lastSize(), PREFIX + size);
    // Copies the words out because the recorder is local and its blocks die on return. The prefix
    // is left behind, so element 0 of the result is the header.
    return std::vector<int32_t>(block + PREFIX, block + PREFIX + size);
}

std::vector<uint32_t> words(std::initializer_list<uint32_t> list) { return list; }
// Converts each word modulo 2^32, which keeps its bit pattern, so that encodings can be compared
// with hexadecimal literals even where a stored bound is negative.
std::vector<uint32_t> asUnsigned(const std::vector<int32_t>& e)
{
    return std::vector<uint32_t>(e.begin(), e.end());
}

TEST(Mingraph, DimensionTwoEncodings)
{
    // The entries off the diagonal are (0, 1), which is <= 0 with raw value 1, and (1, 0), which
    // is <= 5 with raw value 2 * 5 + 1 = 11. Packed low half first they give 0x000B0001.
    const Matrix upTo5 = zone(2, {{1, 0, boundLE(5)}});
    // At dimension 2 neither option changes the outcome: the bounds are packed into 16 bits even
    // with int16 false, and the initial zone takes its one-word form even with minimal false.
    for (bool minimal : {false, true})
        for (bool int16 : {false, true}) {
            EXPECT_EQ(asUnsigned(encode(upTo5, 2, minimal, int16)), words({0x00010002, 0x000B0001}));
            EXPECT_EQ(asUnsigned(encode(initial(2), 2, minimal, int16)), words({0x00060002}));
        }
    // The raw bound is 2 * -20000 + 1 = -39999, whose magnitude is above 32765. The encoding
    // therefore falls back to one 32-bit word per bound, and the header is just the dimension.
    const Matrix large = zone(2, {{0, 1, boundLE(-20000)}});
    EXPECT_EQ(asUnsigned(encode(large, 2, true, true)),
              words({2, static_cast<uint32_t>(boundLE(-20000)), static_cast<uint32_t>(INF)}));
    EXPECT_EQ(asUnsigned(encode(initial(1), 1, true, true)), words({1}));
}

TEST(Mingraph, InitialZoneIsOneWord)
{
    for (cindex_t n : {3u, 7u, 20u}) {
        const std::vector<int32_t> e = encode(initial(n), n, true, false);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(static_cast<uint32_t>(e[0]), 0x60000u + n);
        Matrix decoded(n * n);
        EXPECT_EQ(mingraph_read(decoded.data(), e.data()), n);
        EXPECT_EQ(decoded, initial(n));
        std::vector<uint32_t> bits(bitWords(n * n));
        // No constraint is stored in the one-word form, yet the minimal graph still has the n - 1
        // lower bounds of row 0. Their bit indices are 0 * n + j, so exactly bits 1 to n - 1 are
        // set.
        EXPECT_EQ(mingraph_getMinGraph(bits.data(), e.data(), false, decoded.data()), n - 1);
        for (cindex_t j = 0; j < n * n; ++j) EXPECT_EQ(testBit(bits.data(), j), j >= 1 && j < n);
        EXPECT_TRUE(mingraph_containsOrigin(e.data()));
    }
    EXPECT_EQ(asUnsigned(encode(initial(7), 7, true, true)), words({0x00060007}));
}

TEST(Mingraph, AnalysisOfSmallZones)
{
    uint32_t bits[1];
    EXPECT_EQ(bm_analyseMinGraph(initial(1).data(), 1, bits), 0u);
    EXPECT_EQ(bits[0], 0u);
    EXPECT_EQ(bm_analyseMinGraph(initial(2).data(), 2, bits), 1u);
    EXPECT_EQ(bits[0], 2u);
    EXPECT_EQ(bm_analyseMinGraph(zone(2, {{1, 0, boundLE(3)}}).data(), 2, bits), 2u);
    // At dimension 2, entry (0, 1) is bit 1 and entry (1, 0) is bit 2, giving 2 + 4 = 6.
    EXPECT_EQ(bits[0], 6u);

    // x1 == x2 <= 4: a zero cycle between clocks 1 and 2, one upper bound.
    const Matrix equal = zone(3, {{1, 2, boundLE(0)}, {2, 1, boundLE(0)}, {1, 0, boundLE(4)}});
    const uint32_t count = bm_analyseMinGraph(equal.data(), 3, bits);
    // Kept: (0,1) lower bound, (1,0) upper bound, cycle (1,2), (2,1).
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(bits[0], (1u << 1) | (1u << 3) | (1u << 5) | (1u << 7));
    // Only (0, 1) goes, because its bound of <= 0 admits 0. The cycle edges (1, 2) and (2, 1) have
    // the same bound but lie outside row 0, so they stay; without them the clocks would no longer
    // be equal.
    EXPECT_EQ(bm_dropImpliedLowerBounds(equal.data(), 3, bits, count), 3u);
    uint32_t pairs[3];
    mingraph_pairList(bits, 3, pairs, 3);
    EXPECT_EQ(pairs[0], (0u << 16) | 1u);  // (1, 0)
    EXPECT_EQ(pairs[1], (2u << 16) | 1u);  // (1, 2)
    EXPECT_EQ(pairs[2], (1u << 16) | 2u);  // (2, 1)
}

// The minimal graph by its definition: one representative per class of clocks with a zero
// cycle between them (the lowest clock of the class), a cycle through each class's members in
// clock order, and every finite edge between representatives that no third representative's
// path matches or beats.
std::vector<uint32_t> minimalGraphByDefinition(const Matrix& m, cindex_t n)
{
    std::vector<uint32_t> bits(bitWords(n * n), 0);
    std::vector<cindex_t> repOf(n);
    for (cindex_t i = 0; i < n; ++i) {
        repOf[i] = i;
        // Comparing the constants is enough in a closed, non-empty zone: if they sum to 0, both
        // bounds must be weak, since a strict one would make the cycle negative and the zone
        // empty. Testing only clocks that represent themselves makes the lowest clock of the class
        // the representative.
        for (cindex_t j = 0; j < i; ++j)
            if (repOf[j] == j && boundConstant(m[i * n + j]) + boundConstant(m[j * n + i]) == 0) {
                repOf[i] = j;
                break;
            }
    }
    for (cindex_t a = 0; a < n; ++a)
        for (cindex_t b = 0; b < n; ++b) {
            if (a == b || repOf[a] != a || repOf[b] != b || m[a * n + b] == INF)
                continue;
            bool implied = false;
            // Closure already guarantees that no path is shorter than the direct bound, so >= here
            // means that the path ties with it. Dropping on a tie is sound only between
            // representatives, which have no zero cycle among them; inside a class, tied edges
            // could each justify dropping the other.
            for (cindex_t k = 0; k < n; ++k)
                implied = implied || (k != a && k != b && repOf[k] == k && m[a * n + k] != INF &&
                                      m[k * n + b] != INF && m[a * n + b] >= addFiniteBounds(m[a * n + k], m[k * n + b]));
            if (!implied)
                setBit(bits.data(), a * n + b);
        }
    // Links each class into one ring. Members 1, 2 and 5 give the edges (1, 2), (2, 5) and (5, 1),
    // which is three edges instead of six. A clock alone in its class leaves previous equal to rep
    // and adds nothing.
    for (cindex_t rep = 0; rep < n; ++rep) {
        cindex_t previous = rep;
        for (cindex_t member = rep + 1; member < n; ++member)
            if (member != rep && repOf[member] == rep) {
                setBit(bits.data(), previous * n + member);
                previous = member;
            }
        if (previous != rep)
            setBit(bits.data(), previous * n + rep);
    }
    return bits;
}

// Dense and sparse zones (few constraints leave most bounds infinite, as extrapolation
// does), with and without classes of equal clocks, up to dimensions where the candidate
// lists no longer fit the stack.
TEST(Mingraph, AnalysisKeepsExactlyTheEdgesNoThirdClockImplies)
{
    std::mt19937 rng(39);
    for (int round = 0; round < 400; ++round) {
        // Most rounds use dimensions 3 to 31, and every seventh one uses 63 to 102. Round 6, for
        // example, gives 3 + 60 + 6 = 69.
        const cindex_t n = 3 + static_cast<cindex_t>(round % 7 == 6 ? 60 + round % 40 : round % 29);
        const int constraints = round % 3 == 0 ? static_cast<int>(n) / 2 : round % 3 == 1 ? static_cast<int>(n) * 2
                                                                                          : static_cast<int>(n * n) / 3;
        Matrix m = testing::randomZone(rng, n, constraints, 8);
        // Dimension 3 is left out because clock n - 1 would then be clock 2 itself.
        if (round % 4 == 0 && n > 3) {
            // Clocks 1 and 2 equal, and clock n - 1 equal to them: one class of three.
            for (const auto& [i, j] : {std::pair<cindex_t, cindex_t>{1, 2}, {2, 1}, {1, n - 1}, {n - 1, 1}}) {
                // Works on a copy because a constraint may leave the zone empty, and the analysis
                // requires a non-empty one. A refused constraint is skipped, so the class can end
                // up smaller than three.
                Matrix copy = m;
                if (bm_addConstraint(copy.data(), n, i, j, BOUND_LE_ZERO)) m = std::move(copy);
            }
        }
        // Starts from a nonzero pattern, so the comparison of whole words below also proves that
        // the analysis overwrites its output, including the unused bits after the last entry.
        std::vector<uint32_t> bits(bitWords(n * n), 0xdeadbeefu);
        const uint32_t count = bm_analyseMinGraph(m.data(), n, bits.data());
        const std::vector<uint32_t> expected = minimalGraphByDefinition(m, n);
        EXPECT_EQ(bits, expected) << "round " << round << ", dimension " << n;
        uint32_t set = 0;
        for (uint32_t w : expected) set += static_cast<uint32_t>(__builtin_popcount(w));
        EXPECT_EQ(count, set) << "round " << round;
    }
}

// Round trips over random zones of many dimensions, reaching every form.
TEST(Mingraph, EveryFormRoundTrips)
{
    std::mt19937 rng(2024);
    std::set<uint32_t> formats;
    for (int round = 0; round < 3000; ++round) {
        // Dimensions run through 1 to 24, and each block of 24 rounds shares one density.
        // Dimension and constant size cycle with the coprime periods 24 and 5, so each dimension
        // also meets the large constants that rule out 16-bit bounds.
        const cindex_t n = 1 + round % 24;
        const int constraints = (round / 24) % 3 == 0 ? 2 : n * n / 2;
        const int maxConstant = round % 5 == 0 ? 40000 : 12;
        const Matrix z = testing::randomZone(rng, n, constraints, maxConstant);
        for (bool minimal : {false, true}) {
            for (bool int16 : {false, true}) {
                const std::vector<int32_t> e = encode(z, n, minimal, int16);
                formats.insert(mingraph_formatCode(e.data()));
                EXPECT_EQ(mingraph_dimension(e.data()), n);
                // Filled with an arbitrary value so that an entry the decoder fails to write, such
                // as one on the diagonal, shows up as a difference.
                Matrix decoded(n * n, 12345);
                ASSERT_EQ(mingraph_read(decoded.data(), e.data()), n);
                ASSERT_EQ(decoded, z) << "n=" << n << " format " << mingraph_formatCode(e.data());
                EXPECT_TRUE(mingraph_equals(z.data(), n, e.data()));
                Matrix scratch(n * n);
                EXPECT_TRUE(mingraph_equalsByDecoding(z.data(), n, e.data(), scratch.data()));
                EXPECT_EQ(mingraph_relation(z.data(), n, e.data(), scratch.data()), Equal);
                // Without a scratch matrix the answer is limited to Subset or Different, so even
                // an equal zone is reported as Subset.
                EXPECT_EQ(mingraph_relation(z.data(), n, e.data(), nullptr), Subset);
                EXPECT_EQ(mingraph_containsOrigin(e.data()), bm_lowerBoundsAdmitZero(z.data(), n));

                std::vector<uint32_t> expectedBits(bitWords(n * n) + 1), bits(bitWords(n * n) + 1);
                const uint32_t expectedCount = bm_analyseMinGraph(z.data(), n, expectedBits.data());
                Matrix buffer(n * n);
                EXPECT_EQ(mingraph_getMinGraph(bits.data(), e.data(), false, buffer.data()),
                          expectedCount);
                if (n > 1) {
                    EXPECT_EQ(buffer, z);  // the one-word zones need no buffer
                }
                bits.resize(bitWords(n * n));
                expectedBits.resize(bitWords(n * n));
                if (n > 1) {
                    EXPECT_EQ(bits, expectedBits) << "n=" << n;
                }
                // Already decoded: the buffer is reused as it is.
                EXPECT_EQ(mingraph_getMinGraph(bits.data(), e.data(), true, buffer.data()),
                          expectedCount);
            }
        }
    }
    // Comparing the whole set proves that the random zones reached each of the seven valid forms
    // and that the writer never produced the invalid code 7.
    EXPECT_EQ(formats, (std::set<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
}

// Relation and equality against encoded zones agree with the relation of the decoded
// matrices.
TEST(Mingraph, RelationAgreesWithMatrixRelation)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int round = 0; round < 4000; ++round) {
        const cindex_t n = 1 + round % 8;
        const Matrix stored = testing::randomZone(rng, n, 3 + round % 5);
        Matrix other;
        switch (pick(rng)) {
        case 0: other = stored; break;
        case 1: other = testing::randomZone(rng, n, 3); break;
        case 2: {  // a sub-zone
            other = stored;
            const Matrix extra = testing::randomZone(rng, n, 2);
            // When the intersection is empty, other no longer holds a usable zone, so the round
            // falls back to equality.
            if (!bm_intersect(other.data(), extra.data(), n)) other = stored;
            break;
        }
        default:  // a super-zone
            other = stored;
            bm_hullWith(other.data(), testing::randomZone(rng, n, 2).data(), n);
        }
        // The other matrix is the left operand here and in the calls below, so Subset means that
        // other lies within the stored zone.
        const relation_t expected = bm_relation(other.data(), stored.data(), n);
        for (bool minimal : {false, true}) {
            for (bool int16 : {false, true}) {
                const std::vector<int32_t> e = encode(stored, n, minimal, int16);
                Matrix scratch(n * n);
                scratch[0] = 0;
                ASSERT_EQ(mingraph_relation(other.data(), n, e.data(), scratch.data()), expected)
                    << "n=" << n << " format " << mingraph_formatCode(e.data());
                // The quick variant may stop at Subset where the exact answer is Equal. Other
                // deviations are errors.
                const relation_t quick =
                    mingraph_relationQuick(other.data(), n, e.data(), scratch.data());
                EXPECT_TRUE(quick == expected || (quick == Subset && expected == Equal));
                // The relation code is a bit mask in which Equal includes the Subset bit, so both
                // Equal and Subset are expected to come back as Subset here.
                EXPECT_EQ(mingraph_relation(other.data(), n, e.data(), nullptr),
                          (expected & Subset) ? Subset : Different);
                EXPECT_EQ(mingraph_equals(other.data(), n, e.data()), expected == Equal);
                EXPECT_EQ(mingraph_equalsByDecoding(other.data(), n, e.data(), scratch.data()),
                          expected == Equal);
                // Analysed afresh for each encoding, because mingraph_equalsWithBuffer drops
                // implied lower bounds from the bits and lowers the count.
                std::vector<uint32_t> bits(bitWords(n * n));
                uint32_t count = bm_analyseMinGraph(other.data(), n, bits.data());
                EXPECT_EQ(mingraph_equalsWithBuffer(other.data(), n, bits.data(), &count, e.data()),
                          expected == Equal);

                // The hull is written over its first argument, so it gets a copy and other stays
                // intact for the remaining encodings.
                Matrix hull = other;
                mingraph_hullInto(hull.data(), n, e.data(), scratch.data());
                Matrix expectedHull = other;
                bm_hullWith(expectedHull.data(), stored.data(), n);
                EXPECT_EQ(hull, expectedHull);
            }
        }
    }
}

TEST(Mingraph, DifferentDimensionsAreDifferent)
{
    // The dimension has to be compared before the bounds: the encoding describes 3 clocks, while
    // the matrix it is compared with has 4.
    const std::vector<int32_t> e = encode(zone(3, {{1, 0, boundLE(2)}}), 3, true, true);
    const Matrix four = initial(4);
    Matrix scratch(16);
    EXPECT_EQ(mingraph_relation(four.data(), 4, e.data(), scratch.data()), Different);
    EXPECT_FALSE(mingraph_equals(four.data(), 4, e.data()));
    const int32_t one[] = {1};
    EXPECT_EQ(mingraph_relation(initial(1).data(), 1, one, scratch.data()), Equal);
    EXPECT_EQ(mingraph_relation(initial(1).data(), 1, one, nullptr), Subset);
    EXPECT_EQ(mingraph_relation(four.data(), 4, one, scratch.data()), Different);
    EXPECT_TRUE(mingraph_equals(initial(1).data(), 1, one));
}

TEST(Mingraph, IndexWidthFollowsDimension)
{
    struct Case { cindex_t n; uint32_t widthCode; };
    // The largest index is n - 1: 15 still fits 4 bits, 16 needs the 8-bit width, and 256 needs
    // the 16-bit width. The second constraint uses clock n - 1, so that largest index is really
    // stored and must survive decoding.
    for (const Case& c : {Case{16, 0}, Case{17, 1}, Case{257, 2}}) {
        const Matrix z = zone(c.n, {{1, 0, boundLE(5)}, {c.n - 1, 2, boundLE(3)}});
        const std::vector<int32_t> e = encode(z, c.n, true, true);
        const uint32_t header = static_cast<uint32_t>(e[0]);
        EXPECT_EQ((header >> 16) & 7, 7u) << c.n;
        EXPECT_EQ((header >> 19) & 3, c.widthCode) << c.n;
        EXPECT_EQ(header >> 22, 2u);
        Matrix decoded(c.n * c.n);
        mingraph_read(decoded.data(), e.data());
        EXPECT_EQ(decoded, z) << c.n;
    }
}

TEST(Mingraph, OddCountLeavesUpperHalfZero)
{
    const Matrix z = zone(10, {{1, 0, boundLE(5)}});
    const std::vector<int32_t> e = encode(z, 10, true, true);
    ASSERT_EQ(e.size(), 3u);  // header, one bound word, one pair word
    // The header adds up the dimension 10, bits 16 to 18 for 16-bit bounds, index pairs and
    // minimal graph, and a count of 1 from bit 22 up.
    EXPECT_EQ(static_cast<uint32_t>(e[0]), 10u + 0x70000u + (1u << 22));
    EXPECT_EQ(static_cast<uint32_t>(e[1]), static_cast<uint32_t>(boundLE(5)));
    EXPECT_EQ(static_cast<uint32_t>(e[2]), 1u);  // row 1, column 0
}

TEST(Mingraph, IndexPairsFillWordsFromTheLowBits)
{
    // Five upper bounds of dimension 10: the lower bounds (<= 0) are implied and dropped.
    // Pairs of 4-bit indices take 8 bits each, four to a word, row in the low half.
    const Matrix z = zone(10, {{1, 0, boundLE(5)}, {2, 0, boundLE(6)}, {3, 0, boundLE(7)},
                               {4, 0, boundLE(8)}, {5, 0, boundLE(9)}});
    const std::vector<int32_t> e = encode(z, 10, true, true);
    // Each pair is row + 16 * column, and the column is 0, so the bytes are simply the rows 1 to
    // 5. The size is one header word, three words for five 16-bit bounds and two words for five
    // pairs.
    EXPECT_EQ(asUnsigned(e), words({10u + 0x70000u + (5u << 22), 11u | 13u << 16, 15u | 17u << 16, 19u,
                                    0x04030201u, 0x05u}));
    EXPECT_EQ(mingraph_sizeInWords(e.data()), 6u);
}

TEST(Mingraph, MagnitudesDecideOnTheirOr)
{
    // Raw bounds 2^14 and 2^14 - 2 fit alone but OR to 32766.
    const Matrix wide = zone(3, {{1, 0, boundLT(8192)}, {2, 0, boundLT(8191)}});
    // The raw values are 0x4000 and 0x3FFE, which OR to 0x7FFE. The mask leaves out bit 0, which
    // the <= 0 bounds with raw value 1 also set.
    EXPECT_EQ(bm_maxAbsBits(wide.data(), 3) & 32766u, 32766u);
    EXPECT_EQ(static_cast<uint32_t>(encode(wide, 3, false, true)[0]) & 0x10000u, 0u);
    EXPECT_EQ(static_cast<uint32_t>(encode(wide, 3, true, true)[0]) & 0x10000u, 0u);
    // Here 0x4000 and 0x3FFC OR to 0x7FFC, and the raw 1 of the <= 0 bounds brings that to 32765,
    // the largest value still allowed.
    const Matrix narrow = zone(3, {{1, 0, boundLT(8192)}, {2, 0, boundLT(8190)}});
    EXPECT_EQ(static_cast<uint32_t>(encode(narrow, 3, false, true)[0]) & 0x10000u, 0x10000u);
}

// A group of m clocks pairwise within 1 of each other (every difference kept) and e clocks
// with a lower bound of their own: m(m+1) + e constraints.
Matrix manyConstraints(cindex_t m, cindex_t e)
{
    const cindex_t n = 1 + m + e;
    Matrix z = initial(n);
    for (cindex_t i = 1; i <= m; ++i) {
        at(z, n, i, 0) = boundLE(10);
        at(z, n, 0, i) = boundLE(-5);
        for (cindex_t j = 1; j <= m; ++j)
            if (i != j) at(z, n, i, j) = boundLE(1);
    }
    for (cindex_t k = m + 1; k < n; ++k) at(z, n, 0, k) = boundLE(-1);
    // Entries were set directly, which leaves the matrix unclosed, and the writers require a
    // closed one. Closing adds only implied bounds, so the count stays as computed.
    EXPECT_TRUE(bm_close(z.data(), n));
    return z;
}

TEST(Mingraph, CountAbove1023MovesToNextWord)
{
    // 31 * 32 + 31 = 1023 constraints, the largest count that fits the ten header bits. One more
    // single clock below gives 1024.
    const Matrix at1023 = manyConstraints(31, 31);
    const cindex_t n1023 = 63;
    const std::vector<int32_t> e1023 = encode(at1023, n1023, true, false);
    EXPECT_EQ(static_cast<uint32_t>(e1023[0]) >> 22, 1023u);
    EXPECT_EQ(static_cast<uint32_t>(e1023[0]) & 0x200000u, 0u);

    const Matrix at1024 = manyConstraints(31, 32);
    const cindex_t n1024 = 64;
    const std::vector<int32_t> e1024 = encode(at1024, n1024, true, false);
    EXPECT_EQ(static_cast<uint32_t>(e1024[0]) & 0x200000u, 0x200000u);
    // The header's count field stays 0 once the count has moved to word 1, so a reader must test
    // bit 21 before using it.
    EXPECT_EQ(static_cast<uint32_t>(e1024[0]) >> 22, 0u);
    EXPECT_EQ(e1024[1], 1024);
    EXPECT_EQ(e1024[2], boundLE(-5));  // the first bound, entry (0, 1), one word later

    for (const auto& [z, n, e] : {std::tuple{&at1023, n1023, &e1023}, std::tuple{&at1024, n1024, &e1024}}) {
        Matrix decoded(n * n);
        mingraph_read(decoded.data(), e->data());
        EXPECT_EQ(decoded, *z);
        EXPECT_TRUE(mingraph_equals(z->data(), n, e->data()));
    }
}

TEST(Mingraph, WriteAnalysedKeepsTheCallersGraphCoherent)
{
    const Matrix z = zone(4, {{1, 0, boundLE(5)}, {2, 1, boundLE(1)}});
    std::vector<uint32_t> bits(1);
    uint32_t count = bm_analyseMinGraph(z.data(), 4, bits.data());
    RecordingAllocator allocator;
    const int32_t* block = mingraph_writeAnalysed(z.data(), 4, bits.data(), &count, true, 0, allocator.record());
    // The analysis finds five constraints: three lower bounds of 0 and the two given ones. Writing
    // drops the lower bounds, so both the bits and the count must come down to two.
    EXPECT_EQ(count, static_cast<uint32_t>(__builtin_popcount(bits[0])));
    EXPECT_EQ(std::vector<int32_t>(block, block + mingraph_sizeInWords(block)), encode(z, 4, true, true));

    std::vector<uint32_t> one(1);
    uint32_t none = bm_analyseMinGraph(initial(1).data(), 1, one.data());
    const int32_t* dim1 = mingraph_writeAnalysed(initial(1).data(), 1, one.data(), &none, true, 0, allocator.record());
    // Differs from mingraph_write, which encodes the same zone as the single word 1. Readers have
    // to accept both headers for dimension 1.
    EXPECT_EQ(static_cast<uint32_t>(dim1[0]), 0x60001u);
}

TEST(Mingraph, DimensionOneContainsTheOrigin)
{
    const int32_t zero[] = {0};
    const int32_t one[] = {1};
    EXPECT_TRUE(mingraph_containsOrigin(one));
    EXPECT_TRUE(mingraph_containsOrigin(zero));
    // The bound 0 - x2 < 0 forces clock 2 above 0, so the origin lies outside.
    EXPECT_FALSE(mingraph_containsOrigin(encode(zone(3, {{0, 2, boundLT(0)}}), 3, true, true).data()));
    EXPECT_EQ(mingraph_formatCode(one), 0u);
}

TEST(MingraphDeathTest, InvalidFormEndsTheProcess)
{
    // The header has dimension 3 and bit 17 set without bit 18, which claims index pairs in a
    // plain copy. The six words after it match the size of a plain 32-bit matrix without its
    // diagonal.
    const int32_t invalid[] = {0x20003, 0, 0, 0, 0, 0, 0};
    Matrix out(9);
    // The text is a regular expression, hence the escaped bracket of the terminal colour sequence.
    // The version is matched as a pattern, so a new version number does not break the test.
    const std::string banner = "\\[1;31mVaskel [0-9.]+: fatal error: invalid encoded DBM to ";
    EXPECT_EXIT(mingraph_read(out.data(), invalid), ::testing::ExitedWithCode(2), banner + "read");
    EXPECT_EXIT(mingraph_equals(out.data(), 3, invalid), ::testing::ExitedWithCode(2),
                banner + "compare with");
    EXPECT_EXIT(mingraph_containsOrigin(invalid), ::testing::ExitedWithCode(2), banner + "test");
    EXPECT_EXIT(mingraph_relation(out.data(), 3, invalid, nullptr), ::testing::ExitedWithCode(2),
                banner + "compute relation with");
    // Asking for the format code only reports the invalid form and does not end the process, so
    // this check runs in the test process itself.
    EXPECT_EQ(mingraph_formatCode(invalid), 7u);
}

}  // namespace
}  // namespace dbm
