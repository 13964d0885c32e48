#ifndef VASKEL_PIPELINE_TRACE_H
#define VASKEL_PIPELINE_TRACE_H

// Traces and the trace store of the symbolic search.
//
// A search that must report a diagnostic trace records, for every state that passes its
// trace-recording stage, one record in a TraceStore: the transition that produced the
// state and the index of the record of the state it came from (a state finds its record
// through its trace index). Afterwards the path to any recorded state, or between two
// recorded states of one path, is rebuilt on demand as a Trace: a forward-iterable list of
// transitions. States are not kept; whoever shows a trace replays its transitions from the
// initial state.
//
// Iteration: `reset`, then while `atEnd` is false, `get` and `next`. Traces and stores are
// always held by shared pointers; a trace holds copies of the transition pointers (interned
// edge vectors, which outlive it) and is independent of the store once made.
// Single-threaded.

#include <cstdint>
#include <deque>
#include <memory>

class Edge;

class Trace : public std::enable_shared_from_this<Trace>
{
public:
    virtual ~Trace() = default;
    // Puts the cursor on the first transition.
    virtual void reset() = 0;
    // Moves the cursor one transition on; nothing when it is past the end.
    virtual void next() = 0;
    virtual std::uint32_t size() = 0;
    // The transition under the cursor; the cursor must not be past the end.
    virtual const Edge* const* get() = 0;
    virtual bool atEnd() = 0;
};

// The trace without transitions: at its end at once; `get` answers the empty transition.
class NullTrace : public Trace
{
public:
    void reset() override {}
    void next() override {}
    std::uint32_t size() override { return 0; }
    const Edge* const* get() override;
    bool atEnd() override { return true; }
};

// The transitions of one path of the memory trace store, in forward order.
class MTSTrace : public Trace
{
public:
    void pushFront(const Edge* const* transition) { transitions.push_front(transition); }

    void reset() override { cursor = 0; }
    void next() override
    {
        if (cursor < transitions.size())
            ++cursor;
    }
    std::uint32_t size() override { return static_cast<std::uint32_t>(transitions.size()); }
    const Edge* const* get() override { return transitions[cursor]; }
    bool atEnd() override { return cursor >= transitions.size(); }

private:
    std::deque<const Edge* const*> transitions;
    std::size_t cursor = 0;
};

// Two non-empty traces, one after the other. The parts are shared, not copied, and are
// not reset by the construction.
class ConcatTrace : public Trace
{
public:
    ConcatTrace(std::shared_ptr<Trace> first, std::shared_ptr<Trace> second);

    void reset() override;
    void next() override;
    std::uint32_t size() override { return first->size() + second->size(); }
    const Edge* const* get() override { return current->get(); }
    bool atEnd() override { return current == nullptr; }

private:
    std::shared_ptr<Trace> first;
    std::shared_ptr<Trace> second;
    std::shared_ptr<Trace> current;  // the part being iterated; null after both
};

// first followed by second: a new ConcatTrace when both have transitions, otherwise the
// one that has them (second when neither has), never wrapped.
std::shared_ptr<Trace> concatTraces(std::shared_ptr<Trace> first, std::shared_ptr<Trace> second);

// The record of the search: one record per recorded state, indexed from 0 in the order of
// recording. A record's parent always has a smaller index.
class TraceStore : public std::enable_shared_from_this<TraceStore>
{
public:
    virtual ~TraceStore() = default;

    // Appends a record (transition, index of the parent's record or -1 for a root) and
    // answers its index: the number of records before the call.
    virtual std::int32_t append(const Edge* const* transition, std::int32_t parent) = 0;
    // Removes the record appended last (the store must not be empty).
    virtual void dropLast() = 0;
    // The transitions from the root of the record's path to the record, in forward order
    // (none for a root); a NullTrace for -1.
    virtual std::shared_ptr<Trace> createTrace(std::int32_t last) = 0;
    // The transitions after record `first` up to record `last`, in forward order. A NullTrace
    // when first = last, last = -1, or an index is not below the number of records; `first`
    // must be an ancestor of `last`.
    virtual std::shared_ptr<Trace> createTrace(std::int32_t first, std::int32_t last) = 0;

    // The same operations under their other names.
    std::int32_t add(const Edge* const* transition, std::int32_t parent) { return append(transition, parent); }
    void removeLast() { dropLast(); }
};

// The trace store in memory: records appended and removed only at the back.
class MemoryTraceStore : public TraceStore
{
public:
    std::int32_t append(const Edge* const* transition, std::int32_t parent) override;
    void dropLast() override;
    // Throws Bug "Invalid arguments in call to MemoryTraceStore::createTrace" for an index
    // that names no record.
    std::shared_ptr<Trace> createTrace(std::int32_t last) override;
    // Throws Bug "Invalid arguments in call to MemoryTraceStore::createTrace" when `first`
    // is not an ancestor of `last` (also for first = -1); nothing changes then.
    std::shared_ptr<Trace> createTrace(std::int32_t first, std::int32_t last) override;

    std::size_t size() const noexcept { return records.size(); }

private:
    struct Record
    {
        const Edge* const* transition;
        std::int32_t parent;
    };

    std::deque<Record> records;
};

#endif
