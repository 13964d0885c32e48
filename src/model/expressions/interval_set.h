#ifndef VASKEL_MODEL_INTERVAL_SET_H
#define VASKEL_MODEL_INTERVAL_SET_H

// Sorted sets of closed integer intervals. The intervals are pairwise disjoint and never
// touch: an interval [a, b] is never followed by one starting at b + 1. Insertion merges.
//
// - `IndexIntervalSet`: unsigned 32-bit variable, clock or process indices; the large
//   contiguous blocks of an array variable cost one interval.
// - `SyncIntervalSet`: signed 32-bit sync values (+c send, -c receive on channel c).
//
// `IntervalSetTable` keeps one copy of each distinct set handed to it, for holders of many
// equal sets that never change them afterwards.
//
// Every operation is a bisection or galloping search or a linear merge; nothing allocates per
// index.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <unordered_set>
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
    // Appends the intersection of two sorted interval lists to `out`, in order.
    static void appendIntersection(const std::vector<Interval>& a, const std::vector<Interval>& b,
                                   std::vector<Interval>& out);
    // Adds sorted, pairwise disjoint, non-touching intervals.
    void mergeSorted(const std::vector<Interval>& added);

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
    if (this == &other)
        return;
    if (intervals.empty()) {
        intervals = other.intervals;
        return;
    }
    mergeSorted(other.intervals);
}

template <typename T>
void IntervalSet<T>::insertIntersection(const IntervalSet& a, const IntervalSet& b)
{
    // The common intervals come out sorted and never touch (two touching ones would share
    // consecutive values of one interval of each set), so they form a set of their own,
    // merged with this one in one pass.
    if (intervals.empty() && this != &a && this != &b) {
        appendIntersection(a.intervals, b.intervals, intervals);
        return;
    }
    std::vector<Interval> common;
    appendIntersection(a.intervals, b.intervals, common);
    mergeSorted(common);
}

template <typename T>
void IntervalSet<T>::appendIntersection(const std::vector<Interval>& a, const std::vector<Interval>& b,
                                        std::vector<Interval>& out)
{
    const bool aSmaller = a.size() <= b.size();
    const std::vector<Interval>& few = aSmaller ? a : b;
    const std::vector<Interval>& many = aSmaller ? b : a;
    auto below = [](const Interval& interval, T value) { return interval.hi < value; };
    auto y = many.begin();
    for (const Interval& x : few) {
        // Galloping: steps of 1, 2, 4, ... from the last match until one passes x, then
        // bisection within the last step. A set of a handful of intervals against one of
        // many (a system's variables, an interval per process) costs a few steps per
        // interval, and sets of like size about one step each.
        std::ptrdiff_t step = 1;
        auto from = y;
        while (many.end() - from > step && below(from[step], x.lo)) {
            from += step;
            step *= 2;
        }
        y = std::lower_bound(from, many.end() - from > step ? from + step + 1 : many.end(), x.lo, below);
        for (auto z = y; z != many.end() && z->lo <= x.hi; ++z)
            out.push_back(Interval{std::max(x.lo, z->lo), std::min(x.hi, z->hi)});
    }
}

template <typename T>
void IntervalSet<T>::mergeSorted(const std::vector<Interval>& added)
{
    if (added.size() <= 2) {
        for (const Interval& interval : added)
            insert(interval.lo, interval.hi);
        return;
    }
    std::vector<Interval> merged;
    merged.reserve(intervals.size() + added.size());
    auto append = [&merged](const Interval& next) {
        if (!merged.empty() && static_cast<std::int64_t>(merged.back().hi) + 1 >= static_cast<std::int64_t>(next.lo))
            merged.back().hi = std::max(merged.back().hi, next.hi);
        else
            merged.push_back(next);
    };
    auto x = intervals.begin();
    auto y = added.begin();
    while (x != intervals.end() || y != added.end()) {
        if (y == added.end() || (x != intervals.end() && x->lo <= y->lo))
            append(*x++);
        else
            append(*y++);
    }
    intervals = std::move(merged);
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

// One stored copy of each distinct set it was given. The run-time expressions of a large
// model mostly read and write the same few groups of variables (every copy of an edge made
// for a select value, every edge that calls the same functions): sharing a copy makes their
// sets cost one pointer each. Returned sets stay at their address, unchanged, for the
// table's lifetime.
template <typename T>
class IntervalSetTable
{
public:
    const IntervalSet<T>& intern(IntervalSet<T> set) { return *sets.insert(std::move(set)).first; }
    std::size_t size() const noexcept { return sets.size(); }

private:
    struct Hash
    {
        std::size_t operator()(const IntervalSet<T>& set) const noexcept
        {
            std::size_t hash = set.size();
            for (const auto& interval : set)
                hash = (hash * 0x9e3779b97f4a7c15ull) ^ (static_cast<std::uint64_t>(interval.lo) << 32 ^ static_cast<std::uint32_t>(interval.hi));
            return hash ^ hash >> 29;
        }
    };
    // Node-based: the elements keep their addresses when the table grows.
    std::unordered_set<IntervalSet<T>, Hash> sets;
};

using IndexIntervalSet = IntervalSet<std::uint32_t>;
using SyncIntervalSet = IntervalSet<std::int32_t>;

#endif
