/*
 * Learns a strategy by alternating batches of training runs with evaluations, and publishes the
 * best one evaluated. The query is unpacked when JOB is set, init builds the trainer and a
 * strategy from what was read, and put copies the initial state and enters the learning loop.
 * SYSTEM, JOB, init and put must come in this order, since each step reads fields filled by the
 * one before. Training and evaluation share one simulator and one observer; the strategy and the
 * recorder set on them before a run decide which kind of run it is. Scores are kept so that lower
 * is better, whichever way the query optimises.
 */
#include "learning/loop/molv_smc.h"

#include "base/exceptions.h"
#include "learning/strategy_factory.h"
#include "model/expressions/variable.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "smc/checkers/run_loop.h"
#include "verifier/abstract_job.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <sstream>

// Reaching the goal more often outranks the score: 20 goal runs at score 9 beat 19 at score 1, and
// only at equal counts does the lower score decide. Equal results are not better, so the earlier
// strategy stays.
bool EvaluationResult::betterThan(const EvaluationResult& other) const noexcept
{
    // Tested first, because otherwise a NaN score with more goal runs would win by the count
    // alone.
    if (std::isnan(score))
        return false;
    if (goalRuns != other.goalRuns)
        return goalRuns > other.goalRuns;
    return score < other.score;
}

std::string learningStatisticsText(std::uint64_t runs, std::uint64_t resets, std::uint64_t iterationsInReset,
                                   std::uint64_t iterationNumber)
{
    std::ostringstream text;
    text << '(' << runs << " runs)\n"
         << "Learning statistics for best strategy: \n"
         << "\tNumber of resets: " << resets << '\n'
         << "\tNumber of iterations in last reset: " << iterationsInReset << '\n'
         << "\tNumber of iterations in total: " << iterationNumber << "\n\n";
    return text.str();
}

// The cases go from the earliest cause to the latest, so each message may assume that the ones
// before it do not apply. The caller passes the configured maximum as `iterations`, so 0 means the
// learning loop was never entered.
std::string noStrategyText(std::uint64_t iterations, std::uint64_t trainingRuns, std::uint64_t trainingGoalRuns,
                           std::uint64_t evaluationRuns)
{
    std::ostringstream text;
    text << "No strategy learned: ";
    if (iterations == 0)
        text << "no learning iteration ran.\n";
    else if (trainingGoalRuns == 0)
        text << "none of the " << trainingRuns << " training runs reached the goal.\n";
    else
        text << "the strategies trained on the " << trainingGoalRuns
             << " training runs that reached the goal reached it in none of their " << evaluationRuns
             << " evaluation runs.\n";
    return text.str();
}

// The options are kept by address and read throughout learning, while the simulation parameters
// are copied.
MolvSMC::MolvSMC(const LearningOptions& options, const SimulationParameters& simulation,
                 std::shared_ptr<StrategyInterface>* strategyOut, std::shared_ptr<StrategyInterface> under)
    : options(&options), simulationParameters(simulation), under(std::move(under)), strategyOut(strategyOut)
{}

MolvSMC::~MolvSMC() = default;

MolvSMC* newMolvSMC(const LearningOptions& options, const SimulationParameters& simulation,
                    std::shared_ptr<StrategyInterface>* strategyOut, std::shared_ptr<StrategyInterface> under)
{
    return new MolvSMC(options, simulation, strategyOut, std::move(under));
}

// --- Configuration ---------------------------------------------------------------------------

void MolvSMC::setProperty(const char* key, const void* value)
{
    namespace key_ = pipeline::key;
    if (key == key_::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == key_::SILENT) {
        silent = *static_cast<const bool*>(value);
    } else if (key == key_::JOB) {
        auto* query = static_cast<AbstractJob*>(const_cast<void*>(value));
        // Takes shared ownership of the query, which therefore must already be held by a
        // shared_ptr.
        job = query->shared_from_this();
        readQuery(*query);
    } else if (key == key_::STOP) {
        // The flag is never cleared, so a stop set before learning starts also holds. The loops
        // test it between runs; the simulator, which exists only once learn has begun, gets its
        // own flag for the run in progress.
        stopped = true;
        if (simulator != nullptr)
            simulator->stopRequested = true;
    } else if (key == key_::FEEDBACK) {
        feedback = static_cast<std::string*>(const_cast<void*>(value));
    } else if (key == key_::STRATEGY && value != nullptr) {
        auto* given = static_cast<StrategyInterface*>(const_cast<void*>(value));
        // A strategy already held by a shared_ptr is shared. Otherwise the aliasing constructor
        // with an empty owner gives a pointer that deletes nothing, and the caller has to keep the
        // strategy alive during learning.
        std::shared_ptr<StrategyInterface> shared = given->weak_from_this().lock();
        if (!shared)
            shared = std::shared_ptr<StrategyInterface>(std::shared_ptr<void>(), given);
        imitation = std::dynamic_pointer_cast<AbstractLearningStrategy>(shared);
        if (!imitation)
            throw Bug("Imitation strategy type not supported");
    }
    CompoundFilter::setProperty(key, value);
}

namespace {

// Entry `i` of the query is the goal (entry 1) itself, not an expression written like it.
bool isGoalItself(const AbstractJob& query, std::size_t i)
{
    if (i >= query.expressionCount())
        return false;
    // An empty goal source matches nothing, so two absent expressions are not taken for a
    // probability query.
    const TIRNA::expression_t goalSource = query.getSourceExpression(1);
    return !goalSource.empty() && query.getSourceExpression(i) == goalSource;
}

}  // namespace

void MolvSMC::readQuery(AbstractJob& query)
{
    assert(system != nullptr && "SYSTEM comes before JOB");
    // The bound clock, when present, takes entry 2 and shifts all later entries by one: the
    // objective is entry 2 without it and entry 3 with it.
    const std::size_t k = query.boundKind > 1 ? 1 : 0;
    goal = query.getExpression(1);
    boundValue = query.boundValue;
    propertyType = static_cast<std::int32_t>(query.property.type);
    timeBounded = query.boundKind > 0;
    if (k == 1)
        boundClock = query.getExpression(2);
    objective = query.getExpression(2 + k);
    // minPr and maxPr are written with the goal itself as the price: the objective is then
    // whether a run reaches the goal, and every run is worth its 1 or 0.
    probabilityObjective = isGoalItself(query, 2 + k);
    // A constant price would make all goal runs equal, so global time replaces it. The probability
    // case is decided first, so a goal that is itself constant stays the objective. A clock is
    // kept even if it reports itself constant.
    if (!probabilityObjective && objective->isConstant() && dynamic_cast<ClockVariable*>(objective.get()) == nullptr)
        objective = system->getVariableHandle(system->getClockVariable(system->timeClockIndex)->getIndex());
    readFeatures(query, k);
}

// The two source lists only give the sizes s and p; the compiled features follow as one flat
// sequence, state features first. With k = 0, s = 2 and p = 1, entries 6 and 7 become state
// features and entry 8 a point feature.
void MolvSMC::readFeatures(AbstractJob& query, std::size_t k)
{
    const std::size_t stateList = 4 + k;
    const std::size_t pointList = 5 + k;
    const auto isList = [&query](std::size_t i) {
        return i < query.expressionCount() && query.getSourceExpression(i).getType().is(TIRNA::LIST);
    };
    // One list alone is not enough: if either is missing, both kinds of feature come from the
    // model.
    if (!isList(stateList) || !isList(pointList)) {
        chooseModelFeatures();
        return;
    }
    const std::size_t s = query.getSourceExpression(stateList).getSize();
    const std::size_t p = query.getSourceExpression(pointList).getSize();
    for (std::size_t i = 0; i < s + p; ++i) {
        const std::size_t entry = 6 + k + i;
        // Stops at the last compiled entry if the lists announce more. Expression and name are
        // appended together, so the two vectors stay parallel by index.
        if (entry >= query.expressionCount())
            break;
        (i < s ? stateVarExprs : pointVarExprs).push_back(query.getExpression(entry));
        (i < s ? stateVarNames : pointVarNames).push_back(query.getSourceExpression(entry).toString(false));
    }
}

// Discrete values become state features, clocks and doubles point features. Each expression is
// pushed with its name, keeping the order that learn later passes to the learner.
void MolvSMC::chooseModelFeatures()
{
    for (const auto& process : system->processes) {
        stateVarExprs.push_back(process->locationExpression);
        stateVarNames.push_back(process->name + ".location");
    }
    for (Variable* variable : system->intVariables) {
        if (variable->hasHiddenName())
            continue;
        stateVarExprs.push_back(system->getVariableHandle(variable->getIndex()));
        stateVarNames.push_back(variable->getName());
    }
    // Clock 0 is the reference clock of the zones, always 0; the global time clock only
    // tells how far the run has come, which no decision should depend on.
    for (ClockVariable* clock : system->clocks) {
        const auto index = static_cast<std::uint32_t>(clock->getClockIndex());
        if (index == 0 || index == system->timeClockIndex)
            continue;
        pointVarExprs.push_back(system->getVariableHandle(clock->getIndex()));
        pointVarNames.push_back(clock->getName());
    }
    for (Variable* variable : system->fpVariables) {
        pointVarExprs.push_back(system->getVariableHandle(variable->getIndex()));
        pointVarNames.push_back(variable->getName());
    }
}

void MolvSMC::init()
{
    CompoundFilter::init();
    assert(system != nullptr);
    const bool minimize = propertyType == 36;
    trainer = makeTrainer(*options, minimize);
    // Whether there are point features is settled here, so the query must have been read before
    // init.
    std::shared_ptr<AbstractLearningStrategy> strategy =
        makeLearningStrategy(system, under, options->learningMethod, minimize, pointVarExprs.empty());
    if (!strategy)
        throw Bug("Unknown learning method %d", static_cast<int>(options->learningMethod));
    // A run worth 0 misses the goal of maxPr; one worth 1 reaches the goal minPr avoids. The
    // values of minE and maxE come from goal runs only: where runs missed, the strategy
    // remembers it.
    if (probabilityObjective)
        strategy->setFailureValue(minimize ? 1.0 : 0.0);
    else
        strategy->setAvoidsKnownFailures(true);
    trainer->setLearner(std::move(strategy));
}

bool MolvSMC::put(ConcreteState* initial)
{
    assert(initial != nullptr && trainer != nullptr && job != nullptr);
    // Runs start from this copy, which lives until learn returns; the references handed out by
    // drawStart point to it.
    const ConcreteState start(*initial);
    const std::vector<const ConcreteState*> starts{&start};
    return emit(learn(starts));
}

// The sink gets the address of a local, valid only during the call. Without a sink the verdict is
// still returned.
bool MolvSMC::emit(bool verdict)
{
    if (next != nullptr)
        next->put(&verdict);
    return verdict;
}

// --- Learning -------------------------------------------------------------------------------------

bool MolvSMC::learn(const std::vector<const ConcreteState*>& starts)
{
    bestResult = EvaluationResult{};
    resets = 0;
    iterationsInReset = 0;
    trainer->setObjective(objective);
    simulator = std::make_unique<TraceGenerator>(*system, simulationParameters);
    // Passes on a stop that arrived before the simulator existed.
    simulator->stopRequested = stopped;
    const double timeBound = timeBounded ? static_cast<double>(boundValue) : 0.0;
    // A negative bound is raised to 0 before the unsigned cast, which would otherwise make it a
    // huge number of steps. A step bound of 0 makes the observer look at the start state only.
    const std::uint64_t stepBound = timeBounded ? 0 : static_cast<std::uint64_t>(std::max(boundValue, 0));
    observer = std::make_unique<ObjectiveObserver>(*system, boundClock, goal, timeBound, stepBound, objective);
    observer->startStateOnly = !timeBounded && stepBound == 0;
    observer->job = job;
    observer->silent = silent;
    iteration = 0;

    std::shared_ptr<AbstractLearningStrategy> best;
    ResetProgress progress;
    AtBest atBest;
    bool failed = false;
    while (!stopped && iteration < options->maxIterations) {
        // Fetched anew in each iteration, because a reset or the end of imitation may have put
        // another learner into the trainer, which then needs the feature lists too.
        const std::shared_ptr<AbstractLearningStrategy> learner = trainer->learner();
        learner->setStateVars(stateVarExprs, stateVarNames);
        learner->setPointVars(pointVarExprs, pointVarNames);
        ++iterationsInReset;
        const std::uint64_t goalRuns = trainBatch(starts);
        // Checked before the count, since trainBatch also returns 0 on a failure and that must not
        // be taken for a batch without goal runs.
        if (simulator->failed) {
            failed = true;
            break;
        }
        // With no valued run there is nothing to train on, so the learner is replaced at once
        // without an evaluation.
        if (goalRuns == 0) {
            resetLearning(progress);
        } else {
            trainer->train();
            // Sampling mode is on for evaluations and for the strategy handed over; trainBatch
            // turns it off again.
            trainer->setSamplingMode(true);
            const EvaluationResult result = evaluate(learner, starts);
            if (simulator->failed) {
                failed = true;
                break;
            }
            if (result.betterThan(bestResult)) {
                bestResult = result;
                // A copy, because the learner itself goes on changing in later iterations.
                best = std::shared_ptr<AbstractLearningStrategy>(learner->copy());
                atBest = AtBest{resets, iterationsInReset, iteration};
            }
            // Compared with this reset only. If the overall best has 90 goal runs and a fresh
            // learner reaches 10, that still counts as progress, because its own best starts at 0
            // runs and an infinite score.
            const bool improved = result.goalRuns > 0 &&
                                  (result.goalRuns > progress.best.goalRuns ||
                                   (result.goalRuns == progress.best.goalRuns && result.score < progress.best.score));
            if (improved) {
                progress.best = result;
                progress.noImprovement = 0;
            } else {
                ++progress.noImprovement;
            }
        }
        // The iteration counter starts at 0, hence the + 1. While runs are being imitated, a lack
        // of improvement does not cause a reset; a batch without goal runs still does.
        const bool imitating = imitation && iteration + 1 <= options->maxImitation;
        // With a limit of 2, an improvement followed by two evaluations without one triggers the
        // reset.
        if (progress.noImprovement >= options->resetNoBetter && !imitating)
            resetLearning(progress);
        if (imitation && iteration + 1 == options->maxImitation)
            switchFromImitation(best, progress);
        if (resets >= options->maxResetLearning)
            break;
        ++iteration;
    }

    trainer->setActing(nullptr);
    bool verdict = false;
    // After a failure the feedback already holds the simulator's message and must not be
    // overwritten; the slot stays untouched even if a best strategy exists.
    if (!failed) {
        if (feedback != nullptr) {
            *feedback = learningStatisticsText(runsSimulated, atBest.resets, atBest.iterationsInReset,
                                               best ? atBest.iteration + 1 : 0);
            if (!best && !stopped)
                *feedback += noStrategyText(options->maxIterations, trainingRuns, trainingGoalRuns, evaluationRuns);
        }
        if (best) {
            trainer->setLearner(best);
            trainer->setSamplingMode(true);
            *strategyOut = best;
            verdict = true;
        }
    }
    imitation.reset();
    restart.reset();
    return verdict;
}

// Starts over from a copy of the restart strategy, if imitation left one, so that the template
// itself is not trained and serves later resets as well.
void MolvSMC::resetLearning(ResetProgress& progress)
{
    if (restart)
        trainer->setLearner(std::shared_ptr<AbstractLearningStrategy>(restart->copy()));
    else
        trainer->reset();
    ++resets;
    goalRunsSinceReset = 0;
    iterationsInReset = 0;
    progress = ResetProgress{};
}

// Ends the imitation phase without counting a reset. The template and the new learner are separate
// copies, so training touches neither the template nor the best strategy.
void MolvSMC::switchFromImitation(const std::shared_ptr<AbstractLearningStrategy>& best, ResetProgress& progress)
{
    goalRunsSinceReset = 0;
    iterationsInReset = 0;
    // Without a best strategy yet there is nothing to restart from: the learner goes on.
    if (best) {
        restart = std::shared_ptr<AbstractLearningStrategy>(best->copy());
        trainer->setLearner(std::shared_ptr<AbstractLearningStrategy>(restart->copy()));
    }
    progress = ResetProgress{};
}

// Simulates until enough valued runs are collected, the run limit is used up, a stop arrives or a
// run fails, and returns the number of valued runs.
std::uint64_t MolvSMC::trainBatch(const std::vector<const ConcreteState*>& starts)
{
    trainer->setSamplingMode(false);
    if (imitation)
        imitation->setSamplingMode(true);
    std::uint64_t goalRuns = 0;
    runsLeft = static_cast<std::int64_t>(options->totalRuns);
    if (stopped)
        return 0;
    // The iterations still to be expected before the end or a reset. With 100 good runs, 30
    // iterations at most, iteration 28 and a reset limit of 5, this is min(2, 6) = 2 and the
    // budget is 200 runs.
    const double remaining =
        static_cast<double>(std::min(options->maxIterations - iteration, options->resetNoBetter + 1));
    const auto budget = static_cast<std::uint64_t>(static_cast<double>(options->goodRuns) * remaining);
    while (runsLeft > 0) {
        // Every second run is played by the imitated strategy: with a limit of 100 runs, the
        // first, third and fifth runs are imitated and those between are the learner's own.
        const bool imitating = imitation && iteration < options->maxImitation && runsLeft % 2 == 0;
        const std::shared_ptr<AbstractLearningStrategy> acting = imitating ? imitation : trainer->learner();
        trainer->setActing(acting);
        simulator->strategy = acting;
        const ConcreteState& start = drawStart(starts);
        ++runsSimulated;
        ++trainingRuns;
        trainer->beginRun(start, goalRuns, options->totalRuns);
        // Set before each run, as an evaluation clears it; without it the trainer would record
        // nothing.
        observer->recorder = trainer.get();
        simulate(start);
        if (simulator->failed) {
            noteFailure();
            return 0;
        }
        if (valuedRun()) {
            // Both counters are passed before they are raised, so the first goal run reports 0
            // runs since the reset.
            trainer->goalReached(*simulator->runState, budget, goalRunsSinceReset, runValue());
            ++goalRuns;
            ++trainingGoalRuns;
            ++goalRunsSinceReset;
            if (goalRuns >= options->goodRuns)
                return goalRuns;
        } else {
            trainer->runFailed();
        }
        // A stop leaves after the run is accounted for. The evaluation that follows then plays no
        // runs and yields 0 valued runs, which cannot replace the best strategy.
        --runsLeft;
        if (stopped)
            return goalRuns;
    }
    return goalRuns;
}

// Plays the evaluation runs without a recorder and averages the value of those that count. On a
// failure the empty result is a placeholder that learn discards.
EvaluationResult MolvSMC::evaluate(const std::shared_ptr<AbstractLearningStrategy>& strategy,
                                   const std::vector<const ConcreteState*>& starts)
{
    simulator->strategy = strategy;
    observer->recorder = nullptr;
    trainer->setActing(nullptr);  // the trainer sees nothing of an evaluation
    EvaluationResult result;
    double sum = 0.0;
    for (std::uint64_t run = 0; run < options->evalRuns && !stopped; ++run) {
        const ConcreteState& start = drawStart(starts);
        ++runsSimulated;
        ++evaluationRuns;
        simulate(start);
        if (simulator->failed) {
            noteFailure();
            return EvaluationResult{};
        }
        if (valuedRun()) {
            ++result.goalRuns;
            sum += runValue();
        }
    }
    // Divides by the valued runs, not by all runs, and avoids dividing by zero. For a probability
    // all runs are valued: 7 goals in 10 runs give 0.7.
    result.score = result.goalRuns > 0 ? sum / static_cast<double>(result.goalRuns) : 0.0;
    // Negated so that the lower score wins here too: means of 8 and 12 become -8 and -12, and 12
    // is preferred.
    if (propertyType == 37)
        result.score = -result.score;
    return result;
}

// The list must not be empty, or size - 1 would wrap around. The reference is into the caller's
// states.
const ConcreteState& MolvSMC::drawStart(const std::vector<const ConcreteState*>& starts)
{
    assert(!starts.empty());
    return *starts[random.intUpTo(static_cast<std::uint32_t>(starts.size() - 1))];
}

bool MolvSMC::valuedRun() const
{
    return probabilityObjective || observer->goalReached;
}

// For an expected value this is meaningful only after valuedRun returned true, since the
// observer's latest value is otherwise not the objective at the goal.
double MolvSMC::runValue() const
{
    if (probabilityObjective)
        return observer->goalReached ? 1.0 : 0.0;
    return observer->latestValue;
}

void MolvSMC::simulate(const ConcreteState& start)
{
    simulateRun(*simulator, start, *observer, simulationParameters.discretization);
}

void MolvSMC::noteFailure()
{
    if (feedback != nullptr)
        *feedback = simulator->message;
}
