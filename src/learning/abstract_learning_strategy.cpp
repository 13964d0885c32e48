#include "learning/abstract_learning_strategy.h"

#include "base/exceptions.h"
#include "games/waiting_zones.h"
#include "learning/simpletree/json_document.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/expressions/variable.h"
#include "model/states/concrete_state.h"
#include "model/states/delay_context.h"
#include "model/states/step_back_context.h"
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
    if (decides && watcher != nullptr) {
        const bool mayWait = std::any_of(scratch.candidates.begin(), scratch.candidates.end(),
                                         [](const Candidate& c) { return c.edge == nullptr; });
        watcher->decisionMade(state, choice, mayWait);
    }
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
    if (!(change > 0.0))
        return infinity;
    // A strict bound that holds now (a guard x < c) stops holding at c, a margin after the end
    // of its window: the wait lasts to there, where the candidates change. (Asked again within
    // the margin, the strategy would wait again for what rounding makes no time at all.)
    const ConstraintChangeContext::Constraint& met = context.earliestConstraint();
    return met.strict && met.holds ? change + DelayEvalContext::strictMargin : change;
}

bool AbstractLearningStrategy::restrictToAction(SymbolicState& state, const Edge* const* transition)
{
    collectSymbolicCells(state, cells);
    const Edge* action = canonicalAction(transition[0], *system);
    // The features read no clock (the symbolic stages take only zone-stable strategies): one
    // evaluation serves every cell.
    evaluateFeatures(state, stateVars, stateValues.get());
    evaluateFeatures(state, pointVars, pointValues.get());
    dbm::fed_t allowed(state.getFed().dimension());
    for (CandidateCell& cell : cells) {
        std::vector<Candidate>& candidates = cell.candidates;
        if (candidates.empty())
            continue;
        const std::vector<Candidate>& chosen = candidates.size() == 1 ? candidates : choices(candidates, infinity);
        if (std::any_of(chosen.begin(), chosen.end(), [action](const Candidate& c) { return c.edge == action; }))
            allowed.unionWith(cell.zone);
    }
    state.setFed(allowed);
    return !allowed.isEmpty();
}

void AbstractLearningStrategy::waitingAndMoving(SymbolicState& state, dbm::fed_t& waiting, dbm::fed_t& moving)
{
    collectSymbolicCells(state, cells);
    evaluateFeatures(state, stateVars, stateValues.get());
    evaluateFeatures(state, pointVars, pointValues.get());
    const dbm::cindex_t n = state.getFed().dimension();
    waiting = dbm::fed_t(n);
    moving = dbm::fed_t(n);
    for (CandidateCell& cell : cells) {
        std::vector<Candidate>& candidates = cell.candidates;
        if (candidates.empty())
            continue;
        const std::vector<Candidate>& chosen = candidates.size() == 1 ? candidates : choices(candidates, infinity);
        const bool waits =
            std::any_of(chosen.begin(), chosen.end(), [](const Candidate& c) { return c.edge == nullptr; });
        (waits ? waiting : moving).unionWith(cell.zone);
    }
}

namespace {

// Whether some clock stands still in the state's current locations.
bool stopsSomeClock(SymbolicState& state)
{
    const System& system = *state.system;
    if (!system.hasClockRates)
        return false;
    std::vector<std::int32_t> rates(2 * ((state.getFed().dimension() + 31) / 32), 0);
    SymbolicEvalContext context(&state);
    return system.computeRates(context, rates.data());
}

// Cuts the state's zone to the invariants of its current locations.
void keepWithinInvariants(SymbolicState& state)
{
    SymbolicEvalContext context(&state);
    for (const Location* location : state.locations)
        if (location != nullptr && location->invariant)
            location->invariant->evaluate(context);
}

// `constants`, or none for every clock of the dimension (a stage tested without a System).
const std::int32_t* constantsOrNone(const std::int32_t* constants, dbm::cindex_t n, std::vector<std::int32_t>& none)
{
    if (constants != nullptr)
        return constants;
    none.assign(n, -1);
    return none.data();
}

}  // namespace

void AbstractLearningStrategy::restrictToWait(SymbolicState& state, const std::int32_t* clockConstants)
{
    const dbm::fed_t zone = state.getFed();
    // The cells of every valuation the zone may reach by waiting.
    state.delay();
    keepWithinInvariants(state);
    dbm::fed_t waiting;
    dbm::fed_t moving;
    waitingAndMoving(state, waiting, moving);
    state.setFed(zone);
    if (waiting.isEmpty())
        return;
    // Where a clock stands still the waiting zones' delays below would move it: the state
    // delays as a whole instead, as far as the strategy waits anywhere in its zone.
    if (stopsSomeClock(state)) {
        dbm::fed_t waitsHere = zone;
        waitsHere.intersectWith(waiting);
        if (!waitsHere.isEmpty())
            state.delay();
        return;
    }
    std::vector<std::int32_t> none;
    const std::int32_t* constants = constantsOrNone(clockConstants, zone.dimension(), none);
    state.getFed() = molv::delayWhileWaiting(zone, waiting, moving, constants);
}

void AbstractLearningStrategy::waitPredecessors(const SymbolicState& state, dbm::fed_t& zones,
                                                const std::int32_t* clockConstants)
{
    // Every valuation of the discrete part within its invariants.
    pipeline::StateGuard asked(state.clone());
    SymbolicState& everywhere = *asked.get();
    everywhere.getFed().setInit();
    keepWithinInvariants(everywhere);
    if (everywhere.getFed().isEmpty())
        return;
    dbm::fed_t waiting;
    dbm::fed_t moving;
    waitingAndMoving(everywhere, waiting, moving);
    if (waiting.isEmpty())
        return;
    if (stopsSomeClock(everywhere)) {
        pipeline::timePredecessors(zones, everywhere);
        return;
    }
    std::vector<std::int32_t> none;
    zones = molv::pastWhileWaiting(zones, waiting, moving,
                                   constantsOrNone(clockConstants, zones.dimension(), none));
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

namespace {

// Splits cell `i` by `where`: its valuations inside get `candidate` appended (a new cell at
// the end of the list where some are outside).
void splitCell(std::vector<AbstractLearningStrategy::CandidateCell>& cells, std::size_t i, const dbm::fed_t& where,
               const Candidate& candidate)
{
    dbm::fed_t inside = cells[i].zone;
    inside.intersectWith(where);
    if (inside.isEmpty())
        return;
    dbm::fed_t outside = cells[i].zone;
    outside.subtract(where);
    if (outside.isEmpty()) {
        cells[i].candidates.push_back(candidate);
        return;
    }
    cells[i].zone = std::move(outside);
    AbstractLearningStrategy::CandidateCell with{std::move(inside), cells[i].candidates};
    with.candidates.push_back(candidate);
    cells.push_back(std::move(with));
}

}  // namespace

void AbstractLearningStrategy::collectSymbolicCells(SymbolicState& state, std::vector<CandidateCell>& list)
{
    if (under)
        throw Bug("Verification of multi-level strategies not supported.");
    list.clear();
    const dbm::fed_t zone = state.getFed();
    if (zone.isEmpty())
        return;
    // The guards' clock constraints cut the zone: it is put back after every guard.
    struct Guarded
    {
        Candidate candidate;
        dbm::fed_t where;
    };
    std::vector<Guarded> edges;
    SymbolicEvalContext context(&state);
    const EdgeWalk walk = walkControllableEdges(
        *system, state, context,
        [&](const Edge& edge) {
            const bool holds = edge.evaluateGuard(context);
            state.setFed(zone);
            return holds;
        },
        [&](const Edge& edge, std::int32_t sync) {
            const bool holds = edge.evaluateClockGuard(context);
            dbm::fed_t where = state.getFed();
            state.setFed(zone);
            if (holds && !where.isEmpty())
                edges.push_back({Candidate{0.0, &edge, 1.0, 0, 0.0, sync}, std::move(where)});
            return true;
        });
    list.push_back(CandidateCell{zone, {}});
    for (const Guarded& guarded : edges)
        for (std::size_t i = 0, count = list.size(); i < count; ++i)
            splitCell(list, i, guarded.where, guarded.candidate);
    // WAIT as `collectCandidates` considers it at each valuation: never in an urgent or
    // committed location or beside an urgent channel; where no invariant bounds waiting,
    // only where nothing else may be taken; otherwise where the opponent may move or nothing
    // else may be taken, and where time can pass within the invariants.
    if (walk.urgentSeen || state.hasUrgentOrCommittedLocation())
        return;
    const bool bounded = !allInvariantsTriviallyTrue(state);
    const dbm::fed_t mayWait = bounded ? mayDelayWithin(state) : zone;
    const Candidate wait{0.0, nullptr, 1.0, 0, 0.0, 0};
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count; ++i) {
        const bool considered = list[i].candidates.empty() || (walk.uncontrollableSeen && bounded);
        if (considered)
            splitCell(list, i, mayWait, wait);
    }
}

dbm::fed_t AbstractLearningStrategy::mayDelayWithin(SymbolicState& state)
{
    // Time passes from a valuation of the zone unless an upper bound that the invariants put
    // on a clock that moves, over the reference clock or over a clock that stands still, is
    // reached (a strict bound never is: below it there is always room).
    const dbm::fed_t zone = state.getFed();
    const dbm::cindex_t n = zone.dimension();
    std::vector<dbm::diff_constraint_t> constraints;
    {
        ConstraintRecorderContext recorder(&state, constraints);
        for (const Location* location : state.locations)
            if (location != nullptr && location->invariant)
                location->invariant->evaluate(recorder);
    }
    state.setFed(zone);
    std::vector<std::int32_t> rateWords(2 * ((n + 31) / 32), 0);
    if (system->hasClockRates) {
        SymbolicEvalContext context(&state);
        system->computeRates(context, rateWords.data());
    }
    const auto stopped = [&](dbm::cindex_t clock) {
        return clock == 0 || (rateWords[clock / 32] >> (clock % 32) & 1) != 0;
    };
    dbm::fed_t result = zone;
    for (const dbm::diff_constraint_t& c : constraints) {
        if (c.i >= n || c.j >= n || dbm::isStrict(c.value) || stopped(c.i) || !stopped(c.j))
            continue;
        // x_i - x_j <= b reached: x_j - x_i <= -b.
        dbm::fed_t reached = zone;
        if (reached.addConstraint(c.j, c.i, 2 - c.value))
            result.subtract(reached);
    }
    return result;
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

const std::vector<Candidate>& AbstractLearningStrategy::choices(std::vector<Candidate>& candidates, double maxUpper)
{
    assert(candidates.size() >= 2);
    // A state never seen: its candidates as collected are all alike.
    if (!learnedValues(candidates))
        return keepBest(candidates, maxUpper, Ties::drawn);
    // An action is not taken for want of a value for the others.
    if (failureValue && choosesByFailureValue())
        if (const std::vector<Candidate>* untriedOnes = untriedBeforeKnownFailure(candidates))
            return keepBest(*untriedOnes, maxUpper, Ties::drawn);
    greedyWeigh(candidates);
    const Ties ties = greedyTies();
    if (const std::vector<Candidate>* others = notKnownToFail(candidates))
        return keepBest(*others, maxUpper, ties);
    return keepBest(candidates, maxUpper, ties);
}

Candidate AbstractLearningStrategy::pickChoice(const std::vector<Candidate>& chosen, double maxUpper)
{
    // The kept candidates share one value: a draw among them is uniform.
    const double total = chosen.empty() ? 0.0 : static_cast<double>(chosen.size()) * chosen.front().value;
    return drawCandidate(chosen, total, maxUpper);
}

std::optional<Candidate> AbstractLearningStrategy::tryBeforeKnownFailure(const std::vector<Candidate>& candidates,
                                                                         double maxUpper)
{
    if (!failureValue || untriedBeforeKnownFailure(candidates) == nullptr)
        return std::nullopt;
    return selectBest(untried, maxUpper);
}

const std::vector<Candidate>* AbstractLearningStrategy::untriedBeforeKnownFailure(
    const std::vector<Candidate>& candidates)
{
    untried.clear();
    for (const Candidate& candidate : candidates) {
        if (std::isnan(candidate.value)) {
            untried.push_back(Candidate{candidate.delay, candidate.edge, 1.0, 0, 0.0, candidate.sync});
            continue;
        }
        const bool fails = minimize ? candidate.value >= *failureValue : candidate.value <= *failureValue;
        if (!fails)
            return nullptr;
    }
    if (untried.empty() || untried.size() == candidates.size())
        return nullptr;
    return &untried;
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

const std::vector<Candidate>* AbstractLearningStrategy::notKnownToFail(const std::vector<Candidate>& candidates)
{
    if (failing.empty())
        return nullptr;
    notFailing.clear();
    for (const Candidate& candidate : candidates)
        if (!knownToFail(candidate.edge))
            notFailing.push_back(candidate);
    if (notFailing.empty() || notFailing.size() == candidates.size())
        return nullptr;
    return &notFailing;
}

Candidate AbstractLearningStrategy::selectBest(std::vector<Candidate>& candidates, double maxUpper, Ties ties)
{
    if (candidates.size() == 1) {
        Candidate only = candidates.front();
        if (only.edge == nullptr)
            only.delay = std::min(only.delay, maxUpper);
        return only;
    }
    return pickChoice(keepBest(candidates, maxUpper, ties), maxUpper);
}

const std::vector<Candidate>& AbstractLearningStrategy::keepBest(const std::vector<Candidate>& candidates,
                                                                 double maxUpper, Ties ties)
{
    // `candidates` may be one of the other scratch lists, never `kept` itself.
    assert(&candidates != &kept);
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
    return kept;
}

std::pair<double, double> AbstractLearningStrategy::valueRange(const std::vector<Candidate>& candidates)
{
    double lo = infinity;
    double hi = -infinity;
    for (const Candidate& c : candidates) {
        if (std::isnan(c.value))
            continue;
        lo = std::min(lo, c.value);
        hi = std::max(hi, c.value);
    }
    return {lo, hi};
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
