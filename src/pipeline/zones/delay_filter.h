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
#include "pipeline/zones/time_passing.h"

namespace pipeline {

class DelayFilter : public AbstractFilter<Successor, Successor>
{
public:
    // STRATEGY (null for plain delay), SYSTEM and EXPRESSION_INFO: see TimePassing.
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;

private:
    TimePassing time;
};

}  // namespace pipeline

#endif
