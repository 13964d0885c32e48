#ifndef VASKEL_DBM_FED_H
#define VASKEL_DBM_FED_H

// Federations: `dbm::fed_t` is a finite union of zones of one dimension, held as a one-word
// handle to a pooled, reference-counted, copy-on-write body with a list of zones.
//
// - The handle is never null: an empty federation still owns a body carrying its dimension.
// - Every operation that changes a federation first makes its body unique; a shared body is
//   copied by prepending each zone to a new list, so the copy holds the zones in REVERSE
//   order. The zones themselves stay shared and are copied only when written.
// - No zone in the list is empty; zones need not be disjoint nor reduced. The list order is
//   observable (text form, first zone) and each operation states where it puts zones.
//
// Operands of two-federation operations have the same dimension. Relations between
// federations of different dimensions are Different. Bounds and values handed in must keep
// constants far below dbm::CONSTANT_INFINITY (constraints.h).

#include "dbm/fed_pools.h"
#include "dbm/zone.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace dbm {

class fed_t
{
public:
    // An empty federation of the dimension.
    explicit fed_t(cindex_t dimension = 1);
    // The federation of one zone (empty for an empty zone).
    explicit fed_t(const zone_t& zone);
    fed_t(const fed_t& other) noexcept : body(other.body) { ++body->refCount; }
    // Moving shares like copying: a handle is never left without a body.
    fed_t(fed_t&& other) noexcept : body(other.body) { ++body->refCount; }
    fed_t& operator=(const fed_t& other) noexcept;
    fed_t& operator=(fed_t&& other) noexcept;
    ~fed_t() { releaseBody(body); }

    // --- Structure ---------------------------------------------------------------------------
    std::size_t size() const noexcept { return body->count; }
    bool isEmpty() const noexcept { return body->count == 0; }
    cindex_t dimension() const noexcept { return body->dimension; }
    const fed_body_t* getBody() const noexcept { return body; }
    int32_t refCount() const noexcept { return body->refCount; }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = zone_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const zone_t*;
        using reference = const zone_t&;

        explicit const_iterator(const fed_node_t* node) : node(node) {}
        const zone_t& operator*() const { return node->zone; }
        const zone_t* operator->() const { return &node->zone; }
        const_iterator& operator++()
        {
            node = node->next;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return node == other.node; }
        bool operator!=(const const_iterator& other) const { return node != other.node; }

    private:
        const fed_node_t* node;
    };
    const_iterator begin() const { return const_iterator(body->head); }
    const_iterator end() const { return const_iterator(nullptr); }
    // The first zone; the federation must not be empty.
    const zone_t& front() const { return body->head->zone; }

    // --- Set-up and assignment ----------------------------------------------------------------
    fed_t& setEmpty(cindex_t dimension);
    fed_t& clear();
    fed_t& setZero();
    fed_t& setInit();
    fed_t& assignZone(const zone_t& zone);
    fed_t& assignDbm(const raw_t* dbm);
    // Replaces every zone by its canonical copy from the intern table; the body is not made
    // unique (the zones stay equal).
    fed_t& internAll();

    // --- Per-zone operations (zones that become empty are dropped) -----------------------------
    // Those returning bool answer whether the federation is non-empty afterwards.
    bool constrainClockValue(cindex_t k, int32_t value);
    bool addConstraint(cindex_t i, cindex_t j, raw_t bound);
    bool addConstraints(const diff_constraint_t* constraints, std::size_t count);
    bool addConstraintsIndexed(const cindex_t* table, const diff_constraint_t* constraints, std::size_t count);
    bool addConstraintsIndexed(const cindex_t* table, const std::vector<diff_constraint_t>& constraints)
    {
        return addConstraintsIndexed(table, constraints.data(), constraints.size());
    }
    fed_t& delay();
    fed_t& delayStopped(const uint32_t* stopped);
    fed_t& past();
    fed_t& pastStopped(const uint32_t* stopped);
    fed_t& unconstrainClock(cindex_t k);
    fed_t& dropUpperBounds(cindex_t k);
    fed_t& dropLowerBounds(cindex_t k);
    fed_t& dropAllUpperBounds();
    fed_t& dropAllLowerBounds();
    fed_t& assignValue(cindex_t k, int32_t value);
    fed_t& assignClock(cindex_t k, cindex_t m);
    fed_t& shiftClock(cindex_t k, int32_t value);
    fed_t& assignClockPlus(cindex_t k, cindex_t m, int32_t value);
    fed_t& weakenUpperBounds(cindex_t k);
    fed_t& weakenLowerBounds(cindex_t k);
    fed_t& weakenAll();
    // Every finite upper bound (<= c) or (< c) becomes (< c+1); infinite ones stay infinite.
    fed_t& relaxUpperBounds();
    bool strictLowerBounds();
    bool strictUpperBounds();
    fed_t& extrapolateMaxDiagonal(const int32_t* max);
    fed_t& extrapolateMax(const int32_t* max);
    fed_t& extrapolateLUDiagonal(const int32_t* lower, const int32_t* upper);
    fed_t& extrapolateLU(const int32_t* lower, const int32_t* upper);
    fed_t& swapClocks(cindex_t i, cindex_t j);
    // Each zone is opened up (zone_t::openUp) and a copy of it as it was is appended.
    fed_t& addRelaxedCopies();

    // --- Union ---------------------------------------------------------------------------------
    // Each zone of `other` not strictly inside a zone here is put in front, after removing the
    // zones here that it includes.
    fed_t& unionWith(const fed_t& other);
    fed_t& unionWithZone(const zone_t& zone);
    fed_t& unionWithDbm(const raw_t* dbm);
    // Union that empties `other`, dropping zones included in zones of the other list.
    fed_t& unionSteal(fed_t& other);
    // Joins the lists without inclusion checks and empties `other`.
    fed_t& appendAll(fed_t& other);
    fed_t& appendAllShortFirst(fed_t& other);
    fed_t& prependAll(fed_t& other);
    fed_t unboundedPart() const;
    fed_t boundedPart() const;

    // --- Convex hull ---------------------------------------------------------------------------
    fed_t& convexHull();
    fed_t& convexHullWith(const fed_t& other);
    fed_t& convexHullWithZone(const zone_t& zone);
    fed_t& convexHullWithDbm(const raw_t* dbm);

    // --- Queries ---------------------------------------------------------------------------------
    bool containsOrigin() const;
    bool satisfies(cindex_t i, cindex_t j, raw_t bound) const;
    bool isUnbounded() const;
    raw_t loosestUpperBound(cindex_t k) const;
    raw_t loosestLowerBound(cindex_t k) const;
    bool hasLooserBound(cindex_t i, cindex_t j, raw_t bound) const;
    int32_t maxOffsetFromUpperBounds(cindex_t j) const;
    bool hasZoneWithoutFixedClock() const;
    bool intersects(const fed_t& other) const;
    bool intersectsDbm(const raw_t* dbm) const;
    bool intersectsZone(const zone_t& zone) const;
    bool containsIntPoint(const int32_t* point) const;
    bool containsRealPoint(const double* point, cindex_t n) const;
    bool hasEqualZone(const zone_t& zone) const;
    bool hasEqualDbm(const raw_t* dbm, cindex_t n) const;
    bool holdsZoneBody(const zone_t& zone) const;
    bool hasEmptyZone() const;
    // Writes each zone's bounds address, in list order.
    void collectBounds(const raw_t** out) const;
    // Independent of the list order.
    uint32_t hash(uint32_t seed) const;

    // --- Low-level list access -------------------------------------------------------------------
    std::size_t detachNodes(fed_node_t** out);
    void attachNodes(fed_node_t* const* nodes, std::size_t count);
    fed_node_t* pushNode(fed_node_t* node);
    bool removeZoneHandle(uintptr_t zoneWord);
    fed_t& removeEmptyZones();
    // Drops every zone included in a later or earlier zone of the list (pairwise, in order).
    fed_t& removeIncludedZones();

    // --- Clock sets ------------------------------------------------------------------------------
    fed_t& resizeClockSet(const uint32_t* oldBits, const uint32_t* newBits, std::size_t words, cindex_t* table);
    fed_t& remapClocks(const int32_t* newToOld, cindex_t n);

    // --- Subtraction (no merge-reduce afterwards) ---------------------------------------------------
    fed_t& subtract(const fed_t& other);
    fed_t& subtractZone(const zone_t& zone);
    fed_t& subtractDbm(const raw_t* dbm);
    // Drops the zones that `other` covers zone by zone (approxRelationZone Superset or Equal).
    fed_t& removeZonesIncludedIn(const fed_t& other);

    // --- Inclusion and relations -----------------------------------------------------------------
    bool isSubsetOf(const fed_t& other) const;
    relation_t exactRelation(const fed_t& other) const;
    // Decided zone against zone: may answer Different where the exact relation is not.
    relation_t approxRelation(const fed_t& other) const;
    relation_t approxRelationDbm(const raw_t* dbm) const;
    relation_t approxRelationZone(const zone_t& zone) const;
    relation_t approxRelationDbmChecked(const raw_t* dbm, cindex_t n) const;
    relation_t exactRelationZone(const zone_t& zone) const;
    relation_t exactRelationDbm(const raw_t* dbm, cindex_t n) const;
    bool containsZone(const zone_t& zone) const;
    bool containsDbm(const raw_t* dbm, cindex_t n) const;
    bool isIncludedInZone(const zone_t& zone) const;
    bool isIncludedInDbm(const raw_t* dbm, cindex_t n) const;
    bool someZoneContains(const zone_t& zone) const;
    bool someZoneContainsDbm(const raw_t* dbm, cindex_t n) const;
    bool noZoneIncludedInDbm(const raw_t* dbm, cindex_t n) const;

    // --- Intersection (merge-reduced afterwards) ---------------------------------------------------
    fed_t& intersectWith(const fed_t& other);
    fed_t& intersectWithZone(const zone_t& zone);
    fed_t& intersectWithDbm(const raw_t* dbm);

    // --- Reduction -----------------------------------------------------------------------------------
    // Joins pairs of zones whose hull adds nothing and drops included zones; the first `skip`
    // zones are taken as reduced among themselves. Mode 0 checks the hull against the pair
    // alone, mode 1 also against single other zones, mode 2 against the whole federation.
    fed_t& mergeReduce(std::size_t skip = 0, int mode = 0);
    fed_t& removeRedundantZones();
    fed_t& reduceByComplement();
    // Pivot by pivot from the head: grows the pivot's hull over later neighbouring zones
    // (no gap, a bound in common), merging facet-sharing zones whose hull with the pivot is
    // exact, and replaces pivot and collected zones by the hull, or by an exact cover of it
    // when that has no more zones than the collection. The union never changes.
    fed_t& hullMerge();
    fed_t& partitionReduce();

    // --- Game and extrapolation operators ------------------------------------------------------------
    // The states from which this federation is reached by delay without passing through `bad`
    // (within the restriction matrix when given).
    fed_t& pastAvoiding(const fed_t& bad, const raw_t* restriction = nullptr);
    fed_t& pastAvoidingZone(const zone_t& bad, const raw_t* restriction = nullptr);
    fed_t& pastAvoidingDbm(const raw_t* bad, cindex_t n, const raw_t* restriction = nullptr);
    static fed_t lowerBoundary(const fed_t& source);
    static fed_t upperBoundary(const fed_t& source);
    static fed_t pastOfLowerFaces(const fed_t& source);
    // Forward counterpart of pastAvoiding; false (and unchanged) when a step's check fails.
    bool delayAvoiding(const fed_t& bad);
    bool isIncludedInPastAvoiding(const fed_t& goal, const fed_t& bad) const;
    bool someZoneAboveDbm(const raw_t* dbm) const;
    fed_t& pastAfterSubtractingDbm(const raw_t* dbm);
    fed_t& pastAfterSubtracting(const fed_t& other);
    fed_t& pastAfterSubtractingZone(const zone_t& zone);
    fed_t& splitExtrapolate(const diff_constraint_t* begin, const diff_constraint_t* end, const int32_t* max);
    // Keeps the zones meeting the clock's axis, restricted to it; returns the largest
    // upper-bound constant of the clock over them (0 when none remains).
    int32_t restrictToClockAxis(cindex_t clock);

    // --- Valuations and delay windows ------------------------------------------------------------------
    // A valuation of the first zone; throws std::out_of_range for an empty federation.
    void getValuation(double* point, cindex_t n, bool* free = nullptr) const;
    bool earliestEntryDelay(const double* point, cindex_t n, double* delay, double* bound = nullptr,
                            bool* strict = nullptr, const uint32_t* stopped = nullptr) const;
    bool delayWindow(const double* point, cindex_t n, double* minDelay, double* maxDelay,
                     double* lowerBound = nullptr, bool* lowerStrict = nullptr, double* upperBound = nullptr,
                     bool* upperStrict = nullptr, const uint32_t* stopped = nullptr) const;
    bool maxBackwardDelay(double* point, cindex_t n, double* delay, double limit) const;
    double maxBackwardDelayChained(const double* point, cindex_t n) const;
    void lowerBoundsZone(zone_t& out, const int32_t* lowerBounds) const;

    // --- Text (print.h) ---------------------------------------------------------------------------
    std::string toString(const ClockAccessor& accessor, bool allConstraints) const;

    // Makes the body unique (copy-on-write, reversing the list of a shared body).
    void makeUnique();

private:
    // Moves the other federation's zones into this one (both made unique), leaving it empty;
    // the shorter-first order takes the other's list first only when it is strictly shorter.
    enum class ListOrder { ThisFirst, OtherFirst, ShorterFirst };
    fed_t& moveZonesFrom(fed_t& other, ListOrder order);
    static fed_body_t* newBody(cindex_t dimension, uint64_t count, fed_node_t* head);
    static void releaseBody(fed_body_t* body) noexcept;
    // Unlinks the zones included in the DBM; false when some zone strictly contains it.
    bool removeIncludedIn(const raw_t* dbm);
    // Applies `op` to every zone of the unique body; zones for which it answers false (and
    // that it has emptied) are dropped. Returns whether zones remain.
    template <typename Op>
    bool forEachZone(Op op);
    void pushFront(zone_t zone);
    // Subtracts from the unique body; `graph`/`count` describe the subtrahend's minimal graph.
    void subtractFromBody(const raw_t* dbm, const uint32_t* graph, uint32_t count);
    void intersectBody(const raw_t* dbm, const zone_t* zone);
    bool tryMerge(fed_node_t* candidate, fed_node_t* other, int mode, zone_t& hull) const;
    // One pivot of hullMerge at *pivotLink; false when the pivot left its place (the next
    // pivot is then at *pivotLink).
    bool hullMergePivot(fed_node_t** pivotLink);

    fed_body_t* body;
};

template <typename Op>
bool fed_t::forEachZone(Op op)
{
    makeUnique();
    fed_node_t** link = &body->head;
    while (*link != nullptr) {
        fed_node_t* node = *link;
        if (op(node->zone)) {
            link = &node->next;
        } else {
            *link = node->next;
            fed_node_t::dispose(node);
            --body->count;
        }
    }
    return body->count != 0;
}

// New federations A - B.
fed_t dbmMinusDbm(const raw_t* a, const raw_t* b, cindex_t n);
fed_t zoneMinusZone(const zone_t& a, const zone_t& b);
fed_t zoneMinusDbm(const zone_t& a, const raw_t* b);

// The merge-candidate rule of merge-reduce mode 0 (initially on).
void setRestrictMergeCandidates(bool enabled);

}  // namespace dbm

#endif
