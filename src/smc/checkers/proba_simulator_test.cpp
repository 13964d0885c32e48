#include "smc/checkers/proba_simulator.h"

#include "model/expressions/clock_constraints.h"
#include "simulator/test_network.h"
#include "smc/checkers/checker_test_support.h"
#include "smc/checkers/observers/trajectory_points.h"
#include "smc/statistics.h"
#include "verifier/simulation_job.h"
#include "verifier/test_support.h"
#include "verifier/verification_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

using namespace simulator::testing;
using checker_test::inLocation;

// A simulate query over a hand-built network: N runs bounded by time T, observing the
// clock x and whether P is in B. P waits in A and moves to B; how long it waits is up to
// the model.
struct Simulation
{
    Simulation(std::uint64_t runs, std::int32_t timeBound, std::shared_ptr<Expression> filter = nullptr,
               std::uint64_t acceptingLimit = 0)
        : job(verifier_test::makeJob(filter ? PROPERTY_SIMULATE_FILTERED : PROPERTY_SIMULATE))
    {
        job->boundKind = 1;
        job->boundValue = timeBound;
        SimulationJob& simulation = *job->simulation;
        simulation.runs = runs;
        simulation.filter = std::move(filter);
        simulation.filterGiven = simulation.filter != nullptr;
        simulation.acceptedRuns = acceptingLimit;
        clockVariable = net.system->addClock("x", false, false, 0.0);
        x = static_cast<std::uint32_t>(static_cast<ClockVariable&>(*clockVariable).getClockIndex());
        p = &net.process("P");
        a = &net.location(*p, "A");
        b = &net.location(*p, "B");
        simulation.addSeries("x", clockVariable, true);
        // The location test as the compiler makes it, so that the observer sees which
        // process it depends on.
        simulation.addSeries("P.B", net.system->addLocationVariable(0, b, false), false);
    }

    bool run()
    {
        ProbaSimulator checker;
        checker.connect(&sink);
        // The engine hands a simulation the constant 0 as its expression, which it ignores.
        const auto ignored = constant(0);
        checker_test::setQueryKeys(checker, {net.system.get(), true, job.get(), ignored, &feedback, &options});
        ConcreteState initial = net.initialState();
        const bool result = pipeline::runOnce<ConcreteState>(checker, &initial);
        runs = checker.runCount();
        return result;
    }

    const std::vector<Trajectory>& trajectories(std::size_t series) const
    {
        return job->simulation->series.at(series).trajectories;
    }

    Network net;
    std::shared_ptr<Variable> clockVariable;
    std::uint32_t x = 0;
    Process* p = nullptr;
    Location* a = nullptr;
    Location* b = nullptr;
    std::shared_ptr<verifier_test::TestJob> job;
    VerificationOptions options;
    std::string feedback = "untouched";
    checker_test::ResultSink sink;
    std::uint64_t runs = 0;
};

// P moves from A to B exactly at time 3 and stays there.
struct MoveAtThree : Simulation
{
    explicit MoveAtThree(std::uint64_t runs, std::shared_ptr<Expression> filter = nullptr) : Simulation(runs, 10, filter)
    {
        a->setInvariant(atMost(x, 3), {});
        net.edge(*p, *a, *b, 0, atLeast(x, 3));
    }
};

// P leaves A after a delay drawn uniformly from [0, 10].
struct UniformMove : Simulation
{
    UniformMove(std::uint64_t runs, std::int32_t timeBound, std::shared_ptr<Expression> filter = nullptr,
                std::uint64_t acceptingLimit = 0)
        : Simulation(runs, timeBound, std::move(filter), acceptingLimit)
    {
        a->setInvariant(atMost(x, 10), {});
        net.edge(*p, *a, *b);
    }
};

TEST(ProbaSimulator, EveryRunOfADeterministicModelDrawsTheSameKnownCurves)
{
    MoveAtThree model(2);
    ASSERT_TRUE(model.run());
    EXPECT_EQ(model.sink.count, 1);
    EXPECT_TRUE(model.sink.last);
    EXPECT_EQ(model.runs, 2u);
    EXPECT_EQ(model.job->simulation->runsMade, 2u);
    EXPECT_EQ(model.job->simulation->acceptingRuns, 2u);
    // Without a filter the feedback is left alone.
    EXPECT_EQ(model.feedback, "untouched");
    // The clock rises in one straight line from 0 to the bound; the location flag is drawn
    // as a step at time 3.
    const Trajectory clock{{0, 0}, {10, 10}};
    const Trajectory flag{{0, 0}, {3, 0}, {3, 1}, {10, 1}};
    ASSERT_EQ(model.trajectories(0).size(), 2u);
    ASSERT_EQ(model.trajectories(1).size(), 2u);
    for (std::size_t run = 0; run < 2; ++run) {
        EXPECT_EQ(model.trajectories(0)[run], clock);
        EXPECT_EQ(model.trajectories(1)[run], flag);
    }
}

TEST(ProbaSimulator, AJumpAfterATransitionIsDrawnFromTheLastValueBeforeIt)
{
    // Without a series that reads clocks nothing is recorded while time passes: the value
    // before the jump is drawn up to the jump from the start of the run.
    MoveAtThree model(1);
    model.job->simulation->series.erase(model.job->simulation->series.begin());
    ASSERT_TRUE(model.run());
    ASSERT_EQ(model.trajectories(0).size(), 1u);
    EXPECT_EQ(model.trajectories(0)[0], (Trajectory{{0, 0}, {3, 0}, {3, 1}, {10, 1}}));
}

TEST(ProbaSimulator, ADelayIsCutJustAfterAClockConditionChangesSoTheStepIsDrawnThere)
{
    MoveAtThree model(1);
    std::vector<SimulationSeries>& series = model.job->simulation->series;
    series.clear();
    series.emplace_back("x > 2", std::make_shared<ValueClockExpr>(atLeast(model.x, 2, true)), false);
    ASSERT_TRUE(model.run());
    ASSERT_EQ(model.trajectories(0).size(), 1u);
    const Trajectory& trajectory = model.trajectories(0)[0];
    ASSERT_EQ(trajectory.size(), 4u);
    const double jump = trajectory[1].first;
    EXPECT_GT(jump, 2.0);
    EXPECT_LT(jump, 2.00001);
    EXPECT_EQ(trajectory, (Trajectory{{0, 0}, {jump, 0}, {jump, 1}, {10, 1}}));
}

TEST(ProbaSimulator, AFilterThatHoldsInitiallyAcceptsEveryRunWithoutSimulation)
{
    MoveAtThree model(4, constant(1));
    ASSERT_TRUE(model.run());
    EXPECT_EQ(model.feedback, "Tried 4 runs in total and found 4 accepting runs.");
    EXPECT_EQ(model.job->simulation->runsMade, 4u);
    ASSERT_EQ(model.trajectories(0).size(), 4u);
    // Each run is its initial state only.
    for (const Trajectory& trajectory : model.trajectories(1))
        EXPECT_EQ(trajectory, (Trajectory{{0, 0}}));
}

TEST(ProbaSimulator, ALimitOfTwoAcceptingRunsStopsAfterTheSecond)
{
    RandomGenerator::setSeedCounter(11);
    // P reaches B by time 4 with probability 0.4.
    UniformMove model(1000, 4, nullptr, 2);
    model.job->simulation->filter = inLocation(0, *model.b);
    model.job->simulation->filterGiven = true;
    ASSERT_TRUE(model.run());
    const SimulationJob& simulation = *model.job->simulation;
    EXPECT_EQ(simulation.acceptingRuns, 2u);
    EXPECT_LT(simulation.runsMade, 1000u);
    EXPECT_EQ(model.feedback,
              "Tried " + std::to_string(simulation.runsMade) + " runs in total and found 2 accepting runs.");
    // The share of accepting runs is the query's probability result.
    EXPECT_EQ(model.job->runCount, simulation.runsMade);
    EXPECT_EQ(model.job->acceptedCount, 2u);
    EXPECT_EQ(model.job->estimate, proportionConfidenceInterval(simulation.runsMade, 2, 0.05));
    // Only the accepting runs are kept, and each ends where the filter became true.
    ASSERT_EQ(model.trajectories(1).size(), 2u);
    for (const Trajectory& trajectory : model.trajectories(1)) {
        ASSERT_FALSE(trajectory.empty());
        EXPECT_EQ(trajectory.back().second, 1);
        EXPECT_LE(trajectory.back().first, 4);
    }
}

TEST(ProbaSimulator, ARunThatFailsIsNotRecordedAndTheQueryFailsWithItsMessage)
{
    // The invariant of B ends at 5 and no edge leaves B: a run that enters B before the
    // bound 8 cannot go on, so most runs fail and the others pass the bound in A.
    for (const bool filtered : {false, true}) {
        RandomGenerator::setSeedCounter(4);
        UniformMove model(50, 8);
        model.b->setInvariant(atMost(model.x, 5), {});
        if (filtered) {
            // A filter that never holds: no run is accepting.
            const std::uint32_t x = model.x;
            model.job->simulation->filter = scripted([x](EvaluationContext& context) {
                return context.getConcreteState()->getClockValue(x) >= 100;
            });
            model.job->simulation->filterGiven = true;
        }
        EXPECT_FALSE(model.run());
        EXPECT_FALSE(model.sink.last);
        EXPECT_NE(model.feedback, "untouched");
        EXPECT_FALSE(model.feedback.empty());
        EXPECT_EQ(model.feedback.find("Tried"), std::string::npos) << model.feedback;
        // The accepting runs before the failure were kept, the failed one was not.
        const SimulationJob& simulation = *model.job->simulation;
        EXPECT_LT(simulation.runsMade, 50u);
        // (This seed makes two good runs first.)
        EXPECT_GT(simulation.runsMade, 0u);
        EXPECT_EQ(simulation.acceptingRuns, filtered ? 0u : simulation.runsMade);
        EXPECT_EQ(model.trajectories(0).size(), simulation.acceptingRuns);
        for (const Trajectory& trajectory : model.trajectories(1))
            EXPECT_EQ(trajectory.back(), (SimulationPoint{8, 0}));
    }
}

TEST(ProbaSimulator, AStepBoundedSimulationPlotsAgainstTheTransitionCount)
{
    RandomGenerator::setSeedCounter(3);
    Simulation model(3, 4);
    model.job->boundKind = 0;
    model.a->setExitRate(doubleValue(1.0), {});
    model.net.edge(*model.p, *model.a, *model.a);
    ASSERT_TRUE(model.run());
    ASSERT_EQ(model.trajectories(0).size(), 3u);
    for (const Trajectory& trajectory : model.trajectories(0)) {
        EXPECT_EQ(trajectory.front().first, 0);
        EXPECT_EQ(trajectory.back().first, 4);
        for (const SimulationPoint& point : trajectory)
            EXPECT_EQ(point.first, std::floor(point.first));
    }
}

// Runs the model's query in a new folder of its own (the logs go to the working folder) and
// returns the text of the named log, empty when the run wrote none.
std::string runInOwnFolder(Simulation& model, const std::string& log)
{
    const std::filesystem::path home = std::filesystem::current_path();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vaskel-proba-simulator-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    const bool result = model.run();
    std::filesystem::current_path(home);
    EXPECT_TRUE(result);
    std::stringstream text;
    if (std::ifstream file(folder / log); file)
        text << file.rdbuf();
    std::filesystem::remove_all(folder);
    return text.str();
}

TEST(ProbaSimulator, TheTailLogHoldsTheLastValuesOfEveryRun)
{
    MoveAtThree model(2);
    EXPECT_EQ(runInOwnFolder(model, "simulation_tail.log"), "");
    setenv("VASKEL_DUMP_STATE", "1", 1);
    const std::string text = runInOwnFolder(model, "simulation_tail.log");
    unsetenv("VASKEL_DUMP_STATE");
    EXPECT_EQ(text, " 10 10 10 1\n 10 10 10 1\n");
}

TEST(ProbaSimulator, TheSamplingLogInterpolatesEverySeriesAtEachSamplingTime)
{
    MoveAtThree model(1);
    EXPECT_EQ(runInOwnFolder(model, "sampling.log"), "");
    model.options.samplingTime = 2.5;
    // x rises from 0 to 10; the flag jumps to 1 at time 3, between two sampling times.
    EXPECT_EQ(runInOwnFolder(model, "sampling.log"), "0 0 0\n2.5 2.5 0\n5 5 1\n7.5 7.5 1\n10 10 1\n");
    // Numbers in a stream's default form, printf's "%.6g": six significant digits, no
    // trailing zeros.
    model.options.samplingTime = 1.0 / 3.0;
    const std::string thirds = runInOwnFolder(model, "sampling.log");
    const std::string firstLines =
        "0 0 0\n0.333333 0.333333 0\n0.666667 0.666667 0\n1 1 0\n1.33333 1.33333 0\n1.66667 1.66667 0\n2 2 0\n";
    EXPECT_EQ(thirds.substr(0, firstLines.size()), firstLines) << thirds;
}

}  // namespace
