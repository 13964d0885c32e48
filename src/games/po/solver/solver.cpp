/*
 * Solves a game under partial observation by searching over sets of states that look alike to the
 * controller. The constructor makes the stages and stores, init connects them, and put runs the
 * search from one initial state. After trying to settle the query without a search, put takes
 * items from one waiting list, exploring a set for a forward item and re-evaluating it for a
 * backward one. Marks left on the graph's nodes carry the results between the steps. The job has
 * to be set before put, whose early exits rest on what was read from it.
 */
#include "games/po/solver/solver.h"

#include "base/exceptions.h"
#include "games/checker/control_extensions.h"
#include "games/po/local/action_filter.h"
#include "games/po/local/local_reachability.h"
#include "games/po/solver/back_propagation.h"
#include "games/po/solver/build_set.h"
#include "games/po/solver/set_waiting_list.h"
#include "games/po/stores/set_graph.h"
#include "games/po/stores/state_storage.h"
#include "games/po_strategy.h"
#include "games/properties.h"
#include "games/waiting/waiting_list.h"
#include "model/expressions/expression.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/component_registry.h"
#include "pipeline/create_component.h"
#include "pipeline/properties.h"
#include "verifier/abstract_job.h"

#include <string>

namespace molv {

namespace {

// Whether the job's expression is the constant false (the compiler folds a constant predicate,
// `true` and `!true` alike, into one Constant).
bool isConstantFalse(const AbstractJob& job, std::size_t index)
{
    // Any other kind of expression makes the cast null and answers false, so a predicate that
    // fails in every state without being a constant still goes through the search.
    const auto* constant = dynamic_cast<const Constant*>(job.getExpression(index).get());
    return constant != nullptr && constant->getValue() == 0;
}

// A delay with a stopped clock ends the query, as the System words it.
void refuseStopWatches(const System& system)
{
    try {
        system.rejectStopWatches();
    } catch (const RuntimeException& refusal) {
        throw ControlQueryRefused(refusal.what());
    }
}

}  // namespace

POMolvFilter::POMolvFilter(ComponentRegistry& registry, std::uint8_t objective, POStrategy* strategy)
    : objective(objective)
{
    // The list comes from the registry by name, so its factory has to be registered before this
    // constructor runs; init refuses a null result.
    waitingList = children.add(pipeline::createAs<WaitingList>(registry, PO_MOLV_WAITING_LIST));
    setBuilder = children.add(new POBuildSetFilter());
    backPropagation = children.add(new POBackPropagateFilter());
    backPropagation->setWaitingIsSafe(objective == 1);
    setBuilder->setStandsIn(objective == 1);
    localReachability = children.add(new POLocalReachabilityFilter(registry, objective));
    setGraph = std::make_shared<POMolvSetGraph>();
    stateStorage = std::make_shared<POMolvStateStorage>();
    if (strategy != nullptr)
        strategy->setGraph = setGraph;
}

POMolvFilter::~POMolvFilter()
{
    // The stages hold references to the stores: they go first.
    pipeline::Connectable::destroyOwned(children);
}

void POMolvFilter::setProperty(const char* key, const void* value)
{
    // Keys are compared by address, so callers pass the key constants, not an equal string. A stop
    // ends here and is not passed on to the stores or the other stages.
    if (key == pipeline::key::STOP) {
        // The local exploration stops too: one set may hold a large part of the state space.
        stop = true;
        localReachability->setProperty(key, value);
        return;
    }
    if (key == pipeline::key::SYSTEM)
        system = const_cast<System*>(static_cast<const System*>(value));
    else if (key == pipeline::key::JOB) {
        const auto& job = *static_cast<const AbstractJob*>(value);
        // The two objective predicates are last: with two observations the count is 4, the losing
        // one is at index 2 and the winning one at 3. The count tests keep the unsigned
        // subtraction from wrapping.
        expressionCount = job.expressionCount();
        // The losing predicate comes before the winning one, after the observations.
        neverLoses = expressionCount >= 2 && isConstantFalse(job, expressionCount - 2);
        neverWins = expressionCount >= 1 && isConstantFalse(job, expressionCount - 1);
    }
    stateStorage->setProperty(key, value);
    setGraph->setProperty(key, value);
    CompoundFilter::setProperty(key, value);
}

void POMolvFilter::init()
{
    if (waitingList == nullptr)
        throw RuntimeException("The partial-observability solver needs a set waiting list");
    localReachability->connect(setBuilder);
    setBuilder->connect(waitingList);
    backPropagation->connect(waitingList);
    // The builder gets the address of the field, not its value, because put changes currentSet
    // before each local exploration.
    setBuilder->setCurrentSetSlot(&currentSet);
    setProperty(key::POMOLVSTATESTORAGE, stateStorage.get());
    setProperty(key::POMOLVSETGRAPH, setGraph.get());
    CompoundFilter::init();
}

std::uint64_t POMolvFilter::setCount() const noexcept { return setGraph->size(); }

std::uint64_t POMolvFilter::localStates() const noexcept { return localReachability->localSize(); }

std::uint64_t POMolvFilter::expandedStates() const noexcept { return localReachability->expandedStates(); }

std::uint64_t POMolvFilter::peakLocalStates() const noexcept { return localReachability->peakLocalSize(); }

bool POMolvFilter::verdict() const noexcept { return objective == 0 ? winning : !losing; }

bool POMolvFilter::decideFromWord(POSetNode* initial)
{
    const observation_t word = POMolvSetGraph::observationOf(initial);
    if (setBuilder->winsByWord(word))
        POMolvSetGraph::setWinning(initial);
    else if (setBuilder->losesByWord(word))
        POMolvSetGraph::setLosing(initial);
    winning = POMolvSetGraph::isWinning(initial);
    losing = POMolvSetGraph::isLosing(initial);
    decided = winning || losing;
    return decided;
}

// The const covers the solver's own members: the last step still marks the node dormant in the
// graph, from where releaseCovered can wake it. A covered set is turned away first. A set that
// covers others is explored even with no live predecessor, since they are played as it.
bool POMolvFilter::needsExploring(POSetNode* node) const
{
    if (POMolvSetGraph::coverOf(node) != nullptr)
        return false;
    if (objective == 0 || setGraph->isInitial(node) || POMolvSetGraph::coversSome(node))
        return true;
    for (const POSetEdge* edge : POMolvSetGraph::predecessorEdges(node))
        if (POMolvSetGraph::isLive(edge->from))
            return true;
    POMolvSetGraph::setDormant(node, true);
    return false;
}

void POMolvFilter::queueForward(POSetNode* node)
{
    waitingkey_t item{node, forwardDirection, {}};
    if (POMolvSetGraph::isQueued(item))
        return;
    waitingList->put(&item);
    // The mark makes a second call for the same node do nothing until put takes the item out and
    // unmarks it.
    POMolvSetGraph::markQueued(item);
}

void POMolvFilter::releaseCovered(POSetNode* losing)
{
    for (POSetNode* set : POMolvSetGraph::releaseCovered(losing)) {
        if (POMolvSetGraph::isWinning(set) || POMolvSetGraph::isLosing(set))
            continue;
        setGraph->addOpen(set);
        // A set not yet explored is queued itself. One already explored has its successor edges,
        // so it is enough to wake the dormant sets among them.
        if (!POMolvSetGraph::isExplored(set)) {
            POMolvSetGraph::setDormant(set, false);
            queueForward(set);
            continue;
        }
        // Live again: the sets it leads to are needed.
        for (const POSetEdge& edge : POMolvSetGraph::successorEdges(set))
            if (POMolvSetGraph::isDormant(edge.to)) {
                POMolvSetGraph::setDormant(edge.to, false);
                setGraph->addOpen(edge.to);
                queueForward(edge.to);
            }
    }
}

bool POMolvFilter::decidedByObjective() const noexcept { return objective == 0 ? neverWins : neverLoses; }

bool POMolvFilter::put(SymbolicState* initial)
{
    // 30 observations and the two objective predicates make 32 expressions, which pass; 33 are
    // refused.
    if (expressionCount > maxObservations + 2)
        throw ControlQueryRefused("Partial-observability queries support at most " + std::to_string(maxObservations) +
                                  " observations");
    // No observation reads the global time clock, and every state keeps it free: zones then
    // differ only in the model's clocks, and a zone closed under delay stays closed.
    const std::uint32_t timeClock = initial->system->timeClockIndex;
    if (initial->getFed().dimension() > timeClock)
        initial->getFed().unconstrainClock(timeClock);
    if (!localReachability->actionFilter().checkInitialState(*initial))
        throw ControlQueryRefused("the initial state spans several observation classes");

    POSetNode* initialSet = setGraph->makeInitialSet(*initial);
    if (decideFromWord(initialSet))
        return verdict();
    if (decidedByObjective()) {
        // The verdict needs no set but the initial one: reachability is lost, safety won.
        decided = true;
        return verdict();
    }
    if (objective == 1)
        setGraph->addOpen(initialSet);
    queueForward(initialSet);
    refuseStopWatches(*initial->system);

    waitingkey_t item;
    while (!decided && !stop && waitingList->get(&item)) {
        // Unmarked before the work starts, so that the work itself can queue this set again.
        POMolvSetGraph::unmarkQueued(item);
        auto* node = static_cast<POSetNode*>(item.target);
        const void* target = node;
        if (item.isForward()) {
            if (!needsExploring(node))
                continue;
            POMolvSetGraph::setExplored(node);
            // The set builder holds the address of this field, so it has to name the set before
            // the local search sends the builder anything.
            currentSet = node;
            localReachability->put(&target);
            // A stopped clock may come to light during the local search, so this is asked before
            // the loop goes on to a verdict.
            refuseStopWatches(*initial->system);
            continue;
        }
        // The result is left on the node as a mark, which the tests below read. A losing set first
        // frees those it stood in for; a mark on a set other than the initial one does not end the
        // run.
        backPropagation->put(&target);
        if (POMolvSetGraph::isLosing(node))
            releaseCovered(node);
        if (setGraph->isInitial(node) && (POMolvSetGraph::isWinning(node) || POMolvSetGraph::isLosing(node))) {
            winning = POMolvSetGraph::isWinning(node);
            losing = POMolvSetGraph::isLosing(node);
            decided = true;
        }
    }
    return verdict();
}

POMolvFilter* makePOMolvFilterForReachability(ComponentRegistry& registry, POStrategy* strategy)
{
    return new POMolvFilter(registry, 0, strategy);
}

POMolvFilter* makePOMolvFilterForSafety(ComponentRegistry& registry, POStrategy* strategy)
{
    return new POMolvFilter(registry, 1, strategy);
}

namespace {

pipeline::Sink<SymbolicState>* makeSolver(ComponentRegistry& registry, std::uint8_t priorityOrder, bool safety,
                                          POStrategy* strategy)
{
    // Registered before the filter is made, since its constructor creates the list from this
    // entry.
    registry.add(PO_MOLV_WAITING_LIST, setWaitingListFactory(priorityOrder));
    return safety ? makePOMolvFilterForSafety(registry, strategy)
                  : makePOMolvFilterForReachability(registry, strategy);
}

}  // namespace

void registerPartialObservation() { controlExtensions().poSolver = makeSolver; }

}  // namespace molv
