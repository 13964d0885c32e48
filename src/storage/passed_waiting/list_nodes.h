#ifndef VASKEL_STORAGE_PASSED_WAITING_LIST_NODES_H
#define VASKEL_STORAGE_PASSED_WAITING_LIST_NODES_H

// What the passed/waiting lists on the hashed store share: the client area of their store
// nodes (trace index and keep flag), storing and reading such nodes, queueing a copy of a
// state restricted to one zone, the pruning test and the checks of their configuration.

#include "base/exceptions.h"
#include "dbm/zone.h"
#include "pipeline/properties.h"
#include "storage/state_store/css.h"
#include "storage/waiting_orders.h"

#include <cstdint>
#include <memory>

class SymbolicState;

namespace storage {

// The client area behind each list node of the hashed store.
struct ListNodeData
{
    std::int32_t trace;  // trace-store index of the stored state, -1 when none
    std::int32_t keep;   // the state's keep flag
};

// No target cost known yet: pruning is off.
inline constexpr std::int32_t noCost = 1073741823;

// Whether pruning drops the state: a pruning function is set, a cost is known and the
// state's cost estimate reaches it.
bool isPruned(pipeline::StateFunction pruning, std::int32_t bestCost, SymbolicState* state);

// The admission test of the exact lists: whether the key's state is dropped, because
// pruning removes it or stored nodes of the colors cover it. Nodes of the colors that the
// state covers are erased and its covered zones removed; an admitted state's federation is
// made unique. The state stays the caller's, dropped or not (and when the test fails).
bool dropsState(CSS& store, const CSS::lookup_t& key, const CSS::ColorSet& colors, pipeline::StateFunction pruning,
                std::int32_t bestCost);

// Stores zone z of the key's state as a pinned node of the color (whose trailing area is a
// ListNodeData) with the state's trace index and keep flag; returns its reference. Nothing is
// stored when it fails.
ListNodeData* storeListNode(CSS& store, const CSS::lookup_t& key, const dbm::zone_t& z, int color);

// Takes a stored list node back, as if it had never been stored: erased, its block given back.
void unstoreListNode(CSS& store, ListNodeData* reference) noexcept;

// Writes the stored node into the state: discrete part, zone, keep flag and trace index.
void readListNode(CSS& store, ListNodeData* reference, SymbolicState& state);

// A pooled copy of the state whose federation is z alone, for an order that may read it.
SymbolicState* copyWithZone(const SymbolicState& state, const dbm::zone_t& z);
void releaseCopy(SymbolicState* copy);

// Pushes the entry with a copy of the state restricted to zone z (a priority order reads
// the state); the copy goes back to the pool afterwards.
template <typename Entry>
void pushWithZone(StateOrder<Entry>& order, const SymbolicState& state, const dbm::zone_t& z, const Entry& entry)
{
    SymbolicState* copy = copyWithZone(state, z);
    try {
        order.push(copy, entry);
    } catch (...) {
        releaseCopy(copy);
        throw;
    }
    releaseCopy(copy);
}

// Stores zone z of the key's state as a node of the color (storeListNode) and queues its
// reference with a copy of the state restricted to z (pushWithZone); returns the reference.
// All or nothing: when the push fails, the node is taken back.
template <typename Order>
ListNodeData* queueListNode(Order& order, CSS& store, const CSS::lookup_t& key, const dbm::zone_t& z, int color)
{
    ListNodeData* reference = storeListNode(store, key, z, color);
    try {
        pushWithZone(order, *key.state, z, reference);
    } catch (...) {
        unstoreListNode(store, reference);
        throw;
    }
    return reference;
}

// The store and the order a list needs before put, get and clear; Bug when missing.
CSS& requireStore(const std::shared_ptr<CSS>& store);
template <typename Order>
Order& requireOrder(Order* order)
{
    if (order == nullptr)
        throw Bug("Passed/waiting list used without a waiting order");
    return *order;
}

}  // namespace storage

#endif
