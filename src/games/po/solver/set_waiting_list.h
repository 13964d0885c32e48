#ifndef VASKEL_GAMES_PO_SOLVER_SET_WAITING_LIST_H
#define VASKEL_GAMES_PO_SOLVER_SET_WAITING_LIST_H

// The set waiting lists of the partial-observability solver: the one list of work items
// (molv::waitingkey_t) through which the solver decides in which order observation sets are
// explored (forward items, direction 1) and re-evaluated from their successors (backward
// items, any other direction). The set builder and back-propagation put items; the solver's
// run takes them one at a time. An item's `target` is a node of the set graph; the lists copy
// items and never look at their targets.
//
// Each direction has a queue flag: when set, items of that direction go to the front of their
// list, else to the back; every list is served from the back, so a set flag is first in,
// first out (breadth first) and a clear one last in, first out (depth first). Initially
// forward items queue up (1) and backward items stack (0).
//
// Five orders, chosen by the engine's "--priority-order" and registered under
// "PO-molv-waiting-list" (`setWaitingListFactory`):
//   0 automatic    SingleSetWaitingList(true): one list; "molv:MOLVDEFAULTSEARCH" (int: 1 for
//                  safety objectives) sets forward 1 and backward 1 for safety, else 0
//   1 mixed        SingleSetWaitingList(false): one list; "molv:MOLVFORWARDSEARCH" (byte:
//                  forward 0 for 1, else 1) and "molv:MOLVBACKWARDSEARCH" (byte: backward 1
//                  for 0, else 0) set the flags
//   2 forward first   DoubleSetWaitingList(true): the forward list is served while it holds
//                  items, then the backward list; the flags as for 1
//   3 backward first  DoubleSetWaitingList(false): the reverse
//   4 alternate    AlternateSetWaitingList: the two lists in turn, forward first, and the one
//                  that holds items when the other is empty
// "verifier:STATISTICS" publishes {2, "POWaiting set", "Load", "sets"}. Single-threaded.

#include "games/waiting/waiting_list.h"
#include "storage/statistics.h"

#include <cstddef>
#include <cstdint>
#include <deque>

class ComponentRegistry;

namespace pipeline {
class Connectable;
}

namespace molv {

inline constexpr char PO_MOLV_WAITING_LIST[] = "PO-molv-waiting-list";

class SetWaitingList : public WaitingList, public AbstractStatisticsProvider
{
public:
    // "verifier:STATISTICS" and the two search-order keys (see above); other keys are ignored.
    void setProperty(const char* key, const void* value) override;
    // Stores a copy of the item in its direction's list; always true.
    bool put(waitingkey_t* key) override;
    std::size_t size() const override { return count; }
    // The set lists keep every item.
    void purge() override {}
    // Moves the next item into *out; false (out unchanged) when every list is empty.
    bool get(waitingkey_t* out) override;
    // Id 2: size(); any other id throws Bug "Unknown statistics ID".
    std::int32_t getStatistic(std::int32_t id) override;

    bool forwardIsFifo() const noexcept { return forwardQueue; }
    bool backwardIsFifo() const noexcept { return backwardQueue; }

protected:
    using List = std::deque<waitingkey_t>;

    SetWaitingList() = default;

    // Handles "verifier:STATISTICS"; false for any other key.
    bool setStatisticsProperty(const char* key, const void* value);
    // Takes the back item of a non-empty list.
    bool take(List& source, waitingkey_t* out);

    std::uint64_t count = 0;
    bool forwardQueue = true;
    bool backwardQueue = false;
    // Set by the subclasses to their own lists.
    List* forwardTarget = nullptr;
    List* backwardTarget = nullptr;
    List* firstSource = nullptr;
    List* secondSource = nullptr;
};

class SingleSetWaitingList : public SetWaitingList
{
public:
    explicit SingleSetWaitingList(bool automatic);

    void setProperty(const char* key, const void* value) override;

    bool isAutomatic() const noexcept { return automatic; }

private:
    List items;
    bool automatic;
};

class DoubleSetWaitingList : public SetWaitingList
{
public:
    explicit DoubleSetWaitingList(bool forwardFirst);

protected:
    List forwardItems;
    List backwardItems;
};

class AlternateSetWaitingList : public DoubleSetWaitingList
{
public:
    AlternateSetWaitingList();

    bool get(waitingkey_t* out) override;
};

// The five factories, in "--priority-order" order; each makes a new list.
pipeline::Connectable* makeAutomaticSetWaitingList(ComponentRegistry& registry);
pipeline::Connectable* makeMixedSetWaitingList(ComponentRegistry& registry);
pipeline::Connectable* makeForwardFirstSetWaitingList(ComponentRegistry& registry);
pipeline::Connectable* makeBackwardFirstSetWaitingList(ComponentRegistry& registry);
pipeline::Connectable* makeAlternateSetWaitingList(ComponentRegistry& registry);

using SetWaitingListFactory = pipeline::Connectable* (*)(ComponentRegistry& registry);
// The factory of a "--priority-order" value from 0 to 4; null for any other value (which
// registers no set waiting list).
SetWaitingListFactory setWaitingListFactory(std::int32_t priorityOrder) noexcept;

}  // namespace molv

#endif
