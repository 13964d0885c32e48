/*
 * Holds waiting successors in a deque used as a stack: put appends at the back and get moves the
 * back element out, so the newest comes up first.
 */
#include "storage/liveness/waiting_stack.h"

#include "base/exceptions.h"
#include "model/system/edge_vector.h"
#include "pipeline/properties.h"

namespace storage {

void WaitingStack::setProperty(const char* key, const void* value)
{
    if (key == pipeline::key::STATISTICS)
        publish(static_cast<StatisticsCollector*>(const_cast<void*>(value)), {{2, "Waiting stack", "Load", "states"}});
}

bool WaitingStack::put(Successor* successor)
{
    if (successor->edges == nullptr || *successor->edges == nullptr)
        return true;  // the end of one source state's transitions
    // Equal edge vectors share one interned pointer, which the element keeps in place of the
    // caller's.
    elements.push_back({successor->state, internEdgeVector(successor->edges), successor->attachment});
    return true;
}

bool WaitingStack::get(Successor* out)
{
    // On an empty stack the caller's successor is left as it was.
    if (elements.empty())
        return false;
    *out = std::move(elements.back());
    elements.pop_back();
    return true;
}

std::int32_t WaitingStack::getStatistic(std::int32_t id)
{
    if (id != 2)
        throw Bug("Unknown statistics ID");
    return static_cast<std::int32_t>(elements.size());
}

}  // namespace storage
