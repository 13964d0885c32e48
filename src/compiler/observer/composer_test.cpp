// The composition as a chart query uses it: a composed, checked copy of the model, the
// instrumented model edges, the names it chooses, and the loaded model left as it was.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "compiler/observer/composer_test_support.h"
#include "compiler/observer/model_copy.h"

namespace {

using namespace observer_test;
using observer::ComposedModel;
using observer::Composer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;

// Lines and messages are matched to processes by name, so a model used with this chart needs
// processes A and B and a channel c. The message sits at chart location 1.
const Chart oneMessage{.lines = {"A", "B"}, .messages = {{"A", "B", 1, "c"}}};

// The process list is worked out from the loaded model on each call, so a second query on the same
// model takes nothing over from the first.
ComposedModel compose(TIRNA::TimedAutomataSystem& loaded, const std::string& chart = "Chart")
{
    return Composer::compose(loaded, chart, observer::compiledProcesses(loaded));
}

// The lookup goes by process name, not template name: S2 made from S yields the template S. The
// reference points into the document, so the composed model must stay alive while it is used. A
// missing process throws with its name instead of handing back a null pointer.
const TIRNA::template_t& templateOf(TIRNA::TimedAutomataSystem& document, const std::string& process)
{
    for (const TIRNA::instance_t& p : document.getProcesses())
        if (p.uid.getName() == process)
            return *p.templ;
    throw std::runtime_error("no process " + process);
}

// The order is that of the document's process list. The tests compare it exactly, since the
// numbers written to src and dst follow it, with the observer last.
std::vector<std::string> processNames(TIRNA::TimedAutomataSystem& document)
{
    std::vector<std::string> names;
    for (const TIRNA::instance_t& p : document.getProcesses())
        names.push_back(p.uid.getName());
    return names;
}

// The placeholder cannot be mistaken for a declarator, so a test can also assert that a name was
// not declared, as is done for d_o below.
std::string declarationOf(TIRNA::TimedAutomataSystem& document, const std::string& name)
{
    TIRNA::symbol_t symbol;
    if (!document.getGlobals().frame.resolve(name, symbol))
        return "<undeclared>";
    return declaratorText(symbol.getType(), name);
}

// Follows one observed send through the composition. The first half keeps the model's guard,
// channel and update and clears mayFire; the second, leaving a committed location, reports on c_o
// and sets mayFire again. As the guard of an observed send requires mayFire, no second one can
// start between the halves and overwrite src.
TEST(Composition, SendingEdgeIsSplitAndReportedToTheObserver)
{
    // The three edges cover the cases of the split: with guard and update, with neither, and on a
    // channel the chart does not mention.
    const Automaton a{"A", {"a0", "a1"}, {{"a0", "a1", "c!", "v > 0", "v = 1"}, {"a1", "a0", "c!"}, {"a1", "a1", "d!"}}};
    const Automaton b{"B", {"b0"}, {{"b0", "b0", "c?"}, {"b0", "b0", "d?"}}};
    auto loaded = load(modelXml("chan c, d; int v;", {a, b}, {oneMessage}, "system A, B;"));
    ComposedModel composed = compose(*loaded);
    TIRNA::TimedAutomataSystem& document = *composed.document;

    EXPECT_THAT(locationNames(templateOf(document, "A")), ElementsAre("a0", "a1", "!o_id0", "!o_id1"));
    // The order matters here: the untouched edge, third in the model, now comes first, and the
    // halves of the split edges follow in pairs.
    EXPECT_THAT(edgeTexts(templateOf(document, "A")),
                ElementsAre("a1 -> a1 |  | d! | ",  // not observed: left as it is
                            "a0 -> o_id0 | v > 0 && mayFire | c! | v = 1, mayFire = false, src = 1",
                            "o_id0 -> a1 |  | c_o! | mayFire = true",
                            // an edge without update gets no leading empty part
                            "a1 -> o_id1 | mayFire | c! | mayFire = false, src = 1",
                            "o_id1 -> a0 |  | c_o! | mayFire = true"));
    // A receiving edge is not split. It only records its process number, and B is the second
    // process of the system line, hence dst = 2. The edge on d stays unchanged.
    EXPECT_THAT(edgeTexts(templateOf(document, "B")), ElementsAre("b0 -> b0 |  | c? | dst = 2", "b0 -> b0 |  | d? | "));
    EXPECT_THAT(processNames(document), ElementsAre("A", "B", "obsTA"));
    EXPECT_EQ(declarationOf(document, "mayFire"), "bool mayFire");
    EXPECT_EQ(declarationOf(document, "nxtCmt"), "bool nxtCmt");
    EXPECT_EQ(declarationOf(document, "src"), "int src");
    EXPECT_EQ(declarationOf(document, "c_o"), "chan c_o");
    // No chart message uses d, so it gets no observer channel.
    EXPECT_EQ(declarationOf(document, "d_o"), "<undeclared>");

    // The observer receives on the observer channel and keeps the committed flag.
    EXPECT_THAT(edgeTexts(templateOf(document, "obsTA")),
                IsSupersetOf({"lmin -> lmax | src == 1 && dst == 2 | c_o? | src = 0, dst = 0, nxtCmt = true",
                              "lmax -> lmin |  |  | nxtCmt = false"}));
    // An assertion ends the test here, because the checks that follow look into the property of
    // this very observer.
    ASSERT_EQ(composed.observerName, "obsTA");
    EXPECT_EQ(composed.property.getKind(), TIRNA::OBSERVER_LOCATION);
    // Each operand is a member of the observer process: its location of that name.
    EXPECT_EQ(composed.lmin()[0].getSymbol().getName(), "obsTA");
    // The type of the process is a record whose labels are its member names. The index held by
    // each operand therefore has to lead back to the labels lmin and lmax.
    const TIRNA::type_t observerType = composed.lmin()[0].getType();
    EXPECT_EQ(observerType.getRecordLabel(composed.lmin().getIndex()), "lmin");
    EXPECT_EQ(observerType.getRecordLabel(composed.lmax().getIndex()), "lmax");
}

// Entering lmax sets nxtCmt and leaving it clears it. Both lmax and a1 are committed, so without
// the extra conjunct the sender could move before the observer has left lmax. With a1 as source
// the guard becomes mayFire && !nxtCmt, while an uncommitted source gets mayFire alone.
TEST(Composition, SendingFromACommittedLocationWaitsForTheObserver)
{
    const Automaton a{"A", {"a0", "!a1"}, {{"a0", "a1"}, {"a1", "a0", "c!"}}};
    const Automaton b{"B", {"b0"}, {{"b0", "b0", "c?"}}};
    auto loaded = load(modelXml("chan c;", {a, b}, {oneMessage}, "system A, B;"));
    ComposedModel composed = compose(*loaded);
    EXPECT_THAT(edgeTexts(templateOf(*composed.document, "A")),
                Contains("a1 -> o_id0 | mayFire && !nxtCmt | c! | mayFire = false, src = 1"));
}

// The names the composition declares never clash with the model's.
TEST(Composition, NamesAvoidWhatTheModelDeclares)
{
    // The second location already bears the name that the first added location would get, so the
    // added one becomes o_o_id0.
    const Automaton a{"A", {"a0", "o_id0"}, {{"a0", "a0", "req!"}, {"o_id0", "a0"}}};
    const Automaton b{"B", {"b0"}, {{"b0", "b0", "req?"}}};
    const Chart chart{.lines = {"A", "B"}, .messages = {{"A", "B", 1, "req"}}};
    // Each of req_o, src and obsTA is a name the composition would otherwise take. They lead to
    // req_o0, src_o and obsTA_o, while dst, mayFire and nxtCmt are free and stay as they are.
    auto loaded = load(modelXml("chan req, req_o; int src; bool obsTA;", {a, b}, {chart}, "system A, B;"));
    ComposedModel composed = compose(*loaded);
    TIRNA::TimedAutomataSystem& document = *composed.document;
    EXPECT_THAT(locationNames(templateOf(document, "A")), Contains("!o_o_id0"));
    EXPECT_THAT(edgeTexts(templateOf(document, "A")),
                IsSupersetOf({"a0 -> o_o_id0 | mayFire | req! | mayFire = false, src_o = 1",
                              "o_o_id0 -> a0 |  | req_o0! | mayFire = true"}));
    EXPECT_EQ(declarationOf(document, "req_o0"), "chan req_o0");
    // The name actually chosen has to be read from the result; a caller that assumed obsTA would
    // hit the model's bool variable.
    EXPECT_EQ(composed.observerName, "obsTA_o");
    EXPECT_THAT(edgeTexts(templateOf(document, "obsTA_o")),
                Contains("lmin -> lmax | src_o == 1 && dst == 2 | req_o0? | src_o = 0, dst = 0, nxtCmt = true"));
}

// The chart names only c[2], yet the sender may pick any of four elements. All four sends are
// therefore reported, and the observer sorts out which one matters.
TEST(Composition, ChannelArraysAreObservedElementByElement)
{
    // The trailing values make the edge uncontrollable and name its action, so the test can tell
    // whether both survive the split.
    const Automaton a{"A", {"a0"}, {{"a0", "a0", "c[i]!", "", "", "i : int[0,3]", false, "send"}}};
    const Automaton b{"B", {"b0"}, {{"b0", "b0", "c[j]?", "", "", "j : int[0,3]"}}};
    const Chart chart{.lines = {"A", "B"}, .messages = {{"A", "B", 1, "c[2]"}}};
    auto loaded = load(modelXml("urgent chan c[4];", {a, b}, {chart}, "system A, B;"));
    ComposedModel composed = compose(*loaded);
    TIRNA::TimedAutomataSystem& document = *composed.document;

    // The observer channel takes over the array size but not the urgent prefix.
    EXPECT_EQ(declarationOf(document, "c_o"), "chan c_o[4]");
    const TIRNA::template_t& sender = templateOf(document, "A");
    // The element sent on is kept for the report, whatever the update does; the select
    // variable, the controllable flag and the action stay on the edge.
    EXPECT_THAT(edgeTexts(sender), ElementsAre("a0 -> o_id0 | mayFire | c[i]! | obsIdx = i, mayFire = false, src = 1",
                                               "o_id0 -> a0 |  | c_o[obsIdx]! | mayFire = true, obsIdx = 0"));
    // The size is asserted first because the next line reads element 0. The variable i exists only
    // on this first half, which is why the second half needs obsIdx to name the element.
    ASSERT_EQ(sender.edges[0].select.getSize(), 1u);
    EXPECT_EQ(sender.edges[0].select[0].getName(), "i");
    EXPECT_FALSE(sender.edges[0].control);
    EXPECT_EQ(sender.edges[0].actname, "send");
    // The second half is an added step, so it carries the default action name and not a second
    // "send".
    EXPECT_EQ(sender.edges[1].actname, "SKIP");
    // The receiver stores no index: the sender's report already names the element.
    EXPECT_THAT(edgeTexts(templateOf(document, "B")), ElementsAre("b0 -> b0 |  | c[j]? | dst = 2"));

    // Every element is let pass unless the chart pairs its sender and receiver.
    EXPECT_THAT(edgeTexts(templateOf(document, "obsTA")),
                IsSupersetOf({"lmin -> lmin |  | c_o[0]? | src = 0, dst = 0", "lmin -> lmin |  | c_o[1]? | src = 0, dst = 0",
                              "lmin -> lmin | !(src == 1 && dst == 2) | c_o[2]? | src = 0, dst = 0",
                              "lmin -> lmin |  | c_o[3]? | src = 0, dst = 0",
                              "lmin -> lmax | src == 1 && dst == 2 | c_o[2]? | src = 0, dst = 0, nxtCmt = true"}));
}

// Inside S the channel is known only as out, and what it stands for depends on the process. S1 is
// bound to req and S2 to other, so a report on req_o is right for S1 alone, and the two cannot
// share a split template.
TEST(Composition, ReferenceParametersReportTheChannelTheyAreBoundTo)
{
    const Automaton s{"S", {"s0"}, {{"s0", "s0", "out!"}}, "chan &out"};
    const Automaton r{"R", {"r0"}, {{"r0", "r0", "req?"}}};
    const Chart chart{.lines = {"S1", "R"}, .messages = {{"S1", "R", 1, "req"}}};
    auto loaded = load(modelXml("chan req, other;", {s, r}, {chart}, "S1 = S(req); S2 = S(other);\nsystem S1, S2, R;"));
    ComposedModel composed = compose(*loaded);
    TIRNA::TimedAutomataSystem& document = *composed.document;
    // S1 gets a template of its own; S2 keeps S and sends on a channel the chart does not use.
    EXPECT_EQ(templateOf(document, "S1").uid.getName(), "S1Template");
    EXPECT_EQ(templateOf(document, "S2").uid.getName(), "S");
    EXPECT_THAT(edgeTexts(templateOf(document, "S1")), ElementsAre("s0 -> o_id0 | mayFire | out! | mayFire = false, src = 1",
                                                                  "o_id0 -> s0 |  | req_o! | mayFire = true"));
    // S2 is bound to other, so its edge is neither split nor guarded although its text is the same
    // as in S1.
    EXPECT_THAT(edgeTexts(templateOf(document, "S2")), ElementsAre("s0 -> s0 |  | out! | "));

    // An evaluation that fails in its own way (as the compiler's does) means "not a constant" too.
    const auto foreign = [](const TIRNA::expression_t& e) {
        // Wraps the normal evaluation and swaps the exception type, leaving successful results
        // alone. The composition has to treat the foreign exception like NotConstant and not let
        // it end the query.
        try {
            return observer::evaluateConstant(e);
        } catch (const observer::NotConstant&) {
            throw std::domain_error("cannot evaluate");
        }
    };
    // The local helper cannot be used here, since the evaluation has to be passed both to the
    // process list and to the composer.
    ComposedModel again = Composer::compose(*loaded, "Chart", observer::compiledProcesses(*loaded, foreign), foreign);
    EXPECT_EQ(edgeTexts(templateOf(*again.document, "S1")), edgeTexts(templateOf(document, "S1")));
}

// The free parameters of P span 2 values of a and 3 of b, so P stands for 6 processes. Each
// becomes a process with a name and number of its own, which lets the chart line P(1,2) be tied to
// exactly one sender.
TEST(Composition, ProcessSetMembersBecomePlainProcesses)
{
    const Automaton p{"P", {"p0"}, {{"p0", "p0", "c[a]!"}}, "const int[0,1] a, const int[0,2] b"};
    const Automaton q{"Q", {"q0"}, {{"q0", "q0", "c[k]?", "", "", "k : int[0,1]"}}};
    const Chart chart{.lines = {"P(1,2)", "Q"}, .messages = {{"P(1,2)", "Q", 1, "c[1]"}}};
    // Q < P places P above Q, so each member split off from P has to inherit priority 1.
    auto loaded = load(modelXml("chan c[2];", {p, q}, {chart}, "system Q < P;"));
    ComposedModel composed = compose(*loaded);
    TIRNA::TimedAutomataSystem& document = *composed.document;
    // Members are ordered with the last parameter running fastest. Q is process 1 and P0_0 process
    // 2, so P1_2 is 2 + 1*3 + 2 = 7.
    EXPECT_THAT(processNames(document), ElementsAre("Q", "P0_0", "P0_1", "P0_2", "P1_0", "P1_1", "P1_2", "obsTA"));
    EXPECT_EQ(document.getProcPriority("P1_2"), 1);
    EXPECT_EQ(document.getProcPriority("Q"), 0);

    // The chart line written as P(1,2) has to follow the renaming, or it would name a process that
    // no longer exists.
    const TIRNA::template_t& chartTemplate = *findTemplate(document, "Chart");
    EXPECT_EQ(chartTemplate.instanceLines[0].uid.getName(), "P1_2");
    // P1_2 is process 7, bound to a = 1 and b = 2; its edge sends on c[1].
    EXPECT_THAT(edgeTexts(templateOf(document, "obsTA")),
                Contains("lmin -> lmax | src == 7 && dst == 1 | c_o[1]? | src = 0, dst = 0, nxtCmt = true"));
    EXPECT_THAT(edgeTexts(templateOf(document, "P1_2")), Contains("p0 -> o_id0 | mayFire | c[a]! | mayFire = false, src = 7"));
    // With a bound to 1 the index is a constant for this process, so the report names c_o[1]
    // directly and needs no obsIdx.
    EXPECT_THAT(edgeTexts(templateOf(document, "P1_2")), Contains("o_id0 -> p0 |  | c_o[1]! | mayFire = true"));
    // The loop would check nothing if P1_2 were absent, but templateOf has already thrown in that
    // case.
    for (const TIRNA::instance_t& process : document.getProcesses()) {
        if (process.uid.getName() != "P1_2")
            continue;
        std::vector<std::string> mapping;
        for (const auto& [parameter, argument] : process.mapping)
            mapping.push_back(parameter.getName() + "=" + argument.toString());
        // Sorting makes the check independent of the order in which the mapping yields its
        // parameters.
        std::sort(mapping.begin(), mapping.end());
        EXPECT_THAT(mapping, ElementsAre("a=1", "b=2"));
    }
}

// The composed model is a model like any other: it writes out and reads back as itself,
// templates that share the variables of another included.
TEST(Composition, TheComposedModelReadsBackAsItself)
{
    // The pieces are chosen to strain the writer: a committed source, a local clock, a comparison
    // sign that needs escaping, and indices that depend on either parameter.
    const Automaton p{"P", {"p0", "!p1"}, {{"p0", "p1", "c[a]!", "x > 1", "x = 0"}, {"p1", "p0", "c[b % 2]!"}},
                      "const int[0,1] a, const int[0,2] b", "clock x;"};
    const Automaton q{"Q", {"q0"}, {{"q0", "q0", "c[k]?", "", "", "k : int[0,1]"}}};
    // Messages run in both directions, one at location 1 and one at 3, with a prechart ending at 2
    // and a hot condition made of two alternatives, so the observer gets more than the plain lmin
    // and lmax.
    const Chart chart{.lines = {"P(1,2)", "Q"},
                      .messages = {{"P(1,2)", "Q", 1, "c[1]"}, {"Q", "P(1,2)", 3, "c[0]"}},
                      .conditions = {{{"Q"}, 2, "v < 3 || v > 5", true}},
                      .prechart = 2};
    auto loaded = load(modelXml("chan c[2]; int v;", {p, q}, {chart}, "system Q, P;"));
    ComposedModel composed = compose(*loaded);
    const std::string text = observer::modelDocumentXml(*composed.document);
    EXPECT_THAT(text, HasSubstr("<template><name>P0_0Template</name><parameter>const int[0,1] a, const int[0,2] b"
                                "</parameter><declaration>clock x;\n</declaration>"));
    auto copy = observer::copyModel(*composed.document);
    // The streamed part, including the access to the first error, is evaluated only when the
    // assertion fails, so an empty error list is never read.
    ASSERT_FALSE(copy->hasErrors()) << copy->getErrors().front().message << "\n" << text;
    // Comparing text with text covers the whole document at once; a part lost or reordered in
    // reading shows up as a difference.
    EXPECT_EQ(observer::modelDocumentXml(*copy), text);
}

// A query that fails leaves nothing behind either: the loaded model is only ever read.
TEST(Composition, TheLoadedModelPrintsExactlyAsBeforeTheQuery)
{
    const Automaton a{"A", {"a0"}, {{"a0", "a0", "c!"}}};
    const Automaton b{"B", {"b0"}, {{"b0", "b0", "c?"}}};
    auto loaded = load(modelXml("chan c;", {a, b}, {oneMessage}, "system A, B;"));
    const std::string before = observer::modelDocumentXml(*loaded);
    // The template count is kept beside the printed text, so a template added to the loaded model
    // is noticed even if the text did not show it.
    const size_t templates = loaded->getTemplates().size();

    ComposedModel first = compose(*loaded);
    EXPECT_EQ(observer::modelDocumentXml(*loaded), before);
    // A second query composes one observer again, not a second one beside the first.
    ComposedModel second = compose(*loaded);
    EXPECT_THAT(processNames(*second.document), ElementsAre("A", "B", "obsTA"));
    EXPECT_EQ(observer::modelDocumentXml(*loaded), before);
    EXPECT_EQ(loaded->getTemplates().size(), templates);
    // These two are set on a document while an observer is built or translated, so they must still
    // have their initial values in the loaded model.
    EXPECT_TRUE(loaded->observerName.empty());
    EXPECT_FALSE(loaded->getTranslationState());
}

// One query that has to be refused, with the exact message expected. The last two fields have
// defaults, so a case states them only when its chart departs from one message and no prechart.
struct RefusedCase
{
    const char* name;
    // The name asked for in the query; the chart in the model is called "Chart" in each case.
    const char* chart;
    std::vector<std::string> lines;
    const char* message;
    int prechart = -1;
    // When false the chart has lines but no element at all.
    bool hasMessage = true;

    // GoogleTest finds this function through the argument type and prints the case name as the
    // parameter value instead of the raw bytes of the struct.
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedQuery : public ::testing::TestWithParam<RefusedCase>
{};

// The model is the same for each case; only the chart and the name asked for vary. The text is
// compared after the exception has been handled, which shows that a query stopped midway changed
// nothing.
TEST_P(RefusedQuery, FailsWithItsMessageAndLeavesTheModel)
{
    const Automaton a{"A", {"a0"}, {{"a0", "a0", "c!"}}};
    const Automaton b{"B", {"b0"}, {{"b0", "b0", "c?"}}};
    const RefusedCase& c = GetParam();
    Chart chart{.lines = c.lines, .prechart = c.prechart};
    // Both ends are taken from the first two lines, so a case that has a message must list at
    // least two lines.
    if (c.hasMessage)
        chart.messages.push_back({c.lines[0], c.lines[1], 1, "c"});
    auto loaded = load(modelXml("chan c; int v;", {a, b}, {chart}, "system A, B;"));
    const std::string before = observer::modelDocumentXml(*loaded);
    try {
        compose(*loaded, c.chart);
        // Reached only when the query succeeds. It records a failure without throwing, so the
        // comparison at the end still runs.
        ADD_FAILURE() << "composed";
    } catch (const std::runtime_error& error) {
        // Compares the characters, not the pointers, and demands the full message.
        EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_EQ(observer::modelDocumentXml(*loaded), before);
}

// In OnlyAPrechart the prechart ends at 5 and the single message lies at 1, so nothing is left for
// the main chart; NoElement reaches the same message with an empty chart. NotAChart uses the
// declared variable v, a name that resolves but to something other than a chart.
INSTANTIATE_TEST_SUITE_P(
    Queries, RefusedQuery,
    ::testing::Values(RefusedCase{"MissingProcess", "Chart", {"A", "Z"}, "$No_such_TA_process: Z"},
                      RefusedCase{"UndeclaredChart", "Nothing", {"A", "B"}, "$No_such_scenario: Nothing"},
                      RefusedCase{"NotAChart", "v", {"A", "B"}, "$Not_a_LSC_template: v"},
                      RefusedCase{"OnlyAPrechart", "Chart", {"A", "B"}, "Chart without main chart: Chart", 5},
                      RefusedCase{"NoElement", "Chart", {"A", "B"}, "Chart without main chart: Chart", -1, false}));

}  // namespace
