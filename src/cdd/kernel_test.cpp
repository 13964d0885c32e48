// Storage of the diagram package: lifecycle, levels, node creation in normal form,
// reference counting, collection, rehashing and the error reports.

#include "cdd/cdd.h"
#include "cdd/package.h"
#include "cdd/test_support.h"
#include "dbm/dbm.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using cdd_test::PackageTest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

using Lifecycle = PackageTest;

// The two clocks added first act as a marker: had either init call rebuilt the package, the count
// would read 0, as it does after the stop and restart in the next test.
TEST_F(Lifecycle, SecondInitReportsMinusFiveAndChangesNothing)
{
    dd_addClocks(2);
    // The capture has to begin before the call under test and be read back before the next one
    // starts, since googletest allows only one stderr capture at a time.
    CaptureStderr();
    EXPECT_EQ(dd_init(64, 10, 10), -5);
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -5\n");
    EXPECT_EQ(dd_clockCount(), 2);
    dd_initQuiet();  // running: nothing happens
    EXPECT_EQ(dd_clockCount(), 2);
    EXPECT_EQ(dd_isRunning(), 1);
}

TEST_F(Lifecycle, DoneStopsAndInitStartsAfresh)
{
    // Clocks and terminals are both added so that the zeros checked after the restart mean
    // something; a count that was never raised would pass without any reset.
    dd_addClocks(3);
    dd_addTerminals(2);
    dd_done();
    EXPECT_EQ(dd_isRunning(), 0);
    dd_initQuiet();
    EXPECT_EQ(dd_isRunning(), 1);
    EXPECT_EQ(dd_clockCount(), 0);
    EXPECT_EQ(dd_levelCount(), 0);
    EXPECT_EQ(dd_terminalCount(), 0);
}

TEST_F(Lifecycle, VersionTextIsNeutralAndMinorIsThree)
{
    EXPECT_EQ(std::string(dd_versionText()), "Vaskel clock difference diagrams 0.3");
    EXPECT_EQ(dd_versionMinor(), 3);
}

TEST_F(Lifecycle, DefaultReportsAreWrittenOnStandardError)
{
    CaptureStderr();
    // Both reports are filled by position, so the order of the fields matters. The times are in
    // millionths of a second: 1500000 prints as 1.5s.
    dd_printGcReport({2047, 2046, 1500000, 2500000, 3});
    // 250000 is 0.25 seconds, a value binary floating point holds exactly. Rounding the tie to the
    // even digit gives the expected 0.2s; a formatter that rounds ties upward would print 0.3s and
    // fail.
    dd_printRehashReport({4, 512, 1025, 2048, 7, 250000, 3000000});
    EXPECT_EQ(GetCapturedStderr(),
              "Garbage collection #3: 2047 nodes / 2046 free / 1.5s / 2.5s total\n"
              "Rehash #7: level 4 / 512 buckets / 1025 keys / 2048 max / 0.2s / 3.0s total\n");
}

TEST_F(Lifecycle, InitReportsRehashesAndQuietInitDoesNot)
{
    for (const bool quiet : {false, true}) {
        // Each round stops the package first, because an init on a running package is refused with
        // -5 and would leave the previous round's levels and hooks in place.
        dd_done();
        if (quiet)
            dd_initQuiet();
        else
            ASSERT_EQ(dd_init(64, 100, 100), 0);
        // The boolean level is added before the clocks so that it becomes level 0, the number
        // searched for in the report text below. The clock pair then gets level 1.
        const int level = dd_addBoolLevels(1);
        dd_addClocks(2);
        // Declared inside the loop, so the owners release their nodes at the end of the round,
        // while the package they belong to is still running.
        std::vector<cdd_t> held;
        CaptureStderr();
        for (int k = 0; k < 1025; ++k) {
            // Each k gives a different bound, hence a different child and a different boolean
            // node. Equal children would yield one shared node and the table would not grow. The
            // child's own handle may go at the end of the pass, since the boolean node then holds
            // a reference to it.
            const cdd_t child = cdd_t::fromNode(dd_upperBound(dd_pairLevel(1, 0), dbm::boundLE(k)));
            held.push_back(cdd_t::fromNode(dd_makeBoolNode(level, FALSE, child.handle())));
        }
        const std::string written = GetCapturedStderr();
        if (quiet) {
            EXPECT_EQ(written, "");
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(written.rfind("Rehash #", 0), 0u) << written;
            // The text is searched, not compared whole: the pair's table also receives 1025 nodes
            // and may report, and the elapsed times differ from run to run.
            EXPECT_NE(written.find(": level 0 / 512 buckets / 1025 keys / 2048 max / "), std::string::npos) << written;
        }
    }
}

using Levels = PackageTest;

TEST_F(Levels, AddClocksAppendsPairsClockByClock)
{
    dd_addClocks(2);
    ASSERT_EQ(dd_levelCount(), 1);
    // Two more clocks bring a level for each pair with a lower clock: clock 2 pairs with 0 and 1,
    // clock 3 with 0, 1 and 2. That is five levels after the first one, six in all.
    dd_addClocks(2);
    const std::vector<std::pair<int, int>> expected = {{1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}};
    ASSERT_EQ(dd_levelCount(), 6);
    for (int level = 0; level < 6; ++level) {
        const cdd_level_t info = dd_levelInfo(level);
        EXPECT_EQ(info.kind, CDD_CLOCK_LEVEL);
        EXPECT_EQ(info.i, expected[level].first);
        EXPECT_EQ(info.j, expected[level].second);
        // Worked for the pair (3, 1): 3 * 2 / 2 + 1 = 4, which is also its level here. The two
        // numbers agree only because no boolean level was added; with one in front, the pair (1,
        // 0) has index 0 but sits at level 1.
        EXPECT_EQ(info.pair, info.i * (info.i - 1) / 2 + info.j);
        EXPECT_EQ(dd_pairLevel(info.i, info.j), level);
    }
    EXPECT_EQ(dd_clockCount(), 4);
}

TEST_F(Levels, BoolLevelsAndTerminalsAreNumberedOn)
{
    dd_addClocks(2);
    // The call returns the first of its new levels. Level 0 is the clock pair, so the three
    // boolean levels are 1 to 3.
    EXPECT_EQ(dd_addBoolLevels(3), 1);
    EXPECT_EQ(dd_boolLevelCount(), 3);
    EXPECT_EQ(dd_levelInfo(3).kind, CDD_BOOL_LEVEL);
    dd_addTerminals(2);
    // A second call must continue the numbering: the first made the values 0 and 1, this one makes
    // 2.
    dd_addTerminals(1);
    ASSERT_EQ(dd_terminalCount(), 3);
    for (int k = 0; k < 3; ++k) {
        const cdd_handle_t t = dd_extraTerminal(k);
        EXPECT_EQ(dd_terminalValue(t), k);
        EXPECT_TRUE(dd_isExtraTerminal(t));
        EXPECT_TRUE(dd_isTrueTerminal(t));
        // The lowest bit of a handle is the negation mark, so flipping it turns a true terminal
        // into the matching false one without creating anything.
        EXPECT_TRUE(dd_isFalseTerminal(t ^ 1));
    }
    EXPECT_TRUE(dd_isTerminal(TRUE) && !dd_isExtraTerminal(TRUE));
    EXPECT_TRUE(dd_isTrueTerminal(TRUE) && dd_isFalseTerminal(FALSE));
}

using Nodes = PackageTest;

TEST_F(Nodes, BoolNodeNormalForm)
{
    const int level = dd_addBoolLevels(2);
    // With equal children the variable decides nothing, so the child itself comes back and no node
    // is made.
    EXPECT_EQ(dd_makeBoolNode(level, TRUE, TRUE), TRUE);
    const cdd_handle_t x = dd_makeBoolNode(level + 1, FALSE, TRUE);
    const cdd_handle_t notX = dd_makeBoolNode(level + 1, TRUE, FALSE);
    EXPECT_EQ(notX, x ^ 1);  // the negation moved to the handle
    // The low edge of a stored node stays free of the negation mark. This rule lets a function and
    // its complement share one node and differ only in the handle.
    EXPECT_FALSE(dd_isNegated(dd_low(dd_node(notX))));
    EXPECT_EQ(dd_makeBoolNode(level + 1, FALSE, TRUE), x);  // shared
}

// A page holds floor(65520 / (16 (n + 1))) nodes of n edges: 4094 edges fill one alone.
// Wider nodes cannot be placed, so dd_init refuses such a limit and stays stopped.
TEST_F(Lifecycle, EdgeLimitBeyondAPageIsRefused)
{
    // The fixture leaves the package running, so without this stop the init below would answer -5
    // before the edge limit came into question.
    dd_done();
    CaptureStderr();
    // Just over the page: 16 * (4095 + 1) = 65536 bytes, against 65520 available. The limit of
    // 4094 used below needs 16 * 4095 = 65520 and fits exactly.
    EXPECT_EQ(dd_init(4095, 100, 100), -22);
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -22\n");
    EXPECT_EQ(dd_isRunning(), 0);
    CaptureStderr();
    // For this limit the node size is 2^34 + 16 bytes. Computed in 32 bits it would wrap to 16 and
    // seem to fit, so this case guards the width of the arithmetic.
    EXPECT_EQ(dd_init(1 << 30, 100, 100), -22);
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -22\n");
    EXPECT_EQ(dd_isRunning(), 0);

    ASSERT_EQ(dd_init(4094, 100, 100), 0);
    // A plain init installs the reports that write to standard error. They are switched off here
    // because the capture further down compares the whole text.
    dd_setGcReportHook(nullptr);
    dd_setRehashReportHook(nullptr);
    dd_addClocks(2);
    // The widest node: 4094 edges alternating FALSE and TRUE, two nodes of it on two
    // pages, and a node one edge wider refused.
    auto comb = [](int count, int offset) {
        // The bounds rise by one from edge to edge and the last is infinity, so the edges cover
        // the whole range in order. Alternating children keep neighbouring edges different. The
        // offset shifts the finite bounds, which makes the second node distinct from the first.
        std::vector<cdd_edge_t> edges;
        for (int k = 0; k < count; ++k)
            edges.push_back({k % 2 ? TRUE : FALSE, k + 1 == count ? CDD_INFINITY : dbm::boundLE(offset + k), 0});
        return edges;
    };
    const std::vector<cdd_edge_t> first = comb(4094, 0), second = comb(4094, 1), wider = comb(4095, 0);
    const cdd_t a = cdd_t::fromNode(dd_makeNode(0, first.data(), 4094));
    const cdd_t b = cdd_t::fromNode(dd_makeNode(0, second.data(), 4094));
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_NE(a.handle(), b.handle());
    EXPECT_EQ(dd_nodeEdgeCount(dd_node(a.handle())), 4094);
    // Index 4092 is the last finite edge: with offset 1 its bound is 4092 + 1 = 4093. Index 4093
    // holds infinity.
    EXPECT_EQ(dd_edges(dd_node(b.handle()))[4092].bound, dbm::boundLE(4093));
    CaptureStderr();
    EXPECT_EQ(dd_makeNode(0, wider.data(), 4095), 0u);
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -21\n");
}

TEST_F(Nodes, EdgeNodeLimitsAndSharing)
{
    dd_addClocks(2);
    // A single edge up to infinity makes no distinction, so the result is its child, as with equal
    // children of a boolean node.
    const cdd_edge_t one[] = {{TRUE, CDD_INFINITY, 0}};
    EXPECT_EQ(dd_makeNode(0, one, 1), TRUE);

    std::vector<cdd_edge_t> wide;
    for (int k = 0; k < 65; ++k)
        wide.push_back({k % 2 ? TRUE : FALSE, k == 64 ? CDD_INFINITY : dbm::boundLE(k), 0});
    CaptureStderr();
    EXPECT_EQ(dd_makeNode(0, wide.data(), 65), 0u);
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -21\n");

    wide.erase(wide.begin());  // 64 edges are allowed
    wide[0].child = FALSE;
    // After the first edge is dropped the children are assigned afresh, starting with FALSE and
    // alternating. The bounds stay as they were, with infinity last.
    for (std::size_t k = 0; k < wide.size(); ++k)
        wide[k].child = k % 2 ? TRUE : FALSE;
    const cdd_handle_t h = dd_makeNode(0, wide.data(), 64);
    ASSERT_NE(h, 0u);
    // The handle was never wrapped and its node counts 0, yet the same edges give the same handle,
    // because the node stays in the table until a collection.
    EXPECT_EQ(dd_makeNode(0, wide.data(), 64), h);
    EXPECT_EQ(dd_nodeEdgeCount(dd_node(h)), 64);
    // Terminals are not counted, so a node whose edges lead only to TRUE and FALSE is a diagram of
    // one node.
    EXPECT_EQ(dd_nodeCount(h), 1);
    EXPECT_EQ(dd_edgeCount(h), 64);
}

TEST_F(Nodes, ReleasedNodeIsFoundAgainAndItsChildrenCountedAgain)
{
    dd_addClocks(3);
    const cdd_edge_t lowerEdges[] = {{FALSE, dbm::boundLE(4), 0}, {TRUE, CDD_INFINITY, 0}};
    // Three clocks give the levels 0 to 2, and the child sits at level 1, below its parent at
    // level 0. It is kept as a plain handle, so the parent's reference is the only one it gets.
    const cdd_handle_t child = dd_makeNode(1, lowerEdges, 2);
    const cdd_edge_t topEdges[] = {{child, dbm::boundLT(2), 0}, {FALSE, CDD_INFINITY, 0}};
    cdd_t top = cdd_t::fromNode(dd_makeNode(0, topEdges, 2));
    const cdd_handle_t word = top.handle();
    EXPECT_EQ(dd_refCount(child), 1);
    top = cdd_t();
    EXPECT_EQ(dd_refCount(word), 0);
    EXPECT_EQ(dd_refCount(child), 0);  // died with its parent
    EXPECT_EQ(dd_makeNode(0, topEdges, 2), word);  // revived before any collection
    EXPECT_EQ(dd_refCount(child), 1);
    // Finding the node again restored the reference to its child but left its own count at 0.
    // Wrapping it adds the owner's reference.
    top = cdd_t::fromNode(word);
    EXPECT_EQ(dd_refCount(word), 1);
}

// Once the count reaches 1023 the true number of references is lost, so releases must not lower
// it: counting down could reach 0 while owners remain. The 2000 releases outnumber the 1100
// references, so an ordinary counter would have run out.
TEST_F(Nodes, CountOf1023IsSticky)
{
    const int level = dd_addBoolLevels(1);
    const cdd_handle_t x = dd_boolLiteral(level);
    for (int k = 0; k < 1100; ++k)
        dd_ref(x);
    EXPECT_EQ(dd_refCount(x), 1023);
    for (int k = 0; k < 2000; ++k)
        dd_release(x);
    EXPECT_EQ(dd_refCount(x), 1023);
}

TEST_F(Nodes, ReleasingTwiceIsReported)
{
    const int level = dd_addBoolLevels(1);
    // A plain handle is used because an owner would release the node once more by itself. The
    // count must also stay at 0 and not wrap below it.
    const cdd_handle_t x = dd_boolLiteral(level);
    dd_ref(x);
    dd_release(x);
    CaptureStderr();
    dd_release(x);
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -4\n");
    EXPECT_EQ(dd_refCount(x), 0);
}

// A null handle (what an operation gives after error -21) is reported with -18 wherever a
// diagram is needed, and passed on as the null handle; counts give back the code, and
// the inclusion test answers 0 (a null diagram holds no zone).
TEST_F(Nodes, NullHandlesAreReportedNotUsed)
{
    dd_addClocks(2);
    // The other arguments are well formed for two clocks and their one level, with the maps
    // sending each number to itself, so the null handle alone can cause the report.
    const std::vector<std::int32_t> levelMap = {0}, clockMap = {0, 1}, boolFlags = {0}, clockFlags = {0, 1};
    std::vector<dbm::raw_t> zone(4);
    bm_makeInitial(zone.data(), 2);
    struct row_t
    {
        const char* what;
        std::function<std::int64_t()> run;
        // A signed 64-bit result lets the error code -18 and handle values share one column.
        std::int64_t expected;
    };
    const row_t rows[] = {
        {"node count", [] { return dd_nodeCount(0); }, -18},
        {"edge count", [] { return dd_edgeCount(0); }, -18},
        {"contains zone", [&] { return dd_containsZone(0, zone.data(), 2); }, 0},
        {"apply", [] { return static_cast<std::int64_t>(dd_apply(0, TRUE, CDD_AND)); }, 0},
        {"apply second", [] { return static_cast<std::int64_t>(dd_apply(TRUE, 0, CDD_XOR)); }, 0},
        {"ite", [] { return static_cast<std::int64_t>(dd_ite(TRUE, 0, FALSE)); }, 0},
        {"reduce", [] { return static_cast<std::int64_t>(dd_reduce(0)); }, 0},
        {"reduced apply", [] { return static_cast<std::int64_t>(dd_reduceApply(FALSE, 0, CDD_AND)); }, 0},
        {"merge", [] { return static_cast<std::int64_t>(dd_merge(0)); }, 0},
        {"exists", [&] { return static_cast<std::int64_t>(dd_exists(0, boolFlags.data(), clockFlags.data())); }, 0},
        {"replace", [&] { return static_cast<std::int64_t>(dd_replace(0, levelMap.data(), clockMap.data())); }, 0},
        {"extract zone", [&] { return static_cast<std::int64_t>(dd_extractZone(0, zone.data(), 2)); }, 0},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        CaptureStderr();
        EXPECT_EQ(row.run(), row.expected);
        // The exact comparison also demands a single report: an operation built on others must not
        // report the same null handle again at each step.
        EXPECT_EQ(GetCapturedStderr(), "CDD Error: -18\n");
    }
    const cdd_t none = cdd_t::fromNode(0);
    EXPECT_TRUE(none.isNull());
    // A terminal legitimately has 0 nodes, which is why the null handle needs a code of its own.
    EXPECT_EQ(dd_nodeCount(TRUE), 0);
}

// Negating the null handle (a caller's "not" of a failed result) names no diagram either:
// every operation reports it and passes on the null handle, nothing dereferences it.
TEST_F(Nodes, NegatedNullHandleIsStillNull)
{
    dd_addClocks(2);
    // The null handle with its negation mark set is 1, not 0. A plain comparison with 0 would take
    // it for a real handle.
    const cdd_handle_t negatedNull = cdd_handle_t{0} ^ 1;
    EXPECT_TRUE(dd_isNull(negatedNull));
    EXPECT_TRUE(dd_isNull(0));
    EXPECT_FALSE(dd_isNull(FALSE));
    EXPECT_FALSE(dd_isNull(TRUE));
    const std::vector<std::int32_t> levelMap = {0}, clockMap = {0, 1}, boolFlags = {0}, clockFlags = {0, 1};
    std::vector<dbm::raw_t> zone(4);
    bm_makeInitial(zone.data(), 2);
    // A real diagram stands as the other operand in some rows, so the null check is tried beside a
    // proper node and not only beside terminals.
    const cdd_handle_t x = dd_pairUpperBound(1, 0, dbm::boundLE(3));
    const cdd_t held = cdd_t::fromNode(x);
    struct row_t
    {
        const char* what;
        std::function<std::int64_t(cdd_handle_t)> run;
        std::int64_t expected;
    };
    const row_t rows[] = {
        {"node count", [](cdd_handle_t h) { return dd_nodeCount(h); }, -18},
        {"edge count", [](cdd_handle_t h) { return dd_edgeCount(h); }, -18},
        {"contains zone", [&](cdd_handle_t h) { return dd_containsZone(h, zone.data(), 2); }, 0},
        {"apply", [](cdd_handle_t h) { return static_cast<std::int64_t>(dd_apply(h, TRUE, CDD_AND)); }, 0},
        {"apply second", [&](cdd_handle_t h) { return static_cast<std::int64_t>(dd_apply(x, h, CDD_XOR)); }, 0},
        {"ite", [&](cdd_handle_t h) { return static_cast<std::int64_t>(dd_ite(x, TRUE, h)); }, 0},
        {"reduce", [](cdd_handle_t h) { return static_cast<std::int64_t>(dd_reduce(h)); }, 0},
        {"reduced apply", [&](cdd_handle_t h) { return static_cast<std::int64_t>(dd_reduceApply(x, h, CDD_AND)); }, 0},
        {"merge", [](cdd_handle_t h) { return static_cast<std::int64_t>(dd_merge(h)); }, 0},
        {"exists",
         [&](cdd_handle_t h) { return static_cast<std::int64_t>(dd_exists(h, boolFlags.data(), clockFlags.data())); },
         0},
        {"replace",
         [&](cdd_handle_t h) { return static_cast<std::int64_t>(dd_replace(h, levelMap.data(), clockMap.data())); },
         0},
        {"extract zone", [&](cdd_handle_t h) { return static_cast<std::int64_t>(dd_extractZone(h, zone.data(), 2)); },
         0},
        {"and with a terminal", [](cdd_handle_t h) { return static_cast<std::int64_t>(dd_andTerminal(h, 0)); }, 0},
    };
    // The last row uses extra terminal 0, so it must exist before the rows run.
    dd_addTerminals(1);
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        CaptureStderr();
        EXPECT_EQ(row.run(negatedNull), row.expected);
        EXPECT_EQ(GetCapturedStderr(), "CDD Error: -18\n");
    }
    // Node creation passes a null child on; owners, references and releases ignore it.
    EXPECT_EQ(dd_makeBoolNode(dd_addBoolLevels(1), FALSE, negatedNull), 0u);
    // The null child is put on the last edge behind a valid one, so the check must reach beyond
    // the first edge.
    const cdd_edge_t edges[] = {{FALSE, dbm::boundLE(1), 0}, {negatedNull, CDD_INFINITY, 0}};
    EXPECT_EQ(dd_makeNode(0, edges, 2), 0u);
    cdd_t owner = cdd_t::fromNode(negatedNull);
    EXPECT_TRUE(owner.isNull());
    // The owner stores plain 0, not the 1 it was given, so the negation mark of a null handle is
    // dropped on the way in.
    EXPECT_EQ(owner.handle(), 0u);
    EXPECT_TRUE(owner.assignNode(negatedNull).isNull());
    dd_ref(negatedNull);
    dd_deref(negatedNull);
    // Releasing a real node that counts 0 reports -4; the null handle must stay silent, both
    // directly and when its owner is reassigned.
    CaptureStderr();
    dd_release(negatedNull);
    owner = cdd_t();
    EXPECT_EQ(GetCapturedStderr(), "");
    // Only the owner's reference is left: the failed operations that took x as an operand have
    // kept none.
    EXPECT_EQ(dd_refCount(x), 1);
}

// --- Memory ------------------------------------------------------------------------------

std::vector<cdd_gcstat_t> collections;
// The hooks are lambdas without captures, so they record into variables at namespace scope. These
// outlive a test, so each test that uses one clears it first.
std::vector<cdd_rehashstat_t> rehashes;

using Memory = PackageTest;

TEST_F(Memory, ThousandAndTwentyFifthNodeDoublesTheTable)
{
    rehashes.clear();
    const int top = dd_addBoolLevels(1);
    dd_addClocks(2);
    const int pair = dd_pairLevel(1, 0);
    // Only the boolean level's table is watched (the pair's table grows alike).
    dd_setRehashReportHook([](cdd_rehashstat_t s) {
        if (s.level == 0)
            rehashes.push_back(s);
    });
    std::vector<cdd_t> held;
    for (int k = 0; k < 1025; ++k) {
        const cdd_t child = cdd_t::fromNode(dd_upperBound(pair, dbm::boundLE(k)));
        held.push_back(cdd_t::fromNode(dd_makeBoolNode(top, FALSE, child.handle())));
        // 1024 nodes still fit, so no report may come up to k = 1023. The insertion for k = 1024
        // is the one that grows the table.
        if (k < 1024) {
            ASSERT_TRUE(rehashes.empty()) << k;
        }
    }
    ASSERT_EQ(rehashes.size(), 1u);
    EXPECT_EQ(rehashes[0].level, top);
    EXPECT_EQ(rehashes[0].buckets, 512);
    EXPECT_EQ(rehashes[0].max, 2048);
    EXPECT_EQ(rehashes[0].keys, 1025);
    const cdd_detail::cdd_table_t* table = cdd_detail::state.boolManager->tables[static_cast<std::size_t>(top)];
    // The shift and the bucket count go together: a 32-bit value shifted right by 23 leaves 9
    // bits, which number 512 buckets. The capacity is four nodes per bucket, 2048.
    EXPECT_EQ(table->shift, 23u);
    EXPECT_EQ(table->bucketCount, 512);
    EXPECT_EQ(table->capacity, 2048);
    // Every node is still found after the split.
    for (int k = 0; k < 1025; ++k) {
        const cdd_t child = cdd_t::fromNode(dd_upperBound(pair, dbm::boundLE(k)));
        // The owners in held keep the old nodes alive, so an equal handle means the node was found
        // in its new bucket and not made a second time.
        EXPECT_EQ(dd_makeBoolNode(top, FALSE, child.handle()), held[k].handle());
    }
}

TEST_F(Memory, FullPageOfDeadNodesIsCollectedBeforeANewPage)
{
    collections.clear();
    dd_setGcReportHook([](cdd_gcstat_t s) { collections.push_back(s); });
    const int top = dd_addBoolLevels(1);
    dd_addClocks(2);
    const int pair = dd_pairLevel(1, 0);
    // Fill the boolean manager's first page: 2047 nodes of 32 bytes, one the sentinel.
    std::vector<cdd_t> held;
    for (int k = 0; k < 2046; ++k) {
        const cdd_t child = cdd_t::fromNode(dd_upperBound(pair, dbm::boundLE(k)));
        held.push_back(cdd_t::fromNode(dd_makeBoolNode(top, FALSE, child.handle())));
    }
    // Dropping the owners leaves 2046 dead nodes in place. Death alone starts no collection; the
    // next request for a node on the full page does.
    held.clear();
    ASSERT_TRUE(collections.empty());
    // The bound 5000 lies outside 0 to 2045, so the boolean node is a new one and needs room. A
    // bound used before would only revive a dead node.
    const cdd_t child = cdd_t::fromNode(dd_upperBound(pair, dbm::boundLE(5000)));
    const cdd_t fresh = cdd_t::fromNode(dd_makeBoolNode(top, FALSE, child.handle()));
    ASSERT_GE(collections.size(), 1u);
    // The report counts the places of the page, sentinel included, while the free ones are the
    // 2046 dead nodes.
    EXPECT_EQ(collections[0].nodes, 2047);
    EXPECT_EQ(collections[0].free, 2046);
    EXPECT_EQ(collections[0].number, 1);
    EXPECT_EQ(dd_refCount(fresh.handle()), 1);
}

std::vector<cdd_handle_t> revivedByHook;

TEST_F(Memory, CollectionThatFreesNothingTakesANewPage)
{
    collections.clear();
    dd_setGcReportHook([](cdd_gcstat_t s) { collections.push_back(s); });
    const int top = dd_addBoolLevels(1);
    dd_addClocks(2);
    std::vector<cdd_t> held;
    for (int k = 0; k < 2046; ++k) {
        const cdd_t child = cdd_t::fromNode(dd_upperBound(1, dbm::boundLE(k)));
        held.push_back(cdd_t::fromNode(dd_makeBoolNode(top, FALSE, child.handle())));
    }
    revivedByHook.clear();
    // The handles are noted before the owners go. They hold no references, so the nodes still die
    // on the next line.
    for (const cdd_t& h : held)
        revivedByHook.push_back(h.handle());
    held.clear();
    // The hook takes every dead node back, so the collection has nothing to free.
    dd_setPreGcHook([] {
        // Taking a reference to a dead node also restores the references to its children. The
        // collector must therefore judge the counts after this hook, not before.
        for (cdd_handle_t h : revivedByHook)
            dd_ref(h);
    });
    const cdd_t child = cdd_t::fromNode(dd_upperBound(1, dbm::boundLE(5000)));
    const cdd_t fresh = cdd_t::fromNode(dd_makeBoolNode(top, FALSE, child.handle()));
    // The hook goes as soon as it has served: another run would reference the same nodes again,
    // and the counts of 1 checked below would be wrong.
    dd_setPreGcHook(nullptr);
    // Exactly one collection is expected: after it frees nothing, the node goes on a new page
    // without another attempt.
    ASSERT_EQ(collections.size(), 1u);
    EXPECT_EQ(collections[0].free, 0);
    EXPECT_EQ(dd_refCount(fresh.handle()), 1);
    for (cdd_handle_t h : revivedByHook) {
        EXPECT_EQ(dd_refCount(h), 1);
        EXPECT_EQ(dd_refCount(dd_high(dd_node(h))), 1);  // children counted again
        // The hook's reference has no owner to give it back, so it is released by hand.
        dd_release(h);
    }
}

TEST_F(Memory, DeepDiagramIsReleasedAndRevivedWithoutRecursion)
{
    constexpr int depth = 100000;
    const int first = dd_addBoolLevels(depth);
    cdd_t chain = cdd_t::fromNode(TRUE);
    // The chain is built from the deepest level upwards, because a node needs its child first. The
    // new node references the old chain before the assignment drops the previous owner, so nothing
    // dies on the way.
    for (int level = first + depth - 1; level >= first; --level)
        chain = cdd_t::fromNode(dd_makeBoolNode(level, FALSE, chain.handle()));
    const cdd_handle_t word = chain.handle();
    const cdd_handle_t below = dd_high(dd_node(word));
    chain = cdd_t();  // releases 100000 nodes, one level each
    EXPECT_EQ(dd_refCount(below), 0);
    // The request finds the dead top node, whose child is dead too, and so on down to the
    // terminal. One call frame per level, 100000 deep, could exhaust the stack, both here and in
    // the release above.
    chain = cdd_t::fromNode(dd_makeBoolNode(first, FALSE, below));  // revives the chain
    EXPECT_EQ(chain.handle(), word);
    EXPECT_EQ(dd_refCount(below), 1);
    EXPECT_EQ(dd_nodeCount(word), depth);
}

TEST_F(Memory, DroppedResultIsCollectedAndGivesBackItsChildren)
{
    const int top = dd_addBoolLevels(1);
    dd_addClocks(2);
    // The bound 100000 is not among those used for filling below, so no other boolean node refers
    // to this child.
    const cdd_t kept = cdd_t::fromNode(dd_upperBound(1, dbm::boundLE(100000)));
    // A result nobody wraps: its node counts 0 but holds a reference of `kept`.
    dd_makeBoolNode(top, FALSE, kept.handle());
    // One reference belongs to the owner, the other to the dropped node.
    ASSERT_EQ(dd_refCount(kept.handle()), 2);
    // Fill the rest of the boolean manager's first page, then let it all die.
    std::vector<cdd_t> held;
    // 2045 nodes, the dropped one and the sentinel make up the 2047 places of the page.
    for (int k = 0; k < 2045; ++k) {
        const cdd_t child = cdd_t::fromNode(dd_upperBound(1, dbm::boundLE(k)));
        held.push_back(cdd_t::fromNode(dd_makeBoolNode(top, FALSE, child.handle())));
    }
    held.clear();
    dd_collectAll();
    // Nodes that died by release gave back their children at that moment. The dropped node never
    // counted above 0, so its reference is still out and the collection has to return it, without
    // returning those of the others twice.
    EXPECT_EQ(dd_refCount(kept.handle()), 1);
}

}  // namespace
