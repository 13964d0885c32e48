#ifndef VASKEL_PIPELINE_STRATEGY_INTERFACE_H
#define VASKEL_PIPELINE_STRATEGY_INTERFACE_H

// StrategyInterface: a strategy under which a symbolic search explores only what the
// strategy allows (the value of pipeline::key::STRATEGY). The strategies themselves are made
// by the game engine and the learners; the search stages use these three operations.

class ConcreteState;
class SymbolicState;
class Edge;

// A strategy's choice in a concrete state: the edge to take (null for none) and the delay
// after which to take it.
struct StrategyChoice
{
    double delay = 0.0;
    const Edge* edge = nullptr;
};

class StrategyInterface
{
public:
    virtual ~StrategyInterface() = default;

    // Whether the strategy's decisions are constant on zones; the symbolic stages refuse a
    // strategy that is not.
    virtual bool isZoneStable() const = 0;
    // Restricts the state's zone to the valuations in which the strategy allows the
    // transition; false when nothing is left. Asked only for wholly controllable transitions.
    virtual bool restrictToAction(SymbolicState* state, const Edge* const* transition) = 0;
    // Lets time pass on the state as far as the strategy allows waiting (in place of the
    // plain delay).
    virtual void restrictToWait(SymbolicState* state) = 0;
    // The choice in a concrete state, asked once per step by the concrete simulator; a
    // strategy without concrete choices chooses nothing.
    virtual StrategyChoice chooseAction(const ConcreteState&) { return {}; }
    // Forgets what the strategy cached during one simulated run.
    virtual void reset() {}
};

#endif
