/*
 * Runs the search as a loop around two stacks kept in step: the waiting stack yields a source
 * state with a transition, and the path stack holds the states that led to that source. The loop
 * pops finished states off the path, clones the source and sends the clone down the chain wired by
 * init, whose far end refills both stacks. Setting STOP through setProperty ends the loop. The
 * leads-to checker puts such a search behind a reachability search, as the sink for the states
 * found there.
 */
#include "pipeline/liveness/liveness_checker.h"

#include "base/exceptions.h"
#include "model/expressions/expression.h"
#include "model/states/symbolic_state.h"
#include "pipeline/component_registry.h"
#include "pipeline/liveness/dfs_stack.h"
#include "pipeline/liveness/run_endings.h"
#include "pipeline/properties.h"
#include "pipeline/successors/copy_filters.h"

namespace pipeline {

namespace {

// The registry's stage of that name as the wanted type; null when absent or of another type
// (then it is deleted at once).
template <typename Stage>
Stage* createAs(ComponentRegistry& registry, const char* name)
{
    std::unique_ptr<Connectable> made(registry.create(name));
    auto* stage = dynamic_cast<Stage*>(made.get());
    if (stage != nullptr)
        made.release();
    return stage;
}

}  // namespace

LivenessChecker::LivenessChecker(ComponentRegistry& registry, std::unique_ptr<WaitingSuccessors> waitingStack,
                                 std::unique_ptr<Filter<Successor, Successor>> progressStage)
{
    // Each stage is owned by `children` as soon as it exists, so a throwing step deletes the
    // stages made before it with the half-built checker.
    waiting = children.add(waitingStack.release());
    progress = children.add(progressStage.release());
    passed = children.add(createAs<PassedList>(registry, component::PASSED_LIST));
    successorStage = children.add(createAs<Filter<Successor, Successor>>(registry, component::SUCCESSOR_FILTER_LIVENESS));
    traceStage = children.add(createAs<Filter<Successor, Successor>>(registry, component::TRACESTORE_FILTER));
    extrapolation = children.add(createAs<Filter<Successor, Successor>>(registry, component::EXTRAPOLATION_FILTER));
    transitions =
        children.add(createAs<Filter<SymbolicState, Successor>>(registry, component::TRANSITION_FILTER_LIVENESS));
    stateStage = children.add(new SuccessorToSymbolicStateFilter());
    restrictedDelay = children.add(new RestrictedDelayFilter());
    convexDelay = children.add(new ConvexDelayFilter());
    path = children.add(new DFSStack(passed));
    deadlocks = children.add(new DeadlockDetector(registry));
    unbounded = children.add(new UnboundednessDetector());
    fork = children.add(new While<Successor>());
    if (passed == nullptr)
        throw LogicError("The liveness search needs a passed list");
    if (transitions == nullptr)
        throw LogicError("The liveness search needs a transition stage");
    if (waiting == nullptr)
        throw LogicError("The liveness search needs a waiting stack");
    // The fork's sinks never change: every successor that survives the chain is tested for
    // coverage (then pushed on the path), for a deadlock, for an unbounded delay, and then
    // expanded into waiting successors.
    fork->connect(passed);
    fork->connect(deadlocks);
    fork->connect(unbounded);
    // Comes last so that waiting successors are made from a state the path stack has already
    // received: the search loop later finds their source by comparing pointers with the top of the
    // path.
    fork->connect(stateStage);
}

void LivenessChecker::setProperty(const char* key, const void* value)
{
    CompoundFilter::setProperty(key, value);
    if (key == key::STOP) {
        stop = true;
    } else if (key == key::EXPRESSION) {
        const std::shared_ptr<Expression> predicate = toExpression(value);
        delay = predicate != nullptr && predicate->isConvex() ? static_cast<Filter<Successor, Successor>*>(convexDelay)
                                                              : restrictedDelay;
    } else if (key == key::TRACESTORE) {
        recordTraces = value != nullptr;
    } else if (key == key::SILENT) {
        silent = value != nullptr && *static_cast<const bool*>(value);
    }
}

// Reads the delay stage, the two flags and the output, so these have to be set before it runs.
// Null stages are skipped: with SILENT on, TRACESTORE null and the other stages present, the chain
// is successor stage, delay, extrapolation, fork, and the entry is the successor stage.
void LivenessChecker::init()
{
    Filter<Successor, Successor>* chain[] = {silent ? nullptr : progress, successorStage,
                                             recordTraces ? traceStage : nullptr, delay, extrapolation};
    Filter<Successor, Successor>* last = nullptr;
    for (Filter<Successor, Successor>* stage : chain) {
        if (stage == nullptr)
            continue;
        if (last != nullptr)
            last->connect(stage);
        else
            entry = stage;
        last = stage;
    }
    if (last != nullptr)
        last->connect(fork);
    else
        entry = fork;

    passed->connect(path);
    path->connect(next);
    stateStage->connect(transitions);
    transitions->connect(waiting);
    unbounded->connect(next);
    deadlocks->connect(next);
    CompoundFilter::init();
}

void LivenessChecker::done()
{
    path->clear();
    waiting->clear();
    passed->clear();
}

bool LivenessChecker::put(Successor* start)
{
    stop = false;
    // The start state is neither counted, computed nor recorded: it enters at the delay.
    Sink<Successor>* startStage = delay != nullptr ? static_cast<Sink<Successor>*>(delay) : nullptr;
    if (startStage == nullptr)
        throw LogicError("The liveness search has no search predicate");
    startStage->put(start);

    Successor work;
    while (!stop) {
        if (!waiting->get(&work)) {
            // Nothing waits any more, so the states left on the path are finished too. Popping
            // hands them to the passed list, which lets a later put prune by them.
            while (!path->empty())
                path->pop();
            return true;
        }
        // States above the source have no waiting successors left, as the waiting side is a stack,
        // so they go to the passed list as finished. With path A, B, C and a successor of A next,
        // C and B are popped and A stays.
        while (!path->empty() && path->top() != work.state)
            path->pop();
        // The source stays on the path for later loop tests, so the chain gets a copy it may
        // change or drop.
        work.state = work.state->clone();
        entry->put(&work);
    }
    // A stopped search leaves unfinished states on the path. They are cleared rather than popped,
    // since popping would record them as finished.
    path->clear();
    waiting->clear();
    return true;
}

// --- LeadsToChecker --------------------------------------------------------------------------

LeadsToChecker::LeadsToChecker(Filter<Successor, Successor>& reachability, std::unique_ptr<LivenessChecker> checker,
                               JobExpression expressionOf)
    : reachability(reachability), liveness(children.add(checker.release())), expressionOf(std::move(expressionOf))
{}

void LeadsToChecker::setProperty(const char* key, const void* value)
{
    if (key == key::JOB) {
        reachability.setProperty(key::SUP_FEEDBACK, nullptr);
        reachability.setProperty(key::EXPRESSION, toPropertyValue(expressionOf(value, 0)));
        liveness->setProperty(key::EXPRESSION, toPropertyValue(expressionOf(value, 1)));
    }
    // The reachability search is not a child, so the base call does not reach it and the key is
    // passed on by hand. STOP travels this way to both searches.
    reachability.setProperty(key, value);
    CompoundFilter::setProperty(key, value);
}

void LeadsToChecker::init()
{
    reachability.connect(liveness);
    // Has to precede the init of the liveness checker, which copies its output into the path stack
    // and the detectors.
    liveness->connect(next);
    reachability.init();
    CompoundFilter::init();
}

void LeadsToChecker::done()
{
    reachability.done();
    CompoundFilter::done();
}

bool LeadsToChecker::put(Successor* start) { return reachability.put(start); }

}  // namespace pipeline
