/*
 * Copies a model by writing it out as an XML document and parsing that text into a new system, so
 * the copy is built afresh by the reader. The writer first walks the global declarations, which
 * yields their text and at the same time sorts templates, charts and instantiations into lists.
 * The template, chart and instantiation sections are then written from those lists, so the walk
 * has to come first. Elements refer to each other by generated ids, which are handed out before
 * the edges or messages that use them are written.
 */
#include "compiler/observer/model_copy.h"

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <vector>

#include "compiler/observer/process_catalogue.h"
#include "tirna/language/statement.h"
#include "tirna/builders/system_builder.h"
#include "tirna/loading/xml_reader.h"

namespace observer {

using namespace TIRNA;

namespace {

std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Working character by character keeps the ampersand of an inserted entity from being escaped
    // again. Double quotes are covered because the same function serves attribute values.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string element(const std::string& tag, const std::string& text)
{
    return "<" + tag + ">" + escaped(text) + "</" + tag + ">";
}

std::string label(const std::string& kind, const std::string& text)
{
    return "<label kind=\"" + kind + "\">" + escaped(text) + "</label>";
}

bool isConstant(const expression_t& e) { return !e.empty() && e.getKind() == CONSTANT; }

// The record of the symbol among the block's variables or functions. A template made like
// another one shares the other's variables: its records name the other's symbols.
template <typename Record>
const Record* recordIn(const std::list<Record>& records, const symbol_t& symbol)
{
    for (const Record& record : records)
        if (record.uid == symbol)
            return &record;
    // Null is an ordinary answer here: declarationsText uses it to go on to the next kind of
    // declaration.
    return nullptr;
}

// The conjuncts of an invariant other than the constant true ones, joined again. The type
// checker rebuilds every invariant as a conjunction under the constant 1; written as it is, the
// invariant would gain one such conjunct with every copy.
void collectConjuncts(const expression_t& e, std::vector<expression_t>& out)
{
    // Splits nested conjunctions from left to right and drops the constant 1: 1 && x <= 5 && y < 3
    // yields x <= 5 and y < 3. Other constants, such as 0, are kept because they change the
    // meaning.
    if (e.getKind() == AND) {
        collectConjuncts(e[0], out);
        collectConjuncts(e[1], out);
    } else if (!(isConstant(e) && e.getValue() == 1)) {
        out.push_back(e);
    }
}

std::string invariantText(const expression_t& invariant)
{
    std::vector<expression_t> conjuncts;
    collectConjuncts(invariant, conjuncts);
    // With nothing left but constant true parts the text is empty, and the caller then writes no
    // invariant label.
    if (conjuncts.empty())
        return {};
    expression_t joined = conjuncts.front();
    for (size_t i = 1; i < conjuncts.size(); ++i)
        joined = expression_t::createBinary(AND, joined, conjuncts[i]);
    return joined.toString();
}

const instance_t* instanceOf(const symbol_t& symbol) { return static_cast<const instance_t*>(symbol.getDataConst()); }

bool isTemplateSymbol(const symbol_t& symbol)
{
    const kind_t kind = symbol.getType().getKind();
    // The kind is checked before the symbol's data is read, since the data is cast to an instance
    // record without any further test.
    if (kind != INSTANCE && kind != LSC_INSTANCE)
        return false;
    const instance_t* record = instanceOf(symbol);
    // A template is its own template: its record points back to itself, while the record of an
    // instance points to another one. The cast makes both sides of the comparison the same pointer
    // type.
    return record != nullptr && static_cast<const instance_t*>(record->templ) == record;
}

bool isInstanceSymbol(const symbol_t& symbol)
{
    const kind_t kind = symbol.getType().getKind();
    return (kind == INSTANCE || kind == LSC_INSTANCE) && instanceOf(symbol) != nullptr && !isTemplateSymbol(symbol);
}

// "name : type" of every symbol of a select-like frame, separated by ", ".
std::string boundNamesText(const frame_t& frame)
{
    std::string out;
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        const symbol_t& symbol = frame[static_cast<int32_t>(i)];
        // Two bound names come out as i : int[0,3], j : int[0,1], the form used for selects and
        // for the parameters of gantt charts.
        out += (i > 0 ? ", " : "") + symbol.getName() + " : " + boundVariableTypeText(symbol.getType());
    }
    return out;
}

// An imported function, named by the library it was bound from: the import reads the library
// again by the path the platform loader reports for the bound address.
std::string importText(const function_t& function)
{
    const auto* body = dynamic_cast<const ExternalBlockStatement*>(function.body.get());
    Dl_info info{};
    // dladdr returns 0 if the address lies in no loaded library, and it may find the library but
    // no symbol, leaving dli_sname null. Either way no import could be written that binds the
    // function again, so this throws.
    if (body == nullptr || body->functionAddress == nullptr || dladdr(body->functionAddress, &info) == 0 ||
        info.dli_fname == nullptr || info.dli_sname == nullptr)
        throw std::logic_error("The imported function " + function.uid.getName() + " is bound to no library");
    const type_t type = function.uid.getType();
    std::string parameters;
    // Element 0 of a function type is the return type, so the parameters start at 1.
    for (uint32_t i = 1; i < type.size(); ++i)
        parameters += (i > 1 ? ", " : "") + declaratorText(type[i], type.getLabel(i));
    // The name in the model and the name in the library may differ, so both are written, the
    // model's to the left of the equals sign.
    return "import \"" + std::string(info.dli_fname) + "\" " + function.uid.getName() + " = " +
           type[0].toDeclarationString() + " " + info.dli_sname + "(" + parameters + ");";
}

// The declarations of one block in the order they were made: type definitions, variables and
// functions, one per line. Parameters, locations, branchpoints and instance lines belong to
// other parts of the document and are left out, as are the templates and instances of the
// global block (written by the caller through `other`).
template <typename Other>
std::string declarationsText(const declarations_t& block, const frame_t& skipped, Other other)
{
    std::string out;
    for (uint32_t i = 0; i < block.frame.getSize(); ++i) {
        const symbol_t& symbol = block.frame[static_cast<int32_t>(i)];
        // A template's parameters sit in the same frame as its local declarations. They are
        // written in their own element and would be declared twice if repeated here.
        if (!skipped.empty() && skipped.indexOf(symbol) != -1)
            continue;
        const type_t type = symbol.getType();
        if (type.getKind() == TYPEDEF) {
            out += type.toDeclarationString() + ";\n";
        } else if (const variable_t* variable = recordIn(block.variables, symbol)) {
            out += variable->toString() + ";\n";
        } else if (const function_t* function = recordIn(block.functions, symbol)) {
            // An imported function has no body in the model's language, so it is written as an
            // import line instead of a definition.
            out += (type.getKind() == FUNCTION_EXTERNAL ? importText(*function) : function->toString()) + "\n";
        } else {
            out += other(symbol);
        }
    }
    return out;
}

std::string instantiationText(const instance_t& instance)
{
    std::string freeParameters;
    // The first unbound parameters are those the instance leaves open. With none the line reads
    // like P = T(5); and with one, P is followed by that parameter's declaration in brackets.
    for (uint32_t i = 0; i < instance.unbound; ++i) {
        const symbol_t& parameter = instance.parameters[static_cast<int32_t>(i)];
        freeParameters += (i > 0 ? ", " : "") + declaratorText(parameter.getType(), parameter.getName());
    }
    std::string arguments;
    const std::vector<expression_t> values = templateArguments(instance);
    for (size_t i = 0; i < values.size(); ++i)
        arguments += (i > 0 ? ", " : "") + values[i].toString();
    return instance.uid.getName() + (instance.unbound > 0 ? "(" + freeParameters + ")" : "") + " = " +
           instance.templ->uid.getName() + "(" + arguments + ");\n";
}

// Holds the state of one writing pass. The lists and the instantiation text grow during write(),
// so a second call on the same writer would repeat their entries; modelDocumentXml makes a new
// writer for each document.
class ModelWriter
{
public:
    explicit ModelWriter(TimedAutomataSystem& document): document(document) {}

    std::string write()
    {
        declarations_t& globals = document.getGlobals();
        // This walk also fills automata, charts and instantiations through globalSymbolText, so it
        // must finish before the sections below are written.
        std::string globalText = declarationsText(globals, {}, [this](const symbol_t& symbol) {
            return globalSymbolText(symbol);
        });
        // Priorities and the update hooks refer to declared names, so they follow the
        // declarations.
        for (const chan_priority_t& priority : document.getChanPriorities())
            globalText += priority.toString() + ";\n";
        if (!document.getBeforeUpdate().empty())
            globalText += "before_update { " + document.getBeforeUpdate().toString() + " }\n";
        if (!document.getAfterUpdate().empty())
            globalText += "after_update { " + document.getAfterUpdate().toString() + " }\n";

        std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n";
        out += element("declaration", globalText) + "\n";
        for (const template_t* templ : automata)
            out += templateXml(*templ);
        for (const template_t* chart : charts)
            out += chartXml(*chart);
        out += element("instantiation", instantiations) + "\n";
        out += element("system", systemText()) + "\n";
        return out + "</nta>\n";
    }

private:
    // Templates and instances are written in their own sections; what the global block says
    // about them is collected here in declaration order.
    std::string globalSymbolText(const symbol_t& symbol)
    {
        // Returns text for dynamic templates alone, as these need a declaration line in the global
        // block. A dynamic template without a definition gets just that line, while a defined one
        // is also written as a template.
        if (isTemplateSymbol(symbol)) {
            const auto* templ = static_cast<const template_t*>(instanceOf(symbol));
            if (!templ->isTA)
                charts.push_back(templ);
            else if (!templ->isDynamic || templ->isDefined)
                automata.push_back(templ);
            if (templ->isDynamic)
                return "dynamic " + templ->uid.getName() + "(" + templ->parametersText() + ");\n";
        } else if (isInstanceSymbol(symbol)) {
            instantiations += instantiationText(*instanceOf(symbol));
        }
        return {};
    }

    // One counter serves the templates and charts of the document, giving n0, n1 and so on, so no
    // two locations or instance lines share an id.
    std::string newId() { return "n" + std::to_string(ids++); }

    std::string templateXml(const template_t& templ)
    {
        // The key is the object's address, because an edge refers to its ends by pointer and an
        // end may be a location or a branchpoint, two unrelated types.
        std::map<const void*, std::string> idOf;
        std::string out = "<template>" + element("name", templ.uid.getName());
        out += element("parameter", templ.parametersText());
        out += element("declaration", localText(templ)) + "\n";
        for (const location_t& location : templ.locations) {
            const std::string id = newId();
            idOf[&location] = id;
            out += "<location id=\"" + id + "\">" + element("name", location.uid.getName());
            // An invariant made up of constant true parts gives an empty text and is left out just
            // like a missing one.
            if (const std::string invariant = location.invariant.empty() ? "" : invariantText(location.invariant);
                !invariant.empty())
                out += label("invariant", invariant);
            if (!location.exponentialRate.empty())
                out += label("exponentialrate", location.exponentialRate.toString());
            const type_t type = location.uid.getType();
            if (type.is(URGENT))
                out += "<urgent/>";
            if (type.is(COMMITTED))
                out += "<committed/>";
            out += "</location>\n";
        }
        for (const branchpoint_t& branchpoint : templ.branchpoints) {
            // The reader names a branchpoint "_" and its id.
            const std::string& name = branchpoint.uid.getName();
            // The underscore is taken off so that the reader's own one restores the name: _b1 is
            // written with id b1 and read back as _b1. A name without it is used unchanged.
            const std::string id = name.size() > 1 && name[0] == '_' ? name.substr(1) : name;
            idOf[&branchpoint] = id;
            out += "<branchpoint id=\"" + escaped(id) + "\"/>\n";
        }
        // The initial location is matched by symbol, after the loop above has given the locations
        // their ids.
        for (const location_t& location : templ.locations)
            if (location.uid == templ.init)
                out += "<init ref=\"" + idOf[&location] + "\"/>\n";
        for (const edge_t& edge : templ.edges)
            out += edgeXml(edge, idOf);
        return out + "</template>\n";
    }

    static std::string edgeXml(const edge_t& edge, std::map<const void*, std::string>& idOf)
    {
        // An edge end is either a location or a branchpoint, and the pointer for the other kind is
        // null. Both become untyped pointers to serve as keys of idOf.
        const void* source = edge.src != nullptr ? static_cast<const void*>(edge.src) : edge.srcb;
        const void* target = edge.dst != nullptr ? static_cast<const void*>(edge.dst) : edge.dstb;
        std::string out = "<transition";
        // The attribute is written just for uncontrollable edges; its absence stands for a
        // controllable one.
        if (!edge.control)
            out += " controllable=\"false\"";
        out += " action=\"" + escaped(edge.actname) + "\">";
        out += "<source ref=\"" + escaped(idOf[source]) + "\"/><target ref=\"" + escaped(idOf[target]) + "\"/>";
        if (edge.select.getSize() > 0)
            out += label("select", boundNamesText(edge.select));
        // A constant 1 is what an edge without the label holds.
        if (!edge.guard.empty() && !(isConstant(edge.guard) && edge.guard.getValue() == 1))
            out += label("guard", edge.guard.toString());
        if (!edge.sync.empty())
            out += label("synchronisation", edge.sync.toString());
        // Any constant can be dropped here because evaluating it changes nothing. In a guard a
        // constant 0 would block the edge, so there just the 1 is left out.
        if (!edge.assign.empty() && !isConstant(edge.assign))
            out += label("assignment", edge.assign.toString());
        if (!edge.prob.empty() && !(isConstant(edge.prob) && edge.prob.getValue() == 1))
            out += label("probability", edge.prob.toString());
        return out + "</transition>\n";
    }

    std::string localText(const template_t& templ)
    {
        return declarationsText(templ, templ.parameters, [](const symbol_t&) { return std::string(); });
    }

    // A chart element is in the prechart exactly when its chart location lies before the
    // prechart's location: that location is one past the last prechart element.
    static int32_t prechartLocation(const template_t& chart)
    {
        // Starting from -1 makes a prechart without elements give 0. With prechart elements at
        // locations 0, 1 and 2 the result is 3.
        int32_t inPrechart = -1;
        for (const message_t& m : chart.messages)
            if (m.isInPrechart)
                inPrechart = std::max(inPrechart, m.location);
        for (const condition_t& c : chart.conditions)
            if (c.isInPrechart)
                inPrechart = std::max(inPrechart, c.location);
        for (const update_t& u : chart.updates)
            if (u.isInPrechart)
                inPrechart = std::max(inPrechart, u.location);
        return inPrechart + 1;
    }

    std::string chartXml(const template_t& chart)
    {
        std::map<const instance_line_t*, std::string> idOf;
        std::string out = "<lsc>" + element("name", chart.uid.getName());
        out += element("parameter", chart.parametersText());
        out += element("type", chart.type) + element("mode", chart.mode);
        out += element("declaration", localText(chart)) + "\n";
        // Instance lines are written first because messages, conditions and updates refer to them
        // by the ids assigned here.
        for (const instance_line_t& line : chart.instanceLines) {
            const std::string id = newId();
            idOf[&line] = id;
            out += "<instance id=\"" + id + "\">" + element("name", line.uid.getName()) + "</instance>\n";
        }
        if (chart.hasPrechart)
            out += "<prechart>" + element("lsclocation", std::to_string(prechartLocation(chart))) + "</prechart>\n";
        for (const message_t& m : chart.messages) {
            out += "<message><source ref=\"" + idOf[m.src] + "\"/><target ref=\"" + idOf[m.dst] + "\"/>";
            out += element("lsclocation", std::to_string(m.location));
            // The label is the channel; the chart's messages are always read as receiving.
            out += label("message", m.label.empty() ? std::string() : m.label[0].toString()) + "</message>\n";
        }
        for (const condition_t& c : chart.conditions) {
            out += "<condition>";
            // A condition may span several instance lines and gets one anchor for each, whereas an
            // update has a single anchor.
            for (const instance_line_t* anchor : c.anchors)
                out += "<anchor instanceid=\"" + idOf[anchor] + "\"/>";
            out += element("lsclocation", std::to_string(c.location));
            out += element("temperature", c.isHot ? "hot" : "cold");
            out += label("condition", c.label.toString()) + "</condition>\n";
        }
        for (const update_t& u : chart.updates) {
            out += "<update><anchor instanceid=\"" + idOf[u.anchor] + "\"/>";
            out += element("lsclocation", std::to_string(u.location));
            out += label("update", u.label.toString()) + "</update>\n";
        }
        return out + "</lsc>\n";
    }

    std::string systemText()
    {
        std::string out = "system ";
        bool first = true;
        int32_t level = 0;
        for (const instance_t& process : document.getProcesses()) {
            const std::string& name = process.uid.getName();
            const int32_t priority = document.getProcPriority(name.c_str());
            // Each "<" of the line raises the level of the processes after it by one.
            if (!first)
                out += priority > level ? " < " : ", ";
            out += name;
            level = priority;
            first = false;
        }
        out += ";\n";
        const declarations_t& globals = document.getGlobals();
        if (!globals.progress.empty()) {
            out += "progress {\n";
            // The guard of a progress measure is optional, and its colon is written just when
            // there is one.
            for (const progress_t& measure : globals.progress)
                out += "    " + (measure.guard.empty() ? "" : measure.guard.toString() + " : ") +
                       measure.measure.toString() + ";\n";
            out += "}\n";
        }
        if (!globals.ganttCharts.empty()) {
            out += "gantt {\n";
            for (const gantt_t& chart : globals.ganttCharts)
                out += "    " + ganttText(chart) + ";\n";
            out += "}\n";
        }
        return out;
    }

    static std::string ganttText(const gantt_t& chart)
    {
        std::string out = chart.name;
        if (chart.parameters.getSize() > 0)
            out += "(" + boundNamesText(chart.parameters) + ")";
        out += ": ";
        bool first = true;
        for (const gantt_entry_t& entry : chart.mapping) {
            out += first ? "" : ", ";
            // Each entry can bind names of its own, separate from the chart's parameters, and
            // these go into a for clause before the predicate.
            if (entry.parameters.getSize() > 0)
                out += "for (" + boundNamesText(entry.parameters) + ") ";
            out += entry.predicate.toString() + " -> " + entry.mapping.toString();
            first = false;
        }
        return out;
    }

    // Referred to, not owned: the document must outlive the writer, and the template pointers
    // below point into it.
    TimedAutomataSystem& document;
    std::vector<const template_t*> automata;
    std::vector<const template_t*> charts;
    std::string instantiations;
    uint32_t ids = 0;
};

}  // namespace

std::string modelDocumentXml(TimedAutomataSystem& document) { return ModelWriter(document).write(); }

// Returns a new system owned by the caller. Since it is rebuilt from text, symbols, templates and
// edges of the source must not be used with the copy; they have to be looked up there again.
std::unique_ptr<TimedAutomataSystem> copyModel(TimedAutomataSystem& document)
{
    // The text is kept in a variable because the parser reads it through a raw pointer.
    const std::string text = modelDocumentXml(document);
    auto copy = std::make_unique<TimedAutomataSystem>();
    SystemBuilder builder(*copy, {});
    parseXMLBuffer(text.c_str(), &builder, true);
    return copy;
}

}  // namespace observer
