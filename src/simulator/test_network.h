#ifndef VASKEL_SIMULATOR_TEST_NETWORK_H
#define VASKEL_SIMULATOR_TEST_NETWORK_H

// A hand-built network for the simulator's unit tests: clocks, processes with locations and
// edges, clock bounds and rates written as stand-ins for compiled code. Not part of the
// library.

#include "model/states/concrete_state.h"
#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace simulator::testing {

using model::testing::constant;
using model::testing::scripted;

// clock <= c (clock < c when strict).
inline std::shared_ptr<Expression> atMost(std::uint32_t clock, double c, bool strict = false)
{
    return scripted([=](EvaluationContext& context) { return context.tightenDouble(clock, 0, strict, c, nullptr); });
}

// clock >= c (clock > c when strict).
inline std::shared_ptr<Expression> atLeast(std::uint32_t clock, double c, bool strict = false)
{
    return scripted([=](EvaluationContext& context) { return context.tightenDouble(0, clock, strict, -c, nullptr); });
}

// a <= clock <= b: both bounds always reach the context.
inline std::shared_ptr<Expression> between(std::uint32_t clock, double a, double b)
{
    auto low = atLeast(clock, a);
    auto high = atMost(clock, b);
    return scripted([=](EvaluationContext& context) {
        const bool first = low->evaluate(context) != 0;
        const bool second = high->evaluate(context) != 0;
        return first && second;
    });
}

inline std::shared_ptr<Expression> doubleValue(double value) { return std::make_shared<DoubleConstant>(value); }

struct Network
{
    std::shared_ptr<System> system = model::testing::makeSystem();

    // An ordinary clock; returns its index.
    std::uint32_t clock(const std::string& name)
    {
        auto variable = system->addClock(name, false, false, 0.0);
        return static_cast<std::uint32_t>(static_cast<ClockVariable&>(*variable).getClockIndex());
    }

    std::int32_t channel(const std::string& name, bool urgent = false, bool broadcast = false)
    {
        return system->addChannel(urgent, broadcast, std::string(name));
    }

    Process& process(const std::string& name)
    {
        auto p = std::make_shared<Process>();
        p->name = name;
        system->addProcess(p, false);
        return *p;
    }

    Location& location(Process& owner, const std::string& name, std::shared_ptr<Expression> invariant = nullptr,
                       bool committed = false, bool urgent = false)
    {
        std::size_t number = 0;
        for (const Location* l : owner.locations)
            number += l != nullptr ? 1 : 0;
        Location* l = system->locationTable.addLocation(static_cast<std::int32_t>(owner.index),
                                                        static_cast<std::int32_t>(number), name, committed, urgent,
                                                        false);
        l->setInvariant(invariant ? invariant : constant(1), {});
        owner.setLocationAt(number, l);
        if (owner.initialLocation == nullptr)
            owner.initialLocation = l;
        return *l;
    }

    // An edge from `from` to `to` with the given synchronisation (0 none, +c send, -c receive
    // on channel c) and clock guard; data guard true.
    Edge& edge(Process& owner, Location& from, Location& to, std::int32_t sync = 0,
               std::shared_ptr<Expression> clockGuard = nullptr)
    {
        auto e = std::make_shared<Edge>(&from, &to);
        e->setProcess(&owner);
        SyncIntervalSet values;
        if (sync != 0)
            values.insert(sync);
        e->setSync(constant(sync), values);
        e->setGuards(constant(1), clockGuard ? clockGuard : constant(1));
        e->parts.push_front(EdgePart{static_cast<std::int32_t>(owner.edges.size()), {}});
        owner.edges.push_back(e);
        owner.addOutgoing(static_cast<std::size_t>(from.number), e.get());
        from.syncIntervals.insertAll(values);
        return *e;
    }

    // A state in the initial locations, every clock 0.
    ConcreteState initialState() const
    {
        ConcreteState state(*system);
        for (std::uint64_t i = 0; i < system->processCount(); ++i)
            state.setLocation(i, system->getProcess(i)->initialLocation);
        return state;
    }
};

}  // namespace simulator::testing

#endif
