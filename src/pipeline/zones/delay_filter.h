#ifndef VASKEL_PIPELINE_ZONES_DELAY_FILTER_H
#define VASKEL_PIPELINE_ZONES_DELAY_FILTER_H

// DelayFilter ("delay-filter"): lets time pass on each successor's zone unless the discrete
// state forbids waiting (an urgent or committed location, or an enabled urgent
// synchronisation), then cuts the zone down to the invariants of the current locations.
// Under a strategy (pipeline::key::STRATEGY) the strategy decides how far time passes.
// A successor whose zone the invariants empty is dropped: its state goes back to the pool
// and `put` answers false. Errors of the urgency tests, the delay, the strategy or the
// invariants return the state to the pool before they travel on.

#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

class StrategyInterface;

namespace pipeline {

class DelayFilter : public AbstractFilter<Successor, Successor>
{
public:
    // STRATEGY: the strategy (null for plain delay); one that is not zone-stable is refused
    // with LogicError "$Modelchecking_zone_unstable_strategy_unsupported" (it stays set).
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;

private:
    StrategyInterface* strategy = nullptr;
};

}  // namespace pipeline

#endif
