#ifndef VASKEL_BASE_WORK_PULSE_H
#define VASKEL_BASE_WORK_PULSE_H

// base::pulse: how a long computation of a lower subsystem lets the job that runs it keep
// its clock. A zone operation on thousands of clocks touches millions of bounds and may take
// a good part of a second; one state's work is a dozen of them. The operations call
// `pulse(work)` with the bounds they went through, and once about a millisecond of work
// (`workPerPulse`) has gathered on this thread, the listener installed for the thread is
// called: a query job there reads its clock, reports and hears an interrupt within the
// state's work instead of after it.
//
// A listener is installed for the current thread by a `PulseScope` and removed when the scope
// ends (the one before it is back). Without a listener a pulse costs a thread-local load and
// a comparison. A listener may ask the running search to stop (the search reads that between
// states).
//
// Two kinds of pulse, which gather the same work: `pulse` comes where leaving the operation
// is safe (before it changes its zone, or once it is done), and its listener call
// (`onPulse`) may throw; `pulseWithin` comes in the middle of one (a copy or a fill of a
// matrix of thousands of clocks, a pass through the first touch of fresh memory, which alone
// takes a second), and its listener call (`onPulseWithin`) must not throw: a listener that
// cannot go on keeps what went wrong for its next call at a safe point.
//
// A single pass over a large array (a matrix of thousands of clocks, the variables of a state
// with arrays of millions of cells) runs a chunk at a time with `inPulsedChunks`, pulsing
// within after each chunk. A pass over fewer than `pulsedPassWords` words runs at once: it
// takes tens of microseconds, and the search around it ticks often enough.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace base {

class PulseListener
{
public:
    virtual void onPulse() = 0;
    virtual void onPulseWithin() noexcept = 0;

protected:
    ~PulseListener() = default;
};

// Work units (bounds or words gone through, a nanosecond or so each) gathered per call of the
// listener.
inline constexpr std::uint64_t workPerPulse = std::uint64_t{1} << 20;

// The words of a pass below which it runs at once (a matrix of 256 clocks, a state of 65,536
// cells), and the words of one chunk of a longer one: a pulse's worth of work.
inline constexpr std::size_t pulsedPassWords = std::size_t{1} << 16;
inline constexpr std::size_t pulseChunkWords = workPerPulse;

class PulseScope
{
public:
    explicit PulseScope(PulseListener* listener) noexcept;
    ~PulseScope();
    PulseScope(const PulseScope&) = delete;
    PulseScope& operator=(const PulseScope&) = delete;

private:
    PulseListener* previous;
    std::uint64_t previousWork;
};

namespace detail {
struct PulseState
{
    PulseListener* listener = nullptr;
    std::uint64_t work = 0;
};
extern constinit thread_local PulseState pulseState;
void firePulse();
void firePulseWithin() noexcept;
}  // namespace detail

// Counts `work` units; calls the thread's listener when a pulse's worth has gathered.
inline void pulse(std::uint64_t work)
{
    detail::PulseState& state = detail::pulseState;
    if (state.listener == nullptr)
        return;
    state.work += work;
    if (state.work >= workPerPulse)
        detail::firePulse();
}

// The same from inside an operation, which the listener's call never leaves by a throw.
inline void pulseWithin(std::uint64_t work) noexcept
{
    detail::PulseState& state = detail::pulseState;
    if (state.listener == nullptr)
        return;
    state.work += work;
    if (state.work >= workPerPulse)
        detail::firePulseWithin();
}

// Runs `step(first, count)` over the elements [0, total) of a pass over an array of
// `Element`s (4-byte words unless named): at once when they take fewer than `pulsedPassWords`
// words, else a chunk of `pulseChunkWords` words at a time, pulsing within after each. A step
// that answers a bool ends the pass when it answers false; the pass then answers false (true
// when every step answered true).
template <typename Element = std::uint32_t, typename Step>
auto inPulsedChunks(std::size_t total, Step&& step) noexcept(noexcept(step(std::size_t{0}, std::size_t{0})))
{
    static_assert(sizeof(Element) <= 4 * pulseChunkWords);
    constexpr bool answers = std::is_same_v<decltype(step(std::size_t{0}, std::size_t{0})), bool>;
    constexpr std::size_t chunkElements = 4 * pulseChunkWords / sizeof(Element);
    if (total < 4 * pulsedPassWords / sizeof(Element))
        return step(std::size_t{0}, total);
    for (std::size_t done = 0; done < total;) {
        const std::size_t chunk = std::min(chunkElements, total - done);
        if constexpr (answers) {
            if (!step(done, chunk))
                return false;
        } else {
            step(done, chunk);
        }
        done += chunk;
        pulseWithin(chunk * sizeof(Element) / 4);
    }
    if constexpr (answers)
        return true;
}

}  // namespace base

#endif
