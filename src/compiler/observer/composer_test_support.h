/*
 * Plain records describe automata and charts, and small writers turn them into the XML text of a
 * model, which the library's loader parses and checks. Names tie the records together: edges refer
 * to locations of their automaton, messages and conditions to lines of their chart. On the way
 * back, templates are rendered as short strings, so a test can compare whole lists of edges or
 * locations. The composer subclass instead works directly on a loaded document and opens up single
 * steps.
 */
#pragma once
// Small models for the composition tests: model documents written from a few records, loaded
// and checked, and a composer whose passes the tests may run one by one.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/observer/composer.h"
#include "tirna/loading/loaders.h"

// The models below are written with designated initialisers that leave most fields at their
// defaults, on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace observer_test {

// Both ends are bare location names, without the "!" that may mark a location in Automaton. An
// empty label is left out of the XML altogether.
struct Edge
{
    std::string from;
    std::string to;
    std::string sync;
    std::string guard;
    std::string assign;
    std::string select;
    bool controllable = true;
    std::string action = "SKIP";
};

// The list of locations must not be empty, since its first entry becomes the initial location.
struct Automaton
{
    std::string name;
    std::vector<std::string> locations;  // the first is initial; "!name" marks a committed one
    std::vector<Edge> edges;
    std::string parameters;
    std::string declarations;
};

// Both ends must be spelled exactly as in the chart's lines. The location is the height in the
// chart, which orders the elements and decides whether one lies in the prechart.
struct Message
{
    std::string from;
    std::string to;
    int location;
    std::string channel;
};

// A condition may span several lines and is anchored to each one listed.
struct Condition
{
    std::vector<std::string> lines;
    int location;
    std::string expression;
    bool hot = false;
};

// A line bears the name of a process as the system knows it, including forms with arguments such
// as P(1,2).
struct Chart
{
    std::string name = "Chart";
    std::vector<std::string> lines;
    std::vector<Message> messages;
    std::vector<Condition> conditions;
    int prechart = -1;  // the chart location that ends the prechart; -1 for none
    std::string mode;
    std::string parameters;
    std::string declarations;
};

// Works character by character, so the ampersand that begins an escape is not escaped a second
// time. Quotes pass through, which is fine for element content; attribute values are not built
// with this function.
inline std::string xmlText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

// Returns nothing for an empty text, so the loaded edge has no such label at all and not one with
// empty content.
inline std::string label(const std::string& kind, const std::string& text)
{
    return text.empty() ? "" : "<label kind=\"" + kind + "\">" + xmlText(text) + "</label>";
}

inline std::string automatonXml(const Automaton& a)
{
    std::string out = "<template><name>" + a.name + "</name><parameter>" + xmlText(a.parameters) +
                      "</parameter><declaration>" + xmlText(a.declarations) + "</declaration>";
    for (const std::string& location : a.locations) {
        const bool committed = location[0] == '!';
        const std::string name = committed ? location.substr(1) : location;
        // The id is prefixed with the template name, since ids are shared by the whole document: a
        // location a0 of A gets A_a0 and does not collide with an a0 elsewhere.
        out += "<location id=\"" + a.name + "_" + name + "\"><name>" + name + "</name>" +
               (committed ? "<committed/>" : "") + "</location>";
    }
    // The marker has to be stripped here as well, or the reference would not match the id written
    // above for a committed initial location.
    const std::string initial = a.locations.front()[0] == '!' ? a.locations.front().substr(1) : a.locations.front();
    out += "<init ref=\"" + a.name + "_" + initial + "\"/>";
    for (const Edge& e : a.edges) {
        out += std::string("<transition controllable=\"") + (e.controllable ? "true" : "false") + "\" action=\"" +
               e.action + "\"><source ref=\"" + a.name + "_" + e.from + "\"/><target ref=\"" + a.name + "_" + e.to +
               "\"/>" + label("select", e.select) + label("guard", e.guard) + label("synchronisation", e.sync) +
               label("assignment", e.assign) + "</transition>";
    }
    return out + "</template>\n";
}

inline std::string chartXml(const Chart& c)
{
    std::string out = "<lsc><name>" + c.name + "</name><parameter>" + xmlText(c.parameters) +
                      "</parameter><type>Universal</type><mode>" + c.mode + "</mode><declaration>" +
                      xmlText(c.declarations) + "</declaration>";
    // Ids are numbered because a line name may contain brackets and commas.
    for (size_t i = 0; i < c.lines.size(); ++i)
        out += "<instance id=\"line" + std::to_string(i) + "\"><name>" + c.lines[i] + "</name></instance>";
    // Maps a line name back to its numbered id; of two equal names the first wins. An unknown name
    // gives "missing", an id that no instance bears.
    const auto lineId = [&](const std::string& name) {
        for (size_t i = 0; i < c.lines.size(); ++i)
            if (c.lines[i] == name)
                return "line" + std::to_string(i);
        return std::string("missing");
    };
    // Location 0 still counts as a prechart; only a negative value leaves the element out.
    if (c.prechart >= 0)
        out += "<prechart><lsclocation>" + std::to_string(c.prechart) + "</lsclocation></prechart>";
    for (const Message& m : c.messages)
        out += "<message><source ref=\"" + lineId(m.from) + "\"/><target ref=\"" + lineId(m.to) +
               "\"/><lsclocation>" + std::to_string(m.location) + "</lsclocation>" + label("message", m.channel) +
               "</message>";
    for (const Condition& k : c.conditions) {
        out += "<condition>";
        for (const std::string& line : k.lines)
            out += "<anchor instanceid=\"" + lineId(line) + "\"/>";
        out += "<lsclocation>" + std::to_string(k.location) + "</lsclocation><temperature>" +
               (k.hot ? "hot" : "cold") + "</temperature>" + label("condition", k.expression) + "</condition>";
    }
    return out + "</lsc>\n";
}

// The declarations come first and the system line last, so the automata and charts in between can
// use the globals, and the system line can use the templates.
inline std::string modelXml(const std::string& declarations, const std::vector<Automaton>& automata,
                            const std::vector<Chart>& charts, const std::string& system,
                            const std::string& instantiation = "")
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" + xmlText(declarations) +
                      "</declaration>\n";
    for (const Automaton& a : automata)
        out += automatonXml(a);
    for (const Chart& c : charts)
        out += chartXml(c);
    return out + "<instantiation>" + xmlText(instantiation) + "</instantiation><system>" + xmlText(system) +
           "</system></nta>\n";
}

/// A model loaded and checked; the test fails when it holds an error.
inline std::unique_ptr<TIRNA::TimedAutomataSystem> load(const std::string& xml)
{
    auto document = std::make_unique<TIRNA::TimedAutomataSystem>();
    loadXMLBuffer(xml.c_str(), document.get(), true, {});
    // An ASSERT macro is not possible in a function that returns a value, so the document is
    // handed back even after a failure. The first error is read only when the check fails, when
    // there is at least one.
    EXPECT_FALSE(document->hasErrors()) << document->getErrors().front().message << "\n" << xml;
    return document;
}

// The lookup goes by template name and also finds charts. A missing name gives null, so a caller
// must be sure of the name before dereferencing.
inline const TIRNA::template_t* findTemplate(TIRNA::TimedAutomataSystem& document, const std::string& name)
{
    for (const TIRNA::template_t& templ : document.getTemplates())
        if (templ.uid.getName() == name)
            return &templ;
    return nullptr;
}

// An edge end is either a location or a branchpoint. When the location is null, the branchpoint
// must be set.
inline std::string endpoint(const TIRNA::location_t* location, const TIRNA::branchpoint_t* branchpoint)
{
    return location != nullptr ? location->uid.getName() : branchpoint->uid.getName();
}

/// "source -> target | guard | sync | update" of each edge, in order; an absent or constant 1
/// label prints as the empty text.
inline std::vector<std::string> edgeTexts(const TIRNA::template_t& templ)
{
    // A guard that was never written may be stored as the constant 1, which is true. Printing both
    // forms alike keeps the expected strings free of that difference.
    const auto text = [](const TIRNA::expression_t& e) {
        return e.empty() || (e.getKind() == TIRNA::CONSTANT && e.getValue() == 1) ? std::string() : e.toString();
    };
    std::vector<std::string> out;
    for (const TIRNA::edge_t& edge : templ.edges)
        out.push_back(endpoint(edge.src, edge.srcb) + " -> " + endpoint(edge.dst, edge.dstb) + " | " +
                      text(edge.guard) + " | " + text(edge.sync) + " | " + text(edge.assign));
    return out;
}

/// Names of the template's locations in order, committed ones marked with "!".
inline std::vector<std::string> locationNames(const TIRNA::template_t& templ)
{
    std::vector<std::string> out;
    for (const TIRNA::location_t& location : templ.locations)
        out.push_back((location.uid.getType().is(TIRNA::COMMITTED) ? "!" : "") + location.uid.getName());
    return out;
}

/// A composer over a loaded document (changed in place) whose passes the tests call directly.
class TestComposer : public observer::Composer
{
public:
    // The base class is built from the same document that is passed in, so the passes change it
    // directly. A test that needs the original has to load it again.
    TestComposer(TIRNA::TimedAutomataSystem& document, const std::string& chart):
        Composer(document, observer::compiledProcesses(document), observer::evaluateConstant, scenarioOf(document, chart))
    {}

    // Static because it runs while the base class is still being constructed. The cast does not
    // check the kind of symbol, so the name must be that of a chart and not, say, a variable.
    static TIRNA::instance_t& scenarioOf(TIRNA::TimedAutomataSystem& document, const std::string& chart)
    {
        TIRNA::symbol_t symbol;
        if (!document.getGlobals().frame.resolve(chart, symbol))
            throw std::runtime_error("no chart " + chart);
        return *static_cast<TIRNA::instance_t*>(symbol.getData());
    }

    using Composer::buildObserver;
    using Composer::chooseChannelSuffix;
    using Composer::cuts;
    using Composer::disjuncts;
    using Composer::enabledRegions;
    using Composer::negateCondition;
    using Composer::prepareModel;
    using Composer::processIds;
    using Composer::regions;
    using Composer::run;
    using Composer::channelSuffix;
    using Composer::srcName;
};

}  // namespace observer_test
