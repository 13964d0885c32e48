#ifndef VASKEL_LEARNING_OSTREL_MODEL_LEARNING_H
#define VASKEL_LEARNING_OSTREL_MODEL_LEARNING_H

// The model learners of learning method 5: instead of learning one value per action, they
// learn a model of each action (its mean cost and what follows it) and value the action as
// mean cost + discount x value of what follows. The learning strategy keeps one learner per
// discrete state and hands every learner the whole array, so that a learner can read the
// value of its successor states (index 0 is the end of a run, worth 0).
//
// `SimpleMLearning` (no continuous features): per action the mean cost and the count of
// every successor index. After each sample the action is revalued with the current best
// values of all its successors, so values follow what the successors learned since (samples
// arrive from the last step of a run to the first, so successors are fresh).
//
// `MLearning` (continuous features): the feature space is refined as `PartitionTree`
// describes; per leaf and action it keeps the mean cost and the mean value of the successor
// (read at the successor's point when the sample arrives).
//
// Conventions the learning strategy relies on: `lookup` gives NaN as the value when nothing
// is known of the action (at the point), otherwise `count` is the number of samples; the
// result of `addSample` may be ignored; learners are values (copies are independent). A
// successor without a finite value counts as 0.

#include "learning/json_text.h"
#include "learning/ostrel/partition_tree.h"
#include "learning/ostrel/propts.h"
#include "learning/ostrel/qvar.h"

#include <cstdint>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

namespace ostrel {

class SimpleMLearning
{
public:
    SimpleMLearning() = default;
    SimpleMLearning(const SimpleMLearning&) = default;
    SimpleMLearning& operator=(const SimpleMLearning&) = default;
    virtual ~SimpleMLearning() = default;

    // One step from this state by `action` with cost `cost` into learner `toIndex` of
    // `learners` (0: the run ended). The point arguments are not used.
    bool addSample(std::uint64_t count, const double* fromPoint, const double* toPoint, std::uint64_t action,
                   std::uint64_t toIndex, double cost, std::vector<SimpleMLearning>& learners, bool minimize,
                   double delta, const propts_t& parameters);
    qvar_t lookup(std::uint64_t action, const double* point, std::uint64_t count) const noexcept;
    // The best value of any action (least when minimising, as of the latest sample); NaN
    // when none is known.
    double bestValue() const noexcept { return best; }
    // Leaf form: action index -> value (see learning/json_text.h).
    void print(std::ostream& out, int indent, learning_json::ActionIndices& actionIndices,
               const std::vector<SimpleMLearning>& learners) const;

private:
    struct ActionModel
    {
        std::uint64_t action = 0;
        qvar_t cost;                                                  // count = samples
        std::vector<std::pair<std::uint64_t, std::uint64_t>> successors;  // (index, samples), by index
        double value = 0.0;
    };

    ActionModel& model(std::uint64_t action);
    void revalue(ActionModel& model, const std::vector<SimpleMLearning>& learners, double discount) const;

    std::vector<ActionModel> actions;  // by action key
    double best = std::numeric_limits<double>::quiet_NaN();
};

// One action's model in a leaf of `MLearning`.
struct ActionModelEstimate
{
    qvar_t cost;       // count = samples
    qvar_t successor;  // the successors' values, count = samples
    double discount = 0.0;

    double value() const noexcept { return cost.value + discount * successor.value; }
    static ActionModelEstimate child(const ActionModelEstimate& parent, const qvar_t& side) noexcept;
};

class MLearning
{
public:
    bool addSample(std::uint64_t count, const double* fromPoint, const double* toPoint, std::uint64_t action,
                   std::uint64_t toIndex, double cost, std::vector<MLearning>& learners, bool minimize, double delta,
                   const propts_t& parameters);
    qvar_t lookup(std::uint64_t action, const double* point, std::uint64_t count) const noexcept;
    // The best value of any action at the point; NaN when none is known there.
    double bestValue(const double* point, std::uint64_t count, bool minimize) const noexcept;
    // Tree form (see learning/json_text.h), leaves mapping action indices to values.
    void print(std::ostream& out, int indent, learning_json::ActionIndices& actionIndices,
               const std::vector<MLearning>& learners) const;

private:
    PartitionTree<ActionModelEstimate> tree;
};

}  // namespace ostrel

#endif
