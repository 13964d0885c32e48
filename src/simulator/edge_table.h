#ifndef VASKEL_SIMULATOR_EDGE_TABLE_H
#define VASKEL_SIMULATOR_EDGE_TABLE_H

// The outgoing edges of a System's locations in the form the trace generator tests them at
// every step: with each edge, how its guard and its clock guard are tested.
//
// A guard of the shape `InvariantTable` recognises (non-zero integer constants and clock
// comparisons of constant terms, joined by conjunctions) with no comparison holds in every
// context without touching it; with one comparison it makes one tighten call with the same
// constraints in every context. The table keeps those constraints and makes that call without
// walking the expression (straight to the window of a DelayEvalContext, or to the clocks of a
// concrete state, as those contexts would pass it on); any other guard is evaluated as
// written through the edge. Either way the context sees the same calls, in the same order,
// and the answer is the same.
//
// The edges of a location of a static process are listed at its first use, in the process's
// order; a location is known by its id and its address. The locations of spawned processes
// are listed anew at every use, their guards tested as written, never plain. The table never outlives its
// System, whose static processes keep their edges. Not thread-safe.

#include "dbm/constraints.h"
#include "model/expressions/evaluation_context.h"
#include "model/states/concrete_state.h"
#include "model/states/delay_context.h"
#include "model/system/edge.h"
#include "model/system/location.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class System;

class EdgeTable
{
public:
    // How one guard is tested.
    struct Test
    {
        enum class Kind : std::uint8_t { asWritten, alwaysTrue, constraints };
        Kind kind = Kind::asWritten;
        std::uint32_t begin = 0;  // constraints: [begin, begin + count) of the table's store
        std::uint32_t count = 0;
    };
    struct Entry
    {
        const Edge* edge = nullptr;
        Test guard;
        Test clockGuard;
    };

    // The outgoing edges of a location, and whether they are all plain: both guards hold in
    // every context (`alwaysTrue`), and the edge neither synchronises nor belongs to a branch
    // group nor has a general hybrid guard. Every plain edge is enabled at every delay and
    // moves its process alone.
    struct Listing
    {
        std::span<const Entry> edges;
        bool plain = false;
    };

    explicit EdgeTable(const System& system) : system(&system) {}

    // The outgoing edges of the location, in the process's order. Valid until the next call.
    Listing listing(const Location& location)
    {
        const auto id = static_cast<std::size_t>(location.id);
        if (location.id >= 0 && id < lists.size() && lists[id].location == &location)
            return {{entries.data() + lists[id].begin, lists[id].count}, lists[id].plain};
        return list(location);
    }
    std::span<const Entry> outgoing(const Location& location) { return listing(location).edges; }

    // The guard (clock guard) of the entry's edge holds in a DelayEvalContext of exactly that
    // class, made by the caller.
    bool guardHolds(const Entry& entry, DelayEvalContext& context) const
    {
        return holds(entry.guard, context, [&] { return entry.edge->evaluateGuard(context); });
    }
    bool clockGuardHolds(const Entry& entry, DelayEvalContext& context) const
    {
        return holds(entry.clockGuard, context, [&] { return entry.edge->evaluateClockGuard(context); });
    }
    // The same in a ConcreteEvalContext of exactly that class over `state`, made by the caller.
    bool guardHolds(const Entry& entry, ConcreteState& state, ConcreteEvalContext& context) const
    {
        return holds(entry.guard, state, [&] { return entry.edge->evaluateGuard(context); });
    }
    bool clockGuardHolds(const Entry& entry, ConcreteState& state, ConcreteEvalContext& context) const
    {
        return holds(entry.clockGuard, state, [&] { return entry.edge->evaluateClockGuard(context); });
    }

    // How the table tests the expression (a null one as written); the constraints of a
    // comparison are appended to `store`.
    static Test testOf(Expression* expression, std::vector<dbm::diff_constraint_t>& store);

private:
    struct List
    {
        const Location* location = nullptr;
        std::uint32_t begin = 0;
        std::uint32_t count = 0;
        bool plain = false;
    };

    template <typename AsWritten>
    bool holds(const Test& test, DelayEvalContext& context, AsWritten&& asWritten) const
    {
        if (test.kind == Test::Kind::alwaysTrue)
            return true;
        if (test.kind == Test::Kind::constraints)
            return context.applyConstraints(constraints.data() + test.begin, test.count);
        return asWritten();
    }
    template <typename AsWritten>
    bool holds(const Test& test, ConcreteState& state, AsWritten&& asWritten) const
    {
        if (test.kind == Test::Kind::alwaysTrue)
            return true;
        if (test.kind == Test::Kind::constraints)
            return state.ConcreteState::tighten(constraints.data() + test.begin, test.count);
        return asWritten();
    }

    Listing list(const Location& location);
    static bool isPlain(const Entry& entry);

    const System* system;
    std::vector<List> lists;  // by location id
    std::vector<Entry> entries;
    std::vector<dbm::diff_constraint_t> constraints;
    std::vector<Entry> scratch;  // the edges of a location that is not kept
};

#endif
