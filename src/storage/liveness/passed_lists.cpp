/*
 * Decides for a depth-first search which successors still need exploring: add records a finished
 * state, and put compares a successor with what was recorded. A dropped successor has its state
 * released and put answers false; otherwise the state moves on to the next stage. A state given to
 * add stays with the caller. The two lists on the shared store find their nodes by a color of
 * their own, while the bit-state list owns its table and allocates it on first use.
 */
#include "storage/liveness/passed_lists.h"

#include "base/exceptions.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "storage/hashing.h"
#include "storage/state_store/pooled_states.h"

#include <algorithm>

namespace storage {

namespace {

// A stored node no one outside the table holds.
void unpinStored(CSS& store, CSS::node_t* node) { store.letGo(node, 0); }

}  // namespace

// --- CSSPassedList ---------------------------------------------------------------------------

CSSPassedList::~CSSPassedList() { clear(); }

CSS& CSSPassedList::requireStore() const
{
    if (store == nullptr)
        throw Bug("Passed list used without a state store");
    return *store;
}

void CSSPassedList::setProperty(const char* key, const void* value)
{
    if (key != pipeline::key::COLOR_STATE_SET)
        return;
    // The old nodes must be given up while store and ownColors still name them; after the
    // assignments below this list could no longer reach them.
    clear();
    store = static_cast<CSS*>(const_cast<void*>(value))->shared_from_this();
    ownColor = store->newColor();
    ownColors = {ownColor};
}

bool CSSPassedList::put(Successor* successor)
{
    SymbolicState* state = successor->state;
    CSS& css = requireStore();
    const CSS::ColorSet none;
    // The empty set stands where add passes ownColors, so a query erases no finished node. A state
    // without zones is dropped as well.
    if (css.isCovered(CSS::keyOf(*state), state->getFed(), none, ownColors, ownColors) || state->getFed().isEmpty()) {
        System::releaseSymbolicState(state);
        return false;
    }
    // The answer says only that the successor was not covered; what the next stage returns is
    // ignored.
    if (next != nullptr)
        next->put(successor);
    return true;
}

void CSSPassedList::clear()
{
    // Recoloring to 0 hides the nodes from lookups by ownColors and leaves other lists' nodes
    // alone. The store is still null when this runs from the first setProperty or from the
    // destructor of an unused list.
    if (store != nullptr)
        store->recolor(ownColors, 0);
}

void CSSPassedList::add(SymbolicState* state)
{
    CSS& css = requireStore();
    const CSS::lookup_t key = CSS::keyOf(*state);
    // Works on a copy, because the cover test may strip zones and the caller's state must stay
    // whole.
    dbm::fed_t zones = state->getFed();
    if (css.isCovered(key, zones, ownColors, ownColors, ownColors))
        return;
    for (const dbm::zone_t& z : zones) {
        if (z.isEmpty())
            continue;
        unpinStored(css, css.insert(key, z, ownColor, css.allocateNode(ownColor)));
    }
}

// --- CHPassedList ----------------------------------------------------------------------------

bool CHPassedList::put(Successor* successor)
{
    SymbolicState* state = successor->state;
    CSS& css = requireStore();
    // A reference, not a copy: widening it below changes the state that the next stage receives.
    dbm::fed_t& zones = state->getFed();
    if (CSS::node_t* node = css.lookup(CSS::keyOf(*state), ownColors).node) {
        switch (css.relateAndEliminate(zones, rankOf(*state), node)) {
        case 0:
            css.hullWith(zones, CSS::referenceOf(node));
            break;
        case 2:
            System::releaseSymbolicState(state);
            return false;
        default:
            break;
        }
    }
    if (next != nullptr)
        next->put(successor);
    return true;
}

void CHPassedList::add(SymbolicState* state)
{
    CSS& css = requireStore();
    const CSS::lookup_t key = CSS::keyOf(*state);
    dbm::fed_t hull = state->getFed();
    hull.convexHull();
    // Also guards hull.front() below, which needs at least one zone.
    if (hull.isEmpty())
        return;
    if (CSS::node_t* node = css.lookup(key, ownColors).node) {
        switch (css.relateAndEliminate(hull, rankOf(*state), node)) {
        // Unrelated zones merge: with [0,1] stored and [2,3] added, the hull becomes [0,3]. The
        // old node is read first and only then loses its color, so one colored node remains for
        // this discrete state.
        case 0:
            css.hullWith(hull, CSS::referenceOf(node));
            css.setColor(node, 0);
            break;
        // The stored zone already includes the new hull, so the node stays as it is.
        case 2:
            return;
        default:
            css.setColor(node, 0);
            break;
        }
    }
    // Stays null if insertNode hands back no node, and then there is nothing to let go.
    void* reference = nullptr;
    css.insertNode(key, hull.front(), ownColor, reference);
    if (reference != nullptr)
        unpinStored(css, CSS::nodeOf(reference));
}

// --- BitStatePassedList ----------------------------------------------------------------------

void BitStatePassedList::setProperty(const char* key, const void* value)
{
    if (key != pipeline::key::PASSEDSIZE || value == nullptr)
        return;
    // The floor of 5 keeps bits - 5 from wrapping where the table is sized: a request for 3
    // becomes 5, a table of one word.
    const std::uint32_t wanted = std::max(*static_cast<const std::uint32_t*>(value), smallestExponent);
    if (wanted == bits)
        return;
    // An index computed with another exponent names another bit, so the old bits are worthless
    // after a change of size.
    table.reset();
    bits = std::min<std::uint32_t>(wanted, 32);
}

void BitStatePassedList::init()
{
    if (table == nullptr)
        table = base::makeZeroedWords(std::size_t{1} << (bits - 5));
}

std::uint32_t BitStatePassedList::bitIndex(const SymbolicState& state, const dbm::zone_t& z) const
{
    return bitStateIndex(state, z, bits);
}

bool BitStatePassedList::put(Successor* successor)
{
    SymbolicState* state = successor->state;
    if (table == nullptr)
        init();
    // Collects the zones whose bit is clear; it stays empty both when every zone was seen and when
    // the state has none.
    dbm::fed_t unseen(state->getFed().dimension());
    for (const dbm::zone_t& z : state->getFed()) {
        if (isSet(bitIndex(*state, z)))
            continue;
        dbm::fed_t single(z);
        unseen.appendAll(single);
    }
    if (unseen.isEmpty()) {
        System::releaseSymbolicState(state);
        return false;
    }
    state->setFed(unseen);
    if (next != nullptr)
        next->put(successor);
    return true;
}

void BitStatePassedList::clear()
{
    if (table != nullptr)
        std::fill_n(table.get(), std::size_t{1} << (bits - 5), 0U);
}

void BitStatePassedList::add(SymbolicState* state)
{
    if (table == nullptr)
        init();
    for (const dbm::zone_t& z : state->getFed()) {
        const std::uint32_t bit = bitIndex(*state, z);
        // The upper bits pick the 32-bit word and the low five the bit in it: index 37 is bit 5 of
        // word 1.
        table[bit >> 5] |= 1U << (bit & 31);
    }
}

}  // namespace storage
