#ifndef VASKEL_GAMES_PO_LOCAL_STAGES_H
#define VASKEL_GAMES_PO_LOCAL_STAGES_H

// Small stages of the local search inside one observation set:
//
// - POStateWaitingList: the first-in first-out queue of the local search. A successor that
//   keeps the set's observation is cut into its single zones, each offered to the
//   passed/waiting list of states (molv::POStatePWList, key "molv:POMOLVPWLIST"); the entries
//   the list answers as new or grown are queued. A withdrawal notice goes to the list whole.
//   The stage takes the state of every item it accepts; it refuses (false, the item stays
//   with the sender) a null item and an item with an empty action list.
// - SimpleDelayFilter: lets time pass on a successor's state (clock rates honoured) and
//   restricts it to the invariants of its locations, then passes it on.
// - POPidCheck: answers whether a successor's observation word is the watched one.
// - POPidFork: routes a successor to its then-sink (the watched word: back into the local
//   search) or its else-sink (another word: the set builder), as the check decides.
//
// Single-threaded.

#include "games/po/items.h"
#include "pipeline/combinators.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include <cstddef>
#include <deque>
#include <memory>

namespace molv {

class POStatePWList;
struct POStateEntry;

class POStateWaitingList : public pipeline::Buffer<POSuccessor, const void*>
{
public:
    // "molv:POMOLVPWLIST": the shared reference to the passed/waiting list.
    void setProperty(const char* key, const void* value) override;
    bool put(POSuccessor* item) override;
    // Queues an entry of the passed/waiting list; false for a null one.
    bool push(POStateEntry* entry);
    // The oldest queued entry (its waiting flag cleared); false when the queue is empty.
    bool get(const void** out) override;
    std::size_t size() const override { return queue.size(); }
    // Empties the queue and the passed/waiting list.
    void clear();

private:
    std::shared_ptr<POStatePWList> list;
    std::deque<POStateEntry*> queue;
};

class SimpleDelayFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    bool put(Successor* successor) override;
};

class POPidCheck : public pipeline::Sink<POSuccessor>
{
public:
    void watch(const observation_t* word) noexcept { watched = word; }
    bool put(POSuccessor* item) override { return item->state->getObservation() == *watched; }

private:
    const observation_t* watched = nullptr;
};

class POPidFork : public pipeline::IfThenElseFork<POSuccessor>
{
};

}  // namespace molv

#endif
