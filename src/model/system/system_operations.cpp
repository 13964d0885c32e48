// The operations that run on a finished System: preparation, the initial states, the run
// hooks, the updates of a transition under Modest semantics and forgetting spawned processes.

#include "base/exceptions.h"
#include "base/pulsed_passes.h"
#include "model/states/concrete_state.h"
#include "model/system/edge.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/system/location.h"
#include "model/states/modest_context.h"
#include "model/system/process.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"

#include <algorithm>

// Loads the scratch words from the state, so updates start from its current integers. The caller
// owns `scratch`, which must hold at least `wordCount` words and outlive this context;
// executeUpdates() passes its modestScratch.
ModestContext::ModestContext(EvaluationContext& wrapped, std::int32_t* scratch, std::size_t wordCount)
    : EvaluationContext(wrapped.getDiscreteState(), wrapped.getContinuousState()), wordCount(wordCount),
      scratch(scratch), wrapped(&wrapped)
{
    setResult(wrapped.getResult());
    const auto& words = discrete->intValues;
    // The smaller of the two sizes keeps the copy inside both buffers. If the state has fewer than
    // `wordCount` words, the scratch words past its end are not loaded here.
    base::copyPulsed(scratch, words.data(), std::min(wordCount, words.size()) * sizeof(std::int32_t));
}

// Copies the same range back that the constructor loaded. Words of the state from `wordCount` on
// lie outside it, so a write to one of those has to go to the state directly.
void ModestContext::writeBack()
{
    auto& words = discrete->intValues;
    base::copyPulsed(words.data(), scratch, std::min(wordCount, words.size()) * sizeof(std::int32_t));
}

namespace {

// Runs the hooks in list order and ignores their results. An exception from one hook leaves the
// later ones unrun.
void evaluateAll(const std::vector<std::shared_ptr<Expression>>& hooks, EvaluationContext& context)
{
    for (const auto& hook : hooks)
        hook->evaluate(context);
}

// `edges` must point to an array that ends with a null pointer. With the terminator as its only
// entry, the before and after updates still run.
void runUpdates(const System& system, EvaluationContext& context, const Edge* const* edges)
{
    if (system.beforeUpdate != nullptr)
        system.beforeUpdate->evaluate(context);
    for (const Edge* const* edge = edges; *edge != nullptr; ++edge)
        if ((*edge)->update != nullptr)
            (*edge)->update->evaluate(context);
    if (system.afterUpdate != nullptr)
        system.afterUpdate->evaluate(context);
}

}  // namespace

void System::executeUpdates(EvaluationContext& context, const Edge* const* edges) const
{
    if (!modestUpdates) {
        runUpdates(*this, context, edges);
        return;
    }
    // Allocated on the first Modest transition and reused afterwards without a size check, so
    // `intWordCount` must have its final value by then. Two Modest calls on the same System share
    // the buffer and must not overlap.
    if (!modestScratch)
        modestScratch = std::make_unique<std::int32_t[]>(intWordCount);
    ModestContext modest(context, modestScratch.get(), intWordCount);
    // One context serves the hooks and the edges, so a later update reads what an earlier one
    // wrote. If an update throws, writeBack() is not reached and the scratch values are not copied
    // to the state.
    runUpdates(*this, modest, edges);
    modest.writeBack();
}

void System::prepare()
{
    Process::analyseAll(*this, hasClockCopy);
    evaluateAll(constructors, globalEvaluationContext);
    // Set only after the last constructor has returned, but before the annotation check: a System
    // refused below still counts as constructed.
    constructorsRan = true;
    for (const auto& process : processes)
        for (const Location* location : process->locations)
            if (location != nullptr && location->name == "__RESET__")
                throw RuntimeException("The __RESET__ annotation has been deprecated (Location: %s), please use the "
                                       "{..} -> {..} learning annotation instead.",
                                       process->name.c_str());
}

namespace {

// Drops the indices from `first` on: those of spawned processes' variables, which the next
// spawns number anew (after any static variable added meanwhile).
void dropIndicesFrom(IndexIntervalSet& set, std::uint64_t first)
{
    // With `first` = 6, the intervals [0,2] and [4,9] become [0,2] and [4,5]. An interval is kept
    // only if its `lo` is below `first`, so `first` is at least 1 there and `first - 1` cannot
    // wrap around.
    IndexIntervalSet kept;
    for (const auto& interval : set)
        if (interval.lo < first)
            kept.insert(interval.lo, static_cast<std::uint32_t>(std::min<std::uint64_t>(interval.hi, first - 1)));
    set = std::move(kept);
}

}  // namespace

void System::clearDynamic()
{
    // Spawned variables are numbered after the static ones, so the static count is the first index
    // to drop.
    const std::uint64_t firstDynamic = variables.size();
    dropIndicesFrom(dataVariableIndices, firstDynamic);
    dropIndicesFrom(clockVariableIndices, firstDynamic);
    dropIndicesFrom(locationVariableIndices, firstDynamic);
    // The predicate dereferences the variables, so this has to run before
    // dynamicVariables.clear(), which may destroy them.
    std::erase_if(systemMetaVariables, [](const Variable* variable) { return variable->isDynamic(); });
    dynamicClocks.clear();
    dynamicStoredVariables.clear();
    dynamicFpVariables.clear();
    dynamicIntVariables.clear();
    dynamicVariables.clear();
    dynamicProcesses.clear();
    dynamicIntWordCount = 0;
    dynamicFpCount = 0;
}

void System::runBeginHooks(EvaluationContext& context) { evaluateAll(onBegin, context); }

void System::runEndHooks(EvaluationContext& context) { evaluateAll(onEnd, context); }

void System::rejectStopWatches() const
{
    if (usesStopWatches)
        throw RuntimeException("Control queries do not support stop-watches (clocks that stop with rate 0)");
}

namespace {

// Shared by both kinds of initial state. The position comes from the evaluated invariant, or is a
// default one if there is none, while the text comes from `invariantSource`.
[[noreturn]] void invalidInvariant(const Location& location)
{
    const TIRNA::position_t position =
        location.invariant != nullptr ? location.invariant->getPosition() : TIRNA::position_t{};
    throw InitialStateUndefinedException(position, location.invariantSource.toString(true));
}

// Every cell of the array at its initial value in a state of zeros; its double cells only
// with `doubles` (a symbolic state leaves its doubles as they are).
void writeInitialCells(const StateArray& array, EvaluationContext& context, bool doubles)
{
    // Relies on the cells being zero already, which makeInitialSymbolicState() ensures with its
    // fills.
    if (array.startsAtZero())
        return;
    if (array.isPlainWords()) {
        for (std::uint32_t cell = 0; cell < array.size(); ++cell)
            array.write(context, cell, array.initial(cell));
        return;
    }
    // If false, the test in the loop succeeds at once and place() is not called. If true, the
    // cells stored in a slot are the doubles and are passed over.
    const bool skipDoubles = !doubles && array.shape().doubleCells() != 0;
    for (std::uint32_t cell = 0; cell < array.size(); ++cell)
        if (!skipDoubles || array.place(cell).storage != StateArray::Storage::slot)
            array.writeInitial(context, cell);
}

}  // namespace

// The caller owns the result and hands it back with releaseSymbolicState(). The state may come
// from the pool with old contents, hence the three fills.
SymbolicState* System::makeInitialSymbolicState()
{
    SymbolicState* state = newSymbolicState();
    std::fill(state->intValues.begin(), state->intValues.end(), 0);
    std::fill(state->doubleValues.begin(), state->doubleValues.end(), 0.0);
    std::fill(state->metaValues.begin(), state->metaValues.end(), 0);
    for (std::size_t i = 0; i < processes.size(); ++i)
        state->setLocation(i, processes[i]->initialLocation);
    try {
        // Inside the try block, so that a failure from here on still returns the state to the
        // pool. After setZero() the federation holds just the point where the clocks are 0.
        state->getFed().setEmpty(static_cast<dbm::cindex_t>(clocks.size()));
        state->getFed().setZero();
        SymbolicEvalContext context(state);
        for (const VariableList::Segment& segment : storedVariables.segments()) {
            if (segment.array != nullptr) {
                writeInitialCells(*segment.array, context, false);
                continue;
            }
            Variable* variable = segment.variable;
            const std::int32_t kind = variable->getKind();
            // Floating-point variables are skipped and keep the 0.0 from the fill above.
            if (kind != Variable::constantFPKind && kind != Variable::fpKind)
                variable->setValue(context, variable->getInitial(), &variable->getPosition());
        }
        for (Variable* variable : stateMetaVariables)
            variable->setValue(context, variable->getInitial(), &variable->getPosition());
        // Receives the index whose location has the violated invariant; the locations must
        // therefore be set before this check.
        std::uint32_t failed = 0;
        if (!checkInvariants(context, &failed))
            invalidInvariant(*state->getLocation(failed));
    } catch (...) {
        releaseSymbolicState(state);
        throw;
    }
    // A pooled state still carries the mark and trace index of its last use.
    state->setMark(0);
    state->setTraceIndex(-1);
    return state;
}

std::unique_ptr<ConcreteState> System::makeInitialConcreteState()
{
    // Owned by the unique_ptr, so an exception below frees the state without a catch block.
    auto state = std::make_unique<ConcreteState>(*this);
    ConcreteEvalContext context(state.get());
    for (const VariableList::Segment& segment : storedVariables.segments()) {
        if (segment.array != nullptr)
            writeInitialCells(*segment.array, context, true);
        else
            segment.variable->setValue(context, segment.variable->getInitial(), nullptr);
    }
    for (Variable* variable : stateMetaVariables)
        variable->setValue(context, variable->getInitial(), nullptr);
    // The loop over `storedVariables` gave these variables only their integer initial value, so
    // this one must follow it to put the double in place. Arrays are skipped because
    // writeInitialCells() has already written their double cells.
    for (const VariableList::Segment& segment : fpVariables.segments())
        if (segment.array == nullptr)
            segment.variable->setFPValue(context, segment.variable->getFPInitial(), nullptr);
    for (const auto* group : {&clocks, &hybridClocks})
        for (ClockVariable* clock : *group)
            clock->setFPValue(context, clock->getFPInitial(), &clock->getPosition());
    // Must precede checkInvariants(), which is followed by a lookup of the failing location in
    // this state.
    for (std::size_t i = 0; i < processes.size(); ++i)
        state->setLocation(i, processes[i]->initialLocation);
    std::uint32_t failed = 0;
    if (!checkInvariants(context, &failed))
        invalidInvariant(*state->getLocation(failed));
    state->resize();
    state->clearDynamicLocations();
    return state;
}
