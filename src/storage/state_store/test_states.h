#ifndef VASKEL_STORAGE_STATE_STORE_TEST_STATES_H
#define VASKEL_STORAGE_STATE_STORE_TEST_STATES_H

// Helpers shared by the storage unit tests: a small hand-built System (processes with
// locations, integer and meta words, clocks) and symbolic states of it with box-shaped zones.
// Not part of the library.

#include "dbm/fed.h"
#include "model/system/process.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "storage/state_store/pooled_states.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace storage::testing {

struct SystemShape
{
    int processes = 2;
    int locations = 3;
    int integers = 2;
    int metas = 1;
    int clocks = 1;  // besides the reference clock
};

inline std::shared_ptr<System> makeSystem(const SystemShape& shape = {})
{
    auto system = std::make_shared<System>();
    system->addClock("#t(0)", false, false, 0.0);
    for (int c = 0; c < shape.clocks; ++c)
        system->addClock("x" + std::to_string(c), false, false, 0.0);
    system->setLocationCount(static_cast<std::uint64_t>(shape.processes * shape.locations));
    for (int p = 0; p < shape.processes; ++p) {
        auto process = std::make_shared<Process>(static_cast<std::size_t>(shape.locations));
        for (int l = 0; l < shape.locations; ++l)
            process->setLocationAt(static_cast<std::size_t>(l),
                                   system->locationTable.addLocation(p, l, "L" + std::to_string(l), false, false,
                                                                     false));
        system->addProcess(process, false);
    }
    for (int v = 0; v < shape.integers; ++v)
        system->addStateVariable("v" + std::to_string(v), -1000000, 1000000, 0, false);
    system->metaWordCount = static_cast<std::uint64_t>(shape.metas);
    return system;
}

// The zone lo_i <= x_i <= hi_i for each clock i (1, 2, ...); clocks not named are >= 0.
inline dbm::zone_t box(dbm::cindex_t dimension, const std::vector<std::pair<std::int32_t, std::int32_t>>& bounds)
{
    dbm::fed_t fed(dimension);
    fed.setInit();
    std::vector<dbm::diff_constraint_t> constraints;
    for (std::size_t k = 0; k < bounds.size(); ++k) {
        const auto i = static_cast<dbm::cindex_t>(k + 1);
        constraints.push_back({0, i, dbm::boundLE(-bounds[k].first)});
        constraints.push_back({i, 0, dbm::boundLE(bounds[k].second)});
    }
    fed.addConstraints(constraints.data(), constraints.size());
    return fed.front();
}

// A pooled state with the given location numbers and values, whose federation holds the
// zones given.
inline SymbolicState* makeState(System& system, const std::vector<int>& locations,
                                const std::vector<std::int32_t>& integers, const std::vector<dbm::zone_t>& zones,
                                const std::vector<std::int32_t>& metas = {})
{
    SymbolicState* state = storage::newPooledState(system);
    for (std::size_t p = 0; p < locations.size(); ++p)
        state->setLocation(p, system.getProcess(p)->locations[static_cast<std::size_t>(locations[p])]);
    for (std::size_t v = 0; v < integers.size(); ++v)
        state->intValues[v] = integers[v];
    for (std::size_t m = 0; m < state->metaValues.size(); ++m)
        state->metaValues[m] = m < metas.size() ? metas[m] : 0;
    for (const dbm::zone_t& z : zones)
        state->getFed().unionWithZone(z);
    return state;
}

}  // namespace storage::testing

#endif
