/*
 * Holds the game solver's pending work in two urgent lists, for items whose entry was marked when
 * put, and in a forward and a backward list that may be one and the same. The configurations
 * choose which lists the pointers name, and properties set the order within them. Items dropped
 * unserved give their work mark back through the state set, which must therefore be set before
 * anything is dropped; get releases no mark, so that duty passes to its caller.
 */
#include "games/waiting/waiting_list.h"

#include "base/exceptions.h"
#include "games/properties.h"
#include "games/state_set/state_set.h"
#include "pipeline/properties.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace molv {

namespace {

bool isStored(const waitingkey_t& key)
{
    return entryOf(key)->has(MolvStateSet::STORED);
}

}  // namespace

// --- GeneralWaitingList ----------------------------------------------------------------------------

bool GeneralWaitingList::setCommonProperty(const char* key, const void* value)
{
    if (key == key::MOLVSTATESET) {
        stateSet = const_cast<MolvStateSet*>(static_cast<const MolvStateSet*>(value));
        return true;
    }
    if (key == pipeline::key::STATISTICS) {
        publish(const_cast<StatisticsCollector*>(static_cast<const StatisticsCollector*>(value)),
                {{2, "Waiting set", "Load", "states"}});
        return true;
    }
    return false;
}

void GeneralWaitingList::setProperty(const char* key, const void* value)
{
    if (setCommonProperty(key, value))
        return;
    // Forward order is first in, first out unless the byte is 1, backward order only if it is 0: a
    // value of 2 gives first in, first out forward and last in, first out backward.
    if (key == key::MOLVFORWARDSEARCH)
        forwardFifo = *static_cast<const std::uint8_t*>(value) != 1;
    else if (key == key::MOLVBACKWARDSEARCH)
        backwardFifo = *static_cast<const std::uint8_t*>(value) == 0;
}

void GeneralWaitingList::releaseMark(const waitingkey_t& key)
{
    assert(stateSet != nullptr);
    if (key.isForward())
        stateSet->forwardDone(entryOf(key));
    else
        stateSet->backwardDone(entryOf(key));
}

template <typename Drop>
void GeneralWaitingList::removeIf(List& list, Drop drop)
{
    // One pass in list order: dropped items release their marks, kept ones close up.
    auto write = list.begin();
    for (auto read = list.begin(); read != list.end(); ++read) {
        if (drop(*read)) {
            // Release while the item is still in its slot, since a later kept item may be moved
            // over it.
            releaseMark(*read);
            --count;
        } else {
            // Moving an item onto itself could empty its data vector.
            if (write != read)
                *write = std::move(*read);
            ++write;
        }
    }
    list.erase(write, list.end());
}

void GeneralWaitingList::dropRemoved(List& list)
{
    removeIf(list, [](const waitingkey_t& key) { return !isStored(key); });
}

bool GeneralWaitingList::put(waitingkey_t* key)
{
    const bool forward = key->isForward();
    // The flag is read once, here: marking the entry later does not move an item already queued.
    const bool marked = entryOf(*key)->has(MolvStateSet::MARKED);
    List& list = forward ? (marked ? urgentForward : *forwardList) : (marked ? urgentBackward : *backwardList);
    // get serves from the back, so pushing to the front gives first in, first out.
    if (forward ? forwardFifo : backwardFifo)
        list.push_front(*key);
    else
        list.push_back(*key);
    ++count;

    // Items of entries that left the state set are taken out once they exceed a quarter of
    // the items held, so the scans cost a constant share of the puts that fill the lists.
    if (stateSet != nullptr && count / 4 < stateSet->detachedCount()) {
        // With one detached entry, 3 items held trigger the sweep (3 / 4 = 0, below 1) and 4 do
        // not (4 / 4 = 1).
        dropRemoved(urgentForward);
        dropRemoved(urgentBackward);
        dropRemoved(*forwardList);
        if (backwardList != forwardList)
            dropRemoved(*backwardList);
    }
    return true;
}

GeneralWaitingList::List* GeneralWaitingList::nextSource()
{
    // Urgent items go first in every configuration, forward before backward. With a single list
    // the last two pointers are equal, and the second look merely finds it empty again.
    for (List* list : {&urgentForward, &urgentBackward, firstList, secondList})
        if (!list->empty())
            return list;
    return nullptr;
}

bool GeneralWaitingList::get(waitingkey_t* out)
{
    List* source = nextSource();
    if (source == nullptr)
        return false;
    *out = std::move(source->back());
    source->pop_back();
    --count;
    // A backward item served last in, first out is processed at once rather than waiting
    // for its successors (back-propagation skips its deferral test).
    const bool depthFirst = source == &urgentBackward || (source == backwardList && !backwardFifo);
    // A shared list also holds forward items, so the direction is checked before the flags change.
    if (depthFirst && !out->isForward()) {
        MolvStateSet::entry_t* entry = entryOf(*out);
        entry->flags = (entry->flags & ~MolvStateSet::MARKED) | MolvStateSet::DEFERRED;
    }
    return true;
}

void GeneralWaitingList::purge()
{
    // In a shared list, forward items of stored entries survive; a separate backward list ends up
    // empty.
    removeIf(*backwardList, [](const waitingkey_t& key) { return !key.isForward() || !isStored(key); });
    removeIf(urgentBackward, [](const waitingkey_t&) { return true; });
}

void GeneralWaitingList::done()
{
    const auto all = [](const waitingkey_t&) { return true; };
    removeIf(urgentForward, all);
    removeIf(urgentBackward, all);
    removeIf(*forwardList, all);
    if (backwardList != forwardList)
        removeIf(*backwardList, all);
}

std::int32_t GeneralWaitingList::getStatistic(std::int32_t id)
{
    if (id == 2)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(size()));
    throw Bug("Unknown statistics ID");
}

// --- The configurations -----------------------------------------------------------------------------

SingleWaitingList::SingleWaitingList(bool automatic) : automatic(automatic)
{
    forwardList = backwardList = firstList = secondList = &main;
}

void SingleWaitingList::setProperty(const char* key, const void* value)
{
    if (setCommonProperty(key, value))
        return;
    // Automatic mode keeps forward work first in, first out and takes just the backward order from
    // this value, ignoring the separate forward and backward settings; the other mode ignores this
    // key and follows those.
    if (key == key::MOLVDEFAULTSEARCH) {
        if (automatic) {
            forwardFifo = true;
            backwardFifo = *static_cast<const std::int32_t*>(value) == 1;
        }
    } else if (!automatic) {
        GeneralWaitingList::setProperty(key, value);
    }
}

DoubleWaitingList::DoubleWaitingList(bool forwardFirst)
{
    forwardList = &forwardMain;
    backwardList = &backwardMain;
    firstList = forwardFirst ? &forwardMain : &backwardMain;
    secondList = forwardFirst ? &backwardMain : &forwardMain;
}

// The backward list starts as the first one, but get swaps before serving, so with both lists
// filled and nothing urgent the first item served is a forward one.
AlternateWaitingList::AlternateWaitingList() : DoubleWaitingList(false) {}

bool AlternateWaitingList::get(waitingkey_t* out)
{
    // While both lists hold items they take turns; otherwise the one that holds any serves.
    if (!secondList->empty())
        std::swap(firstList, secondList);
    return GeneralWaitingList::get(out);
}

std::unique_ptr<GeneralWaitingList> makeWaitingList(std::int32_t priorityOrder)
{
    switch (priorityOrder) {
    case 0:
        return std::make_unique<SingleWaitingList>(true);
    case 1:
        return std::make_unique<SingleWaitingList>(false);
    case 2:
        return std::make_unique<DoubleWaitingList>(true);
    case 3:
        return std::make_unique<DoubleWaitingList>(false);
    case 4:
        return std::make_unique<AlternateWaitingList>();
    default:
        throw Bug("Unknown priority order for the game waiting list");
    }
}

}  // namespace molv
