#ifndef VASKEL_GAMES_WINDOW_DRAW_H
#define VASKEL_GAMES_WINDOW_DRAW_H

// The time at which a strategy acts, drawn inside the union of the delay windows in which it
// allows its candidate moves, so that the drawn time always lies in some window.
//
// - A single point needs no draw.
// - With a positive exit rate, an exponential draw is laid along the windows: one window
//   [a, b] gives a + fmod(x, b - a); several windows take x modulo their total length and
//   walk it along them.
// - Otherwise (no rate, or a rate that is not positive) the draw is uniform over the union:
//   a window is picked with probability proportional to its length and the time is uniform
//   within it (one window [a, b]: uniform in [a, b)). When every window is a point, one is
//   picked uniformly. An unbounded window counts as its lower end under this rule.

#include "base/random.h"
#include "simulator/window_list.h"

namespace molv {

// `windows` is a non-empty window list (sorted, separated); `rate` the exit rate, or any
// value that is not positive (NaN included) for the uniform rule.
double drawInWindows(const WindowList& windows, RandomGenerator& random, double rate);

}  // namespace molv

#endif
