/*
 * Keeps a bounded, cost-sorted list of decisions as they are offered, then cuts it by the number
 * of offers at the end of the batch.
 */
#include "learning/filters/heap_filter.h"

#include <algorithm>

void HeapFilter::add(const FeatureValues& point, std::uint64_t action, std::uint64_t keep, bool minimize,
                     double cost)
{
    ++seen;
    if (keep == 0)
        return;
    if (decisions.size() >= keep) {
        const double worst = decisions.back().cost;
        if (minimize ? cost > worst : cost < worst)
            return;
        decisions.pop_back();
    }
    // Minimising with `keep` 3, an offer of 5 to costs 2, 5, 7 drops 7 and gives 2, 5, 5.
    const auto at = std::lower_bound(decisions.begin(), decisions.end(), cost,
                                     [minimize](const RunDecision& retained, double offered) {
                                         return minimize ? retained.cost < offered : retained.cost > offered;
                                     });
    decisions.insert(at, RunDecision{point, action, cost});
}

void HeapFilter::filter(std::uint64_t, bool)
{
    // Integer division: five offers leave at most two decisions, and a single offer leaves none.
    const std::uint64_t limit = seen / 2;
    if (decisions.size() > limit)
        decisions.resize(limit);
}
