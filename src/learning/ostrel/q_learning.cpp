/*
 * Keeps a running estimate per action in a vector sorted by action key, so that reading and
 * learning share one binary search, while the best value is found by a scan over the records.
 * Learning sets the estimate's count from the sample total before each target is added.
 */
#include "learning/ostrel/q_learning.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

template <typename Records>
auto lowerBound(Records& records, std::uint64_t action) noexcept
{
    return std::lower_bound(records.begin(), records.end(), action,
                            [](const SimpleRegressor::Record& r, std::uint64_t key) { return r.action < key; });
}

}  // namespace

const SimpleRegressor::Record* SimpleRegressor::find(std::uint64_t action) const noexcept
{
    const auto it = lowerBound(records, action);
    return it != records.end() && it->action == action ? &*it : nullptr;
}

void SimpleRegressor::learn(std::uint64_t action, double target, std::uint64_t alpha)
{
    auto it = lowerBound(records, action);
    if (it == records.end() || it->action != action)
        it = records.insert(it, Record{action, {}, 0});
    // This has to come before the increment: a new record then has count 0 and rate 1, and its
    // first target replaces the initial 0 entirely.
    it->q.count = static_cast<double>(std::min(it->samples, alpha));
    ++it->samples;
    it->q += target;
}

std::optional<double> SimpleRegressor::bestFinite(bool minimize) const noexcept
{
    std::optional<double> best;
    for (const Record& record : records) {
        const double value = record.q.value;
        if (std::isfinite(value) && (!best || (minimize ? value < *best : value > *best)))
            best = value;
    }
    return best;
}

}  // namespace ostrel
