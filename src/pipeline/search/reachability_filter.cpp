/*
 * Drives a symbolic reachability search as a ring of stages. Each waiting state is copied out of
 * the passed/waiting list and pushed through the successor chain, which ends in that same list;
 * what the list passes on goes to the query test or to a supremum or infimum check, then to next.
 * Properties come first, since init picks and wires stages by the flags they set, and put runs
 * last. A STOP that arrives while a state is in the chain ends the loops of put, unless the trace
 * check withdraws it.
 */
#include "pipeline/search/reachability_filter.h"

#include "base/exceptions.h"
#include "model/system/clock_access.h"
#include "model/expressions/clock_constraints.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/extrapolation_info.h"
#include "model/expressions/expression.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/component_registry.h"
#include "pipeline/create_component.h"
#include "pipeline/properties.h"
#include "pipeline/query_job.h"
#include "pipeline/search/passed_waiting_list.h"
#include "pipeline/search/replay.h"
#include "pipeline/stage_support.h"
#include "pipeline/successors/sorting_filters.h"
#include "pipeline/sup_inf_value.h"
#include "pipeline/trace.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <iostream>

namespace pipeline {

namespace {

// Only the presence of the variable counts, so setting it to an empty value also turns the dumps
// on.
bool dumpingStates() { return std::getenv("VASKEL_DUMP_STATE") != nullptr; }

// A waiting or stored state copied into a fresh state of the pool.
SymbolicState* retrieve(System& system, SymbolicStateReference& reference)
{
    SymbolicState* state = system.newSymbolicState();
    // Holds the fresh state while read runs, so that a throwing read does not lose it.
    StateGuard guard(state);
    reference.read(*state);
    return guard.release();
}

// Whether a zone of `fed` bounds `clock`, or its difference with another clock, by a
// constant of magnitude beyond `limit`.
bool boundsBeyond(const dbm::fed_t& fed, std::uint32_t clock, std::int32_t limit)
{
    const dbm::cindex_t dimension = fed.dimension();
    if (clock >= dimension)
        return false;
    const auto beyond = [limit](dbm::raw_t bound) {
        // The lowest bit of a raw bound is its strictness, the rest the constant: "<= 5" is 11,
        // and 11 >> 1 is 5; "< -5" is -10, which gives -5.
        const std::int32_t constant = bound >> 1;
        return dbm::isFinite(bound) && (constant > limit || constant < -limit);
    };
    // Looks at the clock's row and column in each zone. Index 0 is the reference clock, so the
    // clock's own bounds are covered as well as its differences; an empty federation answers
    // false.
    for (const dbm::zone_t& zone : fed)
        for (dbm::cindex_t other = 0; other < dimension; ++other)
            if (other != clock && (beyond(zone.bound(clock, other)) || beyond(zone.bound(other, clock))))
                return true;
    return false;
}

}  // namespace

// ---- ReachabilitySup / ReachabilityInf ---------------------------------------------------------

void ReachabilitySup::setProperty(const char* key, const void* value)
{
    if (key == key::SUP_FEEDBACK) {
        feedback = static_cast<SupInfValue*>(const_cast<void*>(value));
    } else if (key == key::SYSTEM) {
        // Every search is configured with the System, but only supremum and infimum searches
        // need its constants: they are collected at the first state.
        system = static_cast<System*>(const_cast<void*>(value));
        // Drops the constant of the previous system, so that valueLimit collects it anew.
        modelConstant.reset();
    } else if (key == key::EXPRESSION_INFO) {
        queryConstant = value != nullptr ? largestConstant(*static_cast<const ExtrapolationInfo*>(value)) : 0;
    } else if (key == key::QUERY) {
        job = static_cast<const QueryJob*>(value);
        // Expressions are classified once here, not per state. Slot i - 1 of clockSlots belongs to
        // expression i, the same shift that feedback uses, because entry 0 is the condition and
        // has no bound.
        observedClocks = pipeline::observedClocks(*job);
        clockSlots.clear();
        for (std::size_t i = 1; i < job->expressionCount(); ++i)
            clockSlots.push_back(dynamic_cast<const ClockSupExpr*>(&job->expressionAt(i)) != nullptr);
    }
}

namespace {

std::int32_t limitForConstant(std::int32_t constant)
{
    // Multiplied in 64 bits because four times a large constant overflows 32. A constant of 1000
    // gives 4000, unless the clamp raises it to minimumValueLimit; the upper end stays below the
    // value that stands for infinity.
    const std::int64_t scaled = 4 * static_cast<std::int64_t>(constant);
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(scaled, ReachabilitySup::minimumValueLimit, dbm::CONSTANT_INFINITY - 1));
}

}  // namespace

std::int32_t largestConstant(const ExtrapolationInfo& info)
{
    // Starting from 0 means negative bounds never count and an empty record yields 0.
    std::int32_t largest = 0;
    for (const ExtrapolationInfo::BoundMap* bounds : {&info.getLowerBounds(), &info.getUpperBounds()})
        for (const auto& [clock, bound] : *bounds)
            if (bound < ExtrapolationInfo::infinity)
                largest = std::max(largest, bound);
    for (const dbm::diff_constraint_t& constraint : info.getDifferenceConstraints()) {
        // Differences count by magnitude, as they may be negative: a raw value of -14 becomes -7
        // and counts as 7.
        const std::int32_t constant = constraint.value >> 1;
        largest = std::max(largest, constant < 0 ? -constant : constant);
    }
    return largest;
}

std::vector<std::uint32_t> observedClocks(const QueryJob& job)
{
    std::vector<std::uint32_t> clocks;
    // Starts after the condition. Ranges include their last clock, and the 64-bit counter lets the
    // loop end even when last is the largest 32-bit value. A clock in two ranges is listed twice,
    // which only repeats a check.
    for (std::size_t i = 1; i < job.expressionCount(); ++i)
        if (const auto* observed = dynamic_cast<const ClockSupExpr*>(&job.expressionAt(i)))
            for (const auto& [first, last] : observed->getClockRanges())
                for (std::int64_t clock = first; clock <= last; ++clock)
                    clocks.push_back(static_cast<std::uint32_t>(clock));
    return clocks;
}

std::int32_t clockValueLimit(const ExtrapolationInfo& constants)
{
    return limitForConstant(largestConstant(constants));
}

std::int32_t ReachabilitySup::valueLimit()
{
    // Walking the whole system is costly, so the result is kept until another SYSTEM arrives. The
    // query's constant is joined in below at every call, so it may change independently.
    if (!modelConstant.has_value()) {
        ExtrapolationInfo bounds;
        if (system != nullptr)
            system->accept(bounds);
        modelConstant = largestConstant(bounds);
    }
    return limitForConstant(std::max(*modelConstant, queryConstant));
}

// Raises the supremum to d and answers whether it has met the infimum, after which this value
// needs no further search. An equal d also counts, so that found is set when the first value
// equals the starting one. The clock flag is not needed in this direction.
bool ReachabilitySup::record(SupInfValue& value, std::int32_t d, bool) const
{
    // Upper bounds of a clock: "<= c" (2c+1) lies above "< c" (2c), as the raw order says.
    if (d >= value.supremum) {
        value.supremum = d;
        value.found = true;
    }
    return value.supremum == value.infimum;
}

bool ReachabilityInf::record(SupInfValue& value, std::int32_t d, bool clock) const
{
    // Lower bounds of a clock: ">= c" (2c+1) lies below "> c" (2c), against the raw order,
    // so the strictness bit is flipped before comparing.
    const auto lowness = [clock](std::int32_t bound) { return clock ? bound ^ 1 : bound; };
    // With ">= 3" (7) stored and "> 3" (6) arriving, the flipped values are 6 and 7, so 7 stays.
    // The other way round 7 >= 6 holds and the lower bound ">= 3" replaces "> 3". Values that are
    // not clocks compare unflipped.
    if (lowness(value.infimum) >= lowness(d)) {
        value.infimum = d;
        value.found = true;
    }
    return value.infimum == value.supremum;
}

bool ReachabilitySup::put(Successor* item)
{
    assert(job != nullptr);
    {
        StateGuard guard(item->state);
        const std::int32_t limit = valueLimit();
        // Runs before the condition, so even a state that fails the query raises the exception
        // when an observed clock has grown beyond the limit. The guard still holds the state then.
        for (std::uint32_t clock : observedClocks)
            if (boundsBeyond(item->state->getFed(), clock, limit))
                throw ClockValuesUnbounded(limit);
        SymbolicEvalContext context(item->state);
        // Without expressions the condition is true.
        const std::size_t count = job->expressionCount();
        // Evaluated first and in the shared context: it may cut the zone, and the bounds below
        // must come from the part that satisfies the condition.
        if (count > 0 && job->expressionAt(0).evaluate(context) == 0)
            return false;
        bool allAtBound = true;
        for (std::size_t i = 1; i < count; ++i) {
            assert(feedback != nullptr);
            const std::int32_t d = job->expressionAt(i).evaluate(context);
            // The call to record stands left of && so that it runs for each expression; the other
            // way round, the first value not yet at its bound would keep the later ones from being
            // recorded.
            allAtBound = record(feedback[i - 1], d, clockSlots[i - 1]) && allAtBound;
        }
        // One value still open is enough to drop the successor: its contribution is already in
        // feedback, and the search has to go on.
        if (!allAtBound)
            return false;
        guard.release();
    }
    return next->put(item);
}

// ---- ReachabilityFilter --------------------------------------------------------------------

ReachabilityFilter::ReachabilityFilter(ComponentRegistry& registry) : registry(registry)
{
    using namespace component;
    // Pointers may be null where a stage is absent: init connects around the gaps and insists only
    // on transition and list, while put also relies on delay.
    progress = children.add(createAs<Filter<SymbolicState, SymbolicState>>(registry, PROGRESS_FILTER));
    transition = children.add(createAs<Filter<SymbolicState, Successor>>(registry, TRANSITION_FILTER));
    transitionProgress = children.add(createAs<Filter<Successor, Successor>>(registry, TRANSITION_PROGRESS_FILTER));
    copy = children.add(createAs<Filter<Successor, Successor>>(registry, COPY_FILTER));
    successor = children.add(createAs<Filter<Successor, Successor>>(registry, SUCCESSOR_FILTER));
    distance = children.add(createAs<Filter<Successor, Successor>>(registry, DISTANCE_FILTER));
    sorting = children.add(createAs<SortingFilter>(registry, SORTING_FILTER));
    traceStoreStage = children.add(createAs<Filter<Successor, Successor>>(registry, TRACESTORE_FILTER));
    delay = children.add(createAs<Filter<Successor, Successor>>(registry, DELAY_FILTER));
    canonise = children.add(createAs<Filter<Successor, Successor>>(registry, CANONIZE_FILTER));
    symmetry = children.add(createAs<Filter<Successor, Successor>>(registry, SYMMETRY_FILTER));
    extrapolation = children.add(createAs<Filter<Successor, Successor>>(registry, EXTRAPOLATION_FILTER));
    list = children.add(createAs<PassedWaitingList>(registry, PASSED_WAITING_LIST));
    query = children.add(createAs<Filter<Successor, Successor>>(registry, QUERY_FILTER));
    expansion = children.add(createAs<Filter<SymbolicState, Successor>>(registry, EXPANSION_FILTER));
    supremum = children.add(new ReachabilitySup);
    infimum = children.add(new ReachabilityInf);
    observable = children.add(new ObservableFilter<SymbolicState>);
    observable->setObserver(sorting);
}

void ReachabilityFilter::setProperty(const char* key, const void* value)
{
    if (key == key::STOP) {
        // A null value still stores a message, so the loops in put end on it as well.
        stopMessage = static_cast<const char*>(value) != nullptr ? static_cast<const char*>(value) : "";
    } else if (key == key::EXPRESSION) {
        expression = toExpression(value);
    } else if (key == key::REACHEDSTATE) {
        // Remembered for checkTrace, which clears it once used.
        reachedState = static_cast<SymbolicState*>(const_cast<void*>(value));
        if (reachedState != nullptr && dumpingStates())
            dumpReachedState(*reachedState);
    } else if (key == key::MINCOST) {
        if (dumpingStates())
            std::cerr << "cost=" << *static_cast<const std::int32_t*>(value) << std::endl;
    } else if (key == key::SYSTEM) {
        // Shares ownership, so the system stays alive as long as this stage refers to it.
        system = static_cast<System*>(const_cast<void*>(value))->shared_from_this();
    } else if (key == key::CHECKTRACE) {
        checksTrace = true;
    } else if (key == key::TRACESTORE) {
        traceStore = static_cast<TraceStore*>(const_cast<void*>(value));
        // Read by init when it wires the chain, so the key has to arrive before init.
        recordsTraces = traceStore != nullptr;
    } else if (key == key::TARGET_ORDER) {
        targetOrder = true;
    } else if (key == key::QUERY) {
        const QueryJob::Bound bound = static_cast<const QueryJob*>(value)->bound();
        // Both flags are set each time, so a plain query clears the mode of an earlier one.
        supremumMode = bound == QueryJob::Bound::supremum;
        infimumMode = bound == QueryJob::Bound::infimum;
    } else if (key == key::STRATEGY) {
        auto* given = static_cast<StrategyInterface*>(const_cast<void*>(value));
        if (given != strategy) {
            strategy = given;
            if (list != nullptr)
                list->setProperty(key, value);
        }
    }
    // Children receive the key after this stage has updated its own fields.
    CompoundFilter::setProperty(key, value);
}

void ReachabilityFilter::dumpReachedState(const SymbolicState& state) const
{
    std::cerr << "Reached:" << std::endl;
    state.DiscreteState::print(std::cerr);
    const SystemClockAccessor clocks(*state.system, state);
    std::cerr << state.getFed().toString(clocks, true) << std::endl;
}

void ReachabilityFilter::init()
{
    if (transition == nullptr || list == nullptr)
        throw Bug("The reachability search needs a transition stage and a passed/waiting list");
    // With a sorting stage, states must enter through observable, which lets sorting see each one
    // before its successors arrive. Without it they go straight to progress, and observable serves
    // as entry only when progress is absent too.
    entry = sorting != nullptr || progress == nullptr ? static_cast<Sink<SymbolicState>*>(observable) : progress;
    if (progress != nullptr)
        observable->connect(progress);
    Generator<SymbolicState>* states = progress != nullptr ? static_cast<Generator<SymbolicState>*>(progress) : observable;
    states->connect(transition);

    Generator<Successor>* current = transition;
    const auto then = [&current](Filter<Successor, Successor>* stage) {
        // A missing stage leaves current where it was, so the next one present connects to the
        // last one present.
        if (stage == nullptr)
            return;
        current->connect(stage);
        current = stage;
    };
    then(transitionProgress);
    then(copy);
    then(successor);
    if (targetOrder)
        then(distance);
    then(sorting);
    if (recordsTraces)
        then(traceStoreStage);
    then(delay);
    then(canonise);
    then(symmetry);
    then(extrapolation);
    // Closes the ring: successors end in the list that put takes its waiting states from.
    current->connect(list);

    // Supremum is asked for first, then infimum, else the query stage, which may be null; the list
    // then feeds next directly. The expansion stage shares the chosen check, so regenerated
    // successors face the same test as new ones.
    check = supremumMode ? supremum : infimumMode ? infimum : query;
    if (check != nullptr) {
        list->connect(check);
        check->connect(next);
        if (expansion != nullptr)
            expansion->connect(check);
    } else {
        list->connect(next);
    }
    CompoundFilter::init();
}

bool ReachabilityFilter::put(Successor* item)
{
    assert(system != nullptr && delay != nullptr);
    // A message left from an earlier run would end the loops below before they start.
    stopMessage.reset();
    // The initial state is the stage's until it enters the chain, also when the re-check
    // below fails.
    StateGuard initial(item->state);
    // A trace check replays from where this search starts.
    const StateGuard start(checksTrace ? item->state->clone() : nullptr);

    // A list that already holds states: the query is tested on everything it reached before.
    std::unique_ptr<Source<SymbolicStateReference*>> stored = list->enumerate();
    if (stored != nullptr && expansion != nullptr) {
        SymbolicStateReference* reference = nullptr;
        while (stored->get(&reference)) {
            SymbolicState* state = retrieve(*system, *reference);
            const bool unexplored = reference->waiting();
            // Not discarded: this pass only reads the list, and its states stay stored.
            reference->release(false);
            // A state the earlier search has not explored has no successors to make again:
            // the search below makes them, in the order a fresh search would.
            if (unexplored && check != nullptr) {
                Successor waiting{state, nullptr, nullptr};
                check->put(&waiting);
            } else {
                expansion->put(state);
            }
            if (stopped()) {
                // checkTrace may withdraw the stop, hence the second test before leaving the loop.
                if (checksTrace)
                    checkTrace(*start.get());
                if (stopped())
                    break;
            }
        }
        if (stopped())
            return true;
    }

    // Mark 0 would let the loop below discard the initial state once it is taken out; 1 keeps it
    // stored.
    initial.get()->setMark(1);
    initial.release();
    // Enters at delay, past the transition and successor stages, because no transition leads to
    // the initial state.
    delay->put(item);

    SymbolicStateReference* reference = nullptr;
    while (!stopped() && list->get(&reference)) {
        SymbolicState* state = retrieve(*system, *reference);
        // The mark is read and the reference released before the state is given away. The chain
        // puts successors into this same list, so no reference should be open by then.
        reference->release(state->getMark() == 0);
        entry->put(state);
        if (stopped() && checksTrace)
            checkTrace(*start.get());
    }
    // The answer is true whether or not a target was found; the outcome shows in what reached next
    // and in the stop message.
    return true;
}

// Replays the trace of the reached state from start. If the replay succeeds, or gives no path to
// refine with, the stop stands; otherwise the target is withdrawn. A trace store must have been
// set, as the trace is built from it.
void ReachabilityFilter::checkTrace(const SymbolicState& start)
{
    if (reachedState == nullptr)
        return;
    SymbolicState* reached = reachedState;
    // Cleared so that a later stop without a new target is not checked against this one.
    reachedState = nullptr;
    const std::shared_ptr<Trace> trace = traceStore->createTrace(reached->getTraceIndex());
    PathList previous;
    PathList relaxed;
    const std::shared_ptr<Path> found =
        findSuccessorSatisfying(registry, start, *trace, expression, &previous, &relaxed);
    if (found != nullptr || previous.empty())
        return;
    // A spurious target of the over-approximation: take it back and search on.
    list->forget(reached);
    // States on the replayed path go back into the list, while those from relaxed are removed, so
    // that the search can continue from the corrected set.
    for (const auto& path : previous)
        list->reinsert(path->state);
    for (const auto& path : relaxed)
        list->forget(path->state);
    // Without this the calling loop would still see the search as stopped and end at the spurious
    // target.
    stopMessage.reset();
    next->put(nullptr);
}

}  // namespace pipeline
