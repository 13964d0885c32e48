#ifndef VASKEL_GAMES_PO_STORES_PO_TEST_SUPPORT_H
#define VASKEL_GAMES_PO_STORES_PO_TEST_SUPPORT_H

// Test support of the partial-observability stores (not part of the library): a hand-made
// System and the solve's state storage over it, and symbolic states written by their parts.
//
// The System: one process P with locations A and B, the integer variable v and (unless made
// without it) the meta variable m; with clocks, the clock x (clock 2, after "#t(0)" and
// "#time"), without them only the reference clock (zones of dimension 1). Eight action indices.

#include "games/po/stores/state_storage.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "pipeline/test_network.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace molv::po_testing {

using pipeline::testing::lessEqual;

inline constexpr std::uint32_t x = 2;

// x <= c and x >= c.
inline dbm::diff_constraint_t atMost(std::int32_t c) { return lessEqual(x, 0, c); }
inline dbm::diff_constraint_t atLeast(std::int32_t c) { return lessEqual(0, x, -c); }

// A symbolic state of the System's pool, given back when the holder goes.
struct StateDeleter
{
    void operator()(SymbolicState* state) const { System::releaseSymbolicState(state); }
};
using StatePtr = std::unique_ptr<SymbolicState, StateDeleter>;

struct World
{
    // `meta`: the System has the meta variable m.
    explicit World(bool clocks = true, bool meta = true) : net(clocks)
    {
        if (clocks)
            net.clock("x");
        else
            net.system->addClock("#t(0)", false, false, 0.0);
        net.variable("v");
        if (meta)
            net.system->addStateMetaVariable("m", 0, 9, 0);
        p = net.process("P");
        a = net.location(p, "A");
        b = net.location(p, "B");
        net.system->actionCount = 8;
        storage = std::make_shared<POMolvStateStorage>();
        storage->setProperty(pipeline::key::SYSTEM, net.system.get());
    }

    // The state at `at` with v = value, m = meta and the observation word, zone: clocks >= 0
    // cut by the constraints.
    StatePtr state(Location* at, std::int32_t value, std::initializer_list<dbm::diff_constraint_t> zone = {},
                   observation_t observation = 0, std::int32_t meta = 0)
    {
        StatePtr s(net.state(zone));
        s->setLocation(0, at);
        s->intValues[0] = value;
        if (!s->metaValues.empty())
            s->metaValues[0] = meta;
        s->setObservation(observation);
        return s;
    }

    pipeline::testing::TestNetwork net;
    Process* p = nullptr;
    Location* a = nullptr;
    Location* b = nullptr;
    std::shared_ptr<POMolvStateStorage> storage;
};

}  // namespace molv::po_testing

#endif
