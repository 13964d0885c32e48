#ifndef VASKEL_BASE_RUN_INSTANTS_H
#define VASKEL_BASE_RUN_INSTANTS_H

// RunInstants: the one rule by which a simulated run tells its instants apart, and the one
// number the rule needs, the rounding that the run's sums of delays have absorbed so far.
//
// The instants of a run's moves, the ends of its windows and its time bound are sums of
// delays. Where every sum is exact (whole numbers, halves, any binary fraction that fits)
// the instants are kept exactly, and two instants that differ are two instants however close
// they are: 1000 and 1000 + 2^-20, 10^9 and 10^9 + 1. Where sums round (a period of 0.3 cut
// up by other processes' moves), a value drifts from the instant it stands for by at most
// the errors of those roundings added up. The generator adds up the exact error of every sum
// it rounds while time passes (`absorb`), and two instants that differ by no more than that,
// plus a few units in the last place for the roundings no sum counts (a delay drawn as the
// difference of a bound and a clock), are one instant. So the nearness is a few units in the
// last place where nothing was rounded, and never more than the rounding that happened.
//
// One object per run: the generator owns it and restarts it with each run; the observers of
// the run read it through a pointer. Not thread-safe.

#include <algorithm>
#include <cmath>
#include <limits>

namespace base {

class RunInstants
{
public:
    // Units in the last place of an instant within which two instants are one before any
    // counted rounding: the difference `bound - clock` that times a drawn delay, and the sum
    // of that delay and the time, round once each and are counted nowhere.
    static constexpr double unitsInLastPlace = 4.0;

    // A new run: nothing rounded yet.
    void restart() noexcept { rounding = 0.0; }
    // Counts the error of one rounded sum. An error that is not finite (a sum with an
    // infinite operand, which stands for no instant) counts nothing.
    void absorb(double error) noexcept
    {
        if (std::isfinite(error))
            rounding += std::fabs(error);
    }
    // The rounding counted since the run began.
    double absorbed() const noexcept { return rounding; }

    // The distance within which an instant of about this size is one with another.
    double nearness(double instant) const noexcept
    {
        return rounding + unitsInLastPlace * std::numeric_limits<double>::epsilon() * std::fabs(instant);
    }
    // The two instants are one.
    bool same(double a, double b) const noexcept
    {
        return a == b || std::fabs(a - b) <= nearness(std::min(std::fabs(a), std::fabs(b)));
    }
    // `instant` comes no later than `bound`: before it, or one instant with it.
    bool notAfter(double instant, double bound) const noexcept
    {
        return instant <= bound || instant - bound <= nearness(bound);
    }

private:
    double rounding = 0.0;
};

// The exact error of a rounded sum: a + b == sum + sumError(a, b, sum) in real numbers, for
// sum the rounded a + b (finite operands, no overflow). 0 when the sum is exact.
inline double sumError(double a, double b, double sum) noexcept
{
    const double bPart = sum - a;
    const double aPart = sum - bPart;
    return (a - aPart) + (b - bPart);
}

}  // namespace base

#endif
