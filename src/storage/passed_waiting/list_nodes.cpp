/*
 * Implements the node handling shared by the lists on the hashed store. A state first passes
 * dropsState; each zone left is then stored by storeListNode and later read back by readListNode
 * or withdrawn by unstoreListNode. The trace index and mark travel in the data behind the node.
 */
#include "storage/passed_waiting/list_nodes.h"

#include "model/states/symbolic_state.h"
#include "model/system/system.h"

namespace storage {

bool isPruned(pipeline::StateFunction pruning, std::int32_t bestCost, SymbolicState* state)
{
    return pruning != nullptr && bestCost <= noCost - 1 && pruning(state) >= bestCost;
}

bool dropsState(CSS& store, const CSS::lookup_t& key, const CSS::ColorSet& colors, pipeline::StateFunction pruning,
                std::int32_t bestCost)
{
    SymbolicState* state = key.state;
    // Pruning is tested first because isCovered also erases stored nodes that the state covers,
    // and a pruned state would leave nothing in their place.
    if (isPruned(pruning, bestCost, state) || store.isCovered(key, state->getFed(), colors, colors, colors))
        return true;
    state->getFed().makeUnique();
    return false;
}

ListNodeData* storeListNode(CSS& store, const CSS::lookup_t& key, const dbm::zone_t& z, int color)
{
    void* memory = store.allocateNode(color);
    CSS::node_t* node = nullptr;
    try {
        node = store.insert(key, z, color, memory);
    } catch (...) {
        // insert failed, so the block allocated above still belongs to this function and must go
        // back here.
        store.giveBack(static_cast<CSS::node_t*>(memory), sizeof(ListNodeData));
        throw;
    }
    auto* reference = static_cast<ListNodeData*>(CSS::referenceOf(node));
    reference->trace = key.state->getTraceIndex();
    reference->keep = key.state->getMark();
    return reference;
}

void unstoreListNode(CSS& store, ListNodeData* reference) noexcept
{
    CSS::node_t* node = CSS::nodeOf(reference);
    // Color 0 marks the node as erased, so letGo gives back its block instead of merely unpinning
    // it.
    store.setColor(node, 0);
    store.letGo(node, sizeof(ListNodeData));
}

void readListNode(CSS& store, ListNodeData* reference, SymbolicState& state)
{
    store.restore(reference, state);
    state.setMark(reference->keep);
    state.setTraceIndex(reference->trace);
}

SymbolicState* copyWithZone(const SymbolicState& state, const dbm::zone_t& z)
{
    SymbolicState* copy = state.clone();
    copy->getFed().assignZone(z);
    return copy;
}

void releaseCopy(SymbolicState* copy)
{
    System::releaseSymbolicState(copy);
}

CSS& requireStore(const std::shared_ptr<CSS>& store)
{
    if (store == nullptr)
        throw Bug("Passed/waiting list used without a state store");
    return *store;
}

}  // namespace storage
