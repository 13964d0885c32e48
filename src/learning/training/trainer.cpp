/*
 * Turns the decisions taken during simulated runs into training data for a learning strategy. The
 * acting strategy reports a decision, which stays pending until a delay or a transition confirms
 * it; commitPending then passes it on as a step. SMCTrainer teaches the learner while the run goes
 * on and once more, backwards, when the goal is reached, whereas FilterTrainer gathers the steps
 * of successful runs in one filter per state and teaches from them in train. Acting strategy and
 * learner may be different objects. makeTrainer chooses the class and the filter type from the
 * options.
 */
#include "learning/training/trainer.h"

#include "learning/clouds/split_cloud.h"
#include "learning/training/split_pass.h"
#include "model/system/edge.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace {

// The largest count there is, used as a decision limit that is in effect no limit.
constexpr std::uint64_t noRandomDecisions = std::numeric_limits<std::uint64_t>::max();

// Both actions belong to one probabilistic branch point (a shared non-zero group of one
// process): the branch taken is the action decided.
bool sameBranchPoint(const Edge* chosen, const Edge* taken)
{
    return chosen != nullptr && taken != nullptr && chosen->branchGroup != 0 &&
           chosen->branchGroup == taken->branchGroup && chosen->process == taken->process;
}

}  // namespace

// Raises the limit linearly from 0 to the mean number of decisions between two shares of the
// budget. With a budget of 100, shares of 0.2 and 0.8 and a mean of 10, index 50 gives 10 * 30 /
// 60 = 5; below index 20 the result is 0, and above 80 it is the largest count.
std::uint64_t decisionLimitFor(double meanDecisions, std::uint64_t budget, std::uint64_t index,
                               const LearningOptions& options)
{
    const double lo = static_cast<double>(budget) * options.randomSearchLimit;
    const double hi = static_cast<double>(budget) * options.deterministicSearchLimit;
    const double i = static_cast<double>(index);
    if (i < lo)
        return 0;
    if (i > hi)
        return noRandomDecisions;
    // Reached when both bounds coincide with the index, where the division below would be 0 by 0;
    // a NaN bound ends here too.
    if (!(hi > lo))
        return 0;
    const double limit = meanDecisions * (i - lo) / (hi - lo);
    // The negated test catches NaN as well as values up to 0; converting NaN or a value of -1 or
    // less to an unsigned integer would be undefined.
    if (!(limit > 0.0))
        return 0;
    // As a double this literal rounds to 2 to the power 64, the first value that no longer fits
    // the result type.
    if (limit >= 18446744073709551615.0)
        return noRandomDecisions;
    return static_cast<std::uint64_t>(limit);
}

// --- Trainer ---------------------------------------------------------------------------------

Trainer::~Trainer()
{
    // The strategy is shared and may outlive this trainer, so it must not keep a pointer to it. If
    // another watcher has registered since, that one is left in place.
    if (acting != nullptr && acting->decisionWatcher() == this)
        acting->watchDecisions(nullptr);
}

void Trainer::setActing(std::shared_ptr<AbstractLearningStrategy> strategy)
{
    // The old strategy has to be released before the pointer is replaced. Setting the same
    // strategy again simply registers this trainer once more.
    if (acting != nullptr && acting->decisionWatcher() == this)
        acting->watchDecisions(nullptr);
    acting = std::move(strategy);
    if (acting != nullptr)
        acting->watchDecisions(this);
}

void Trainer::decisionMade(ConcreteState& state, const Candidate& choice, bool mayWait)
{
    // A decision that replaces one not acted on: the earlier one lapses.
    pending = stepAt(state, canonicalAction(choice.edge, *learnerPtr->getSystem()));
    // Kept apart from the step because it matters just once, when commitPending decides whether an
    // earlier wait has to be recorded before a move.
    pendingMayWait = mayWait;
}

void Trainer::commitPending(const Edge* taken)
{
    assert(pending.has_value());
    // Moving out of an optional leaves it engaged, so the reset is needed for addDelay and
    // addTransition to see that nothing is pending.
    TrainingStep step = std::move(*pending);
    pending.reset();
    // If the chosen edge and the edge taken are branches of one probabilistic choice, the outcome
    // was chance and the step counts as carried out. Otherwise the edge that really fired is
    // recorded beside the chosen one.
    step.taken = sameBranchPoint(step.chosen, taken) ? step.chosen : taken;
    const bool waits = step.chosen == nullptr;
    const bool waitsFeatures = waitUnanswered && step.stateValues == waitState && step.pointValues == waitPoint;
    // A wait decided again where the features are those of the wait under way (the strategy
    // is asked again whenever another process moves) continues that wait: one step, valued
    // from where it began.
    if (waits && waitsFeatures)
        return;
    // A move with the wait's features where the wait could not go on: the wait held to here.
    if (!waits && waitsFeatures && !pendingMayWait && countsChoices()) {
        // The wait gets the features and the cost of the move, and is committed first so that it
        // comes before the move in the run.
        TrainingStep held = step;
        held.chosen = nullptr;
        held.taken = nullptr;
        commit(std::move(held));
    }
    // The stored features of the wait count only while this flag is true, so they need no clearing
    // after a move.
    waitUnanswered = waits;
    if (waits) {
        waitState = step.stateValues;
        waitPoint = step.pointValues;
    }
    commit(std::move(step));
}

void Trainer::addDelay(const ConcreteState&, double)
{
    // Time passing confirms a pending wait. A pending move stays pending, as its edge may still
    // fire after the delay.
    if (pending && pending->chosen == nullptr)
        commitPending(nullptr);
}

void Trainer::addTransition(const Edge* const* edges, const ConcreteState& constState)
{
    // A wait ends with the first move that follows it, whoever makes it.
    if (pending && pending->chosen == nullptr)
        commitPending(nullptr);
    // The null test has to come first, since recordsTransition may read the first edge. A decision
    // still pending is dropped, because a transition that is not recorded says nothing about it.
    if (edges[0] == nullptr || !recordsTransition(edges)) {
        pending.reset();
        return;
    }
    // Mapped in the same way as the chosen edge in decisionMade, so that the two can be compared
    // as pointers.
    const Edge* taken = canonicalAction(edges[0], *learnerPtr->getSystem());
    if (pending) {
        commitPending(taken);
        return;
    }
    // Without a pending decision or an open wait, the move answers nothing the strategy decided.
    if (!waitUnanswered)
        return;
    // The move that ends a wait, in the state where it fires: the strategy's answer to what
    // it waited for, even where it was the only candidate left.
    // Feature expressions only read the state; evaluation contexts take it mutable.
    pending = stepAt(const_cast<ConcreteState&>(constState), taken);
    // Marks the wait as unable to go on, so commitPending may record it once more just before this
    // move if the features are unchanged.
    pendingMayWait = false;
    commitPending(taken);
}

void Trainer::noteOutcomes(const std::vector<TrainingStep>& runSteps, bool reached)
{
    for (const TrainingStep& step : runSteps)
        learnerPtr->noteOutcome(step.stateValues, step.pointValues, step.chosen, reached);
}

void Trainer::setLearner(std::shared_ptr<AbstractLearningStrategy> strategy)
{
    learnerPtr = std::move(strategy);
    // Called after the new learner is in place, so that derived trainers can drop whatever was
    // tied to the old one.
    learnerReplaced();
}

void Trainer::setSamplingMode(bool sampling)
{
    if (learnerPtr)
        learnerPtr->setSamplingMode(sampling);
}

// Equal feature vectors share one stored array, so the many steps of a run that see the same
// values do not each allocate.
FeatureValues Trainer::internedFeatures(ConcreteState& state, const ExpressionList& expressions)
{
    if (expressions.empty())
        return FeatureValues{};
    scratch.resize(expressions.size());
    AbstractLearningStrategy::evaluateFeatures(state, expressions, scratch.data());
    // Look up through a view of the scratch values; allocate only for a new vector.
    const FeatureValues view{std::shared_ptr<const double[]>(std::shared_ptr<void>(), scratch.data()),
                             expressions.size()};
    // The view owns nothing and points into scratch, which the next call overwrites. Only the copy
    // made below may therefore enter the set.
    if (const auto found = internedValues.find(view); found != internedValues.end())
        return *found;
    auto array = FeatureValues::makeArray(expressions.size());
    std::copy(scratch.begin(), scratch.end(), array.get());
    return *internedValues.insert(FeatureValues{std::move(array), expressions.size()}).first;
}

double Trainer::objectiveIn(ConcreteState& state) const
{
    assert(objective != nullptr && "the objective is set before the first run");
    return evaluateAsDouble(state, *objective);
}

// --- SMCTrainer --------------------------------------------------------------------------------

SMCTrainer::SMCTrainer(const LearningOptions& options) : options(&options)
{
    internedValues.max_load_factor(1.0f);
}

TrainingStep SMCTrainer::stepAt(ConcreteState& state, const Edge* chosen)
{
    TrainingStep step;
    step.pointValues = internedFeatures(state, learnerPtr->getPointVars());
    step.stateValues = internedFeatures(state, learnerPtr->getStateVars());
    // The objective's value at the moment of the decision. Costs of single steps are later formed
    // as differences of these values.
    step.costSoFar = objectiveIn(state);
    step.chosen = chosen;
    return step;
}

// Only the first edge of the transition counts here, whereas FilterTrainer looks at all of them.
bool SMCTrainer::recordsTransition(const Edge* const* edges) const { return edges[0]->controllable; }

void SMCTrainer::commit(TrainingStep step)
{
    // A step can be taught only once its successor is known, so each commit reports the step
    // before it. With costs so far of 3 and then 5, the earlier step is given a cost of 2.
    if (!steps.empty()) {
        const TrainingStep& previous = steps.back();
        learnerPtr->addOnlineSample(previous.stateValues, step.stateValues, previous.pointValues, step.pointValues,
                                    previous.chosen, 0.0, step.costSoFar - previous.costSoFar, indifference,
                                    previous.taken, *options);
    }
    steps.push_back(std::move(step));
}

void SMCTrainer::updateIndifference(const TrainingStep& last, double finalValue)
{
    // The spread is the range of the cost differences divided by the number of steps. For steps at
    // costs 0, 4 and 6 and a final value of 9, the start is 3 and the differences are 6, 2 and 0,
    // so the spread is (6 - 0) / 3 = 2. The list must still hold the last step, or the divisor
    // could be 0.
    double lo = finalValue - last.costSoFar;
    double hi = lo;
    for (const TrainingStep& step : steps) {
        const double d = last.costSoFar - step.costSoFar;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    const double spread = (hi - lo) / static_cast<double>(steps.size());
    // A plain running mean until the count reaches the cap; from then on a new spread has the
    // fixed weight 1 / (cap + 1). With a cap of 4 that is one fifth. A cap of 0 makes each spread
    // replace the one before.
    const double m = std::min(indifferenceCount, static_cast<double>(options->indifferenceSmoothing));
    if (m == 0.0) {
        indifference = spread;
        indifferenceCount = 1.0;
    } else {
        indifferenceCount = m + 1.0;
        indifference += (spread - indifference) / (m + 1.0);
    }
}

void SMCTrainer::goalReached(const ConcreteState&, std::uint64_t budget, std::uint64_t index, double finalValue)
{
    if (steps.empty())
        return;
    noteOutcomes(steps, true);
    // Empty features stand for the end of the run, where there is no next state.
    const FeatureValues terminal;
    // Copied, because the step is removed from the list before its last use.
    const TrainingStep last = steps.back();
    const double lastCost = finalValue - last.costSoFar;
    learnerPtr->addOnlineSample(last.stateValues, terminal, last.pointValues, terminal, last.chosen, 0.0, lastCost,
                                indifference, last.taken, *options);
    // The online sample above still used the old indifference; the samples below get the one
    // updated with this run.
    updateIndifference(last, finalValue);
    steps.pop_back();
    learnerPtr->addSample(last.stateValues, terminal, last.pointValues, terminal, last.chosen, 0.0, lastCost,
                          indifference, last.taken, *options);
    TrainingStep later = last;
    // Goes from the goal back to the start, so a step is taught after its successor. Steps at
    // costs 0, 4 and 6 with a final value of 9 yield costs of 3, 2 and 4, in that order.
    while (!steps.empty()) {
        TrainingStep step = std::move(steps.back());
        steps.pop_back();
        learnerPtr->addSample(step.stateValues, later.stateValues, step.pointValues, later.pointValues, step.chosen,
                              0.0, later.costSoFar - step.costSoFar, indifference, step.taken, *options);
        later = std::move(step);
    }

    // Averages the decision counts of the runs that reached the goal with at least one step,
    // starting afresh after train.
    const double decisions = static_cast<double>(learnerPtr->getDecisionCount());
    if (meanDecisionsCount == 0.0) {
        meanDecisions = decisions;
        meanDecisionsCount = 1.0;
    } else {
        meanDecisionsCount += 1.0;
        meanDecisions += (decisions - meanDecisions) / meanDecisionsCount;
    }
    // The limit applies only if the learner itself is acting; with another strategy acting, it is
    // lifted.
    learnerPtr->setDecisionLimit(acting != learnerPtr ? noRandomDecisions
                                                      : decisionLimitFor(meanDecisions, budget, index, *options));
}

void SMCTrainer::runFailed()
{
    noteOutcomes(steps, false);
    if (!steps.empty()) {
        const FeatureValues terminal;
        // A failed run has no final value, so the last step is closed with NaN as its cost. The
        // backward samples of goalReached are left out.
        const TrainingStep& last = steps.back();
        learnerPtr->addOnlineSample(last.stateValues, terminal, last.pointValues, terminal, last.chosen, 0.0,
                                    std::numeric_limits<double>::quiet_NaN(), indifference, last.taken, *options);
    }
    steps.clear();
}

void SMCTrainer::train()
{
    // Feature values share ownership of their arrays, so whatever still holds one keeps it after
    // the set is emptied.
    internedValues.clear();
    learnerPtr->updateDistribution();
    meanDecisions = 0.0;
    meanDecisionsCount = 0.0;
}

void SMCTrainer::reset()
{
    Trainer::reset();
    internedValues.clear();
    steps.clear();
    indifferenceCount = 0.0;
}

// --- FilterTrainer -------------------------------------------------------------------------------

template <typename F>
FilterTrainer<F>::FilterTrainer(const LearningOptions& options, bool minimize, bool recordPoints)
    : options(&options), minimize(minimize), recordPoints(recordPoints)
{
    internedValues.max_load_factor(1.0f);
    filters.max_load_factor(1.0f);
}

template <typename F>
TrainingStep FilterTrainer<F>::stepAt(ConcreteState& state, const Edge* chosen)
{
    TrainingStep step;
    step.stateValues = internedFeatures(state, learnerPtr->getStateVars());
    // Without recorded points the point values stay empty, so decisions differ only by state and
    // action.
    if (recordPoints)
        step.pointValues = internedFeatures(state, learnerPtr->getPointVars());
    // Filter method 2 rates a decision by the final value of the whole run, so the objective need
    // not be evaluated here.
    step.costSoFar = options->filterMethod == 2 ? 0.0 : objectiveIn(state);
    step.chosen = chosen;
    return step;
}

template <typename F>
bool FilterTrainer<F>::recordsTransition(const Edge* const* edges) const
{
    // The array ends with a null pointer. One uncontrollable edge is enough to rule out the whole
    // transition, even if the first edge is controllable.
    for (const Edge* const* edge = edges; *edge != nullptr; ++edge)
        if (!(*edge)->controllable)
            return false;
    return true;
}

template <typename F>
void FilterTrainer<F>::goalReached(const ConcreteState&, std::uint64_t, std::uint64_t, double finalValue)
{
    const bool globalHeap = options->filterMethod == 2;
    while (!steps.empty()) {
        const TrainingStep& step = steps.back();
        // With a final value of 9 and a step at cost 6, the step is rated 3, or 9 under filter
        // method 2.
        const double cost = globalHeap ? finalValue : finalValue - step.costSoFar;
        const std::uint64_t action = actionKey(step.chosen);
        F& filter = filters.try_emplace(step.stateValues).first->second;
        if constexpr (splitting) {
            // Looked up anew for each step, because adding a key to the learner may move the
            // clouds it already holds.
            SplitCloud& cloud = learnerPtr->elementAt<SplitCloud>(step.stateValues);
            filter.addRouted(&cloud, step.pointValues, action, options->runsPerState, minimize, cost);
        } else {
            filter.add(step.pointValues, action, options->runsPerState, minimize, cost);
        }
        // Removed last, as step refers to this very element.
        steps.pop_back();
    }
}

template <typename F>
void FilterTrainer<F>::train()
{
    if constexpr (splitting) {
        trainSplit(filters, *options, minimize, *learnerPtr);
    } else {
        for (auto& [key, filter] : filters) {
            // The filter makes its selection before the learner reads it.
            filter.filter(options->runsPerState, minimize);
            learnerPtr->updateDistribution(key, filter);
        }
        // Plain filters start empty after each pass, while the split trees in the branch above are
        // kept and go on growing.
        filters.clear();
    }
}

template <typename F>
void FilterTrainer<F>::reset()
{
    Trainer::reset();
    filters.clear();
    internedValues.clear();
}

template <typename F>
void FilterTrainer<F>::learnerReplaced()
{
    // Split filters mirror the cloud trees of the learner they were filled for and point into
    // them, so they cannot serve another one. Plain filters hold no such link and are kept.
    if constexpr (splitting)
        filters.clear();
}

template class FilterTrainer<HeapFilter>;
template class FilterTrainer<SweepFilter>;
template class FilterTrainer<SplitFilter<HeapFilter>>;
template class FilterTrainer<SplitFilter<SweepFilter>>;

// --- The factory -----------------------------------------------------------------------------------

std::shared_ptr<Trainer> makeTrainer(const LearningOptions& options, bool minimize)
{
    // The trainers store only the address of the options, so the caller's object has to outlive
    // them.
    const bool sweep = options.filterMethod == 1;
    switch (options.learningMethod) {
    case 0:
    case 2:
    case 3: {
        // Learning method 3 is the one that runs without point values.
        const bool points = options.learningMethod != 3;
        if (sweep)
            return std::make_shared<FilterTrainer<SweepFilter>>(options, minimize, points);
        // Filter method 2 ends up here as well: it uses the heap filter but rates decisions by the
        // whole run.
        return std::make_shared<FilterTrainer<HeapFilter>>(options, minimize, points);
    }
    case 1:
        if (sweep)
            return std::make_shared<FilterTrainer<SplitFilter<SweepFilter>>>(options, minimize, true);
        return std::make_shared<FilterTrainer<SplitFilter<HeapFilter>>>(options, minimize, true);
    // Any other learning method teaches sample by sample, and neither minimize nor the filter
    // method has a say in it.
    default: return std::make_shared<SMCTrainer>(options);
    }
}
