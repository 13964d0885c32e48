#ifndef VASKEL_LEARNING_OSTREL_REFINEMENT_TREE_H
#define VASKEL_LEARNING_OSTREL_REFINEMENT_TREE_H

// `RefinementTree`: the Q-value regressor of one discrete state over the continuous features
// (learning method 4 with point variables). It partitions the feature space as
// `PartitionTree` describes and keeps, per leaf and action, a Q-estimate learned with the
// rate 1 / (min(samples, alpha) + 1).
//
// Conventions the learning strategy relies on:
// - `lookup` gives NaN as the value when the leaf at the point knows nothing of the action,
//   and otherwise the estimate with `count` equal to the number of samples that reached it
//   (samples inherited at a split included);
// - `getBestQ` is NaN when the leaf at the point knows no action;
// - the result of `update` (whether the leaf split) may be ignored;
// - trees are values: a copy is deep and independent of its source.

#include "learning/json_text.h"
#include "learning/ostrel/partition_tree.h"
#include "learning/ostrel/propts.h"
#include "learning/ostrel/qvar.h"

#include <cstdint>
#include <ostream>

namespace ostrel {

// One action's Q-estimate with its sample count.
struct QEstimate
{
    qvar_t q;
    std::uint64_t samples = 0;

    // Adds a target with the rate 1 / (min(samples, alpha) + 1).
    void learn(double target, std::uint64_t alpha) noexcept;
    // A child leaf starts from the targets seen on its side, or from the parent's estimate
    // when none was.
    static QEstimate child(const QEstimate& parent, const qvar_t& side) noexcept;
};

class RefinementTree
{
public:
    qvar_t lookup(std::uint64_t action, const double* point, std::uint64_t count) const noexcept;
    double getBestQ(const double* point, std::uint64_t count, bool minimize) const noexcept;
    // Learns one target of the action at the point; true when a leaf split.
    bool update(std::uint64_t action, const double* point, std::uint64_t count, double target, double delta,
                const propts_t& parameters);
    // The tree as JSON: inner nodes with "var", "bound", "low" and "high", leaves mapping
    // action indices to values (see learning/json_text.h), the root at `indent` tabs.
    void print(std::ostream& out, int indent, learning_json::ActionIndices& actionIndices) const;

    std::size_t leafCount() const noexcept { return tree.leafCount(); }

private:
    PartitionTree<QEstimate> tree;
};

}  // namespace ostrel

#endif
