// The type checker over whole loaded models: dynamic templates, instantiations, processes,
// channel priorities, progress measures, gantt charts and the before and after updates.

#include <gtest/gtest.h>

#include "tirna/loading/loaders.h"
#include "tirna/typechecker/typechecker_test_support.h"

namespace TIRNA {
namespace {

using testing_support::messages;
using Messages = std::vector<std::string>;

// Writes small models as XML in memory, loads them with the type checker on and compares the
// complete list of error messages, in order, with the expected one. Edge and Template hold the
// pieces of a model as plain text; modelXml joins them with the global declarations and the system
// line, and load parses the result and hands back the messages. An empty expected list therefore
// means that the model is accepted. Tests that also look at warnings pass their own document to
// load, since the shorter overload drops its document on return. Exponential rates and the textual
// model format have no place in modelXml, so those tests build their own text.
struct Edge
{
    std::string guard;
    std::string sync;
    std::string update;
};

// The name goes into the XML unescaped and is also the stem of the location id, so two templates
// of one model need different names.
struct Template
{
    std::string name;
    std::string parameters;
    std::vector<Edge> edges;
};

// Model text is full of less-than signs and ampersands, as in "x < 2.5" or "int &r", which would
// break the XML if written raw. Working one character at a time keeps the ampersands of the
// inserted entities from being escaped again.
std::string escape(const std::string& text)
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

std::string label(const char* kind, const std::string& text)
{
    // An empty text gives no label element at all, so a test can leave out a guard,
    // synchronisation or update by passing an empty string.
    return text.empty() ? "" : "<label kind=\"" + std::string(kind) + "\">" + escape(text) + "</label>";
}

std::string modelXml(const std::string& globals, const std::vector<Template>& templates, const std::string& system)
{
    std::string xml = "<nta><declaration>" + escape(globals) + "</declaration>";
    for (const Template& t : templates) {
        xml += "<template><name>" + t.name + "</name>";
        if (!t.parameters.empty())
            xml += "<parameter>" + escape(t.parameters) + "</parameter>";
        // Each template gets one location A, which is also the initial one. Its id is the template
        // name plus 0, so Job has Job0.
        xml += "<location id=\"" + t.name + "0\"><name>A</name></location><init ref=\"" + t.name + "0\"/>";
        // Every edge is a loop on that single location; the tests look only at the labels, so no
        // other targets are needed.
        for (const Edge& e : t.edges)
            xml += "<transition><source ref=\"" + t.name + "0\"/><target ref=\"" + t.name + "0\"/>" +
                   label("guard", e.guard) + label("synchronisation", e.sync) + label("assignment", e.update) +
                   "</transition>";
        xml += "</template>";
    }
    // The system text may hold more than the system line: instantiations before it, and progress
    // or gantt blocks after it.
    return xml + "<system>" + escape(system) + "</system></nta>";
}

Messages load(TimedAutomataSystem& document, const std::string& globals, const std::vector<Template>& templates,
              const std::string& system)
{
    // Type errors are recorded in the document and do not change the loader's result, so 0 is
    // expected even for faulty models. The check is non-fatal, so the messages are still returned
    // and compared.
    EXPECT_EQ(loadXMLBuffer(modelXml(globals, templates, system).c_str(), &document, true, {}), 0);
    return messages(document.getErrors());
}

Messages load(const std::string& globals, const std::vector<Template>& templates, const std::string& system)
{
    TimedAutomataSystem document;
    return load(document, globals, templates, system);
}

TEST(DynamicTemplates, SpawnExitAndNumOf)
{
    const std::string globals = "dynamic Job(int a); int n;";
    // The braces of an edge are guard, synchronisation and update, in that order; here just the
    // update is filled.
    const Template job{"Job", "int a", {{"", "", "exit()"}}};
    EXPECT_EQ(load(globals, {job, {"Main", "", {{"", "", "spawn Job(1)"}}}}, "system Main;"),
              Messages{});
    // Job takes one parameter, so the second argument is one too many.
    EXPECT_EQ(load(globals, {job, {"Main", "", {{"", "", "spawn Job(1, 2)"}}}}, "system Main;"),
              Messages{"Wrong number of arguments"});
    // The same exit() that Job may use is refused in Main, because Main is not named in a dynamic
    // declaration.
    EXPECT_EQ(load(globals, {job, {"Main", "", {{"", "", "exit()"}}}}, "system Main;"),
              Messages{"Exit can only be used in templates declared as dynamic"});
}

TEST(DynamicTemplates, NotAllowedInFunctionsOrInitialisers)
{
    // The spawn sits in a function body. Job is declared and defined, so the place of the
    // construct is the only thing to complain about.
    EXPECT_EQ(load("dynamic Job(); void f() { spawn Job(); }", {{"Job", "", {}}, {"Main", "", {}}}, "system Main;"),
              Messages{"Dynamic constructs are only allowed on edges!"});
}

TEST(Instances, ArgumentsMustBeFixedWhenTheModelIsCompiled)
{
    const std::string globals = "int x; int a[3]; int i; const int K = 1;";
    const Template byReference{"Q", "int &r", {}};
    const Template byValue{"V", "int v", {}};
    // A reference must name one fixed variable: x, a[2], and a[K], where the constant K makes it
    // a[1].
    EXPECT_EQ(load(globals, {byReference}, "Q1 = Q(x); Q2 = Q(a[2]); Q3 = Q(a[K]); system Q1, Q2, Q3;"), Messages{});
    // With the variable i as index, the element meant by a[i] is not known when the model is
    // compiled.
    EXPECT_EQ(load(globals, {byReference}, "Q1 = Q(a[i]); system Q1;"), Messages{"$Incompatible_argument"});
    // A value parameter needs a value known at compile time, which the variable i does not have,
    // while K + 1 in the next check is the constant 2.
    EXPECT_EQ(load(globals, {byValue}, "V1 = V(i); system V1;"), Messages{"$Incompatible_argument"});
    EXPECT_EQ(load(globals, {byValue}, "V1 = V(K + 1); system V1;"), Messages{});
    // i++ is not computable at compile time either, but the side effect is tested first and ends
    // the check of that argument, so a single message is expected.
    EXPECT_EQ(load(globals, {byValue}, "V1 = V(i++); system V1;"), Messages{"$Argument_must_be_side-effect_free"});
}

TEST(Processes, FreeParametersMustBeBounded)
{
    // R stands on the system line without arguments, which leaves p free. A bool is neither a
    // scalar nor a bounded integer in this check.
    EXPECT_EQ(load("", {{"R", "bool p", {}}}, "system R;"),
              Messages{"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar"});
    EXPECT_EQ(load("", {{"R", "int[0,3] p", {}}}, "system R;"), Messages{});
    // An int written without bounds holds its default range, but is no bounded integer here.
    for (const char* parameter : {"int p", "const int p", "meta int p"})
        EXPECT_EQ(load("typedef int I;", {{"R", parameter, {}}}, "system R;"),
                  Messages{"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar"})
            << parameter;
    // A typedef name for plain int adds no bounds, so it is refused like int itself.
    EXPECT_EQ(load("typedef int I;", {{"R", "I p", {}}}, "system R;"),
              Messages{"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar"});
}

TEST(FunctionBodies, IterationNeedsABoundedType)
{
    const auto check = [](const std::string& type) {
        return load("typedef int I; void f() { for (i : " + type + ") { } }", {{"P", "", {}}}, "system P;");
    };
    EXPECT_EQ(check("int[0,3]"), Messages{});
    EXPECT_EQ(check("int"), Messages{"$Range_expected"});
    EXPECT_EQ(check("I"), Messages{"$Range_expected"});
    // A bool fails an earlier condition than int does: it is not an integer type at all, hence the
    // different message.
    EXPECT_EQ(check("bool"), Messages{"$Scalar_set_or_integer_expected"});
}

TEST(Processes, TypesNamedByACapitalLetterWorkInALoadedModel)
{
    const std::string globals = "typedef struct { int a; int b; } R; R r; typedef int[0,2] E;";
    // Passes the record r by reference and 1 for a parameter of range 0 to 2; the update then
    // writes to the record both directly and through the reference.
    EXPECT_EQ(load(globals, {{"P", "R &q, E e", {{"", "", "r.a = e, q.b = 1"}}}}, "P1 = P(r, 1); system P1;"),
              Messages{});
    // Here e stays free, which is allowed because E is int[0,2] and so has bounds.
    EXPECT_EQ(load(globals, {{"Q", "E e", {{"r.b < e", "", ""}}}}, "system Q;"), Messages{});
}

TEST(ChannelPriorities, ChannelsWithFixedIndices)
{
    const std::string globals = "chan c[2], d; int i; const int K = 1;";
    // K is a constant, so c[K] names the fixed channel c[1]; in the next check the variable i
    // leaves the channel open.
    EXPECT_EQ(load(globals + "chan priority c[K] < d;", {{"P", "", {}}}, "system P;"), Messages{});
    EXPECT_EQ(load(globals + "chan priority c[i] < d;", {{"P", "", {}}}, "system P;"),
              Messages{"$Must_be_computable_at_compile_time"});
    // The head c[0] is fine; the message comes from the integer i in the tail, which shows that
    // both parts are checked.
    EXPECT_EQ(load(globals + "chan priority c[0] < i;", {{"P", "", {}}}, "system P;"), Messages{"$Channel_expected"});
}

// The default entry may stand anywhere in a priority list: at the head, after a comma or
// after a less-than sign. It names no channel and is not checked as one.
TEST(ChannelPriorities, DefaultStandsAnywhereInTheList)
{
    const std::string globals = "chan a, b, c;";
    const char* const lists[] = {
        "chan priority default < a, b;",
        "chan priority a, b < default;",
        "chan priority a, default < b;",
        "chan priority a < default, b < c;",
    };
    for (const char* list : lists) {
        // Adds the list to any failure message, since all lists run through the same lines.
        SCOPED_TRACE(list);
        EXPECT_EQ(load(globals + list, {{"P", "", {}}}, "system P;"), Messages{});
        TimedAutomataSystem document;
        // The same list again in the textual format, because that input goes through a different
        // loader. A process with one initial state completes the model.
        const std::string text = globals + list + " process P() { state A; init A; } system P;";
        // This loader reports success as true, unlike the XML loader, which returns 0.
        EXPECT_TRUE(loadXTAString(text.c_str(), &document, true));
        EXPECT_EQ(messages(document.getErrors()), Messages{});
    }
    // A channel next to the default entry is still checked.
    EXPECT_EQ(load(globals + "int i; chan priority a < default, i;", {{"P", "", {}}}, "system P;"),
              Messages{"$Channel_expected"});
}

TEST(Edges, UpdatesAndGuardsOfLoadedModels)
{
    const std::string globals = "int i; double d; clock x; bool b;";
    // The comparison itself has a type fit for a guard, so the side effect is what gets reported.
    EXPECT_EQ(load(globals, {{"P", "", {{"i++ > 0", "", ""}}}}, "system P;"), Messages{"$Guard_must_be_side-effect_free"});
    // The fractional clock bound is accepted; the one message comes from assigning 3.5 to a bool.
    EXPECT_EQ(load(globals, {{"P", "", {{"x < 2.5", "", "b = 3.5"}}}}, "system P;"), Messages{"$Incompatible_types"});

    TimedAutomataSystem document;
    // An update without effect is no error, just a warning, so the document is kept here to read
    // its warnings.
    EXPECT_EQ(load(document, globals, {{"P", "", {{"", "", "i + 1"}}}}, "system P;"), Messages{});
    EXPECT_EQ(messages(document.getWarnings()), Messages{"$Expression_does_not_have_any_effect"});
}

TEST(ProgressAndGantt, MeasuresAndEntries)
{
    const std::string globals = "clock x; int i; double d;";
    // The integer i is a valid measure and the clock x is not, so two measures give one message.
    EXPECT_EQ(load(globals, {{"P", "", {}}}, "system P; progress { i; x; }"),
              Messages{"$Progress_measure_must_evaluate_to_a_value"});
    // The part before the colon is the guard, and a double cannot serve as one.
    EXPECT_EQ(load(globals, {{"P", "", {}}}, "system P; progress { d : i; }"),
              Messages{"$Progress_guard_must_evaluate_to_a_boolean"});
    // An entry pairs a condition with a value. The condition may compare a clock, as x > 1 does;
    // the two checks below show that the value must be an integer and the condition a boolean.
    EXPECT_EQ(load(globals, {{"P", "", {}}}, "system P; gantt { G: x > 1 -> 2, i > 0 -> i; }"), Messages{});
    EXPECT_EQ(load(globals, {{"P", "", {}}}, "system P; gantt { G: i > 0 -> d; }"), Messages{"$Integer_expected"});
    EXPECT_EQ(load(globals, {{"P", "", {}}}, "system P; gantt { G: d -> 1; }"), Messages{"$Boolean_expected"});
}

TEST(Locations, ExponentialRates)
{
    const auto rateErrors = [](const std::string& rate) {
        // The rate is inserted without escaping, so the texts tried here must not contain markup
        // characters.
        const std::string xml = "<nta><declaration>clock x; const double R = 0.5; int[1,3] k;</declaration>"
                                "<template><name>P</name><location id=\"a\"><label kind=\"exponentialrate\">" +
                                rate + "</label></location><init ref=\"a\"/></template><system>system P;</system></nta>";
        TimedAutomataSystem document;
        EXPECT_EQ(loadXMLBuffer(xml.c_str(), &document, true, {}), 0);
        return messages(document.getErrors());
    };
    // Covers an integer, a fraction, a double literal, a double constant and an integer variable;
    // the rate need not be constant.
    for (const char* accepted : {"2", "1:2", "0.5", "R", "k"})
        EXPECT_EQ(rateErrors(accepted), Messages{}) << accepted;
    EXPECT_EQ(rateErrors("x"), Messages{"$Number_expected"});
}

// One fault is planted in each of three places, and the order of the expected messages is the
// order of checking: the before-update, the global initialiser m = i, then the guard.
TEST(UpdateExpressions, CheckedBeforeTheTemplates)
{
    // The before-update expression is declared last but checked first, when the checker is made.
    EXPECT_EQ(load("int i; bool b; int m = i; before_update { b = 3.5 }", {{"P", "", {{"i++ > 0", "", ""}}}},
                   "system P;"),
              (Messages{"$Incompatible_types", "$Must_be_computable_at_compile_time", "$Guard_must_be_side-effect_free"}));
}

}  // namespace
}  // namespace TIRNA
