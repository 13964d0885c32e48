#ifndef VASKEL_STORAGE_PASSED_WAITING_SWEEP_LINE_LIST_H
#define VASKEL_STORAGE_PASSED_WAITING_SWEEP_LINE_LIST_H

// Sweep-line passed/waiting lists: for models with progress measures. States are kept in
// layers by their progress value (one component per measure); the search explores the
// layers in order and, once it leaves a layer, erases the layer's transient states from the
// store. A state reached by a transition that lowers the progress value in some component
// is stored persistently instead (never erased) and explored in a later sweep, which starts
// from the first layer when the end of the layers is reached.
//
// - CSSSweepLinePassedWaitingList: exact zones, one node per zone.
// - CHSweepLinePassedWaitingList: one node per discrete state and layer, holding the convex
//   hull of its zones.
//
// Each layer owns a waiting order cloned from the prototype order and two store colors,
// persistent P and transient T. The list keeps no passed color: an explored state stays
// stored with its layer's color until the layer is left (T) or for good (P).
//
// Configuration (setProperty; every key is first forwarded to the prototype and the layers'
// orders):
//   SYSTEM           the System; its progress measures define progress values
//   COLOR_STATE_SET  the store (shared pointer; std::bad_weak_ptr otherwise)
//   STATE_ORDER      the prototype order: 0 queue, 1 stack, 2 priority, other: none
//   STATISTICS       entries 1 "Size" (stored nodes of every layer) and 2 "Load" (entries
//                    of every layer's order, also of nodes erased since they were queued)
//   MINCOST, PRUNING as for the other lists
// `init` and `done` clear the list (a finished run leaves nothing of it in the store); clear,
// put and get need a store and a prototype order (Bug otherwise).

#include "model/expressions/expression.h"
#include "pipeline/search/passed_waiting_list.h"
#include "storage/passed_waiting/list_nodes.h"
#include "storage/state_store/css.h"
#include "storage/statistics.h"
#include "storage/waiting_orders.h"

#include <cstdint>
#include <list>
#include <memory>
#include <ostream>
#include <vector>

class System;

// The progress of a state: one value per progress measure of the System, in its order.
// Compared component-wise: a >= b when every component of a is >= that of b.
struct ProgressValue
{
    static constexpr std::int32_t minusInfinity = -1073741823;

    std::vector<std::int32_t> components;

    static ProgressValue bottom(std::size_t measures) { return {std::vector<std::int32_t>(measures, minusInfinity)}; }
    void increment()
    {
        for (std::int32_t& c : components)
            ++c;
    }
};

bool operator>=(const ProgressValue& a, const ProgressValue& b);
bool operator>(const ProgressValue& a, const ProgressValue& b);
bool operator==(const ProgressValue& a, const ProgressValue& b);
// "(" then the components separated by " ", then ")".
std::ostream& operator<<(std::ostream& out, const ProgressValue& value);

// A progress measure with a guard: the measure where the guard holds, minus infinity
// (-1073741823) elsewhere.
class ProgressExpression final : public TrivialExpression
{
public:
    ProgressExpression(std::shared_ptr<Expression> guard, std::shared_ptr<Expression> measure)
        : guard(std::move(guard)), measure(std::move(measure))
    {
    }

    void accept(ExpressionVisitor& visitor) override;
    std::int32_t evaluate(EvaluationContext& context) override;

private:
    std::shared_ptr<Expression> guard;
    std::shared_ptr<Expression> measure;
};

class CSSSweepLinePassedWaitingList : public PassedWaitingList,
                                      public AbstractStatisticsProvider,
                                      public SymbolicStateReference
{
public:
    using key_t = storage::ListNodeData;
    using Order = StateOrder<key_t*>;

    struct SweepLayer
    {
        ProgressValue value;
        std::unique_ptr<Order> order;
        int transient = 0;
        int persistent = 0;
        CSS::ColorSet colors;
    };

    CSSSweepLinePassedWaitingList() = default;
    ~CSSSweepLinePassedWaitingList() override;

    void setProperty(const char* key, const void* value) override;
    void init() override;
    void done() override;
    void read(SymbolicState& state) override;
    void release(bool discard) override;
    bool put(Successor* successor) override;
    bool get(SymbolicStateReference** out) override;
    std::size_t size() const override;
    std::int32_t getStatistic(std::int32_t id) override;

    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> enumerate() override { return nullptr; }
    void clear() override;
    std::int64_t storedCount() override { return 0; }

    // The progress value of a state under the System's measures.
    ProgressValue valueOf(SymbolicState& state);
    const std::list<SweepLayer>& getLayers() const noexcept { return layers; }
    // The layer the sweep stands on; null after the sweep passed the last one.
    const SweepLayer* currentLayer() const noexcept { return sweep == layers.end() ? nullptr : &*sweep; }

protected:
    // The layer of the state's progress value, created (with its colors and order) if new.
    std::list<SweepLayer>::iterator findLayer(SymbolicState& state);
    // Whether a state going to the layer lowers progress against the sweep position.
    bool isBehindSweep(const SweepLayer& layer) const;
    // Relates the state's federation to the layer's nodes of its discrete state: nodes it
    // covers are erased, and so, with `widen`, are unrelated ones, whose zones the federation
    // takes into its hull. False when the state is covered. `persistent` becomes true when
    // an erased node was persistent (with `widen`, when any related node was).
    bool eliminateCovered(SweepLayer& layer, const CSS::lookup_t& key, bool widen, bool& persistent);
    bool sweepLayers(SymbolicStateReference** out);
    // Pops every entry of the layer's order and erases its nodes from the store.
    void drain(SweepLayer& layer) noexcept;
    void letGo(key_t* reference) noexcept { store->letGo(CSS::nodeOf(reference), sizeof(key_t)); }

    std::shared_ptr<CSS> store;
    std::unique_ptr<Order> prototype;
    std::vector<std::shared_ptr<Expression>> measures;
    std::list<SweepLayer> layers;
    std::list<SweepLayer>::iterator sweep = layers.end();
    key_t* current = nullptr;
    std::int32_t bestCost = storage::noCost;
    pipeline::StateFunction pruning = nullptr;
};

class CHSweepLinePassedWaitingList : public CSSSweepLinePassedWaitingList
{
public:
    bool put(Successor* successor) override;
};

#endif
