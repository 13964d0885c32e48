#ifndef VASKEL_MODEL_DELAY_CONTEXT_H
#define VASKEL_MODEL_DELAY_CONTEXT_H

// Contexts that turn clock constraints into delay windows over a concrete state whose clocks
// run at individual rates.
//
// `DelayEvalContext`: evaluating a guard or an invariant in it turns every clock constraint
// met into bounds on the admissible delay; the expression's value says whether the
// constraints hold now. Reset before each evaluation, then read the window. A constraint
// that holds at delay 0 answers true and does not block, whatever the clock's rate. One that
// fails now and that no delay makes hold (a difference of two clocks at the same rate, say)
// blocks: the window is empty, so an edge guarded by it is enabled at no delay.
//
// `DynamicEvalContext`: for the statistical run observers; remembers the earliest future
// moment at which a clock-dependent expression may change its value. The expressions that
// support it (`ValueClockExpr`, and so the dynamic sums) call `resetWindow` before and
// `noteChange` after evaluating their operand.
//
// The rate array (indexed by clock index) belongs to the caller; a context without one must
// not meet clock constraints. No operation throws.

#include "model/states/concrete_state.h"
#include "model/expressions/evaluation_context.h"

#include <limits>
#include <utility>

class DelayEvalContext : public ConcreteEvalContext
{
public:
    // With the run's time and anchors (`exact`: the state is a simulated run's), a constraint
    // between clocks that the anchors hold is decided on their exact values and its window's
    // ends are the instants where it changes, rounded once (`applyExactly`): no tolerance,
    // and a clock whose double shows its bound a hair before it reaches it is not there yet.
    DelayEvalContext(ConcreteState* state, const double* rates, const base::RunInstants* exact = nullptr) noexcept
        : ConcreteEvalContext(state), rates(rates), exact(exact)
    {}

    void reset() noexcept
    {
        lowerEnd = -1.0;
        upperEnd = std::numeric_limits<double>::infinity();
        blocked = false;
        upperSource = {};
    }
    // The constraint x_i - x_j < bound (or <= bound) whose window's end is the window's
    // upper end (the last that lowered it); i = j = 0 while no constraint has ended it.
    struct WindowEnd
    {
        std::uint32_t i = 0;
        std::uint32_t j = 0;
        bool strict = false;
        double bound = 0.0;
    };
    const WindowEnd& getUpperSource() const noexcept { return upperSource; }
    double getLowerDelay() const noexcept { return lowerEnd; }
    double getUpperDelay() const noexcept { return blocked ? 0.0 : upperEnd; }
    bool isUnbounded() const noexcept { return upperEnd > std::numeric_limits<double>::max(); }
    bool isBlocked() const noexcept { return blocked; }

    // Every constraint is applied to the window (also after a false one); the answer is the
    // conjunction.
    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t count) override;
    // What `tighten` does in a context of exactly this class, without the virtual call: for
    // callers that made the context themselves (a derived class watching tightenDouble must
    // go through `tighten`).
    bool applyConstraints(const dbm::diff_constraint_t* constraints, std::size_t count) noexcept
    {
        bool all = true;
        for (std::size_t k = 0; k < count; ++k) {
            const dbm::diff_constraint_t& c = constraints[k];
            all = apply(c.i, c.j, dbm::isStrict(c.value), dbm::boundConstant(c.value)) && all;
        }
        return all;
    }
    bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                       const TIRNA::position_t* position) override;
    bool satisfies(std::uint32_t, std::uint32_t, dbm::ebound_t) override { return true; }
    bool satisfiesDouble(std::uint32_t, std::uint32_t, bool, double, const TIRNA::position_t*) override
    {
        return true;
    }

private:
    // One constraint x_i - x_j < or <= bound, applied to the window. The common case, an
    // upper bound on a clock of rate 1, is inline.
    bool apply(std::uint32_t i, std::uint32_t j, bool strict, double bound) noexcept
    {
        if (i == j)
            return sameClock(strict, bound);
        if (exact != nullptr && exactlyKnown(i, j))
            return applyExactly(i, j, strict, bound);
        if (j == 0)
            return rates[i] == 1.0 ? upperBoundAtRateOne(i, strict, bound) : upperBound(i, strict, bound);
        if (i == 0)
            return lowerBound(j, strict, bound);
        return difference(i, j, strict, bound);
    }
    // x_i - x_i < c (or <= c), a comparison of 0 with c (a double-valued expression such as
    // an empty sum compared with a constant): it holds at every delay or at none, as the
    // concrete state's own test decides it.
    bool sameClock(bool strict, double c) noexcept
    {
        if (strict ? 0.0 < c : 0.0 <= c)
            return true;
        blocked = true;
        return false;
    }
    bool upperBound(std::uint32_t i, bool strict, double c) noexcept;
    bool upperBoundAtRateOne(std::uint32_t i, bool strict, double c) noexcept;
    // The window ends at the latest admissible delay t (before it when the bound is strict)
    // of the constraint x_i - x_j < c (or <= c).
    bool endWindowAt(double t, std::uint32_t i, std::uint32_t j, bool strict, double c) noexcept;
    bool lowerBound(std::uint32_t j, bool strict, double c) noexcept;
    bool difference(std::uint32_t i, std::uint32_t j, bool strict, double c) noexcept;
    bool exactlyKnown(std::uint32_t i, std::uint32_t j) const noexcept
    {
        return i < exact->size() && j < exact->size() && !exact->isFree(i) && !exact->isFree(j);
    }
    // The constraint on the exact values: where the difference moves, its window ends (or
    // begins) at the instant it meets the bound, less now, rounded.
    bool applyExactly(std::uint32_t i, std::uint32_t j, bool strict, double c) noexcept;
    double value(std::uint32_t clock) const noexcept
    {
        return static_cast<const ConcreteState*>(continuous)->getClockValue(clock);
    }

    static constexpr double epsilon = 1e-14;  // tolerance of a comparison
    static constexpr double delta = 1e-9;     // margin that makes a strict bound exclusive

public:
    static constexpr double strictMargin = delta;

private:

    bool blocked = false;
    double lowerEnd = -1.0;
    double upperEnd = std::numeric_limits<double>::infinity();
    WindowEnd upperSource;
    const double* rates;
    const base::RunInstants* exact;
};

// upperBound for a clock of rate 1, the common case, with the branches that rate settles
// taken out: the same comparisons in the same order, and the same window.
inline bool DelayEvalContext::upperBoundAtRateOne(std::uint32_t i, bool strict, double c) noexcept
{
    const double v = value(i);
    if (strict ? v >= c : v > c + epsilon) {
        blocked = true;
        return false;
    }
    if (!strict && v >= c) {
        blocked = true;
        return true;
    }
    // v < c here, so t > 0: the latest admissible delay.
    return endWindowAt(c - v, i, 0, strict, c);
}

inline bool DelayEvalContext::endWindowAt(double t, std::uint32_t i, std::uint32_t j, bool strict, double c) noexcept
{
    if (upperEnd < t)
        return true;
    const double latest = strict ? t - delta : t;
    upperEnd = latest;
    upperSource = {i, j, strict, c};
    if (latest < 0) {
        blocked = true;
        return false;
    }
    return true;
}

// `ConstraintChangeContext`: evaluating predicates in it finds the earliest positive delay at
// which one of the clock constraints the evaluations met changes its truth value: a
// constraint false now becomes true at the lower end of its own delay window, one true now
// becomes false just after the upper end. As long as none of the constraints met changes, an
// evaluation takes the same path and gives the same value, so no predicate evaluated in it
// changes its value before that delay (whatever its and/or/not structure). Several
// predicates may be evaluated in one context: the earliest change over all of them is kept.
// A predicate that reads a clock as a plain value (t * (5 - t) >= 6, x + y >= 2) meets no
// constraint there, so no instant of change is known for it: the context notes that such a
// read was made, and its users test such predicates at least once per discretisation step.
//
// A constraint whose bound reads clocks as plain values (h <= 2 * x) has a bound that moves as
// time passes: its clocks reaching the bound's present value says nothing of when it changes
// (h on 2 * x and growing at x's double rate would seem to change at once, at every instant).
// With `readMovingBounds` set such a constraint is only evaluated, and counts as the plain
// read it is (tested once per discretisation step, as h - 2 * x <= 0 is); otherwise its bound
// is taken as fixed, as by the integration's crossings, which find an instant again on the
// slopes until it settles.
class ConstraintChangeContext final : public DelayEvalContext
{
public:
    using DelayEvalContext::DelayEvalContext;

    bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                       const TIRNA::position_t* position) override;
    // The constraint of `tightenDouble` where evaluating its bound read clocks (see above).
    bool tightenMovingDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                             const TIRNA::position_t* position);
    void getClock(std::uint32_t clock, double* value, const TIRNA::position_t* position) override
    {
        clockValueRead = true;
        ++clockReads;
        DelayEvalContext::getClock(clock, value, position);
    }
    // The clocks read as plain values so far: a bound's evaluation that changes it read one.
    std::uint64_t clockReadCount() const noexcept { return clockReads; }

    bool readMovingBounds = false;

    // One constraint x_i - x_j < bound (or <= bound), and whether it holds now (and so stops
    // holding at its change; a strict one within `strictMargin` before its bound).
    struct Constraint
    {
        std::uint32_t i = 0;
        std::uint32_t j = 0;
        bool strict = false;
        double bound = 0.0;
        bool holds = false;
    };

    // -1 when no constraint met changes while time passes.
    double earliestChange() const noexcept { return earliest; }
    // The constraint that changes at `earliestChange` (the first met when several do).
    const Constraint& earliestConstraint() const noexcept { return changing; }
    // Some constraint met holds now but at no positive delay (x <= 5 where x is 5 and grows,
    // x < 5 where x is within the strict margin below 5): it changes at once, which
    // `earliestChange` leaves out.
    bool changesAtOnce() const noexcept { return atOnce; }
    // Some evaluation read a clock as a plain value.
    bool readClockValues() const noexcept { return clockValueRead; }
    // The earliest delay at which a constraint met that holds now only within the rounding
    // tolerance (x > 1 where x is 1 and grows) holds by its value; -1 when none does. Left
    // out of `earliestChange`, which the integration's crossings read.
    double earliestToleratedChange() const noexcept { return tolerated; }

private:
    double earliest = -1.0;
    double tolerated = -1.0;
    Constraint changing;
    bool atOnce = false;
    bool clockValueRead = false;
    std::uint64_t clockReads = 0;
};

class DynamicEvalContext final : public EvaluationContext
{
public:
    DynamicEvalContext(ConcreteState* state, const double* rates) noexcept;

    ConcreteState* getConcreteState() override { return delayContext.getConcreteState(); }
    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t count) override
    {
        return delayContext.tighten(constraints, count);
    }
    bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                       const TIRNA::position_t* position) override
    {
        return delayContext.tightenDouble(i, j, strict, bound, position);
    }
    bool satisfies(std::uint32_t i, std::uint32_t j, dbm::ebound_t bound) override
    {
        return delayContext.satisfies(i, j, bound);
    }
    bool satisfiesDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                         const TIRNA::position_t* position) override
    {
        return delayContext.satisfiesDouble(i, j, strict, bound, position);
    }

    void resetWindow() noexcept { delayContext.reset(); }
    // Records the window of the last evaluation: the smallest positive candidate wins.
    void noteChange() noexcept;
    std::pair<bool, double> hasDelay() const noexcept { return {nextChange > 0, nextChange}; }
    double getDelay() const noexcept { return nextChange; }

private:
    DelayEvalContext delayContext;
    double nextChange = 0.0;
};

#endif
