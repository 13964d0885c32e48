#ifndef VASKEL_PIPELINE_TEST_NETWORK_H
#define VASKEL_PIPELINE_TEST_NETWORK_H

// Test support of the pipeline stages (not part of the library): small networks built by
// hand the way the compiler builds them, named edges, and sinks that record what reaches
// them.
//
// Clocks: "#t(0)" is 0, "#time" 1, then the clocks added with `clock`. Every process starts
// in its first location. Edges are named "P.from->to" unless a name is given.

#include "model/expressions/clock_constraints.h"
#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "model/test_support.h"
#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pipeline::testing {

using model::testing::constant;
using model::testing::scripted;

// The clock constraint clock(i) - clock(j) < c (strict) or <= c, clock 0 being the
// reference clock; it knows its clocks, so the extrapolation analysis sees it.
inline std::shared_ptr<ClockExpr> clockTerm(std::uint32_t i, std::uint32_t j, std::int32_t c, bool strict)
{
    const auto range = [](std::uint32_t k) {
        return k == 0 ? IndexRanges{} : IndexRanges{{static_cast<std::int32_t>(k), static_cast<std::int32_t>(k)}};
    };
    return model::testing::clockTerm(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), c, strict, range(i),
                                     range(j));
}

// The bound encoding of the zone library: x - y <= c is 2c+1, x - y < c is 2c.
inline dbm::diff_constraint_t lessEqual(std::uint32_t i, std::uint32_t j, std::int32_t c)
{
    return {i, j, 2 * c + 1};
}
inline dbm::diff_constraint_t less(std::uint32_t i, std::uint32_t j, std::int32_t c) { return {i, j, 2 * c}; }

class TestNetwork
{
public:
    // With `clocks` false the System has no clock at all (zones of dimension 0).
    explicit TestNetwork(bool clocks = true)
        : system(clocks ? model::testing::makeSystem() : std::make_shared<System>())
    {}

    std::uint32_t clock(const std::string& name)
    {
        system->addClock(name, false, false, 0.0);
        return static_cast<std::uint32_t>(system->clocks.size() - 1);
    }
    std::int32_t channel(const std::string& name, bool broadcast = false, bool urgent = false)
    {
        return system->addChannel(urgent, broadcast, std::string(name));
    }
    std::size_t variable(const std::string& name, std::int32_t initial = 0)
    {
        system->addStateVariable(name, -1000, 1000, initial, false);
        return system->intWordCount - 1;
    }
    Process* process(const std::string& name)
    {
        auto process = std::make_shared<Process>();
        process->name = name;
        system->addProcess(process, false);
        return process.get();
    }
    Location* location(Process* process, const std::string& name, bool committed = false, bool urgent = false)
    {
        const auto number = static_cast<std::int32_t>(countLocations(process));
        Location* location = system->locationTable.addLocation(static_cast<std::int32_t>(process->index), number, name,
                                                               committed, urgent, false);
        process->setLocationAt(static_cast<std::size_t>(number), location);
        if (process->outgoing.size() <= static_cast<std::size_t>(number))
            process->outgoing.resize(static_cast<std::size_t>(number) + 1);
        if (process->initialLocation == nullptr)
            process->initialLocation = location;
        return location;
    }
    // An edge with synchronisation value `sync` (0 none), an optional data guard, clock guard
    // and update.
    Edge* edge(Location* from, Location* to, std::int32_t sync = 0, std::shared_ptr<Expression> guard = nullptr,
               std::shared_ptr<Expression> clockGuard = nullptr, std::shared_ptr<Expression> update = nullptr,
               std::string name = {})
    {
        Process* process = system->getProcess(static_cast<std::size_t>(from->processIndex));
        auto edge = std::make_shared<Edge>(from, to);
        edge->setProcess(process);
        if (sync != 0) {
            edge->sync = constant(sync);
            edge->syncValues.insert(sync);
        }
        edge->guard = std::move(guard);
        edge->clockGuard = std::move(clockGuard);
        edge->update = std::move(update);
        process->addOutgoing(static_cast<std::size_t>(from->number), edge.get());
        process->edges.push_back(edge);
        names[edge.get()] = name.empty() ? process->name + "." + from->name + "->" + to->name : name;
        return edge.get();
    }

    // A state of the pool in the initial locations, zone: clocks >= 0 cut by the constraints.
    SymbolicState* state(std::initializer_list<dbm::diff_constraint_t> constraints = {})
    {
        SymbolicState* state = system->newSymbolicState();
        for (std::size_t p = 0; p < system->processes.size(); ++p)
            state->setLocation(p, system->processes[p]->initialLocation);
        std::fill(state->intValues.begin(), state->intValues.end(), 0);
        state->getFed().setInit();
        std::vector<dbm::diff_constraint_t> list(constraints);
        if (!list.empty())
            state->getFed().addConstraints(list.data(), list.size());
        state->setMark(0);
        state->setTraceIndex(-1);
        return state;
    }

    // "a b" for a transition of the edges named a and b; "-" for an empty one.
    std::string text(const Edge* const* edges) const
    {
        if (edges == nullptr)
            return "null";
        if (*edges == nullptr)
            return "-";
        std::string out;
        for (const Edge* const* edge = edges; *edge != nullptr; ++edge)
            out += (out.empty() ? "" : " ") + names.at(*edge);
        return out;
    }

    std::size_t poolSize() const { return system->statePool.size(); }

    std::shared_ptr<System> system;
    std::map<const Edge*, std::string> names;

private:
    static std::size_t countLocations(const Process* process)
    {
        std::size_t count = 0;
        for (const Location* location : process->locations)
            count += location != nullptr ? 1 : 0;
        return count;
    }
};

// Records each Successor that reaches it (transition text, state, attachment; "null" for a
// null item) and answers `answer`. Takes over the states it is given and returns them to
// the pool when destroyed.
class SuccessorLog : public Sink<Successor>
{
public:
    struct Entry
    {
        std::string transition;
        SymbolicState* state;
        std::shared_ptr<Expression> attachment;
    };

    explicit SuccessorLog(const TestNetwork& network, bool answer = true) : answer(answer), network(network) {}
    ~SuccessorLog() override { releaseAll(); }

    bool put(Successor* item) override
    {
        if (item == nullptr) {
            entries.push_back({"null", nullptr, nullptr});
        } else {
            entries.push_back({network.text(item->edges), item->state, item->attachment});
            if (keepStates && item->state != nullptr &&
                std::find(held.begin(), held.end(), item->state) == held.end())
                held.push_back(item->state);
        }
        return answer;
    }

    std::vector<std::string> transitions() const
    {
        std::vector<std::string> out;
        for (const Entry& entry : entries)
            out.push_back(entry.transition);
        return out;
    }

    void releaseAll()
    {
        for (SymbolicState* state : held)
            System::releaseSymbolicState(state);
        held.clear();
    }

    // Whether the log takes over the states it receives (each distinct one once).
    bool keepStates = true;
    bool answer;
    std::vector<Entry> entries;
    std::vector<SymbolicState*> held;

private:
    const TestNetwork& network;
};

}  // namespace pipeline::testing

#endif
