#ifndef VASKEL_GAMES_STRATEGY_H
#define VASKEL_GAMES_STRATEGY_H

// molv::Strategy: the strategy of a solved timed game. For every stored discrete state of the
// game it keeps, per action (waiting or a transition, see action_keys.h), the zones in which
// the action is part of the controller's strategy (`winningMoves`) and of the environment's
// counter strategy (`counterMoves`).
//
// Back-propagation and forward exploration record zones with `addZone` while the game is
// solved; the solver sets the predicates, may clear zone sets and fills the strategy from the
// game state set once the verdict is known; the model checker sets `isWinning` and keeps the
// strategy. Afterwards it is served through StrategyInterface (zone queries in
// strategy_queries.cpp, the concrete choice in choose_action.cpp).
//
// Two storage variants (strategy_stores.h) differ only in how a zone set is kept: as keyed
// federations (FedStrategy, "strategy-store" 0) or as clock difference diagrams
// (CDDStrategy, 1). Strategies are always held by std::shared_ptr (makeStrategy).
//
// Discrete states are filed under their 32-bit discrete hash in a chained table of 256
// buckets that doubles when its entry count exceeds its mask; entries hold retained keys of
// the shared discrete storage.

#include "base/random.h"
#include "dbm/fed.h"
#include "model/expressions/read_write_sets.h"
#include "pipeline/strategy_interface.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class DiscreteState;
class Edge;
class Expression;
class System;

namespace storage {
class DiscreteStorage;
}

namespace molv {

class MolvStateSet;

// The terminal escapes of the strategy text: the moves of a cooperative part that need the
// opponent are written in blue.
namespace textColour {
inline constexpr char BLUE[] = "\x1b[0;34m";
inline constexpr char DEFAULT[] = "\x1b[0;0m";
}  // namespace textColour

class Strategy : public StrategyInterface
{
public:
    // The zone queries restrict symbolic states; strategies keep no per-run state.
    void reset() override {}
    bool isGoal(const ConcreteState& state) override;
    bool isZoneStable() const override { return true; }
    // The constraints of the zones of `winningMoves` of the current table, the zones that
    // restrictToWait and restrictToAction read, each zone's minimal constraints as stored.
    void addClockConstraints(ExtrapolationInfo& bounds) const override = 0;
    StrategyChoice chooseAction(const ConcreteState& state) override;
    // The strategy text (strategy_text.cpp): printSummary. Printing changes nothing, so
    // two prints write the same text.
    void print(std::ostream& out) override;
    // "Initial state:" with the System's initial state, what kind of strategy follows, then
    // the blocks of the discrete states (the cooperative part first, for a won cooperative
    // query that has one). Throws what System::makeInitialSymbolicState throws.
    void printSummary(std::ostream& out);
    // The blocks of the discrete states of the current table, in bucket and chain order: per
    // state with a non-empty zone, "\nState: " and its discrete part, then one line per
    // waiting zone and per transition with its zone, in slot order.
    void printBody(std::ostream& out) const { printTable(out, false); }

    // Adds the zone for the action to the entry of the discrete state (locationKey,
    // integerKey, hash), creating the entry; `zone` may be consumed. An empty zone adds
    // nothing. With the tables swapped (a cooperative part is being recorded), only zones of
    // `winningMoves` are recorded, minus what the other table already holds for the state.
    virtual void addZone(std::uint64_t locationKey, std::uint64_t integerKey, std::uint32_t hash, dbm::fed_t& zone,
                         std::uint64_t action, bool toWinningMoves) = 0;
    // False when recording a zone of the opponent's side (`toWinningMoves` false) for the
    // discrete state could change nothing: while the tables are swapped (such zones are not
    // recorded), or when the strategy keeps no counter moves and has the state's entry already.
    virtual bool recordsCounterZone(std::uint64_t locationKey, std::uint64_t integerKey,
                                    std::uint32_t hash) const = 0;
    // Empties `winningMoves` (winning) or `counterMoves` of every entry of the current table.
    virtual void clearZones(bool winning) = 0;
    virtual void clearAllZones() = 0;
    // Exchanges the current and the other table and marks the cooperative part.
    virtual void swapTables() = 0;

    // Adds the action lists of all entries of the state set: into `counterMoves` for a
    // reachability objective, into `winningMoves` for a safety objective.
    void fillFromStateSet(bool reachability, bool cooperative);

    // The entry keys denote the state's location vector and integer variable vector.
    bool matchesDiscreteState(std::uint64_t locationKey, std::uint64_t integerKey, const DiscreteState& state) const;

    // The first window of delays from the state within which the strategy has some move,
    // waiting included (over `winningMoves`, or `counterMoves` when not winning): false when
    // it has none there. chooseAction acts only inside it, since beyond it waiting would pass
    // valuations where the strategy allows nothing (where the opponent may win).
    virtual bool getMoveWindow(const ConcreteState& state, double& lower, double& upper) = 0;

    // Calls `f` with every transition (its interned edge vector) the strategy has a zone for
    // in the state's discrete state (over `winningMoves`, or `counterMoves` when not
    // winning), with the first window of delays from the state within which it allows it;
    // transitions it never allows from the state are left out.
    virtual void forEachMoveWindow(const ConcreteState& state,
                                   const std::function<void(const Edge* const*, double, double)>& f) = 0;

    // Where the strategy plans the opponent's moves too (the cooperative part of a won
    // cooperative query): true when the state's valuation lies in that part, with the
    // greatest delay up to which waiting keeps it there in `upper`.
    virtual bool cooperativeStretch(const ConcreteState& state, double& upper) = 0;

    // The number of discrete states of the current table and its bucket count.
    virtual std::uint64_t entryCount() const noexcept = 0;
    virtual std::uint64_t bucketCount() const noexcept = 0;

    std::shared_ptr<MolvStateSet> stateSet;
    std::shared_ptr<storage::DiscreteStorage> discreteStorage;
    std::shared_ptr<System> system;
    bool allowOverlap;
    bool isCooperativeQuery = false;
    std::uint8_t strategyMode;
    std::shared_ptr<Expression> winPredicate;
    std::shared_ptr<Expression> losePredicate;
    bool isSafetyGame = false;
    bool isWinning = false;
    // Whether addZone keeps the opponent's zones. Without them a zone of that side still
    // makes its discrete state's entry, so the table, and the order of the states in the
    // text, is the same either way; only what the counter strategy reads (the moves of a
    // lost game) is missing.
    bool keepsCounterMoves = true;
    bool hasCooperativePart = false;
    bool isBuchiGame;

protected:
    // The blocks of the current table, or of the other one (fromOther). Moves that need an
    // opponent's edge are written in blue when the table printed is the one of a cooperative
    // part (the current one while swapped, the other one otherwise).
    virtual void printTable(std::ostream& out, bool fromOther) const = 0;

    Strategy(std::shared_ptr<MolvStateSet> stateSet, std::shared_ptr<storage::DiscreteStorage> discreteStorage,
             std::shared_ptr<System> system, bool allowOverlap, std::uint8_t strategyMode, bool isBuchiGame);

    // The zone dimension of the System's clocks (reference clock included).
    dbm::cindex_t dimension() const noexcept { return zoneDimension; }

    RandomGenerator random;
    // Per clock the largest constant the model or the strategy's zones compare it with
    // (pipeline::maximalConstants), made at the first concrete choice; emptied whenever the
    // zones change.
    std::vector<std::int32_t> ceilings;

private:
    const std::vector<std::int32_t>& clockCeilings();
    // Whether taking the transition after `delay` sets a clock that the model or the strategy
    // compares while another compared clock, not set, differs from it by next to nothing
    // more than a whole number (see choose_action.cpp).
    bool leavesThinDifference(const ConcreteState& state, const Edge* const* transition, double delay);
    // Per clock index: whether an update of the transition may write the clock.
    std::vector<bool> clocksSetBy(const Edge* const* transition);
    // The first delay after `delay` at which some clock, up to the largest constant it is
    // compared with, reaches a whole value; +infinity when none does.
    double nextWholeValue(const ConcreteState& state, double delay);

    dbm::cindex_t zoneDimension;
    // The analysis of what updates write, made at the first concrete choice that needs it.
    std::unique_ptr<ReadWriteSets> updateAccess;
};

// A new strategy over the game state set: storeKind 0 keeps federations, 1 diagrams; any
// other kind throws Bug "Unknown strategy type.". The System must be owned by a shared
// pointer (std::bad_weak_ptr otherwise).
std::shared_ptr<Strategy> makeStrategy(int storeKind, bool allowOverlap, std::shared_ptr<MolvStateSet> stateSet,
                                       System& system, std::uint8_t strategyMode, bool isBuchiGame);

// The same over a discrete storage given directly, for strategies made without a game state
// set (tests, tools).
std::shared_ptr<Strategy> makeStrategy(int storeKind, bool allowOverlap, std::shared_ptr<MolvStateSet> stateSet,
                                       std::shared_ptr<storage::DiscreteStorage> discreteStorage, System& system,
                                       std::uint8_t strategyMode, bool isBuchiGame);

}  // namespace molv

#endif
