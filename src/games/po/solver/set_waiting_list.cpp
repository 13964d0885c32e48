/*
 * Holds pending work items in deques and decides the order in which they come out. The base class
 * does the storing and taking through four list pointers and two direction flags, while the
 * subclasses own the deques and choose where the pointers lead, so one put and get serve several
 * orders. Flags are consulted only when an item is put, so a property set later leaves the items
 * already waiting in their places.
 */
#include "games/po/solver/set_waiting_list.h"

#include "base/exceptions.h"
#include "games/properties.h"
#include "pipeline/properties.h"

#include <utility>

namespace molv {

// --- SetWaitingList -----------------------------------------------------------------------------

bool SetWaitingList::setStatisticsProperty(const char* key, const void* value)
{
    if (key != pipeline::key::STATISTICS)
        return false;
    // Properties arrive as const pointers, so the cast restores the mutable collector that is
    // published to. The id 2 given here is the one getStatistic answers to.
    publish(const_cast<StatisticsCollector*>(static_cast<const StatisticsCollector*>(value)),
            {{2, "POWaiting set", "Load", "sets"}});
    return true;
}

// The value is read as a single byte. 0 makes both directions queues, 1 makes both stacks, and 2
// gives a forward queue with a backward stack.
void SetWaitingList::setProperty(const char* key, const void* value)
{
    if (setStatisticsProperty(key, value))
        return;
    // The search orders: 0 breadth first, 1 depth first; other values keep each direction's
    // default.
    if (key == key::MOLVFORWARDSEARCH)
        forwardQueue = *static_cast<const std::uint8_t*>(value) != 1;
    else if (key == key::MOLVBACKWARDSEARCH)
        backwardQueue = *static_cast<const std::uint8_t*>(value) == 0;
}

// With one shared list, a forward queue and a backward stack, putting F1, F2, B1, B2 leaves F2,
// F1, B1, B2 from front to back, so they are served as B2, B1, F1, F2.
bool SetWaitingList::put(waitingkey_t* key)
{
    const bool forward = key->isForward();
    List& list = forward ? *forwardTarget : *backwardTarget;
    if (forward ? forwardQueue : backwardQueue)
        list.push_front(*key);
    else
        list.push_back(*key);
    ++count;
    return true;
}

bool SetWaitingList::take(List& source, waitingkey_t* out)
{
    *out = std::move(source.back());
    source.pop_back();
    --count;
    return true;
}

// The preferred list is tested afresh on each call, so an item put there overtakes whatever waits
// in the second list.
bool SetWaitingList::get(waitingkey_t* out)
{
    if (!firstSource->empty())
        return take(*firstSource, out);
    if (!secondSource->empty())
        return take(*secondSource, out);
    return false;
}

std::int32_t SetWaitingList::getStatistic(std::int32_t id)
{
    if (id == 2)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(count));
    throw Bug("Unknown statistics ID");
}

// --- The configurations -----------------------------------------------------------------------

SingleSetWaitingList::SingleSetWaitingList(bool automatic) : automatic(automatic)
{
    // put and get dereference these pointers unchecked, so each constructor has to set them.
    // Aliasing all four to one deque lets the directions interleave.
    forwardTarget = backwardTarget = firstSource = secondSource = &items;
}

void SingleSetWaitingList::setProperty(const char* key, const void* value)
{
    if (setStatisticsProperty(key, value))
        return;
    // Each mode ignores the other's search keys.
    if (!automatic) {
        SetWaitingList::setProperty(key, value);
    } else if (key == key::MOLVDEFAULTSEARCH) {
        // Reachability (0): backward items stack up behind the forward queue and are served
        // first, newest first; safety (1): the whole list is one queue.
        forwardQueue = true;
        backwardQueue = *static_cast<const std::int32_t*>(value) == 1;
    }
}

DoubleSetWaitingList::DoubleSetWaitingList(bool forwardFirst)
{
    forwardTarget = &forwardItems;
    backwardTarget = &backwardItems;
    firstSource = forwardFirst ? &forwardItems : &backwardItems;
    secondSource = forwardFirst ? &backwardItems : &forwardItems;
}

// get swaps before it serves, so starting with the backward list as first source makes the forward
// list go first. With F1, F2 and B1 waiting in queue order, the calls return F1, B1, F2.
AlternateSetWaitingList::AlternateSetWaitingList() : DoubleSetWaitingList(false) {}

bool AlternateSetWaitingList::get(waitingkey_t* out)
{
    // While both lists hold items they take turns; otherwise the one that holds any serves,
    // and the other is still preferred at the next call.
    if (!secondSource->empty()) {
        std::swap(firstSource, secondSource);
        return take(*firstSource, out);
    }
    // No swap happens here, which keeps the empty list preferred once it receives an item.
    if (!firstSource->empty())
        return take(*firstSource, out);
    return false;
}

// --- Factories ----------------------------------------------------------------------------------

pipeline::Connectable* makeAutomaticSetWaitingList(ComponentRegistry&) { return new SingleSetWaitingList(true); }
pipeline::Connectable* makeMixedSetWaitingList(ComponentRegistry&) { return new SingleSetWaitingList(false); }
pipeline::Connectable* makeForwardFirstSetWaitingList(ComponentRegistry&) { return new DoubleSetWaitingList(true); }
pipeline::Connectable* makeBackwardFirstSetWaitingList(ComponentRegistry&) { return new DoubleSetWaitingList(false); }
pipeline::Connectable* makeAlternateSetWaitingList(ComponentRegistry&) { return new AlternateSetWaitingList(); }

SetWaitingListFactory setWaitingListFactory(std::int32_t priorityOrder) noexcept
{
    switch (priorityOrder) {
    case 0:
        return makeAutomaticSetWaitingList;
    case 1:
        return makeMixedSetWaitingList;
    case 2:
        return makeForwardFirstSetWaitingList;
    case 3:
        return makeBackwardFirstSetWaitingList;
    case 4:
        return makeAlternateSetWaitingList;
    default:
        return nullptr;
    }
}

}  // namespace molv
