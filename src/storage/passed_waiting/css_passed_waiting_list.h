#ifndef VASKEL_STORAGE_PASSED_WAITING_CSS_PASSED_WAITING_LIST_H
#define VASKEL_STORAGE_PASSED_WAITING_CSS_PASSED_WAITING_LIST_H

// Passed/waiting lists that keep every stored state in the hashed store CSS:
//
// - CSSPassedWaitingList: exact zones, one store node per zone. A successor is covered when
//   stored zones of the list cover all of its zones; stored nodes that the successor covers
//   are erased (a waiting one is then skipped at `get`).
// - CHPassedWaitingList: one node per discrete state holding the convex hull of all zones
//   seen for it (an over-approximation).
//
// Each list owns two colors of the store, passed and waiting. Waiting orders hold references
// to the nodes; an entry whose node was erased or recolored meanwhile is skipped when popped.
//
// Configuration (setProperty; every key is also forwarded to the orders):
//   COLOR_STATE_SET  the store (a CSS held by shared pointer; std::bad_weak_ptr otherwise);
//                    takes the passed, then the waiting color
//   STATE_ORDER      0 queue, 1 stack, 2 priority, other: no order
//   MINCOST          best cost; a finite one prunes the whole store at the 1001st get after it
//   PRUNING          the cost estimate of a state (StateFunction), or null
//   SYSTEM           the System whose pool gives temporary states
//   STATISTICS       entries 1 "Size" (passed + waiting) and 2 "Load" (waiting)
// Setting the store or the order again first clears the list. put, get and clear need a
// store and an order (Bug otherwise). A put owns its successor's state: it passes it on or
// gives it back to its pool, also when it fails (a stop heard inside a zone operation), and a
// zone it stores is queued or taken back.

#include "pipeline/search/passed_waiting_list.h"
#include "pipeline/stage_support.h"
#include "storage/passed_waiting/list_nodes.h"
#include "storage/state_store/css.h"
#include "storage/statistics.h"
#include "storage/waiting_orders.h"

#include <cstdint>
#include <memory>

class System;

class CSSPassedWaitingList : public CompoundPassedWaitingList,
                             public AbstractStatisticsProvider,
                             public SymbolicStateReference
{
public:
    using key_t = storage::ListNodeData;

    // Gets after a finite MINCOST until the store is pruned.
    static constexpr std::int32_t pruningInterval = 1000;

    CSSPassedWaitingList() = default;
    ~CSSPassedWaitingList() override;

    void setProperty(const char* key, const void* value) override;
    void read(SymbolicState& state) override;
    void release(bool discard) override;
    bool put(Successor* successor) override;
    bool get(SymbolicStateReference** out) override;
    std::size_t size() const override;
    std::int32_t getStatistic(std::int32_t id) override;

    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> enumerate() override;
    void clear() override;
    std::int64_t storedCount() override;

    // The gets left before the store is pruned; -1 when no pruning is due.
    std::int32_t pruneCountdown() const noexcept { return countdown; }
    int passedColor() const noexcept { return passed; }
    int waitingColor() const noexcept { return waiting; }

    class Enum : public pipeline::Source<SymbolicStateReference*>, public SymbolicStateReference
    {
    public:
        Enum(CSS* store, const CSS::ColorSet& colors, int waitingColor);
        bool get(SymbolicStateReference** out) override;
        void read(SymbolicState& state) override;
        void release(bool) override {}
        bool waiting() const override;

    private:
        CSS* store;
        CSS::ColorSet colors;
        int waitingColor;
        CSS::iterator_t position;
        key_t* current = nullptr;
    };

protected:
    // Unpins a node an order let go, or gives back its block when it was erased.
    void letGo(key_t* reference) noexcept { store->letGo(CSS::nodeOf(reference), sizeof(key_t)); }
    void prune();
    // Hands an admitted successor on to the next stage, which takes its state; without a next
    // stage the state goes back to its pool.
    void passOn(pipeline::StateGuard& owned, Successor* successor);

    std::shared_ptr<CSS> store;
    StateOrder<key_t*>* order = nullptr;
    key_t* current = nullptr;
    CSS::ColorSet colors;
    int passed = 0;
    int waiting = 0;
    System* system = nullptr;
    pipeline::StateFunction pruning = nullptr;
    std::int32_t countdown = -1;
    std::int32_t bestCost = storage::noCost;
};

class CHPassedWaitingList : public CSSPassedWaitingList
{
public:
    bool put(Successor* successor) override;
    void reinsert(SymbolicState* state) override;
    void forget(SymbolicState* state) override;
};

#endif
