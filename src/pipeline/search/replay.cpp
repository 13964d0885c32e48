/*
 * Replays a recorded trace from a start state, carrying a whole set of symbolic states forward one
 * transition at a time. The frontier list is both input and output: the state being expanded
 * stands at its front while the chain's last stage appends the results at its back, each linked to
 * that front as its parent. After every step the set is cut down to its maximal states. When a
 * step yields nothing, the replay either throws or, if the caller gave lists for it, retries that
 * step once with the clocks unconstrained. The two search functions then pick a final step, whose
 * parent links lead back to the start.
 */
#include "pipeline/search/replay.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/combinators.h"
#include "pipeline/component_registry.h"
#include "pipeline/properties.h"
#include "pipeline/stage_support.h"
#include "pipeline/successors/successor_filters.h"
#include "pipeline/trace.h"
#include "pipeline/create_component.h"

#include <cassert>
#include <iterator>

namespace pipeline {

namespace {

// Appends each zone of a successor as a step of its own, the frontier's front being the
// step it came from: the second and later zones first (on duplicates), the first zone last
// (on the successor's own state).
class Append
{
public:
    explicit Append(PathList& frontier) : frontier(frontier) {}

    bool operator()(Successor* successor) const
    {
        SymbolicState* state = successor->state;
        // Until `release`, the guard gives the state back to the pool on an early return or an
        // exception.
        StateGuard guard(state);
        // A null front means that the new steps have no parent.
        const std::shared_ptr<Path> parent = frontier.front();
        // A copy, because the state's own federation is overwritten with the first zone below.
        const dbm::fed_t zones = state->getFed();
        auto zone = zones.begin();
        if (zone == zones.end())
            return true;  // nothing reached: the state goes back to the pool
        // With zones z1, z2, z3 the frontier gains z2, z3, z1. The duplicates are taken while the
        // state is still unchanged.
        for (auto other = std::next(zone); other != zones.end(); ++other) {
            StateGuard copy(state->duplicate());
            copy.get()->getFed().setEmpty(zones.dimension());
            copy.get()->getFed().assignZone(*other);
            frontier.push_back(std::make_shared<Path>(parent, successor->edges, copy.get()));
            copy.release();
        }
        state->getFed().assignZone(*zone);
        frontier.push_back(std::make_shared<Path>(parent, successor->edges, state));
        guard.release();
        return true;
    }

private:
    PathList& frontier;
};

// The replay's own chain, owned for the duration of one replay.
class ReplayChain
{
public:
    ReplayChain(ComponentRegistry& registry, System& system, PathList& frontier)
    {
        // In these models the transition stage generates the moves of a state and only the wanted
        // one is let through; otherwise the recorded transition is applied directly.
        viaTransitions = system.hasPriorities || system.hasClockGuardOnBroadcastReceive;
        delay = components.add(createAs<Filter<Successor, Successor>>(registry, component::DELAY_FILTER));
        successor = components.add(createAs<Filter<Successor, Successor>>(registry, component::SUCCESSOR_FILTER));
        append = components.add(new FunctionToSinkAdapter<Append, Successor>(Append(frontier)));
        if (viaTransitions) {
            copy = components.add(createAs<Filter<Successor, Successor>>(registry, component::COPY_FILTER));
            transitions =
                components.add(createAs<Filter<SymbolicState, Successor>>(registry, component::TRANSITION_FILTER));
            byTransition = components.add(new FilterSuccessorByTransition);
        }
        // The delay stage is needed on both routes and the transition stage on one. The copy and
        // successor stages may be absent and are then skipped.
        if (delay == nullptr || (viaTransitions && transitions == nullptr))
            throw Bug("Cannot generate the trace");
        Connectable::broadcastSetProperty(components, key::SYSTEM, &system);
        Connectable::broadcastInit(components);

        if (viaTransitions) {
            Generator<Successor>* current = nullptr;
            // Links a stage behind the last one present; the first hangs on the transition stage.
            // As the filter by transition is never null, `current` is set before the sink is
            // connected.
            const auto then = [&](Filter<Successor, Successor>* stage) {
                if (stage == nullptr)
                    return;
                if (current == nullptr)
                    transitions->connect(stage);
                else
                    current->connect(stage);
                current = stage;
            };
            then(copy);
            then(successor);
            then(byTransition);
            then(delay);
            current->connect(append);
        } else {
            if (successor != nullptr)
                successor->connect(delay);
            delay->connect(append);
        }
    }

    void start(SymbolicState* state)
    {
        Successor item{state, emptyTransition(), nullptr};
        // No transition leads to the start state, so it enters at the delay stage, past the
        // successor stage.
        delay->put(&item);
    }

    // Pushes a state of the pool (handed over) through the step of the transition.
    void step(SymbolicState* state, const Edge* const* transition)
    {
        if (viaTransitions) {
            // Set before the put, which runs the chain and compares against it.
            byTransition->wantedTransition = transition;
            transitions->put(state);
            return;
        }
        Successor item{state, transition, nullptr};
        if (successor != nullptr)
            successor->put(&item);
        else
            delay->put(&item);
    }

private:
    // The pointers below refer to stages held here; `copy`, `transitions` and `byTransition` stay
    // null on the direct route.
    ComponentList components;
    bool viaTransitions = false;
    Filter<Successor, Successor>* delay = nullptr;
    Filter<Successor, Successor>* successor = nullptr;
    Filter<Successor, Successor>* copy = nullptr;
    Filter<SymbolicState, Successor>* transitions = nullptr;
    FilterSuccessorByTransition* byTransition = nullptr;
    Sink<Successor>* append = nullptr;
};

// Keeps only maximal states: a state included in another of the frontier goes.
void keepMaximal(PathList& frontier)
{
    // Relations 1 and 3 drop the later state, 2 drops the earlier one, others keep both. For A, B,
    // C with B inside A and A inside C, B goes first, then A, and C remains. Entries must not be
    // null.
    for (auto n = frontier.begin(); n != frontier.end();) {
        bool removeN = false;
        for (auto m = std::next(n); m != frontier.end();) {
            const int relation = (*n)->state->relation(*(*m)->state);
            if (relation == 1 || relation == 3) {
                m = frontier.erase(m);
            } else if (relation == 2) {
                removeN = true;
                break;
            } else {
                ++m;
            }
        }
        n = removeN ? frontier.erase(n) : std::next(n);
    }
}

}  // namespace

// The frontier must be empty on entry. If the exact replay succeeds it holds the final steps; if
// it fails, the call throws without the two optional lists, and with them leaves the frontier
// empty and `previousFrontier` holding the states the failing step started from.
void replayTrace(ComponentRegistry& registry, const SymbolicState& start, Trace& trace, PathList& frontier,
                 PathList* previousFrontier, PathList* relaxed)
{
    assert((previousFrontier == nullptr) == (relaxed == nullptr));
    ReplayChain chain(registry, *start.system, frontier);

    // A placeholder front, so that the start states get no parent.
    frontier.push_back(nullptr);
    chain.start(start.clone());
    frontier.pop_front();
    if (relaxed != nullptr)
        relaxed->clear();

    bool retried = false;
    trace.reset();
    while (!trace.atEnd()) {
        const Edge* const* transition = trace.get();
        // After a retry this list is left alone, so it keeps the exact states of the last step
        // that worked.
        if (!retried && previousFrontier != nullptr)
            previousFrontier->clear();

        // The null separates old entries from new ones: A, B, null becomes B, null, A' once A is
        // expanded, and null, A', B' once B is.
        frontier.push_back(nullptr);
        while (frontier.front() != nullptr) {
            const std::shared_ptr<Path> entry = frontier.front();
            // The chain takes over the state it is given, so it gets a clone and the step's own
            // state stays intact. The entry is popped only afterwards, as it must be the front
            // while its successors are appended.
            chain.step(entry->state->clone(), transition);
            if (!retried && previousFrontier != nullptr)
                previousFrontier->push_back(entry);
            frontier.pop_front();
        }
        frontier.pop_front();
        keepMaximal(frontier);

        if (frontier.empty()) {
            if (previousFrontier == nullptr)
                throw Bug("Cannot generate the trace");
            // A second dead end is final: `relaxed` stays empty.
            if (retried)
                return;
            // Retry the step from the states of the last step that worked, widened to every
            // clock value: the steps this produces have no parent.
            frontier.push_back(nullptr);
            for (const auto& path : *previousFrontier) {
                // Keeps the discrete part and replaces only the zones, so the step can now fail
                // only for reasons other than the earlier clock values.
                SymbolicState* widened = path->state->duplicate();
                widened->getFed().setEmpty(path->state->getFed().dimension());
                widened->getFed().setInit();
                chain.step(widened, transition);
            }
            frontier.pop_front();
            retried = true;
            if (frontier.empty())
                return;
            keepMaximal(frontier);
            if (frontier.empty())
                return;
        }
        trace.next();
    }
    // Splicing empties the frontier, so steps reached only through widened clocks are not taken
    // for an exact replay.
    if (retried && relaxed != nullptr)
        relaxed->splice(relaxed->end(), frontier);
}

namespace {

// The final step that satisfies the expression (every one does without it): the first, or
// with a cost the first of least cost.
std::shared_ptr<Path> chooseFinalStep(const PathList& frontier, const std::shared_ptr<Expression>& expression,
                                      StateFunction cost)
{
    std::shared_ptr<Path> chosen;
    std::int32_t chosenCost = 0;
    for (const auto& path : frontier) {
        if (expression != nullptr) {
            // Evaluates on a clone, so the path's state stays as it is; the guard returns the
            // clone even when evaluation throws.
            StateGuard copy(path->state->clone());
            SymbolicEvalContext context(copy.get());
            if (expression->evaluate(context) == 0)
                continue;
        }
        if (cost == nullptr)
            return path;
        const std::int32_t pathCost = cost(path->state);
        // The strict comparison keeps the earlier step on a tie: costs 5, 3, 3 choose the second.
        // The null test lets the first candidate in whatever its cost.
        if (chosen == nullptr || pathCost < chosenCost) {
            chosen = path;
            chosenCost = pathCost;
        }
    }
    return chosen;
}

}  // namespace

std::shared_ptr<Path> findSuccessorSatisfying(ComponentRegistry& registry, const SymbolicState& start, Trace& trace,
                                              const std::shared_ptr<Expression>& expression,
                                              PathList* previousFrontier, PathList* relaxed)
{
    PathList frontier;
    replayTrace(registry, start, trace, frontier, previousFrontier, relaxed);
    // Null when no final step satisfies the expression, and also when the exact replay failed with
    // the optional lists given.
    return chooseFinalStep(frontier, expression, nullptr);
}

std::shared_ptr<Path> findCheapestSuccessorSatisfying(ComponentRegistry& registry, const SymbolicState& start,
                                                      Trace& trace, const std::shared_ptr<Expression>& expression,
                                                      StateFunction cost)
{
    assert(cost != nullptr);
    PathList frontier;
    // Without the optional lists a dead end throws, so a null answer means the replay worked but
    // no final step satisfies the expression.
    replayTrace(registry, start, trace, frontier);
    return chooseFinalStep(frontier, expression, cost);
}

}  // namespace pipeline
