/*
 * Checks that testing guards through the table gives what evaluating the edges directly gives. One
 * list of guard shapes, each with its expected kind, feeds two tests: the first classifies the
 * bare expressions, the second puts them on edges and compares answers, delay windows and clock
 * values over a grid of valuations and rates. The remaining tests cover when a location counts as
 * plain, including one without edges. Where a location is listed twice, the first call builds the
 * record and the second reads it back.
 */
#include "simulator/edge_table.h"

#include "model/expressions/clock_constraints.h"
#include "simulator/test_network.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace simulator::testing;
using model::testing::clockTerm;
using Kind = EdgeTable::Test::Kind;

std::shared_ptr<Expression> both(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right)
{
    return std::make_shared<AndExpr>(std::move(left), std::move(right));
}

// One guard shape: its label in failure messages, the expression, and the kind expected from
// `testOf`. The expression is shared, so the same object can serve as the clock guard of one edge
// and the data guard of another.
struct Guard
{
    const char* name;
    std::shared_ptr<Expression> expression;
    Kind kind;  // how the table tests it
};

// Guards of every shape the compiler makes, with the way the table must test them.
std::vector<Guard> guards()
{
    // A term (i, j, c, strict) bounds clock i minus clock j by c, with index 0 standing for zero,
    // so lower bounds appear negated: y > 1 is 0 - y < -1. Adding the second term to the first
    // expression keeps both in one comparison, which makes one tighten call with two constraints.
    // The "apart" guard below joins two comparisons by a conjunction instead and must stay as
    // written.
    auto merged = clockTerm(1, 0, 4, false);
    merged->addTerms(*clockTerm(0, 2, -1, true));
    // A bound read from the state (an array element, say) is evaluated as written.
    auto readBound = scripted([](EvaluationContext&) { return 3; });
    auto computed = std::make_shared<ClockExpr>(ClockTerm(constant(1), constant(0), readBound, false, {}, {}, {3, 3}, {}));
    // The bound 2.5 is not an integer constant, so this shape stays as written although nothing in
    // it is read from the state.
    auto doubleBound = std::make_shared<DoubleClockExpr>(constant(1), constant(0), doubleValue(2.5), false, false);
    return {
        {"true", constant(1), Kind::alwaysTrue},
        {"2", constant(2), Kind::alwaysTrue},
        {"false", constant(0), Kind::asWritten},
        {"x <= 3", clockTerm(1, 0, 3, false), Kind::constraints},
        {"x < 3", clockTerm(1, 0, 3, true), Kind::constraints},
        {"x >= 2", clockTerm(0, 1, -2, false), Kind::constraints},
        {"x > 2", clockTerm(0, 1, -2, true), Kind::constraints},
        {"x - y <= 1", clockTerm(1, 2, 1, false), Kind::constraints},
        {"y - x < 0", clockTerm(2, 1, 0, true), Kind::constraints},
        {"true && x <= 3", both(constant(1), clockTerm(1, 0, 3, false)), Kind::constraints},
        {"x <= 4 && y > 1 merged", merged, Kind::constraints},
        {"x > 2 && y < 5 apart", both(clockTerm(0, 1, -2, true), clockTerm(2, 0, 5, true)), Kind::asWritten},
        {"false && x <= 3", both(constant(0), clockTerm(1, 0, 3, false)), Kind::asWritten},
        {"x <= bound read", computed, Kind::asWritten},
        {"x <= 2.5", doubleBound, Kind::asWritten},
        {"scripted", atLeast(2, 1.0), Kind::asWritten},
    };
}

TEST(EdgeTable, TestsEachShapeAsExpected)
{
    for (const Guard& guard : guards()) {
        // A fresh store for each guard makes its size equal to the count of that guard alone, and
        // 0 when the guard has no constraints to keep.
        std::vector<dbm::diff_constraint_t> store;
        const EdgeTable::Test test = EdgeTable::testOf(guard.expression.get(), store);
        EXPECT_EQ(test.kind, guard.kind) << guard.name;
        EXPECT_EQ(store.size(), test.kind == Kind::constraints ? test.count : 0u) << guard.name;
    }
    std::vector<dbm::diff_constraint_t> store;
    // Without an expression there is nothing to flatten, and the answer is left to the edge's own
    // evaluation.
    EXPECT_EQ(EdgeTable::testOf(nullptr, store).kind, Kind::asWritten);
}

// In the contexts the generator makes, the table's tests give what the edge's own evaluation
// gives: the same answer, the same delay window, the same clock values (a bound exceeded by
// rounding noise snaps the clock), as data guard and as clock guard.
TEST(EdgeTable, AgreesWithTheEdgesEvaluation)
{
    const std::vector<Guard> shapes = guards();
    Network net;
    net.clock("x");
    net.clock("y");
    Process& owner = net.process("P");
    Location& from = net.location(owner, "A");
    Location& to = net.location(owner, "B");
    // Each shape adds two edges, so edge k belongs to shape k / 2 and carries it as clock guard
    // when k is even, as data guard when k is odd. Edges 6 and 7, for example, both carry "x <=
    // 3".
    std::vector<Edge*> edges;
    for (const Guard& guard : shapes) {
        // As clock guard, then as data guard with a clock guard that is true.
        edges.push_back(&net.edge(owner, from, to, 0, guard.expression));
        Edge& asData = net.edge(owner, from, to);
        asData.setGuards(guard.expression, constant(1));
        edges.push_back(&asData);
    }
    const ConcreteState initial = net.initialState();
    // Pairs of x and y on, beside and far from the bounds. 3.0 + 1e-15 is a distinct double just
    // above 3, which probes the snapping of x <= 3; 1.0 - 1e-16 lies just below the bound of y >
    // 1; x = 2.0 separates x >= 2 from x > 2; and equal clocks at 3.1 sit on the strict bound of y
    // - x < 0.
    const std::pair<double, double> valuations[] = {{0.0, 0.0}, {2.5, 4.0},        {3.0, 0.5},  {3.0 + 1e-15, 7.0},
                                                    {3.1, 3.1}, {2.0, 1.0 - 1e-16}, {2.0, 2e-9}, {5.0, 0.0}};
    // Rates indexed by clock, with x at 1 and y at 2. The tables cover equal rates, a stopped y
    // and an x that runs backwards: from x = 5 at rate -1, the bound x <= 3 is reached after a
    // delay of 2.
    const std::vector<double> rateTables[] = {{1.0, 1.0, 1.0}, {1.0, 2.0, 0.0}, {1.0, -1.0, 0.5}};

    EdgeTable table(*net.system);
    // The second round must get the same results from the kept record as the first got while
    // listing.
    for (int round = 0; round < 2; ++round) {
        // The span stays valid through the loops below, since none of them asks the table for
        // another listing.
        const auto listed = table.outgoing(from);
        ASSERT_EQ(listed.size(), edges.size());
        for (std::size_t k = 0; k < edges.size(); ++k) {
            const EdgeTable::Entry& entry = listed[k];
            const Edge& edge = *edges[k];
            ASSERT_EQ(entry.edge, &edge);
            const std::string name = std::string(shapes[k / 2].name) + (k % 2 == 0 ? " as clock guard" : " as guard");
            EXPECT_EQ((k % 2 == 0 ? entry.clockGuard : entry.guard).kind, shapes[k / 2].kind) << name;
            for (const auto& [x, y] : valuations) {
                const std::string where = name + " at " + std::to_string(x) + ", " + std::to_string(y);
                // Evaluating a guard can change clock values, so the direct and the tabled path
                // each work on their own copy of the same state.
                ConcreteState direct = initial, tabled = initial;
                for (ConcreteState* state : {&direct, &tabled}) {
                    state->getClockValues()[1] = x;
                    state->getClockValues()[2] = y;
                }
                for (const auto& rates : rateTables) {
                    // Both guards are tested in the same pair of contexts, data guard first, so
                    // the windows compared afterwards reflect the two tests together.
                    DelayEvalContext written(&direct, rates.data()), form(&tabled, rates.data());
                    EXPECT_EQ(table.guardHolds(entry, form), edge.evaluateGuard(written)) << where;
                    EXPECT_EQ(table.clockGuardHolds(entry, form), edge.evaluateClockGuard(written)) << where;
                    EXPECT_EQ(form.getLowerDelay(), written.getLowerDelay()) << where;
                    EXPECT_EQ(form.getUpperDelay(), written.getUpperDelay()) << where;
                    EXPECT_EQ(form.isBlocked(), written.isBlocked()) << where;
                }
                ConcreteEvalContext written(&direct), form(&tabled);
                // Here the table tightens `tabled` itself when it has constraints and goes through
                // `form` otherwise; both refer to the same state, so the clocks compared below
                // show the effect either way.
                EXPECT_EQ(table.guardHolds(entry, tabled, form), edge.evaluateGuard(written)) << where;
                EXPECT_EQ(table.clockGuardHolds(entry, tabled, form), edge.evaluateClockGuard(written)) << where;
                // Exact equality is intended: a clock snapped to its bound on one path only would
                // differ by rounding noise.
                EXPECT_EQ(tabled.getClockValue(1), direct.getClockValue(1)) << where;
                EXPECT_EQ(tabled.getClockValue(2), direct.getClockValue(2)) << where;
            }
        }
    }
}

// A location is plain when every edge is: its guards hold always and it moves alone.
TEST(EdgeTable, ListsALocationPlainOnlyWhenEveryEdgeIs)
{
    struct Shape
    {
        const char* name;
        void (*change)(Edge&, Network&);
        bool plain;
    };
    // The form of an expression decides, not its value: the computed sync yields 0 and the read
    // guard yields 1, yet neither is a constant the table can rely on. By contrast, 2 && true
    // contains only non-zero constants and stays plain.
    const Shape shapes[] = {
        {"guards constant, sync 0", [](Edge&, Network&) {}, true},
        {"no sync expression", [](Edge& e, Network&) { e.sync = nullptr; }, true},
        {"guard 2 && true", [](Edge& e, Network&) { e.setGuards(std::make_shared<AndExpr>(constant(2), constant(1)), constant(1)); }, true},
        {"clock guard x <= 3", [](Edge& e, Network&) { e.setGuards(constant(1), clockTerm(1, 0, 3, false)); }, false},
        {"guard x > 2", [](Edge& e, Network&) { e.setGuards(clockTerm(0, 1, -2, true), constant(1)); }, false},
        {"guard false", [](Edge& e, Network&) { e.setGuards(constant(0), constant(1)); }, false},
        {"guard read", [](Edge& e, Network&) { e.setGuards(scripted([](EvaluationContext&) { return 1; }), constant(1)); }, false},
        {"send", [](Edge& e, Network& net) { const std::int32_t c = net.channel("c"); SyncIntervalSet v; v.insert(c); e.setSync(constant(c), v); }, false},
        {"receive", [](Edge& e, Network& net) { const std::int32_t c = net.channel("c"); SyncIntervalSet v; v.insert(-c); e.setSync(constant(-c), v); }, false},
        {"sync computed", [](Edge& e, Network&) { e.setSync(scripted([](EvaluationContext&) { return 0; }), {}); }, false},
        {"branch", [](Edge& e, Network&) { e.branchGroup = 1; }, false},
        {"general hybrid guard", [](Edge& e, Network&) { e.generalHybridGuard = true; }, false},
    };
    for (const Shape& shape : shapes) {
        Network net;
        net.clock("x");
        Process& owner = net.process("P");
        Location& from = net.location(owner, "A");
        // This edge stays unchanged and plain, so in the cases expected not to be plain the second
        // edge alone must decide the result.
        net.edge(owner, from, from);
        shape.change(net.edge(owner, from, from), net);
        // The table is created after the change because a kept list is not rebuilt when an edge is
        // modified later.
        EdgeTable table(*net.system);
        for (int round = 0; round < 2; ++round) {
            const EdgeTable::Listing listing = table.listing(from);
            EXPECT_EQ(listing.plain, shape.plain) << shape.name;
            EXPECT_EQ(listing.edges.size(), 2u) << shape.name;
        }
    }
}

// With no edge to clear it, the plain flag keeps its initial true. The record has a count of 0 but
// still matches by address, so the second call finds it instead of listing the location again.
TEST(EdgeTable, ListsALocationWithoutEdgesAsEmpty)
{
    Network net;
    Process& owner = net.process("P");
    Location& alone = net.location(owner, "A");
    EdgeTable table(*net.system);
    EXPECT_TRUE(table.outgoing(alone).empty());
    EXPECT_TRUE(table.outgoing(alone).empty());
    EXPECT_TRUE(table.listing(alone).plain);
}

}  // namespace
