#ifndef VASKEL_STORAGE_LIVENESS_WAITING_STACK_H
#define VASKEL_STORAGE_LIVENESS_WAITING_STACK_H

// WaitingStack: the waiting successors of the depth-first liveness search, newest first.
//
// `put` stores the successor's state (not copied, not owned) with its interned transition and
// its attachment, and answers true: the attachment is the restriction the transition puts on
// that state (no transition of higher priority enabled, no clock-guarded broadcast receiver
// left out where it could join), which the search applies when it takes the transition. An
// end marker (empty transition) is not stored. `get` hands out the newest element (false when
// empty). `clear` forgets every element without releasing their states, which belong to the
// search's path stack.
//
// Statistics (STATISTICS): entry 2, group "Waiting stack", name "Load", unit "states": the
// number of stored successors. Single-threaded.

#include "pipeline/liveness/passed_list.h"
#include "storage/statistics.h"

#include <cstdint>
#include <deque>

namespace storage {

class WaitingStack : public pipeline::WaitingSuccessors, public AbstractStatisticsProvider
{
public:
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* successor) override;
    bool get(Successor* out) override;
    std::size_t size() const override { return elements.size(); }
    void clear() override { elements.clear(); }
    std::int32_t getStatistic(std::int32_t id) override;

private:
    std::deque<Successor> elements;
};

}  // namespace storage

#endif
