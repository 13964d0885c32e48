#ifndef VASKEL_PIPELINE_ZONES_TIME_PASSING_H
#define VASKEL_PIPELINE_ZONES_TIME_PASSING_H

// TimePassing: how the delay stages let time pass on a zone, freely or as a strategy waits.
//
// A stage hands it the keys it is given. STRATEGY: null for free delay; a strategy that is
// not zone-stable raises LogicError "$Modelchecking_zone_unstable_strategy_unsupported" (the
// value stays set). SYSTEM and EXPRESSION_INFO (the query's constants): under a strategy,
// per clock the largest constant that the model, the query or the strategy's zones compare
// it with, which the strategy's waiting needs (StrategyInterface::restrictToWait); the time
// clock takes the strategy's alone (the query's bound of it is an extrapolation bound, see
// the .cpp). They are collected again whenever one of the three keys changes.

#include "model/expressions/extrapolation_info.h"

#include <cstdint>
#include <vector>

class StrategyInterface;
class SymbolicState;
class System;

namespace dbm {
class fed_t;
}

namespace pipeline {

// Stores a STRATEGY value and rejects strategies that are not zone-stable.
void takeStrategy(StrategyInterface*& strategy, const void* value);

class TimePassing
{
public:
    void setProperty(const char* key, const void* value);

    StrategyInterface* strategy() const noexcept { return followed; }
    // Lets time pass on the state's zone, or lets the strategy choose where it waits. The
    // caller has checked that time may pass in the state; under a strategy SYSTEM is set.
    void letTimePass(SymbolicState& state) const;
    // Backwards, under the strategy (which must be set): replaces `zones`, valuations of the
    // state's discrete part, by those from which the strategy's waiting reaches them
    // (StrategyInterface::waitPredecessors). The caller has checked that time may pass.
    void waitPredecessors(dbm::fed_t& zones, const SymbolicState& state) const;

private:
    void collectConstants();

    StrategyInterface* followed = nullptr;
    System* system = nullptr;
    ExtrapolationInfo query;
    std::vector<std::int32_t> constants;
};

}  // namespace pipeline

#endif
