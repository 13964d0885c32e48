#ifndef VASKEL_GAMES_WAITING_WAITING_LIST_H
#define VASKEL_GAMES_WAITING_WAITING_LIST_H

// The game waiting lists: the one list of work items (molv::waitingkey_t) that the game
// solver's loop drains. Forward items (direction 1) name entries of the game state set to
// explore; backward items (direction 0) name entries whose winning and losing zones are to
// be recomputed from their successors. The list's order is the solver's search strategy:
// which kind goes first, and whether each kind is served first in, first out (breadth-first)
// or last in, first out (depth-first).
//
// Five configurations ("priority-order", made by makeWaitingList):
//   0 automatic       SingleWaitingList(true): one list; order from "molv:MOLVDEFAULTSEARCH"
//   1 mixed           SingleWaitingList(false): one list; order from "molv:MOLVFORWARDSEARCH"
//                     and "molv:MOLVBACKWARDSEARCH"
//   2 forward first   DoubleWaitingList(true): forward list served before the backward list
//   3 backward first  DoubleWaitingList(false): the reverse
//   4 alternate       AlternateWaitingList: the two lists served in turn, forward first
// Items of MARKED entries go to two urgent lists served before all others (forward first).
// A key is inserted at the front of its list when its kind's order flag is true (first in,
// first out) and at the back otherwise; every list is served from the back. In one shared
// list with forward FIFO and backward LIFO, every backward item thus comes out before every
// forward item.
//
// Properties: "molv:MOLVSTATESET" (the state set; required before the first put),
// "verifier:STATISTICS" (publishes {2, "Waiting set", "Load", "states"}) and the three search
// keys above (see each class).
//
// Items and marks: the list holds copies of the items it is given and never touches their
// marks except for items it drops without handing them out: the clean-up of items whose
// entry left the state set (during put), `purge` and `done` call the set's forwardDone or
// backwardDone for each of them. The destructor drops what is left without calling the set.
//
// Single-threaded.

#include "games/waiting/waiting_key.h"
#include "pipeline/pipeline.h"
#include "storage/statistics.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace molv {

class MolvStateSet;

class WaitingList : public pipeline::Buffer<waitingkey_t, waitingkey_t>
{
public:
    // Drops the pending backward items (with backwardDone): all of them, and the forward items
    // of entries that left the state set. Forward items of stored entries stay.
    virtual void purge() = 0;
};

class GeneralWaitingList : public WaitingList, public AbstractStatisticsProvider
{
public:
    ~GeneralWaitingList() override = default;

    // "molv:MOLVSTATESET", "verifier:STATISTICS"; "molv:MOLVFORWARDSEARCH" (byte: forward
    // FIFO unless 1) and "molv:MOLVBACKWARDSEARCH" (byte: backward FIFO when 0).
    void setProperty(const char* key, const void* value) override;
    // Empties the list, releasing the mark of every item.
    void done() override;
    // Stores a copy of the item (its target must be an entry of the state set); always true.
    bool put(waitingkey_t* key) override;
    std::size_t size() const override { return count; }
    void purge() override;
    // The next item; false when the list is empty.
    bool get(waitingkey_t* out) override;
    // Id 2: size(); any other id throws Bug "Unknown statistics ID".
    std::int32_t getStatistic(std::int32_t id) override;

    bool forwardIsFifo() const noexcept { return forwardFifo; }
    bool backwardIsFifo() const noexcept { return backwardFifo; }

protected:
    using List = std::deque<waitingkey_t>;

    GeneralWaitingList() = default;

    // Handles the state-set and statistics keys; false for any other key.
    bool setCommonProperty(const char* key, const void* value);
    // Removes the items of entries that left the state set from the list, releasing their
    // marks.
    void dropRemoved(List& list);
    // Removes the items of `list` for which drop(item) is true, releasing their marks; the
    // others keep their order.
    template <typename Drop>
    void removeIf(List& list, Drop drop);
    void releaseMark(const waitingkey_t& key);
    // The non-empty list get serves next, or null.
    List* nextSource();

    std::uint64_t count = 0;
    MolvStateSet* stateSet = nullptr;
    bool forwardFifo = true;
    bool backwardFifo = false;
    List urgentForward;
    List urgentBackward;
    // Set by the subclasses to their own lists.
    List* forwardList = nullptr;
    List* backwardList = nullptr;
    List* firstList = nullptr;
    List* secondList = nullptr;
};

class SingleWaitingList : public GeneralWaitingList
{
public:
    // One list for both kinds. With `automatic`, only "molv:MOLVDEFAULTSEARCH" (int: forward
    // FIFO, backward FIFO when 1) sets the order; otherwise only the two other search keys.
    explicit SingleWaitingList(bool automatic);

    void setProperty(const char* key, const void* value) override;

    bool isAutomatic() const noexcept { return automatic; }

private:
    List main;
    bool automatic;
};

class DoubleWaitingList : public GeneralWaitingList
{
public:
    // A forward and a backward list; get serves the forward one first when `forwardFirst`,
    // else the backward one. "molv:MOLVDEFAULTSEARCH" is ignored.
    explicit DoubleWaitingList(bool forwardFirst);

protected:
    List forwardMain;
    List backwardMain;
};

class AlternateWaitingList : public DoubleWaitingList
{
public:
    // Serves the forward and the backward list in turn, starting with the forward list; when
    // only one holds items, that one.
    AlternateWaitingList();

    bool get(waitingkey_t* out) override;
};

// A new list for a "priority-order" value from 0 to 4 (see above); another value is a
// defect of the caller (the option parser refuses it) and throws Bug.
std::unique_ptr<GeneralWaitingList> makeWaitingList(std::int32_t priorityOrder);

}  // namespace molv

#endif
