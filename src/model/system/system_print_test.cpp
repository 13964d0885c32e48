/*
 * Compares the printed text of locations, variable values and statistics with exact strings, so
 * blanks and line breaks count too. The Printing fixture supplies three processes, and the tests
 * write locations, values and counters directly instead of running the model.
 */
#include "model/system/system.h"

#include "model/states/discrete_state.h"
#include "model/system/edge.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <sstream>

using model::testing::Network;

namespace {

// Three processes P, Q, R with two locations each and variables i, d and the hidden counters.
struct Printing
{
    Printing()
    {
        for (const char* name : {"P", "Q", "R"}) {
            auto p = net.process(name, 2);
            first.push_back(net.location(*p, "L0"));
            net.location(*p, "L1");
            net.edge(*p, first.back(), first.back());
        }
        net.system->addStateVariable("i", -5, 5, 0, false);
        // These two add the hidden counters, which take up storage in a state but must not appear
        // in its text.
        net.system->addDepthVariable();
        net.system->addDistVariable();
        net.system->addFPVariable("d", false, 0.0);
    }

    Network net;
    std::vector<Location*> first;
};

TEST(SystemPrinting, LocationsOfRunningProcessesUnderTheMask)
{
    Printing p;
    DiscreteState state(*p.net.system);
    state.setLocation(0, p.first[0]);
    // Q gets no location and is therefore missing from the output, even without a mask.
    state.setLocation(2, p.first[2]);
    std::ostringstream all;
    p.net.system->printLocations(state, all, nullptr);
    EXPECT_EQ(all.str(), "( P.L0 R.L0 )");
    // R is running as well, but its mask byte is 0.
    const std::uint8_t firstOnly[] = {1, 0, 0};
    std::ostringstream masked;
    p.net.system->printLocations(state, masked, firstOnly);
    EXPECT_EQ(masked.str(), "( P.L0 )");
}

TEST(SystemPrinting, VariableValuesLeaveOutTheSystemsOwnAndTruncateDoubles)
{
    Printing p;
    DiscreteState state(*p.net.system);
    for (std::size_t k = 0; k < 3; ++k)
        state.setLocation(k, p.first[k]);
    state.intValues[0] = -3;
    // Chosen to tell truncation from rounding: the expected text is -2, where rounding would give
    // -3.
    state.doubleValues[0] = -2.7;
    // A non-zero hidden counter, so that printing it by mistake would change the line.
    state.metaValues[0] = 4;
    std::ostringstream out;
    state.print(out);
    EXPECT_EQ(out.str(), "( P.L0 Q.L0 R.L0 ) i=-3 d=-2 \n");

    Network hidden;
    hidden.system->addDepthVariable();
    hidden.system->addDistVariable();
    DiscreteState onlyHidden(*hidden.system);
    std::ostringstream nothing;
    // With nothing but hidden variables not even a separating blank is written.
    hidden.system->printVariableValues(onlyHidden, nothing);
    EXPECT_EQ(nothing.str(), "");
}

TEST(SystemPrinting, StatisticsStartAgainFromZero)
{
    // The counters sit on different processes, Q's location and R's edge, so a reset that stops
    // after the first process is caught.
    Printing p;
    p.first[1]->enteredCount = 4;
    p.first[1]->timeSpent = 2.5;
    p.net.system->processes[2]->edges[0]->visitCount = 9;
    std::ostringstream before;
    p.net.system->printStatistics(before);
    EXPECT_NE(before.str().find("Q.L0 => 4\n"), std::string::npos);
    EXPECT_NE(before.str().find("Q.L0 => 2.5\n"), std::string::npos);
    EXPECT_NE(before.str().find("R.L0->R.L0 { , tau,  } => 9\n"), std::string::npos);

    p.net.system->resetStatistics();
    std::ostringstream after;
    p.net.system->printStatistics(after);
    // L1 is listed although it was never entered: the report covers the whole location table and
    // leaves no zero entries out.
    EXPECT_EQ(after.str(),
              "\nEntered locations:\nP.L0 => 0\nP.L1 => 0\nQ.L0 => 0\nQ.L1 => 0\nR.L0 => 0\nR.L1 => 0\n"
              "\nTime spent in locations:\nP.L0 => 0\nP.L1 => 0\nQ.L0 => 0\nQ.L1 => 0\nR.L0 => 0\nR.L1 => 0\n"
              "\nVisited edges: \nP.L0->P.L0 { , tau,  } => 0\nQ.L0->Q.L0 { , tau,  } => 0\n"
              "R.L0->R.L0 { , tau,  } => 0\n");

    // Without any process the three headings remain.
    System empty;
    std::ostringstream none;
    empty.printStatistics(none);
    EXPECT_EQ(none.str(), "\nEntered locations:\n\nTime spent in locations:\n\nVisited edges: \n");
}

}  // namespace
