/*
 * Collects every offered decision and does the selecting in `filter`: sort into sweep order,
 * rescore, shuffle, sort by score, cut to `keep`. The steps depend on that order, since `rescore`
 * compares a decision just with front members that came earlier, and the shuffle has to follow the
 * sweep sort and precede the score sort. The comparison helpers are shared by both sorts and treat
 * NaN alike.
 */
#include "learning/filters/sweep_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// a before b in ascending order, NaN after every number (and equal to NaN).
bool lessNaNLast(double a, double b) noexcept
{
    if (std::isnan(a))
        return false;
    return std::isnan(b) || a < b;
}

// a's cost strictly better than b's.
bool betterCost(double a, double b, bool minimize) noexcept
{
    // Negating both costs reverses the order of numbers but leaves NaN last, which swapping the
    // arguments would not.
    return minimize ? lessNaNLast(a, b) : lessNaNLast(-a, -b);
}

// Two NaNs count as equal, so `sweepBefore` moves on to the next value.
bool differ(double a, double b) noexcept { return std::isnan(a) || std::isnan(b) ? !(std::isnan(a) && std::isnan(b)) : a != b; }

// The sweep order: more point values first; then by the first differing value; then by cost.
bool sweepBefore(const RunDecision& a, const RunDecision& b, bool minimize) noexcept
{
    if (a.point.count != b.point.count)
        return a.point.count > b.point.count;
    for (std::uint64_t i = 0; i < a.point.count; ++i)
        if (differ(a.point[i], b.point[i]))
            return lessNaNLast(a.point[i], b.point[i]);
    return betterCost(a.cost, b.cost, minimize);
}

// f dominates r unless some value of f's point (below both counts) exceeds r's.
bool dominates(const RunDecision& f, const RunDecision& r) noexcept
{
    const std::uint64_t n = std::min(f.point.count, r.point.count);
    for (std::uint64_t i = 0; i < n; ++i)
        if (f.point[i] > r.point[i])
            return false;
    return true;
}

}  // namespace

void SweepFilter::add(const FeatureValues& point, std::uint64_t action, std::uint64_t, bool, double cost)
{
    decisions.push_back(RunDecision{point, action, cost});
}

void SweepFilter::rescore(bool minimize)
{
    // Minimising, a decision of cost 5 dominated by a front member of cost 3 scores 2; one of cost
    // 1 scores 1 - 1 = 0.
    front.clear();
    for (std::size_t r = 0; r < decisions.size(); ++r) {
        const double own = decisions[r].cost;
        double best = own;
        bool dominated = false;
        for (const std::size_t f : front) {
            if (!dominates(decisions[f], decisions[r]))
                continue;
            dominated = true;
            if (betterCost(decisions[f].cost, best, minimize))
                best = decisions[f].cost;
        }
        if (dominated)
            decisions[r].cost = own - best;
        else
            front.push_back(r);
    }
    // Front costs are zeroed after the sweep because later decisions are still measured against
    // the original ones.
    for (const std::size_t f : front)
        decisions[f].cost = 0.0;
}

void SweepFilter::filter(std::uint64_t keep, bool minimize)
{
    if (decisions.empty())
        return;
    std::sort(decisions.begin(), decisions.end(),
              [minimize](const RunDecision& a, const RunDecision& b) { return sweepBefore(a, b, minimize); });
    rescore(minimize);
    for (std::size_t i = 1; i < decisions.size(); ++i) {
        // `j` is drawn from 0 to `i`, so an element may stay where it is.
        const auto j = static_cast<std::size_t>(std::rand()) % (i + 1);
        std::swap(decisions[i], decisions[j]);
    }
    // When maximising, dominated scores are 0 or less, so 0 is the best dominated score under
    // either objective.
    std::sort(decisions.begin(), decisions.end(), [minimize](const RunDecision& a, const RunDecision& b) {
        return betterCost(a.cost, b.cost, minimize);
    });
    if (decisions.size() > keep)
        decisions.resize(keep);
}
