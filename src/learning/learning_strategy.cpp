/*
 * Holds one learner per state key and uses it both to learn from runs and to choose actions.
 * `learnerIndex` maps a key to a position in `learners`, and the two are changed together. Value
 * learners are fed step by step through `addSample`, clouds through `updateDistribution` with a
 * filter. To choose, `evaluateActions` finds the state's learner, has it value the candidates,
 * turns the values into weights and draws by them, or takes the greedy path while sampling or
 * before `decisionLimit` is reached. `if constexpr` selects the code for each learner type.
 */
#include "learning/learning_strategy.h"

#include "base/exceptions.h"
#include "model/states/concrete_state.h"
#include "model/states/symbolic_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

using QTable = ostrel::QLearning<ostrel::SimpleRegressor>;
using QTree = ostrel::QLearning<ostrel::RefinementTree>;

// These learners take the next state's index and all of `learners` in `learnStep`; the others get
// a target computed there.
template <typename T>
inline constexpr bool isModelLearner = std::is_same_v<T, ostrel::SimpleMLearning> || std::is_same_v<T, ostrel::MLearning>;

// The clouds' weights: with `sampling`, unknown actions (-infinity) weigh 0; otherwise they
// weigh as much as the best known action (at least 0), so that exploration tries them.
double cloudWeighting(std::vector<Candidate>& candidates, bool sampling)
{
    // The comparison with the lowest finite double is true for -infinity alone, so finite values
    // keep their weight.
    double total = 0.0;
    if (sampling) {
        for (Candidate& c : candidates) {
            if (c.value < -std::numeric_limits<double>::max())
                c.value = 0.0;
            total += c.value;
        }
        return total;
    }
    // Values 3, unknown and 1 become weights 3, 3 and 1 with total 7. If no action is known, every
    // weight is 0 and so is the total.
    double best = 0.0;
    for (const Candidate& c : candidates)
        if (c.value != -infinity && c.value > best)
            best = c.value;
    for (Candidate& c : candidates) {
        if (c.value == -infinity)
            c.value = best;
        total += c.value;
    }
    return total;
}

}  // namespace

ostrel::propts_t learnerParameters(const LearningOptions& options)
{
    // The values are passed by position, so their order has to follow `propts_t`.
    return ostrel::propts_t{options.qlearningAlpha,   options.splitUpperT,     options.splitLowerT, options.splitKs,
                            options.splitFilterRate, options.splitFilterVal, options.discount};
}

// --- The table ---------------------------------------------------------------------------------------

template <typename T>
LearningStrategy<T>::LearningStrategy(System* system, std::shared_ptr<StrategyInterface> under, bool minimize)
    : AbstractLearningStrategy(system, std::move(under), minimize)
{
    forget();
}

// The map and the learners are copied together because the indices are positions in this object's
// `learners`.
template <typename T>
LearningStrategy<T>::LearningStrategy(const LearningStrategy& other)
    : AbstractLearningStrategy(other),
      learnerIndex(other.learnerIndex),
      learners(other.learners),
      knownStateDecisions(other.knownStateDecisions)
{}

template <typename T>
std::uint64_t LearningStrategy<T>::indexOf(const FeatureValues& key)
{
    // The size is read before the key goes in, so a new key gets the next free position: the first
    // key after `forget` gets 1. A known key keeps its index, and the loop below fills up
    // `learners` if it is shorter than the index requires.
    const auto [entry, inserted] = learnerIndex.try_emplace(key, learnerIndex.size());
    (void)inserted;
    while (entry->second >= learners.size())
        learners.emplace_back();
    return entry->second;
}

template <typename T>
T* LearningStrategy<T>::find(const FeatureValues& key)
{
    // Looks up without inserting, so that choosing in an unseen state does not make it a known
    // one.
    const auto entry = learnerIndex.find(key);
    if (entry == learnerIndex.end() || entry->second >= learners.size())
        return nullptr;
    return &learners[entry->second];
}

template <typename T>
T& LearningStrategy<T>::learnerFor(const FeatureValues& key)
{
    return learners[indexOf(key)];
}

template <typename T>
void* LearningStrategy<T>::learnerAt(const FeatureValues& key, const std::type_info& learnerType)
{
    // The pointer is returned without its type, so a mismatch has to be caught here, before the
    // caller casts it.
    if (learnerType != typeid(T))
        throw Bug("Invalid strategy type");
    return &learnerFor(key);
}

template <typename T>
void LearningStrategy<T>::forget()
{
    learners.clear();
    learnerIndex.clear();
    forgetOutcomes();
    // Position 0 belongs to the default key. `learnStep` relies on this: a next state with index 0
    // contributes no future value. The learner is added together with its key so that index 0 is
    // valid from the start.
    learners.emplace_back();
    learnerIndex.emplace(FeatureValues{}, 0);
}

template <typename T>
std::unique_ptr<AbstractLearningStrategy> LearningStrategy<T>::copy() const
{
    return std::make_unique<LearningStrategy>(*this);
}

template <typename T>
void LearningStrategy<T>::swap(AbstractLearningStrategy& other)
{
    // The type is checked before anything is exchanged, so a mismatch leaves both strategies as
    // they were.
    auto* same = dynamic_cast<LearningStrategy*>(&other);
    if (same == nullptr)
        throw Bug("Invalid strategy type");
    AbstractLearningStrategy::swap(other);
    learnerIndex.swap(same->learnerIndex);
    learners.swap(same->learners);
}

// --- Learning ----------------------------------------------------------------------------------------

template <typename T>
bool LearningStrategy<T>::addSample(const FeatureValues& state, const FeatureValues& nextState,
                                    const FeatureValues& point, const FeatureValues& nextPoint, const Edge* chosen,
                                    double, double cost, double indifference, const Edge*,
                                    const LearningOptions& options)
{
    // Clouds take no single samples; false tells the caller that nothing was learned here.
    if constexpr (isCloud<T>) {
        return false;
    } else {
        // Both keys are resolved to indices before learning, since the second lookup may append to
        // `learners`. `from` and `to` may be equal when a step stays in the same state key.
        const std::uint64_t from = indexOf(state);
        const std::uint64_t to = indexOf(nextState);
        learnStep(from, to, point, nextPoint, chosen, cost, indifference, options);
        return true;
    }
}

template <typename T>
void LearningStrategy<T>::learnStep(std::uint64_t from, std::uint64_t to, const FeatureValues& point,
                                    const FeatureValues& nextPoint, const Edge* chosen, double cost,
                                    double indifference, const LearningOptions& options)
{
    const ostrel::propts_t parameters = learnerParameters(options);
    const std::uint64_t action = actionKey(chosen);
    const double discount = options.discount;
    if constexpr (isModelLearner<T>) {
        learners[from].addSample(point.count, point.values.get(), nextPoint.values.get(), action, to, cost, learners,
                                 minimize, indifference, parameters);
    } else if constexpr (std::is_same_v<T, QTree>) {
        // The target is the step's cost plus the discounted best value of the next state: cost 2,
        // discount 0.5 and best 4 give 4. A next state with no finite value yet adds nothing, as
        // an infinity or NaN would spoil the learned value.
        double target = cost;
        if (to != 0 && discount != 0.0) {
            const double best = learners[to].getBestQ(nextPoint.values.get(), nextPoint.count, minimize);
            if (std::isfinite(best))
                target = cost + discount * best;
        }
        learners[from].update(action, point.values.get(), point.count, target, indifference, parameters);
    } else if constexpr (std::is_same_v<T, QTable>) {
        // The same target as for the tree, but the table ignores the point; `bestFinite` yields
        // nothing when there is no value to add.
        double target = cost;
        if (to != 0 && discount != 0.0)
            if (const auto best = learners[to].bestFinite(minimize))
                target = cost + discount * *best;
        learners[from].learn(action, target, options.qlearningAlpha);
    }
}

template <typename T>
void LearningStrategy<T>::updateDistribution()
{
    // Restarting the count sends `evaluateActions` back to its greedy path. With a `decisionLimit`
    // of 3, the next two decisions in known states are greedy and the third explores, because the
    // count is raised before it is compared.
    if constexpr (!isCloud<T>)
        knownStateDecisions = 0;
}

template <typename T>
void LearningStrategy<T>::updateDistribution(const FeatureValues& key, FilterBase& filter)
{
    // Has no effect for `SplitCloud` and for the value learners.
    if constexpr (isCloud<T> && !std::is_same_v<T, SplitCloud>)
        learnerFor(key).update(filter);
}

// --- Valuing and choosing ------------------------------------------------------------------------

template <typename T>
std::pair<double, double> LearningStrategy<T>::lookupValues(const T& learner, std::vector<Candidate>& candidates) const
{
    // The bounds start reversed, so that the first known value sets both. If no action is known
    // they come back as (infinity, -infinity), which `confidenceWeighting` answers with equal
    // weights.
    double least = infinity;
    double greatest = -infinity;
    const double* point = pointValues.get();
    const std::uint64_t count = pointVars.size();
    const double preset = minimize ? infinity : -infinity;
    for (Candidate& candidate : candidates) {
        candidate.value = preset;
        const std::uint64_t action = actionKey(candidate.edge);
        // NaN marks an action the learner does not know; a table without a record for the action
        // leaves it in place. Such a candidate stays out of the range and keeps its old `samples`
        // and `variance`.
        ostrel::qvar_t q{std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
        if constexpr (std::is_same_v<T, QTable>) {
            if (const auto* record = learner.find(action))
                q = ostrel::qvar_t{record->q.value, static_cast<double>(record->samples), record->q.variance};
        } else if constexpr (!isCloud<T>) {
            q = learner.lookup(action, point, count);
        }
        if (std::isnan(q.value)) {
            candidate.value = q.value;
            continue;
        }
        candidate.value = q.value;
        candidate.samples = static_cast<std::uint64_t>(q.count);
        candidate.variance = q.variance;
        least = std::min(least, q.value);
        greatest = std::max(greatest, q.value);
    }
    return {least, greatest};
}

// Turns learned values into drawing weights in two passes: the first finds the best known
// candidate and the sample total, the second weighs each candidate against that best and adds an
// exploration bonus. `value` is overwritten with the weight, so the learned values are gone
// afterwards.
template <typename T>
double LearningStrategy<T>::confidenceWeighting(std::vector<Candidate>& candidates, double lo, double hi,
                                                bool sampling) const
{
    // The greedy weights are the base's, which a loaded strategy weighs with too.
    if (sampling)
        return greedyWeights(candidates, lo, hi, minimize);
    // With equal bounds the range would be 0, and `plainRatio` divides by it.
    const double range = lo != hi ? hi - lo : 1.0;
    // Without finite bounds there is nothing to compare, so all candidates weigh the same. Leaving
    // here with one candidate or none also keeps the division by `candidates.size() - 1` below
    // from dividing by zero.
    if (std::isinf(lo) || std::isinf(hi) || candidates.size() <= 1) {
        for (Candidate& c : candidates)
            c.value = 1.0;
        return static_cast<double>(candidates.size());
    }
    const double worst = minimize ? infinity : -infinity;
    double samplesSeen = 0.0;  // N
    double bestValue = worst;  // vb
    double bestSamples = 0.0;  // kb
    double bestVariance = 0.0; // sb
    bool haveBest = false;
    for (Candidate& c : candidates) {
        if (std::isnan(c.value)) {
            // Unknown actions become the worst infinity, which the second pass recognises with
            // `isinf`.
            c.value = worst;
            continue;
        }
        samplesSeen += static_cast<double>(c.samples);
        const bool better = minimize ? c.value < bestValue : c.value > bestValue;
        // On equal values the larger variance wins. A best whose variance is infinite gives way to
        // the next known candidate, whatever that one's value.
        if ((haveBest && std::isinf(bestVariance)) || better || (c.value == bestValue && c.variance > bestVariance)) {
            bestValue = c.value;
            bestSamples = static_cast<double>(c.samples);
            bestVariance = c.variance;
            haveBest = true;
        }
    }
    const bool explore = knownStateDecisions >= decisionLimit;
    // Five candidates give 0.25. Below the decision limit it is 0, which removes the bonus
    // entirely.
    const double exploration = explore ? 1.0 / static_cast<double>(candidates.size() - 1) : 0.0;
    // Maps the worst known value to 0 and the best to 1. Minimising between 2 and 6, a value of 3
    // gives (6 - 3) / 4 = 0.75.
    const auto plainRatio = [&](double v) { return minimize ? (hi - v) / range : (v - lo) / range; };

    double total = 0.0;
    for (Candidate& c : candidates) {
        double v = c.value;
        double k = static_cast<double>(c.samples);
        double s = c.variance;
        // An untried action is treated as good as the best known one, with no samples, so it gets
        // the full base weight. With three candidates while exploring, `exploration` is 0.5 and
        // the weight is 1 + 0.5 / 1.5, about 1.33.
        if (std::isinf(v)) {
            c.samples = 0;
            c.variance = 0.0;
            k = 0.0;
            s = 0.0;
            v = std::isfinite(bestValue) ? bestValue : 0.0;
        }
        const double plain = lo != hi ? plainRatio(v) : (v == lo ? 1.0 : 0.0);
        // With no samples to judge by, the position in the range is the whole weight, without a
        // bonus.
        if (samplesSeen == 0.0 || (k == 0.0 && bestSamples == 0.0)) {
            c.value = plain;
        } else {
            const double most = std::max(k, bestSamples);
            double w;
            // Without variance, more samples sharpen the preference: ratio 0.75 with 16 samples
            // gives 0.75^4, about 0.32. The exponent is capped at 1000. With variance, the weight
            // shrinks as the distance to the best and the sample count grow: variances 1 and 3, 8
            // samples and distance 4 give 2 / 2.08 / 4, about 0.24. The equality test comes first
            // because that distance would be 0, and the cap of 1 also covers a single sample,
            // whose logarithm is 0.
            if (bestVariance == 0.0 && s == 0.0)
                w = std::pow(plainRatio(v), std::min(std::sqrt(most), 1000.0));
            else if (v == bestValue)
                w = 1.0;
            else
                w = std::min(1.0, std::sqrt(s + bestVariance) / std::log(most) / std::fabs(bestValue - v));
            // Rarely tried actions gain more. With `exploration` 0.5 and 100 samples in all, an
            // action tried 4 times adds about 0.51 to its weight and one tried 64 times about
            // 0.13. An untried action gets the plain bonus, since `k` is a divisor.
            const double bonus = k == samplesSeen || k == 0.0
                                     ? exploration
                                     : exploration * std::sqrt(2.0 * std::log(samplesSeen) / k);
            c.value = w + bonus / (1.0 + exploration);
        }
        total += c.value;
    }
    return total;
}

template <typename T>
double LearningStrategy<T>::valueCandidates(T& learner, std::vector<Candidate>& candidates, bool sampling)
{
    if constexpr (isCloud<T>) {
        // A candidate that the cloud does not value keeps -infinity, the mark `cloudWeighting`
        // reads as unknown. `pointValues` has to hold the current state's features before this
        // call.
        for (Candidate& c : candidates)
            c.value = -infinity;
        learner.evaluate(candidates, pointVars.size(), pointValues.get());
        return cloudWeighting(candidates, sampling);
    } else {
        const auto [lo, hi] = lookupValues(learner, candidates);
        return confidenceWeighting(candidates, lo, hi, sampling);
    }
}

template <typename T>
bool LearningStrategy<T>::learnedValues(std::vector<Candidate>& candidates)
{
    // Leaves learned values in the candidates, not weights; `greedyWeigh` does the weighing. False
    // means the state has no learner, and the candidates are then untouched.
    T* learner = find(stateKey());
    if (learner == nullptr)
        return false;
    if constexpr (isCloud<T>) {
        for (Candidate& c : candidates)
            c.value = -infinity;
        learner->evaluate(candidates, pointVars.size(), pointValues.get());
    } else {
        lookupValues(*learner, candidates);
    }
    return true;
}

template <typename T>
void LearningStrategy<T>::greedyWeigh(std::vector<Candidate>& candidates)
{
    if constexpr (isCloud<T>) {
        cloudWeighting(candidates, samplingMode);
    } else {
        // The range is taken from the candidates again because `learnedValues` does not pass on
        // the one `lookupValues` returned.
        const auto [lo, hi] = valueRange(candidates);
        confidenceWeighting(candidates, lo, hi, samplingMode);
    }
}

template <typename T>
Candidate LearningStrategy<T>::evaluateActions(std::vector<Candidate>& candidates, ConcreteState& state,
                                               double maxUpper)
{
    // A settled choice returns before any feature is evaluated and does not count as a decision in
    // a known state.
    if (const auto settled = settledChoice(candidates))
        return *settled;
    // `stateValues` is filled first, as the learner is looked up by the key of the current state.
    evaluateFeatures(state, stateVars, stateValues.get());
    T* learner = find(stateKey());
    if (learner != nullptr && !samplingMode)
        ++knownStateDecisions;
    // An unseen state does not raise the count, yet it takes this path too while the count is
    // below the limit.
    if (samplingMode || knownStateDecisions < decisionLimit) {
        evaluateFeatures(state, pointVars, pointValues.get());
        return recordChoice(pickChoice(choices(candidates, maxUpper), maxUpper));
    }
    // Exploring a state never seen. A cloud learns its states only when a batch ends: the
    // whole first batch explores states it has never seen, and tries every candidate alike,
    // waiting too, or a wait would never be tried (and learned) where a move may be taken.
    // The learners of values know a state from its first sample on, and then try every action
    // (an untried one weighs as the best); before it, as in any state never seen.
    if (learner == nullptr) {
        if constexpr (isCloud<T>)
            return recordChoice(drawCandidate(candidates, 0.0, maxUpper));
        else
            return recordChoice(selectBest(candidates, maxUpper));
    }
    evaluateFeatures(state, pointVars, pointValues.get());
    double total = 0.0;
    if constexpr (isCloud<T>) {
        total = valueCandidates(*learner, candidates, false);
    } else {
        // The check for an untried action sits between the two calls because it needs the learned
        // values, which `confidenceWeighting` replaces with weights.
        const auto [lo, hi] = lookupValues(*learner, candidates);
        if (const auto untriedOne = tryBeforeKnownFailure(candidates, maxUpper))
            return recordChoice(*untriedOne);
        total = confidenceWeighting(candidates, lo, hi, false);
    }
    return recordChoice(drawCandidate(candidates, total, maxUpper));
}

// --- The strategy JSON ---------------------------------------------------------------------------

template <typename T>
void LearningStrategy<T>::printBody(std::ostream& out, const T& learner,
                                    learning_json::ActionIndices& actionIndices) const
{
    constexpr int indent = 4;
    // The learner type fixes the layout of the regressor; `indent` matches the nesting that
    // `printRegressors` opens around it.
    if constexpr (std::is_same_v<T, CovarianceCloud> || std::is_same_v<T, LogisticRegressionCloud>) {
        learning_json::writeTabs(out, indent);
        out << "{\"error\":\"Strategy does not support printing\"}";
        // No strategy is written: whoever writes the text to a file refuses to.
        out.setstate(std::ios::failbit);
    } else if constexpr (std::is_same_v<T, NaiveCloud>) {
        learner.print(out, indent, actionIndices);
    } else if constexpr (std::is_same_v<T, SplitCloud>) {
        learner.printTree(out, indent, actionIndices);
    } else if constexpr (std::is_same_v<T, QTable>) {
        // The stream is left at 16 digits, as this learner always left it; the document's
        // own numbers do not depend on the stream's format.
        out.precision(16);
        learning_json::writeTabs(out, indent);
        out << '{';
        bool first = true;
        for (const auto& record : learner.getRecords()) {
            out << (first ? "\n" : ",\n");
            first = false;
            learning_json::writeTabs(out, indent);
            // Looking up the index also adds an unknown action key to the map, with index 0.
            out << '"' << actionIndices[record.action] << "\" : ";
            learning_json::writeNumber(out, record.q.value);
        }
        out << '\n';
        learning_json::writeTabs(out, indent);
        out << '}';
    } else if constexpr (std::is_same_v<T, QTree>) {
        learner.print(out, indent, actionIndices);
    } else {
        learner.print(out, indent, actionIndices, learners);
    }
}

template <typename T>
void LearningStrategy<T>::printRegressors(std::ostream& out, learning_json::ActionIndices& actionIndices)
{
    bool first = true;
    for (const auto& [key, index] : learnerIndex) {
        // Terminal keys have no entry in the document, nor does an index without a learner.
        if (key.isTerminal() || index >= learners.size())
            continue;
        // Each entry is named by its state values: a key of 1 and 2.5 is written as "(1,2.5)". The
        // separating comma comes before every entry but the first, so skipped keys leave no stray
        // comma.
        out << (first ? "\n\t\t\"(" : ",\n\t\t\"(");
        first = false;
        // Bounded by both counts, so the loop reads no value beyond the key's own.
        const std::uint64_t shown = std::min<std::uint64_t>(key.count, stateVars.size());
        for (std::uint64_t i = 0; i < shown; ++i)
            out << (i == 0 ? "" : ",") << learning_json::formatNumber(key[i]);
        out << ")\":\n\t\t\t";
        if constexpr (isCloud<T>) {
            const char* representation = std::is_same_v<T, CovarianceCloud>           ? "covariance"
                                         : std::is_same_v<T, LogisticRegressionCloud> ? "logistic"
                                                                                      : "simpletree";
            // Clouds write "minimize" as 0 under either objective, because their values are
            // weights of which the larger is better.
            out << "{\"type\":\"point->act->val\",\"representation\":\"" << representation
                << "\",\"minimize\":0,\"regressor\":\n";
        } else {
            out << "{\"type\":\"act->point->val\",\"representation\":\"simpletree\",\"minimize\":"
                << (minimize ? 1 : 0) << ",\"regressor\":\n";
        }
        printBody(out, learners[index], actionIndices);
        out << "\n\t\t\t}";
    }
}

// The member templates are defined in this source file, so a learner type used elsewhere needs its
// instantiation here or the program will not link.
template class LearningStrategy<CovarianceCloud>;
template class LearningStrategy<SplitCloud>;
template class LearningStrategy<LogisticRegressionCloud>;
template class LearningStrategy<NaiveCloud>;
template class LearningStrategy<ostrel::QLearning<ostrel::SimpleRegressor>>;
template class LearningStrategy<ostrel::QLearning<ostrel::RefinementTree>>;
template class LearningStrategy<ostrel::SimpleMLearning>;
template class LearningStrategy<ostrel::MLearning>;
