#include "learning/abstract_learning_strategy.h"

#include "base/exceptions.h"
#include "learning/simpletree/json_document.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/expressions/variable.h"
#include "model/states/concrete_state.h"
#include "model/states/delay_context.h"
#include "model/states/symbolic_state.h"
#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "pipeline/liveness/zone_time.h"
#include "pipeline/stage_support.h"
#include "vm/read_write_visitor.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The shared empty transition: the strategy's WAIT.
const Edge* const waitTransition[] = {nullptr};

bool receives(const Edge& edge) { return !edge.syncValues.empty() && edge.syncValues[0].lo < 0; }

// The value of one feature in the context: clocks give their value and double variables
// their double (through the variable, which reads the state), double-valued expressions the
// result register, everything else its integer value.
double featureValue(Expression& expression, EvaluationContext& context)
{
    if (auto* variable = dynamic_cast<Variable*>(&expression)) {
        switch (variable->getKind()) {
        case Variable::clockKind:
        case Variable::fpKind:
        case Variable::constantFPKind:
        case Variable::systemMetaFPKind: return variable->getFPValue(context, nullptr);
        default: break;
        }
    }
    context.resetResult();
    const std::int32_t value = expression.evaluate(context);
    return context.hasResult() ? context.getResult() : static_cast<double>(value);
}

std::int32_t syncValue(const Edge& edge, EvaluationContext& context)
{
    return edge.sync ? edge.sync->evaluate(context) : 0;
}

bool invariantHolds(const Location& location, EvaluationContext& context)
{
    return !location.invariant || location.invariant->evaluate(context) != 0;
}

}  // namespace

std::vector<const Edge*> strategyActions(const System& system)
{
    std::vector<const Edge*> actions;
    for (const auto& process : system.processes)
        for (const auto& edge : process->edges)
            if (edge->controllable && !receives(*edge))
                actions.push_back(edge.get());
    return actions;
}

const Edge* canonicalAction(const Edge* edge, const System& system)
{
    if (edge == nullptr || edge->branchGroup == 0)
        return edge;
    const Process* process = edge->process != nullptr ? system.getProcess(edge->process->index) : nullptr;
    if (process == nullptr)
        return edge;
    for (const auto& candidate : process->edges)
        if (candidate->branchGroup == edge->branchGroup)
            return candidate.get();
    return edge;
}

double evaluateAsDouble(ConcreteState& state, Expression& expression)
{
    ConcreteEvalContext context(&state);
    return featureValue(expression, context);
}

// --- Construction and features -------------------------------------------------------------------

AbstractLearningStrategy::AbstractLearningStrategy(System* system, std::shared_ptr<StrategyInterface> under,
                                                   bool minimize)
    : minimize(minimize), under(std::move(under)), system(system)
{}

AbstractLearningStrategy::AbstractLearningStrategy(const AbstractLearningStrategy& other)
    : StrategyInterface(other),
      pointVars(other.pointVars),
      pointVarNames(other.pointVarNames),
      pointValues(pointVars.empty() ? nullptr : FeatureValues::makeArray(pointVars.size())),
      minimize(other.minimize),
      failureValue(other.failureValue),
      avoidsKnownFailures(other.avoidsKnownFailures),
      goalReached(other.goalReached),
      under(other.under),
      system(other.system),
      failing(other.failing),
      reachedSlots(other.reachedSlots),
      reachedCount(other.reachedCount)
{
    AbstractLearningStrategy::setStateVars(other.stateVars, other.stateVarNames);
}

void AbstractLearningStrategy::setPointVars(const ExpressionList& expressions, const NameList& names)
{
    pointVars = expressions;
    pointVarNames = names;
    pointValues = pointVars.empty() ? nullptr : FeatureValues::makeArray(pointVars.size());
}

void AbstractLearningStrategy::setStateVars(const ExpressionList& expressions, const NameList& names)
{
    stateVars = expressions;
    stateVarNames = names;
    if (stateVars.empty())
        stateVars.push_back(std::make_shared<Constant>(1));
    stateValues = FeatureValues::makeArray(stateVars.size());
}

void AbstractLearningStrategy::evaluateFeatures(ConcreteState& state, const ExpressionList& expressions, double* out)
{
    ConcreteEvalContext context(&state);
    for (std::size_t i = 0; i < expressions.size(); ++i)
        out[i] = featureValue(*expressions[i], context);
}

void AbstractLearningStrategy::evaluateFeatures(SymbolicState& state, const ExpressionList& expressions, double* out)
{
    SymbolicEvalContext context(&state);
    for (std::size_t i = 0; i < expressions.size(); ++i)
        out[i] = featureValue(*expressions[i], context);
}

bool AbstractLearningStrategy::readsNoClock(const ExpressionList& expressions) const
{
    ReadWriteVisitor visitor(*system);
    for (const auto& expression : expressions)
        if (visitor.analyse(*expression))
            return false;
    return true;
}

bool AbstractLearningStrategy::isZoneStable() const
{
    return readsNoClock(stateVars) && readsNoClock(pointVars);
}

void AbstractLearningStrategy::swap(AbstractLearningStrategy& other)
{
    std::swap(samplingMode, other.samplingMode);
    std::swap(minimize, other.minimize);
    std::swap(system, other.system);
    failing.swap(other.failing);
    reachedSlots.swap(other.reachedSlots);
    std::swap(reachedCount, other.reachedCount);
}

// --- The strategy interface ------------------------------------------------------------------------

bool AbstractLearningStrategy::getActionDelayRange(const ConcreteState&, const Edge*, double&, double&)
{
    throw RuntimeException("%s", "This type of strategy cannot be used in the `under` syntax of learning (minE, "
                                 "maxE, minP, maxP) currently.");
}

StrategyChoice AbstractLearningStrategy::chooseAction(const ConcreteState& constState)
{
    // Evaluation contexts take a mutable state; features, guards and invariants only read it.
    auto& state = const_cast<ConcreteState&>(constState);
    collectCandidates(state, scratch);
    const bool decides = scratch.candidates.size() >= 2;
    const Candidate choice = evaluateActions(scratch.candidates, state, scratch.maxUpper);
    if (decides && watcher != nullptr)
        watcher->decisionMade(state, choice);
    if (choice.edge == nullptr)
        return StrategyChoice{waitLength(state), nullptr};
    return StrategyChoice{choice.delay, choice.edge};
}

double AbstractLearningStrategy::waitLength(ConcreteState& state)
{
    updateRates(state);
    ConstraintChangeContext context(&state, rates.data());
    for (const Location* location : state.locations) {
        if (location == nullptr)
            continue;
        if (location->invariant)
            location->invariant->evaluate(context);
        const Process& process = *system->getProcess(static_cast<std::uint64_t>(location->processIndex));
        for (const auto& edge : process.outgoing[static_cast<std::size_t>(location->number)]) {
            if (!edge->controllable || receives(*edge))
                continue;
            context.resetResult();
            if (edge->evaluateGuard(context))
                edge->evaluateClockGuard(context);
        }
    }
    const double change = context.earliestChange();
    return change > 0.0 ? change : infinity;
}

void AbstractLearningStrategy::restrictToWait(SymbolicState& state, const std::int32_t*)
{
    if (restrictToAction(state, waitTransition))
        state.delay();
}

void AbstractLearningStrategy::waitPredecessors(const SymbolicState& state, dbm::fed_t& zones, const std::int32_t*)
{
    pipeline::StateGuard asked(state.clone());
    if (restrictToAction(*asked.get(), waitTransition))
        pipeline::timePredecessors(zones, *asked.get());
}

// --- Candidates --------------------------------------------------------------------------------------

void AbstractLearningStrategy::updateRates(ConcreteState& state)
{
    rates.assign(system->clockCount(), 1.0);
    ConcreteEvalContext context(&state);
    for (const Location* location : state.locations) {
        if (location == nullptr)
            continue;
        for (const ClockRate& entry : location->rates) {
            const std::int32_t clock = entry.clock->evaluate(context);
            if (clock >= 0 && static_cast<std::size_t>(clock) < rates.size())
                rates[static_cast<std::size_t>(clock)] = featureValue(*entry.rate, context);
        }
    }
}

bool AbstractLearningStrategy::waitAllowed(ConcreteState& state)
{
    if (state.hasUrgentOrCommittedLocation())
        return false;
    if (allInvariantsTriviallyTrue(state))
        return true;
    updateRates(state);
    DelayEvalContext context(&state, rates.data());
    context.reset();
    for (const Location* location : state.locations)
        if (location != nullptr && !invariantHolds(*location, context))
            return false;
    return !context.isBlocked() && context.getUpperDelay() > 0.0;
}

bool AbstractLearningStrategy::actionAllowed(ConcreteState& state, const Edge* edge, double& lower, double& upper)
{
    if (goalReached)
        return true;
    upper = state.hasUrgentOrCommittedLocation() ? 0.0 : infinity;
    if (under)
        return under->getActionDelayRange(state, edge, lower, upper);
    if (edge != nullptr) {
        ConcreteEvalContext context(&state);
        return edge->evaluateClockGuard(context);
    }
    return waitAllowed(state);
}

bool AbstractLearningStrategy::actionAllowedSymbolic(SymbolicState& state, const Edge* edge)
{
    if (under)
        throw Bug("Verification of multi-level strategies not supported.");
    if (edge != nullptr) {
        const dbm::fed_t saved = state.getFed();
        SymbolicEvalContext context(&state);
        const bool holds = edge->evaluateClockGuard(context);
        state.setFed(saved);
        return holds;
    }
    return !state.hasUrgentOrCommittedLocation() && !state.hasEnabledUrgentSync();
}

namespace {

// What a walk over the edges of a state saw besides the edges it handed on.
struct EdgeWalk
{
    bool uncontrollableSeen = false;
    bool urgentSeen = false;
};

// Hands every controllable edge leaving a current location, in process and edge order, to
// `admit(edge, sync)`, except edges whose guard fails (`guardHolds`), edges of processes
// outside a committed location while one is committed, and receiving synchronisations.
// `admit` answers whether the edge's channel still counts for urgency.
template <typename GuardHolds, typename Admit>
EdgeWalk walkControllableEdges(const System& system, const DiscreteState& state, EvaluationContext& context,
                               GuardHolds guardHolds, Admit admit)
{
    EdgeWalk walk;
    const bool committed = state.hasCommittedLocation();
    for (const Location* location : state.locations) {
        if (location == nullptr)
            continue;
        const Process& process = *system.getProcess(static_cast<std::uint64_t>(location->processIndex));
        for (const auto& shared : process.outgoing[static_cast<std::size_t>(location->number)]) {
            const Edge& edge = *shared;
            if (!edge.controllable) {
                walk.uncontrollableSeen = true;
                continue;
            }
            if (!guardHolds(edge) || (committed && !location->committed))
                continue;
            const std::int32_t sync = syncValue(edge, context);
            if (sync < 0)
                continue;
            if (admit(edge, sync) && sync > 0 && system.channelOf(sync).urgent != 0)
                walk.urgentSeen = true;
        }
    }
    return walk;
}

// WAIT is considered when nothing else is possible or the opponent may move, unless an urgent
// channel is involved, and only where an invariant bounds waiting or nothing else is possible.
bool considerWait(const EdgeWalk& walk, const CandidateList& list, const DiscreteState& state)
{
    return (walk.uncontrollableSeen || list.candidates.empty()) && !walk.urgentSeen &&
           (!allInvariantsTriviallyTrue(state) || list.candidates.empty());
}

}  // namespace

void AbstractLearningStrategy::collectCandidates(ConcreteState& state, CandidateList& list)
{
    if (!goalReached && under)
        goalReached = under->isGoal(state);
    list.candidates.clear();
    list.maxUpper = 0.0;
    ConcreteEvalContext context(&state);
    const EdgeWalk walk = walkControllableEdges(
        *system, state, context, [&](const Edge& edge) { return edge.evaluateGuard(context); },
        [&](const Edge& edge, std::int32_t sync) {
            double lower = 0.0;
            double upper = infinity;
            if (!actionAllowed(state, &edge, lower, upper))
                return true;
            if (lower > 0.0)
                return false;
            list.candidates.push_back(Candidate{lower, &edge, 1.0, 0, 0.0, sync});
            list.maxUpper = std::max(list.maxUpper, upper);
            return true;
        });
    if (!considerWait(walk, list, state))
        return;
    double lower = 0.0;
    double upper = infinity;
    if (actionAllowed(state, nullptr, lower, upper) && upper >= list.maxUpper)
        list.candidates.push_back(Candidate{0.0, nullptr, 1.0, 0, 0.0, 0});
}

void AbstractLearningStrategy::collectSymbolicCandidates(SymbolicState& state, CandidateList& list)
{
    if (under)
        throw Bug("Verification of multi-level strategies not supported.");
    list.candidates.clear();
    list.maxUpper = 0.0;
    // The guards' clock constraints cut the zone: it is put back after every guard.
    const dbm::fed_t zone = state.getFed();
    SymbolicEvalContext context(&state);
    const EdgeWalk walk = walkControllableEdges(
        *system, state, context,
        [&](const Edge& edge) {
            const bool holds = edge.evaluateGuard(context);
            state.setFed(zone);
            return holds;
        },
        [&](const Edge& edge, std::int32_t sync) {
            if (actionAllowedSymbolic(state, &edge)) {
                list.candidates.push_back(Candidate{0.0, &edge, 1.0, 0, 0.0, sync});
                list.maxUpper = infinity;
            }
            return true;
        });
    if (considerWait(walk, list, state) && actionAllowedSymbolic(state, nullptr))
        list.candidates.push_back(Candidate{0.0, nullptr, 1.0, 0, 0.0, 0});
}

// --- Choices -----------------------------------------------------------------------------------------

std::optional<Candidate> AbstractLearningStrategy::settledChoice(const std::vector<Candidate>& candidates)
{
    latestDecision = Candidate{};
    if (candidates.empty())
        return Candidate{};
    if (candidates.size() == 1)
        return candidates.front();
    return std::nullopt;
}

Candidate AbstractLearningStrategy::recordChoice(const Candidate& choice)
{
    latestDecision = choice;
    if (choice.edge == nullptr)
        waitedWithoutDecision = true;
    return choice;
}

std::optional<bool> AbstractLearningStrategy::settledSymbolicChoice(SymbolicState& state,
                                                                   const Edge* const* transition,
                                                                   const Edge*& action)
{
    collectSymbolicCandidates(state, scratch);
    const std::vector<Candidate>& candidates = scratch.candidates;
    if (candidates.empty())
        return false;
    action = canonicalAction(transition[0], *system);
    if (candidates.size() == 1)
        return candidates.front().edge == action;
    return std::nullopt;
}

std::optional<Candidate> AbstractLearningStrategy::tryBeforeKnownFailure(const std::vector<Candidate>& candidates,
                                                                         double maxUpper)
{
    if (!failureValue)
        return std::nullopt;
    untried.clear();
    for (const Candidate& candidate : candidates) {
        if (std::isnan(candidate.value)) {
            untried.push_back(Candidate{candidate.delay, candidate.edge, 1.0, 0, 0.0, candidate.sync});
            continue;
        }
        const bool fails = minimize ? candidate.value >= *failureValue : candidate.value <= *failureValue;
        if (!fails)
            return std::nullopt;
    }
    if (untried.empty() || untried.size() == candidates.size())
        return std::nullopt;
    return selectBest(untried, maxUpper);
}

std::uint64_t AbstractLearningStrategy::placeHash(const FeatureValues& state, const FeatureValues& point,
                                                 std::uint64_t action) noexcept
{
    const auto mix = [](std::uint64_t h, std::uint64_t word) {
        h = (h ^ word) * 0x9e3779b97f4a7c15u;
        return h ^ (h >> 29);
    };
    std::uint64_t h = mix(0x243f6a8885a308d3u, action);
    for (std::uint64_t i = 0; i < state.count; ++i)
        h = mix(h, std::bit_cast<std::uint64_t>(state.values[i]));
    h = mix(h, state.count);
    for (std::uint64_t i = 0; i < point.count; ++i)
        h = mix(h, std::bit_cast<std::uint64_t>(point.values[i]));
    h = mix(h, point.count);
    h = (h ^ (h >> 32)) * 0xd6e8feb86659fd93u;
    h ^= h >> 32;
    return h != 0 ? h : 1;
}

bool AbstractLearningStrategy::reachedHash(std::uint64_t hash, bool insert)
{
    if (!reachedSlots.empty()) {
        const std::size_t mask = reachedSlots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            if (reachedSlots[i] == hash)
                return true;
            if (reachedSlots[i] == 0)
                break;
        }
    }
    if (!insert)
        return false;
    if ((reachedCount + 1) * 2 > reachedSlots.size()) {
        std::vector<std::uint64_t> grown(std::max<std::size_t>(reachedSlots.size() * 2, 1024), 0);
        const std::size_t mask = grown.size() - 1;
        for (const std::uint64_t kept : reachedSlots) {
            if (kept == 0)
                continue;
            std::size_t i = kept & mask;
            while (grown[i] != 0)
                i = (i + 1) & mask;
            grown[i] = kept;
        }
        reachedSlots.swap(grown);
    }
    const std::size_t mask = reachedSlots.size() - 1;
    std::size_t i = hash & mask;
    while (reachedSlots[i] != 0)
        i = (i + 1) & mask;
    reachedSlots[i] = hash;
    ++reachedCount;
    return false;
}

void AbstractLearningStrategy::noteOutcome(const FeatureValues& state, const FeatureValues& point, const Edge* action,
                                          bool reached)
{
    if (avoidsKnownFailures)
        notePlace(state, point, action, reached, outcomePlaceLimit(stateVars.size(), pointVars.size()));
}

void AbstractLearningStrategy::addKnownFailure(const FeatureValues& state, const FeatureValues& point,
                                              const Edge* action)
{
    // A file's places are all kept (as many as a file may name): the strategy that wrote it
    // kept them all.
    notePlace(state, point, action, false, maxOutcomePlaces);
}

std::size_t AbstractLearningStrategy::outcomePlaceLimit(std::size_t stateFeatures, std::size_t pointFeatures) noexcept
{
    // A failing place written at worst: a list of its point values, each a number of up to 24
    // characters and a separator, under a state and action of its own (an object keyed by
    // the state values, a list named by the action, their punctuation).
    const std::size_t values = pointFeatures + 3;
    const std::size_t bytes = 25 * (pointFeatures + stateFeatures) + 64;
    return std::min({maxOutcomePlaces, maximumValues / 2 / values, maximumBytes / 2 / bytes});
}

void AbstractLearningStrategy::notePlace(const FeatureValues& state, const FeatureValues& point, const Edge* action,
                                         bool reached, std::size_t limit)
{
    const std::uint64_t key = actionKey(action);
    const std::uint64_t hash = placeHash(state, point, key);
    // A place left out is one where nothing is known to fail: the rule applies less often,
    // never wrongly.
    const bool room = failing.size() + reachedCount < limit;
    if (reached) {
        // A place that failed so far fails no more: it moves to the reached ones.
        const bool wasFailing = !failing.empty() && failing.erase(DecisionPlace{state, point, key, hash}) != 0;
        if (room || wasFailing)
            reachedHash(hash, true);
        return;
    }
    if (!room || reachedHash(hash, false))
        return;
    failing.insert(DecisionPlace{state, point, key, hash});
}

bool AbstractLearningStrategy::knownToFail(const Edge* action) const
{
    if (failing.empty())
        return false;
    const FeatureValues state = stateKey();
    const FeatureValues point = pointKey();
    const std::uint64_t key = actionKey(action);
    return failing.count(DecisionPlace{state, point, key, placeHash(state, point, key)}) != 0;
}

std::optional<Candidate> AbstractLearningStrategy::passOverKnownFailures(const std::vector<Candidate>& candidates,
                                                                         double maxUpper, Ties ties)
{
    if (failing.empty())
        return std::nullopt;
    notFailing.clear();
    for (const Candidate& candidate : candidates)
        if (!knownToFail(candidate.edge))
            notFailing.push_back(candidate);
    if (notFailing.empty() || notFailing.size() == candidates.size())
        return std::nullopt;
    return selectBest(notFailing, maxUpper, ties);
}

Candidate AbstractLearningStrategy::selectBest(std::vector<Candidate>& candidates, double maxUpper, Ties ties)
{
    if (candidates.size() == 1) {
        Candidate only = candidates.front();
        if (only.edge == nullptr)
            only.delay = std::min(only.delay, maxUpper);
        return only;
    }
    const bool drawTies = ties == Ties::drawn;
    kept.clear();
    double best = -infinity;
    std::uint64_t lastSamples = 0;
    for (const Candidate& candidate : candidates) {
        const double value = candidate.value;
        if (std::isnan(value) || value < best)
            continue;
        if (value > best || (drawTies && candidate.samples > lastSamples)) {
            kept.clear();
        } else if (candidate.edge == nullptr) {
            if (!kept.empty())
                continue;
        } else if (!kept.empty() && kept.back().edge == nullptr) {
            kept.clear();
        } else if (!drawTies && !kept.empty()) {
            continue;  // an earlier edge of the same value stays
        }
        kept.push_back(candidate);
        if (candidate.edge == nullptr && candidate.delay > maxUpper && maxUpper == 0.0)
            kept.back().delay = maxUpper;
        best = value;
        lastSamples = candidate.samples;
    }
    return drawCandidate(kept, static_cast<double>(kept.size()) * best, maxUpper);
}

double AbstractLearningStrategy::greedyWeights(std::vector<Candidate>& candidates, double lo, double hi,
                                               bool minimize)
{
    if (std::isinf(lo) || std::isinf(hi) || candidates.size() <= 1) {
        for (Candidate& c : candidates)
            c.value = 1.0;
        return static_cast<double>(candidates.size());
    }
    const double range = lo != hi ? hi - lo : 1.0;
    double total = 0.0;
    for (Candidate& c : candidates) {
        const double v = c.value;
        if (std::isnan(v) || std::isinf(v)) {
            c.value = 0.0;
            continue;
        }
        c.value = lo != hi ? (minimize ? (hi - v) / range : (v - lo) / range) : (v == lo ? 1.0 : 0.0);
        total += c.value;
    }
    return total;
}

Candidate AbstractLearningStrategy::drawCandidate(const std::vector<Candidate>& candidates, double total,
                                                  double maxUpper)
{
    const auto clampWait = [maxUpper](Candidate c) {
        if (c.edge == nullptr)
            c.delay = std::min(c.delay, maxUpper);
        return c;
    };
    if (candidates.empty())
        return Candidate{};
    if (candidates.size() == 1)
        return clampWait(candidates.front());
    if (!(total > 0.0)) {
        const auto last = static_cast<std::uint32_t>(candidates.size() - 1);
        return clampWait(candidates[random.intUpTo(last)]);
    }
    const double u = random.uniformUpTo(total);
    double sum = 0.0;
    for (const Candidate& candidate : candidates) {
        if (!(candidate.value > 0.0))
            continue;  // never drawn: it adds nothing to the sum
        sum += candidate.value;
        if (u <= sum)
            return candidate;
    }
    return candidates.back();
}
