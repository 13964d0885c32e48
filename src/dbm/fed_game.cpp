// Federation operators of the timed games and of extrapolation: past avoiding a bad set,
// boundaries, delay avoiding a bad set, subtract-then-past, split extrapolation and
// restriction to a clock axis.

#include "dbm/fed.h"

#include "dbm/dbm.h"

#include <vector>

namespace dbm {

namespace {

// X ++ Y, reduced: Y's zones appended behind X's and merged against them.
void appendReduced(fed_t& x, fed_t& y)
{
    // Taken before the append, this count marks where Y's zones begin, so the merge can tell the
    // new zones from the old.
    const std::size_t skip = x.size();
    x.appendAll(y);
    x.mergeReduce(skip, 0);
}

// A shared copy of the zone moved to its past, within the restriction when given.
zone_t pastWithin(const zone_t& zone, const raw_t* restriction)
{
    zone_t result = zone;
    result.past();
    // The cut comes after past(), because going back in time may step outside the restriction
    // again.
    if (restriction != nullptr) result.intersectDBM(restriction);
    return result;
}

// A null restriction means no limit and leaves the federation as it is.
void restrictTo(fed_t& fed, const raw_t* restriction)
{
    if (restriction != nullptr) fed.intersectWithDbm(restriction);
}

// past((B' intersected with z) - b), within the restriction.
fed_t pastOfEscape(zone_t badPast, const zone_t& goal, const zone_t& bad, const raw_t* restriction)
{
    // badPast is a by-value parameter, so narrowing it to the goal leaves the caller's zone
    // intact.
    badPast.intersect(goal);
    fed_t escape = zoneMinusZone(badPast, bad);
    escape.past();
    restrictTo(escape, restriction);
    return escape;
}

}  // namespace

// For each goal zone z, the states that can delay into z without meeting a bad zone b are past(z)
// - past(b), plus the escapes that reach z before b. With one clock, z = [0,10] and b = [4,6], the
// first term gives (6,10] and the escapes give past([0,6] - [4,6]) = [0,4). Results are
// intersected over the bad zones and united over the goal zones.
fed_t& fed_t::pastAvoiding(const fed_t& bad, const raw_t* restriction)
{
    // A shared body means that goal and bad set are the same states, so nothing can reach the goal
    // safely.
    if (body == bad.body) return clear();
    if (bad.size() == 1) return pastAvoidingZone(bad.front(), restriction);
    if (bad.isEmpty()) {
        past();
        restrictTo(*this, restriction);
        return *this;
    }
    if (isEmpty()) return *this;
    const fed_t badSet = bad;
    fed_t result(dimension());
    for (const zone_t& z : fed_t(*this)) {
        const zone_t goalPast = pastWithin(z, restriction);
        fed_t part(goalPast);
        const zone_t& first = badSet.front();
        // A bad state met on the way to z lies itself in past(z). If the two are disjoint, b
        // cannot interfere and the whole past of z stays.
        if (goalPast.intersects(first)) {
            const zone_t firstPast = pastWithin(first, restriction);
            part.subtractZone(firstPast);
            fed_t escape = pastOfEscape(firstPast, z, first, restriction);
            appendReduced(part, escape);
        }
        // Intersecting is exact: if a state reaches z at one time avoiding b1 and at another
        // avoiding b2, the earlier arrival avoids both. The intersection only shrinks, so an empty
        // part ends the loop.
        for (const_iterator bk = ++badSet.begin(); bk != badSet.end() && !part.isEmpty(); ++bk) {
            // Here the avoiding set would be all of goalPast, which already contains part, so
            // intersecting would change nothing.
            if (!goalPast.intersects(*bk)) continue;
            const zone_t badPast = pastWithin(*bk, restriction);
            fed_t avoiding(goalPast);
            avoiding.subtractZone(badPast);
            fed_t escape = pastOfEscape(badPast, z, *bk, restriction);
            appendReduced(avoiding, escape);
            part.intersectWith(avoiding);
        }
        appendReduced(result, part);
    }
    return *this = result;
}

// Same formula as pastAvoiding for a single bad zone, without the intersection over bad zones.
fed_t& fed_t::pastAvoidingZone(const zone_t& bad, const raw_t* restriction)
{
    if (bad.isEmpty()) {
        past();
        restrictTo(*this, restriction);
        return *this;
    }
    if (isEmpty()) return *this;
    const zone_t badZone = bad;
    fed_t result(dimension());
    zone_t badPast;
    // The past of the bad zone is the same for each goal zone, so it is computed once, and only
    // when some goal's past meets the bad zone.
    bool badPastKnown = false;
    for (const zone_t& z : fed_t(*this)) {
        const zone_t goalPast = pastWithin(z, restriction);
        fed_t part(goalPast);
        if (goalPast.intersects(badZone)) {
            if (!badPastKnown) {
                badPast = pastWithin(badZone, restriction);
                badPastKnown = true;
            }
            part.subtractZone(badPast);
            fed_t escape(badPast);
            escape.intersectWithZone(z);
            escape.subtractZone(badZone);
            // The past is taken after the subtraction: only goal states outside the bad zone may
            // serve as targets.
            escape.past();
            restrictTo(escape, restriction);
            appendReduced(part, escape);
        }
        appendReduced(result, part);
    }
    return *this = result;
}

fed_t& fed_t::pastAvoidingDbm(const raw_t* bad, cindex_t n, const raw_t* restriction)
{
    // An empty goal stays empty whatever is bad, so no zone is built from the matrix.
    if (isEmpty()) return *this;
    return pastAvoidingZone(zone_t(bad, n), restriction);
}

namespace {

// The faces of the zones on their non-strict lower (or upper) bounds, minus the zones made
// strict there, which cover the faces that lie inside another zone.
fed_t boundary(const fed_t& source, bool lower)
{
    const cindex_t n = source.dimension();
    fed_t result(n);
    for (const zone_t& z : source) {
        fed_t faces(n);
        for (cindex_t i = 1; i < n; ++i) {
            // Row 0 holds the lower bounds, as 0 - x <= -c, and column 0 the upper bounds, as x <=
            // c.
            const raw_t e = lower ? z.bound(0, i) : z.bound(i, 0);
            // A strict bound is never attained, so the zone has no face there.
            if (isStrict(e)) continue;
            zone_t face = z;
            // For a non-strict raw bound, 2 - e is the non-strict bound on the negated constant,
            // which pins the clock to its limit. For x >= 3, e = -5 encodes <= -3 and 2 - e = 7
            // encodes x <= 3.
            const bool nonEmpty = lower ? face.addConstraint(i, 0, 2 - e) : face.addConstraint(0, i, 2 - e);
            if (nonEmpty) faces.pushNode(fed_node_t::make(face, nullptr));
        }
        appendReduced(result, faces);
    }
    // A zone never covers its own faces, so this step matters only with several zones. For the
    // lower boundary of [1,4] and [2,6], the faces are 1 and 2; (1,4] removes 2 and leaves 1.
    if (source.size() > 1) {
        for (const zone_t& z : source) {
            if (result.isEmpty()) break;
            zone_t open = z;
            if (lower ? open.strictLowerBounds() : open.strictUpperBounds()) result.subtractZone(open);
        }
    }
    return result;
}

}  // namespace

fed_t fed_t::lowerBoundary(const fed_t& source)
{
    // Without clocks there are no faces to take: the source counts as its own lower boundary,
    // whereas upperBoundary returns the empty federation.
    if (source.isEmpty() || source.dimension() <= 1) return source;
    return boundary(source, true);
}

fed_t fed_t::upperBoundary(const fed_t& source)
{
    if (source.isEmpty()) return source;
    if (source.dimension() <= 1) return fed_t(source.dimension());
    return boundary(source, false);
}

fed_t fed_t::pastOfLowerFaces(const fed_t& source)
{
    if (source.isEmpty()) return source;
    const cindex_t n = source.dimension();
    fed_t result(n);
    if (n <= 1) return result;
    for (const zone_t& z : source) {
        fed_t faces(n);
        for (cindex_t i = 1; i < n; ++i) {
            const raw_t e = z.bound(0, i);
            // One strict lower bound on any clock of any zone makes the whole result empty,
            // including faces gathered from earlier zones.
            if (isStrict(e)) return fed_t(n);
            zone_t face = z;
            if (!face.addConstraint(i, 0, 2 - e)) continue;
            // Each face is moved to its past on its own; unlike in boundary(), faces covered by
            // another zone are not removed first.
            face.past();
            faces.pushNode(fed_node_t::make(face, nullptr));
        }
        appendReduced(result, faces);
    }
    return result;
}

namespace {

// The part of delay(z) = D that avoids the bad zone b; false when the check of the step
// fails.
bool delayAvoidingZone(fed_t& part, const zone_t& z, const zone_t& delayed, const zone_t& b)
{
    const cindex_t n = z.dimension();
    // With z wholly bad there is no state to start from, so the part is empty and the check holds.
    if (z.isSubsetOf(b)) {
        part = fed_t(n);
        return true;
    }
    zone_t badDelayed = b;
    badDelayed.delay();
    const fed_t badFuture(badDelayed);
    part = fed_t(delayed);
    fed_t escape(z);
    // Escapes are the states of z that lie in the future of b but outside b: they start beyond it
    // and may delay on. With z = [0,10] and b = [4,6], they give (6,10], delayed to x > 6, next to
    // [0,4) from the subtraction.
    escape.intersectWith(badFuture);
    escape.subtractZone(b);
    escape.delay();
    part.subtract(badFuture);
    part.unionWith(escape);
    // The lines below alter part only for the check; this copy is the real answer and is put back
    // before returning.
    const fed_t before = part;
    part.weakenLowerBounds(0);
    part.removeIncludedZones();
    fed_t upper = fed_t::upperBoundary(part);
    upper.subtractZone(z);
    // The check fails when the part contains a point of its upper boundary outside z. With z =
    // [0,2], b = (4,6) leaves [0,4], whose end 4 is attained, so it fails; b = [4,6] leaves [0,4),
    // which has no upper face, so it holds.
    const bool ok = !before.intersects(upper);
    part = before;
    return ok;
}

}  // namespace

// On false the federation is unchanged, since the result is assigned only after each zone has
// passed its checks.
bool fed_t::delayAvoiding(const fed_t& bad)
{
    if (body == bad.body || (approxRelation(bad) & Subset)) {
        clear();
        return true;
    }
    if (bad.isEmpty() || isEmpty()) {
        delay();
        return true;
    }
    const fed_t badSet = bad;
    fed_t result(dimension());
    for (const zone_t& z : *this) {
        zone_t delayed = z;
        delayed.delay();
        fed_t part(dimension());
        if (!delayAvoidingZone(part, z, delayed, badSet.front())) return false;
        // Intersecting works as in pastAvoiding: of two delays that reach the same state, the
        // shorter avoids both bad zones. Once part is empty, the remaining bad zones are not
        // checked either.
        for (const_iterator bk = ++badSet.begin(); bk != badSet.end() && !part.isEmpty(); ++bk) {
            fed_t more(dimension());
            if (!delayAvoidingZone(more, z, delayed, *bk)) return false;
            part.intersectWith(more);
        }
        appendReduced(result, part);
    }
    *this = result;
    return true;
}

bool fed_t::isIncludedInPastAvoiding(const fed_t& goal, const fed_t& bad) const
{
    if (isEmpty()) return true;
    // A goal that is empty or identical to the bad set can be reached by no state, and this
    // federation is not empty here.
    if (goal.isEmpty() || goal.body == bad.body) return false;
    // The zone-by-zone relation answers quickly when one zone covers another, but it misses
    // inclusions in a union of zones: a "not included" from it is confirmed exactly.
    const auto includedIn = [this](const fed_t& other) {
        return (approxRelation(other) & Subset) != 0 || isSubsetOf(other);
    };
    fed_t goalPast = goal;
    goalPast.past();
    // A cheap necessary condition: whatever avoids the bad set on its way to the goal is in the
    // goal's past.
    if (!includedIn(goalPast)) return false;
    if (bad.isEmpty()) return true;
    // The states reaching the goal before the bad zone bk: past(goal) - past(bk), with the
    // escapes past((goal intersected with past(bk)) - bk).
    const auto avoiding = [&](const zone_t& bk) {
        zone_t badPast = bk;
        badPast.past();
        fed_t result = goalPast;
        result.subtractZone(badPast);
        fed_t reached = goal;
        reached.intersectWithZone(badPast);
        if (!reached.isEmpty()) {
            reached.subtractZone(bk);
            reached.past();
            result.unionSteal(reached);
        }
        return result;
    };
    fed_t allowed = avoiding(bad.front());
    if (bad.size() == 1) return isSubsetOf(allowed);
    if (!includedIn(allowed)) return false;
    for (const_iterator ck = ++bad.begin(); ck != bad.end(); ++ck) {
        const fed_t more = avoiding(*ck);
        // Inclusion in the intersection requires inclusion in each set, so the first miss settles
        // the answer.
        if (!includedIn(more)) return false;
        allowed.intersectWith(more);
    }
    return isSubsetOf(allowed);
}

bool fed_t::someZoneAboveDbm(const raw_t* dbm) const
{
    const cindex_t n = dimension();
    for (const zone_t& z : *this) {
        bool above = true;
        // Raw bounds are compared, so < 3 ranks below <= 3. With at least one clock, when each
        // upper bound of z is larger, a point of z can delay inside z until it leaves the dbm, so
        // past(z - dbm) equals past(z).
        for (cindex_t i = 1; i < n && above; ++i) above = dbm[i * n] < z.bound(i, 0);
        if (above) return true;
    }
    return false;
}

fed_t& fed_t::pastAfterSubtractingDbm(const raw_t* dbm)
{
    if (isEmpty()) return *this;
    if (!someZoneAboveDbm(dbm)) subtractDbm(dbm);
    return past();
}

fed_t& fed_t::pastAfterSubtracting(const fed_t& other)
{
    if (isEmpty()) return *this;
    // The handle keeps the zones being iterated apart from this federation, which changes in the
    // loop and may be the argument itself.
    const fed_t subtrahend = other;
    for (const zone_t& g : subtrahend) {
        if (someZoneAboveDbm(g.bounds())) continue;
        subtractZone(g);
        if (isEmpty()) return *this;
    }
    return past();
}

fed_t& fed_t::pastAfterSubtractingZone(const zone_t& zone)
{
    if (isEmpty()) return *this;
    if (!zone.isEmpty() && !someZoneAboveDbm(zone.bounds())) subtractZone(zone);
    return past();
}

fed_t& fed_t::splitExtrapolate(const diff_constraint_t* first, const diff_constraint_t* last, const int32_t* max)
{
    // Nodes are split and tightened in place below, so the body must not be shared with another
    // federation.
    makeUnique();
    const cindex_t n = dimension();
    for (const diff_constraint_t* c = first; c != last; ++c) {
        if (isEmpty()) return mergeReduce(0, 0);
        for (fed_node_t* node = body->head; node != nullptr; node = node->next) {
            const zone_t& z = node->zone;
            // True only if the constraint and its negation both tighten z, so both halves are
            // non-empty. For x in [0,8] and x <= 3, the halves are [0,3] and (3,8].
            if (c->value < z.bound(c->i, c->j) && negateBound(c->value) < z.bound(c->j, c->i)) {
                fed_node_t* split = fed_node_t::make(z, node->next);
                split->zone.addConstraint(c->i, c->j, c->value);
                node->zone.addConstraint(c->j, c->i, negateBound(c->value));
                node->next = split;
                ++body->count;
                // The new half already satisfies the constraint, so the loop steps over it; later
                // constraints see both halves.
                node = split;
            }
        }
    }
    std::vector<diff_constraint_t> sides(static_cast<std::size_t>(last - first));
    forEachZone([&](zone_t& z) {
        // Extrapolation can widen a zone across a splitting constraint, so the side it lies on is
        // recorded first and imposed again afterwards. With maximum 2, [0,3] loses its upper bound
        // and x <= 3 restores it.
        for (std::size_t k = 0; k < sides.size(); ++k) sides[k] = zone_t::constraintSide(z, first[k]);
        bm_extrapolateMaxDiagonal(z.mutableBounds(), n, max);
        // Testing before the decrement lets the unsigned index reach 0 without wrapping, and an
        // empty list runs no step.
        for (std::size_t k = sides.size(); k-- > 0;)
            if (!z.addConstraint(sides[k].i, sides[k].j, sides[k].value)) return false;
        return true;
    });
    return mergeReduce(0, 0);
}

// Returns the largest upper bound constant of the clock among the remaining zones, or 0 if none
// remain. Strictness is dropped: < 5 and <= 5 both count as 5.
int32_t fed_t::restrictToClockAxis(cindex_t clock)
{
    forEachZone([clock](zone_t& z) {
        if (z.restrictToClockAxis(clock)) return true;
        z.release();
        return false;
    });
    int32_t largest = 0;
    bool any = false;
    for (const zone_t& z : *this) {
        const int32_t c = boundConstant(z.bound(clock, 0));
        // The first constant is taken as it is, so the initial 0 does not enter the comparison.
        largest = any ? std::max(largest, c) : c;
        any = true;
    }
    return largest;
}

}  // namespace dbm
