/*
 * Collects, per clock, the largest lower and upper bound constants and the set of diagonal
 * constraints found in guards, invariants and updates. Visiting a location or edge sends its
 * expressions back into the visit methods, which split each clock constraint into bounds and
 * diagonals. Single bounds pass through one helper that only raises a value and reports whether it
 * did. Merging builds on that report, so a caller can repeat merges until nothing changes. Clock 0
 * has entries from construction on.
 */
#include "model/expressions/extrapolation_info.h"

#include "dbm/print.h"
#include "model/expressions/clock_constraints.h"
#include "model/system/edge.h"
#include "model/system/location.h"

#include <algorithm>

namespace {

// Bounds below this (minus infinity and beyond) create no entry.
constexpr std::int32_t lowestBound = -1073741822;

// Keeps the maximum per clock: with 5 stored, 3 changes nothing and returns false, while 8
// replaces it and returns true. The lower limit matters only for a clock without an entry.
bool raise(ExtrapolationInfo::BoundMap& map, std::uint32_t clock, std::int32_t bound)
{
    auto it = map.find(clock);
    if (it != map.end()) {
        if (it->second >= bound)
            return false;
        it->second = bound;
        return true;
    }
    if (bound < lowestBound)
        return false;
    map.emplace(clock, bound);
    return true;
}

void printBounds(std::ostream& out, const ExtrapolationInfo::BoundMap& map)
{
    for (const auto& [clock, bound] : map)
        out << "(" << clock << "," << bound << ") ";
    out << std::endl;
}

template <typename F>
void forEachClock(ClockTermRanges::View ranges, F&& f)
{
    // Both ends of a range are included. The 64-bit counter lets the loop end even when the last
    // index is the largest 32-bit value, where a 32-bit counter would wrap and never pass it.
    for (const auto& [first, last] : ranges)
        for (std::int64_t clock = first; clock <= last; ++clock)
            f(static_cast<std::uint32_t>(clock));
}

}  // namespace

ExtrapolationInfo::ExtrapolationInfo()
{
    lowerBounds.emplace(0, 0);
    upperBounds.emplace(0, 0);
}

// With `from` {3}, `to` {1, 2} and a lower bound 7 for clock 3, the result holds 7 for clocks 1
// and 2 but nothing for clock 3. Bounds of clocks outside `from`, and diagonals with neither clock
// in it, are left out.
ExtrapolationInfo::ExtrapolationInfo(const ExtrapolationInfo& source, const IndexIntervalSet& from,
                                     const IndexIntervalSet& to)
    : ExtrapolationInfo()
{
    if (to.empty())
        return;
    // Entries are named rather than bound to a structured binding: lambdas capture them.
    for (const auto& lower : source.lowerBounds)
        if (from.contains(lower.first))
            to.forEach([&](std::uint32_t t) { addLowerBound(t, lower.second); });
    for (const auto& upper : source.upperBounds)
        if (from.contains(upper.first))
            to.forEach([&](std::uint32_t t) { addUpperBound(t, upper.second); });
    for (const dbm::diff_constraint_t& c : source.differenceConstraints) {
        const bool iCopied = from.contains(c.i);
        const bool jCopied = from.contains(c.j);
        if (iCopied && jCopied) {
            // When both clocks are copied, each ordered pair of different targets gets the
            // constraint: `to` {1, 2} yields 1 - 2 and 2 - 1 with the same bound. Equal targets
            // are skipped, since a clock minus itself is no diagonal.
            to.forEach([&](std::uint32_t t1) {
                to.forEach([&](std::uint32_t t2) {
                    if (t1 != t2)
                        differenceConstraints.insert({t1, t2, c.value});
                });
            });
        } else if (jCopied) {
            // Only the second clock is replaced; the first stays as it is and must not be paired
            // with itself.
            to.forEach([&](std::uint32_t t) {
                if (t != c.i)
                    differenceConstraints.insert({c.i, t, c.value});
            });
        } else if (iCopied) {
            to.forEach([&](std::uint32_t t) {
                if (t != c.j)
                    differenceConstraints.insert({t, c.j, c.value});
            });
        }
    }
}

bool ExtrapolationInfo::addLowerBound(std::uint32_t clock, std::int32_t bound) { return raise(lowerBounds, clock, bound); }

bool ExtrapolationInfo::addUpperBound(std::uint32_t clock, std::int32_t bound) { return raise(upperBounds, clock, bound); }

bool ExtrapolationInfo::addDifferenceConstraint(const dbm::diff_constraint_t& constraint)
{
    return differenceConstraints.insert(constraint).second;
}

bool ExtrapolationInfo::mergeExcept(const ExtrapolationInfo& other, const IndexIntervalSet& excluded)
{
    bool changed = false;
    // The add call stands before `|| changed` on purpose: the other way round, short-circuiting
    // would skip every bound after the first change.
    for (const auto& [clock, bound] : other.lowerBounds)
        if (!excluded.contains(clock))
            changed = addLowerBound(clock, bound) || changed;
    for (const auto& [clock, bound] : other.upperBounds)
        if (!excluded.contains(clock))
            changed = addUpperBound(clock, bound) || changed;
    // This test relies on both sets being sorted by the same order. Once it fails, the other set
    // has at least one new constraint, so the insertion below surely changes something.
    if (std::includes(differenceConstraints.begin(), differenceConstraints.end(), other.differenceConstraints.begin(),
                      other.differenceConstraints.end(), DiffConstraintOrder{}))
        return changed;
    differenceConstraints.insert(other.differenceConstraints.begin(), other.differenceConstraints.end());
    return true;
}

bool ExtrapolationInfo::operator==(const ExtrapolationInfo& other) const
{
    // Equal sets list their constraints in the same order, so comparing them pairwise is enough;
    // the four-iterator form of std::equal also rejects different sizes.
    auto sameConstraint = [](const dbm::diff_constraint_t& a, const dbm::diff_constraint_t& b) {
        return a.i == b.i && a.j == b.j && a.value == b.value;
    };
    return lowerBounds == other.lowerBounds && upperBounds == other.upperBounds &&
           std::equal(differenceConstraints.begin(), differenceConstraints.end(), other.differenceConstraints.begin(),
                      other.differenceConstraints.end(), sameConstraint);
}

std::ostream& ExtrapolationInfo::print(std::ostream& out) const
{
    out << "Maximum lower bounds: ";
    printBounds(out, lowerBounds);
    out << "Maximum upper bounds: ";
    printBounds(out, upperBounds);
    out << "Difference constraints: ";
    for (const dbm::diff_constraint_t& c : differenceConstraints) {
        printDiffConstraint(out, c);
        out << " ";
    }
    return out << std::endl;
}

void ExtrapolationInfo::visitLocation(Location& location)
{
    // A location may have no invariant, and then it contributes nothing.
    if (location.invariant)
        location.invariant->accept(*this);
}

void ExtrapolationInfo::visitEdge(Edge& edge)
{
    if (edge.clockGuard)
        edge.clockGuard->accept(*this);
    if (edge.update)
        edge.update->accept(*this);
}

void ExtrapolationInfo::visitSimpleConstraintExpr(SimpleConstraintExpr& expression)
{
    addConstraint(expression.getConstraint());
}

void ExtrapolationInfo::addConstraint(const dbm::diff_constraint_t& constraint)
{
    const std::uint32_t i = constraint.i;
    const std::uint32_t j = constraint.j;
    const std::int32_t r = constraint.value;
    // A raw bound is twice the constant, plus 1 when the comparison is not strict: x <= 5 has r =
    // 11 and c = 5. The shift rounds down, so r = -9, which is <= -5, gives c = -5.
    const std::int32_t c = r >> 1;
    if (i != 0 && j == 0) {
        if (c >= 0)
            addUpperBound(i, c);
        return;
    }
    // With the reference clock first, the constraint reads -y <= c, a lower bound on y: r = -9
    // means y >= 5 and records 5. A raw bound of 1 says y >= 0, which holds for every clock value,
    // and is skipped; r = 0 says y > 0 and records 0.
    if (i == 0) {
        if (r <= 0)
            addLowerBound(j, -c);
        return;
    }
    if (i == j)
        return;
    // For x - y <= 3 this bounds x by 3 on both sides; for x - y < -2 the block below bounds y by
    // 2 instead. A constant of 0 takes both blocks.
    if (c >= 0) {
        addLowerBound(i, c);
        addUpperBound(i, c);
    }
    if (c <= 0) {
        addLowerBound(j, -c);
        addUpperBound(j, -c);
    }
    differenceConstraints.insert(constraint);
}

void ExtrapolationInfo::visitClockExpr(ClockExpr& expression)
{
    for (const ClockTerm& term : expression.getTerms()) {
        const std::int32_t lo = term.boundRange.first;
        const std::int32_t hi = term.boundRange.second;
        // A term's bound can span a range of constants, so the extreme that gives the largest
        // clock constant is used.
        const std::int32_t mn = std::min(lo, hi);
        const std::int32_t mx = std::max(lo, hi);
        const bool strict = term.strict;
        const ClockTermRanges::View xs = term.iClockRanges();
        const ClockTermRanges::View ys = term.jClockRanges();
        // Without a positive clock the term reads -y <= k. A range from -8 to -5 means at most y
        // >= 8, so 8 is recorded. A smallest constant of 0 with a non-strict comparison demands
        // only y >= 0 and needs no entry.
        if (xs.empty()) {
            if (mn < 0 || strict)
                forEachClock(ys, [&](std::uint32_t y) { addLowerBound(y, -mn); });
            continue;
        }
        if (ys.empty()) {
            forEachClock(xs, [&](std::uint32_t x) { addUpperBound(x, mx); });
            continue;
        }
        if (mx >= 0) {
            forEachClock(xs, [&](std::uint32_t x) {
                addLowerBound(x, mx);
                addUpperBound(x, mx);
            });
            forEachClock(xs, [&](std::uint32_t x) {
                forEachClock(ys, [&](std::uint32_t y) {
                    if (x == y)
                        return;
                    // Each constant in the range becomes its own diagonal in raw form: 0 to 2, not
                    // strict, gives 1, 3 and 5. The 64-bit counter cannot wrap when the upper end
                    // is the largest 32-bit value.
                    for (std::int64_t k = lo; k <= hi; ++k)
                        differenceConstraints.insert({x, y, static_cast<std::int32_t>(2 * k + (strict ? 0 : 1))});
                });
            });
        }
        if (mn <= 0) {
            // A non-strict term whose smallest constant is 0 adds no bounds for y here, but its
            // diagonals below are still recorded.
            if (mn < 0 || strict)
                forEachClock(ys, [&](std::uint32_t y) {
                    addLowerBound(y, -mn);
                    addUpperBound(y, -mn);
                });
            forEachClock(xs, [&](std::uint32_t x) {
                forEachClock(ys, [&](std::uint32_t y) {
                    if (x == y)
                        return;
                    // This stores the complement with the clocks swapped, so strictness flips: the
                    // opposite of x - y <= -3 is y - x < 3, with raw bound 6. A range reaching
                    // both signs records diagonals in both directions.
                    for (std::int64_t k = lo; k <= hi; ++k)
                        differenceConstraints.insert({y, x, static_cast<std::int32_t>(-2 * k + (strict ? 1 : 0))});
                });
            });
        }
    }
}

void ExtrapolationInfo::visitClockSupExpr(ClockSupExpr& expression)
{
    forEachClock(expression.getClockRanges(), [&](std::uint32_t clock) {
        lowerBounds.emplace(clock, infinity);
        upperBounds.emplace(clock, infinity);
    });
}
