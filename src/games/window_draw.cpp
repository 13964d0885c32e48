/*
 * Draws one acting time from a sorted list of delay windows. A single window is handled directly.
 * Several are treated as one line of their summed lengths: one offset is drawn on it, then mapped
 * back to a time inside a window.
 */
#include "games/window_draw.h"

#include <cassert>
#include <cmath>

namespace molv {

namespace {

bool isBounded(const RealInterval& w) { return std::isfinite(w.upper); }

// The point at `offset` along the windows laid end to end (skipping unbounded windows unless
// `withUnbounded`); rounding past the end gives the end of the last window walked.
double pointAtOffset(const WindowList& windows, double offset, bool withUnbounded)
{
    double end = windows.front().lower;
    for (const RealInterval& w : windows) {
        if (!withUnbounded && !isBounded(w))
            continue;
        const double length = w.upper - w.lower;
        // Offset 1.5 over [1, 2] and [4, 7] leaves 0.5 after the first window and gives 4.5. The
        // strict test passes over zero-length windows.
        if (offset < length)
            return w.lower + offset;
        offset -= length;
        end = w.upper;
    }
    return end;
}

double pickPoint(const WindowList& windows, RandomGenerator& random)
{
    const auto last = static_cast<std::uint32_t>(windows.size() - 1);
    return windows[random.intUpTo(last)].lower;
}

}  // namespace

double drawInWindows(const WindowList& windows, RandomGenerator& random, double rate)
{
    assert(!windows.empty());
    const double first = windows.front().lower;
    const double last = windows.back().upper;
    if (first == last)
        return first;
    const bool exponential = rate > 0.0;

    if (windows.size() == 1) {
        // For an unbounded window the divisor is infinite and fmod returns the draw unchanged.
        if (exponential)
            return first + std::fmod(random.exponential(rate), last - first);
        return isBounded(windows.front()) ? random.uniformRange(first, last) : first;
    }

    double total = 0.0;
    for (const RealInterval& w : windows)
        if (exponential || isBounded(w))
            total += w.upper - w.lower;
    // With no length to share out, fmod by the total would give NaN, so a lower end is picked
    // instead.
    if (total == 0.0)
        return pickPoint(windows, random);
    if (exponential) {
        const double x = random.exponential(rate);
        return pointAtOffset(windows, std::isinf(total) ? x : std::fmod(x, total), true);
    }
    return pointAtOffset(windows, random.uniformUpTo(total), false);
}

}  // namespace molv
