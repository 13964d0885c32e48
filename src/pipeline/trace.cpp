/*
 * Stores transitions as records that point to their parent, and turns a path through them into a
 * trace read from oldest to newest. A transition is a list of edges ended by a null pointer.
 * `append` returns the index that later records name as parent; `createTrace` follows parents
 * backwards and pushes each transition to the front, which restores forward order.
 */
#include "pipeline/trace.h"

#include "base/exceptions.h"
#include "pipeline/successor.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace {

const Edge* const noEdges[1] = {nullptr};

[[noreturn]] void invalidArguments()
{
    throw Bug("Invalid arguments in call to MemoryTraceStore::createTrace");
}

}  // namespace

const Edge* const* emptyTransition() noexcept
{
    return noEdges;
}

const Edge* const* NullTrace::get()
{
    return emptyTransition();
}

// `current` reads the member through `this->first` because the parameter has already been moved
// from.
ConcatTrace::ConcatTrace(std::shared_ptr<Trace> first, std::shared_ptr<Trace> second)
    : first(std::move(first)), second(std::move(second)), current(this->first)
{
}

void ConcatTrace::reset()
{
    first->reset();
    second->reset();
    current = first;
}

void ConcatTrace::next()
{
    // A null `current` marks the end of the whole trace. With lengths 2 and 3, the second call
    // moves on to `second` and the fifth sets null.
    if (current == nullptr)
        return;
    current->next();
    if (current->atEnd())
        current = current == first ? second : nullptr;
}

std::shared_ptr<Trace> concatTraces(std::shared_ptr<Trace> first, std::shared_ptr<Trace> second)
{
    // Joins only when both parts have transitions; otherwise the other trace itself is returned,
    // not a copy.
    if (first->size() != 0) {
        if (second->size() != 0)
            return std::make_shared<ConcatTrace>(std::move(first), std::move(second));
        return first;
    }
    return second;
}

std::int32_t MemoryTraceStore::append(const Edge* const* transition, std::int32_t parent)
{
    const auto index = static_cast<std::int32_t>(records.size());
    // A parent always precedes its record, so walks towards the root end, and the record removed
    // by `dropLast` is nobody's parent.
    assert(parent >= -1 && parent < index);
    records.push_back({transition, parent});
    return index;
}

void MemoryTraceStore::dropLast()
{
    if (!records.empty())
        records.pop_back();
}

std::shared_ptr<Trace> MemoryTraceStore::createTrace(std::int32_t last)
{
    if (last == -1)
        return std::make_shared<NullTrace>();
    if (last < 0 || static_cast<std::size_t>(last) >= records.size())
        invalidArguments();
    auto trace = std::make_shared<MTSTrace>();
    // The root's own transition is left out: for a chain 0, 1, 2 the trace to 2 holds those of
    // records 1 and 2.
    for (std::int32_t i = last; records[i].parent != -1; i = records[i].parent)
        trace->pushFront(records[i].transition);
    trace->reset();
    return trace;
}

std::shared_ptr<Trace> MemoryTraceStore::createTrace(std::int32_t first, std::int32_t last)
{
    const auto count = static_cast<std::int64_t>(records.size());
    if (first == last || last == -1 || std::max(first, last) >= count)
        return std::make_shared<NullTrace>();
    if (last < 0)
        invalidArguments();
    auto trace = std::make_shared<MTSTrace>();
    std::int32_t i = last;
    do {
        // `first` must be an ancestor of `last`; reaching the root without meeting it throws. The
        // transition of `first` is excluded: from 1 to 3 in a chain gives records 2 and 3.
        if (records[i].parent == -1)
            invalidArguments();
        trace->pushFront(records[i].transition);
        i = records[i].parent;
    } while (i != first);
    trace->reset();
    return trace;
}
