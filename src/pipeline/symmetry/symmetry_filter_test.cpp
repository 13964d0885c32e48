/*
 * Runs the filter on a two-element scalarset and checks what reaches a recording sink. The `Pair`
 * fixture builds the network and the scalarset record side by side, configures the filter and
 * connects it to the log. The tests then choose locations, values and clock constraints, call
 * `put`, and read the rewritten state through the pointer they passed in, which works because the
 * filter changes that state in place.
 */
#include "pipeline/symmetry/symmetry_filter.h"

#include "model/expressions/evaluation_context.h"
#include "pipeline/properties.h"
#include "pipeline/test_network.h"
#include "tirna/language/expression.h"

#include <gtest/gtest.h>

namespace {

using namespace pipeline::testing;

// A scalar type over the range 0 to size - 1, so size 2 allows the ids 0 and 1.
TIRNA::type_t scalarOf(std::int32_t size)
{
    return TIRNA::type_t::createRange(TIRNA::type_t::createPrimitive(TIRNA::SCALAR),
                                      TIRNA::expression_t::createConstant(0), TIRNA::expression_t::createConstant(size - 1));
}

// Two instances of one template over the scalarset id_t = {0, 1}: each owns a clock and an
// entry of `count[id_t]`; `holder` is scalarset-valued. Locations A0..A3 in each instance.
struct Pair : ::testing::Test
{
    Pair()
    {
        const TIRNA::type_t id = scalarOf(2);
        holderIndex = n.variable("holder");
        holder = n.system->variables.back().get();
        info.pushScope(id);
        for (std::int32_t k = 0; k < 2; ++k) {
            // What is added between `pushElement` and `popElement` is recorded under element k, so
            // each process, clock and count variable must be added before the pop.
            info.pushElement(k);
            Process* p = n.process("P" + std::to_string(k));
            for (int l = 0; l < 4; ++l)
                n.location(p, "A" + std::to_string(l));
            info.addLocation(p->index);
            clocks[k] = n.clock("x" + std::to_string(k));
            info.addClock(clocks[k]);
            countIndex[k] = n.variable("count" + std::to_string(k));
            info.addVariable(TIRNA::type_t::createPrimitive(TIRNA::INT), n.system->variables.back().get());
            info.popElement();
        }
        info.popScope();
        // Added with the scalarset's own type and outside any element, `holder` is recorded as a
        // variable that holds ids.
        info.addVariable(id, holder);
        // The filter copies the scalarsets in this call, so the record has to be complete by now,
        // and `init` has to come after it.
        filter.setProperty(pipeline::key::SCALARSET_INFO, &info);
        filter.setProperty(pipeline::key::SYSTEM, n.system.get());
        filter.connect(&out);
        filter.init();
    }
    // The arguments are indices into each process's locations, which equal the location numbers.
    // The state comes from the pool and is returned by the log once it has been put.
    SymbolicState* state(int location0, int location1)
    {
        SymbolicState* s = n.state();
        s->setLocation(0, n.system->getProcess(0)->locations[static_cast<std::size_t>(location0)]);
        s->setLocation(1, n.system->getProcess(1)->locations[static_cast<std::size_t>(location1)]);
        return s;
    }
    int location(const SymbolicState* s, std::size_t process) const { return s->getLocation(process)->number; }

    TestNetwork n;
    ScalarsetInfo info;
    Variable* holder = nullptr;
    std::size_t holderIndex = 0;
    std::size_t countIndex[2] = {0, 0};
    std::uint32_t clocks[2] = {0, 0};
    pipeline::SymmetryFilter filter;
    // Declared after the network so that it is destroyed first and can return its states while the
    // system still exists.
    SuccessorLog out{n};
};

TEST_F(Pair, TheCompilerRecordGroupsEachInstanceUnderItsElement)
{
    ASSERT_EQ(info.getScalarsets().size(), 1u);
    const Scalarset& set = info.getScalarsets().front();
    EXPECT_EQ(set.size, 2);
    ASSERT_EQ(set.elements.size(), 2u);
    EXPECT_EQ(set.elements[1].locations, std::vector<int>{1});
    EXPECT_EQ(set.elements[1].clocks, std::vector<int>{static_cast<int>(clocks[1])});
    EXPECT_EQ(set.valueVariables, std::vector<Variable*>{holder});
}

TEST_F(Pair, ElementsOutOfOrderAreExchangedWithTheirVariablesClocksAndIds)
{
    // Location 3 against 1 gives -1, so the elements are exchanged. The locations decide alone:
    // `holder` = 0 on its own would have kept element 0 in front.
    SymbolicState* s = state(3, 1);
    s->intValues[countIndex[0]] = 7;
    s->intValues[countIndex[1]] = 9;
    s->intValues[holderIndex] = 0;
    const dbm::diff_constraint_t x0Small = lessEqual(clocks[0], 0, 2);
    s->getFed().addConstraints(&x0Small, 1);
    Successor item{s, emptyTransition(), nullptr};
    filter.put(&item);
    ASSERT_EQ(out.entries.size(), 1u);
    EXPECT_EQ(out.entries[0].state, s);
    EXPECT_EQ(location(s, 0), 1) << "element 0's instance ends in the location with index 1";
    EXPECT_EQ(location(s, 1), 3);
    EXPECT_EQ(s->intValues[countIndex[0]], 9);
    EXPECT_EQ(s->intValues[countIndex[1]], 7);
    EXPECT_EQ(s->intValues[holderIndex], 1);
    EXPECT_EQ(s->getFed().front().bound(clocks[1], 0), 2 * 2 + 1) << "the bounded clock moved to element 1";
}

TEST_F(Pair, ACanonicalStateIsLeftAloneAndEqualLocationsDeferToTheClocks)
{
    // Location 1 against 3 already settles the order, although `holder` = 1 on its own would have
    // put element 1 first.
    SymbolicState* canonical = state(1, 3);
    canonical->intValues[holderIndex] = 1;
    Successor first{canonical, emptyTransition(), nullptr};
    filter.put(&first);
    EXPECT_EQ(location(canonical, 0), 1);
    EXPECT_EQ(canonical->intValues[holderIndex], 1);

    // Same locations and values (holder names neither element): x1 <= x0 throughout puts
    // element 1's clock first.
    SymbolicState* s = state(2, 2);
    s->intValues[holderIndex] = 2;
    // Together these give x1 <= 3 and x0 >= 5, so x1 - x0 is at most -2. Locations and counts tie,
    // `clockOrder` answers -1, and the bound 3 of x1 moves to x0.
    const dbm::diff_constraint_t x1BelowX0 = lessEqual(clocks[1], clocks[0], 0);
    const dbm::diff_constraint_t apart = lessEqual(clocks[1], 0, 3);
    const dbm::diff_constraint_t x0Late = lessEqual(0, clocks[0], -5);
    for (const auto& c : {x1BelowX0, apart, x0Late})
        s->getFed().addConstraints(&c, 1);
    Successor second{s, emptyTransition(), nullptr};
    filter.put(&second);
    EXPECT_EQ(s->getFed().front().bound(clocks[0], 0), 2 * 3 + 1) << "x0 now holds the smaller clock";
}

TEST_F(Pair, AFederationOfThreeZonesGivesThreeCanonicalSuccessorsTheItemItselfLast)
{
    SymbolicState* s = state(3, 1);
    dbm::fed_t zones(s->getFed().dimension());
    // The zones hold x0 in [0, 1], [10, 11] and [20, 21]. They are disjoint, so none covers
    // another and three remain. Each begins as a copy of the state's full federation, which is
    // replaced only after the loop.
    for (int k = 0; k < 3; ++k) {
        dbm::fed_t z = s->getFed();
        const dbm::diff_constraint_t lower = lessEqual(0, clocks[0], -10 * k);
        const dbm::diff_constraint_t upper = lessEqual(clocks[0], 0, 10 * k + 1);
        z.addConstraints(&lower, 1);
        z.addConstraints(&upper, 1);
        zones.appendAll(z);
    }
    s->setFed(zones);
    ASSERT_EQ(s->getFed().size(), 3u);
    Successor item{s, emptyTransition(), nullptr};
    EXPECT_TRUE(filter.put(&item));
    ASSERT_EQ(out.entries.size(), 3u);
    EXPECT_EQ(out.entries[2].state, s);
    // Every zone must arrive alone and with the locations exchanged, including those carried by
    // duplicates.
    for (const auto& entry : out.entries) {
        EXPECT_EQ(entry.state->getFed().size(), 1u);
        EXPECT_EQ(location(entry.state, 0), 1);
    }
}

}  // namespace
