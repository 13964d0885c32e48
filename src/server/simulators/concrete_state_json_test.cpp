#include "server/simulators/concrete_state_json.h"

#include "model/states/concrete_state.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>

namespace {

using model::testing::clockTerm;

// Two processes P and Q with one location each; clocks #t(0), #time, x (2), y (3); an
// integer v in [0,5] and a double d.
class ConcreteStateJsonTest : public ::testing::Test
{
protected:
    ConcreteStateJsonTest() : system(model::testing::makeSystem())
    {
        system->addClock("x", false, false, 0.0);
        system->addClock("y", false, false, 0.0);
        system->addStateVariable("v", 0, 5, 0, false);
        system->addFPVariable("d", false, 0.0);
        for (int k = 0; k < 2; ++k) {
            auto process = std::make_shared<Process>(1);
            system->addProcess(process, false);
            Location* location = system->locationTable.addLocation(k, 0, k == 0 ? "A" : "B", false, false, false);
            process->setLocationAt(0, location);
            locations[k] = location;
        }
    }

    std::unique_ptr<ConcreteState> state(double x, double y)
    {
        auto result = std::make_unique<ConcreteState>(*system);
        result->setLocation(0, locations[0]);
        result->setLocation(1, locations[1]);
        result->setClockDouble(2, nullptr, x);
        result->setClockDouble(3, nullptr, y);
        return result;
    }

    std::string limit(ConcreteState& concrete)
    {
        std::ostringstream out;
        json_writer writer(out);
        writer.write_object([&](json_writer& fields) { writeConcreteState(fields, concrete); });
        writer.flush();
        const std::string text = out.str();
        return text.substr(text.find("\"lim\""));
    }

    std::shared_ptr<System> system;
    Location* locations[2] = {nullptr, nullptr};
};

TEST_F(ConcreteStateJsonTest, TheDelayLimitIsTheTightestInvariantBound)
{
    auto free = state(3, 2);
    EXPECT_EQ(limit(*free), "\"lim\":{\"max\":1.797693134862316e+308,\"strict\":true}}");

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

    locations[0]->setCommitted(true);
    EXPECT_EQ(limit(*both), "\"lim\":{\"max\":0.000000000000000e+00,\"strict\":false}}");
}

TEST_F(ConcreteStateJsonTest, AViolatedInvariantIsReportedAfterTheClocks)
{
    locations[0]->setInvariant(clockTerm(2, 0, 5, true), {});
    auto atFive = state(5, 0);
    std::ostringstream out;
    json_writer writer(out);
    try {
        writeConcreteState(writer, *atFive);
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind(
                      "The invariant of the concrete state being serialized was not satisfied. Failed invariant: ", 0),
                  0u);
    }
    EXPECT_NE(writer.pending_text().find("\"clocks\":["), std::string_view::npos);
}

TEST_F(ConcreteStateJsonTest, AWrittenStateReadsBackAsItself)
{
    auto original = state(1.5, std::numeric_limits<double>::infinity());
    std::ostringstream out;
    json_writer writer(out);
    writer.write_object([&](json_writer& fields) { writeConcreteState(fields, *original); });
    writer.flush();
    const std::string text = out.str();
    EXPECT_EQ(text.substr(0, text.find(",\"lim\"")),
              "{\"locs\":[0,0],\"vars\":[0],\"fpvars\":[0.000000000000000e+00],\"metavars\":[],"
              "\"clocks\":[0.000000000000000e+00,0.000000000000000e+00,1.500000000000000e+00,Infinity]");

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
    EXPECT_EQ(again.str(), text);
}

TEST_F(ConcreteStateJsonTest, StatesThatDoNotFitAndMalformedMembersAreRefused)
{
    const char* const inconsistent = "$State_inconsistent_with_current_system";
    const std::string tail = ",\"lim\":{\"max\":1,\"strict\":true}}";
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
        ConcreteState target(*system);
        std::istringstream in(c.text);
        json_reader reader(in);
        reader.begin_object();
        try {
            readConcreteState(reader, target, c.clocksNeverNegative);
            if (c.error != nullptr)
                ADD_FAILURE() << "no error for " << c.text;
        } catch (const std::exception& error) {
            EXPECT_EQ(std::string(error.what()), c.error != nullptr ? c.error : "no error") << c.text;
        }
    }
}

}  // namespace
