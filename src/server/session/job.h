#ifndef VASKEL_SERVER_JOB_H
#define VASKEL_SERVER_JOB_H

// engine_session::Job: a query run by the server, with the progress clock that reports back
// to the client while the model checker works.
//
// The engine calls `tick` once per explored state. Its common path is two increments and a
// comparison: the clock is read only when the tick count reaches a limit that adapts to the
// rate of ticks, so that the clock is read about a hundred times per report interval and at
// least once per 64 ticks (a search whose states grow slower to explore is noticed long
// before its report is due); the limit at most doubles from one reading to the next, so that
// one quick tick among slow ones does not stretch it. A report is sent about once per
// interval. A report refreshes the memory figures, looks up the "Load" statistic of the run,
// and hands a progress_info to the listener; a listener answering true (the client sent
// "interrupt") marks the job interrupted and asks the running search to stop.
//
// While a job that reports progress runs its query, it listens to the work pulses of the zone
// operations (base/work_pulse.h) of that thread: a pulse is one more tick, so that a state
// whose work takes seconds (a zone of thousands of clocks) still lets a report out each second
// and hears an interrupt, which the search obeys once the state is done. A report made from a
// pulse within an operation cannot throw there: when the client's answer breaks the
// conversation, the job sends no more reports and throws what went wrong at its next tick
// (or when the query run asks, `rethrowDeferredFailure`), with the operation done.

#include "base/work_pulse.h"
#include "server/session/progress.h"
#include "verifier/abstract_job.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

struct StatisticEntry;

namespace engine_session {

class Job : public AbstractJob, public base::PulseListener
{
public:
    // Asks the running search or checker to stop, with the reason given (a text of static
    // storage duration, which the checker may keep).
    using StopRequest = std::function<void(const char* reason)>;
    // Reads the wall clock; replaceable so that tests can drive the time.
    using Clock = std::function<std::chrono::nanoseconds()>;

    // The reason handed to `StopRequest` when the client interrupts.
    static constexpr const char* interruptReason = "Interruped by the user";

    // `listener` may be null (no reports are sent, but the clock still adapts); it is not
    // owned and must outlive the job. `stop` is called once per interrupting answer.
    Job(Property&& property, progress_listener* listener, StopRequest stop, Clock clock = systemClock);

    void resetLoadStatistic() override { loadEntry = nullptr; }
    void tick() override;
    void onPulse() override { tick(); }
    void onPulseWithin() noexcept override;
    bool reportsProgress() const noexcept override { return listener != nullptr; }
    const char* stopRequest() const noexcept override { return interrupted ? interruptReason : nullptr; }
    // Throws protocol_error with the message: the client receives it as an error reply.
    [[noreturn]] void fail(const std::string& message) override;

    // One progress report now: refreshes the memory figures, reads the "Load" statistic and
    // hands the figures to the listener; an interrupting answer marks the job and asks for a
    // stop. Nothing is reported without a listener.
    void report();

    bool isInterrupted() const noexcept { return interrupted; }
    std::uint64_t tickCount() const noexcept { return totalTicks; }
    // The tick count at which the clock is read next (at least 1).
    std::uint64_t nextMeasurement() const noexcept { return tickLimit; }
    // Throws what a report within an operation failed with, once; nothing when none failed.
    void rethrowDeferredFailure();

    static std::chrono::nanoseconds systemClock();

private:
    void measure();
    std::int32_t currentLoad();

    const StatisticEntry* loadEntry = nullptr;
    std::uint64_t totalTicks = 0;
    bool interrupted = false;
    Clock clock;
    std::chrono::nanoseconds startTime;
    double reportInterval = 1.0;
    double elapsed = 0.0;
    double lastReport = 0.0;
    double lastMeasurement = 0.0;
    std::uint64_t ticks = 0;
    std::uint64_t tickLimit = 1;
    progress_listener* listener;
    StopRequest stop;
    // What a report within an operation threw, until it is thrown at a safe point.
    std::exception_ptr deferredFailure;
};

}  // namespace engine_session

#endif
