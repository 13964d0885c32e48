#ifndef VASKEL_STORAGE_DISCRETE_ENCODERS_H
#define VASKEL_STORAGE_DISCRETE_ENCODERS_H

// The encoders of the discrete storage: how a location vector and the integer and meta
// vectors of a discrete state become the keys (storage::ByteString) under which their values
// are stored, and back.
//
// A location is given by its index within its process (its distance from the process's first
// location in the system's location table). Encoders take the indices through a function
// `indexOf(p)` and give them back through `setIndex(p, i)`, so that they never see states.
//
// - CopyEncoder: locations as 4-byte indices, variables as their 4-byte values.
// - AlignedEncoder: locations packed into bit fields just wide enough for each process's
//   number of locations (or 4-byte indices when some process has more than 16,777,215
//   locations), variables compressed (storage/compression.h) when that is shorter than the
//   plain 4 bytes per value.
//
// Keys are views of the encoder's scratch buffers or of the caller's values: they stay valid
// until the encoder's next call of the same kind, or as long as the values. Encoding
// allocates nothing. Keys of values, hashes and byte order are those of the little-endian
// machine the store runs on; nothing is persisted.

#include "storage/byte_string.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace storage {

// What an encoder needs of the system: the number of locations of each process, in process
// order, and the numbers of integer and meta variables.
struct DiscreteLayout
{
    std::vector<std::uint32_t> locationCounts;
    std::uint32_t integerCount = 0;
    std::uint32_t metaCount = 0;

    bool operator==(const DiscreteLayout&) const = default;
};

class CopyEncoder
{
public:
    explicit CopyEncoder(const DiscreteLayout& layout);

    std::uint64_t processCount() const noexcept { return processes; }

    template <typename IndexOf>
    ByteString encodeLocations(IndexOf indexOf)
    {
        for (std::uint64_t p = 0; p < processes; ++p)
            locationScratch[p] = indexOf(p);
        return ByteString::view(locationScratch.data(), static_cast<std::uint32_t>(4 * processes));
    }
    template <typename SetIndex>
    void decodeLocations(const ByteString& key, SetIndex setIndex) const
    {
        decodeWide(key, setIndex);
    }

    ByteString encodeIntegers(const std::int32_t* values) { return plain(values, integerBytes); }
    ByteString encodeMeta(const std::int32_t* values) { return plain(values, metaBytes); }
    void decodeIntegers(const ByteString& key, std::int32_t* values) const;
    void decodeMeta(const ByteString& key, std::int32_t* values) const;

protected:
    static ByteString plain(const std::int32_t* values, std::uint64_t bytes)
    {
        return ByteString::view(values, static_cast<std::uint32_t>(bytes));
    }
    template <typename SetIndex>
    void decodeWide(const ByteString& key, SetIndex setIndex) const
    {
        const std::uint8_t* bytes = key.data();
        for (std::uint64_t p = 0; p < processes; ++p, bytes += 4)
            setIndex(p, std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
                            std::uint32_t{bytes[3]} << 24);
    }

    std::uint64_t processes;
    std::uint64_t integerBytes;
    std::uint64_t metaBytes;
    std::vector<std::uint32_t> locationScratch;
};

class AlignedEncoder : public CopyEncoder
{
public:
    // Largest number of locations of a process that the packed form serves.
    static constexpr std::uint32_t largestPackedLocationCount = 16777215;

    // Throws Bug when a scratch buffer would exceed 2^31 - 1 bytes: "Location vector could
    // not fit into compressed node", "State variables could not fit into compressed node",
    // "Meta variables could not fit into compressed node".
    explicit AlignedEncoder(const DiscreteLayout& layout);

    bool isWide() const noexcept { return wide; }

    template <typename IndexOf>
    ByteString encodeLocations(IndexOf indexOf)
    {
        if (wide)
            return CopyEncoder::encodeLocations(indexOf);
        const std::uint32_t length = packedLength();
        std::fill(packedScratch.begin(), packedScratch.begin() + length, 0);
        for (std::uint64_t p = 0; p < processes; ++p) {
            const std::uint64_t begin = fieldBegin(p);
            const std::uint64_t shifted = std::uint64_t{indexOf(p)} << (begin % 8);
            for (std::uint64_t b = begin / 8, k = 0; k < 4 && b < length; ++b, ++k)
                packedScratch[b] |= static_cast<std::uint8_t>(shifted >> (8 * k));
        }
        return ByteString::view(packedScratch.data(), length);
    }
    template <typename SetIndex>
    void decodeLocations(const ByteString& key, SetIndex setIndex) const
    {
        if (wide) {
            decodeWide(key, setIndex);
            return;
        }
        const std::uint8_t* bytes = key.data();
        const std::uint64_t length = key.length();
        for (std::uint64_t p = 0; p < processes; ++p) {
            const std::uint64_t begin = fieldBegin(p);
            std::uint64_t word = 0;
            for (std::uint64_t b = begin / 8, k = 0; k < 4 && b < length; ++b, ++k)
                word |= std::uint64_t{bytes[b]} << (8 * k);
            const std::uint64_t width = bitEnds[p] - begin;
            setIndex(p, static_cast<std::uint32_t>((word >> (begin % 8)) & ((std::uint64_t{1} << width) - 1)));
        }
    }

    ByteString encodeIntegers(const std::int32_t* values) { return compressed(values, integerCount, integerScratch); }
    ByteString encodeMeta(const std::int32_t* values) { return compressed(values, metaCount, metaScratch); }
    void decodeIntegers(const ByteString& key, std::int32_t* values) const;
    void decodeMeta(const ByteString& key, std::int32_t* values) const;

private:
    std::uint64_t fieldBegin(std::uint64_t p) const noexcept { return p == 0 ? 0 : bitEnds[p - 1]; }
    std::uint32_t packedLength() const noexcept
    {
        return static_cast<std::uint32_t>(processes == 0 ? 0 : (bitEnds.back() + 7) / 8);
    }
    // The compressed values when shorter than the plain ones, else the plain values.
    static ByteString compressed(const std::int32_t* values, std::uint32_t n, std::vector<std::uint8_t>& scratch);

    std::vector<std::uint64_t> bitEnds;  // per process, the end bit (exclusive) of its field
    std::uint32_t integerCount;
    std::uint32_t metaCount;
    bool wide = false;
    std::vector<std::uint8_t> packedScratch;
    std::vector<std::uint8_t> integerScratch;
    std::vector<std::uint8_t> metaScratch;
};

}  // namespace storage

#endif
