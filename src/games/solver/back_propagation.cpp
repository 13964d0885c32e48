#include "games/solver/back_propagation.h"

#include "base/hash_table.h"
#include "games/action_keys.h"
#include "games/invariant_border.h"
#include "games/properties.h"
#include "games/strategy.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/states/symbolic_state.h"
#include "model/system/edge.h"
#include "model/system/edge_vector.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "verifier/abstract_job.h"

#include <utility>

namespace molv {

namespace {

using entry_t = MolvStateSet::entry_t;

// A ∪= B: B's zones appended, then only the appended part merged against the rest.
void unite(dbm::fed_t& a, dbm::fed_t b)
{
    const std::size_t before = a.size();
    a.appendAll(b);
    a.mergeReduce(before, 0);
}

// The predecessors of `zone` over the recorded transition, from the state's discrete part and
// zone, only where the transition may be taken (its guards and its restriction: where no
// transition of higher priority is enabled); `subtracted` marks the result of a subtraction,
// which is reduced before the step too.
dbm::fed_t predecessors(const SymbolicState& state, const MolvStateSet::edge_t& record, dbm::fed_t zone,
                        bool subtracted)
{
    if (zone.isEmpty())
        return zone;
    if (subtracted)
        zone.mergeReduce(0, 0);
    state.stepBack(record.transition, zone, record.restriction);
    zone.mergeReduce(0, 0);
    return zone;
}

dbm::fed_t minus(dbm::fed_t a, const dbm::fed_t& b)
{
    a.subtract(b);
    return a;
}

// The transition leaves the state's current locations.
bool leavesCurrentLocations(const SymbolicState& state, const Edge* const* transition)
{
    for (const Edge* const* e = transition; *e != nullptr; ++e) {
        const Edge& edge = **e;
        const auto process = static_cast<std::size_t>(edge.source->processIndex);
        if (process >= state.locations.size() || state.getLocation(process) != edge.source)
            return false;
    }
    return true;
}

// The zone restricted to where the predicate holds (empty where it does not); the state's
// federation is put back afterwards.
dbm::fed_t restrictedBy(SymbolicState& state, Expression& predicate, const dbm::fed_t& zone)
{
    state.setFed(zone);
    SymbolicEvalContext context(&state);
    const bool holds = predicate.evaluate(context) != 0;
    dbm::fed_t result = holds ? state.getFed() : dbm::fed_t(zone.dimension());
    state.setFed(zone);
    return result;
}

// A move to record in the strategy once the entry's new zone is known.
struct Move
{
    std::uint64_t action;
    dbm::fed_t zone;
};

}  // namespace

// --- MolvBackwardFilter ------------------------------------------------------------------

void MolvBackwardFilter::setProperty(const char* key, const void* value)
{
    if (key == key::MOLVSTATESET) {
        stateSet = static_cast<MolvStateSet*>(const_cast<void*>(value));
    } else if (key == key::STORESTRATEGY) {
        strategy = static_cast<Strategy*>(const_cast<void*>(value));
    } else if (key == pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == key::MOLVCOOPERATE) {
        cooperative = *static_cast<const bool*>(value);
    } else if (key == pipeline::key::JOB) {
        if (winPredicate == nullptr && losePredicate == nullptr) {
            const auto* job = static_cast<const AbstractJob*>(value);
            losePredicate = job->getExpression(0);
            winPredicate = job->getExpression(1);
        }
    } else if (key == key::MOLVFORCE_EXPLORE_ALL) {
        forceExploreAll = *static_cast<const bool*>(value);
    } else if (key == key::MOLVBUCHI) {
        buchi = *static_cast<const bool*>(value);
    } else if (key == key::MOLVWINCOUNTER) {
        winCounter = static_cast<PointerSet*>(const_cast<void*>(value));
    }
}

dbm::fed_t MolvBackwardFilter::targetWinningZone(entry_t* target)
{
    dbm::fed_t winning = stateSet->winningZone(target);
    if (buchi && target->has(MolvStateSet::HAS_WINNING))
        winning.unionWith(stateSet->buchiZone(target));
    return winning;
}

// --- BackPropagationFilter -----------------------------------------------------------------

// The accumulators of one recomputation (a half that is off keeps them empty).
template <bool Winning, bool Losing>
struct BackPropagationFilter<Winning, Losing>::Computation
{
    explicit Computation(dbm::cindex_t dimension)
        : goalW(dimension), avoidW(dimension), forcedInW(dimension), forcedOutW(dimension), goalL(dimension),
          avoidL(dimension), forcedInL(dimension), forcedOutL(dimension)
    {
    }

    dbm::fed_t goalW, avoidW, forcedInW, forcedOutW;
    dbm::fed_t goalL, avoidL, forcedInL, forcedOutL;
    std::vector<Move> controllerMoves;
    std::vector<Move> environmentMoves;
};

template <bool Winning, bool Losing>
bool BackPropagationFilter<Winning, Losing>::put(void const** item)
{
    entry_t* entry = entryOf(*static_cast<const waitingkey_t*>(*item));

    if (entry->has(MolvStateSet::STALE)) {
        entry->flags |= MolvStateSet::MARKED;
        if (stateSet->requestForward(entry)) {
            waitingkey_t forward{entry, forwardDirection, {}};
            next->put(&forward);
        }
        entry->flags &= ~MolvStateSet::MARKED;
        entry->flags |= MolvStateSet::DEFERRED;
        return true;
    }

    if (entry->has(MolvStateSet::DEFERRED)) {
        entry->flags &= ~MolvStateSet::DEFERRED;
    } else {
        for (const MolvStateSet::edge_t* e = entry->outgoing; e != nullptr; e = e->nextOutgoing) {
            if (e->target != entry && e->target->has(MolvStateSet::QUEUED_BACKWARD)) {
                entry->flags &= ~MolvStateSet::MARKED;
                entry->flags |= MolvStateSet::DEFERRED;
                return true;
            }
        }
    }

    SymbolicState* state = system->newSymbolicState();
    try {
        bool again = true;
        while (again) {
            stateSet->loadState(entry, state);
            again = propagate(entry, *state);
        }
    } catch (...) {
        System::releaseSymbolicState(state);
        throw;
    }
    System::releaseSymbolicState(state);
    return true;
}

template <bool Winning, bool Losing>
bool BackPropagationFilter<Winning, Losing>::propagate(entry_t* entry, SymbolicState& state)
{
    const dbm::fed_t zone = state.getFed();
    Computation c(zone.dimension());
    if constexpr (Winning) {
        c.goalW = stateSet->winningZone(entry);
        c.avoidW = stateSet->losingZone(entry);
    }
    if constexpr (Losing) {
        c.goalL = stateSet->losingZone(entry);
        c.avoidL = stateSet->winningZone(entry);
    }
    const bool canDelay = !state.hasUrgentOrCommittedLocation() && !state.hasEnabledUrgentSync();

    // Step over every recorded transition.
    for (const MolvStateSet::edge_t* e = entry->outgoing; e != nullptr; e = e->nextOutgoing) {
        entry_t* target = e->target;
        const Edge* const* t = e->transition;
        const bool enabled = canDelay || leavesCurrentLocations(state, t);
        // The forced parts: where time may pass, the points where an invariant of a current
        // location stops it (whoever's location it is); otherwise the whole predecessor of an
        // enabled transition.
        const auto forced = [&](dbm::fed_t predecessor) {
            return canDelay ? invariantBorder(state, predecessor) : predecessor;
        };
        const dbm::fed_t targetZone = stateSet->storedZone(target);
        if (cooperative || edgeVectorIsControllable(t)) {
            if constexpr (Winning) {
                dbm::fed_t reach = predecessors(state, *e, targetWinningZone(target), false);
                if (strategy != nullptr && !reach.isEmpty())
                    c.controllerMoves.push_back({actionKey(t), reach});
                unite(c.goalW, std::move(reach));
                if (enabled)
                    unite(c.forcedOutW,
                          forced(predecessors(state, *e, minus(targetZone, targetWinningZone(target)), true)));
            }
            if constexpr (Losing) {
                unite(c.avoidL, predecessors(state, *e, minus(targetZone, stateSet->losingZone(target)), true));
                if (enabled)
                    unite(c.forcedInL, forced(predecessors(state, *e, stateSet->losingZone(target), false)));
            }
        } else {
            if constexpr (Losing) {
                dbm::fed_t reach = predecessors(state, *e, stateSet->losingZone(target), false);
                if (strategy != nullptr && !reach.isEmpty())
                    c.environmentMoves.push_back({actionKey(t), reach});
                unite(c.goalL, std::move(reach));
                if (enabled)
                    unite(c.forcedOutL,
                          forced(predecessors(state, *e, minus(targetZone, stateSet->losingZone(target)), true)));
            }
            if constexpr (Winning) {
                unite(c.avoidW, predecessors(state, *e, minus(targetZone, targetWinningZone(target)), true));
                if (enabled)
                    unite(c.forcedInW, forced(predecessors(state, *e, targetWinningZone(target), false)));
            }
        }
    }

    // The predicates of the entry's own zone.
    if (entry->has(MolvStateSet::HAS_WINNING | MolvStateSet::HAS_LOSING)) {
        dbm::fed_t loseP(zone.dimension());
        dbm::fed_t winP(zone.dimension());
        if (entry->has(MolvStateSet::HAS_LOSING))
            loseP = restrictedBy(state, *losePredicate, zone);
        if (entry->has(MolvStateSet::HAS_WINNING) && !buchi)
            winP = minus(restrictedBy(state, *winPredicate, zone), loseP);
        c.goalW.subtract(loseP);
        c.forcedInW.subtract(loseP);
        c.avoidW.subtract(winP);
        c.forcedOutW.subtract(winP);
        c.goalL.subtract(winP);
        c.forcedInL.subtract(winP);
        c.avoidL.subtract(loseP);
        c.forcedOutL.subtract(loseP);
    }

    // Combination.
    c.goalW.subtract(c.goalL);
    c.avoidL.subtract(c.goalL);
    c.forcedInL.subtract(c.goalW);
    unite(c.goalL, std::move(c.forcedInL));
    c.forcedOutL.subtract(c.goalL);
    unite(c.avoidL, std::move(c.forcedOutL));
    c.forcedOutW.subtract(c.goalW);
    unite(c.avoidW, std::move(c.forcedOutW));
    c.forcedInW.subtract(c.goalL);
    unite(c.goalW, std::move(c.forcedInW));

    // The time step, winning half first.
    const auto timeStep = [&](dbm::fed_t& goal, dbm::fed_t& avoid, std::vector<Move>& moves, bool winning) {
        if (canDelay) {
            goal.intersectWith(zone);
            avoid.intersectWith(zone);
            if (zone.size() == 1) {
                goal.pastAvoiding(avoid, zone.front().bounds());
            } else {
                goal.pastAvoiding(avoid);
                goal.intersectWith(zone);
            }
            avoid.setEmpty(zone.dimension());
            if (goal.size() > 2)
                goal.mergeReduce(0, 2);
        } else {
            goal.subtract(avoid);
            goal.mergeReduce(0, 0);
            goal.intersectWith(zone);
            avoid.setEmpty(zone.dimension());
        }
        if (strategy == nullptr)
            return;
        // The opponent's zones are worth the scan below only where the strategy keeps them or
        // where they would make the discrete state's entry (which fixes the table's order).
        if (!winning && !strategy->recordsCounterZone(entry->locationKey, entry->integerKey, entry->hash))
            return;
        // Moves are recorded only where the discrete state is won (lost) by this
        // recomputation and was not before, in this entry or in any other entry of the same
        // discrete state whose zone overlaps this one's: the valuations' rank is this
        // recomputation, and every recorded move leads into a zone the target held before
        // it, so of an earlier rank. Waiting, recorded last, never overlaps the moves and
        // only stays in or leaves this rank. A play that follows the strategy thus lowers its
        // rank with every move and reaches the objective; a move into a valuation won later
        // (a detour that comes back, a clock reset, an opponent's move straight back) is
        // never allowed. The strategy keeps its zones per discrete state, not per entry: a
        // valuation already won in another entry keeps the moves of its first rank, since a
        // move recorded here, of a later rank, could lead to where that entry's moves lead
        // back (two entries of each of two states, each pair's moves into the other's older
        // entry, make a loop in which time does not pass).
        dbm::fed_t fresh = stateSet->undecidedPart(entry, goal, winning);
        if (fresh.isEmpty())
            return;
        for (Move& move : moves) {
            move.zone.intersectWith(fresh);
            strategy->addZone(entry->locationKey, entry->integerKey, entry->hash, move.zone, move.action, winning);
        }
        if (canDelay)
            strategy->addZone(entry->locationKey, entry->integerKey, entry->hash, fresh, WAIT_ACTION, winning);
    };
    if constexpr (Winning)
        timeStep(c.goalW, c.avoidW, c.controllerMoves, true);
    if constexpr (Losing)
        timeStep(c.goalL, c.avoidL, c.environmentMoves, false);

    // Store what grew.
    bool winChanged = false;
    bool loseChanged = false;
    if constexpr (Winning) {
        dbm::fed_t& winning = stateSet->winningZone(entry);
        winChanged = !c.goalW.isSubsetOf(winning);
        if (winChanged) {
            winning = c.goalW;
            winning.internAll();
            if (winCounter != nullptr && entry->has(MolvStateSet::HAS_WINNING) &&
                stateSet->buchiZone(entry).isSubsetOf(winning))
                winCounter->insert(entry);
        }
    }
    if constexpr (Losing) {
        dbm::fed_t& losing = stateSet->losingZone(entry);
        loseChanged = !c.goalL.isSubsetOf(losing);
        if (loseChanged) {
            losing = c.goalL;
            losing.internAll();
        }
    }
    if (!winChanged && !loseChanged)
        return false;

    dbm::fed_t rest = zone;
    if constexpr (Winning)
        rest.subtract(stateSet->winningZone(entry));
    if constexpr (Losing)
        rest.subtract(stateSet->losingZone(entry));
    if (rest.isEmpty()) {
        entry->flags |= MolvStateSet::DECIDED;
        entry->flags &= ~MolvStateSet::DEFERRED;
    }

    bool repeat = false;
    for (MolvStateSet::edge_t* e = entry->incoming; e != nullptr; e = e->nextIncoming) {
        entry_t* source = e->source;
        if (source->has(MolvStateSet::STALE) || (source->has(MolvStateSet::DECIDED) && !forceExploreAll))
            continue;
        if (stateSet->requestBackward(source, false)) {
            waitingkey_t backward{source, backwardDirection, {}};
            next->put(&backward);
        } else if (source == entry) {
            repeat = true;
        }
    }
    return repeat;
}

template class BackPropagationFilter<true, false>;
template class BackPropagationFilter<false, true>;
template class BackPropagationFilter<true, true>;

pipeline::Connectable* newWinningBackPropagation() { return new BackPropagationFilter<true, false>(); }
pipeline::Connectable* newLosingBackPropagation() { return new BackPropagationFilter<false, true>(); }
pipeline::Connectable* newFullBackPropagation() { return new BackPropagationFilter<true, true>(); }

}  // namespace molv
