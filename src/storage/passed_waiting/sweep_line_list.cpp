/*
 * Keeps a search's waiting and explored states in layers by progress value, so that stored states
 * can be dropped once the search has moved past their layer. `put` finds or creates the layer,
 * compares the state with the nodes stored there and queues what is left; `get` pops entries at
 * `sweep` and moves on when that layer's order runs dry. `put` also reads `sweep` to choose
 * between the transient and the persistent color, while only `get` and `clear` move it. Color 0
 * marks a node as erased. `read` and `release` act on `current`, the entry `get` has just handed
 * out.
 */
#include "storage/passed_waiting/sweep_line_list.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/stage_support.h"
#include "storage/state_store/pooled_states.h"

#include <cassert>

// --- Progress values -----------------------------------------------------------------------

bool operator>=(const ProgressValue& a, const ProgressValue& b)
{
    assert(a.components.size() == b.components.size());
    // This is a partial order: neither of (1 5) and (2 3) is >= the other. Callers must not read
    // !(a >= b) as a < b.
    for (std::size_t i = 0; i < a.components.size(); ++i)
        if (a.components[i] < b.components[i])
            return false;
    return true;
}

bool operator>(const ProgressValue& a, const ProgressValue& b)
{
    assert(a.components.size() == b.components.size());
    // Strict in every component: (2 3) > (1 3) is false although (2 3) >= (1 3) holds.
    for (std::size_t i = 0; i < a.components.size(); ++i)
        if (a.components[i] <= b.components[i])
            return false;
    return true;
}

bool operator==(const ProgressValue& a, const ProgressValue& b)
{
    return a.components == b.components;
}

std::ostream& operator<<(std::ostream& out, const ProgressValue& value)
{
    out << '(';
    for (std::size_t i = 0; i < value.components.size(); ++i)
        out << (i == 0 ? "" : " ") << value.components[i];
    return out << ')';
}

void ProgressExpression::accept(ExpressionVisitor& visitor)
{
    guard->accept(visitor);
    measure->accept(visitor);
}

std::int32_t ProgressExpression::evaluate(EvaluationContext& context)
{
    // The measure is not evaluated at all where the guard is zero.
    return guard->evaluate(context) != 0 ? measure->evaluate(context) : ProgressValue::minusInfinity;
}

// --- The exact list ------------------------------------------------------------------------

CSSSweepLinePassedWaitingList::~CSSSweepLinePassedWaitingList()
{
    for (SweepLayer& layer : layers)
        drain(layer);
}

void CSSSweepLinePassedWaitingList::setProperty(const char* key, const void* value)
{
    // Forwarding comes before the key is handled, so an order created below by STATE_ORDER sees
    // only the keys set after it.
    if (prototype != nullptr)
        prototype->setProperty(key, value);
    for (SweepLayer& layer : layers)
        layer.order->setProperty(key, value);

    if (key == pipeline::key::SYSTEM) {
        // The measures are copied here, so ones added to the System later are not seen. Their
        // number fixes the length of every progress value, and values of different lengths must
        // not be compared; `clear` builds the bottom layer with the new length.
        measures.clear();
        const auto* system = static_cast<const System*>(value);
        for (const auto& [guard, measure] : system->progressMeasures)
            measures.push_back(guard == nullptr ? measure : std::make_shared<ProgressExpression>(guard, measure));
    } else if (key == pipeline::key::COLOR_STATE_SET) {
        store = static_cast<CSS*>(const_cast<void*>(value))->shared_from_this();
    } else if (key == pipeline::key::STATE_ORDER) {
        prototype = makeStateOrder<key_t*>(*static_cast<const int*>(value));
    } else if (key == pipeline::key::STATISTICS) {
        publish(static_cast<StatisticsCollector*>(const_cast<void*>(value)),
                {{1, "Passed/Waiting set", "Size", "states"}, {2, "Passed/Waiting set", "Load", "states"}});
    } else if (key == pipeline::key::MINCOST) {
        // `clear`, and so `init`, puts back `noCost`: a bound set before `init` does not outlast
        // it.
        bestCost = *static_cast<const std::int32_t*>(value);
    } else if (key == pipeline::key::PRUNING) {
        pruning = pipeline::toStateFunction(value);
    }
}

void CSSSweepLinePassedWaitingList::init()
{
    clear();
    // After `clear` just the bottom layer exists, with an order not yet initialised; `findLayer`
    // initialises the orders of layers added later.
    for (SweepLayer& layer : layers)
        layer.order->init();
}

void CSSSweepLinePassedWaitingList::done()
{
    clear();
    for (SweepLayer& layer : layers)
        layer.order->done();
}

ProgressValue CSSSweepLinePassedWaitingList::valueOf(SymbolicState& state)
{
    ProgressValue value;
    value.components.reserve(measures.size());
    SymbolicEvalContext context(&state);
    // Without measures the value is empty and equals the bottom value, so every state shares the
    // one layer.
    for (const auto& measure : measures)
        value.components.push_back(measure->evaluate(context));
    return value;
}

std::list<CSSSweepLinePassedWaitingList::SweepLayer>::iterator CSSSweepLinePassedWaitingList::findLayer(
    SymbolicState& state)
{
    const ProgressValue value = valueOf(state);
    auto from = layers.begin();
    auto to = sweep;
    // A value at or above the sweep is looked up from the sweep onwards, any other, incomparable
    // ones included, strictly before it. With the sweep on (2) and layers (-inf) (2), value 1
    // searches only (-inf), stops at the sweep and gets its layer right before it, where the
    // running sweep will not come again.
    if (sweep == layers.end() || value >= sweep->value) {
        from = sweep == layers.end() ? layers.begin() : sweep;
        to = layers.end();
    }
    auto layer = from;
    while (layer != to && !(layer->value >= value))
        ++layer;
    // The loop stops at the first layer that is >= the value; if that one is not equal, the new
    // layer goes in front of it, which keeps smaller values ahead of larger ones.
    if (layer != layers.end() && layer->value == value)
        return layer;

    SweepLayer fresh;
    fresh.value = value;
    fresh.persistent = store->newColor(sizeof(key_t));
    fresh.transient = store->newColor(sizeof(key_t));
    fresh.colors = {fresh.transient, fresh.persistent};
    fresh.order = prototype->clone();
    // Inserting into a std::list leaves `sweep` and references to other layers valid.
    auto created = layers.insert(layer, std::move(fresh));
    created->order->init();
    return created;
}

bool CSSSweepLinePassedWaitingList::isBehindSweep(const SweepLayer& layer) const
{
    // An incomparable layer counts as behind too. Once the sweep has run off the end nothing is
    // behind it, so new states are transient.
    return sweep != layers.end() && !(layer.value >= sweep->value);
}

bool CSSSweepLinePassedWaitingList::eliminateCovered(SweepLayer& layer, const CSS::lookup_t& key, bool widen,
                                                     bool& persistent)
{
    dbm::fed_t& fed = key.state->getFed();
    const std::int32_t rank = storage::rankOf(*key.state);
    for (CSS::iterator_t it = store->lookup(key, layer.colors); it.node != nullptr;) {
        CSS::node_t* node = it.node;
        store->lookupNext(it);  // before `node` may be erased
        // The result steers the loop: 2 means the state is covered and the put ends, 0 means
        // unrelated, and anything else lets the state replace the node.
        const int relation = store->relateAndEliminate(fed, rank, node);
        if (relation == 2)
            return false;
        if (relation == 0 && !widen)
            continue;
        // The replacement inherits persistence. Otherwise a transient state could displace a
        // persistent node and then vanish with its layer, and the sweep would explore those states
        // again.
        persistent = persistent || node->color() == layer.persistent;
        // A covered node adds nothing to the hull; only an unrelated one has to be merged before
        // it is erased.
        if (relation == 0)
            store->hullWith(fed, CSS::referenceOf(node));
        store->setColor(node, 0);
    }
    return true;
}

bool CSSSweepLinePassedWaitingList::put(Successor* successor)
{
    // The state is the list's until it is passed on (see CSSPassedWaitingList::put).
    pipeline::StateGuard owned(successor->state);
    SymbolicState* state = owned.get();
    CSS& css = storage::requireStore(store);
    // On each early return the guard still owns the state and disposes of it.
    if (storage::isPruned(pruning, bestCost, state) || state->getFed().isEmpty())
        return false;
    SweepLayer& layer = *findLayer(*state);
    bool persistent = isBehindSweep(layer);
    const CSS::lookup_t key = CSS::keyOf(*state);
    if (!eliminateCovered(layer, key, false, persistent))
        return false;
    const int color = persistent ? layer.persistent : layer.transient;
    dbm::fed_t& fed = state->getFed();
    fed.makeUnique();
    for (const dbm::zone_t& z : fed)
        storage::queueListNode(*layer.order, css, key, z, color);
    if (next != nullptr) {
        // Ownership passes to `next` here; without the release the guard would also dispose of the
        // state.
        owned.release();
        next->put(successor);
    }
    return true;
}

void CSSSweepLinePassedWaitingList::drain(SweepLayer& layer) noexcept
{
    key_t* entry = nullptr;
    while (layer.order->pop(entry))
        letGo(entry);
    // Popping reaches only the nodes still queued. Explored ones have no entry left and are erased
    // through their colors.
    store->recolor(layer.colors, 0);
}

bool CSSSweepLinePassedWaitingList::sweepLayers(SymbolicStateReference** out)
{
    while (sweep != layers.end()) {
        while (sweep->order->pop(current)) {
            // A node erased by a covering state while it waited keeps its queue entry. Its color
            // is 0 by now, so the entry is skipped and the node given back.
            if (CSS::nodeOf(current)->color() != 0) {
                *out = this;
                return true;
            }
            store->giveBack(CSS::nodeOf(current), sizeof(key_t));
        }
        // Reached only when the layer's order is empty, so successors that fell into the same
        // layer have been explored before its transient nodes go.
        store->recolor({sweep->transient}, 0);
        // The first layer stays even when empty, as the place where the next sweep starts. Others
        // stay only while they hold persistent nodes, which later puts must still be compared
        // with.
        if (sweep == layers.begin() || store->colorCount(sweep->persistent) != 0) {
            ++sweep;
        } else {
            drain(*sweep);
            sweep = layers.erase(sweep);
        }
    }
    return false;
}

bool CSSSweepLinePassedWaitingList::get(SymbolicStateReference** out)
{
    storage::requireStore(store);
    // First finish the running sweep, then start one more from the first layer for states queued
    // behind it. If both find nothing, no entry is waiting anywhere and `sweep` is left at the
    // end.
    if (sweepLayers(out))
        return true;
    sweep = layers.begin();
    return sweepLayers(out);
}

void CSSSweepLinePassedWaitingList::read(SymbolicState& state)
{
    storage::readListNode(*store, current, state);
}

void CSSSweepLinePassedWaitingList::release(bool discard)
{
    CSS::node_t* node = CSS::nodeOf(current);
    // A persistent node keeps its color even when a discard is asked for. Call this once per
    // successful `get` and before the next one, which overwrites `current`.
    if (discard && sweep != layers.end() && node->color() == sweep->transient)
        store->setColor(node, 0);
    letGo(current);
}

std::size_t CSSSweepLinePassedWaitingList::size() const
{
    std::size_t waiting = 0;
    for (const SweepLayer& layer : layers)
        waiting += layer.order->size();
    return waiting;
}

std::int32_t CSSSweepLinePassedWaitingList::getStatistic(std::int32_t id)
{
    switch (id) {
    case 1: {
        std::int32_t stored = 0;
        for (const SweepLayer& layer : layers)
            stored += store->colorCount(layer.transient) + store->colorCount(layer.persistent);
        return stored;
    }
    case 2: return static_cast<std::int32_t>(size());
    default: throw Bug("Unknown statistics ID");
    }
}

void CSSSweepLinePassedWaitingList::clear()
{
    // Both checks come before any change, so a Bug leaves the list as it was.
    CSS& css = storage::requireStore(store);
    if (prototype == nullptr)
        throw Bug("Passed/waiting list used without a waiting order");
    for (SweepLayer& layer : layers)
        drain(layer);
    layers.clear();
    SweepLayer bottom;
    bottom.value = ProgressValue::bottom(measures.size());
    bottom.persistent = css.newColor(sizeof(key_t));
    bottom.transient = css.newColor(sizeof(key_t));
    bottom.colors = {bottom.transient, bottom.persistent};
    bottom.order = prototype->clone();
    layers.push_back(std::move(bottom));
    bestCost = storage::noCost;
    // Clearing the layers invalidated the old iterator, so the sweep has to be set anew.
    sweep = layers.begin();
}

// --- Convex hull ---------------------------------------------------------------------------

bool CHSweepLinePassedWaitingList::put(Successor* successor)
{
    pipeline::StateGuard owned(successor->state);
    SymbolicState* state = owned.get();
    CSS& css = storage::requireStore(store);
    if (storage::isPruned(pruning, bestCost, state) || state->getFed().isEmpty())
        return false;
    dbm::fed_t& fed = state->getFed();
    // The hull is taken first, so the comparison below works with the zone that would be stored.
    fed.convexHull();
    SweepLayer& layer = *findLayer(*state);
    bool persistent = isBehindSweep(layer);
    const CSS::lookup_t key = CSS::keyOf(*state);
    // With `widen` the federation grows as nodes are merged: [5,9] meeting a stored [0,1] becomes
    // [0,9], and the old node is erased.
    if (!eliminateCovered(layer, key, true, persistent))
        return false;
    const int color = persistent ? layer.persistent : layer.transient;
    key_t* reference = storage::storeListNode(css, key, fed.front(), color);
    // If the push fails, the node just stored is taken out again, since without a queue entry it
    // would never be explored yet would cover later states.
    try {
        layer.order->push(state, reference);
    } catch (...) {
        storage::unstoreListNode(css, reference);
        throw;
    }
    if (next != nullptr) {
        owned.release();
        next->put(successor);
    }
    return true;
}
