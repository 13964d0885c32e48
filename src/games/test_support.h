#ifndef VASKEL_GAMES_TEST_SUPPORT_H
#define VASKEL_GAMES_TEST_SUPPORT_H

// Test support of the game engine (not part of the library): a small hand-made game with a
// state set on real storages, and helpers that make states, zones and transitions.
//
// The game: one process P with locations A, B, C, the clock x (clock 2; "#time" is clock 1)
// and, unless left out, the integer variable v. Edges: A->B controllable, B->C and A->C
// uncontrollable; the edges carry no guard and no update.

#include "base/allocator.h"
#include "games/properties.h"
#include "games/state_set/storage_state_set.h"
#include "games/waiting/waiting_list.h"
#include "model/system/edge_vector.h"
#include "pipeline/properties.h"
#include "pipeline/test_network.h"
#include "storage/discrete_storage.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace molv::testing {

using pipeline::testing::less;
using pipeline::testing::lessEqual;
using Constraints = std::initializer_list<dbm::diff_constraint_t>;

inline constexpr std::uint32_t x = 2;

// x >= c and x <= c as constraints.
inline dbm::diff_constraint_t atLeast(std::int32_t c) { return lessEqual(0, x, -c); }
inline dbm::diff_constraint_t atMost(std::int32_t c) { return lessEqual(x, 0, c); }

struct Game
{
    explicit Game(bool withVariable = true, bool compact = false)
    {
        net.clock("x");
        if (withVariable)
            net.variable("v");
        p = net.process("P");
        a = net.location(p, "A");
        b = net.location(p, "B");
        c = net.location(p, "C");
        ab = net.edge(a, b);
        bc = net.edge(b, c);
        ac = net.edge(a, c);
        bc->controllable = false;
        ac->controllable = false;
        set = std::make_shared<MolvStorageStateSet>(compact);
        set->setProperty(pipeline::key::SYSTEM, net.system.get());
        set->prepareZoneStorage(std::make_shared<base::DataAllocator>());
        set->setDiscreteStorage(storage::createDiscreteStorage(net.system, 0));
    }

    // A state of the pool at the location with v = value (when the game has v) and the zone
    // x >= 0 (all clocks unbounded) cut by the constraints. The caller releases it.
    SymbolicState* state(Location* at, std::int32_t value, Constraints zone = {})
    {
        SymbolicState* s = net.state(zone);
        s->setLocation(0, at);
        if (!s->intValues.empty())
            s->intValues[0] = value;
        s->setMayDelay(0);
        return s;
    }

    // addState of such a state; the state goes back to the pool.
    MolvStateSet::entry_t* add(Location* at, std::int32_t value, Constraints zone = {}, bool* added = nullptr)
    {
        SymbolicState* s = state(at, value, zone);
        MolvStateSet::entry_t* entry = nullptr;
        bool explore = false;
        const bool result = set->addState(s, &entry, &explore);
        System::releaseSymbolicState(s);
        if (added != nullptr)
            *added = result;
        return entry;
    }

    // The federation x >= 0 cut by the constraints, of the game's dimension.
    dbm::fed_t zone(Constraints constraints = {}) const
    {
        dbm::fed_t f(static_cast<dbm::cindex_t>(net.system->clocks.size()));
        f.setInit();
        for (const dbm::diff_constraint_t& c : constraints)
            f.addConstraint(c.i, c.j, c.value);
        return f;
    }

    // The interned transition of one edge.
    static const Edge* const* transition(const Edge* edge)
    {
        const std::array<const Edge*, 2> edges{edge, nullptr};
        return internEdgeVector(edges.data());
    }

    pipeline::testing::TestNetwork net;
    Process* p = nullptr;
    Location* a = nullptr;
    Location* b = nullptr;
    Location* c = nullptr;
    Edge* ab = nullptr;
    Edge* bc = nullptr;
    Edge* ac = nullptr;
    std::shared_ptr<MolvStorageStateSet> set;
};

// The backward item of an entry (the caller has set the mark).
inline waitingkey_t backwardKey(MolvStateSet::entry_t* entry) { return {entry, backwardDirection, {}}; }
inline waitingkey_t forwardKey(MolvStateSet::entry_t* entry) { return {entry, forwardDirection, {}}; }

}  // namespace molv::testing

#endif
