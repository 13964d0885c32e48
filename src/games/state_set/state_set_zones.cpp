// The operations of the game state set that rework the zones of all entries at once (a new
// run, re-initialisation from predicates, Büchi refinement, restriction to a time bound,
// zone sharing) or that turn one entry into the input of a strategy (action lists).

#include "games/state_set/storage_state_set.h"

#include "base/hash_table.h"
#include "games/discrete_hash.h"
#include "games/properties.h"
#include "games/time_bound.h"
#include "games/waiting/waiting_list.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/states/symbolic_state.h"
#include "model/system/edge_vector.h"
#include "model/system/system.h"
#include "pipeline/stage_support.h"

#include <cassert>
#include <vector>

namespace molv {

namespace {

// Restricts the state's federation to where the predicate holds and answers whether it holds
// somewhere; a predicate that holds nowhere leaves the federation empty (a data predicate
// that is false does not touch the zones when it is evaluated).
bool restrictTo(SymbolicState& state, Expression& predicate)
{
    SymbolicEvalContext context(&state);
    // Evaluating can narrow the zones to nothing and still answer nonzero, so emptiness is tested
    // after it. Swapping the operands would test the zones before they are narrowed.
    if (predicate.evaluate(context) != 0 && !state.getFed().isEmpty())
        return true;
    state.getFed().clear();
    return false;
}

// Copies the pointers first, so that a caller can remove the entry at hand without disturbing a
// walk over the table. The result is good for one pass: removed entries stay in it as pointers.
std::vector<MolvStateSet::entry_t*> snapshot(const MolvStateSet& set)
{
    std::vector<MolvStateSet::entry_t*> all;
    all.reserve(set.storedCount());
    set.forEachEntry([&all](MolvStateSet::entry_t* entry) { all.push_back(entry); });
    return all;
}

}  // namespace

void MolvStorageStateSet::queueBackward(pipeline::Sink<waitingkey_t>& list, entry_t* entry, bool mark)
{
    // Puts an item just when the request grants one, which avoids duplicates in the list. An entry
    // that is already queued can still gain the mark.
    if (requestBackward(entry, mark)) {
        waitingkey_t key{entry, backwardDirection, {}};
        list.put(&key);
    }
}

void MolvStorageStateSet::reset()
{
    forEachEntry([this](entry_t* entry) {
        // The assignment also drops the work marks, so items of the previous run should have been
        // consumed before. STALE makes addState reactivate the entry when a state falls into it
        // again.
        entry->flags = STORED | STALE;
        entry->winning = emptyZones;
        entry->losing = emptyZones;
        entry->buchi = emptyZones;
    });
    goalReached = false;
    badReached = false;
}

// Recomputes the winning and losing zones of the flagged entries from the predicates and queues
// the entries whose outcome can now spread. Zones and records of the graph stay as they are.
void MolvStorageStateSet::reinitialise(pipeline::Sink<waitingkey_t>& list, bool queueGoal, Expression& goal,
                                       bool queueBad, Expression& bad)
{
    assert(system != nullptr);
    pipeline::StateGuard scratch(system->newSymbolicState());
    SymbolicState& state = *scratch.get();
    // This has to be a pass of its own. The second one sets work marks on source entries and reads
    // their DECIDED flag, and clearing an entry on its turn would wipe marks it had just been
    // given.
    forEachEntry([this](entry_t* entry) {
        entry->winning = emptyZones;
        entry->losing = emptyZones;
        entry->buchi = emptyZones;
        entry->flags = (entry->flags & (HAS_WINNING | HAS_LOSING)) | STORED;
    });
    forEachEntry([&](entry_t* entry) {
        if (!entry->has(HAS_WINNING | HAS_LOSING))
            return;
        loadState(entry, &state);
        const dbm::fed_t saved = state.getFed();
        bool mark = false;
        // Losing comes first because the winning part gives way to it. With the zone [0, 5], bad
        // at x >= 3 and goal at x >= 2, losing is [3, 5], winning is [2, 3) and [0, 2) stays
        // undecided.
        if (entry->has(HAS_LOSING)) {
            restrictTo(state, bad);
            entry->losing.appendAllShortFirst(state.getFed());
            mark = queueBad;
            // restrictTo narrowed the state in place, so the goal needs the full zone back.
            state.getFed() = saved;
        }
        if (entry->has(HAS_WINNING)) {
            restrictTo(state, goal);
            state.getFed().subtract(entry->losing);
            entry->winning.appendAllShortFirst(state.getFed());
            if (buchi)
                entry->buchi = entry->winning;
            mark = mark || queueGoal;
        }
        dbm::fed_t rest = saved;
        rest.subtract(entry->winning).subtract(entry->losing);
        if (rest.isEmpty())
            entry->flags |= DECIDED;
        if (!mark)
            return;
        if (!rest.isEmpty())
            queueBackward(list, entry, true);
        // Sources already known as decided have nothing to gain. One that is visited later may
        // still be queued here, which costs work but changes no result.
        for (edge_t* record = entry->incoming; record != nullptr; record = record->nextIncoming)
            if (!record->source->has(DECIDED))
                queueBackward(list, record->source, true);
    });
}

bool MolvStorageStateSet::refineBuchi(bool alsoBad, WaitingList& list)
{
    assert(goalSet != nullptr && winSet != nullptr);
    // Every narrowed or dropped Büchi zone starts a new pass, whatever was queued: the winning
    // zones of the last pass counted the goal states that are now gone, so only the zones of
    // an unchanged goal set are the fixpoint's.
    bool changed = false;
    forEachEntry([&](entry_t* entry) {
        if (entry->has(HAS_WINNING)) {
            // Copied before the intersection, which works in place, so that narrowing can be
            // noticed below.
            const dbm::fed_t old = entry->buchi;
            entry->buchi.intersectWith(entry->winning);
            // No goal state of this entry is left, so it stops being a goal. Its sources need no
            // item from here, but the winning zones that counted on it have to be rebuilt.
            if (entry->buchi.isEmpty()) {
                entry->flags &= ~HAS_WINNING;
                goalSet->erase(entry);
                changed = true;
                return;
            }
            // Büchi zone [0, 5] and winning zone [2, 9] leave [2, 5], a strict part of the old
            // zone, so another pass is due. If the intersection removes nothing, the entry asks
            // for none.
            if (old.exactRelation(entry->buchi) == dbm::Superset)
                changed = true;
            for (edge_t* record = entry->incoming; record != nullptr; record = record->nextIncoming)
                queueBackward(list, record->source, false);
        } else if (alsoBad && entry->has(HAS_LOSING)) {
            queueBackward(list, entry, false);
        }
    });
    // The items queued above were put in before it was known whether a pass is needed. The winning
    // zones are left untouched, since they are the result.
    if (!changed) {
        list.purge();
        return false;
    }
    winSet->clear();
    // The work marks have to survive because the list still holds their items. DECIDED and MARKED
    // go, as they described the winning zones that are emptied here.
    constexpr std::uint32_t kept = REFERENCED | QUEUED_FORWARD | QUEUED_BACKWARD | HAS_WINNING | HAS_LOSING;
    forEachEntry([this](entry_t* entry) {
        entry->winning = emptyZones;
        entry->flags = (entry->flags & kept) | STORED;
    });
    return true;
}

std::unique_ptr<SingleWaitingList> MolvStorageStateSet::restrictToBound(std::uint32_t clock, std::int32_t bound,
                                                                        Expression& offset, Expression& goal,
                                                                        Expression& bad)
{
    assert(system != nullptr);
    pipeline::StateGuard scratch(system->newSymbolicState());
    SymbolicState& state = *scratch.get();
    auto list = std::make_unique<SingleWaitingList>(true);
    list->setProperty(key::MOLVSTATESET, static_cast<MolvStateSet*>(this));

    // Works on a snapshot because entries beyond the bound are removed on the way.
    for (entry_t* entry : snapshot(*this)) {
        loadState(entry, &state);
        SymbolicEvalContext context(&state);
        // Evaluated per entry, since the offset may depend on its discrete values: bound 100 and
        // offset 30 leave 70. Subtracting in 64 bits keeps a large bound and a negative offset
        // from overflowing.
        const std::int64_t difference = std::int64_t{bound} - offset.evaluate(context);
        if (!constrainToTimeBound(state.getFed(), clock, difference)) {
            // Records are unlinked first, so that no neighbour keeps one to an entry that goes
            // away. The initial entry stays even without records, because isInitialDecided needs
            // it.
            dropEdges(entry);
            if (entry != initialEntry)
                removeEntry(entry);
            continue;
        }
        // The old handle is saved before the new zone replaces it and released afterwards, so a
        // zone that both share is not given up in between.
        const storage::ZoneStorage::Handle previous = entry->zoneKey;
        setStoredZone(entry, state.getFed().front());
        zones->release(previous);
        entry->flags &= ~DECIDED;
        // Both zones are computed anew under the bound: a zone kept from a looser bound
        // would reach beyond this one.
        const bool hadPart = entry->has(HAS_WINNING | HAS_LOSING);
        entry->flags &= ~(HAS_WINNING | HAS_LOSING);
        entry->winning = emptyZones;
        entry->losing = emptyZones;
        if (!hadPart)
            continue;
        const dbm::fed_t saved = state.getFed();
        const bool winning = restrictTo(state, goal);
        if (winning) {
            entry->flags |= HAS_WINNING;
            entry->winning = state.getFed();
        }
        state.getFed() = saved;
        const bool losing = restrictTo(state, bad);
        if (losing) {
            entry->flags |= HAS_LOSING;
            entry->losing = state.getFed();
        }
        // Where both predicates hold, losing wins, as in reinitialise. The flags stay as set even
        // if nothing of the winning zone is left.
        entry->winning.subtract(entry->losing);
        if (!winning && !losing)
            continue;
        queueBackward(*list, entry, true);
        for (edge_t* record = entry->incoming; record != nullptr; record = record->nextIncoming)
            queueBackward(*list, record->source, false);
    }

    // Dropping edges can leave neighbours without any record, and these go too. A fresh snapshot
    // is needed because the first one still lists removed entries.
    for (entry_t* entry : snapshot(*this))
        if (entry->incoming == nullptr && entry->outgoing == nullptr && entry != initialEntry)
            removeEntry(entry);
    return list;
}

std::shared_ptr<MolvStateSet::actionlist_t> MolvStorageStateSet::buildActionList(entry_t* entry, bool forWinning,
                                                                                 bool allControllable, bool disjoint)
{
    assert(system != nullptr);
    pipeline::StateGuard scratch(system->newSymbolicState());
    SymbolicState& state = *scratch.get();
    loadState(entry, &state);
    dbm::fed_t rest = state.getFed();
    rest.subtract(forWinning ? entry->winning : entry->losing);
    // Null means that the entry has no undecided part and so needs no list.
    if (rest.isEmpty())
        return nullptr;

    auto list = std::make_shared<actionlist_t>();
    list->locationKey = entry->locationKey;
    list->integerKey = entry->integerKey;
    list->hash = discreteHash(state);
    for (const edge_t* record = entry->outgoing; record != nullptr; record = record->nextOutgoing) {
        // For the winning side the environment's moves are listed, for the losing side the
        // controller's.
        const bool controllable = allControllable || edgeVectorIsControllable(record->transition);
        // With allControllable the winning side therefore lists no moves at all, just the
        // remainder with the null transition.
        if (controllable == forWinning)
            continue;
        entry_t* target = record->target;
        // Only the target's undecided part is stepped back, since a move into a part already
        // decided for this side needs no further look.
        dbm::fed_t zone = storedZone(target);
        zone.subtract(forWinning ? target->winning : target->losing);
        if (zone.isEmpty())
            continue;
        state.stepBack(record->transition, zone, record->restriction);
        // Stepping back can reach points of the source that are already decided, or in a disjoint
        // list already given to an earlier record.
        zone.intersectWith(rest);
        if (zone.isEmpty())
            continue;
        // Take rest [0, 5] and moves from [1, 3] and [2, 4]. Disjoint, they become [1, 3] and (3,
        // 4], with [0, 1) and (4, 5] left over. Otherwise both keep their zones and the remainder
        // is all of [0, 5]. When disjoint, the order of the records decides who gets an overlap.
        if (disjoint)
            rest.subtract(zone);
        list->actions.push_back({record->transition, std::move(zone)});
    }
    // A null transition marks the points without a listed move, so users of the list have to check
    // for it.
    if (!rest.isEmpty())
        list->actions.push_back({nullptr, std::move(rest)});
    return list;
}

bool MolvStorageStateSet::isInitialDecided()
{
    assert(initialEntry != nullptr);
    // The origin has all clocks at zero. Having it decided is enough, even while other points of
    // the initial zone are still open.
    return initialEntry->has(DECIDED) || initialEntry->winning.containsOrigin() ||
           initialEntry->losing.containsOrigin();
}

}  // namespace molv
