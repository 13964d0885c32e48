#ifndef VASKEL_STORAGE_PASSED_WAITING_TOY_SEARCH_H
#define VASKEL_STORAGE_PASSED_WAITING_TOY_SEARCH_H

// A scalable hand-built system and a reachability loop over a passed/waiting list, shared by
// the storage tests and benchmarks. Not part of the library.
//
// The system: N processes of three locations, each with a counter, one clock x. Process p
// moves from location l to l + 1 (mod 3), resets x and enters the zone x <= 4 (even p) or
// x <= 8 (odd p); moving from location 2 to 0 increments its counter up to 2. Every discrete
// state is reached with zones that include one another, 9^N discrete states are reachable,
// and the sum of the counters never decreases (the progress measure of the sweep line).

#include "model/expressions/evaluation_context.h"
#include "model/test_support.h"
#include "pipeline/search/passed_waiting_list.h"
#include "storage/passed_waiting/list_test_support.h"
#include "storage/state_store/css.h"
#include "storage/state_store/test_states.h"
#include "storage/statistics.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

namespace storage::testing {

class ToyModel
{
public:
    using Discrete = std::vector<int>;  // the locations, then the counters

    static constexpr int largestCounter = 2;

    explicit ToyModel(int processes)
        : processes(processes), system(makeSystem({processes, 3, processes, 0, 1}))
    {
        system->progressMeasures.push_back({nullptr, model::testing::scripted([processes](EvaluationContext& c) {
                                                std::int32_t sum = 0;
                                                for (int p = 0; p < processes; ++p)
                                                    sum += c.getInt(static_cast<std::size_t>(p));
                                                return sum;
                                            })});
    }

    Discrete discreteOf(const SymbolicState& state) const
    {
        Discrete d;
        for (int p = 0; p < processes; ++p)
            d.push_back(state.getLocation(static_cast<std::size_t>(p))->number);
        for (int p = 0; p < processes; ++p)
            d.push_back(state.intValues[static_cast<std::size_t>(p)]);
        return d;
    }

    Discrete moved(Discrete d, int p) const
    {
        int& location = d[static_cast<std::size_t>(p)];
        int& counter = d[static_cast<std::size_t>(processes + p)];
        if (location == 2)
            counter = std::min(counter + 1, largestCounter);
        location = (location + 1) % 3;
        return d;
    }

    static dbm::zone_t zoneAfterMove(int p) { return box(2, {{0, p % 2 == 0 ? 4 : 8}}); }

    SymbolicState* initial() const
    {
        SymbolicState* state = makeState(*system, std::vector<int>(static_cast<std::size_t>(processes), 0),
                                         std::vector<std::int32_t>(static_cast<std::size_t>(processes), 0),
                                         {zoneAfterMove(1)});
        state->setMark(1);
        return state;
    }

    SymbolicState* successor(const SymbolicState& state, int p) const
    {
        const Discrete d = moved(discreteOf(state), p);
        SymbolicState* next = state.clone();
        for (int q = 0; q < processes; ++q) {
            const auto slot = static_cast<std::size_t>(q);
            next->setLocation(slot, system->getProcess(slot)->locations[static_cast<std::size_t>(d[slot])]);
            next->intValues[slot] = d[static_cast<std::size_t>(processes + q)];
        }
        next->getFed().assignZone(zoneAfterMove(p));
        next->setMark(1);
        return next;
    }

    // Breadth-first search over the discrete states alone.
    std::set<Discrete> discreteReach() const
    {
        const Discrete start(static_cast<std::size_t>(2 * processes), 0);
        std::set<Discrete> seen{start};
        std::deque<Discrete> frontier{start};
        while (!frontier.empty()) {
            const Discrete d = frontier.front();
            frontier.pop_front();
            for (int p = 0; p < processes; ++p)
                if (seen.insert(moved(d, p)).second)
                    frontier.push_back(moved(d, p));
        }
        return seen;
    }

    int processes;
    std::shared_ptr<System> system;
};

struct SearchOutcome
{
    std::int64_t stored = 0;    // "Size" of the list when the search ended (0 without one)
    std::int64_t explored = 0;  // states taken from the list
    std::set<ToyModel::Discrete> reached;
    std::shared_ptr<CSS> store;
};

// Configures the list (queue order) over `store`, searches from the initial state, records
// what was explored (and, when asked, which discrete states), and ends the run with `done`.
inline SearchOutcome search(ToyModel& model, PassedWaitingList& list, std::shared_ptr<CSS> store,
                            bool recordReached)
{
    auto collector = std::make_shared<DefaultStatisticsCollector>();
    CountingSink sink;
    configureList(list, sink, *store, *model.system, *collector);
    list.init();

    Successor first{model.initial(), nullptr, {}};
    list.put(&first);
    SearchOutcome outcome;
    SymbolicStateReference* reference = nullptr;
    SymbolicState* state = storage::newPooledState(*model.system);
    while (list.get(&reference)) {
        reference->read(*state);
        reference->release(state->getMark() == 0);
        ++outcome.explored;
        if (recordReached)
            outcome.reached.insert(model.discreteOf(*state));
        for (int p = 0; p < model.processes; ++p) {
            Successor next{model.successor(*state, p), emptyTransition(), {}};
            list.put(&next);
        }
    }
    System::releaseSymbolicState(state);
    const StatisticEntry* size = collector->find("Size");
    outcome.stored = size == nullptr ? 0 : size->provider->getStatistic(size->id);
    outcome.store = std::move(store);
    list.done();
    return outcome;
}

// A store for the model's states: compact zones when `reduce` is set; discrete storage kind.
inline std::shared_ptr<CSS> makeStore(const ToyModel& model, bool reduce, int discreteKind)
{
    return std::make_shared<CSS>(*model.system, reduce, std::make_shared<base::DataAllocator>(),
                                 storage::createDiscreteStorage(model.system, discreteKind));
}

}  // namespace storage::testing

#endif
