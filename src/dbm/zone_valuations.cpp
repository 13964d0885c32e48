// Concrete clock valuations (doubles) against shared zones: membership, delays into, within
// and back out of a zone, and a representative valuation.

#include "dbm/zone.h"

#include "dbm/dbm.h"

#include "base/time_stepping.h"

#include <alloca.h>
#include <cmath>
#include <cfloat>
#include <limits>
#include <stdexcept>

namespace dbm {

namespace {

// Stands for "no delay found" in delayToEnter() and for "no upper bound" in maxDelay().
constexpr double INFINITE_DELAY = std::numeric_limits<double>::infinity();

// The valuation advanced by `delay`: every clock but the reference and the stopped ones.
void advance(double* out, const double* point, cindex_t n, double delay, const uint32_t* stopped)
{
    // The reference keeps its value, so the other clocks grow relative to it; stopped clocks stay
    // where they are.
    out[0] = point[0];
    for (cindex_t i = 1; i < n; ++i)
        out[i] = (stopped != nullptr && testBit(stopped, i)) ? point[i] : point[i] + delay;
}

void report(double* bound, bool* strict, double value, bool isStrictBound)
{
    // The two outputs are optional as a pair: if either is null, neither is written.
    if (bound != nullptr && strict != nullptr) {
        *bound = value;
        *strict = isStrictBound;
    }
}

}  // namespace

bool zone_t::containsIntPoint(const int32_t* point) const
{
    // An empty zone has no matrix, so it is answered before bounds() is read.
    return !isEmpty() && bm_containsIntPoint(bounds(), dimension(), point);
}

bool zone_t::containsRealPoint(const double* point) const
{
    return !isEmpty() && bm_containsRealPoint(bounds(), dimension(), point);
}

// Finds the smallest delay that brings the point into the zone. Waiting can only repair a missed
// lower bound, so each clock's lower bound offers one candidate, and a candidate counts only if
// the whole moved point is inside. n must be the zone's dimension, as it is also the row length of
// the matrix.
bool zone_t::delayToEnter(const double* point, cindex_t n, double* delay, double* bound, bool* strict,
                          const uint32_t* stopped) const
{
    *delay = INFINITE_DELAY;
    report(bound, strict, INFINITE_DELAY, true);
    if (isEmpty()) return false;
    const raw_t* d = bounds();
    if (bm_containsRealPoint(d, n, point)) {
        *delay = 0;
        report(bound, strict, 0, false);
        return true;
    }
    // One stack buffer serves all the trial points and lasts until the function returns.
    double* moved = static_cast<double*>(alloca(sizeof(double) * n));
    const auto insideAfter = [&](double by) {
        advance(moved, point, n, by, stopped);
        return bm_containsRealPoint(d, n, moved);
    };
    for (cindex_t u = 1; u < n; ++u) {
        // This is the delay at which clock u meets its lower bound: for x1 >= 2 and x1 = 0 it is
        // (0 - 0) - (-2) = 2. A negative value means the bound is already passed.
        const double reach = (point[0] - point[u]) - boundConstant(d[u]);
        if (reach < 0) continue;
        if (isWeak(d[u])) {
            if (reach < *delay && insideAfter(reach)) {
                *delay = reach;
                report(bound, strict, reach, false);
            }
            continue;
        }
        // A strict bound is not satisfied at reach itself, so the delay goes one step further. A
        // point just past the bound must be inside as well as the candidate.
        const double candidate = base::nextDoubleUp(reach, base::strictBoundStep).value;
        if (candidate < *delay && insideAfter(base::nextDoubleUp(reach, 2e-12).value) &&
            insideAfter(candidate)) {
            *delay = candidate;
            // The caller gets the exact limit here, while the delay holds the stepped value.
            report(bound, strict, reach, true);
        }
    }
    // The delay is still infinite when no candidate was accepted.
    return *delay <= DBL_MAX;
}

// The clock with the least room below its upper bound decides. Only upper bounds are examined, and
// the outputs are meaningful only when true is returned.
bool zone_t::maxDelay(const double* point, cindex_t n, double* delay, double* bound, bool* strict,
                      const uint32_t* stopped) const
{
    *delay = INFINITE_DELAY;
    report(bound, strict, INFINITE_DELAY, true);
    if (isEmpty()) return false;
    const raw_t* d = bounds();
    for (cindex_t i = 1; i < n; ++i) {
        // A stopped clock never reaches its bound by waiting, and an infinite bound sets no limit.
        if ((stopped != nullptr && testBit(stopped, i)) || d[i * n] == BOUND_INFINITY) continue;
        const double room = boundConstant(d[i * n]) - (point[i] - point[0]);
        if (room < 0) return false;
        const bool strictBound = isStrict(d[i * n]);
        // For x1 <= 4 and x1 = 1 the room of 3 can be used in full; for x1 < 4 the delay stays
        // just below 3, but 3 is still what gets reported.
        const double usable = strictBound ? base::nextDoubleDown(room, base::strictBoundStep).value : room;
        if (usable < *delay) {
            *delay = usable;
            report(bound, strict, room, strictBound);
        }
    }
    return true;
}

// Finds how far the point can go back in time inside the zone, at most limit. Returns false when
// that distance is 0, even for a point in the zone.
bool zone_t::maxPastDelay(double* point, cindex_t n, double* delay, double limit) const
{
    if (isEmpty()) {
        *delay = INFINITE_DELAY;
        return false;
    }
    if (n == 1) {
        *delay = limit;
        return true;
    }
    const raw_t* d = bounds();
    *delay = 0;
    for (cindex_t i = 1; i < n; ++i) {
        // Room above the lower bound of clock i: for x1 >= 1 and x1 = 3 it is -1 - 0 + 3 = 2.
        double back = boundConstant(d[i]) - point[0] + point[i];
        if (back < 0) continue;
        if (isStrict(d[i])) back = base::nextDoubleDown(back, base::strictBoundStep).value;
        if (back <= *delay) continue;
        const double reference = point[0];
        // Raising the reference lowers all clocks relative to it, so one write tests the whole
        // point moved back. The saved value is restored afterwards, which avoids the rounding of a
        // subtraction.
        point[0] += back;
        if (bm_containsRealPoint(d, n, point)) *delay = back;
        point[0] = reference;
    }
    if (limit < *delay) *delay = limit;
    return *delay > 0;
}

// Fixes the free clocks in index order; each chosen value then narrows the range of the later
// ones. The zone must not be empty, which getValuation() checks first.
bool zone_t::pickPoint(double* point, cindex_t n, bool* free) const
{
    const raw_t* d = bounds();
    point[0] = 0;
    for (cindex_t j = 1; j < n; ++j)
        if (free[j]) point[j] = 0;
    for (cindex_t j = 1; j < n; ++j) {
        if (!free[j]) continue;
        double low = -static_cast<double>(boundConstant(d[j]));
        bool lowStrict = isStrict(d[j]);
        double high = boundConstant(d[j * n]);
        bool highStrict = isStrict(d[j * n]);
        for (cindex_t k = 1; k < n; ++k) {
            // Clocks that are still free have no value yet, so only fixed ones can tighten the
            // range.
            if (k == j || free[k]) continue;
            const raw_t above = d[j * n + k];
            const double upper = boundConstant(above) + point[k];
            // At equal values a strict bound is the tighter one, so a weak limit may be replaced
            // and a strict one stays.
            if (upper < high || (upper == high && !highStrict)) {
                high = upper;
                highStrict = isStrict(above);
            }
            const raw_t below = d[k * n + j];
            const double lower = point[k] - boundConstant(below);
            if (lower > low || (lower == low && !lowStrict)) {
                low = lower;
                lowStrict = isStrict(below);
            }
        }
        double value;
        if (!lowStrict && std::floor(low) == low) {
            value = low;
        } else {
            // The next integer above low: 2 for low = 1 as well as for low = 1.5. If it lies
            // beyond high, the weak upper bound is taken, or the middle of the range if that bound
            // is strict.
            const double next = std::floor(low + 1);
            if (next <= high) value = (next == high && highStrict) ? (low + high) / 2 : next;
            else value = highStrict ? (low + high) / 2 : high;
        }
        point[j] = value;
        free[j] = false;
    }
    // Values fixed by the caller may not fit the zone, so the finished point is tested as a whole.
    return bm_containsRealPoint(d, n, point);
}

void zone_t::getValuation(double* point, cindex_t n, bool* free) const
{
    if (isEmpty()) throw std::out_of_range("No clock valuation for empty DBMs");
    // Without a mask every clock is free. The stack array stays valid for the call to pickPoint()
    // below.
    if (free == nullptr) {
        free = static_cast<bool*>(alloca(n));
        for (cindex_t k = 0; k < n; ++k) free[k] = true;
    }
    if (!pickPoint(point, n, free)) throw std::out_of_range("Clock valuation");
}

}  // namespace dbm
