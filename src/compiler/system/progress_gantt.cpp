// Progress measures and the gantt chart: global declarations that do not take part in the
// network's behaviour but are compiled into the System for the sweep-line lists and for the
// concrete simulator, which reports the gantt rows to the client.
//
// A parameterised gantt declaration or entry stands for one copy per combination of its
// parameters' values, enumerated like an odometer whose first parameter changes fastest.
// A parameter with an empty range gives no combination at all.

#include "compiler/compiler.h"
#include "model/system/system.h"

#include <cstdint>
#include <string>
#include <vector>

using TIRNA::expression_t;

namespace {

// Calls `visit(values)` for every combination of values of the frame's parameters, the first
// parameter changing fastest. Bounds are evaluated once, upper before lower.
template <typename Visit>
void forEachCombination(Compiler& compiler, const TIRNA::frame_t& frame, Visit&& visit)
{
    const auto count = static_cast<std::size_t>(frame.getSize());
    std::vector<std::int32_t> lower(count);
    std::vector<std::int32_t> upper(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto [lowerBound, upperBound] = frame[static_cast<std::int32_t>(i)].getType().getRange();
        upper[i] = compiler.evaluateConstant(upperBound);
        lower[i] = compiler.evaluateConstant(lowerBound);
        if (upper[i] < lower[i])
            return;
    }
    std::vector<std::int32_t> values = lower;
    for (;;) {
        visit(values);
        std::size_t advanced = 0;
        while (advanced < count && values[advanced] >= upper[advanced])
            ++advanced;
        if (advanced == count)
            return;
        ++values[advanced];
        for (std::size_t i = 0; i < advanced; ++i)
            values[i] = lower[i];
    }
}

// The expression with every identifier bound to a parameter of the frame replaced by its value.
expression_t substituteAll(Compiler& compiler, expression_t expression, const TIRNA::frame_t& frame,
                           const std::vector<std::int32_t>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        expression = compiler.substituteConstant(expression, frame[static_cast<std::int32_t>(i)], values[i]);
    return expression;
}

// "name(v1,v2,...)".
std::string rowName(const std::string& name, const std::vector<std::int32_t>& values)
{
    std::string text = name + "(";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i == 0 ? "" : ",") + std::to_string(values[i]);
    return text + ")";
}

struct ExpandedRow
{
    std::string name;
    std::vector<TIRNA::gantt_entry_t> entries;
};

// Phase one: the declarations as rows, every row parameter replaced by its value.
std::vector<ExpandedRow> expandRows(Compiler& compiler, const std::list<TIRNA::gantt_t>& charts)
{
    std::vector<ExpandedRow> rows;
    for (const TIRNA::gantt_t& chart : charts) {
        if (chart.parameters.getSize() == 0) {
            rows.push_back({chart.name, {chart.mapping.begin(), chart.mapping.end()}});
            continue;
        }
        forEachCombination(compiler, chart.parameters, [&](const std::vector<std::int32_t>& values) {
            ExpandedRow row{rowName(chart.name, values), {}};
            for (const TIRNA::gantt_entry_t& entry : chart.mapping)
                row.entries.push_back({entry.parameters,
                                       substituteAll(compiler, entry.predicate, chart.parameters, values),
                                       substituteAll(compiler, entry.mapping, chart.parameters, values)});
            rows.push_back(std::move(row));
        });
    }
    return rows;
}

}  // namespace

void Compiler::compileProgressMeasures(std::list<TIRNA::progress_t>& measures)
{
    for (const TIRNA::progress_t& measure : measures) {
        std::shared_ptr<Expression> guard = measure.guard.empty() ? nullptr : makeExpression(measure.guard, false);
        system->progressMeasures.emplace_back(std::move(guard), makeExpression(measure.measure, false));
    }
}

void Compiler::compileGanttChart(std::list<TIRNA::gantt_t>& charts)
{
    std::int32_t rowId = 0;
    for (const ExpandedRow& row : expandRows(*this, charts)) {
        System::GanttChart compiled{row.name, rowId++, {}};
        auto addEntry = [&](const expression_t& condition, const expression_t& value) {
            std::shared_ptr<Expression> compiledValue = makeExpression(value, false);
            compiled.entries.emplace_back(makeZonePredicate(condition, {}), std::move(compiledValue));
        };
        for (const TIRNA::gantt_entry_t& entry : row.entries) {
            if (entry.parameters.getSize() == 0) {
                addEntry(entry.predicate, entry.mapping);
                continue;
            }
            forEachCombination(*this, entry.parameters, [&](const std::vector<std::int32_t>& values) {
                addEntry(substituteAll(*this, entry.predicate, entry.parameters, values),
                         substituteAll(*this, entry.mapping, entry.parameters, values));
            });
        }
        system->ganttCharts.push_back(std::move(compiled));
    }
}
