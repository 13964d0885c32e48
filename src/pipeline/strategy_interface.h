#ifndef VASKEL_PIPELINE_STRATEGY_INTERFACE_H
#define VASKEL_PIPELINE_STRATEGY_INTERFACE_H

// StrategyInterface: the one contract through which the symbolic searches, the symbolic and
// concrete simulators, statistical runs and learning use a strategy, whatever made it (a
// solved timed game or a learner). Strategies are always held by std::shared_ptr; a stage
// that is handed a raw pointer (the value of pipeline::key::STRATEGY) may take shared
// ownership through shared_from_this.
//
// States are passed by reference: symbolic states are changed in place, concrete states are
// only read. A transition is passed as its interned, null-terminated edge vector.

#include <cstdint>
#include <memory>
#include <ostream>

class ConcreteState;
class SymbolicState;
class Edge;
class ExtrapolationInfo;

namespace dbm {
class fed_t;
}

// A strategy's choice in a concrete state: the edge to take (null for none) and the delay
// after which to take it. A strategy that chose a whole transition also gives it (its
// interned, null-terminated edge vector, `edge` among its edges): the simulators then fire
// exactly that transition, the receivers of a handshake included, instead of choosing
// partners themselves.
//
// A strategy that plans the opponent's moves too where the state lies (the cooperative part of
// a won cooperative game) holds the opponent (`holdsOpponent`): until the choice is due the
// opponent takes no move of its own, and the choice's transition may be one of the opponent's.
// A held wait (no edge) ends where that part ends, and the strategy is then asked again.
struct StrategyChoice
{
    double delay = 0.0;
    const Edge* edge = nullptr;
    const Edge* const* transition = nullptr;
    bool holdsOpponent = false;
};

class StrategyInterface : public std::enable_shared_from_this<StrategyInterface>
{
public:
    virtual ~StrategyInterface() = default;

    // Applies the strategy's waiting to the state's zone in place (in place of the plain
    // delay): game strategies grow the zone by the valuations waiting reaches where the
    // strategy waits, and by those where a move is taken as soon as a wait ends (a guard
    // x > c after waiting up to x == c); learned strategies cut it to where waiting is
    // chosen, then delay it. `clockConstants`: per clock (the reference clock first, at
    // least the zone's dimension of them) the largest constant the search compares it with,
    // or minus infinity; "as soon as" is a delay within which no clock passes an integer up
    // to its constant, where nothing the search reads can change.
    virtual void restrictToWait(SymbolicState& state, const std::int32_t* clockConstants) = 0;
    // The backward counterpart of restrictToWait, for searches that step back along a path
    // the strategy follows (the loop check of the liveness search): replaces `zones`
    // (valuations of the state's discrete part) by the valuations from which the strategy's
    // waiting, as restrictToWait lets it pass with the same constants, reaches one of them,
    // `zones` included. Time passes back only over valuations where the strategy waits, never
    // from one where it moves at once. The state gives the discrete part; its zone is not read.
    virtual void waitPredecessors(const SymbolicState& state, dbm::fed_t& zones,
                                  const std::int32_t* clockConstants) = 0;
    // Cuts the state's zone to the valuations in which the strategy takes the transition;
    // false when nothing is left. Asked only for wholly controllable transitions, and for
    // waiting as the empty transition (a vector whose first edge is null): then it cuts the
    // zone to where the strategy waits, without letting time pass.
    virtual bool restrictToAction(SymbolicState& state, const Edge* const* transition) = 0;
    // Cuts the state's zone to the valuations in which the opponent may take the transition
    // (one that is not wholly controllable) in a play under the strategy; false when nothing
    // is left. Where a strategy plans the opponent's moves too (see StrategyChoice), the
    // opponent takes only the moves planned for it, where they are planned; elsewhere, and
    // under a strategy that plans none, it moves freely and the zone stays.
    virtual bool restrictToOpponentAction(SymbolicState& state, const Edge* const* transition);
    // Cuts the state's zone to where a play under the strategy takes the transition: a wholly
    // controllable one where the strategy takes it (restrictToAction), any other where the
    // opponent may (restrictToOpponentAction). False when nothing is left.
    bool restrictToTransition(SymbolicState& state, const Edge* const* transition);
    // The delays from the state within which the strategy allows the action (`edge` null for
    // waiting, else any edge of the transition): false when it is never allowed, otherwise
    // the earliest and the latest such delay in `lower` and `upper`.
    virtual bool getActionDelayRange(const ConcreteState& state, const Edge* edge, double& lower,
                                     double& upper) = 0;
    // The next move in a concrete state: fire `edge` after `delay`; no edge: nothing to do.
    virtual StrategyChoice chooseAction(const ConcreteState& state) = 0;
    // Forgets what the strategy cached during one simulated run.
    virtual void reset() = 0;
    // Whether the state satisfies the goal of the game the strategy was made for.
    virtual bool isGoal(const ConcreteState& state) = 0;
    // Whether the strategy's decisions are constant on zones; the symbolic stages refuse a
    // strategy that is not.
    virtual bool isZoneStable() const = 0;
    // Adds to `bounds` every clock constraint of which the strategy's zones are made (as
    // ExtrapolationInfo::addConstraint takes a guard's), nothing for a strategy whose
    // decisions read no clock. The zones are then unions of the classes of valuations that no
    // such constraint tells apart, which is what a search under the strategy must not merge.
    virtual void addClockConstraints(ExtrapolationInfo& bounds) const = 0;
    // Writes the strategy as text; a strategy that cannot be written out (in part) leaves
    // the stream failed, and one whose text would not be read back (a learned strategy beyond
    // the size of strategy files) writes nothing and throws RuntimeException saying why.
    virtual void print(std::ostream& out) = 0;
};

#endif
