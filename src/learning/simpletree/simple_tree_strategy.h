#ifndef VASKEL_LEARNING_SIMPLETREE_SIMPLE_TREE_STRATEGY_H
#define VASKEL_LEARNING_SIMPLETREE_SIMPLE_TREE_STRATEGY_H

// `SimpleTreeStrategy`: a strategy loaded from a strategy file (loadStrategy) and made the
// model checker's current strategy, so that the simulators, the statistical checkers and the
// symbolic queries run under it and a learning query may imitate it. It chooses as the
// learned strategy that was saved chose greedily, by the same rule (`choices` of the base):
// in a state the file has no regressor for, as in a state never seen (every edge alike); in
// one it has, by the tree's values (the least of a minimising tree, else the greatest), weighed
// as the learned strategy weighed them (`greedyWeights`) and tied by the order of the
// candidates, an edge before WAIT. An action the tree has no value for (no entry for the
// state, an edge the file does not name, WAIT in a file without "WAIT") is valued below every
// valued one. Where the file names places at which an action only missed the goal
// ("failingplaces"), such an action is passed over there while another one has not failed so;
// where it gives the value that marks failure ("failurevalue", minPr and maxPr strategies), an
// untried action is tried where every valued one has that value (or a worse one).
//
// Actions are matched to the file by the printed text of their edges; an edge the file does
// not name is reported on standard error (`Could not match "<edge text>"`). An imported
// strategy can be used, printed (as the strategy JSON with the file's regressors) and
// swapped, but not trained or copied: those operations throw Bug.

#include "learning/abstract_learning_strategy.h"
#include "learning/simpletree/simple_tree.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class SimpleTreeStrategy final : public AbstractLearningStrategy
{
public:
    SimpleTreeStrategy(System* system, SimpleTree tree);

    // Matches the System's actions to the tree's action names; unmatched edges are reported
    // on standard error.
    void matchActions();
    // Notes the file's failing places of the matched actions (after `matchActions` and the
    // features); places of an action number no edge matched are left out.
    void noteFailingPlaces();

    // Exchanges only the base's fields.
    void swap(AbstractLearningStrategy& other) override { AbstractLearningStrategy::swap(other); }
    // Imported strategies are used as loaded: always deciding, never sampling.
    void setSamplingMode(bool) override {}

    // Refused with Bug "<operation> not supported for imported strategy".
    void forget() override;
    std::unique_ptr<AbstractLearningStrategy> copy() const override;
    bool addSample(const FeatureValues&, const FeatureValues&, const FeatureValues&, const FeatureValues&, const Edge*,
                   double, double, double, const Edge*, const LearningOptions&) override;
    bool addOnlineSample(const FeatureValues&, const FeatureValues&, const FeatureValues&, const FeatureValues&,
                         const Edge*, double, double, double, const Edge*, const LearningOptions&) override;
    void updateDistribution() override;
    void updateDistribution(const FeatureValues& key, FilterBase& filter) override;

    Candidate evaluateActions(std::vector<Candidate>& candidates, ConcreteState& state, double maxUpper) override;
    // The tree's regressors as the file had them.
    void printRegressors(std::ostream& out, learning_json::ActionIndices& actionIndices) override;

    const SimpleTree& getTree() const noexcept { return tree; }
    // The tree's number of the action (null: WAIT); none when the file does not name it.
    std::optional<std::uint64_t> actionNumber(const Edge* edge) const;

protected:
    // Where the file has a regressor for the state: the tree's values (NaN: none).
    bool learnedValues(std::vector<Candidate>& candidates) override;
    // The learned strategy's greedy weights (`greedyWeights`).
    void greedyWeigh(std::vector<Candidate>& candidates) override;
    Ties greedyTies() const override { return Ties::first; }

private:
    void* learnerAt(const FeatureValues& key, const std::type_info& learnerType) override;

    SimpleTree tree;
    std::unordered_map<const Edge*, std::uint64_t> actionIndex;
};

// Reads a strategy file and makes the imported strategy with the given features. Besides the
// file's own faults, features that do not fit the file (`SimpleTree::fitFeatures`: another
// number of state or point features than the file names) are refused with SimpleTreeError
// before any edge is matched, so that no decision reads past the feature values.
std::shared_ptr<SimpleTreeStrategy> loadSimpleTreeStrategy(System* system, std::istream& in,
                                                           const ExpressionList& stateVars,
                                                           const ExpressionList& pointVars,
                                                           const NameList& stateVarNames,
                                                           const NameList& pointVarNames);

#endif
