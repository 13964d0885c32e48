#include "model/states/delay_context.h"

#include <typeinfo>

bool DelayEvalContext::tighten(const dbm::diff_constraint_t* constraints, std::size_t count)
{
    // Each constraint goes through tightenDouble, which a derived context may watch; this
    // class's own applies it directly (simulations evaluate every invariant and guard here).
    if (typeid(*this) == typeid(DelayEvalContext))
        return applyConstraints(constraints, count);
    bool all = true;
    for (std::size_t k = 0; k < count; ++k) {
        const dbm::diff_constraint_t& c = constraints[k];
        all = tightenDouble(c.i, c.j, dbm::isStrict(c.value), dbm::boundConstant(c.value), nullptr) && all;
    }
    return all;
}

bool DelayEvalContext::tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                                     const TIRNA::position_t*)
{
    return apply(i, j, strict, bound);
}

// x_i < c or <= c.
bool DelayEvalContext::upperBound(std::uint32_t i, bool strict, double c) noexcept
{
    const double v = value(i);
    const double r = rates[i];
    if (r >= 0 && strict && v >= c) {
        blocked = true;
        return false;
    }
    if (r >= 0 && !strict) {
        if (v > c + epsilon) {
            blocked = true;
            return false;
        }
        if (r > 0 && v >= c) {
            blocked = true;
            return true;
        }
    }
    if (r == 0) {
        if (v > c) {
            blocked = true;
            return false;
        }
        return true;
    }
    double t = (c - v) / r;
    if (r < 0 && (t < 0 || (t == 0 && !strict)))
        return true;  // holds now, and the clock only falls: it holds at every delay
    if (t < -epsilon) {
        if (r > 0) {
            blocked = true;
            return false;
        }
        return true;
    }
    if (t < 0) {
        blocked = true;
        t = 0;
    }
    if (r > 0)
        return endWindowAt(t, strict);  // t is the latest admissible delay
    // r < 0: t is the earliest delay at which the bound holds.
    if (t < lowerEnd)
        return false;
    lowerEnd = strict ? t + delta : t;
    return false;
}

// x_j > -c or >= -c (the constraint 0 - x_j < c or <= c).
bool DelayEvalContext::lowerBound(std::uint32_t j, bool strict, double c) noexcept
{
    const double v = value(j);
    const double r = rates[j];
    if (r <= 0 && strict && v <= -c) {
        blocked = true;
        return false;
    }
    if (r <= 0 && !strict) {
        if (v < -c - epsilon) {
            blocked = true;
            return false;
        }
        if (r < 0 && v <= -c + epsilon) {
            blocked = true;
            return true;
        }
    }
    if (r == 0) {
        if (v + c >= 0)
            return true;
        blocked = true;
        return false;
    }
    const double t = (v + c) / r;
    if (t > epsilon)
        return true;
    if (r > 0 && (t > 0 || (t == 0 && !strict)))
        return true;  // holds now, and the clock only rises: it holds at every delay
    double m;
    if (t > 0) {
        blocked = true;
        m = 0;
    } else {
        m = -t;
    }
    if (r > 0) {
        // m is the earliest delay at which the bound holds.
        const bool holds = t >= -epsilon;
        if (m < lowerEnd)
            return holds;
        lowerEnd = strict ? m + delta : m;
        return holds;
    }
    // r < 0: m is the latest admissible delay.
    return endWindowAt(m, strict);
}

// x_i - x_j < c or <= c. The difference moves at the difference of the two rates.
bool DelayEvalContext::difference(std::uint32_t i, std::uint32_t j, bool strict, double c) noexcept
{
    const double d = value(i) - value(j);
    const double rho = rates[i] - rates[j];
    // As the clock test of a concrete state decides it: a non-strict bound exceeded by
    // rounding noise holds, the difference on the bound.
    const bool onBoundByNoise = !strict && d > c && ConcreteState::exceedsByNoise(d, c, value(i));
    const bool violated = strict ? d >= c : (d > c && !onBoundByNoise);
    if (violated) {
        // A difference that stands still or moves away from the bound never meets it again.
        if (!(rho < 0)) {
            blocked = true;
            return false;
        }
        const double t = (c - d) / rho;  // the earliest delay at which the bound holds
        const double earliest = strict ? t + delta : t;
        if (earliest > lowerEnd)
            lowerEnd = earliest;
        return false;
    }
    // A difference that stands still or moves away from the bound keeps holding.
    if (!(rho > 0))
        return true;
    const double t = onBoundByNoise ? 0.0 : (c - d) / rho;  // the latest admissible delay
    if (t == 0 && !strict) {
        // On the bound and growing: it holds now and at no positive delay.
        blocked = true;
        return true;
    }
    return endWindowAt(t, strict);
}

bool ConstraintChangeContext::tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                                            const TIRNA::position_t* position)
{
    reset();
    const bool holds = DelayEvalContext::tightenDouble(i, j, strict, bound, position);
    double change = -1.0;
    if (holds && isBlocked())
        atOnce = true;
    // A strict upper bound that the clocks' values meet but its window's margin does not (x < 5
    // where x is a hair below 5 and grows): it holds now, by the values, and at no positive delay.
    if (!holds && strict && i != 0) {
        const ConcreteState& state = *static_cast<const ConcreteState*>(continuous);
        atOnce = atOnce || state.getClockValue(i) - state.getClockValue(j) < bound;
    }
    if (!holds)
        change = getLowerDelay();
    else if (!isUnbounded())
        change = getUpperDelay();
    if (holds && getLowerDelay() > 0.0 && (tolerated < 0.0 || getLowerDelay() < tolerated))
        tolerated = getLowerDelay();
    if (change > 0.0 && (earliest < 0.0 || change < earliest)) {
        earliest = change;
        changing = {i, j, strict, bound, holds};
    }
    return holds;
}

bool ConstraintChangeContext::tightenMovingDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                                                  const TIRNA::position_t* position)
{
    if (!readMovingBounds)
        return tightenDouble(i, j, strict, bound, position);
    // Whether it holds now; the window its present bound gives is no instant of change.
    reset();
    return DelayEvalContext::tightenDouble(i, j, strict, bound, position);
}

DynamicEvalContext::DynamicEvalContext(ConcreteState* state, const double* rates) noexcept
    : EvaluationContext(state != nullptr ? static_cast<DiscreteState*>(state) : nullptr, state),
      delayContext(state, rates)
{}

void DynamicEvalContext::noteChange() noexcept
{
    double candidate;
    if (delayContext.getLowerDelay() > 0)
        candidate = delayContext.getLowerDelay();
    else if (delayContext.isUnbounded())
        candidate = -1.0;
    else
        candidate = delayContext.getUpperDelay();
    if (nextChange <= 0)
        nextChange = candidate;
    else if (candidate < nextChange && candidate > 0)
        nextChange = candidate;
}
