/*
 * Collects the constraints of a strategy's zones and turns them into extrapolation bounds.
 * Diagonals first widen the bounds of their two clocks; if clocks are copied, the largest
 * resulting bound and every diagonal are then spread over all clocks.
 */
#include "verifier/checker/strategy_bounds.h"

#include "pipeline/strategy_interface.h"

#include <algorithm>
#include <cstdlib>

namespace {

// |c| + k for the constant of a raw bound, no larger than "no finite bound".
std::int32_t widened(std::int32_t raw, std::int32_t margin)
{
    // The shift drops the strictness bit, so < -2 and <= -2 both give 2. The 64-bit sum keeps a
    // huge margin from overflowing before it is capped.
    const std::int64_t constant = std::abs(static_cast<std::int64_t>(raw >> 1));
    return static_cast<std::int32_t>(std::min<std::int64_t>(constant + margin, ExtrapolationInfo::infinity));
}

std::int32_t largestBound(const ExtrapolationInfo& info)
{
    std::int32_t largest = 0;
    for (const auto& [clock, bound] : info.getLowerBounds())
        largest = std::max(largest, bound);
    for (const auto& [clock, bound] : info.getUpperBounds())
        largest = std::max(largest, bound);
    return largest;
}

}  // namespace

ExtrapolationInfo boundsUnderStrategy(const StrategyInterface& strategy, std::uint32_t clockCount,
                                      std::int32_t largestClockAssignment, bool clockCopies)
{
    ExtrapolationInfo zones;
    strategy.addClockConstraints(zones);
    // Returns before the copy step, which would otherwise give every clock a bound of 0.
    if (zones == ExtrapolationInfo())
        return zones;
    ExtrapolationInfo bounds = zones;
    for (const dbm::diff_constraint_t& diagonal : zones.getDifferenceConstraints()) {
        const std::int32_t bound = widened(diagonal.value, largestClockAssignment);
        for (const std::uint32_t clock : {diagonal.i, diagonal.j}) {
            bounds.addLowerBound(clock, bound);
            bounds.addUpperBound(clock, bound);
        }
    }
    if (!clockCopies)
        return bounds;
    // Taken after the widening, so the spread bound includes the assignment margin.
    const std::int32_t largest = largestBound(bounds);
    ExtrapolationInfo copied;
    // Starts at 1 because clock 0 is the reference clock.
    for (std::uint32_t i = 1; i < clockCount; ++i) {
        copied.addLowerBound(i, largest);
        copied.addUpperBound(i, largest);
        for (const dbm::diff_constraint_t& diagonal : bounds.getDifferenceConstraints())
            for (std::uint32_t j = 1; j < clockCount; ++j)
                if (j != i)
                    copied.addDifferenceConstraint({i, j, diagonal.value});
    }
    return copied;
}
