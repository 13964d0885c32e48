#ifndef VASKEL_LEARNING_SIMPLETREE_SIMPLE_TREE_STRATEGY_H
#define VASKEL_LEARNING_SIMPLETREE_SIMPLE_TREE_STRATEGY_H

// `SimpleTreeStrategy`: a strategy loaded from a strategy file (loadStrategy) and made the
// model checker's current strategy, so that the simulators and the statistical checkers run
// under it and a learning query may imitate it. It decides with the values of its
// `SimpleTree` (simple_tree.h): in a state, the candidates whose value is the tree's target
// (the least value of a minimising tree, else the greatest) are the choices, and the first of
// them in the order of the candidates is taken: the tie rule of the learned strategy that was
// saved, so that the loaded one plays as it did. An action the tree has no value for (no
// entry for the state, an edge the file does not name, WAIT in a file without "WAIT") is no
// choice. Where no candidate has a value (a state the file does not know) the choice is the
// base's for a state never seen; where WAIT is the first choice, its greedy selection by the
// tree's own order, which takes an edge over WAIT of equal value. A state the file has a
// regressor for but no value in (one that runs reached and decided nothing in) is chosen in by
// the order of the candidates, an edge before WAIT, as the learned strategy chose greedily.
//
// Where the file names places at which an action only missed the goal ("failingplaces"), the
// strategy passes over such an action there as the learned strategy did: in a state the
// file has a regressor for, where some candidates only missed with the current state and
// point features and some did not, the choice is the greedy one among the latter, by the
// weights of the learned strategy's greedy choices (`greedyWeights`) and its tie rule.
//
// Where the file gives the value that marks failure ("failurevalue", minPr and maxPr
// strategies), the strategy tries an untried action as the learned strategy did: in a state
// the file knows, where every candidate with a value has the failure value (or a worse one)
// and some candidate has none, the choice is among the valueless ones, as in a state never
// seen (`tryBeforeKnownFailure`).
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

    // Whether the transition's action is among the tree's choices in the symbolic state
    // (WAIT included); the zone is not changed.
    bool restrictToAction(SymbolicState& state, const Edge* const* transition) override;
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

private:
    void* learnerAt(const FeatureValues& key, const std::type_info& learnerType) override;
    // Writes the tree's value into every candidate (valueless ones get the worst value and
    // 0 samples) and returns the target value; NaN when no candidate has a value. `lo` and
    // `hi` receive the least and greatest value (+infinity and -infinity for none).
    double valueCandidates(std::vector<Candidate>& candidates, double& lo, double& hi) const;
    double valueCandidates(std::vector<Candidate>& candidates) const
    {
        double lo = 0.0;
        double hi = 0.0;
        return valueCandidates(candidates, lo, hi);
    }
    // The learned strategy's choice where some candidates only missed the goal with the
    // current features and some did not (see above); empty otherwise.
    // `known`: the file has values for the current state.
    std::optional<Candidate> passOverFailures(const std::vector<Candidate>& candidates, double lo, double hi,
                                              double maxUpper, bool known);
    // The learned strategy's choice where, in a state the file knows, the file's failure value
    // says that every valued candidate fails and some candidate has no value (see above);
    // empty otherwise.
    std::optional<Candidate> tryUntried(const std::vector<Candidate>& candidates, double maxUpper);
    // The candidates into `weighted` with the values the learned strategy had: the tree's, NaN
    // where it has none.
    void valueAsLearned(const std::vector<Candidate>& candidates);
    bool isChoice(const Candidate& candidate, double target) const;

    SimpleTree tree;
    std::unordered_map<const Edge*, std::uint64_t> actionIndex;
    // Scratch buffer of `valueAsLearned`.
    std::vector<Candidate> weighted;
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
