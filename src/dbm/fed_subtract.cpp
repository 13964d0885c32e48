// Federation subtraction, inclusion, relations, intersection and reduction.

#include "dbm/fed.h"

#include "dbm/dbm.h"
#include "dbm/mingraph.h"
#include "dbm/pair_scan.h"
#include "dbm/scratch.h"

#include <alloca.h>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace dbm {

namespace {

// Read only by mergeReduce, and only for mode 0. While true, two zones must agree on at least n -
// 2 pairs of bounds before a merge is tried; while false, one agreeing pair is enough. The flag is
// global, so it applies to every federation.
bool restrictMergeCandidates = true;

// Lists longer than this scan each merge-reduce candidate from a prepared side (ScanSide).
constexpr uint64_t LONG_SCAN = 8;

// A list of nodes with its length.
struct NodeList
{
    fed_node_t* head = nullptr;
    uint64_t count = 0;

    // Overwrites the node's next, so a caller walking the list it came from must read the
    // successor first, as subtractFromBody does.
    void pushFront(fed_node_t* node)
    {
        node->next = head;
        head = node;
        ++count;
    }
};

constexpr raw_t BEST_SCORE = static_cast<raw_t>(0x80000002);
// One below the 0x7fffffff that splitNode starts from, so a cut is still chosen when every
// candidate scores worst.
constexpr raw_t WORST_SCORE = 0x7ffffffe;

// How good a cut along (i, j) of the remainder R by the subtrahend B is: lower is better.
// Cuts where R is unbounded come first; cuts implied through a third clock come last.
raw_t cutScore(const raw_t* r, const raw_t* b, cindex_t n, cindex_t i, cindex_t j)
{
    const raw_t rij = r[i * n + j];
    if (rij == BOUND_INFINITY) return BEST_SCORE;
    const raw_t bij = b[i * n + j] | 1;
    for (cindex_t k = 0; k < n; ++k) {
        if (k == i || k == j) continue;
        const raw_t rik = r[i * n + k], bkj = b[k * n + j], bik = b[i * n + k], rkj = r[k * n + j];
        // Infinite bounds are kept out of the sums, where they would be added like ordinary
        // numbers. Each path mixes one bound of R with one of B; when it is already as tight as
        // B's own bound, this cut is better left until the others have been made.
        if (rik != BOUND_INFINITY && bkj != BOUND_INFINITY && bij >= (rik | 1) + (bkj | 1)) return WORST_SCORE;
        if (bik != BOUND_INFINITY && rkj != BOUND_INFINITY && bij >= (bik | 1) + (rkj | 1)) return WORST_SCORE;
    }
    // splitNode only scores cuts whose bound in B is below the one in R, so the difference is
    // never positive, and the cut that tightens R most scores lowest.
    return bij - rij;
}

// Splits the zone of `node` by the DBM `b` (dimension n, minimal graph `graph` with `count`
// constraints) into pairwise disjoint pieces whose union is the zone minus b. The node is
// consumed: it becomes the last piece or goes back to the pool. The pieces come in reverse
// order of creation.
NodeList splitNode(fed_node_t* node, const raw_t* b, cindex_t n, const uint32_t* graph, uint32_t count)
{
    // The spare slot keeps the request above zero when count is 0. Each entry packs i into the low
    // 16 bits and j into the high ones, so both indices must fit 16 bits.
    uint32_t* candidates = static_cast<uint32_t*>(alloca(sizeof(uint32_t) * (count + 1)));
    uint32_t size = 0;
    const raw_t* z = node->zone.bounds();
    uint32_t seen = 0;
    for (uint32_t w = 0; seen < count; ++w) {
        for (uint32_t bits = graph[w]; bits != 0 && seen < count; bits &= bits - 1, ++seen) {
            // Bit k stands for matrix entry i * n + j: with n = 3, k = 5 gives i = 1 and j = 2,
            // stored as 2 << 16 | 1.
            const uint32_t k = w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
            // A constraint the zone already meets can be left out for good, because the remainder
            // only shrinks from here on.
            if (b[k] < z[k]) candidates[size++] = (k % n) << 16 | (k / n);
        }
    }
    NodeList pieces;
    // The zone meets every constraint of b, so it lies inside b and no part is left over.
    if (size == 0) {
        fed_node_t::dispose(node);
        return pieces;
    }
    zone_t& remainder = node->zone;
    // Each round cuts the remainder R along one constraint of b: the part beyond it becomes a
    // piece, the part within it the new R, so later pieces cannot meet earlier ones. With one
    // clock, R = [0, 10] and b = [3, 5], the upper cut tightens by 5 and the lower by 3, so (5,
    // 10] is split off first; then R = [0, 5] has one cut left and becomes [0, 3).
    for (;;) {
        raw_t best = 0x7fffffff;
        uint32_t winner = 0;
        const raw_t* r = remainder.bounds();
        for (uint32_t c = 0; c < size;) {
            const cindex_t i = candidates[c] & 0xffff, j = candidates[c] >> 16;
            // R's opposite bound is at least as tight as the negated constraint, so all of R lies
            // beyond it and R as a whole is the last piece.
            if (negateBound(b[i * n + j]) >= r[j * n + i]) {  // R does not meet B
                pieces.pushFront(node);
                return pieces;
            }
            if (b[i * n + j] >= r[i * n + j]) {  // no longer cuts
                // The last candidate fills the gap and c stays put, so that one is examined next.
                // The winner's index is below c and remains valid.
                candidates[c] = candidates[--size];
                if (size == 0) {
                    // No constraint of b cuts R any more, so R lies inside b and is dropped; the
                    // pieces made so far are the result.
                    fed_node_t::dispose(node);
                    return pieces;
                }
                continue;
            }
            // An unbounded cut cannot be beaten, so scoring stops, but the two tests above still
            // run for the remaining candidates.
            if (best != BEST_SCORE) {
                const raw_t score = cutScore(r, b, n, i, j);
                if (score < best) {
                    best = score;
                    winner = c;
                }
            }
            ++c;
        }
        const cindex_t i = candidates[winner] & 0xffff, j = candidates[winner] >> 16;
        candidates[winner] = candidates[--size];
        const raw_t cut = b[i * n + j];
        // The part within the last cut would lie inside b and be thrown away, so R is narrowed in
        // place to the part beyond it and no copy is made.
        if (size == 0) {
            raw_t* last = remainder.mutableBounds();
            last[j * n + i] = negateBound(cut);
            bm_closePair(last, n, j, i);
            pieces.pushFront(node);
            return pieces;
        }
        zone_t piece;
        raw_t* p = piece.freshBounds(n);
        // R must be copied before it is narrowed below. Piece and remainder each get a single
        // tighter entry, so each is closed along that pair alone.
        std::memcpy(p, remainder.bounds(), sizeof(raw_t) * n * n);
        p[j * n + i] = negateBound(cut);
        bm_closePair(p, n, j, i);
        pieces.pushFront(fed_node_t::make(std::move(piece), nullptr));
        raw_t* rest = remainder.mutableBounds();
        rest[i * n + j] = cut;
        bm_closePair(rest, n, i, j);
    }
}

// The minimal graph of a raw subtrahend, implied lower bounds dropped, in stack memory of
// the caller (ceil(n*n/32) words).
uint32_t analyseSubtrahend(const raw_t* dbm, cindex_t n, uint32_t* bits)
{
    // The inner call runs first: it fills bits and returns the number of constraints, which the
    // outer call then thins out.
    return bm_dropImpliedLowerBounds(dbm, n, bits, bm_analyseMinGraph(dbm, n, bits));
}

fed_t piecesAsFed(cindex_t n, NodeList pieces)
{
    fed_t result(n);
    std::vector<fed_node_t*> nodes;
    for (fed_node_t* node = pieces.head; node != nullptr; node = node->next) nodes.push_back(node);
    result.attachNodes(nodes.data(), nodes.size());
    return result;
}

}  // namespace

void setRestrictMergeCandidates(bool enabled) { restrictMergeCandidates = enabled; }

// --- Subtraction -----------------------------------------------------------------------------------

void fed_t::subtractFromBody(const raw_t* dbm, const uint32_t* graph, uint32_t count)
{
    // The body must not be shared, since its nodes are taken off, split and relinked in place;
    // subtractZone and subtractDbm call makeUnique first. The graph and count must belong to dbm.
    const cindex_t n = dimension();
    NodeList kept;
    fed_node_t* node = body->head;
    body->head = nullptr;
    body->count = 0;
    while (node != nullptr) {
        fed_node_t* next = node->next;
        if (!bm_overlaps(node->zone.bounds(), dbm, n)) {
            kept.pushFront(node);
        } else {
            NodeList pieces = splitNode(node, dbm, n, graph, count);
            // Pieces of one zone are disjoint, but zones of the list may overlap, so a piece can
            // lie inside a kept zone or hold one. Of an equal pair the kept zone goes and the
            // piece stays.
            fed_node_t::removeMutualInclusions(&kept.head, &kept.count, &pieces.head, &pieces.count);
            // The shorter list goes first, because concat has to reach the end of its first list
            // to link the second behind it.
            if (pieces.count < kept.count) kept.head = fed_node_t::concat(pieces.head, kept.head);
            else kept.head = fed_node_t::concat(kept.head, pieces.head);
            kept.count += pieces.count;
        }
        node = next;
    }
    body->head = kept.head;
    body->count = kept.count;
}

fed_t& fed_t::subtractZone(const zone_t& zone)
{
    if (isEmpty() || zone.isEmpty()) return *this;
    // Below dimension 2 there is no clock to constrain, so the non-empty subtrahend covers
    // everything.
    if (dimension() < 2) return clear();
    const zone_t subtrahend = zone;  // keeps the bounds alive while nodes are released
    makeUnique();
    uint32_t count;
    const uint32_t* graph = subtrahend.minGraph(&count);
    subtractFromBody(subtrahend.bounds(), graph, count);
    return *this;
}

fed_t& fed_t::subtractDbm(const raw_t* dbm)
{
    if (isEmpty()) return *this;
    const cindex_t n = dimension();
    if (n < 2) return clear();
    makeUnique();
    // The minimal graph is needed only once some zone overlaps the matrix; without any, the
    // walk just passes every zone through (reversing their order).
    uint32_t* graph = DBM_STACK_WORDS((std::size_t{n} * n + 31) / 32);
    uint32_t count = 0;
    if (intersectsDbm(dbm)) {
        count = analyseSubtrahend(dbm, n, graph);
        // A matrix without constraints covers every zone, so the whole federation goes without a
        // walk.
        if (count == 0) return clear();
    }
    subtractFromBody(dbm, graph, count);
    return *this;
}

// Subtracts the zones of `other` one after another, each from what the previous ones left, and
// stops once nothing remains. A shared body means equal sets, so the result is empty without any
// splitting.
fed_t& fed_t::subtract(const fed_t& other)
{
    if (body == other.body) return clear();
    if (other.size() == 1) return subtractZone(other.front());
    if (isEmpty() || other.isEmpty()) return *this;
    const fed_t subtrahend = other;
    makeUnique();
    for (const zone_t& z : subtrahend) {
        subtractZone(z);
        if (isEmpty()) break;
    }
    return *this;
}

// Drops only zones that lie within a single zone of `other`. One that is covered only by several
// of them together stays, because approxRelationZone does not see that; subtract would remove it.
fed_t& fed_t::removeZonesIncludedIn(const fed_t& other)
{
    if (body == other.body) return clear();
    if (other.isEmpty()) return *this;
    forEachZone([&](zone_t& z) { return !(other.approxRelationZone(z) & Superset); });
    return *this;
}

// The cheap outcomes come first: no overlap gives a unchanged, and a subtrahend without
// constraints gives the empty federation. Only then is a node made for splitNode to consume.
fed_t dbmMinusDbm(const raw_t* a, const raw_t* b, cindex_t n)
{
    if (n < 2) return fed_t(n);
    if (!bm_overlaps(a, b, n)) return fed_t(zone_t(a, n));
    uint32_t* graph = DBM_STACK_WORDS((std::size_t{n} * n + 31) / 32);
    const uint32_t count = analyseSubtrahend(b, n, graph);
    if (count == 0) return fed_t(n);
    return piecesAsFed(n, splitNode(fed_node_t::make(zone_t(a, n), nullptr), b, n, graph, count));
}

fed_t zoneMinusZone(const zone_t& a, const zone_t& b)
{
    const cindex_t n = a.dimension();
    // Equal handle words mean both operands are the same zone. The emptiness tests here and on the
    // next line come before any bounds are read.
    if (a.isEmpty() || n < 2 || a.handleWord() == b.handleWord()) return fed_t(n);
    if (b.isEmpty() || !bm_overlaps(a.bounds(), b.bounds(), n)) return fed_t(a);
    uint32_t count;
    const uint32_t* graph = b.minGraph(&count);
    return piecesAsFed(n, splitNode(fed_node_t::make(a, nullptr), b.bounds(), n, graph, count));
}

fed_t zoneMinusDbm(const zone_t& a, const raw_t* b)
{
    const cindex_t n = a.dimension();
    if (a.isEmpty() || n < 2) return fed_t(n);
    if (!bm_overlaps(a.bounds(), b, n)) return fed_t(a);
    uint32_t* graph = DBM_STACK_WORDS((std::size_t{n} * n + 31) / 32);
    const uint32_t count = analyseSubtrahend(b, n, graph);
    if (count == 0) return fed_t(n);
    return piecesAsFed(n, splitNode(fed_node_t::make(a, nullptr), b, n, graph, count));
}

// --- Inclusion and relations -------------------------------------------------------------------------

bool fed_t::containsZone(const zone_t& zone) const
{
    if (zone.isEmpty()) return true;
    if (isEmpty()) return false;
    // Cheap tests first: one zone holding the argument settles it, and with a single zone a failed
    // test does too. Otherwise the federation is subtracted from the argument. For [0, 2] and [2,
    // 5] against [1, 4] neither holds it alone, but subtracting the first leaves (2, 4] and the
    // second leaves nothing, so the answer is true.
    if (someZoneContains(zone)) return true;
    if (size() == 1) return false;
    fed_t rest(zone);
    rest.subtract(*this);
    return rest.isEmpty();
}

// Takes the same steps as containsZone. The matrix becomes a zone only when the subtraction is
// needed.
bool fed_t::containsDbm(const raw_t* dbm, cindex_t n) const
{
    if (isEmpty()) return false;
    if (n < 2) return true;
    if (someZoneContainsDbm(dbm, n)) return true;
    if (size() == 1) return false;
    fed_t rest(zone_t(dbm, n));
    rest.subtract(*this);
    return rest.isEmpty();
}

bool fed_t::isSubsetOf(const fed_t& other) const
{
    if (isEmpty() || body == other.body) return true;
    if (other.isEmpty()) return false;
    if (size() == 1) return other.containsZone(front());
    // A shortcut: if every zone here lies in the first zone of `other`, the rest need not be
    // looked at. If `other` has only that zone, a failure is already the exact answer.
    if (approxRelationDbm(other.front().bounds()) & Subset) return true;
    if (other.size() == 1) return false;
    fed_t rest = *this;
    rest.subtract(other);
    return rest.isEmpty();
}

// Builds the result from two independent inclusion tests, each of which may subtract; both holding
// gives Equal. approxRelation is the cheaper form that compares zones pair by pair.
relation_t fed_t::exactRelation(const fed_t& other) const
{
    if (body == other.body) return Equal;
    if (dimension() != other.dimension()) return Different;
    return (isSubsetOf(other) ? Subset : Different) | (other.isSubsetOf(*this) ? Superset : Different);
}

relation_t fed_t::exactRelationZone(const zone_t& zone) const
{
    if (dimension() != zone.dimension()) return Different;
    return (isIncludedInZone(zone) ? Subset : Different) | (containsZone(zone) ? Superset : Different);
}

relation_t fed_t::exactRelationDbm(const raw_t* dbm, cindex_t n) const
{
    if (dimension() != n) return Different;
    return (isIncludedInDbm(dbm, n) ? Subset : Different) | (containsDbm(dbm, n) ? Superset : Different);
}

// Subset needs every zone inside the matrix and is exact. Superset needs one zone that holds the
// whole matrix, so a matrix covered only by several zones together is not reported.
relation_t fed_t::approxRelationDbm(const raw_t* dbm) const
{
    const cindex_t n = dimension();
    if (size() == 1) return bm_relation(front().bounds(), dbm, n);
    if (isEmpty()) return Subset;
    relation_t allInside = Subset, someContains = Different;
    for (const zone_t& z : *this) {
        const relation_t relation = bm_relation(z.bounds(), dbm, n);
        allInside &= relation;
        someContains |= relation & Superset;
    }
    return (allInside & Subset) | someContains;
}

relation_t fed_t::approxRelationZone(const zone_t& zone) const
{
    if (dimension() != zone.dimension()) return Different;
    if (isEmpty()) return zone.isEmpty() ? Equal : Subset;
    if (zone.isEmpty()) return Superset;
    return approxRelationDbm(zone.bounds());
}

relation_t fed_t::approxRelationDbmChecked(const raw_t* dbm, cindex_t n) const
{
    if (dimension() != n) return Different;
    if (isEmpty()) return Subset;
    return approxRelationDbm(dbm);
}

relation_t fed_t::approxRelation(const fed_t& other) const
{
    if (body == other.body) return Equal;
    if (dimension() != other.dimension()) return Different;
    if (isEmpty()) return other.isEmpty() ? Equal : Subset;
    if (other.isEmpty()) return Superset;
    if (other.size() == 1) return approxRelationDbm(other.front().bounds());
    const cindex_t n = dimension();
    // One array serves both sides: the Subset bit of entry k belongs to zone k here, the Superset
    // bit to zone k of `other`. With 2 and 3 zones it has 3 entries, and only the first 2 are read
    // for Subset.
    std::vector<uint32_t> flags(std::max(size(), other.size()), 0);
    std::size_t a = 0;
    for (const zone_t& za : *this) {
        std::size_t b = 0;
        for (const zone_t& zb : other) {
            // A pair is compared only while it can still tell something: once za is known to lie
            // in some zone and zb to contain...
            if ((flags[a] & Subset) == 0 || (flags[b] & Superset) == 0) {
                const relation_t relation = bm_relation(za.bounds(), zb.bounds(), n);
                flags[a] |= relation & Subset;
                flags[b] |= relation & Superset;
            }
            ++b;
        }
        ++a;
    }
    const bool allMineInside =
        std::all_of(flags.begin(), flags.begin() + size(), [](uint32_t f) { return f & Subset; });
    const bool allTheirsInside =
        std::all_of(flags.begin(), flags.begin() + other.size(), [](uint32_t f) { return f & Superset; });
    return (allMineInside ? Subset : Different) | (allTheirsInside ? Superset : Different);
}

bool fed_t::isIncludedInZone(const zone_t& zone) const
{
    if (isEmpty()) return true;
    if (zone.isEmpty()) return false;
    return isIncludedInDbm(zone.bounds(), zone.dimension());
}

// A union lies in one zone exactly when each member does, so this needs no subtraction. An empty
// federation gives true.
bool fed_t::isIncludedInDbm(const raw_t* dbm, cindex_t n) const
{
    return std::all_of(begin(), end(), [&](const zone_t& z) { return bm_isIncluded(z.bounds(), dbm, n); });
}

bool fed_t::someZoneContains(const zone_t& zone) const
{
    // The empty zone counts as contained even when the federation has no zones.
    if (zone.isEmpty()) return true;
    return someZoneContainsDbm(zone.bounds(), zone.dimension());
}

bool fed_t::someZoneContainsDbm(const raw_t* dbm, cindex_t n) const
{
    return std::any_of(begin(), end(), [&](const zone_t& z) { return bm_isIncluded(dbm, z.bounds(), n); });
}

bool fed_t::noZoneIncludedInDbm(const raw_t* dbm, cindex_t n) const
{
    return std::none_of(begin(), end(), [&](const zone_t& z) { return bm_isIncluded(z.bounds(), dbm, n); });
}

// --- Intersection --------------------------------------------------------------------------------------

void fed_t::intersectBody(const raw_t* dbm, const zone_t* zone)
{
    const cindex_t n = dimension();
    // Set once the operand itself stands in the list. Further zones that strictly contain it would
    // give the same result again and are unlinked.
    bool present = false;
    for (fed_node_t** link = &body->head; *link != nullptr;) {
        zone_t& z = (*link)->zone;
        if (z.intersectBounds(dbm, n)) {
            // The zone strictly contained the other operand: the intersection is the operand.
            if (present) {
                fed_node_t::unlink(link, &body->count);
                continue;
            }
            if (zone != nullptr) z = *zone;
            else z.assignDBM(dbm, n);
            present = true;
        } else if (z.isEmpty()) {
            // After unlink, *link is already the following node, so the loop goes on without
            // advancing.
            fed_node_t::unlink(link, &body->count);
            continue;
        }
        link = &(*link)->next;
    }
}

fed_t& fed_t::intersectWithZone(const zone_t& zone)
{
    if (zone.isEmpty()) return clear();
    if (isEmpty()) return *this;
    // The argument may be a zone of this very federation, so a handle of its own keeps the operand
    // in place while the list is rewritten.
    const zone_t operand = zone;
    makeUnique();
    intersectBody(operand.bounds(), &operand);
    // Zones that differed before can be equal or nested once cut down to the operand, so the list
    // is reduced from its first zone.
    return mergeReduce(0, 0);
}

fed_t& fed_t::intersectWithDbm(const raw_t* dbm)
{
    if (isEmpty()) return *this;
    makeUnique();
    intersectBody(dbm, nullptr);
    return mergeReduce(0, 0);
}

fed_t& fed_t::intersectWith(const fed_t& other)
{
    if (body == other.body) return *this;
    if (other.isEmpty()) return clear();
    if (isEmpty()) return *this;
    const fed_t operand = other;
    makeUnique();
    // The result is the union of this federation cut by each zone of `other`. Every zone but the
    // first works on a copy of the list; the first is left to the end, when the original list can
    // be used up.
    fed_t accumulated(dimension());
    for (const_iterator it = ++operand.begin(); it != operand.end(); ++it) {
        fed_t part(dimension());
        fed_node_t::copyList(body->head, &part.body->head);
        // copyList links nodes only, so the count is set by hand.
        part.body->count = body->count;
        part.intersectBody(it->bounds(), &*it);
        const std::size_t before = accumulated.size();
        accumulated.appendAll(part);
        // Zones before this position have been reduced against each other already, so only the new
        // ones become candidates.
        accumulated.mergeReduce(before, 0);
    }
    intersectBody(operand.front().bounds(), &operand.front());
    // The accumulated zones go in front and are skipped as candidates, though the zones behind are
    // still compared with them. If none are left behind, mergeReduce returns at once.
    const std::size_t skip = accumulated.size();
    prependAll(accumulated);
    return mergeReduce(skip, 0);
}

// --- Reduction -------------------------------------------------------------------------------------------

bool fed_t::tryMerge(fed_node_t* candidate, fed_node_t* other, int mode, zone_t& hull) const
{
    // Mode 0 demands that the two zones alone fill their hull: [0, 2] and [2, 5] merge, [0, 2] and
    // [3, 5] do not. Other modes let further zones fill the gap, so a third zone [1, 4] covering
    // (2, 3) makes the second pair merge. There, hull is written even when the answer is false, so
    // callers may use it only on true.
    if (mode == 0) {
        // The hull becomes a zone only when the merge holds. An other zone looser nowhere
        // leaves the candidate as its own hull (the shared zone), which always holds.
        const cindex_t n = dimension();
        const std::size_t last = std::size_t{n} * n - 1;
        const raw_t* c = candidate->zone.bounds();
        const raw_t* o = other->zone.bounds();
        bool looser = false;
        // The first and last entries of the matrix are diagonal ones and are skipped; with n = 3
        // the loop compares entries 1 to 7.
        for (std::size_t k = 1; k < last && !looser; ++k) looser = o[k] > c[k];
        if (!looser) {
            hull = candidate->zone;
            return true;
        }
        if (!bm_hullIsUnion(c, o, n)) return false;
        raw_t* h = static_cast<raw_t*>(alloca((last + 1) * sizeof(raw_t)));
        std::memcpy(h, c, (last + 1) * sizeof(raw_t));
        bm_hullWith(h, o, n);
        hull = zone_t(h, n);
        return true;
    }
    hull = candidate->zone;
    hull.hullWith(other->zone);
    fed_t extra = zoneMinusZone(hull, candidate->zone);
    if (extra.isIncludedInZone(other->zone)) return true;
    extra.subtractZone(other->zone);
    // `extra` is the part of the hull outside both zones, and the other zones have to use it up.
    // The two zones themselves are skipped by address, as they were taken out already.
    for (const zone_t& x : *this) {
        if (extra.isEmpty()) return true;
        if (&x == &candidate->zone || &x == &other->zone) continue;
        if (mode == 1) {
            // Mode 1 drops a leftover only if it lies in x as a whole, which never splits it. The
            // branch below subtracts x, so several zones may share in covering one leftover.
            extra.forEachZone([&](zone_t& z) { return !bm_isIncluded(z.bounds(), x.bounds(), dimension()); });
        } else {
            extra.subtractZone(x);
        }
    }
    return extra.isEmpty();
}

// Compares each zone from position `skip` on with all zones in front of it, removing included ones
// and merging where tryMerge allows. The first `skip` zones are never candidates and are not
// compared with each other, but a later candidate can still remove or absorb them.
fed_t& fed_t::mergeReduce(std::size_t skip, int mode)
{
    if (size() <= 1 || skip >= size()) return *this;
    makeUnique();
    const cindex_t n = dimension();
    fed_node_t** candidateLink = &body->head;
    for (std::size_t k = 0; k < skip; ++k) candidateLink = &(*candidateLink)->next;

    // In a long list each candidate is scanned against many zones: its side of the scans is
    // made ready once (and again when it grows by a merge).
    std::optional<ScanSide> side;
    while (*candidateLink != nullptr) {
        fed_node_t* candidate = *candidateLink;
        const bool sideReady = body->count > LONG_SCAN;
        if (sideReady) {
            if (side) side->take(candidate->zone.bounds());
            else side.emplace(candidate->zone.bounds(), n, false);
        }
        bool candidateRemoved = false;
        for (fed_node_t** zLink = &body->head; *zLink != candidate;) {
            fed_node_t* z = *zLink;
            // Below dimension 2 all zones are the same, so a candidate with any zone in front of
            // it is a duplicate.
            if (n < 2) {
                candidateRemoved = true;
                break;
            }
            const PairScan scan = sideReady ? side->against(z->zone.bounds())
                                            : scanPair(z->zone.bounds(), candidate->zone.bounds(), n);
            if (scan.gap) {
                zLink = &z->next;
                continue;
            }
            if (scan.secondInFirst) {
                candidateRemoved = true;
                break;
            }
            if (scan.firstInSecond) {
                // When z stands directly before the candidate, candidateLink points into z's node.
                // It moves to the link that will hold the candidate once z is gone.
                if (candidateLink == &z->next) candidateLink = zLink;
                fed_node_t::unlink(zLink, &body->count);
                continue;
            }
            // With n = 4 the restricted mode 0 asks for at least 2 identical pairs. This filter
            // spares most of the costly tryMerge calls only by skipping them, so it can change
            // which merges are found.
            const bool tryIt = (mode == 0 && restrictMergeCandidates) ? n <= scan.identicalPairs + 2 : scan.identicalPairs != 0;
            zone_t hull;
            if (tryIt && tryMerge(candidate, z, mode, hull)) {
                candidate->zone = std::move(hull);
                if (sideReady) side->take(candidate->zone.bounds());
                if (candidateLink == &z->next) candidateLink = zLink;
                fed_node_t::unlink(zLink, &body->count);
                // The grown candidate may now include or merge with zones it was compared with
                // before. Every restart has removed a zone, so this ends.
                zLink = &body->head;  // examine the earlier zones again
                continue;
            }
            zLink = &z->next;
        }
        // Unlinking leaves candidateLink at the following node, so both branches move on by one.
        if (candidateRemoved) fed_node_t::unlink(candidateLink, &body->count);
        else candidateLink = &candidate->next;
    }
    return *this;
}

// Removes zones covered by the others together, which pairwise tests miss: of [0, 3], [1, 4] and
// [2, 5] the middle one goes. Each node is taken off the list for its test, so the inclusion
// methods see only the other zones, and is put back if still needed.
fed_t& fed_t::removeRedundantZones()
{
    if (size() <= 1) return *this;
    makeUnique();
    for (fed_node_t** link = &body->head; *link != nullptr && size() >= 2;) {
        fed_node_t* node = *link;
        *link = node->next;
        --body->count;
        if (isIncludedInZone(node->zone)) {
            fed_node_t::releaseList(body->head);
            node->next = nullptr;
            body->head = node;
            body->count = 1;
            return *this;
        }
        if (containsZone(node->zone)) {
            fed_node_t::dispose(node);
            continue;
        }
        node->next = *link;
        *link = node;
        ++body->count;
        link = &node->next;
    }
    return *this;
}

// Rewrites the set as its hull minus the holes in that hull, which is the same set but may need
// fewer zones. The federation is replaced only when the new list is strictly shorter.
fed_t& fed_t::reduceByComplement()
{
    if (size() <= 1) return *this;
    makeUnique();
    fed_t hull = *this;
    hull.convexHull();
    fed_t holes = hull;
    holes.subtract(*this);
    // The limits stop the work when it is unlikely to pay off. With 4 zones it gives up at more
    // than 20 holes, or at more than 4 after merging them.
    if (holes.size() > 5 * size()) return *this;
    holes.mergeReduce(0, 0);
    if (holes.size() > size()) return *this;
    fed_t rewritten = hull;
    rewritten.subtract(holes);
    if (rewritten.size() >= 3 * (size() + holes.size())) return *this;
    rewritten.mergeReduce(0, 0);
    if (rewritten.size() < size()) *this = rewritten;
    return *this;
}

namespace {

// Appends the nodes of `list` behind the last node reachable from `link`.
void appendNodes(fed_node_t** link, fed_node_t* list)
{
    while (*link != nullptr) link = &(*link)->next;
    *link = list;
}

}  // namespace

// Tries to grow the zone at *pivotLink over zones behind it. True means the pivot node keeps its
// place and the caller steps past it; false means *pivotLink already holds the next node, or null.
// The body must not be shared, and the set covered stays the same.
bool fed_t::hullMergePivot(fed_node_t** pivotLink)
{
    const cindex_t n = dimension();
    fed_node_t* pivot = *pivotLink;
    zone_t hull = pivot->zone;
    // Zones the hull grew over, then zones found inside the hull, kept in list order.
    fed_t collected(n);
    fed_node_t** collectedTail = &collected.body->head;
    // Moves a node over without releasing it: *link becomes the following node, and both counts
    // are adjusted together.
    const auto collect = [&](fed_node_t** link) {
        fed_node_t* node = *link;
        *link = node->next;
        --body->count;
        node->next = nullptr;
        *collectedTail = node;
        collectedTail = &node->next;
        ++collected.body->count;
    };
    // Moves the zones of `zones` (a unique body) to the end of this list.
    const auto sendToEnd = [&](fed_t& zones) {
        // Clearing the source body afterwards leaves each node with one owner. Zones sent to the
        // end get their own turn as pivot in hullMerge.
        appendNodes(pivotLink, zones.body->head);
        body->count += zones.body->count;
        zones.body->head = nullptr;
        zones.body->count = 0;
    };
    const auto dropPivot = [&] {
        *pivotLink = pivot->next;
        fed_node_t::dispose(pivot);
        --body->count;
    };

    // With true the hull is the first zone of each scanned pair, so firstInSecond means the hull
    // lies in the later zone. mergeReduce passes false, which makes its candidate the second.
    ScanSide side(hull.bounds(), n, true);
    for (fed_node_t** link = &pivot->next; *link != nullptr;) {
        fed_node_t* later = *link;
        const PairScan scan = side.against(later->zone.bounds());
        if (scan.gap) {
            link = &later->next;
            continue;
        }
        if (scan.firstInSecond) {
            // The later zone holds the pivot and everything the hull grew over.
            dropPivot();
            sendToEnd(collected);
            return false;
        }
        if (scan.secondInFirst) {
            // Inside the hull: redundant while the hull is the pivot itself, else it may be
            // needed to cover the hull and joins the collection.
            if (collected.isEmpty()) fed_node_t::unlink(link, &body->count);
            else collect(link);
            continue;
        }
        // The hull grows only towards neighbours: zones with some bound in common.
        if (!scan.sharesBound) {
            link = &later->next;
            continue;
        }
        zone_t merged;
        // An exact merge with the pivot absorbs the later zone at once. It is tried on the pivot,
        // not on the hull, because the hull may include points that no zone covers.
        if (scanPair(pivot->zone.bounds(), later->zone.bounds(), n).identicalPairs != 0 &&
            tryMerge(pivot, later, 0, merged)) {
            pivot->zone = std::move(merged);
            hull.hullWith(later->zone);
            side.take(hull.bounds());
            fed_node_t::unlink(link, &body->count);
            continue;
        }
        // The hull now grows on trial: the later zone is set aside, and whether the hull is really
        // covered is checked after the loop.
        hull.hullWith(later->zone);
        side.take(hull.bounds());
        collect(link);
    }
    if (collected.isEmpty()) return true;

    // Zones passed over while the hull was smaller may lie inside its final shape and can help to
    // cover it.
    for (fed_node_t** link = &pivot->next; *link != nullptr;) {
        if ((*link)->zone.isSubsetOf(hull)) collect(link);
        else link = &(*link)->next;
    }
    collected.mergeReduce(0, 0);
    fed_t uncovered(hull);
    uncovered.subtractZone(pivot->zone).subtract(collected);
    // Pivot and collection all lie inside the hull, so with nothing uncovered they equal it. The
    // pivot takes the hull, and the collected zones are released with their federation.
    if (uncovered.isEmpty()) {
        pivot->zone = std::move(hull);
        return true;
    }
    fed_t covered(hull);
    covered.subtract(uncovered).mergeReduce(0, 0);
    // `covered` is the same set as the pivot and the collection. Since the pivot counts as one
    // more zone, equal sizes still save one: 3 zones replace 1 + 3.
    if (covered.size() <= collected.size()) {
        dropPivot();
        sendToEnd(covered);
        return false;
    }
    // The pivot leads the collection through the exact reduction; it keeps its place when
    // it survives as the first zone, the rest goes to the end of the list.
    *pivotLink = pivot->next;
    --body->count;
    pivot->next = collected.body->head;
    collected.body->head = pivot;
    ++collected.body->count;
    collected.removeRedundantZones();
    // A redundant pivot was disposed of by the reduction, so it is only compared by address here
    // and touched only if it still leads the list.
    const bool pivotStays = collected.body->head == pivot;
    if (pivotStays) {
        collected.body->head = pivot->next;
        --collected.body->count;
        pivot->next = *pivotLink;
        *pivotLink = pivot;
        ++body->count;
    }
    sendToEnd(collected);
    return pivotStays;
}

// Gives each zone a turn as pivot. When hullMergePivot returns false the link stays, because it
// already holds another zone.
fed_t& fed_t::hullMerge()
{
    if (size() <= 1) return *this;
    makeUnique();
    fed_node_t** pivotLink = &body->head;
    while (*pivotLink != nullptr) {
        fed_node_t* pivot = *pivotLink;
        if (hullMergePivot(pivotLink)) pivotLink = &pivot->next;
    }
    return *this;
}

// Splits the list into groups of zones linked by meeting, reduces each group alone and joins the
// results. Two zones need no compression across groups, so that case goes straight to hullMerge.
fed_t& fed_t::partitionReduce()
{
    if (size() == 2) return hullMerge();
    if (size() <= 1) return *this;
    makeUnique();
    const cindex_t n = dimension();
    std::vector<raw_t> scratch(std::size_t{n} * n);
    fed_t result(n);
    while (!isEmpty()) {
        fed_t group(n);
        fed_node_t* first = body->head;
        body->head = first->next;
        --body->count;
        first->next = nullptr;
        group.body->head = first;
        group.body->count = 1;
        // Members are tested in group order; a joining zone goes behind the member it meets.
        for (fed_node_t* member = group.body->head; member != nullptr; member = member->next) {
            for (fed_node_t** link = &body->head; *link != nullptr;) {
                fed_node_t* other = *link;
                // Only the yes or no matters; the matrix in scratch is overwritten by the next
                // test. A zone that joins is tested as a member later, so links chain: if A meets
                // B and B meets C, all three share a group even when A and C do not meet.
                if (bm_intersectRelaxed(scratch.data(), member->zone.bounds(), other->zone.bounds(), n)) {
                    *link = other->next;
                    --body->count;
                    other->next = member->next;
                    member->next = other;
                    ++group.body->count;
                } else {
                    link = &other->next;
                }
            }
        }
        group.hullMerge();
        group.reduceByComplement();
        result.appendAllShortFirst(group);
    }
    // All nodes have moved into groups by now, so this body is empty and takes over the joined
    // result.
    return *this = result;
}

}  // namespace dbm
