// Loading large model documents: time and peak memory.
//
// BM_LoadModel reads a generated 50 MB model (a 20 MB global declaration text, then
// templates with invariants, guards and updates) through the system builder into a document,
// as a model is loaded for checking.
//
// BM_ReadStructure isolates the reader: the declaration text is a comment and the labels are
// editor comments, so the builder receives only the structure (and counts it). At equal file
// size the reader's memory follows the number of ids; at an equal number of ids it does not
// follow the file size beyond the one text node that is being handed on.
//
// Peak memory is the growth of the peak resident set during one load, measured by resetting
// the peak before the load (Linux: "5" written to /proc/self/clear_refs).

#include "tirna/parser/builder.h"
#include "tirna/builders/system_builder.h"
#include "tirna/document/typeexception.h"
#include "tirna/loading/xml_reader.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <tuple>

namespace {

constexpr std::size_t MB = 1024 * 1024;

// Peak and current resident set of the process, in bytes.
std::size_t statusField(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    std::string key = field;
    key += ':';
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stoull(line.substr(key.size())) * 1024;
    }
    return 0;
}

// Gives freed heap back first, so that each load starts from what is really in use.
void resetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Text made of filler lines up to `bytes`.
void appendFiller(std::string& out, std::size_t bytes, const char* linePrefix)
{
    const std::size_t end = out.size() + bytes;
    std::size_t n = 0;
    while (out.size() < end) {
        out += linePrefix;
        out += "filler line ";
        out += std::to_string(n++);
        out += " of text that pads the model to its size\n";
    }
}

struct Shape
{
    std::size_t totalBytes;
    std::size_t declarationBytes;
    std::size_t locations;  // ids, spread over templates of 500 locations
    bool modelText;         // real declarations and labels, or comments only
};

// A model document of (about) the given shape.
std::string generate(const Shape& shape)
{
    std::string xml;
    xml.reserve(shape.totalBytes + MB);
    xml += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>";
    if (shape.modelText) {
        // Half declarations, half comment lines.
        const std::size_t end = xml.size() + shape.declarationBytes / 2;
        for (std::size_t n = 0; xml.size() < end; ++n) {
            const std::string number = std::to_string(n);
            xml += "const int k";
            xml += number;
            xml += " = ";
            xml += std::to_string(n % 1000);
            xml += ";\nint v";
            xml += number;
            xml += ";\n";
        }
        xml += "clock x;\n";
        appendFiller(xml, shape.declarationBytes / 2, "// ");
    } else {
        appendFiller(xml, shape.declarationBytes, "// ");
    }
    xml += "</declaration>\n";

    const std::size_t perTemplate = 500;
    const std::size_t templates = (shape.locations + perTemplate - 1) / perTemplate;
    const std::size_t budget = shape.totalBytes > xml.size() ? shape.totalBytes - xml.size() : 0;
    // What the structure itself takes; labels pad each transition to the budget.
    const std::size_t structurePerLocation = shape.modelText ? 330 : 240;
    const std::size_t padding =
        budget > shape.locations * structurePerLocation ? (budget - shape.locations * structurePerLocation) / shape.locations : 0;
    const std::string pad(padding, 'p');
    std::size_t id = 0;
    for (std::size_t t = 0; t < templates; ++t) {
        xml += "<template>\n<name>T" + std::to_string(t) + "</name>\n";
        const std::size_t first = id;
        const std::size_t count = std::min(perTemplate, shape.locations - first);
        for (std::size_t i = 0; i < count; ++i, ++id) {
            xml += "<location id=\"id" + std::to_string(id) + "\" x=\"" + std::to_string(i) + "\" y=\"0\">";
            xml += "<name x=\"1\" y=\"2\">L" + std::to_string(i) + "</name>";
            if (shape.modelText)
                xml += "<label kind=\"invariant\" x=\"1\" y=\"2\">x &lt;= " + std::to_string(i % 50 + 1) + "</label>";
            xml += "</location>\n";
        }
        xml += "<init ref=\"id" + std::to_string(first) + "\"/>\n";
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t from = first + i;
            const std::size_t to = first + (i + 1) % count;
            xml += "<transition><source ref=\"id" + std::to_string(from) + "\"/><target ref=\"id" + std::to_string(to) +
                   "\"/>";
            if (shape.modelText) {
                xml += "<label kind=\"guard\">x &gt;= " + std::to_string(i % 7) + " &amp;&amp; v" +
                       std::to_string(i % 100) + " &lt; 5</label>";
                xml += "<label kind=\"assignment\">x = 0, v" + std::to_string(i % 100) + " = v" +
                       std::to_string(i % 100) + " + 1</label>";
            }
            xml += "<label kind=\"comments\">" + pad + "</label><nail x=\"3\" y=\"4\"/></transition>\n";
        }
        xml += "</template>\n";
    }
    xml += "<system>system ";
    for (std::size_t t = 0; t < templates; ++t) {
        xml += t == 0 ? "T" : ", T";
        xml += std::to_string(t);
    }
    xml += ";</system>\n<queries><query><formula>A[] not deadlock</formula></query></queries>\n</nta>\n";
    return xml;
}

const std::string& model(const Shape& shape)
{
    static std::map<std::tuple<std::size_t, std::size_t, std::size_t, bool>, std::string> cache;
    auto& text = cache[{shape.totalBytes, shape.declarationBytes, shape.locations, shape.modelText}];
    if (text.empty())
        text = generate(shape);
    return text;
}

// Receives only the structure of a document and counts it.
class CountingBuilder : public TIRNA::AbstractBuilder
{
public:
    std::size_t locations = 0;
    std::size_t edges = 0;
    std::size_t errors = 0;

    void addPosition(uint32_t, uint32_t, uint32_t, const std::string&) override {}
    void handleError(const TIRNA::TypeException&) override { ++errors; }
    void handleWarning(const TIRNA::TypeException&) override {}
    void exprMitlDiamond(int32_t, int32_t) override {}
    void exprMitlBox(int32_t, int32_t) override {}
    void procBegin(const char*, bool, const std::string&, const std::string&) override {}
    void procEnd() override {}
    void procState(const char*, bool, bool) override { ++locations; }
    void procStateInit(const char*) override {}
    void procEdgeBegin(const char*, const char*, bool, const char*) override { ++edges; }
    void procEdgeEnd(const char*, const char*) override {}
    void process(const char*) override {}
    void processListEnd() override {}
    void queryBegin() override {}
    void queryFormula(const char*, const char*) override {}
    void queryEnd() override {}
};

void reportMemory(benchmark::State& state, std::size_t peakGrowth, std::size_t bytes)
{
    state.counters["peak_growth_MB"] = static_cast<double>(peakGrowth) / MB;
    state.counters["file_MB"] = static_cast<double>(bytes) / MB;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_LoadModel(benchmark::State& state)
{
    const Shape shape{50 * MB, 20 * MB, 60000, true};
    const std::string& text = model(shape);
    std::size_t peakGrowth = 0;
    for (auto _ : state) {
        TIRNA::TimedAutomataSystem document;
        resetPeak();
        const std::size_t before = statusField("VmRSS");
        {
            TIRNA::SystemBuilder builder(document, {});
            benchmark::DoNotOptimize(parseXMLBuffer(text.c_str(), &builder, true));
        }
        peakGrowth = std::max(peakGrowth, statusField("VmHWM") - before);
        if (document.hasErrors())
            state.SkipWithError(document.getErrors().front().message.c_str());
        state.counters["templates"] = static_cast<double>(document.getTemplates().size());
    }
    reportMemory(state, peakGrowth, text.size());
}
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond)->Iterations(2);

// Arguments: file size in MB, number of ids.
void BM_ReadStructure(benchmark::State& state)
{
    const Shape shape{static_cast<std::size_t>(state.range(0)) * MB, 20 * MB,
                      static_cast<std::size_t>(state.range(1)), false};
    const std::string& text = model(shape);
    std::size_t peakGrowth = 0;
    for (auto _ : state) {
        CountingBuilder builder;
        resetPeak();
        const std::size_t before = statusField("VmRSS");
        benchmark::DoNotOptimize(parseXMLBuffer(text.c_str(), &builder, true));
        peakGrowth = std::max(peakGrowth, statusField("VmHWM") - before);
        if (builder.errors != 0 || builder.locations != shape.locations)
            state.SkipWithError("the structure was not read whole");
    }
    reportMemory(state, peakGrowth, text.size());
    state.counters["ids"] = static_cast<double>(shape.locations);
}
BENCHMARK(BM_ReadStructure)
    ->Args({50, 1000})
    ->Args({50, 100000})
    ->Args({30, 1000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
