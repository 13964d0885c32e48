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

#include "model/discrete_state.h"
#include "model/evaluation_context.h"

#include <cstdint>
#include <memory>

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
