#ifndef VASKEL_LEARNING_CLOUDS_SPLIT_CLOUD_H
#define VASKEL_LEARNING_CLOUDS_SPLIT_CLOUD_H

// `SplitCloud` (learning method 1): a decision tree over the point values whose leaves are
// naive clouds. An inner node sends a point to `low` when its `bound` is greater than the
// point's value at `var`, and to `high` otherwise (an equal value and NaN go high). The split
// trainer grows the tree with `split` and updates leaves with the inherited `update`; nodes
// are never merged or removed. A node owns its children; copies are deep.

#include "learning/clouds/naive_cloud.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class SplitCloud : public NaiveCloud
{
public:
    // Per action key, the index of its entry in the split trainer's count arrays.
    using ActionIndexMap = std::map<std::uint64_t, std::uint32_t>;

    SplitCloud() = default;
    // A leaf holding, for each (key, index) of the map, the weight counts[index] + 1.
    SplitCloud(const ActionIndexMap& actionIndices, const std::vector<std::uint64_t>& counts);
    SplitCloud(const SplitCloud& other);
    SplitCloud(SplitCloud&&) noexcept = default;
    SplitCloud& operator=(const SplitCloud& other);
    SplitCloud& operator=(SplitCloud&&) noexcept = default;
    ~SplitCloud() override;

    bool isLeaf() const noexcept { return !low && !high; }
    // A leaf answers as a naive cloud; an inner node whose `var` is not below `pointCount`
    // answers (0.0, 0.0) and writes nothing; otherwise the child the point reaches answers.
    std::pair<double, double> evaluate(std::vector<Candidate>& candidates, std::uint64_t pointCount,
                                       const double* point) const override;
    // Turns this node into an inner node on (var, bound) with two fresh leaves built from the
    // counts (replacing any previous children) and empties its own weights.
    std::pair<SplitCloud*, SplitCloud*> split(std::uint64_t var, const ActionIndexMap& actionIndices,
                                              const std::vector<std::uint64_t>& lowCounts,
                                              const std::vector<std::uint64_t>& highCounts, double bound);
    // The whole tree as JSON from this node, at `indent` tabs: leaves as naive clouds, inner
    // nodes with "var", "bound", "low" and "high" (learning/json_text.h).
    void printTree(std::ostream& out, int indent, learning_json::ActionIndices& actionIndices) const;

    SplitCloud* getLow() const noexcept { return low.get(); }
    SplitCloud* getHigh() const noexcept { return high.get(); }
    std::uint64_t getVar() const noexcept { return var; }
    double getBound() const noexcept { return bound; }

private:
    std::unique_ptr<SplitCloud> low;
    std::unique_ptr<SplitCloud> high;
    std::uint64_t var = 0;
    double bound = 0.0;
};

#endif
