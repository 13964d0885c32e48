// The type checker over document elements: declarations and initialisers, locations,
// edges, instances, function bodies and properties.

#include <gtest/gtest.h>

#include "tirna/loading/loaders.h"
#include "tirna/typechecker/typechecker.h"
#include "tirna/typechecker/typechecker_test_support.h"

namespace TIRNA {
namespace {

using testing_support::declare;
using testing_support::messages;
using testing_support::parseExpression;
using testing_support::parseQueries;
using Messages = std::vector<std::string>;

// The builder parses the text as the given part and leaves the finished expression on top of its
// stack, which becomes the result. The outcome of parseXTA is dropped here, so a caller that needs
// a clean parse has to look at the document's errors, as TemplateModel::check does.
expression_t parsePart(TimedAutomataSystem& document, const std::string& text, xta_part_t part)
{
    testing_support::GlobalsBuilder builder(document);
    parseXTA(text.c_str(), &builder, true, part, "/label");
    return builder.top();
}

// The index found is used without a check, so the name must be that of a declared global.
symbol_t global(TimedAutomataSystem& document, const std::string& name)
{
    const frame_t& frame = document.getGlobals().frame;
    return frame[frame.getIndexOf(name)];
}

// ---- declarations --------------------------------------------------------------------------

// A text (declarations or a query) and the errors its check reports, in order.
struct TextCase
{
    const char* text;
    // Compared as a whole list, so a missing, extra or reordered message fails the row. An empty
    // list means the text must be accepted.
    Messages errors;
};

// The plain TESTs with the same suite name do not use this fixture. Parameterised tests are
// registered under the prefix given at instantiation (Table/DeclarationChecks), so the two groups
// stay separate suites, but their test names must still differ because both generate a class from
// suite and test name.
class DeclarationChecks : public ::testing::TestWithParam<TextCase>
{};

TEST_P(DeclarationChecks, ReportsInOrder)
{
    const TextCase& c = GetParam();
    TimedAutomataSystem document;
    declare(document, c.text);
    // A syntax error would land in the same list as the checker's messages. Stopping here ensures
    // that what is compared below comes from the visit alone. The streamed front() is evaluated
    // only when the assertion fails, so it is not reached with an empty list.
    ASSERT_FALSE(document.hasErrors()) << c.text << ": " << document.getErrors().front().message;
    TypeChecker checker(document);
    document.accept(checker);
    EXPECT_EQ(messages(document.getErrors()), c.errors) << c.text;
}

// Some rows depend on how positions are counted. In { b: 1, 2 } the name moves the place to b, the
// last field, so the unnamed 2 has no field left, and a never gets a value: two messages. A bound
// of int[0,dd] is checked twice over, for being an integer and for being computable, so a plain
// double gives two messages and a const double one. A variable does not become computable by
// having a constant initialiser: int n = 1; int m = n is refused, while N = M + 1 with const M = 2
// is accepted.
const TextCase declarationCases[] = {
    {"urgent int u;", {"$Prefix_urgent_only_allowed_for_locations_and_channels"}},
    {"broadcast int b;", {"$Prefix_broadcast_only_allowed_for_channels"}},
    {"struct { int a; bool b[2]; int[0,3] c; } r;", {}},
    {"int v[2] = 3;", {"$Invalid_initialiser"}},
    {"struct { int a; } r = 1;", {"$Invalid_initialiser"}},
    // An initialiser must match a clock or double exactly: only a double initialises a clock,
    // and an integer initialises neither.
    {"clock x = 1.5; double d = 2.5;", {}},
    {"clock x = 1;", {"$Invalid_initialiser"}},
    {"double d = 2;", {"$Invalid_initialiser"}},
    {"int a[2] = { 1, 2.5 };", {"$Invalid_initialiser"}},
    {"struct { int a; int b; } r = { b: 1, 2 };", {"$Too_many_elements_in_initialiser", "$Incomplete_initialiser"}},
    {"struct { int a; int b; } r = { a: 1, a: 2, b: 3 };", {"$Multiple_initialisers_for_field"}},
    {"struct { int a; int b; } r = { c: 1 };", {"$Unknown_field", "$Incomplete_initialiser"}},
    {"struct { int a; int b; } r = { b: 2, a: 1 };", {}},
    {"struct { int a; int b[2]; } r = { 1, { 2, 3 } };", {}},
    {"int a[2] = { 1, b: 2 };", {"$Field_name_not_allowed_in_array_initialiser"}},
    {"int a[3] = { 1, 2 };", {}},
    {"int n; int[0,n] k;", {"$Must_be_computable_at_compile_time"}},
    {"const int M = 2; const int N = M + 1; int[0,N] k;", {}},
    {"int n = 1; int m = n;", {"$Must_be_computable_at_compile_time"}},
    {"const int N = 3; int f() { return N; } int m = f();", {}},
    {"int m = random(4);", {"$Must_be_computable_at_compile_time"}},
    {"int m = 2 + random(4);", {"$Must_be_computable_at_compile_time"}},
    {"int f() { return fint(random(3)); } int g() { return f() + 1; } int m = g();", {"$Must_be_computable_at_compile_time"}},
    {"int f() { return 1; } int m = f() + f();", {}},
    {"hybrid clock h[2];", {}},
    {"double dd; int[0,dd] k;", {"$Integer_expected", "$Must_be_computable_at_compile_time"}},
    {"const double D = 1.5; int[0,D] k;", {"$Integer_expected"}},
    {"const double D = 1.5; clock x = D; clock y[2] = { 1.5, D };", {}},
    {"clock x = true;", {"$Invalid_initialiser"}},
    {"clock x[2] = { 1, 2 };", {"$Invalid_initialiser", "$Invalid_initialiser"}},
    {"double d = 2.5 + 1; double e = true;", {"$Invalid_initialiser"}},
    {"double ds[2] = { 1.0, 2 };", {"$Invalid_initialiser"}},
    {"bool b = 1; int i = true; int[0,3] k = 5;", {}},
    {"int i = 2.5;", {"$Invalid_initialiser"}},
    {"int a[2] = { { 1, 2 }, 3 };", {"$Invalid_initialiser"}},
    {"struct { int a; } r = { 1, 2 };", {"$Too_many_elements_in_initialiser"}},
    {"struct { int a[2]; struct { bool b; int[0,2] c; } s; } r;", {}},
    {"meta int m; const string t = \"a\";", {}},
    {"int v = 1, w = v;", {"$Must_be_computable_at_compile_time"}},
};

// A row's test is named after its index in the table (Table/DeclarationChecks.ReportsInOrder/0 and
// so on), so inserting a row in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, DeclarationChecks, ::testing::ValuesIn(declarationCases));

TEST(DeclarationChecks, DeclaredTypesReportAtTheType)
{
    // Types as a builder might make them, including forms the grammar never writes.
    const type_t clock = type_t::createPrimitive(CLOCK);
    // These base types are shared by the rows below. Each createPrefix, createArray or createRange
    // call there wraps one of them in a new type, so a row gives its wrapper the position and
    // leaves the base as it is.
    const type_t integer = type_t::createPrimitive(INT);
    const type_t dbl = type_t::createPrimitive(DOUBLE);
    // Serves both as a bounded integer field and as the index type of the hybrid clock array,
    // where it stands for the four indices 0 to 3.
    const type_t range = type_t::createRange(integer, expression_t::createConstant(0), expression_t::createConstant(3));
    const type_t record = type_t::createRecord({dbl, clock, range}, {"d", "c", "r"});
    // An arbitrary span that differs from a default position, so finding it in an error shows that
    // it was taken from the type.
    const position_t at{7, 9};
    const struct
    {
        // Printed on failure, since a type built by hand has no source text to show.
        const char* what;
        type_t type;
        Messages errors;
    } cases[] = {
        {"const clock", clock.createPrefix(CONSTANT, at),
         {"$Prefix_const_not_allowed_for_clocks", "$This_type_cannot_be_declared_const_or_meta"}},
        {"meta clock", clock.createPrefix(META, at),
         {"$Prefix_meta_not_allowed_for_clocks", "$This_type_cannot_be_declared_const_or_meta"}},
        {"const int", integer.createPrefix(CONSTANT, at), {}},
        {"hybrid int", integer.createPrefix(HYBRID, at), {"$Prefix_hybrid_only_allowed_for_clocks"}},
        {"hybrid clock[2]", type_t::createArray(clock, range).createPrefix(HYBRID, at), {}},
        {"urgent int", integer.createPrefix(URGENT, at), {"$Prefix_urgent_only_allowed_for_locations_and_channels"}},
        {"committed chan", type_t::createPrimitive(CHANNEL).createPrefix(COMMITTED, at),
         {"$Prefix_committed_only_allowed_for_locations"}},
        {"broadcast int", integer.createPrefix(BROADCAST, at), {"$Prefix_broadcast_only_allowed_for_channels"}},
        {"struct { double; clock; int[0,3] }", record,
         {"$This_type_cannot_be_declared_inside_a_struct", "$This_type_cannot_be_declared_const_or_meta"}},
        {"int[double]", type_t::createArray(integer, dbl, at), {"$Invalid_array_size"}},
        {"double range", type_t::createRange(dbl, expression_t::createConstant(0), expression_t::createConstant(1), at),
         {"$Range_over_this_type_not_allowed"}},
        {"range to 2.5", type_t::createRange(integer, expression_t::createConstant(0), expression_t::createDouble(2.5)),
         {"$Integer_expected"}},
        {"reference to a function", type_t::createFunction(integer, {}, {}).createPrefix(REF, at),
         {"$Reference_to_this_type_not_allowed"}},
        {"reference to a clock", clock.createPrefix(REF, at), {}},
    };
    // A new document per row keeps the errors of one type out of the next comparison. The type is
    // handed straight to validateDeclaredType, so no declaration has to be made that could bring
    // errors of its own.
    for (const auto& c : cases) {
        TimedAutomataSystem document;
        TypeChecker checker(document);
        checker.validateDeclaredType(c.type);
        EXPECT_EQ(messages(document.getErrors()), c.errors) << c.what;
        // The record and the range to 2.5 are built without a position, so there is no place to
        // compare for them. For the others it is the first error that must stand at the type.
        // Where a prefix row has two errors, the second one's position is left open.
        if (!c.errors.empty() && c.type.getPosition() == at) {
            EXPECT_EQ(document.getErrors()[0].position, at) << c.what;
        }
    }
}

// The set is read directly after the checker is constructed, with no visit in between, so the
// declarations have to be in the document before the checker is made. The result is a reference,
// so the checker must outlive its use.
TEST(DeclarationChecks, CompileTimeSetHoldsConstantsOnly)
{
    TimedAutomataSystem document;
    declare(document, "const int N = 3; int i; const double D = 1.5;");
    TypeChecker checker(document);
    const auto& values = checker.getCompileTimeComputable();
    EXPECT_TRUE(values.contains(global(document, "N")));
    EXPECT_FALSE(values.contains(global(document, "i")));
    EXPECT_TRUE(values.contains(global(document, "D")));
}

// A unique reference names one variable or element that is known without running the model. a[2]
// and a[N] with const N = 1 do, a[i] may name a different element each time. (x = 1) and ++x stand
// for x itself, but x++ stands for the old value and x + 1 for a new one, so neither names a
// variable.
TEST(DeclarationChecks, UniqueReferences)
{
    TimedAutomataSystem document;
    declare(document, "const int N = 1; int a[3]; int i; int x; int y; int z;");
    TypeChecker checker(document);
    const std::pair<const char*, bool> cases[] = {
        {"a[2]", true}, {"a[N]", true}, {"a[i]", false}, {"(x = 1)", true}, {"++x", true},
        {"x++", false}, {"x + 1", false},
    };
    for (const auto& [text, unique] : cases) {
        expression_t e = parseExpression(document, text);
        // Each parsed text must type correctly before the question is put, so a false answer below
        // cannot stem from an ill-typed expression.
        ASSERT_TRUE(checker.typeExpression(e)) << text;
        EXPECT_EQ(checker.isUniqueReference(e), unique) << text;
    }
    // Built by hand from two parsed operands. The value of a comma expression is its last operand,
    // so the whole refers to z, and the answer has to come from that side.
    const expression_t comma = expression_t::createBinary(COMMA, parseExpression(document, "y"),
                                                          parseExpression(document, "z"));
    EXPECT_TRUE(checker.isUniqueReference(comma));
}

// ---- locations -----------------------------------------------------------------------------

struct TemplateModel
{
    // Owns everything the helpers below create. The references returned by location() and edge()
    // and the pointer in templ lead into it, so they are valid only as long as the model lives.
    TimedAutomataSystem document;
    template_t* templ = nullptr;

    explicit TemplateModel(const std::string& globals)
    {
        declare(document, globals);
        // Cost variables have no keyword in the new syntax; the document takes them as built.
        document.addVariable(document.getGlobals(), type_t::createPrimitive(COST), "c", {});
        // Created last, with a frame nested in the global one, so that the globals declared above
        // and the cost variable are already there when labels are parsed.
        templ = &document.addTemplate("P", frame_t::createSubFrame(document.getGlobals().frame));
    }

    // Adds a location whose invariant is parsed from the text, and returns it so that a test can
    // look at it again after the check. Tests keep such references while adding further locations,
    // so the container must not move its elements when it grows.
    location_t& location(const std::string& invariant)
    {
        // The current count makes the names distinct: L0, L1, L2. Their order is also the order in
        // which the checker's messages are expected.
        const std::string name = "L" + std::to_string(templ->locations.size());
        return templ->addLocation(name, parsePart(document, invariant, S_INVARIANT), {});
    }

    // Adds a self-loop on the first location with the given labels. An empty guard becomes the
    // constant 1, which always holds, while an empty sync stays an empty expression, which is how
    // an edge without synchronisation is told apart. The returned reference is kept while more
    // edges are added, as with location().
    edge_t& edge(const std::string& guard, const std::string& sync, bool controllable = true)
    {
        // An edge needs a source and a target, so a test that has not made a location gets one
        // called A on its first edge. Later edges find it and reuse it.
        if (templ->locations.empty())
            templ->addLocation("A", {}, {});
        const symbol_t source = templ->locations.front().uid;
        edge_t& e = templ->addEdge(source, source, controllable, "");
        e.guard = guard.empty() ? expression_t::createConstant(1) : parseExpression(document, guard);
        e.sync = sync.empty() ? expression_t() : synchronisation(sync);
        // A constant stands for having no update. It must not bring the warning about expressions
        // without effect, because several tests expect an empty warning list.
        e.assign = expression_t::createConstant(1);
        return e;
    }

    // "a!", "a?" or a plain "a" (CSP style), as the system builder makes them.
    expression_t synchronisation(const std::string& text)
    {
        // The text must not be empty, since back() would have no character to read. edge() calls
        // this only for a non-empty sync.
        const char last = text.back();
        // 0 is an input, 1 an output and 2 a plain synchronisation. For "a!" the last character
        // gives 1 and the channel text becomes "a". For "e" no mark is found, the direction is 2
        // and the text is used whole.
        const int32_t direction = last == '?' ? 0 : last == '!' ? 1 : 2;
        const std::string channel = direction == 2 ? text : text.substr(0, text.size() - 1);
        expression_t e = parseExpression(document, channel);
        // The synchronisation takes the position of its channel expression, so the mark is not
        // part of the span that the tests compare error positions with.
        return expression_t::createSync(e, direction, e.getPosition());
    }

    // Runs the checker over the whole document. The checker itself is local, because the tests
    // read the outcome from the document: messages, flags and rewritten labels. Call it once,
    // after the last element is added, since it expects the document to be free of errors when it
    // starts.
    void check(bool refinementChecking = false)
    {
        EXPECT_FALSE(document.hasErrors()) << document.getErrors().front().message;
        TypeChecker checker(document, refinementChecking);
        document.accept(checker);
    }
};

// Despite its name this also declares an integer, a double and one or more channels of each kind
// the edge checks tell apart: plain, urgent, broadcast, and both at once. The cost variable c used
// in rates comes from the TemplateModel constructor.
const char* const clocks = "clock x, y; hybrid clock h; int i; double d; chan a, b, e; urgent chan u; "
                           "broadcast chan bc; urgent broadcast chan ub;";

TEST(LocationChecks, StrictInvariantWarnsAtTheInvariant)
{
    TemplateModel model(clocks);
    location_t& l = model.location("x < 5");
    // A copy taken before the check, because the check replaces l.invariant by a rebuilt
    // conjunction. The warning must still stand at what was written.
    const expression_t written = l.invariant;
    model.check();
    EXPECT_FALSE(model.document.hasErrors());
    ASSERT_EQ(messages(model.document.getWarnings()), Messages{"$Strict_invariant"});
    EXPECT_EQ(model.document.getWarnings()[0].context, "(typechecking)");
    EXPECT_EQ(model.document.getWarnings()[0].position, written.getPosition());
    EXPECT_TRUE(model.document.hasStrictInvariants());
    // The rebuilt invariant starts from the constant 1 and takes in the conjuncts that belong to
    // it, hence the leading "1 &&" even for a single bound.
    EXPECT_EQ(l.invariant.toString(), "1 && x < 5");
}

TEST(LocationChecks, StrictBoundsAnywhereInTheConjunctionAreFound)
{
    // A less-than at the top of a conjunct counts whatever it compares; inside a conjunct
    // only strict upper bounds of clocks and clock differences are looked for.
    for (const char* text : {"x < 5 && y <= 3", "5 > x", "y <= 3 && (x - y < 2)", "x < y", "y <= 3 && x < 5",
                             "5 < x", "i < 3"}) {
        // A new model per text, since the strict flag belongs to the document and would otherwise
        // stay set for the next one. "5 > x" contains no less-than but is the upper bound x < 5
        // turned round, so it is found by the search for bounds, whereas "5 < x" and "i < 3" count
        // merely for their operator.
        TemplateModel model(clocks);
        model.location(text);
        model.check();
        EXPECT_EQ(messages(model.document.getWarnings()), Messages{"$Strict_invariant"}) << text;
        EXPECT_TRUE(model.document.hasStrictInvariants()) << text;
    }
    // Weak bounds must leave both the warning and the flag off. So must "x > 5", although it means
    // the same as "5 < x" in the list above: it is a strict lower bound with no less-than at its
    // top.
    for (const char* text : {"x <= 5", "x <= 5 && y <= 3", "x > 5"}) {
        TemplateModel model(clocks);
        model.location(text);
        model.check();
        EXPECT_TRUE(model.document.getWarnings().empty()) << text;
        EXPECT_FALSE(model.document.hasStrictInvariants()) << text;
    }
}

// Covers the two ways of treating a rate. A clock rate stays in the invariant and marks it as
// having one, while a cost rate is moved to the location's costRate field and leaves no trace in
// the invariant.
TEST(LocationChecks, RatesAreTakenOutOfTheInvariant)
{
    TemplateModel model(clocks);
    location_t& clockRate = model.location("x <= 5 && y' == 2");
    location_t& costRate = model.location("c' == 3");
    location_t& reversed = model.location("2 == y'");
    model.check();
    EXPECT_FALSE(model.document.hasErrors());
    EXPECT_EQ(clockRate.invariant.toString(), "1 && x <= 5 && y' == 2");
    EXPECT_EQ(clockRate.invariant.getType().getKind(), INVARIANT_WR);
    // The conjunction groups to the left, as (1 && x <= 5) && y' == 2. The left operand has no
    // rate and keeps the plain kind, so only the node that joins the rate carries INVARIANT_WR.
    EXPECT_EQ(clockRate.invariant[0].getType().getKind(), INVARIANT);
    EXPECT_TRUE(model.document.hasClockRates());
    // The rate was the sole conjunct, so after it is moved out just the initial 1 remains, and
    // costRate holds the bare value 3 without the comparison.
    EXPECT_EQ(costRate.invariant.toString(), "1");
    EXPECT_EQ(costRate.costRate.toString(), "3");
    // A rate with its value on the left is recognised too, and its operands keep their written
    // order.
    EXPECT_EQ(reversed.invariant.toString(), "1 && 2 == y'");
}

// The second rate is reported, yet it replaces the first: costRate ends as 2, not 1. The error
// carries a default position, so it does not point to either rate.
TEST(LocationChecks, OnlyOneCostRate)
{
    TemplateModel model(clocks);
    location_t& l = model.location("c' == 1 && c' == 2");
    model.check();
    EXPECT_EQ(messages(model.document.getErrors()), Messages{"$Only_one_cost_rate_is_allowed"});
    EXPECT_EQ(model.document.getErrors()[0].position, position_t{});
    EXPECT_EQ(l.costRate.toString(), "2");
}

// Comparing a clock with a double gives an expression that may be a guard but not an invariant,
// which the message shows by naming its type. The second text is of a proper kind but changes i.
// The messages follow the order of the locations.
TEST(LocationChecks, InvariantsOfTheWrongClass)
{
    TemplateModel model(clocks);
    model.location("x > 2.5");
    model.location("i++ < 3");
    model.check();
    EXPECT_EQ(messages(model.document.getErrors()),
              (Messages{"$Expression_of_type (guard) $cannot_be_used_as_an_invariant",
                        "$Invariant_must_be_side-effect_free"}));
}

// ---- edges ---------------------------------------------------------------------------------

// Mixed styles are reported at the plain synchronisations only, wherever they stand: the
// channel names written with "!" and "?" are correct.
TEST(EdgeChecks, CspAndIoSynchronisationsCannotBeMixed)
{
    TemplateModel model(clocks);
    model.edge("", "a!");
    model.edge("", "b?");
    // Kept so that its position can be compared. It stands between directed edges, so both an
    // earlier and a later "!" or "?" are present when the single message is expected.
    edge_t& plain = model.edge("", "e");
    model.edge("", "a?");
    model.check();
    EXPECT_EQ(messages(model.document.getErrors()), (Messages{"$CSP_and_IO_synchronisations_cannot_be_mixed"}));
    EXPECT_EQ(model.document.getErrors()[0].position, plain.sync.getPosition());
}

// Nothing is wrong with the first two plain edges until "a!" appears, so they have to be
// remembered and reported at that point or later. The third comes when the style is already
// settled. The errors must still follow the order of the edges.
TEST(EdgeChecks, PlainSynchronisationsBeforeTheFirstDirectedOneAreTheOnesReported)
{
    TemplateModel model(clocks);
    edge_t& first = model.edge("", "e");
    edge_t& second = model.edge("", "a");
    model.edge("", "a!");
    model.edge("", "b?");
    edge_t& third = model.edge("", "b");
    model.check();
    const std::vector<TIRNA::error_t>& errors = model.document.getErrors();
    // Stops on a wrong count, since the lines below index three errors.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].position, first.sync.getPosition());
    EXPECT_EQ(errors[1].position, second.sync.getPosition());
    EXPECT_EQ(errors[2].position, third.sync.getPosition());
}

// The same strict guard is put on one edge of each sort. Two models are needed because the flag is
// kept for the whole document and a single controllable edge sets it.
TEST(EdgeChecks, StrictLowerBoundOnlyCountsOnControllableEdges)
{
    TemplateModel uncontrollable(clocks);
    uncontrollable.edge("x > 3", "", false);
    uncontrollable.check();
    EXPECT_FALSE(uncontrollable.document.hasStrictLowerBoundOnControllableEdges());

    TemplateModel controllable(clocks);
    controllable.edge("x > 3", "", true);
    controllable.check();
    EXPECT_TRUE(controllable.document.hasStrictLowerBoundOnControllableEdges());
}

// A clock guard on an urgent edge is enough for the first warning. The strict bound x < 3 adds the
// second one, while the weak x >= 3 does not. Both are warnings, so the model is still accepted.
TEST(EdgeChecks, UrgentChannelWarnings)
{
    TemplateModel strict(clocks);
    strict.edge("x < 3", "u!");
    strict.check();
    EXPECT_EQ(messages(strict.document.getWarnings()),
              (Messages{"$Clock_guards_are_not_allowed_on_urgent_edges", "$Strict_bounds_on_urgent_edges_may_not_make_sense"}));
    EXPECT_TRUE(strict.document.clockGuardOnUrgentEdge);

    TemplateModel weak(clocks);
    weak.edge("x >= 3", "u!");
    weak.check();
    EXPECT_EQ(messages(weak.document.getWarnings()), Messages{"$Clock_guards_are_not_allowed_on_urgent_edges"});
}

// Three models separate the two flags. A clock guard on a plain broadcast input sets its own flag
// without any warning.
TEST(EdgeChecks, ClockGuardsOnBroadcastInputs)
{
    TemplateModel plain(clocks);
    plain.edge("x >= 1", "bc?");
    plain.check();
    EXPECT_TRUE(plain.document.clockGuardOnBroadcastInput);
    EXPECT_FALSE(plain.document.clockGuardOnUrgentEdge);
    EXPECT_TRUE(plain.document.getWarnings().empty());

    // On a channel that is both urgent and broadcast the urgent rule takes precedence: its flag
    // and warning appear, and the broadcast flag stays off.
    TemplateModel urgent(clocks);
    urgent.edge("x >= 1", "ub?");
    urgent.check();
    EXPECT_FALSE(urgent.document.clockGuardOnBroadcastInput);
    EXPECT_TRUE(urgent.document.clockGuardOnUrgentEdge);
    EXPECT_EQ(messages(urgent.document.getWarnings()), Messages{"$Clock_guards_are_not_allowed_on_urgent_edges"});

    // Neither edge meets both conditions of a flag. The first is urgent but its guard involves no
    // clock, and the second has a clock guard but is an output on a channel that is not urgent.
    // One model suffices because nothing may be set.
    TemplateModel integral(clocks);
    integral.edge("i > 1", "ub?");
    integral.edge("x >= 1", "bc!");
    integral.check();
    EXPECT_FALSE(integral.document.clockGuardOnBroadcastInput);
    EXPECT_FALSE(integral.document.clockGuardOnUrgentEdge);
    EXPECT_TRUE(integral.document.getWarnings().empty());
}

// The same edges are checked with the mode off and on, so the warnings are shown to depend on the
// mode and not on the model alone.
TEST(EdgeChecks, RefinementWarningsOnlyWhenAskedFor)
{
    for (const bool refinement : {false, true}) {
        TemplateModel io(clocks);
        // Outputs and inputs each appear in both settings of controllable. Just the first (a
        // controllable output) and the third (an uncontrollable input) break the refinement rules,
        // so four edges give two warnings, in edge order.
        io.edge("", "a!", true);
        io.edge("", "a!", false);
        io.edge("", "b?", false);
        io.edge("", "b?", true);
        io.check(refinement);
        EXPECT_FALSE(io.document.hasErrors());
        EXPECT_EQ(messages(io.document.getWarnings()),
                  refinement ? (Messages{"$Outputs_should_be_uncontrollable_for_refinement_checking",
                                         "$Inputs_should_be_controllable_for_refinement_checking"})
                             : Messages{});

        // Plain synchronisation gets a model of its own, as adding it to the one above would raise
        // the error about mixed styles.
        TemplateModel csp(clocks);
        csp.edge("", "e");
        csp.check(refinement);
        EXPECT_EQ(messages(csp.document.getWarnings()),
                  refinement ? Messages{"$CSP_synchronisations_are_incompatible_with_refinement_checking"} : Messages{});
    }
}

// Each edge is wrong in one label and has harmless values in the others, so it yields exactly one
// message, and the messages come in edge order.
TEST(EdgeChecks, GuardsSynchronisationsAndWeights)
{
    TemplateModel model(clocks);
    model.edge("d", "");
    model.edge("", "i");
    edge_t& weighted = model.edge("", "");
    // Set afterwards because edge() takes no probability.
    weighted.prob = parseExpression(model.document, "x");
    model.check();
    EXPECT_EQ(messages(model.document.getErrors()),
              (Messages{"$Expression_of_type (double) $cannot_be_used_as_a_guard", "$Channel_expected",
                        "$Expression_of_type (clock) $cannot_be_used_as_a_probability"}));
}

// Declared inputs and outputs count towards the same style as the edges. In the first model both
// are directed and agree, so the only complaint is about the parameter i, which is not constant,
// and syncMode ends as 1.
TEST(IODeclarationChecks, ShareTheSynchronisationStyleWithEdges)
{
    TemplateModel model(clocks);
    model.edge("", "a!");
    model.edge("", "b?");
    iodecl_t& io = model.document.addIODecl();
    io.param.push_back(parseExpression(model.document, "i"));
    io.inputs.push_back(parseExpression(model.document, "a"));
    io.outputs.push_back(parseExpression(model.document, "b"));
    model.check();
    EXPECT_EQ(messages(model.document.getErrors()), Messages{"$Must_be_computable_at_compile_time"});
    EXPECT_EQ(model.document.syncMode, 1);

    // Here the edge is directed but the declaration also lists a plain channel, so the styles
    // clash and syncMode ends as -1. The clash is reported before the wrong output channel, which
    // fixes the order of the lists: csp ahead of outputs.
    TemplateModel mixed(clocks);
    mixed.edge("", "a!");
    iodecl_t& decl = mixed.document.addIODecl();
    decl.inputs.push_back(parseExpression(mixed.document, "a"));
    decl.csp.push_back(parseExpression(mixed.document, "e"));
    decl.outputs.push_back(parseExpression(mixed.document, "i"));
    mixed.check();
    EXPECT_EQ(messages(mixed.document.getErrors()),
              (Messages{"$CSP_and_IO_synchronisations_cannot_be_mixed", "$Channel_expected"}));
    EXPECT_EQ(mixed.document.getErrors()[0].position, decl.csp.front().getPosition());
    EXPECT_EQ(mixed.document.syncMode, -1);
}

// The elements are built by hand and passed to the visitor methods one at a time, with no chart or
// template around them. Errors collect in one list in the order of the calls, and the warning goes
// to a separate list.
TEST(ChartElementChecks, MessagesConditionsAndUpdates)
{
    TimedAutomataSystem document;
    declare(document, "chan c; chan cs[2]; int i; double d; clock x;");
    TypeChecker checker(document);

    message_t onChannel;
    // Direction 2, a plain synchronisation, is enough here, since the point is whether the operand
    // is a channel.
    onChannel.label = expression_t::createSync(parseExpression(document, "c"), 2);
    checker.visitMessage(onChannel);
    message_t onInteger;
    onInteger.label = expression_t::createSync(parseExpression(document, "i"), 2);
    checker.visitMessage(onInteger);

    condition_t clockCondition;
    // A condition may compare a clock with a number. A bare double, used next, has no truth value
    // and is refused.
    clockCondition.label = parseExpression(document, "x > 2");
    checker.visitCondition(clockCondition);
    condition_t doubleCondition;
    doubleCondition.label = parseExpression(document, "d");
    checker.visitCondition(doubleCondition);

    update_t update;
    // Computes a value and stores nothing, which earns a warning and not an error.
    update.label = parseExpression(document, "i + 1");
    checker.visitUpdate(update);
    // Its label is a default-constructed expression, meaning no update was given. The visit has to
    // accept that silently, as neither list has an entry for it.
    update_t empty;
    checker.visitUpdate(empty);

    message_t changing;
    // The channel is valid but choosing it increments i, so the complaint is about the side
    // effect. The condition after it is of the right type too and fails for the same reason.
    changing.label = expression_t::createSync(parseExpression(document, "cs[i++]"), 1);
    checker.visitMessage(changing);
    condition_t changingCondition;
    changingCondition.label = parseExpression(document, "i++ > 0");
    checker.visitCondition(changingCondition);

    EXPECT_EQ(messages(document.getErrors()),
              (Messages{"$Channel_expected", "$Expression_of_type (double) $cannot_be_used_as_a_condition",
                        "$Message_must_be_side-effect_free", "$Condition_must_be_side-effect_free"}));
    EXPECT_EQ(messages(document.getWarnings()), Messages{"$Expression_does_not_have_any_effect"});
}

// An element of a clock array is accepted when its index is free of side effects. x[i++] is a
// clock, so it is faulted for the index alone, and i is faulted for not being a clock.
TEST(ChartElementChecks, ClockExpressions)
{
    TimedAutomataSystem document;
    declare(document, "clock x[2]; int i;");
    TypeChecker checker(document);
    checker.validateClockExpression(parseExpression(document, "x[1]"));
    checker.validateClockExpression(parseExpression(document, "x[i++]"));
    checker.validateClockExpression(parseExpression(document, "i"));
    EXPECT_EQ(messages(document.getErrors()), (Messages{"$Index_must_be_side-effect_free", "$Clock_expected"}));
}

// ---- function bodies -----------------------------------------------------------------------

TEST(FunctionChecks, BodiesReturnTypesAndSets)
{
    struct Case
    {
        const char* text;
        Messages errors;
        Messages warnings;
    };
    // Both operands of a comma in a loop step are judged separately: g++, h and h, g++ each warn
    // once for the idle h, and g = 0, h = 1 does not warn. In a body, exit() gives two errors, one
    // for the missing dynamic template and one for standing outside an edge. The last row returns
    // a struct declared apart from the return type but with the same fields, which is accepted.
    const Case cases[] = {
        {"int f() { return 1.5; }", {"$Incompatible_argument"}, {}},
        {"void f() { for (k : int[0,3]) { } }", {}, {}},
        {"void f() { for (k : bool) { } }", {"$Scalar_set_or_integer_expected"}, {}},
        {"int g; void f() { int k = g++; }", {"$Initialiser_must_be_side-effect_free"}, {}},
        {"int g; void f() { int k = g; k = k; }", {}, {}},
        {"int g; void f() { g + 1; }", {}, {"$Expression_does_not_have_any_effect"}},
        {"double d; void f() { while (d) { } }", {"$Boolean_expected"}, {}},
        {"clock x; void f() { while (x < 3) { } }", {}, {}},
        {"int g; void f() { assert(g++ > 0); }", {"$Assertion_must_be_side-effect_free"}, {}},
        {"int g, h; void f() { for (g = 0; g < 3; g++, h) { } }", {}, {"$Expression_does_not_have_any_effect"}},
        {"int g, h; void f() { for (g = 0; g < 3; h, g++) { } }", {}, {"$Expression_does_not_have_any_effect"}},
        {"int g, h; void f() { for (g = 0, h = 1; g < 3; g++) { } }", {}, {}},
        {"void f() { exit(); }",
         {"Exit can only be used in templates declared as dynamic", "Dynamic constructs are only allowed on edges!"},
         {}},
        {"clock f() { clock c; return c; }", {"$Invalid_return_type"}, {}},
        {"struct { int a; bool b; } f() { struct { int a; bool b; } r = { 1, true }; return r; }", {}, {}},
    };
    // Both lists are compared for each row, so a body expected to give a warning must give no
    // error, and the other way round.
    for (const Case& c : cases) {
        TimedAutomataSystem document;
        declare(document, c.text);
        ASSERT_FALSE(document.hasErrors()) << c.text << ": " << document.getErrors().front().message;
        TypeChecker checker(document);
        document.accept(checker);
        EXPECT_EQ(messages(document.getErrors()), c.errors) << c.text;
        EXPECT_EQ(messages(document.getWarnings()), c.warnings) << c.text;
    }
}

// A loop over a type that has no values to enumerate is refused at the type as written,
// though the builder gives the loop variable a const type of its own, made at no place.
TEST(FunctionChecks, LoopRangesAreRefusedAtTheTypeWritten)
{
    // The last member is the source text the error must cover, compared as text so that the table
    // needs no offsets.
    const struct
    {
        const char* text;
        const char* message;
        const char* at;
    } cases[] = {
        {"void f() { for (k : int) { } }", "$Range_expected", "int"},
        {"void f() { for (k : bool) { } }", "$Scalar_set_or_integer_expected", "bool"},
        {"typedef int T; void f() { for (k : T) { } }", "$Range_expected", "T"},
        {"void f() { for (k : double) { } }", "$Scalar_set_or_integer_expected", "double"},
        {"void f() { for (k : int[0,3]) { for (j : bool) { } } }", "$Scalar_set_or_integer_expected", "bool"},
    };
    for (const auto& c : cases) {
        TimedAutomataSystem document;
        declare(document, c.text);
        ASSERT_FALSE(document.hasErrors()) << c.text << ": " << document.getErrors().front().message;
        TypeChecker checker(document);
        document.accept(checker);
        ASSERT_EQ(messages(document.getErrors()), Messages{c.message}) << c.text;
        // Turns the error's position back into the piece of source it covers. For the typedef row
        // that has to be the T in the loop and not the int it stands for, and for the nested loops
        // the bool of the inner one.
        EXPECT_EQ(testing_support::reportedText(c.text, document.getErrors().front()), c.at) << c.text;
    }
}

// In the body, q = p touches just a local and a parameter, so it adds nothing. g = h + q writes g
// and reads h, and return g reads g. That leaves {g} as changed and {g, h} as depended on; g is in
// both sets.
TEST(FunctionChecks, ChangesAndDependsHoldOnlyOuterVariables)
{
    TimedAutomataSystem document;
    declare(document, "int g; int h; int f(int p) { int q = p; g = h + q; return g; }");
    TypeChecker checker(document);
    // The two sets are read after this visit, and the function must be free of errors for them to
    // be meaningful.
    document.accept(checker);
    ASSERT_FALSE(document.hasErrors());
    function_t& f = document.getGlobals().functions.front();
    EXPECT_EQ(f.changes, (std::set<symbol_t>{global(document, "g")}));
    EXPECT_EQ(f.depends, (std::set<symbol_t>{global(document, "g"), global(document, "h")}));
}

TEST(FunctionChecks, ExitOutsideAnyTemplateIsReportedNotFollowed)
{
    TimedAutomataSystem document;
    TypeChecker checker(document);
    // A global function body has no current template to ask whether it is dynamic.
    expression_t exit = expression_t::createExit({4, 10});
    // Typing the expression by itself gives one error. The same call inside a function body, as in
    // the table above, draws a second one about edges.
    EXPECT_FALSE(checker.typeExpression(exit));
    EXPECT_EQ(messages(document.getErrors()), Messages{"Exit can only be used in templates declared as dynamic"});
    EXPECT_EQ(document.getErrors()[0].position, (position_t{4, 10}));
}

// ---- whole models ----------------------------------------------------------------------

struct ModelCase
{
    const char* text;
    Messages errors;
    Messages warnings;
};

class ModelTextChecks : public ::testing::TestWithParam<ModelCase>
{};

// loadXTAString both parses the text and runs the checks, so no checker is made here. Its result
// is not tested, because many rows are meant to fail.
TEST_P(ModelTextChecks, ReportsInOrder)
{
    const ModelCase& c = GetParam();
    TimedAutomataSystem document;
    loadXTAString(c.text, &document, true);
    EXPECT_EQ(messages(document.getErrors()), c.errors) << c.text;
    EXPECT_EQ(messages(document.getWarnings()), c.warnings) << c.text;
    // Since parsing and checking share one call, the context is what shows that a message came
    // from the checker and not from a mistake in the row's syntax.
    for (const error_t& error : document.getErrors())
        EXPECT_EQ(error.context, "(typechecking)") << c.text << ": " << error.message;
}

// In the first row P enters the system without an argument, so p is a free parameter, and using it
// as an array size breaks two rules at once. An input on a broadcast channel warns when its edge
// leads to a branchpoint, and not on a plain self-loop. Of the three sums over instances, the one
// compared with 0 is a valid guard, the bare sum of a clock condition is refused as a guard, and
// the one over a string is refused as a sum.
const ModelCase modelCases[] = {
    {"process P(int[0,3] p) { int a[p]; state A; init A; } system P;",
     {"$Must_be_computable_at_compile_time",
      "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_declaration_or_select_expression"},
     {}},
    {"process P(bool &p) { state A; init A; } system P;",
     {"$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar"},
     {}},
    {"chan c[2]; int i; process P() { state A; init A; trans A -> A { sync c[i++]!; }; } system P;",
     {"$Synchronisation_must_be_side-effect_free"},
     {}},
    {"int i; process P() { state A; init A; trans A -> A { probability i++; }; } system P;",
     {"$Probability_must_be_side-effect_free"},
     {}},
    {"int i; process P() { state A; init A; trans A -> A { guard i++ > 0; }; } system P;",
     {"$Guard_must_be_side-effect_free"},
     {}},
    {"chan c; process P() { state A; init A; trans A -> A { assign c; }; } system P;",
     {"$Invalid_assignment_expression"},
     {}},
    {"int i; process P() { state A; init A; trans A -> A { assign i + 1; }; } system P;",
     {},
     {"$Expression_does_not_have_any_effect"}},
    {"broadcast chan b; process P() { state A; branchpoint B; init A; trans A -> B { sync b?; }, B -> A { probability 1; }; } system P;",
     {},
     {"SMC requires input edges to be deterministic"}},
    {"broadcast chan b; process P() { state A; init A; trans A -> A { sync b?; }; } system P;", {}, {}},
    // Spawning and leaving a process change the running system though they write no variable.
    {"dynamic J(); process J() { state A; init A; trans A -> A { assign exit(); }; } process P() { state A; init A; "
     "trans A -> A { assign spawn J(); }; } system P;",
     {},
     {}},
    {"dynamic J(); process P() { state A; init A; trans A -> A { assign spawn J(); }; } system P;",
     {"Template is only declared - not defined"},
     {}},
    {"process J() { state A; init A; } process P() { state A; init A; trans A -> A { assign spawn J(); }; } system P;",
     {"It appears your trying to spawn a non-dynamic template"},
     {}},
    {"dynamic J(); process J() { clock x; int k; const string s = \"b\"; state A; init A; } process P() { state A; "
     "init A; trans A -> A { guard sum (j : J) (j.k) > 0; }, A -> A { guard sum (j : J) (j.x <= 3); }, "
     "A -> A { guard sum (j : J) (j.s) == \"b\"; }; } system P;",
     {"$Expression_of_type (type(202)) $cannot_be_used_as_a_guard",
      "A sum can only  be made over integer, double, invariant or guard expressions."},
     {}},
    // Spawn arguments are checked against the dynamic template's parameters before its definition.
    {"dynamic J(int a); process J(int a) { state A; init A; } process P() { state A; init A; "
     "trans A -> A { assign spawn J(1); }, A -> A { assign spawn J(1, 2); }, A -> A { assign spawn J(2.5); }; } "
     "system P;",
     {"Wrong number of arguments", "$Incompatible_argument"},
     {}},
    {"dynamic J(int a); process P() { state A; init A; trans A -> A { assign spawn J(2.5); }, "
     "A -> A { assign spawn J(1); }; } system P;",
     {"$Incompatible_argument", "Template is only declared - not defined"},
     {}},
    {"process P() { state A; init A; trans A -> A { assign exit(); }; } system P;",
     {"Exit can only be used in templates declared as dynamic"},
     {}},
    {"dynamic J(); process J() { double d; state A; init A; } process P() { state A; init A; "
     "trans A -> A { guard sum (j : J) (j.d) > 0.5; }; } system P;",
     {},
     {}},
    {"dynamic J(); process J() { state A; init A; } int n = spawn J(); system J;",
     {"Dynamic constructions cannot be used as initialisers"},
     {}},
};

// Each model is loaded into its own document in its own test, so the rows are independent and may
// be reordered freely.
INSTANTIATE_TEST_SUITE_P(Table, ModelTextChecks, ::testing::ValuesIn(modelCases));

// ---- properties ----------------------------------------------------------------------------

class PropertyChecks : public ::testing::TestWithParam<TextCase>
{};

// Parses one query against fixed declarations and checks that query alone. The document itself is
// not visited, so the messages are about the query. Warnings are not compared.
TEST_P(PropertyChecks, Reports)
{
    const TextCase& c = GetParam();
    TimedAutomataSystem document;
    // N is a plain variable and K a constant, which gives the table a bound that cannot be
    // computed in advance and one that can. d and s provide operands of types that are often
    // refused.
    declare(document, "clock x, y; int i; bool p, q, goal; double d; int N; const int K = 10; const string s = \"f\";");
    const std::vector<expression_t> queries = parseQueries(document, c.text);
    ASSERT_FALSE(document.hasErrors()) << c.text << ": " << document.getErrors().front().message;
    // A row must hold exactly one query, since the test looks at the first and would otherwise
    // pass over the rest.
    ASSERT_EQ(queries.size(), 1u) << c.text;
    TypeChecker checker(document);
    checker.visitProperty(queries[0]);
    EXPECT_EQ(messages(document.getErrors()), c.errors) << c.text;
}

// A query with several faults reports them in a fixed order: bound variable, then bound, then
// goal. Pr[d<=N](<> 2.5) >= 0.5 thus gives three messages, and a comparison of two probabilities
// gives those of the left side before those of the right. A double is a valid thing to observe or
// to take the expected maximum of, but not a state predicate, so E[<=10; 100](max: d) passes and
// E<> d does not.
const TextCase propertyCases[] = {
    {"E<> x > 3", {}},
    {"A[] (x <= 5)", {}},
    {"A[] (<>[0,5] p)", {"$Nesting_of_path_quantifiers_is_not_allowed"}},
    {"p --> q", {}},
    {"A[] 2.5", {"$Type_error"}},
    {"Pr[<=10](<> goal) >= 0.5", {}},
    {"Pr[x<=10](<> goal)", {}},
    {"Pr[d<=10](<> goal)", {"$Clock_expected"}},
    {"Pr[<=N](<> goal)", {"$Must_be_computable_at_compile_time"}},
    {"Pr[<=K](<> goal)", {}},
    {"Pr[<=10](<> 2.5)", {"$Boolean_expected"}},
    {"Pr[<=10]([] 2.5)", {"$Boolean_expected"}},
    {"Pr[d<=10](<> goal) >= 0.5", {"$Clock_expected"}},
    {"Pr[d<=N](<> 2.5) >= 0.5", {"$Clock_expected", "$Must_be_computable_at_compile_time", "$Boolean_expected"}},
    {"Pr[<=10](<> goal) >= Pr[<=10](<> p)", {}},
    {"Pr[d<=10](<> goal) >= Pr[d<=N](<> p)", {"$Clock_expected", "$Clock_expected", "$Must_be_computable_at_compile_time"}},
    {"E[<=10; 100](max: s)", {"$Number_expected"}},
    {"E[d<=10; 100](max: x)", {"$Clock_expected"}},
    {"simulate 5 [<=10] { s }", {"$Integer_or_clock_expected"}},
    {"E<> d", {"$Type_error"}},
    {"E[<=10; 100](max: d)", {}},
    {"simulate 5 [<=10] { x, d, p }", {}},
    {"simulate 5 [<=10] { i++ }", {"$Property_must_be_side-effect_free"}},
    {"simulate 5 [<=N] { x }", {"$Must_be_computable_at_compile_time"}},
    {"sup: x, i", {}},
    {"sup: d", {"$Type_error"}},
    {"sup: i++", {"$Expression_must_be_side-effect_free"}},
    {"E<> i++ > 0", {"$Property_must_be_side-effect_free"}},
    {"{ x >= 5, i } control: A<> p", {}},
    {"{ x < 5 } control: A<> p", {}},
    {"{ 5 < x } control: A<> p", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict"}},
    {"{ x <= 5 } control: A<> p", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict"}},
    {"{ x < y } control: A<> p", {"$Clock_differences_are_not_supported"}},
    // Along delay, every class of the observations and objective predicates begins at a weak
    // bound (where a set of the solver starts), whatever the polarity: a strict lower bound
    // is refused as such, in the objective too, and so is the weak upper bound of its
    // complement.
    {"{ x == 5 } control: A<> p", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict"}},
    {"{ !(x <= 5) } control: A<> p", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict"}},
    {"{ not (x < 5), x >= 2 && x < 7 } control: A<> p", {}},
    {"{ i } control: A<> p && x > 5", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict"}},
    {"{ i } control: A[] x <= 5", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict"}},
    {"{ i } control: A[ x < 5 W p ]", {}},
    // Path formulas over every class of state predicate.
    {"A[] forall (k : int[0,3]) p", {}},
    {"A[] (x > d)", {}},
    {"A[] (x != 3)", {}},
    {"E<> (x - y) < 3 && p", {}},
    {"A[] (x' == 2)", {"$Type_error"}},
    {"p --> d", {"$Type_error"}},
    {"(x > d) --> (x != 3)", {}},
    // Probability, expectation and simulation operands.
    {"Pr[<=10]([] (x > d))", {}},
    {"Pr[<=10](<> x' == 1)", {"$Boolean_expected"}},
    {"Pr[<=10](d U goal)", {"$Boolean_expected"}},
    {"Pr[<=10](p U goal)", {}},
    {"E[<=N; 100](max: d)", {"$Must_be_computable_at_compile_time"}},
    {"E[<=10; i](max: d)", {"$Must_be_computable_at_compile_time"}},
    {"E[<=10; 100](min: p)", {}},
    {"E[<=10; 100](max: x - y)", {}},
    {"simulate 5 [x<=10] { d }", {}},
    {"simulate 5 [d<=10] { x }", {"$Clock_expected"}},
    {"simulate 5 [<=2.5] { x }", {"$Integer_expected"}},
    {"simulate 5 [<=10] { x - y, x < 3, x > d }", {}},
    // The filter of a filtered simulation is a state predicate without side effect.
    {"simulate 5 [<=10] { x, d } : 3 : p", {}},
    {"simulate 5 [<=10] { x } : x > d", {}},
    {"simulate 5 [<=10] { x } : 3 : d", {"$Boolean_expected"}},
    {"simulate 5 [<=10] { x } : i++ > 0", {"$Property_must_be_side-effect_free"}},
    {"simulate 5 [<=10] { s } : p", {"$Integer_or_clock_expected"}},
    // Sup and inf over clocks and integers only.
    {"inf: x", {}},
    {"sup: x - y", {"$Type_error"}},
    {"sup{x > d}: i", {}},
    {"sup{d}: x", {"$Boolean_expected"}},
    // Learning queries: bound variable, bound, goal and the price without side effects.
    {"minE(i) [<=10] : <> goal", {}},
    {"maxE(d) [x<=10] : <> goal", {}},
    {"minE(i) [d<=10] : <> goal", {"$Clock_expected"}},
    {"minE(i) [d<=N] : <> goal", {"$Clock_expected", "$Must_be_computable_at_compile_time"}},
    {"minE(i) [<=10] : <> d", {"$Type_error"}},
    {"minE(i++) [<=10] : <> goal", {"$Property_must_be_side-effect_free"}},
};

INSTANTIATE_TEST_SUITE_P(Table, PropertyChecks, ::testing::ValuesIn(propertyCases));

// A query E<> x + x + ... > 0 of n terms is n + 2 levels deep. At the builder's limit it is
// typed and printed back as written; beyond it the parse reports "$memory_exhausted" once.
TEST(PropertyChecks, LongSumsUpToTheDepthLimit)
{
    // Takes a number of terms that must be at least 1, as the first x is already in the text and
    // the loop adds the others. query(3) gives "E<> x + x + x > 0". Its sum is three levels deep,
    // the comparison and the quantifier add one each, and that makes five.
    auto query = [](uint32_t terms) {
        std::string text = "E<> x";
        for (uint32_t i = 1; i < terms; ++i)
            text += " + x";
        return text + " > 0";
    };
    // The two levels taken off are the comparison and the quantifier, so this many terms reach the
    // limit exactly.
    const uint32_t deepest = ExpressionBuilder::maxExpressionDepth - 2;
    {
        TimedAutomataSystem document;
        declare(document, "int x;");
        const std::string text = query(deepest);
        const std::vector<expression_t> queries = parseQueries(document, text);
        ASSERT_EQ(queries.size(), 1u);
        // Confirms that the query really sits at the limit. Without it, a change in how depth is
        // counted would let the test pass at a harmless depth.
        ASSERT_EQ(queries[0].getDepth(), ExpressionBuilder::maxExpressionDepth);
        TypeChecker checker(document);
        checker.visitProperty(queries[0]);
        EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{});
        // Printing has to cope with the full depth as well, and must give the text back without
        // added brackets.
        EXPECT_EQ(queries[0].toString(), text);
    }
    // One term too many tests the edge of the limit, and 100000 terms test that a very long text
    // is cut off in the same way, with one message and not one for each term beyond it.
    for (const uint32_t terms : {deepest + 1, 100000u}) {
        TimedAutomataSystem document;
        declare(document, "int x;");
        const std::vector<expression_t> queries = parseQueries(document, query(terms));
        EXPECT_EQ(messages(document.getErrors()), std::vector<std::string>{"$memory_exhausted"}) << terms;
        // A refused query still leaves one expression behind, and its depth stays within the
        // limit, so code that walks it later does not meet a deeper tree than the builder permits.
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_LE(queries[0].getDepth(), ExpressionBuilder::maxExpressionDepth);
    }
}

TEST(PropertyChecks, AFloatingOperandIsReportedAtItsOwnText)
{
    // A floating constant carries the span of its text, inside the query's.
    TimedAutomataSystem document;
    declare(document, "clock x;");
    const std::string text = "simulate 5 [<=2.5] { x }";
    const std::vector<expression_t> queries = parseQueries(document, text);
    ASSERT_FALSE(document.hasErrors());
    ASSERT_EQ(queries.size(), 1u);
    TypeChecker checker(document);
    checker.visitProperty(queries[0]);
    ASSERT_EQ(messages(document.getErrors()), Messages{"$Integer_expected"});
    const position_t query = queries[0].getPosition();
    // The place is compared relative to the start of the query, so the test does not depend on
    // where the document's positions begin for this text. "2.5" stands at offset 14 in the text
    // and is 3 characters long.
    const position_t literal = document.getErrors()[0].position;
    EXPECT_EQ(literal.start - query.start, text.find("2.5"));
    EXPECT_EQ(literal.end - literal.start, 3u);
}

// A whole model is loaded because numOf needs templates to refer to: J is declared dynamic and P
// is not. The queries differ in nothing else.
TEST(PropertyChecks, CountingProcessesOfDynamicTemplatesOnly)
{
    TimedAutomataSystem document;
    ASSERT_TRUE(loadXTAString("dynamic J(); process J() { state A; init A; } process P() { state A; init A; } system P;",
                              &document, true));
    const std::vector<expression_t> queries = parseQueries(document, "E<> numOf(J) > 0\nE<> numOf(P) > 0");
    ASSERT_FALSE(document.hasErrors());
    ASSERT_EQ(queries.size(), 2u);
    TypeChecker checker(document);
    checker.visitProperty(queries[0]);
    // Checked between the two visits, so that the error found afterwards can only belong to the
    // second query.
    EXPECT_FALSE(document.hasErrors());
    checker.visitProperty(queries[1]);
    ASSERT_EQ(messages(document.getErrors()), Messages{"Not a dynamic template"});
    // The first index goes from the quantifier to the comparison and the second to its left
    // operand, numOf(P). The error must stand there and not at the whole query.
    EXPECT_EQ(document.getErrors()[0].position, queries[1][0][0].getPosition());
}

// A sum of a condition over a template's instances counts where it holds: a whole number that
// statistical queries observe, compare and add; a string body stays refused.
TEST(PropertyChecks, SumsOfConditionsOverInstancesAreCounts)
{
    struct Case
    {
        const char* query;
        Messages errors;
    };
    // The rows use a count in the places a number can stand: alone as an observed value, with +
    // and - next to another number, and on either side of a comparison. Summing the constant 1
    // counts the instances, so comparing it with a sum of a condition asks whether the condition
    // holds in all of them. The last row shows that a string is still no number.
    const Case cases[] = {
        {"E[<=10; 20](max: sum (j : J) (j.x >= 1))", {}},
        {"E[<=10; 20](min: 0 + sum (j : J) (j.x >= 1))", {}},
        {"Pr[<=10](<> (sum (j : J) (j.x >= 1)) >= 2)", {}},
        {"Pr[<=10](<> sum (j : J) (j.x >= 1) == sum (j : J) 1)", {}},
        {"Pr(<>[0,10] (sum (j : J) (j.x <= 2 && j.k > 0)) != 0)", {}},
        {"simulate 2 [<=10] { sum (j : J) (j.x >= 1), 1 - sum (j : J) (j.x >= 1) }", {}},
        {"E[<=10; 20](max: sum (j : J) (j.k) + sum (j : J) (j.x >= 1))", {}},
        {"E[<=10; 20](max: sum (j : J) (j.s))",
         {"A sum can only  be made over integer, double, invariant or guard expressions."}},
    };
    for (const Case& c : cases) {
        TimedAutomataSystem document;
        // J has one variable for each sort of sum body: the clock x for conditions, the integer k
        // for ordinary sums and the string s for the refused one. The model must load without
        // error before the query is parsed, because the query refers to J and its variables.
        ASSERT_TRUE(loadXTAString("dynamic J(); process J() { clock x; int k; const string s = \"b\"; state A; "
                                  "init A; } process P() { state A; init A; } system P;",
                                  &document, true));
        const std::vector<expression_t> queries = parseQueries(document, c.query);
        ASSERT_FALSE(document.hasErrors()) << c.query;
        ASSERT_EQ(queries.size(), 1u) << c.query;
        TypeChecker checker(document);
        checker.visitProperty(queries[0]);
        EXPECT_EQ(messages(document.getErrors()), c.errors) << c.query;
    }
}

}  // namespace
}  // namespace TIRNA
