#include "model/system/edge.h"

#include "model/expressions/evaluation_error.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

using model::testing::Network;

namespace {

std::string printed(const Edge& edge)
{
    std::ostringstream out;
    edge.print(out, 0);
    return out.str();
}

TEST(Edge, PrintsTauWithoutSynchronisation)
{
    Network net;
    auto p = net.process("P", 2);
    Location* a = net.location(*p, "A");
    Location* b = net.location(*p, "B");
    auto edge = std::make_shared<Edge>(a, b);
    edge->setProcess(p.get());
    EXPECT_EQ(printed(*edge), "P.A->P.B { , tau,  }");

    edge->setTexts(std::make_shared<const EdgeTexts>(EdgeTexts{{}, TIRNA::expression_t::createConstant(0), {}, {}, {}}));
    EXPECT_EQ(printed(*edge), "P.A->P.B { , tau,  }");
    edge->setTexts(std::make_shared<const EdgeTexts>(
        EdgeTexts{TIRNA::expression_t::createConstant(1), TIRNA::expression_t::createConstant(3), {}, {}, {}}));
    EXPECT_EQ(printed(*edge), "P.A->P.B { 1, 3,  }");

    std::ostringstream indented;
    edge->print(indented, 1);
    EXPECT_EQ(indented.str(), "\tP.A->P.B { \t1, 3,  }");
}

// Process P (number 0) with edges whose parts are {0}, {1 [2]} and the branch pair {2, 4 [7 1]}.
struct Resolving
{
    Resolving()
    {
        p = net.process("P", 2);
        Location* a = net.location(*p, "A");
        Location* b = net.location(*p, "B");
        plain = net.edge(*p, a, b);
        selected = net.edge(*p, a, b);
        selected->parts = {EdgePart{1, {2}}};
        branch = net.edge(*p, b, a);
        branch->parts = {EdgePart{4, {7, 1}}, EdgePart{2, {}}};
    }

    std::string failure(const std::vector<EdgeRecord>& records)
    {
        try {
            resolveEdges(records, *net.system);
        } catch (const std::logic_error& error) {
            return error.what();
        }
        return "(resolved)";
    }

    Network net;
    std::shared_ptr<Process> p;
    std::shared_ptr<Edge> plain;
    std::shared_ptr<Edge> selected;
    std::shared_ptr<Edge> branch;
};

// The copies of an edge made for its select values share the template edge's texts: each
// reads them with its own values in place of the select names, at the names' positions, and
// a part that names no select is the template's own expression.
TEST(Edge, CopiesReadTheSharedTextsWithTheirOwnSelectValues)
{
    using TIRNA::expression_t;
    TIRNA::frame_t frame = TIRNA::frame_t::createFrame();
    const TIRNA::symbol_t i = frame.addSymbol("i", TIRNA::type_t::createPrimitive(TIRNA::INT));
    const TIRNA::symbol_t k = frame.addSymbol("k", TIRNA::type_t::createPrimitive(TIRNA::INT));
    const TIRNA::symbol_t v = frame.addSymbol("v", TIRNA::type_t::createPrimitive(TIRNA::INT));
    const auto id = [](const TIRNA::symbol_t& symbol, std::uint32_t at) {
        return expression_t::createIdentifier(symbol, TIRNA::position_t(at, at + 1));
    };
    const expression_t guard = expression_t::createBinary(TIRNA::EQ, id(i, 10), id(v, 15), TIRNA::position_t(10, 16));
    const expression_t update = expression_t::createBinary(
        TIRNA::COMMA, expression_t::createBinary(TIRNA::ASSIGN, id(v, 20), id(k, 24), TIRNA::position_t(20, 25)),
        expression_t::createBinary(TIRNA::ASSIGN, id(v, 27), id(i, 31), TIRNA::position_t(27, 32)),
        TIRNA::position_t(20, 32));
    const expression_t weight = expression_t::createConstant(2);
    const auto texts = std::make_shared<const EdgeTexts>(EdgeTexts{guard, {}, update, weight, {i, k}});

    Network net;
    auto p = net.process("P", 1);
    Location* a = net.location(*p, "A");
    struct Case
    {
        std::vector<std::int32_t> values;
        const char* guard;
        const char* update;
        const char* printed;
    };
    for (const Case& c : {Case{{0, 5}, "0 == v", "v = 5, v = 0", "P.A->P.A { 0 == v, tau, v := 5, v := 0 }"},
                          Case{{3, -1}, "3 == v", "v = -1, v = 3", "P.A->P.A { 3 == v, tau, v := -1, v := 3 }"}}) {
        Edge copy(a, a);
        copy.setProcess(p.get());
        copy.setTexts(texts);
        copy.parts.push_front(EdgePart{4, c.values});
        EXPECT_EQ(copy.guardSource().toString(), c.guard);
        EXPECT_EQ(copy.updateSource().toString(), c.update);
        EXPECT_EQ(printed(copy), c.printed);
        EXPECT_EQ(copy.guardSource().getPosition(), TIRNA::position_t(10, 16));
        EXPECT_EQ(copy.guardSource().get(0).getPosition(), TIRNA::position_t(10, 11));
        EXPECT_EQ(copy.updateSource().get(1).get(1).getPosition(), TIRNA::position_t(31, 32));
        EXPECT_TRUE(copy.probabilitySource() == weight);
        EXPECT_TRUE(copy.syncSource().empty());
    }
    EXPECT_EQ(texts->guard.toString(), "i == v");
    EXPECT_EQ(texts->update.toString(), "v = k, v = i");

    Edge untexted(a, a);
    EXPECT_TRUE(untexted.guardSource().empty());
}

// The packed parts answer what a list of parts, newest first, would: after any sequence of
// additions, after assigning a list, and in copies, which do not share their block.
TEST(EdgeParts, KeepEveryPartNewestFirst)
{
    const std::vector<std::vector<EdgePart>> cases = {
        {},
        {EdgePart{0, {}}},
        {EdgePart{3, {5}}},
        {EdgePart{2, {}}, EdgePart{4, {7, 1}}},
        {EdgePart{4, {7, 1}}, EdgePart{2, {}}, EdgePart{-1, {0, -3, 2147483647}}},
        {EdgePart{9, {}}, EdgePart{9, {}}},
        // One part with at most one select value is held without a block when its number
        // fits in 30 bits; the others around that edge take one.
        {EdgePart{3, {-1}}},
        {EdgePart{7, {std::numeric_limits<std::int32_t>::min()}}},
        {EdgePart{(1 << 30) - 1, {std::numeric_limits<std::int32_t>::max()}}},
        {EdgePart{1 << 30, {}}},
        {EdgePart{-1, {}}},
        {EdgePart{5, {1, 2}}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::vector<EdgePart>& added = cases[k];
        EdgeParts pushed;
        for (const EdgePart& part : added)
            pushed.push_front(part);
        const std::vector<EdgePart> newestFirst(added.rbegin(), added.rend());
        EXPECT_EQ(std::vector<EdgePart>(pushed.begin(), pushed.end()), newestFirst) << "case " << k;
        EXPECT_EQ(pushed.empty(), added.empty()) << "case " << k;
        EXPECT_EQ(std::distance(pushed.begin(), pushed.end()), static_cast<std::ptrdiff_t>(added.size()));
        if (!added.empty()) {
            EXPECT_EQ(pushed.front(), added.back()) << "case " << k;
        }

        EdgeParts assigned;
        assigned = {EdgePart{8, {1}}};
        assigned = std::initializer_list<EdgePart>{};
        EXPECT_TRUE(assigned.empty());
        if (added.size() == 2) {
            assigned = {added[0], added[1]};
            EXPECT_EQ(std::vector<EdgePart>(assigned.begin(), assigned.end()), added) << "case " << k;
        }

        EdgeParts copy = pushed;
        copy.push_front(EdgePart{100, {100}});
        EXPECT_EQ(std::vector<EdgePart>(pushed.begin(), pushed.end()), newestFirst) << "case " << k;
        EXPECT_EQ(copy.front(), (EdgePart{100, {100}}));
        EdgeParts assignedCopy;
        assignedCopy = copy;
        EXPECT_EQ(std::vector<EdgePart>(assignedCopy.begin(), assignedCopy.end()),
                  std::vector<EdgePart>(copy.begin(), copy.end()));

        // A move leaves the source empty; moving back and forth keeps the parts.
        EdgeParts moved = std::move(assignedCopy);
        EXPECT_TRUE(assignedCopy.empty());
        assignedCopy = std::move(moved);
        EXPECT_TRUE(moved.empty());
        EXPECT_EQ(std::vector<EdgePart>(assignedCopy.begin(), assignedCopy.end()),
                  std::vector<EdgePart>(copy.begin(), copy.end())) << "case " << k;
    }
    static_assert(sizeof(EdgeParts) == sizeof(std::uint64_t));
}

// Every interval, value and membership of `values` against the set it was made from.
void expectSameAs(const EdgeSyncValues& values, const SyncIntervalSet& set)
{
    ASSERT_EQ(values.size(), set.size());
    EXPECT_EQ(values.empty(), set.empty());
    EXPECT_EQ(values.toSet(), set);
    EXPECT_EQ(values, EdgeSyncValues(set));
    std::vector<std::int32_t> probes = {0, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max()};
    for (std::size_t i = 0; i < set.size(); ++i) {
        EXPECT_EQ(values[i], set[i]) << "interval " << i;
        for (const std::int64_t probe : {std::int64_t{set[i].lo} - 1, std::int64_t{set[i].lo},
                                         std::int64_t{set[i].hi}, std::int64_t{set[i].hi} + 1})
            if (probe >= std::numeric_limits<std::int32_t>::min() && probe <= std::numeric_limits<std::int32_t>::max())
                probes.push_back(static_cast<std::int32_t>(probe));
    }
    for (const std::int32_t probe : probes)
        EXPECT_EQ(values.contains(probe), set.contains(probe)) << probe;
    if (set.count() <= 100) {
        std::vector<std::int32_t> fromValues, fromSet;
        values.forEach([&](std::int32_t v) { fromValues.push_back(v); });
        set.forEach([&](std::int32_t v) { fromSet.push_back(v); });
        EXPECT_EQ(fromValues, fromSet);
    }
}

TEST(EdgeSyncValues, ReadsAsTheSetItWasMadeFromWhetherHeldInTheWordOrNot)
{
    constexpr std::int32_t limit = 1 << 30;
    constexpr std::int32_t smallest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
    const std::vector<SyncIntervalSet> cases = {
        {},
        {{5, 5}},
        {{-3, -1}},
        {{-7, 7}},
        // One interval with both ends in [-2^30, 2^30) is held in the word; the others not.
        {{-limit, limit - 1}},
        {{limit - 1, limit}},
        {{-limit - 1, -limit}},
        {{smallest, smallest}},
        {{largest, largest}},
        {{smallest, largest}},
        {{1, 2}, {4, 4}},
        {{-6, -4}, {-2, -2}, {3, 9}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(::testing::Message() << "case " << k);
        const SyncIntervalSet& set = cases[k];
        const EdgeSyncValues values(set);
        expectSameAs(values, set);

        EdgeSyncValues copy(values);
        expectSameAs(copy, set);
        EdgeSyncValues moved(std::move(copy));
        expectSameAs(moved, set);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from object is empty

        // Assignments over values held in the word and over a heap set.
        EdgeSyncValues overHeld(SyncIntervalSet{{2, 3}}), overHeap(SyncIntervalSet{{1, 1}, {8, 9}});
        overHeld = values;
        overHeap = std::move(moved);
        expectSameAs(overHeld, set);
        expectSameAs(overHeap, set);
        EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
        const EdgeSyncValues& self = overHeap;
        overHeap = self;
        expectSameAs(overHeap, set);

        // Inserting one value gives what inserting it into the set gives.
        for (const std::int32_t value : {0, 3, -limit - 1, largest}) {
            EdgeSyncValues grown(set);
            SyncIntervalSet expected = set;
            grown.insert(value);
            expected.insert(value);
            expectSameAs(grown, expected);
        }
    }
    static_assert(sizeof(EdgeSyncValues) == sizeof(std::uint64_t));
}

TEST(ResolveEdges, MatchesThePartsInAnyOrder)
{
    Resolving r;
    EXPECT_EQ(resolveEdges({{0, 0, {}}}, *r.net.system), r.plain);
    EXPECT_EQ(resolveEdges({{0, 1, {2}}}, *r.net.system), r.selected);
    EXPECT_EQ(resolveEdges({{0, 2, {}}, {0, 4, {7, 1}}}, *r.net.system), r.branch);
    EXPECT_EQ(resolveEdges({{0, 4, {7, 1}}, {0, 2, {}}}, *r.net.system), r.branch);
}

TEST(ResolveEdges, AnythingThatNamesNoEdgeIsAnInvalidEdge)
{
    Resolving r;
    const std::vector<std::vector<EdgeRecord>> invalid = {
        {},                                       // no record at all
        {{0, 1, {3}}},                            // other select value
        {{0, 1, {2, 0}}},                         // one value too many
        {{0, 2, {}}, {0, 4, {7, 1}}, {0, 5, {}}},  // one part too many
        {{0, 9, {}}},                             // no such edge number
        {{1, 0, {}}},                             // no such process
        {{-1, 0, {}}},
        {{2147483647, 0, {}}},
    };
    for (const auto& records : invalid)
        EXPECT_EQ(r.failure(records), "Invalid edge received") << records.size();
}

TEST(Edge, AFailingGuardIsReportedAtTheGuardsPosition)
{
    Network net;
    auto p = net.process("P", 1);
    Location* a = net.location(*p, "A");
    auto failing = model::testing::scripted([](EvaluationContext&) -> std::int32_t {
        throw SymbolicEvaluationError("no", {1, 2}, "text", 7);
    });
    failing->setPosition({30, 40});
    auto edge = net.edge(*p, a, a, 0, failing);
    edge->clockGuard = failing;
    EvaluationContext context;
    for (auto evaluate : {&Edge::evaluateGuard, &Edge::evaluateClockGuard}) {
        try {
            (edge.get()->*evaluate)(context);
            FAIL() << "no error";
        } catch (const SymbolicEvaluationError&) {
            FAIL() << "the subclass escaped";
        } catch (const CannotEvaluateExpression& error) {
            EXPECT_EQ(error.getPosition(), (TIRNA::position_t{30, 40}));
            EXPECT_STREQ(error.what(), "no");
            EXPECT_EQ(error.getContextText(), "text");
            EXPECT_EQ(error.getTraceIndex(), 7);
        }
    }
}

TEST(Location, UrgentChannelsMeetASendWithAReceiveInEitherDirection)
{
    Network net;
    for (int k = 0; k < 40; ++k)
        net.system->addChannel(true, false, "c");
    auto p = net.process("P", 3);
    Location* a = net.location(*p, "A");
    Location* b = net.location(*p, "B");
    Location* c = net.location(*p, "C");
    for (Location* l : {a, b, c})
        l->resizeChannelSets(*net.system);
    EXPECT_TRUE(a->urgentSends.empty());  // a set grows to the channels marked
    EXPECT_FALSE(a->hasUrgentChannels());
    a->markUrgentReceive(35);
    EXPECT_EQ(a->urgentReceives.size(), 2u);
    b->markUrgentSend(35);
    c->markUrgentReceive(35);
    EXPECT_TRUE(a->hasUrgentChannels());
    EXPECT_TRUE(a->urgentChannelsMeet(*b));
    EXPECT_TRUE(b->urgentChannelsMeet(*a));
    EXPECT_FALSE(a->urgentChannelsMeet(*c));  // both only receive
    a->clearUrgentReceive(35);
    EXPECT_FALSE(a->hasUrgentChannels());
    EXPECT_FALSE(a->urgentChannelsMeet(*b));
}

TEST(Location, PrintsItsInvariantAsWritten)
{
    Network net;
    auto p = net.process("P", 1);
    Location* a = net.location(*p, "A");
    a->setInvariant(model::testing::constant(1), TIRNA::expression_t::createConstant(5));
    std::ostringstream out;
    a->print(out);
    EXPECT_EQ(out.str(), "{ 5}\n");
}

}  // namespace
