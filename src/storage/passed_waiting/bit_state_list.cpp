/*
 * Stores each waiting zone as a node of the hashed store and queues an element that points to it,
 * while an explored zone leaves just one bit in a table. put stores, queues and passes the state
 * on; get pops elements until one is still worth exploring and keeps it in current. read and
 * release both work on current, so they belong after a successful get. The table comes from init,
 * which has to run before the first get.
 */
#include "storage/passed_waiting/bit_state_list.h"

#include "base/exceptions.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/stage_support.h"
#include "storage/hashing.h"

#include <algorithm>

CSSBitStateHashingPassedWaitingList::~CSSBitStateHashingPassedWaitingList()
{
    // An exception that left the destructor would end the program.
    try {
        clear();
    } catch (...) {
        // Clearing gives nodes back and pops orders; nothing in it is expected to fail.
    }
}

void CSSBitStateHashingPassedWaitingList::setProperty(const char* key, const void* value)
{
    CompoundPassedWaitingList::setProperty(key, value);
    if (key == pipeline::key::COLOR_STATE_SET) {
        // Queued elements point to nodes of the old store, so they are let go before the store is
        // replaced.
        if (store != nullptr && order != nullptr)
            clear();
        store = static_cast<CSS*>(const_cast<void*>(value))->shared_from_this();
        color = store->newColor();
        colors = {color};
    } else if (key == pipeline::key::STATE_ORDER) {
        // The old order still holds elements, and clear can pop them only while order points to
        // it.
        if (store != nullptr && order != nullptr)
            clear();
        order = children.add(makeStateOrder<Element>(*static_cast<const int*>(value)).release());
    } else if (key == pipeline::key::PASSEDSIZE) {
        const auto requested = *static_cast<const std::uint32_t*>(value);
        if (requested != n) {
            // The old table has the wrong length for the new n; until init allocates another, get
            // throws Bug.
            table.reset();
            n = std::clamp(requested, smallestExponent, largestExponent);
        }
    } else if (key == pipeline::key::STATISTICS) {
        publish(static_cast<StatisticsCollector*>(const_cast<void*>(value)),
                {{1, "Passed/Waiting set", "Load", "states"}});
    } else if (key == pipeline::key::MINCOST) {
        bestCost = *static_cast<const std::int32_t*>(value);
    } else if (key == pipeline::key::PRUNING) {
        pruning = pipeline::toStateFunction(value);
    }
}

void CSSBitStateHashingPassedWaitingList::init()
{
    CompoundPassedWaitingList::init();
    // The table has 2^n bits in words of 32, hence 2^(n-5) words: the default n of 27 gives
    // 4,194,304 words.
    if (table == nullptr)
        table = base::makeZeroedWords(std::size_t{1} << (n - 5));
}

std::uint32_t CSSBitStateHashingPassedWaitingList::bitIndex(const SymbolicState& state, const dbm::zone_t& z) const
{
    return storage::bitStateIndex(state, z, n);
}

bool CSSBitStateHashingPassedWaitingList::put(Successor* successor)
{
    // The state is the list's until it is passed on (see CSSPassedWaitingList::put).
    pipeline::StateGuard owned(successor->state);
    SymbolicState* state = owned.get();
    CSS& css = storage::requireStore(store);
    StateOrder<Element>& waitingOrder = storage::requireOrder(order);
    const CSS::lookup_t key = CSS::keyOf(*state);
    if (storage::dropsState(css, key, colors, pruning, bestCost))
        return false;
    dbm::fed_t& fed = state->getFed();
    for (const dbm::zone_t& z : fed) {
        Element element{bitIndex(*state, z), state->getMark(), nullptr, state->getTraceIndex()};
        css.insertNode(key, z, color, element.reference);
        try {
            storage::pushWithZone(waitingOrder, *state, z, element);
        } catch (...) {
            // This node has no element in the order through which it could come up, so it loses
            // its color and is let go before the exception goes on. Zones queued earlier in the
            // loop stay.
            if (element.reference != nullptr) {
                store->setColor(CSS::nodeOf(element.reference), 0);
                letGo(element);
            }
            throw;
        }
    }
    // With no zone left nothing was queued, and the guard still owns the state.
    if (fed.isEmpty())
        return false;
    if (next != nullptr) {
        // The guard gives up the state first, because the next stage takes it over and it must not
        // go back to the pool twice.
        owned.release();
        next->put(successor);
    }
    return true;
}

bool CSSBitStateHashingPassedWaitingList::get(SymbolicStateReference** out)
{
    storage::requireStore(store);
    StateOrder<Element>& waitingOrder = storage::requireOrder(order);
    if (table == nullptr)
        throw Bug("Bit-state passed/waiting list used before init");
    for (;;) {
        if (!waitingOrder.pop(current))
            return false;
        // A node that lost the list's color was erased after it was queued, for example by a
        // larger zone. A set bit means that an equal state, or one with the same index, was
        // explored.
        if (CSS::nodeOf(current.reference)->color() == color && !isBitSet(current.bit))
            break;
        letGo(current);
    }
    *out = this;
    return true;
}

void CSSBitStateHashingPassedWaitingList::read(SymbolicState& state)
{
    store->restore(current.reference, state);
    state.setMark(current.keep);
    state.setTraceIndex(current.trace);
}

void CSSBitStateHashingPassedWaitingList::release(bool discard)
{
    // Bit 70, for example, is bit 6 of word 2. A discarded state sets no bit, so an equal one can
    // be explored later.
    if (!discard)
        table[current.bit / 32] |= std::uint32_t{1} << (current.bit % 32);
    // Explored or discarded, the node leaves the store; only the bit can outlast it.
    CSS::node_t* node = CSS::nodeOf(current.reference);
    store->setColor(node, 0);
    store->giveBack(node, 0);
}

std::size_t CSSBitStateHashingPassedWaitingList::size() const
{
    return store == nullptr ? 0 : static_cast<std::size_t>(store->colorCount(color));
}

std::int32_t CSSBitStateHashingPassedWaitingList::getStatistic(std::int32_t id)
{
    if (id != 1)
        throw Bug("Unknown statistics ID");
    return store->colorCount(color);
}

void CSSBitStateHashingPassedWaitingList::clear()
{
    if (store != nullptr) {
        if (order != nullptr) {
            Element element;
            while (order->pop(element))
                letGo(element);
        }
        store->recolor(colors, 0);
    }
    // Fresh zero pages rather than writing zeros over the old ones: a table of 2^32 bits is
    // half a gigabyte, of which a search has touched only what it marked.
    if (table != nullptr) {
        // The old table is freed before the new one is allocated, so the two do not take up memory
        // together.
        table.reset();
        table = base::makeZeroedWords(std::size_t{1} << (n - 5));
    }
    bestCost = storage::noCost;
}
