#ifndef VASKEL_LEARNING_LOOP_MOLV_SMC_H
#define VASKEL_LEARNING_LOOP_MOLV_SMC_H

// `MolvSMC`: the stage that answers learning queries (minE, maxE, minPr, maxPr; property types
// 34 to 37). It learns a strategy for a stochastic game by repeated simulation: batches of
// runs are simulated under the strategy being learned, the runs that reach the goal are
// handed to a trainer (training/trainer.h) that updates the strategy, each updated strategy is
// evaluated by further runs, the best one seen is kept, and learning restarts when it stops
// improving. At the end the best strategy goes into the model checker's strategy slot, a
// statistics text into the query's message, and the verdict (a strategy was learned) to the
// downstream sink. It writes nothing to the standard streams.
//
// Like the statistical checkers it is a pipeline stage over the initial concrete state with a
// bool result, used once: the game checker creates it with `newMolvSMC`, connects a sink,
// sets the keys (SYSTEM before JOB), calls init, puts the initial state, calls done and
// deletes it. Keys: SYSTEM a System*, SILENT a bool*, JOB an AbstractJob* (the query, read at
// once: goal, bound, objective, features), FEEDBACK a std::string* (the message), STRATEGY a
// StrategyInterface* to imitate (null: none; anything but a learned strategy is refused with
// Bug "Imitation strategy type not supported"), STOP anything. Other keys are ignored.
//
// Entries of the query's expression list, k = 1 when the runs are bounded by a clock of the
// query, else 0: 1 the goal; 2 the bound clock (k = 1); 2 + k the objective (a constant, or
// no entry, stands for global time); 4 + k and 5 + k the source lists of state and point
// features; from 6 + k one compiled entry per listed feature. Without both lists the features
// are chosen from the model: every process's location and every visible integer variable
// (state features), every clock but the reference clock and the global time clock, and every
// double variable (point features).
//
// minPr and maxPr (the goal itself as the price) learn the probability of reaching the goal:
// every run, whether it reaches the goal or not, is a valued run worth 1 or 0, so a batch
// ends after "good-runs" runs and an evaluation scores the share of runs that reached the
// goal. minE and maxE value only the runs that reach the goal, by the objective there.
//
// Runs are played by the statistical run loop under an `ObjectiveObserver`; the trainer
// listens as the run's recorder during training and not during evaluation. Everything random
// (the simulator, the strategies' draws, the start states) comes from generators seeded by the
// process-wide seed counter, so a learning query is reproducible under a seed.
//
// Failures: a model failure in any run ends the learning at once with the simulator's message
// as feedback, no strategy handed over and the verdict false. STOP ends the learning at the
// next check and hands over the best strategy found so far. Learning that ends without a
// strategy otherwise (no evaluated strategy reached the goal) says why after the statistics.
//
// The options record and the strategy slot are the caller's and outlive the stage; the
// stage shares the job, the strategies and the expressions.

#include "learning/abstract_learning_strategy.h"
#include "learning/loop/objective_observer.h"
#include "learning/training/trainer.h"
#include "pipeline/pipeline.h"
#include "simulator/trace_generator.h"
#include "verifier/learning_options.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AbstractJob;

// How well a strategy did in one evaluation: the valued runs (those that reached the goal;
// every run for a probability) and the mean objective over them (0 without any; negated when
// maximising).
struct EvaluationResult
{
    std::uint64_t goalRuns = 0;
    double score = 0.0;

    // More goal runs, or as many with a strictly lower score; a NaN score never wins.
    bool betterThan(const EvaluationResult& other) const noexcept;
};

// The query's message after learning: "(" runs " runs)\n" and the resets, the iterations of
// the last reset and the 1-based iteration at which the best strategy was found (0 when none
// was found).
std::string learningStatisticsText(std::uint64_t runs, std::uint64_t resets, std::uint64_t iterationsInReset,
                                   std::uint64_t iterationNumber);

// Why learning that ran to its end produced no strategy, as a line of the query's message:
// no iteration ran, no training run reached the goal, or no strategy trained on the runs that
// did reached the goal in its evaluation runs.
std::string noStrategyText(std::uint64_t iterations, std::uint64_t trainingRuns, std::uint64_t trainingGoalRuns,
                           std::uint64_t evaluationRuns);

class MolvSMC final : public pipeline::CompoundFilter<ConcreteState, bool>
{
public:
    MolvSMC(const LearningOptions& options, const SimulationParameters& simulation,
            std::shared_ptr<StrategyInterface>* strategyOut, std::shared_ptr<StrategyInterface> under);
    ~MolvSMC() override;

    void setProperty(const char* key, const void* value) override;
    // Makes the trainer and the learned strategy of the learning method.
    void init() override;
    // Learns from the state; the verdict goes downstream and is returned.
    bool put(ConcreteState* initial) override;

    const ExpressionList& getStateVars() const noexcept { return stateVarExprs; }
    const ExpressionList& getPointVars() const noexcept { return pointVarExprs; }
    const NameList& getStateVarNames() const noexcept { return stateVarNames; }
    const NameList& getPointVarNames() const noexcept { return pointVarNames; }
    const std::shared_ptr<Expression>& getObjective() const noexcept { return objective; }
    const std::shared_ptr<Trainer>& getTrainer() const noexcept { return trainer; }
    std::uint64_t getRunsSimulated() const noexcept { return runsSimulated; }
    const EvaluationResult& getBestResult() const noexcept { return bestResult; }

private:
    // The iteration counters at the moment the best strategy was found.
    struct AtBest
    {
        std::uint64_t resets = 0;
        std::uint64_t iterationsInReset = 0;
        std::uint64_t iteration = 0;
    };
    // Where learning stands within the current reset.
    struct ResetProgress
    {
        EvaluationResult best{0, std::numeric_limits<double>::infinity()};
        std::uint64_t noImprovement = 0;
    };

    void readQuery(AbstractJob& query);
    void readFeatures(AbstractJob& query, std::size_t k);
    void chooseModelFeatures();

    bool learn(const std::vector<const ConcreteState*>& starts);
    std::uint64_t trainBatch(const std::vector<const ConcreteState*>& starts);
    EvaluationResult evaluate(const std::shared_ptr<AbstractLearningStrategy>& strategy,
                              const std::vector<const ConcreteState*>& starts);
    void resetLearning(ResetProgress& progress);
    void switchFromImitation(const std::shared_ptr<AbstractLearningStrategy>& best, ResetProgress& progress);
    const ConcreteState& drawStart(const std::vector<const ConcreteState*>& starts);
    // One run from the state; the outcome is read from the observer and the simulator.
    void simulate(const ConcreteState& start);
    // Whether the last run counts for learning and evaluation, and what it is worth.
    bool valuedRun() const;
    double runValue() const;
    // The simulator failed: its message becomes the feedback.
    void noteFailure();
    bool emit(bool verdict);

    std::shared_ptr<Expression> boundClock;
    std::shared_ptr<Trainer> trainer;
    std::shared_ptr<Expression> goal;
    System* system = nullptr;
    bool silent = true;
    bool timeBounded = true;
    bool stopped = false;
    std::int32_t boundValue = 0;
    std::shared_ptr<AbstractJob> job;
    std::string* feedback = nullptr;
    std::int64_t runsLeft = 0;
    const LearningOptions* options;
    SimulationParameters simulationParameters;
    std::uint64_t iteration = 0;
    std::uint64_t resets = 0;
    std::uint64_t iterationsInReset = 0;
    std::uint64_t runsSimulated = 0;
    std::uint64_t goalRunsSinceReset = 0;
    // Over the whole learning: training runs, those that reached the goal, evaluation runs.
    std::uint64_t trainingRuns = 0;
    std::uint64_t trainingGoalRuns = 0;
    std::uint64_t evaluationRuns = 0;
    std::shared_ptr<Expression> objective;
    std::unique_ptr<TraceGenerator> simulator;
    std::unique_ptr<ObjectiveObserver> observer;
    RandomGenerator random;
    EvaluationResult bestResult;
    std::int32_t propertyType = 0;
    // minPr or maxPr: the objective is the probability of reaching the goal.
    bool probabilityObjective = false;
    ExpressionList stateVarExprs;
    ExpressionList pointVarExprs;
    NameList stateVarNames;
    NameList pointVarNames;
    std::shared_ptr<AbstractLearningStrategy> imitation;
    std::shared_ptr<AbstractLearningStrategy> restart;
    std::shared_ptr<StrategyInterface> under;
    std::shared_ptr<StrategyInterface>* strategyOut;
};

// A new learning stage, owned by the caller: silent, time-bounded, every counter 0. `options`
// and the slot must outlive it; the slot receives the learned strategy (the caller empties it
// before). `under` may be empty.
MolvSMC* newMolvSMC(const LearningOptions& options, const SimulationParameters& simulation,
                    std::shared_ptr<StrategyInterface>* strategyOut, std::shared_ptr<StrategyInterface> under);

#endif
