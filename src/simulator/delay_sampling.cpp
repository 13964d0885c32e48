// Delay sampling of the trace generator: when each process would move, and the windows of
// delays in which edges are enabled.

#include "base/exceptions.h"
#include "model/states/delay_context.h"
#include "simulator/model_access.h"
#include "simulator/point_test.h"
#include "simulator/trace_generator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

using namespace simulator;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double largestFinite = std::numeric_limits<double>::max();

}  // namespace

bool TraceGenerator::channelIsUrgent(std::int32_t code) const
{
    return code != 0 && system->channelOf(code).urgent != 0;
}

bool TraceGenerator::computeDelay(ConcreteState& state, std::uint64_t i, bool urgentNow)
{
    if (drawQuickly(state, *state.getLocation(i), processDelays[i]))
        return urgentNow;
    return computeDelayInGeneral(state, i, urgentNow);
}

bool TraceGenerator::computeDelayInGeneral(ConcreteState& state, std::uint64_t i, bool urgentNow)
{
    drawnBound = infinity;
    drawnBoundSource = {};
    const bool mustMove = drawInGeneral(state, i, urgentNow);
    placeDrawnEnd(state, i);
    return mustMove;
}

bool TraceGenerator::drawInGeneral(ConcreteState& state, std::uint64_t i, bool urgentNow)
{
    const Location& location = *state.getLocation(i);
    ProcessDelay& entry = processDelays[i];
    DelayEvalContext context(&state, rates.data(), exactFor(state));
    WindowList& windows = windowBuffer;
    windows.clear();

    double bound = 0.0;
    double invariantUpper = 0.0;
    bool unbounded = false;
    if (location.committed || location.urgent) {
        deadline = 0.0;
    } else {
        if (!invariants.holdsForDelay(location, context)) {
            reportInvariantViolation(state, nullptr, static_cast<std::int64_t>(i));
            return false;
        }
        invariantUpper = context.getUpperDelay();
        unbounded = context.isUnbounded() && !context.isBlocked();
        bound = context.isBlocked() ? 0.0 : context.getUpperDelay();
        deadline = std::min(deadline, bound);
        drawnBound = bound;
        drawnBoundSource = context.getUpperSource();
    }

    entry.hasEdge = false;
    entry.pointwise = false;
    double cap = infinity;
    std::uint32_t lastGroup = 0;
    const EdgeTable::Listing listing = edgeTable.listing(location);
    // Plain edges each add the window [0, infinity) to the list below; with a strategy the
    // controllable ones would be skipped.
    if (listing.plain && !strategy && takeable == nullptr) {
        if (!listing.edges.empty()) {
            entry.hasEdge = true;
            // What drawDelay makes of the one window [0, infinity) under a finite positive
            // bound: one uniform draw, the bound when it lands past it.
            if (!unbounded && bound > 0.0) {
                const double s = random.uniformRange(0.0, bound);
                entry.delay = s > bound ? bound : s;
                return urgentNow;
            }
            windows.push_back({0.0, infinity});
        }
        return drawDelay(state, i, context, {bound, invariantUpper, cap, unbounded}, urgentNow);
    }
    for (const EdgeTable::Entry& planned : listing.edges) {
        const Edge& edge = *planned.edge;
        if (strategy && edge.controllable)
            continue;
        if (edge.branchGroup != 0 && edge.branchGroup == lastGroup)
            continue;
        lastGroup = edge.branchGroup;
        if (onlyReceives(edge))
            continue;
        // Restricted to takeable edges, a branch group is timed by the delays at which any of
        // its edges can be taken.
        WindowList restriction;
        if (takeable != nullptr) {
            restriction = takeableWindows(listing, planned);
            if (restriction.empty())
                continue;
        }
        if (edge.generalHybridGuard) {
            // The guard is tested at this instant; the run's delays become integration steps,
            // and the process's delay is drawn again after each, so that it is tested again.
            hybrid = true;
            entry.pointwise = true;
            ConcreteEvalContext now(&state);
            if (!edge.evaluateGuard(now) || !edge.evaluateClockGuard(now))
                continue;
            if (takeable != nullptr && restriction.front().lower > 0.0)
                continue;
            entry.hasEdge = true;
            const std::int32_t code = syncValueOf(edge, now);
            if (bound <= 0.0 || channelIsUrgent(code)) {
                entry.delay = 0.0;
                return true;
            }
            entry.delay = bound;
            reportHybridGuardWithoutUrgency(state, static_cast<std::int64_t>(i));
            return false;
        }
        context.reset();
        if (!edgeTable.guardHolds(planned, context))
            continue;
        const bool holds = edgeTable.clockGuardHolds(planned, context);
        const double lower = context.getLowerDelay();
        const double upper = context.getUpperDelay();
        if (takeable != nullptr) {
            if (timeTakeableEdge(edge, holds, context, restriction, entry, bound, cap))
                return true;
            continue;
        }
        if (holds && lower <= 0.0) {
            entry.hasEdge = true;
            if (channelIsUrgent(syncValueOf(edge, context))) {
                entry.delay = 0.0;
                return true;
            }
            if (upper >= 0.0)
                insertWindow(windows, {0.0, upper});
        } else if (lower > 0.0 && !context.isBlocked()) {
            entry.hasEdge = true;
            if (channelIsUrgent(syncValueOf(edge, context)))
                cap = std::min(bound, lower);
            insertWindow(windows, {lower, upper});
        }
    }

    return drawDelay(state, i, context, {bound, invariantUpper, cap, unbounded}, urgentNow);
}

WindowList TraceGenerator::takeableWindows(const EdgeTable::Listing& listing, const EdgeTable::Entry& planned) const
{
    const std::uint32_t group = planned.edge->branchGroup;
    if (group == 0)
        return takeable->ahead(planned.edge);
    WindowList result;
    for (const EdgeTable::Entry& member : listing.edges)
        if (member.edge->branchGroup == group)
            for (const RealInterval& window : takeable->ahead(member.edge))
                insertWindow(result, window);
    return result;
}

bool TraceGenerator::timeTakeableEdge(const Edge& edge, bool holds, DelayEvalContext& context,
                                      const WindowList& restriction, ProcessDelay& entry, double bound, double& cap)
{
    const double lower = context.getLowerDelay();
    const double upper = context.getUpperDelay();
    WindowList own;
    if (holds && lower <= 0.0)
        insertWindow(own, {0.0, upper});
    else if (lower > 0.0 && !context.isBlocked())
        insertWindow(own, {lower, upper});
    const WindowList pieces = intersectWindows(own, restriction);
    if (pieces.empty())
        return false;
    entry.hasEdge = true;
    if (channelIsUrgent(syncValueOf(edge, context))) {
        if (pieces.front().lower <= 0.0) {
            entry.delay = 0.0;
            return true;
        }
        cap = std::min(bound, pieces.front().lower);
    }
    for (const RealInterval& piece : pieces)
        insertWindow(windowBuffer, piece);
    return false;
}

WindowList TakeableEdges::ahead(const Edge* edge) const
{
    const auto found = windows.find(edge);
    if (found == windows.end())
        return {};
    WindowList result;
    for (const RealInterval& window : found->second)
        insertWindow(result, {std::max(0.0, window.lower - elapsed), window.upper - elapsed});
    return result;
}

bool TakeableEdges::now(const Edge* edge) const
{
    const auto found = windows.find(edge);
    if (found == windows.end())
        return false;
    // The delays that led here were summed from parts; the client reads them to 16 digits.
    const double slack = 1e-12 * std::max(1.0, std::fabs(elapsed));
    return std::any_of(found->second.begin(), found->second.end(), [&](const RealInterval& window) {
        return window.lower - slack <= elapsed && elapsed <= window.upper + slack;
    });
}

const TraceGenerator::QuickDelay* TraceGenerator::findQuickDelay(const Location& location)
{
    if (location.id < 0)
        return nullptr;
    QuickDelay found;
    found.kind = QuickDelay::Kind::general;
    const EdgeTable::Listing listing = edgeTable.listing(location);
    const dbm::diff_constraint_t* constraint = invariants.singleConstraint(location);
    if (!location.committed && !location.urgent && listing.plain && !listing.edges.empty() && constraint != nullptr &&
        constraint->j == 0 && constraint->i != 0) {
        found.kind = QuickDelay::Kind::uniformBelowBound;
        found.clock = constraint->i;
        found.strict = dbm::isStrict(constraint->value);
        found.bound = dbm::boundConstant(constraint->value);
    }
    const auto id = static_cast<std::size_t>(location.id);
    if (id >= quickDelays.size())
        quickDelays.resize(id + 1);
    quickDelays[id] = found;
    return found.kind == QuickDelay::Kind::uniformBelowBound ? &quickDelays[id] : nullptr;
}

bool TraceGenerator::drawDelay(ConcreteState& state, std::uint64_t i, DelayEvalContext& context, DelayLimits limits,
                               bool urgentNow)
{
    const Location& location = *state.getLocation(i);
    ProcessDelay& entry = processDelays[i];
    WindowList& windows = windowBuffer;
    double bound = limits.bound;
    const double invariantUpper = limits.invariantUpper;
    const double cap = limits.cap;
    const bool unbounded = limits.unbounded;
    if (windows.empty() || !(windows.front().lower < largestFinite)) {
        entry.delay = invariantUpper;
        return urgentNow;
    }
    const double start = windows.front().lower;
    if (start > bound && start <= bound + 1e-9)
        bound = start;
    if (start <= bound && !unbounded && bound == start) {
        entry.delay = start;
        return urgentNow;
    }
    if (unbounded) {
        if (location.exponentialRate == nullptr)
            throw SystemException("Location %s.%s has unbounded delay but no positive rate.",
                                  system->getProcess(i)->name.c_str(), location.name.c_str());
        const double rate = evaluateDouble(*location.exponentialRate, context);
        // A negative (or undefined) rate would draw forever: refuse it like a missing one.
        if (!(rate >= 0.0))
            throw SystemException("Location %s.%s has unbounded delay but no positive rate.",
                                  system->getProcess(i)->name.c_str(), location.name.c_str());
        entry.delay = sampleOverWindows(
            windows, [&](double x) { return x + random.exponential(rate); }, bound, cap);
    } else {
        entry.delay = sampleOverWindows(
            windows, [&](double x) { return random.uniformRange(x, bound); }, bound, cap);
    }
    return urgentNow;
}

double TraceGenerator::invariantBound(ConcreteState& state)
{
    // Spawned processes too: their slots follow the static ones.
    const InvariantLimit limit = invariantLimit(state, std::min<std::uint64_t>(system->processCount(), state.locations.size()));
    if (limit.broken >= 0) {
        reportInvariantViolation(state, nullptr, limit.broken);
        throw std::logic_error("Invariant already invalid");
    }
    return limit.delay;
}

TraceGenerator::InvariantLimit TraceGenerator::invariantLimit(ConcreteState& state, std::uint64_t count)
{
    rates.resize(system->clockCount(), 1.0);
    double result = infinity;
    for (std::uint64_t i = 0; i < count; ++i) {
        const Location* location = state.getLocation(i);
        if (location == nullptr)
            continue;
        if (location->committed || location->urgent)
            return {0.0, -1};
        DelayEvalContext context(&state, rates.data(), exactFor(state));
        if (!invariants.holdsForDelay(*location, context)) {
            // A strict bound that a clock stands short of by less than the window's margin
            // leaves no delay, yet holds here: a delay to the end of a window ends there.
            PointTest point(state);
            if (!invariants.holds(*location, point))
                return {result, static_cast<std::int64_t>(i)};
            result = 0.0;
            continue;
        }
        result = std::min(result, context.isBlocked() ? 0.0 : context.getUpperDelay());
    }
    return {result, -1};
}

std::vector<EdgeWindows> TraceGenerator::enabledEdgeWindows(ConcreteState& state, double maximalDelay)
{
    rates.resize(system->clockCount(), 1.0);
    evaluateRatesInto(state, rates);
    const double invariantLimit = invariantBound(state);
    hybrid = updateRates(state);
    // Where every rate stays constant the clocks move along straight lines, and the windows
    // of clock constraints follow from the rates alone, as for integer rates.
    const bool integrated = hybrid && !ratesStayConstant(state);
    const double horizon = std::min(invariantLimit, maximalDelay);

    std::vector<EdgeWindows> result;
    const std::uint64_t slots = std::min<std::uint64_t>(system->processCount(), state.locations.size());
    for (std::uint64_t i = 0; i < slots; ++i) {
        const Location* location = state.getLocation(i);
        if (location == nullptr)
            continue;
        const bool committed = location->committed;
        DelayEvalContext context(&state, rates.data());
        for (const auto& edgeHandle : outgoingEdges(*system, *location)) {
            const Edge& edge = *edgeHandle;
            context.reset();
            // A guard that reads clocks as values is tested point by point over the horizon.
            if (!edge.generalHybridGuard && !edge.evaluateGuard(context))
                continue;
            if (integrated || edge.generalHybridGuard) {
                WindowList windows = hybridGuardWindows(state, edge, horizon);
                if (!windows.empty())
                    result.push_back({&edge, std::move(windows), committed});
                continue;
            }
            const bool holds = edge.evaluateClockGuard(context);
            const double lower = context.getLowerDelay();
            const double upper = context.getUpperDelay();
            if (holds && lower <= 0.0) {
                if (channelIsUrgent(syncValueOf(edge, context))) {
                    WindowList whole;
                    if (invariantLimit >= 0.0)
                        whole.push_back({0.0, invariantLimit});
                    result.push_back({&edge, std::move(whole), committed});
                } else {
                    const double hi = std::min(invariantLimit, upper);
                    result.push_back({&edge, hi >= 0.0 ? WindowList{{0.0, hi}} : WindowList{}, committed});
                }
            } else if (lower > 0.0 && !context.isBlocked() && lower <= invariantLimit) {
                result.push_back({&edge, lateGuardWindow(state, edge, rates, invariantLimit), committed});
            } else if (!holds && context.isBlocked() && invariantLimit >= 0.0) {
                // A strict bound that a clock stands short of by less than the windows' margin
                // (a delay to the end of a window ends there) holds now, and only now.
                PointTest point(state);
                if (edge.evaluateClockGuard(point))
                    result.push_back({&edge, WindowList{{0.0, 0.0}}, committed});
            }
        }
    }
    return result;
}

WindowList TraceGenerator::hybridGuardWindows(const ConcreteState& state, const Edge& edge, double horizon)
{
    // Every probe starts from the same step, so that the windows of all edges, and the
    // client's delays (`integrate`), follow one sequence of steps.
    struct ProposalKept
    {
        double& proposal;
        double kept;
        ~ProposalKept() { proposal = kept; }
    } proposalKept{nextStep, std::exchange(nextStep, parameters.discretization)};

    const bool pointwise = edge.generalHybridGuard;
    ConcreteState probe(state);
    ConcreteState stepStart(state);
    WindowList result;
    // Pointwise: where the guard began to hold (-1 while it does not), and the last delay at
    // which it was seen to hold.
    double open = -1.0;
    double lastHeld = 0.0;
    const auto sample = [&](double elapsed) {
        ConcreteEvalContext context(&probe);
        if (edge.evaluateClockGuard(context) && edge.evaluateGuard(context)) {
            if (open == -1.0)
                open = elapsed;
            lastHeld = elapsed;
        } else if (open != -1.0) {
            insertWindow(result, {open, lastHeld});
            open = -1.0;
        }
    };
    double elapsed = 0.0;
    if (!(horizon > 0.0)) {
        ConcreteEvalContext context(&probe);
        if (edge.evaluateClockGuard(context) && (!pointwise || edge.evaluateGuard(context)))
            result.push_back({0.0, 0.0});
        return result;
    }
    IntegrationBudget budget("interval", horizon, longestIntegrationStep());
    while (elapsed < horizon) {
        budget.count();
        if (pointwise)
            sample(elapsed);
        const double remaining = horizon - elapsed;
        stepStart = probe;
        // A guard on clock values is sampled at least once per discretisation step, also where
        // the clocks move straight and the integration takes long steps.
        const double chosen =
            integrateStep(probe, pointwise ? std::min(remaining, parameters.discretization) : remaining, true);
        if (!(chosen > 0.0))
            throw std::logic_error("Integration does not advance time");
        const double length = std::min(chosen, remaining);
        if (!pointwise) {
            // The step moved every clock straight along `rates`: the guard's window on it.
            DelayEvalContext context(&stepStart, rates.data());
            context.reset();
            const bool holds = edge.evaluateClockGuard(context);
            const double lower = context.getLowerDelay();
            const double upper = std::min(context.getUpperDelay(), length);
            if (holds && lower <= 0.0) {
                insertWindow(result, {elapsed, elapsed + upper});
            } else if (lower > 0.0 && lower <= length && !context.isBlocked()) {
                for (const RealInterval& window : lateGuardWindow(stepStart, edge, rates, length))
                    insertWindow(result, {elapsed + window.lower, elapsed + window.upper});
            }
        }
        elapsed = chosen >= remaining ? horizon : elapsed + length;
    }
    if (pointwise) {
        sample(elapsed);
        if (open != -1.0)
            insertWindow(result, {open, lastHeld});
    }
    return result;
}

WindowList TraceGenerator::lateGuardWindow(const ConcreteState& state, const Edge& edge,
                                           const std::vector<double>& slopes, double horizon)
{
    // Each test is made from the state moved by the whole delay, so that a window's start is
    // a delay after which the client's own delay finds the guard holding; each moves on by
    // one representable step at least, and a few suffice for the rounding of the clocks.
    constexpr int rounds = 16;
    ConcreteState moved(state);
    double offset = 0.0;
    for (int round = 0; round < rounds; ++round) {
        DelayEvalContext context(&moved, slopes.data());
        context.reset();
        const bool holds = edge.evaluateClockGuard(context);
        const double lower = context.getLowerDelay();
        if (holds && lower <= 0.0) {
            const double upper = std::min(offset + context.getUpperDelay(), horizon);
            return offset <= upper ? WindowList{{offset, upper}} : WindowList{};
        }
        if (!(lower > 0.0) || context.isBlocked())
            return {};
        offset = std::max(offset + lower, above(offset));
        if (offset > horizon)
            return {};
        moved = state;
        moveStraight(moved, slopes, offset);
    }
    return {};
}
