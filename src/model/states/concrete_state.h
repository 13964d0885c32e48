#ifndef VASKEL_MODEL_CONCRETE_STATE_H
#define VASKEL_MODEL_CONCRETE_STATE_H

// A point of the concrete semantics: the discrete part together with one double per clock
// of the System's three clock groups in group order (ordinary clocks, reference clock first
// and always 0, then hybrid clocks, then clocks of spawned processes). Clock constraints are
// tests, except that a non-strict upper bound exceeded only by floating-point noise (relative
// excess below 1e-14) snaps the clock back onto the bound. Clock indices are not checked.
//
// This header holds the record, its sizing and its clock operations; the location queries,
// statistics, printing and the initial state build on it.

#include "base/run_instants.h"
#include "model/states/discrete_state.h"
#include "model/expressions/evaluation_context.h"

#include <cstdint>
#include <memory>
#include <ostream>

class Process;

class ConcreteState : public ContinuousState, public DiscreteState
{
public:
    explicit ConcreteState(const System& system);
    ConcreteState(const ConcreteState& other);
    // Copies the discrete part and the source's values (at most as many as this state holds).
    ConcreteState& operator=(const ConcreteState& other);

    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t count) override;
    bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                       const TIRNA::position_t* position) override;
    bool satisfies(std::uint32_t i, std::uint32_t j, dbm::ebound_t bound) override;
    bool satisfiesDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                         const TIRNA::position_t* position) override;
    void setClock(std::uint32_t clock, std::int32_t value) override
    {
        values[clock] = value;
        noteSet(clock);
    }
    void copyClock(std::uint32_t destination, std::uint32_t source) override
    {
        values[destination] = values[source];
        if (anchors != nullptr)
            anchors->noteCopy(destination, source);
    }
    void setClockDouble(std::uint32_t clock, const TIRNA::position_t*, double value) override
    {
        values[clock] = value;
        noteSet(clock);
    }
    void getClock(std::uint32_t clock, double* value, const TIRNA::position_t*) override { *value = values[clock]; }

    // Brings every vector to the System's current sizes; clock values only grow (new ones 0).
    void resize();
    // No location for every spawned process.
    void clearDynamicLocations();

    // The discrete part, then "name=value" for every clock (30 significant digits; the
    // precision stays set on the stream), blank-separated, then a newline.
    std::ostream& print(std::ostream& out) const override;

    // Time may pass: no urgent or committed location and no enabled urgent synchronisation
    // among the processes whose mask byte is non-zero (all when the mask is null).
    bool canDelay(const std::uint8_t* mask = nullptr) const;

    // Location statistics of the current locations.
    void countLocationVisits();
    void addLocationTime(double duration);
    void subtractLocationTime(double duration);

    // Ends the process with that number (static ones first, then spawned ones) in this state.
    void stopProcess(std::uint64_t processNumber);
    // The first spawned process of the template that is not running in this state (its slot
    // holds no location or lies beyond the state); empty when there is none.
    std::shared_ptr<Process> findFreeDynamicProcess(std::int32_t templateNumber) const;

    // From now on the clock writes above anchor the clocks in `run` (null: none): a simulated
    // run's clocks take their values from there (base::RunInstants). A copy of the state, or
    // a state assigned from another, keeps its own (a copy has none).
    void noteClockSets(base::RunInstants* run)
    {
        anchors = run;
        if (run != nullptr)
            run->cover(valueCount, values.get());
    }
    // Writes through this pointer anchor nothing: they are the moves of the run's owner, who
    // derives the values from the anchors itself.
    double* getClockValues() noexcept { return values.get(); }
    const double* getClockValuesConst() const noexcept { return values.get(); }
    std::uint64_t getValueCount() const noexcept { return valueCount; }
    double getClockValue(std::uint32_t clock) const noexcept { return values[clock]; }

    // A non-strict bound x_i - x_j <= bound that the difference exceeds is exceeded by
    // rounding noise only (relative to x_i's value): the clock test then snaps x_i back onto
    // the bound and holds.
    static bool exceedsByNoise(double difference, double bound, double valueOfI) noexcept
    {
        return (difference - bound) / valueOfI < snapTolerance;
    }

private:
    void allocateValues();
    void noteSet(std::uint32_t clock) noexcept
    {
        if (anchors != nullptr)
            anchors->note(clock, values.get());
    }

    std::unique_ptr<double[]> values;
    std::uint64_t valueCount = 0;
    std::uint64_t dynamicClockCount = 0;
    std::uint64_t staticClockCount = 0;
    base::RunInstants* anchors = nullptr;
    // A non-strict upper bound exceeded by less than this relative amount is rounding noise.
    static constexpr double snapTolerance = 1e-14;
};

// The clock tests are inline: simulations test invariants and guards at every step.
inline bool ConcreteState::tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                                         const TIRNA::position_t*)
{
    const double difference = values[i] - values[j];
    if (strict)
        return !(difference >= bound);
    if (!(difference > bound))
        return true;
    // Exceeded: snap when the excess is rounding noise relative to the clock's value. For
    // i = 0 (a lower bound) the quotient is never small, so lower bounds never snap.
    if (exceedsByNoise(difference, bound, values[i])) {
        values[i] = bound + values[j];
        return true;
    }
    return false;
}

inline bool ConcreteState::tighten(const dbm::diff_constraint_t* constraints, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k) {
        const dbm::diff_constraint_t& c = constraints[k];
        if (!ConcreteState::tightenDouble(c.i, c.j, dbm::isStrict(c.value), dbm::boundConstant(c.value), nullptr))
            return false;
    }
    return true;
}

inline ConcreteEvalContext::ConcreteEvalContext(ConcreteState* state) noexcept
    : EvaluationContext(state != nullptr ? static_cast<DiscreteState*>(state) : nullptr, state)
{}

inline ConcreteState* ConcreteEvalContext::getConcreteState() { return static_cast<ConcreteState*>(continuous); }

#endif
