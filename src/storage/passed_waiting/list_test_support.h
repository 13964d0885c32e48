#ifndef VASKEL_STORAGE_PASSED_WAITING_LIST_TEST_SUPPORT_H
#define VASKEL_STORAGE_PASSED_WAITING_LIST_TEST_SUPPORT_H

// Helpers shared by the passed/waiting list tests and benchmarks: a sink that counts what a
// list passes on (and returns the states to their pool), the configuration every list gets,
// a fixture around one list over a hand-built System, and a cost function over the first
// integer variable. Not part of the library.

#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/pipeline.h"
#include "pipeline/search/passed_waiting_list.h"
#include "pipeline/successor.h"
#include "storage/state_store/css.h"
#include "storage/state_store/pooled_states.h"
#include "storage/state_store/test_states.h"
#include "storage/statistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace storage::testing {

class CountingSink : public pipeline::Sink<Successor>
{
public:
    bool put(Successor* successor) override
    {
        ++count;
        System::releaseSymbolicState(successor->state);
        return false;  // lists ignore the answer
    }
    int count = 0;
};

// Connects the list to the sink and gives it the waiting order (0 queue), the store, the
// System and the statistics collector.
inline void configureList(PassedWaitingList& list, pipeline::Sink<Successor>& sink, CSS& store, System& system,
                          StatisticsCollector& collector, int order = 0)
{
    list.connect(&sink);
    list.setProperty(pipeline::key::STATE_ORDER, &order);
    list.setProperty(pipeline::key::COLOR_STATE_SET, &store);
    list.setProperty(pipeline::key::SYSTEM, &system);
    list.setProperty(pipeline::key::STATISTICS, &collector);
}

// One list of the given class over a fresh store of a hand-built System. `start` configures
// and starts it; states handed out by `take` and `blank` go back to the pool at the end.
template <typename List>
class ListFixture : public ::testing::Test
{
protected:
    explicit ListFixture(const SystemShape& shape = {}) : system(makeSystem(shape)) {}
    ~ListFixture() override
    {
        if (started)
            list.done();
        for (SymbolicState* state : states)
            System::releaseSymbolicState(state);
    }

    void start()
    {
        store = std::make_shared<CSS>(*system, false, std::make_shared<base::DataAllocator>(),
                                      storage::createDiscreteStorage(system, 1));
        collector = std::make_shared<DefaultStatisticsCollector>();
        configureList(list, sink, *store, *system, *collector);
        list.init();
        started = true;
    }

    bool put(const std::vector<int>& locations, const std::vector<std::int32_t>& integers,
             const std::vector<dbm::zone_t>& zones)
    {
        Successor successor{makeState(*system, locations, integers, zones), emptyTransition(), {}};
        return list.put(&successor);
    }

    // The next waiting state, read and released (kept as passed, or discarded); null when
    // none waits.
    SymbolicState* take(bool keep = true)
    {
        SymbolicStateReference* reference = nullptr;
        if (!list.get(&reference))
            return nullptr;
        SymbolicState* state = blank();
        reference->read(*state);
        reference->release(!keep);
        return state;
    }
    // Takes every waiting state; returns how many.
    int drain(bool keep = true)
    {
        int n = 0;
        while (take(keep) != nullptr)
            ++n;
        return n;
    }

    SymbolicState* blank()
    {
        states.push_back(storage::newPooledState(*system));
        return states.back();
    }

    std::shared_ptr<System> system;
    std::shared_ptr<CSS> store;
    std::shared_ptr<DefaultStatisticsCollector> collector;
    CountingSink sink;
    List list;
    bool started = false;

private:
    std::vector<SymbolicState*> states;
};

// The first integer variable as the cost estimate of a state; counts its calls.
inline int costCalls = 0;
inline std::int32_t firstVariableCost(SymbolicState* state)
{
    ++costCalls;
    return state->intValues[0];
}

}  // namespace storage::testing

#endif
