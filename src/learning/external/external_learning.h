#ifndef VASKEL_LEARNING_EXTERNAL_EXTERNAL_LEARNING_H
#define VASKEL_LEARNING_EXTERNAL_EXTERNAL_LEARNING_H

// `ExternalLearning`: the learned strategy of learning method -1, whose learning is done by a
// plug-in library (external_learner_api.h). At construction it loads the library named by
// VASKEL_EXTERNAL_LEARNER_LIBRARY (never closed) and looks up the entry points; the trainer
// feeds the plug-in the steps of the runs, the plug-in predicts a value per action, and the
// base's greedy and random choice turn the values into decisions.
//
// The plug-in's learner is allocated lazily (the first decision among two or more
// candidates, or the first sample) and released by `forget` and the destructor; `copy`
// clones it. Actions are numbered as in the strategy JSON (edges 0 to n - 1, WAIT n).
//
// Errors at construction throw Bug: "No external library for learning provided" (variable
// unset), "Could not load library for external learning '<path>'", or one line per missing
// entry point, "Could not find '<symbol>' in '<path>'" (the message is kept whole).

#include "learning/abstract_learning_strategy.h"
#include "learning/external/external_learner_api.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

class ExternalLearning final : public AbstractLearningStrategy
{
public:
    ExternalLearning(System* system, std::shared_ptr<StrategyInterface> under, bool minimize);
    ~ExternalLearning() override;

    // Exchanges the learners with another ExternalLearning; Bug "Invalid strategy type" (and
    // nothing changes) for any other.
    void swap(AbstractLearningStrategy& other) override;
    void forget() override;
    std::unique_ptr<AbstractLearningStrategy> copy() const override;
    bool addSample(const FeatureValues& state, const FeatureValues& nextState, const FeatureValues& point,
                   const FeatureValues& nextPoint, const Edge* chosen, double ignored, double cost,
                   double indifference, const Edge* taken, const LearningOptions& options) override;
    bool addOnlineSample(const FeatureValues& state, const FeatureValues& nextState, const FeatureValues& point,
                         const FeatureValues& nextPoint, const Edge* chosen, double ignored, double cost,
                         double indifference, const Edge* taken, const LearningOptions& options) override;
    // The end of a batch: the plug-in's flush.
    void updateDistribution() override;
    void updateDistribution(const FeatureValues&, FilterBase&) override {}
    // Greedily (`choices`) while sampling or below the decision limit, else drawn by the
    // predicted values; allocates the plug-in's learner.
    Candidate evaluateActions(std::vector<Candidate>& candidates, ConcreteState& state, double maxUpper) override;
    // The plug-in's text and a newline; a plug-in without text leaves the stream failed.
    void printRegressors(std::ostream& out, learning_json::ActionIndices& actionIndices) override;

    bool hasLearner() const noexcept { return handle != nullptr; }
    // The plug-in's number of the action (null: WAIT); edges it does not know get 0.
    std::uint64_t actionNumber(const Edge* edge);

protected:
    // The predicted values, where the plug-in has a learner (a symbolic query allocates none).
    bool learnedValues(std::vector<Candidate>& candidates) override;
    // The predictions are weights already.
    void greedyWeigh(std::vector<Candidate>&) override {}
    Ties greedyTies() const override { return samplingMode ? Ties::first : Ties::drawn; }

private:
    struct EntryPoints
    {
        vaskel_external_learner_alloc_t alloc = nullptr;
        vaskel_external_learner_dealloc_t dealloc = nullptr;
        vaskel_external_learner_sample_t sampleHandler = nullptr;
        vaskel_external_learner_sample_t onlineSampleHandler = nullptr;
        vaskel_external_learner_clone_t clone = nullptr;
        vaskel_external_learner_print_t print = nullptr;
        vaskel_external_learner_predict_t predict = nullptr;
        vaskel_external_learner_flush_t flush = nullptr;
    };

    ExternalLearning(const ExternalLearning& other);
    void* learnerAt(const FeatureValues&, const std::type_info&) override;
    // Allocates the plug-in's learner when there is none, numbering the actions.
    void ensureLearner();
    bool sample(vaskel_external_learner_sample_t handler, const FeatureValues& state, const FeatureValues& nextState,
                const FeatureValues& point, const FeatureValues& nextPoint, const Edge* chosen, double cost);
    double predicted(std::uint64_t action);

    void* handle = nullptr;
    std::unordered_map<const Edge*, std::uint64_t> actionIndex;
    EntryPoints entry;
};

#endif
