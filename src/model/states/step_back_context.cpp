/*
 * Records what evaluating a transition does to clocks, then undoes it on a zone set. Evaluation
 * fills two lists through the virtual clock methods, in the order of the calls; applyBackward
 * reads both without emptying them, so one context serves one transition. The recorder variant
 * keeps only constraints, in a list its caller owns.
 */
#include "model/states/step_back_context.h"

#include "model/states/symbolic_state.h"

StepBackContext::StepBackContext(SymbolicState* state) : SymbolicEvalContext(state), copy(*state)
{
    // Updates change the private copy; zone tests still reach the real state.
    discrete = &copy;
}

bool StepBackContext::tighten(const dbm::diff_constraint_t* recorded, std::size_t count)
{
    constraints.insert(constraints.end(), recorded, recorded + count);
    return true;
}

void StepBackContext::setClock(std::uint32_t clock, std::int32_t value)
{
    resets.emplace_back(static_cast<std::int32_t>(clock), value);
}

void StepBackContext::copyClock(std::uint32_t destination, std::uint32_t source)
{
    // The sign marks a copy: copying clock 3 into clock 2 stores (2, -3). Source 0 stores 0, the
    // same as assigning zero, which is the reference clock's value.
    resets.emplace_back(static_cast<std::int32_t>(destination), -static_cast<std::int32_t>(source));
}

void StepBackContext::applyBackward(dbm::fed_t& target, std::uint32_t dimension) const
{
    for (auto reset = resets.rbegin(); reset != resets.rend(); ++reset) {
        const auto [clock, value] = *reset;
        if (static_cast<std::uint32_t>(clock) >= dimension)
            continue;
        const auto b = static_cast<dbm::cindex_t>(clock);
        if (value >= 0) {
            target.constrainClockValue(b, value);
        } else {
            const auto k = static_cast<dbm::cindex_t>(-value);
            const dbm::diff_constraint_t equal[] = {{b, k, dbm::boundLE(0)}, {k, b, dbm::boundLE(0)}};
            target.addConstraints(equal, 2);
        }
        // Freeing must follow the pin: freed first, the clock would lose the bounds that the pin
        // is tested against.
        target.unconstrainClock(b);
    }
    if (!constraints.empty())
        target.addConstraints(constraints.data(), constraints.size());
}

bool ConstraintRecorderContext::tighten(const dbm::diff_constraint_t* recorded, std::size_t count)
{
    target->insert(target->end(), recorded, recorded + count);
    return true;
}
