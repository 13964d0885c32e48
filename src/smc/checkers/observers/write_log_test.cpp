/*
 * Tests how a transition's writes are logged and matched against the cells an expression reads.
 * The first test writes through the recording context into a concrete state and reads back the
 * log. The next ones exercise the containers on their own: listed and folded cells, interval sets,
 * and the test for a shared index, each against hand-written answers or a plain search. The last
 * two build small networks, derive regions from variables, and ask whether a transition or a log
 * touches them. Logs are compared as sets, so repeated writes and their order make no difference.
 */
#include "smc/checkers/observers/write_log.h"

#include "model/expressions/variable.h"
#include "simulator/test_network.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using namespace simulator::testing;

TEST(ConcreteDWLogCtx, RecordsChangedVariablesAndEverySetClock)
{
    Network net;
    const std::uint32_t x = net.clock("x");
    // Six integers, so that the words 1 to 5 used below exist in the state.
    for (int i = 0; i < 6; ++i)
        net.system->addStateVariable("v" + std::to_string(i), 0, 10, 0, false);
    net.system->addFPVariable("d", false, 0.0);
    net.system->addFPVariable("e", false, 0.0);
    net.system->addStateMetaVariable("m", 0, 10, 0);
    ConcreteState state = net.initialState();
    // Assigned to the state directly, past the context, so the log stays empty. Slot 0 holds NaN
    // for the comparison that can never find its value unchanged.
    state.doubleValues = {std::numeric_limits<double>::quiet_NaN(), 1.5};
    WriteLog log;
    ConcreteDWLogCtx context(&state, log);

    context.setInt(1, 0); // the value it holds: no write
    context.setInt(3, 1);
    context.setInt(5, 1);
    EXPECT_EQ(log.writtenIntegers, (IndexIntervalSet{{3, 3}, {5, 5}}));
    // 4 closes the gap between 3 and 5. The log lists 3, 5, 4 in the order written; the comparison
    // builds a set from them, which joins the three into one interval.
    context.setInt(4, 2);
    EXPECT_EQ(log.writtenIntegers, (IndexIntervalSet{{3, 5}}));
    EXPECT_EQ(state.intValues[4], 2);

    context.setDouble(0, nullptr, std::numeric_limits<double>::quiet_NaN()); // NaN over NaN counts
    // 1.5 equals the value in slot 1, so the context returns before storing or logging it; only
    // slot 0 may appear.
    context.setDouble(1, nullptr, 1.5);
    EXPECT_EQ(log.writtenDoubles, (IndexIntervalSet{{0, 0}}));

    context.setClockDouble(x, nullptr, 0.0); // set to the value it has: still a write
    EXPECT_EQ(log.writtenClocks, (IndexIntervalSet{{x, x}}));

    // These two calls only record the index, so no system meta variable numbered 7 or 8 has to
    // exist. Both kinds go to the same list, hence the single interval.
    context.metaChanged(7);
    context.metaFPChanged(8);
    EXPECT_EQ(log.writtenSystemMetas, (IndexIntervalSet{{7, 8}}));

    context.setMeta(0, 0); // the value it holds: no write
    EXPECT_TRUE(log.writtenMetas.empty());
    context.setMeta(0, 3);
    EXPECT_EQ(log.writtenMetas, (IndexIntervalSet{{0, 0}}));
    EXPECT_EQ(state.metaValues[0], 3);

    log.clear();
    EXPECT_TRUE(log.writtenIntegers.empty() && log.writtenDoubles.empty() && log.writtenClocks.empty() &&
                log.writtenSystemMetas.empty() && log.writtenMetas.empty());
}

// Cells written over and over, past the listed ones: the same set, and a region meets the log
// exactly when it holds one of them, whether listed or folded.
TEST(WrittenCells, KeepsEveryCellWrittenAndMeetsTheRegionsThatHoldOne)
{
    WrittenCells written;
    EXPECT_TRUE(written.empty());
    EXPECT_FALSE(written.meets(IndexIntervalSet{{0, 1000}}));
    // 200 writes of three distinct cells. The first four rounds fill the 16 listed places; the
    // other 46 rounds go to the folded set, which does not grow with repeats.
    for (int round = 0; round < 50; ++round)
        for (std::uint32_t cell : {7u, 3u, 7u, 40u})
            written.insert(cell);
    // The list is full by now, so 90 and 41 are found through the folded set alone. 41 touches the
    // 40 already there, which gives the interval 40 to 41.
    written.insert(90);
    written.insert(41);
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written, (IndexIntervalSet{{3, 3}, {7, 7}, {40, 41}, {90, 90}}));
    // Regions lie either on a written cell or exactly in the gaps around them, so an interval end
    // that is off by one changes an answer.
    const struct
    {
        IndexIntervalSet region;
        bool meets;
    } cases[] = {
        {{}, false},
        {{{0, 2}, {4, 6}, {8, 39}}, false},
        {{{3, 3}}, true},
        {{{8, 39}, {41, 41}}, true},
        {{{90, 100}}, true},
        {{{42, 89}, {91, 1000}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written.meets(c.region), c.meets) << ::testing::PrintToString(c.region.getIntervals().size());
    // The list was full, so clearing has to empty the folded set as well; otherwise 90 would still
    // show up in the region below.
    written.clear();
    EXPECT_TRUE(written.empty());
    EXPECT_FALSE(written.meets(IndexIntervalSet{{0, 1000}}));
    EXPECT_EQ(written, IndexIntervalSet{});
}

TEST(IndexIntervals, InsertingKeepsDisjointIntervalsThatNeverTouch)
{
    struct Case
    {
        std::vector<std::uint32_t> inserted;
        IndexIntervalSet expected;
    };
    // The last case joins on both sides: 8 extends 9 downwards, 2 extends 1, 6 extends 5, and 7
    // then merges 5 to 6 with 8 to 9 into 5 to 9.
    const Case cases[] = {
        {{3, 5, 4}, {{3, 5}}},
        {{3, 5, 4, 7}, {{3, 5}, {7, 7}}},
        {{3, 5, 4, 4, 3}, {{3, 5}}},  // indices already covered change nothing
        {{9, 1, 5}, {{1, 1}, {5, 5}, {9, 9}}},
        {{9, 1, 5, 8, 2, 6, 7}, {{1, 2}, {5, 9}}},
    };
    for (const Case& c : cases) {
        IndexIntervalSet set;
        for (std::uint32_t i : c.inserted)
            set.insert(i);
        EXPECT_EQ(set, c.expected) << ::testing::PrintToString(c.inserted);
    }
}

// Every second index from `first` up to `last`: as many intervals as indices.
IndexIntervalSet everySecond(std::uint32_t first, std::uint32_t last)
{
    IndexIntervalSet set;
    // Stepping by two leaves a hole after each index, so no two intervals merge: 0 to 20000 gives
    // 10001 of them. `last` must stay clear of the 32-bit maximum, where the step would wrap
    // round.
    for (std::uint32_t i = first; i <= last; i += 2)
        set.insert(i);
    return set;
}

TEST(IndexIntervals, IntersectWhenAnIndexIsShared)
{
    struct Case
    {
        IndexIntervalSet a, b;
        bool shared;
    };
    const Case cases[] = {
        {{{0, 2}}, {{3, 4}}, false},
        {{{0, 3}}, {{3, 4}}, true},
        {{}, {{0, 9}}, false},
        {{}, {}, false},
        {{{0, 1}, {5, 6}, {9, 9}}, {{2, 4}, {7, 9}}, true},
        {{{0, 1}, {5, 6}}, {{2, 4}, {7, 9}}, false},
        {{{5, 5}}, {{0, 100}}, true},  // inside a longer interval
        {{{0, 4}, {6, 9}}, {{5, 5}}, false},  // in the gap between two intervals
        // Long runs of intervals are skipped: the even against the odd indices share
        // nothing, one odd index among the evens is found wherever it lies.
        {everySecond(0, 20000), everySecond(1, 20001), false},
        {everySecond(0, 20000), {{19999, 19999}}, false},
        {everySecond(0, 20000), {{20000, 20000}}, true},
        {everySecond(0, 20000), {{0, 0}}, true},
        {everySecond(0, 20000), {{10001, 10003}}, true},
        {everySecond(1, 20001), {{20002, 30000}}, false},
    };
    // Asked in both orders, because the walk moves one list or the other depending on which
    // interval starts first, and the answer must not depend on it.
    for (const Case& c : cases) {
        EXPECT_EQ(intersects(c.a, c.b), c.shared) << ::testing::PrintToString(c.a.getIntervals().size());
        EXPECT_EQ(intersects(c.b, c.a), c.shared) << ::testing::PrintToString(c.b.getIntervals().size());
    }
}

// The bit form of a region answers as the region: cells below and from 64, a region that
// straddles 63/64, cells folded past the list, and a log cleared after folding (which then
// holds only the cells written since).
TEST(WrittenCells, MeetsARegionThroughItsBitsAsThroughTheSet)
{
    // In the last log the 3s use up the listed places, so 99 and 2 are reached only through the
    // folded set.
    const std::vector<std::vector<std::uint32_t>> logs = {
        {}, {0}, {63}, {64}, {5, 70}, {200, 1}, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 99, 2}};
    // The region 6 to 69 has cells from 64 on but not 70, so for the log {5, 70} the high flag
    // alone is not enough and the set must be asked. The region up to the largest index checks
    // that building the bits stops at 64 instead of counting to the end.
    const IndexIntervalSet regions[] = {{},
                                        {{0, 0}},
                                        {{63, 64}},
                                        {{1, 2}, {99, 99}},
                                        {{64, 1000}},
                                        {{6, 69}},
                                        {{0, 4294967295u}},
                                        {{4, 62}, {65, 98}, {100, 199}}};
    for (const auto& cells : logs) {
        for (int cleared = 0; cleared < 2; ++cleared) {
            WrittenCells written;
            // Forty cells from 0 to 273 in steps of 7: 16 are listed and 24 folded. After the
            // clear, none of them may influence the answers for the cells written next.
            if (cleared == 1) {
                for (std::uint32_t cell = 0; cell < 40; ++cell)
                    written.insert(cell * 7);
                written.clear();
            }
            IndexIntervalSet set;
            for (const std::uint32_t cell : cells) {
                written.insert(cell);
                set.insert(cell);
            }
            EXPECT_EQ(written, set) << ::testing::PrintToString(cells);
            for (const IndexIntervalSet& region : regions) {
                // The expected answer comes from asking the region about each cell in turn, using
                // neither the list, the folding nor the bits.
                bool expected = false;
                for (const std::uint32_t cell : cells)
                    expected = expected || region.contains(cell);
                EXPECT_EQ(written.meets(region), expected);
                EXPECT_EQ(written.meets(region, RegionBits::of(region)), expected)
                    << ::testing::PrintToString(cells) << " in a region of " << region.getIntervals().size();
            }
        }
    }
}

TEST(MemoryRegionVisitor, ListsTheCellsAnExpressionReads)
{
    Network net;
    const std::uint32_t x = net.clock("x");
    Process& p = net.process("P");
    net.process("Q");
    Location& a = net.location(p, "A");
    auto v = net.system->addStateVariable("v", 0, 10, 0, false);
    auto d = net.system->addFPVariable("d", false, 0.0);
    auto at = net.system->addLocationVariable(0, &a, false);

    // Words, slots and clocks are numbered separately, so index 0 means a different cell in each
    // set. Every check therefore looks at the set of its own kind.
    EXPECT_EQ(MemoryRegionVisitor(*net.system, *v).integers, (IndexIntervalSet{{0, 0}}));
    EXPECT_EQ(MemoryRegionVisitor(*net.system, *d).doubles, (IndexIntervalSet{{0, 0}}));
    EXPECT_EQ(MemoryRegionVisitor(*net.system, *net.system->getClockVariable(x)).clocks, (IndexIntervalSet{{x, x}}));
    // A location test is recorded through its process, here number 0, and reads no state word.
    const MemoryRegionVisitor location(*net.system, *at);
    EXPECT_EQ(location.processes, (IndexIntervalSet{{0, 0}}));
    EXPECT_TRUE(location.integers.empty());
}

TEST(MemoryRegionVisitor, IsTouchedByAWriteToItsCellsOrAMoveOfItsProcesses)
{
    Network net;
    Process& p = net.process("P");
    Process& q = net.process("Q");
    Location& pa = net.location(p, "A");
    Location& qa = net.location(q, "A");
    Edge& moveP = net.edge(p, pa, pa);
    Edge& moveQ = net.edge(q, qa, qa);
    auto v = net.system->addStateVariable("v", 0, 10, 0, false);
    net.system->addStateVariable("w", 0, 10, 0, false);
    auto at = net.system->addLocationVariable(0, &pa, false);
    // The null entry ends the list: the search for a moved process walks the edges until it meets
    // one.
    const Edge* byP[] = {&moveP, nullptr};
    const Edge* byQ[] = {&moveQ, nullptr};

    // v tests no location, so edges cannot touch this region and the outcome depends on the log
    // alone.
    const MemoryRegionVisitor ofV(*net.system, *v);
    WriteLog log;
    EXPECT_FALSE(ofV.touchedBy(byQ, log));
    log.writtenIntegers.insert(1); // w
    EXPECT_FALSE(ofV.touchedBy(byQ, log));
    log.writtenIntegers.insert(0); // v
    EXPECT_TRUE(ofV.touchedBy(byQ, log));

    const MemoryRegionVisitor ofLocation(*net.system, *at);
    // With an empty log only the moved process can count: P is the process that `at` tests, Q is
    // not.
    EXPECT_TRUE(ofLocation.touchedBy(byP, WriteLog{}));
    EXPECT_FALSE(ofLocation.touchedBy(byQ, WriteLog{}));

    // A meta variable written by a transition of any process.
    auto m = net.system->addStateMetaVariable("m", 0, 10, 0);
    const MemoryRegionVisitor ofMeta(*net.system, *m);
    EXPECT_EQ(ofMeta.metas, (IndexIntervalSet{{0, 0}}));
    WriteLog metaLog;
    EXPECT_FALSE(ofMeta.touchedBy(byQ, metaLog));
    // Word 0 of the metas is matched against the region's metas only, apart from the integer word
    // 0 that v has.
    metaLog.writtenMetas.insert(0);
    EXPECT_TRUE(ofMeta.touchedBy(byQ, metaLog));
}

}  // namespace
