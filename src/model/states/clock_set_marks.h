#ifndef VASKEL_MODEL_STATES_CLOCK_SET_MARKS_H
#define VASKEL_MODEL_STATES_CLOCK_SET_MARKS_H

// ClockSetMarks: where in a simulated run each clock was last set, so that the run can tell
// how much rounding can have moved a clock since then (its own sums, and the rounding of the
// instants that cut its delays), apart from the rounding of every other clock's sums.
//
// The run's owner keeps `now` (the rounding of the run's cuts and the number of moves so
// far) and attaches the marks to the state it moves (`ConcreteState::noteClockSets`), which
// keeps them covering its clocks as it grows; every write of a clock through the state then
// copies `now` into the clock's mark. Not thread-safe; one owner.

#include <cassert>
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

    // The clock was written now (the marks cover every clock of the state they are attached
    // to: `cover`).
    void note(std::uint32_t clock) noexcept
    {
        assert(clock < marks.size());
        marks[clock] = now;
    }
    // Marks for the clocks up to `count` (those added: the start, never written since).
    void cover(std::uint64_t count)
    {
        if (marks.size() < count)
            marks.resize(count, Mark{});
    }
    // No count holds for the clock until it is written again (`cut` minus infinity).
    void forget(std::uint64_t clock)
    {
        if (clock >= marks.size())
            marks.resize(clock + std::size_t{1}, Mark{});
        marks[clock].cut = -std::numeric_limits<double>::infinity();
    }
    // Where the clock was last written; the start when never since the marks were made.
    Mark of(std::uint64_t clock) const noexcept { return clock < marks.size() ? marks[clock] : Mark{}; }

    Mark now;
    std::vector<Mark> marks;  // by clock index, as the state's values
};

#endif
