/*
 * Keeps sets of real numbers as lists of closed intervals and offers insertion, intersection,
 * subtraction and an overlap test on them. The functions rely on each list being sorted and
 * disjoint, and insertion merges windows with no double between them. Open ends don't exist here,
 * so a cut leaves the neighbouring double as the new end.
 */
#include "simulator/window_list.h"

#include <algorithm>

void insertWindowIntoList(WindowList& list, RealInterval window)
{
    // An inverted window is empty and changes nothing; a single point (lower equal to upper) is
    // kept.
    if (window.lower > window.upper)
        return;
    if (list.empty()) {
        list.push_back(window);
        return;
    }
    // The first window that may merge is the first whose successor-of-upper reaches the new
    // lower end; every window from there whose lower end is reached by the new one merges.
    auto first = std::lower_bound(list.begin(), list.end(), window.lower,
                                  [](const RealInterval& w, double lower) { return above(w.upper) < lower; });
    auto last = first;
    while (last != list.end() && above(window.upper) >= last->lower)
        ++last;
    if (first == last) {
        list.insert(first, window);
        return;
    }
    // Inserting [2, 4] into [1, 2], [4, 5], [8, 9] merges the first two into [1, 5]; the last
    // merged upper end must be read before the erase.
    first->lower = std::min(first->lower, window.lower);
    first->upper = std::max((last - 1)->upper, window.upper);
    list.erase(first + 1, last);
}

WindowList intersectWindows(const WindowList& a, const WindowList& b)
{
    WindowList result;
    auto x = a.begin();
    auto y = b.begin();
    while (x != a.end() && y != b.end()) {
        const double lower = std::max(x->lower, y->lower);
        const double upper = std::min(x->upper, y->upper);
        if (lower <= upper)
            result.push_back({lower, upper});
        // The window that ends first can meet nothing further, while the other may still reach the
        // next one: [1, 5] with [0, 2], [4, 8] gives [1, 2], [4, 5].
        if (x->upper < y->upper)
            ++x;
        else if (y->upper < x->upper)
            ++y;
        else {
            ++x;
            ++y;
        }
    }
    return result;
}

void subtractWindows(WindowList& a, const WindowList& b)
{
    constexpr double largest = std::numeric_limits<double>::max();
    for (const RealInterval& cut : b) {
        WindowList kept;
        // A cut can split at most one of the disjoint windows, hence one extra slot.
        kept.reserve(a.size() + 1);
        for (RealInterval w : a) {
            if (cut.upper < w.lower || cut.lower > w.upper) {
                kept.push_back(w);
                continue;
            }
            if (cut.lower > w.lower) {
                if (cut.upper >= w.upper) {
                    w.upper = std::min(w.upper, below(cut.lower));
                    if (w.lower <= w.upper)
                        kept.push_back(w);
                } else {
                    // Cutting [3, 4] out of [0, 10] leaves both sides, without 3 and 4 themselves.
                    kept.push_back({w.lower, below(cut.lower)});
                    kept.push_back({above(cut.upper), w.upper});
                }
            } else if (cut.upper <= largest) {
                w.lower = std::max(w.lower, above(cut.upper));
                if (w.lower <= w.upper)
                    kept.push_back(w);
            }
            // A cut from at or before the start to +infinity removes the window.
        }
        // The next cut works on what this one left.
        a.swap(kept);
    }
}

bool windowsOverlap(const WindowList& a, const WindowList& b)
{
    auto x = a.begin();
    auto y = b.begin();
    while (x != a.end() && y != b.end()) {
        // Sharing a single end point counts as overlap.
        if (std::max(x->lower, y->lower) <= std::min(x->upper, y->upper))
            return true;
        if (x->upper < y->upper)
            ++x;
        else
            ++y;
    }
    return false;
}
