/*
 * Learns and answers action values over a partitioned feature space. An update first shows the
 * target to the partition tree, which may split the leaf, and then trains the action's estimate in
 * the leaf that now holds the point. Reads descend to the leaf of their point in the same way and
 * give NaN where nothing was learned.
 */
#include "learning/ostrel/refinement_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

void QEstimate::learn(double target, std::uint64_t alpha) noexcept
{
    // The count only sets the rate and is overwritten each time; `samples` keeps the true total.
    // With 4 samples and alpha 2 the rate is 1/3.
    q.count = static_cast<double>(std::min(samples, alpha));
    ++samples;
    q += target;
}

QEstimate QEstimate::child(const QEstimate& parent, const qvar_t& side) noexcept
{
    if (side.count == 0.0)
        return parent;
    QEstimate estimate;
    estimate.q = side;
    // Side statistics are never capped, so their count is a real number of targets. Targets from
    // the settling phase are not among them.
    estimate.samples = static_cast<std::uint64_t>(side.count);
    return estimate;
}

qvar_t RefinementTree::lookup(std::uint64_t action, const double* point, std::uint64_t count) const noexcept
{
    const auto* record = tree.find(tree.leafAt(point, count), action);
    // The tree creates a record before its first target is learned, and its initial 0 would pass
    // for an estimate.
    if (record == nullptr || record->payload.samples == 0)
        return {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
    const QEstimate& estimate = record->payload;
    return {estimate.q.value, static_cast<double>(estimate.samples), estimate.q.variance};
}

double RefinementTree::getBestQ(const double* point, std::uint64_t count, bool minimize) const noexcept
{
    double best = std::numeric_limits<double>::quiet_NaN();
    for (const auto& record : tree.getNodes()[tree.leafAt(point, count)].actions) {
        if (record.payload.samples == 0)
            continue;
        const double value = record.payload.q.value;
        // A NaN in `best` means nothing is chosen yet. NaN values never displace a number, since
        // both comparisons are false for them.
        if (std::isnan(best) || (minimize ? value < best : value > best))
            best = value;
    }
    return best;
}

bool RefinementTree::update(std::uint64_t action, const double* point, std::uint64_t count, double target,
                            double delta, const propts_t& parameters)
{
    const std::size_t nodesBefore = tree.getNodes().size();
    const std::size_t leaf = tree.observe(action, point, count, target, delta, parameters);
    // The leaf must be the one `observe` returned: after a split the old index is an inner node,
    // whose records no lookup reads.
    tree.slot(leaf, action).payload.learn(target, parameters.alpha);
    return tree.getNodes().size() != nodesBefore;
}

void RefinementTree::print(std::ostream& out, int indent, learning_json::ActionIndices& actionIndices) const
{
    tree.print(out, indent, actionIndices, [](const QEstimate& estimate) { return estimate.q.value; });
}

}  // namespace ostrel
