#include "server/session/engine_session.h"

#include "model/expressions/evaluation_error.h"
#include "server/protocol/json_writer.h"
#include "server/queries/query_result.h"
#include "tirna/document/system.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(EngineSession, LibraryPathsAreLibBesideTheFolderThenTheFolder)
{
    struct Case
    {
        std::string program;  // argv[0] as the client passed it
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"/opt/tool/bin/server", {"/opt/tool/bin/lib", "/opt/tool/bin"}},
        {"./server", {"./lib", "."}},
        {"server", {"lib", ""}},
        {"/server", {"/lib", "/"}},
        {"../bin/server", {"../bin/lib", "../bin"}},
    };
    EngineSession session;
    for (const Case& c : cases) {
        session.setLibraryPaths(std::filesystem::path(c.program).parent_path());
        std::vector<std::string> paths;
        for (const auto& path : session.getLibraryPaths())
            paths.push_back(path.string());
        EXPECT_EQ(paths, c.expected) << c.program;
    }
}

TEST(EngineSession, ProcessHasOneSession)
{
    EXPECT_EQ(&engineSession(), &engineSession());
}

// A game the controller wins by moving to Goal at x == 1, before the opponent may move to
// Lost (from x == 3).
constexpr const char* gameModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>clock x;</declaration>
  <template><name>P</name>
    <location id="s"><name>Start</name><label kind="invariant">x &lt;= 5</label></location>
    <location id="g"><name>Goal</name></location>
    <location id="l"><name>Lost</name></location>
    <init ref="s"/>
    <transition><source ref="s"/><target ref="g"/><label kind="guard">x == 1</label></transition>
    <transition controllable="false"><source ref="s"/><target ref="l"/><label kind="guard">x &gt;= 3</label></transition>
  </template>
  <system>system P;</system>
</nta>
)";

TEST(EngineSession, AnUnknownZoneStrategyLeavesTheConcreteOneAlone)
{
    EngineSession session;
    session.loadModel(gameModel);
    ASSERT_FALSE(session.getDocument()->hasErrors());
    EXPECT_EQ(session.modelCheck("strategy S = control: A<> P.Goal").statusLetter(), 'T');
    session.setStrategy("S");
    ASSERT_NE(session.getStrategy(), nullptr);
    session.setZoneStrategy("unknown");
    EXPECT_EQ(session.getZoneStrategy(), nullptr);
    EXPECT_NE(session.getStrategy(), nullptr);
    session.setStrategy("unknown");
    EXPECT_EQ(session.getStrategy(), nullptr);
}

// The simulators follow the strategy their chosen name has when they ask: a new declaration
// of the name replaces it for them, as for `under S`, and one that keeps no strategy (a lost
// game) leaves them without one until the name has a strategy again.
TEST(EngineSession, TheChosenStrategiesFollowTheirName)
{
    EngineSession session;
    session.loadModel(gameModel);
    ASSERT_FALSE(session.getDocument()->hasErrors());
    ASSERT_EQ(session.modelCheck("strategy S = control: A<> P.Goal").statusLetter(), 'T');
    session.setStrategy("S");
    session.setZoneStrategy("S");
    const std::shared_ptr<StrategyInterface> first = session.getStrategy();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(session.getZoneStrategy(), first);

    struct Declaration
    {
        std::string query;
        char status;
        bool kept;  // the name has a strategy afterwards
    };
    const std::vector<Declaration> declarations = {
        {"strategy S = control: A[] !P.Lost", 'T', true},
        // Time stops at x == 5 in Start, where the opponent may move to Lost.
        {"strategy S = control: A[] P.Start", 'F', false},
        {"strategy S = control: A<> P.Goal", 'T', true},
    };
    std::shared_ptr<StrategyInterface> previous = first;
    for (const Declaration& d : declarations) {
        EXPECT_EQ(session.modelCheck(d.query).statusLetter(), d.status) << d.query;
        const std::shared_ptr<StrategyInterface> named = session.findStrategy("S");
        EXPECT_EQ(named != nullptr, d.kept) << d.query;
        EXPECT_EQ(session.getStrategy(), named) << d.query;
        EXPECT_EQ(session.getZoneStrategy(), named) << d.query;
        if (named != nullptr) {
            EXPECT_NE(named, previous) << d.query;
        }
        previous = named;
    }
    // Loading a model forgets the choice.
    session.loadModel(gameModel);
    ASSERT_EQ(session.modelCheck("strategy S = control: A<> P.Goal").statusLetter(), 'T');
    EXPECT_EQ(session.getStrategy(), nullptr);
    EXPECT_EQ(session.getZoneStrategy(), nullptr);
}

// "--generate-strategy -1" keeps no strategy for a query without a name, but a query that
// declares one keeps its strategy whatever the option: the name is listed, chosen and
// followed.
TEST(EngineSession, ADeclaredStrategyIsKeptUnderGenerateStrategyMinusOne)
{
    EngineSession session;
    session.setOptions("--generate-strategy -1");
    session.loadModel(gameModel);
    ASSERT_FALSE(session.getDocument()->hasErrors());
    EXPECT_EQ(session.modelCheck("control: A<> P.Goal").statusLetter(), 'T');
    EXPECT_EQ(session.getStrategy(), nullptr);
    EXPECT_EQ(session.modelCheck("strategy S = control: A<> P.Goal").statusLetter(), 'T');
    EXPECT_EQ(session.strategyNames(), std::vector<std::string>{"S"});
    session.setStrategy("S");
    EXPECT_NE(session.getStrategy(), nullptr);
    EXPECT_EQ(session.modelCheck("A<> P.Goal under S").statusLetter(), 'T');
}

// A model with one location named `name`, committed, and an edge to Goal.
std::string modelWithStartNamed(const std::string& declaration, const std::string& name)
{
    return R"(<nta><declaration>)" + declaration + R"(</declaration><template><name>P</name>
<location id="i"><name>)" + name + R"(</name><committed/></location>
<location id="g"><name>Goal</name></location><init ref="i"/>
<transition><source ref="i"/><target ref="g"/></transition></template><system>system P;</system></nta>)";
}

// A model that could not be read is never compiled, whatever options follow; a model that
// was read but did not compile is compiled again when options that shape the checker
// change. Neither answers a query: each query gets the model's first error, before and
// after the options.
TEST(EngineSession, AModelWithErrorsAnswersNoQueryWhateverTheOptions)
{
    struct Case
    {
        std::string name;
        std::string model;
        bool compiled;        // a checker is made for it
        std::string message;  // the error every query answers
    };
    const std::vector<Case> cases = {
        {"a keyword as location name", modelWithStartNamed("clock x;", "init"), false,
         "$Keywords_are_not_allowed_here"},
        {"no initial location",
         R"(<nta><template><name>P</name><location id="a"><name>A</name></location></template><system>system P;</system></nta>)",
         false, "$Missing_initial_location"},
        {"a division by zero in an initialiser", modelWithStartNamed("int v = 1/0;", "Start"), true,
         "Division by zero"},
    };
    const std::vector<std::string> queries = {"E<> P.Goal", "strategy S = minE(v) [<=10] : <> P.Goal",
                                              "A[] true"};
    for (const Case& c : cases) {
        EngineSession session;
        session.loadModel(c.model);
        ASSERT_TRUE(session.getDocument()->hasErrors()) << c.name;
        for (const char* options : {"", "-H 5", "--exploration 1"}) {
            session.setOptions(options);
            EXPECT_EQ(session.hasModelChecker(), c.compiled) << c.name << " after " << options;
            EXPECT_FALSE(session.answersQueries()) << c.name;
            for (const std::string& query : queries) {
                const QueryResult result = session.modelCheck(query);
                EXPECT_EQ(result.statusLetter(), 'E') << c.name << ": " << query;
                EXPECT_EQ(result.message, c.message) << c.name << ": " << query;
            }
        }
    }
}

TEST(EngineSession, AQueryWithoutModelSaysSo)
{
    EngineSession session;
    const QueryResult result = session.modelCheck("E<> P.Goal");
    EXPECT_EQ(result.statusLetter(), 'E');
    EXPECT_EQ(result.message, "No model loaded");
}

TEST(EngineSession, AModelLoadedAfterARejectedOneAnswers)
{
    EngineSession session;
    session.loadModel(modelWithStartNamed("clock x;", "init"));
    session.setOptions("-H 5");
    session.loadModel(modelWithStartNamed("clock x;", "Start"));
    ASSERT_FALSE(session.getDocument()->hasErrors());
    EXPECT_TRUE(session.answersQueries());
    EXPECT_EQ(session.modelCheck("E<> P.Goal").statusLetter(), 'T');
    session.setOptions("");
    EXPECT_EQ(session.modelCheck("E<> P.Goal").statusLetter(), 'T');
}

}  // namespace

// An evaluation failure is reported at its place in the model; one without a place (an
// expression the engine made itself) is reported without a position, never at the model's
// first text, where the client would look for a fault that is not there.
TEST(EngineSession, AModelErrorWithoutAPlaceHasNoPosition)
{
    EngineSession session;
    session.loadModel(gameModel);
    ASSERT_FALSE(session.getDocument()->hasErrors());

    const error_report unplaced =
        make_error_report(session.makeModelError(CannotEvaluateExpression("$m", TIRNA::position_t())));
    EXPECT_EQ(unplaced.path, "");
    EXPECT_EQ(unplaced.begln, 0u);
    EXPECT_EQ(unplaced.begcol, 1u);
    EXPECT_EQ(unplaced.endln, 4294967295u);
    EXPECT_EQ(unplaced.endcol, 0u);
    EXPECT_EQ(unplaced.msg, "$m");

    // The text of the declaration, "clock x;", starts the document's positions.
    const error_report placed =
        make_error_report(session.makeModelError(CannotEvaluateExpression("$m", TIRNA::position_t(6, 7))));
    EXPECT_EQ(placed.path, "/nta/declaration");
    EXPECT_EQ(placed.begln, 1u);
}
