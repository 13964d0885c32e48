#ifndef VASKEL_LEARNING_TRAINING_TRAINER_H
#define VASKEL_LEARNING_TRAINING_TRAINER_H

// Trainers turn simulated runs into training data for a learned strategy.
//
// While the learning loop simulates the game, a trainer watches the decisions of the strategy
// that drives the run (`acting`) and is attached to the run as its trace recorder. A step
// (`TrainingStep`) is the learner's feature values and the objective's value in the state
// where the strategy decided (a choice among two or more candidates), with the action
// decided; it is committed when the decision is acted on: a move when its transition fires,
// a wait when the delay or the move that follows it comes. A decision overtaken by the
// opponent's move before it is acted on lapses. A wait decided again with the features of the
// wait under way continues it (no new step). A controllable move that ends a wait without
// a decision (the only candidate left once the wait is over) is a step of its own, in the
// state where it fires. For learners that weigh an action by how often good runs chose it
// (`countsChoices`: the clouds), a move that ends the wait under way where waiting could not
// go on (it was no candidate there), with the wait's features, comes after the wait held to
// its end: a step of the wait there, then the move's. (Counted alone, the move would weigh as
// much as the wait wherever the two share their features, and a tie goes to the move: the
// wait would never be learned there, however much better the runs that waited did. Learners
// of values see the wait's worth in the value of what follows it.) When the run reaches the goal the steps are valued by what the
// objective grew from each step to the end of the run and handed on; when it fails they are
// dropped (the reinforcement learners hear of the failure once). `train` ends an iteration.
//
// Two families:
// - `SMCTrainer` (the external plug-in, Q-learning and model learning) hands every step to
//   the learner as a sample: online as the run goes on, and again backwards from the last
//   step when the run reaches the goal. It also steers the learner's exploration: after each
//   goal run the learner's decision limit follows the ramp of `decisionLimitFor`.
// - `FilterTrainer<F>` (the clouds) offers the steps of good runs to one run filter per state
//   key; at the end of an iteration every filter selects and the learner's cloud of that key
//   learns from it. The splitting variants grow the split clouds instead (split_pass.h).
//
// Feature values are interned by content, so the steps and filter decisions of one state share
// one array; evaluating a feature allocates only for a value vector not seen before.
//
// Ownership: a trainer owns its steps, interning set and filters; it shares the learner, the
// acting strategy and the objective; the options record is the caller's and outlives it.
// One thread.

#include "learning/abstract_learning_strategy.h"
#include "learning/feature_values.h"
#include "learning/filters/heap_filter.h"
#include "learning/filters/split_filter.h"
#include "learning/filters/sweep_filter.h"
#include "simulator/concrete_trace.h"
#include "verifier/learning_options.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class Edge;
class Expression;

// One recorded decision of a run.
struct TrainingStep
{
    FeatureValues stateValues;
    FeatureValues pointValues;  // the terminal key when the trainer records no point values
    double costSoFar = 0.0;     // the objective in the state of the decision
    const Edge* chosen = nullptr;  // canonical action decided; null for waiting
    const Edge* taken = nullptr;   // canonical action of the transition taken (SMCTrainer only)
};

// The decision limit after a goal run of the learner itself: in doubles, lo = budget x
// "random-search-limit" and hi = budget x "deterministic-search-limit"; an index below lo gives
// 0 (every decision drawn at random), above hi 2^64 - 1 (none); in between the ramp
// meanDecisions x (index - lo) / (hi - lo), and 0 when lo = hi (the ramp has no width).
std::uint64_t decisionLimitFor(double meanDecisions, std::uint64_t budget, std::uint64_t index,
                               const LearningOptions& options);

class Trainer : public AbstractTraceRecorder, public DecisionWatcher
{
public:
    // Stops watching the acting strategy.
    ~Trainer() override;

    // A pending decision to wait is acted on.
    void addDelay(const ConcreteState& state, double delay) override;
    // Commits the pending decision the transition acts on (or the move that ends a wait); a
    // decided move overtaken by a transition the trainer does not record lapses.
    void addTransition(const Edge* const* edges, const ConcreteState& state) override;
    // The acting strategy decided in the state: the step is taken here and waits to be acted on.
    void decisionMade(ConcreteState& state, const Candidate& choice, bool mayWait) override;

    // The end of a learning iteration that had good runs.
    virtual void train() = 0;
    // Forgets everything learned: the learner's `forget`, then the trainer's own tables.
    virtual void reset() { learnerPtr->forget(); }
    // A run is about to start from the state.
    virtual void beginRun(const ConcreteState& start, std::uint64_t goalRunsInBatch, std::uint64_t totalRuns) = 0;
    // The run reached the goal with the objective at `finalValue`; `budget` is the number of
    // good runs the loop may still collect and `index` the goal runs since the last reset.
    virtual void goalReached(const ConcreteState& finalState, std::uint64_t budget, std::uint64_t index,
                             double finalValue) = 0;
    // The run ended without reaching the goal.
    virtual void runFailed() = 0;

    // Replaces the strategy being trained.
    void setLearner(std::shared_ptr<AbstractLearningStrategy> strategy);
    const std::shared_ptr<AbstractLearningStrategy>& learner() const noexcept { return learnerPtr; }
    // The strategy that drives the runs from now on (none: null); the trainer watches its
    // decisions, and no longer those of the one before.
    void setActing(std::shared_ptr<AbstractLearningStrategy> strategy);
    void setObjective(std::shared_ptr<Expression> expression) { objective = std::move(expression); }
    // The learner's sampling mode (nothing without a learner).
    void setSamplingMode(bool sampling);

protected:
    // The learner was replaced: what mirrors the old one is dropped.
    virtual void learnerReplaced() {}
    // The values of the expressions in the state, interned.
    FeatureValues internedFeatures(ConcreteState& state, const ExpressionList& expressions);
    double objectiveIn(ConcreteState& state) const;
    // A run starts: nothing is pending.
    void startRun() noexcept
    {
        pending.reset();
        waitUnanswered = false;
    }

    // The step of a decision of `chosen` (a canonical action) in the state: features and
    // the objective as the trainer records them.
    virtual TrainingStep stepAt(ConcreteState& state, const Edge* chosen) = 0;
    // A transition whose decision the trainer records.
    virtual bool recordsTransition(const Edge* const* edges) const = 0;
    // Appends a step acted on to the run's steps.
    virtual void commit(TrainingStep step) = 0;
    // Whether the learner weighs an action by how often good runs chose it (not by a value).
    virtual bool countsChoices() const { return false; }
    // Tells the learner how the run of these steps ended, for each decision in it.
    void noteOutcomes(const std::vector<TrainingStep>& runSteps, bool reached);

    std::shared_ptr<AbstractLearningStrategy> learnerPtr;
    std::shared_ptr<AbstractLearningStrategy> acting;
    std::shared_ptr<Expression> objective;
    std::unordered_set<FeatureValues, FeatureValuesHash> internedValues;

private:
    // Commits the pending decision with the action taken.
    void commitPending(const Edge* taken);

    std::vector<double> scratch;
    // The decision made and not yet acted on, and whether waiting was a candidate there.
    std::optional<TrainingStep> pending;
    bool pendingMayWait = false;
    // The latest step committed is a wait that no controllable move has ended yet; its
    // features.
    bool waitUnanswered = false;
    FeatureValues waitState;
    FeatureValues waitPoint;
};

class SMCTrainer final : public Trainer
{
public:
    explicit SMCTrainer(const LearningOptions& options);

    void train() override;
    void reset() override;
    void beginRun(const ConcreteState&, std::uint64_t, std::uint64_t) override
    {
        startRun();
        steps.clear();
    }
    void goalReached(const ConcreteState& finalState, std::uint64_t budget, std::uint64_t index,
                     double finalValue) override;
    void runFailed() override;

    const std::vector<TrainingStep>& getSteps() const noexcept { return steps; }
    double getIndifference() const noexcept { return indifference; }
    double getMeanDecisions() const noexcept { return meanDecisions; }

protected:
    TrainingStep stepAt(ConcreteState& state, const Edge* chosen) override;
    // Transitions whose first edge is controllable.
    bool recordsTransition(const Edge* const* edges) const override;
    // The step before it learns online from the new one.
    void commit(TrainingStep step) override;

private:
    void updateIndifference(const TrainingStep& last, double finalValue);

    const LearningOptions* options;
    std::vector<TrainingStep> steps;
    double indifference = 0.0;
    double indifferenceCount = 0.0;
    double meanDecisions = 0.0;
    double meanDecisionsCount = 0.0;
};

// F = HeapFilter, SweepFilter, SplitFilter<HeapFilter> or SplitFilter<SweepFilter>.
template <typename F>
class FilterTrainer final : public Trainer
{
public:
    using FilterMap = std::unordered_map<FeatureValues, F, FeatureValuesHash>;
    static constexpr bool splitting =
        std::is_same_v<F, SplitFilter<HeapFilter>> || std::is_same_v<F, SplitFilter<SweepFilter>>;

    FilterTrainer(const LearningOptions& options, bool minimize, bool recordPoints);
    // Plain filters: every filter selects, the learner learns from it, the filters are
    // dropped. Splitting: the split training pass; the filter trees stay.
    void train() override;
    void reset() override;
    void beginRun(const ConcreteState&, std::uint64_t, std::uint64_t) override { startRun(); }
    // Offers every step, last first, with the cost the objective grew from the step to the
    // end of the run (the final value itself under the global heap filter, "filter" 2).
    void goalReached(const ConcreteState& finalState, std::uint64_t budget, std::uint64_t index,
                     double finalValue) override;
    void runFailed() override { steps.clear(); }

    const std::deque<TrainingStep>& getSteps() const noexcept { return steps; }
    FilterMap& getFilters() noexcept { return filters; }

protected:
    TrainingStep stepAt(ConcreteState& state, const Edge* chosen) override;
    // Transitions whose edges are all controllable.
    bool recordsTransition(const Edge* const* edges) const override;
    void commit(TrainingStep step) override { steps.push_back(std::move(step)); }
    // The clouds weigh an action by how often the good runs kept chose it.
    bool countsChoices() const override { return true; }
    // The split filter trees mirror the learner's split clouds and point into them: a new
    // learner starts them afresh.
    void learnerReplaced() override;

private:
    const LearningOptions* options;
    bool minimize;
    bool recordPoints;
    FilterMap filters;
    std::deque<TrainingStep> steps;
};

// The trainer of a learning method: methods 0, 2, 3 a filter trainer over a sweep filter
// ("filter" 1) or a heap filter (any other), method 1 the same over split filters, any other
// method an SMCTrainer. Method 3 records no point values.
std::shared_ptr<Trainer> makeTrainer(const LearningOptions& options, bool minimize);

#endif
