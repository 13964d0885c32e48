/*
 * Pins the exact text of the index list and the layout dump, and the rule for empty environment
 * values. Small helpers capture the output in a string. The dump tests fill a local LayoutSections
 * by hand and call writeLayoutDump directly, so nothing is compiled, the process-wide sections
 * stay untouched and the process does not exit.
 */
#include "compiler/compiler_switches.h"

#include "model/system/process.h"
#include "model/system/system.h"
#include "model/test_support.h"
#include "vm/program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::string indexList(const IndexIntervalSet& set)
{
    std::ostringstream out;
    printIndexList(out, set);
    return out.str();
}

TEST(CompilerSwitches, IndexListExpandsEveryInterval)
{
    EXPECT_EQ(indexList({}), "");
    EXPECT_EQ(indexList({{4, 4}}), "4");
    // Both bounds belong to an interval, so {1, 3} gives three indices, and one comma joins it to
    // the next interval.
    EXPECT_EQ(indexList({{1, 3}, {7, 8}}), "1,2,3,7,8");
}

TEST(CompilerSwitches, AnEmptyValueCountsAsSet)
{
    ::setenv("VASKEL_TEST_SWITCH", "", 1);
    EXPECT_TRUE(environmentSwitch("VASKEL_TEST_SWITCH"));
    ::unsetenv("VASKEL_TEST_SWITCH");
    // The environment is asked again on each call, so the removal shows at once, unlike in the
    // switches stored at start-up.
    EXPECT_FALSE(environmentSwitch("VASKEL_TEST_SWITCH"));
}

std::string dumpOf(const System& system, const LayoutSections& sections)
{
    // The system must already be owned by a shared_ptr for shared_from_this to work; the cast
    // removes the const that comes from the reference parameter.
    auto program = std::make_shared<Program>(std::const_pointer_cast<System>(system.shared_from_this()));
    std::ostringstream out;
    writeLayoutDump(out, system, *program, sections);
    return out.str();
}

TEST(CompilerSwitches, LayoutDumpOfAModelWithoutProcesses)
{
    auto system = model::testing::makeSystem();
    const LayoutSections sections;
    const std::string dump = dumpOf(*system, sections);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix check.
    EXPECT_EQ(dump.rfind("layout\n#index:const:value\n#index:clock:nr:name\n"
                         "#index:var:min:max:init:nr:name\n#index:meta:min:max:init:nr:name\n"
                         "#index:cost\n#index:location:flags:name\n#index:meta:min:max:name\n",
                         0),
              0u)
        << dump;
    EXPECT_NE(dump.find("\ninstructions\n#address: opcode\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("processes\n#index:initial:name\n\nlocations\n#index:process:invariant\n"),
              std::string::npos)
        << dump;
    const std::string tail = "expressions\n#address:reads:writes:text\n";
    // Comparing the last characters also catches a stray blank line after the empty final section.
    EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail) << dump;
}

TEST(CompilerSwitches, LayoutDumpListsProcessesAndSections)
{
    auto system = model::testing::makeSystem();
    auto first = std::make_shared<Process>();
    first->name = "P(0)";
    system->addProcess(first, false);
    auto second = std::make_shared<Process>();
    second->name = "Q";
    system->addProcess(second, false);
    LayoutSections sections;
    // Matched to processes by position: 12 belongs to P(0) at index 0 and 15 to Q at index 1.
    sections.initialLocations = {12, 15};
    sections.locations << "7:0:3\n";
    sections.edges << "0:12:13:20:25:30\n";
    sections.expressions << "20:4:5:x = 1\n";
    const std::string dump = dumpOf(*system, sections);
    // The process lines are built from the system and the addresses, while the other three
    // sections must appear exactly as they were streamed in.
    EXPECT_NE(dump.find("processes\n#index:initial:name\n0:12:P(0)\n1:15:Q\n\nlocations\n"
                        "#index:process:invariant\n7:0:3\n\nedges\n"
                        "#process:source:target:guard:sync:update\n0:12:13:20:25:30\n\nexpressions\n"
                        "#address:reads:writes:text\n20:4:5:x = 1\n"),
              std::string::npos)
        << dump;
}

}  // namespace
