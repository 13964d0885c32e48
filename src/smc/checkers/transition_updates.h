#ifndef VASKEL_SMC_CHECKERS_TRANSITION_UPDATES_H
#define VASKEL_SMC_CHECKERS_TRANSITION_UPDATES_H

// The updates of a transition as a statistical run fires them, millions of times: an update
// whose code has a straight-line form (`DirectUpdate`: constants and increments into integer
// variables and clocks) gets its writes made directly, without the expression's dispatch and
// without the value the code leaves, which a transition drops. Any other update, a value out
// of range (the expression then reports the error at its position) and Systems that run
// hooks around the updates or apply them under Modest semantics go through the System's
// `executeUpdates`. Either way the context sees the same writes in the same order.
//
// The direct writes go to `writes`: the context itself (a final class is called without
// virtual dispatch), or an object that makes them as the context would (`ConcreteStateWrites`).

#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/states/concrete_state.h"
#include "model/system/edge.h"
#include "model/system/system.h"
#include "vm/direct_update.h"
#include "vm/program_expression.h"

#include <cstddef>
#include <cstdint>
#include <typeinfo>

// The straight-line form of an update, null for any other.
inline const DirectUpdate* directFormOf(Expression& update)
{
    return typeid(update) == typeid(ProgramExpression) ? static_cast<ProgramExpression&>(update).directForm() : nullptr;
}

template <typename Writes>
void applyTransitionUpdates(const System& system, EvaluationContext& context, Writes& writes,
                            const Edge* const* transition)
{
    if (system.modestUpdates || system.beforeUpdate != nullptr || system.afterUpdate != nullptr) {
        system.executeUpdates(context, transition);
        return;
    }
    for (const Edge* const* edge = transition; *edge != nullptr; ++edge) {
        Expression* update = (*edge)->update.get();
        if (update == nullptr)
            continue;
        const DirectUpdate* direct = directFormOf(*update);
        if (direct == nullptr || !direct->applyWrites(writes))
            update->evaluate(context);
    }
}

// The writes of a ConcreteEvalContext of exactly that class over `state`, made on the state as
// the context passes them on.
class ConcreteStateWrites
{
public:
    explicit ConcreteStateWrites(ConcreteState& state) noexcept : state(&state) {}

    std::int32_t getInt(std::size_t index) const { return state->intValues[index]; }
    void setInt(std::size_t index, std::int32_t value) { state->intValues[index] = value; }
    void setClock(std::uint32_t clock, std::int32_t value) { state->ConcreteState::setClock(clock, value); }

private:
    ConcreteState* state;
};

#endif
