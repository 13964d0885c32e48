/*
 * Tests the JSON form of symbolic states on a small system built afresh for each test. Most checks
 * go through one path: a JSON text is read into a new state, and that state is written out again.
 * Tests of accepted input compare the written text, while tests of refused input compare the
 * message of the exception that reading throws.
 */
#include "server/simulators/symbolic_state_json.h"

#include "model/system/process.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "server/protocol/protocol_errors.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

// One process P with locations A (0) and B (1); clocks #t(0), #time, x; an integer v in
// [0,5]; the hidden meta variable #depth.
class SymbolicStateJsonTest : public ::testing::Test
{
protected:
    SymbolicStateJsonTest() : system(std::make_shared<System>())
    {
        // The order of these calls fixes the clock indices used in the JSON below: #t(0) is 0,
        // #time is 1 and x is 2.
        system->addClock("#t(0)", false, false, 0.0);
        system->addClock("#time", false, false, 0.0);
        system->addClock("x", false, false, 0.0);
        system->addStateVariable("v", 0, 5, 0, false);
        system->addDepthVariable();
        process = std::make_shared<Process>(2);
        system->addProcess(process, false);
        // Each location's number equals its slot in the process, so the number written under
        // "locs" is also the index that reading looks up.
        process->setLocationAt(0, system->locationTable.addLocation(0, 0, "A", false, false, false));
        process->setLocationAt(1, system->locationTable.addLocation(0, 1, "B", false, false, false));
    }

    std::string write(SymbolicState& state)
    {
        std::ostringstream out;
        json_writer writer(out);
        writer.write_object([&](json_writer& fields) { writeSymbolicState(fields, state); });
        // The text is complete in `out` only after the flush, so it must come before out.str().
        writer.flush();
        return out.str();
    }

    // Reads the object into a fresh state and writes that state back.
    std::string roundTrip(const std::string& text)
    {
        SymbolicState state(*system);
        std::istringstream in(text);
        json_reader reader(in);
        reader.begin_object();
        readSymbolicState(reader, state);
        reader.end_object();
        return write(state);
    }

    std::string readError(const std::string& text)
    {
        // Catches std::exception so that a state refused as inconsistent and a malformed object
        // reported by the JSON reader are both compared by message.
        try {
            roundTrip(text);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }

    std::shared_ptr<System> system;
    std::shared_ptr<Process> process;
};

// Wire bound 10 becomes 11 inside the library, a non-strict 5, and -5 becomes -6, a strict -3.
TEST_F(SymbolicStateJsonTest, BoundsTravelWithTheirLowestBitInvertedAndReadBackAsWritten)
{
    // x - #t(0) <= 5 and #t(0) - x < -3, that is 3 < x <= 5, with #time unbounded.
    const std::string text =
        "{\"locs\":[1],\"dbm\":[{\"i\":2,\"j\":0,\"b\":10},{\"i\":0,\"j\":2,\"b\":-5}],\"vars\":[4]}";
    const std::string written = roundTrip(text);
    // Searched for separately because the written zone may list further constraints around these
    // two.
    EXPECT_NE(written.find("{\"i\":2,\"j\":0,\"b\":10}"), std::string::npos) << written;
    EXPECT_NE(written.find("{\"i\":0,\"j\":2,\"b\":-5}"), std::string::npos) << written;
    const std::string head = "{\"locs\":[1],\"vars\":[4],\"metavars\":[],";
    // rfind from position 0 tests for a prefix. It is an ASSERT because the text after `head` is
    // cut out by length next, leaving off the object's closing brace.
    ASSERT_EQ(written.rfind(head, 0), 0u) << written;
    // What the server writes reads back as itself (the read form puts "dbm" before "vars").
    const std::string dbm = written.substr(head.size(), written.size() - head.size() - 1);
    EXPECT_EQ(roundTrip("{\"locs\":[1]," + dbm + ",\"vars\":[4]}"), written);
}

TEST_F(SymbolicStateJsonTest, StatesThatDoNotFitTheSystemAreRefused)
{
    const char* const inconsistent = "$State_inconsistent_with_current_system";
    // The refused rows each break one rule: a location index past the end or negative, too many or
    // too few locations, clock 3 where indices stop at 2, too few or too many values, and 6 for a
    // variable limited to 5.
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"{\"locs\":[2],\"dbm\":[],\"vars\":[0]}", inconsistent},
        {"{\"locs\":[-1],\"dbm\":[],\"vars\":[0]}", inconsistent},
        {"{\"locs\":[0,0],\"dbm\":[],\"vars\":[0]}", inconsistent},
        {"{\"locs\":[],\"dbm\":[],\"vars\":[0]}", inconsistent},
        {"{\"locs\":[0],\"dbm\":[{\"i\":3,\"j\":0,\"b\":10}],\"vars\":[0]}", inconsistent},
        {"{\"locs\":[0],\"dbm\":[],\"vars\":[]}", inconsistent},
        {"{\"locs\":[0],\"dbm\":[],\"vars\":[0,1]}", inconsistent},
        {"{\"locs\":[0],\"dbm\":[],\"vars\":[6]}", inconsistent},
        // Members are read by name, in any order; each must be there.
        {"{\"vars\":[0],\"dbm\":[{\"b\":10,\"j\":0,\"i\":2}],\"locs\":[0]}", "no error"},
        {"{\"locs\":[0],\"vars\":[0]}", "Field name \"dbm\" expected."},
        {"{\"locs\":[0],\"dbm\":[{\"j\":0,\"b\":1}],\"vars\":[0]}", "Field name \"i\" expected."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readError(c.text), c.error) << c.text;
}

TEST_F(SymbolicStateJsonTest, BoundsBeyondWhatTheZonesCanAddUpAreRefused)
{
    // Three clocks: constants up to 2^28 / 3 in magnitude are taken, and "no bound" as well.
    const char* const inconsistent = "$State_inconsistent_with_current_system";
    // The limits sit at 2^28 / 3: wire 178956970 is the constant 89478485, the largest taken, and
    // 178956972 is 89478486, the first refused. 2147483647 flips to the "no bound" value, whereas
    // 2147483646 flips to an ordinary bound that is far too large. The rows with two constraints
    // hold bounds whose sum would not fit in 32 bits.
    const struct
    {
        const char* dbm;
        const char* error;
    } cases[] = {
        {"[{\"i\":2,\"j\":0,\"b\":178956970}]", "no error"},
        {"[{\"i\":0,\"j\":2,\"b\":-178956969}]", "no error"},
        {"[{\"i\":2,\"j\":0,\"b\":2147483647}]", "no error"},
        {"[{\"i\":2,\"j\":0,\"b\":178956972}]", inconsistent},
        {"[{\"i\":0,\"j\":2,\"b\":-178956972}]", inconsistent},
        {"[{\"i\":1,\"j\":0,\"b\":-2147483648},{\"i\":0,\"j\":1,\"b\":-2147483648}]", inconsistent},
        {"[{\"i\":0,\"j\":2,\"b\":-2147483600},{\"i\":2,\"j\":1,\"b\":-2147483600}]", inconsistent},
        {"[{\"i\":2,\"j\":1,\"b\":2147483646}]", inconsistent},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("{\"locs\":[0],\"dbm\":") + c.dbm + ",\"vars\":[0]}";
        EXPECT_EQ(readError(text), c.error) << c.dbm;
    }
}

TEST_F(SymbolicStateJsonTest, HiddenMetaVariablesAreNeitherWrittenNorRead)
{
    // A single value is enough for "vars" although the system also has #depth: if the hidden
    // variable were counted, reading would refuse this text.
    const std::string written = roundTrip("{\"locs\":[0],\"dbm\":[],\"vars\":[3]}");
    EXPECT_EQ(written.rfind("{\"locs\":[0],\"vars\":[3],\"metavars\":[],\"dbm\":[", 0), 0u) << written;
}

}  // namespace
