// Federations: bodies, copy-on-write, set-up, per-zone operations, union, convex hull and
// queries.

#include "dbm/fed.h"

#include "dbm/dbm.h"
#include "dbm/globals.h"

#include "base/bit_numbering.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace dbm {

FedNodePool& FedNodePool::instance() { return globals().fedNodes; }
FedBodyPool& FedBodyPool::instance() { return globals().fedBodies; }

// --- Nodes -------------------------------------------------------------------------------------

fed_node_t* fed_node_t::make(zone_t zone, fed_node_t* next)
{
    fed_node_t* node = FedNodePool::instance().take();
    node->next = next;
    // The node's zone field is built in place without destroying what was there, which relies on
    // dispose() having emptied it before the node went back to the pool.
    new (&node->zone) zone_t(std::move(zone));
    return node;
}

void fed_node_t::dispose(fed_node_t* node)
{
    node->zone.release();
    node->zone = zone_t();
    FedNodePool::instance().give(node);
}

// Puts each copy in front of the destination, so the order is reversed: copying A, B, C onto an
// empty list gives C, B, A. The caller keeps the count.
void fed_node_t::copyList(const fed_node_t* source, fed_node_t** destination)
{
    for (; source != nullptr; source = source->next) *destination = make(source->zone, *destination);
}

// Walks the whole first list to find its end, so the cost depends on the first list only. Either
// list may be null, and counts are left to the caller.
fed_node_t* fed_node_t::concat(fed_node_t* first, fed_node_t* second)
{
    if (first == nullptr) return second;
    fed_node_t* last = first;
    while (last->next != nullptr) last = last->next;
    last->next = second;
    return first;
}

// Takes the address of the pointer that leads to the node, so the head and inner nodes are handled
// alike. *link must not be null. Afterwards *link is the following node, so a loop that unlinks
// must not advance as well.
void fed_node_t::unlink(fed_node_t** link, uint64_t* count)
{
    fed_node_t* node = *link;
    *link = node->next;
    dispose(node);
    --*count;
}

// Compares each zone of one list with those of the other and drops the included one. Of two equal
// zones the one in the second list survives. Inclusions within a single list are not looked for.
void fed_node_t::removeMutualInclusions(fed_node_t** first, uint64_t* firstCount, fed_node_t** second,
                                        uint64_t* secondCount)
{
    for (fed_node_t** a = first; *a != nullptr && *second != nullptr;) {
        bool aRemoved = false;
        for (fed_node_t** b = second; *b != nullptr;) {
            const relation_t relation = (*a)->zone.relation((*b)->zone);
            if (relation == Superset) {
                unlink(b, secondCount);
            } else if (relation == Different) {
                b = &(*b)->next;
            } else {
                // Reached for a subset or an equal zone. The inner loop has to stop here, because
                // *a is now a different node that must be compared with the second list from its
                // start.
                unlink(a, firstCount);
                aRemoved = true;
                break;
            }
        }
        if (!aRemoved) a = &(*a)->next;
    }
}

void fed_node_t::releaseList(fed_node_t* list)
{
    while (list != nullptr) {
        // Read before dispose(), since the node belongs to the pool afterwards.
        fed_node_t* next = list->next;
        dispose(list);
        list = next;
    }
}

// --- Bodies and handles ------------------------------------------------------------------------

fed_body_t* fed_t::newBody(cindex_t dimension, uint64_t count, fed_node_t* head)
{
    // Each field is set here, so nothing left in a body taken from the pool shows through. The new
    // body starts with one reference, owned by the caller.
    fed_body_t* b = FedBodyPool::instance().take();
    b->count = count;
    b->head = head;
    b->refCount = 1;
    b->dimension = dimension;
    return b;
}

void fed_t::releaseBody(fed_body_t* b) noexcept
{
    // The reference is dropped in either case, but once libraryAlive() is false nothing is handed
    // back, because the pools are reached through globals().
    if (--b->refCount != 0 || !libraryAlive()) return;
    fed_node_t::releaseList(b->head);
    FedBodyPool::instance().give(b);
}

fed_t::fed_t(cindex_t dimension) : body(newBody(dimension, 0, nullptr)) {}

fed_t::fed_t(const zone_t& zone) : body(newBody(zone.dimension(), 0, nullptr))
{
    if (!zone.isEmpty()) pushFront(zone);
}

fed_t& fed_t::operator=(const fed_t& other) noexcept
{
    // Counting the new reference before releasing the old one makes self-assignment work: a count
    // of 1 goes to 2 and back to 1 instead of reaching 0 and freeing the body.
    ++other.body->refCount;
    releaseBody(body);
    body = other.body;
    return *this;
}

// Moving shares the body just as copying does. The source keeps its zones, and while both handles
// live, the next change to either one has to copy the list.
fed_t& fed_t::operator=(fed_t&& other) noexcept { return *this = static_cast<const fed_t&>(other); }

// Must run before the list or its nodes are changed, or other handles on the same body would see
// the change. Node pointers and links taken earlier still refer to the old body, and the copied
// list is in reverse order.
void fed_t::makeUnique()
{
    if (body->refCount == 1) return;
    // The old body cannot reach zero here, as at least one other handle still holds it, so there
    // is nothing to release.
    --body->refCount;
    fed_body_t* copy = newBody(body->dimension, body->count, nullptr);
    fed_node_t::copyList(body->head, &copy->head);
    body = copy;
}

// Checks neither sharing, emptiness nor inclusion. Callers first make sure the body is their own,
// through a new body, setEmpty() or removeIncludedIn().
void fed_t::pushFront(zone_t zone)
{
    body->head = fed_node_t::make(std::move(zone), body->head);
    ++body->count;
}

// --- Set-up and assignment -----------------------------------------------------------------------

fed_t& fed_t::setEmpty(cindex_t dimension)
{
    // A body held only here is emptied and reused. A shared one is left to its other holders and
    // replaced by a new body, so no zones are copied just to be thrown away.
    if (body->refCount == 1) {
        fed_node_t::releaseList(body->head);
        body->head = nullptr;
        body->count = 0;
        body->dimension = dimension;
    } else {
        releaseBody(body);
        body = newBody(dimension, 0, nullptr);
    }
    return *this;
}

fed_t& fed_t::clear() { return isEmpty() ? *this : setEmpty(dimension()); }

namespace {

bool allLessEqualZero(const zone_t& zone)
{
    const cindex_t n = zone.dimension();
    const raw_t* d = zone.bounds();
    // The size is widened before multiplying, so n * n is computed as std::size_t. With all
    // differences <= 0, including those to the reference clock, the zone is the single point where
    // each clock is 0.
    return std::all_of(d, d + std::size_t{n} * n, [](raw_t b) { return b == BOUND_LE_ZERO; });
}

}  // namespace

fed_t& fed_t::setZero()
{
    // Returning early leaves a shared body shared when the federation already has the wanted
    // value.
    if (size() == 1 && allLessEqualZero(front())) return *this;
    zone_t zero = zone_t::empty(dimension());
    zero.setZero();
    return assignZone(zero);
}

fed_t& fed_t::setInit()
{
    if (size() == 1 && bm_isInitial(front().bounds(), dimension())) return *this;
    zone_t initial = zone_t::empty(dimension());
    initial.setInit();
    return assignZone(initial);
}

// Also takes over the dimension of the zone, which may differ from the current one. An empty zone
// gives an empty federation, not a list with an empty zone in it.
fed_t& fed_t::assignZone(const zone_t& zone)
{
    if (zone.isEmpty()) return setEmpty(zone.dimension());
    zone_t kept = zone;  // the zone may live in this federation's list
    setEmpty(zone.dimension());
    pushFront(std::move(kept));
    return *this;
}

fed_t& fed_t::assignDbm(const raw_t* dbm)
{
    const cindex_t n = dimension();
    // The only zone of an unshared body is overwritten in place, which saves a trip through the
    // node pool. Otherwise the old zones are released before dbm is read, so dbm must not depend
    // on them.
    if (body->refCount == 1 && size() == 1) {
        body->head->zone.assignDBM(dbm, n);
        return *this;
    }
    setEmpty(n);
    pushFront(zone_t(dbm, n));
    return *this;
}

fed_t& fed_t::internAll()
{
    // Works on the list without makeUnique(), so other federations that share this body get the
    // interned zones too.
    for (fed_node_t* node = body->head; node != nullptr; node = node->next)
        if (!node->zone.isEmpty()) node->zone.intern();
    return *this;
}

// --- Per-zone operations -------------------------------------------------------------------------

bool fed_t::constrainClockValue(cindex_t k, int32_t value)
{
    return forEachZone([&](zone_t& z) { return z.constrainClockValue(k, value); });
}

bool fed_t::addConstraint(cindex_t i, cindex_t j, raw_t bound)
{
    return forEachZone([&](zone_t& z) { return z.addConstraint(i, j, bound); });
}

bool fed_t::addConstraints(const diff_constraint_t* constraints, std::size_t count)
{
    // A single constraint takes the simpler path. The indexed variant below has no such shortcut,
    // since its indices go together with the table.
    if (count == 1) return addConstraint(constraints[0].i, constraints[0].j, constraints[0].value);
    return forEachZone([&](zone_t& z) { return z.addConstraints(constraints, count); });
}

bool fed_t::addConstraintsIndexed(const cindex_t* table, const diff_constraint_t* constraints, std::size_t count)
{
    return forEachZone([&](zone_t& z) { return z.addConstraintsIndexed(table, constraints, count); });
}

namespace {

// Adapts an operation that cannot empty a zone to the per-zone walk.
template <typename Op>
auto keeping(Op op)
{
    // Returning true tells the walk to keep the zone; a false result, as in removeEmptyZones(),
    // drops it.
    return [op](zone_t& z) {
        op(z);
        return true;
    };
}

}  // namespace

fed_t& fed_t::delay()
{
    forEachZone(keeping([](zone_t& z) { z.delay(); }));
    return *this;
}

fed_t& fed_t::delayStopped(const uint32_t* stopped)
{
    // Without a set of stopped clocks this is a plain delay.
    if (stopped == nullptr) return delay();
    forEachZone(keeping([stopped](zone_t& z) { z.delayStopped(stopped); }));
    return *this;
}

fed_t& fed_t::past()
{
    forEachZone(keeping([](zone_t& z) { z.past(); }));
    return *this;
}

fed_t& fed_t::pastStopped(const uint32_t* stopped)
{
    if (stopped == nullptr) return past();
    forEachZone(keeping([stopped](zone_t& z) { z.pastStopped(stopped); }));
    return *this;
}

fed_t& fed_t::unconstrainClock(cindex_t k)
{
    forEachZone(keeping([k](zone_t& z) { z.unconstrainClock(k); }));
    return *this;
}

fed_t& fed_t::dropUpperBounds(cindex_t k)
{
    forEachZone(keeping([k](zone_t& z) { z.dropUpperBounds(k); }));
    return *this;
}

fed_t& fed_t::dropLowerBounds(cindex_t k)
{
    forEachZone(keeping([k](zone_t& z) { z.dropLowerBounds(k); }));
    return *this;
}

fed_t& fed_t::dropAllUpperBounds()
{
    forEachZone(keeping([](zone_t& z) {
        // Tested first so that a zone with no upper bounds left to drop is not written to.
        if (!bm_allUpperBoundsDropped(z.bounds(), z.dimension())) z.dropAllUpperBounds();
    }));
    return *this;
}

fed_t& fed_t::dropAllLowerBounds()
{
    forEachZone(keeping([](zone_t& z) {
        // A result of 0 means that no clock has a lower bound left to drop; index 0 is the
        // reference clock and so cannot be a real answer.
        if (bm_firstLowerBoundNotDropped(z.bounds(), z.dimension()) != 0) z.dropAllLowerBounds();
    }));
    return *this;
}

fed_t& fed_t::assignValue(cindex_t k, int32_t value)
{
    forEachZone(keeping([k, value](zone_t& z) { z.assignValue(k, value); }));
    return *this;
}

fed_t& fed_t::assignClock(cindex_t k, cindex_t m)
{
    if (k == m) return *this;
    forEachZone(keeping([k, m](zone_t& z) { z.assignClock(k, m); }));
    return *this;
}

fed_t& fed_t::shiftClock(cindex_t k, int32_t value)
{
    if (value == 0) return *this;
    forEachZone(keeping([k, value](zone_t& z) { z.shiftClock(k, value); }));
    return *this;
}

fed_t& fed_t::assignClockPlus(cindex_t k, cindex_t m, int32_t value)
{
    // The special cases go to the simpler operations, which have their own early returns. With k
    // == m and value 0, assignClock() leaves the federation as it is.
    if (value == 0) return assignClock(k, m);
    if (k == m) return shiftClock(k, value);
    forEachZone(keeping([k, m, value](zone_t& z) { z.assignClockPlus(k, m, value); }));
    return *this;
}

fed_t& fed_t::weakenUpperBounds(cindex_t k)
{
    forEachZone(keeping([k](zone_t& z) { z.weakenUpperBounds(k); }));
    return *this;
}

fed_t& fed_t::weakenLowerBounds(cindex_t k)
{
    forEachZone(keeping([k](zone_t& z) { z.weakenLowerBounds(k); }));
    return *this;
}

fed_t& fed_t::weakenAll()
{
    forEachZone(keeping([](zone_t& z) { z.weakenAll(); }));
    return *this;
}

fed_t& fed_t::relaxUpperBounds()
{
    forEachZone(keeping([](zone_t& z) { z.relaxUpperBounds(); }));
    return *this;
}

bool fed_t::strictLowerBounds()
{
    // No keeping() here, because a zone can become empty: x >= 3 with x <= 3 turns into x > 3 with
    // x <= 3.
    return forEachZone([](zone_t& z) { return z.strictLowerBounds(); });
}

bool fed_t::strictUpperBounds()
{
    return forEachZone([](zone_t& z) { return z.strictUpperBounds(); });
}

// Zones are loosened one by one and not compared afterwards, so they may come to overlap or
// coincide. With a constant of 5, x1 <= 6 and x1 <= 8 both lose their upper bound and become
// equal; removeIncludedZones() can remove such duplicates.
fed_t& fed_t::extrapolateMaxDiagonal(const int32_t* max)
{
    forEachZone(keeping([max](zone_t& z) { z.extrapolateMaxDiagonal(max); }));
    return *this;
}

fed_t& fed_t::extrapolateMax(const int32_t* max)
{
    forEachZone(keeping([max](zone_t& z) { z.extrapolateMax(max); }));
    return *this;
}

fed_t& fed_t::extrapolateLUDiagonal(const int32_t* lower, const int32_t* upper)
{
    forEachZone(keeping([lower, upper](zone_t& z) { z.extrapolateLUDiagonal(lower, upper); }));
    return *this;
}

fed_t& fed_t::extrapolateLU(const int32_t* lower, const int32_t* upper)
{
    forEachZone(keeping([lower, upper](zone_t& z) { z.extrapolateLU(lower, upper); }));
    return *this;
}

fed_t& fed_t::swapClocks(cindex_t i, cindex_t j)
{
    forEachZone(keeping([i, j](zone_t& z) { z.swapClocks(i, j); }));
    return *this;
}

// Saves a copy of each zone before opening up the original in place, so the federation ends with
// both forms. The opened zones come first: the two lists are equally long, and on a tie this list
// stays in front.
fed_t& fed_t::addRelaxedCopies()
{
    fed_t aside(dimension());
    // Points at the last next field of the side list, so copies are added at the end and keep
    // their order without a walk.
    fed_node_t** tail = &aside.body->head;
    forEachZone(keeping([&](zone_t& z) {
        *tail = fed_node_t::make(z, nullptr);
        tail = &(*tail)->next;
        ++aside.body->count;
        z.openUp();
    }));
    return appendAllShortFirst(aside);
}

// --- Union ---------------------------------------------------------------------------------------

bool fed_t::removeIncludedIn(const raw_t* dbm)
{
    // Drops the zones that dbm covers and tells the caller whether dbm still has to be added. For
    // x <= 5 against zones x <= 3 and y <= 2, the first goes and the result is true; against x <=
    // 9 nothing goes and the result is false.
    makeUnique();
    const cindex_t n = dimension();
    bool mustAdd = true;
    fed_node_t** link = &body->head;
    while (*link != nullptr) {
        fed_node_t* node = *link;
        const relation_t relation = bm_relation(node->zone.bounds(), dbm, n);
        // The bit test takes in equality as well as a proper subset. An equal zone is removed and
        // the result stays true, so the caller puts dbm in its place.
        if (relation & Subset) {
            *link = node->next;
            fed_node_t::dispose(node);
            --body->count;
            continue;
        }
        if (relation == Superset) mustAdd = false;
        link = &node->next;
    }
    return mustAdd;
}

fed_t& fed_t::unionWith(const fed_t& other)
{
    // Sharing a body means having the same zones, so there is nothing to add.
    if (body == other.body || other.isEmpty()) return *this;
    if (isEmpty()) return *this = other;
    // Zones are added at the front one at a time, and each is also compared with those added
    // before it. If nothing is included, adding A, B to C gives B, A, C.
    for (const zone_t& z : other)
        if (removeIncludedIn(z.bounds())) pushFront(z);
    return *this;
}

fed_t& fed_t::unionWithZone(const zone_t& zone)
{
    if (isEmpty()) return assignZone(zone);
    if (zone.isEmpty()) return *this;
    if (removeIncludedIn(zone.bounds())) pushFront(zone);
    return *this;
}

fed_t& fed_t::unionWithDbm(const raw_t* dbm)
{
    if (isEmpty()) return assignDbm(dbm);
    if (removeIncludedIn(dbm)) pushFront(zone_t(dbm, dimension()));
    return *this;
}

fed_t& fed_t::unionSteal(fed_t& other)
{
    if (other.isEmpty()) return *this;
    makeUnique();
    other.makeUnique();
    // Both bodies must be unshared by now, since zones may be unlinked from either list. What
    // remains is moved without copying, and other ends empty with its dimension unchanged.
    fed_node_t::removeMutualInclusions(&body->head, &body->count, &other.body->head, &other.body->count);
    return moveZonesFrom(other, ListOrder::ShorterFirst);
}

fed_t& fed_t::moveZonesFrom(fed_t& other, ListOrder order)
{
    // Both sides are made unique before their lists are joined. If they shared one body, joining
    // the list to itself would form a cycle.
    makeUnique();
    other.makeUnique();
    // concat() walks its first list, so ShorterFirst puts the cheaper one there: joining 3 zones
    // with 10 walks 3 nodes. No zones are compared or dropped.
    const bool otherFirst =
        order == ListOrder::OtherFirst || (order == ListOrder::ShorterFirst && other.body->count < body->count);
    body->head = otherFirst ? fed_node_t::concat(other.body->head, body->head)
                            : fed_node_t::concat(body->head, other.body->head);
    body->count += other.body->count;
    // The nodes now belong to this federation, so other must let go of them or they would be
    // released twice.
    other.body->head = nullptr;
    other.body->count = 0;
    return *this;
}

fed_t& fed_t::appendAll(fed_t& other) { return moveZonesFrom(other, ListOrder::ThisFirst); }

fed_t& fed_t::appendAllShortFirst(fed_t& other) { return moveZonesFrom(other, ListOrder::ShorterFirst); }

fed_t& fed_t::prependAll(fed_t& other) { return moveZonesFrom(other, ListOrder::OtherFirst); }

// Together with boundedPart() this splits the federation, since each zone passes exactly one of
// the two tests. Zones are added through a union, so included ones are dropped and the order may
// change.
fed_t fed_t::unboundedPart() const
{
    fed_t part(dimension());
    for (const zone_t& z : *this)
        if (bm_isUnbounded(z.bounds(), dimension())) part.unionWithZone(z);
    return part;
}

fed_t fed_t::boundedPart() const
{
    fed_t part(dimension());
    for (const zone_t& z : *this)
        if (!bm_isUnbounded(z.bounds(), dimension())) part.unionWithZone(z);
    return part;
}

// --- Convex hull -----------------------------------------------------------------------------------

fed_t& fed_t::convexHull()
{
    if (size() <= 1) return *this;
    // Has to come before the reference to the first zone is taken, because it may replace the
    // whole list.
    makeUnique();
    zone_t& hull = body->head->zone;
    // The first node absorbs its successor and then unlinks it, so the reference to its zone stays
    // valid until it is the only one left.
    while (body->head->next != nullptr) {
        hull.hullWith(body->head->next->zone);
        fed_node_t::unlink(&body->head->next, &body->count);
    }
    return *this;
}

fed_t& fed_t::convexHullWith(const fed_t& other)
{
    convexHull();
    if (other.isEmpty()) return *this;
    // The hull of other is built in a separate zone, so other itself is not changed.
    zone_t hull = other.front();
    for (const_iterator it = ++other.begin(); it != other.end(); ++it) hull.hullWith(*it);
    if (isEmpty()) return assignZone(hull);
    // Still needed after convexHull(), which returns early for one zone and may leave the body
    // shared.
    makeUnique();
    body->head->zone.hullWith(hull);
    return *this;
}

fed_t& fed_t::convexHullWithZone(const zone_t& zone)
{
    convexHull();
    if (zone.isEmpty()) return *this;
    if (isEmpty()) return assignZone(zone);
    makeUnique();
    body->head->zone.hullWith(zone);
    return *this;
}

fed_t& fed_t::convexHullWithDbm(const raw_t* dbm)
{
    convexHull();
    if (isEmpty()) return assignDbm(dbm);
    makeUnique();
    body->head->zone.hullWithDBM(dbm);
    return *this;
}

// --- Queries ---------------------------------------------------------------------------------------

bool fed_t::containsOrigin() const
{
    return std::any_of(begin(), end(), [](const zone_t& z) { return z.lowerBoundsAdmitZero(); });
}

bool fed_t::satisfies(cindex_t i, cindex_t j, raw_t bound) const
{
    const cindex_t n = dimension();
    return std::any_of(begin(), end(), [&](const zone_t& z) {
        // True if some zone has a point with xi - xj within the bound. Either the zone's own bound
        // is already as tight, or the opposite one leaves room: for bound <= 3 and a zone with xj
        // - xi <= -3, the negation < -3 is below <= -3, so the two meet at exactly 3.
        return bound >= z.bounds()[i * n + j] || negateBound(bound) < z.bounds()[j * n + i];
    });
}

bool fed_t::isUnbounded() const
{
    return std::any_of(begin(), end(), [&](const zone_t& z) { return bm_isUnbounded(z.bounds(), dimension()); });
}

raw_t fed_t::loosestUpperBound(cindex_t k) const
{
    // An empty federation yields INT_MIN, which callers must tell apart from a real bound.
    raw_t loosest = INT_MIN;
    for (const zone_t& z : *this) loosest = std::max(loosest, z.bound(k, 0));
    return loosest;
}

raw_t fed_t::loosestLowerBound(cindex_t k) const
{
    raw_t loosest = INT_MIN;
    // Lower bounds are stored negated, so the largest value is the weakest bound: x >= 2 and x >=
    // 5 are held as -2 and -5, and the maximum gives x >= 2.
    for (const zone_t& z : *this) loosest = std::max(loosest, z.bound(0, k));
    return loosest;
}

bool fed_t::hasLooserBound(cindex_t i, cindex_t j, raw_t bound) const
{
    return std::any_of(begin(), end(), [&](const zone_t& z) { return z.hasLooserBound(i, j, bound); });
}

int32_t fed_t::maxOffsetFromUpperBounds(cindex_t j) const
{
    // Three outcomes: minus infinity without zones, infinity when no zone has a finite gap, and
    // otherwise the largest finite gap. Gaps of 3, infinity and 5 give 5.
    if (isEmpty()) return CONSTANT_MINUS_INFINITY;
    bool found = false;
    int32_t offset = 0;
    for (const zone_t& z : *this) {
        const int32_t gap = z.maxUpperBoundGap(j);
        if (gap >= CONSTANT_INFINITY) continue;
        // The first finite gap is taken as it is. Comparing it with the initial 0 would hide
        // negative gaps: -4 and -2 must give -2.
        offset = found ? std::max(offset, gap) : gap;
        found = true;
    }
    return found ? offset : CONSTANT_INFINITY;
}

bool fed_t::hasZoneWithoutFixedClock() const
{
    return std::any_of(begin(), end(), [](const zone_t& z) { return z.noClockIsFixed(); });
}

bool fed_t::intersects(const fed_t& other) const
{
    // With a shared body one zone is enough to intersect, so no pairs need comparing.
    if (body == other.body) return !isEmpty();
    for (const zone_t& a : *this)
        for (const zone_t& b : other)
            if (bm_overlaps(a.bounds(), b.bounds(), dimension())) return true;
    return false;
}

bool fed_t::intersectsDbm(const raw_t* dbm) const
{
    return std::any_of(begin(), end(), [&](const zone_t& z) { return bm_overlaps(z.bounds(), dbm, dimension()); });
}

bool fed_t::intersectsZone(const zone_t& zone) const
{
    // Emptiness is tested first so that the bounds of an empty zone are not read.
    return !zone.isEmpty() && intersectsDbm(zone.bounds());
}

bool fed_t::containsIntPoint(const int32_t* point) const
{
    return std::any_of(begin(), end(), [&](const zone_t& z) { return z.containsIntPoint(point); });
}

bool fed_t::containsRealPoint(const double* point, cindex_t n) const
{
    return std::any_of(begin(), end(), [&](const zone_t& z) { return bm_containsRealPoint(z.bounds(), n, point); });
}

bool fed_t::hasEqualZone(const zone_t& zone) const
{
    if (zone.dimension() != dimension()) return false;
    if (zone.isEmpty()) return true;
    return std::any_of(begin(), end(), [&](const zone_t& z) { return z.equals(zone); });
}

bool fed_t::hasEqualDbm(const raw_t* dbm, cindex_t n) const
{
    if (n != dimension()) return false;
    return std::any_of(begin(), end(), [&](const zone_t& z) { return z.equalsDBM(dbm); });
}

bool fed_t::holdsZoneBody(const zone_t& zone) const
{
    // Compares handle words and not bounds, so an equal zone held under another handle word does
    // not count.
    return std::any_of(begin(), end(), [&](const zone_t& z) { return z.handleWord() == zone.handleWord(); });
}

bool fed_t::hasEmptyZone() const
{
    return std::any_of(begin(), end(), [](const zone_t& z) { return z.isEmpty(); });
}

// The caller provides room for size() pointers. They point into the zones and hold only as long as
// those zones are neither changed nor released.
void fed_t::collectBounds(const raw_t** out) const
{
    for (const zone_t& z : *this) *out++ = z.bounds();
}

uint32_t fed_t::hash(uint32_t seed) const
{
    const auto fold = [](uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); };
    const cindex_t n = dimension();
    std::vector<uint32_t> hashes;
    hashes.reserve(size());
    for (const zone_t& z : *this)
        hashes.push_back(fold(XXH3_64bits_withSeed(z.bounds(), sizeof(raw_t) * n * n, uint64_t{n} * n)));
    // Sorting makes the result independent of list order, which changes with copying and unions.
    // The hash still depends on how the zones divide the space, not just on the points they cover.
    std::sort(hashes.begin(), hashes.end());
    return fold(XXH3_64bits_withSeed(hashes.data(), sizeof(uint32_t) * hashes.size(), seed));
}

// --- Low-level list access -----------------------------------------------------------------------

std::size_t fed_t::detachNodes(fed_node_t** out)
{
    makeUnique();
    std::size_t count = 0;
    // The caller's array needs size() entries and takes over the nodes. Their next pointers are
    // left as they were; attachNodes() sets them again.
    for (fed_node_t* node = body->head; node != nullptr; node = node->next) out[count++] = node;
    body->head = nullptr;
    body->count = 0;
    return count;
}

void fed_t::attachNodes(fed_node_t* const* nodes, std::size_t count)
{
    clear();
    // clear() leaves an already empty federation alone, and its body may still be shared.
    makeUnique();
    // Linking from the last node to the first keeps the order of the array, so nodes[0] becomes
    // the head.
    for (std::size_t k = count; k-- > 0;) {
        nodes[k]->next = body->head;
        body->head = nodes[k];
    }
    body->count = count;
}

// Takes ownership of the node without testing for inclusion and returns the former head, which is
// null if the list was empty.
fed_node_t* fed_t::pushNode(fed_node_t* node)
{
    makeUnique();
    fed_node_t* previous = body->head;
    node->next = previous;
    body->head = node;
    ++body->count;
    return previous;
}

bool fed_t::removeZoneHandle(uintptr_t zoneWord)
{
    makeUnique();
    for (fed_node_t** link = &body->head; *link != nullptr; link = &(*link)->next) {
        // Only the first zone with this handle word is removed.
        if ((*link)->zone.handleWord() == zoneWord) {
            fed_node_t::unlink(link, &body->count);
            return true;
        }
    }
    return false;
}

fed_t& fed_t::removeEmptyZones()
{
    forEachZone([](zone_t& z) { return !z.isEmpty(); });
    return *this;
}

fed_t& fed_t::removeIncludedZones()
{
    if (size() < 2) return *this;
    makeUnique();
    const cindex_t n = dimension();
    for (fed_node_t** a = &body->head; *a != nullptr;) {
        bool aRemoved = false;
        for (fed_node_t** b = &(*a)->next; *b != nullptr;) {
            const relation_t relation = bm_relation((*a)->zone.bounds(), (*b)->zone.bounds(), n);
            // Zones before a have already been compared with it, so b starts right behind a. An
            // equal zone counts as included, and the earlier one of the two stays.
            if (relation & Superset) {
                fed_node_t::unlink(b, &body->count);
            } else if (relation == Subset) {
                // Zones already dropped in favour of a remain covered, because the zone that
                // contains a contains them too.
                fed_node_t::unlink(a, &body->count);
                aRemoved = true;
                break;
            } else {
                b = &(*b)->next;
            }
        }
        if (!aRemoved) a = &(*a)->next;
    }
    return *this;
}

// --- Clock sets ----------------------------------------------------------------------------------

fed_t& fed_t::resizeClockSet(const uint32_t* oldBits, const uint32_t* newBits, std::size_t words, cindex_t* table)
{
    // With the same clocks nothing changes, and table is not filled in.
    if (std::memcmp(oldBits, newBits, words * sizeof(uint32_t)) == 0) return *this;
    // Without zones there are no bounds to move, so only the numbering in table and the new
    // dimension are needed.
    if (isEmpty()) return setEmpty(base::numberSetBits(newBits, words, table));
    std::vector<int32_t> newToOld(32 * words);
    const cindex_t n = bm_resizeMaps(oldBits, newBits, words, table, newToOld.data());
    // With only the reference clock left, the zones have no clock to tell them apart, so a single
    // zone of dimension one replaces them all.
    if (n < 2) {
        table[0] = 0;
        return assignZone(ZonePool::instance().dimensionOne());
    }
    return remapClocks(newToOld.data(), n);
}

fed_t& fed_t::remapClocks(const int32_t* newToOld, cindex_t n)
{
    if (isEmpty()) return setEmpty(n);
    if (n < 2) return assignZone(ZonePool::instance().dimensionOne());
    // Kept aside because the rebuilding step needs the old dimension to read each matrix.
    const cindex_t old = dimension();
    forEachZone(keeping([&](zone_t& z) {
        // The resized matrix is built in a separate zone, since the old bounds are still being
        // read while the new ones are written.
        zone_t resized;
        bm_copyResized(resized.freshBounds(n), z.bounds(), n, old, newToOld);
        z = std::move(resized);
    }));
    // Set once the zones have been rebuilt, so that dimension() again agrees with the size of
    // their matrices.
    body->dimension = n;
    return *this;
}

// --- Zone operations with federations ------------------------------------------------------------

bool zone_t::intersectsFed(const fed_t& fed) const
{
    return !isEmpty() && fed.intersectsDbm(bounds());
}

void zone_t::hullWithFed(const fed_t& fed)
{
    // An empty federation leaves the zone as it is.
    for (const zone_t& z : fed) hullWith(z);
}

}  // namespace dbm
