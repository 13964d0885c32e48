#ifndef VASKEL_PIPELINE_STUB_STRATEGY_H
#define VASKEL_PIPELINE_STUB_STRATEGY_H

// Test support (not part of the library): a strategy that allows everything and chooses
// nothing. Test doubles derive from it and override only the operations they observe.

#include "pipeline/strategy_interface.h"

namespace pipeline::testing {

class StubStrategy : public StrategyInterface
{
public:
    void restrictToWait(SymbolicState&, const std::int32_t*) override {}
    void waitPredecessors(const SymbolicState&, dbm::fed_t&, const std::int32_t*) override {}
    bool restrictToAction(SymbolicState&, const Edge* const*) override { return true; }
    bool getActionDelayRange(const ConcreteState&, const Edge*, double&, double&) override { return false; }
    StrategyChoice chooseAction(const ConcreteState&) override { return {}; }
    void reset() override {}
    bool isGoal(const ConcreteState&) override { return false; }
    bool isZoneStable() const override { return true; }
    void addClockConstraints(ExtrapolationInfo&) const override {}
    void print(std::ostream&) override {}
};

}  // namespace pipeline::testing

#endif
