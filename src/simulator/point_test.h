#ifndef VASKEL_SIMULATOR_POINT_TEST_H
#define VASKEL_SIMULATOR_POINT_TEST_H

// A context that tests the clock constraints of an invariant or a guard at the concrete
// state's point, for the concrete simulator's windows where they stop short of a strict bound.
//
// Delay windows stop short of a strict bound by a margin (`DelayEvalContext`), so a delay to
// the end of a window may leave a clock closer to the bound than that margin: a delay window
// computed there is empty, yet the bound holds. Tested in this context, it holds while the
// clock is below it. Non-strict bounds are tested as the state's own tests do (a bound missed
// by rounding noise holds), but no clock is put onto a bound: the state stays as it is.

#include "dbm/constraints.h"
#include "model/states/concrete_state.h"

#include <cstddef>
#include <cstdint>

class PointTest final : public ConcreteEvalContext
{
public:
    explicit PointTest(ConcreteState& state) noexcept
        : ConcreteEvalContext(&state), clocks(state.getClockValuesConst())
    {}

    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t count) override
    {
        for (std::size_t k = 0; k < count; ++k) {
            const dbm::diff_constraint_t& c = constraints[k];
            if (!test(c.i, c.j, dbm::isStrict(c.value), dbm::boundConstant(c.value)))
                return false;
        }
        return true;
    }
    bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound, const TIRNA::position_t*) override
    {
        return test(i, j, strict, bound);
    }
    bool satisfies(std::uint32_t i, std::uint32_t j, dbm::ebound_t bound) override
    {
        return test(i, j, dbm::isStrict(bound), dbm::boundConstant(bound));
    }
    bool satisfiesDouble(std::uint32_t i, std::uint32_t j, bool strict, double bound,
                         const TIRNA::position_t*) override
    {
        return test(i, j, strict, bound);
    }

private:
    bool test(std::uint32_t i, std::uint32_t j, bool strict, double bound) const noexcept
    {
        const double difference = clocks[i] - clocks[j];
        if (strict)
            return difference < bound;
        return !(difference > bound) || ConcreteState::exceedsByNoise(difference, bound, clocks[i]);
    }

    const double* clocks;
};

#endif
