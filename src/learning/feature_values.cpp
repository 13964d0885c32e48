/*
 * Gives feature arrays an identity as table keys: hash and equality work on the raw bytes, and the
 * order compares the same bits as integers, so all three treat NaN and signed zero alike.
 */
#include "learning/feature_values.h"

#include <xxhash.h>

#include <bit>
#include <cstring>

std::shared_ptr<double[]> FeatureValues::makeArray(std::uint64_t count)
{
    if (count == 0)
        return nullptr;
    return std::shared_ptr<double[]>(new double[count]());
}

std::uint64_t FeatureValues::hash() const noexcept
{
    if (count == 0)
        return 0;
    return XXH3_64bits_withSeed(values.get(), count * sizeof(double), 9001);
}

bool operator==(const FeatureValues& a, const FeatureValues& b) noexcept
{
    if (a.count != b.count)
        return false;
    // Copies share their array, so the pointer test can spare the comparison; the count test keeps
    // null arrays away from memcmp.
    return a.count == 0 || a.values == b.values ||
           std::memcmp(a.values.get(), b.values.get(), a.count * sizeof(double)) == 0;
}

namespace {

// The IEEE total order as a signed integer: negative values have their magnitude bits
// flipped so that larger magnitudes sort lower.
std::int64_t totalOrderKey(double value) noexcept
{
    const auto bits = std::bit_cast<std::int64_t>(value);
    // For -0.0 only the sign bit is set, and the flip gives -1, just below the key 0 of 0.0.
    return bits < 0 ? bits ^ INT64_MAX : bits;
}

}  // namespace

bool FeatureValuesOrder::operator()(const FeatureValues& a, const FeatureValues& b) const noexcept
{
    if (a.count != b.count)
        return a.count < b.count;
    if (a.values == b.values)
        return false;
    for (std::uint64_t i = 0; i < a.count; ++i) {
        const std::int64_t x = totalOrderKey(a.values[i]);
        const std::int64_t y = totalOrderKey(b.values[i]);
        if (x != y)
            return x < y;
    }
    return false;
}
