// A small reachability loop over a hand-built system, run through every passed/waiting list:
// each representation must reach exactly the discrete states a plain breadth-first search
// over discrete states finds, and the loop reports what each stored and explored.
//
// The system: two processes of three locations each, one clock x and one integer v. Process
// p moves from location l to l + 1 (mod 3), resets x and enters a zone x <= 4 (p = 0) or
// x <= 8 (p = 1); moving from location 2 to 0 increments v up to 3. Every discrete state is
// therefore reached with zones that include one another, and v never decreases (the
// progress measure of the sweep line).

#include "model/test_support.h"
#include "storage/passed_waiting/bit_state_list.h"
#include "storage/passed_waiting/css_passed_waiting_list.h"
#include "storage/passed_waiting/list_test_support.h"
#include "storage/passed_waiting/sweep_line_list.h"
#include "storage/state_store/test_states.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <deque>
#include <memory>
#include <set>
#include <string>

namespace {

using Discrete = std::array<int, 3>;  // location of P0, location of P1, v

constexpr int maximumV = 3;

dbm::zone_t zoneAfterMove(int process) { return storage::testing::box(2, {{0, process == 0 ? 4 : 8}}); }

Discrete moved(Discrete d, int process)
{
    if (d[process] == 2)
        d[2] = std::min(d[2] + 1, maximumV);
    d[process] = (d[process] + 1) % 3;
    return d;
}

// The oracle: breadth-first search over the discrete states alone.
std::set<Discrete> discreteReach()
{
    std::set<Discrete> seen{{0, 0, 0}};
    std::deque<Discrete> frontier{{0, 0, 0}};
    while (!frontier.empty()) {
        const Discrete d = frontier.front();
        frontier.pop_front();
        for (int p = 0; p < 2; ++p)
            if (seen.insert(moved(d, p)).second)
                frontier.push_back(moved(d, p));
    }
    return seen;
}

struct Outcome
{
    std::int64_t stored = 0;
    std::int64_t explored = 0;
    std::set<Discrete> reached;
};

class ReachabilityLoop : public ::testing::Test
{
protected:
    ReachabilityLoop() : system(storage::testing::makeSystem({2, 3, 1, 0, 1}))
    {
        system->progressMeasures.push_back({nullptr, model::testing::scripted([](EvaluationContext& context) {
                                                return context.getInt(0);
                                            })});
    }

    Discrete discreteOf(const SymbolicState& state) const
    {
        return {state.getLocation(0)->number, state.getLocation(1)->number, state.intValues[0]};
    }

    SymbolicState* successor(const SymbolicState& state, int process)
    {
        const Discrete d = moved(discreteOf(state), process);
        SymbolicState* next = state.clone();
        next->setLocation(0, system->getProcess(0)->locations[static_cast<std::size_t>(d[0])]);
        next->setLocation(1, system->getProcess(1)->locations[static_cast<std::size_t>(d[1])]);
        next->intValues[0] = d[2];
        next->getFed().assignZone(zoneAfterMove(process));
        next->setMark(1);
        return next;
    }

    // Configures the list over a fresh store, runs the loop and reports.
    Outcome run(PassedWaitingList& list, bool reduce, const std::string& name)
    {
        auto store = std::make_shared<CSS>(*system, reduce, std::make_shared<base::DataAllocator>(),
                                           storage::createDiscreteStorage(system, 1));
        auto collector = std::make_shared<DefaultStatisticsCollector>();
        storage::testing::CountingSink sink;
        const int queue = 0;
        list.connect(&sink);
        list.setProperty(pipeline::key::STATE_ORDER, &queue);
        list.setProperty(pipeline::key::COLOR_STATE_SET, store.get());
        list.setProperty(pipeline::key::SYSTEM, system.get());
        list.setProperty(pipeline::key::STATISTICS, collector.get());
        list.init();

        SymbolicState* initial = storage::testing::makeState(*system, {0, 0}, {0}, {zoneAfterMove(1)});
        initial->setMark(1);
        Successor first{initial, nullptr, {}};
        list.put(&first);

        Outcome outcome;
        SymbolicStateReference* reference = nullptr;
        while (list.get(&reference)) {
            SymbolicState* state = storage::newPooledState(*system);
            reference->read(*state);
            reference->release(state->getMark() == 0);
            ++outcome.explored;
            outcome.reached.insert(discreteOf(*state));
            for (int p = 0; p < 2; ++p) {
                Successor next{successor(*state, p), emptyTransition(), {}};
                list.put(&next);
            }
            System::releaseSymbolicState(state);
        }
        const StatisticEntry* size = collector->find("Size");
        outcome.stored = size == nullptr ? 0 : size->provider->getStatistic(size->id);
        list.done();
        std::printf("%-24s stored %3lld explored %3lld reached %zu\n", name.c_str(),
                    static_cast<long long>(outcome.stored), static_cast<long long>(outcome.explored),
                    outcome.reached.size());
        return outcome;
    }

    std::shared_ptr<System> system;
};

TEST_F(ReachabilityLoop, EveryRepresentationReachesTheDiscreteStatesOfThePlainSearch)
{
    const std::set<Discrete> oracle = discreteReach();
    ASSERT_EQ(oracle.size(), 36u);
    const auto discreteCount = static_cast<std::int64_t>(oracle.size());

    CSSPassedWaitingList dbm;
    CSSPassedWaitingList compact;
    CSSBitStateHashingPassedWaitingList bitState;
    CHPassedWaitingList hull;
    CSSSweepLinePassedWaitingList sweep;
    CHSweepLinePassedWaitingList hullSweep;
    const Outcome exact = run(dbm, false, "0 DBM");
    const Outcome reduced = run(compact, true, "1 compact DBM");
    const Outcome bits = run(bitState, false, "2 bit-state hashing");
    const Outcome hulls = run(hull, false, "3 convex hull");
    const Outcome swept = run(sweep, false, "sweep line");
    const Outcome hullSwept = run(hullSweep, false, "sweep line, convex hull");

    for (const Outcome* outcome : {&exact, &reduced, &bits, &hulls, &swept, &hullSwept})
        EXPECT_EQ(outcome->reached, oracle);

    // Zones of one discrete state include one another: one node per discrete state remains.
    EXPECT_EQ(exact.stored, discreteCount);
    EXPECT_EQ(reduced.stored, discreteCount);
    EXPECT_EQ(hulls.stored, discreteCount);
    EXPECT_EQ(bits.stored, 0) << "explored states are bits, not nodes";
    EXPECT_EQ(reduced.explored, exact.explored) << "the encodings store the same zones";
    EXPECT_EQ(hulls.explored, exact.explored) << "the hull of nested zones is the larger one";
    EXPECT_GE(exact.explored, discreteCount);
    EXPECT_LE(exact.explored, 2 * discreteCount);
    EXPECT_GE(bits.explored, discreteCount);
    // v never decreases: nothing is persistent, and every layer was left at the end.
    EXPECT_GE(swept.explored, discreteCount);
    EXPECT_LE(swept.explored, 2 * discreteCount);
    EXPECT_EQ(swept.stored, 0);
    EXPECT_EQ(hullSwept.stored, 0);
}

}  // namespace
