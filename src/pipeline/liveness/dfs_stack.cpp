/*
 * Keeps the search path as a vector of entries with a hash index of their positions, and decides
 * whether a state met again closes an endless loop. A successor is looked up by its discrete hash,
 * and checkLoop then carries clock zones backwards around the path through stepBackInto. put and
 * removeTop change the vector and the index together, which works only because entries leave
 * strictly from the top.
 */
#include "pipeline/liveness/dfs_stack.h"

#include "base/pulsed_passes.h"
#include "model/states/location_hash.h"
#include "model/states/symbolic_state.h"
#include "model/system/edge_vector.h"
#include "model/system/system.h"
#include "pipeline/liveness/zone_time.h"
#include "pipeline/stage_support.h"
#include "pipeline/strategy_interface.h"

#include <cassert>

namespace pipeline {

namespace {

// Mixes the upper half into the lower: 0x0000000100000002 gives 3.
std::uint32_t fold32(std::uint64_t h) { return static_cast<std::uint32_t>(h ^ (h >> 32)); }

}  // namespace

// One node of the unrolled loop: the transition into the state, and the valuations of the
// state that can still run around the loop.
struct DFSStack::LoopNode
{
    const Edge* const* edges;
    const std::shared_ptr<Expression>* attachment;
    SymbolicState* state;
    dbm::fed_t zones;
};

dbm::fed_t DFSStack::stepBackInto(const LoopNode& into, const SymbolicState& from) const
{
    dbm::fed_t z = into.zones;
    if (time.strategy() == nullptr)
        timePredecessors(z, *into.state);
    else if (timeMayPass(*into.state))
        time.waitPredecessors(z, *into.state);
    // Going forwards, the delay follows the transition, so it has to be undone before it.
    from.stepBack(into.edges, z, *into.attachment);
    // The search took a transition only where a play under the strategy takes it.
    StrategyInterface* strategy = time.strategy();
    if (strategy == nullptr || z.isEmpty())
        return z;
    // The strategy narrows a clone, so the state on the path keeps its zones; a refusal becomes an
    // empty set.
    StateGuard source(from.clone());
    source.get()->setFed(z);
    if (!strategy->restrictToTransition(*source.get(), into.edges))
        return dbm::fed_t(z.dimension());
    return source.get()->getFed();
}

std::uint32_t DFSStack::discreteHash(const SymbolicState& state)
{
    return fold32(base::hashPulsed(state.intValues.data(), state.intValues.size() * sizeof(std::int32_t),
                                   hashLocations(state)));
}

SymbolicState* DFSStack::top() const
{
    assert(!entries.empty());
    return entries.back().state;
}

bool DFSStack::put(Successor* successor)
{
    SymbolicState* state = successor->state;
    const std::uint32_t hash = discreteHash(*state);
    const auto bucket = byHash.find(hash);
    if (bucket != byHash.end()) {
        const std::vector<std::size_t>& positions = bucket->second;
        for (auto position = positions.rbegin(); position != positions.rend(); ++position) {
            const Entry& entry = entries[*position];
            // Equal hashes only suggest a match, so the discrete states are compared too; the loop
            // check, the longest step, comes last.
            if (!state->sameDiscrete(*entry.state) || !state->getFed().intersects(entry.state->getFed()) ||
                !checkLoop(*position, *successor))
                continue;
            loopClosers.push_back(state);
            trace_t found{entry.state->getTraceIndex(), state->getTraceIndex()};
            if (next != nullptr)
                next->put(&found);
            return true;
        }
    }
    entries.push_back({hash, state, internEdgeVector(successor->edges != nullptr ? successor->edges : emptyTransition()),
                       successor->attachment});
    byHash[hash].push_back(entries.size() - 1);
    return true;
}

bool DFSStack::checkLoop(std::size_t match, const Successor& successor) const
{
    const SymbolicState& matched = *entries[match].state;
    const dbm::fed_t& newZones = successor.state->getFed();
    // If the new zones cover all the matched ones, the loop can repeat from any of them and no
    // unrolling is needed.
    if (matched.getFed().isSubsetOf(newZones))
        return true;
    dbm::fed_t overlap = newZones;
    overlap.intersectWith(matched.getFed());
    if (overlap.isEmpty())
        return false;

    // Unroll the path backwards from the new state down to (not including) the match.
    std::vector<LoopNode> ring;
    ring.push_back({successor.edges, &successor.attachment, successor.state, overlap});
    // With 5 entries and match 2, k takes 4 and 3, so the ring is new state, entry 4, entry 3. The
    // match is left out because the new state has the same discrete state and stands in for it.
    for (std::size_t k = entries.size(); k-- > match + 1;) {
        const Entry& entry = entries[k];
        dbm::fed_t z = stepBackInto(ring.back(), *entry.state);
        z.intersectWith(entry.state->getFed());
        ring.push_back({entry.edges, &entry.attachment, entry.state, z});
    }

    // Walk the ring backwards until the sets are stable (a real loop) or one is empty.
    for (std::size_t step = 0;; ++step) {
        // Step 0 pairs the last ring node with the new state, which closes the circle; step 1
        // pairs the new state with node 1. A ring of one node is its own predecessor.
        const LoopNode& previous = ring[(step + ring.size() - 1) % ring.size()];
        LoopNode& current = ring[step % ring.size()];
        const dbm::fed_t z = stepBackInto(previous, *current.state);
        // Every other node already fits the one before it, so a node that need not shrink makes
        // the whole ring stable.
        if (current.zones.isSubsetOf(z))
            return true;
        current.zones.intersectWith(z);
        if (current.zones.isEmpty())
            return false;
    }
}

void DFSStack::pop()
{
    assert(!entries.empty());
    removeTop(true);
}

void DFSStack::clear()
{
    while (!entries.empty())
        removeTop(false);
    for (SymbolicState* state : loopClosers)
        System::releaseSymbolicState(state);
    loopClosers.clear();
}

void DFSStack::removeTop(bool finished)
{
    Entry& entry = entries.back();
    if (finished && passed != nullptr)
        passed->add(entry.state);
    System::releaseSymbolicState(entry.state);
    // Positions in a bucket grow with the stack, so the top entry is the last one in its bucket.
    std::vector<std::size_t>& positions = byHash[entry.hash];
    assert(!positions.empty() && positions.back() == entries.size() - 1);
    positions.pop_back();
    if (positions.empty())
        byHash.erase(entry.hash);
    // Comes last because entry refers into this vector and its hash is still needed above.
    entries.pop_back();
}

}  // namespace pipeline
