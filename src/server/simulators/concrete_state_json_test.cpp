/*
 * Checks how `writeConcreteState` and `readConcreteState` behave together, using small systems
 * built in memory. The first fixture has two static processes and covers the delay limit, violated
 * invariants, exact doubles and refused input. The second adds processes of dynamic templates and
 * covers which slots, clocks and instance data are written or required. The helpers set a state
 * directly, write it into a string and compare the text literally. Round trips read that text into
 * a fresh `ConcreteState` of the same system and write it again, so the two texts must agree in
 * every member.
 */
#include "server/simulators/concrete_state_json.h"

#include "model/expressions/variable.h"
#include "model/states/concrete_state.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using model::testing::clockTerm;

// Two processes P and Q with one location each; clocks #t(0), #time, x (2), y (3); an
// integer v in [0,5] and a double d.
class ConcreteStateJsonTest : public ::testing::Test
{
protected:
    // The order of the calls fixes the indices that the cases rely on: `#t(0)` and `#time` take
    // clocks 0 and 1, so x becomes 2 and y 3, the numbers passed to `setClockDouble` and
    // `clockTerm`.
    ConcreteStateJsonTest() : system(model::testing::makeSystem())
    {
        system->addClock("x", false, false, 0.0);
        system->addClock("y", false, false, 0.0);
        system->addStateVariable("v", 0, 5, 0, false);
        system->addFPVariable("d", false, 0.0);
        // Each process has the single location index 0, so `[0,0]` is the one valid "locs" here
        // and an entry of 1 is already out of range.
        for (int k = 0; k < 2; ++k) {
            auto process = std::make_shared<Process>(1);
            system->addProcess(process, false);
            Location* location = system->locationTable.addLocation(k, 0, k == 0 ? "A" : "B", false, false, false);
            process->setLocationAt(0, location);
            locations[k] = location;
        }
    }

    // A new state with both processes at their location. v, d and the first two clocks keep the
    // values a new state starts with, which are written as 0.
    std::unique_ptr<ConcreteState> state(double x, double y)
    {
        auto result = std::make_unique<ConcreteState>(*system);
        result->setLocation(0, locations[0]);
        result->setLocation(1, locations[1]);
        result->setClockDouble(2, nullptr, x);
        result->setClockDouble(3, nullptr, y);
        return result;
    }

    // The tail of the written state from "lim" on, so the expected texts end in two braces: one
    // closes "lim", the other the state. If the member were absent, `find` would give npos and
    // `substr` would throw, failing the calling test.
    std::string limit(ConcreteState& concrete)
    {
        std::ostringstream out;
        json_writer writer(out);
        writer.write_object([&](json_writer& fields) { writeConcreteState(fields, concrete); });
        // The text is complete in `out` only after the flush, so this must come before `str()`.
        writer.flush();
        const std::string text = out.str();
        return text.substr(text.find("\"lim\""));
    }

    std::shared_ptr<System> system;
    // Not owned here. Tests use these pointers to change invariants and flags after construction,
    // and such a change also affects states made earlier, because the location is shared.
    Location* locations[2] = {nullptr, nullptr};
};

TEST_F(ConcreteStateJsonTest, TheDelayLimitIsTheTightestInvariantBound)
{
    // No location has an invariant yet, so nothing bounds the delay. This state has to be written
    // before the first `setInvariant`, since its processes are at the same locations.
    auto free = state(3, 2);
    EXPECT_EQ(limit(*free), "\"lim\":{\"max\":1.797693134862316e+308,\"strict\":true}}");

    // x - #t(0) <= 5: at x = 3 a delay of 5 - 3 = 2 remains, and at x = 5 it is 0. The bound is
    // not strict, so the end itself is allowed in both.
    locations[0]->setInvariant(clockTerm(2, 0, 5, false), {});
    auto atThree = state(3, 2);
    EXPECT_EQ(limit(*atThree), "\"lim\":{\"max\":2.000000000000000e+00,\"strict\":false}}");
    auto atFive = state(5, 2);
    EXPECT_EQ(limit(*atFive), "\"lim\":{\"max\":0.000000000000000e+00,\"strict\":false}}");

    // x <= 4 and y < 4 at x = y = 2: equal candidates, strict when either is.
    locations[0]->setInvariant(clockTerm(2, 0, 4, false), {});
    locations[1]->setInvariant(clockTerm(3, 0, 4, true), {});
    auto both = state(2, 2);
    EXPECT_EQ(limit(*both), "\"lim\":{\"max\":2.000000000000000e+00,\"strict\":true}}");

    // A committed location lets no time pass, so the result is 0 and false although the invariants
    // alone would still allow 2. The same state object is written twice, which shows that the
    // limit is worked out at each write and not stored.
    locations[0]->setCommitted(true);
    EXPECT_EQ(limit(*both), "\"lim\":{\"max\":0.000000000000000e+00,\"strict\":false}}");
}

TEST_F(ConcreteStateJsonTest, AViolatedInvariantIsReportedAfterTheClocks)
{
    // The strict bound is what fails here: x < 5 does not hold at x = 5, while x <= 5 would.
    locations[0]->setInvariant(clockTerm(2, 0, 5, true), {});
    auto atFive = state(5, 0);
    std::ostringstream out;
    json_writer writer(out);
    try {
        writeConcreteState(writer, *atFive);
        // With no exception, `FAIL()` records the failure and returns from the test, so the check
        // after the try block is not reached.
        FAIL();
    } catch (const std::logic_error& error) {
        // `rfind` with position 0 tests for a prefix. The invariant's own text follows it and is
        // deliberately left out of the comparison.
        EXPECT_EQ(std::string(error.what()).rfind(
                      "The invariant of the concrete state being serialized was not satisfied. Failed invariant: ", 0),
                  0u);
    }
    // The exception came before any flush, so the partial output is looked for in the writer and
    // not in `out`. Finding "clocks" there proves that the check runs after the clocks are
    // written.
    EXPECT_NE(writer.pending_text().find("\"clocks\":["), std::string_view::npos);
}

TEST_F(ConcreteStateJsonTest, AWrittenStateReadsBackAsItself)
{
    // The infinite y covers the one clock value that is written as a word: it must come out as
    // `Infinity` and be read back as plus infinity.
    auto original = state(1.5, std::numeric_limits<double>::infinity());
    std::ostringstream out;
    json_writer writer(out);
    writer.write_object([&](json_writer& fields) { writeConcreteState(fields, *original); });
    writer.flush();
    const std::string text = out.str();
    EXPECT_EQ(text.substr(0, text.find(",\"lim\"")),
              "{\"locs\":[0,0],\"vars\":[0],\"fpvars\":[0.000000000000000e+00],\"metavars\":[],"
              "\"clocks\":[0.000000000000000e+00,0.000000000000000e+00,1.500000000000000e+00,Infinity]");

    // The copy has no locations set, so whatever it later writes came from the text. The caller
    // opens and closes the object around `readConcreteState`, which reads just the members.
    ConcreteState copy(*system);
    std::istringstream in(text);
    json_reader reader(in);
    reader.begin_object();
    readConcreteState(reader, copy);
    reader.end_object();
    std::ostringstream again;
    json_writer second(again);
    second.write_object([&](json_writer& fields) { writeConcreteState(fields, copy); });
    second.flush();
    // Comparing whole texts also covers "lim", which is ignored on reading and worked out afresh
    // from the copy.
    EXPECT_EQ(again.str(), text);
}

// Clocks and doubles are written with the digits that read back as the same double: 16
// significant digits where they do, 17 where they would read back as a neighbour.
TEST_F(ConcreteStateJsonTest, EveryDoubleReadsBackExactly)
{
    // 0.1 + 0.2 shows the need for the extra digit: with 15 digits after the point it would be
    // 3.000000000000000e-01, which reads back as the double nearest 0.3, a different one. The
    // `nextafter` values lie one step from a double that the shorter form names, so rounding would
    // land on that neighbour: 4.4702642306112916e-01 would become 4.470264230611292e-01.
    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "5.000000000000000e-01"},
        {0.1 + 0.2, "3.0000000000000004e-01"},
        {std::nextafter(0.4470264230611292, 0.0), "4.4702642306112916e-01"},
        {std::nextafter(1.552973576938871, 2.0), "1.5529735769388713e+00"},
        {1e-300, "1.000000000000000e-300"},
    };
    for (const auto& c : cases) {
        auto original = state(c.value, c.value);
        // The context writes d into `original` through the pointer, so the same value goes through
        // "fpvars" and through two entries of "clocks".
        ConcreteEvalContext context(original.get());
        system->fpVariables[0]->setFPValue(context, c.value, nullptr);
        std::ostringstream out;
        json_writer writer(out);
        writer.write_object([&](json_writer& fields) { writeConcreteState(fields, *original); });
        writer.flush();
        const std::string text = out.str();
        const std::string number(c.text);
        // The brackets are part of the search so that a number with further digits does not match.
        // The second search covers x and y, the last two clocks.
        EXPECT_NE(text.find("\"fpvars\":[" + number + "]"), std::string::npos) << text;
        EXPECT_NE(text.find("," + number + "," + number + "]"), std::string::npos) << text;

        ConcreteState copy(*system);
        std::istringstream in(text);
        json_reader reader(in);
        reader.begin_object();
        readConcreteState(reader, copy);
        reader.end_object();
        // Plain equality is intended: a tolerance would hide exactly the one-step error that these
        // cases look for. d is not compared as a value but through the second text below.
        EXPECT_EQ(copy.getClockValue(2), c.value) << c.text;
        EXPECT_EQ(copy.getClockValue(3), c.value) << c.text;
        std::ostringstream again;
        json_writer second(again);
        second.write_object([&](json_writer& fields) { writeConcreteState(fields, copy); });
        second.flush();
        EXPECT_EQ(again.str(), text);
    }
}

TEST_F(ConcreteStateJsonTest, StatesThatDoNotFitAndMalformedMembersAreRefused)
{
    const char* const inconsistent = "$State_inconsistent_with_current_system";
    // Closes both "lim" and the state. Its maximum of 1 differs from what would be written for
    // this system, which is harmless because a well-formed limit is ignored on reading.
    const std::string tail = ",\"lim\":{\"max\":1,\"strict\":true}}";
    // Most entries change one thing in a fitting state: one slot or clock too few, one variable
    // too many, location 1 of a single one, or v = 9 outside [0,5]. The clocks `[0,0,-5,0]` occur
    // twice, refused with `clocksNeverNegative` and read without it. The last three are malformed
    // and have to give the reader's own message instead of the inconsistency error.
    const struct
    {
        std::string text;
        const char* error;  // null: read
        bool clocksNeverNegative = false;
    } cases[] = {
        {"{\"locs\":[0],\"vars\":[0],\"fpvars\":[0],\"metavars\":[],\"clocks\":[0,0,0,0]" + tail, inconsistent},
        {"{\"locs\":[0,1],\"vars\":[0],\"fpvars\":[0],\"metavars\":[],\"clocks\":[0,0,0,0]" + tail, inconsistent},
        {"{\"locs\":[0,0],\"vars\":[0,1],\"fpvars\":[0],\"metavars\":[],\"clocks\":[0,0,0,0]" + tail, inconsistent},
        {"{\"locs\":[0,0],\"vars\":[9],\"fpvars\":[0],\"metavars\":[],\"clocks\":[0,0,0,0]" + tail, inconsistent},
        {"{\"locs\":[0,0],\"vars\":[0],\"fpvars\":[0],\"metavars\":[],\"clocks\":[0,0,0]" + tail, inconsistent},
        // The reference clock is 0; a clock below 0 fits only a model that can take it there.
        {"{\"locs\":[0,0],\"vars\":[0],\"fpvars\":[0],\"metavars\":[],\"clocks\":[1,0,0,0]" + tail, inconsistent},
        {"{\"locs\":[0,0],\"vars\":[0],\"fpvars\":[0],\"metavars\":[],\"clocks\":[0,0,-5,0]" + tail, inconsistent,
         true},
        {"{\"locs\":[0,0],\"vars\":[0],\"fpvars\":[0],\"metavars\":[],\"clocks\":[0,0,0,-1e-9]" + tail,
         inconsistent, true},
        {"{\"locs\":[0,0],\"vars\":[0],\"fpvars\":[0],\"metavars\":[],\"clocks\":[0,0,-5,0]" + tail, nullptr},
        {"{\"locs\":[0,0],\"vars\":[0],\"fpvars\":[0],\"metavars\":[],\"clocks\":[0,0,0,5]" + tail, nullptr,
         true},
        {"{\"locs\":[0,0],\"vars\":[0],\"fpvars\":[0],\"metavars\":[],\"clocks\":[0,0,0,0],"
         "\"lim\":{\"max\":1,\"strict\":1}}",
         "Expected 'true' or 'false'"},
        {"{\"locs\":[0,0],\"vars\":[0],\"fpvars\":[0],\"metavars\":[],\"clocks\":[0,0,nan,0]" + tail,
         "Expected number"},
        {"{\"locs\":[0,0],\"vars\":[0],\"fpvars\":[0],\"clocks\":[0,0,0,0]" + tail,
         "Field name \"metavars\" expected."},
    };
    for (const auto& c : cases) {
        // A fresh target for each case, so that nothing stored by a refused read can reach the
        // next one.
        ConcreteState target(*system);
        std::istringstream in(c.text);
        json_reader reader(in);
        reader.begin_object();
        try {
            readConcreteState(reader, target, c.clocksNeverNegative);
            // `ADD_FAILURE` does not leave the test, so the remaining cases still run.
            if (c.error != nullptr)
                ADD_FAILURE() << "no error for " << c.text;
        } catch (const std::exception& error) {
            // Where no error is expected, the message is compared with "no error", so an
            // unexpected exception fails and shows its text.
            EXPECT_EQ(std::string(error.what()), c.error != nullptr ? c.error : "no error") << c.text;
        }
    }
}

// A static process P and two processes of dynamic templates compiled after it: J, with a
// parameter k in [0,3], a local boolean array b[2], a double d and a clock c, and W, with no
// clock and no data. Clocks #t(0), #time, x (2), then J's c (3).
class InstanceDataTest : public ::testing::Test
{
protected:
    // x is added before J's clock, which makes J.c clock 3, and the processes take slots 0 (P), 1
    // (J) and 2 (W). The expected "locs" and "clocks" depend on this order.
    InstanceDataTest() : system(model::testing::makeSystem())
    {
        system->addClock("x", false, false, 0.0);
        addProcess(false, "A");
        Process& j = addProcess(true, "S");
        k = system->addStateVariable("J.k", 0, 3, 0, true).get();
        // The `local...` sets tie data to its process. What is entered in them appears under
        // "instances", and the expected top-level "vars" and "fpvars" stay empty.
        j.localParameters.insert(static_cast<std::uint32_t>(k->getIndex()));
        // One variable per array cell, each entered under its own index, so b takes two places
        // after k in the instance's "vars".
        for (const auto& cell : system->addBitVariable("J.b", 0, {false, false}, true)) {
            b.push_back(cell.get());
            j.localIntVariables.insert(static_cast<std::uint32_t>(cell->getIndex()));
        }
        d = system->addFPVariable("J.d", true, 0.0).get();
        j.localDoubleVariables.insert(static_cast<std::uint32_t>(d->getIndex()));
        auto c = system->addClock("J.c", true, false, 0.0);
        // This set holds clock indices, not variable indices, hence the cast to `ClockVariable` to
        // get the number.
        j.localClocks.insert(static_cast<std::uint32_t>(static_cast<ClockVariable&>(*c).getClockIndex()));
        addProcess(true, "T");
    }

    // Adds a process with one location. The slot number is read from the process after it has
    // joined the system, and the returned reference stays valid because the system keeps the
    // process when the local pointer goes away.
    Process& addProcess(bool dynamic, const char* location)
    {
        auto process = std::make_shared<Process>(1);
        system->addProcess(process, dynamic);
        const auto index = static_cast<std::int32_t>(process->index);
        process->setLocationAt(0, system->locationTable.addLocation(index, 0, location, false, false, dynamic));
        return *process;
    }

    // P at A, J at S with k = 2, b = {1, 0}, d = 1.5, c = 0.25; W as given.
    ConcreteState withJRunning(bool wRunning)
    {
        // In a new state no process runs; setting a location is what makes a slot run. Leaving
        // slot 2 out therefore leaves W not running.
        ConcreteState state(*system);
        for (std::size_t slot : {std::size_t{0}, std::size_t{1}, std::size_t{2}})
            if (slot != 2 || wRunning)
                state.setLocation(slot, system->getProcess(slot)->locations[0]);
        ConcreteEvalContext context(&state);
        k->setValue(context, 2, nullptr);
        // b[1] keeps its initial false, so J's stored integers are written as 2, 1, 0.
        b[0]->setValue(context, 1, nullptr);
        d->setFPValue(context, 1.5, nullptr);
        state.setClockDouble(3, nullptr, 0.25);
        return state;
    }

    static std::string written(ConcreteState& state)
    {
        std::ostringstream out;
        json_writer writer(out);
        writer.write_object([&](json_writer& fields) { writeConcreteState(fields, state); });
        writer.flush();
        return out.str();
    }

    // The state read from the text, or the error's message.
    std::string readBack(const std::string& text)
    {
        // The result is either a state's text or an error message, which callers tell apart by its
        // content. The final write is outside the try block, so a failure there fails the test and
        // is not taken for a refused read.
        ConcreteState target(*system);
        std::istringstream in(text);
        json_reader reader(in);
        try {
            reader.begin_object();
            readConcreteState(reader, target);
            reader.end_object();
        } catch (const std::exception& error) {
            return error.what();
        }
        return written(target);
    }

    // Owns the variables that `k`, `b` and `d` point to, so those pointers are good as long as
    // this one is held.
    std::shared_ptr<System> system;
    Variable* k = nullptr;
    std::vector<Variable*> b;
    Variable* d = nullptr;
};

TEST_F(InstanceDataTest, ARunningInstancesDataIsWrittenAndReadBack)
{
    ConcreteState state = withJRunning(false);
    const std::string text = written(state);
    // W's slot, after the last that runs, is not written.
    EXPECT_EQ(text.substr(text.find("\"clocks\"")),
              "\"clocks\":[0.000000000000000e+00,0.000000000000000e+00,0.000000000000000e+00,2.500000000000000e-01],"
              "\"lim\":{\"max\":1.797693134862316e+308,\"strict\":true},"
              "\"instances\":[{\"vars\":[2,1,0],\"fpvars\":[1.500000000000000e+00]}]}");
    // The 14 characters are exactly `{"locs":[0,0],`: two slots, although the system has three
    // processes.
    EXPECT_EQ(text.substr(0, 14), "{\"locs\":[0,0],");
    EXPECT_EQ(readBack(text), text);

    // Once J has data to write, W gets an entry too, with two empty arrays, because entries are
    // matched to the slots by position. P is static and has none.
    ConcreteState both = withJRunning(true);
    const std::string twoRunning = written(both);
    EXPECT_NE(twoRunning.find("\"instances\":[{\"vars\":[2,1,0],\"fpvars\":[1.500000000000000e+00]},"
                              "{\"vars\":[],\"fpvars\":[]}]"),
              std::string::npos);
    EXPECT_EQ(readBack(twoRunning), twoRunning);
}

TEST_F(InstanceDataTest, WithoutARunningInstanceThatHasDataTheStateKeepsItsSixMembers)
{
    ConcreteState state(*system);
    state.setLocation(0, system->getProcess(0)->locations[0]);
    // W runs behind J's idle slot. W has no data and J does not run, so "instances" must be absent
    // even though J's template has data.
    state.setLocation(2, system->getProcess(2)->locations[0]);
    const std::string text = written(state);
    EXPECT_EQ(text.find("instances"), std::string::npos);
    EXPECT_EQ(readBack(text), text);
}

// The slots after the last running instance hold nothing of the state (the session made them
// for other states, or looking ahead at a spawn): neither they nor their clocks and data are
// written, and the state reads back as itself.
TEST_F(InstanceDataTest, SlotsAfterTheLastRunningInstanceAreNotWritten)
{
    const std::string tail = ",\"lim\":{\"max\":1.797693134862316e+308,\"strict\":true}}";
    // Holds the entries for #t(0), #time and x and leaves the array open. With slot 0 alone it is
    // closed at once; when W runs in slot 2, J's slot lies before the last running one, so it is
    // written as -1 and its clock is added as a fourth entry.
    const std::string clocks = ",\"vars\":[],\"fpvars\":[],\"metavars\":[],\"clocks\":[0.000000000000000e+00,"
                               "0.000000000000000e+00,0.000000000000000e+00";
    const struct
    {
        std::vector<std::size_t> running;
        std::string text;
    } cases[] = {
        {{0}, "{\"locs\":[0]" + clocks + "]" + tail},
        {{0, 2}, "{\"locs\":[0,-1,0]" + clocks + ",0.000000000000000e+00]" + tail},
    };
    for (const auto& c : cases) {
        ConcreteState state(*system);
        for (std::size_t slot : c.running)
            state.setLocation(slot, system->getProcess(slot)->locations[0]);
        const std::string text = written(state);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(readBack(text), text);
    }
}

TEST_F(InstanceDataTest, AStateOfFewerSlotsHasTheClocksAndDataOfItsSlots)
{
    // Unlike the tails above, this one leaves the state object open, so a case can either close it
    // or append "instances" first.
    const std::string tail = ",\"lim\":{\"max\":1,\"strict\":true}";
    const std::string inconsistent = "$State_inconsistent_with_current_system";
    const std::string jData = ",\"instances\":[{\"vars\":[2,1,0],\"fpvars\":[1.5]}]}";
    // The slots in "locs" decide how many clocks are expected: three for P alone, four once J's
    // slot is listed, and still four with W. J needs three integers with k in [0,3], so `[2,1]` is
    // too short and a k of 4 is out of range. A `null` is refused for J while it runs, and so is a
    // second entry when "locs" lists no third slot.
    const struct
    {
        std::string text;
        bool read;
    } cases[] = {
        // Written before J and W were compiled: neither runs.
        {"{\"locs\":[0],\"vars\":[],\"fpvars\":[],\"metavars\":[],\"clocks\":[0,0,0]" + tail + "}", true},
        {"{\"locs\":[0],\"vars\":[],\"fpvars\":[],\"metavars\":[],\"clocks\":[0,0,0,0]" + tail + "}", false},
        // Before W, which has no clock, was compiled: J's clock is there, and J's data.
        {"{\"locs\":[0,0],\"vars\":[],\"fpvars\":[],\"metavars\":[],\"clocks\":[0,0,0,0]" + tail + jData, true},
        {"{\"locs\":[0,-1],\"vars\":[],\"fpvars\":[],\"metavars\":[],\"clocks\":[0,0,0,0]" + tail + "}", true},
        {"{\"locs\":[0,0],\"vars\":[],\"fpvars\":[],\"metavars\":[],\"clocks\":[0,0,0]" + tail + jData, false},
        {"{\"locs\":[0,-1,0],\"vars\":[],\"fpvars\":[],\"metavars\":[],\"clocks\":[0,0,0,0]" + tail + "}", true},
        // J runs: its data is required, one entry per slot, each of J's sizes and ranges.
        {"{\"locs\":[0,0],\"vars\":[],\"fpvars\":[],\"metavars\":[],\"clocks\":[0,0,0,0]" + tail + "}", false},
        {"{\"locs\":[0,0],\"vars\":[],\"fpvars\":[],\"metavars\":[],\"clocks\":[0,0,0,0]" + tail +
             ",\"instances\":[null]}",
         false},
        {"{\"locs\":[0,0],\"vars\":[],\"fpvars\":[],\"metavars\":[],\"clocks\":[0,0,0,0]" + tail +
             ",\"instances\":[{\"vars\":[2,1],\"fpvars\":[1.5]}]}",
         false},
        {"{\"locs\":[0,0],\"vars\":[],\"fpvars\":[],\"metavars\":[],\"clocks\":[0,0,0,0]" + tail +
             ",\"instances\":[{\"vars\":[4,1,0],\"fpvars\":[1.5]}]}",
         false},
        {"{\"locs\":[0,0],\"vars\":[],\"fpvars\":[],\"metavars\":[],\"clocks\":[0,0,0,0]" + tail +
             ",\"instances\":[{\"vars\":[2,1,0],\"fpvars\":[1.5]},null]}",
         false},
    };
    for (const auto& c : cases) {
        const std::string result = readBack(c.text);
        // An accepted state is not compared with its input, because writing changes the form:
        // "lim" is worked out again, doubles get all their digits and idle slots at the end are
        // dropped. It is enough that a state came back and not a message.
        if (c.read)
            EXPECT_EQ(result.rfind("{\"locs\"", 0), 0u) << c.text << ": " << result;
        else
            EXPECT_EQ(result, inconsistent) << c.text;
    }
}

}  // namespace
