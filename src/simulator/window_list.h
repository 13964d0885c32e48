#ifndef VASKEL_SIMULATOR_WINDOW_LIST_H
#define VASKEL_SIMULATOR_WINDOW_LIST_H

// Delay windows: closed intervals of delays from now, and sorted lists of them.
//
// A window list is sorted by lower end and its windows are pairwise disjoint; an interval
// whose lower end exceeds its upper end is empty and never stays in a list. Open ends are
// represented without a flag: a window that must exclude x ends at `below(x)` or starts at
// `above(x)`, the neighbouring representable double.

#include <cmath>
#include <limits>
#include <vector>

struct RealInterval
{
    double lower;
    double upper;

    friend bool operator==(const RealInterval&, const RealInterval&) = default;
};

using WindowList = std::vector<RealInterval>;

// The largest double below x and the smallest double above x.
inline double below(double x) noexcept { return std::nextafter(x, -std::numeric_limits<double>::infinity()); }
inline double above(double x) noexcept { return std::nextafter(x, std::numeric_limits<double>::infinity()); }

// Adds [lower, upper] (nothing when lower > upper), merging it with every window it overlaps
// or touches: a window touches the next when the double just above its upper end reaches
// the next one's lower end. A merged window spans both. Inline for an empty list, the case
// of most lists a simulation step builds.
void insertWindowIntoList(WindowList& list, RealInterval window);
inline void insertWindow(WindowList& list, RealInterval window)
{
    if (!list.empty())
        insertWindowIntoList(list, window);
    else if (!(window.lower > window.upper))
        list.push_back(window);
}

// The pairwise intersections of two lists, in order; a single common point counts.
WindowList intersectWindows(const WindowList& a, const WindowList& b);

// Removes from `a` every delay of `b`; a cut end moves to the neighbouring double.
void subtractWindows(WindowList& a, const WindowList& b);

// Some window of one list shares at least one point with some window of the other.
bool windowsOverlap(const WindowList& a, const WindowList& b);

#endif
