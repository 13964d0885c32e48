#include "simulator/trace_generator.h"

#include "model/states/delay_context.h"
#include "model/system/edge_vector.h"
#include "simulator/model_access.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

using namespace simulator;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The time clock's index among the clock values (System::timeClockIndex): it runs at rate 1,
// before every other clock but the reference.
constexpr std::uint64_t timeClock = 1;

// A value within `distance` of an integer becomes that integer.
double snapToInteger(double value, double distance, bool inclusive)
{
    const double nearest = std::nearbyint(value);
    const double gap = std::fabs(value - nearest);
    return (inclusive ? gap <= distance : gap < distance) ? nearest : value;
}

// The value as the optimiser cannot see through, so that what is computed from it stays
// arithmetic and selections instead of becoming branches on it (where the value is a coin the
// processor cannot predict, a branch costs more than the arithmetic).
std::uint32_t opaque(std::uint32_t value)
{
    __asm__("" : "+r"(value));
    return value;
}

template <typename Test>
bool someLocation(const std::vector<std::shared_ptr<Process>>& processes, Test&& test)
{
    for (const auto& process : processes)
        for (const Location* location : process->locations)
            if (location != nullptr && test(*location))
                return true;
    return false;
}

bool hasRateEntries(const std::vector<std::shared_ptr<Process>>& processes)
{
    return someLocation(processes, [](const Location& location) { return !location.rates.empty(); });
}

bool hasCommitted(const std::vector<std::shared_ptr<Process>>& processes)
{
    return someLocation(processes, [](const Location& location) { return location.committed; });
}

}  // namespace

TraceGenerator::TraceGenerator(System& system, const SimulationParameters& parameters)
    : step(parameters.discretization), nextStep(parameters.discretization), system(&system), parameters(parameters),
      edgeTable(system)
{
    hasRateLists = hasRateEntries(system.processes) || hasRateEntries(system.dynamicProcesses);
    mayCommit = hasCommitted(system.processes);
    timingLocal = !someLocation(system.processes, [](const Location& location) { return !location.localTiming; });
    processDelays.resize(system.processCount());
    candidates.reserve(system.processCount());
    rates.assign(system.clockCount(), 1.0);
    assert(system.timeClockIndex == timeClock);
}

TraceGenerator::~TraceGenerator() = default;

void TraceGenerator::resetForRun(const ConcreteState& initial)
{
    processDelays.clear();
    rates.clear();
    candidates.clear();
    strategyWon = false;
    winner = 0;
    deadline = 0.0;
    failed = false;
    message.clear();
    zenoTime = 0.0;
    zenoSteps = 0;
    stopRequested = false;
    hybrid = false;
    settled = false;
    shapeKept = false;
    landing = {};
    crossingEnd.reset();
    exactEnds = false;
    freeClocks.clear();
    // Assigning gives the record a copy would give when the state is of the same System and
    // brings every clock value this one holds; then a run allocates nothing.
    if (runState != nullptr && runState->system == initial.system &&
        initial.getValueCount() >= runState->getValueCount())
        *runState = initial;
    else
        runState = std::make_unique<ConcreteState>(initial);
    // The run's time is the start state's; every clock stands where the run begins, at rate 1
    // until the first race reads the rates.
    instants.restart(runState->getClockValuesConst(), runState->getValueCount(), timeClock);
    runState->noteClockSets(&instants);
}

namespace {

// Whether `test` holds for every clock rate of the current locations, tried in slot order
// until one fails. A state made before the System compiled more instances has no slots for
// them: they do not run there.
template <typename Test>
bool everyCurrentRate(const System& system, const ConcreteState& state, Test test)
{
    const std::uint64_t slots = std::min<std::uint64_t>(system.processCount(), state.locations.size());
    for (std::uint64_t i = 0; i < slots; ++i) {
        const Location* location = state.getLocation(i);
        if (location == nullptr)
            continue;
        for (const ClockRate& entry : location->rates)
            if (!test(entry))
                return false;
    }
    return true;
}

}  // namespace

bool TraceGenerator::evaluateRatesInto(ConcreteState& state, std::vector<double>& into)
{
    std::fill(into.begin(), into.end(), 1.0);
    bool integrate = false;
    ConcreteEvalContext context(&state);
    everyCurrentRate(*system, state, [&](const ClockRate& entry) {
        const std::int32_t clock = entry.clock->evaluate(context);
        const double rate = evaluateDouble(*entry.rate, context);
        if (clock < 0 || static_cast<std::uint64_t>(clock) >= into.size())
            throw std::logic_error("Clock rate given for a clock that does not exist");
        into[static_cast<std::size_t>(clock)] = rate;
        integrate = integrate || entry.hybrid != 0;
        return true;
    });
    return integrate;
}

bool TraceGenerator::updateRates(ConcreteState& state)
{
    rates.resize(system->clockCount(), 1.0);
    return evaluateRatesInto(state, rates);
}

bool TraceGenerator::ratesStayConstant(ConcreteState& state)
{
    ClockReadingContext context(&state);
    return everyCurrentRate(*system, state, [&context](const ClockRate& entry) {
        if (entry.hybrid != 0)
            evaluateDouble(*entry.rate, context);
        return !context.clockRead;
    });
}

void TraceGenerator::placeStrategyEnd(const ConcreteState& state, StrategyChoice& choice)
{
    strategyEnd = instants.after(choice.delay);
    if (&state != runState.get() || !std::isfinite(choice.delay) || choice.delay == 0.0)
        return;
    // (The earliest such end: what is due at one instant is due with the first of it.)
    const base::DoubleDouble after = strategyEnd;
    bool placed = false;
    const std::uint64_t n = std::min<std::uint64_t>(processDelays.size(), state.locations.size());
    for (std::uint64_t i = 0; i < n; ++i) {
        const base::DoubleDouble end = processDelays[i].end;
        if (state.locations[i] != nullptr && base::RunInstants::oneInstant(end, after) && instants.now() < end &&
            (!placed || end < strategyEnd)) {
            strategyEnd = end;
            placed = true;
        }
    }
    if (placed)
        choice.delay = base::roundedDifference(strategyEnd, instants.now());
}

StrategyChoice TraceGenerator::askStrategy(const ConcreteState& state)
{
    StrategyChoice result;
    const StrategyChoice chosen = strategy->chooseAction(state);
    if (chosen.edge == nullptr) {
        result.delay = chosen.delay > 0.0 ? chosen.delay : infinity;
        result.holdsOpponent = chosen.holdsOpponent;
        return result;
    }
    result = chosen;
    const Edge& edge = *chosen.edge;
    // A move the strategy plans for the opponent is taken as planned, its branch included.
    if (edge.branchGroup == 0 || !edge.controllable)
        return result;

    ConcreteState& scratch = const_cast<ConcreteState&>(state);
    ConcreteEvalContext context(&scratch);
    std::vector<std::pair<const Edge*, double>> branches;
    double sum = 0.0;
    const Location* location = state.getLocation(edge.process->index);
    if (location == nullptr)
        return result;
    for (const auto& other : outgoingEdges(*system, *location)) {
        if (!other->controllable || other->branchGroup != edge.branchGroup)
            continue;
        const std::int32_t weight = other->probability ? other->probability->evaluate(context) : 1;
        if (weight < 1)
            continue;
        branches.emplace_back(other, weight);
        sum += weight;
    }
    if (sum == 0.0) {
        reportBadBranchWeights(state, static_cast<std::int64_t>(edge.process->index));
        return result;
    }
    const double u = random.uniformUpTo(sum);
    double running = 0.0;
    for (const auto& [branch, weight] : branches) {
        running += weight;
        if (running >= u) {
            result.edge = branch;
            result.transition = nullptr;  // a branch moves alone
            break;
        }
    }
    return result;
}

std::pair<bool, double> TraceGenerator::raceAfterLoneMover(ConcreteState& state, std::uint64_t mover)
{
    const std::uint64_t n = processDelays.size();
    assert(n == system->processCount() && n == system->processes.size() && mover < n);
    assert(rates.size() == system->clockCount());
    ProcessDelay* const entries = processDelays.data();
    const Location* const location = state.locations[mover];
    // The full race's deadline before its draws: no strategy's choice is due now.
    deadline = infinity;
    exactEnds = &state == runState.get();
    if (mayCommit || hasRateLists || system->needsIntegration || strategy || strategyChoice.edge != nullptr ||
        location == nullptr || !drawQuickly(state, *location, entries[mover]))
        return raceInFull(state, true);
    assert(everyEntryButOneValid(state, mover));
    // What the full race does for this network: nothing committed, no rates to evaluate, no
    // integration; every other entry valid and kept; the mover's entry drawn, valid again.
    hybrid = false;
    strategyWon = false;
    entries[mover].sampleValid = true;
    // The scan of every entry (each process has a location): the earliest delay, the first
    // entry at it and the next delay after it. Written without branches on the delays: which
    // entry is the earliest is a coin the processor cannot predict. When the earliest delay is
    // below the next, only its entry is at it. (A NaN delay is neither earlier nor equal, as
    // in the full race's scan.)
    double best = infinity;
    double next = infinity;
    std::uint64_t first = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const double delay = entries[i].delay;
        first = opaque(delay < best ? 1u : 0u) != 0 ? i : first;
        next = std::min(next, std::max(best, delay));
        best = std::min(best, delay);
    }
    settled = timingLocal && !failed;
    if (best < next && entries[first].hasEdge) {
        // One process moves at the earliest delay: the one candidate's draw (one random
        // output, as for a list of one).
        random.intRange(0, 0);
        winner = static_cast<std::int64_t>(first);
        if (exactEnds)
            instants.propose(entries[first].delay, entries[first].end);
        return {false, entries[first].delay};
    }
    // Ties or no candidate: the full race's urgency and candidate list. Every valid entry
    // sets urgency in process order; the quick draw leaves it.
    bool urgentNow = false;
    for (std::uint64_t i = 0; i < n; ++i)
        if (i != mover)
            urgentNow = entries[i].delay == 0.0;
    candidates.clear();
    if (urgentNow && best > 0.0) {
        best = 0.0;
    } else {
        for (std::uint64_t i = 0; i < n; ++i)
            if (entries[i].delay == best && entries[i].hasEdge)
                candidates.push_back(static_cast<std::int64_t>(i));
    }
    winner = settleWinner(state, urgentNow, false, best);
    proposeRaceEnd(winner == -1 ? deadline : entries[winner].delay, winner);
    if (winner == -1)
        return {true, deadline};
    return {false, entries[winner].delay};
}

bool TraceGenerator::everyEntryButOneValid(const ConcreteState& state, std::uint64_t mover) const
{
    for (std::uint64_t i = 0; i < processDelays.size(); ++i)
        if (i != mover && (state.getLocation(i) == nullptr || !processDelays[i].sampleValid))
            return false;
    return true;
}

std::pair<bool, double> TraceGenerator::raceInFull(ConcreteState& state, bool sameShape)
{
    const std::uint64_t n = sameShape ? processDelays.size() : system->processCount();
    landing = {};
    crossingEnd.reset();
    exactEnds = &state == runState.get();
    if (!sameShape) {
        processDelays.resize(n);
        rates.resize(system->clockCount(), 1.0);
        // Instances spawned since the last look were compiled with their templates' rates.
        if (n > processesLooked) {
            hasRateLists = hasRateLists || hasRateEntries(system->dynamicProcesses);
            processesLooked = n;
        }
    }
    assert(n == system->processCount() && processDelays.size() == n && rates.size() == system->clockCount());
    assert(!sameShape || n == system->processes.size());
    ProcessDelay* const entries = processDelays.data();
    Location* const* const locations = state.locations.data();
    // One pass finds the committed processes and whether there is one (without committed
    // locations every entry keeps inCommitted false).
    bool committed = false;
    const bool anyMayCommit = mayCommit || n != system->processes.size();
    for (std::uint64_t i = 0; anyMayCommit && i < n; ++i) {
        const Location* location = locations[i];
        const bool inCommitted = location != nullptr && location->committed;
        entries[i].inCommitted = inCommitted;
        committed = committed || inCommitted;
    }
    hybrid = system->needsIntegration;
    bool urgentNow = strategy && strategyChoice.edge != nullptr && strategyChoice.delay == 0.0;
    deadline = urgentNow ? 0.0 : infinity;

    settled = false;
    if (committed) {
        winner = pickWinner(state, urgentNow, true);
    } else {
        // The settled race before the kept shape had static processes only.
        if (hybrid || hasRateLists || (!sameShape && !system->dynamicProcesses.empty())) {
            if (evaluateRatesInto(state, rates))
                hybrid = true;
            if (&state == runState.get())
                anchorAtRates(state);
            if (hybrid && !urgentNow) {
                std::tie(step, nextStep) = estimateStep(state, nextStep, nextStep);
                cutStepAtCrossing(state);
                placeCrossing();
            }
        }
        // One pass draws the delays and makes pickWinner's scan, each entry scanned once its
        // delay is final. Drawing may find a hybrid guard (`hybrid` turns true for the
        // processes after it).
        const std::uint64_t staticCount = sameShape ? n : system->processes.size();
        strategyWon = false;
        candidates.clear();
        double best = infinity;
        bool everyProcessPlaced = true;
        for (std::uint64_t i = 0; i < n; ++i) {
            ProcessDelay& entry = entries[i];
            entry.sampleValid = entry.sampleValid && !hybrid;
            if (entry.sampleValid) {
                urgentNow = entry.delay == 0.0;
            } else if (locations[i] != nullptr) {
                if (!drawQuickly(state, *locations[i], entry)) {
                    const bool mustMove = computeDelayInGeneral(state, i, urgentNow);
                    urgentNow = urgentNow || mustMove;
                }
                if (i < staticCount)
                    entry.sampleValid = !entry.pointwise;
            }
            if (locations[i] != nullptr)
                scanEntry(entry, static_cast<std::int64_t>(i), best);
            else
                everyProcessPlaced = false;
        }
        // Every entry is now valid but for the processes whose guards are tested point by
        // point, which only a hybrid race has.
        settled = timingLocal && everyProcessPlaced && n == staticCount && !hybrid && !failed;
        // pickWinner starts at 0 when some process must move at once: then a process whose
        // delay is later is no candidate.
        if (urgentNow && best > 0.0) {
            best = 0.0;
            candidates.clear();
        }
        winner = settleWinner(state, urgentNow, false, best);
    }

    if (winner == -1) {
        if (hybrid && step < deadline)
            return proposeStep();
        proposeRaceEnd(deadline, -1);
        return {true, deadline};
    }
    const double d = entries[winner].delay;
    if (hybrid && step < d)
        return proposeStep();
    proposeRaceEnd(d, winner);
    return {false, d};
}

void TraceGenerator::placeCrossing()
{
    crossingEnd.reset();
    if (!exactEnds || landing.clock == 0 || landing.clock >= instants.size() || instants.isFree(landing.clock))
        return;
    // A clock that no equation moves meets its bound where its anchor says; the step, found on
    // the integration's slopes, lies within the search's tolerance of it.
    const base::DoubleDouble exact = instants.instantWhere(landing.clock, 0, landing.value);
    const double rest = base::roundedDifference(exact, instants.now());
    if (std::isnan(rest) || !(rest > 0.0) || std::fabs(rest - step) > crossingAgreement * std::max(1.0, step))
        return;
    step = rest;
    crossingEnd = exact;
}

std::pair<bool, double> TraceGenerator::proposeStep()
{
    if (crossingEnd)
        instants.propose(step, *crossingEnd);
    return {true, step};
}

void TraceGenerator::proposeRaceEnd(double d, std::int64_t from)
{
    if (!exactEnds)
        return;
    // The strategy's wait that ends the race first.
    if (from < 0 && strategy != nullptr && strategyChoice.edge == nullptr && d == strategyChoice.delay) {
        instants.propose(d, strategyEnd);
        return;
    }
    const ProcessDelay* entries = processDelays.data();
    const std::uint64_t n = std::min<std::uint64_t>(processDelays.size(), runState->locations.size());
    if (from < 0) {
        for (std::uint64_t i = 0; i < n && from < 0; ++i)
            if (runState->locations[i] != nullptr && entries[i].delay == d)
                from = static_cast<std::int64_t>(i);
    }
    if (from >= 0 && static_cast<std::uint64_t>(from) < n && entries[from].delay == d)
        instants.propose(d, entries[from].end);
}

void TraceGenerator::keepEarliestCandidates()
{
    if (!exactEnds)
        return;
    base::DoubleDouble earliest = processDelays[static_cast<std::size_t>(candidates.front())].end;
    for (const std::int64_t i : candidates)
        earliest = std::min(earliest, processDelays[static_cast<std::size_t>(i)].end);
    std::erase_if(candidates, [&](std::int64_t i) {
        return !base::RunInstants::sameEnd(processDelays[static_cast<std::size_t>(i)].end, earliest);
    });
}

bool TraceGenerator::noTransitionCanFire(const ConcreteState& state)
{
    if (strategy != nullptr)
        return false;
    for (const Location* location : state.locations) {
        if (location == nullptr)
            continue;
        for (const EdgeTable::Entry& entry : edgeTable.outgoing(*location))
            if (!onlyReceives(*entry.edge))
                return false;
    }
    return true;
}

std::int64_t TraceGenerator::pickWinner(ConcreteState& state, bool urgentNow)
{
    return pickWinner(state, urgentNow, state.hasCommittedLocation());
}

std::int64_t TraceGenerator::pickWinner(ConcreteState& state, bool urgentNow, bool committed)
{
    strategyWon = false;
    exactEnds = &state == runState.get();
    double best = urgentNow ? 0.0 : infinity;
    candidates.clear();
    const std::uint64_t n = std::min<std::uint64_t>(system->processCount(), processDelays.size());
    ProcessDelay* const entries = processDelays.data();
    Location* const* const locations = state.locations.data();
    for (std::uint64_t i = 0; i < n; ++i) {
        const Location* location = locations[i];
        if (location == nullptr)
            continue;
        ProcessDelay& entry = entries[i];
        if (committed && !entry.inCommitted)
            continue;
        if (entry.inCommitted) {
            for (const auto& edge : outgoingEdges(*system, *location)) {
                if ((strategy && edge->controllable) || onlyReceives(*edge) ||
                    (takeable != nullptr && !takeable->now(&*edge)))
                    continue;
                ConcreteEvalContext context(&state);
                if (edge->evaluateGuard(context) && edge->evaluateClockGuard(context)) {
                    candidates.push_back(static_cast<std::int64_t>(i));
                    entry.delay = 0.0;
                    entry.end = instants.now();
                    break;
                }
            }
        } else {
            scanEntry(entry, static_cast<std::int64_t>(i), best);
        }
    }
    return settleWinner(state, urgentNow, committed, best);
}

std::int64_t TraceGenerator::settleWinnerInGeneral(ConcreteState& state, bool urgentNow, bool committed, double best)
{
    // The strategy plans the opponent's moves too: none of the processes' own moves races
    // with its choice, and its wait alone ends the race. What the processes drew was drawn
    // as if they could move meanwhile: the next race draws it again, from where the hold ends.
    if (strategyChoice.holdsOpponent) {
        candidates.clear();
        best = infinity;
        for (ProcessDelay& entry : processDelays)
            entry.sampleValid = false;
    }
    if (strategyChoice.edge != nullptr) {
        const Edge& edge = *strategyChoice.edge;
        const double c = strategyChoice.delay;
        const auto p = static_cast<std::int64_t>(edge.process->index);
        const bool sourceCommitted = edge.source->committed;
        const auto strategyWins = [&](double delay) {
            strategyWon = true;
            ProcessDelay& entry = processDelays[static_cast<std::size_t>(p)];
            entry.delay = delay;
            entry.end = delay == c ? strategyEnd : instants.after(delay);
            return p;
        };
        const bool racesLost = !candidates.empty() && best < c;
        if (!racesLost && !(committed && !sourceCommitted)) {
            if (c < best || (candidates.empty() && c <= best))
                return strategyWins(urgentNow || sourceCommitted ? 0.0 : c);
            if (!committed && sourceCommitted)
                return strategyWins(0.0);
            const auto count = static_cast<std::uint32_t>(candidates.size());
            if (random.intRange(0, count) == count)
                return strategyWins(c);
        }
    }

    // A wait of the strategy that ends before every candidate's move ends the race first.
    const double wait = waitBound();
    const bool waitEndsFirst = wait < best;
    if (!candidates.empty() && !waitEndsFirst) {
        if (candidates.size() > 1)
            keepEarliestCandidates();
        const auto k = random.intRange(0, static_cast<std::uint32_t>(candidates.size() - 1));
        return candidates[k];
    }
    for (std::uint64_t i = 0; i < processDelays.size() && !strategyChoice.holdsOpponent; ++i)
        if (state.getLocation(i) != nullptr)
            deadline = std::min(deadline, processDelays[i].delay);
    if (deadline == 0.0 && candidates.empty())
        deadline = delayLeftWithinInstant(state);
    const bool timeStopped = deadline == 0.0;
    deadline = std::min(deadline, wait);
    if (deadline != 0.0)
        return -1;
    // Where time cannot pass and the strategy does not act, a game counts every enabled move
    // of the opponent as forced (whoever's invariant or urgency stops time): under a strategy
    // one of them is taken now, as the game that made the strategy assumed. (In a committed
    // state the race made such moves candidates already.)
    if (timeStopped && strategy != nullptr && !committed && !strategyChoice.holdsOpponent) {
        const std::int64_t forced = forcedMover(state);
        if (forced >= 0)
            return forced;
    }
    reportTimeLock(state, -1);
    return -1;
}

double TraceGenerator::delayLeftWithinInstant(ConcreteState& state)
{
    if (!exactEnds)
        return 0.0;
    // A drawn end was placed on a bound by a clock that was then anchored a hair later, where
    // the time stepped within one instant (base::RunInstants::passTo): the invariants, decided
    // on the anchors, still let the time pass to where that clock meets the bound.
    const InvariantLimit limit = invariantLimit(state, state.locations.size());
    if (limit.broken >= 0 || !(limit.delay > 0.0) || !base::RunInstants::oneInstant(instants.after(limit.delay), instants.now()))
        return 0.0;
    return limit.delay;
}

std::int64_t TraceGenerator::forcedMover(ConcreteState& state)
{
    candidates.clear();
    for (std::uint64_t i = 0; i < processDelays.size(); ++i)
        if (state.getLocation(i) != nullptr && collectEdgeGroups(state, static_cast<std::int64_t>(i)))
            candidates.push_back(static_cast<std::int64_t>(i));
    if (candidates.empty())
        return -1;
    const std::int64_t mover = candidates[random.intRange(0, static_cast<std::uint32_t>(candidates.size() - 1))];
    processDelays[static_cast<std::size_t>(mover)].delay = 0.0;
    processDelays[static_cast<std::size_t>(mover)].end = instants.now();
    return mover;
}

bool TraceGenerator::passRoundingGap(ConcreteState& state, std::int64_t process)
{
    if (process < 0)
        return false;
    const Location* location = state.getLocation(static_cast<std::size_t>(process));
    if (location == nullptr)
        return false;
    // The earliest delay at which a guard opens (one that holds up to the comparisons'
    // tolerance now, or, decided exactly in the run's state, fails now), when it is one
    // instant with now (base::RunInstants::oneInstant).
    const double gapLimit =
        std::max(hybrid ? integrationGap : 0.0,
                 base::RunInstants::sameInstantShare * std::fabs(state.getClockValue(system->timeClockIndex)));
    DelayEvalContext context(&state, rates.data(), exactFor(state));
    double gap = infinity;
    for (const auto& edge : outgoingEdges(*system, *location)) {
        if ((strategy && edge->controllable) || onlyReceives(*edge))
            continue;
        context.reset();
        if (!edge->evaluateGuard(context))
            continue;
        const bool holds = edge->evaluateClockGuard(context);
        const double lower = context.getLowerDelay();
        if ((holds || !context.isBlocked()) && lower > 0.0 && lower <= gapLimit)
            gap = std::min(gap, lower);
    }
    if (gap == infinity)
        return false;
    advanceTime(state, gap);
    return true;
}

bool TraceGenerator::takeForcedMoveInstead(ConcreteState& state)
{
    // The winner's own bound stops time with none of its moves enabled (its invariant's, for
    // one): the same place as a race that no process wins, and the same rule.
    if (strategy == nullptr || state.hasCommittedLocation() || !timeCannotPass(state))
        return false;
    const std::int64_t forced = forcedMover(state);
    if (forced < 0)
        return false;
    winner = forced;
    return collectEdgeGroups(state, winner);
}

bool TraceGenerator::timeCannotPass(ConcreteState& state)
{
    // A broken invariant is a failure of its own, reported where it is met.
    const InvariantLimit limit = invariantLimit(state, state.locations.size());
    return limit.broken < 0 && limit.delay == 0.0;
}

inline void TraceGenerator::countDownToEnds(double d)
{
    const base::DoubleDouble now = instants.now();
    // An end that is now (as RunInstants::sameEnd, measured by now) or past is due. (Without
    // branches on the entries: which one is due is a coin the processor cannot predict.)
    const double near = base::RunInstants::sameEndShare * std::fabs(now.hi);
    for (ProcessDelay& entry : processDelays) {
        const double left = base::roundedDifference(entry.end, now);
        const bool due = left <= near;
        entry.delay = due ? 0.0 : left;
        entry.end.hi = due ? now.hi : entry.end.hi;
        entry.end.lo = due ? now.lo : entry.end.lo;
    }
    if (strategy != nullptr) {
        // A strategy times its wait from the clocks' doubles: a wait that ends one instant
        // with now for the query (base::RunInstants::oneInstant) has run out, so that the
        // strategy is asked again where a process must move before its end.
        const double left = base::roundedDifference(strategyEnd, now);
        const bool over = left <= near || base::RunInstants::oneInstant(strategyEnd, now);
        strategyChoice.delay = over ? 0.0 : left;
    } else {
        strategyChoice.delay -= d;
    }
}

void TraceGenerator::advanceTime(ConcreteState& state, double d)
{
    // The slopes chosen with the step carry the clocks to the solution at the end of the
    // step; a delay cut shorter (at the run's bound, where a goal or an observed value
    // changes) would leave them on the chord of the longer step.
    if (hybrid && d > 0.0 && d < step)
        steerForStep(state, d);
    // An endless delay (nothing will ever move) ends at no instant: the clocks move by it.
    if (&state != runState.get() || !std::isfinite(d)) {
        moveStraight(state, rates, d);
        strategyChoice.delay -= d;
        for (ProcessDelay& entry : processDelays)
            entry.delay -= d;
        if (hybrid)
            checkInvariantsAfterDelay(state);
        return;
    }
    double* values = state.getClockValues();
    const std::uint64_t count = state.getValueCount();
    // A free clock moves along its slope from where it stands.
    for (const std::uint32_t clock : freeClocks)
        if (clock < count)
            instants.setAt(clock, values[clock], rateOf(clock));
    instants.passTo(instants.endOf(d));
    instants.derive(values, count);
    if (!freeClocks.empty()) {
        // Integration steps err by more than rounding: a free clock next to a whole number is
        // put on it, and one that the step was cut for on the bound it meets.
        for (const std::uint32_t clock : freeClocks)
            if (clock < count)
                values[clock] = snapToInteger(values[clock], integrationSnap, true);
    }
    // (A clock that no equation moves stands on its bound by its anchor.)
    if (hybrid && landing.clock != 0 && d == step && landing.clock < count && instants.isFree(landing.clock))
        landOnCrossing(state);
    countDownToEnds(d);
    if (hybrid)
        checkInvariantsAfterDelay(state);
}

void TraceGenerator::anchorAtRates(ConcreteState& state)
{
    const std::uint64_t count = std::min<std::uint64_t>(state.getValueCount(), instants.size());
    for (std::uint64_t i = timeClock + 1; i < count; ++i)
        instants.setRate(i, i < rates.size() ? rates[i] : 1.0);
    for (const std::uint32_t clock : freeClocks)
        instants.setFree(clock, false);
    freeClocks.clear();
    if (!hybrid)
        return;
    // A clock whose rate reads clocks follows a differential equation: integration moves it.
    const std::uint64_t slots = std::min<std::uint64_t>(system->processCount(), state.locations.size());
    for (std::uint64_t p = 0; p < slots; ++p) {
        const Location* location = state.getLocation(p);
        if (location == nullptr)
            continue;
        for (const ClockRate& entry : location->rates) {
            if (entry.hybrid == 0)
                continue;
            ClockReadingContext context(&state);
            const std::int32_t clock = entry.clock->evaluate(context);
            evaluateDouble(*entry.rate, context);
            if (context.clockRead && clock > static_cast<std::int32_t>(timeClock) &&
                static_cast<std::uint64_t>(clock) < count && !instants.isFree(static_cast<std::uint64_t>(clock))) {
                instants.setFree(static_cast<std::uint64_t>(clock), true);
                freeClocks.push_back(static_cast<std::uint32_t>(clock));
            }
        }
    }
}

void TraceGenerator::endOnBound(const ConcreteState& state, ProcessDelay& entry, std::uint32_t i, std::uint32_t j,
                                double c, double delay) const
{
    entry.delay = delay;
    entry.end = instants.after(delay);
    if (i >= instants.size() || j >= instants.size() || i >= state.getValueCount() || j >= state.getValueCount() ||
        !std::isfinite(delay))
        return;
    const base::DoubleDouble exact = instants.instantWhere(i, j, c);
    if (std::isnan(exact.hi))
        return;
    // The delay was computed from the clocks' doubles: it lies within the rounding of those
    // and of the bound (over the speed of the difference) of the exact instant's distance.
    const double* values = state.getClockValuesConst();
    const double speed = std::fabs(instants.rateOf(i) - instants.rateOf(j));
    const double scale = (std::fabs(c) + std::fabs(values[i]) + std::fabs(values[j])) / speed + std::fabs(delay);
    const double rest = base::roundedDifference(exact, instants.now());
    if (!(std::fabs(rest - delay) <= 8 * std::numeric_limits<double>::epsilon() * scale))
        return;
    const bool due = !(rest > 0.0) || base::RunInstants::sameEnd(exact, instants.now());
    entry.delay = due ? 0.0 : rest;
    entry.end = due ? instants.now() : exact;
}

void TraceGenerator::placeDrawnEnd(const ConcreteState& state, std::uint64_t i)
{
    ProcessDelay& entry = processDelays[i];
    const DelayEvalContext::WindowEnd& source = drawnBoundSource;
    const bool onBound = entry.delay == drawnBound && entry.delay > 0.0 && !source.strict && (source.i | source.j) != 0;
    if (onBound)
        endOnBound(state, entry, source.i, source.j, source.bound, entry.delay);
    else
        entry.end = instants.after(entry.delay);
}

void TraceGenerator::checkInvariantsAfterDelay(ConcreteState& state)
{
    for (std::uint64_t i = 0; i < system->processCount(); ++i) {
        const Location* location = state.getLocation(i);
        ConcreteEvalContext context(&state);
        if (location != nullptr && !invariants.holdsAtPoint(*location, state, context)) {
            reportInvariantViolation(state, nullptr, static_cast<std::int64_t>(i));
            return;
        }
    }
}

bool TraceGenerator::collectEdgeGroups(ConcreteState& state, std::int64_t process)
{
    groupEdges.clear();
    groupStarts.clear();
    if (process < 0)
        return false;
    std::uint32_t lastGroup = 0;
    const Location* location = state.getLocation(static_cast<std::size_t>(process));
    const EdgeTable::Listing listing = edgeTable.listing(*location);
    // One context for the edges, its result register cleared as a fresh one's.
    ConcreteEvalContext context(&state);
    for (const EdgeTable::Entry& planned : listing.edges) {
        const Edge* edge = planned.edge;
        if ((strategy && edge->controllable) || (takeable != nullptr && !takeable->now(edge)))
            continue;
        context.resetResult();
        if (!edgeTable.guardHolds(planned, state, context) || syncValueOf(*edge, context) < 0)
            continue;
        if (edge->branchGroup == 0 || edge->branchGroup != lastGroup) {
            if (edge->branchGroup != 0)
                lastGroup = edge->branchGroup;
            if (edgeTable.clockGuardHolds(planned, state, context)) {
                groupStarts.push_back(groupEdges.size());
                groupEdges.push_back(edge);
            }
        } else if (!groupEdges.empty() && groupEdges.back()->branchGroup == edge->branchGroup) {
            groupEdges.push_back(edge);
        }
    }
    return !groupStarts.empty();
}

const Edge* TraceGenerator::chooseEdgeInGroups(ConcreteState& state)
{
    if (strategyWon)
        return strategyChoice.edge;
    if (!collectEdgeGroups(state, winner)) {
        if (strategyChoice.edge != nullptr && strategyChoice.delay == 0.0)
            return strategyChoice.edge;
        if (passRoundingGap(state, winner) && collectEdgeGroups(state, winner)) {
            // The winner's edge opened a rounding step later: taken there.
        } else if (!takeForcedMoveInstead(state)) {
            reportTimeLock(state, winner);
            return nullptr;
        }
    }
    const std::size_t g = random.intRange(0, static_cast<std::uint32_t>(groupStarts.size() - 1));
    const std::size_t first = groupStarts[g];
    const std::size_t end = g + 1 < groupStarts.size() ? groupStarts[g + 1] : groupEdges.size();
    if (end - first == 1)
        return groupEdges[first];

    ConcreteEvalContext context(&state);
    std::vector<std::uint32_t> weights;
    std::uint64_t sum = 0;
    for (std::size_t k = first; k < end; ++k) {
        const Edge* edge = groupEdges[k];
        const std::int32_t weight = edge->probability ? edge->probability->evaluate(context) : 1;
        weights.push_back(weight > 0 ? static_cast<std::uint32_t>(weight) : 0u);
        sum += weights.back();
    }
    const Edge* last = groupEdges[end - 1];
    if (sum == 0) {
        reportBadBranchWeights(state, static_cast<std::int64_t>(last->process->index));
        return last;
    }
    const std::uint64_t e = random.intRange(0, static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xffffffffu) - 1));
    std::uint64_t running = 0;
    for (std::size_t k = first; k < end; ++k) {
        running += weights[k - first];
        if (running >= e + 1)
            return groupEdges[k];
    }
    return last;
}

const std::vector<const Edge*>& TraceGenerator::collectTransition(ConcreteState& state, const Edge* edge)
{
    collectTransition(state, edge, transitionBuffer);
    return transitionBuffer;
}

void TraceGenerator::collectReceivers(ConcreteState& state, const Edge* edge, std::vector<const Edge*>& transition)
{
    transition.clear();
    transition.push_back(edge);
    ConcreteEvalContext context(&state);
    const std::int32_t s = syncValueOf(*edge, context);
    if (s > 0) {
        const std::uint64_t sender = edge->process->index;
        for (std::uint64_t j = 0; j < system->processCount(); ++j) {
            const Location* location = state.getLocation(j);
            if (j == sender || location == nullptr || !location->syncIntervals.contains(-s))
                continue;
            for (const auto& receiver : outgoingEdges(*system, *location)) {
                if (edge->controllable && !receiver->controllable)
                    continue;
                if (syncValueOf(*receiver, context) != -s || !receiver->evaluateGuard(context) ||
                    !receiver->evaluateClockGuard(context))
                    continue;
                if (transition.back()->process == receiver->process) {
                    reportInputNondeterminism(state, static_cast<std::int64_t>(j));
                    transition.assign(1, nullptr);
                    return;
                }
                transition.push_back(receiver);
            }
        }
    }
    transition.push_back(nullptr);
}

void TraceGenerator::fireTransition(ConcreteState& state, EvaluationContext& updateContext,
                                    const Edge* const* transition)
{
    fireTransitionWith(state, transition, [&] { system->executeUpdates(updateContext, transition); });
}

TraceGenerator::TargetsEntered TraceGenerator::enterEveryTarget(ConcreteState& state, const Edge* const* transition)
{
    TargetsEntered entered;
    processDelays.resize(system->processCount());
    for (const Edge* const* edge = transition; *edge != nullptr; ++edge) {
        entered.writesShared = entered.writesShared || (*edge)->writesShared;
        const std::uint64_t i = (*edge)->process->index;
        processDelays[i].sampleValid = false;
        state.setLocation(i, (*edge)->target);
        processDelays[i].inCommitted = (*edge)->target->committed;
    }
    return entered;
}

void TraceGenerator::checkTargets(ConcreteState& state, const Edge* const* transition, bool writesShared)
{
    // A spawn in the updates may have added a process: its race entry starts invalid.
    const std::uint64_t n = system->processCount();
    processDelays.resize(n);
    ProcessDelay* const entries = processDelays.data();
    Location* const* const locations = state.locations.data();
    // One context for the invariants, its result register cleared as a fresh one's.
    ConcreteEvalContext context(&state);
    for (std::uint64_t i = 0; i < n; ++i) {
        const Location* location = locations[i];
        ProcessDelay& entry = entries[i];
        if (location == nullptr) {
            if (writesShared)
                entry.sampleValid = false;
            continue;
        }
        const bool local = location->localTiming;
        if (local && entry.sampleValid)
            continue;
        context.resetResult();
        if (!invariants.holdsAtPoint(*location, state, context)) {
            reportInvariantViolation(state, transition, static_cast<std::int64_t>(i));
            return;
        }
        if (writesShared && !local)
            entry.sampleValid = false;
    }
}

bool TraceGenerator::noteDelay(const ConcreteState& state, double d)
{
    countDelay(d, parameters.discretization);
    if (zenoSteps < zenoStepLimit)
        return false;
    reportZeno(state);
    return true;
}

void TraceGenerator::checkTransition(ConcreteState& state, const Edge* const* transition)
{
    for (const Edge* const* cursor = transition; *cursor != nullptr; ++cursor) {
        const Edge& edge = **cursor;
        const Process& process = *edge.process;
        const Location* current = state.getLocation(process.index);
        if (current != edge.source)
            throw std::logic_error("Tried to move from location not in state for process " + process.name +
                                   ". Current location: " + (current != nullptr ? current->name : std::string{}) +
                                   ", Edge origin location: " + edge.source->name);
        ConcreteEvalContext context(&state);
        if (!edge.evaluateClockGuard(context) || !edge.evaluateGuard(context))
            throw std::logic_error("Transition guard '" + edge.guardSource().toString() + "' on edge going from '" +
                                   edge.source->name + "' to '" + edge.target->name + "' in process '" +
                                   process.name + "' not satisfied");
    }
}

void TraceGenerator::applyTransition(ConcreteState& state, const Edge* const* transition)
{
    if (edgeVectorIsEmpty(transition) || *transition == nullptr)
        return;
    checkTransition(state, transition);
    enterTransition(state, transition);
}

void TraceGenerator::enterTransition(ConcreteState& state, const Edge* const* transition)
{
    if (edgeVectorIsEmpty(transition) || *transition == nullptr)
        return;
    // Its updates may spawn.
    shapeKept = false;
    for (const Edge* const* edge = transition; *edge != nullptr; ++edge)
        state.setLocation((*edge)->process->index, (*edge)->target);
    ConcreteEvalContext context(&state);
    system->executeUpdates(context, transition);
    if (!system->checkInvariants(context))
        throw std::logic_error("Invariant not satisfied");
}

void TraceGenerator::delayBy(ConcreteState& state, double d)
{
    if (d == 0.0)
        return;
    if (updateRates(state) && !ratesStayConstant(state))
        integrate(state, d);
    else
        advanceLinear(state, d);
}

void TraceGenerator::advanceLinear(ConcreteState& state, double d)
{
    scratchRates.resize(system->clockCount());
    evaluateRatesInto(state, scratchRates);
    moveStraight(state, scratchRates, d);
}

void TraceGenerator::moveStraight(ConcreteState& state, const std::vector<double>& slopes, double d)
{
    double* values = state.getClockValues();
    for (std::uint64_t i = 1; i < state.getValueCount(); ++i) {
        const double rate = i < slopes.size() ? slopes[i] : 1.0;
        values[i] = snapToInteger(d * rate + values[i], 1e-10, false);
    }
}

void TraceGenerator::delayAndApply(ConcreteState& state, const Edge* const* transition, double d)
{
    delayBy(state, d);
    applyTransition(state, transition);
}
