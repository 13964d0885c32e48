#include "server/session/job.h"

#include "server/protocol/protocol_errors.h"
#include "storage/statistics.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace engine_session {

namespace {

// Below this measured interval the clock cannot tell calls apart: the limit doubles instead.
constexpr double clockResolution = 1e-6;

// How often the clock is read per report interval at the measured rate of ticks.
constexpr double measurementsPerInterval = 100.0;

// The most ticks between two readings of the clock, whatever the rate: a search whose states
// suddenly grow far slower to explore (a game's successors on thousands of processes after a
// fast start) is timed again within 64 of them. Reading the clock costs some tens of
// nanoseconds, under a nanosecond a tick at this limit.
constexpr std::uint64_t maxTicksPerMeasurement = 64;

// Truncates a non-negative count to 64 bits, saturating where the double exceeds the range.
std::uint64_t toCount(double value)
{
    constexpr double limit = 18446744073709551616.0;  // 2^64
    if (!(value < limit))
        return std::numeric_limits<std::uint64_t>::max();
    const auto count = static_cast<std::uint64_t>(value);
    return count == 0 ? 1 : count;
}

}  // namespace

Job::Job(Property&& property, progress_listener* listener, StopRequest stop, Clock clock)
    : AbstractJob(std::move(property)), clock(std::move(clock)), startTime(this->clock()), listener(listener),
      stop(std::move(stop))
{}

std::chrono::nanoseconds Job::systemClock()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
}

void Job::tick()
{
    ++totalTicks;
    if (++ticks < tickLimit)
        return;
    measure();
}

void Job::onPulseWithin() noexcept
{
    // After a failed report the conversation is broken: nothing more is sent.
    if (deferredFailure)
        return;
    try {
        tick();
    } catch (...) {
        deferredFailure = std::current_exception();
        // The next tick measures, and so throws it.
        tickLimit = 0;
    }
}

void Job::rethrowDeferredFailure()
{
    if (deferredFailure)
        std::rethrow_exception(std::exchange(deferredFailure, nullptr));
}

void Job::measure()
{
    rethrowDeferredFailure();
    elapsed = std::chrono::duration<double>(clock() - startTime).count();
    const double sinceMeasurement = elapsed - lastMeasurement;
    if (elapsed - lastReport >= reportInterval) {
        report();
        lastReport = elapsed;
    }
    if (sinceMeasurement < clockResolution) {
        // The ticks came too fast to time: count on for twice as long.
        tickLimit = std::min(maxTicksPerMeasurement, 2 * tickLimit);
        return;
    }
    // Aim at the next measurement a fraction of an interval ahead at the rate just seen, so
    // that a search whose states grow slower to explore is timed again long before a report
    // is due. The limit at most doubles: ticks of very different lengths alternate (a
    // transition's cheap tick right after one that copied and stored a state of millions of
    // cells), and one quick tick must not let the many slow ones after it go untimed.
    tickLimit = std::min(
        {maxTicksPerMeasurement, 2 * tickLimit,
         toCount(static_cast<double>(ticks) * (reportInterval / measurementsPerInterval) / sinceMeasurement)});
    ticks = 0;
    lastMeasurement = elapsed;
}

std::int32_t Job::currentLoad()
{
    // The stores publish their entries only once the search runs, so the entry is looked up
    // at a report and used from the next one on. A query that searches again (a supremum
    // past its limit, a fastest trace under a larger bound) destroys the stores of its first
    // search and their entries with them: the entry is kept only while the collector still
    // holds it, and one that is gone is looked up anew, as after resetLoadStatistic.
    const StatisticEntry* current = statistics ? statistics->find("Load") : nullptr;
    if (loadEntry == nullptr || loadEntry != current) {
        loadEntry = current;
        return 0;
    }
    return loadEntry->provider != nullptr ? loadEntry->provider->getStatistic(loadEntry->id) : 0;
}

void Job::report()
{
    base::readHostMemory(hostMemory);
    peakUsage.updatePeak();

    progress_info info;
    info.load = currentLoad();
    info.vm = peakUsage.virtualMemory;
    info.rss = peakUsage.residentMemory;
    info.swap = peakUsage.swappedMemory;
    info.cache = hostMemory.buffersAndCache;
    info.avail = hostMemory.physicalFree;
    info.swapfree = hostMemory.swapFree;
    info.user = peakUsage.userTime;
    info.sys = peakUsage.systemTime;
    info.timestamp = peakUsage.wallClockTime;

    if (listener != nullptr && listener->onProgress(info)) {
        interrupted = true;
        if (stop)
            stop(interruptReason);
    }
}

void Job::fail(const std::string& message)
{
    throw protocol_error(message);
}

}  // namespace engine_session
