// Concrete valuations against federations: a valuation of the first zone, the earliest entry
// delay, the delay window along the diagonal of time, and backward delays.

#include "dbm/fed.h"

#include "dbm/dbm.h"

#include "base/time_stepping.h"

#include <cfloat>
#include <limits>
#include <stdexcept>
#include <vector>

namespace dbm {

namespace {

constexpr double INFINITE_DELAY = std::numeric_limits<double>::infinity();

void delayed(std::vector<double>& out, const double* point, cindex_t n, double delay, const uint32_t* stopped)
{
    out.assign(point, point + n);
    for (cindex_t i = 1; i < n; ++i)
        if (stopped == nullptr || !testBit(stopped, i)) out[i] += delay;
}

// A strict exit delay moved just below the bound, never below 0.
double belowStrictBound(double exit)
{
    double step = base::strictBoundStep;
    double moved = base::nextDoubleDown(exit, step).value;
    for (int tries = 1; moved < 0 && tries < 10; ++tries) {
        step /= 10;
        moved = base::nextDoubleDown(exit, step).value;
    }
    return moved;
}

// Whether the valuation delayed by every small enough positive amount lies in the zone
// (the zone is entered right after the valuation, or already contains it and lasts). Each
// bound x_i - x_j <= c is read by how the difference moves under delay: a rising
// difference must be below the bound, a falling one may sit on it, a constant one must
// satisfy it as a point does (tolerance of bm_containsRealPoint).
bool entersRightAfter(const zone_t& zone, const double* point, cindex_t n, const uint32_t* stopped)
{
    constexpr double tolerance = 1e-14;
    const auto rate = [&](cindex_t k) { return k == 0 || (stopped != nullptr && testBit(stopped, k)) ? 0 : 1; };
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            const raw_t bound = zone.bound(i, j);
            if (i == j || bound == BOUND_INFINITY) continue;
            const double room = boundConstant(bound) - (point[i] - point[j]);
            const int direction = rate(i) - rate(j);
            const bool holds = direction > 0    ? room > tolerance
                               : direction < 0  ? room > -tolerance
                               : isWeak(bound) ? room > -tolerance
                                                : room > tolerance;
            if (!holds) return false;
        }
    }
    return true;
}

}  // namespace

void fed_t::getValuation(double* point, cindex_t n, bool* free) const
{
    if (isEmpty()) throw std::out_of_range("No clock valuation for empty federations");
    front().getValuation(point, n, free);
}

bool fed_t::earliestEntryDelay(const double* point, cindex_t n, double* delay, double* bound, bool* strict,
                               const uint32_t* stopped) const
{
    const bool report = bound != nullptr && strict != nullptr;
    if (n == 1) {
        *delay = isEmpty() ? INFINITE_DELAY : 0;
        if (report) {
            *bound = *delay;
            *strict = isEmpty();
        }
        return !isEmpty();
    }
    *delay = INFINITE_DELAY;
    if (report) {
        *bound = INFINITE_DELAY;
        *strict = true;
    }
    for (const zone_t& z : *this) {
        double zoneDelay, zoneBound;
        bool zoneStrict;
        z.delayToEnter(point, n, &zoneDelay, &zoneBound, &zoneStrict, stopped);
        if (zoneDelay < *delay) {
            *delay = zoneDelay;
            if (report) {
                *bound = zoneBound;
                *strict = zoneStrict;
            }
        }
    }
    return *delay <= DBL_MAX;
}

bool fed_t::delayWindow(const double* point, cindex_t n, double* minDelay, double* maxDelay, double* lowerBound,
                        bool* lowerStrict, double* upperBound, bool* upperStrict, const uint32_t* stopped) const
{
    const bool reportUpper = upperBound != nullptr && upperStrict != nullptr;
    const bool reportLower = lowerBound != nullptr && lowerStrict != nullptr;
    if (!earliestEntryDelay(point, n, minDelay, lowerBound, lowerStrict, stopped)) {
        *maxDelay = 0;
        if (reportUpper) {
            *upperBound = 0;
            *upperStrict = false;
        }
        return false;
    }
    *maxDelay = *minDelay;
    double running = 0;
    if (reportUpper) {
        *upperBound = *minDelay;
        *upperStrict = false;
        if (reportLower) {
            if (!*lowerStrict) {
                *upperBound = *lowerBound;
            } else {
                *upperBound = base::nextDoubleUp(*lowerBound, base::strictBoundStep).value;
                *upperStrict = true;
            }
            running = *lowerBound;
        }
    }
    const bool track = reportUpper && reportLower;
    // A zone reached without upper bounds (or without clocks) lets the valuation stay forever.
    const auto unbounded = [&] {
        *maxDelay = INFINITE_DELAY;
        if (reportUpper) {
            *upperBound = INFINITE_DELAY;
            *upperStrict = true;
        }
        return true;
    };
    // The window is followed through the union of the zones: `end` is the exact delay at
    // which the window ends so far and `endIncluded` whether the valuation there is in
    // the union. A zone continues the window when it contains that valuation, or, for an
    // included end, when it is entered right after it (a piece whose open lower end meets
    // the closed upper end of the last one). A zone that only adds the end point itself
    // (x == c between x < c and x > c) closes the end without moving it: the window then
    // ends on that point.
    double end = *minDelay;
    bool endIncluded = true;
    std::vector<double> moved;
    const zone_t* last = nullptr;
    for (bool extended = true; extended;) {
        extended = false;
        delayed(moved, point, n, end, stopped);
        for (const zone_t& y : *this) {
            if (&y == last) continue;
            const bool atEnd = y.containsRealPoint(moved.data());
            if (!atEnd && !(endIncluded && entersRightAfter(y, moved.data(), n, stopped))) continue;
            if (n < 2) return unbounded();
            double exit = INFINITE_DELAY, exitBound = 0;
            bool exitStrict = false, bounded = false;
            for (cindex_t i = 1; i < n; ++i) {
                const raw_t upper = y.bound(i, 0);
                if (upper == BOUND_INFINITY) continue;
                const double c = boundConstant(upper);
                const double e = c - (moved[i] - moved[0]);
                if (!bounded || e < exit) {
                    exit = e;
                    exitStrict = isStrict(upper);
                    exitBound = c - (point[i] - point[0]);
                    bounded = true;
                }
            }
            if (!bounded) return unbounded();
            if (!(exit > 0)) {
                if (atEnd && !endIncluded) {
                    // The end point itself is in the union: the window now ends on it.
                    endIncluded = true;
                    *maxDelay = end;
                    if (reportUpper)
                        *upperStrict = false;
                    extended = true;
                    break;
                }
                continue;
            }
            *maxDelay = end + (exitStrict ? belowStrictBound(exit) : exit);
            end += exit;
            endIncluded = !exitStrict;
            last = &y;
            if (track && running <= exitBound) {
                *upperBound = exitBound;
                *upperStrict = exitStrict;
                running = exitBound;
            }
            extended = true;
            break;
        }
    }
    return true;
}

bool fed_t::maxBackwardDelay(double* point, cindex_t n, double* delay, double limit) const
{
    *delay = 0;
    for (const zone_t& z : *this) {
        double zoneDelay;
        z.maxPastDelay(point, n, &zoneDelay, limit);
        if (zoneDelay > *delay) *delay = zoneDelay;
    }
    return *delay > 0;
}

double fed_t::maxBackwardDelayChained(const double* point, cindex_t n) const
{
    if (n < 2) return 0;
    const zone_t* zone = nullptr;
    for (const zone_t& z : *this) {
        if (z.containsRealPoint(point)) {
            zone = &z;
            break;
        }
    }
    if (zone == nullptr) return 0;
    double d = 0;
    // Each step strictly increases d; the bound on steps only guards against cycles.
    for (std::size_t steps = 0; steps <= 2 * size() + 2; ++steps) {
        double e = INFINITE_DELAY;
        for (cindex_t i = 1; i < n; ++i) {
            const raw_t lower = zone->bound(0, i);
            const double room = (point[i] - d) + boundConstant(lower) - (isStrict(lower) ? 0.5 : 0);
            e = std::min(e, room);
        }
        if (e <= d) return d;
        const zone_t* next = nullptr;
        for (const zone_t& y : *this) {
            if (&y == zone) continue;
            bool touches = true;
            for (cindex_t i = 2; i < n && touches; ++i)
                touches = y.bound(i, 0) >= negateBound(zone->bound(0, i)) &&
                          boundConstant(y.bound(i, 0)) + 0.5 >= point[i];
            if (touches) {
                next = &y;
                break;
            }
        }
        if (next == nullptr) return e;
        d = e;
        zone = next;
    }
    return d;
}

void fed_t::lowerBoundsZone(zone_t& out, const int32_t* lowerBounds) const
{
    const cindex_t n = dimension();
    out.setBeyondConstants(lowerBounds, n);
    if (n < 2 || isEmpty()) return;
    raw_t* d = out.mutableBounds();
    for (const zone_t& z : *this)
        for (cindex_t j = 1; j < n; ++j) d[j] = std::min(d[j], z.bound(0, j));
}

}  // namespace dbm
