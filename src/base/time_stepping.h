#ifndef VASKEL_BASE_TIME_STEPPING_H
#define VASKEL_BASE_TIME_STEPPING_H

// Stepping a floating-point time value to a neighbour that really differs from it, upwards or
// downwards: x plus (or minus) a small step, the step doubled until it survives rounding.
// Used by delay computations near strict bounds and by simulation code. (When two instants
// of a simulated run are one is base::RunInstants's to say.)

namespace base {

// The step by which a concrete delay passes a strict bound, or stays below one: what "right
// after x > c" and "right before x < c" stand for when a delay must be a number.
inline constexpr double strictBoundStep = 2e-6;

struct SteppedValue
{
    double value;  // the neighbour of x
    double step;   // the step finally used (the given one, or a doubling of it)
};

// x + step, doubling the step while the sum is not greater than x. Infinite x comes back
// unchanged with the step; NaN x gives x + step at once. The step must be positive (finite or
// not): no doubling of any other step could ever move x, so one is a defect of the caller and
// throws Bug.
SteppedValue nextDoubleUp(double x, double step);

// The same downwards: x - step, doubling while the difference is not below x.
SteppedValue nextDoubleDown(double x, double step);

}  // namespace base

#endif
