#include "server/session/engine_session.h"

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

}  // namespace
