/*
 * Queues entries for the local search and lets time pass on successors. The passed/waiting list
 * owns the entries, while the queue holds bare pointers. Taking an entry clears its waiting flag,
 * so the list can return it for queueing again when it gains actions.
 */
#include "games/po/local/stages.h"

#include "games/po/local/state_pw_list.h"
#include "games/properties.h"
#include "model/expressions/evaluation_context.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"

namespace molv {

// --- POStateWaitingList -------------------------------------------------------------------------------

void POStateWaitingList::setProperty(const char* key, const void* value)
{
    if (key == key::POMOLVPWLIST)
        list = sharedStore<POStatePWList>(value);
}

bool POStateWaitingList::put(POSuccessor* item)
{
    if (item == nullptr || item->actions.empty())
        return false;
    if (isWithdrawal(item->actions)) {
        list->addSuccessor(item);
        return true;
    }
    // Inclusion is decided zone by zone: every zone is offered on its own.
    SymbolicState* received = item->state;
    const dbm::fed_t zones = received->getFed();
    try {
        for (const dbm::zone_t& zone : zones) {
            // The list releases the state of each item it is given, so every zone travels in its
            // own copy.
            SymbolicState* piece = received->duplicate();
            piece->getFed().assignZone(zone);
            item->state = piece;
            // Null means the piece is already covered or its entry is still waiting, so a waiting
            // entry is not queued again here.
            if (POStateEntry* entry = list->addSuccessor(item))
                queue.push_back(entry);
        }
    } catch (...) {
        item->state = received;
        System::releaseSymbolicState(received);
        throw;
    }
    item->state = received;
    System::releaseSymbolicState(received);
    return true;
}

bool POStateWaitingList::push(POStateEntry* entry)
{
    if (entry == nullptr)
        return false;
    queue.push_back(entry);
    return true;
}

bool POStateWaitingList::get(const void** out)
{
    if (queue.empty())
        return false;
    POStateEntry* entry = queue.front();
    queue.pop_front();
    POStatePWList::markTaken(entry);
    *out = entry;
    return true;
}

void POStateWaitingList::clear()
{
    // Queued pointers go first, since clearing the list frees the entries they point to.
    queue.clear();
    if (list != nullptr)
        list->clear();
}

// --- SimpleDelayFilter --------------------------------------------------------------------------------

bool SimpleDelayFilter::put(Successor* successor)
{
    SymbolicState* state = successor->state;
    state->delay();
    // Invariants are applied after the delay, because letting time pass could carry the zone
    // beyond them again.
    SymbolicEvalContext context(state);
    state->system->checkInvariants(context);
    return next->put(successor);
}

}  // namespace molv
