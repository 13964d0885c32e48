/*
 * Drives ScalarsetInfo by hand through the loops that expanding an array or a template needs: open
 * a scope, push, add and pop for each index value, then close the scope. The results are read from
 * getScalarsets or from the printed table once the outermost scope is closed. The variable
 * pointers are made-up addresses that must not be dereferenced, so the test that prints records
 * only clocks and processes, as print calls getName on each variable.
 */
#include "compiler/declarations/scalarset_info.h"

#include "tirna/language/expression.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The upper bound is size - 1, so scalarOf(3) spans 0 to 2 and literalSize gets 3 back. Tests that
// use one scalarset several times keep the returned type and pass it again, because records are
// matched by the stripped type.
TIRNA::type_t scalarOf(std::int32_t size)
{
    return TIRNA::type_t::createRange(TIRNA::type_t::createPrimitive(TIRNA::SCALAR),
                                      TIRNA::expression_t::createConstant(0), TIRNA::expression_t::createConstant(size - 1));
}

// Has the same bounds as scalarOf but an INT base, so pushScope stores null for it and its items
// are dropped.
TIRNA::type_t intRange(std::int32_t size)
{
    return TIRNA::type_t::createRange(TIRNA::type_t::createPrimitive(TIRNA::INT),
                                      TIRNA::expression_t::createConstant(0), TIRNA::expression_t::createConstant(size - 1));
}

// Stand-ins for the compiler's variables: only their addresses are recorded.
Variable* variable(std::size_t k) { return reinterpret_cast<Variable*>(0x1000 + 0x10 * k); }

// Neither the index type nor the variable's type is a scalarset, so no path reaches
// findOrAddScalarset.
TEST(ScalarsetInfo, AModelWithoutScalarsetsRecordsNothing)
{
    ScalarsetInfo info;
    info.pushScope(intRange(3));
    for (std::int32_t k = 0; k < 3; ++k) {
        info.pushElement(k);
        info.addVariable(TIRNA::type_t::createPrimitive(TIRNA::INT), variable(k));
        info.popElement();
    }
    info.popScope();
    EXPECT_TRUE(info.empty());
}

TEST(ScalarsetInfo, EntriesOfAnArrayOverAScalarsetSitUnderTheirElements)
{
    ScalarsetInfo info;
    const TIRNA::type_t id = scalarOf(3);
    info.pushScope(id);
    for (std::int32_t k = 0; k < 3; ++k) {
        info.pushElement(k);
        info.addVariable(TIRNA::type_t::createPrimitive(TIRNA::INT), variable(k));
        info.popElement();
    }
    info.popScope();
    // The scope is closed by now, so these two are recorded only as value variables and under no
    // element.
    info.addVariable(id, variable(10));
    info.addVariable(id, variable(11));
    // The scope and both variables were given the same type, so they share one record.
    ASSERT_EQ(info.getScalarsets().size(), 1u);
    const Scalarset& set = info.getScalarsets().front();
    EXPECT_EQ(set.size, 3);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(set.elements[k].id, static_cast<int>(k));
        EXPECT_EQ(set.elements[k].variables, std::vector<Variable*>{variable(k)});
    }
    EXPECT_EQ(set.valueVariables, (std::vector<Variable*>{variable(10), variable(11)}));
}

// a[id_t][id_t]: entry [i][j] is recorded under element i (outer scope) and element j (inner).
TEST(ScalarsetInfo, ATwiceIndexedEntryIsRecordedUnderBothOfItsElements)
{
    ScalarsetInfo info;
    const TIRNA::type_t id = scalarOf(2);
    info.pushScope(id);
    for (std::int32_t i = 0; i < 2; ++i) {
        info.pushElement(i);
        info.pushScope(id);
        for (std::int32_t j = 0; j < 2; ++j) {
            info.pushElement(j);
            // Entries [0][0], [0][1], [1][0] and [1][1] get clocks 2, 3, 4 and 5.
            info.addClock(static_cast<std::uint32_t>(2 + 2 * i + j));
            info.popElement();
        }
        // Closing the inner scope merges at once: after i = 0 the elements hold {2} and {3}, after
        // i = 1 {2, 4} and {3, 5}. The outer scope then appends {2, 3} and {4, 5}.
        info.popScope();
        info.popElement();
    }
    info.popScope();
    const Scalarset& set = info.getScalarsets().front();
    // Inner scopes merge first: element 0 gets [0][0] and [1][0], then (outer) [0][0], [0][1].
    EXPECT_EQ(set.elements[0].clocks, (std::vector<int>{2, 4, 2, 3}));
    EXPECT_EQ(set.elements[1].clocks, (std::vector<int>{3, 5, 4, 5}));
}

// a[id_t][int[0,2]] and b[int[0,2]][id_t]: only the scalarset index sorts the cells.
TEST(ScalarsetInfo, AnArrayMixingAScalarsetAndAnIntegerIndexSortsByTheScalarset)
{
    for (const bool scalarsetOutside : {true, false}) {
        ScalarsetInfo info;
        const TIRNA::type_t id = scalarOf(2);
        info.pushScope(scalarsetOutside ? id : intRange(3));
        for (std::int32_t i = 0; i < (scalarsetOutside ? 2 : 3); ++i) {
            info.pushElement(i);
            info.pushScope(scalarsetOutside ? intRange(3) : id);
            for (std::int32_t j = 0; j < (scalarsetOutside ? 3 : 2); ++j) {
                info.pushElement(j);
                // The tens digit is the outer index and the units digit the inner one, so an
                // expected list shows which index did the sorting.
                info.addClock(static_cast<std::uint32_t>(10 * i + j));
                info.popElement();
            }
            info.popScope();
            info.popElement();
        }
        info.popScope();
        ASSERT_EQ(info.getScalarsets().size(), 1u);
        const Scalarset& set = info.getScalarsets().front();
        if (scalarsetOutside) {
            // The scalarset scope is the outer one and merges once, with three clocks already
            // gathered for each element.
            EXPECT_EQ(set.elements[0].clocks, (std::vector<int>{0, 1, 2}));
            EXPECT_EQ(set.elements[1].clocks, (std::vector<int>{10, 11, 12}));
        } else {
            // The scalarset scope is the inner one and is closed three times, each time adding one
            // clock per element: 0, then 10, then 20 for element 0.
            EXPECT_EQ(set.elements[0].clocks, (std::vector<int>{0, 10, 20}));
            EXPECT_EQ(set.elements[1].clocks, (std::vector<int>{1, 11, 21}));
        }
    }
}

TEST(ScalarsetInfo, TheTableListsEachElementsProcessesVariablesAndClocks)
{
    ScalarsetInfo info;
    info.pushScope(scalarOf(2));
    for (std::int32_t k = 0; k < 2; ++k) {
        info.pushElement(k);
        info.addLocation(static_cast<std::uint64_t>(k));
        info.addClock(static_cast<std::uint32_t>(2 + k));
        info.popElement();
    }
    info.popScope();
    std::ostringstream out;
    info.print(out);
    const std::string text = out.str();
    // Searching backwards from position 0 can match only at the start, so this checks a prefix. It
    // ends before the type line, whose text comes from toString.
    EXPECT_EQ(text.rfind("*** Compiled Scalarset Info ***\nNumber of scalarsets = 1\n0:\tsize =     2\n", 0), 0u);
    EXPECT_NE(text.find("  \telement data:\n  \t\t0:  \tlocations: {0}\n  \t\t\tvariables: {}\n  \t\t\tclocks:    {2}\n"
                        "  \t\t1:  \tlocations: {1}\n"),
              std::string::npos);
}

TEST(ScalarsetInfo, InstancesOfATemplateOverAScalarsetAreTheirElementsProcesses)
{
    ScalarsetInfo info;
    info.pushScope(scalarOf(2));
    for (std::int32_t k = 0; k < 2; ++k) {
        info.pushElement(k);
        // Process indices 4 and 5 differ from the element ids 0 and 1, so mixing up the two would
        // show.
        info.addLocation(static_cast<std::uint64_t>(4 + k));
        info.popElement();
    }
    info.popScope();
    const Scalarset& set = info.getScalarsets().front();
    EXPECT_EQ(set.elements[0].locations, std::vector<int>{4});
    EXPECT_EQ(set.elements[1].locations, std::vector<int>{5});
}

}  // namespace
