#ifndef VASKEL_MODEL_STATES_CLOCK_SET_MARKS_H
#define VASKEL_MODEL_STATES_CLOCK_SET_MARKS_H

// ClockSetMarks: where in a simulated run each clock was last set, so that the run can tell
// how much rounding can have moved a clock since then (its own sums, and the rounding of the
// instants that cut its delays), apart from the rounding of every other clock's sums.
//
// Each clock also has an anchor: the value it was given, the time clock's value then and the
// rate it has grown at since, so that its value at the time clock's `t` is also
// `value + rate * (t - time)`, one product away from two instants of its own, where its sum
// has added up every delay of the run. A clock at one rate since its anchor keeps it; a
// change of rate moves the anchor to where the change happens (`rebase`), and integration
// steps, which no single rate describes, drop it until the clock is set again (`drop`).
//
// The run's owner keeps `now` (the rounding of the run's cuts and the number of moves so
// far) and attaches the marks to the state it moves (`ConcreteState::noteClockSets`), which
// keeps them covering its clocks as it grows; every write of a clock through the state then
// copies `now` into the clock's mark. Not thread-safe; one owner.

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

struct ClockSetMarks
{
    // The run's counts at one moment: the rounding of the instants that cut the delays
    // (countdowns of drawn delays, landings on bounds) and the moves of the clocks.
    struct Mark
    {
        double cut = 0.0;
        double moves = 0.0;
    };

    // Where a clock's value stands in the run's time: `value` at the time clock's `time`,
    // growing at `rate` since; `since` holds the run's counts then. Dropped: `time` is NaN.
    struct Anchor
    {
        double value = 0.0;
        double time = 0.0;
        double rate = 1.0;
        Mark since;

        bool held() const noexcept { return time == time; }
        // The value at the time clock's `t` (the product and the sum rounded once).
        double at(double t) const noexcept { return std::fma(rate, t - time, value); }
    };

    // The clock was written now, to its value among `values` (the marks cover every clock of
    // the state they are attached to: `cover`). Its rate is taken as 1 until the run's next
    // look at the rates says otherwise (`rebase`).
    void note(std::uint32_t clock, const double* values) noexcept
    {
        assert(clock < clocks.size() && timeClock < clocks.size());
        clocks[clock] = Clock{now, Anchor{values[clock], values[timeClock], 1.0, now}};
    }
    // Marks for the clocks up to `count` of `values` (those added: the start, never written
    // since), each anchored where it stands.
    void cover(std::uint64_t count, const double* values)
    {
        const double time = timeClock < count ? values[timeClock] : 0.0;
        for (std::uint64_t i = clocks.size(); i < count; ++i)
            clocks.push_back(Clock{Mark{}, Anchor{values[i], time, 1.0, now}});
    }
    // The clock grows at `rate` from now on, standing at `value` at the time clock's `time`.
    void rebase(std::uint64_t clock, double value, double time, double rate) noexcept
    {
        assert(clock < clocks.size());
        clocks[clock].anchor = Anchor{value, time, rate, now};
    }
    // No anchor holds for the clock until it is written again.
    void drop(std::uint64_t clock) noexcept
    {
        if (clock < clocks.size())
            clocks[clock].anchor.time = std::numeric_limits<double>::quiet_NaN();
    }
    const Anchor* anchorOf(std::uint64_t clock) const noexcept
    {
        return clock < clocks.size() && clocks[clock].anchor.held() ? &clocks[clock].anchor : nullptr;
    }
    // No count holds for the clock until it is written again (`cut` minus infinity).
    void forget(std::uint64_t clock)
    {
        if (clock >= clocks.size())
            clocks.resize(clock + std::size_t{1}, Clock{Mark{}, droppedAnchor()});
        clocks[clock].mark.cut = -std::numeric_limits<double>::infinity();
    }
    // Where the clock was last written; the start when never since the marks were made.
    Mark of(std::uint64_t clock) const noexcept { return clock < clocks.size() ? clocks[clock].mark : Mark{}; }
    // The clocks the marks cover.
    std::uint64_t size() const noexcept { return clocks.size(); }
    // No clock is covered (a new run's marks).
    void clear() noexcept { clocks.clear(); }

    // The time clock's index among the values (the owner's System::timeClockIndex).
    std::uint64_t timeClock = 1;
    Mark now;

private:
    // What the marks keep of one clock: where it was last written and its anchor.
    struct Clock
    {
        Mark mark;
        Anchor anchor;
    };
    static Anchor droppedAnchor() noexcept
    {
        Anchor anchor;
        anchor.time = std::numeric_limits<double>::quiet_NaN();
        return anchor;
    }

    std::vector<Clock> clocks;  // by clock index, as the state's values
};

#endif
