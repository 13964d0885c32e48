// The steps of the process analysis that rest on the read/write sets: local timing of
// locations, shared writes of edges and the transfer of extrapolation bounds over clock
// copies. Expressions are compiled code standing for what they read and write.

#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "vm/program.h"
#include "vm/read_write_visitor.h"
#include "vm/testing/harness.h"

#include <gtest/gtest.h>

namespace {

using vmtest::Harness;

// Process P owns the clock x, the integer mine and the double speed; the clock y and the
// integer shared are global. P has the locations 0..5; the channel c is neither urgent nor
// broadcast.
class ProcessAnalysisTest : public ::testing::Test
{
protected:
    ProcessAnalysisTest()
    {
        h.clock("#t(0)");
        x = h.clock("x");
        y = h.clock("y");
        mine = h.intVariable("mine", 0, 9);
        shared = h.intVariable("shared", 0, 9);
        speed = h.doubleVariable("speed");
        channel = system().addChannel(false, false, "c");

        process = std::make_shared<Process>(locationCount);
        system().setLocationCount(locationCount);
        system().addProcess(process, false);
        for (std::int32_t number = 0; number < locationCount; ++number) {
            Location* location = system().locationTable.addLocation(0, number, "L" + std::to_string(number), false,
                                                                     false, false);
            process->setLocationAt(static_cast<std::size_t>(number), location);
        }
        process->initialLocation = at(0);
        process->localIntVariables.insert(mine);
        process->localDoubleVariables.insert(speed);
        // The process lists its clocks by clock index, as the compiler records them.
        process->localClocks.insert(clockIndexOf(x));
    }

    System& system() { return h.system(); }
    Location* at(std::size_t number) { return process->locations[number]; }

    // Compiled code that reads and writes the given variables.
    std::shared_ptr<Expression> code(std::initializer_list<std::uint32_t> reads,
                                     std::initializer_list<std::uint32_t> writes = {})
    {
        IndexRanges readRanges;
        for (std::uint32_t index : reads)
            readRanges.emplace_back(static_cast<std::int32_t>(index), static_cast<std::int32_t>(index));
        IndexRanges writeRanges;
        for (std::uint32_t index : writes)
            writeRanges.emplace_back(static_cast<std::int32_t>(index), static_cast<std::int32_t>(index));
        const std::size_t entry = h.program().markLabel();
        h.assemble("lid mine; lid mine; plus; halt");
        return h.program().makeExpression(static_cast<std::int32_t>(entry), readRanges, writeRanges);
    }

    // An edge between two locations of P with a guard and an update; `sync` is the sync value
    // (0 for none).
    std::shared_ptr<Edge> edge(std::size_t from, std::size_t to, std::shared_ptr<Expression> guard,
                               std::shared_ptr<Expression> update, std::int32_t sync = 0)
    {
        auto made = std::make_shared<Edge>(at(from), at(to));
        made->guard = std::move(guard);
        made->update = std::move(update);
        made->sync = std::make_shared<Constant>(sync);
        if (sync != 0)
            made->syncValues.insert(sync);
        edges.push_back(made);
        return made;
    }

    void analyse(bool transferClockBounds = false)
    {
        process->setEdges(edges);
        ReadWriteVisitor sets(system());
        process->analyse(system(), transferClockBounds, 0, sets);
    }

    std::uint32_t clockIndexOf(std::uint32_t variable)
    {
        IndexIntervalSet single;
        single.insert(variable);
        std::uint32_t clock = 0;
        system().clockIndicesOf(single).forEach([&](std::uint32_t index) { clock = index; });
        return clock;
    }

    static constexpr std::int32_t locationCount = 6;
    Harness h;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t mine = 0;
    std::uint32_t shared = 0;
    std::uint32_t speed = 0;
    std::int32_t channel = 0;
    std::shared_ptr<Process> process;
    std::vector<std::shared_ptr<Edge>> edges;
};

TEST_F(ProcessAnalysisTest, ALocationIsTimedLocallyWhenItsExpressionsReadOnlyWhatItsProcessOwns)
{
    at(0)->invariant = code({mine, speed, x});
    at(1)->invariant = code({mine, shared});
    at(2)->invariant = code({y});
    at(3)->exponentialRate = code({shared});
    // Committed and urgent locations keep their flag whatever they read.
    at(4)->invariant = code({shared, y});
    at(4)->committed = true;
    at(5)->invariant = code({shared});
    at(5)->urgent = true;
    analyse();

    EXPECT_TRUE(at(0)->localTiming);
    EXPECT_FALSE(at(1)->localTiming);
    EXPECT_FALSE(at(2)->localTiming);
    EXPECT_FALSE(at(3)->localTiming);
    EXPECT_TRUE(at(4)->localTiming);
    EXPECT_TRUE(at(5)->localTiming);
}

TEST_F(ProcessAnalysisTest, AClockRateEndsLocalTiming)
{
    at(0)->addClockRate(std::make_shared<Constant>(1), std::make_shared<Constant>(0), 0);
    analyse();
    EXPECT_FALSE(at(0)->localTiming);
    EXPECT_TRUE(at(1)->localTiming);
}

TEST_F(ProcessAnalysisTest, GuardsOfSendingAndSilentEdgesCountButThoseOfReceivingEdgesDoNot)
{
    edge(0, 1, code({shared}), nullptr, channel);
    edge(1, 2, code({mine}), nullptr);
    edge(2, 3, code({shared, y}), nullptr, -channel);
    edge(3, 4, code({y}), nullptr);
    analyse();

    EXPECT_FALSE(at(0)->localTiming);
    EXPECT_TRUE(at(1)->localTiming);
    EXPECT_TRUE(at(2)->localTiming);
    EXPECT_FALSE(at(3)->localTiming);
}

TEST_F(ProcessAnalysisTest, UpdatesThatWriteBeyondTheProcessWriteShared)
{
    const auto ownVariable = edge(0, 1, nullptr, code({shared}, {mine, speed}));
    const auto ownClock = edge(0, 1, nullptr, code({}, {x}));
    const auto globalVariable = edge(1, 2, nullptr, code({}, {mine, shared}));
    const auto globalClock = edge(1, 2, nullptr, code({}, {y}));
    const auto noUpdate = edge(2, 0, nullptr, nullptr);
    analyse();

    EXPECT_FALSE(ownVariable->writesShared);
    EXPECT_FALSE(ownClock->writesShared);
    EXPECT_TRUE(globalVariable->writesShared);
    EXPECT_TRUE(globalClock->writesShared);
    EXPECT_FALSE(noUpdate->writesShared);
}

TEST_F(ProcessAnalysisTest, ABoundOnACopiedClockBecomesABoundOnItsSource)
{
    // 0 --(x := y)--> 1, and location 1 bounds x by 5.
    edge(0, 1, nullptr, code({y}, {x}));
    const std::uint32_t clockX = clockIndexOf(x);
    const std::uint32_t clockY = clockIndexOf(y);
    at(1)->extrapolation.addUpperBound(clockX, 5);
    analyse(true);

    const auto& bounds = at(0)->extrapolation.getUpperBounds();
    ASSERT_EQ(bounds.count(clockY), 1u);
    EXPECT_EQ(bounds.at(clockY), 5);
    // x is reset on the way, so its bound stays behind.
    EXPECT_EQ(bounds.count(clockX), 0u);
}

TEST_F(ProcessAnalysisTest, WithoutTransferTheCopiedClockGetsNoBound)
{
    edge(0, 1, nullptr, code({y}, {x}));
    at(1)->extrapolation.addUpperBound(clockIndexOf(x), 5);
    analyse(false);

    const auto& bounds = at(0)->extrapolation.getUpperBounds();
    EXPECT_EQ(bounds.count(clockIndexOf(y)), 0u);
    EXPECT_EQ(bounds.count(clockIndexOf(x)), 0u);
}

TEST_F(ProcessAnalysisTest, BoundsTravelBackAlongChainsUntilAFixedPoint)
{
    // 0 -> 1 -> 2 without resets and 2 -> 0 with x := y. Location 0 bounds x by 3, location 2
    // bounds y by 2: over the copy, x's 3 raises y's bound at 2, and that travels back to 1
    // and 0; x's own bound stops at the reset.
    edge(0, 1, nullptr, nullptr);
    edge(1, 2, nullptr, nullptr);
    edge(2, 0, nullptr, code({y}, {x}));
    const std::uint32_t clockX = clockIndexOf(x);
    const std::uint32_t clockY = clockIndexOf(y);
    at(0)->extrapolation.addUpperBound(clockX, 3);
    at(2)->extrapolation.addUpperBound(clockY, 2);
    analyse(true);

    for (std::size_t number : {0u, 1u, 2u}) {
        const auto& bounds = at(number)->extrapolation.getUpperBounds();
        ASSERT_EQ(bounds.count(clockY), 1u) << number;
        EXPECT_EQ(bounds.at(clockY), 3) << number;
        EXPECT_EQ(bounds.count(clockX), number == 0 ? 1u : 0u) << number;
    }
}

TEST_F(ProcessAnalysisTest, ACopyOfASharedClockCarriesTheBoundsOtherProcessesGiveIt)
{
    // P: 0 --(y := x)--> 1, bounding nothing itself; Q, in its only location, bounds the shared
    // clock y by 7. Wherever Q is when P copies, y then needs its bound: x needs it at 0.
    auto other = std::make_shared<Process>(1);
    system().addProcess(other, false);
    Location* alone = system().locationTable.addLocation(1, 0, "Q0", false, false, false);
    other->setLocationAt(0, alone);
    other->initialLocation = alone;
    alone->extrapolation.addUpperBound(clockIndexOf(y), 7);
    edge(0, 1, nullptr, code({x}, {y}));
    process->setEdges(edges);
    Process::analyseAll(system(), true);

    const auto& bounds = at(0)->extrapolation.getUpperBounds();
    ASSERT_EQ(bounds.count(clockIndexOf(x)), 1u);
    EXPECT_EQ(bounds.at(clockIndexOf(x)), 7);
    EXPECT_EQ(at(1)->extrapolation.getUpperBounds().count(clockIndexOf(x)), 0u);
}

}  // namespace
