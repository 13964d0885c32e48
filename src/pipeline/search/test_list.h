#ifndef VASKEL_PIPELINE_SEARCH_TEST_LIST_H
#define VASKEL_PIPELINE_SEARCH_TEST_LIST_H

// Test support of the search stages (not part of the library): a small breadth-first
// passed/waiting list over a shared store of states, and a sink that stops the search the
// way the model checker's stop sink does.

#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "pipeline/search/passed_waiting_list.h"

#include <deque>
#include <memory>
#include <vector>

namespace pipeline::testing {

// Stored states, shared by the lists made over it (as lists share one hashed store).
struct TestStore
{
    ~TestStore()
    {
        for (SymbolicState* state : states)
            System::releaseSymbolicState(state);
    }
    std::vector<SymbolicState*> states;
};

class TestList : public PassedWaitingList
{
public:
    explicit TestList(std::shared_ptr<TestStore> store) : store(std::move(store)) {}

    // Stores the successor unless a stored state includes it; queues and forwards it then.
    bool put(Successor* successor) override
    {
        SymbolicState* state = successor->state;
        for (SymbolicState* stored : store->states) {
            const int relation = stored->relation(*state);
            if (relation == 1 || relation == 3) {
                System::releaseSymbolicState(state);
                return false;
            }
        }
        SymbolicState* kept = state->clone();
        kept->setMark(state->getMark());
        store->states.push_back(kept);
        waiting.push_back(kept);
        ++puts;
        if (next != nullptr)
            next->put(successor);
        else
            System::releaseSymbolicState(state);
        return true;
    }

    bool get(SymbolicStateReference** out) override
    {
        if (waiting.empty())
            return false;
        current.state = waiting.front();
        waiting.pop_front();
        *out = &current;
        return true;
    }

    std::size_t size() const override { return waiting.size(); }

    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> enumerate() override
    {
        if (!enumerable)
            return nullptr;
        return std::make_unique<Enumerator>(store->states);
    }
    void clear() override { waiting.clear(); }
    std::int64_t storedCount() override { return static_cast<std::int64_t>(store->states.size()); }
    void forget(SymbolicState* state) override { forgotten.push_back(state); }
    void reinsert(SymbolicState* state) override { reinserted.push_back(state); }

    void setProperty(const char* key, const void*) override { keys.push_back(key); }

    bool enumerable = false;
    std::vector<const char*> keys;
    int puts = 0;
    std::vector<SymbolicState*> forgotten;
    std::vector<SymbolicState*> reinserted;

private:
    struct Reference : SymbolicStateReference
    {
        void read(SymbolicState& out) override
        {
            state->copyTo(out);
            out.setFed(state->getFed());
        }
        void release(bool) override {}
        SymbolicState* state = nullptr;
    };

    struct Enumerator : pipeline::Source<SymbolicStateReference*>
    {
        explicit Enumerator(std::vector<SymbolicState*> states) : states(std::move(states)) {}
        bool get(SymbolicStateReference** out) override
        {
            if (position == states.size())
                return false;
            reference.state = states[position++];
            *out = &reference;
            return true;
        }
        std::vector<SymbolicState*> states;
        std::size_t position = 0;
        Reference reference;
    };

    std::shared_ptr<TestStore> store;
    std::deque<SymbolicState*> waiting;
    Reference current;
};

// Keeps the last state it is given and stops its target, telling it the state; a null item
// makes it forget the state.
class TestStopSink : public Sink<Successor>
{
public:
    explicit TestStopSink(Connectable& target) : target(target) {}
    ~TestStopSink() override { keep(nullptr); }

    bool put(Successor* item) override
    {
        if (item == nullptr) {
            keep(nullptr);
            return false;
        }
        keep(item->state);
        ++reached;
        target.setProperty(key::STOP, "Stopped by StopSink");
        target.setProperty(key::REACHEDSTATE, state);
        return true;
    }

    SymbolicState* state = nullptr;
    int reached = 0;

private:
    void keep(SymbolicState* next)
    {
        if (state != nullptr)
            System::releaseSymbolicState(state);
        state = next;
    }

    Connectable& target;
};

}  // namespace pipeline::testing

#endif
