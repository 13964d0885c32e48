#include "server/session/engine_session.h"

#include "server/queries/query_result.h"
#include "tirna/document/system.h"

#include <gtest/gtest.h>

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

}  // namespace
