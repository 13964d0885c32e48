// Integration of clocks that follow differential equations: an embedded Runge-Kutta-Fehlberg
// 4(5) estimate chooses the step from the truncation errors, and every clock then moves along
// the slope that carries it to the fifth-order solution of that step.

#include "model/states/delay_context.h"
#include "simulator/model_access.h"
#include "simulator/trace_generator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// Fehlberg's 4(5) pair: the stage nodes are implied by the rows of `a`.
constexpr double a[6][5] = {
    {},
    {1.0 / 4},
    {3.0 / 32, 9.0 / 32},
    {1932.0 / 2197, -7200.0 / 2197, 7296.0 / 2197},
    {439.0 / 216, -8.0, 3680.0 / 513, -845.0 / 4104},
    {-8.0 / 27, 2.0, -3544.0 / 2565, 1859.0 / 4104, -11.0 / 40},
};
constexpr double fifthOrder[6] = {16.0 / 135, 0.0, 6656.0 / 12825, 28561.0 / 56430, -9.0 / 50, 2.0 / 55};
constexpr double fourthOrder[6] = {25.0 / 216, 0.0, 1408.0 / 2565, 2197.0 / 4104, -1.0 / 5, 0.0};
// The stage whose node is the end of the step (row 4 of `a` sums to 1).
constexpr std::size_t endStage = 4;

// Attempts of one step-size search before it is given up as not converging.
constexpr int attemptLimit = 10000;
// The step grows at most this much per attempt, and never beyond this many discretisation
// steps: an error estimate of 0 (or at rounding level, as for every clock with a constant
// derivative) would otherwise propose an infinite step, and a very long one would sample
// hybrid guards too coarsely.
constexpr double growthLimit = 5.0;
constexpr double longestStepInDiscretisationSteps = 100.0;

// The search for the instant a bound is met inside a step: it ends when two successive
// estimates of the instant differ by at most this (relative to the instant, or absolute
// below 1), and after at most `crossingRounds` estimates.
constexpr double crossingTolerance = 1e-12;
constexpr int crossingRounds = 64;
// A clock that a step cut at a crossing carries this close to the bound (relative above 1)
// is put on it: the difference is rounding.
constexpr double landingTolerance = 1e-9;

}  // namespace

IntegrationBudget::IntegrationBudget(const char* what, double span, double longestStep) : what(what)
{
    if (span / longestStep > static_cast<double>(limit))
        refuse();
}

void IntegrationBudget::count()
{
    if (++steps > limit)
        refuse();
}

void IntegrationBudget::refuse() const
{
    throw std::logic_error(std::string("Invalid ") + what + ": more than " + std::to_string(limit) +
                           " integration steps");
}

double TraceGenerator::longestIntegrationStep() const noexcept
{
    return longestStepInDiscretisationSteps * parameters.discretization;
}

std::vector<double>& TraceGenerator::estimateSlopes(ConcreteState& state, double h, double& error)
{
    const std::size_t clocks = std::min<std::size_t>(state.getValueCount(), rates.size());
    double* values = state.getClockValues();
    start.assign(values, values + clocks);
    for (auto& k : stages)
        k.resize(rates.size());
    std::copy(rates.begin(), rates.end(), stages[0].begin());
    for (std::size_t s = 1; s < stages.size(); ++s) {
        for (std::size_t i = 1; i < clocks; ++i) {
            double sum = 0.0;
            for (std::size_t j = 0; j < s; ++j)
                sum += a[s][j] * stages[j][i];
            values[i] = start[i] + h * sum;
        }
        evaluateRatesInto(state, stages[s]);
    }
    std::copy(start.begin(), start.end(), values);

    // The error of a step is the larger of the embedded estimate of the solution's error
    // and the distance between the straight move and the solution inside the step: every
    // clock moves along one slope for the whole step, and goals, guards and plots see that
    // straight path. For a solution of curvature y'' that distance is h^2 |y''| / 8, with
    // y'' taken as the change of the derivative from the start (stage 1) to the end of the
    // step (stage 5, whose node is 1). The time clock advances by the step itself; it adds
    // no error.
    error = 0.0;
    slopes.assign(rates.begin(), rates.end());
    for (std::size_t i = 1; i < clocks; ++i) {
        double high = 0.0;
        double low = 0.0;
        for (std::size_t j = 0; j < stages.size(); ++j) {
            if (fifthOrder[j] != 0.0)
                high += fifthOrder[j] * stages[j][i];
            if (fourthOrder[j] != 0.0)
                low += fourthOrder[j] * stages[j][i];
        }
        // A derivative that is already not finite is kept as it is, so that the move names it.
        slopes[i] = std::isfinite(stages[0][i]) ? high : stages[0][i];
        if (i == system->timeClockIndex)
            continue;
        const double bend = std::fabs(h * (stages[endStage][i] - stages[0][i])) / 8.0;
        error = std::max({error, std::fabs(h * (high - low)), bend});
    }
    return slopes;
}

std::pair<double, double> TraceGenerator::estimateStep(ConcreteState& state, double previous, double proposal,
                                                     double limit)
{
    const double d = parameters.discretization;
    const double e = parameters.truncationError;
    const double t = parameters.truncationTimeError;
    double a = previous;
    double h = std::min(proposal, limit);
    const double longest = longestIntegrationStep();
    fallbackSlopes.clear();
    const auto accept = [&](double chosen, double next) {
        rates.swap(slopes);
        return std::pair{chosen, next};
    };
    for (int attempt = 0; attempt < attemptLimit; ++attempt) {
        double error = 0.0;
        estimateSlopes(state, h, error);
        const double tolerance = t > 0 ? std::min(t / h, e) : 0.0;
        double p = 0.9 * h * std::pow(tolerance / error, error < tolerance ? 0.25 : 0.2);
        p = std::min({p, growthLimit * h, longest});
        // A step that reaches the limit is taken when it is precise enough, or when it is no
        // longer than the discretisation step (no step is shrunk further); the proposal for
        // the next step is not cut by the limit.
        if (h >= limit && (error <= tolerance || h <= d))
            return accept(h, p);
        if (a >= h && p < h) {
            if (error < tolerance || (h != a && h == d))
                return accept(h, h);
            if (p < 1.5 * d) {
                if (h == d)
                    return accept(h, h);
                p = d;
            }
        } else if (a <= h && h < p) {
            if (error <= tolerance && p < 1.1 * h)
                return accept(h, p);
        } else {
            if (error < tolerance || fallbackSlopes.empty())
                return accept(h, p);
            rates.swap(fallbackSlopes);
            return {a, p};
        }
        fallbackSlopes.swap(slopes);
        a = h;
        h = std::min(p, limit);
    }
    throw std::logic_error("The integration step size does not converge" + std::string(integrationHint));
}

void TraceGenerator::integrationError(const char* prefix, std::uint64_t clock) const
{
    const ClockVariable* variable = system->getClockVariable(clock);
    throw std::logic_error(std::string(prefix) + (variable != nullptr ? variable->getName() : std::string{}) +
                           integrationHint);
}

void TraceGenerator::steerForStep(ConcreteState& state, double h)
{
    rates.resize(system->clockCount(), 1.0);
    evaluateRatesInto(state, rates);
    double error = 0.0;
    estimateSlopes(state, h, error);
    rates.swap(slopes);
}

TraceGenerator::Crossing TraceGenerator::earliestCrossing(ConcreteState& state)
{
    ConstraintChangeContext context(&state, rates.data());
    for (std::uint64_t i = 0; i < system->processCount(); ++i) {
        const Location* location = state.getLocation(i);
        if (location == nullptr)
            continue;
        invariants.holds(*location, context);
        for (const Edge* edge : simulator::outgoingEdges(*system, *location)) {
            if (!edge->generalHybridGuard && edge->evaluateGuard(context))
                edge->evaluateClockGuard(context);
        }
    }
    Crossing found;
    found.at = context.earliestChange();
    const ConstraintChangeContext::Constraint& met = context.earliestConstraint();
    if (found.at > 0.0 && !met.strict && (met.i == 0) != (met.j == 0)) {
        // x <= c met from below, or x >= c (0 - x <= -c) from above or below.
        found.clock = met.j == 0 ? met.i : met.j;
        found.value = met.j == 0 ? met.bound : -met.bound;
    }
    if (watchedConstraints) {
        // A watched constraint is passed by the owner's margin, where its change is seen
        // (as the owner's own cut does), and nothing is put on its bound.
        ConstraintChangeContext watched(&state, rates.data());
        // A constraint whose bound reads clocks (h <= 0.5 * t + c) moves with them: the owners
        // test it once per discretisation step, and its present bound is no instant of change
        // (taken as fixed, every step would end a hair short of it, and again, as h follows
        // the bound at its own rate).
        watched.readMovingBounds = true;
        watchedConstraints(watched);
        const double change = watched.earliestChange();
        if (change > 0.0) {
            const double past = base::nextDoubleUp(change, watchedChangeMargin).value;
            if (!(found.at > 0.0) || past < found.at)
                found = {past, 0, 0.0};
        }
    }
    return found;
}

// The clocks move along straight slopes that meet the solution at the end of the step, so a
// bound met inside the step is met by the slope at another instant than by the solution: a
// run that stops where the slope meets it would end off the bound (past an invariant's, short
// of a guard's). The instant is found again on the slopes of the step that ends there until
// it settles; then the step ends where those slopes meet the bound, within the tolerance of
// the solution there. The slopes carry the clock onto the bound up to rounding, which could
// leave it a hair short of a guard's: `advanceTime` puts it on the bound (`landing`).
void TraceGenerator::cutStepAtCrossing(ConcreteState& state)
{
    landing = {};
    const double chosen = step;
    Crossing crossing = earliestCrossing(state);
    if (!(crossing.at > 0.0 && crossing.at < chosen))
        return;
    for (int round = 0; round < crossingRounds; ++round) {
        const double tried = crossing.at;
        steerForStep(state, tried);
        crossing = earliestCrossing(state);
        if (!(crossing.at > 0.0)) {
            // Nothing is met on these slopes: the step ends where the last estimate put it.
            step = tried;
            return;
        }
        crossing.at = std::min(crossing.at, chosen);
        if (std::fabs(crossing.at - tried) <= crossingTolerance * std::max(1.0, tried))
            break;
    }
    step = crossing.at;
    landing = crossing;
}

void TraceGenerator::landOnCrossing(ConcreteState& state)
{
    double& value = state.getClockValues()[landing.clock];
    if (value == landing.value ||
        std::fabs(value - landing.value) > landingTolerance * std::max(1.0, std::fabs(landing.value)))
        return;
    value = landing.value;
    // In the run's state the clock stands there from now on.
    if (&state == runState.get() && landing.clock < instants.size())
        instants.note(landing.clock, state.getClockValuesConst());
}

double TraceGenerator::integrateStep(ConcreteState& state, double remaining, bool cutAtCrossings)
{
    rates.resize(system->clockCount(), 1.0);
    evaluateRatesInto(state, rates);
    // A step cut short would move along the slope of the longer step: the estimate looks for
    // a step no longer than the remaining time, so that a delay ends on the solution.
    std::tie(step, nextStep) = estimateStep(state, nextStep, nextStep, remaining);
    if (cutAtCrossings)
        cutStepAtCrossing(state);
    const double length = std::min(remaining, step);
    double* values = state.getClockValues();
    for (std::uint64_t i = 1; i < state.getValueCount(); ++i) {
        const double v = values[i];
        if (std::isinf(v))
            integrationError("Overflow in ", i);
        if (std::isnan(v))
            integrationError("Arithmetic error in ", i);
        const double r = rateOf(i);
        if (std::isinf(r))
            integrationError("Overflow in derivative of ", i);
        if (std::isnan(r))
            integrationError("Arithmetic error in derivate of ", i);
        const double moved = std::fma(r, length, v);
        if (std::isinf(moved))
            integrationError("Overflow while integrating ", i);
        if (std::isnan(moved))
            integrationError("Arithmetic error while integrating ", i);
        values[i] = moved;
    }
    if (cutAtCrossings && landing.clock != 0 && length == step)
        landOnCrossing(state);
    return step;
}

void TraceGenerator::integrate(ConcreteState& state, double d)
{
    IntegrationBudget budget("delay", d, longestIntegrationStep());
    const std::uint32_t time = system->timeClockIndex;
    nextStep = parameters.discretization;
    double elapsed = 0.0;
    while (elapsed < d) {
        budget.count();
        const double remaining = d - elapsed;
        const double before = state.getClockValue(time);
        const double chosen = integrateStep(state, remaining);
        // (The last step may be a rounding remainder that the global time does not show.)
        if (chosen >= remaining)
            return;
        if (!(chosen > 0.0) || !(state.getClockValue(time) > before))
            throw std::logic_error("Integration does not advance time" + std::string(integrationHint));
        elapsed += chosen;
    }
}
