/*
 * Supplies the learning objective to the run loop's observer: bound and goal go to the base class,
 * while the objective is kept and evaluated on each state that a hook passes on.
 */
#include "learning/loop/objective_observer.h"

#include "learning/abstract_learning_strategy.h"

#include <cassert>

ObjectiveObserver::ObjectiveObserver(const System& system, std::shared_ptr<Expression> boundClock,
                                     std::shared_ptr<Expression> goal, double timeBound, std::uint64_t stepBound,
                                     std::shared_ptr<Expression> objective)
    : objective(std::move(objective))
{
    setGoal(system, std::move(boundClock), std::move(goal), timeBound, stepBound);
}

void ObjectiveObserver::updateValue(const ConcreteState& state)
{
    // The dereference below needs an objective, so the constructor must have been given one.
    assert(objective != nullptr);
    // Evaluation contexts take the state mutable; the objective only reads it.
    latestValue = evaluateAsDouble(const_cast<ConcreteState&>(state), *objective);
}
