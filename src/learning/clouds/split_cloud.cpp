/*
 * Routes a point down a binary tree to the leaf whose weights answer for it. A node begins as a
 * leaf, and `split` turns it into an inner node; `evaluate` and `printTree` then recurse into its
 * children. Both children exist or neither does, and the recursion relies on that when it
 * dereferences them.
 */
#include "learning/clouds/split_cloud.h"

#include <cassert>

SplitCloud::SplitCloud(const ActionIndexMap& actionIndices, const std::vector<std::uint64_t>& counts)
{
    weights.reserve(actionIndices.size());
    for (const auto& [key, index] : actionIndices) {
        assert(index < counts.size());
        // The map iterates by ascending key, which gives the order the inherited binary search
        // needs. The added 1 keeps the naive cloud's floor: a count of 0 gives 1.0, a count of 4
        // gives 5.0.
        weights.emplace_back(key, static_cast<double>(counts[index] + 1));
    }
}

SplitCloud::SplitCloud(const SplitCloud& other)
    : NaiveCloud(other),
      low(other.low ? std::make_unique<SplitCloud>(*other.low) : nullptr),
      high(other.high ? std::make_unique<SplitCloud>(*other.high) : nullptr),
      var(other.var),
      bound(other.bound)
{}

SplitCloud& SplitCloud::operator=(const SplitCloud& other)
{
    if (this != &other) {
        // The full copy is made before anything is replaced, so a failed allocation leaves this
        // node unchanged, and `other` may even be one of its own descendants.
        SplitCloud copy(other);
        weights = std::move(copy.weights);
        low = std::move(copy.low);
        high = std::move(copy.high);
        var = copy.var;
        bound = copy.bound;
    }
    return *this;
}

SplitCloud::~SplitCloud()
{
    high.reset();
    low.reset();
}

std::pair<double, double> SplitCloud::evaluate(std::vector<Candidate>& candidates, std::uint64_t pointCount,
                                               const double* point) const
{
    if (isLeaf())
        return NaiveCloud::evaluate(candidates, pointCount, point);
    // Must precede the read of `point[var]`, which would otherwise pass the end of the point.
    if (var >= pointCount)
        return {0.0, 0.0};
    const SplitCloud& child = bound > point[var] ? *low : *high;
    return child.evaluate(candidates, pointCount, point);
}

std::pair<SplitCloud*, SplitCloud*> SplitCloud::split(std::uint64_t splitVar, const ActionIndexMap& actionIndices,
                                                      const std::vector<std::uint64_t>& lowCounts,
                                                      const std::vector<std::uint64_t>& highCounts,
                                                      double splitBound)
{
    var = splitVar;
    bound = splitBound;
    low = std::make_unique<SplitCloud>(actionIndices, lowCounts);
    high = std::make_unique<SplitCloud>(actionIndices, highCounts);
    weights.clear();
    // The node keeps ownership; the pointers hold only until its children are replaced or
    // destroyed.
    return {low.get(), high.get()};
}

void SplitCloud::printTree(std::ostream& out, int indent, learning_json::ActionIndices& actionIndices) const
{
    if (isLeaf()) {
        print(out, indent, actionIndices);
        return;
    }
    learning_json::writeInnerHead(out, indent, var, bound);
    low->printTree(out, indent + 2, actionIndices);
    learning_json::writeInnerMiddle(out, indent);
    high->printTree(out, indent + 2, actionIndices);
    learning_json::writeInnerTail(out, indent);
}
