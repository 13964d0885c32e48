#include "base/time_stepping.h"

#include "base/exceptions.h"

#include <cmath>

namespace base {
namespace {

// `direction` is +1 or -1: the neighbour lies on that side of x.
SteppedValue stepAway(double x, double step, double direction)
{
    if (!(step > 0))
        throw Bug("time stepping: the step %g is not positive", step);
    if (std::isinf(x))
        return {x, step};
    const auto notMoved = [x, direction](double value) { return direction > 0 ? value <= x : value >= x; };
    double value = x + direction * step;
    // A NaN x gives a NaN sum, which is returned at once: no step could ever move it.
    while (!std::isnan(value) && notMoved(value)) {
        step *= 2;
        value = x + direction * step;
    }
    return {value, step};
}

}  // namespace

SteppedValue nextDoubleUp(double x, double step) { return stepAway(x, step, +1.0); }

SteppedValue nextDoubleDown(double x, double step) { return stepAway(x, step, -1.0); }

}  // namespace base
