/*
 * Keeps waiting and explored zones as nodes of one hashed store, told apart by two colors; color 0
 * takes a node out of the list. put stores and queues the zones that are left of a state and
 * passes the state on. get pops entries until one is still waiting, and read and release then work
 * on that entry through current. Erasing a node just changes its color, so its entry stays in the
 * order until get or clear pops it. The convex hull list uses the same store, colors and order but
 * merges a new state with the node found for its key.
 */
#include "storage/passed_waiting/css_passed_waiting_list.h"

#include "base/exceptions.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/stage_support.h"
#include "storage/state_store/pooled_states.h"

using storage::requireOrder;
using storage::requireStore;

CSSPassedWaitingList::~CSSPassedWaitingList()
{
    // An exception that left the destructor would end the program.
    try {
        clear();
    } catch (...) {
        // Clearing gives nodes back and pops orders; nothing in it is expected to fail.
    }
}

void CSSPassedWaitingList::setProperty(const char* key, const void* value)
{
    if (key == pipeline::key::COLOR_STATE_SET) {
        // The order's entries point into nodes of the old store, so they are let go while that
        // store is still held.
        if (store != nullptr && order != nullptr)
            clear();
        store = static_cast<CSS*>(const_cast<void*>(value))->shared_from_this();
        // Both colors ask for the same size, since release turns a waiting node into a passed one
        // in place.
        passed = store->newColor(sizeof(key_t));
        waiting = store->newColor(sizeof(key_t));
        colors = {passed, waiting};
    } else if (key == pipeline::key::STATE_ORDER) {
        if (store != nullptr && order != nullptr)
            clear();
        order = children.add(makeStateOrder<key_t*>(*static_cast<const int*>(value)).release());
    } else if (key == pipeline::key::MINCOST) {
        bestCost = *static_cast<const std::int32_t*>(value);
        // Each finite best cost starts the countdown again. Starting from 2, two calls of get
        // would leave 1 and then 0, and the third would prune and leave -1.
        if (bestCost <= storage::noCost - 1)
            countdown = pruningInterval;
    } else if (key == pipeline::key::PRUNING) {
        pruning = pipeline::toStateFunction(value);
    } else if (key == pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == pipeline::key::STATISTICS) {
        publish(static_cast<StatisticsCollector*>(const_cast<void*>(value)),
                {{1, "Passed/Waiting set", "Size", "states"}, {2, "Passed/Waiting set", "Load", "states"}});
    }
    CompoundPassedWaitingList::setProperty(key, value);
}

bool CSSPassedWaitingList::put(Successor* successor)
{
    // The state is the list's until it is passed on, and goes back to its pool on every other
    // way out: a stop heard inside a zone operation (a copy, a minimal graph) included.
    pipeline::StateGuard owned(successor->state);
    SymbolicState& state = *owned.get();
    CSS& css = requireStore(store);
    StateOrder<key_t*>& waitingOrder = requireOrder(order);
    const CSS::lookup_t key = CSS::keyOf(state);
    if (storage::dropsState(css, key, colors, pruning, bestCost))
        return false;
    dbm::fed_t& fed = state.getFed();
    for (const dbm::zone_t& z : fed)
        storage::queueListNode(waitingOrder, css, key, z, waiting);
    // Nothing was queued, so the state is not passed on and the guard gives it back.
    if (fed.isEmpty())
        return false;
    passOn(owned, successor);
    return true;
}

bool CSSPassedWaitingList::get(SymbolicStateReference** out)
{
    requireStore(store);
    StateOrder<key_t*>& waitingOrder = requireOrder(order);
    // The countdown stops at -1, so that it fires exactly once per finite best cost.
    if (countdown >= 0 && countdown-- == 0)
        prune();
    for (;;) {
        if (!waitingOrder.pop(current))
            return false;
        // A node erased or recolored since it was queued is no longer waiting; its entry is let go
        // and the search for a live one goes on.
        if (CSS::nodeOf(current)->color() == waiting)
            break;
        letGo(current);
    }
    *out = this;
    return true;
}

void CSSPassedWaitingList::passOn(pipeline::StateGuard& owned, Successor* successor)
{
    if (next == nullptr)
        return;  // nobody to take the state: it goes back to its pool
    // The next stage takes over the state, so the guard must give it up before the call.
    owned.release();
    next->put(successor);
}

void CSSPassedWaitingList::prune()
{
    // Without a pruning function or a finite best cost there is nothing to compare.
    if (pruning == nullptr || bestCost > storage::noCost - 1)
        return;
    if (system == nullptr)
        throw Bug("Passed/waiting list pruned without a system");
    // One state serves for all nodes: each restore overwrites it.
    SymbolicState* temporary = storage::newPooledState(*system);
    const CSS::ColorSet everyColor;
    try {
        for (CSS::iterator_t it = store->enumerate(everyColor); it.node != nullptr;) {
            CSS::node_t* node = it.node;
            store->enumerateNext(it);  // before `node` may be erased
            store->restore(CSS::referenceOf(node), *temporary);
            // A cost equal to the best goes too: with a best cost of 10, a node at 10 is erased
            // and one at 9 stays. Order entries of erased nodes are skipped later by get.
            if (pruning(temporary) >= bestCost)
                store->setColor(node, 0);
        }
    } catch (...) {
        System::releaseSymbolicState(temporary);
        throw;
    }
    System::releaseSymbolicState(temporary);
}

void CSSPassedWaitingList::read(SymbolicState& state)
{
    storage::readListNode(*store, current, state);
}

void CSSPassedWaitingList::release(bool discard)
{
    CSS::node_t* node = CSS::nodeOf(current);
    if (discard) {
        store->setColor(node, 0);
    } else {
        store->releaseMeta(current);
        // An explored node stays in the store, where it still counts as stored and is still
        // compared with new states.
        store->setColor(node, passed);
    }
    // The entry has already left the order, so its hold on the node ends here, once the node has
    // its final color.
    letGo(current);
}

std::size_t CSSPassedWaitingList::size() const
{
    return store == nullptr ? 0 : static_cast<std::size_t>(store->colorCount(waiting));
}

std::int32_t CSSPassedWaitingList::getStatistic(std::int32_t id)
{
    // With 5 passed and 3 waiting nodes, entry 1 answers 8 and entry 2 answers 3.
    switch (id) {
    case 1: return static_cast<std::int32_t>(storedCount());
    case 2: return static_cast<std::int32_t>(size());
    default: throw Bug("Unknown statistics ID");
    }
}

std::int64_t CSSPassedWaitingList::storedCount()
{
    return store == nullptr ? 0 : store->colorCount(passed) + store->colorCount(waiting);
}

void CSSPassedWaitingList::clear()
{
    if (store != nullptr) {
        // Entries are let go before the recoloring, because they point into the store's nodes.
        // Nodes without an entry, such as the passed ones, are reached by the recoloring alone.
        if (order != nullptr) {
            key_t* entry = nullptr;
            while (order->pop(entry))
                letGo(entry);
        }
        store->recolor(colors, 0);
    }
    // A pending prune is called off together with the best cost it was meant for.
    countdown = -1;
    bestCost = storage::noCost;
}

std::unique_ptr<pipeline::Source<SymbolicStateReference*>> CSSPassedWaitingList::enumerate()
{
    return std::make_unique<Enum>(&requireStore(store), colors, waiting);
}

CSSPassedWaitingList::Enum::Enum(CSS* store, const CSS::ColorSet& colors, int waitingColor)
    : store(store), colors(colors), waitingColor(waitingColor)
{
    // The plain name would mean the constructor's parameter; the enumeration is to run over the
    // member.
    position = store->enumerate(this->colors);
}

bool CSSPassedWaitingList::Enum::waiting() const
{
    // Before the first get there is no current node, and the answer is false.
    return current != nullptr && CSS::nodeOf(current)->color() == waitingColor;
}

bool CSSPassedWaitingList::Enum::get(SymbolicStateReference** out)
{
    if (position.node == nullptr)
        return false;
    current = static_cast<key_t*>(CSS::referenceOf(position.node));
    // The position moves on at once, while current keeps the node that read and waiting refer to.
    store->enumerateNext(position);
    *out = this;
    return true;
}

void CSSPassedWaitingList::Enum::read(SymbolicState& state)
{
    storage::readListNode(*store, current, state);
}

// --- Convex hull ---------------------------------------------------------------------------

bool CHPassedWaitingList::put(Successor* successor)
{
    pipeline::StateGuard owned(successor->state);
    SymbolicState* state = owned.get();
    CSS& css = requireStore(store);
    StateOrder<key_t*>& waitingOrder = requireOrder(order);
    const CSS::lookup_t key = CSS::keyOf(*state);
    dbm::fed_t& fed = state->getFed();
    // An empty federation has no zone to merge or to take with front below, so it leaves here.
    if (fed.isEmpty())
        return false;
    CSS::node_t* node = css.lookup(key, colors).node;
    // The federation becomes one zone: the intervals 0 to 1 and 3 to 4 of a clock become 0 to 4.
    fed.convexHull();
    if (node != nullptr) {
        // Answer 2 keeps the stored node and drops the new state. Answer 0 first widens the new
        // zone by the stored one, so that 4 to 6 against a stored 0 to 2 is kept as 0 to 6. For
        // other answers the new zone replaces the node as it is.
        switch (css.relateAndEliminate(fed, storage::rankOf(*state), node)) {
        case 2: return false;
        case 0:
            css.hullWith(fed, CSS::referenceOf(node));
            css.setColor(node, 0);
            break;
        default: css.setColor(node, 0); break;
        }
    }
    key_t* reference = storage::storeListNode(css, key, fed.front(), waiting);
    try {
        waitingOrder.push(state, reference);
    } catch (...) {
        // A node that could not be queued would count as waiting without ever coming up, so it is
        // taken out again.
        storage::unstoreListNode(css, reference);
        throw;
    }
    passOn(owned, successor);
    return true;
}

void CHPassedWaitingList::forget(SymbolicState* state)
{
    CSS& css = requireStore(store);
    // Only the stored node is erased; the caller's state is neither changed nor released.
    CSS::node_t* node = css.lookup(CSS::keyOf(*state), colors).node;
    if (node != nullptr)
        css.setColor(node, 0);
}

void CHPassedWaitingList::reinsert(SymbolicState* state)
{
    CSS& css = requireStore(store);
    StateOrder<key_t*>& waitingOrder = requireOrder(order);
    const CSS::lookup_t key = CSS::keyOf(*state);
    CSS::node_t* node = css.lookup(key, colors).node;
    if (node == nullptr)
        return;
    // The color is read before it is cleared, so that the new nodes are passed or waiting just as
    // the old one was.
    const int color = node->color();
    css.setColor(node, 0);
    key_t* last = nullptr;
    for (const dbm::zone_t& z : state->getFed()) {
        // Just the last zone gets an order entry. Of three zones, the first two are unpinned as
        // the loop moves on, and the third is pushed below.
        if (last != nullptr)
            CSS::nodeOf(last)->unpin();  // stored, not queued
        last = storage::storeListNode(css, key, z, color);
    }
    // An empty federation leaves the old node erased and nothing in its place.
    if (last == nullptr)
        return;
    last->keep = 1;
    last->trace = state->getTraceIndex();
    waitingOrder.push(state, last);
}
