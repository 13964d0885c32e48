#ifndef VASKEL_DBM_ZONE_H
#define VASKEL_DBM_ZONE_H

// Shared zones: `dbm::zone_t` is a one-word handle to a pooled, reference-counted,
// copy-on-write DBM body.
//
// - An even handle word points to a body (`dbm::zone_body_t`); the zone is non-empty.
// - An odd word 2n + 1 is the empty zone of dimension n and owns nothing (3: dimension 1).
//
// Copies share the body. Before a zone changes, a shared body is copied and a unique one
// loses its cached minimal graph and leaves the intern table; operations that can tell
// cheaply that they would change nothing leave a shared body alone. An empty result gives
// the body back to the pool and leaves the empty handle 2n + 1.
//
// Bodies come from a global pool with one free list per dimension. Equal zones can be
// folded into one canonical body through a global intern table (`zone_t::intern`). The
// pool, the table and the federation pools are process-wide, single-threaded and built in
// this order before any zone exists (torn down in reverse at exit).
//
// Dimensions are at most 32767. Operations that need a non-empty zone (noted below) do
// not check the handle; clock indices below the dimension are the caller's duty. Bounds and
// values handed in must keep constants far below dbm::CONSTANT_INFINITY (constraints.h).

#include "dbm/constraints.h"
#include "dbm/mingraph.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace dbm {

class fed_t;
class ClockAccessor;
class InternTable;

// One pooled allocation: the fields below, then n*n bounds, then the minimal-graph bit
// matrix of ceil(n*n/32) words.
struct zone_body_t
{
    // Intern-table chain: the next body and the link that points to this body (the previous
    // body's `next` or the bucket slot). Meaningless while not interned.
    zone_body_t* next;
    zone_body_t** previousLink;
    // The info word: bits 0-14 the dimension, bits 15-30 hash bits written by interning,
    // bit 31 set while the body is in the intern table. (Named `hash` for the table code.)
    uint32_t hash;
    uint32_t refCount;
    // -1 while the minimal graph has not been analysed, else its number of constraints.
    int64_t minGraphCount;

    static constexpr uint32_t DIMENSION_MASK = 0x7fff;
    static constexpr uint32_t HASH_MASK = 0x7fff8000;
    static constexpr uint32_t INTERNED = 0x80000000;

    cindex_t dimension() const { return hash & DIMENSION_MASK; }
    bool isInterned() const { return (hash & INTERNED) != 0; }
    raw_t* bounds() { return reinterpret_cast<raw_t*>(this + 1); }
    const raw_t* bounds() const { return reinterpret_cast<const raw_t*>(this + 1); }
    uint32_t* minGraphBits() { return reinterpret_cast<uint32_t*>(bounds() + dimension() * dimension()); }

    // Bytes of a body of dimension n: bounds, bit matrix and eight words of fields.
    static std::size_t sizeFor(cindex_t n) { return 4 * (std::size_t{n} * n + (std::size_t{n} * n + 31) / 32 + 8); }

    // A body whose reference count reached 0: out of the intern table, back to the pool.
    void free();
    // The minimal graph of the bounds (bit matrix), computed once; *count receives its count.
    uint32_t* minGraphInfo(uint32_t* count);
    static void copyMinGraphInfo(const zone_body_t* source, zone_body_t* target);
};

class zone_t
{
public:
    // The empty zone of dimension 1.
    zone_t() noexcept : word(3) {}
    // A copy of the DBM (closed, non-empty) of dimension n.
    zone_t(const raw_t* dbm, cindex_t n);
    zone_t(const zone_t& other) noexcept : word(other.word) { retain(); }
    zone_t(zone_t&& other) noexcept : word(other.word) { other.word = emptyWord(other.dimension()); }
    zone_t& operator=(const zone_t& other) noexcept;
    zone_t& operator=(zone_t&& other) noexcept;
    ~zone_t() { release(); }

    static zone_t empty(cindex_t n) noexcept { return zone_t(emptyWord(n)); }
    // x_k > c_k for every clock k >= 1 (x_k >= 0 where c_k is CONSTANT_MINUS_INFINITY), no
    // other bound. Not closed in general.
    static zone_t beyondConstants(const int32_t* constants, cindex_t n);

    // --- Handle and body ---------------------------------------------------------------------
    bool isEmpty() const noexcept { return (word & 1) != 0; }
    cindex_t dimension() const noexcept { return isEmpty() ? static_cast<cindex_t>(word >> 1) : body()->dimension(); }
    uintptr_t handleWord() const noexcept { return word; }
    // Non-empty zones only.
    zone_body_t* body() const noexcept { return reinterpret_cast<zone_body_t*>(word); }
    const raw_t* bounds() const noexcept { return body()->bounds(); }
    raw_t bound(cindex_t i, cindex_t j) const noexcept { return bounds()[i * dimension() + j]; }
    uint32_t refCount() const noexcept { return isEmpty() ? 0 : body()->refCount; }

    // Drops this handle's reference; the handle becomes the empty zone of its dimension.
    void release() noexcept;
    // Non-empty zones: replaces the body by its canonical shared copy from the intern table.
    void intern();
    // Non-empty zones: the copy-on-write step; returns the bounds to write.
    raw_t* mutableBounds();
    // Non-empty zones: the cached minimal graph (bits) and its count.
    const uint32_t* minGraph(uint32_t* count) const { return body()->minGraphInfo(count); }
    // Non-empty zones: encodes the zone from its cached minimal graph (mingraph_writeAnalysed).
    // The implied lower bounds leave the cache and its count is updated with them.
    int32_t* writeMinGraph(bool int16, uint32_t prefix, mingraph_allocator_t allocator) const;

    // --- Construction and assignment ---------------------------------------------------------
    void setZero();
    void setInit();
    void assignDBM(const raw_t* dbm, cindex_t n);
    void setBeyondConstants(const int32_t* constants, cindex_t n);
    // Writes the n*n bounds; an empty zone writes -1 into dst[0] only.
    void copyTo(raw_t* dst, cindex_t n) const;

    // --- Comparison ----------------------------------------------------------------------------
    bool equals(const zone_t& other) const;
    bool equalsDBM(const raw_t* dbm) const;
    bool isSubsetOf(const zone_t& other) const;
    relation_t relation(const zone_t& other) const;
    relation_t relationDBM(const raw_t* dbm, cindex_t n) const;
    bool isStrictSubsetOfDBM(const raw_t* dbm) const;
    bool isStrictSupersetOfDBM(const raw_t* dbm) const;

    // --- Constraints and intersection (non-empty zones; false: the zone became empty) ------
    bool addConstraint(cindex_t i, cindex_t j, raw_t bound);
    bool addConstraints(const diff_constraint_t* constraints, std::size_t count);
    bool addConstraintsIndexed(const cindex_t* table, const diff_constraint_t* constraints, std::size_t count);
    bool constrainClockValue(cindex_t k, int32_t value);
    // The part where every clock but k is 0. False also for an empty zone; an empty result
    // keeps its marked body for the caller to drop.
    bool restrictToClockAxis(cindex_t k);
    void intersect(const zone_t& other);
    void intersectDBM(const raw_t* dbm);
    // True when the result is exactly the DBM.
    bool intersectBounds(const raw_t* dbm, cindex_t n);
    bool intersects(const zone_t& other) const;
    bool intersectsDBM(const raw_t* dbm, cindex_t n) const;
    bool intersectsFed(const fed_t& fed) const;
    // The constraint itself when the zone meets it, else its negation (also for an empty zone).
    static diff_constraint_t constraintSide(const zone_t& zone, const diff_constraint_t& constraint);

    // --- Convex hull ---------------------------------------------------------------------------
    void hullWithBounds(const raw_t* dbm, cindex_t n);
    void hullWith(const zone_t& other);
    void hullWithDBM(const raw_t* dbm);
    void hullWithFed(const fed_t& fed);

    // --- Time, freeing, updates, strictness (non-empty zones unless stated) --------------------
    void delay();
    void delayStopped(const uint32_t* stopped);
    void past();
    void pastStopped(const uint32_t* stopped);
    void unconstrainClock(cindex_t k);
    void dropLowerBounds(cindex_t k);
    void dropUpperBounds(cindex_t k);
    void dropAllUpperBounds();
    void dropAllLowerBounds();
    void assignValue(cindex_t k, int32_t value);
    void assignClock(cindex_t k, cindex_t m);
    void assignClockPlus(cindex_t k, cindex_t m, int32_t value);
    void shiftClock(cindex_t k, int32_t value);
    // Accepts the empty zone.
    void updateClock(cindex_t k, cindex_t m, int32_t value);
    void swapClocks(cindex_t i, cindex_t j);
    bool strictLowerBounds();
    bool strictUpperBounds();
    void weakenLowerBounds(cindex_t k);
    void weakenUpperBounds(cindex_t k);
    void weakenAll();
    // Strict lower bounds, every other non-strict bound (<= c) becomes (< c+1). Not closed.
    void openUp();
    // Every finite upper bound (<= c) or (< c) becomes (< c+1); infinite ones stay; closed.
    void relaxUpperBounds();
    void extrapolateMaxDiagonal(const int32_t* max);
    void extrapolateMax(const int32_t* max);
    void extrapolateLUDiagonal(const int32_t* lower, const int32_t* upper);
    void extrapolateLU(const int32_t* lower, const int32_t* upper);

    // --- Clock sets (accept the empty zone) ---------------------------------------------------
    void resize(const uint32_t* oldBits, const uint32_t* newBits, std::size_t words, cindex_t* table);
    void resizeByMap(const int32_t* newToOld, cindex_t n);

    // --- Queries -----------------------------------------------------------------------------------
    bool lowerBoundsAdmitZero() const;
    bool noClockIsFixed() const;
    int32_t maxUpperBoundGap(cindex_t k) const;
    bool hasLooserBound(cindex_t i, cindex_t j, raw_t bound) const;

    // --- Clock valuations (real valuations of n doubles, element 0 the reference clock) --------
    bool containsIntPoint(const int32_t* point) const;
    bool containsRealPoint(const double* point) const;
    // Smallest delay that brings the valuation into the zone; bound and strictness are
    // written only when both pointers are given. `stopped` may be null.
    bool delayToEnter(const double* point, cindex_t n, double* delay, double* bound, bool* strict,
                      const uint32_t* stopped) const;
    bool maxDelay(const double* point, cindex_t n, double* delay, double* bound, bool* strict,
                  const uint32_t* stopped) const;
    bool maxPastDelay(double* point, cindex_t n, double* delay, double limit) const;
    // Non-empty zones: chooses values for the flagged clocks (flags are cleared); true when
    // the valuation lies in the zone.
    bool pickPoint(double* point, cindex_t n, bool* free) const;
    // Throws std::out_of_range for the empty zone or when no valuation is found. `free` may
    // be null (every clock free).
    void getValuation(double* point, cindex_t n, bool* free) const;

    // --- Text ----------------------------------------------------------------------------------
    // Defined with the printers (print.h).
    std::string toString(const ClockAccessor& accessor, bool allConstraints) const;

    // Replaces the handle by a fresh unique body of dimension n and returns its bounds, to be
    // written by the caller (all n*n of them) before the zone is used.
    raw_t* freshBounds(cindex_t n) { return takeFresh(n); }

    // Takes over a body reference (even word) or an empty word; for the federation code.
    static zone_t adopt(uintptr_t word) noexcept { return zone_t(word); }
    // Gives up the word without releasing it.
    uintptr_t detach() noexcept
    {
        const uintptr_t w = word;
        word = emptyWord(dimension());
        return w;
    }

private:
    explicit zone_t(uintptr_t word) noexcept : word(word) {}
    static uintptr_t emptyWord(cindex_t n) noexcept { return 2 * uintptr_t{n} + 1; }
    void retain() const noexcept
    {
        if (!isEmpty()) ++body()->refCount;
    }
    // Body of dimension n taken from the pool: info n, count 1, no minimal graph.
    static zone_body_t* freshBody(cindex_t n);
    // Replaces the handle by a fresh unique body of dimension n (bounds not written).
    raw_t* takeFresh(cindex_t n);
    // The bounds to overwrite with a fixed content (zero or initial zone), or null when
    // nothing is to be written: dimension 1 shares the pool's body, and a shared body that
    // already has the content stays.
    raw_t* boundsForFixedContent(bool (*hasContent)(const raw_t*, cindex_t));
    // After a raw operation reported emptiness on a unique body: body to the pool, empty handle.
    bool becomeEmpty();
    // Shared body dropped without copying; the handle becomes empty.
    bool releaseToEmpty();
    void shareOneZone();

    uintptr_t word;
};

// The global pool of zone bodies, one LIFO free list per dimension.
class ZonePool
{
public:
    static ZonePool& instance();
    zone_body_t* take(cindex_t n);
    void give(zone_body_t* body);
    void clear();
    static void cleanUp() { instance().clear(); }
    // The shared zone of dimension 1 (single bound (<= 0)), interned at start-up.
    const zone_t& dimensionOne() const { return one; }
    std::size_t slotCount() const { return slots; }

    // Builds the pool and its shared zone of dimension 1, interned into `table` at once.
    explicit ZonePool(InternTable& table);
    ~ZonePool();
    ZonePool(const ZonePool&) = delete;
    ZonePool& operator=(const ZonePool&) = delete;

private:
    void grow(std::size_t count);

    InternTable& table;
    zone_body_t** freeLists = nullptr;  // heads by dimension, linked through zone_body_t::next
    std::size_t slots = 0;
    zone_t one;
};

// The global intern table of canonical zone bodies (chained, doubly linked, low hash bits).
class InternTable
{
public:
    static InternTable& instance();
    uint64_t size() const { return count; }
    uint32_t bucketMask() const { return mask; }

    // Links a body (not yet interned, hash bits set) or finds its twin; returns the canonical
    // body (the argument when it was linked).
    zone_body_t* insert(zone_body_t* body, uint32_t foldedHash);
    void unlink(zone_body_t* body);

    InternTable();
    ~InternTable();
    InternTable(const InternTable&) = delete;
    InternTable& operator=(const InternTable&) = delete;

private:
    static constexpr uint32_t MAX_MASK = 0x3ffffff;
    uint64_t count = 0;
    uint32_t mask = 0x7fff;
    uint32_t loadShift = 0;
    bool mayGrow = true;
    zone_body_t** buckets;
};

}  // namespace dbm

#endif
