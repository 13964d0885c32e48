/*
 * Feeds literal XML and fixture files to the reader and checks what comes out: the calls, errors
 * and warnings a recording builder collected, or the exception that ended the reading. Most tests
 * go through readXml, which runs parseXMLBuffer into a fresh StrictBuilder; structure then reduces
 * the recorded calls to those that shape the model, and placeOf turns a position back into an
 * element path and columns. Positions come from counters shared by the whole process, so tests
 * compare paths, lines and columns, not raw positions. The larger groups are tables of cases, run
 * in a loop or as parameterized tests, whose expected lines and columns are counted by hand from
 * the literal text.
 */
#include "tirna/loading/xml_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tirna/parser/notsupportedexception.h"
#include "tirna/parser/tracing_builder.h"
#include "tirna/document/typeexception.h"

namespace {

using tirna_test::TracingBuilder;

// Joins the name onto the fixture directory without checking that the file exists;
// MissingFileGivesMinusOne relies on that to pass a path with no file behind it.
std::filesystem::path fixturePath(const std::string& name)
{
    // VASKEL_FIXTURES_DIR must be defined as a string literal when this is compiled; the models
    // lie in its "models" subdirectory.
    return std::filesystem::path(VASKEL_FIXTURES_DIR) / "models" / name;
}

// Returns the file's whole text. A file that cannot be opened gives an empty string, and
// parseXMLBuffer answers an empty text with XMLReaderError, so a missing fixture shows up as an
// exception in the test that wanted it.
std::string fixture(const std::string& name)
{
    std::ifstream in(fixturePath(name));
    std::stringstream text;
    // Copies the stream's buffer in one go, so line ends and blanks reach the reader unchanged;
    // line and column numbers depend on them.
    text << in.rdbuf();
    return text.str();
}

// A tracing builder that refuses what the model builder refuses and rejects a second
// location of the same name, as the document does.
class StrictBuilder : public TracingBuilder
{
public:
    // Starts a new scope of location names: two templates may each have a location A, and a
    // builder used for several documents does not carry names over from the previous one.
    void procBegin(const char* name, bool isTimedAutomaton, const std::string& type, const std::string& mode) override
    {
        locations.clear();
        TracingBuilder::procBegin(name, isTimedAutomaton, type, mode);
    }
    // Throws on a location name already seen in the current template. The exception passes through
    // the reader, which reports it at the location's path and skips the rest of that element.
    void procState(const char* name, bool hasInvariant, bool hasRate) override
    {
        // Recorded before the check, so a refused duplicate still appears in the calls; what must
        // be absent afterwards is its procStateCommit or procStateUrgent.
        TracingBuilder::procState(name, hasInvariant, hasRate);
        // The second member of what insert returns is false when the name was already in the set,
        // which is then left as it was.
        if (!locations.insert(name).second)
            throw TIRNA::TypeException(std::string("$Duplicate_definition_of ") + name);
    }
    // Refuses a property found inside model text. The QueryInModelText case expects this message
    // back as an error on /nta/system, which shows that the reader reports the exception instead
    // of letting it out.
    void property() override { throw TIRNA::NotSupportedException("property is not supported"); }

private:
    // The names given to procState since the last procBegin, refused ones included.
    std::set<std::string> locations;
};

// A position translated back into what a person sees: the element's path and the columns inside
// that piece of text. The end is one past the last character, so "int" at the start of a piece has
// begin 0 and end 3.
struct Place
{
    std::string path;
    uint32_t begin;  // column of the start, from 0
    uint32_t end;    // column of the end, from 0
    uint32_t line;   // of the piece's text (of the document, for a piece without path)
};

// Where a span lies: the path of the last piece started at or before it, and its columns.
Place placeOf(const TracingBuilder& builder, TIRNA::position_t position)
{
    // Keeps the latest piece that starts at or before the span. With pieces starting at 0, 10 and
    // 25, a span starting at 12 lands in the one at 10, with begin 2. The result depends on
    // lineStarts being in ascending order, since later matches replace earlier ones.
    const TracingBuilder::LineStart* piece = nullptr;
    for (const auto& start : builder.lineStarts) {
        // The comparison includes equality, so a span that starts exactly where a piece starts
        // belongs to that piece, at column 0, and not to the one before.
        if (start.position <= position.start)
            piece = &start;
    }
    // A span before the first piece gets a path that no expected value equals, so the comparison
    // in the test fails and shows it.
    if (piece == nullptr)
        return {"<none>", 0, 0, 0};
    // The subtraction is unsigned. For the start it cannot wrap, because the piece was chosen with
    // a position no greater than it; the end relies on a span not ending before it starts.
    return {piece->path, position.start - piece->position, position.end - piece->position, piece->line};
}

// The calls that give the document its structure; expression and declaration calls left out.
std::vector<std::string> structure(const TracingBuilder& builder)
{
    // A call is kept when it starts with one of these. The prefixes cover whole families: "proc"
    // takes in procBegin as well as process and processListEnd, "expect" both expectationValue and
    // expectResource.
    static const char* const prefixes[] = {"proc", "instance", "hasPrechart", "query", "expect",
                                           "modelOption", "done", "process"};
    std::vector<std::string> result;
    for (const std::string& call : builder.calls) {
        for (const char* prefix : prefixes) {
            // Searching backwards from index 0 can match only at index 0, so this is a test for a
            // prefix that does not scan the rest of the call.
            if (call.rfind(prefix, 0) == 0) {
                // Cuts off the span recorded after the at sign, so lists of calls compare equal
                // wherever the text stood. Without such a sign find gives npos and the whole call
                // is kept.
                result.push_back(call.substr(0, call.find('@')));
                // Without leaving the loop here, process(P) would be added twice, since it matches
                // both "proc" and "process".
                break;
            }
        }
    }
    return result;
}

// Reads a document that is expected to be read to its end: a result other than 0 is a failure, and
// an exception is not caught here, so it ends the calling test. Tests of broken documents
// therefore call parseXMLBuffer themselves.
std::unique_ptr<StrictBuilder> readXml(const std::string& text, bool newSyntax = true)
{
    auto builder = std::make_unique<StrictBuilder>();
    // Must be set before the reading, because the spans are written into the calls as they are
    // recorded; the tests that look up a call's path read them from there.
    builder->recordSpans = true;
    EXPECT_EQ(parseXMLBuffer(text.c_str(), builder.get(), newSyntax), 0);
    return builder;
}

// A model document with the given templates and system text around them.
std::string nta(const std::string& content)
{
    return "<?xml version=\"1.0\"?>\n<nta>" + content + "</nta>";
}

// The smallest template that is read without an error: a name, one location and an init referring
// to it. Its length enters the expected column of one misplacement case, so changing the text
// changes that number too.
const std::string simpleTemplate =
    "<template><name>P</name><location id=\"a\"><name>A</name></location><init ref=\"a\"/></template>";
const std::string systemLine = "<system>system P;</system>";

// Compares whole calls, so the argument has to be the complete text with its parameters and
// closing bracket, such as procStateInit(A).
bool contains(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// ---- whole documents ------------------------------------------------------------------------

TEST(XmlReader, TimedAutomataDocumentBecomesBuilderCallsInDocumentOrder)
{
    const auto builder = readXml(fixture("two_templates.xml"));
    // Checked before the calls: a reported error does not stop the reading, so a list of calls
    // alone would not show that one occurred.
    EXPECT_EQ(builder->errorTexts(), "");
    EXPECT_TRUE(builder->warnings.empty());
    // A location without a name is called by its id after an underscore, such as _id1, and a
    // transition without an action gives SKIP. The commit or urgent call follows directly on its
    // own procState. The second formula is placed on query[3] although it is the second query
    // begun here: the path counts the elements of the document, not those that led to calls.
    const std::vector<std::string> expected = {
        "procBegin(P, true, , )",
        "procState(A, true, false)",
        "procState(_id1, false, false)",
        "procStateCommit(_id1)",
        "procState(C, false, false)",
        "procStateUrgent(C)",
        "procBranchpoint(_id3)",
        "procStateInit(A)",
        "procEdgeBegin(A, _id3, true, SKIP)",
        "procGuard()",
        "procEdgeEnd(A, _id3)",
        "procEdgeBegin(_id3, _id1, false, go)",
        "procSelect(i)",
        "procSync(1)",
        "procUpdate()",
        "procEdgeEnd(_id3, _id1)",
        "procEnd()",
        "procBegin(Q, true, , )",
        "procState(Idle, false, false)",
        "procStateInit(Idle)",
        "procEdgeBegin(Idle, Idle, false, SKIP)",
        "procProb()",
        "procEdgeEnd(Idle, Idle)",
        "procEnd()",
        "process(P)",
        "processListEnd()",
        "process(Q)",
        "processListEnd()",
        "modelOption(--diagnostic, 0)",
        "modelOption(--search-order, 1)",
        "modelOption(--hashtable-size, 24)",
        "queryBegin()",
        "queryFormula(A[] not deadlock, /nta/queries/query[1]/formula)",
        "queryComment(safety)",
        "queryOption(--trace, some)",
        "expectationBegin()",
        "expectationValue(maybe_true, probability, 0.5)",
        "expectResource(time, 10, s)",
        "expectResource(memory, 4, <null>)",
        "expectationEnd()",
        "queryEnd()",
        "queryBegin()",
        "queryFormula(E<> P.C, /nta/queries/query[3]/formula)",
        "queryEnd()",
        "done()",
    };
    // Not const, unlike in most tests, because processListEnd is erased from it below.
    std::vector<std::string> actual = structure(*builder);
    // processListEnd comes once, after the list; keep the comparison independent of that.
    std::vector<std::string> expectedFiltered;
    for (const auto& call : expected)
        if (call != "processListEnd()")
            expectedFiltered.push_back(call);
    // Both sides lose the call, so this test says nothing of how often or where it comes; the
    // chart test compares it in full, once after both processes.
    actual.erase(std::remove(actual.begin(), actual.end(), "processListEnd()"), actual.end());
    EXPECT_EQ(actual, expectedFiltered);
}

// The syntax flag changes how the model text is parsed, not how elements become calls, so the two
// lists must agree. The errors are checked on the old syntax alone, as the test above covers the
// new one.
TEST(XmlReader, OldSyntaxReadsTheSameStructure)
{
    const auto newSyntax = readXml(fixture("two_templates.xml"), true);
    const auto oldSyntax = readXml(fixture("two_templates.xml"), false);
    EXPECT_EQ(oldSyntax->errorTexts(), "");
    EXPECT_EQ(structure(*oldSyntax), structure(*newSyntax));
}

// The file entry point keeps blank text out of the node stream while the buffer one does not, so
// the reader meets different nodes for the same document. The calls must not depend on it.
TEST(XmlReader, FileEntryPointReadsTheSameDocument)
{
    StrictBuilder fromFile;
    // Fatal, because after a result of -1 the builder has received nothing and the comparison
    // below would only add noise.
    ASSERT_EQ(parseXMLFile(fixturePath("two_templates.xml").c_str(), &fromFile, true), 0);
    const auto fromBuffer = readXml(fixture("two_templates.xml"));
    // The two builders need not agree on recording spans: structure cuts a span off wherever there
    // is one.
    EXPECT_EQ(structure(fromFile), structure(*fromBuffer));
    EXPECT_EQ(fromFile.errorTexts(), "");
}

// A file that cannot be opened gives a return value, not an exception, because no reader could be
// made; a document that opens but is broken raises instead.
TEST(XmlReader, MissingFileGivesMinusOne)
{
    StrictBuilder builder;
    EXPECT_EQ(parseXMLFile(fixturePath("no_such_model.xml").c_str(), &builder, true), -1);
}

TEST(XmlReader, ChartDocumentBecomesChartCalls)
{
    const auto builder = readXml(fixture("chart.xml"));
    EXPECT_EQ(builder->errorTexts(), "");
    // The builder collects the names of charts in a list of their own, so this shows that the
    // document's chart was announced as one besides being begun with procBegin.
    EXPECT_EQ(builder->lscTemplateNames, std::vector<std::string>{"Chart"});
    std::vector<std::string> actual = structure(*builder);
    // The last flag of a message or chart update tells whether it lies in the prechart: the
    // message at location 1 has true, the one at 3 has false. In a condition that flag comes third
    // and the hot temperature last, so the hot condition at 4 gives false, true. A label's call,
    // such as procMessage(0), follows the call that opened its element.
    const std::vector<std::string> expected = {
        "procBegin(P, true, , )",
        "procState(_p0, false, false)",
        "procStateInit(_p0)",
        "procEnd()",
        "procBegin(Q, true, , )",
        "procState(_q0, false, false)",
        "procStateInit(_q0)",
        "procEnd()",
        "procBegin(Chart, false, Universal, invariant)",
        "procInstanceLine()",
        "instanceName(P, false)",
        "procInstanceLine()",
        "instanceName(Q, false)",
        "hasPrechart(true)",
        "procMessage(P, Q, 1, true)",
        "procMessage(0)",
        "procMessage(Q, P, 3, false)",
        "procMessage(0)",
        "procCondition([P Q], 4, false, true)",
        "procCondition()",
        "procLscUpdate(Q, 5, false)",
        "procLscUpdate()",
        "procEnd()",
        "process(P)",
        "process(Q)",
        "processListEnd()",
        "done()",
    };
    EXPECT_EQ(actual, expected);
}

// ---- position paths -------------------------------------------------------------------------

TEST(XmlReader, PiecesOfTextArePlacedOnTheirElementPaths)
{
    const auto builder = readXml(fixture("two_templates.xml"));
    // Collected into a set because a path occurs as often as pieces or lines start on it. The test
    // asks just for the presence of the listed paths; others may be there too.
    std::set<std::string> paths;
    for (const auto& start : builder->lineStarts)
        paths.insert(start.path);
    // The list mixes elements that hold text with two that hold none of their own, location[2] and
    // branchpoint[1]: the calls for such an element need a position as well, so it gets a path
    // without any text being parsed.
    for (const char* path : {"/nta/declaration", "/nta/template[1]/name", "/nta/template[1]/parameter",
                             "/nta/template[1]/declaration", "/nta/template[1]/location[1]/label[1]",
                             "/nta/template[1]/location[2]", "/nta/template[1]/branchpoint[1]",
                             "/nta/template[1]/transition[1]/label[1]", "/nta/template[1]/transition[2]/label[1]",
                             "/nta/template[1]/transition[2]/label[3]", "/nta/template[2]/transition[1]/label[1]",
                             "/nta/system"}) {
        EXPECT_TRUE(paths.count(path) != 0) << path;
    }
}

TEST(XmlReader, LabelTextIsParsedOnItsOwnLabelPath)
{
    const auto builder = readXml(fixture("two_templates.xml"));
    // Spans in the recorded calls count from the first piece of this reading, while lineStarts
    // holds positions of counters that run on from one reading to the next. Adding the first
    // piece's position brings the two together.
    const uint32_t base = builder->lineStarts.front().position;
    // The assignment is the third label of the second transition of the first template.
    for (const std::string& call : builder->calls) {
        if (call.rfind("procUpdate()", 0) != 0)
            continue;
        // A call without a span would fail here: find gives npos, adding 1 wraps to 0, and stoul
        // then meets the letters of the call and throws.
        const std::size_t at = call.find('@');
        // The conversion stops at the first character that is no digit, so it yields the start of
        // the span and ignores what follows.
        const uint32_t start = base + static_cast<uint32_t>(std::stoul(call.substr(at + 1)));
        // An empty span is enough, since the start alone decides which piece is found.
        EXPECT_EQ(placeOf(*builder, {start, start}).path, "/nta/template[1]/transition[2]/label[3]");
        return;
    }
    // Reached when no call matched; without it the test would pass having checked nothing.
    FAIL() << "no procUpdate";
}

TEST(XmlReader, PathsFollowSiblingsAndDepthsInDocumentOrder)
{
    // Each path shares its start with the one before; what changed since must be new in it:
    // a later sibling at any depth, a shallower element after a deeper one, a new template.
    const auto builder = readXml(nta(
        "<declaration>int v;</declaration>"
        "<template><name>P</name>"
        "<location id=\"a\"><name>A</name><label kind=\"invariant\">true</label></location>"
        "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"comments\">c</label>"
        "<label kind=\"guard\">v &gt; 0</label><label kind=\"assignment\">v = 1</label></transition>"
        "<transition><source ref=\"b\"/><target ref=\"a\"/><label kind=\"guard\">v &lt; 2</label></transition>"
        "</template>"
        "<template><name>Q</name><location id=\"c\"><name>C</name></location><init ref=\"c\"/>"
        "<transition><source ref=\"c\"/><target ref=\"c\"/><label kind=\"assignment\">v = 0</label></transition>"
        "</template>" + systemLine));
    // Neighbouring repeats are folded into one, so a text of several lines gives a single entry,
    // while a later return to the same path stays visible as an entry of its own.
    std::vector<std::string> paths;
    for (const auto& start : builder->lineStarts) {
        if (paths.empty() || paths.back() != start.path)
            paths.push_back(start.path);
    }
    // The comments label of the first transition is not parsed but still counts, so its guard is
    // label[2] and its assignment label[3]; in the second transition the guard is label[1] again,
    // as counts restart in each new parent. The template's own path returns after its name, after
    // its locations and after its transitions. In template[2] the location count starts over at 1.
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "/nta/declaration", "/nta/template[1]/name", "/nta/template[1]",
                         "/nta/template[1]/location[1]/name", "/nta/template[1]/location[1]/label[1]",
                         "/nta/template[1]/location[1]", "/nta/template[1]/location[2]/name",
                         "/nta/template[1]/location[2]", "/nta/template[1]",
                         "/nta/template[1]/transition[1]/label[2]", "/nta/template[1]/transition[1]/label[3]",
                         "/nta/template[1]/transition[2]/label[1]", "/nta/template[1]", "/nta/template[2]/name",
                         "/nta/template[2]", "/nta/template[2]/location[1]/name", "/nta/template[2]/location[1]",
                         "/nta/template[2]", "/nta/template[2]/transition[1]/label[1]", "/nta/template[2]",
                         "/nta/system"}));
}

// A chart's segment in a path is lscTemplate although its element is named lsc, so these paths
// cannot be derived from the element names alone.
TEST(XmlReader, ChartElementsArePlacedOnTheirPaths)
{
    const auto builder = readXml(fixture("chart.xml"));
    std::vector<std::string> messagePaths;
    const uint32_t base = builder->lineStarts.front().position;
    for (const std::string& call : builder->calls) {
        // Leaves out procMessage(0), the call made for a message's label, which has a position of
        // its own; just the two calls that open a message are wanted.
        if (call.rfind("procMessage(P", 0) != 0 && call.rfind("procMessage(Q", 0) != 0)
            continue;
        const uint32_t start = base + static_cast<uint32_t>(std::stoul(call.substr(call.find('@') + 1)));
        messagePaths.push_back(placeOf(*builder, {start, start}).path);
    }
    EXPECT_EQ(messagePaths,
              (std::vector<std::string>{"/nta/lscTemplate[1]/message[1]", "/nta/lscTemplate[1]/message[2]"}));
}

// ---- names, ids and attributes --------------------------------------------------------------

TEST(XmlReader, NamesAreReadAsIdentifiersAndKeywordsRefused)
{
    // One way of naming a location whose id is id3, with the name the builder must receive and the
    // errors expected.
    struct Case
    {
        std::string nameElement;
        std::string location;  // name given to the location
        std::string error;     // "" for none
    };
    // Absent, empty, blank and refused names all fall back on the id with an underscore, so the
    // location stays usable. Blanks around a name are trimmed, but one inside it, or a leading
    // digit, makes it invalid. Of the words that look reserved, int and X are refused here while
    // if is accepted. In the last case an empty name element is passed over and the one after it
    // counts.
    const std::vector<Case> cases = {
        {"", "_id3", ""},
        {"<name>   </name>", "_id3", ""},
        {"<name> B1 </name>", "B1", ""},
        {"<name>int</name>", "_id3", "$Keywords_are_not_allowed_here"},
        {"<name>X</name>", "_id3", "$Keywords_are_not_allowed_here"},
        {"<name>if</name>", "if", ""},
        {"<name>1B</name>", "_id3", "Invalid identifier"},
        {"<name>B 1</name>", "_id3", "Invalid identifier"},
        {"<name>a_$#9</name>", "a_$#9", ""},
        {"<name/><name>Later</name>", "Later", ""},
    };
    for (const Case& c : cases) {
        const auto builder = readXml(nta("<template><name>P</name><location id=\"id3\">" + c.nameElement +
                                         "</location><init ref=\"id3\"/></template>" + systemLine));
        const auto calls = structure(*builder);
        // The name must reach both calls: the init refers to id3, so a wrong entry in the table of
        // ids would show in procStateInit even when procState is right.
        EXPECT_TRUE(contains(calls, "procState(" + c.location + ", false, false)")) << c.nameElement;
        EXPECT_TRUE(contains(calls, "procStateInit(" + c.location + ")")) << c.nameElement;
        // Compares the text of all errors with the one expected, so a second error fails the case
        // too.
        EXPECT_EQ(builder->errorTexts(), c.error) << c.nameElement;
    }
}

TEST(XmlReader, KeywordNameIsReportedOnTheNameText)
{
    const auto builder = readXml(nta("<template><name>P</name><location id=\"id0\"><name>int</name></location>"
                                     "<init ref=\"id0\"/></template>" + systemLine));
    // Fatal, because the lines below index the first error.
    ASSERT_EQ(builder->errors.size(), 1u);
    EXPECT_EQ(builder->errors[0].text, "$Keywords_are_not_allowed_here");
    const Place place = placeOf(*builder, builder->errors[0].position);
    EXPECT_EQ(place.path, "/nta/template[1]/location[1]/name");
    // The span covers the three letters of int: columns 0 to 3 from zero with the end exclusive,
    // which a client counting from 1 sees as 1 to 4.
    EXPECT_EQ(place.begin + 1, 1u);  // columns as reported to the client count from 1
    EXPECT_EQ(place.end + 1, 4u);
}

// A template has no id to fall back on, so a refused name leaves an empty one in procBegin. The
// template is still begun, and its contents are read.
TEST(XmlReader, TemplateNamesAreTrimmedAndChecked)
{
    for (const auto& [name, call, error] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {" P1 ", "procBegin(P1, true, , )", ""},
             {"1P", "procBegin(, true, , )", "Invalid identifier"},
             {"P 1", "procBegin(, true, , )", "Invalid identifier"}}) {
        const auto builder = readXml(nta("<template><name>" + name + "</name><location id=\"a\"/><init ref=\"a\"/></template>" +
                                         systemLine));
        EXPECT_TRUE(contains(structure(*builder), call)) << name;
        // Compares the first error alone and stands in an empty text when there is none, so
        // indexing an empty list is avoided.
        EXPECT_EQ(builder->errors.empty() ? "" : builder->errors[0].text, error) << name;
    }
}

TEST(XmlReader, ControllableAndActionAttributes)
{
    // Five transitions but four edges: the last one is an empty element and yields nothing.
    // Without the controllable attribute an edge is controllable; with it, the value must be
    // exactly true, so True counts as false.
    const auto builder = readXml(nta(
        "<template><name>P</name><location id=\"a\"/><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"a\"/></transition>"
        "<transition controllable=\"true\" action=\"x\"><source ref=\"a\"/><target ref=\"a\"/></transition>"
        "<transition controllable=\"false\"><source ref=\"a\"/><target ref=\"a\"/></transition>"
        "<transition controllable=\"True\"><source ref=\"a\"/><target ref=\"a\"/></transition>"
        "<transition/></template>" + systemLine));
    std::vector<std::string> edges;
    for (const auto& call : structure(*builder))
        if (call.rfind("procEdgeBegin", 0) == 0)
            edges.push_back(call);
    EXPECT_EQ(edges, (std::vector<std::string>{"procEdgeBegin(_a, _a, true, SKIP)", "procEdgeBegin(_a, _a, true, x)",
                                               "procEdgeBegin(_a, _a, false, SKIP)",
                                               "procEdgeBegin(_a, _a, false, SKIP)"}));
}

// Attribute values in every form a document can give them: with character and entity
// references, empty, under a namespace (not the attribute asked for), and declared with a
// default by the document type (answered for an element without the attribute).
TEST(XmlReader, AttributeValuesInEveryForm)
{
    // The doctype text goes between the XML declaration and the root element, and the attributes
    // are pasted directly after the element name, which is why they begin with a blank.
    struct Case
    {
        const char* doctype;
        const char* attributes;
        const char* edge;
    };
    // References are resolved before the value is used: the character reference 122 is the letter
    // z, so the third case gives x&y<z. An entity in the middle splits the value into parts that
    // must be joined again, a, went and b becoming awentb. An empty action is a value and differs
    // from an absent one, which gives SKIP. The external type declaration of the last case need
    // not exist for the document to be read.
    const Case cases[] = {
        {"", "", "procEdgeBegin(_a, _a, true, SKIP)"},
        {"", " action=\"go\"", "procEdgeBegin(_a, _a, true, go)"},
        {"", " action=\"x&amp;y&lt;&#122;\"", "procEdgeBegin(_a, _a, true, x&y<z)"},
        {"", " action=\"\"", "procEdgeBegin(_a, _a, true, )"},
        {"", " xmlns:v=\"urn:v\" v:action=\"other\" v:controllable=\"false\"", "procEdgeBegin(_a, _a, true, SKIP)"},
        {"", " xmlns:v=\"urn:v\" v:action=\"other\" action=\"own\"", "procEdgeBegin(_a, _a, true, own)"},
        {"<!DOCTYPE nta [<!ENTITY act \"went\">]>", " action=\"&act;\"", "procEdgeBegin(_a, _a, true, went)"},
        {"<!DOCTYPE nta [<!ENTITY act \"went\">]>", " action=\"a&act;b\"", "procEdgeBegin(_a, _a, true, awentb)"},
        {"<!DOCTYPE nta [<!ENTITY act \"went\">]>", "", "procEdgeBegin(_a, _a, true, SKIP)"},
        {"<!DOCTYPE nta [<!ATTLIST transition action CDATA \"given\">]>", "", "procEdgeBegin(_a, _a, true, given)"},
        {"<!DOCTYPE nta [<!ATTLIST transition controllable CDATA \"false\">]>", " action=\"own\"",
         "procEdgeBegin(_a, _a, false, own)"},
        {"<!DOCTYPE nta SYSTEM \"absent.dtd\">", " action=\"go\"", "procEdgeBegin(_a, _a, true, go)"},
    };
    for (const Case& c : cases) {
        // Built by hand because nta leaves no room for a document type before the root.
        const std::string document = std::string("<?xml version=\"1.0\"?>\n") + c.doctype +
                                     "<nta><template><name>P</name><location id=\"a\"/><init ref=\"a\"/>"
                                     "<transition" + c.attributes +
                                     "><source ref=\"a\"/><target ref=\"a\"/></transition></template>" +
                                     systemLine + "</nta>";
        const auto builder = readXml(document);
        std::vector<std::string> edges;
        for (const auto& call : structure(*builder))
            if (call.rfind("procEdgeBegin", 0) == 0)
                edges.push_back(call);
        // The comparison with a list of one also rules out a second edge or none.
        EXPECT_EQ(edges, std::vector<std::string>{c.edge}) << document;
    }
}

// Both locations have the id s, and the table of ids is not emptied between templates. A reference
// is resolved when it is read, so the first init finds First, and the second finds Second because
// the later location has replaced the entry by then.
TEST(XmlReader, IdsAreDocumentWideAndLaterOnesWin)
{
    const auto builder = readXml(nta(
        "<template><name>P</name><location id=\"s\"><name>First</name></location><init ref=\"s\"/></template>"
        "<template><name>Q</name><location id=\"s\"><name>Second</name></location><init ref=\"s\"/></template>" +
        systemLine));
    const auto calls = structure(*builder);
    EXPECT_TRUE(contains(calls, "procStateInit(First)"));
    EXPECT_TRUE(contains(calls, "procStateInit(Second)"));
}

// ---- errors of the model, reported where they are -------------------------------------------

struct ReportedCase
{
    // Becomes the name of the test, so titles have to be unique in the table and made of letters,
    // digits or underscores.
    const char* title;
    std::string document;
    std::string message;
    // The path on which the error must lie, which is the element the fault is reported at and not
    // necessarily the one that is missing.
    std::string path;
};

// GoogleTest finds this through the type's namespace and prints the title for a parameter; without
// it the parameter would be shown as raw bytes.
void PrintTo(const ReportedCase& c, std::ostream* os)
{
    *os << c.title;
}

class XmlReaderReports : public ::testing::TestWithParam<ReportedCase>
{};

TEST_P(XmlReaderReports, MessageAtPath)
{
    // The message may stand among other errors, since reading goes on after a fault. Each error
    // with that text must lie on the expected path, and at least one must exist.
    const ReportedCase& c = GetParam();
    const auto builder = readXml(c.document);
    bool found = false;
    for (const auto& error : builder->errors) {
        if (error.text == c.message) {
            EXPECT_EQ(placeOf(*builder, error.position).path, c.path);
            found = true;
        }
    }
    EXPECT_TRUE(found) << "errors: " << builder->errorTexts();
}

// A missing init is reported on its template, a missing system on the root, as there is no element
// of their own to point at. The InitWithoutRef case uses a second template, so a path that stopped
// counting would show as template[1]. A blank system gives the same error as an empty one: the
// parser sees no token in either. The message of QueryInModelText is the one
// StrictBuilder::property throws. The function at the end takes the test names from the titles.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlReaderReports,
    ::testing::Values(
        ReportedCase{"NoInit", nta("<template><name>P</name><location id=\"a\"/></template>" + systemLine),
                     "$Missing_initial_location", "/nta/template[1]"},
        ReportedCase{"InitWithoutRef",
                     nta(simpleTemplate + "<template><name>Q</name><location id=\"b\"/><init/></template>" + systemLine),
                     "$Missing_initial_location", "/nta/template[2]"},
        ReportedCase{"EmptySystem", nta(simpleTemplate + "<system/>"), "$syntax_error: $unexpected $end", "/nta/system"},
        ReportedCase{"BlankSystem", nta(simpleTemplate + "<system>  \n </system>"), "$syntax_error: $unexpected $end",
                     "/nta/system"},
        ReportedCase{"NoSystemInProject",
                     "<project>" + simpleTemplate + "<queries><query><formula>E&lt;&gt; true</formula></query></queries></project>",
                     "$Missing_system_tag", "/project"},
        ReportedCase{"DuplicateLocation",
                     nta("<template><name>P</name><location id=\"a\"><name>A</name></location>"
                         "<location id=\"b\"><name>A</name><committed/></location><init ref=\"a\"/></template>" +
                         systemLine),
                     "$Duplicate_definition_of A", "/nta/template[1]/location[2]"},
        ReportedCase{"LocationWithoutId",
                     nta("<template><name>P</name><location><name>A</name></location><location id=\"b\"/>"
                         "<init ref=\"b\"/></template>" + systemLine),
                     "Every location must have an id attribute", "/nta/template[1]/location[1]"},
        ReportedCase{"ExistentialPrechart",
                     nta("<lsc><name>L</name><type>Existential</type><mode>m</mode><instance id=\"i\"><name>P</name></instance>"
                         "<prechart><lsclocation>1</lsclocation></prechart></lsc>" + systemLine),
                     "$Existential_charts_must_not_have_prechart", "/nta/lscTemplate[1]/prechart"},
        ReportedCase{"MessageWithoutLabel",
                     nta("<lsc><name>L</name><instance id=\"i\"><name>P</name></instance>"
                         "<message><source ref=\"i\"/><target ref=\"i\"/><lsclocation>1</lsclocation></message></lsc>" +
                         systemLine),
                     "$Message_label_is_required", "/nta/lscTemplate[1]/message[1]"},
        ReportedCase{"InstanceWithoutName",
                     nta("<lsc><name>L</name><instance id=\"i\"/></lsc>" + systemLine),
                     "$Instance_name_is_required", "/nta/lscTemplate[1]/instance[1]"},
        ReportedCase{"QueryInModelText", nta(simpleTemplate + "<system>system P;\nquery { E&lt;&gt; true }</system>"),
                     "property is not supported", "/nta/system"}),
    [](const auto& info) { return std::string(info.param.title); });

// The refusal in procState must skip the urgent and committed elements after it, or they would be
// applied to the first A, which has the same name. Reading then goes on with the next location.
TEST(XmlReader, DuplicateLocationIsNeitherCommittedNorUrgent)
{
    const auto builder = readXml(nta("<template><name>P</name><location id=\"a\"><name>A</name></location>"
                                     "<location id=\"b\"><name>A</name><urgent/><committed/></location>"
                                     "<location id=\"c\"><name>C</name></location><init ref=\"b\"/></template>" +
                                     systemLine));
    const auto calls = structure(*builder);
    EXPECT_FALSE(contains(calls, "procStateCommit(A)"));
    EXPECT_FALSE(contains(calls, "procStateUrgent(A)"));
    EXPECT_TRUE(contains(calls, "procState(C, false, false)"));
    // The init refers to b, the refused location: its id was entered with the name A although the
    // builder threw, otherwise this reference would end the reading with XMLDocError.
    EXPECT_TRUE(contains(calls, "procStateInit(A)"));
}

// The whole element is passed over, so its name and committed children cause no further errors,
// and the location after it is still read. The single error text proves both.
TEST(XmlReader, LocationWithoutIdIsSkippedOnce)
{
    const auto builder = readXml(nta("<template><name>P</name><location><name>A</name><committed/></location>"
                                     "<location id=\"b\"/><init ref=\"b\"/></template>" + systemLine));
    EXPECT_EQ(builder->errorTexts(), "Every location must have an id attribute");
    const auto calls = structure(*builder);
    EXPECT_FALSE(contains(calls, "procState(A, false, false)"));
    EXPECT_TRUE(contains(calls, "procState(_b, false, false)"));
    EXPECT_TRUE(contains(calls, "process(P)"));
}

TEST(XmlReader, BranchpointsAndInstancesWithoutIdAreReportedAndPassedOver)
{
    // The faulty branchpoint is an empty element and the faulty instance has a child, so passing
    // over is tried in both forms. Each stands before a good one, which must still be read.
    const auto builder = readXml(nta(
        "<template><name>P</name><location id=\"a\"/><branchpoint x=\"1\"/><branchpoint id=\"b\"/><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"b\"/></transition></template>"
        "<lsc><name>L</name><instance><name>P</name></instance><instance id=\"i\"><name>P</name></instance>"
        "<update><anchor instanceid=\"i\"/><lsclocation>0</lsclocation><label kind=\"update\">x = 1</label></update>"
        "</lsc>" + systemLine));
    // Fatal, because both errors are indexed below; their texts are shown when the count differs.
    ASSERT_EQ(builder->errors.size(), 2u) << builder->errorTexts();
    EXPECT_EQ(builder->errors[0].text, "Every branchpoint must have an id attribute");
    EXPECT_EQ(placeOf(*builder, builder->errors[0].position).path, "/nta/template[1]/branchpoint[1]");
    EXPECT_EQ(builder->errors[1].text, "Every instance must have an id attribute");
    EXPECT_EQ(placeOf(*builder, builder->errors[1].position).path, "/nta/lscTemplate[1]/instance[1]");
    const auto calls = structure(*builder);
    // Counting shows that the element without an id produced no call at all, which looking for the
    // good one alone would not.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "procBranchpoint(_b)"), 1);
    EXPECT_TRUE(contains(calls, "procEdgeBegin(_a, _b, true, SKIP)"));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "procInstanceLine()"), 1);
    // The anchor is resolved through the id i to the instance's name, so the good instance was
    // entered in the table of ids after the faulty one had been skipped.
    EXPECT_TRUE(contains(calls, "procLscUpdate(P, 0, false)"));
    EXPECT_TRUE(contains(calls, "process(P)"));
}

// The text ends after the operator and does not parse. The location is still created, but its
// invariant flag, the second argument of procState, must stay false, since no invariant was handed
// to the builder.
TEST(XmlReader, InvariantThatDoesNotParseSetsNoFlag)
{
    const auto builder = readXml(nta("<template><name>P</name><location id=\"a\">"
                                     "<label kind=\"invariant\">x &lt;=</label></location><init ref=\"a\"/></template>" +
                                     systemLine));
    EXPECT_FALSE(builder->errors.empty());
    EXPECT_TRUE(contains(structure(*builder), "procState(_a, false, false)"));
}

TEST(XmlReader, LabelsOnlyWriteIntoTheirOwnElement)
{
    // Eight labels stand in an element they do not belong to: one in the location, four in the
    // transition, and one each in the message, the condition and the chart update. The exponential
    // rate of the location is in its place. A transition takes the kind assignment and a chart
    // update the kind update, so these two are also tried in each other's kind of element.
    const auto builder = readXml(nta(
        "<template><name>P</name><location id=\"a\"><label kind=\"guard\">x &gt; 0</label>"
        "<label kind=\"exponentialrate\">2</label></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"a\"/>"
        "<label kind=\"update\">x = 1</label><label kind=\"exponentialrate\">3</label>"
        "<label kind=\"invariant\">x &lt; 2</label><label kind=\"message\">c</label></transition></template>"
        "<lsc><name>L</name><instance id=\"i\"><name>P</name></instance>"
        "<message><source ref=\"i\"/><target ref=\"i\"/><lsclocation>1</lsclocation><label kind=\"guard\">true</label></message>"
        "<condition><anchor instanceid=\"i\"/><lsclocation>2</lsclocation><temperature>cold</temperature>"
        "<label kind=\"assignment\">x = 2</label></condition>"
        "<update><anchor instanceid=\"i\"/><lsclocation>3</lsclocation><label kind=\"condition\">true</label></update>"
        "</lsc>" + systemLine));
    // A label in the wrong place is a warning and not an error, and the message without a label of
    // its own kind is not reported for lacking one either.
    EXPECT_EQ(builder->errorTexts(), "");
    const auto calls = structure(*builder);
    for (const char* misplaced : {"procGuard()", "procLscUpdate()", "procMessage(0)", "procUpdate()", "procCondition()"})
        EXPECT_FALSE(contains(calls, misplaced)) << misplaced;
    // The rate in the location was accepted, which sets the last flag, while the guard beside it
    // changed nothing.
    EXPECT_TRUE(contains(calls, "procState(_a, false, true)"));
    // Fatal, because the checks below index up to warning 7.
    ASSERT_EQ(builder->warnings.size(), 8u);
    EXPECT_EQ(builder->warnings[0].text, "A label of kind \"guard\" does not belong to a location and is ignored");
    EXPECT_EQ(placeOf(*builder, builder->warnings[0].position).path, "/nta/template[1]/location[1]/label[1]");
    EXPECT_EQ(builder->warnings[1].text, "A label of kind \"update\" does not belong to a transition and is ignored");
    EXPECT_EQ(placeOf(*builder, builder->warnings[1].position).path, "/nta/template[1]/transition[1]/label[1]");
    EXPECT_EQ(builder->warnings[7].text, "A label of kind \"condition\" does not belong to an update and is ignored");
}

// A label of a kind the reader does not know is warned about on the label (a misspelt kind
// would silently drop a guard); the kinds the editor writes for itself pass without a word.
TEST(XmlReader, LabelsOfUnknownKindsAreWarnedAbout)
{
    // Nine labels, three warnings: comments and the three testcode kinds pass silently, and the
    // last label has an unknown kind but no text, so nothing is lost by ignoring it. Kinds are
    // compared with their case, which makes Guard unknown.
    const auto builder = readXml(nta(
        "<template><name>P</name><location id=\"a\"><label kind=\"invarient\">x &lt; 2</label>"
        "<label kind=\"comments\">a note</label><label kind=\"testcodeEnter\">t()</label>"
        "<label kind=\"testcodeExit\">t()</label></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"a\"/><label kind=\"comments\">why</label>"
        "<label kind=\"gaurd\">x &gt;= 2</label><label kind=\"Guard\">x &gt;= 3</label>"
        "<label kind=\"testcode\">t()</label><label kind=\"gaurd\"></label></transition></template>" + systemLine));
    EXPECT_EQ(builder->errorTexts(), "");
    EXPECT_FALSE(contains(structure(*builder), "procGuard()"));
    // Guards the indexing in the loop below, whose bound is the same number.
    ASSERT_EQ(builder->warnings.size(), 3u);
    // Labels that are passed silently still count in the path: the first misspelt guard follows a
    // comments label and so is label[2].
    const std::pair<const char*, const char*> expected[] = {
        {"A label of the unknown kind \"invarient\" is ignored", "/nta/template[1]/location[1]/label[1]"},
        {"A label of the unknown kind \"gaurd\" is ignored", "/nta/template[1]/transition[1]/label[2]"},
        {"A label of the unknown kind \"Guard\" is ignored", "/nta/template[1]/transition[1]/label[3]"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(builder->warnings[i].text, expected[i].first);
        EXPECT_EQ(placeOf(*builder, builder->warnings[i].position).path, expected[i].second);
    }
}

// An element that stands out of the order the reader reads in ends every list after it: it is
// named, once, at its own line of the document, instead of the required element the lists then
// miss. After the system it cannot change the model: the document loads, with a warning.
struct MisplacedCase
{
    // Used as the test's name, so it must be unique and hold no blanks or punctuation.
    const char* title;
    std::string document;
    std::string message;  // empty: no element is named
    // Left at 0 and not compared when no element is to be named.
    uint32_t line;        // of the document, where the named element stands
    // The errors expected besides the naming of the element, in order and complete; warnings that
    // name no element are not compared.
    std::vector<std::string> otherErrors;
    bool warning = false;  // the element is named in a warning, not in an error
    // The default fits the cases that put a line break directly before the element.
    uint32_t column = 1;   // of the document, from 1, where the named element's start tag begins
};

void PrintTo(const MisplacedCase& c, std::ostream* os)
{
    *os << c.title;
}

class XmlReaderMisplaced : public ::testing::TestWithParam<MisplacedCase>
{};

TEST_P(XmlReaderMisplaced, TheElementIsNamedOnce)
{
    const MisplacedCase& c = GetParam();
    const auto builder = readXml(c.document);
    std::vector<std::string> others;
    std::size_t named = 0;
    // Generic so that it serves the errors and the warnings alike; the flag tells which list is
    // being read, since the severity is part of what is expected.
    const auto look = [&](const auto& problems, bool warnings) {
        for (const auto& problem : problems) {
            // Messages about misplaced elements are recognized by how they begin; every other
            // error goes to the list compared below.
            if (problem.text.rfind("The element ", 0) == 0) {
                named += 1;
                EXPECT_EQ(warnings, c.warning) << problem.text;
                EXPECT_EQ(problem.text, c.message);
                const Place place = placeOf(*builder, problem.position);
                // The place is in the document's own text, so there is no element path, and the
                // line counts from the document's start. A path would not do: a second declaration
                // shares the path of the first.
                EXPECT_EQ(place.path, "");
                EXPECT_EQ(place.line, c.line);
                EXPECT_EQ(place.begin + 1, c.column);
            } else if (!warnings) {
                others.push_back(problem.text);
            }
        }
    };
    look(builder->errors, false);
    look(builder->warnings, true);
    // Exactly one naming, or none when the required element is really missing: the searches that
    // stop at the same element afterwards must not repeat it.
    EXPECT_EQ(named, c.message.empty() ? 0u : 1u) << builder->errorTexts();
    // An empty list here proves that the element the searches missed, such as an init further on,
    // is not reported as missing besides.
    EXPECT_EQ(others, c.otherErrors);
    // The reading reaches its end in spite of the fault.
    EXPECT_EQ(structure(*builder).back(), "done()");
}

// These repeat the order as the reader's messages spell it, so a change of the order in the reader
// has to be made here too.
const std::string rootOrder = "declaration, template, lsc, instantiation, system, queries";
const std::string templateOrder = "name, parameter, declaration, location, branchpoint, init, transition";
const std::string afterTheSystem = " stands after the system, where it is not read, nor is anything that follows it";

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlReaderMisplaced,
    ::testing::Values(
        // The declaration's path is the first declaration's: only its line tells them apart.
        MisplacedCase{"DeclarationAfterTheTemplates",
                      nta("<declaration>int a;</declaration>" + simpleTemplate +
                          "\n<declaration>clock x;</declaration>" + systemLine),
                      "The element \"declaration\" stands where it may not: inside \"nta\" the order is " + rootOrder,
                      3, {}},
        // On the line of the elements before it: at its start tag's column (5 + 33 + 92 bytes
        // before it on line 2: "<nta>", the first declaration, the template).
        MisplacedCase{"DeclarationAfterTheTemplatesOnTheirLine",
                      nta("<declaration>int a;</declaration>" + simpleTemplate +
                          "<declaration>clock x;</declaration>" + systemLine),
                      "The element \"declaration\" stands where it may not: inside \"nta\" the order is " + rootOrder,
                      2, {}, false, 131},
        MisplacedCase{"LocationAfterATransition",
                      nta("<template><name>P</name><location id=\"a\"/><init ref=\"a\"/>"
                          "<transition><source ref=\"a\"/><target ref=\"a\"/></transition>\n<location id=\"b\"/>"
                          "</template>" + systemLine),
                      "The element \"location\" stands where it may not: inside \"template\" the order is " +
                          templateOrder,
                      3, {}},
        MisplacedCase{"LabelAfterUrgent",
                      nta("<template><name>P</name><location id=\"a\"><urgent/>\n\n<label kind=\"invariant\">true"
                          "</label></location><init ref=\"a\"/></template>" + systemLine),
                      "The element \"label\" stands where it may not: inside \"location\" the order is name, label, "
                      "urgent, committed",
                      4, {}},
        // The init is there, after the transitions: the element that hid it is named, and the
        // init is not reported missing besides.
        MisplacedCase{"InitAfterATransition",
                      nta("<template><name>P</name><location id=\"a\"/>"
                          "<transition><source ref=\"a\"/><target ref=\"a\"/></transition>\n<init ref=\"a\"/>"
                          "</template>" + systemLine),
                      "The element \"init\" stands where it may not: inside \"template\" the order is " + templateOrder,
                      3, {}},
        MisplacedCase{"TransitionBeforeALocationAndTheInit",
                      nta("<template><name>P</name><location id=\"a\"/>"
                          "<transition><source ref=\"a\"/><target ref=\"a\"/></transition>\n<location id=\"b\"/>"
                          "<init ref=\"a\"/></template>" + systemLine),
                      "The element \"location\" stands where it may not: inside \"template\" the order is " +
                          templateOrder,
                      3, {}},
        // After the system only the queries are read: a part of the model there is passed over
        // unread, and named.
        MisplacedCase{"DeclarationAfterTheSystem",
                      nta(simpleTemplate + systemLine + "\n<declaration>int late;</declaration>"),
                      "The element \"declaration\"" + afterTheSystem + ": inside \"nta\" the order is " + rootOrder, 3,
                      {}, true},
        MisplacedCase{"TemplateAfterTheSystem",
                      nta(simpleTemplate + systemLine + "\n\n" + simpleTemplate + "<queries/>"),
                      "The element \"template\"" + afterTheSystem + ": inside \"nta\" the order is " + rootOrder, 4,
                      {}, true},
        // Elements the reader does not know (an editor's own) are passed over there.
        MisplacedCase{"UnknownElementAfterTheSystem",
                      nta(simpleTemplate + systemLine + "<layout/><queries/>"), "", 0, {}},
        // The required element is missing, not misplaced: the old messages stay.
        MisplacedCase{"QueriesWhereTheSystemShouldBe",
                      nta(simpleTemplate + "<queries><query><formula>E&lt;&gt; true</formula></query></queries>"), "",
                      0, {"$Missing_system_tag"}},
        MisplacedCase{"TemplateWithoutInit",
                      nta("<template><name>P</name><location id=\"a\"/></template>" + systemLine), "", 0,
                      {"$Missing_initial_location"}},
        MisplacedCase{"TemplateWithTransitionsWithoutInit",
                      nta("<template><name>P</name><location id=\"a\"/>"
                          "<transition><source ref=\"a\"/><target ref=\"a\"/></transition></template>" + systemLine),
                      "", 0, {"$Missing_initial_location"}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(XmlReader, TransitionWithoutSourceEndsTheTemplatesTransitions)
{
    // The second transition is complete, yet no edge is expected: the one without a source ends
    // the list, and the rest is not read as transitions. The template is closed all the same.
    const auto builder = readXml(nta("<template><name>P</name><location id=\"a\"/><init ref=\"a\"/>"
                                     "<transition><target ref=\"a\"/></transition>"
                                     "<transition><source ref=\"a\"/><target ref=\"a\"/></transition></template>" +
                                     systemLine));
    EXPECT_EQ(builder->errors.front().text, "Missing source element");
    const auto calls = structure(*builder);
    EXPECT_FALSE(contains(calls, "procEdgeBegin(_a, _a, true, SKIP)"));
    EXPECT_TRUE(contains(calls, "procEnd()"));
}

// The label lacks its kind, which fails after procEdgeBegin has been called. A builder left with
// an open edge or template would put what follows in the wrong place, so the end calls must still
// come, once each.
TEST(XmlReader, FailedLabelStillClosesTheEdgeAndTheTemplate)
{
    const auto builder = readXml(nta("<template><name>P</name><location id=\"a\"/><init ref=\"a\"/>"
                                     "<transition><source ref=\"a\"/><target ref=\"a\"/><label>x</label></transition>"
                                     "</template>" + systemLine));
    EXPECT_EQ(builder->errors.front().text, "A label must have a \"kind\" attribute");
    const auto calls = structure(*builder);
    const auto begin = std::find(calls.begin(), calls.end(), "procEdgeBegin(_a, _a, true, SKIP)");
    // These two checks are fatal because the next line dereferences the element after the one
    // found; without them a missing call would read past the end of the list.
    ASSERT_NE(begin, calls.end());
    ASSERT_NE(begin + 1, calls.end());
    // Directly after the begin, so the failed label produced no call in between.
    EXPECT_EQ(*(begin + 1), "procEdgeEnd(_a, _a)");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "procEnd()"), 1);
}

TEST(XmlReader, ConditionInPrechartAndTemperature)
{
    // The prechart ends at location 3 and that bound is exclusive: the condition at 2 lies inside
    // it, the one at 3 does not. The temperature is trimmed before it is compared, so the padded
    // hot counts as hot. Two anchors give a list of two instance names, in the order of the
    // anchors.
    const auto builder = readXml(nta(
        "<lsc><name>L</name><type>Universal</type><mode>m</mode><instance id=\"i\"><name>P</name></instance>"
        "<instance id=\"j\"><name>Q</name></instance><prechart><lsclocation>3</lsclocation></prechart>"
        "<condition><anchor instanceid=\"i\"/><anchor instanceid=\"j\"/><lsclocation>2</lsclocation>"
        "<temperature> hot </temperature><label kind=\"condition\">true</label></condition>"
        "<condition><anchor instanceid=\"j\"/><lsclocation>3</lsclocation><temperature>cold</temperature>"
        "<label kind=\"condition\">true</label></condition></lsc>" + systemLine));
    const auto calls = structure(*builder);
    EXPECT_TRUE(contains(calls, "procCondition([P Q], 2, true, true)"));
    EXPECT_TRUE(contains(calls, "procCondition([Q], 3, false, false)"));
}

// The builder is told that there is no prechart instead of being left without a call. The update
// then counts as outside one even at location 0, the lowest. Type and mode are absent as well and
// do not stop the chart from being read.
TEST(XmlReader, ChartWithoutPrechart)
{
    const auto builder = readXml(nta("<lsc><name>L</name><instance id=\"i\"><name>P</name></instance>"
                                     "<update><anchor instanceid=\"i\"/><lsclocation>0</lsclocation>"
                                     "<label kind=\"update\">x = 1</label></update></lsc>" + systemLine));
    const auto calls = structure(*builder);
    EXPECT_TRUE(contains(calls, "hasPrechart(false)"));
    EXPECT_TRUE(contains(calls, "procLscUpdate(P, 0, false)"));
}

// ---- what follows the system element --------------------------------------------------------

TEST(XmlReader, CommentsInstructionsAndUnknownElementsAfterTheSystemArePassedOver)
{
    // The third variant has a layout inside a layout, so passing over by name must follow the
    // nesting and not stop at the first element of that name. The last variant has queries behind
    // a comment and an unknown element, and these must still be found.
    for (const std::string& trailing :
         {std::string("<!-- saved by the editor -->"), std::string("<?editor state=\"1\"?>"),
          std::string("<layout><view x=\"1\"><layout/></view></layout>"), std::string("<layout/>"),
          std::string("<!-- a --><extra>text</extra>\n<queries><query><formula>E&lt;&gt; true</formula></query></queries>")}) {
        const auto builder = readXml(nta(simpleTemplate + systemLine + trailing));
        const auto calls = structure(*builder);
        EXPECT_EQ(calls.back(), "done()") << trailing;
        EXPECT_EQ(builder->errorTexts(), "") << trailing;
        // Just the variant with queries has a formula to look for.
        if (trailing.find("queries") != std::string::npos) {
            EXPECT_TRUE(contains(calls, "queryFormula(E<> true, /nta/queries/query[1]/formula)"));
        }
    }
}

TEST(XmlReader, DocumentWithoutSystemEndsOrderly)
{
    // Three ways to lack a system: after a good template, after a template that also lacks its
    // init, and in an empty root. The missing system must be the last error each time, which is
    // why the back of the list is checked.
    for (const std::string& content :
         {simpleTemplate, std::string("<template><name>P</name><location id=\"a\"/></template>"), std::string("")}) {
        const auto builder = readXml(nta(content));
        // Fatal, since back on an empty list is undefined.
        ASSERT_FALSE(builder->errors.empty()) << content;
        EXPECT_EQ(builder->errors.back().text, "$Missing_system_tag");
        EXPECT_EQ(placeOf(*builder, builder->errors.back().position).path, "/nta");
        // The builder is told of the end even though the model is incomplete.
        EXPECT_EQ(structure(*builder).back(), "done()");
    }
}

// The template is passed over without a call, so the model stays as it was when the system was
// read. The warning about it is checked with the misplaced elements.
TEST(XmlReader, KnownElementAfterTheSystemIsIgnored)
{
    const auto builder = readXml(nta(simpleTemplate + systemLine + "<template><name>Late</name></template>"));
    EXPECT_FALSE(contains(structure(*builder), "procBegin(Late, true, , )"));
    EXPECT_EQ(structure(*builder).back(), "done()");
}

// An empty system element has no end tag to step to. The reader must leave it correctly, or the
// queries after it would be missed.
TEST(XmlReader, QueriesAfterAnEmptySystemAreStillRead)
{
    const auto builder = readXml(nta(simpleTemplate + "<system/><queries><query><formula>A[] true</formula></query></queries>"));
    EXPECT_TRUE(contains(structure(*builder), "queryFormula(A[] true, /nta/queries/query[1]/formula)"));
}

TEST(XmlReader, CommentsAndInstructionsBeforeEndTagsInQueriesLoseNothing)
{
    // A comment or instruction stands before the end tags of expect, query and queries and behind
    // the last option. At each of these places a list looks for its next item or its end, and
    // taking the extra node for either would lose what follows.
    const auto builder = readXml(nta(
        simpleTemplate + systemLine +
        "<queries><option key=\"a\" value=\"1\"/><!-- options end -->"
        "<query><formula>A[] true</formula><expect outcome=\"success\"><resource type=\"time\" value=\"1\"/>"
        "<!-- resources end --></expect><!-- query ends --></query>"
        "<query><formula>E&lt;&gt; true</formula><?editor folded?></query>\n<!-- queries end --></queries>"));
    EXPECT_EQ(builder->errorTexts(), "");
    std::vector<std::string> actual = structure(*builder);
    // Drops the calls for the model itself. If the option were missing, everything would be erased
    // and the comparison would fail.
    actual.erase(actual.begin(), std::find(actual.begin(), actual.end(), "modelOption(a, 1)"));
    // Attributes that are absent arrive as null: the expectation has just an outcome, and the
    // resource has no unit.
    const std::vector<std::string> expected = {
        "modelOption(a, 1)", "queryBegin()", "queryFormula(A[] true, /nta/queries/query[1]/formula)",
        "expectationBegin()", "expectationValue(success, <null>, <null>)", "expectResource(time, 1, <null>)",
        "expectationEnd()", "queryEnd()", "queryBegin()",
        "queryFormula(E<> true, /nta/queries/query[2]/formula)", "queryEnd()", "done()"};
    EXPECT_EQ(actual, expected);
}

TEST(XmlReader, ModelOptionsInEveryForm)
{
    // An option may be a single tag, a pair with nothing or blanks between, or hold text. Its
    // value comes from the attribute alone, so the text inside option d is not taken for one. A
    // missing key or value is passed on as null and left to the builder.
    const auto builder = readXml(nta(simpleTemplate + systemLine +
                                     "<queries><option key=\"a\" value=\"1\"/><option key=\"b\" value=\"2\"></option>"
                                     "<option key=\"c\" value=\"3\">\n  </option><option key=\"d\">text</option>"
                                     "<option value=\"5\"/></queries>"));
    std::vector<std::string> options;
    for (const auto& call : structure(*builder))
        if (call.rfind("modelOption", 0) == 0)
            options.push_back(call);
    EXPECT_EQ(options, (std::vector<std::string>{"modelOption(a, 1)", "modelOption(b, 2)", "modelOption(c, 3)",
                                                 "modelOption(d, <null>)", "modelOption(<null>, 5)"}));
    EXPECT_EQ(structure(*builder).back(), "done()");
}

TEST(XmlReader, EmptyQueriesAndEmptyQueryElements)
{
    // A self-closing element, a pair holding white space, and queries with nothing in them: in
    // each the reader has to find the end without a child to guide it.
    for (const std::string& queries : {std::string("<queries/>"), std::string("<queries>\n</queries>"),
                                       std::string("<queries><query/><query></query></queries>")}) {
        const auto builder = readXml(nta(simpleTemplate + systemLine + queries));
        EXPECT_EQ(builder->errorTexts(), "") << queries;
        EXPECT_FALSE(contains(structure(*builder), "queryFormula")) << queries;
        EXPECT_EQ(structure(*builder).back(), "done()");
    }
}

TEST(XmlReader, QueryPartsInOrderAndEmptyOnesPassedOver)
{
    // The first query has its formula, comment and expect as self-closing tags, and none of them
    // leads to a call. In the second, the comment is written as a pair with nothing between and
    // does lead to one, with null. The formula keeps its surrounding blanks, and a unit given as
    // empty stays an empty text instead of null.
    const auto builder = readXml(nta(simpleTemplate + systemLine +
                                     "<queries><query><formula/><comment/><option key=\"k\" value=\"v\"/>"
                                     "<expect outcome=\"success\"/><result><details>x</details></result></query>"
                                     "<query><formula> E&lt;&gt; true </formula><comment></comment>"
                                     "<expect type=\"symbolic\"><resource type=\"time\" value=\"1\" unit=\"\"/></expect>"
                                     "</query></queries>"));
    const std::vector<std::string> expected = {
        "queryBegin()", "queryOption(k, v)", "queryEnd()", "queryBegin()",
        "queryFormula( E<> true , /nta/queries/query[2]/formula)", "queryComment(<null>)", "expectationBegin()",
        "expectationValue(<null>, symbolic, <null>)", "expectResource(time, 1, )", "expectationEnd()", "queryEnd()",
        "done()"};
    std::vector<std::string> actual = structure(*builder);
    // Compares from the first query on; the calls for the template and system before it are
    // covered elsewhere.
    actual.erase(actual.begin(), std::find(actual.begin(), actual.end(), "queryBegin()"));
    EXPECT_EQ(actual, expected);
}

// ---- broken documents -----------------------------------------------------------------------

TEST(XmlReader, BrokenDocumentsEndTheReading)
{
    // One builder takes all the broken documents in turn. That works because just the exceptions
    // are examined, and procBegin empties the set of location names, so the repeated ids cause no
    // duplicates.
    StrictBuilder builder;
    EXPECT_THROW(parseXMLBuffer("", &builder, true), TIRNA::XMLReaderError);
    EXPECT_THROW(parseXMLBuffer("<nta>", &builder, true), TIRNA::XMLReaderError);
    try {
        parseXMLBuffer(nta("<template><name>P</name><location id=\"a\"/><init ref=\"zz\"/></template>").c_str(),
                       &builder, true);
        // Reached when nothing was thrown. An exception of another type is not caught below and
        // fails the test as well.
        FAIL();
    } catch (const TIRNA::XMLDocError& error) {
        EXPECT_STREQ(error.what(), "Missing reference: no element has the id \"zz\"");
        EXPECT_EQ(error.place.line, 2);
        EXPECT_GT(error.place.column, 0);
    }
    // A reference to an element that stands after it names that element and its line.
    try {
        parseXMLBuffer(nta("<template><name>P</name><location id=\"a\"/><init ref=\"a\"/>\n"
                           "<transition><source ref=\"a\"/><target ref=\"b\"/></transition>\n"
                           "<location id=\"b\"/></template>").c_str(),
                       &builder, true);
        FAIL();
    } catch (const TIRNA::XMLDocError& error) {
        EXPECT_STREQ(error.what(), "Missing reference: no element before this one has the id \"b\"; the location "
                                   "with that id stands after it, at line 4, out of order");
        EXPECT_EQ(error.place.line, 3);
    }
    // Model text inside an element that has no path: the message names the element, the
    // place is its line.
    try {
        parseXMLBuffer(nta("\n<wrapper>\n<template><name>P</name></template></wrapper>").c_str(), &builder, true);
        FAIL();
    } catch (const TIRNA::XMLDocError& error) {
        EXPECT_STREQ(error.what(), "XPath is corrupted: no model text may stand inside the element \"wrapper\"");
        EXPECT_EQ(error.place.line, 3);
    }
    try {
        // The location is a number but negative, and is refused like a missing one.
        parseXMLBuffer(nta("<lsc><name>L</name><instance id=\"i\"><name>P</name></instance><message><source ref=\"i\"/>"
                           "<target ref=\"i\"/><lsclocation>-1</lsclocation></message></lsc>").c_str(),
                       &builder, true);
        FAIL();
    } catch (const TIRNA::XMLDocError& error) {
        EXPECT_STREQ(error.what(), "Missing LSC location");
    }
}

// Model text wrapped in an element of another name (an editor's markup) cannot be placed: the
// document is refused, naming the element at its line, instead of reading the model without it.
// Such an element holding no text, or holding text outside model text, is passed over.
TEST(XmlReader, ModelTextInsideAnUnknownElementRefusesTheDocument)
{
    // Left open on purpose: a case adds a label or other text and then the closing tag itself.
    const std::string location = "<location id=\"a\"><name>A</name>";
    struct Case
    {
        const char* title;
        std::string document;
        const char* element;  ///< the element named, null when the document is read
    };
    const Case cases[] = {
        {"label text", nta("<template><name>P</name>" + location + "<label kind=\"invariant\">\n<em>x &lt;= 2</em>"
                           "</label></location><init ref=\"a\"/></template>" + systemLine), "em"},
        {"label text after its own", nta("<template><name>P</name>" + location + "<label kind=\"invariant\">x &lt;= 2\n"
                                         "<em> &amp;&amp; y</em></label></location><init ref=\"a\"/></template>" +
                                         systemLine), "em"},
        {"template name", nta("<template><name>\n<b>P</b></name>" + location + "</location><init ref=\"a\"/>"
                              "</template>" + systemLine), "b"},
        {"declarations", nta("<declaration>\n<i>clock x;</i></declaration>" + simpleTemplate + systemLine), "i"},
        {"nested", nta("<declaration>\n<i><b>clock x;</b></i></declaration>" + simpleTemplate + systemLine), "i"},
        {"system", nta(simpleTemplate + "<system>\n<tt>system P;</tt></system>"), "tt"},
        {"formula", nta(simpleTemplate + systemLine + "<queries><query><formula>\n<q>E&lt;&gt; true</q></formula>"
                                                        "</query></queries>"), "q"},
        // A known element inside one of another name is no element out of order: the search for
        // the system or the init must not step past the wrapper and report those missing.
        {"label before the system", nta(simpleTemplate + "\n<foo><label kind=\"guard\">true</label></foo>" +
                                        systemLine), "foo"},
        {"label before the init", nta("<template><name>P</name>" + location + "</location>\n<foo><label kind="
                                      "\"guard\">true</label></foo><init ref=\"a\"/></template>" + systemLine),
         "foo"},
        {"template before the system", nta(simpleTemplate + "\n<foo>" + simpleTemplate + "</foo>" + systemLine),
         "foo"},
        {"empty element", nta("<declaration><i/>clock x;</declaration>" + simpleTemplate + systemLine), nullptr},
        {"template markup", nta("<template><name>P</name><layout>grid 10</layout>" + location + "</location>"
                                "<init ref=\"a\"/></template>" + systemLine), nullptr},
        {"query comment", nta(simpleTemplate + systemLine + "<queries><query><formula>E&lt;&gt; true</formula>"
                                                            "<comment><b>note</b></comment></query></queries>"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        StrictBuilder builder;
        // For these it is enough that the document is read to its end without an exception.
        if (c.element == nullptr) {
            EXPECT_EQ(parseXMLBuffer(c.document.c_str(), &builder, true), 0);
            continue;
        }
        try {
            parseXMLBuffer(c.document.c_str(), &builder, true);
            // Not fatal, unlike FAIL, so the remaining cases still run; the trace set above tells
            // which one failed.
            ADD_FAILURE() << "read";
        } catch (const TIRNA::XMLDocError& error) {
            // One side is a std::string, so the contents are compared and not two pointers.
            EXPECT_EQ(error.what(), "XPath is corrupted: no model text may stand inside the element \"" +
                                        std::string(c.element) + "\"");
            EXPECT_EQ(error.place.line, 3);
        }
    }
}

// An element holding model text that cannot be placed is named at its start tag, not where the
// parser had read to (the end of a document written on one line): its line and its column,
// from 1, past comments, CDATA sections, instructions and attribute values that look like tags.
TEST(XmlReader, AnUnknownElementIsRefusedAtItsStartTag)
{
    struct Case
    {
        const char* title;
        std::string document;
        int line;
        int column;
    };
    // Closes the declaration that each case opens and completes the document, so the unknown
    // element is its one fault.
    const std::string rest = "</declaration>" + simpleTemplate + systemLine + "</nta>";
    // Columns are one more than the bytes before the tag on its line. For the first case the root
    // takes 5 and the declaration's tag 13, which gives 19. The comment adds 12, hence 31. In the
    // fourth case the XML declaration takes 21, the two tags 18 and the CDATA section 15, hence
    // 55. The text that looks like the element inside the comment, the CDATA section or the
    // attribute value must not be taken for it.
    const Case cases[] = {
        {"one line", "<nta><declaration><i>clock x;</i>" + rest, 1, 19},
        {"indented", "<nta><declaration>int a;\n   <i>clock x;</i>" + rest, 2, 4},
        {"after a comment naming it", "<nta><!-- <i> --><declaration><i>clock x;</i>" + rest, 1, 31},
        {"after an instruction and CDATA", "<?xml version=\"1.0\"?><nta><declaration><![CDATA[<i>]]><i>x</i>" + rest,
         1, 55},
        {"after a value holding '>'", "<nta><declaration><b v=\">\"/>\n\n<i>clock x;</i>" + rest, 3, 1},
        {"after a type declaration", "<!DOCTYPE nta [<!ELEMENT nta ANY>]>\n<nta><declaration> <i>x</i>" + rest, 2, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        StrictBuilder builder;
        try {
            parseXMLBuffer(c.document.c_str(), &builder, true);
            ADD_FAILURE() << "read";
        } catch (const TIRNA::XMLDocError& error) {
            EXPECT_STREQ(error.what(), "XPath is corrupted: no model text may stand inside the element \"i\"");
            EXPECT_EQ(error.place.line, c.line);
            EXPECT_EQ(error.place.column, c.column);
        }
    }
}

TEST(XmlReader, StartTagsAreFoundByTheirOrdinal)
{
    struct Case
    {
        std::string_view text;
        uint64_t ordinal;
        std::string_view name;
        std::optional<TIRNA::XMLTextPlace> place;
    };
    // Ordinals count start tags from 1 with the root included. In the fifth text the tags inside
    // the comment and the instruction are not counted, so b is the second; 3, 12 and 9 bytes come
    // before it, which gives column 25. The name is a check on the count: where the tag at that
    // ordinal has another name, there is no answer rather than a wrong one.
    const Case cases[] = {
        {"<a><b/>\n  <c x='>'/></a>", 3, "c", TIRNA::XMLTextPlace{2, 3}},
        {"<a><b/>\n  <c x='>'/></a>", 2, "b", TIRNA::XMLTextPlace{1, 4}},
        {"<a><bc/></a>", 2, "b", std::nullopt},   // another name: an entity's element, say
        {"<a><b/></a>", 3, "b", std::nullopt},    // fewer start tags than asked
        {"<a><!-- <b> --><?p <b>?><b>", 2, "b", TIRNA::XMLTextPlace{1, 25}},
        {"", 1, "a", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const std::optional<TIRNA::XMLTextPlace> found = TIRNA::findStartTag(c.text, c.ordinal, c.name);
        // Fatal, so that when a place was found the expected one may be dereferenced too.
        ASSERT_EQ(found.has_value(), c.place.has_value());
        if (found) {
            EXPECT_EQ(found->line, c.place->line);
            EXPECT_EQ(found->column, c.place->column);
        }
    }
}

// The lines on which the texts of elements begin, for messages that name a line of the file.
TEST(XmlReader, ElementLinesOfAFile)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "vaskel-element-lines.xml";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before it is read below.
    std::ofstream(file) << "<?xml version=\"1.0\"?>\n<nta>\n<declaration>\nclock x;</declaration>\n"
                           "<template><name>P</name>\n<location id=\"a\"/><note><label kind=\"x\">1</label></note>\n"
                           "<init ref=\"a\"/>\n<transition><source ref=\"a\"/><target ref=\"a\"/></transition>\n"
                           "<transition><source ref=\"a\"/><target ref=\"a\"/>\n<label kind=\"guard\"\n"
                           "  x=\"1\">x &gt; 1</label></transition></template>\n<system>system P;</system></nta>\n";
    EXPECT_EQ(xmlElementLines(file.c_str(), {"/nta/template[1]/transition[2]/label[1]", "/nta/declaration",
                                             "/nta/system", "/nta/template[1]/transition[3]",
                                             "/nta/template[1]/location[1]", "/nta/declaration",
                                             "/nta/template[1]/label[1]"}),
              (std::vector<int>{11, 3, 12, 0, 6, 3, 0}));
    std::filesystem::remove(file);
    // With the file gone the result still has one entry for each path, all 0.
    EXPECT_EQ(xmlElementLines(file.c_str(), {"/nta"}), std::vector<int>{0});
}

// Without a root of a known name there is no path to report on, so this fault leaves as an
// exception and not through the builder. A system element under another root does not make the
// document a model.
TEST(XmlReader, DocumentWithoutRootElement)
{
    for (const char* text : {"<?xml version=\"1.0\"?><model><system>system P;</system></model>", "<root><x/></root>"}) {
        StrictBuilder builder;
        try {
            parseXMLBuffer(text, &builder, true);
            FAIL() << text;
        } catch (const TIRNA::TypeException& error) {
            EXPECT_STREQ(error.what(), "$Missing_nta_or_project_tag");
        }
    }
}

TEST(XmlReader, ElementLookup)
{
    EXPECT_EQ(TIRNA::lookupXMLTag("template"), TIRNA::XmlTag::templ);
    EXPECT_EQ(TIRNA::lookupXMLTag("series"), TIRNA::XmlTag::series);
    EXPECT_EQ(TIRNA::lookupXMLTag("Template"), TIRNA::XmlTag::unknown);
    // This is the segment charts have in paths, not the name of an element.
    EXPECT_EQ(TIRNA::lookupXMLTag("lscTemplate"), TIRNA::XmlTag::unknown);
    EXPECT_EQ(TIRNA::lookupXMLTag(""), TIRNA::XmlTag::unknown);
    // Names that share a first letter, or are a prefix or an extension of one another.
    struct Case
    {
        const char* name;
        TIRNA::XmlTag tag;
    };
    // The lookup must compare the whole name: lscl begins like lsc and lsclocation and is neither,
    // querys extends query, and a trailing blank is enough to be unknown. The last name begins
    // with a byte outside ASCII, which is a negative value where char is signed, so it must not be
    // used as an index as it is.
    for (const Case& k : {Case{"lsc", TIRNA::XmlTag::lsc}, Case{"lsclocation", TIRNA::XmlTag::lsclocation},
                          Case{"location", TIRNA::XmlTag::location}, Case{"label", TIRNA::XmlTag::label},
                          Case{"query", TIRNA::XmlTag::query}, Case{"queries", TIRNA::XmlTag::queries},
                          Case{"init", TIRNA::XmlTag::init}, Case{"instance", TIRNA::XmlTag::instance},
                          Case{"instantiation", TIRNA::XmlTag::instantiation}, Case{"nta", TIRNA::XmlTag::nta},
                          Case{"type", TIRNA::XmlTag::type}, Case{"transition", TIRNA::XmlTag::transition},
                          Case{"plot", TIRNA::XmlTag::plot}, Case{"l", TIRNA::XmlTag::unknown},
                          Case{"lscl", TIRNA::XmlTag::unknown}, Case{"querys", TIRNA::XmlTag::unknown},
                          Case{"queri", TIRNA::XmlTag::unknown}, Case{"Nta", TIRNA::XmlTag::unknown},
                          Case{"nta ", TIRNA::XmlTag::unknown}, Case{"\xc3\xa9t", TIRNA::XmlTag::unknown}}) {
        EXPECT_EQ(TIRNA::lookupXMLTag(k.name), k.tag) << k.name;
    }
}

}  // namespace

