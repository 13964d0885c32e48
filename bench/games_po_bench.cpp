// The stores of partial-observability solves.
//
// - BM_BackPropagationPut/A: one back-propagation put over a fixed set of 64 edges whose
//   actions are spread over A action indices (A from 10 to 10^5). The time per put stays flat
//   in A: the per-action scratch is made once and only the entries a put touched are reset.
// - BM_CoveredActions/N/complement: a successor under N actions (explicit, or in complement
//   form excluding N actions) that an entry of the same zone already covers, for an entry
//   holding N explicit actions, or every action; items = actions. The time per action stays
//   flat from 10 to 10^5: set differences are linear, with no sort or search.
// - BM_StorageFind: the 10^6 states of games_generated_game.h, stored, looked up
//   with `find`; items = finds (goal: at least 2 M per second). Counter allocs/find: heap
//   allocations per find (expected 0).
// - BM_StorageInsert: `insert` of the same 10^6 states into a fresh storage.

#include "allocation_counter.h"
#include "games_generated_game.h"

#include "games/po/local/state_pw_list.h"
#include "games/po/solver/back_propagation.h"
#include "games/po/stores/set_graph.h"
#include "games/po/stores/state_storage.h"
#include "games/properties.h"
#include "pipeline/properties.h"
#include "pipeline/test_network.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using games_bench::zonesPerDiscrete;

// The generated game of games_generated_game.h, with a storage over it.
struct Game : games_bench::GeneratedStates
{
    std::shared_ptr<molv::POMolvStateStorage> newStorage(std::int32_t actions)
    {
        net.system->actionCount = actions;
        auto storage = std::make_shared<molv::POMolvStateStorage>();
        storage->setProperty(pipeline::key::SYSTEM, net.system.get());
        return storage;
    }
};

Game& game()
{
    static Game made;
    return made;
}

struct NullQueue : pipeline::Sink<molv::waitingkey_t>
{
    bool put(molv::waitingkey_t*) override { return true; }
};

void BM_BackPropagationPut(benchmark::State& state)
{
    Game& g = game();
    const auto actions = static_cast<std::int32_t>(state.range(0));
    constexpr std::int32_t edges = 64;
    auto storage = g.newStorage(actions);
    auto graph = std::make_shared<molv::POMolvSetGraph>();
    graph->setProperty(molv::key::POMOLVSTATESTORAGE, storage.get());
    std::vector<molv::POSetNode*> sets;
    for (std::uint64_t k = 0; k < 4; ++k)
        sets.push_back(graph->makeSet({{storage->store(*g.state(k * zonesPerDiscrete))}}));
    molv::POMolvSetGraph::setWinning(sets[1]);
    molv::POMolvSetGraph::setLosing(sets[2]);
    for (std::int32_t e = 0; e < edges; ++e)
        graph->addEdge(sets[0], sets[1 + static_cast<std::size_t>(e % 3)], e * actions / edges);
    graph->addEdge(sets[3], sets[0], 0);
    molv::POMolvSetGraph::markQueued({sets[3], 0, {}});

    NullQueue queue;
    molv::POBackPropagateFilter filter;
    filter.setProperty(pipeline::key::SYSTEM, g.net.system.get());
    filter.setProperty(molv::key::POMOLVSETGRAPH, graph.get());
    filter.connect(&queue);
    filter.init();
    const void* node = sets[0];
    for (auto _ : state)
        benchmark::DoNotOptimize(filter.put(&node));
    filter.done();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_BackPropagationPut)->Arg(10)->Arg(1000)->Arg(100000);

void BM_CoveredActions(benchmark::State& state)
{
    Game& g = game();
    const auto n = static_cast<std::int32_t>(state.range(0));
    const bool complement = state.range(1) != 0;
    auto storage = g.newStorage(2 * n);
    auto list = std::make_shared<molv::POStatePWList>();
    list->setProperty(molv::key::POMOLVSTATESTORAGE, storage.get());
    list->setProperty(pipeline::key::SYSTEM, g.net.system.get());
    list->init();

    molv::ActionList actions;
    for (std::int32_t a = 0; a < n; ++a)
        actions.push_back(2 * a);
    if (complement) {
        // The entry holds every action; the successor every action but the odd ones.
        molv::POStoredState* stored = storage->store(*g.state(0));
        list->addStoredState(stored);
        storage->release(stored);
        for (auto& a : actions)
            ++a;
        actions.push_front(molv::complementMarker);
    } else {
        molv::POSuccessor first{g.state(0)->clone(), actions};
        list->addSuccessor(&first);
    }
    for (auto _ : state) {
        molv::POSuccessor item{g.state(0)->clone(), actions};
        if (list->addSuccessor(&item) != nullptr)
            state.SkipWithError("covered actions were new");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_CoveredActions)->ArgsProduct({{10, 1000, 100000}, {0, 1}});

constexpr std::uint64_t storedStates = 1000000;

void BM_StorageInsert(benchmark::State& state)
{
    Game& g = game();
    for (auto _ : state) {
        state.PauseTiming();
        auto storage = g.newStorage(1);
        state.ResumeTiming();
        for (std::uint64_t k = 0; k < storedStates; ++k)
            storage->insert(*g.state(k));
        state.PauseTiming();
        storage.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * storedStates));
}
BENCHMARK(BM_StorageInsert)->Unit(benchmark::kMillisecond);

void BM_StorageFind(benchmark::State& state)
{
    Game& g = game();
    auto storage = g.newStorage(1);
    for (std::uint64_t k = 0; k < storedStates; ++k)
        storage->insert(*g.state(k));
    // Warm-up: the decoded-zone cache and the scratch buffers take their memory once.
    for (std::uint64_t k = 0; k < storedStates; ++k)
        storage->find(*g.state(k));
    std::size_t allocated = 0;
    std::uint64_t found = 0;
    std::uint64_t finds = 0;
    for (auto _ : state) {
        const std::size_t before = allocations.load();
        for (std::uint64_t k = 0; k < storedStates; ++k)
            found += storage->find(*g.state(k)) != nullptr ? 1 : 0;
        allocated += allocations.load() - before;
        finds += storedStates;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(finds));
    state.counters["allocs/find"] = static_cast<double>(allocated) / static_cast<double>(finds);
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(finds);
}
BENCHMARK(BM_StorageFind)->Unit(benchmark::kMillisecond);

}  // namespace
