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
    void setClock(std::uint32_t clock, std::int32_t value) override { values[clock] = value; }
    void copyClock(std::uint32_t destination, std::uint32_t source) override { values[destination] = values[source]; }
    void setClockDouble(std::uint32_t clock, const TIRNA::position_t*, double value) override { values[clock] = value; }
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

    double* getClockValues() noexcept { return values.get(); }
    const double* getClockValuesConst() const noexcept { return values.get(); }
    std::uint64_t getValueCount() const noexcept { return valueCount; }
    double getClockValue(std::uint32_t clock) const noexcept { return values[clock]; }

private:
    void allocateValues();

    std::unique_ptr<double[]> values;
    std::uint64_t valueCount = 0;
    std::uint64_t dynamicClockCount = 0;
    std::uint64_t staticClockCount = 0;
};

#endif
