#include "storage/compression.h"

#include "base/exceptions.h"
#include "base/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Values = std::vector<std::int32_t>;

std::uint32_t scratchSize(std::size_t n) { return static_cast<std::uint32_t>(2 * ((n + 1) / 2) + 4 * n + 4); }

Bytes compress(const Values& values)
{
    Bytes out(scratchSize(values.size()));
    out.resize(storage::compressIntegers(values.data(), static_cast<std::uint32_t>(values.size()), out.data(),
                                         static_cast<std::uint32_t>(out.size())));
    return out;
}

Values decompress(const Bytes& bytes, std::size_t n)
{
    Values values(n, 12345);
    storage::decompressIntegers(bytes.data(), static_cast<std::uint32_t>(bytes.size()), values.data(),
                                static_cast<std::uint32_t>(n));
    return values;
}

}  // namespace

TEST(CompressIntegers, ExactBytes)
{
    struct Case
    {
        Values values;
        Bytes bytes;
    };
    const Values run301(301, 7);
    const Case cases[] = {
        {{0, 0, 0, 0}, {0x0C, 0x03, 0x00}},
        {{5, 6, 300, -1}, {0x9B, 0x02, 0xA5, 0x29, 0x01, 0x00}},
        {{0, 1, 1}, {0x0B, 0x40, 0x00}},
        {{7, 7}, {0x94, 0x04, 0x00}},
        {run301, {0x9C, 0x04, 0xFF, 0xC0, 0x2D, 0x00}},
        // Compressed, 100000 would take 6 bytes (the encoders keep such vectors plain).
        {{100000}, {0x80, 0xA0, 0x86, 0x01, 0x00, 0x00}},
        // Small values and steps of one down; the tag byte after a payload moves past it.
        {{3, -1, -2, -3, 2, 1}, {0x35, 0xFF, 0x2F, 0x00}},
        {{-4, -259, -260, 32767, -32768, 32768},
         {0xDD, 0x00, 0xFF, 0xFA, 0xFC, 0x7F, 0xE8, 0xFC, 0x7F, 0x00, 0x80, 0x00, 0x00, 0x00}},
        // Steps are taken modulo 2^32.
        {{INT_MAX, INT_MIN}, {0x8B, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compress(c.values), c.bytes) << ::testing::PrintToString(c.values);
        EXPECT_EQ(decompress(c.bytes, c.values.size()), c.values) << ::testing::PrintToString(c.values);
    }
}

TEST(CompressIntegers, ExactlyFourBytesPerValueAreReadAsPlainValues)
{
    const Bytes plain = {0xA0, 0x86, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(decompress(plain, 2), (Values{100000, -1}));
}

TEST(CompressIntegers, RandomVectorsRoundTrip)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> kind(0, 5);
    for (int round = 0; round < 2000; ++round) {
        Values values(std::uniform_int_distribution<std::size_t>(1, 600)(rng));
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::int32_t p = i > 0 ? values[i - 1] : 0;
            switch (kind(rng)) {
            case 0: values[i] = p; break;
            case 1: values[i] = p + 1; break;
            case 2: values[i] = std::uniform_int_distribution<std::int32_t>(-5, 5)(rng); break;
            case 3: values[i] = std::uniform_int_distribution<std::int32_t>(-70000, 70000)(rng); break;
            case 4: values[i] = static_cast<std::int32_t>(rng()); break;
            default: values[i] = p - 1; break;
            }
        }
        // A code of 4n bytes or more is never kept (the vector is stored plain instead), and
        // a code of exactly 4n bytes would be read as plain values.
        const Bytes bytes = compress(values);
        if (bytes.size() < 4 * values.size()) {
            ASSERT_EQ(decompress(bytes, values.size()), values) << round;
        }
    }
}

TEST(CompressIntegers, ATooSmallBufferIsAnOverflowNotAWriteBeyondIt)
{
    const Values values = {100000, 100000 + 7, -100000};
    std::uint8_t out[6];
    try {
        storage::compressIntegers(values.data(), 3, out, sizeof out);
        FAIL() << "the code needs 12 bytes";
    } catch (const Bug& bug) {
        EXPECT_STREQ(bug.what(), "State variable compression overflow");
    }
}

TEST(CompressIntegers, TheCodeDoesNotDependOnWhatTheBufferHeld)
{
    // The writer zeroes its buffer only as far as the code reaches: a buffer of old bytes
    // gives the code of a clean one.
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        Values values(std::uniform_int_distribution<std::size_t>(1, 3000)(rng));
        for (std::int32_t& value : values)
            value = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? std::uniform_int_distribution<std::int32_t>(-300, 300)(rng) : 0;
        Bytes dirty(scratchSize(values.size()), 0xA5);
        const std::uint32_t length = storage::compressIntegers(values.data(), static_cast<std::uint32_t>(values.size()),
                                                               dirty.data(), static_cast<std::uint32_t>(dirty.size()));
        const Bytes clean = compress(values);
        ASSERT_EQ(Bytes(dirty.begin(), dirty.begin() + length), clean) << round;
    }
}

TEST(CompressIntegers, LongVectorsPulseWithinBothWays)
{
    base::testing::ListeningPulseCounter listener;
    // Three pulses' worth of values: runs of zeros with a step now and then, which cross the
    // ends of the chunks.
    Values values(3 * base::pulseChunkWords + 77, 0);
    for (std::size_t k = 0; k < values.size(); k += 1000)
        values[k] = static_cast<std::int32_t>(k % 7);
    const Bytes bytes = compress(values);
    EXPECT_EQ(listener.within, 3);
    EXPECT_LT(bytes.size(), values.size() / 20);
    EXPECT_EQ(decompress(bytes, values.size()), values);
    EXPECT_EQ(listener.within, 6);
    // Plain values are copied, pulsing the same.
    Bytes plain(4 * values.size());
    std::memcpy(plain.data(), values.data(), plain.size());
    EXPECT_EQ(decompress(plain, values.size()), values);
    EXPECT_EQ(listener.within, 9);
}
