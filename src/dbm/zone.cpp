// Shared zones: the body pool, the intern table, the handle, construction and comparison.

#include "dbm/zone.h"

#include "dbm/dbm.h"
#include "dbm/globals.h"

#include "base/hash_table.h"
#include "dbm/matrix_pulse.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace dbm {

namespace {

// False once the library's globals have been torn down at exit: bodies still referenced by
// zones that outlive them are then left alone.
bool alive = false;

// The constructor body runs after the globals are built and the destructor body before they are
// torn down, so the flag is true only while both the table and the pool are whole.
struct GlobalsLifetime
{
    LibraryGlobals globals;
    GlobalsLifetime() { alive = true; }
    ~GlobalsLifetime() { alive = false; }
};

// Built at start-up even when nothing uses a zone during static initialisation, so that the
// intern table holds the shared zone of dimension 1 from the start.
[[maybe_unused]] const bool builtAtStartUp = (globals(), true);

// Folds both halves of the hash into 32 bits, e.g. 0x0000000100000002 gives 1 ^ 2 = 3.
uint32_t foldHash(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }

}  // namespace

bool libraryAlive() { return alive; }

LibraryGlobals& globals()
{
    // A function-local static is built on the first call, so a zone used by another file's static
    // initialiser finds the table and pool ready.
    static GlobalsLifetime lifetime;
    return lifetime.globals;
}

// --- Intern table --------------------------------------------------------------------------------

InternTable& InternTable::instance() { return globals().internTable; }

InternTable::InternTable() : buckets(newBucketArray<zone_body_t>(0x8000)) {}

InternTable::~InternTable() { deleteBucketArray(buckets); }

// Returns the body that stands for these bounds: an equal one already in the table, or `body`
// itself once linked in. The caller must have set the hash, dimension and INTERNED bits first, as
// the whole word is compared. The reference counts are left to the caller.
zone_body_t* InternTable::insert(zone_body_t* body, uint32_t foldedHash)
{
    const cindex_t n = body->dimension();
    zone_body_t** slot = &buckets[foldedHash & mask];
    for (zone_body_t* other = *slot; other != nullptr; other = other->next) {
        // The hash word also holds the dimension, so equal words mean matrices of equal size and
        // the comparison stays within both.
        if (other->hash == body->hash &&
            std::memcmp(other->bounds(), body->bounds(), sizeof(raw_t) * n * n) == 0)
            return other;
    }
    body->next = *slot;
    // Points at whichever pointer leads to this body, the bucket or the predecessor's next, so
    // that unlink needs neither the bucket nor a walk along the chain.
    body->previousLink = slot;
    if (*slot != nullptr) (*slot)->previousLink = &body->next;
    *slot = body;
    ++count;
    // Growth stops for good once the mask reaches its maximum; after that the chains just get
    // longer.
    if (count > (mask >> loadShift) && mayGrow) {
        rehashDoublyLinked(&buckets, &mask);
        mayGrow = mask < MAX_MASK;
    }
    return body;
}

void InternTable::unlink(zone_body_t* body)
{
    *body->previousLink = body->next;
    if (body->next != nullptr) body->next->previousLink = body->previousLink;
    // Clearing the bit keeps a later free() from unlinking the body a second time.
    body->hash &= ~zone_body_t::INTERNED;
    --count;
}

// --- Zone pool -----------------------------------------------------------------------------------

ZonePool& ZonePool::instance() { return globals().zonePool; }

// Builds the shared zone of dimension 1 by hand. It runs while globals() is still initialising its
// static, so neither instance() nor intern() may be called here; that is why the table comes in as
// an argument.
ZonePool::ZonePool(InternTable& table) : table(table)
{
    grow(16);
    zone_body_t* body = take(1);
    body->hash = 1;
    body->refCount = 1;
    body->minGraphCount = -1;
    body->bounds()[0] = BOUND_LE_ZERO;
    const uint32_t folded = foldHash(XXH3_64bits(body->bounds(), sizeof(raw_t)));
    body->hash |= (folded & zone_body_t::HASH_MASK) | zone_body_t::INTERNED;
    table.insert(body, folded);
    one = zone_t::adopt(reinterpret_cast<uintptr_t>(body));
}

ZonePool::~ZonePool()
{
    // The table and this pool are being torn down: unlink and free directly.
    if (!one.isEmpty()) {
        // The flag is already false here, so an ordinary release would leave the body alone in
        // free(). If some other zone still refers to it, it stays allocated.
        zone_body_t* body = one.body();
        one.detach();
        if (--body->refCount == 0) {
            if (body->isInterned()) table.unlink(body);
            ::operator delete(body);
        }
    }
    clear();
    delete[] freeLists;
}

// `count` must be at least the present number of slots, since all the old list heads are copied;
// the new ones start out null.
void ZonePool::grow(std::size_t count)
{
    zone_body_t** lists = new zone_body_t*[count]();
    std::copy(freeLists, freeLists + slots, lists);
    delete[] freeLists;
    freeLists = lists;
    slots = count;
}

// Hands out raw memory: a recycled body still has its old header and bounds, and a new one is
// uninitialised. freshBody() sets the header.
zone_body_t* ZonePool::take(cindex_t n)
{
    if (n < slots && freeLists[n] != nullptr) {
        zone_body_t* body = freeLists[n];
        freeLists[n] = body->next;
        return body;
    }
    return static_cast<zone_body_t*>(::operator new(zone_body_t::sizeFor(n)));
}

void ZonePool::give(zone_body_t* body)
{
    const cindex_t n = body->dimension();
    // Lists are indexed by dimension, so with 16 slots a body of dimension 16 needs 17.
    if (n >= slots) grow(n + 1);
    // The same link serves the intern chain and the free list, so an interned body must be
    // unlinked before it gets here.
    body->next = freeLists[n];
    freeLists[n] = body;
}

void ZonePool::clear()
{
    for (std::size_t n = 0; n < slots; ++n) {
        while (freeLists[n] != nullptr) {
            zone_body_t* body = freeLists[n];
            freeLists[n] = body->next;
            ::operator delete(body);
        }
    }
    slots = 0;
}

// --- Body ----------------------------------------------------------------------------------------

void zone_body_t::free()
{
    if (!alive) return;
    if (isInterned()) InternTable::instance().unlink(this);
    ZonePool::instance().give(this);
}

uint32_t* zone_body_t::minGraphInfo(uint32_t* count)
{
    // A negative count means not yet analysed; the result stays in the body for every zone that
    // shares it.
    if (minGraphCount < 0) minGraphCount = bm_analyseMinGraph(bounds(), dimension(), minGraphBits());
    *count = static_cast<uint32_t>(minGraphCount);
    return minGraphBits();
}

void zone_body_t::copyMinGraphInfo(const zone_body_t* source, zone_body_t* target)
{
    target->minGraphCount = source->minGraphCount;
    const cindex_t n = source->dimension();
    std::memcpy(target->minGraphBits(), const_cast<zone_body_t*>(source)->minGraphBits(),
                sizeof(uint32_t) * ((std::size_t{n} * n + 31) / 32));
}

// --- Handle --------------------------------------------------------------------------------------

zone_t::zone_t(const raw_t* dbm, cindex_t n) : word(emptyWord(n)) { assignDBM(dbm, n); }

zone_t& zone_t::operator=(const zone_t& other) noexcept
{
    other.retain();
    release();
    word = other.word;
    return *this;
}

zone_t& zone_t::operator=(zone_t&& other) noexcept
{
    // Without this test a self-move would release the body and then read the empty word back. The
    // source is left empty, with its dimension kept.
    if (this != &other) {
        release();
        word = other.word;
        other.word = emptyWord(dimension());
    }
    return *this;
}

void zone_t::release() noexcept
{
    if (isEmpty()) return;
    zone_body_t* b = body();
    // An empty handle still carries its dimension, which must be read before the body may go back
    // to the pool.
    word = emptyWord(b->dimension());
    if (--b->refCount == 0) b->free();
}

zone_body_t* zone_t::freshBody(cindex_t n)
{
    zone_body_t* b = ZonePool::instance().take(n);
    // Stores the dimension and clears the hash and INTERNED bits in one go.
    b->hash = n;
    b->refCount = 1;
    b->minGraphCount = -1;
    return b;
}

raw_t* zone_t::takeFresh(cindex_t n)
{
    // Taken before the release, so the old body cannot come straight back as the new one. The
    // bounds are not initialised; the caller has to write all n * n of them.
    zone_body_t* b = freshBody(n);
    release();
    word = reinterpret_cast<uintptr_t>(b);
    return b->bounds();
}

// Swaps the body for the table's equal one, if there is one, so that zones with equal bounds end
// up sharing a body. The zone must not be empty.
void zone_t::intern()
{
    zone_body_t* b = body();
    if (b->isInterned()) return;
    const cindex_t n = b->dimension();
    const uint32_t folded = foldHash(XXH3_64bits(b->bounds(), sizeof(raw_t) * n * n));
    b->hash = (b->hash & zone_body_t::DIMENSION_MASK) | (folded & zone_body_t::HASH_MASK) |
              zone_body_t::INTERNED;
    zone_body_t* canonical = InternTable::instance().insert(b, folded);
    if (canonical == b) return;
    ++canonical->refCount;
    // Saves a new analysis when only the duplicate has its minimal graph.
    if (canonical->minGraphCount < 0 && b->minGraphCount >= 0) zone_body_t::copyMinGraphInfo(b, canonical);
    // The duplicate was never linked in, so free() must not try to unlink it. Other zones may
    // still hold it, and keep it as an ordinary body.
    b->hash &= ~zone_body_t::INTERNED;
    word = reinterpret_cast<uintptr_t>(canonical);
    if (--b->refCount == 0) b->free();
}

// Gives bounds that may be changed in place: a shared body is copied first, so the other zones
// keep their value. The zone must not be empty.
raw_t* zone_t::mutableBounds()
{
    zone_body_t* b = body();
    if (b->refCount > 1) {
        const cindex_t n = b->dimension();
        --b->refCount;
        zone_body_t* copy = freshBody(n);
        copyBounds(copy->bounds(), b->bounds(), std::size_t{n} * n);
        word = reinterpret_cast<uintptr_t>(copy);
        return copy->bounds();
    }
    // The caller is about to change the bounds, which would make the cached graph stale and leave
    // the body in the table under the wrong hash.
    b->minGraphCount = -1;
    if (b->isInterned()) InternTable::instance().unlink(b);
    return b->bounds();
}

// For a zone that is the only owner of a body outside the table, as after mutableBounds(): the
// body goes to the pool with no look at its count. releaseToEmpty() serves the other cases. Both
// return false so that an operation can end by returning their result.
bool zone_t::becomeEmpty()
{
    zone_body_t* b = body();
    word = emptyWord(b->dimension());
    ZonePool::instance().give(b);
    return false;
}

bool zone_t::releaseToEmpty()
{
    release();
    return false;
}

int32_t* zone_t::writeMinGraph(bool int16, uint32_t prefix, mingraph_allocator_t allocator) const
{
    zone_body_t* b = body();
    uint32_t count;
    uint32_t* bits = b->minGraphInfo(&count);
    int32_t* block = mingraph_writeAnalysed(b->bounds(), b->dimension(), bits, &count, int16, prefix, allocator);
    b->minGraphCount = count;  // the implied lower bounds left the cached graph
    return block;
}

// --- Construction and assignment -----------------------------------------------------------------

void zone_t::shareOneZone()
{
    *this = ZonePool::instance().dimensionOne();
}

namespace {

// Tests for exactly (<=0) in every entry; a tighter bound fails it too.
bool allLessEqualZero(const raw_t* d, cindex_t n)
{
    return std::all_of(d, d + std::size_t{n} * n, [](raw_t b) { return b == BOUND_LE_ZERO; });
}

}  // namespace

// Returns the bounds to fill, or null when the zone already has the wanted content. A shared body
// with other content is replaced without copying, as the caller overwrites everything. For
// dimension 1 an empty zone takes the shared body.
raw_t* zone_t::boundsForFixedContent(bool (*hasContent)(const raw_t*, cindex_t))
{
    const cindex_t n = dimension();
    if (isEmpty()) {
        if (n != 1) return takeFresh(n);
        shareOneZone();
        return nullptr;
    }
    if (body()->refCount > 1) return hasContent(bounds(), n) ? nullptr : takeFresh(n);
    return mutableBounds();
}

void zone_t::setZero()
{
    const std::size_t entries = std::size_t{dimension()} * dimension();
    if (raw_t* d = boundsForFixedContent(allLessEqualZero)) fillBounds(d, entries, BOUND_LE_ZERO);
}

void zone_t::setInit()
{
    if (raw_t* d = boundsForFixedContent(bm_isInitial)) bm_makeInitial(d, dimension());
}

void zone_t::assignDBM(const raw_t* dbm, cindex_t n)
{
    raw_t* d;
    // Equal content keeps the body, and with it its interning and cached graph. Only a sole owner
    // writes in place; a shared body is replaced, which spares the copy that mutableBounds() would
    // make.
    if (isEmpty() || dimension() != n) {
        d = takeFresh(n);
    } else if (std::memcmp(bounds(), dbm, sizeof(raw_t) * n * n) == 0) {
        return;
    } else if (body()->refCount == 1) {
        d = mutableBounds();
    } else {
        d = takeFresh(n);
    }
    std::memcpy(d, dbm, sizeof(raw_t) * n * n);
}

void zone_t::setBeyondConstants(const int32_t* constants, cindex_t n)
{
    release();
    word = emptyWord(1);
    raw_t* d = takeFresh(n);
    d[0] = BOUND_LE_ZERO;
    // Row 0 holds the lower bounds: constant 3 gives 0-x<-3, that is 3<x, while minus infinity
    // leaves only 0<=x. constants[0] is not read. With every other entry off the diagonal
    // infinite, no path can tighten anything, so the matrix is closed as written.
    for (cindex_t k = 1; k < n; ++k)
        d[k] = constants[k] == CONSTANT_MINUS_INFINITY ? BOUND_LE_ZERO : boundLT(-constants[k]);
    std::fill(d + n, d + std::size_t{n} * n, BOUND_INFINITY);
    for (cindex_t i = 1; i < n; ++i) d[i * n + i] = BOUND_LE_ZERO;
}

zone_t zone_t::beyondConstants(const int32_t* constants, cindex_t n)
{
    zone_t zone;
    zone.setBeyondConstants(constants, n);
    return zone;
}

void zone_t::copyTo(raw_t* dst, cindex_t n) const
{
    // Only the first entry marks an empty zone; the rest of `dst` keeps what it had. Otherwise n
    // must be the zone's dimension.
    if (isEmpty()) dst[0] = -1;
    else std::memcpy(dst, bounds(), sizeof(raw_t) * n * n);
}

// --- Comparison ----------------------------------------------------------------------------------

bool zone_t::equals(const zone_t& other) const
{
    if (word == other.word) return true;
    // Two empty zones of one dimension have equal words and were caught above, so here an empty
    // side means a difference.
    if (isEmpty() || other.isEmpty()) return false;
    const cindex_t n = dimension();
    return n == other.dimension() && std::memcmp(bounds(), other.bounds(), sizeof(raw_t) * n * n) == 0;
}

// The matrix carries no dimension, so the caller must pass one of this zone's size.
bool zone_t::equalsDBM(const raw_t* dbm) const
{
    if (isEmpty()) return false;
    const cindex_t n = dimension();
    return std::memcmp(bounds(), dbm, sizeof(raw_t) * n * n) == 0;
}

bool zone_t::isSubsetOf(const zone_t& other) const
{
    if (word == other.word) return true;
    if (dimension() != other.dimension()) return false;
    if (isEmpty()) return true;
    if (other.isEmpty()) return false;
    return bm_isIncluded(bounds(), other.bounds(), dimension());
}

relation_t zone_t::relation(const zone_t& other) const
{
    if (word == other.word) return Equal;
    if (dimension() != other.dimension()) return Different;
    // Both being empty was settled by the word test, so exactly one side can be empty from here on
    // and the inclusion is strict.
    if (isEmpty()) return Subset;
    if (other.isEmpty()) return Superset;
    return bm_relation(bounds(), other.bounds(), dimension());
}

relation_t zone_t::relationDBM(const raw_t* dbm, cindex_t n) const
{
    if (dimension() != n) return Different;
    if (isEmpty()) return Subset;
    return bm_relation(bounds(), dbm, n);
}

bool zone_t::isStrictSubsetOfDBM(const raw_t* dbm) const
{
    // Equal bounds do not count. An empty zone does, which takes the matrix to be non-empty.
    return isEmpty() || bm_relation(bounds(), dbm, dimension()) == Subset;
}

bool zone_t::isStrictSupersetOfDBM(const raw_t* dbm) const
{
    return !isEmpty() && bm_relation(bounds(), dbm, dimension()) == Superset;
}

}  // namespace dbm
