/*
 * Grows the filter trees and the learner's cloud trees in step during one training pass.
 * trainSplit makes sure that the clouds exist, lets collectLeaves link filter nodes to cloud nodes
 * and gather candidate leaves, and then offers them to splitLeaf in order of disagreement until
 * the allowed number of splits is used up. splitLeaf tallies the actions on both sides of each
 * variable's midpoint, and chooseDimension picks the variable from those tallies. Filter nodes
 * refer to clouds by plain pointer, so the clouds must stay where they are from the linking to the
 * last update.
 */
#include "learning/training/split_pass.h"

#include "learning/clouds/split_cloud.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

// The leaf is borrowed from the filter trees, so the map of filters must not change while
// candidates are in use.
template <typename F>
struct SplitCandidate
{
    // Counted over the runs as they stand when the leaf is visited, before its filter selects, so
    // it can differ from what splitLeaf later sees.
    std::uint64_t disagreement;
    SplitFilter<F>* leaf;
};

// The action of the cloud's greatest weight (the first such one); 0 without weights.
std::uint64_t bestAction(const SplitCloud& cloud)
{
    std::uint64_t best = 0;
    // Starting at minus infinity lets a cloud with only negative weights have a best action too. A
    // NaN weight fails the comparison and is passed over.
    double bestWeight = -std::numeric_limits<double>::infinity();
    for (const auto& [action, weight] : cloud.getWeights()) {
        if (weight > bestWeight) {
            best = action;
            bestWeight = weight;
        }
    }
    return best;
}

// Walks the filter tree from `node` along the cloud tree from `cloud`, linking each filter
// node to its cloud node; a branch without cloud ends there. A leaf whose decisions all sit
// at one point is selected and learned from at once; every other leaf becomes a candidate.
template <typename F>
void collectLeaves(SplitFilter<F>* node, std::vector<SplitCandidate<F>>& candidates, SplitCloud* cloud,
                   std::uint64_t keep, bool minimize)
{
    // Low branches are handled by recursion and high ones by looping, so leaves are met from low
    // to high. That order is what the stable sort in trainSplit keeps among equal candidates.
    for (;;) {
        // Set before the null test, so that a node without a cloud loses the pointer left from an
        // earlier pass.
        node->setCloud(cloud);
        if (cloud == nullptr)
            return;
        if (node->isLeaf())
            break;
        collectLeaves(node->getLow(), candidates, cloud->getLow(), keep, minimize);
        node = node->getHigh();
        cloud = cloud->getHigh();
    }
    const std::uint64_t best = bestAction(*cloud);
    std::uint64_t disagreement = 0;
    double least = std::numeric_limits<double>::max();
    double greatest = std::numeric_limits<double>::lowest();
    for (const RunDecision& decision : node->runs()) {
        if (decision.action != best)
            ++disagreement;
        for (std::uint64_t i = 0; i < decision.point.count; ++i) {
            least = std::min(least, decision.point[i]);
            greatest = std::max(greatest, decision.point[i]);
        }
    }
    if (!node->runs().empty() && least == greatest) {
        // Nothing to split on: the cloud learns from the leaf's selection, as every leaf does.
        node->filter(keep, minimize);
        cloud->update(*node);
        return;
    }
    candidates.push_back(SplitCandidate<F>{disagreement, node});
}

// The dimension with the greatest separation score among those spanning at least the minimum
// (ties drawn uniformly); `dimensions` when none does.
std::size_t chooseDimension(const std::vector<double>& span, const std::vector<std::uint64_t>& above,
                            const std::vector<std::uint64_t>& below, std::size_t actions)
{
    const std::size_t dimensions = span.size();
    std::size_t chosen = dimensions;
    double bestScore = 0.0;
    unsigned ties = 0;
    for (std::size_t i = 0; i < dimensions; ++i) {
        // Written as a negated test so that a NaN span, such as infinity minus infinity, is turned
        // away as well.
        if (!(span[i] >= split_pass::minimumSpan))
            continue;
        // Sums the squared difference between the high and low counts of every action. With 10 of
        // A low and 11 of B high the score is 100 + 121 = 221; an action spread evenly over both
        // sides adds nothing.
        double score = 0.0;
        for (std::size_t a = 0; a < actions; ++a) {
            const double difference =
                static_cast<double>(above[i * actions + a]) - static_cast<double>(below[i * actions + a]);
            score += difference * difference;
        }
        if (score > bestScore) {
            chosen = i;
            bestScore = score;
            // A new best uses up one draw just as a tie does, so removing the call below would
            // change later choices under a fixed seed.
            ties = 1;
            (void)std::rand();
        } else if (score == bestScore) {
            // The k-th equal dimension replaces the choice with a chance of about 1 in k, which
            // evens out over all of them. A first score of 0 equals the starting best and makes
            // ties 1, so it is taken whatever the draw.
            ++ties;
            if (static_cast<unsigned>(std::rand()) % ties == 0)
                chosen = i;
        }
    }
    return chosen;
}

}  // namespace

namespace split_pass {

std::size_t splitAttempts(std::size_t candidates) noexcept
{
    if (candidates > 5)
        return candidates / 2;
    if (candidates >= 3)
        return 2;
    return candidates;
}

template <typename F>
bool splitLeaf(SplitFilter<F>& leaf, std::uint64_t keep, bool minimize)
{
    SplitCloud* cloud = leaf.getCloud();
    if (!leaf.isLeaf()) {
        cloud->update(leaf);
        return false;
    }
    // Selection comes first, so the size test, the midpoints and the tallies all rest on the
    // decisions that are kept.
    leaf.filter(keep, minimize);
    // Refers to the leaf's own storage, which leaf.split() empties, so everything needed from it
    // is worked out before that call.
    const std::vector<RunDecision>& decisions = leaf.runs();
    if (decisions.size() <= minimumToSplit) {
        cloud->update(leaf);
        return false;
    }

    const std::size_t d = decisions.front().point.count;
    // Numbers the actions from 0 in order of first appearance: the actions 7, 3, 7 give 7 the
    // number 0 and 3 the number 1.
    SplitCloud::ActionIndexMap numbering;
    for (const RunDecision& decision : decisions)
        numbering.try_emplace(decision.action, static_cast<std::uint32_t>(numbering.size()));
    const std::size_t actions = numbering.size();

    std::vector<double> lo(d, std::numeric_limits<double>::max());
    std::vector<double> hi(d, std::numeric_limits<double>::lowest());
    for (const RunDecision& decision : decisions) {
        for (std::size_t i = 0; i < d && i < decision.point.count; ++i) {
            lo[i] = std::min(lo[i], decision.point[i]);
            hi[i] = std::max(hi[i], decision.point[i]);
        }
    }
    std::vector<double> mid(d);
    std::vector<double> span(d);
    for (std::size_t i = 0; i < d; ++i) {
        mid[i] = lo[i] + (hi[i] - lo[i]) * 0.5;
        span[i] = hi[i] - lo[i];
    }

    // Counts per (dimension, action) in flat tables; a value at the midpoint counts high, as
    // the cloud routes it there.
    std::vector<std::uint64_t> above(d * actions, 0);
    std::vector<std::uint64_t> below(d * actions, 0);
    for (const RunDecision& decision : decisions) {
        const std::size_t a = numbering.at(decision.action);
        for (std::size_t i = 0; i < d && i < decision.point.count; ++i)
            ++(decision.point[i] >= mid[i] ? above : below)[i * actions + a];
    }

    const std::size_t v = chooseDimension(span, above, below, actions);
    // No variable spans enough. Points without coordinates end here too, since d is then 0 and so
    // is v.
    if (v == d) {
        cloud->update(leaf);
        return false;
    }
    // Cuts row v out of each flat table: with 3 actions and v = 2, that is entries 6 to 8.
    const std::vector<std::uint64_t> lowCounts(below.begin() + static_cast<std::ptrdiff_t>(v * actions),
                                               below.begin() + static_cast<std::ptrdiff_t>((v + 1) * actions));
    const std::vector<std::uint64_t> highCounts(above.begin() + static_cast<std::ptrdiff_t>(v * actions),
                                                above.begin() + static_cast<std::ptrdiff_t>((v + 1) * actions));
    // Both count lists follow the order of numbering, so position a in either one belongs to the
    // action numbered a.
    const auto [lowCloud, highCloud] = cloud->split(v, numbering, lowCounts, highCounts, mid[v]);
    const auto [lowFilter, highFilter] = leaf.split();
    lowFilter->setCloud(lowCloud);
    highFilter->setCloud(highCloud);
    return true;
}

// The header only declares the template, so a new filter type needs its own line here to link.
template bool splitLeaf(SplitFilter<HeapFilter>&, std::uint64_t, bool);
template bool splitLeaf(SplitFilter<SweepFilter>&, std::uint64_t, bool);

}  // namespace split_pass

template <typename F>
void trainSplit(std::unordered_map<FeatureValues, SplitFilter<F>, FeatureValuesHash>& filters,
                const LearningOptions& options, bool minimize, AbstractLearningStrategy& learner)
{
    // Every key gets its cloud first, so that no later lookup moves the clouds taken below.
    for (auto& entry : filters)
        learner.elementAt<SplitCloud>(entry.first);
    std::vector<SplitCandidate<F>> candidates;
    for (auto& [key, root] : filters)
        collectLeaves(&root, candidates, &learner.elementAt<SplitCloud>(key), options.runsPerState, minimize);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const SplitCandidate<F>& a, const SplitCandidate<F>& b) {
                         return a.disagreement > b.disagreement;
                     });
    const std::uint64_t keep = options.runsPerState;
    // Only a split that happens uses up an attempt. With 6 candidates there are 3 attempts, and if
    // the first leaf is refused, three later ones may still split.
    std::size_t attempts = split_pass::splitAttempts(candidates.size());
    std::size_t next = 0;
    for (; next < candidates.size() && attempts > 0; ++next)
        attempts -= split_pass::splitLeaf(*candidates[next].leaf, keep, minimize) ? 1 : 0;
    // These leaves were not offered for a split; they still select and teach their cloud, as a
    // refused leaf does inside splitLeaf.
    for (; next < candidates.size(); ++next) {
        SplitFilter<F>& leaf = *candidates[next].leaf;
        leaf.filter(keep, minimize);
        leaf.getCloud()->update(leaf);
    }
}

template void trainSplit(std::unordered_map<FeatureValues, SplitFilter<HeapFilter>, FeatureValuesHash>&,
                         const LearningOptions&, bool, AbstractLearningStrategy&);
template void trainSplit(std::unordered_map<FeatureValues, SplitFilter<SweepFilter>, FeatureValuesHash>&,
                         const LearningOptions&, bool, AbstractLearningStrategy&);
