/*
 * Sizes the scratch buffers once, at construction, and turns integer and meta vectors into keys
 * and back. The limit on each buffer keeps the keys viewed from it within ByteString's 31-bit
 * length. The methods are not virtual, so a key must be decoded through the class that encoded it:
 * one copies the bytes, the other decompresses them unless their length marks them as plain.
 */
#include "storage/discrete_encoders.h"

#include "base/exceptions.h"
#include "base/pulsed_passes.h"
#include "storage/compression.h"

namespace storage {

namespace {

constexpr std::uint64_t largestScratch = 0x7FFFFFFF;

// ceil(log2 count): the integer part of the binary logarithm, plus one unless the count is
// a power of two.
std::uint64_t fieldWidth(std::uint32_t count)
{
    // For 5 locations the loop stops at 2 (4 <= 5 < 8) and the width is 3 bits; a single location
    // takes 0 bits and decodes as index 0.
    std::uint64_t log = 0;
    while ((std::uint64_t{1} << (log + 1)) <= count)
        ++log;
    return (count & (count - 1)) == 0 ? log : log + 1;
}

}  // namespace

CopyEncoder::CopyEncoder(const DiscreteLayout& layout)
    : processes(layout.locationCounts.size()), integerBytes(4 * std::uint64_t{layout.integerCount}),
      metaBytes(4 * std::uint64_t{layout.metaCount})
{
    if (4 * processes > largestScratch)
        throw Bug("Location vector could not fit into compressed node");
    locationScratch.assign(processes, 0);
}

void CopyEncoder::decodeIntegers(const ByteString& key, std::int32_t* values) const
{
    base::copyPulsed(values, key.data(), key.length());
}

void CopyEncoder::decodeMeta(const ByteString& key, std::int32_t* values) const
{
    base::copyPulsed(values, key.data(), key.length());
}

AlignedEncoder::AlignedEncoder(const DiscreteLayout& layout)
    : CopyEncoder(layout), integerCount(layout.integerCount), metaCount(layout.metaCount)
{
    std::uint64_t end = 0;
    bitEnds.reserve(processes);
    for (std::uint32_t count : layout.locationCounts) {
        // A packed field has at most 24 bits and starts at most 7 bits into a byte, so it fits the
        // four bytes touched per field.
        if (count > largestPackedLocationCount) {
            wide = true;
            break;
        }
        end += fieldWidth(count);
        bitEnds.push_back(end);
    }
    packedScratch.assign(4 * processes, 0);

    const std::uint64_t n = integerCount;
    if (2 * ((n + 1) / 2) + 4 * n + 4 > largestScratch)
        throw Bug("State variables could not fit into compressed node");
    integerScratch.assign(2 * ((n + 1) / 2) + 4 * n + 4, 0);

    const std::uint64_t m = metaCount;
    if ((m + 1) / 2 + 4 * m + 4 > largestScratch)
        throw Bug("Meta variables could not fit into compressed node");
    metaScratch.assign((m + 1) / 2 + 4 * m + 4, 0);
}

ByteString AlignedEncoder::compressed(const std::int32_t* values, std::uint32_t n, std::vector<std::uint8_t>& scratch)
{
    const std::uint32_t length =
        compressIntegers(values, n, scratch.data(), static_cast<std::uint32_t>(scratch.size()));
    // Strictly shorter, because decompressIntegers reads exactly 4n bytes as plain values: 100000
    // alone codes to 6 bytes, so its 4 plain bytes become the key.
    if (std::uint64_t{length} < 4 * std::uint64_t{n})
        return ByteString::view(scratch.data(), length);
    return plain(values, 4 * std::uint64_t{n});
}

void AlignedEncoder::decodeIntegers(const ByteString& key, std::int32_t* values) const
{
    decompressIntegers(key.data(), key.length(), values, integerCount);
}

void AlignedEncoder::decodeMeta(const ByteString& key, std::int32_t* values) const
{
    decompressIntegers(key.data(), key.length(), values, metaCount);
}

}  // namespace storage
