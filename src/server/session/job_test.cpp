#include "server/session/job.h"

#include "server/protocol/protocol_errors.h"
#include "storage/statistics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand.
struct ManualClock
{
    std::chrono::nanoseconds now{1'000'000'000};
    engine_session::Job::Clock reader()
    {
        return [this] { return now; };
    }
};

struct RecordingListener : progress_listener
{
    std::vector<progress_info> reports;
    bool answerInterrupt = false;
    bool onProgress(const progress_info& info) override
    {
        reports.push_back(info);
        return answerInterrupt;
    }
};

struct FixedLoad : StatisticsProvider
{
    std::int32_t getStatistic(std::int32_t) override { return 42; }
};

class JobTest : public ::testing::Test
{
protected:
    std::shared_ptr<engine_session::Job> makeJob(progress_listener* listener)
    {
        return std::make_shared<engine_session::Job>(
            Property{}, listener, [this](const char* reason) { stopReasons.emplace_back(reason); },
            clock.reader());
    }

    ManualClock clock;
    std::vector<std::string> stopReasons;
};

TEST_F(JobTest, ClockIsReadOnlyWhenTheLimitIsReachedAndTheLimitDoublesBelowTheResolution)
{
    RecordingListener listener;
    auto job = makeJob(&listener);
    // The clock does not move: every measurement doubles the limit.
    for (int i = 0; i < 100; ++i)
        job->tick();
    EXPECT_EQ(job->tickCount(), 100u);
    EXPECT_EQ(job->nextMeasurement(), 64u);  // measured at 1, 2, 4, ..., 32, then at most 64 apart
    for (int i = 0; i < 10000; ++i)
        job->tick();
    EXPECT_EQ(job->nextMeasurement(), 64u);  // never more than 64 ticks between readings
    EXPECT_TRUE(listener.reports.empty());
}

TEST_F(JobTest, AWorkPulseIsATickOfTheJobThatListens)
{
    RecordingListener listener;
    auto job = makeJob(&listener);
    {
        const base::PulseScope pulses(job.get());
        for (int k = 0; k < 3; ++k)
            base::pulse(base::workPerPulse);
    }
    base::pulse(base::workPerPulse);  // the scope is over
    EXPECT_EQ(job->tickCount(), 3u);
}

TEST_F(JobTest, LimitAdaptsToTheRateOfTicks)
{
    // A tick each 0.3 ms: the clock is to be read every 33 ticks (a hundredth of a second).
    // The limit climbs there by doublings and stays.
    RecordingListener listener;
    auto job = makeJob(&listener);
    job->tick();  // limit 1 reached at once: clock unchanged, limit 2
    std::vector<std::uint64_t> limits{job->nextMeasurement()};
    for (int k = 0; k < 200; ++k) {
        clock.now += 300us;
        job->tick();
        if (job->nextMeasurement() != limits.back())
            limits.push_back(job->nextMeasurement());
    }
    EXPECT_EQ(limits, (std::vector<std::uint64_t>{2, 4, 8, 16, 32, 33}));
    EXPECT_TRUE(listener.reports.empty());
}

TEST_F(JobTest, OneQuickTickAmongSlowOnesDoesNotDelayTheReports)
{
    // Each transition of a model with large arrays: a tick after 40 ms of copying and storing,
    // then one a microsecond later. Reading the clock at that quick tick gives a rate that
    // would allow many ticks before the next reading; the reports still come about each
    // second.
    RecordingListener listener;
    auto job = makeJob(&listener);
    std::vector<std::chrono::nanoseconds> reportTimes;
    for (int k = 0; k < 500; ++k) {
        clock.now += 40ms;
        job->tick();
        clock.now += 1us;
        job->tick();
        if (listener.reports.size() > reportTimes.size())
            reportTimes.push_back(clock.now);
    }
    ASSERT_GE(reportTimes.size(), 15u);
    for (std::size_t k = 1; k < reportTimes.size(); ++k)
        EXPECT_LE(reportTimes[k] - reportTimes[k - 1], 1100ms) << k;
}

TEST_F(JobTest, ReportsAtMostOncePerIntervalAndTheFirstReportCarriesLoadZero)
{
    RecordingListener listener;
    auto job = makeJob(&listener);
    FixedLoad provider;
    StatisticEntry entry;
    entry.name = "Load";
    entry.provider = &provider;
    entry.id = 1;
    job->statistics->add(entry);

    clock.now += 1500ms;
    job->tick();
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].load, 0);  // the entry is looked up at the first report
    EXPECT_EQ(job->nextMeasurement(), 1u);   // 1 tick in 1.5 s truncates to 0, kept at 1

    clock.now += 500ms;
    job->tick();                             // half an interval since the report: no report
    EXPECT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(job->nextMeasurement(), 1u);

    clock.now += 600ms;
    job->tick();
    ASSERT_EQ(listener.reports.size(), 2u);
    EXPECT_EQ(listener.reports[1].load, 42);
    EXPECT_FALSE(job->isInterrupted());
    EXPECT_TRUE(stopReasons.empty());

    job->resetLoadStatistic();
    clock.now += 2s;
    job->tick();
    ASSERT_EQ(listener.reports.size(), 3u);
    EXPECT_EQ(listener.reports[2].load, 0);
}

TEST_F(JobTest, ASearchWhoseStatesGrowSlowerStillReportsOnTime)
{
    // A search that explores its first states in a microsecond each, then needs a
    // millisecond a state (its stores have grown): the report due at one second comes
    // within about a thousand slow states, not after as many slow states as fast ones came
    // in a second.
    RecordingListener listener;
    auto job = makeJob(&listener);
    for (int i = 0; i < 100000; ++i) {
        clock.now += 1us;
        job->tick();
    }
    const std::size_t reportsBefore = listener.reports.size();
    int slowTicks = 0;
    while (listener.reports.size() == reportsBefore && slowTicks < 100000) {
        clock.now += 1ms;
        job->tick();
        ++slowTicks;
    }
    EXPECT_LE(slowTicks, 1100);
}

TEST_F(JobTest, InterruptingAnswerMarksTheJobAndAsksForAStopEachTime)
{
    RecordingListener listener;
    listener.answerInterrupt = true;
    auto job = makeJob(&listener);
    EXPECT_EQ(job->stopRequest(), nullptr);
    clock.now += 2s;
    job->tick();
    EXPECT_TRUE(job->isInterrupted());
    EXPECT_STREQ(job->stopRequest(), "Interruped by the user");
    clock.now += 2s;
    job->tick();
    EXPECT_EQ(stopReasons, (std::vector<std::string>{"Interruped by the user", "Interruped by the user"}));
}

TEST_F(JobTest, WithoutListenerTheClockStillAdaptsAndNothingStops)
{
    auto job = makeJob(nullptr);
    clock.now += 3s;
    job->tick();
    clock.now += 10ms;
    for (int i = 0; i < 10; ++i)
        job->tick();
    EXPECT_FALSE(job->isInterrupted());
    EXPECT_TRUE(stopReasons.empty());
    EXPECT_GE(job->nextMeasurement(), 1u);
}

TEST_F(JobTest, AReportWithinAnOperationThatFailsIsThrownAtTheNextTickAndNothingMoreIsSent)
{
    // The client breaks the conversation at a report made from inside a zone operation: the
    // pulse returns (the operation finishes), no further report goes out, and the failure is
    // thrown once, at the job's next tick; the ticks after it go on.
    struct Breaking : progress_listener
    {
        int reports = 0;
        bool onProgress(const progress_info&) override
        {
            ++reports;
            throw unexpected_command_error("getVersion");
        }
    } listener;
    auto job = makeJob(&listener);
    const base::PulseScope pulses(job.get());
    clock.now += 2s;
    EXPECT_NO_THROW(base::pulseWithin(base::workPerPulse));
    EXPECT_EQ(listener.reports, 1);
    clock.now += 2s;
    for (int k = 0; k < 3; ++k)
        EXPECT_NO_THROW(base::pulseWithin(base::workPerPulse));
    EXPECT_EQ(listener.reports, 1);
    EXPECT_THROW(job->tick(), unexpected_command_error);
    EXPECT_NO_THROW(job->rethrowDeferredFailure());
}

TEST_F(JobTest, TheQueryRunHearsAFailureWithinTheLastOperation)
{
    RecordingListener answering;
    auto job = makeJob(&answering);
    EXPECT_NO_THROW(job->rethrowDeferredFailure());

    struct Broken : progress_listener
    {
        bool onProgress(const progress_info&) override { throw progress_answer_error("Expected '{'"); }
    } broken;
    auto failing = makeJob(&broken);
    const base::PulseScope pulses(failing.get());
    clock.now += 2s;
    base::pulseWithin(base::workPerPulse);
    EXPECT_THROW(failing->rethrowDeferredFailure(), progress_answer_error);
    EXPECT_NO_THROW(failing->rethrowDeferredFailure());
}

TEST_F(JobTest, FailThrowsTheMessageAsAProtocolError)
{
    auto job = makeJob(nullptr);
    try {
        job->fail("no such strategy");
        FAIL();
    } catch (const protocol_error& error) {
        EXPECT_STREQ(error.what(), "no such strategy");
    }
}

}  // namespace

// A query that searches again replaces its stores while the job runs: the entry of the first
// store goes with it, and the reports read the entry of the store that replaced it, never the
// one that is gone.
TEST_F(JobTest, AStoreReplacedWhileTheJobRunsIsReadThroughItsOwnEntry)
{
    struct Load : StatisticsProvider
    {
        explicit Load(std::int32_t value) : value(value) {}
        std::int32_t getStatistic(std::int32_t) override { return value; }
        std::int32_t value;
    };
    RecordingListener listener;
    auto job = makeJob(&listener);
    Load first(42);
    Load second(7);
    StatisticEntry entry;
    entry.name = "Load";
    entry.provider = &first;
    job->statistics->add(entry);
    for (int report = 0; report < 2; ++report) {
        clock.now += 1500ms;
        job->tick();
    }
    ASSERT_EQ(listener.reports.size(), 2u);
    EXPECT_EQ(listener.reports[1].load, 42);

    // The new store publishes before the old one goes, as a search made again does.
    entry.provider = &second;
    job->statistics->add(entry);
    job->statistics->remove(&first);
    for (int report = 0; report < 2; ++report) {
        clock.now += 1500ms;
        job->tick();
    }
    ASSERT_EQ(listener.reports.size(), 4u);
    EXPECT_EQ(listener.reports[2].load, 0);  // looked up anew
    EXPECT_EQ(listener.reports[3].load, 7);

    job->statistics->remove(&second);
    clock.now += 1500ms;
    job->tick();
    ASSERT_EQ(listener.reports.size(), 5u);
    EXPECT_EQ(listener.reports[4].load, 0);  // no store publishes one any more
}
