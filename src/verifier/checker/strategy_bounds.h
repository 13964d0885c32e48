#ifndef VASKEL_VERIFIER_CHECKER_STRATEGY_BOUNDS_H
#define VASKEL_VERIFIER_CHECKER_STRATEGY_BOUNDS_H

// The extrapolation bounds of a symbolic search that follows a strategy.
//
// Under a strategy the plays are cut by the strategy's zones (where it waits, where it takes
// each transition) as by guards and invariants of the model. Extrapolation merges valuations
// that no constant of the model tells apart; the strategy's zones tell apart more (a zone
// c0 == c1 against its neighbours), and a zone that merged them would hold plays the
// strategy never allows, or lose moves it makes. So the search extrapolates with the
// difference extrapolation (which splits zones along diagonal constraints) over the model's
// bounds and these: every constraint of the strategy's zones, the diagonals among them as
// split lines.
//
// Two kinds of updates would move a valuation across a diagonal that extrapolation no longer
// sees: x := k turns x - y < c into a bound of y near c - k, so each clock of a diagonal is
// bounded by |c| plus the largest value an update assigns a clock; a clock copy x := y turns
// a constraint of y into one of x, so with copies every clock takes every clock's bounds and
// every diagonal holds for every pair of clocks.

#include "model/expressions/extrapolation_info.h"

#include <cstdint>

class StrategyInterface;

// `clockCount`: the zone dimension (the reference clock included). `largestClockAssignment`:
// the largest magnitude of a value an update assigns a clock (0 when every assignment is a
// reset). `clockCopies`: some update copies a clock into another.
ExtrapolationInfo boundsUnderStrategy(const StrategyInterface& strategy, std::uint32_t clockCount,
                                      std::int32_t largestClockAssignment, bool clockCopies);

#endif
