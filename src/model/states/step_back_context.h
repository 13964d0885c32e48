#ifndef VASKEL_MODEL_STEP_BACK_CONTEXT_H
#define VASKEL_MODEL_STEP_BACK_CONTEXT_H

// Contexts that record clock effects instead of applying them, for the backward analyses
// (timed-game back-propagation, liveness, partial-observability games). They let the ordinary
// compiled invariants, guards and updates be evaluated once more to learn which clock
// constraints and resets a transition makes.
//
// `StepBackContext` records constraints and resets while integer updates change a private
// copy of the discrete part (never the state); zone tests (`satisfies`) see the real zone.
// `applyBackward` then turns a target zone set into the set of valuations from which the
// recorded transition leads into it.
//
// `ConstraintRecorderContext` only appends the clock constraints an evaluation meets to a
// caller-owned list; clock tests answer false and assignments do nothing.
//
// Both are stack values over a symbolic state that outlives them; the double operations are
// refused as in every symbolic context.

#include "dbm/fed.h"
#include "model/states/discrete_state.h"
#include "model/expressions/evaluation_context.h"

#include <cstdint>
#include <utility>
#include <vector>

class StepBackContext : public SymbolicEvalContext
{
public:
    explicit StepBackContext(SymbolicState* state);
    StepBackContext(const StepBackContext&) = delete;
    StepBackContext& operator=(const StepBackContext&) = delete;

    // Records the constraints; true.
    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t count) override;
    // Record the reset (clock, value), respectively (destination, -source).
    void setClock(std::uint32_t clock, std::int32_t value) override;
    void copyClock(std::uint32_t destination, std::uint32_t source) override;

    // Undoes the recorded resets on `target`, last first (clocks at or above `dimension` are
    // not in zones and are skipped): pins the clock to its assigned value or source clock,
    // then frees it. Then adds the recorded constraints.
    void applyBackward(dbm::fed_t& target, std::uint32_t dimension) const;

    const std::vector<dbm::diff_constraint_t>& getConstraints() const noexcept { return constraints; }
    // (clock, value): a value >= 0 was assigned; -k means the value of clock k.
    const std::vector<std::pair<std::int32_t, std::int32_t>>& getResets() const noexcept { return resets; }

private:
    std::vector<dbm::diff_constraint_t> constraints;
    std::vector<std::pair<std::int32_t, std::int32_t>> resets;
    DiscreteState copy;
};

class ConstraintRecorderContext : public SymbolicEvalContext
{
public:
    ConstraintRecorderContext(SymbolicState* state, std::vector<dbm::diff_constraint_t>& target) noexcept
        : SymbolicEvalContext(state), target(&target)
    {}

    // Appends the constraints to the target list; true.
    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t count) override;
    bool satisfies(std::uint32_t, std::uint32_t, dbm::ebound_t) override { return false; }
    bool satisfiesDouble(std::uint32_t, std::uint32_t, bool, double, const TIRNA::position_t*) override
    {
        return false;
    }
    void setClock(std::uint32_t, std::int32_t) override {}
    void copyClock(std::uint32_t, std::uint32_t) override {}

private:
    std::vector<dbm::diff_constraint_t>* target;
};

#endif
