/*
 * Turns samples of single steps into action values. `SimpleMLearning` counts successors and reads
 * their current `best` from the shared array at each revaluation, while `MLearning` reads the
 * successor's value once, at the sample's target point, and folds it into the running means of a
 * leaf. A sample reads other learners but changes only its own, so a gain travels back along a
 * whole run in one pass only if the steps arrive last to first. NaN marks a value that is not
 * known.
 */
#include "learning/ostrel/model_learning.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

constexpr double notKnown = std::numeric_limits<double>::quiet_NaN();

// A single NaN in a weighted sum or running mean would turn all of it into NaN, so an unknown
// successor counts as 0.
double finiteOrZero(double value) noexcept { return std::isfinite(value) ? value : 0.0; }

bool better(double value, double than, bool minimize) noexcept
{
    // A NaN `than` loses at once, so a search can start from `notKnown`. Ties are not better, so
    // the first of equal values stays.
    return std::isnan(than) || (minimize ? value < than : value > than);
}

}  // namespace

// --- SimpleMLearning -------------------------------------------------------------------------

SimpleMLearning::ActionModel& SimpleMLearning::model(std::uint64_t action)
{
    auto it = std::lower_bound(actions.begin(), actions.end(), action,
                               [](const ActionModel& m, std::uint64_t key) { return m.action < key; });
    if (it == actions.end() || it->action != action) {
        // Inserting at the lower bound keeps `actions` sorted, which the binary search in `lookup`
        // relies on. It may also move the entries, so references obtained earlier are no longer
        // valid.
        it = actions.insert(it, ActionModel{});
        it->action = action;
    }
    return *it;
}

void SimpleMLearning::revalue(ActionModel& m, const std::vector<SimpleMLearning>& learners, double discount) const
{
    double total = 0.0;
    double weighted = 0.0;
    // Index 0 and indices past the array add no value, but their samples still count in the total.
    // With mean cost 2, discount 1, one sample ending the run and three into a learner whose best
    // is 8, the value is 2 + 24 / 4 = 8.
    for (const auto& [index, samples] : m.successors) {
        const double successorValue = index == 0 || index >= learners.size() ? 0.0 : learners[index].best;
        weighted += static_cast<double>(samples) * finiteOrZero(successorValue);
        total += static_cast<double>(samples);
    }
    m.value = m.cost.value + (total > 0.0 ? discount * weighted / total : 0.0);
}

bool SimpleMLearning::addSample(std::uint64_t, const double*, const double*, std::uint64_t action,
                                std::uint64_t toIndex, double cost, std::vector<SimpleMLearning>& learners,
                                bool minimize, double, const propts_t& parameters)
{
    ActionModel& m = model(action);
    m.cost += cost;
    auto successor = std::lower_bound(m.successors.begin(), m.successors.end(), toIndex,
                                      [](const auto& entry, std::uint64_t index) { return entry.first < index; });
    if (successor == m.successors.end() || successor->first != toIndex)
        successor = m.successors.insert(successor, {toIndex, 0});
    // Counted before `revalue`, so that the new sample already has its share in the weighted mean.
    ++successor->second;
    revalue(m, learners, parameters.discount);

    // Searched afresh, because the revalued action may have become worse than another. The other
    // actions keep the value from their own latest sample.
    best = notKnown;
    for (const ActionModel& each : actions)
        if (better(each.value, best, minimize))
            best = each.value;
    return true;
}

qvar_t SimpleMLearning::lookup(std::uint64_t action, const double*, std::uint64_t) const noexcept
{
    const auto it = std::lower_bound(actions.begin(), actions.end(), action,
                                     [](const ActionModel& m, std::uint64_t key) { return m.action < key; });
    if (it == actions.end() || it->action != action)
        return {notKnown, 0.0, 0.0};
    // The variance covers the costs alone; the spread of the successors' values is not in it.
    return {it->value, it->cost.count, it->cost.variance};
}

void SimpleMLearning::print(std::ostream& out, int indent, learning_json::ActionIndices& actionIndices,
                            const std::vector<SimpleMLearning>&) const
{
    learning_json::writeLeaf(
        out, indent, actions, actionIndices, [](const ActionModel& m) { return m.action; },
        [](const ActionModel& m) { return m.value; });
}

// --- MLearning -------------------------------------------------------------------------------

ActionModelEstimate ActionModelEstimate::child(const ActionModelEstimate& parent, const qvar_t& side) noexcept
{
    // The side's statistics are of whole targets; the child keeps the parent's model of what
    // follows and takes the rest of the side's mean as its cost.
    if (side.count == 0.0)
        return parent;
    ActionModelEstimate estimate = parent;
    // Chosen so that the child's `value()` equals the side's mean. With side mean 10, discount 1
    // and parent successor mean 4, the cost becomes 6, and 6 + 4 gives 10 again.
    estimate.cost.value = side.value - parent.discount * parent.successor.value;
    estimate.cost.variance = side.variance;
    estimate.cost.count = side.count;
    // Both counts are set to the side's, since each sample adds one cost and one successor value.
    estimate.successor.count = side.count;
    return estimate;
}

bool MLearning::addSample(std::uint64_t count, const double* fromPoint, const double* toPoint, std::uint64_t action,
                          std::uint64_t toIndex, double cost, std::vector<MLearning>& learners, bool minimize,
                          double delta, const propts_t& parameters)
{
    // Read before the tree observes the sample, as `learners[toIndex]` can be this same learner
    // when a step stays in its discrete state.
    const double successorValue = toIndex == 0 || toIndex >= learners.size()
                                      ? 0.0
                                      : finiteOrZero(learners[toIndex].bestValue(toPoint, count, minimize));
    const double target = cost + parameters.discount * successorValue;
    // A changed node count is how the result tells that this sample refined the tree.
    const std::size_t nodesBefore = tree.getNodes().size();
    const std::size_t leaf = tree.observe(action, fromPoint, count, target, delta, parameters);
    // The slot is fetched after `observe`, which may have added nodes, and by the leaf index it
    // returned.
    ActionModelEstimate& estimate = tree.slot(leaf, action).payload;
    // Stored with the estimate because `value()`, `child` and `lookup` are not given the
    // parameters.
    estimate.discount = parameters.discount;
    estimate.cost += cost;
    estimate.successor += successorValue;
    return tree.getNodes().size() != nodesBefore;
}

qvar_t MLearning::lookup(std::uint64_t action, const double* point, std::uint64_t count) const noexcept
{
    const auto* record = tree.find(tree.leafAt(point, count), action);
    // A record without samples is treated like a missing one.
    if (record == nullptr || record->payload.cost.count == 0.0)
        return {notKnown, 0.0, 0.0};
    const ActionModelEstimate& estimate = record->payload;
    // A factor on a value enters its variance squared: with discount 0.5, cost variance 1 and
    // successor variance 4, the result is 1 + 0.25 * 4 = 2.
    const double discount = estimate.discount;
    return {estimate.value(), estimate.cost.count,
            estimate.cost.variance + discount * discount * estimate.successor.variance};
}

double MLearning::bestValue(const double* point, std::uint64_t count, bool minimize) const noexcept
{
    double best = notKnown;
    // Only the leaf containing the point is searched. Actions without samples are skipped, so that
    // an estimate nothing was added to cannot win.
    for (const auto& record : tree.getNodes()[tree.leafAt(point, count)].actions)
        if (record.payload.cost.count > 0.0 && better(record.payload.value(), best, minimize))
            best = record.payload.value();
    return best;
}

void MLearning::print(std::ostream& out, int indent, learning_json::ActionIndices& actionIndices,
                      const std::vector<MLearning>&) const
{
    // The tree writes its own shape; the callback supplies the same value that `lookup` reports.
    tree.print(out, indent, actionIndices, [](const ActionModelEstimate& estimate) { return estimate.value(); });
}

}  // namespace ostrel
