#ifndef VASKEL_PIPELINE_SEARCH_PASSED_WAITING_LIST_H
#define VASKEL_PIPELINE_SEARCH_PASSED_WAITING_LIST_H

// The combined passed and waiting store of the symbolic search loop: the interface through
// which the search stages use it. The lists of the state storage implement it.
//
// Every successor the exploration stages produce is `put` into the list: it is dropped when
// a stored state covers it; otherwise its new zones are stored and queued as waiting, and the
// successor is passed on to the connected sink. The search loop then takes waiting states
// with `get`, which hands out a SymbolicStateReference: `read` copies the stored state into a
// SymbolicState, `release(discard)` ends the use and says whether the state may be dropped or
// stays stored as passed. `put` answers true exactly when the successor brought a new zone
// and was passed on; the downstream answer is ignored.
//
// Ownership: a put successor's state passes to the list, which hands it on or returns it to
// its System's pool. A reference stays valid until `release` or the next `get`.

#include "pipeline/connectable.h"
#include "pipeline/pipeline.h"
#include "pipeline/properties.h"
#include "pipeline/successor.h"

#include <cstdint>
#include <memory>

class SymbolicState;

class SymbolicStateReference
{
public:
    virtual ~SymbolicStateReference() = default;
    // Writes the referenced stored state (discrete part, zone as the whole federation, keep
    // flag, trace index where the list keeps them) into `state`.
    virtual void read(SymbolicState& state) = 0;
    // Ends the use of the reference; `discard` says the stored state may be dropped.
    virtual void release(bool discard) = 0;
    // Whether the referenced state still waits to be explored (a state `enumerate` gives that
    // the search stored and has not made the successors of yet).
    virtual bool waiting() const { return false; }
};

class PassedWaitingList : public pipeline::Generator<Successor>,
                          public pipeline::Buffer<Successor, SymbolicStateReference*>
{
public:
    void connect(pipeline::Sink<Successor>* sink) override { next = sink; }

    // A source of every stored state of the list, or null when the list keeps none to give.
    // It must not outlive the list.
    virtual std::unique_ptr<pipeline::Source<SymbolicStateReference*>> enumerate() = 0;
    // Forgets every state of the list (the store keeps those of other clients).
    virtual void clear() = 0;
    virtual std::int64_t storedCount() = 0;
    // Refinement of an over-approximating list by the search's trace check; nothing here.
    virtual void reinsert(SymbolicState* state) { (void)state; }
    virtual void forget(SymbolicState* state) { (void)state; }

protected:
    pipeline::Sink<Successor>* next = nullptr;
};

// A list that owns child stages (its waiting orders): configuration calls reach them all.
class CompoundPassedWaitingList : public PassedWaitingList
{
public:
    void init() override { pipeline::Connectable::broadcastInit(children); }
    void done() override { pipeline::Connectable::broadcastDone(children); }
    void setProperty(const char* key, const void* value) override
    {
        pipeline::Connectable::broadcastSetProperty(children, key, value);
    }

protected:
    pipeline::ComponentList children;
};

#endif
