#ifndef VASKEL_GAMES_PO_LOCAL_ACTION_FILTER_H
#define VASKEL_GAMES_PO_LOCAL_ACTION_FILTER_H

// The action filters expand one state of the observation set being explored and label each
// successor with the controller actions under which it can occur (molv::POSuccessor):
//
// - a successor by the opponent's move (one with an uncontrollable edge, a handshake with
//   one too) can happen whatever the controller chose: it carries the entry's whole action
//   list;
// - a successor by the controller's move (every edge controllable) of action x (that of its
//   first edge) carries exactly [x];
// - the delay successors that leave the state's zone carry every action under which the
//   controller would still be waiting there: an action enabled from every point of the zone
//   is left out, and an action enabled from part of it labels the delay successors of the
//   other part with [x] alone.
// - where time cannot pass on (in an urgent or committed state, or at the limit of an
//   invariant of a current location, whichever process's it is), every enabled move is
//   forced, the controller's too: its successors from there also carry every action of the
//   entry not enabled at all of those states (the controller that waits for another action
//   must move), as full observation forces them.
// For reachability objectives (POActionFilterD) every successor also carries its origin
// (POSuccessor::origin: the source states it is reached from and the move, or time passing),
// and the expansion of a state where time can pass tells the passed/waiting list how it passes
// there (POStatePWList::recordWaiting: under the entry's actions, until the move of the action
// is enabled), so that a loop of the local search can be followed back on zones.
// Every successor is cut by observation word before it is emitted (POPartitionFilter), and
// the delayed zone is cut where the observation changes (PostDelayFilter), so every emitted
// state lies in one observation class. Successors by an edge are restricted to the
// invariants of their target locations; a successor that violates them does not exist.
//
// POActionFilter serves safety objectives. POActionFilterD serves reachability objectives
// and adds an escape analysis: when part of the state can neither move on by a move forced
// there (an opponent's move counts only where it is forced, as a controller's: an opponent
// that may stay need not move) nor leave its observation by delay, the actions that do not
// get the controller out of it are withdrawn from the set (a notice whose list starts with
// -3, sent once with the set's word, for the local passed/waiting list, and once with another
// word, // for the set builder).
//
// Inner stages (owned): the two buffers, a SimpleDelayFilter, two "transition-filter"s and
// the optional "molv-extrapolation-filter" (three of them), three "successor-filter"s and
// two "copy-filter"s of the registry, and small stages that select the actions of the entry
// and hand successors back. The copy stages apply the model's priorities (the priority
// filter stands for "copy-filter" under them) before any action is selected, as under full
// observation: a move is enabled only where none of higher priority is, and a move blocks
// lower ones whoever's it is and whatever the controller plays. Wiring made by `init`:
//   SimpleDelayFilter -> extrapolation (when present) -> PostDelayFilter
//   transition-filter -> copy-filter -> POFilterActions -> successor-filter
//       -> extrapolation (when present) -> onSuccessor
//   second transition-filter -> second copy-filter -> POFilterActionsAfterDelay
//       -> onEnabledAfterDelay, which runs the move through a second successor-filter
//       -> addEnabledAfterDelay
//   third successor-filter -> extrapolation (when present) -> addForcedMove: the
//       successors of a controller's move from the states where it is forced
// Every state the filter emits is thus extrapolated like the delayed zones (the initial state
// too, in checkInitialState, and the states where delay enters another observation, which the
// delay buffer cuts out of an extrapolated zone and which would otherwise keep bounds, on the
// global time clock among others, that no other state keeps): the zone that delay and
// extrapolation add to a state is then empty exactly when the state is closed under delay,
// which the labels of the delay successors and the escape analysis rely on, and two sets that
// hold the same states of the model hold the same zones.
//
// An expansion hands on nothing but what its source state and its action list decide, and the
// local searches of many observation sets expand the same state under the same actions: the
// filter records what each expansion hands on (molv::POExpansionMemo, kept for the solve) and
// replays it when the same state comes again under the same actions.
//
// Items: `put` takes a passed/waiting-list entry (molv::POStateEntry) as `const void*`; its
// pending actions are taken (cleared in the entry) and explored. Keys: "molv:POMOLVPWLIST"
// (std::bad_weak_ptr for an expired list), "verifier:SYSTEM" (the action count), and every
// key is passed to the inner stages. Single-threaded.

#include "dbm/fed.h"
#include "games/po/items.h"
#include "games/po/local/expansion_memo.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ComponentRegistry;
class Edge;
class System;

namespace molv {

class POPartitionFilter;
class PostDelayFilter;
class SimpleDelayFilter;
class POStatePWList;
struct POStateEntry;
struct ObservationPiece;

class POActionFilter : public pipeline::CompoundFilter<const void*, POSuccessor>
{
public:
    // `flag` enables the action selection of the inner stages (always 1 in the solver).
    POActionFilter(ComponentRegistry& registry, std::uint8_t flag);
    ~POActionFilter() override;

    void setProperty(const char* key, const void* value) override;
    void init() override;
    void done() override;
    // Expands the entry; always true.
    bool put(const void** entry) override;

    // One successor of the source state, or (null) the end of them; always true.
    virtual bool onSuccessor(Successor* successor);
    // A controllable successor of the delayed state whose action is selected (its state, the
    // delayed state cut to where no move of higher priority is enabled, is taken); always true.
    bool onEnabledAfterDelay(Successor* successor);
    // A real successor of that move (its state taken): the part of the delayed zone it is
    // reached from joins the zone where the move is enabled.
    void addEnabledAfterDelay(Successor& successor);

    // A controller's move of the source state (selected or not; its state, read only, the
    // source cut to where no move of higher priority is enabled): the successors from where
    // it is forced are kept for finishSource.
    void noteForcedMove(const Successor& move);
    // A successor of a controller's move from the states where it is forced (its state taken).
    void addForcedMove(Successor& successor);

    // Leaves in `initial` the piece of its zone of the first observation class, with that
    // class's word; true when the zone lies in one class.
    bool checkInitialState(SymbolicState& initial);
    // Widens the state's zone by the extrapolation of the search, in place (nothing without one).
    void extrapolateInPlace(SymbolicState& state);

    // What the action-selecting stages read.
    bool selects(std::int32_t action) const noexcept;
    bool isEnabledEverywhere(std::int32_t action) const noexcept
    {
        return enabledEverywhere[static_cast<std::size_t>(action)] != 0;
    }
    // The action index of an edge (edges without an action name share the spare last index).
    std::int32_t actionOf(const Edge* edge) const noexcept;

protected:
    // The end of the successors of the source state.
    void finishSource();
    // Escape analysis hooks of the reachability filter.
    virtual void onUrgentSource() {}
    // Called on the delay path before the pieces are emitted; true when a withdrawal
    // follows them.
    virtual bool onDelayPieces(bool delayedEmpty)
    {
        (void)delayedEmpty;
        return false;
    }
    virtual void resetSource() {}
    // Adds `from` to where the action's move is enabled in the current source.
    void noteEnabled(std::int32_t action, const dbm::fed_t& from);
    // The states of the source zone that reach `zone` by waiting (in an urgent or committed
    // state, where time cannot pass, `zone` itself).
    dbm::fed_t reachingByDelay(dbm::fed_t zone) const;
    // Where the moves of the source state are forced (see above), within `from`.
    dbm::fed_t forcedPart(const dbm::fed_t& from) const;
    // A controller's move is forced from `forced` (not empty): a hook of the escape analysis.
    virtual void onForcedMove(const dbm::fed_t& forced) { (void)forced; }
    // Emits the kept forced moves with the actions not enabled at all of their states.
    void emitForcedMoves();

    // How the states of the source zone within `from` reach a successor by the move, or by
    // time passing (`delayOrigin`); null unless the filter tells origins (`tellsOrigins`).
    std::shared_ptr<const POStepOrigin> moveOrigin(const dbm::fed_t& from, const Successor& move) const;
    std::shared_ptr<const POStepOrigin> delayOrigin() const;

    // `byDelay`: the state is reached from the source by letting time pass alone. The item is
    // recorded in the memo while an expansion is recorded, then forwarded downstream.
    void emit(SymbolicState* state, const ActionList& labels, std::shared_ptr<const POStepOrigin> origin = nullptr,
              bool byDelay = false);
    void forward(SymbolicState* state, const ActionList& labels, std::shared_ptr<const POStepOrigin> origin,
                 bool byDelay);
    // Hands on again what a known expansion of the current entry handed on.
    void replay(const std::vector<POExpansionEvent>& events);
    void emitPieces(SymbolicState* state, const ActionList& labels, const std::shared_ptr<const POStepOrigin>& origin);
    // Restricts the successor's state to its invariants; false (state released) when nothing
    // is left.
    bool keepValid(Successor& successor);
    // The source zone from which the successor is reached, up to its past when `past`.
    dbm::fed_t stepBack(const Successor& successor) const;
    bool sourceIsUrgent() const;
    void withdraw(const dbm::fed_t& escape);
    void markSeen(std::int32_t action);
    void cleanup();
    std::size_t at(std::int32_t action) const noexcept { return static_cast<std::size_t>(action); }

    std::shared_ptr<POStatePWList> pwList;
    // Whether every successor carries its origin (POSuccessor::origin): the reachability
    // filter's steps are followed back on zones.
    bool tellsOrigins = false;
    System* system = nullptr;
    std::int32_t actionCount = 0;
    std::vector<std::uint8_t> requested;
    std::vector<std::uint8_t> enabledEverywhere;
    std::vector<std::uint8_t> seen;
    std::vector<dbm::fed_t*> notYet;
    // Per controller action met in the current source: where its move is enabled.
    std::vector<std::pair<std::int32_t, dbm::fed_t>> enabledZones;
    // A forced controller move of the current source: its successor, where it is forced, and
    // how it is reached.
    struct ForcedMove
    {
        SymbolicState* state;
        dbm::fed_t forced;
        std::shared_ptr<const POStepOrigin> origin;
    };
    std::vector<ForcedMove> forcedMoves;
    const dbm::fed_t* forcedFrom = nullptr;
    ActionList actionList;
    // Newest first.
    ActionList seenList;
    ActionList pendingList;
    // The zones `notYet` points into (stable addresses); emptied after every source state.
    std::list<dbm::fed_t> ownedZones;
    POStateEntry* currentEntry = nullptr;
    SymbolicState* sourceState = nullptr;
    // The expansions made in this solve, replayed when a state is expanded again under the
    // same actions (cleared by init and done).
    POExpansionMemo memo;

    POPartitionFilter* partition = nullptr;
    PostDelayFilter* postDelay = nullptr;
    SimpleDelayFilter* simpleDelay = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transitions = nullptr;
    pipeline::Filter<SymbolicState, Successor>* delayedTransitions = nullptr;
    pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
    // Every state the filter hands on is extrapolated (successors by an edge, the initial
    // state, delayed zones), so that a zone closed under delay and extrapolation is recognised.
    pipeline::Filter<Successor, Successor>* successorExtrapolation = nullptr;
    pipeline::Filter<Successor, Successor>* initialExtrapolation = nullptr;
    pipeline::Sink<Successor>* keepInPlace = nullptr;
    pipeline::Filter<Successor, Successor>* successors = nullptr;
    pipeline::Filter<Successor, Successor>* copies = nullptr;
    pipeline::Filter<Successor, Successor>* delayedCopies = nullptr;
    pipeline::Filter<Successor, Successor>* filterActions = nullptr;
    pipeline::Filter<Successor, Successor>* filterAfterDelay = nullptr;
    // Makes the real successors of the moves of the delayed state, for addEnabledAfterDelay.
    pipeline::Filter<Successor, Successor>* successorsAfterDelay = nullptr;
    pipeline::Sink<Successor>* enabledAfterDelay = nullptr;
    // While onEnabledAfterDelay runs: the delayed state and the zone where the move is enabled.
    const SymbolicState* delayedSource = nullptr;
    dbm::fed_t enabledZone;
    pipeline::Sink<Successor>* goBack = nullptr;
    pipeline::Filter<Successor, Successor>* forcedSuccessors = nullptr;
    pipeline::Filter<Successor, Successor>* forcedExtrapolation = nullptr;
    pipeline::Sink<Successor>* forcedSink = nullptr;
};

class POActionFilterD : public POActionFilter
{
public:
    POActionFilterD(ComponentRegistry& registry, std::uint8_t flag);

    bool onSuccessor(Successor* successor) override;

protected:
    void onUrgentSource() override;
    void onForcedMove(const dbm::fed_t& forced) override;
    bool onDelayPieces(bool delayedEmpty) override;
    void resetSource() override;

private:
    void narrowEscape(const dbm::fed_t& leaving);

    // The part of the source zone from which nothing found so far leads out; empty
    // optional while not computed.
    std::optional<dbm::fed_t> escapeZone;
    bool tracking = true;
};

}  // namespace molv

#endif
