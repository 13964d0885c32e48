#include "pipeline/zones/time_passing.h"

#include "base/exceptions.h"
#include "dbm/fed.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "pipeline/strategy_interface.h"
#include "pipeline/zones/extrapolation_filters.h"

#include <cassert>

namespace pipeline {

void takeStrategy(StrategyInterface*& strategy, const void* value)
{
    strategy = static_cast<StrategyInterface*>(const_cast<void*>(value));
    if (strategy != nullptr && !strategy->isZoneStable())
        throw LogicError("$Modelchecking_zone_unstable_strategy_unsupported");
}

void TimePassing::setProperty(const char* key, const void* value)
{
    if (key == key::STRATEGY) {
        takeStrategy(followed, value);
    } else if (key == key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == key::EXPRESSION_INFO) {
        query = value != nullptr ? *static_cast<const ExtrapolationInfo*>(value) : ExtrapolationInfo();
    } else {
        return;
    }
    collectConstants();
}

void TimePassing::collectConstants()
{
    constants.clear();
    if (followed == nullptr || system == nullptr)
        return;
    ExtrapolationInfo strategyBounds;
    followed->addClockConstraints(strategyBounds);
    ExtrapolationInfo bounds = query;
    bounds.merge(strategyBounds);
    constants = maximalConstants(*system, bounds);
    // No guard or query names the time clock: a bound of it in the query's constants is how
    // far the fastest-trace search follows time, which no play is compared with. As a
    // constant it would cut every wait at each integer time up to it (a zone whose latest
    // times the search forgets, into thousands of pieces); only the strategy's zones count.
    const std::uint32_t time = system->timeClockIndex;
    if (time < constants.size())
        constants[time] = maximalConstants(strategyBounds, time + 1)[time];
}

void TimePassing::letTimePass(SymbolicState& state) const
{
    if (followed == nullptr) {
        state.delay();
        return;
    }
    // Without a System (a stage tested alone) the strategy is given no constants.
    assert(constants.empty() || constants.size() >= state.getFed().dimension());
    followed->restrictToWait(state, constants.empty() ? nullptr : constants.data());
}

void TimePassing::waitPredecessors(dbm::fed_t& zones, const SymbolicState& state) const
{
    assert(followed != nullptr);
    assert(constants.empty() || constants.size() >= zones.dimension());
    followed->waitPredecessors(state, zones, constants.empty() ? nullptr : constants.data());
}

}  // namespace pipeline
