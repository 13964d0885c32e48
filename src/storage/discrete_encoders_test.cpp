/*
 * Checks the encoders against fixed byte strings and by round trips from indices to key and back.
 * The helpers pass indices through callbacks and turn keys into plain vectors, so that a test
 * compares whole values. Each case builds its own encoders from a layout of location counts,
 * integer count and meta count. A last test covers the names of the storage kinds.
 */
#include "storage/discrete_encoders.h"
#include "storage/discrete_storage.h"

#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Indices = std::vector<std::uint32_t>;

Bytes bytesOf(const storage::ByteString& key) { return Bytes(key.data(), key.data() + key.length()); }

template <typename Encoder>
Bytes encode(Encoder& encoder, const Indices& indices)
{
    return bytesOf(encoder.encodeLocations([&](std::uint64_t p) { return indices[p]; }));
}

template <typename Encoder>
Indices decode(const Encoder& encoder, const Bytes& key, std::size_t processes)
{
    // The fill value 99 shows up in the result if the decoder skips a process. This matters for an
    // empty key, where index 0 must still be reported for each process.
    Indices indices(processes, 99);
    encoder.decodeLocations(storage::ByteString::view(key.data(), static_cast<std::uint32_t>(key.size())),
                            [&](std::uint64_t p, std::uint32_t i) { indices[p] = i; });
    return indices;
}

// Construction alone must raise the Bug, since nothing is encoded here. Other exception types pass
// through and fail the test.
std::string bugOf(const storage::DiscreteLayout& layout)
{
    try {
        storage::AlignedEncoder encoder(layout);
    } catch (const Bug& bug) {
        return bug.what();
    }
    return "";
}

}  // namespace

TEST(DiscreteEncoders, LocationVectorsExactBytes)
{
    struct Case
    {
        std::vector<std::uint32_t> counts;
        Indices indices;
        Bytes copy;
        Bytes aligned;
    };
    // In the first case the packed fields start at the low bit: 1, then 2 << 1, 3 << 3 and 4 << 5
    // add up to 0x9D. 15 fills the low half of the next byte, and 16 needs five bits from bit 12,
    // so its top bit lands in the third byte as 0x01.
    const Case cases[] = {
        // Fields of 0, 1, 2, 2, 3, 4 and 5 bits: 17 bits in three bytes.
        {{1, 2, 3, 4, 5, 16, 17},
         {0, 1, 2, 3, 4, 15, 16},
         {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 15, 0, 0, 0, 16, 0, 0, 0},
         {0x9D, 0x0F, 0x01}},
        // Every process with one location: the packed key is empty.
        {{1, 1, 1}, {0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
        // A 24-bit field is the widest packed one.
        {{16777215, 2}, {16777214, 1}, {0xFE, 0xFF, 0xFF, 0x00, 1, 0, 0, 0}, {0xFE, 0xFF, 0xFF, 0x01}},
        // One process beyond 24 bits makes the whole vector 4 bytes per process.
        {{3, 16777216}, {2, 16777215}, {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x00}, {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        const storage::DiscreteLayout layout{c.counts, 0, 0};
        storage::CopyEncoder copy(layout);
        storage::AlignedEncoder aligned(layout);
        EXPECT_EQ(encode(copy, c.indices), c.copy);
        EXPECT_EQ(encode(aligned, c.indices), c.aligned);
        EXPECT_EQ(decode(copy, c.copy, c.counts.size()), c.indices);
        EXPECT_EQ(decode(aligned, c.aligned, c.counts.size()), c.indices);
    }
}

TEST(DiscreteEncoders, PackedFieldsRoundTripForEveryIndex)
{
    const std::vector<std::uint32_t> counts = {7, 1, 9, 2, 255, 256, 257, 3, 65536, 5};
    storage::AlignedEncoder encoder({counts, 0, 0});
    for (std::uint32_t k = 0; k < 300; ++k) {
        Indices indices(counts.size());
        // 131 shares no factor with the counts up to 257, so 300 steps reach every index of those
        // processes. For 65536 the values run up to 299 * 131 + 56 = 39225.
        for (std::size_t p = 0; p < counts.size(); ++p)
            indices[p] = (k * 131 + static_cast<std::uint32_t>(p) * 7) % counts[p];
        ASSERT_EQ(decode(encoder, encode(encoder, indices), counts.size()), indices) << k;
    }
}

TEST(DiscreteEncoders, AlignedVariablesAreCompressedOnlyWhenShorter)
{
    storage::AlignedEncoder encoder({{}, 4, 1});
    const std::int32_t zeros[4] = {0, 0, 0, 0};
    // Four zeros take 16 bytes when copied but 3 here, so the compressed form is kept.
    EXPECT_EQ(bytesOf(encoder.encodeIntegers(zeros)), (Bytes{0x0C, 0x03, 0x00}));
    const std::int32_t big = 100000;
    const storage::ByteString plain = encoder.encodeMeta(&big);
    // 100000 is 0x186A0, stored plainly with the low byte first.
    EXPECT_EQ(bytesOf(plain), (Bytes{0xA0, 0x86, 0x01, 0x00}));

    std::int32_t decoded = 0;
    encoder.decodeMeta(plain, &decoded);
    EXPECT_EQ(decoded, 100000);

    storage::CopyEncoder copy({{}, 4, 1});
    EXPECT_EQ(bytesOf(copy.encodeIntegers(zeros)), Bytes(16, 0));
}

TEST(DiscreteEncoders, LayoutsTooLargeForTheScratchBuffersAreRefused)
{
    EXPECT_EQ(bugOf({{}, 430000000, 0}), "State variables could not fit into compressed node");
    EXPECT_EQ(bugOf({{}, 0, 480000000}), "Meta variables could not fit into compressed node");
}

TEST(DiscreteStorage, KindNames)
{
    EXPECT_STREQ(storage::discreteStorageName(0), "HashMap + Copy integers");
    EXPECT_STREQ(storage::discreteStorageName(1), "HashMap + Compress integers");
    // Kinds other than 0, negative ones included, share one name.
    EXPECT_STREQ(storage::discreteStorageName(7), "HashMap + Compress integers");
    EXPECT_STREQ(storage::discreteStorageName(-1), "HashMap + Compress integers");
}
