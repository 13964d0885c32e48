// Which analysis methods a model supports.

#include <gtest/gtest.h>

#include "tirna/typechecker/featurechecker.h"
#include "tirna/typechecker/typechecker.h"
#include "tirna/typechecker/typechecker_test_support.h"

namespace TIRNA {
namespace {

using testing_support::declare;
using testing_support::parseExpression;

struct Model
{
    TimedAutomataSystem document;
    template_t* templ;

    explicit Model(const std::string& globals)
    {
        declare(document, globals);
        EXPECT_FALSE(document.hasErrors()) << globals;
        templ = &document.addTemplate("P", frame_t::createSubFrame(document.getGlobals().frame));
    }

    void invariant(const std::string& text) { templ->addLocation("L", parseExpression(document, text), {}); }

    FeatureChecker check()
    {
        TypeChecker checker(document);
        document.accept(checker);
        for (const error_t& error : document.getErrors())
            ADD_FAILURE() << error.message;
        return FeatureChecker(document);
    }
};

TEST(FeatureChecker, GlobalChannelsDecideStochastic)
{
    EXPECT_FALSE(Model("chan c;").check().stochastic);
    EXPECT_FALSE(Model("broadcast chan b; urgent chan u[2];").check().stochastic);
    EXPECT_TRUE(Model("broadcast chan c; urgent broadcast chan u;").check().stochastic);

    Model local("int i;");
    local.document.addVariable(*local.templ, type_t::createPrimitive(CHANNEL), "c", {});
    EXPECT_TRUE(local.check().stochastic);
}

TEST(FeatureChecker, ClockRatesDecideSymbolic)
{
    const char* const globals = "clock x, y, z[2]; hybrid clock h, hz[2]; int i; const int R = 2; double d;";
    const std::pair<const char*, bool> cases[] = {
        {"x' == 2", false},
        {"x' == 1", true},
        {"x' == 0", true},
        {"0 == x'", true},
        {"h' == 2", true},
        {"x <= 5 && y' == 3", false},
        {"i == 0 || y' == 3", true},  // only conjunctions are searched
        {"i == 0", true},
        {"x <= 5", true},
        // Floating-point, negative and symbolic rates are rates all the same.
        {"x' == 2.5", false},
        {"x' == 1.0", true},
        {"x' == -2", false},
        {"x' == -1", false},
        {"x' == R", false},
        {"x' == d", false},
        // The rates of every clock of an array, under a universal quantifier.
        {"forall (k : int[0,1]) z[k]' == 2", false},
        {"forall (k : int[0,1]) z[k]' == 1", true},
        {"x <= 5 && forall (k : int[0,1]) z[k]' == 3", false},
        {"forall (k : int[0,1]) hz[k]' == 2", true},
        {"hz[1]' == 2", true},
        // A bound on a hybrid clock, which zones do not hold: every symbolic query refuses it.
        {"h <= 10", false},
        {"h' == 2 && h <= 10", false},
        {"x <= 5 && hz[1] >= 2", false},
        {"x <= h", false},
        {"h' == d && x <= 3", true},
        {"h' == 1 - h", true},  // the rate's value reads the clock; no bound
        {"h' == 1 - h && h <= 1", false},
    };
    for (const auto& [text, symbolic] : cases) {
        Model model(globals);
        model.invariant(text);
        const FeatureChecker features = model.check();
        EXPECT_EQ(features.symbolic, symbolic) << text;
        EXPECT_TRUE(features.concrete) << text;
    }
}

TEST(FeatureChecker, FloatingPointUpdatesDecideSymbolic)
{
    Model update("double d; int i;");
    update.templ->addLocation("A", {}, {});
    const symbol_t a = update.templ->locations.front().uid;
    edge_t& withDouble = update.templ->addEdge(a, a, true, "");
    withDouble.guard = expression_t::createConstant(1);
    withDouble.assign = parseExpression(update.document, "d = i + 1");
    EXPECT_FALSE(update.check().symbolic);

    Model guard("double d; int i;");
    guard.templ->addLocation("A", {}, {});
    const symbol_t b = guard.templ->locations.front().uid;
    edge_t& guarded = guard.templ->addEdge(b, b, true, "");
    guarded.guard = parseExpression(guard.document, "d > 1.5");
    guarded.assign = parseExpression(guard.document, "i = 1");
    EXPECT_TRUE(guard.check().symbolic);
}

TEST(FeatureChecker, GuardsOnHybridClocksDecideSymbolic)
{
    for (const auto& [text, symbolic] : {std::pair{"h >= 10", false}, std::pair{"x >= 10", true}}) {
        Model model("clock x; hybrid clock h;");
        model.templ->addLocation("A", {}, {});
        const symbol_t a = model.templ->locations.front().uid;
        edge_t& edge = model.templ->addEdge(a, a, true, "");
        edge.guard = parseExpression(model.document, text);
        EXPECT_EQ(model.check().symbolic, symbolic) << text;
    }
}

// What cleared "symbolic" first is kept, so that a symbolic query is refused at it: the
// update, guard or invariant and the reason; nothing when symbolic queries are allowed, or
// when only a dynamic template rules them out (refused at the query).
TEST(FeatureChecker, TheFirstObstacleToSymbolicQueriesIsKept)
{
    const struct
    {
        const char* invariant;  // of the location, or empty
        const char* guard;      // of its edge
        const char* update;
        const char* where;  // the obstacle's text (within what the type checker made), or empty
        const char* reason;
    } cases[] = {
        {"", "true", "i = 1", "", ""},
        {"", "true", "d = i + 1.5", "d = i + 1.5", "exclude updates that use doubles"},
        {"x' == 2", "true", "d = 1.5", "x' == 2", "exclude clock rates other than 0 and 1 on plain clocks"},
        // A bound on a hybrid clock is refused where the engine finds it, naming the clock.
        {"", "h >= 2", "i = 1", "", ""},
        {"h <= 3", "true", "i = 1", "", ""},
        {"h <= 3", "h >= 2", "d = i + 1.5", "d = i + 1.5", "exclude updates that use doubles"},
        {"x <= 3", "d > 1.5", "i = 1", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.invariant) + " / " + c.guard + " / " + c.update);
        Model model("clock x; hybrid clock h; double d; int i;");
        model.templ->addLocation("A", *c.invariant == '\0' ? expression_t() : parseExpression(model.document, c.invariant), {});
        const symbol_t a = model.templ->locations.front().uid;
        edge_t& edge = model.templ->addEdge(a, a, true, "");
        edge.guard = parseExpression(model.document, c.guard);
        edge.assign = parseExpression(model.document, c.update);
        const FeatureChecker features = model.check();
        EXPECT_EQ(features.symbolic, *c.where == '\0' && *c.invariant != 'h' && *c.guard != 'h');
        const std::string where = features.symbolicObstacle.where.empty() ? "" : features.symbolicObstacle.where.toString();
        EXPECT_EQ(where.empty(), *c.where == '\0') << where;
        EXPECT_NE(where.find(c.where), std::string::npos) << where;
        EXPECT_NE(features.symbolicObstacle.reason.find(c.reason), std::string::npos) << features.symbolicObstacle.reason;
    }
    Model dynamic("int i;");
    dynamic.document.addDynamicTemplate("Job", frame_t::createSubFrame(dynamic.document.getGlobals().frame));
    const FeatureChecker features = dynamic.check();
    EXPECT_FALSE(features.symbolic);
    EXPECT_TRUE(features.symbolicObstacle.where.empty());
}

TEST(FeatureChecker, DynamicTemplatesDecideSymbolic)
{
    Model model("int i;");
    model.document.addDynamicTemplate("Job", frame_t::createSubFrame(model.document.getGlobals().frame));
    EXPECT_FALSE(model.check().symbolic);
}

}  // namespace
}  // namespace TIRNA
