/*
 * Checks the structure builder from three sides: whole XML models, whole models in text form, and
 * single operations called by hand. A test usually loads a small model, compares the complete list
 * of error messages and then inspects the records left in the document. Comparing whole lists also
 * catches extra and repeated reports. Many cases place a faulty element next to a good one, to
 * show that the fault neither changes its neighbour nor leaves operands on the stacks.
 */
#include "tirna/builders/system_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tirna/parser/notsupportedexception.h"
#include "tirna/parser/parser.h"
#include "tirna/loading/xml_reader.h"

namespace {

using namespace TIRNA;

// A file that cannot be opened gives an empty string and no error here, so a wrong fixture name
// shows up only in the test that parses the result.
std::string fixture(const std::string& name)
{
    std::ifstream in(std::filesystem::path(VASKEL_FIXTURES_DIR) / "models" / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The declaration takes a line of its own, so the model's content starts on the second line of the
// buffer.
std::string nta(const std::string& content)
{
    return "<?xml version=\"1.0\"?>\n<nta>" + content + "</nta>";
}

// An error reduced to what a user is shown, with offsets into the whole text turned into columns
// within the reported element or line.
struct Report
{
    std::string message;
    std::string path;
    uint32_t begcol;  // counted from 1, as the client shows it
    uint32_t endcol;
};

Report reportOf(const TIRNA::error_t& error)
{
    // Both columns are offsets from the start of their own line, plus one: an error starting at
    // offset 45 on a line that begins at 40 is in column 6. The path is taken from the start of
    // the error only.
    return {error.message, error.start.path, error.position.start - error.start.position + 1,
            error.position.end - error.end.position + 1};
}

// Keeps the order of the records and their repetitions, so comparing the result checks how many
// reports were made as well as which.
std::vector<std::string> messages(const std::vector<TIRNA::error_t>& records)
{
    std::vector<std::string> result;
    for (const TIRNA::error_t& record : records)
        result.push_back(record.message);
    return result;
}

// Returns the first match, or null. The pointer refers into the document's error list, so it must
// be used before that list is cleared or extended.
const TIRNA::error_t* findError(TimedAutomataSystem& document, const std::string& message)
{
    for (const TIRNA::error_t& error : document.getErrors())
        if (error.message == message)
            return &error;
    return nullptr;
}

// Reads an XML model into the document, as the loader does.
void loadXml(TimedAutomataSystem& document, const std::string& text)
{
    // The builder is gone when this returns; the tests read the document alone. The assertion
    // covers the parser's return value only, and errors in the model are left for the caller to
    // compare.
    SystemBuilder builder(document, {});
    ASSERT_EQ(parseXMLBuffer(text.c_str(), &builder, true), 0);
}

// Parses a whole model written as text (new syntax).
void loadText(TimedAutomataSystem& document, const std::string& text)
{
    // The parser's result is not checked, because many of these models are wrong on purpose. The
    // messages in the document are what the tests go by.
    SystemBuilder builder(document, {});
    parseXTAString(text.c_str(), &builder, true);
}

// Throws when the name is unknown, since a reference cannot be null; the test then fails with the
// missing name. With duplicate names the first template is returned.
const template_t& templateNamed(TimedAutomataSystem& document, const std::string& name)
{
    for (const template_t& templ : document.getTemplates())
        if (templ.uid.getName() == name)
            return templ;
    throw std::runtime_error("no template " + name);
}

// ---- documents read through the XML reader --------------------------------------------------

TEST(SystemBuilderXml, DefaultNamesActionsAndControllability)
{
    TimedAutomataSystem document;
    loadXml(document, fixture("defaults.xml"));
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{});
    const template_t& p = templateNamed(document, "P");
    ASSERT_EQ(p.locations.size(), 2u);
    EXPECT_EQ(p.locations[0].uid.getName(), "_id3");
    EXPECT_EQ(p.init, p.locations[0].uid);
    ASSERT_EQ(p.edges.size(), 2u);
    EXPECT_EQ(p.edges[0].actname, "SKIP");
    EXPECT_TRUE(p.edges[0].control);
    EXPECT_EQ(p.edges[0].nr, 0);
    EXPECT_EQ(p.edges[0].guard.toString(), "1");
    EXPECT_TRUE(p.edges[0].sync.empty());
    EXPECT_EQ(p.edges[1].actname, "serve");
    EXPECT_FALSE(p.edges[1].control);  // "True" is not "true"
    EXPECT_EQ(p.edges[1].nr, 1);
    // The end points are compared by address: an edge refers to the location records of its own
    // template, not to copies of them.
    EXPECT_EQ(p.edges[1].src, &p.locations[1]);
    EXPECT_EQ(p.edges[1].dst, &p.locations[0]);
    EXPECT_EQ(p.edges[1].guard.toString(), "x > 0");
    ASSERT_FALSE(p.edges[1].sync.empty());
    EXPECT_EQ(p.edges[1].sync.getSync(), 0);
    ASSERT_EQ(document.getProcesses().size(), 1u);
    ASSERT_EQ(document.getOptions().size(), 1u);
    EXPECT_EQ(document.getOptions()[0].name, "--seed");
}

TEST(SystemBuilderXml, ExpectationCodesOfQueries)
{
    TimedAutomataSystem document;
    loadXml(document, fixture("defaults.xml"));
    // The pair 3 and 4 is what a query without an expectation holds, so the first and the last
    // query are both checked for it. The other two have values of their own, which shows that one
    // query's expectation does not carry over to the next.
    const auto& queries = document.getQueries();
    ASSERT_EQ(queries.size(), 4u);
    // A self-closing expect element is passed over: the query expects nothing.
    EXPECT_EQ(queries[0].expect.valueType, 3);
    EXPECT_EQ(queries[0].expect.status, 4);
    EXPECT_EQ(queries[1].expect.valueType, 1);
    EXPECT_EQ(queries[1].expect.status, 2);
    EXPECT_EQ(queries[1].expect.value, "0.9");
    ASSERT_EQ(queries[1].expect.resources.size(), 1u);
    EXPECT_EQ(queries[1].expect.resources[0].unit, std::optional<std::string>("s"));
    EXPECT_EQ(queries[2].expect.valueType, 3);
    EXPECT_EQ(queries[2].expect.status, 1);
    EXPECT_EQ(queries[3].expect.valueType, 3);
    EXPECT_EQ(queries[3].expect.status, 4);
    EXPECT_EQ(queries[3].formula, "E<> P.Busy");
    // Paths count elements from 1, so the query at index 3 is `query[4]`.
    EXPECT_EQ(queries[3].location, "/nta/queries/query[4]/formula");
}

// One faulty model with the message it must produce and the place where the message must point.
struct PlacedCase
{
    // Also used as the name of the generated test, so it must be unique among the cases and
    // consist of letters, digits or underscores.
    const char* title;
    std::string document;
    Report expected;  // columns 0 when not checked
};

// GoogleTest finds this function through the namespace of its argument. With it, a failing case is
// shown by its title and not as a dump of the struct.
void PrintTo(const PlacedCase& c, std::ostream* os)
{
    *os << c.title;
}

class SystemBuilderReports : public ::testing::TestWithParam<PlacedCase>
{};

// Looks for the expected message among the recorded ones and tolerates others beside it, since one
// fault can lead to further reports. If it is absent, the messages actually found are printed.
TEST_P(SystemBuilderReports, MessageAtItsPlace)
{
    const PlacedCase& c = GetParam();
    TimedAutomataSystem document;
    loadXml(document, c.document);
    const TIRNA::error_t* error = findError(document, c.expected.message);
    ASSERT_NE(error, nullptr) << ::testing::PrintToString(messages(document.getErrors()));
    const Report actual = reportOf(*error);
    EXPECT_EQ(actual.path, c.expected.path);
    // Columns start at 1, so 0 cannot be a real expectation and serves as the mark for a case that
    // checks the path only.
    if (c.expected.begcol != 0) {
        EXPECT_EQ(actual.begcol, c.expected.begcol);
        EXPECT_EQ(actual.endcol, c.expected.endcol);
    }
}

// The id `a` is what `ref` attributes in the markup use, while `A` is the name in the model. A
// duplicate is therefore reported as `A`, although the elements have different ids.
const std::string oneLocation = "<location id=\"a\"><name>A</name></location>";

// The end column lies one past the last character: the keyword `int` covers 1 to 4. Errors that
// belong to an element and not to a piece of its text use 1 to 2. In the paths, repeated elements
// are counted from 1, so the second location is `location[2]`. The last case names a location of
// another template, which fails because that template's scope has been closed by then.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemBuilderReports,
    ::testing::Values(
        PlacedCase{"NoInit", nta("<template><name>P</name>" + oneLocation + "</template><system>system P;</system>"),
                   {"$Missing_initial_location", "/nta/template[1]", 1, 2}},
        PlacedCase{"EmptySystem",
                   nta("<template><name>P</name>" + oneLocation + "<init ref=\"a\"/></template><system/>"),
                   {"$syntax_error: $unexpected $end", "/nta/system", 1, 2}},
        PlacedCase{"KeywordName",
                   nta("<template><name>P</name><location id=\"a\"><name>int</name></location><init ref=\"a\"/>"
                       "</template><system>system P;</system>"),
                   {"$Keywords_are_not_allowed_here", "/nta/template[1]/location[1]/name", 1, 4}},
        PlacedCase{"DuplicateLocation",
                   nta("<template><name>P</name>" + oneLocation +
                       "<location id=\"b\"><name>A</name></location><init ref=\"a\"/></template>"
                       "<system>system P;</system>"),
                   {"$Duplicate_definition_of A", "/nta/template[1]/location[2]", 1, 2}},
        PlacedCase{"TooFewArguments",
                   nta("<template><name>T</name><parameter>int a, int b</parameter>" + oneLocation +
                       "<init ref=\"a\"/></template><instantiation>P = T(1);</instantiation><system>system P;</system>"),
                   {"$Too_few_arguments", "/nta/instantiation", 0, 0}},
        PlacedCase{"UpdateNotParsed",
                   nta("<declaration>int x;</declaration><template><name>P</name>" + oneLocation +
                       "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/>"
                       "<label kind=\"assignment\">x := </label></transition></template><system>system P;</system>"),
                   {"$syntax_error: $unexpected end of file", "/nta/template[1]/transition[1]/label[1]", 0, 0}},
        PlacedCase{"QueryInModelText",
                   nta("<template><name>P</name>" + oneLocation +
                       "<init ref=\"a\"/></template><system>system P;\nquery { E&lt;&gt; true }</system>"),
                   {"property is not supported", "/nta/system", 0, 0}},
        PlacedCase{"EdgeToAnotherTemplatesLocation",
                   nta("<template><name>P</name>" + oneLocation +
                       "<init ref=\"a\"/></template><template><name>Q</name><location id=\"q\"/><init ref=\"q\"/>"
                       "<transition><source ref=\"q\"/><target ref=\"a\"/><label kind=\"guard\">1</label>"
                       "</transition></template><system>system P;</system>"),
                   {"$No_such_location_or_branchpoint_(destination)", "/nta/template[2]", 0, 0}}),
    [](const auto& info) { return std::string(info.param.title); });

// An unknown id in the markup is thrown to the caller, not recorded as an error in the model. The
// template count shows that what was read before the throw stays in the document.
TEST(SystemBuilderXml, MissingReferenceEndsTheReading)
{
    TimedAutomataSystem document;
    SystemBuilder builder(document, {});
    const std::string text =
        nta("<template><name>P</name>" + oneLocation + "<init ref=\"zz\"/></template><system>system P;</system>");
    try {
        parseXMLBuffer(text.c_str(), &builder, true);
        // Reached only if nothing was thrown. `FAIL` records the failure and returns, so it does
        // not end up in the handler below.
        FAIL();
    } catch (const XMLDocError& error) {
        EXPECT_STREQ(error.what(), "Missing reference: no element has the id \"zz\"");
    }
    EXPECT_EQ(document.getTemplates().size(), 1u);
}

// The repeated id gives one report, under the name `_b` made from the id `b`, and reading goes on:
// a branchpoint is stored for each of the three elements, and the initial location that follows
// them is still set.
TEST(SystemBuilderXml, DuplicateBranchpointIsReportedOnceAndPassedOver)
{
    TimedAutomataSystem document;
    loadXml(document, nta("<template><name>P</name>" + oneLocation +
                          "<branchpoint id=\"b\"/><branchpoint id=\"b\"/><branchpoint id=\"c\"/>"
                          "<init ref=\"a\"/></template><system>system P;</system>"));
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{"$Duplicate_definition_of _b"});
    const template_t& p = templateNamed(document, "P");
    EXPECT_EQ(p.branchpoints.size(), 3u);
    EXPECT_EQ(p.init, p.locations[0].uid);
    EXPECT_EQ(document.getProcesses().size(), 1u);
}

// `P` gives one argument where two are needed and must leave no symbol behind. `Q` follows in the
// same block and must work, so the argument of the failed call may not disturb the next one. The
// system line names only `Q`, because `P` would add a second error.
TEST(SystemBuilderXml, TooFewArgumentsAddsNoInstance)
{
    TimedAutomataSystem document;
    loadXml(document, nta("<template><name>T</name><parameter>int a, int b</parameter>" + oneLocation +
                          "<init ref=\"a\"/></template><instantiation>P = T(1); Q = T(1, 2);</instantiation>"
                          "<system>system Q;</system>"));
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{"$Too_few_arguments"});
    symbol_t symbol;
    EXPECT_FALSE(document.getGlobals().frame.resolve("P", symbol));
    ASSERT_TRUE(document.getGlobals().frame.resolve("Q", symbol));
    EXPECT_EQ(document.getProcesses().size(), 1u);
}

// Follows a chart from markup to records: the template is no automaton and keeps its type and
// mode, and its lines, messages, condition and update are all attached to it. The end points of a
// message are compared by address with the chart's own instance lines.
TEST(SystemBuilderXml, ChartDocument)
{
    TimedAutomataSystem document;
    loadXml(document, fixture("chart.xml"));
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{});
    const template_t& chart = templateNamed(document, "Chart");
    EXPECT_FALSE(chart.isTA);
    EXPECT_EQ(chart.type, "Universal");
    EXPECT_EQ(chart.mode, "invariant");
    EXPECT_TRUE(chart.hasPrechart);
    ASSERT_EQ(chart.instanceLines.size(), 2u);
    EXPECT_EQ(chart.instanceLines[0].uid.getName(), "P");
    ASSERT_EQ(chart.messages.size(), 2u);
    EXPECT_EQ(chart.messages[0].src, &chart.instanceLines[0]);
    EXPECT_EQ(chart.messages[0].dst, &chart.instanceLines[1]);
    EXPECT_TRUE(chart.messages[0].isInPrechart);
    EXPECT_FALSE(chart.messages[1].isInPrechart);
    // The label is a synchronisation built around the channel, not the bare channel expression.
    EXPECT_EQ(chart.messages[1].label.getKind(), SYNC);
    ASSERT_EQ(chart.conditions.size(), 1u);
    EXPECT_EQ(chart.conditions[0].anchors.size(), 2u);
    EXPECT_TRUE(chart.conditions[0].isHot);
    EXPECT_EQ(chart.conditions[0].label.toString(), "v > 0");
    ASSERT_EQ(chart.updates.size(), 1u);
    EXPECT_EQ(chart.updates[0].label.toString(), "v = 1");
}

// ---- model text ---------------------------------------------------------------------------

TEST(SystemBuilderText, FailedEdgeLeavesEarlierEdgesAlone)
{
    TimedAutomataSystem document;
    loadText(document,
             "int x; chan c;\n"
             "process P() { state A, B; init A; trans A -> B { guard x > 1; }; }\n"
             "process Q() { state C; init C; trans C -> Nowhere { select i : int[0,2]; guard x > 2; sync c!; "
             "assign x = 3; probability 4; }, C -> C { guard x > 5; }; }\n"
             "system P, Q;");
    EXPECT_EQ(messages(document.getErrors()),
              std::vector<std::string>{"$No_such_location_or_branchpoint_(destination)"});
    const template_t& p = templateNamed(document, "P");
    ASSERT_EQ(p.edges.size(), 1u);
    EXPECT_EQ(p.edges[0].guard.toString(), "x > 1");
    EXPECT_TRUE(p.edges[0].sync.empty());
    EXPECT_EQ(p.edges[0].assign.toString(), "1");
    EXPECT_EQ(p.edges[0].prob.toString(), "1");
    EXPECT_EQ(p.edges[0].select.getSize(), 0u);
    const template_t& q = templateNamed(document, "Q");
    ASSERT_EQ(q.edges.size(), 1u);
    EXPECT_EQ(q.edges[0].guard.toString(), "x > 5");
    EXPECT_EQ(q.edges[0].nr, 0);
}

// The failing edge is the first of the model, so there is no earlier edge that its guard and
// update could wrongly reach. The template itself stays usable and is accepted in the system line.
TEST(SystemBuilderText, FailedFirstEdgeHasNothingToWriteInto)
{
    TimedAutomataSystem document;
    loadText(document, "int x; process P() { state A; init A; trans Nowhere -> A { guard x > 1; assign x = 2; }; }\n"
                       "system P;");
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{"$No_such_location_or_branchpoint_(source)"});
    EXPECT_TRUE(templateNamed(document, "P").edges.empty());
    EXPECT_EQ(document.getProcesses().size(), 1u);
}

// Covers edges between locations and branchpoints with every sort of edge label.
TEST(SystemBuilderText, EdgeLabelsSelectAndBranchpoints)
{
    TimedAutomataSystem document;
    loadText(document, "int x; chan c; typedef scalar[2] S;\n"
                       "process P() { state A, B; branchpoint D; init A;\n"
                       "  trans A -> D { select i : int[0,2], s : S; guard x > i; sync c?; assign x = i; },\n"
                       "        D -> B { sync c; probability 3; }; }\n"
                       "system P;");
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{});
    const template_t& p = templateNamed(document, "P");
    ASSERT_EQ(p.edges.size(), 2u);
    const edge_t& first = p.edges[0];
    EXPECT_EQ(first.src, &p.locations[0]);
    // An edge has two pointers for each end, one for a location and one for a branchpoint, and
    // only the one that fits is set. `A -> D` therefore has `src` and `dstb`, with the other two
    // null.
    EXPECT_EQ(first.srcb, nullptr);
    EXPECT_EQ(first.dst, nullptr);
    EXPECT_EQ(first.dstb, &p.branchpoints[0]);
    ASSERT_EQ(first.select.getSize(), 2u);
    EXPECT_TRUE(first.select[0].getType().is(CONSTANT));
    EXPECT_TRUE(first.select[1].getType().is(SCALAR));
    // The guard can name `i` because the edge's select frame is the innermost scope while its
    // labels are read.
    EXPECT_EQ(first.guard.toString(), "x > i");
    EXPECT_EQ(first.sync.getSync(), 0);
    EXPECT_EQ(first.assign.toString(), "x = i");
    // The direction is kept as a number: `c?` on the first edge gives 0, and plain `c` here gives
    // 2.
    EXPECT_EQ(p.edges[1].sync.getSync(), 2);
    EXPECT_EQ(p.edges[1].prob.toString(), "3");
    EXPECT_EQ(p.edges[1].nr, 1);
}

// Edges that select nothing share one empty frame; an edge that selects keeps its own, and
// its labels, and those of the edges around it, name what they named.
TEST(SystemBuilderText, EdgesWithoutSelectShareOneEmptyFrame)
{
    TimedAutomataSystem document;
    loadText(document, "int x; const int i = 5;\n"
                       "process P() { state A, B; init A;\n"
                       "  trans A -> B { guard x > i; }, B -> A { select i : int[0,2]; guard x > i; },\n"
                       "        A -> A { assign x = i; }; }\n"
                       "process Q() { state C; init C; trans C -> C { guard i > x; }; }\n"
                       "system P, Q;");
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{});
    const template_t& p = templateNamed(document, "P");
    const template_t& q = templateNamed(document, "Q");
    ASSERT_EQ(p.edges.size(), 3u);
    ASSERT_EQ(q.edges.size(), 1u);
    EXPECT_EQ(p.edges[0].select.getSize(), 0u);
    // Sharing goes beyond the edge's neighbours: the edge between these two has its own frame, and
    // the edge of `Q` shares the frame first made in `P`.
    EXPECT_EQ(p.edges[0].select, p.edges[2].select);
    EXPECT_EQ(p.edges[0].select, q.edges[0].select);
    ASSERT_EQ(p.edges[1].select.getSize(), 1u);
    EXPECT_NE(p.edges[1].select, p.edges[0].select);
    // The symbols are compared, not the printed text, because `x > i` reads the same whether `i`
    // is the constant or the select variable. Index 1 is the right operand.
    EXPECT_EQ(p.edges[1].guard[1].getSymbol(), p.edges[1].select[0]);
    // Around the selecting edge, i is the global constant.
    const symbol_t global = p.edges[0].guard[1].getSymbol();
    EXPECT_NE(global, p.edges[1].select[0]);
    EXPECT_EQ(p.edges[2].assign[1].getSymbol(), global);
    // Here the guard is written `i > x`, so the symbol of interest is the left operand, index 0.
    EXPECT_EQ(q.edges[0].guard[0].getSymbol(), global);
}

// Four selects, one for each outcome. `u` and `v` are integers without bounds, `b` is neither an
// integer nor a scalar, and `x` is valid but hides the global. The first three give errors in that
// order and are left out; the last gives only a warning and is kept.
TEST(SystemBuilderText, SelectsThatAreNotRangesOrShadow)
{
    TimedAutomataSystem document;
    loadText(document, "int x; process P() { state A; init A;\n"
                       "  trans A -> A { select u : const int, v : int, b : bool, x : int[0,1]; guard x > 0; }; }\n"
                       "system P;");
    EXPECT_EQ(messages(document.getErrors()),
              (std::vector<std::string>{"$Range_expected", "$Range_expected", "$Scalar_set_or_integer_expected"}));
    EXPECT_EQ(messages(document.getWarnings()), std::vector<std::string>{"x $shadows_a_variable"});
    const edge_t& edge = templateNamed(document, "P").edges[0];
    ASSERT_EQ(edge.select.getSize(), 1u);
    EXPECT_EQ(edge.select[0].getName(), "x");
    // In the guard the name means the select variable.
    symbol_t guardSymbol = edge.guard[0].getSymbol();
    EXPECT_EQ(guardSymbol, edge.select[0]);
}

// Reads the three ways of writing a location's contents: invariant only, rate only and both. `C`
// has both, so swapped operands would show there as an invariant of 4. `C` is then marked urgent
// and committed; the second mark is refused and the first one stays.
TEST(SystemBuilderText, LocationsFlagsAndInvariants)
{
    TimedAutomataSystem document;
    loadText(document, "clock y; int v;\n"
                       "process P() { state A { y <= 3 }, B { ; 2 }, C { y <= 1; 4 }, D; commit B, B; urgent C; "
                       "commit C; init D; }\n"
                       "system P;");
    EXPECT_EQ(messages(document.getErrors()),
              std::vector<std::string>{"$States_cannot_be_committed_and_urgent_at_the_same_time"});
    const template_t& p = templateNamed(document, "P");
    ASSERT_EQ(p.locations.size(), 4u);
    EXPECT_EQ(p.locations[0].invariant.toString(), "y <= 3");
    EXPECT_TRUE(p.locations[0].exponentialRate.empty());
    EXPECT_TRUE(p.locations[1].invariant.empty());
    EXPECT_EQ(p.locations[1].exponentialRate.toString(), "2");
    EXPECT_EQ(p.locations[2].invariant.toString(), "y <= 1");
    EXPECT_EQ(p.locations[2].exponentialRate.toString(), "4");
    EXPECT_EQ(p.locations[3].nr, 3);
    // Committed twice: two prefixes.
    const type_t b = p.locations[1].uid.getType();
    EXPECT_EQ(b.getKind(), COMMITTED);
    EXPECT_EQ(b[0].getKind(), COMMITTED);
    EXPECT_EQ(p.locations[2].uid.getType().getKind(), URGENT);
    EXPECT_EQ(p.init, p.locations[3].uid);
}

// `v` is visible from inside the template, so the lookup succeeds and it is the check on the type
// that refuses it. The initial location must stay empty.
TEST(SystemBuilderText, InitOnAVariableIsRefused)
{
    TimedAutomataSystem document;
    loadText(document, "int v; process P() { state A; init v; } system P;");
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{"$Location_expected"});
    EXPECT_TRUE(templateNamed(document, "P").init.empty());
}

// Places one variable in each kind of scope. The sizes matter as much as the names: `inner` must
// not turn up among the template's variables, and `after`, declared once the template is closed,
// must be the second global.
TEST(SystemBuilderText, DeclarationsGoToTheirScopes)
{
    TimedAutomataSystem document;
    loadText(document, "int g;\n"
                       "process P() { int local; int f() { int inner; return inner; } state A; init A; }\n"
                       "int after;\n"
                       "system P;");
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{});
    const template_t& p = templateNamed(document, "P");
    ASSERT_EQ(p.variables.size(), 1u);
    EXPECT_EQ(p.variables.front().uid.getName(), "local");
    ASSERT_EQ(p.functions.size(), 1u);
    ASSERT_EQ(p.functions.front().variables.size(), 1u);
    EXPECT_EQ(p.functions.front().variables.front().uid.getName(), "inner");
    ASSERT_EQ(document.getGlobals().variables.size(), 2u);
    EXPECT_EQ(document.getGlobals().variables.back().uid.getName(), "after");
}

// `Q` binds one parameter of `T` and keeps one of its own, so its type has size 1, and `R` is made
// from `Q`, an instance of an instance. In the system line only the `<` raises the level: `P` and
// `R` share 0, and `Q` gets 1.
TEST(SystemBuilderText, InstantiationsProcessesAndPriorities)
{
    TimedAutomataSystem document;
    loadText(document, "process T(int a, int b) { state A; init A; }\n"
                       "P = T(1, 2);\n"
                       "Q(int i) = T(i, 2);\n"
                       "R = Q(3);\n"
                       "int v;\n"
                       "system P, R < Q;");
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{});
    ASSERT_EQ(document.getProcesses().size(), 3u);
    EXPECT_EQ(document.getProcPriority("P"), 0);
    EXPECT_EQ(document.getProcPriority("R"), 0);
    EXPECT_EQ(document.getProcPriority("Q"), 1);
    EXPECT_TRUE(document.hasPriorityDeclaration());
    symbol_t q;
    ASSERT_TRUE(document.getGlobals().frame.resolve("Q", q));
    EXPECT_EQ(q.getType().size(), 1u);
}

TEST(SystemBuilderText, RestrictedParametersPassOnWhatTheirArgumentsRead)
{
    TimedAutomataSystem document;
    // The size of a scalar set depends on `n`, which makes it the restricted parameter of `T`; `m`
    // is unused and stays free.
    loadText(document, "const int c = 2; const int d = c + 1; int v;\n"
                       "process T(const int n, int m) { scalar[n] s; state A; init A; }\n"
                       "P = T(d, v);\n"
                       "Q(const int k) = T(k, 1);\n"
                       "R = Q(d);\n"
                       "system P, R;");
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{});
    // Collects names in place of symbols, so the expected sets can be written out as text and
    // their order does not matter.
    const auto restrictedOf = [&](const std::string& name) {
        symbol_t symbol;
        EXPECT_TRUE(document.getGlobals().frame.resolve(name, symbol)) << name;
        std::set<std::string> names;
        for (const symbol_t& restricted : static_cast<const instance_t*>(symbol.getDataConst())->restricted)
            names.insert(restricted.getName());
        return names;
    };
    EXPECT_EQ(restrictedOf("T"), std::set<std::string>{"n"});
    // The argument of n reads d, whose initialiser reads c; v binds a parameter that is free to vary.
    EXPECT_EQ(restrictedOf("P"), (std::set<std::string>{"c", "d"}));
    EXPECT_EQ(restrictedOf("Q"), std::set<std::string>{"k"});
    // `R` reaches `T` through `Q`: `n` was bound to `k`, so `k` became restricted in `Q`, and
    // binding `k` to `d` restricts `d` and the `c` it is computed from.
    EXPECT_EQ(restrictedOf("R"), (std::set<std::string>{"c", "d"}));
}

// Both `before_update` blocks are accepted without a report, and the second replaces the first.
// The `after_update` expression is kept separately and is not affected.
TEST(SystemBuilderText, UpdateExpressionsKeepTheLastDeclaration)
{
    TimedAutomataSystem document;
    loadText(document, "int v;\n"
                       "before_update { v = 1 }\n"
                       "before_update { v = 2 }\n"
                       "after_update { v = 3 }\n"
                       "process P() { state A; init A; }\n"
                       "system P;");
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{});
    EXPECT_EQ(document.getBeforeUpdate().toString(), "v = 2");
    EXPECT_EQ(document.getAfterUpdate().toString(), "v = 3");
}

// `process` throws for `v` and again for `W`, and the parser records each throw and goes on with
// the list. `T`, named before them, must remain the only process.
TEST(SystemBuilderText, SystemLineErrors)
{
    TimedAutomataSystem document;
    loadText(document, "process T() { state A; init A; } int v; system T, v, W;");
    EXPECT_EQ(messages(document.getErrors()),
              (std::vector<std::string>{"$Not_a_template: v", "$No_such_process: W"}));
    EXPECT_EQ(document.getProcesses().size(), 1u);
}

// One fault for each instantiation: two arguments for one parameter, a variable used as a
// template, and a name already taken by the template itself. `v` is tested at the begin and again
// at the end of its instantiation, and must still be reported once.
TEST(SystemBuilderText, InstantiationErrors)
{
    TimedAutomataSystem document;
    loadText(document, "process T(int a) { state A; init A; } int v;\n"
                       "P = T(1, 2); Q = v(1); T = T(3);\n"
                       "system T;");
    EXPECT_EQ(messages(document.getErrors()),
              (std::vector<std::string>{"$Too_many_arguments", "$Not_a_template", "$Duplicate_definition_of T"}));
}

// The two lists are kept apart and in order. An entry after the head is stored with the separator
// written before it, so `a, b < c` has the head `a` and the tail `, b` and `< c`.
TEST(SystemBuilderText, ChannelPrioritiesProgressAndUpdates)
{
    TimedAutomataSystem document;
    loadText(document, "chan a, b, c; int v;\n"
                       "chan priority a, b < c;\n"
                       "chan priority default < c;\n"
                       "process P() { state A; init A; }\n"
                       "system P;\n"
                       "progress { v; v > 0 : v + 1; }");
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{});
    const auto& priorities = document.getChanPriorities();
    ASSERT_EQ(priorities.size(), 2u);
    EXPECT_EQ(priorities.front().head.toString(), "a");
    ASSERT_EQ(priorities.front().tail.size(), 2u);
    EXPECT_EQ(priorities.front().tail.front().first, ',');
    EXPECT_EQ(priorities.front().tail.back().first, '<');
    // `default` is no channel and is stored as an empty head.
    EXPECT_TRUE(priorities.back().head.empty());
    const auto& progress = document.getGlobals().progress;
    ASSERT_EQ(progress.size(), 2u);
    // The measure `v` has no guard. In the second entry, guard and measure are different
    // expressions, so popping them in the wrong order would be noticed.
    EXPECT_TRUE(progress.front().guard.empty());
    EXPECT_EQ(progress.back().guard.toString(), "v > 0");
    EXPECT_EQ(progress.back().measure.toString(), "v + 1");
}

// `i` belongs to the chart and `j` to its second entry, so the parameter counts show that the two
// levels of scope are kept apart: one for the chart, none for the first entry, one for the second.
// The first entry still sees `i` in its condition.
TEST(SystemBuilderText, GanttChart)
{
    TimedAutomataSystem document;
    loadText(document, "int v;\n"
                       "process P() { state A; init A; }\n"
                       "system P;\n"
                       "gantt { G(i : int[0,3]) : v > i -> 1, for (j : int[0,2]) v == j -> j; }");
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{});
    const auto& charts = document.getGlobals().ganttCharts;
    ASSERT_EQ(charts.size(), 1u);
    const gantt_t& chart = charts.front();
    EXPECT_EQ(chart.name, "G");
    ASSERT_EQ(chart.parameters.getSize(), 1u);
    EXPECT_EQ(chart.parameters[0].getName(), "i");
    ASSERT_EQ(chart.mapping.size(), 2u);
    EXPECT_EQ(chart.mapping.front().parameters.getSize(), 0u);
    EXPECT_EQ(chart.mapping.front().predicate.toString(), "v > i");
    EXPECT_EQ(chart.mapping.back().parameters.getSize(), 1u);
    EXPECT_EQ(chart.mapping.back().mapping.toString(), "j");
}

// In plain text the exception reaches the caller. The `QueryInModelText` case above has the same
// query inside a document, where the reader records it as an error.
TEST(SystemBuilderText, QueryInModelTextIsRefused)
{
    TimedAutomataSystem document;
    SystemBuilder builder(document, {});
    EXPECT_THROW(parseXTAString("process P() { state A; init A; } system P; query { E<> true }", &builder, true),
                 NotSupportedException);
}

// ---- operations called directly ---------------------------------------------------------------

class SystemBuilderOps : public ::testing::Test
{
protected:
    TimedAutomataSystem document;
    // Declared after the document, whose reference it keeps, so it is built later and destroyed
    // earlier.
    SystemBuilder builder{document, {}};

    void parse(xta_part_t part, const std::string& text) { parseXTA(text.c_str(), &builder, true, part, ""); }
};

TEST_F(SystemBuilderOps, DynamicTemplateDeclarationAndDefinition)
{
    // `D` is correct. In `E`, the clock and the plain channel reference are refused, which gives
    // two reports; the broadcast reference and the integer pass.
    parse(S_DECLARATION, "broadcast chan b; chan c;\n"
                         "dynamic D(int a, bool f);\n"
                         "dynamic E(clock x, chan &r, broadcast chan &s, int &i);\n");
    EXPECT_EQ(messages(document.getErrors()),
              (std::vector<std::string>{
                  "Dynamic template parameters can either be boolean or integer and cannot be references",
                  "Dynamic template parameters can either be boolean or integer and cannot be references"}));
    document.clearErrors();
    // This only fills the builder's pending parameter list, which the following `procBegin`
    // compares with the declaration. `f` was declared as a boolean, so one pair differs and one
    // report is expected.
    parse(S_PARAMETERS, "int a, int f");
    builder.procBegin("D", true, "", "");
    builder.procEnd();
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{"Inconsistent parameters"});
    document.clearErrors();
    // Three parameters against the four of `E`: the lengths differ, so there is one report and no
    // comparison pair by pair. It also shows that `E` was declared in spite of its bad parameters.
    parse(S_PARAMETERS, "int a, bool f, int g");
    builder.procBegin("E", true, "", "");
    builder.procEnd();
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{"Inconsistent parameters"});
    EXPECT_TRUE(document.getDynamicTemplate("D")->isDefined);
    // Dynamic templates are kept apart from the ordinary ones, and defining `D` and `E` must not
    // add an ordinary template of that name.
    EXPECT_TRUE(document.getTemplates().empty());
}

TEST_F(SystemBuilderOps, ChartTemplatesAndDuplicateTemplates)
{
    // Must be done before `procBegin`, which consults this list: `L` becomes a chart although the
    // call says it is an automaton. `A` is a real automaton and loses the type and mode passed for
    // it. The second `A` is reported as a duplicate and still added, which makes three templates.
    builder.lscTemplateNames.push_back("L");
    builder.procBegin("L", true, "universal", "invariant");
    builder.procEnd();
    builder.procBegin("A", true, "t", "m");
    builder.procEnd();
    builder.procBegin("A", true, "", "");
    builder.procEnd();
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{"$Duplicate_definition_of A"});
    ASSERT_EQ(document.getTemplates().size(), 3u);
    const template_t& chart = document.getTemplates().front();
    EXPECT_FALSE(chart.isTA);
    EXPECT_EQ(chart.type, "universal");
    const template_t& automaton = *std::next(document.getTemplates().begin());
    EXPECT_TRUE(automaton.isTA);
    EXPECT_EQ(automaton.type, "");
    EXPECT_EQ(automaton.mode, "");
}

// Instantiation goes through the same syntax for both kinds of template, so the result has to take
// its kind from the source. The instance must also point back at the chart it was made from.
TEST_F(SystemBuilderOps, InstantiatingAChartGivesAChartInstance)
{
    builder.lscTemplateNames.push_back("L");
    builder.procBegin("L", false, "universal", "invariant");
    builder.procEnd();
    parse(S_INST, "I = L();");
    EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{});
    symbol_t instance;
    ASSERT_TRUE(document.getGlobals().frame.resolve("I", instance));
    EXPECT_EQ(instance.getType().getKind(), LSC_INSTANCE);
    EXPECT_EQ(static_cast<const instance_t*>(instance.getDataConst())->templ, &document.getTemplates().front());
}

TEST_F(SystemBuilderOps, LabelsAfterAFailedEdgeOnlyConsumeTheirOperands)
{
    parse(S_DECLARATION, "int x;");
    builder.procBegin("P", true, "", "");
    builder.procState("A", false, false);
    // A good edge comes first, so the labels meant for the failed one have something they could
    // wrongly overwrite.
    builder.procEdgeBegin("A", "A", true, "SKIP");
    builder.procEdgeEnd("A", "A");
    builder.procEdgeBegin("A", "Missing", true, "SKIP");
    parse(S_GUARD, "x > 7");
    parse(S_ASSIGN, "x = 7");
    parse(S_PROBABILITY, "7");
    // A select leaves a type and not an expression, so it takes a different path out: the type is
    // dropped and no variable is added to the earlier edge.
    parse(S_SELECT, "i : int[0,1]");
    builder.procEdgeEnd("A", "Missing");
    builder.procEnd();
    const edge_t& edge = document.getTemplates().front().edges.front();
    EXPECT_EQ(edge.guard.toString(), "1");
    EXPECT_EQ(edge.assign.toString(), "1");
    EXPECT_EQ(edge.prob.toString(), "1");
    EXPECT_EQ(edge.select.getSize(), 0u);
    // Guard, update and weight were each popped although they were not stored.
    EXPECT_EQ(builder.getExpressions().size(), 0u);
}

TEST_F(SystemBuilderOps, LabelsOutsideAnyTemplateStoreNothing)
{
    parse(S_DECLARATION, "int x;");
    builder.procBegin("P", true, "", "");
    builder.procState("A", false, false);
    builder.procEdgeBegin("A", "A", true, "SKIP");
    builder.procEdgeEnd("A", "A");
    builder.procEnd();
    // `procEnd` has cleared the current edge, so this guard is consumed and dropped. The finished
    // edge keeps its default.
    parse(S_GUARD, "x > 9");
    EXPECT_EQ(document.getTemplates().front().edges.front().guard.toString(), "1");
    EXPECT_EQ(builder.getExpressions().size(), 0u);
}

TEST_F(SystemBuilderOps, ChartElementsAndTheirLabels)
{
    parse(S_DECLARATION, "chan c, d; int v;");
    parse(S_XTA_PROCESS, "process T(int a, int b) { state A; init A; }");
    builder.procBegin("N", true, "", "");
    builder.procEnd();
    builder.lscTemplateNames.push_back("L");
    builder.procBegin("L", false, "universal", "");
    builder.procInstanceLine();
    // Each fragment names the line made just before it. The four cover a call with the right
    // arguments, a template without parameters, a template whose arguments are missing, and a name
    // that does not exist.
    parse(S_INSTANCELINE, "T(1, v)");
    builder.procInstanceLine();
    parse(S_INSTANCELINE, "N");
    builder.procInstanceLine();
    parse(S_INSTANCELINE, "T");
    builder.procInstanceLine();
    parse(S_INSTANCELINE, "X(1)");
    // Refers to the record inside the document, so the elements added below show up through it. No
    // further template is added while it is in use.
    const template_t& chart = document.getTemplates().back();
    ASSERT_EQ(chart.instanceLines.size(), 4u);
    // The name is rebuilt from the arguments, so the space written after the comma is gone.
    EXPECT_EQ(chart.instanceLines[0].uid.getName(), "T(1,v)");
    EXPECT_EQ(chart.instanceLines[0].mapping.size(), 2u);
    EXPECT_EQ(chart.instanceLines[1].uid.getName(), "N");
    // The report about missing arguments does not keep the line from being named, which the
    // messages below depend on. The unknown `X` leaves its line without a name.
    EXPECT_EQ(chart.instanceLines[2].uid.getName(), "T");
    EXPECT_TRUE(chart.instanceLines[3].uid.empty());
    EXPECT_EQ(messages(document.getErrors()),
              std::vector<std::string>{"$Wrong_number_of_arguments_in_instance_line_name"});
    document.clearErrors();

    builder.procMessage("N", "T", 1, false);
    parse(S_MESSAGE, "c");
    // Fails after a message that worked. The label `d` that follows must be dropped, and the first
    // message must keep `c`.
    builder.procMessage("N", "Nowhere", 2, false);
    parse(S_MESSAGE, "d");
    // Two of the three anchors are unknown. Both are reported, no condition is made, and the label
    // `v > 1` is dropped.
    builder.procCondition({"N", "Nope", "Neither"}, 3, false, true);
    parse(S_CONDITION, "v > 1");
    // Hot and in the prechart at once: it is stored as cold, with a warning. No label follows, so
    // it keeps the constant 1.
    builder.procCondition({"N", "T"}, 4, true, true);
    // The failed update comes before the good one, so its label has no update to go into. The good
    // one has no label and must show the default, not `v = 5`.
    builder.procLscUpdate("Nope", 5, false);
    parse(S_UPDATE, "v = 5");
    builder.procLscUpdate("T", 6, false);
    builder.procEnd();

    EXPECT_EQ(messages(document.getErrors()),
              (std::vector<std::string>{"$No_such_instance_line_(destination)", "$No_such_instance_line_(anchor)",
                                        "$No_such_instance_line_(anchor)", "$No_such_instance_line_(anchor)"}));
    EXPECT_EQ(messages(document.getWarnings()), std::vector<std::string>{"$In_the_prechart_all_conditions_are_cold"});
    ASSERT_EQ(chart.messages.size(), 1u);
    EXPECT_EQ(chart.messages[0].label.getKind(), SYNC);
    EXPECT_EQ(chart.messages[0].label.getSync(), 0);
    EXPECT_EQ(chart.messages[0].label[0].toString(), "c");
    ASSERT_EQ(chart.conditions.size(), 1u);
    EXPECT_FALSE(chart.conditions[0].isHot);
    EXPECT_EQ(chart.conditions[0].label.toString(), "1");
    ASSERT_EQ(chart.updates.size(), 1u);
    EXPECT_EQ(chart.updates[0].label.toString(), "1");
    EXPECT_EQ(builder.getExpressions().size(), 0u);
}

}  // namespace
