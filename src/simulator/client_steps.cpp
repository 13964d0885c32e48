#include "simulator/client_steps.h"

#include "model/expressions/evaluation_error.h"
#include "model/system/edge.h"
#include "model/system/edge_vector.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "simulator/concrete_options.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

constexpr double largestFinite = std::numeric_limits<double>::max();

[[noreturn]] void noValidTransitions() { throw std::logic_error("No valid transitions"); }

// A copy of the client's state with a slot for every process, variable and clock the System
// has now: an earlier step's look-ahead that spawned compiled instances after the state was
// made, and the generator reads a slot of every process it has.
ConcreteState fittedCopy(const ConcreteState& state)
{
    ConcreteState copy(state);
    copy.resize();
    return copy;
}

// The waits of a strategy that one proposed step lets pass before it gives up.
constexpr std::uint32_t maxWaitsInStep = 10000;

void append(HorizonRun::Series& series, double t, double y)
{
    if (series.empty() || series.back() != std::pair{t, y})
        series.emplace_back(t, y);
}

double globalTime(const ConcreteState& state, const System& system)
{
    return state.getClockValue(system.timeClockIndex);
}

void recordClockPoints(HorizonRun& run, const ConcreteState& state, const System& system)
{
    const double t = globalTime(state, system);
    run.clocks.resize(state.getValueCount());
    for (std::uint64_t i = 0; i < state.getValueCount(); ++i) {
        const ClockVariable* clock = system.getClockVariable(i);
        const auto index = clock != nullptr ? static_cast<std::uint32_t>(clock->getClockIndex()) : static_cast<std::uint32_t>(i);
        append(run.clocks[i], t, state.getClockValue(index));
    }
}

template <typename Values>
void recordSlots(std::vector<HorizonRun::Series>& series, const Values& values, double t)
{
    series.resize(values.size());
    for (std::size_t k = 0; k < values.size(); ++k)
        append(series[k], t, static_cast<double>(values[k]));
}

void recordVariablePoints(HorizonRun& run, const ConcreteState& state, const System& system)
{
    const double t = globalTime(state, system);
    recordSlots(run.integers, state.intValues, t);
    recordSlots(run.doubles, state.doubleValues, t);
    recordSlots(run.metas, state.metaValues, t);
}

}  // namespace

double delayAlongWindows(const WindowList& windows, double p)
{
    for (const RealInterval& window : windows) {
        const double length = window.upper - window.lower;
        if (p <= length)
            return window.lower + p;
        p -= length;
    }
    return windows.back().upper;
}

namespace {

// With a strategy, the controller's options are the strategy's move alone, at the delay it
// chose; every other option is cut to the delays up to that move (after it the strategy has
// moved). Without a move of the strategy, the controller does nothing. Where the strategy
// plans the opponent's moves too, the opponent has no option of its own while it is held: a
// held wait lets time pass to its end, where the strategy is asked again.
void followStrategy(ConcreteOptions& options, const ConcreteState& state, TraceGenerator& generator)
{
    ConcreteState current = fittedCopy(state);
    generator.strategyChoice = generator.queryStrategy(current);
    double held = 0.0;
    for (std::uint32_t wait = 0; generator.strategyChoice.holdsOpponent && generator.strategyChoice.edge == nullptr &&
                                 std::isfinite(generator.strategyChoice.delay) && wait < maxWaitsInStep;
         ++wait) {
        generator.delayBy(current, generator.strategyChoice.delay);
        held += generator.strategyChoice.delay;
        generator.strategyChoice = generator.queryStrategy(current);
    }
    const StrategyChoice choice = generator.strategyChoice;
    const double moveAt = held + choice.delay;
    std::vector<ConcreteOption> kept;
    for (ConcreteOption& option : options.options) {
        if (edgeVectorIsControllable(option.edges) || choice.holdsOpponent)
            continue;
        if (choice.edge != nullptr || held > 0.0)
            option.windows = intersectWindows(
                option.windows, {{held, choice.edge != nullptr ? moveAt : std::numeric_limits<double>::infinity()}});
        if (!option.windows.empty())
            kept.push_back(std::move(option));
    }
    if (choice.edge != nullptr) {
        generator.delayBy(current, choice.delay);
        const std::vector<const Edge*>& transition = generator.collectTransition(current, choice.edge);
        if (transition.front() != nullptr)
            kept.push_back({internEdgeVector(transition.data()), {{moveAt, moveAt}}});
    }
    options.options = std::move(kept);
}

}  // namespace

RandomStep randomStepUniform(const ConcreteState& state, TraceGenerator& generator)
{
    ConcreteState current = fittedCopy(state);
    ConcreteOptions options = computeConcreteOptions(current, generator, generator.getSystem(), uniformStepLookAhead);
    if (generator.strategy != nullptr)
        followStrategy(options, state, generator);
    if (options.options.empty())
        noValidTransitions();
    const auto n = static_cast<std::uint32_t>(options.options.size());
    const ConcreteOption& option = options.options[generator.random.intUpTo(n - 1)];
    const WindowList& windows = option.windows;
    const double u = generator.random.uniform01();
    if (std::fabs(windows.back().upper) > largestFinite)
        return {option.edges, delayAlongWindows(windows, 10.0 / (1.0 - u))};
    double total = 0.0;
    for (const RealInterval& window : windows)
        total += window.upper - window.lower;
    // Only single points: each is as likely as the others.
    if (total == 0.0)
        return {option.edges, windows[generator.random.intUpTo(static_cast<std::uint32_t>(windows.size() - 1))].lower};
    return {option.edges, delayAlongWindows(windows, u * total)};
}

namespace {

[[noreturn]] void refuse(const char* message) { throw std::logic_error(message); }

// Delays that differ by less are the same: a client may read windows with fewer digits than
// the server writes.
bool beyond(double delay, double limit) { return delay - limit > 1e-12 * std::max(1.0, std::fabs(limit)); }

void checkDelay(const ConcreteState& state, TraceGenerator& generator, double delay, double lookAhead)
{
    if (std::isnan(delay) || std::isinf(delay))
        refuse("Invalid delay: Cannot be infinite or NaN");
    if (delay < 0.0)
        refuse("Invalid delay: Cannot be negative");
    if (delay == 0.0)
        return;
    if (state.hasUrgentOrCommittedLocation())
        refuse("Invalid delay: Time cannot pass in an urgent or committed location");
    const System& system = generator.getSystem();
    if (system.urgentChannelCount == 0)
        return;
    ConcreteState current = fittedCopy(state);
    const ConcreteOptions options = computeConcreteOptions(current, generator, system, lookAhead);
    if (beyond(delay, options.forcedDelay))
        refuse("Invalid delay: Time cannot pass while an urgent synchronisation is enabled");
}

// The same edges, the first one first.
bool sameTransition(const Edge* const* a, const Edge* const* b)
{
    if (a == b)
        return true;
    std::vector<const Edge*> first;
    std::vector<const Edge*> second;
    for (; *a != nullptr; ++a)
        first.push_back(*a);
    for (; *b != nullptr; ++b)
        second.push_back(*b);
    if (first.empty() || second.empty() || first.size() != second.size() || first.front() != second.front())
        return false;
    std::sort(first.begin() + 1, first.end());
    std::sort(second.begin() + 1, second.end());
    return first == second;
}

// The state offers the transition at delay 0.
bool offeredNow(ConcreteState& state, TraceGenerator& generator, const Edge* const* transition, double lookAhead)
{
    const ConcreteOptions options = computeConcreteOptions(state, generator, generator.getSystem(), lookAhead);
    return std::any_of(options.options.begin(), options.options.end(), [&](const ConcreteOption& option) {
        return !option.windows.empty() && option.windows.front().lower <= 0.0 &&
               sameTransition(option.edges, transition);
    });
}

// The window holds the delay within the rounding of a delay that the client read from fewer
// digits than the server writes, or summed from parts.
bool nearlyHolds(const RealInterval& window, double delay)
{
    const double slack = 1e-12 * std::max(1.0, std::fabs(delay));
    return window.lower - slack <= delay && delay <= window.upper + slack;
}

// The state offers the transition at the delay: a step in a window it offered is taken, also
// where the state the delay reaches stands at the window's end, on a strict bound's margin.
// (With the priorities ignored: whether the transition would be offered there but for them.)
bool offeredAt(const ConcreteState& state, TraceGenerator& generator, const Edge* const* transition, double delay,
               double lookAhead, Priorities priorities = Priorities::apply)
{
    ConcreteState current = fittedCopy(state);
    const ConcreteOptions options =
        computeConcreteOptions(current, generator, generator.getSystem(), lookAhead, priorities);
    return std::any_of(options.options.begin(), options.options.end(), [&](const ConcreteOption& option) {
        return sameTransition(option.edges, transition) &&
               std::any_of(option.windows.begin(), option.windows.end(),
                           [delay](const RealInterval& window) { return nearlyHolds(window, delay); });
    });
}

// The transitions among the options that the edge heads at the delay: those whose windows
// hold it, or else those that hold it within the rounding of a sum of delays.
std::vector<const Edge* const*> transitionsAt(const ConcreteOptions& options, const Edge* edge, double delay)
{
    std::vector<const Edge* const*> exact;
    std::vector<const Edge* const*> near;
    for (const ConcreteOption& option : options.options) {
        if (option.edges[0] != edge)
            continue;
        for (const RealInterval& window : option.windows) {
            if (window.lower <= delay && delay <= window.upper)
                exact.push_back(option.edges);
            else if (nearlyHolds(window, delay))
                near.push_back(option.edges);
        }
    }
    return exact.empty() ? near : exact;
}

// One race of the stochastic step, among the edges that head a transition the state offers
// (`options`, the windows of `takeable`).
RandomStep raceOnce(const ConcreteState& state, TraceGenerator& generator, const ConcreteOptions& options,
                    TakeableEdges& takeable)
{
    ConcreteState current = fittedCopy(state);
    double delay = 0.0;
    // The strategy's move races with the others, as in every run; a wait of the strategy
    // that ends first lets time pass to its end, where the strategy is asked again. (Each
    // wait passes time; a strategy that never stops waiting meets the run's end.)
    for (std::uint32_t wait = 0;; ++wait) {
        takeable.elapsed = delay;
        generator.strategyChoice = generator.queryStrategy(current);
        const double part = generator.chooseDelay(current).second;
        // Nothing will ever move (or the race failed): there is no step to propose.
        if (!std::isfinite(part) || part < 0.0 || wait == maxWaitsInStep)
            noValidTransitions();
        const bool waitEnded = generator.winner == -1 && part == generator.waitBound();
        generator.delayBy(current, part);
        // The strategy's choice comes nearer as time passes, as in a run: where the race's
        // winner cannot move, a choice due now is taken (chooseEdge).
        generator.strategyChoice.delay -= part;
        delay += part;
        if (!waitEnded)
            break;
    }
    takeable.elapsed = delay;
    const Edge* edge = generator.chooseEdge(current);
    if (edge == nullptr)
        noValidTransitions();
    if (!generator.strategyWon) {
        // The edge's partners as the state offers them: one receiver of a handshake, drawn
        // among those that can take part, every receiver of a broadcast that can.
        const std::vector<const Edge* const*> transitions = transitionsAt(options, edge, delay);
        if (!transitions.empty()) {
            const auto n = static_cast<std::uint32_t>(transitions.size());
            return {transitions[n == 1 ? 0 : generator.random.intUpTo(n - 1)], delay};
        }
    }
    const std::vector<const Edge*>& transition = generator.collectTransition(current, edge);
    return {internEdgeVector(transition.data()), delay};
}

bool canTake(const ConcreteState& state, TraceGenerator& generator, const RandomStep& step)
{
    try {
        takeClientStep(state, generator, step.edges, step.delay, uniformStepLookAhead);
        return true;
    } catch (const CannotEvaluateExpression&) {
        throw;  // a fault of the model, not of the draw
    } catch (const std::logic_error&) {
        return false;
    }
}

}  // namespace

namespace {

// Evaluating invariants and guards in it puts a clock that a non-strict bound misses by
// rounding alone onto the bound; any other constraint is the state's own test. Rounding:
// a client may send delays read from fewer digits than written, and the clocks a delay moves
// round too, so a delay at the end of a window the state offers (x >= 0.3 at rate 0.1 from 3
// time units on) may leave a clock a hair on the wrong side of the bound that ends it.
class BoundLanding final : public ConcreteEvalContext
{
public:
    explicit BoundLanding(ConcreteState& state) noexcept : ConcreteEvalContext(&state), state(state) {}

    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t count) override
    {
        bool all = true;
        for (std::size_t k = 0; k < count; ++k) {
            const dbm::diff_constraint_t& c = constraints[k];
            all = tightenDouble(c.i, c.j, dbm::isStrict(c.value), dbm::boundConstant(c.value), nullptr) && all;
        }
        return all;
    }

    bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                       const TIRNA::position_t* position) override
    {
        double* values = state.getClockValues();
        const double excess = values[i] - values[j] - bound;
        const double rounding = 1e-12 * std::max({1.0, std::fabs(bound), std::fabs(values[i]), std::fabs(values[j])});
        if (!strict && excess > 0.0 && excess <= rounding) {
            // x_i - x_j <= c: x_i onto c + x_j; for i = 0, x_j >= -c: x_j onto -c.
            if (i != 0)
                values[i] = bound + values[j];
            else
                values[j] = -bound;
        }
        return state.tightenDouble(i, j, strict, bound, position);
    }

private:
    ConcreteState& state;
};

// Puts the clocks that the invariants of the current locations and the clock guards of the
// transition's edges miss by rounding alone onto their bounds.
void landOnBounds(ConcreteState& state, const Edge* const* transition)
{
    BoundLanding landing(state);
    for (const Location* location : state.locations)
        if (location != nullptr && location->invariant != nullptr)
            location->invariant->evaluate(landing);
    if (transition == nullptr || edgeVectorIsEmpty(transition))
        return;
    for (const Edge* const* edge = transition; *edge != nullptr; ++edge)
        if (state.getLocation((*edge)->process->index) == (*edge)->source)
            (*edge)->evaluateClockGuard(landing);
}

}  // namespace

ConcreteState takeClientStep(const ConcreteState& state, TraceGenerator& generator, const Edge* const* transition,
                             double delay, double lookAhead)
{
    checkDelay(state, generator, delay, lookAhead);
    ConcreteState next = fittedCopy(state);
    generator.delayBy(next, delay);
    landOnBounds(next, transition);
    generator.invariantBound(next);
    if (edgeVectorIsEmpty(transition) || *transition == nullptr)
        return next;
    // The generator's own checks first, for their more telling messages.
    ConcreteState reached(next);
    try {
        generator.applyTransition(reached, transition);
    } catch (const CannotEvaluateExpression&) {
        throw;  // a fault of the model
    } catch (const std::logic_error&) {
        // A guard that the clocks miss after the delay although the state offered the step
        // there: the integration of hybrid dynamics that depend on the clocks found the
        // window along other steps than the delay took (within its error).
        if (!offeredAt(state, generator, transition, delay, lookAhead))
            throw;
        ConcreteState offered(next);
        generator.enterTransition(offered, transition);
        return offered;
    }
    if (!offeredNow(next, generator, transition, lookAhead) &&
        !offeredAt(state, generator, transition, delay, lookAhead)) {
        if (generator.getSystem().hasPriorities &&
            offeredAt(state, generator, transition, delay, lookAhead, Priorities::ignore))
            refuse("Transition not enabled: a transition of higher priority is enabled");
        refuse("Transition not enabled");
    }
    return reached;
}

RandomStep randomStepStochastic(const ConcreteState& state, TraceGenerator& generator)
{
    // The race starts from the state afresh (no delay drawn for an earlier step is kept) and
    // is run among the steps the client can take, so that it draws one of them whenever there
    // is one, however many steps the model offers that cannot be taken (a send without a
    // receiver, say).
    generator.resetForRun(state);
    ConcreteState start = fittedCopy(state);
    const ConcreteOptions options =
        computeConcreteOptions(start, generator, generator.getSystem(), uniformStepLookAhead);
    TakeableEdges takeable;
    for (const ConcreteOption& option : options.options)
        for (const RealInterval& window : option.windows)
            insertWindow(takeable.windows[option.edges[0]], window);
    struct Restriction
    {
        TraceGenerator& generator;
        ~Restriction() { generator.takeable = nullptr; }
    } restriction{generator};
    generator.takeable = &takeable;
    const RandomStep step = raceOnce(state, generator, options, takeable);
    // A race that ends where nothing can be taken (its delay drawn past every window, a
    // time-lock of the model) proposes nothing.
    if (!canTake(state, generator, step))
        noValidTransitions();
    return step;
}

HorizonRun runToHorizon(const ConcreteState& state, TraceGenerator& generator, double horizon)
{
    if (std::isnan(horizon) || std::fabs(horizon) > largestFinite)
        throw std::logic_error("Invalid horizon: Cannot be infinite or NaN");
    // Time never runs backwards.
    if (horizon < 0.0)
        throw std::logic_error("Invalid horizon: Cannot be negative");
    const System& system = generator.getSystem();
    ConcreteState current = fittedCopy(state);
    HorizonRun run;
    recordVariablePoints(run, current, system);
    recordClockPoints(run, current, system);
    if (generator.updateRates(current)) {
        const double end = horizon + globalTime(current, system);
        IntegrationBudget budget("horizon", horizon, generator.longestIntegrationStep());
        while (end > globalTime(current, system)) {
            budget.count();
            const double before = globalTime(current, system);
            // The last step ends at the horizon.
            generator.integrateStep(current, end - before);
            recordClockPoints(run, current, system);
            if (!(globalTime(current, system) > before))
                throw std::logic_error("Integration does not advance time" + std::string(TraceGenerator::integrationHint));
        }
    } else {
        generator.delayBy(current, horizon);
        recordClockPoints(run, current, system);
    }
    recordVariablePoints(run, current, system);
    return run;
}
