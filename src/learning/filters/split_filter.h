#ifndef VASKEL_LEARNING_FILTERS_SPLIT_FILTER_H
#define VASKEL_LEARNING_FILTERS_SPLIT_FILTER_H

// `SplitFilter<F>` (F = HeapFilter or SweepFilter): a tree of filters that mirrors a
// `SplitCloud`. A decision offered with `addRouted` descends the cloud tree by the cloud's
// own routing test and lands in the filter of the leaf that would answer for its point; a
// leaf filters as its F. Inner nodes keep nothing of their own: `split` gives a node two
// children and empties its decisions. A node owns its children; `cloud` is the (not owned)
// cloud node it was last routed through.

#include "learning/clouds/split_cloud.h"
#include "learning/filters/heap_filter.h"
#include "learning/filters/sweep_filter.h"

#include <cassert>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

template <typename F>
class SplitFilter : public F
{
public:
    SplitFilter() = default;
    SplitFilter(const SplitFilter&) = delete;
    SplitFilter& operator=(const SplitFilter&) = delete;
    ~SplitFilter() override
    {
        high.reset();
        low.reset();
    }

    bool isLeaf() const noexcept { return !low && !high; }

    // Routes the decision from this node, whose counterpart in the cloud tree is `node`.
    void addRouted(SplitCloud* node, const FeatureValues& point, std::uint64_t action, std::uint64_t keep,
                   bool minimize, double cost)
    {
        SplitFilter* at = this;
        while (true) {
            at->cloud = node;
            if (at->isLeaf() || node->isLeaf()) {
                assert(at->isLeaf() && "a split filter node mirrors a cloud leaf");
                at->F::add(point, action, keep, minimize, cost);
                return;
            }
            const std::uint64_t var = node->getVar();
            const double value = var < point.count ? point[var] : std::numeric_limits<double>::quiet_NaN();
            const bool below = node->getBound() > value;
            at = below ? at->low.get() : at->high.get();
            node = below ? node->getLow() : node->getHigh();
        }
    }

    // Decisions reach a split filter only through `addRouted`.
    void add(const FeatureValues&, std::uint64_t, std::uint64_t, bool, double) override {}

    // A leaf filters as its F; an inner node filters its children, low first.
    void filter(std::uint64_t keep, bool minimize) override
    {
        if (isLeaf()) {
            F::filter(keep, minimize);
            return;
        }
        low->filter(keep, minimize);
        high->filter(keep, minimize);
    }

    // Gives this node two empty children and empties its own decisions.
    std::pair<SplitFilter*, SplitFilter*> split()
    {
        low = std::make_unique<SplitFilter>();
        high = std::make_unique<SplitFilter>();
        F::clearDecisions();
        return {low.get(), high.get()};
    }

    SplitFilter* getLow() const noexcept { return low.get(); }
    SplitFilter* getHigh() const noexcept { return high.get(); }
    SplitCloud* getCloud() const noexcept { return cloud; }
    // The split training pass walks the filter tree along the cloud tree and re-links them.
    void setCloud(SplitCloud* node) noexcept { cloud = node; }

private:
    std::unique_ptr<SplitFilter> low;
    std::unique_ptr<SplitFilter> high;
    SplitCloud* cloud = nullptr;
};

#endif
