#ifndef VASKEL_GAMES_GAMES_TEST_SUPPORT_H
#define VASKEL_GAMES_GAMES_TEST_SUPPORT_H

// Test support of the game engine (not part of the library): a model compiled from text with
// its discrete storage, keys of its discrete states, its edges by name and zones written as
// bounds on one clock.

#include "compiler/model_test_support.h"
#include "dbm/fed.h"
#include "games/action_keys.h"
#include "games/discrete_hash.h"
#include "model/states/concrete_state.h"
#include "model/states/symbolic_state.h"
#include "model/system/edge.h"
#include "model/system/edge_vector.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "storage/discrete_storage.h"

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace games_test {

// The keys under which the storage keeps a discrete state, with its discrete hash.
struct DiscreteKeys
{
    std::uint64_t locations;
    std::uint64_t integers;
    std::uint32_t hash;
};

struct GameModel
{
    explicit GameModel(const std::string& text) : model(text)
    {
        model.compile();
        system = model.system;
        system->prepare();
        storage = storage::createDiscreteStorage(system, 0);
    }

    DiscreteKeys keysOf(const DiscreteState& state)
    {
        const molv::DiscreteHashes hashes = molv::hashDiscrete(state);
        return {storage->storeLocations(state, hashes.locations, false).first,
                storage->storeVariables(state, hashes.integers, false).first, hashes.discrete};
    }

    std::unique_ptr<ConcreteState> initialConcrete() { return system->makeInitialConcreteState(); }

    // The clock index of a clock variable.
    std::uint32_t clock(const std::string& name)
    {
        const auto& variable = system->findVariable(name);
        if (variable == nullptr)
            throw std::runtime_error("no clock " + name);
        return static_cast<std::uint32_t>(static_cast<ClockVariable&>(*variable).getClockIndex());
    }

    // The edge from..to of the process, the n-th of them in the process's order.
    const Edge* edge(const std::string& process, const std::string& from, const std::string& to, int n = 0)
    {
        const Process* p = system->findProcess(process);
        for (const auto& e : p->edges)
            if (e->source->name == from && e->target->name == to && n-- == 0)
                return e.get();
        throw std::runtime_error("no edge " + from + "->" + to);
    }

    // The interned transition of the given edges.
    static const Edge* const* transition(std::vector<const Edge*> edges)
    {
        edges.push_back(nullptr);
        return internEdgeVector(edges.data());
    }

    dbm::cindex_t dimension() const { return static_cast<dbm::cindex_t>(system->clocks.size()); }

    // lower <= clock <= upper (strict where asked; an infinite upper end for none) on
    // non-negative clocks.
    dbm::fed_t zone(std::uint32_t clock, int lower, int upper = dbm::CONSTANT_INFINITY, bool strictUpper = false)
    {
        dbm::fed_t f(dimension());
        f.setInit();
        f.addConstraint(0, clock, dbm::boundLE(-lower));
        if (upper != dbm::CONSTANT_INFINITY)
            f.addConstraint(clock, 0, strictUpper ? dbm::boundLT(upper) : dbm::boundLE(upper));
        return f;
    }

    compiler_test::CompiledModel model;
    std::shared_ptr<System> system;
    std::shared_ptr<storage::DiscreteStorage> storage;
};

// The state after a delay: every clock (the global time among them) later by `d`.
inline ConcreteState delayedBy(const ConcreteState& state, double d)
{
    ConcreteState later = state;
    for (std::uint64_t c = 1; c < later.getValueCount(); ++c)
        later.getClockValues()[c] += d;
    return later;
}

}  // namespace games_test

#endif
