#ifndef VASKEL_LEARNING_LEARNING_STRATEGY_H
#define VASKEL_LEARNING_LEARNING_STRATEGY_H

// `LearningStrategy<T>`: the learned strategy of learning methods 0 to 5. A table maps the
// values of the state features (`stateVars`) to one learner of type T, which values the
// candidate actions of a state from the point features (`pointVars`).
//
// Learners, by learning method:
// - clouds (0 `CovarianceCloud`, 1 `SplitCloud`, 2 `LogisticRegressionCloud`, 3 `NaiveCloud`)
//   learn per batch from the decisions a run filter kept (`updateDistribution` with a key;
//   the split cloud through the split training pass, which reaches it with `elementAt`);
// - reinforcement learners (4 `ostrel::QLearning<ostrel::SimpleRegressor>` without point
//   features, `ostrel::QLearning<ostrel::RefinementTree>` with them; 5
//   `ostrel::SimpleMLearning`, `ostrel::MLearning`) learn sample by sample (`addSample`).
//
// The table (`learnerIndex`) is ordered by key value, so the strategy JSON and every walk over
// it are deterministic. The terminal key (no values) always maps to learner 0; a new key gets
// the next index, and learners are appended until the index is valid. Lookups on the decision
// path (`evaluateActions`, `restrictToAction`) never insert and never allocate in a known
// state; keys share the trainers' arrays.
//
// Values are "greater is better" for the selection of the base. The clouds' weights already
// are; their candidates are preset to -infinity so that an action a cloud does not know never
// outweighs the known ones, whatever the objective. The reinforcement learners' values are
// costs or rewards and are turned into weights by the confidence weighting, which folds the
// objective in.

#include "learning/abstract_learning_strategy.h"
#include "learning/clouds/covariance_cloud.h"
#include "learning/clouds/logistic_regression_cloud.h"
#include "learning/clouds/naive_cloud.h"
#include "learning/clouds/split_cloud.h"
#include "learning/ostrel/model_learning.h"
#include "learning/ostrel/propts.h"
#include "learning/ostrel/q_learning.h"
#include "learning/ostrel/refinement_tree.h"
#include "verifier/learning_options.h"

#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T>
inline constexpr bool isCloud = std::is_same_v<T, NaiveCloud> || std::is_same_v<T, SplitCloud> ||
                                std::is_same_v<T, CovarianceCloud> || std::is_same_v<T, LogisticRegressionCloud>;

// The reinforcement learners' parameters: the learning options from "--qlearning-alpha" on.
ostrel::propts_t learnerParameters(const LearningOptions& options);

template <typename T>
class LearningStrategy final : public AbstractLearningStrategy
{
public:
    using LearnerIndex = std::map<FeatureValues, std::uint64_t, FeatureValuesOrder>;

    // One default learner, the terminal key mapped to it.
    LearningStrategy(System* system, std::shared_ptr<StrategyInterface> under, bool minimize);
    // The base copied as a copy (new generator, fresh buffers and counters), the table's keys
    // shared, the learners copied one by one, `knownStateDecisions` copied.
    LearningStrategy(const LearningStrategy& other);

    // Also exchanges the tables with a strategy over the same learner type; Bug "Invalid
    // strategy type" (and nothing changes) for any other.
    void swap(AbstractLearningStrategy& other) override;
    // Back to one default learner and the terminal key; `knownStateDecisions` stays.
    void forget() override;
    std::unique_ptr<AbstractLearningStrategy> copy() const override;
    // Reinforcement learners learn one step (Q-learning or model learning); clouds ignore it.
    bool addSample(const FeatureValues& state, const FeatureValues& nextState, const FeatureValues& point,
                   const FeatureValues& nextPoint, const Edge* chosen, double ignored, double cost,
                   double indifference, const Edge* taken, const LearningOptions& options) override;
    // Nothing, for every learner.
    bool addOnlineSample(const FeatureValues&, const FeatureValues&, const FeatureValues&, const FeatureValues&,
                         const Edge*, double, double, double, const Edge*, const LearningOptions&) override
    {
        return false;
    }
    // Reinforcement learners: `knownStateDecisions` back to 0. Clouds: nothing.
    void updateDistribution() override;
    // The naive, covariance and logistic clouds update the key's cloud from the filter; the
    // split cloud and the reinforcement learners do nothing.
    void updateDistribution(const FeatureValues& key, FilterBase& filter) override;
    // Chooses among the candidates: greedily (`choices`) while sampling or below the decision
    // limit; otherwise exploring: in a state never seen the clouds draw uniformly (waiting
    // included) and the other learners as in any state never seen; else by a draw weighted by
    // the learner's values, an untried action first where every valued one fails
    // (`tryBeforeKnownFailure`).
    Candidate evaluateActions(std::vector<Candidate>& candidates, ConcreteState& state, double maxUpper) override;
    void printRegressors(std::ostream& out, learning_json::ActionIndices& actionIndices) override;
    // The clouds' values are weights: they never read the failure value.
    bool choosesByFailureValue() const override { return !isCloud<T>; }

    // The learner of the key, created when the key is new.
    T& learnerFor(const FeatureValues& key);
    const LearnerIndex& getLearnerIndex() const noexcept { return learnerIndex; }
    const std::vector<T>& getLearners() const noexcept { return learners; }
    std::uint64_t getKnownStateDecisions() const noexcept { return knownStateDecisions; }

protected:
    // Known states: the learner's values (clouds: their weights, -infinity for an action they
    // do not know; the others: NaN for none).
    bool learnedValues(std::vector<Candidate>& candidates) override;
    // Clouds: their weighting (an unknown action 0 while sampling); the others: the confidence
    // weighting, which while sampling is the base's `greedyWeights`.
    void greedyWeigh(std::vector<Candidate>& candidates) override;
    // While sampling, the order of the candidates (as a loaded strategy breaks ties); else drawn.
    Ties greedyTies() const override { return samplingMode ? Ties::first : Ties::drawn; }

private:
    void* learnerAt(const FeatureValues& key, const std::type_info& learnerType) override;
    // The key's index, inserted (with learners appended) when new.
    std::uint64_t indexOf(const FeatureValues& key);
    // The key's learner, or null; never inserts.
    T* find(const FeatureValues& key);
    // Presets every candidate's value, asks learner `learner` and weighs the candidates;
    // returns the total weight.
    double valueCandidates(T& learner, std::vector<Candidate>& candidates, bool sampling);
    // The library learners' value query: (least, greatest) of the values written.
    std::pair<double, double> lookupValues(const T& learner, std::vector<Candidate>& candidates) const;
    double confidenceWeighting(std::vector<Candidate>& candidates, double lo, double hi, bool sampling) const;
    void learnStep(std::uint64_t from, std::uint64_t to, const FeatureValues& point, const FeatureValues& nextPoint,
                   const Edge* chosen, double cost, double indifference, const LearningOptions& options);
    void printBody(std::ostream& out, const T& learner, learning_json::ActionIndices& actionIndices) const;

    LearnerIndex learnerIndex;
    std::vector<T> learners;
    std::uint64_t knownStateDecisions = 0;
};

#endif
