/*
 * Keeps a fading count per action and copies it into the matching candidates. `update` and
 * `evaluate` both find entries by binary search, so the vector must stay sorted with one entry per
 * key.
 */
#include "learning/clouds/naive_cloud.h"

#include <algorithm>
#include <limits>

namespace {

// Gives the first entry whose key is not below `key`, so a caller must check for both the end and
// a different key. The template serves const and mutable weights alike.
template <typename Weights>
auto lowerBound(Weights& weights, std::uint64_t key) noexcept
{
    return std::lower_bound(weights.begin(), weights.end(), key,
                            [](const auto& entry, std::uint64_t k) { return entry.first < k; });
}

}  // namespace

void NaiveCloud::update(const FilterBase& filter)
{
    // Halving comes first so that the new batch counts in full: 5.0 with three new decisions
    // becomes 2.5 + 3.0 = 5.5.
    for (auto& entry : weights)
        entry.second = std::max(1.0, entry.second * 0.5);
    for (const RunDecision& decision : filter.runs()) {
        // On a miss this is also the position that keeps the order. An insertion invalidates
        // iterators, so each decision searches anew.
        const auto at = lowerBound(weights, decision.action);
        if (at != weights.end() && at->first == decision.action)
            at->second += 1.0;
        else
            weights.insert(at, {decision.action, 1.0});
    }
}

std::pair<double, double> NaiveCloud::evaluate(std::vector<Candidate>& candidates, std::uint64_t,
                                               const double*) const
{
    double least = std::numeric_limits<double>::infinity();
    double greatest = -std::numeric_limits<double>::infinity();
    for (Candidate& candidate : candidates) {
        const std::uint64_t key = actionKey(candidate.edge);
        const auto at = lowerBound(weights, key);
        if (at == weights.end() || at->first != key)
            continue;
        candidate.value = std::max(1.0, at->second);
        least = std::min(least, candidate.value);
        greatest = std::max(greatest, candidate.value);
    }
    return {least, greatest};
}

void NaiveCloud::print(std::ostream& out, int indent, learning_json::ActionIndices& actionIndices) const
{
    learning_json::writeLeaf(
        out, indent, weights, actionIndices, [](const auto& entry) { return entry.first; },
        [](const auto& entry) { return entry.second; });
}
