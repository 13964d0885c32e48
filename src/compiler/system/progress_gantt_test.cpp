// Progress measures and gantt rows of compiled models.

#include "compiler/model_test_support.h"
#include "model/expressions/clock_constraints.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using compiler_test::CompiledModel;
using ::testing::ElementsAre;

// The expressions the tests pass here depend on constants only, so the global context is enough
// and no state of a run is supplied.
std::int32_t valueOf(const std::shared_ptr<Expression>& expression)
{
    return expression->evaluate(globalEvaluationContext);
}

// The gantt text may refer to the integer v and the clock x, the only globals this model declares.
std::string withGantt(const std::string& gantt)
{
    return "int v; clock x; process P() { state A; init A; } system P; gantt { " + gantt + " }";
}

// Joins each row's name and number as "name#number", so one comparison checks the expanded names,
// their order and the numbering, which runs on across declarations instead of restarting at each.
std::vector<std::string> rowNames(const System& system)
{
    std::vector<std::string> names;
    for (const System::GanttChart& row : system.ganttCharts)
        names.push_back(row.name + "#" + std::to_string(row.value));
    return names;
}

TEST(GanttChart, ParametersEnumerateWithTheFirstChangingFastest)
{
    // The ranges of g give 2 * 3 = 6 rows, numbered 0 to 5. Since h has no parameters, it keeps
    // its bare name without parentheses and takes the next number, 6.
    CompiledModel model(withGantt("g(i : int[0,1], j : int[0,2]): v == i -> 10 * i + j; h: v > 0 -> 7;"));
    const System& system = model.compile();
    EXPECT_THAT(rowNames(system),
                ElementsAre("g(0,0)#0", "g(1,0)#1", "g(0,1)#2", "g(1,1)#3", "g(0,2)#4", "g(1,2)#5", "h#6"));
    std::vector<std::int32_t> values;
    for (const System::GanttChart& row : system.ganttCharts) {
        ASSERT_EQ(row.entries.size(), 1u);
        // Both parameters have been replaced by constants when the row was expanded: g(1,2), the
        // sixth row, evaluates 10 * 1 + 2 = 12.
        values.push_back(valueOf(row.entries[0].second));
    }
    EXPECT_THAT(values, ElementsAre(0, 10, 1, 11, 2, 12, 7));
}

TEST(GanttChart, EntryParametersGiveOneEntryPerValueInOrder)
{
    // The parameterised entry expands in place, so its values 5, 10 and 15 stand between those of
    // its plain neighbours, 1 and 9.
    CompiledModel model(withGantt("r: v == 0 -> 1, for (k : int[1,3]) v == k -> 5 * k, x > 2 -> 9;"));
    const System& system = model.compile();
    ASSERT_EQ(system.ganttCharts.size(), 1u);
    std::vector<std::int32_t> values;
    for (const auto& [condition, value] : system.ganttCharts[0].entries)
        values.push_back(valueOf(value));
    EXPECT_THAT(values, ElementsAre(1, 5, 10, 15, 9));
    // A condition over a clock is a clock constraint, evaluated on concrete clock values.
    EXPECT_NE(dynamic_cast<ClockExpr*>(system.ganttCharts[0].entries.back().first.get()), nullptr);
}

TEST(GanttChart, AnEmptyParameterRangeGivesNoRowAndNoEntry)
{
    // The empty range of e leaves no row and uses up no number, so f(0) gets 0. The empty range of
    // k drops only that entry: the row of f stays, with its plain entry alone.
    CompiledModel model(withGantt("e(i : int[1,0]): true -> 1; f(i : int[0,0]): true -> 2, for (k : int[3,2]) true -> k; "
                                  "g: true -> 3;"));
    const System& system = model.compile();
    EXPECT_THAT(rowNames(system), ElementsAre("f(0)#0", "g#1"));
    EXPECT_EQ(system.ganttCharts[0].entries.size(), 1u);
}

TEST(ProgressMeasures, GuardsAndMeasuresInDeclarationOrder)
{
    // A measure without a guard is stored with a null guard. The second measure's value is
    // computed without consulting its guard: 2 * 4 = 8.
    CompiledModel model("const int c = 4; int v; process P() { state A; init A; } system P; progress { c + 1; v > 1 : 2 * c; }");
    const System& system = model.compile();
    ASSERT_EQ(system.progressMeasures.size(), 2u);
    EXPECT_EQ(system.progressMeasures[0].first, nullptr);
    EXPECT_NE(system.progressMeasures[1].first, nullptr);
    EXPECT_EQ(valueOf(system.progressMeasures[0].second), 5);
    EXPECT_EQ(valueOf(system.progressMeasures[1].second), 8);
}

}  // namespace
