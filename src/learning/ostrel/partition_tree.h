#ifndef VASKEL_LEARNING_OSTREL_PARTITION_TREE_H
#define VASKEL_LEARNING_OSTREL_PARTITION_TREE_H

// `PartitionTree<Payload>`: the binary partition of the continuous feature space that the
// refinement tree and the model learner refine as samples arrive. Each leaf keeps one record
// per action (sorted by action key) holding the learner's `Payload`; an inner node sends a
// point below when its `bound` is greater than the point's value at `var`, and above in every
// other case (an equal value, NaN, or a point too short to have that value).
//
// How a leaf refines. Its first `settleSamples` points settle one candidate bound per
// dimension, the mean of their values. From then on every sample's target also enters, for
// its action and each dimension, the statistics of the side of the candidate bound its point
// falls on. When for some dimension both sides of the sampled action hold at least
// `minimumSideSamples` targets whose means differ by more than the learner's indifference
// and whose Welch t value exceeds `propts_t::splitUpperT`, the leaf splits on the dimension
// with the greatest t value: it becomes an inner node and each child starts every action
// with `Payload::child(parent payload, that side's statistics)`. Leaves below `maximumDepth`
// only split, so the tree stays bounded.
//
// Value semantics: nodes live in one vector and refer to each other by index, so copies are
// deep and independent. `Payload` must be copyable and provide
// `static Payload child(const Payload& parent, const qvar_t& side)`.

#include "learning/json_text.h"
#include "learning/ostrel/propts.h"
#include "learning/ostrel/qvar.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

namespace ostrel {

template <typename Payload>
class PartitionTree
{
public:
    static constexpr std::uint64_t settleSamples = 16;
    static constexpr double minimumSideSamples = 8.0;
    static constexpr std::uint32_t maximumDepth = 24;

    struct ActionSlot
    {
        std::uint64_t action = 0;
        Payload payload{};
        // Per dimension, the targets seen below and above the leaf's candidate bound
        // (`count` is the number of targets).
        std::vector<qvar_t> low;
        std::vector<qvar_t> high;
    };

    struct Node
    {
        // Inner nodes: both children (indices into the node vector), the tested dimension and
        // the bound. Leaves: low and high are -1.
        std::int64_t low = -1;
        std::int64_t high = -1;
        std::uint64_t var = 0;
        double bound = 0.0;
        std::uint32_t depth = 0;
        // Leaves: the action records and the candidate bounds (sums while settling).
        std::vector<ActionSlot> actions;
        std::vector<double> bounds;
        std::uint64_t settling = 0;

        bool isLeaf() const noexcept { return low < 0; }
    };

    PartitionTree() : nodes(1) {}

    // The index of the leaf that answers for the point.
    std::size_t leafAt(const double* point, std::uint64_t count) const noexcept
    {
        std::size_t at = 0;
        while (!nodes[at].isLeaf()) {
            const Node& node = nodes[at];
            const double value = node.var < count ? point[node.var] : std::numeric_limits<double>::quiet_NaN();
            at = static_cast<std::size_t>(node.bound > value ? node.low : node.high);
        }
        return at;
    }

    // The record of the action in a leaf, or null.
    const ActionSlot* find(std::size_t leaf, std::uint64_t action) const noexcept
    {
        const auto& actions = nodes[leaf].actions;
        const auto it = lowerBound(actions, action);
        return it != actions.end() && it->action == action ? &*it : nullptr;
    }

    // The record of the action in a leaf, created (with a default payload) when new.
    ActionSlot& slot(std::size_t leaf, std::uint64_t action)
    {
        auto& actions = nodes[leaf].actions;
        auto it = lowerBound(actions, action);
        if (it == actions.end() || it->action != action) {
            it = actions.insert(it, ActionSlot{});
            it->action = action;
        }
        return *it;
    }

    // Enters the target of one sample of the action at the point into the split statistics of
    // its leaf and splits that leaf when they say so. Returns the leaf that holds the point
    // afterwards (a child of the old leaf after a split).
    std::size_t observe(std::uint64_t action, const double* point, std::uint64_t count, double target, double delta,
                        const propts_t& parameters)
    {
        const std::size_t leaf = leafAt(point, count);
        if (count == 0)
            return leaf;
        if (nodes[leaf].settling < settleSamples) {
            settle(nodes[leaf], point, count);
            return leaf;
        }
        ActionSlot& record = slot(leaf, action);
        const std::vector<double>& bounds = nodes[leaf].bounds;
        record.low.resize(bounds.size());
        record.high.resize(bounds.size());
        const std::size_t dimensions = std::min<std::size_t>(bounds.size(), count);
        for (std::size_t d = 0; d < dimensions; ++d)
            (bounds[d] > point[d] ? record.low[d] : record.high[d]) += target;

        const double indifference = std::isfinite(delta) && delta > 0.0 ? delta : 0.0;
        double bestT = parameters.splitUpperT;
        std::size_t bestDimension = dimensions;
        for (std::size_t d = 0; d < dimensions; ++d) {
            const double t = separation(record.low[d], record.high[d], indifference);
            if (t > bestT) {
                bestT = t;
                bestDimension = d;
            }
        }
        if (bestDimension == dimensions || nodes[leaf].depth >= maximumDepth)
            return leaf;
        split(leaf, bestDimension);
        return leafAt(point, count);
    }

    // The tree as JSON (learning/json_text.h): inner nodes with "var", "bound", "low" and
    // "high", leaves mapping action indices to `valueOf(payload)`; the root at `indent` tabs.
    template <typename ValueOf>
    void print(std::ostream& out, int indent, learning_json::ActionIndices& indices, ValueOf valueOf) const
    {
        printNode(out, 0, indent, indices, valueOf);
    }

    const std::vector<Node>& getNodes() const noexcept { return nodes; }
    std::size_t leafCount() const noexcept { return (nodes.size() + 1) / 2; }

private:
    template <typename ValueOf>
    void printNode(std::ostream& out, std::size_t at, int indent, learning_json::ActionIndices& indices,
                   ValueOf& valueOf) const
    {
        const Node& node = nodes[at];
        if (node.isLeaf()) {
            learning_json::writeLeaf(
                out, indent, node.actions, indices, [](const ActionSlot& slot) { return slot.action; },
                [&](const ActionSlot& slot) { return valueOf(slot.payload); });
            return;
        }
        learning_json::writeInnerHead(out, indent, node.var, node.bound);
        printNode(out, static_cast<std::size_t>(node.low), indent + 2, indices, valueOf);
        learning_json::writeInnerMiddle(out, indent);
        printNode(out, static_cast<std::size_t>(node.high), indent + 2, indices, valueOf);
        learning_json::writeInnerTail(out, indent);
    }

    template <typename Actions>
    static auto lowerBound(Actions& actions, std::uint64_t action) noexcept
    {
        return std::lower_bound(actions.begin(), actions.end(), action,
                                [](const ActionSlot& slot, std::uint64_t key) { return slot.action < key; });
    }

    static void settle(Node& node, const double* point, std::uint64_t count)
    {
        if (node.settling == 0)
            node.bounds.assign(count, 0.0);
        for (std::size_t d = 0; d < node.bounds.size() && d < count; ++d)
            node.bounds[d] += point[d];
        if (++node.settling == settleSamples)
            for (double& bound : node.bounds)
                bound /= static_cast<double>(settleSamples);
    }

    // Welch's t value of the two sides, or 0 when either side is too small or the means lie
    // within the indifference; infinite for different means without spread.
    static double separation(const qvar_t& low, const qvar_t& high, double indifference) noexcept
    {
        if (low.count < minimumSideSamples || high.count < minimumSideSamples)
            return 0.0;
        const double difference = std::fabs(low.value - high.value);
        if (!(difference > indifference))
            return 0.0;
        const double spread = std::sqrt(low.variance / low.count + high.variance / high.count);
        return spread > 0.0 ? difference / spread : std::numeric_limits<double>::infinity();
    }

    void split(std::size_t leaf, std::size_t dimension)
    {
        Node low;
        Node high;
        low.depth = high.depth = nodes[leaf].depth + 1;
        for (const ActionSlot& parent : nodes[leaf].actions) {
            const bool hasSide = dimension < parent.low.size();
            low.actions.push_back(childSlot(parent, hasSide ? parent.low[dimension] : qvar_t{}));
            high.actions.push_back(childSlot(parent, hasSide ? parent.high[dimension] : qvar_t{}));
        }
        Node& node = nodes[leaf];
        node.var = dimension;
        node.bound = node.bounds[dimension];
        node.actions.clear();
        node.bounds.clear();
        node.low = static_cast<std::int64_t>(nodes.size());
        node.high = node.low + 1;
        nodes.push_back(std::move(low));  // `node` is not used after this point
        nodes.push_back(std::move(high));
    }

    static ActionSlot childSlot(const ActionSlot& parent, const qvar_t& side)
    {
        ActionSlot child;
        child.action = parent.action;
        child.payload = Payload::child(parent.payload, side);
        return child;
    }

    std::vector<Node> nodes;
};

}  // namespace ostrel

#endif
