#include "server/session/model_loading.h"

#include "model/system/process.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "tirna/document/system.h"

#include <string>
#include <vector>

namespace {

// An array of one position object per record.
void writeErrorList(const std::vector<TIRNA::error_t>& errors, json_writer& writer)
{
    writer.write_array(errors, [](json_writer& w, const TIRNA::error_t& error) {
        w.write_object([&error](json_writer& fields) { writeErrorItem(error, fields); });
    });
}

// The names of the variables; the compiler's own (the loop variables of sums and quantifiers
// over spawned processes), which the model does not name, are left out, as the states leave
// out their values.
template <typename Variables>
void appendNames(const Variables& variables, std::vector<std::string>& names)
{
    for (const auto* variable : variables)
        if (!variable->isInternal())
            names.push_back(variable->getName());
}

// A state array's cells by their names, without their variables.
void appendNames(const VariableList& variables, std::vector<std::string>& names)
{
    for (const VariableList::Segment& segment : variables.segments()) {
        if (segment.array == nullptr) {
            names.push_back(segment.variable->getName());
            continue;
        }
        for (std::uint32_t k = 0; k < segment.size(); ++k)
            names.push_back(segment.array->cellName(segment.cell(k)));
    }
}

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

    std::vector<std::string> names;
    appendNames(system.intVariables, names);
    appendNames(system.fpVariables, names);
    appendNames(system.stateMetaVariables, names);
    writer.write_field("vars", [&names](json_writer& w) { w.write_array(names); });

    names.clear();
    appendNames(system.clocks, names);
    appendNames(system.hybridClocks, names);
    writer.write_field("clocks", [&names](json_writer& w) { w.write_array(names); });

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
