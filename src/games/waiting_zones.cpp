#include "games/waiting_zones.h"

#include "dbm/dbm.h"
#include "dbm/zone.h"

#include <algorithm>
#include <vector>

namespace molv {

namespace {

// Two zones made from `zone`, with the differences between its clocks kept. Entering: its
// upper bounds strict and its lower bounds non-strict, the valuations a from which a short
// delay stays inside `zone` all the way, (a, a + e] within it. Closed above: its upper bounds
// non-strict, so that a delay inside `zone` also reaches the valuation where it leaves it over
// a strict upper bound.
enum class Neighbourhood { Entering, ClosedAbove };

dbm::zone_t neighbourhood(const dbm::zone_t& zone, Neighbourhood kind)
{
    const dbm::cindex_t n = zone.dimension();
    std::vector<dbm::raw_t> bounds(std::size_t{n} * n);
    zone.copyTo(bounds.data(), n);
    const bool entering = kind == Neighbourhood::Entering;
    for (dbm::cindex_t i = 1; i < n; ++i) {
        dbm::raw_t& upper = bounds[std::size_t{i} * n];
        dbm::raw_t& lower = bounds[i];
        if (upper != dbm::BOUND_INFINITY)
            upper = entering ? dbm::strictBound(upper) : dbm::weakBound(upper);
        if (entering && lower != dbm::BOUND_INFINITY)
            lower = dbm::weakBound(lower);
    }
    if (!bm_close(bounds.data(), n))
        return dbm::zone_t::empty(n);
    return dbm::zone_t(bounds.data(), n);
}

// Calls `f(cell, limits)` for each piece of `zone` in which every clock k with a constant
// (constants[k] >= 0) has one integer part up to its constant, x_k == c or c < x_k < c + 1,
// or is beyond it; `limits` holds for the clocks of the first kind x_k < c + 1, the bound
// below which a delay from the cell passes no integer of x_k (a clock at or beyond its
// constant gets none: nothing tells its values apart there).
template <typename F>
void forEachIntegerCell(const dbm::fed_t& zone, dbm::cindex_t clock, const std::int32_t* constants,
                        std::vector<dbm::diff_constraint_t>& limits, F&& f)
{
    const dbm::cindex_t n = zone.dimension();
    if (zone.isEmpty())
        return;
    if (clock == n) {
        f(zone, limits);
        return;
    }
    const std::int32_t constant = constants[clock];
    if (constant < 0) {
        forEachIntegerCell(zone, clock + 1, constants, limits, f);
        return;
    }
    // The integer parts the zone's bounds of the clock leave possible, up to the constant.
    std::int32_t lowest = constant + 1;
    std::int32_t highest = -1;
    for (const dbm::zone_t& z : zone) {
        lowest = std::min(lowest, std::max(0, -(z.bound(0, clock) >> 1)));
        const dbm::raw_t upper = z.bound(clock, 0);
        highest = std::max(highest, upper == dbm::BOUND_INFINITY ? constant : std::min(constant, upper >> 1));
    }
    // The part of the zone between the two bounds of the clock (raw; the upper one may be
    // infinite).
    const auto piece = [&](dbm::raw_t lower, dbm::raw_t upper) {
        dbm::fed_t part = zone;
        if (!part.addConstraint(0, clock, lower) || (upper != dbm::BOUND_INFINITY && !part.addConstraint(clock, 0, upper)))
            return dbm::fed_t(n);
        return part;
    };
    for (std::int32_t c = lowest; c <= highest; ++c) {
        if (c == constant) {
            forEachIntegerCell(piece(dbm::boundLE(-c), dbm::boundLE(c)), clock + 1, constants, limits, f);
            break;
        }
        limits.push_back({clock, 0, dbm::boundLT(c + 1)});
        forEachIntegerCell(piece(dbm::boundLE(-c), dbm::boundLE(c)), clock + 1, constants, limits, f);
        forEachIntegerCell(piece(dbm::boundLT(-c), dbm::boundLT(c + 1)), clock + 1, constants, limits, f);
        limits.pop_back();
    }
    forEachIntegerCell(piece(dbm::boundLT(-constant), dbm::BOUND_INFINITY), clock + 1, constants, limits, f);
}

// The valuations of `move` a play reaches from `entered` (where a wait ends and from which
// a short delay enters `move`) when it moves as soon as it can: by a delay within which no
// clock passes an integer up to its constant. Every valuation of such a delay is alike to the
// search (nothing it compares a clock with lies between them), so this is exactly what "at
// once, but after the wait" can reach, and no more: waiting on in the move's zone would let
// the play meet what the strategy moves to avoid.
dbm::fed_t enterAtOnce(const dbm::fed_t& entered, const dbm::zone_t& move, const std::int32_t* constants)
{
    dbm::fed_t reached(entered.dimension());
    std::vector<dbm::diff_constraint_t> limits;
    forEachIntegerCell(entered, 1, constants, limits,
                       [&](const dbm::fed_t& cell, const std::vector<dbm::diff_constraint_t>& bounds) {
                           dbm::fed_t delayed = cell;
                           delayed.delay();
                           delayed.intersectWith(dbm::fed_t(move));
                           if (delayed.addConstraints(bounds.data(), bounds.size()))
                               reached.unionWith(delayed);
                       });
    return reached;
}

}  // namespace

// The valuations a play reaches from `zones` while the strategy waits: v + d for v in `zones`
// with every valuation of [v, v + d) in `waiting` (v + d itself may be where the strategy
// moves, or the end of a waiting zone that is open there). `waiting` need not be convex: a
// delay goes on from one of its zones into another only where the two meet, never over a
// gap between them, so the zones are followed one at a time until no valuation is added (a
// delay passes through a convex zone at most once, so this takes at most one round per zone).
// A move of `moving` whose zone opens just where a waiting zone closes (a guard x > c after
// waiting up to x == c) is taken as soon as it can be (enterAtOnce): those valuations belong
// to the state too, or the play would stop short of the move.
dbm::fed_t delayWhileWaiting(const dbm::fed_t& zones, const dbm::fed_t& waiting, const dbm::fed_t& moving,
                             const std::int32_t* constants)
{
    const dbm::cindex_t n = zones.dimension();
    dbm::fed_t delayed(n);
    dbm::fed_t known = zones;
    dbm::fed_t frontier = zones;
    frontier.intersectWith(waiting);
    // Each waiting zone as it is, with the valuations entering it, and closed above.
    struct WaitingZone
    {
        dbm::fed_t inside, entering, closedAbove;
    };
    std::vector<WaitingZone> zonesOfWaiting;
    for (const dbm::zone_t& zone : waiting)
        zonesOfWaiting.push_back({dbm::fed_t(zone), dbm::fed_t(neighbourhood(zone, Neighbourhood::Entering)),
                                  dbm::fed_t(neighbourhood(zone, Neighbourhood::ClosedAbove))});
    for (std::size_t round = 0; round <= zonesOfWaiting.size() && !frontier.isEmpty(); ++round) {
        dbm::fed_t found(n);
        for (const WaitingZone& zone : zonesOfWaiting) {
            dbm::fed_t from = frontier;
            from.intersectWith(zone.inside);
            dbm::fed_t entering = frontier;
            entering.intersectWith(zone.entering);
            from.unionWith(entering);
            if (from.isEmpty())
                continue;
            from.delay();
            from.intersectWith(zone.closedAbove);
            found.unionWith(from);
        }
        delayed.unionWith(found);
        found.subtract(known);
        known.unionWith(found);
        frontier = found;
        frontier.intersectWith(waiting);
    }
    dbm::fed_t result = zones;
    dbm::fed_t stillWaiting = known;
    stillWaiting.intersectWith(waiting);
    for (const dbm::zone_t& move : moving) {
        dbm::fed_t entered = stillWaiting;
        entered.intersectWith(dbm::fed_t(neighbourhood(move, Neighbourhood::Entering)));
        if (!entered.isEmpty())
            result.unionWith(enterAtOnce(entered, move, constants));
    }
    result.unionWith(delayed);
    return result;
}

// The valuations from which delayWhileWaiting reaches `targets`, `targets` included: the
// steps of the forward one taken backwards. A waiting valuation u reaches the targets when a
// move's zone that opens where u's wait ends holds one that enterAtOnce reaches from u
// (within u's integer cell), or when a delay inside a waiting zone that u lies in or enters
// leads to one of them, or on to another waiting valuation that reaches them.
dbm::fed_t pastWhileWaiting(const dbm::fed_t& targets, const dbm::fed_t& waiting, const dbm::fed_t& moving,
                            const std::int32_t* constants)
{
    const dbm::cindex_t n = targets.dimension();
    // The waiting valuations that reach the targets, and those found in the last round.
    dbm::fed_t reaching(n);
    for (const dbm::zone_t& move : moving) {
        dbm::fed_t inMove = targets;
        inMove.intersectWith(dbm::fed_t(move));
        if (inMove.isEmpty())
            continue;
        dbm::fed_t candidates = inMove;
        candidates.past();
        candidates.intersectWith(waiting);
        candidates.intersectWith(dbm::fed_t(neighbourhood(move, Neighbourhood::Entering)));
        std::vector<dbm::diff_constraint_t> limits;
        forEachIntegerCell(candidates, 1, constants, limits,
                           [&](const dbm::fed_t& cell, const std::vector<dbm::diff_constraint_t>& bounds) {
                               dbm::fed_t reached = inMove;
                               if (!reached.addConstraints(bounds.data(), bounds.size()))
                                   return;
                               reached.past();
                               reached.intersectWith(cell);
                               reaching.unionWith(reached);
                           });
    }
    // A delay passes through a convex zone at most once: a round per zone reaches back to
    // where every wait that ends in the targets (or in a move to them) starts.
    dbm::fed_t frontier = targets;
    frontier.unionWith(reaching);
    for (std::size_t round = 0; round <= waiting.size() && !frontier.isEmpty(); ++round) {
        dbm::fed_t found(n);
        for (const dbm::zone_t& zone : waiting) {
            dbm::fed_t from = frontier;
            from.intersectWith(dbm::fed_t(neighbourhood(zone, Neighbourhood::ClosedAbove)));
            if (from.isEmpty())
                continue;
            from.past();
            dbm::fed_t start(zone);
            start.unionWithZone(neighbourhood(zone, Neighbourhood::Entering));
            from.intersectWith(start);
            from.intersectWith(waiting);
            found.unionWith(from);
        }
        found.subtract(reaching);
        reaching.unionWith(found);
        frontier = found;
    }
    dbm::fed_t result = targets;
    result.unionWith(reaching);
    return result;
}

}  // namespace molv
