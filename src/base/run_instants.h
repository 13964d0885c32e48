#ifndef VASKEL_BASE_RUN_INSTANTS_H
#define VASKEL_BASE_RUN_INSTANTS_H

// RunInstants: the time of a simulated run and the value of each of its clocks, kept so that
// a clock shows its exact value rounded once, however long the run and whatever its rates.
//
// The run's time `now` is a DoubleDouble (about 106 bits). Each clock is anchored: its value
// is `rate * now + offset`, the offset a DoubleDouble set where the clock was last written
// (`note`) or changed its rate (`setRate`), so that its double (`derive`) is that value
// rounded, never a sum of the delays that passed since. A delay that ends where a clock meets
// a bound ends at the instant the bound names, found in this precision (`instantWhere`), and
// the time stands there (`propose`, `passTo`): a clock at rate 10 that leaves at x = 1 shows
// exactly 1, a clock reset at 0.5 shows 2.5 at the time 3, a clock 2^-20 past a whole number
// shows that, at any size of the time. The error against the exact values of the doubles the
// model states is some 2^-100 of the time per instant.
//
// Two rules tell instants apart. The run's own moves are decided exactly: a process moves at
// the instant its bound names, and ends that differ by more than the rounding of this
// precision (`sameEnd`: 2^-96 of their size) are different instants, however close. What the
// query names is compared with the model's instants by the model's decimals
// (`oneInstant`: within 16 units in the last place, `sameInstantShare`): the model's constants
// are decimals held as doubles, so instants its text makes equal (two thousand periods of 0.1
// and a time bound of 200, ten periods of 0.3 and a window ending at 3) lie a unit or two of
// the time apart, while instants it sets apart by any difference it can state (2^-20 at 1000,
// 1 at 10^9) lie thousands of units apart. So a move one instant with the run's bound belongs
// to the run, and the run ends standing on its bound; a move one instant with a window's
// bound is at it. Where the time steps within one instant (to the run's bound, a hair on
// either side), every clock anchored at that instant keeps the value it was given there: all
// that happens at one instant happens at the instant the time then stands on.
//
// One object per run: the trace generator owns it, restarts it with each run and attaches it
// to the run's state (whose clock writes then call `note`); the run's observers read it and
// may propose where a delay they cut ends. The free clocks (those that follow a differential
// equation in integration steps) are anchored afresh by the generator at every step; their
// anchors say nothing between steps. Not thread-safe.

#include "base/double_double.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace base {

class RunInstants
{
public:
    // Units in the last place of an instant within which two instants are one for a state
    // that is not the run's (the client's copies, which move by plain sums).
    static constexpr double unitsInLastPlace = 4.0;
    // Two instants closer than this share of their size are one instant for the query.
    static constexpr double sameInstantShare = 0x1p-48;
    // Two ends of the run's delays closer than this share of their size are one end: what
    // computations of one exact instant by different ways can leave between them.
    static constexpr double sameEndShare = 0x1p-96;

    // A new run from the clock values `values` (clock `timeClock` the time): every clock at
    // rate 1, standing where it stands; no proposal.
    void restart(const double* values, std::uint64_t count, std::uint64_t timeClockIndex)
    {
        timeClock = timeClockIndex;
        time = timeClock < count ? DoubleDouble(values[timeClock]) : DoubleDouble();
        offsetHigh.clear();
        offsetLow.clear();
        setHigh.clear();
        setLow.clear();
        rates.clear();
        freeClocks.clear();
        otherRates = 0;
        proposal = {-1.0, DoubleDouble()};
        moveDelay = -1.0;
        cover(count, values);
    }

    // Anchors for the clocks up to `count` of `values` (those added: the start, or a state
    // grown by a spawn), each at rate 1 where it stands; clock 0, the reference, stays 0.
    void cover(std::uint64_t count, const double* values)
    {
        for (std::uint64_t i = rates.size(); i < count; ++i) {
            const bool reference = i == 0;
            rates.push_back(reference ? 0.0 : 1.0);
            otherRates += reference ? 1 : 0;
            const DoubleDouble offset = reference ? DoubleDouble() : DoubleDouble(values[i]) - time;
            offsetHigh.push_back(offset.hi);
            offsetLow.push_back(offset.lo);
            setHigh.push_back(time.hi);
            setLow.push_back(time.lo);
            freeClocks.push_back(0);
        }
    }
    // The clocks the anchors cover.
    std::uint64_t size() const noexcept { return rates.size(); }

    // The clock was written now, to `values[clock]`; it keeps its rate.
    void note(std::uint32_t clock, const double* values) noexcept
    {
        assert(clock < rates.size());
        if (rates[clock] == 1.0)
            anchorAtRateOne(clock, values[clock]);
        else
            anchor(clock, DoubleDouble(values[clock]));
    }
    // The clock took the value `source` has now (its exact value, not its double).
    void noteCopy(std::uint32_t clock, std::uint32_t source) noexcept { anchor(clock, valueNow(source)); }

    // The time now, and its double.
    DoubleDouble now() const noexcept { return time; }
    double nowValue() const noexcept { return time.hi; }

    // The clock's exact value now.
    DoubleDouble valueNow(std::uint64_t clock) const noexcept { return valueAt(clock, time); }
    DoubleDouble valueAt(std::uint64_t clock, DoubleDouble at) const noexcept
    {
        assert(clock < rates.size());
        const DoubleDouble offset(offsetHigh[clock], offsetLow[clock]);
        const double rate = rates[clock];
        if (rate == 1.0)
            return at + offset;
        if (rate == 0.0)
            return offset;
        return at * rate + offset;
    }
    double rateOf(std::uint64_t clock) const noexcept { return clock < rates.size() ? rates[clock] : 1.0; }

    // From now on the clock grows at `rate`, from the value it has now.
    void setRate(std::uint64_t clock, double rate) noexcept
    {
        assert(clock < rates.size() && clock != 0);
        if (rates[clock] == rate)
            return;
        const DoubleDouble value = valueNow(clock);
        otherRates += (rate != 1.0 ? 1 : 0) - (rates[clock] != 1.0 ? 1 : 0);
        rates[clock] = rate;
        anchor(clock, value);
    }
    // The clock stands at `value` now and grows at `rate` (a free clock's step).
    void setAt(std::uint64_t clock, double value, double rate) noexcept
    {
        setRate(clock, rate);
        anchor(clock, DoubleDouble(value));
    }
    // Whether the clock follows a differential equation: its anchor holds within one
    // integration step only.
    bool isFree(std::uint64_t clock) const noexcept { return clock < freeClocks.size() && freeClocks[clock] != 0; }
    void setFree(std::uint64_t clock, bool free) noexcept
    {
        assert(clock < freeClocks.size());
        freeClocks[clock] = free ? 1 : 0;
    }

    // The instant at which the difference x_i - x_j of two anchored clocks (j = 0: x_i alone)
    // equals `bound`, when it moves (NaN when it stands still or a clock is free).
    DoubleDouble instantWhere(std::uint32_t i, std::uint32_t j, double bound) const noexcept
    {
        assert(i < rates.size() && j < rates.size());
        const double speed = rates[i] - rates[j];
        if (speed == 0.0 || isFree(i) || isFree(j) || !std::isfinite(speed))
            return DoubleDouble(std::numeric_limits<double>::quiet_NaN());
        if (j == 0 && speed == 1.0)
            return instantWhereAtRateOne(i, bound);
        const DoubleDouble apart = DoubleDouble(bound) - DoubleDouble(offsetHigh[i], offsetLow[i]) +
                                   DoubleDouble(offsetHigh[j], offsetLow[j]);
        return speed == 1.0 ? apart : apart / speed;
    }
    // The same for one clock at rate 1 (bound - offset).
    DoubleDouble instantWhereAtRateOne(std::uint64_t clock, double bound) const noexcept
    {
        assert(clock < rates.size() && rates[clock] == 1.0);
        return DoubleDouble(-offsetHigh[clock], -offsetLow[clock]) + bound;
    }

    // The delay `delay` from now ends at `end` (a delay the generator or an observer proposes,
    // found in this precision): a move of that delay passes exactly to it.
    void propose(double delay, DoubleDouble end) noexcept { proposal = {delay, end}; }
    // The delay `delay` from now ends with a move (the race's winner, due at its end); a
    // negative delay: none does. Forgotten when the time passes.
    void expectMove(double delay) noexcept { moveDelay = delay; }
    // Whether a move is due at the end of a delay of `d` from now.
    bool moveAfter(double d) const noexcept { return d == moveDelay && d >= 0.0; }
    // Where a delay of `d` from now ends: the proposal's end for its delay, now + d otherwise.
    DoubleDouble endOf(double d) const noexcept { return d == proposal.delay ? proposal.end : after(d); }
    // now + d (an endless delay ends at no instant: infinity).
    DoubleDouble after(double d) const noexcept { return std::isfinite(d) ? time + d : DoubleDouble(d); }
    // The time stands at `end` (later than now, or one instant with it). A hair away within
    // one instant, every clock anchored at that instant keeps the value it had there.
    void passTo(DoubleDouble end) noexcept
    {
        assert(!(end < time) || oneInstant(end, time));
        if (end < time) [[unlikely]]
            keepValuesSetAt(end);
        time = end;
        proposal.delay = -1.0;
        moveDelay = -1.0;
    }

    // Every clock's double from its anchor, for the clocks 1 .. count - 1 of `values`.
    void derive(double* values, std::uint64_t count) const noexcept
    {
        assert(count <= rates.size());
        if (otherRates == 1)  // only the reference
            rateOneMove(values, count, time, offsetHigh.data(), offsetLow.data());
        else
            deriveAtRates(values, count);
    }
    // The same where every clock is known to run at rate 1 (no other rate than the reference's).
    bool everyRateOne() const noexcept { return otherRates == 1; }

    // The double nearest to `time + offset` as every move computes it for a clock at rate 1
    // (the sum of the high parts exactly, then the low parts added, rounded once). The
    // vector moves compute it lane by lane in the same order.
    static double atRateOne(double timeHigh, double timeLow, double offsetHigh, double offsetLow) noexcept
    {
        const double sum = timeHigh + offsetHigh;
        const double offsetPart = sum - timeHigh;
        const double timePart = sum - offsetPart;
        const double error = (timeHigh - timePart) + (offsetHigh - offsetPart);
        return sum + (error + (timeLow + offsetLow));
    }

    // Two instants are one for the query: they differ by no more than `sameInstantShare` of
    // their size (of the smaller: an endless instant is one only with itself).
    static bool oneInstant(DoubleDouble a, DoubleDouble b) noexcept { return within(a, b, sameInstantShare); }
    // Two ends of the run's delays are one (`sameEndShare`).
    static bool sameEnd(DoubleDouble a, DoubleDouble b) noexcept { return within(a, b, sameEndShare); }
    // The instant comes no later than the bound: before it, or one instant with it.
    static bool notAfter(DoubleDouble instant, double bound) noexcept
    {
        return instant <= DoubleDouble(bound) || oneInstant(instant, DoubleDouble(bound));
    }
    // The distance within which two doubles of about this size are one instant for a state
    // that is not the run's: a few units in the last place.
    static double nearness(double instant) noexcept
    {
        return unitsInLastPlace * std::numeric_limits<double>::epsilon() * std::fabs(instant);
    }

    // The vector move of `deriveAtRateOne` (AVX2, four clocks at a time), the baseline's and
    // their dispatcher; apart so that the tests run every one the processor can. Each gives
    // the clocks exactly the values `atRateOne` gives them.
    static void deriveAtRateOneBaseline(double* values, std::uint64_t count, DoubleDouble time,
                                        const double* offsetHigh, const double* offsetLow) noexcept;
    static void deriveAtRateOneAvx2(double* values, std::uint64_t count, DoubleDouble time,
                                    const double* offsetHigh, const double* offsetLow) noexcept;
    static bool avx2Available() noexcept;
    // Which of them `derive` takes: the widest the processor runs, unless a test forces the
    // baseline (`forceBaseline`).
    static void forceBaseline(bool baseline) noexcept;
    using RateOneMove = void (*)(double*, std::uint64_t, DoubleDouble, const double*, const double*) noexcept;
    static RateOneMove rateOneMove;

private:
    static bool within(DoubleDouble a, DoubleDouble b, double share) noexcept
    {
        if (a.hi == b.hi && a.lo == b.lo)
            return true;
        const double apart = std::fabs(roundedDifference(a, b));
        return apart <= share * std::min(std::fabs(a.hi), std::fabs(b.hi));
    }
    // The clock stands at `value` now (and was set now).
    void anchor(std::uint64_t clock, DoubleDouble value) noexcept { anchorAt(clock, value, time); }
    void anchorAt(std::uint64_t clock, DoubleDouble value, DoubleDouble at) noexcept
    {
        assert(clock < rates.size());
        const double rate = rates[clock];
        const DoubleDouble offset = rate == 1.0 ? -at + value : rate == 0.0 ? value : value - at * rate;
        offsetHigh[clock] = offset.hi;
        offsetLow[clock] = offset.lo;
        setHigh[clock] = at.hi;
        setLow[clock] = at.lo;
    }
    // A clock at rate 1 written to a double (a reset, mostly to 0).
    void anchorAtRateOne(std::uint64_t clock, double value) noexcept
    {
        assert(clock < rates.size() && rates[clock] == 1.0);
        const DoubleDouble offset = value == 0.0 ? -time : -time + value;
        offsetHigh[clock] = offset.hi;
        offsetLow[clock] = offset.lo;
        setHigh[clock] = time.hi;
        setLow[clock] = time.lo;
    }
    // Every clock anchored at an instant one with `end` keeps the value it had there, now
    // standing at `end` (out of line: a step within one instant is rare).
    void keepValuesSetAt(DoubleDouble end) noexcept;
    void deriveAtRates(double* values, std::uint64_t count) const noexcept;

    struct Proposal
    {
        double delay;
        DoubleDouble end;
    };

    std::uint64_t timeClock = 1;
    DoubleDouble time;
    // By clock index: offset = value - rate * time, as two arrays of doubles (the vector move
    // loads four of each at once), and the rate.
    std::vector<double> offsetHigh;
    std::vector<double> offsetLow;
    // The instant each clock was last anchored (written, set on a bound, given a rate).
    std::vector<double> setHigh;
    std::vector<double> setLow;
    std::vector<double> rates;
    std::vector<std::uint8_t> freeClocks;
    // The clocks whose rate is not 1 (the reference's 0 among them).
    std::uint64_t otherRates = 0;
    Proposal proposal{-1.0, DoubleDouble()};
    double moveDelay = -1.0;
};

}  // namespace base

#endif
