/*
 * Checks the command table by lookup alone: no handler is called, so the test needs neither input
 * nor a session.
 */
#include "server/protocol/command_table.h"

#include <gtest/gtest.h>

namespace {

struct SilentListener : progress_listener
{
    bool onProgress(const progress_info&) override { return false; }
};

TEST(CommandTable, HoldsTheBuiltCommandsUnderTheirExactNames)
{
    SilentListener listener;
    const command_map commands = get_command_map(listener);
    for (const char* name : {"getVersion", "close"}) {
        const auto entry = commands.find(name);
        ASSERT_NE(entry, commands.end()) << name;
        EXPECT_TRUE(static_cast<bool>(entry->second)) << name;
    }
    // A different case or a trailing space must miss, since keys are compared byte by byte.
    EXPECT_EQ(commands.count("getversion"), 0u);
    EXPECT_EQ(commands.count("Close"), 0u);
    EXPECT_EQ(commands.count("close "), 0u);
}

}  // namespace
