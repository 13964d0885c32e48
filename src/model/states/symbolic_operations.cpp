// The pool, copies, relation and delay of symbolic states, and the System operations that the
// exploration stages run on them: invariants, clock rates and the updates of a transition.

#include "base/exceptions.h"
#include "base/pulsed_passes.h"
#include "model/system/edge.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/states/concrete_state.h"
#include "model/states/hybrid_clock_error.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <vector>

// Hands out the most recently released state that fits, or a new one when the pool has none. A
// reused state still has its old locations, integers, zones and mark, because release empties only
// the auxiliary values, so the caller must overwrite whatever it relies on, as duplicate does
// through copyTo.
SymbolicState* System::newSymbolicState()
{
    while (!statePool.empty()) {
        SymbolicState* state = statePool.back();
        statePool.pop_back();
        if (state == nullptr)
            continue;
        // The System may have grown since the state was pooled (a meta variable a query adds,
        // the depth of a shortest trace; processes spawned in the concrete simulator): a
        // state too small for it is not reused.
        if (!state->hasSizesFor(*this) || state->getFed().dimension() != clocks.size()) {
            delete state;
            continue;
        }
        return state;
    }
    return new SymbolicState(*this);
}

// The state finds its pool through its own system pointer. From here on it belongs to the pool,
// and the next newSymbolicState call may hand it out again, so the caller must neither use it nor
// release it a second time.
void System::releaseSymbolicState(SymbolicState* state)
{
    assert(state != nullptr && state->system != nullptr);
    state->auxiliary.clear();
    state->system->statePool.push_back(state);
}

// Evaluates the invariants in process order and stops at the first that does not hold, so later
// ones are not evaluated. `failed` is written only when the result is false.
bool System::checkInvariants(EvaluationContext& context, std::uint32_t* failed) const
{
    // A concrete state also has the slots of spawned processes (as many as it was made with).
    const ConcreteState* concrete = context.getConcreteState();
    // The smaller count keeps the index inside both sides: with 5 processes and a concrete state
    // made with 3 slots, only the first 3 are looked at.
    const std::size_t count =
        concrete != nullptr ? std::min<std::size_t>(processCount(), concrete->locations.size()) : processes.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Location* location = context.getLocation(i);
        if (location == nullptr || location->invariant == nullptr)
            continue;
        bool holds = false;
        try {
            holds = location->invariant->evaluate(context) != 0;
        } catch (const HybridClockConstraintError& error) {
            // The code that refuses a hybrid clock knows only its name; the position and source
            // text of the invariant are added here, where they are known.
            throw error.placedOn(location->invariant->getPosition(), location->invariantSource.toString());
        }
        if (!holds) {
            if (failed != nullptr)
                *failed = static_cast<std::uint32_t>(i);
            return false;
        }
    }
    return true;
}

// `buffer` must hold 2 * words entries: the first half has one bit per stopped clock, the second
// one bit per clock that was given a rate. With 40 clocks, words is (40 + 31) / 32 = 2, so 4
// entries are needed. The result is true when at least one clock is stopped.
bool System::computeRates(EvaluationContext& context, std::int32_t* buffer) const
{
    const std::size_t words = (clocks.size() + 31) / 32;
    auto* bits = reinterpret_cast<std::uint32_t*>(buffer);
    bool cleared = false;
    bool stopped = false;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const Location* location = context.getLocation(i);
        if (location == nullptr)
            continue;
        for (const ClockRate& entry : location->rates) {
            const auto clock = static_cast<std::uint32_t>(entry.clock->evaluate(context));
            if (clock >= clocks.size())
                continue;  // hybrid clocks live outside the zones
            const ClockVariable* variable = clocks[clock];
            // The rate is read from the context's result, not from the return value of evaluate,
            // so what an earlier expression left there has to go first.
            context.resetResult();
            entry.rate->evaluate(context);
            const double rate = context.getResult();
            // Cleared only at the first rate of an ordinary clock. Without one the buffer keeps
            // what the caller had in it and the result is false, so the bits mean something to a
            // caller only after true or if it zeroed them itself.
            if (!cleared) {
                std::fill(bits, bits + 2 * words, 0u);
                cleared = true;
            }
            // Clock 35 has bit 3 of word 1 in each half; with words = 2 these are bits[1] and
            // bits[3].
            const std::uint32_t mask = std::uint32_t{1} << (clock % 32);
            std::uint32_t& stoppedWord = bits[clock / 32];
            std::uint32_t& assignedWord = bits[words + clock / 32];
            if (rate == 0.0) {
                stoppedWord |= mask;
                assignedWord |= mask;
                stopped = true;
            } else if (rate == 1.0) {
                if ((stoppedWord & mask) != 0 && (assignedWord & mask) != 0)
                    throw RuntimeException("[%s.%s] Conflicting %s'==1", processes[i]->name.c_str(),
                                           location->getName().c_str(), variable->getName().c_str());
                assignedWord |= mask;
            } else {
                throw CannotEvaluateExpression("Symbolic simulation, the clock rate must be 0 or 1.",
                                               entry.rate->getPosition());
            }
        }
    }
    return stopped;
}

SymbolicState* SymbolicState::clone() const
{
    SymbolicState* copy = duplicate();
    // duplicate leaves the pooled state's old zones in place, so without this line the copy would
    // pair the right locations with unrelated zones.
    copy->zones = zones;
    return copy;
}

// The caller owns the result and gives it back with releaseSymbolicState.
SymbolicState* SymbolicState::duplicate() const
{
    assert(system != nullptr);
    SymbolicState* copy = system->newSymbolicState();
    copyTo(*copy);
    return copy;
}

void SymbolicState::copyTo(SymbolicState& other) const
{
    // The system pointer goes along because release uses it to choose the pool.
    other.system = system;
    base::assignPulsed(other.locations, locations);
    base::assignPulsed(other.intValues, intValues);
    base::assignPulsed(other.metaValues, metaValues);
    other.traceIndex = traceIndex;
    other.mark = mark;
    other.mayDelay = mayDelay;
    other.auxiliary = auxiliary;
    other.observation = observation;
}

bool SymbolicState::sameDiscrete(const SymbolicState& other) const
{
    return base::equalPulsed(locations, other.locations) && base::equalPulsed(intValues, other.intValues);
}

namespace {
// Read afresh by each relation and applyGlobalStateHook call, so a change counts for later
// comparisons and not for results already obtained.
GlobalStateHook globalStateHook = nullptr;
}  // namespace

void setGlobalStateHook(GlobalStateHook hook) noexcept { globalStateHook = hook; }

std::int32_t applyGlobalStateHook(SymbolicState* state)
{
    return globalStateHook != nullptr ? globalStateHook(state) : 0;
}

// Goes through the virtual clone, so an override in a derived state also takes effect here.
SymbolicState* SymbolicState::cloneSharingZone() const { return clone(); }

int SymbolicState::relation(const SymbolicState& other) const
{
    if (!sameDiscrete(other))
        return 0;
    const int result = static_cast<int>(zones.approxRelation(other.zones));
    // The switch below and the callers rely on the four codes 0 to 3; anything else stops here
    // instead of passing for "different".
    if (result < 0 || result > 3)
        throw Bug("Strange result from relation");
    if (globalStateHook == nullptr)
        return result;
    // The hook takes a mutable pointer, hence the casts. It must leave locations, integers and
    // zones alone, since `result` was computed from them just before.
    const std::int32_t mine = globalStateHook(const_cast<SymbolicState*>(this));
    const std::int32_t theirs = globalStateHook(const_cast<SymbolicState*>(&other));
    // The hook can only weaken a zone inclusion. With mine = 5 and theirs = 3, result 1 becomes 0,
    // result 2 stays 2, and equal zones (3) become 2, because only the state with the smaller
    // value may cover the other.
    switch (result) {
    case 1:
        return theirs >= mine ? 1 : 0;
    case 2:
        return mine >= theirs ? 2 : 0;
    case 3:
        return mine > theirs ? 2 : theirs > mine ? 1 : 3;
    default:
        return 0;
    }
}

void SymbolicState::delay()
{
    if (!system->hasClockRates) {
        zones.delay();
        return;
    }
    // The two bit sets live on the stack for zones of up to 1024 clocks.
    const std::size_t words = (zones.dimension() + 31) / 32;
    // 64 entries are 32 words for each of the two sets, and 32 * 32 gives the 1024 clocks. At 1025
    // clocks words is 33, and the 66 entries needed go to the vector.
    constexpr std::size_t inlineWords = 64;
    std::array<std::int32_t, inlineWords> inlineRates{};
    std::vector<std::int32_t> moreRates;
    std::int32_t* rates = inlineRates.data();
    if (2 * words > inlineWords) {
        moreRates.assign(2 * words, 0);
        rates = moreRates.data();
    }
    SymbolicEvalContext context(this);
    if (system->computeRates(context, rates)) {
        // Set only once a clock is really found stopped; when the current rates are all 1, the
        // flag is left alone and the ordinary delay runs.
        system->usesStopWatches = true;
        zones.delayStopped(reinterpret_cast<const std::uint32_t*>(rates));
    } else {
        zones.delay();
    }
}

bool SymbolicState::noEdgeFromFlaggedLocation(const Edge* const* edges) const
{
    if (edges == nullptr || *edges == nullptr)
        return false;
    // The array ends with a null pointer. The location tested is the one this state has for the
    // edge's process, not the source stored in the edge.
    for (const Edge* const* edge = edges; *edge != nullptr; ++edge)
        if (locations[(*edge)->process->index]->loopEntry)
            return false;
    return true;
}

namespace {

// The continuous part of a step back: it keeps the clock assignments that a transition's
// updates make, in order, instead of making them.
class AssignmentRecorder final : public ContinuousState
{
public:
    struct Assignment
    {
        std::uint32_t clock;
        bool copy;           // clock := source clock, otherwise clock := value
        std::uint32_t source;
        std::int32_t value;
    };

    explicit AssignmentRecorder(std::size_t dimension) : dimension(dimension) {}

    // Constraints and tests all answer true, so the zones have no say in which assignments get
    // recorded.
    bool tighten(const dbm::diff_constraint_t*, std::size_t) override { return true; }
    bool tightenDouble(std::uint32_t, std::uint32_t, bool, double, const TIRNA::position_t*) override { return true; }
    bool satisfies(std::uint32_t, std::uint32_t, dbm::ebound_t) override { return true; }
    bool satisfiesDouble(std::uint32_t, std::uint32_t, bool, double, const TIRNA::position_t*) override
    {
        return true;
    }
    void setClock(std::uint32_t clock, std::int32_t value) override
    {
        if (clock < dimension)
            assignments.push_back({clock, false, 0, value});
    }
    void copyClock(std::uint32_t destination, std::uint32_t source) override
    {
        // x := x changes nothing, but undoing it would free x and lose its bounds, so it is not
        // recorded.
        if (destination < dimension && destination != source)
            assignments.push_back({destination, true, source, 0});
    }
    void setClockDouble(std::uint32_t clock, const TIRNA::position_t*, double value) override
    {
        setClock(clock, static_cast<std::int32_t>(value));
    }
    void getClock(std::uint32_t, double*, const TIRNA::position_t*) override
    {
        throw Bug("SymbolicState::getClock should never be called");
    }

    std::vector<Assignment> assignments;

private:
    std::size_t dimension;
};

}  // namespace

// `zone` is changed in place. If the updates throw, it is still untouched; if a guard or `extra`
// throws, it has already been partly worked on and must not be used.
void SymbolicState::stepBack(const Edge* const* edges, dbm::fed_t& zone, const std::shared_ptr<Expression>& extra) const
{
    // Which clocks the updates assign: run them on a scratch copy of the discrete part.
    SymbolicState* scratch = duplicate();
    AssignmentRecorder recorder(zones.dimension());
    try {
        // Integer updates go to the scratch state and clock assignments to the recorder, so this
        // const state and its zones do not change.
        EvaluationContext context(scratch, &recorder);
        system->executeUpdates(context, edges);
    } catch (...) {
        // Every way out, by exception or not, has to give the scratch state back, or the pool
        // would lose it.
        System::releaseSymbolicState(scratch);
        throw;
    }
    // Undo the assignments, last first: x := c keeps x == c, x := y keeps x == y, then x is
    // free again.
    for (auto a = recorder.assignments.rbegin(); a != recorder.assignments.rend(); ++a) {
        if (a->copy) {
            // Bounds are in raw form, twice the limit plus 1 for "<=", so 1 means "<= 0"; both
            // directions together give equality.
            zone.addConstraint(a->clock, a->source, 1);
            zone.addConstraint(a->source, a->clock, 1);
        } else {
            // For x := 5 the raw bounds are 11 (x <= 5) and -9 (0 - x <= -5), which leave only x
            // == 5.
            zone.addConstraint(a->clock, 0, 2 * a->value + 1);
            zone.addConstraint(0, a->clock, -2 * a->value + 1);
        }
        zone.unconstrainClock(a->clock);
    }
    // Back in the source: the part of this state's zone where the guards hold.
    zone.intersectWith(zones);
    scratch->zones = zone;
    try {
        SymbolicEvalContext context(scratch);
        bool enabled = !scratch->zones.isEmpty();
        for (const Edge* const* edge = edges; enabled && *edge != nullptr; ++edge)
            enabled = (*edge)->clockGuard == nullptr || (*edge)->evaluateClockGuard(context);
        if (enabled && extra != nullptr)
            enabled = extra->evaluate(context) != 0;
        // A federation built from a dimension alone is empty, so a transition that is not enabled
        // yields no valuations at all.
        zone = enabled ? scratch->zones : dbm::fed_t(zones.dimension());
    } catch (...) {
        System::releaseSymbolicState(scratch);
        throw;
    }
    System::releaseSymbolicState(scratch);
}
