#ifndef VASKEL_PIPELINE_PIPELINE_H
#define VASKEL_PIPELINE_PIPELINE_H

// The interfaces every stage of an engine implements, as templates over the item type.
//
// Items travel by pointer in one direction: a producer calls `put` on the stage connected
// after it, which works on the item and usually calls `put` on its own successor before
// returning. The item record belongs to the caller and is valid during the call only.
// `put` answers true when the item was accepted (consumed, or passed on and accepted
// downstream) and false when it was dropped or refused; producers that try several sinks
// use the answer, others may ignore it. A run is ended early only through the property
// pipeline::key::STOP, never through an answer.
//
// - Sink<T>: accepts items.
// - Generator<T>: has one downstream sink (`connect`; the last call wins).
// - Source<T>: hands out items on request (`get`).
// - Filter<In, Out>: a sink of In and a generator of Out; AbstractFilter keeps the sink.
// - CompoundFilter<In, Out>: a filter built from stages it owns and wires itself; the
//   configuration calls reach every owned stage, most recently created first.
// - Buffer<In, Out>: a sink that keeps items until a driver pulls them with `get`.
//
// Sink, Source and Buffer derive virtually from Connectable, so a stage that is both a sink
// and a source has one set of init/done/setProperty and one identity.

#include "pipeline/connectable.h"

#include <cstddef>
#include <memory>

namespace pipeline {

template <typename T>
class Sink : public virtual Connectable
{
public:
    virtual bool put(T* item) = 0;
};

template <typename T>
class Generator
{
public:
    Generator() = default;
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;
    virtual ~Generator() = default;

    virtual void connect(Sink<T>* next) = 0;

    // Connects the generator to a sink that exists only to receive its output (an adapter
    // built by another stage) and keeps it: the sink held before is deleted, and the new one
    // is deleted with the generator.
    void connectOwned(std::unique_ptr<Sink<T>> sink)
    {
        ownedSink = std::move(sink);
        connect(ownedSink.get());
    }

private:
    std::unique_ptr<Sink<T>> ownedSink;
};

template <typename T>
class Source : public virtual Connectable
{
public:
    // Copies the next item into *out; false (out untouched) when there is none.
    virtual bool get(T* out) = 0;
};

template <typename In, typename Out>
class Filter : public Sink<In>, public Generator<Out>
{
};

// The base of almost every stage: `connect` keeps the downstream sink (not owned).
template <typename In, typename Out>
class AbstractFilter : public Filter<In, Out>
{
public:
    void connect(Sink<Out>* sink) override { next = sink; }

protected:
    Sink<Out>* next = nullptr;
};

// A filter made of inner stages that it owns. Subclasses create their stages in their
// constructor with `children.add(...)`, wire them to each other and to `next` themselves,
// and may extend the configuration calls (keeping a key for themselves, or wiring the
// inner chain in `init` before the broadcast).
template <typename In, typename Out>
class CompoundFilter : public AbstractFilter<In, Out>
{
public:
    void init() override { Connectable::broadcastInit(children); }
    void done() override { Connectable::broadcastDone(children); }
    void setProperty(const char* key, const void* value) override
    {
        Connectable::broadcastSetProperty(children, key, value);
    }

protected:
    ComponentList children;
};

template <typename In, typename Out>
class Buffer : public Sink<In>, public Source<Out>
{
public:
    // Number of buffered items.
    virtual std::size_t size() const = 0;
};

// Runs a configured chain once: `init`, one `put` of the item, `done`. `done` is called also
// when `put` throws, and the exception then travels on. Answers what `put` answered.
template <typename T>
bool runOnce(Sink<T>& top, T* item)
{
    top.init();
    bool accepted;
    try {
        accepted = top.put(item);
    } catch (...) {
        top.done();
        throw;
    }
    top.done();
    return accepted;
}

}  // namespace pipeline

#endif
