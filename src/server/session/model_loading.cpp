#include "server/session/model_loading.h"

#include "model/system/process.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "tirna/document/system.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// An array of one position object per record.
void writeErrorList(const std::vector<TIRNA::error_t>& errors, json_writer& writer)
{
    writer.write_array(errors, [](json_writer& w, const TIRNA::error_t& error) {
        w.write_object([&error](json_writer& fields) { writeErrorItem(error, fields); });
    });
}

// The JSON array of the names of variable lists, made only when the reply is flushed: a
// model's array of millions of cells is named cell after cell in one buffer, never as a text
// per cell nor as the whole array's text at once.
class NameArray
{
public:
    // Every variable of the list, the cells of its arrays by their names.
    void add(const VariableList& variables)
    {
        for (const VariableList::Segment& segment : variables.segments()) {
            if (segment.array == nullptr) {
                names.push_back({&segment.variable->getName(), nullptr, segment.selection});
                continue;
            }
            names.push_back({nullptr, segment.array, segment.selection});
            scratch.resize(std::max(scratch.size(), segment.array->cellNameRoom()));
        }
    }
    // The variables that the model names; the compiler's own (the loop variables of sums and
    // quantifiers over spawned processes) are left out, as the states leave out their values.
    template <typename Variables>
    void addNamed(const Variables& variables)
    {
        for (const auto* variable : variables)
            if (!variable->isInternal())
                names.push_back({&variable->getName(), nullptr, StateArray::Selection::all});
    }

    void operator()(json_text_sink& sink)
    {
        sink.push_back('[');
        bool separate = false;
        const auto write = [&sink, &separate](std::string_view name) {
            if (separate)
                sink.push_back(',');
            separate = true;
            sink.append_string(name);
        };
        for (const Name& name : names) {
            if (name.array != nullptr)
                name.array->forEachCellName(name.selection, scratch.data(), write);
            else
                write(*name.text);
        }
        sink.push_back(']');
    }

private:
    // A variable's name, or the selected cells of an array.
    struct Name
    {
        const std::string* text;
        const StateArray* array;
        StateArray::Selection selection;
    };
    std::vector<Name> names;
    std::vector<char> scratch;
};

}  // namespace

void writeErrorItem(const TIRNA::error_t& error, json_writer& writer)
{
    write_error_report(writer, make_error_report(error));
}

void writeModelErrors(TIRNA::TimedAutomataSystem& document, json_writer& writer)
{
    writer.write_reply("error", [&document](json_writer& w) {
        w.write_object([&document](json_writer& fields) {
            fields.write_field("errors", [&](json_writer& f) { writeErrorList(document.getErrors(), f); });
            fields.write_field("warnings", [&](json_writer& f) { writeErrorList(document.getWarnings(), f); });
        });
    });
}

void writeProcessInfo(const Process& process, json_writer& writer)
{
    writer.write_field("name", process.name);
    writer.write_field("templ", process.templateName);
    writer.write_field("args", [&process](json_writer& w) {
        w.write_array(process.arguments, [](json_writer& item, const Process::Argument& argument) {
            item.write_object([&argument](json_writer& fields) {
                fields.write_field("par", argument.parameter);
                fields.write_field("v", argument.value);
            });
        });
    });
}

void writeSystemInfo(TIRNA::TimedAutomataSystem& document, const System& system, json_writer& writer)
{
    writer.write_field("warnings", [&](json_writer& w) { writeErrorList(document.getWarnings(), w); });

    const auto* methods = document.getSupportedMethods();
    writer.write_field("supportedMethods", [methods](json_writer& w) {
        w.write_object([methods](json_writer& fields) {
            fields.write_field("stochastic", methods->stochastic);
            fields.write_field("concrete", methods->concrete);
            fields.write_field("symbolic", methods->symbolic);
        });
    });

    NameArray variables;
    variables.add(system.intVariables);
    variables.add(system.fpVariables);
    variables.addNamed(system.stateMetaVariables);
    writer.write_field("vars", [&variables](json_writer& w) { w.write_deferred(std::move(variables)); });

    NameArray clocks;
    clocks.addNamed(system.clocks);
    clocks.addNamed(system.hybridClocks);
    writer.write_field("clocks", [&clocks](json_writer& w) { w.write_deferred(std::move(clocks)); });

    writer.write_field("procs", [&system](json_writer& w) {
        w.write_array(system.processes, [](json_writer& item, const std::shared_ptr<Process>& process) {
            if (process)
                item.write_object([&process](json_writer& fields) { writeProcessInfo(*process, fields); });
            else
                item.write_value(nullptr);
        });
    });

    writer.write_field("gantt", [&system](json_writer& w) {
        w.write_array(system.ganttCharts, [](json_writer& item, const System::GanttChart& row) {
            item.write_object([&row](json_writer& fields) { fields.write_field("label", row.name); });
        });
    });
}

void writeModelLoaded(TIRNA::TimedAutomataSystem& document, const System& system, json_writer& writer)
{
    writer.write_reply("ok", [&](json_writer& w) {
        w.write_object([&](json_writer& fields) { writeSystemInfo(document, system, fields); });
    });
}
