#include "storage/zone_signature.h"

#include "dbm/constraints.h"
#include "dbm/matrix_pulse.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace storage {

namespace {

constexpr std::uint32_t signatureBits = 128;
constexpr dbm::raw_t thresholds[] = {dbm::BOUND_LE_ZERO, dbm::BOUND_INFINITY - 1, dbm::BOUND_LT_ZERO};
constexpr std::uint32_t thresholdCount = sizeof(thresholds) / sizeof(thresholds[0]);

// ORs the low `width` bits of `bits` (width at most 64) into the signature from bit
// `position` (below 128) on; bit numbers past 127 wrap around to 0.
void addBits(ZoneSignature& signature, std::uint32_t position, std::uint64_t bits) noexcept
{
    // The chunk's low part lands in the word of `position`, the rest in the other word (the
    // next one, or the low word again past bit 127).
    std::uint64_t& first = position < 64 ? signature.low : signature.high;
    std::uint64_t& second = position < 64 ? signature.high : signature.low;
    const std::uint32_t shift = position & 63;
    first |= bits << shift;
    if (shift != 0)
        second |= bits >> (64 - shift);
}

// `bits` without bit `k` (below 64), the bits above it moved down by one.
std::uint64_t withoutBit(std::uint64_t bits, std::uint32_t k) noexcept
{
    const std::uint64_t below = bits & ((std::uint64_t{1} << k) - 1);
    const std::uint64_t above = k + 1 < 64 ? (bits >> (k + 1)) << k : 0;
    return below | above;
}

// The comparisons of `count` (at most 64) bounds with the threshold, bound k at bit k.
std::uint64_t boundsMeeting(const dbm::raw_t* bounds, std::uint32_t count, dbm::raw_t threshold) noexcept
{
    std::uint64_t met = 0;
    for (std::uint32_t j = 0; j < count; ++j)
        met |= std::uint64_t{bounds[j] <= threshold} << j;
    return met;
}

static_assert(std::endian::native == std::endian::little, "the bytes of a word are read in memory order");

// The same for exactly 64 bounds, without a shift per bound: the comparisons are made into
// bytes of 0 or 1 (a loop of fixed length, which the compiler turns into vector code), and
// each 8 of them into 8 bits by one multiplication: byte k times 2^(56 - 7k) lands at bit
// 56 + k, and no two of the 64 partial products share a bit, so nothing carries.
std::uint64_t boundsMeeting64(const dbm::raw_t* bounds, dbm::raw_t threshold) noexcept
{
    std::uint8_t met[64];
    for (std::uint32_t j = 0; j < 64; ++j)
        met[j] = bounds[j] <= threshold ? 1 : 0;
    std::uint64_t bits = 0;
    for (std::uint32_t g = 0; g < 8; ++g) {
        std::uint64_t bytes;
        std::memcpy(&bytes, met + 8 * g, sizeof bytes);  // byte k at bits 8k to 8k + 7
        bits |= ((bytes * 0x0102040810204080u) >> 56) << (8 * g);
    }
    return bits;
}

// Bits of one threshold row by row: bound (i, j) of row i at the next free bit, the diagonal
// left out. A row of up to 64 bounds is one word of comparisons; a longer one is gathered
// 64 bounds at a time, so that zones of many clocks cost a few operations per bound too.
void signRows(ZoneSignature& signature, const dbm::raw_t* matrix, std::uint32_t n, dbm::raw_t threshold,
              std::uint32_t& position) noexcept
{
    // The common case apart (the loop below gives the same bits): searches sign every zone
    // they store, and the general loop's bookkeeping costs them a few per cent.
    if (n <= 64) {
        for (std::uint32_t i = 0; i < n; ++i) {
            addBits(signature, position, withoutBit(boundsMeeting(matrix + i * n, n, threshold), i));
            position = (position + n - 1) & 127;
        }
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const dbm::raw_t* row = matrix + std::size_t{i} * n;
        for (std::uint32_t first = 0; first < n; first += 64) {
            const std::uint32_t width = std::min<std::uint32_t>(64, n - first);
            std::uint64_t met =
                width == 64 ? boundsMeeting64(row + first, threshold) : boundsMeeting(row + first, width, threshold);
            std::uint32_t kept = width;
            if (i >= first && i - first < width) {
                met = withoutBit(met, i - first);
                --kept;
            }
            addBits(signature, position, met);
            position = (position + kept) & 127;
        }
        dbm::pulseRow(n);
    }
}

}  // namespace

ZoneSignature ZoneSignature::of(const dbm::zone_t& z) noexcept
{
    ZoneSignature signature;
    if (z.isEmpty()) {
        signature.low = signature.high = ~std::uint64_t{0};
        return signature;
    }
    const std::uint32_t n = z.dimension();
    const std::uint32_t bounds = n * (n - 1);
    if (bounds == 0)
        return signature;
    const std::uint32_t perBound = std::clamp<std::uint32_t>(signatureBits / bounds, 1, thresholdCount);
    // Threshold by threshold, each bound's bit at the next free place: any fixed numbering
    // keeps the test sound, and whole rows of bits are cheap to gather.
    const dbm::raw_t* matrix = z.bounds();
    std::uint32_t position = 0;
    for (std::uint32_t t = 0; t < perBound; ++t)
        signRows(signature, matrix, n, thresholds[t], position);
    return signature;
}

}  // namespace storage
