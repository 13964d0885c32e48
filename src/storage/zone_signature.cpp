#include "storage/zone_signature.h"

#include "dbm/constraints.h"

#include <algorithm>

namespace storage {

namespace {

constexpr std::uint32_t signatureBits = 128;
constexpr dbm::raw_t thresholds[] = {dbm::BOUND_LE_ZERO, dbm::BOUND_INFINITY - 1, dbm::BOUND_LT_ZERO};
constexpr std::uint32_t thresholdCount = sizeof(thresholds) / sizeof(thresholds[0]);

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
    // Branch-free: whether a bound meets a threshold is data, not control flow. Bit numbers
    // wrap modulo 128, a power of two.
    const dbm::raw_t* matrix = z.bounds();
    std::uint64_t words[2] = {0, 0};
    std::uint32_t bit = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) {
            if (i == j)
                continue;
            const dbm::raw_t bound = matrix[i * n + j];
            for (std::uint32_t t = 0; t < perBound; ++t, ++bit)
                words[(bit >> 6) & 1] |= std::uint64_t{bound <= thresholds[t]} << (bit & 63);
        }
    }
    signature.low = words[0];
    signature.high = words[1];
    return signature;
}

}  // namespace storage
