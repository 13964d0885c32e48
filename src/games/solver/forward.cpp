/*
 * Sorts the symbolic zones of a timed game into winning, losing and open parts and decides what
 * the solver must work on next. A successor is stored, linked to its source by an edge and
 * classified; it leaves as a forward item while part of its zone is open, and as backward items
 * for entries whose zones may grow. Entries kept from an earlier run are classified again and
 * their recorded edges walked, so the successor chain runs only where no edges exist. Both stages
 * share the state set, whose flags tell which entries are queued, decided or still stale.
 */
#include "games/solver/forward.h"

#include "base/hash_table.h"
#include "games/action_keys.h"
#include "games/properties.h"
#include "games/stages/stages.h"
#include "games/strategy.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "verifier/abstract_job.h"

namespace molv {

namespace {

using entry_t = MolvStateSet::entry_t;

// Appends the zones (moved, without inclusion tests) and merges the appended part with the
// rest.
void append(dbm::fed_t& into, dbm::fed_t& zones)
{
    // The old size marks where the appended zones begin, so it has to be read before appendAll.
    const std::size_t before = into.size();
    into.appendAll(zones);
    into.mergeReduce(before, 0);
}

// DEFERRED makes the solver loop put a backward item back into the waiting list, so a settled
// entry has to lose that flag as it gains DECIDED.
void setDecided(entry_t* entry)
{
    entry->flags |= MolvStateSet::DECIDED;
    entry->flags &= ~MolvStateSet::DEFERRED;
}

// Stores the winning part (into the Büchi zone in Büchi mode) and the losing part.
void storeParts(MolvStateSet& set, entry_t* entry, dbm::fed_t& winning, dbm::fed_t& losing, bool buchi,
                PointerSet* goalSet)
{
    // In Büchi mode a goal zone is only a place to visit again, not yet a win, so it must not
    // enter winningZone. Both parts are moved out by the calls below; callers read them first.
    if (buchi) {
        dbm::fed_t& zone = set.buchiZone(entry);
        append(zone, winning);
        // Tests the stored zone, because `winning` has been moved from by now.
        if (goalSet != nullptr && !zone.isEmpty())
            goalSet->insert(entry);
    } else {
        append(set.winningZone(entry), winning);
    }
    append(set.losingZone(entry), losing);
}

// The flag is needed beside the zone: in Büchi mode the winning part goes to the Büchi zone, so
// winningZone can be empty although the predicate held.
bool sharesWinning(MolvStateSet& set, entry_t* entry)
{
    return entry->has(MolvStateSet::HAS_WINNING) || !set.winningZone(entry).isEmpty();
}

bool sharesLosing(MolvStateSet& set, entry_t* entry)
{
    return entry->has(MolvStateSet::HAS_LOSING) || !set.losingZone(entry).isEmpty();
}

void takePredicates(const void* value, std::shared_ptr<Expression>& winning, std::shared_ptr<Expression>& losing)
{
    const auto* job = static_cast<const AbstractJob*>(value);
    losing = job->getExpression(0);
    winning = job->getExpression(1);
}

}  // namespace

// Evaluating a predicate narrows the state's own zone to where it holds, so getFed afterwards
// gives the wanted part. With a zone of x in [0, 10] and the winning predicate x >= 4, `winning`
// becomes [4, 10] while `zone` stays [0, 10].
Classification classify(SymbolicState& state, Expression& winPredicate, Expression& losePredicate)
{
    const dbm::fed_t original = state.getFed();
    Classification c{original, dbm::fed_t(original.dimension()), dbm::fed_t(original.dimension())};
    {
        SymbolicEvalContext context(&state);
        c.winHolds = winPredicate.evaluate(context) != 0;
    }
    if (c.winHolds)
        c.winning = state.getFed();
    // Without this the losing predicate would be evaluated inside the winning part only, and
    // losing valuations outside it would be missed.
    state.setFed(original);
    {
        SymbolicEvalContext context(&state);
        c.loseHolds = losePredicate.evaluate(context) != 0;
    }
    if (c.loseHolds)
        c.losing = state.getFed();
    return c;
}

// --- MolvForwardFilter -------------------------------------------------------------------

void MolvForwardFilter::setProperty(const char* key, const void* value)
{
    if (key == key::MOLVSTATESET) {
        stateSet = static_cast<MolvStateSet*>(const_cast<void*>(value));
    } else if (key == key::STORESTRATEGY) {
        strategy = static_cast<Strategy*>(const_cast<void*>(value));
    } else if (key == pipeline::key::JOB) {
        if (winPredicate == nullptr && losePredicate == nullptr)
            takePredicates(value, winPredicate, losePredicate);
    } else if (key == key::MOLVBUCHI) {
        buchi = *static_cast<const bool*>(value);
    } else if (key == key::MOLVGOALCOUNTER) {
        goalSet = static_cast<PointerSet*>(const_cast<void*>(value));
    }
}

// A zone that addState wants explored is classified and queued; one covered by a stored entry only
// adds an edge. Either way the source is asked to recompute when the target has something to
// share. The state is released on both ways out, normal and by exception.
bool MolvForwardFilter::put(Successor* successor)
{
    SymbolicState* state = successor->state;
    entry_t* from = source != nullptr ? *source : nullptr;
    entry_t* entry = nullptr;
    bool decided = false;
    try {
        bool explore = false;
        stateSet->addState(state, &entry, &explore);
        lastEntry = entry;
        // The flags of `from` are read after addState may have dropped it from the set, so the
        // memory of an absorbed entry must outlive this call.
        if (from != nullptr && !from->has(MolvStateSet::STORED)) {
            // The new entry absorbed the source: its successors are now its own.
            *source = entry;
            from = entry;
        }

        bool mark = false;
        if (explore) {
            // The absorbed entry's own item will be dropped by the solver loop, since that entry
            // is no longer stored, so the request is issued again for this one.
            if (entry->has(MolvStateSet::QUEUED_BACKWARD) && !entry->has(MolvStateSet::STALE)) {
                waitingkey_t backward{entry, backwardDirection, {}};
                next->put(&backward);
            }
            if (from != nullptr)
                stateSet->addEdge(from, entry, successor->edges, successor->attachment);

            Classification c = classify(*state, *winPredicate, *losePredicate);
            if (c.loseHolds) {
                entry->flags |= MolvStateSet::HAS_LOSING;
                stateSet->badReached = true;
            }
            // What the predicates leave open of the successor's zone.
            dbm::fed_t open = c.zone;
            // Losing takes precedence: where both predicates hold on all of [0, 10], nothing stays
            // open and the winning part is thrown away.
            open.subtract(c.losing);
            if (open.isEmpty()) {
                setDecided(entry);
                c.winning.setEmpty(open.dimension());
                mark = propagateLosing;
                decided = true;
            } else {
                // A Büchi goal stays open, because play must go on from it to reach the goal
                // again. Otherwise a zone [0, 10] with winning x >= 4 leaves only [0, 4) to
                // explore.
                if (!buchi)
                    open.subtract(c.winning);
                c.winning.subtract(c.losing);
                const bool wins = !c.winning.isEmpty();
                if (wins) {
                    entry->flags |= MolvStateSet::HAS_WINNING;
                    stateSet->goalReached = true;
                }
                // Winning x >= 4 and losing x < 4 together settle [0, 10] without a forward item;
                // what remains is to tell the source.
                if (!buchi && open.isEmpty()) {
                    setDecided(entry);
                    mark = (c.loseHolds && propagateLosing) || (wins && propagateWinning);
                    decided = true;
                } else {
                    if ((wins && propagateWinning) || (c.loseHolds && propagateLosing && !c.losing.isEmpty())) {
                        // The entry has a settled part to spread within its own zone, as waiting
                        // can lead from x = 2 to a winning x >= 4, so it is queued for itself
                        // before its successors are known.
                        if (stateSet->requestBackward(entry, true)) {
                            waitingkey_t backward{entry, backwardDirection, {}};
                            next->put(&backward);
                        }
                        entry->flags |= MolvStateSet::MARKED;
                        mark = true;
                    } else if (entry->outgoing != nullptr) {
                        entry->flags |= MolvStateSet::MARKED;
                    }
                    waitingkey_t forward{entry, forwardDirection, state->getAuxiliary()};
                    next->put(&forward);
                }
            }
            // Waiting in a goal state wins a reachability game; a Büchi game asks for the
            // next visit, so there the moves out of the goal (recorded by back-propagation)
            // must not be covered by waiting.
            if (!c.winning.isEmpty() && strategy != nullptr && !buchi) {
                // A copy, since storeParts still has to move c.winning into the set.
                dbm::fed_t waiting = c.winning;
                strategy->addZone(entry->locationKey, entry->integerKey, entry->hash, waiting, WAIT_ACTION, true);
            }
            storeParts(*stateSet, entry, c.winning, c.losing, buchi, goalSet);
        } else if (from != nullptr) {
            stateSet->addEdge(from, entry, successor->edges, successor->attachment);
        }

        // This covers old targets too: their winning or losing part may date from before this edge
        // existed. A source that is queued already is not queued again, so the same successor put
        // twice gives one backward item.
        if (((propagateWinning && sharesWinning(*stateSet, entry)) ||
             (propagateLosing && sharesLosing(*stateSet, entry))) &&
            stateSet->requestBackward(from, mark)) {
            waitingkey_t backward{from, backwardDirection, {}};
            next->put(&backward);
        }
    } catch (...) {
        System::releaseSymbolicState(state);
        throw;
    }
    System::releaseSymbolicState(state);
    // addState marked the entry as queued forward, but a decided entry gets no forward item, so
    // the mark is taken back.
    if (decided)
        stateSet->forwardDone(entry);
    return true;
}

// --- MolvReuseForwardFilter --------------------------------------------------------------

void MolvReuseForwardFilter::setProperty(const char* key, const void* value)
{
    if (key == key::MOLVSTATESET) {
        stateSet = static_cast<MolvStateSet*>(const_cast<void*>(value));
    } else if (key == pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == pipeline::key::JOB) {
        takePredicates(value, winPredicate, losePredicate);
    } else if (key == key::MOLVBUCHI) {
        buchi = *static_cast<const bool*>(value);
    } else if (key == key::MOLVGOALCOUNTER) {
        goalSet = static_cast<PointerSet*>(const_cast<void*>(value));
    }
}

void MolvReuseForwardFilter::emit(entry_t* entry, std::int32_t direction)
{
    waitingkey_t key{entry, direction, {}};
    next->put(&key);
}

// The order for a stale entry is to classify it, queue it and its stale targets, store its zones,
// wake its predecessors and expand last. Queued items are handled only when the solver loop
// fetches them, so they find the zones stored.
bool MolvReuseForwardFilter::put(waitingkey_t* item)
{
    entry_t* entry = entryOf(*item);
    if (!entry->has(MolvStateSet::STALE))
        return expander->put(item);

    // Cleared before the edges are followed, so that an edge leading back to this entry does not
    // queue it as stale once more.
    entry->flags &= ~MolvStateSet::STALE;
    SymbolicState* state = system->newSymbolicState();
    Classification c;
    try {
        stateSet->loadState(entry, state);
        c = classify(*state, *winPredicate, *losePredicate);
    } catch (...) {
        System::releaseSymbolicState(state);
        throw;
    }
    System::releaseSymbolicState(state);
    if (c.winHolds) {
        entry->flags |= MolvStateSet::HAS_WINNING;
        stateSet->goalReached = true;
    }
    if (c.loseHolds) {
        entry->flags |= MolvStateSet::HAS_LOSING;
        stateSet->badReached = true;
    }
    c.winning.subtract(c.losing);

    bool expand = false;
    dbm::fed_t open = c.zone;
    open.subtract(c.winning);
    open.subtract(c.losing);
    // A settled entry is not followed, so targets that only it leads to stay stale and cost
    // nothing in this run.
    if (!buchi && open.isEmpty()) {
        setDecided(entry);
    } else {
        if (((propagateWinning && !c.winning.isEmpty()) || (propagateLosing && !c.losing.isEmpty())) &&
            stateSet->requestBackward(entry, false))
            emit(entry, backwardDirection);
        if (entry->outgoing == nullptr) {
            expand = true;
        } else {
            for (const MolvStateSet::edge_t* e = entry->outgoing; e != nullptr; e = e->nextOutgoing) {
                entry_t* target = e->target;
                // A target that is no longer stale has been taken up in this run already.
                if (target->has(MolvStateSet::STALE) && stateSet->requestForward(target)) {
                    target->flags |= MolvStateSet::MARKED;
                    emit(target, forwardDirection);
                }
            }
        }
    }
    storeParts(*stateSet, entry, c.winning, c.losing, buchi, goalSet);

    if ((propagateWinning && sharesWinning(*stateSet, entry)) ||
        (propagateLosing && !stateSet->losingZone(entry).isEmpty())) {
        // The walk goes from source to target, so a predecessor was often classified before this
        // entry had its zones. With S -> T, S comes first and must be recomputed once T turns out
        // winning.
        for (const MolvStateSet::edge_t* e = entry->incoming; e != nullptr; e = e->nextIncoming) {
            entry_t* predecessor = e->source;
            if (!predecessor->has(MolvStateSet::DECIDED) && stateSet->requestBackward(predecessor, true))
                emit(predecessor, backwardDirection);
        }
    }
    // Last, because the expansion runs the successor chain into MolvForwardFilter, where a new
    // entry may absorb this one; its zones and edge lists must not be used after that.
    if (expand)
        expander->put(item);
    return true;
}

MolvForwardFilter* newMolvForwardFilter() { return new MolvForwardFilter(); }

MolvReuseForwardFilter* newMolvReuseForwardFilter(MolvKey2SymbolicState* expander)
{
    return new MolvReuseForwardFilter(expander);
}

}  // namespace molv
