#include "games/po/local/action_filter.h"

#include "base/exceptions.h"
#include "games/invariant_border.h"
#include "games/po/local/partition.h"
#include "games/po/local/stages.h"
#include "games/po/local/state_pw_list.h"
#include "games/properties.h"
#include "model/expressions/evaluation_context.h"
#include "model/states/symbolic_state.h"
#include "model/system/edge.h"
#include "model/system/edge_vector.h"
#include "model/system/system.h"
#include "pipeline/component_registry.h"
#include "pipeline/create_component.h"
#include "pipeline/properties.h"
#include "pipeline/stage_support.h"

#include <algorithm>

namespace molv {

namespace {

const Edge* firstEdge(const Successor& successor)
{
    return successor.edges == nullptr ? nullptr : successor.edges[0];
}

// A move is the controller's when every edge of it is controllable, as under full
// observation: a handshake with an uncontrollable edge is the opponent's, whichever process
// comes first. The move's action is that of its first edge.
bool isControllerMove(const Successor& successor)
{
    return firstEdge(successor) != nullptr && edgeVectorIsControllable(successor.edges);
}

// Before the successor stage has applied the guards, a broadcast lists every receiver that
// might join; the variants in which an uncontrollable receiver stays out are the controller's
// moves when the sender's edge is controllable. Only the real successors tell.
bool mayBeControllerMove(const Successor& successor)
{
    const Edge* sender = firstEdge(successor);
    return sender != nullptr && sender->controllable;
}

// Keeps the successors of the actions the entry explores: a successor by a controllable edge
// whose action is not selected is dropped (its state, which the copy stage gave it, goes back
// to the pool). The copy stage before it has applied the priorities: a move comes here only
// where no move of higher priority is enabled, whoever's it is and whatever the controller
// plays, and its state is cut to there. The null item that ends the batch goes on.
class POFilterActions : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    POFilterActions(POActionFilter& owner, std::uint8_t enabled) : owner(owner), enabled(enabled) {}

    bool put(Successor* successor) override
    {
        if (successor == nullptr)
            return next->put(nullptr);
        const Edge* edge = firstEdge(*successor);
        if (edge == nullptr || !mayBeControllerMove(*successor))
            return next->put(successor);
        // Forced, the move may happen under other actions than its own, selected or not.
        owner.noteForcedMove(*successor);
        // A move that may still turn out the opponent's goes on; onSuccessor drops its
        // controller's variants whose action is not selected.
        if (enabled != 0 && !owner.selects(owner.actionOf(edge)) && isControllerMove(*successor)) {
            System::releaseSymbolicState(successor->state);
            return true;
        }
        return next->put(successor);
    }

private:
    POActionFilter& owner;
    std::uint8_t enabled;
};

// Hands the selected controllable successors of the delayed state, whose action is not
// enabled from every point of the source zone, to the owner; the others' states (the copy
// stage's, cut by the priorities) go back to the pool.
class POFilterActionsAfterDelay : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    explicit POFilterActionsAfterDelay(POActionFilter& owner) : owner(owner) {}

    bool put(Successor* successor) override
    {
        if (successor == nullptr)
            return true;
        if (mayBeControllerMove(*successor)) {
            const std::int32_t action = owner.actionOf(firstEdge(*successor));
            if (!owner.isEnabledEverywhere(action) && owner.selects(action))
                return owner.onEnabledAfterDelay(successor);
        }
        System::releaseSymbolicState(successor->state);
        return true;
    }

private:
    POActionFilter& owner;
};

// The end of a chain whose stages work on a state in place: keeps nothing.
class KeepInPlace : public pipeline::Sink<Successor>
{
public:
    bool put(Successor*) override { return true; }
};

// Hands each successor of a batch (the end of the batch, a null item, aside) to the owner's
// receiving member: the real successors of a controllable move of the delayed state
// (addEnabledAfterDelay), or those of a controller's move from where it is forced
// (addForcedMove).
template <void (POActionFilter::*receive)(Successor&)>
class POHandToOwner : public pipeline::Sink<Successor>
{
public:
    explicit POHandToOwner(POActionFilter& owner) : owner(owner) {}
    bool put(Successor* successor) override
    {
        if (successor != nullptr)
            (owner.*receive)(*successor);
        return true;
    }

private:
    POActionFilter& owner;
};

using POEnabledAfterDelay = POHandToOwner<&POActionFilter::addEnabledAfterDelay>;
using POForcedMove = POHandToOwner<&POActionFilter::addForcedMove>;

class POGoBackToActionFilter : public pipeline::Sink<Successor>
{
public:
    explicit POGoBackToActionFilter(POActionFilter& owner) : owner(owner) {}
    bool put(Successor* successor) override { return owner.onSuccessor(successor); }

private:
    POActionFilter& owner;
};

template <typename Stage>
Stage* registryStage(ComponentRegistry& registry, const char* name, pipeline::ComponentList& children)
{
    return children.add(pipeline::createAs<Stage>(registry, name));
}

ActionList single(std::int32_t action) { return ActionList{action}; }

}  // namespace

POActionFilter::POActionFilter(ComponentRegistry& registry, std::uint8_t flag)
{
    using namespace component;
    partition = children.add(new POPartitionFilter());
    postDelay = children.add(new PostDelayFilter());
    simpleDelay = children.add(new SimpleDelayFilter());
    transitions = registryStage<pipeline::Filter<SymbolicState, Successor>>(registry, TRANSITION_FILTER, children);
    delayedTransitions =
        registryStage<pipeline::Filter<SymbolicState, Successor>>(registry, TRANSITION_FILTER, children);
    extrapolation = registryStage<pipeline::Filter<Successor, Successor>>(registry, MOLV_EXTRAPOLATION_FILTER, children);
    successorExtrapolation =
        registryStage<pipeline::Filter<Successor, Successor>>(registry, MOLV_EXTRAPOLATION_FILTER, children);
    initialExtrapolation =
        registryStage<pipeline::Filter<Successor, Successor>>(registry, MOLV_EXTRAPOLATION_FILTER, children);
    keepInPlace = children.add(new KeepInPlace());
    successors = registryStage<pipeline::Filter<Successor, Successor>>(registry, SUCCESSOR_FILTER, children);
    copies = registryStage<pipeline::Filter<Successor, Successor>>(registry, COPY_FILTER, children);
    delayedCopies = registryStage<pipeline::Filter<Successor, Successor>>(registry, COPY_FILTER, children);
    filterActions = children.add(new POFilterActions(*this, flag));
    filterAfterDelay = children.add(new POFilterActionsAfterDelay(*this));
    successorsAfterDelay = registryStage<pipeline::Filter<Successor, Successor>>(registry, SUCCESSOR_FILTER, children);
    enabledAfterDelay = children.add(new POEnabledAfterDelay(*this));
    goBack = children.add(new POGoBackToActionFilter(*this));
    forcedSuccessors = registryStage<pipeline::Filter<Successor, Successor>>(registry, SUCCESSOR_FILTER, children);
    forcedExtrapolation =
        registryStage<pipeline::Filter<Successor, Successor>>(registry, MOLV_EXTRAPOLATION_FILTER, children);
    forcedSink = children.add(new POForcedMove(*this));
}

POActionFilter::~POActionFilter()
{
    if (sourceState != nullptr)
        System::releaseSymbolicState(sourceState);
    for (const ForcedMove& move : forcedMoves)
        System::releaseSymbolicState(move.state);
}

void POActionFilter::setProperty(const char* key, const void* value)
{
    if (key == key::POMOLVPWLIST) {
        pwList = sharedStore<POStatePWList>(value);
    } else if (key == pipeline::key::SYSTEM) {
        system = const_cast<System*>(static_cast<const System*>(value));
        actionCount = system->actionCount;
    }
    CompoundFilter::setProperty(key, value);
}

void POActionFilter::init()
{
    if (transitions == nullptr || delayedTransitions == nullptr || successorsAfterDelay == nullptr ||
        forcedSuccessors == nullptr || copies == nullptr || delayedCopies == nullptr)
        throw LogicError("The partial-observability solver needs the transition, copy and successor stages");
    const auto count = static_cast<std::size_t>(actionCount);
    requested.assign(count, 0);
    enabledEverywhere.assign(count, 0);
    seen.assign(count, 0);
    notYet.assign(count, nullptr);
    memo.clear();

    pipeline::Sink<Successor>* delayChain = postDelay;
    if (extrapolation != nullptr) {
        extrapolation->connect(postDelay);
        delayChain = extrapolation;
    }
    simpleDelay->connect(delayChain);

    pipeline::Sink<Successor>* chain = goBack;
    if (successorExtrapolation != nullptr) {
        successorExtrapolation->connect(chain);
        chain = successorExtrapolation;
    }
    if (initialExtrapolation != nullptr)
        initialExtrapolation->connect(keepInPlace);
    if (successors != nullptr) {
        successors->connect(chain);
        chain = successors;
    }
    // The copy stages apply the priorities (the registry's "copy-filter" is the priority
    // filter under them) before the actions are selected: a controller's move blocks lower
    // ones also under an action that does not take it.
    filterActions->connect(chain);
    copies->connect(filterActions);
    transitions->connect(copies);
    delayedCopies->connect(filterAfterDelay);
    delayedTransitions->connect(delayedCopies);
    successorsAfterDelay->connect(enabledAfterDelay);
    if (forcedExtrapolation != nullptr) {
        forcedExtrapolation->connect(forcedSink);
        forcedSuccessors->connect(forcedExtrapolation);
    } else {
        forcedSuccessors->connect(forcedSink);
    }
    CompoundFilter::init();
}

void POActionFilter::done()
{
    memo.clear();
    requested.clear();
    enabledEverywhere.clear();
    seen.clear();
    notYet.clear();
    CompoundFilter::done();
}

std::int32_t POActionFilter::actionOf(const Edge* edge) const noexcept
{
    const std::int32_t action = edge->actionIndex;
    return action >= 0 && action < actionCount ? action : actionCount - 1;
}

bool POActionFilter::selects(std::int32_t action) const noexcept
{
    // In complement form the requested actions are the excluded ones.
    return (requested[at(action)] != 0) != isComplement(actionList);
}

bool POActionFilter::put(const void** item)
{
    currentEntry = const_cast<POStateEntry*>(static_cast<const POStateEntry*>(*item));
    actionList = POStatePWList::pendingActions(currentEntry);
    POStatePWList::clearPendingActions(currentEntry);
    if (actionList.empty())
        return true;
    SymbolicState* state = pwList->stateOf(currentEntry);
    if (const std::vector<POExpansionEvent>* known = memo.find(*state, actionList)) {
        System::releaseSymbolicState(state);
        replay(*known);
        return true;
    }
    for (const std::int32_t action : actionList)
        if (action >= 0)
            requested[at(action)] = 1;
    try {
        memo.begin(*state, actionList);
        sourceState = state->clone();
    } catch (...) {
        System::releaseSymbolicState(state);
        memo.abandon();
        cleanup();
        throw;
    }
    try {
        transitions->put(state);
        // Every successor of the state has been handed on.
        onSuccessor(nullptr);
    } catch (...) {
        memo.abandon();
        cleanup();
        throw;
    }
    memo.commit();
    return true;
}

void POActionFilter::replay(const std::vector<POExpansionEvent>& events)
{
    try {
        for (const POExpansionEvent& event : events) {
            if (event.state == nullptr)
                pwList->recordWaiting(currentEntry, event.actions, event.enabled);
            else
                forward(event.state->clone(), event.actions, event.origin, event.byDelay);
        }
    } catch (...) {
        actionList.clear();
        currentEntry = nullptr;
        throw;
    }
    actionList.clear();
    currentEntry = nullptr;
}

// --- Successors --------------------------------------------------------------------------------------

std::shared_ptr<const POStepOrigin> POActionFilter::moveOrigin(const dbm::fed_t& from, const Successor& move) const
{
    if (!tellsOrigins)
        return nullptr;
    auto origin = std::make_shared<POStepOrigin>();
    origin->from = from;
    for (const Edge* const* edge = move.edges; *edge != nullptr; ++edge)
        origin->edges.push_back(*edge);
    origin->edges.push_back(nullptr);
    origin->attachment = move.attachment;
    return origin;
}

std::shared_ptr<const POStepOrigin> POActionFilter::delayOrigin() const
{
    if (!tellsOrigins)
        return nullptr;
    auto origin = std::make_shared<POStepOrigin>();
    origin->from = sourceState->getFed();
    return origin;
}

void POActionFilter::emit(SymbolicState* state, const ActionList& labels, std::shared_ptr<const POStepOrigin> origin,
                          bool byDelay)
{
    memo.recordItem(*state, labels, byDelay, origin);
    forward(state, labels, std::move(origin), byDelay);
}

void POActionFilter::forward(SymbolicState* state, const ActionList& labels,
                             std::shared_ptr<const POStepOrigin> origin, bool byDelay)
{
    POSuccessor item{state, labels, byDelay, std::move(origin)};
    // Only the local queue refuses an item (an empty action list): the state stays here.
    if (!next->put(&item))
        System::releaseSymbolicState(state);
}

void POActionFilter::emitPieces(SymbolicState* state, const ActionList& labels,
                                const std::shared_ptr<const POStepOrigin>& origin)
{
    partition->put(state);
    for (;;) {
        SymbolicState* piece = system->newSymbolicState();
        if (!partition->get(piece)) {
            System::releaseSymbolicState(piece);
            return;
        }
        emit(piece, labels, origin);
    }
}

bool POActionFilter::keepValid(Successor& successor)
{
    SymbolicState* state = successor.state;
    SymbolicEvalContext context(state);
    if (system->checkInvariants(context) && !state->getFed().isEmpty())
        return true;
    System::releaseSymbolicState(state);
    return false;
}

dbm::fed_t POActionFilter::stepBack(const Successor& successor) const
{
    dbm::fed_t zone = successor.state->getFed();
    sourceState->stepBack(successor.edges, zone, successor.attachment);
    zone.intersectWith(sourceState->getFed());
    return zone;
}

bool POActionFilter::sourceIsUrgent() const
{
    return sourceState->hasUrgentOrCommittedLocation() || sourceState->hasEnabledUrgentSync();
}

void POActionFilter::markSeen(std::int32_t action)
{
    if (seen[at(action)] == 0) {
        seen[at(action)] = 1;
        seenList.push_front(action);
    }
}

bool POActionFilter::onSuccessor(Successor* successor)
{
    if (successor == nullptr) {
        finishSource();
        return true;
    }
    if (!keepValid(*successor))
        return true;
    if (!isControllerMove(*successor)) {
        emitPieces(successor->state, actionList, moveOrigin(sourceState->getFed(), *successor));
        return true;
    }
    const std::int32_t action = actionOf(firstEdge(*successor));
    if (!selects(action)) {
        System::releaseSymbolicState(successor->state);
        return true;
    }
    const dbm::fed_t from = stepBack(*successor);
    noteEnabled(action, from);
    if (enabledEverywhere[at(action)] == 0) {
        // Where the action becomes enabled by waiting (in an urgent or committed state, where
        // it is enabled); the rest of the zone is not yet covered by it.
        const dbm::fed_t enabled = reachingByDelay(from);
        dbm::fed_t*& rest = notYet[at(action)];
        if (rest == nullptr) {
            dbm::fed_t left = sourceState->getFed();
            left.subtract(enabled);
            if (left.isEmpty()) {
                enabledEverywhere[at(action)] = 1;
            } else {
                ownedZones.push_back(std::move(left));
                rest = &ownedZones.back();
            }
        } else {
            rest->subtract(enabled);
            if (rest->isEmpty()) {
                rest = nullptr;
                enabledEverywhere[at(action)] = 1;
            }
        }
    }
    markSeen(action);
    emitPieces(successor->state, single(action), moveOrigin(sourceState->getFed(), *successor));
    return true;
}

bool POActionFilter::onEnabledAfterDelay(Successor* successor)
{
    // The delayed state where no move of higher priority blocks the move (the copy stage's).
    const pipeline::StateGuard delayed(successor->state);
    const std::int32_t action = actionOf(firstEdge(*successor));
    // Where the move can be taken: its guards hold and its target's invariants hold after it.
    // A move that the target's invariants block is not enabled, and waiting for it does not
    // take the controller anywhere.
    SymbolicState* trial = successor->state->clone();
    Successor move{trial, successor->edges, successor->attachment};
    delayedSource = successor->state;
    enabledZone = dbm::fed_t(successor->state->getFed().dimension());
    successorsAfterDelay->put(&move);
    successorsAfterDelay->put(nullptr);
    delayedSource = nullptr;
    if (enabledZone.isEmpty())
        return true;
    dbm::fed_t guarded = std::move(enabledZone);
    guarded.delay();
    dbm::fed_t*& rest = notYet[at(action)];
    if (rest == nullptr) {
        dbm::fed_t left = sourceState->getFed();
        left.delay().past();
        left.subtract(guarded);
        ownedZones.push_back(std::move(left));
        rest = &ownedZones.back();
        pendingList.push_front(action);
    } else if (rest->intersects(guarded)) {
        rest->subtract(guarded);
    }
    return true;
}

void POActionFilter::addEnabledAfterDelay(Successor& successor)
{
    if (!keepValid(successor))
        return;
    if (!isControllerMove(successor)) {
        System::releaseSymbolicState(successor.state);
        return;
    }
    dbm::fed_t zone = successor.state->getFed();
    System::releaseSymbolicState(successor.state);
    delayedSource->stepBack(successor.edges, zone, successor.attachment);
    zone.intersectWith(delayedSource->getFed());
    enabledZone.unionWith(zone);
}

void POActionFilter::noteEnabled(std::int32_t action, const dbm::fed_t& from)
{
    for (auto& [known, zone] : enabledZones)
        if (known == action) {
            zone.unionWith(from);
            return;
        }
    enabledZones.emplace_back(action, from);
}

dbm::fed_t POActionFilter::reachingByDelay(dbm::fed_t zone) const
{
    if (!sourceIsUrgent())
        zone.past();
    return zone;
}

dbm::fed_t POActionFilter::forcedPart(const dbm::fed_t& from) const
{
    if (sourceIsUrgent())
        return from;
    return invariantBorder(*sourceState, from);
}

void POActionFilter::noteForcedMove(const Successor& move)
{
    // Where time cannot pass and no move of higher priority blocks this one (the move's state
    // is the source cut to where none does).
    dbm::fed_t forced = forcedPart(sourceState->getFed());
    if (!forced.isEmpty())
        forced.intersectWith(move.state->getFed());
    if (forced.isEmpty())
        return;
    SymbolicState* trial = sourceState->clone();
    trial->setFed(forced);
    Successor step{trial, move.edges, move.attachment};
    forcedFrom = &forced;
    forcedSuccessors->put(&step);
    forcedSuccessors->put(nullptr);
    forcedFrom = nullptr;
}

void POActionFilter::addForcedMove(Successor& successor)
{
    if (!keepValid(successor))
        return;
    if (!isControllerMove(successor)) {
        System::releaseSymbolicState(successor.state);
        return;
    }
    // Where the move is taken among the states where it is forced.
    dbm::fed_t from = successor.state->getFed();
    sourceState->stepBack(successor.edges, from, successor.attachment);
    from.intersectWith(*forcedFrom);
    if (from.isEmpty()) {
        System::releaseSymbolicState(successor.state);
        return;
    }
    onForcedMove(from);
    std::shared_ptr<const POStepOrigin> origin = moveOrigin(from, successor);
    forcedMoves.push_back(ForcedMove{successor.state, std::move(from), std::move(origin)});
}

void POActionFilter::emitForcedMoves()
{
    const auto enabledThroughout = [this](std::int32_t action, const dbm::fed_t& forced) {
        for (const auto& [known, zone] : enabledZones)
            if (known == action)
                return forced.isSubsetOf(zone);
        return false;
    };
    while (!forcedMoves.empty()) {
        auto [state, forced, origin] = std::move(forcedMoves.back());
        forcedMoves.pop_back();
        // The controller that plays an action enabled at every state where the move is forced
        // takes that action; under every other one the forced move may happen.
        ActionList labels;
        if (isComplement(actionList)) {
            labels = actionList;
            for (const auto& [known, zone] : enabledZones)
                if (std::find(labels.begin(), labels.end(), known) == labels.end() && forced.isSubsetOf(zone))
                    labels.push_back(known);
        } else {
            for (const std::int32_t action : actionList)
                if (!enabledThroughout(action, forced))
                    labels.push_back(action);
        }
        if (labels.empty())
            System::releaseSymbolicState(state);
        else
            emitPieces(state, labels, origin);
    }
}

void POActionFilter::finishSource()
{
    try {
        // Under the actions of the entry the controller waits there until its move is
        // enabled, wherever time can pass.
        if (tellsOrigins && !sourceIsUrgent()) {
            memo.recordWait(actionList, enabledZones);
            pwList->recordWaiting(currentEntry, actionList, enabledZones);
        }
        emitForcedMoves();
        // An action enabled in part of the source zone goes on waiting, under that action
        // alone, from the rest of it: time leads from there to where the action is enabled,
        // or past where it was and on out of the zone.
        const auto waitFor = [this](std::int32_t action) {
            if (dbm::fed_t* rest = notYet[at(action)]) {
                rest->delay().past();
                pendingList.push_front(action);
            }
        };
        ActionList labels;
        if (isComplement(actionList)) {
            labels.push_back(complementMarker);
            // The actions of the list met in the source zone (none excluded: only the selected
            // actions' moves are met).
            for (const std::int32_t action : seenList)
                if (enabledEverywhere[at(action)] == 0)
                    waitFor(action);
        } else {
            for (const std::int32_t action : actionList) {
                if (enabledEverywhere[at(action)] != 0)
                    continue;
                labels.push_back(action);
                waitFor(action);
            }
        }
        if (labels.empty()) {
            cleanup();
            return;
        }
        if (sourceIsUrgent()) {
            onUrgentSource();
            cleanup();
            return;
        }

        SymbolicState* start = sourceState->clone();
        Successor delayed{start, emptyTransition(), nullptr};
        simpleDelay->put(&delayed);
        SymbolicState* stay = system->newSymbolicState();
        postDelay->get(stay);
        // The part of the delayed zone that keeps the observation is emitted whole: it
        // includes the source zone, whose states are reached under these labels too, and one
        // zone closed under delay is cheaper to store and to compare than its difference
        // with the source. Time leads out of the source zone when it is not all of it.
        const ObservationPieces& pieces = postDelay->pieces();
        const bool stays = !stay->getFed().isSubsetOf(sourceState->getFed());

        // Under an action not enabled everywhere, the controller waits from where it is not:
        // those delay successors carry that action alone, the ones that leave the observation
        // too, even where time leads out of the source zone only across the observation's
        // border (a source zone that ends where its observation does).
        if (stays)
            delayedTransitions->put(stay->clone());
        for (const std::int32_t action : pendingList) {
            dbm::fed_t* rest = notYet[at(action)];
            if (rest != nullptr) {
                rest->weakenLowerBounds(0);
                dbm::fed_t inside = *rest;
                if (stays && !inside.intersectWith(stay->getFed()).isEmpty()) {
                    SymbolicState* part = stay->duplicate();
                    part->setFed(inside);
                    emit(part, single(action), delayOrigin(), true);
                }
                for (const ObservationPiece& piece : pieces) {
                    if (!rest->intersects(piece.zone))
                        continue;
                    dbm::fed_t across = *rest;
                    across.intersectWith(piece.zone);
                    if (across.isEmpty())
                        continue;
                    SymbolicState* part = stay->duplicate();
                    part->setFed(across);
                    part->setObservation(piece.word);
                    // Cut out of the extrapolated delayed zone, it is widened as every other
                    // state emitted.
                    extrapolateInPlace(*part);
                    emit(part, single(action));
                }
            }
            markSeen(action);
        }

        labels.clear();
        if (isComplement(actionList)) {
            labels = actionList;
            labels.insert(labels.end(), seenList.begin(), seenList.end());
        } else {
            for (const std::int32_t action : actionList)
                if (seen[at(action)] == 0)
                    labels.push_back(action);
        }
        const bool withdrawAfter = onDelayPieces(!stays);
        std::vector<SymbolicState*> changed;
        for (const ObservationPiece& piece : pieces) {
            if (piece.zone.isEmpty())
                continue;
            changed.push_back(stay->duplicate());
            changed.back()->setFed(piece.zone);
            changed.back()->setObservation(piece.word);
            extrapolateInPlace(*changed.back());
        }
        if (stays)
            emit(stay, labels, delayOrigin(), true);
        else
            System::releaseSymbolicState(stay);
        for (SymbolicState* part : changed)
            emit(part, labels);
        if (withdrawAfter)
            onUrgentSource();
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
}

void POActionFilter::withdraw(const dbm::fed_t& escape)
{
    ActionList withdrawn;
    if (isComplement(actionList)) {
        // These stay allowed: an action enabled, now or by waiting, wherever the state has no
        // way out. Where it is not, a play under it stays in the set for ever.
        withdrawn = actionList;
        for (const std::int32_t action : seenList) {
            const dbm::fed_t* rest = notYet[at(action)];
            if (rest == nullptr || (!rest->isUnbounded() && !rest->intersects(escape)))
                withdrawn.push_back(action);
        }
    } else {
        for (const std::int32_t action : actionList) {
            const dbm::fed_t* rest = notYet[at(action)];
            if (seen[at(action)] == 0 || (rest != nullptr && (rest->isUnbounded() || rest->intersects(escape))))
                withdrawn.push_back(action);
        }
    }
    if (withdrawn.empty())
        return;
    withdrawn.push_front(withdrawalMarker);
    // The first notice stays in the set (same word), the second reaches the set builder.
    emit(sourceState->clone(), withdrawn);
    SymbolicState* routed = sourceState->clone();
    routed->setObservation(sourceState->getObservation() + 1);
    emit(routed, withdrawn);
}

void POActionFilter::cleanup()
{
    const auto reset = [this](std::int32_t action) {
        if (action < 0)
            return;
        requested[at(action)] = 0;
        enabledEverywhere[at(action)] = 0;
        seen[at(action)] = 0;
        notYet[at(action)] = nullptr;
    };
    std::for_each(actionList.begin(), actionList.end(), reset);
    std::for_each(seenList.begin(), seenList.end(), reset);
    std::for_each(pendingList.begin(), pendingList.end(), reset);
    actionList.clear();
    seenList.clear();
    pendingList.clear();
    ownedZones.clear();
    enabledZones.clear();
    for (const ForcedMove& move : forcedMoves)
        System::releaseSymbolicState(move.state);
    forcedMoves.clear();
    postDelay->clear();
    partition->clear();
    if (sourceState != nullptr)
        System::releaseSymbolicState(sourceState);
    sourceState = nullptr;
    currentEntry = nullptr;
    resetSource();
}

void POActionFilter::extrapolateInPlace(SymbolicState& state)
{
    if (initialExtrapolation == nullptr)
        return;
    Successor start{&state, emptyTransition(), nullptr};
    initialExtrapolation->put(&start);
}

bool POActionFilter::checkInitialState(SymbolicState& initial)
{
    extrapolateInPlace(initial);
    partition->put(initial.clone());
    partition->get(&initial);
    const bool single = partition->size() == 0;
    partition->clear();
    return single;
}

// --- POActionFilterD ----------------------------------------------------------------------------------

POActionFilterD::POActionFilterD(ComponentRegistry& registry, std::uint8_t flag) : POActionFilter(registry, flag)
{
    tellsOrigins = true;
}

void POActionFilterD::narrowEscape(const dbm::fed_t& leaving)
{
    if (!escapeZone) {
        escapeZone = sourceState->getFed();
        escapeZone->subtract(leaving);
    } else if (escapeZone->intersects(leaving)) {
        escapeZone->subtract(leaving);
    }
    if (escapeZone->isEmpty()) {
        escapeZone.reset();
        tracking = false;
    }
}

bool POActionFilterD::onSuccessor(Successor* successor)
{
    if (successor != nullptr && tracking) {
        if (firstEdge(*successor) != nullptr && !isControllerMove(*successor)) {
            if (!keepValid(*successor))
                return true;
            // The opponent leaves only where it must: it may stay wherever time can pass.
            dbm::fed_t leaving = forcedPart(stepBack(*successor));
            if (!leaving.isEmpty())
                narrowEscape(reachingByDelay(leaving));
            emitPieces(successor->state, actionList, moveOrigin(sourceState->getFed(), *successor));
            return true;
        }
    }
    return POActionFilter::onSuccessor(successor);
}

void POActionFilterD::onForcedMove(const dbm::fed_t& forced)
{
    if (tracking)
        narrowEscape(reachingByDelay(forced));
}

void POActionFilterD::onUrgentSource()
{
    if (!tracking)
        return;
    if (!escapeZone)
        escapeZone = sourceState->getFed();
    withdraw(*escapeZone);
}

bool POActionFilterD::onDelayPieces(bool delayedEmpty)
{
    if (!delayedEmpty || !tracking)
        return false;
    if (!escapeZone)
        escapeZone = sourceState->getFed();
    for (const ObservationPiece& piece : postDelay->pieces()) {
        dbm::fed_t reaching = piece.zone;
        reaching.past();
        if (escapeZone->intersects(reaching))
            escapeZone->subtract(reaching);
        if (escapeZone->isEmpty()) {
            escapeZone.reset();
            tracking = false;
            return false;
        }
    }
    return true;
}

void POActionFilterD::resetSource()
{
    tracking = true;
    escapeZone.reset();
}

}  // namespace molv
