// A small reachability loop over a hand-built system (storage/passed_waiting/toy_search.h),
// run through every passed/waiting list: each representation must reach exactly the
// discrete states that a plain breadth-first search over discrete states finds, and the loop
// reports what each stored and explored.

#include "storage/passed_waiting/bit_state_list.h"
#include "storage/passed_waiting/css_passed_waiting_list.h"
#include "storage/passed_waiting/sweep_line_list.h"
#include "storage/passed_waiting/toy_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using storage::testing::makeStore;
using storage::testing::SearchOutcome;
using storage::testing::ToyModel;

SearchOutcome report(const std::string& name, SearchOutcome outcome)
{
    std::printf("%-24s stored %4lld explored %4lld reached %zu\n", name.c_str(),
                static_cast<long long>(outcome.stored), static_cast<long long>(outcome.explored),
                outcome.reached.size());
    return outcome;
}

TEST(ReachabilityLoop, EveryRepresentationReachesTheDiscreteStatesOfThePlainSearch)
{
    ToyModel model(2);
    const auto oracle = model.discreteReach();
    ASSERT_EQ(oracle.size(), 81u);
    const auto discreteCount = static_cast<std::int64_t>(oracle.size());

    CSSPassedWaitingList dbm;
    CSSPassedWaitingList compact;
    CSSBitStateHashingPassedWaitingList bitState;
    CHPassedWaitingList hull;
    CSSSweepLinePassedWaitingList sweep;
    CHSweepLinePassedWaitingList hullSweep;
    using storage::testing::search;
    const auto exact = report("0 DBM", search(model, dbm, makeStore(model, false, 1), true));
    const auto reduced = report("1 compact DBM", search(model, compact, makeStore(model, true, 0), true));
    const auto bits = report("2 bit-state hashing", search(model, bitState, makeStore(model, false, 1), true));
    const auto hulls = report("3 convex hull", search(model, hull, makeStore(model, false, 1), true));
    const auto swept = report("sweep line", search(model, sweep, makeStore(model, false, 1), true));
    const auto hullSwept = report("sweep line, convex hull", search(model, hullSweep, makeStore(model, false, 1), true));

    for (const SearchOutcome* outcome : {&exact, &reduced, &bits, &hulls, &swept, &hullSwept})
        EXPECT_EQ(outcome->reached, oracle);

    // Zones of one discrete state include one another: one node per discrete state remains.
    EXPECT_EQ(exact.stored, discreteCount);
    EXPECT_EQ(reduced.stored, discreteCount);
    EXPECT_EQ(hulls.stored, discreteCount);
    EXPECT_EQ(bits.stored, 0) << "explored states are bits, not nodes";
    EXPECT_EQ(reduced.explored, exact.explored) << "the encodings store the same zones";
    EXPECT_EQ(hulls.explored, exact.explored) << "the hull of nested zones is the larger one";
    for (const SearchOutcome* outcome : {&exact, &bits, &swept, &hullSwept}) {
        EXPECT_GE(outcome->explored, discreteCount);
        EXPECT_LE(outcome->explored, 2 * discreteCount);
    }
    // Progress never decreases: nothing is persistent, and every layer was left at the end.
    EXPECT_EQ(swept.stored, 0);
    EXPECT_EQ(hullSwept.stored, 0);
    for (const SearchOutcome* outcome : {&swept, &hullSwept})
        EXPECT_EQ(outcome->store->size(), 0u) << "done leaves nothing of a sweep-line list in the store";
    EXPECT_EQ(exact.store->size(), 81u) << "the exact list keeps its passed states until cleared";
}

}  // namespace
