/*
 * Sizes, copies, compares and prints the discrete part of a state, and tells whether urgency
 * forbids time to pass in it. A null location marks a slot whose process is not running, and the
 * location queries pass over it. The two tests that evaluate edges hand their body to one helper,
 * which chooses an evaluation context by the state's dynamic type. One of them searches the whole
 * state for an enabled urgent synchronisation, the other judges a single given transition.
 */
#include "model/states/discrete_state.h"

#include "base/pulsed_passes.h"
#include "model/states/concrete_state.h"
#include "model/system/edge.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

// Gives a symbolic state its zone set back when an urgency test ends, however it ends.
class ZoneRestorer
{
public:
    explicit ZoneRestorer(SymbolicState& state) : state(state), kept(state.getFed()) {}
    ~ZoneRestorer() { state.setFed(kept); }
    // A copy would set the zone back a second time, at the end of its own life.
    ZoneRestorer(const ZoneRestorer&) = delete;
    ZoneRestorer& operator=(const ZoneRestorer&) = delete;

private:
    SymbolicState& state;
    const dbm::fed_t kept;
};

// Runs `test` with a context over the state: the state's own clocks when it has any (a
// clock guard on an urgent edge is only warned about, so the tests must not assume data
// guards), else a context over the discrete part alone, which refuses clock operations with
// an evaluation error. A symbolic state's zone set is shared for the test and restored
// after it, so that a clock guard tests the zone without cutting it (the zone is copied only
// when a guard does cut it).
template <typename Test>
bool withContext(const DiscreteState& state, Test&& test)
{
    // The contexts take a mutable state, while the urgency queries are const towards their
    // callers.
    auto& self = const_cast<DiscreteState&>(state);
    if (auto* symbolic = dynamic_cast<SymbolicState*>(&self)) {
        // Declared before the context and so destroyed after it: the zone goes back once the
        // context is gone, also when the test throws.
        ZoneRestorer restorer(*symbolic);
        SymbolicEvalContext context(symbolic);
        return test(context);
    }
    if (auto* concrete = dynamic_cast<ConcreteState*>(&self)) {
        ConcreteEvalContext context(concrete);
        return test(context);
    }
    EvaluationContext context(&self);
    return test(context);
}

bool holds(const Edge& edge, EvaluationContext& context) { return edge.evaluateGuard(context); }

}  // namespace

// The sizes are those of the System at this moment and do not follow its later growth. hasSizesFor
// repeats the same four sums, so a change to one must be made in the other.
DiscreteState::DiscreteState(System& owner)
    : system(&owner),
      locations(base::zeroedPulsed<Location*>(owner.processes.size() + owner.dynamicProcesses.size())),
      intValues(base::zeroedPulsed<std::int32_t>(owner.storedVariables.size() + owner.dynamicIntWordCount)),
      metaValues(base::zeroedPulsed<std::int32_t>(owner.metaWordCount)),
      doubleValues(base::zeroedPulsed<double>(owner.fpCount + owner.dynamicFpCount))
{}

bool DiscreteState::hasSizesFor(const System& owner) const
{
    return locations.size() == owner.processes.size() + owner.dynamicProcesses.size() &&
           intValues.size() == owner.storedVariables.size() + owner.dynamicIntWordCount &&
           metaValues.size() == owner.metaWordCount && doubleValues.size() == owner.fpCount + owner.dynamicFpCount;
}

bool DiscreteState::runsInstanceOf(std::size_t slot, std::int32_t templateNumber) const
{
    assert(system != nullptr);
    // Slots below the static process count are never spawned ones: with two static processes, slot
    // 2 is the first that can pass. The bounds are checked before the location is read and the
    // process is fetched.
    if (slot < system->processes.size() || slot >= locations.size() || slot >= system->processCount() ||
        locations[slot] == nullptr)
        return false;
    return system->getProcess(slot)->templateNumber == templateNumber;
}

DiscreteState& DiscreteState::operator=(DiscreteState&& other) noexcept
{
    // Without this test a state moved onto itself would be emptied by the clears below.
    if (this != &other) {
        system = other.system;
        locations = std::move(other.locations);
        intValues = std::move(other.intValues);
        metaValues = std::move(other.metaValues);
        doubleValues = std::move(other.doubleValues);
        // A moved-from vector is only promised to be valid, so the clears make the source
        // certainly empty. Its System pointer stays.
        other.locations.clear();
        other.intValues.clear();
        other.metaValues.clear();
        other.doubleValues.clear();
    }
    return *this;
}

void DiscreteState::assign(const DiscreteState& other)
{
    if (this == &other)
        return;
    system = other.system;
    base::assignPulsed(locations, other.locations);
    base::assignPulsed(intValues, other.intValues);
    base::assignPulsed(metaValues, other.metaValues);
    base::assignPulsed(doubleValues, other.doubleValues);
}

std::ostream& DiscreteState::print(std::ostream& out) const
{
    // The System does the formatting, so a default-constructed record cannot be printed.
    system->printState(*this, out, nullptr);
    return out;
}

void DiscreteState::printVariables(std::ostream& out) const { system->printVariableValues(*this, out); }

void DiscreteState::printLocations(std::ostream& out) const { system->printLocations(*this, out, nullptr); }

bool DiscreteState::equals(const DiscreteState& other) const
{
    if (locations.size() != other.locations.size())
        return false;
    for (std::size_t i = 0; i < locations.size(); ++i) {
        const Location* mine = locations[i];
        const Location* theirs = other.locations[i];
        // A process that is not running equals only a process that is not running.
        if (mine == nullptr || theirs == nullptr) {
            // At least one of the two is null here, so equal pointers mean that both are.
            if (mine != theirs)
                return false;
        } else if (mine->number != theirs->number) {
            return false;
        }
    }
    // Reads both System pointers, so neither state may be a default-constructed one.
    if (system->clocks.size() != other.system->clocks.size())
        return false;
    if (!base::equalPulsed(intValues, other.intValues))
        return false;
    // Compared as doubles: NaN never equals anything.
    if (doubleValues.size() != other.doubleValues.size())
        return false;
    // The element loop indexes both vectors by this state's length, which is why the sizes are
    // compared first. Comparing bytes instead would tell 0.0 from -0.0 and call identical NaNs
    // equal.
    const bool doublesEqual = base::inPulsedChunks<double>(doubleValues.size(), [&](std::size_t first, std::size_t count) {
        for (std::size_t i = first; i < first + count; ++i)
            if (!(doubleValues[i] == other.doubleValues[i]))
                return false;
        return true;
    });
    if (!doublesEqual)
        return false;
    return base::equalPulsed(metaValues, other.metaValues);
}

bool DiscreteState::hasUrgentOrCommittedLocation(const std::uint8_t* mask) const
{
    // The mask is indexed by process slot, so a mask that is given needs a byte for each location
    // slot.
    for (std::size_t i = 0; i < locations.size(); ++i) {
        const Location* location = locations[i];
        if (location != nullptr && (mask == nullptr || mask[i] != 0) && (location->committed || location->urgent))
            return true;
    }
    return false;
}

bool DiscreteState::hasCommittedLocation() const
{
    for (const Location* location : locations)
        if (location != nullptr && location->committed)
            return true;
    return false;
}

bool DiscreteState::hasEnabledUrgentSync(const std::uint8_t* mask) const
{
    // Leaves before a context is built, so that no zone is kept and no expression evaluated.
    if (system->urgentChannelCount == 0)
        return false;
    return withContext(*this, [this, mask](EvaluationContext& context) {
        // Candidate processes: those whose location has urgent channel bits. The list lives
        // on the stack for networks of up to 64 processes.
        constexpr std::size_t inlineCapacity = 64;
        // Left uninitialised: only the first candidateCount entries are written and later read.
        std::array<const Location*, inlineCapacity> inlineCandidates;
        std::vector<const Location*> moreCandidates;
        const Location** candidates = inlineCandidates.data();
        // A slot adds at most one candidate, so one entry per slot is enough. With 65 slots the
        // vector takes over from the array.
        if (locations.size() > inlineCapacity) {
            moreCandidates.resize(locations.size());
            candidates = moreCandidates.data();
        }
        std::size_t candidateCount = 0;
        for (std::size_t i = 0; i < locations.size(); ++i) {
            const Location* location = locations[i];
            if (location == nullptr || (mask != nullptr && mask[i] == 0))
                continue;
            // A broadcast send needs no receiver, so one true guard settles the answer without any
            // pairing.
            for (const auto& edge : location->urgentBroadcastSends)
                if (holds(*edge, context))
                    return true;
            if (location->hasUrgentChannels())
                candidates[candidateCount++] = location;
        }
        // Each pair of processes is visited once, and a process is never paired with itself. One
        // visit is enough because the sum test below matches whichever of the two is the sender.
        for (std::size_t a = 0; a < candidateCount; ++a) {
            for (std::size_t b = a + 1; b < candidateCount; ++b) {
                // Compares the channel sets of the two locations first, which spares evaluating
                // edges that cannot synchronise.
                if (!candidates[a]->urgentChannelsMeet(*candidates[b]))
                    continue;
                for (const auto& first : candidates[a]->urgentEdges) {
                    const std::int32_t s1 = first->sync->evaluate(context);
                    if (!holds(*first, context))
                        continue;
                    for (const auto& second : candidates[b]->urgentEdges) {
                        const std::int32_t s2 = second->sync->evaluate(context);
                        // A send on channel 3 evaluates to 3 and a receive on it to -3, so
                        // partners add up to 0. The sum is taken in 64 bits because two large
                        // 32-bit values of the same sign could overflow.
                        if (std::int64_t{s1} + s2 == 0 && holds(*second, context))
                            return true;
                    }
                }
            }
        }
        return false;
    });
}

// The sign of the first edge's synchronisation picks the path: zero or positive for an internal
// edge or a send, negative for a receive. The edge vector must hold at least one edge before its
// null.
bool DiscreteState::isUrgentTransition(const Edge* const* edges) const
{
    return withContext(*this, [this, edges](EvaluationContext& context) {
        const Edge* first = edges[0];
        const std::int32_t s = first->sync->evaluate(context);
        const Edge* const* rest = edges;
        if (s >= 0) {
            // Comes before the guards: leaving an urgent or committed location is urgent whatever
            // they evaluate to.
            if (first->source->urgent || first->source->committed)
                return true;
            // Zero is an internal edge, which has no channel to look up.
            if (s == 0)
                return false;
            const ChannelLibrary::Channel& channel = system->channelOf(s);
            if (channel.urgent == 0 || !holds(*first, context))
                return false;
            // The sender alone decides for a broadcast, so the receivers' guards are not
            // evaluated.
            if (channel.broadcast != 0)
                return true;
            // The sender's guard has just been found true, so the loop starts at the receiver. On
            // the receive path no guard has been evaluated yet and the loop starts at the first
            // edge.
            rest = edges + 1;
        } else if (system->channelOf(s).urgent == 0) {
            return false;
        }
        for (; *rest != nullptr; ++rest)
            if (!holds(**rest, context))
                return false;
        return true;
    });
}

bool allInvariantsTriviallyTrue(const DiscreteState& state)
{
    for (const Location* location : state.locations) {
        if (location == nullptr)
            continue;
        const auto& invariant = location->invariant;
        // The constant test must come before the evaluation, since the context below has no state
        // to read variables or clocks from.
        if (!invariant || !invariant->isConstant())
            return false;
        EvaluationContext context;
        if (invariant->evaluate(context) != 1)
            return false;
    }
    return true;
}
