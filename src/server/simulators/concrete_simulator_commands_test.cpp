/*
 * Checks the concrete simulator's JSON replies on small networks built in memory. The horizon
 * tests compare curve titles, their order and the points of single curves. The option tests write
 * a complete options object, then look for expected fragments in the text or parse numbers back
 * out of it. No session or request is involved: the tests call the computing and writing functions
 * directly.
 */
#include "server/simulators/concrete_simulator_commands.h"

#include "simulator/test_network.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using namespace simulator::testing;

TEST(ConcreteSimulatorReplies, HorizonCurvesAreTitledByClocksThenVariables)
{
    Network net;
    net.clock("x");
    net.system->addStateVariable("v", 0, 10, 0, false);
    Process& p = net.process("P");
    net.location(p, "A");
    TraceGenerator generator(*net.system, {});
    // The network has no edges, so the run is one delay of 5 and x grows from 0 to 5.
    const HorizonRun run = runToHorizon(net.initialState(), generator, 5);
    const std::vector<PlotCurve> curves = horizonCurves(run, *net.system);
    std::vector<std::string> titles;
    for (const PlotCurve& curve : curves) {
        titles.push_back(curve.title);
        EXPECT_EQ(curve.type, "pl");
        EXPECT_EQ(curve.color, "red");
    }
    // The system's own two clocks precede the model's, which puts x at index 2, the curve written
    // below.
    EXPECT_EQ(titles, (std::vector<std::string>{"#t(0)", "#time", "x", "v"}));

    std::ostringstream out;
    json_writer writer(out);
    writePlotCurve(writer, curves[2]);
    writer.flush();
    EXPECT_EQ(out.str(), "{\"title\":\"x\",\"type\":\"pl\",\"color\":\"red\",\"points\":[{\"x\":0.000000000000000e+00,"
                         "\"y\":0.000000000000000e+00},{\"x\":5.000000000000000e+00,\"y\":5.000000000000000e+00}]}");
}

TEST(ConcreteSimulatorReplies, HorizonCurvesOfAStateArrayAreTitledByItsCells)
{
    Network net;
    net.system->addStateVariable("v", 0, 10, 0, false);
    // The upper ends of the index ranges are exclusive, as the loops below show: 2 times 600 gives
    // 1200 cells, each starting at 3. An array this long also checks that the titles stay in step
    // with the series, because w must still come last.
    net.system->addStateArray("a", {{0, 2}, {0, 600}}, 0, 9, {3});
    net.system->addStateVariable("w", 0, 10, 0, false);
    Process& p = net.process("P");
    net.location(p, "A");
    TraceGenerator generator(*net.system, {});
    const HorizonRun run = runToHorizon(*net.system->makeInitialConcreteState(), generator, 5);
    const std::vector<PlotCurve> curves = horizonCurves(run, *net.system);
    std::vector<std::string> expected{"#t(0)", "#time", "v"};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 600; ++j)
            expected.push_back("a[" + std::to_string(i) + "][" + std::to_string(j) + "]");
    expected.push_back("w");
    std::vector<std::string> titles;
    for (const PlotCurve& curve : curves)
        titles.push_back(curve.title);
    EXPECT_EQ(titles, expected);
    // a[1][599] holds its initial value all along.
    std::ostringstream out;
    json_writer writer(out);
    // Three curves come before the array, and a[1][599] is its cell 1 * 600 + 599 = 1199, so the
    // curve's index is 1202.
    writePlotCurve(writer, curves[3 + 1199]);
    writer.flush();
    EXPECT_EQ(out.str(), "{\"title\":\"a[1][599]\",\"type\":\"pl\",\"color\":\"red\",\"points\":[{\"x\":"
                         "0.000000000000000e+00,\"y\":3.000000000000000e+00},{\"x\":5.000000000000000e+00,\"y\":"
                         "3.000000000000000e+00}]}");
}

TEST(ConcreteSimulatorReplies, OptionsListTransitionsWithTheirRangesThenTheMaximalDelayAndGantt)
{
    Network net;
    const std::uint32_t x = net.clock("x");
    Process& p = net.process("P");
    Location& a = net.location(p, "A", atMost(x, 5));
    // From x = 0 the guard opens at delay 2 and the invariant closes at 5. That gives the window 2
    // to 5 and the maximal delay 5, although options are computed with an interval of 10.
    net.edge(p, a, a, 0, atLeast(x, 2));
    // Row 3 has one entry, whose first expression is 1 and whose second, -4, is the value expected
    // in the reply.
    net.system->ganttCharts.push_back({"row", 3, {{constant(1), constant(-4)}}});
    ConcreteState state = net.initialState();
    TraceGenerator generator(*net.system, {});
    ConcreteOptions options = computeConcreteOptions(state, generator, *net.system, 10);
    std::ostringstream text;
    json_writer full(text);
    full.write_object([&](json_writer& fields) { writeConcreteOptions(fields, options); });
    full.flush();
    const std::string reply = text.str();
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(reply.rfind("{\"state\":{\"locs\":[0]", 0), 0u) << reply;
    EXPECT_NE(reply.find("\"transitions\":[{\"edges\":[{\"parts\":[{\"procnum\":0,\"eid\":0,\"sel_vals\":[]}]}],"
                         "\"ranges\":[{\"start\":2.000000000000000e+00,\"finish\":5.000000000000000e+00}]}]"),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find("\"maxDelay\":5.000000000000000e+00,\"gantt\":[{\"id\":3,\"value\":-4}]}"), std::string::npos)
        << reply;
}

// The number written after the key, read back as a double.
double numberAfter(const std::string& text, const std::string& key)
{
    // The closing quote is part of the search, so "max" does not stop at "maxDelay". The 3 added
    // below skips the two quotes and the colon.
    const std::size_t at = text.find("\"" + key + "\":");
    EXPECT_NE(at, std::string::npos) << key;
    return std::strtod(text.c_str() + at + key.size() + 3, nullptr);
}

// A client sends back the delays it was offered: the window ends, the maximal delay and the
// clocks read back as exactly the doubles computed, also where 16 digits would not show them.
TEST(ConcreteSimulatorReplies, WindowsAndTheMaximalDelayReadBackExactly)
{
    // The sum 0.1 + 0.2 is 0.30000000000000004, which needs 17 significant digits; 0.5 is a plain
    // case that is exact in binary.
    for (const double start : {0.1 + 0.2, 0.5529735769388708, 1.0 / 3, 0.5}) {
        Network net;
        const std::uint32_t x = net.clock("x");
        Process& p = net.process("P");
        Location& a = net.location(p, "A", atMost(x, 5));
        net.edge(p, a, a, 0, atLeast(x, 2));
        ConcreteState state = net.initialState();
        // Setting x directly shifts the results by the start value: from 0.5 the window is 1.5 to
        // 4.5 and the maximal delay 4.5.
        state.setClockDouble(x, nullptr, start);
        TraceGenerator generator(*net.system, {});
        ConcreteOptions options = computeConcreteOptions(state, generator, *net.system, 10);
        ASSERT_EQ(options.options.size(), 1u);
        std::ostringstream text;
        json_writer full(text);
        full.write_object([&](json_writer& fields) { writeConcreteOptions(fields, options); });
        full.flush();
        const std::string reply = text.str();
        // The comparison is exact on purpose, since a tolerance would hide a lost last digit.
        EXPECT_EQ(numberAfter(reply, "start"), 2 - start) << reply;
        EXPECT_EQ(numberAfter(reply, "finish"), 5 - start) << reply;
        EXPECT_EQ(numberAfter(reply, "maxDelay"), 5 - start) << reply;
        // This is the limit inside the state's "lim" object; it comes from the invariant and must
        // agree with the maximal delay.
        EXPECT_EQ(numberAfter(reply, "max"), 5 - start) << reply;
        const std::size_t clocks = reply.find("\"clocks\":[");
        // Skips two commas to reach the third clock entry, which is x after the system's own two
        // clocks. The parse ends at the character after the number.
        EXPECT_EQ(std::strtod(reply.c_str() + reply.find(',', reply.find(',', clocks) + 1) + 1, nullptr), start)
            << reply;
    }
}

}  // namespace
