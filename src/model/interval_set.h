#ifndef VASKEL_MODEL_INTERVAL_SET_H
#define VASKEL_MODEL_INTERVAL_SET_H

// Sorted sets of closed integer intervals. The intervals are pairwise disjoint and never
// touch: an interval [a, b] is never followed by one starting at b + 1. Insertion merges.
//
// - `IndexIntervalSet`: unsigned 32-bit variable, clock or process indices; the large
//   contiguous blocks of an array variable cost one interval.
// - `SyncIntervalSet`: signed 32-bit sync values (+c send, -c receive on channel c).
//
// Every operation is a bisection search or a linear merge; nothing allocates per index.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

// Ranges as the compiler's range analysis lists them: (first, last) pairs, inclusive, in any
// order, possibly overlapping.
using IndexRanges = std::vector<std::pair<std::int32_t, std::int32_t>>;

template <typename T>
class IntervalSet
{
public:
    struct Interval
    {
        T lo;
        T hi;
        friend bool operator==(const Interval&, const Interval&) = default;
    };

    IntervalSet() = default;
    IntervalSet(std::initializer_list<Interval> list)
    {
        for (const Interval& interval : list)
            insert(interval.lo, interval.hi);
    }

    // Adds [lo, hi], merging every interval it overlaps or touches; nothing when hi < lo.
    void insert(T lo, T hi);
    void insert(T value) { insert(value, value); }
    // Adds every interval of the other set.
    void insertAll(const IntervalSet& other);
    // Adds the intersection of the two sets.
    void insertIntersection(const IntervalSet& a, const IntervalSet& b);
    void clear() noexcept { intervals.clear(); }

    bool empty() const noexcept { return intervals.empty(); }
    bool contains(T value) const noexcept;
    // The number of values in the set (not of intervals).
    std::uint64_t count() const noexcept;
    // Every value of this set lies in the other.
    bool isSubsetOf(const IntervalSet& other) const noexcept;

    const std::vector<Interval>& getIntervals() const noexcept { return intervals; }
    std::size_t size() const noexcept { return intervals.size(); }
    const Interval& operator[](std::size_t i) const noexcept { return intervals[i]; }
    auto begin() const noexcept { return intervals.begin(); }
    auto end() const noexcept { return intervals.end(); }

    // Calls f(value) for every value in ascending order.
    template <typename F>
    void forEach(F&& f) const
    {
        for (const Interval& interval : intervals)
            for (std::int64_t v = interval.lo; v <= static_cast<std::int64_t>(interval.hi); ++v)
                f(static_cast<T>(v));
    }

    friend bool operator==(const IntervalSet&, const IntervalSet&) = default;

private:
    std::vector<Interval> intervals;
};

template <typename T>
void IntervalSet<T>::insert(T lo, T hi)
{
    if (hi < lo)
        return;
    // First interval that may merge: the first whose hi + 1 >= lo (64-bit, so that the
    // largest value does not wrap).
    auto first = std::lower_bound(intervals.begin(), intervals.end(), lo, [](const Interval& interval, T value) {
        return static_cast<std::int64_t>(interval.hi) + 1 < static_cast<std::int64_t>(value);
    });
    auto last = first;
    while (last != intervals.end() && static_cast<std::int64_t>(hi) + 1 >= static_cast<std::int64_t>(last->lo))
        ++last;
    if (first == last) {
        intervals.insert(first, Interval{lo, hi});
        return;
    }
    first->lo = std::min(first->lo, lo);
    first->hi = std::max((last - 1)->hi, hi);
    intervals.erase(first + 1, last);
}

template <typename T>
void IntervalSet<T>::insertAll(const IntervalSet& other)
{
    for (const Interval& interval : other.intervals)
        insert(interval.lo, interval.hi);
}

template <typename T>
void IntervalSet<T>::insertIntersection(const IntervalSet& a, const IntervalSet& b)
{
    std::vector<Interval> overlaps;
    auto x = a.intervals.begin();
    auto y = b.intervals.begin();
    while (x != a.intervals.end() && y != b.intervals.end()) {
        const T lo = std::max(x->lo, y->lo);
        const T hi = std::min(x->hi, y->hi);
        if (lo <= hi)
            overlaps.push_back(Interval{lo, hi});
        if (x->hi < y->hi)
            ++x;
        else
            ++y;
    }
    for (const Interval& interval : overlaps)
        insert(interval.lo, interval.hi);
}

template <typename T>
bool IntervalSet<T>::contains(T value) const noexcept
{
    auto it = std::lower_bound(intervals.begin(), intervals.end(), value,
                               [](const Interval& interval, T v) { return interval.hi < v; });
    return it != intervals.end() && it->lo <= value;
}

template <typename T>
std::uint64_t IntervalSet<T>::count() const noexcept
{
    std::uint64_t total = 0;
    for (const Interval& interval : intervals)
        total += static_cast<std::uint64_t>(static_cast<std::int64_t>(interval.hi) - interval.lo) + 1;
    return total;
}

template <typename T>
bool IntervalSet<T>::isSubsetOf(const IntervalSet& other) const noexcept
{
    // Each interval of this set must lie inside one interval of the other (the other's
    // intervals never touch, so no interval can span two of them).
    auto y = other.intervals.begin();
    for (const Interval& x : intervals) {
        while (y != other.intervals.end() && y->hi < x.lo)
            ++y;
        if (y == other.intervals.end() || y->lo > x.lo || y->hi < x.hi)
            return false;
    }
    return true;
}

using IndexIntervalSet = IntervalSet<std::uint32_t>;
using SyncIntervalSet = IntervalSet<std::int32_t>;

#endif
