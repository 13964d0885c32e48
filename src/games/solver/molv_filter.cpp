/*
 * Runs the solving loop of a timed game: the start goes through a chain of stages that stores and
 * classifies zones, and a waiting list feeds forward and backward items to them until it runs dry,
 * a stop is asked for or the initial entry is decided. Construction fetches the stages,
 * setProperty spreads settings to them, init wires them, and put solves and reads the verdict from
 * the initial entry's zones. The queued marks in the state set must match the list, so an item
 * handled or dropped is released and one put back is not.
 */
#include "games/solver/molv_filter.h"

#include "base/exceptions.h"
#include "games/solver/forward.h"
#include "games/properties.h"
#include "games/stages/stages.h"
#include "games/strategy.h"
#include "games/waiting/waiting_list.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "verifier/abstract_job.h"
#include "pipeline/component_registry.h"

namespace molv {

namespace {

// The registry's stage of the name when it has the type asked for; a stage of another type
// is deleted and the position stays empty.
template <typename Stage>
Stage* registryStage(ComponentRegistry& registry, const char* name, pipeline::ComponentList& children)
{
    pipeline::Connectable* made = registry.create(name);
    auto* stage = dynamic_cast<Stage*>(made);
    if (stage == nullptr) {
        delete made;
        return nullptr;
    }
    children.add(made);
    return stage;
}

// Connects `from` to `to` when `to` exists and returns the new head of the chain.
template <typename T>
pipeline::Sink<T>* prepend(pipeline::Filter<T, T>* stage, pipeline::Sink<T>* chain)
{
    // An absent stage drops out of the chain: without extrapolation, the delay stage feeds the
    // serializer directly.
    if (stage == nullptr)
        return chain;
    stage->connect(chain);
    return stage;
}

}  // namespace

// A stage the registry cannot supply stays null here; init decides whether the solver can do
// without it.
MolvFilter::MolvFilter(ComponentRegistry& registry, bool safety, MolvStateSet& set, bool buchi)
    : safety(safety), buchi(buchi)
{
    using namespace component;
    extrapolation = registryStage<pipeline::Filter<Successor, Successor>>(registry, MOLV_EXTRAPOLATION_FILTER, children);
    delay = registryStage<pipeline::Filter<Successor, Successor>>(registry, DELAY_FILTER, children);
    successors = registryStage<pipeline::Filter<Successor, Successor>>(registry, SUCCESSOR_FILTER, children);
    transitions = registryStage<pipeline::Filter<SymbolicState, Successor>>(registry, TRANSITION_FILTER, children);
    copies = registryStage<pipeline::Filter<Successor, Successor>>(registry, COPY_FILTER, children);
    transitionProgress =
        registryStage<pipeline::Filter<Successor, Successor>>(registry, TRANSITION_PROGRESS_FILTER, children);
    backPropagation = registryStage<pipeline::Filter<void const*, waitingkey_t>>(
        registry, safety ? MOLV_AWEAK_BACKWARD : MOLV_AUNTIL_BACKWARD, children);
    waitingList = registryStage<WaitingList>(registry, MOLV_WAITING_LIST, children);
    forwardProgress = children.add(new ForwardProgressFilter());
    backwardProgress = children.add(new BackwardProgressFilter());
    forward = children.add(newMolvForwardFilter());
    keyToState = children.add(new MolvKey2SymbolicState(&set));
    reuseForward = children.add(newMolvReuseForwardFilter(keyToState));
    serializer = children.add(new Serializer());
    // The set must already be held by a shared pointer, or shared_from_this throws.
    stateSet = set.shared_from_this();
}

MolvFilter::~MolvFilter() = default;

// Call it after the properties that choose the wiring: `silent` is read once here to bypass the
// progress stages, and setting it later changes nothing.
void MolvFilter::init()
{
    if (transitions == nullptr || delay == nullptr || backPropagation == nullptr || waitingList == nullptr)
        throw LogicError("The game solver needs the transition, delay, back-propagation and waiting-list stages");

    forwardEntry = silent ? static_cast<pipeline::Sink<waitingkey_t>*>(reuseForward) : forwardProgress;
    backwardEntry = silent ? static_cast<pipeline::Sink<void const*>*>(backPropagation) : backwardProgress;

    forwardProgress->connect(reuseForward);
    reuseForward->connect(waitingList);

    // key to state -> transition -> transition progress -> copy -> successor -> delay -> extrapolation -> serializer
    pipeline::Sink<Successor>* chain = serializer;
    // Built from the end backwards, because each stage is connected to a receiver that must
    // already exist.
    chain = prepend(extrapolation, chain);
    chain = prepend(delay, chain);
    chain = prepend(successors, chain);
    chain = prepend(copies, chain);
    chain = prepend(transitionProgress, chain);
    transitions->connect(chain);
    keyToState->connect(transitions);

    serializer->connect(forward);
    forward->connect(waitingList);
    backwardProgress->connect(backPropagation);
    backPropagation->connect(waitingList);
    // Passes the address of the field, not its value: when a new entry absorbs the source, the
    // forward stage rewrites currentSource, and later successors of the same expansion get their
    // edges from the new entry.
    forward->source = &currentSource;

    pipeline::Connectable::broadcastSetProperty(children, key::MOLVSTATESET, stateSet.get());
    // Büchi mode forces full exploration: run then does not stop at a decided initial entry, and
    // decided entries are still handed on.
    if (buchi || forceExploreAll) {
        forceExploreAll = true;
        setProperty(key::MOLVBUCHI, &buchi);
        pipeline::Connectable::broadcastSetProperty(children, key::MOLVFORCE_EXPLORE_ALL, &forceExploreAll);
    }
    pipeline::Connectable::broadcastInit(children);
}

void MolvFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == key::STORESTRATEGY) {
        strategy = static_cast<Strategy*>(const_cast<void*>(value));
    } else if (key == pipeline::key::STOP) {
        // The value is not read; the key alone ends the loops, and put does not reset the flag.
        stop = true;
    } else if (key == pipeline::key::SILENT) {
        silent = *static_cast<const bool*>(value);
    } else if (key == key::BACKPROPAGATEALL) {
        const bool all = *static_cast<const bool*>(value);
        // With `all` false, a reachability game spreads only winning zones and a safety game only
        // losing ones, which is the kind its verdict reads; true adds the other kind.
        propagateWinning = all || !safety;
        propagateLosing = all || safety;
        forward->propagateWinning = reuseForward->propagateWinning = propagateWinning;
        forward->propagateLosing = reuseForward->propagateLosing = propagateLosing;
    } else if (key == pipeline::key::JOB) {
        // The first job fixes the predicates. The strategy receives them only at this moment, so
        // it has to be set before the job.
        if (winPredicate == nullptr && losePredicate == nullptr) {
            const auto* job = static_cast<const AbstractJob*>(value);
            losePredicate = job->getExpression(0);
            winPredicate = job->getExpression(1);
            if (strategy != nullptr) {
                strategy->winPredicate = winPredicate;
                strategy->losePredicate = losePredicate;
                strategy->isSafetyGame = safety;
            }
        }
    } else if (key == key::MOLVFORCE_EXPLORE_ALL) {
        forceExploreAll = *static_cast<const bool*>(value);
    }
    stateSet->setProperty(key, value);
    pipeline::Connectable::broadcastSetProperty(children, key, value);
}

// Answers whether the item is finished and may be released. `list` must be the list the item came
// from, as a deferred item goes back there.
bool MolvFilter::handOn(waitingkey_t& item, WaitingList& list, bool decidedToo)
{
    entry_t* entry = entryOf(item);
    // An entry absorbed by another since it was queued is no longer stored, so its item is
    // finished without any work.
    if (!entry->has(MolvStateSet::STORED) || (!decidedToo && entry->has(MolvStateSet::DECIDED)))
        return true;
    if (item.isForward()) {
        currentSource = entry;
        forwardEntry->put(&item);
        system->rejectStopWatches();
        return true;
    }
    // The item type of the back-propagation stage is itself a pointer, so put takes the address of
    // a pointer to the key.
    const void* backward = &item;
    backwardEntry->put(&backward);
    // The item returns to the list and its entry stays marked as queued; releasing it would let a
    // second item for the same entry in.
    if (entry->has(MolvStateSet::DEFERRED)) {
        list.put(&item);
        return false;
    }
    return true;
}

// Tells the set that the item has left the list, so that a later request for the entry can be
// granted again.
void MolvFilter::release(const waitingkey_t& item)
{
    if (item.isForward())
        stateSet->forwardDone(entryOf(item));
    else
        stateSet->backwardDone(entryOf(item));
}

bool MolvFilter::dispatch(waitingkey_t& item, WaitingList& list)
{
    if (!handOn(item, list, forceExploreAll))
        return false;
    release(item);
    return true;
}

// True only when the initial entry was decided; false when the list ran dry or a stop came, which
// by itself says nothing about who wins. The system is used at once, so its property must be set
// before.
bool MolvFilter::run(bool stopWhenDecided)
{
    system->rejectStopWatches();
    waitingkey_t item;
    while (!stop && waitingList->get(&item)) {
        const entry_t* entry = entryOf(item);
        if (!dispatch(item, *waitingList))
            continue;
        if (stopWhenDecided && entry == stateSet->initialEntry && stateSet->isInitialDecided())
            return true;
    }
    return false;
}

// Finishes back-propagation without exploring further. Forward items are dropped but still
// reported done, or their entries would stay marked as queued with no item in the list.
void MolvFilter::propagateOnly(WaitingList& list)
{
    waitingkey_t item;
    while (!stop && list.get(&item)) {
        if (item.isForward())
            stateSet->forwardDone(entryOf(item));
        else
            dispatch(item, list);
    }
}

// Follow-up items must land in the list being drained, so the output of back-propagation is
// redirected to it. It is switched back before the list, owned here, is destroyed on return.
void MolvFilter::propagateFrom(std::unique_ptr<WaitingList> list)
{
    backPropagation->connect(list.get());
    propagateOnly(*list);
    backPropagation->connect(waitingList);
}

void MolvFilter::signalWin()
{
    if (next != nullptr)
        next->put(nullptr);
}

bool MolvFilter::put(SymbolicState* initial)
{
    waitingkey_t item{nullptr, forwardDirection, initial->getAuxiliary()};
    // Null means that the start has no source, so the forward stage records no edge for it.
    currentSource = nullptr;
    if (stateSet->cutToTimeBound)
        stateSet->clear();
    stateSet->reset();
    // An initial entry kept from an earlier run is queued again, and the reuse stage works through
    // the old graph from there. Otherwise the start enters the chain at the delay stage, since no
    // transition leads to it.
    if (stateSet->initialEntry != nullptr) {
        stateSet->requestForward(stateSet->initialEntry);
        item.target = stateSet->initialEntry;
        waitingList->put(&item);
    } else {
        // A clone, because the forward stage releases the state it receives, while `initial` stays
        // with the caller.
        Successor start{initial->clone(), emptyTransition(), nullptr};
        start.state->setMayDelay(1);
        delay->put(&start);
        stateSet->initialEntry = forward->lastEntry;
    }
    // A start that the exploration dropped (an initial state that violates an invariant)
    // leaves no entry to decide: the controller does not win.
    if (stateSet->initialEntry == nullptr) {
        if (strategy != nullptr && !testing)
            strategy->clearZones(true);
        return false;
    }

    // The answer of run is not needed: the verdict is read from the initial entry's zones,
    // whichever way the loop ended.
    run(!forceExploreAll);
    return safety ? finishSafety() : finishReachability();
}

// The origin, where every clock is zero, is where play starts; the initial entry's zone also holds
// later valuations. A winning part of x >= 4 alone is no win, one of x >= 0 is.
bool MolvFilter::initialWinning() const
{
    return stateSet->winningZone(stateSet->initialEntry).containsOrigin();
}

bool MolvFilter::finishReachability()
{
    // A stopped run gives no verdict, so it counts as not won even if the winning zone already
    // contains the origin.
    if (stop) {
        if (strategy != nullptr && !testing)
            strategy->clearZones(true);
        return false;
    }
    if (initialWinning()) {
        // run may have ended early with backward items still listed. Back-propagation records
        // strategy moves, so the items are worked off before the strategy is finished.
        if (strategy != nullptr)
            propagateOnly(*waitingList);
        if (buchi) {
            propagateOnly(*waitingList);
            if (strategy != nullptr)
                strategy->fillFromStateSet(true, false);
        } else {
            signalWin();
            if (strategy != nullptr)
                strategy->clearZones(false);
        }
        return true;
    }
    // While testing, the list and the strategy are left as they are for the cooperative phase that
    // follows a lost game.
    if (strategy != nullptr && !testing) {
        propagateOnly(*waitingList);
        strategy->fillFromStateSet(true, false);
        strategy->clearZones(true);
    }
    return false;
}

bool MolvFilter::finishSafety()
{
    // A safety win is shown by absence: the losing zones have spread as far as they can and miss
    // the origin. After a stop they may still have been growing, so that case is turned away
    // first.
    if (stop) {
        if (strategy != nullptr && !testing)
            strategy->clearZones(true);
        return false;
    }
    if (stateSet->losingZone(stateSet->initialEntry).containsOrigin()) {
        // A cooperative query goes on exploring from here (MolvTestingFilter): draining the
        // list would drop the forward items it still needs, and with them states whose zones
        // decide the cooperative verdict.
        if (strategy != nullptr && !testing) {
            propagateOnly(*waitingList);
            strategy->clearZones(true);
        }
        return false;
    }
    // The receiver gets the verdict before the strategy is completed; the remaining work cannot
    // change it.
    signalWin();
    if (strategy != nullptr) {
        // The strategy is filled from the zones in the state set, so pending back-propagation has
        // to finish first.
        propagateOnly(*waitingList);
        strategy->fillFromStateSet(false, testing);
        strategy->clearZones(false);
    }
    return true;
}

// The two factories differ only in the safety flag, which picks the back-propagation stage, the
// kind of zone spread and the finishing method.
MolvFilter* makeMolvFilterForReachability(ComponentRegistry& registry, MolvStateSet& stateSet)
{
    return new MolvFilter(registry, false, stateSet, false);
}

MolvFilter* makeMolvFilterForSafety(ComponentRegistry& registry, MolvStateSet& stateSet)
{
    return new MolvFilter(registry, true, stateSet, false);
}

}  // namespace molv
