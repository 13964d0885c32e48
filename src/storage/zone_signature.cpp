#include "storage/zone_signature.h"

#include "dbm/constraints.h"

#include <algorithm>

namespace storage {

namespace {

constexpr std::uint32_t signatureBits = 128;
constexpr dbm::raw_t thresholds[] = {dbm::BOUND_LE_ZERO, dbm::BOUND_INFINITY - 1, dbm::BOUND_LT_ZERO};
constexpr std::uint32_t thresholdCount = sizeof(thresholds) / sizeof(thresholds[0]);

// ORs the low `width` bits of `bits` (width below 64) into the signature from bit `position`
// (below 128) on; bit numbers past 127 wrap around to 0.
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

// Bits of one threshold row by row: bound (i, j) of row i at the next free bit, the diagonal
// left out. For dimensions up to 64.
void signRows(ZoneSignature& signature, const dbm::raw_t* matrix, std::uint32_t n, dbm::raw_t threshold,
              std::uint32_t& position) noexcept
{
    for (std::uint32_t i = 0; i < n; ++i) {
        const dbm::raw_t* row = matrix + i * n;
        std::uint64_t met = 0;
        for (std::uint32_t j = 0; j < n; ++j)
            met |= std::uint64_t{row[j] <= threshold} << j;
        const std::uint64_t below = met & ((std::uint64_t{1} << i) - 1);
        const std::uint64_t above = i + 1 < 64 ? (met >> (i + 1)) << i : 0;
        addBits(signature, position, below | above);
        position = (position + n - 1) & 127;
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
    if (n <= 64) {
        std::uint32_t position = 0;
        for (std::uint32_t t = 0; t < perBound; ++t)
            signRows(signature, matrix, n, thresholds[t], position);
        return signature;
    }
    std::uint32_t bit = 0;
    for (std::uint32_t t = 0; t < perBound; ++t) {
        for (std::uint32_t i = 0; i < n; ++i) {
            for (std::uint32_t j = 0; j < n; ++j) {
                if (i != j && matrix[i * n + j] <= thresholds[t])
                    addBits(signature, bit & 127, 1);
                bit += i != j ? 1 : 0;
            }
        }
    }
    return signature;
}

}  // namespace storage
