#ifndef VASKEL_STORAGE_WAITING_ORDERS_H
#define VASKEL_STORAGE_WAITING_ORDERS_H

// Waiting orders: in which order a passed/waiting list hands its waiting states to the
// search. A list pushes one entry (a reference to a stored node, copied by value) for each
// newly stored state and pops entries when the search asks for the next state; an order
// never looks inside its entries and never frees what they refer to.
//
// - QueueOrder: first in, first out (breadth-first search).
// - StackOrder: last in, first out (depth-first search).
// - PriorityOrder: the smallest value of the priority function (pipeline::key::PRIORITYFUNCTION)
//   first; among equal values the most recently pushed first, or, with
//   pipeline::key::RANDOMISE set, each entry put at the front or the back of its value's
//   group by the parity of lrand48().
//
// Orders are stages (pipeline::Connectable) so that their lists can forward properties to
// them; only the priority order reacts to any key. Single-threaded.

#include "base/exceptions.h"
#include "pipeline/connectable.h"
#include "pipeline/properties.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <list>
#include <map>
#include <memory>

class SymbolicState;

template <typename T>
class StateOrder : public pipeline::Connectable
{
public:
    // Adds an entry; the state is only read by a priority function, never kept.
    virtual void push(SymbolicState* state, const T& entry) = 0;
    // Moves the next entry into `out`; false (out untouched) when the order is empty.
    virtual bool pop(T& out) = 0;
    virtual std::uint64_t size() const = 0;
    // A new, empty order of the same kind and configuration.
    virtual std::unique_ptr<StateOrder<T>> clone() const = 0;
};

template <typename T>
class QueueOrder : public StateOrder<T>
{
public:
    void push(SymbolicState*, const T& entry) override { entries.push_back(entry); }
    bool pop(T& out) override
    {
        if (entries.empty())
            return false;
        out = entries.front();
        entries.pop_front();
        return true;
    }
    std::uint64_t size() const override { return entries.size(); }
    std::unique_ptr<StateOrder<T>> clone() const override { return std::make_unique<QueueOrder<T>>(); }

private:
    std::deque<T> entries;
};

template <typename T>
class StackOrder : public StateOrder<T>
{
public:
    void push(SymbolicState*, const T& entry) override { entries.push_back(entry); }
    bool pop(T& out) override
    {
        if (entries.empty())
            return false;
        out = entries.back();
        entries.pop_back();
        return true;
    }
    std::uint64_t size() const override { return entries.size(); }
    std::unique_ptr<StateOrder<T>> clone() const override { return std::make_unique<StackOrder<T>>(); }

private:
    std::deque<T> entries;
};

template <typename T>
class PriorityOrder : public StateOrder<T>
{
public:
    void setProperty(const char* key, const void* value) override
    {
        if (key == pipeline::key::RANDOMISE)
            randomise = value != nullptr;
        else if (key == pipeline::key::PRIORITYFUNCTION)
            priorityOf = pipeline::toStateFunction(value);
    }

    // Throws Bug when no priority function was given.
    void push(SymbolicState* state, const T& entry) override
    {
        if (priorityOf == nullptr)
            throw Bug("Priority order used without a priority function");
        std::list<T>& bucket = buckets[priorityOf(state)];
        if (randomise && (lrand48() & 1) != 0)
            bucket.push_back(entry);
        else
            bucket.push_front(entry);
        ++count;
    }

    bool pop(T& out) override
    {
        if (count == 0)
            return false;
        --count;
        const auto smallest = buckets.begin();
        out = smallest->second.front();
        smallest->second.pop_front();
        if (smallest->second.empty())
            buckets.erase(smallest);
        return true;
    }

    std::uint64_t size() const override { return count; }

    std::unique_ptr<StateOrder<T>> clone() const override
    {
        auto copy = std::make_unique<PriorityOrder<T>>();
        copy->randomise = randomise;
        copy->priorityOf = priorityOf;
        return copy;
    }

private:
    std::uint64_t count = 0;
    std::map<std::int32_t, std::list<T>> buckets;
    bool randomise = false;
    pipeline::StateFunction priorityOf = nullptr;
};

// The order a passed/waiting list makes for pipeline::key::STATE_ORDER: 0 queue, 1 stack,
// 2 priority; null for any other value.
template <typename T>
std::unique_ptr<StateOrder<T>> makeStateOrder(int kind)
{
    switch (kind) {
    case 0: return std::make_unique<QueueOrder<T>>();
    case 1: return std::make_unique<StackOrder<T>>();
    case 2: return std::make_unique<PriorityOrder<T>>();
    default: return nullptr;
    }
}

#endif
