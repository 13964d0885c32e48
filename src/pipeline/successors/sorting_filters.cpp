#include "pipeline/successors/sorting_filters.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <utility>

namespace pipeline {

OrderDraws::OrderDraws(std::int32_t seed) noexcept
{
    // As srand48 seeds: the seed is the high 32 bits of the 48-bit state, 0x330E the low 16.
    const auto bits = static_cast<std::uint32_t>(seed);
    state[0] = 0x330E;
    state[1] = static_cast<unsigned short>(bits & 0xffffu);
    state[2] = static_cast<unsigned short>(bits >> 16);
}

std::int32_t OrderDraws::next() noexcept { return static_cast<std::int32_t>(nrand48(state)); }

void CostSortingFilter::setProperty(const char* key, const void* value)
{
    if (key == key::PRUNING)
        costFunction = toStateFunction(value);
}

bool CostSortingFilter::put(Successor* item)
{
    assert(item != nullptr && costFunction != nullptr);
    const std::int32_t tieBreak = draws.next();
    const std::int32_t cost = costFunction(item->state);
    costItems.push_back({cost, tieBreak, *item});
    return true;
}

bool CostSortingFilter::flush(bool accepted)
{
    if (costItems.empty())
        return accepted;
    std::sort(costItems.begin(), costItems.end(), [](const CostItem& a, const CostItem& b) {
        return a.cost != b.cost ? a.cost < b.cost : a.tieBreak < b.tieBreak;
    });
    std::vector<CostItem> releasing;
    releasing.swap(costItems);
    for (auto item = releasing.rbegin(); item != releasing.rend(); ++item)
        next->put(&item->successor);
    releasing.clear();
    costItems.swap(releasing);  // keep the capacity
    return accepted;
}

bool RandomSortingFilter::put(Successor* item)
{
    assert(item != nullptr);
    items.push_back(*item);
    return true;
}

bool RandomSortingFilter::flush()
{
    for (std::size_t i = 1; i < items.size(); ++i) {
        const std::size_t j = static_cast<std::uint32_t>(draws.next()) % (i + 1);
        if (j != i)
            std::swap(items[i], items[j]);
    }
    std::vector<Successor> releasing;
    releasing.swap(items);
    for (Successor& successor : releasing)
        next->put(&successor);
    releasing.clear();
    items.swap(releasing);
    return true;
}

}  // namespace pipeline
