#ifndef VASKEL_PIPELINE_COMBINATORS_H
#define VASKEL_PIPELINE_COMBINATORS_H

// Generic stages that carry no model knowledge: a sequence of sinks, two forks, a filter
// watched by an observer, and adapters that turn a function into a sink. None of them owns
// the sinks it is connected to.

#include "pipeline/pipeline.h"

#include <memory>
#include <utility>
#include <vector>

namespace pipeline {

// Hands each item to every connected sink in connection order, as long as they accept it.
template <typename T>
class While : public Filter<T, T>
{
public:
    // Appends a sink; it never replaces one connected before.
    void connect(Sink<T>* sink) override { sinks.push_back(sink); }

    // False at the first sink that refuses (the later ones are not called); true when every
    // sink accepted, also when none is connected.
    bool put(T* item) override
    {
        for (Sink<T>* sink : sinks)
            if (!sink->put(item))
                return false;
        return true;
    }

private:
    std::vector<Sink<T>*> sinks;
};

// Asks the condition sink (given by `connect`) first; when it accepts, the item goes to the
// then-sink and that sink's answer is returned; otherwise the answer is false. A missing
// then-sink accepts everything.
template <typename T>
class IfThenFork : public Filter<T, T>
{
public:
    void connect(Sink<T>* sink) override { condition = sink; }
    void setThen(Sink<T>* sink) { thenSink = sink; }

    bool put(T* item) override
    {
        if (condition != nullptr && !condition->put(item))
            return otherwise(item);
        return thenSink == nullptr || thenSink->put(item);
    }

protected:
    virtual bool otherwise(T* item)
    {
        (void)item;
        return false;
    }

private:
    Sink<T>* condition = nullptr;
    Sink<T>* thenSink = nullptr;
};

// As IfThenFork, but an item the condition refuses goes to the else-sink, whose answer is
// returned (false when there is none).
template <typename T>
class IfThenElseFork : public IfThenFork<T>
{
public:
    void setElse(Sink<T>* sink) { elseSink = sink; }

protected:
    bool otherwise(T* item) override { return elseSink != nullptr && elseSink->put(item); }

private:
    Sink<T>* elseSink = nullptr;
};

// Passes items on to `next` under the eyes of an observer, which may refuse an item before
// it passes (`beforePut`) and may rewrite the answer afterwards (`afterPut`); an observer
// that buffers items releases them in `afterPut`. Without an observer the filter passes every
// item and returns exactly the answer of `next`.
template <typename T>
class ObservableFilter : public AbstractFilter<T, T>
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual bool beforePut(T* item)
        {
            (void)item;
            return true;
        }
        virtual bool afterPut(bool accepted) { return accepted; }
    };

    // The observer is not owned; null removes it.
    void setObserver(Observer* watcher) { observer = watcher; }

    bool put(T* item) override
    {
        if (observer != nullptr && !observer->beforePut(item))
            return false;
        const bool accepted = this->next->put(item);
        return observer != nullptr ? observer->afterPut(accepted) : accepted;
    }

private:
    Observer* observer = nullptr;
};

// A sink whose `put` calls a function object with the item and answers its result.
template <typename F, typename T>
class FunctionToSinkAdapter : public Sink<T>
{
public:
    explicit FunctionToSinkAdapter(F function) : function(std::move(function)) {}

    bool put(T* item) override { return function(item); }

private:
    F function;
};

// A sink that calls `(object->*member)(item)` and answers its result; the object is not
// owned and must outlive the sink.
template <typename T, typename Object>
std::unique_ptr<Sink<T>> makeMemberSink(Object* object, bool (Object::*member)(T*))
{
    auto call = [object, member](T* item) { return (object->*member)(item); };
    return std::make_unique<FunctionToSinkAdapter<decltype(call), T>>(call);
}

}  // namespace pipeline

#endif
