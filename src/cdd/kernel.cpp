// Storage of the diagram package: the package state, node managers with their 64 KiB
// pages, unique tables, reference counting, collection, rehashing, the caches' storage,
// levels and terminals, and the handle class.

#include "cdd/package.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

// Both stay 0, the null handle, until dd_init points them at the terminal node, so a diagram
// operation needs a running package before these names mean anything.
cdd_handle_t FALSE = 0;
cdd_handle_t TRUE = 0;

namespace cdd_detail {

state_t state;

namespace {

// The FALSE/TRUE node: terminal level, sticky count.
alignas(16) cdd_node_t terminalNode{0, TERMINAL_WORD, 0};

// Processor time in microseconds.
std::int64_t processorMicros()
{
    // Multiplying before dividing keeps the fraction of a second: 5 ticks at 1000 per second give
    // 5000, where dividing first would give 0.
    return static_cast<std::int64_t>(std::clock()) * 1000000 / CLOCKS_PER_SEC;
}

// --- Hashes ------------------------------------------------------------------------------

std::uint32_t hashBoolKey(cdd_handle_t low, cdd_handle_t high)
{
    // The arithmetic wraps at 64 bits and the cast keeps the low 32. Tables index with the top
    // bits of those 32, so the multiplications have to spread the address bits upwards.
    return static_cast<std::uint32_t>((low * 0xc00005u + high) * 4256249u);
}

// Hashes the raw bytes of the edges, so the reserved word has to be 0 in each edge: equal edges
// with different filler would hash and compare as different nodes. The edge count is the seed.
std::uint32_t hashEdgeKey(const cdd_edge_t* edges, std::int32_t n)
{
    const std::uint64_t h = XXH3_64bits_withSeed(edges, sizeof(cdd_edge_t) * n, static_cast<XXH64_hash_t>(n));
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Recomputes from a stored node the hash that uniqueNode was given for its key. rehash relies on
// both agreeing; otherwise a node would move to a bucket where lookups do not search for it.
std::uint32_t dd_hashBoolNode(const cdd_node_t* n)
{
    const auto* children = reinterpret_cast<const cdd_handle_t*>(n + 1);
    return hashBoolKey(children[0], children[1]);
}

std::uint32_t dd_hashEdgeNode(const cdd_node_t* n)
{
    return hashEdgeKey(reinterpret_cast<const cdd_edge_t*>(n + 1), edgeCountOf(n));
}

// --- Pages and managers ------------------------------------------------------------------

// Adds one page to m and threads its nodes onto the free list (the first node becomes the
// head, the last links to the old head).
void addPage(cdd_manager_t* m)
{
    // Aligned to its own size, a page can be found from any node in it by clearing the low bits of
    // the node's address. Slot 0 of its header chains the pages for destroyManager, slot 1 names
    // the owning manager.
    void* page = std::aligned_alloc(PAGE_SIZE, PAGE_SIZE);
    if (page == nullptr)
        throw std::bad_alloc();
    auto* header = static_cast<void**>(page);
    header[0] = m->pages;
    header[1] = m;
    m->pages = page;

    // The remainder of the division stays unused. A boolean node of 32 bytes gives (65536 - 16) /
    // 32 = 2047 nodes, while a node of 4094 edges takes 65520 bytes and fills the page alone.
    const std::int32_t nodes = static_cast<std::int32_t>((PAGE_SIZE - PAGE_HEADER) / m->size);
    auto* first = static_cast<char*>(page) + PAGE_HEADER;
    for (std::int32_t k = 0; k < nodes; ++k) {
        auto* n = reinterpret_cast<cdd_node_t*>(first + k * m->size);
        std::memset(n, 0, m->size);
        n->link = k + 1 < nodes ? reinterpret_cast<std::uint64_t>(first + (k + 1) * m->size)
                                : reinterpret_cast<std::uint64_t>(m->freeList);
    }
    m->freeList = reinterpret_cast<cdd_node_t*>(first);
    m->pageCount += 1;
    m->total += nodes;
    m->freeCount += nodes;
    state.pageCount += 1;
}

// Makes a manager for nodes of one byte size, with one empty table slot per existing level. Levels
// added later get their slots from growLevelTables.
cdd_manager_t* createManager(std::uint32_t size, hash_fn hash)
{
    auto* m = new cdd_manager_t{};
    m->size = size;
    m->hash = hash;
    m->tables.assign(state.levels.size(), nullptr);
    try {
        addPage(m);
    } catch (const std::bad_alloc&) {
        delete m;
        throw;
    }
    // The first node is the sentinel: all bytes zero, the smallest key of every chain.
    m->sentinel = m->freeList;
    // The sentinel leaves the free list for good. With one node per page this empties the list,
    // and the first allocNode adds another page.
    m->freeList = reinterpret_cast<cdd_node_t*>(m->sentinel->link);
    m->sentinel->link = 0;
    m->freeCount -= 1;
    // The sentinel counts as live, which keeps total = live + dead + free true from the start.
    // Allocation, release, revival and disposal each move one node between these counts.
    m->live = 1;
    return m;
}

// Frees tables and whole pages without looking at nodes or their references. Null is accepted
// because dd_init may give up before the boolean manager exists, and edge counts that were not
// used have no manager.
void destroyManager(cdd_manager_t* m)
{
    if (m == nullptr)
        return;
    for (cdd_table_t* t : m->tables) {
        if (t != nullptr) {
            delete[] t->buckets;
            delete t;
        }
    }
    void* page = m->pages;
    while (page != nullptr) {
        void* next = static_cast<void**>(page)[0];
        std::free(page);
        page = next;
    }
    delete m;
}

// Creates the table of a level on first use: 256 buckets indexed by the top 8 bits of the hash
// (shift 24), with room for 1024 nodes, four per bucket on average, before it doubles.
cdd_table_t* tableOf(cdd_manager_t* m, std::uint32_t level)
{
    cdd_table_t*& t = m->tables[level];
    if (t == nullptr) {
        t = new cdd_table_t{static_cast<std::int32_t>(level), 0, 0, 1024, 24, 256, nullptr};
        t->buckets = new cdd_node_t*[256];
        std::fill_n(t->buckets, 256, m->sentinel);
    }
    return t;
}

// Doubles a table: each chain splits in order into two chains that keep the descending
// key order, so nothing needs a search.
void rehash(cdd_manager_t* m, cdd_table_t* t)
{
    if (t->shift == 0)
        return;
    const std::int64_t t0 = processorMicros();
    // One more hash bit is used, so bucket b splits into 2b and 2b + 1. A hash of 0x12ffffff sits
    // in bucket 18 at shift 24; bit 23 is set, so it moves to bucket 37 at shift 23.
    const std::uint32_t shift = t->shift - 1;
    const std::int32_t oldCount = t->bucketCount;
    auto** buckets = new cdd_node_t*[static_cast<std::size_t>(oldCount) * 2];
    for (std::int32_t b = 0; b < oldCount; ++b) {
        cdd_node_t** tails[2] = {&buckets[2 * b], &buckets[2 * b + 1]};
        for (cdd_node_t* n = t->buckets[b]; n != m->sentinel;) {
            // The old link is read first, because the next node appended to this side overwrites
            // it through the tail pointer.
            auto* next = reinterpret_cast<cdd_node_t*>(n->link);
            const int side = (m->hash(n) >> shift) & 1;
            *tails[side] = n;
            tails[side] = reinterpret_cast<cdd_node_t**>(&n->link);
            n = next;
        }
        *tails[0] = m->sentinel;
        *tails[1] = m->sentinel;
    }
    delete[] t->buckets;
    t->buckets = buckets;
    t->shift = shift;
    t->bucketCount = oldCount * 2;
    t->capacity *= 2;

    const std::int64_t time = processorMicros() - t0;
    state.rehashTime += time;
    state.rehashCount += 1;
    if (state.rehashReportHook != nullptr)
        state.rehashReportHook({t->level, t->bucketCount, t->nodeCount, t->capacity, state.rehashCount, time,
                                state.rehashTime});
}

// Frees one node of count 0 from its table (already unlinked). A node that died through a
// release has given its children back; one that was never referenced still holds them,
// and they are added to `orphans` to be released once the walk is over.
void disposeNode(cdd_manager_t* m, cdd_table_t* t, cdd_node_t* n, std::vector<cdd_handle_t>& orphans)
{
    if (n->levelWord & DEAD_BIT) {
        t->dead -= 1;
        m->dead -= 1;
    } else {
        // A node that was created but not referenced was still counted as live, so it leaves that
        // count and not the dead one.
        m->live -= 1;
        if (isBoolLevel(levelOf(n))) {
            orphans.push_back(childrenOf(n)[0]);
            orphans.push_back(childrenOf(n)[1]);
        } else {
            const std::int32_t count = edgeCountOf(n);
            for (std::int32_t k = 0; k < count; ++k)
                orphans.push_back(edgesOf(n)[k].child);
        }
    }
    t->nodeCount -= 1;
    n->levelWord &= ~DEAD_BIT;
    // The node's memory may be handed out again from here on, so no cache entry may still name it;
    // that is why the caches are cleaned before a collection.
    n->link = reinterpret_cast<std::uint64_t>(m->freeList);
    m->freeList = n;
    m->freeCount += 1;
}

// Set when a collection killed nodes after the caches were cleaned: the caches must be
// cleaned again before the next collection frees them.
bool cachesStale = false;

// Frees the nodes of count 0 in one manager. Callers clean the caches first, since an entry naming
// a freed node would later refer to whatever is built in its place.
void collect(cdd_manager_t* m)
{
    const std::int64_t t0 = processorMicros();
    if (state.preGcHook != nullptr)
        state.preGcHook();
    if (cachesStale)
        dd_cleanCaches();
    std::vector<cdd_handle_t> orphans;
    for (cdd_table_t* t : m->tables) {
        // Tables without dead nodes are skipped, so nodes there that were created but not yet
        // referenced survive this collection. In a table that is walked, they are freed along with
        // the dead ones.
        if (t == nullptr || t->dead == 0)
            continue;
        for (std::int32_t b = 0; b < t->bucketCount; ++b) {
            // Walks by the address of the link, so unlinking needs no previous node: after a
            // removal the same link already holds the successor and only a kept node advances the
            // walk.
            cdd_node_t** link = &t->buckets[b];
            while (*link != m->sentinel) {
                cdd_node_t* n = *link;
                if (countOf(n) == 0) {
                    *link = reinterpret_cast<cdd_node_t*>(n->link);
                    disposeNode(m, t, n, orphans);
                } else {
                    link = reinterpret_cast<cdd_node_t**>(&n->link);
                }
            }
        }
    }
    // Releasing the orphans can kill nodes that had a count, and so a place in the caches, when
    // those were cleaned. Done after the walk, it leaves them in their tables until a later
    // collection, which cleans the caches again when cachesStale is set.
    for (cdd_handle_t child : orphans)
        dd_release(child);
    cachesStale = !orphans.empty();
    const std::int64_t time = processorMicros() - t0;
    m->gcCount += 1;
    m->gcTime += time;
    state.gcTime += static_cast<std::uint32_t>(time);
    state.gcCount += 1;
    if (state.gcReportHook != nullptr)
        state.gcReportHook({m->total, m->freeCount, time, state.gcTime, state.gcCount});
}

// A free node of m. An empty free list is refilled by a collection when more than a fifth
// of the nodes are dead, and by a new page when that is not so or frees nothing.
cdd_node_t* allocNode(cdd_manager_t* m)
{
    if (m->freeList == nullptr) {
        // With one boolean page of 2047 nodes, 2047 * 20 = 40940, so 410 dead nodes trigger a
        // collection and 409 do not. The products are 64-bit to avoid overflow.
        if (std::int64_t{m->total} * 20 < std::int64_t{m->dead} * 100) {
            dd_cleanCaches();
            collect(m);
        }
        if (m->freeList == nullptr)
            addPage(m);
    }
    cdd_node_t* n = m->freeList;
    m->freeList = reinterpret_cast<cdd_node_t*>(n->link);
    m->freeCount -= 1;
    m->live += 1;
    return n;
}

// The node of `level` in m whose key `key` describes, found or made. key.compare(node) is
// negative, zero or positive as the key is below, equal to or above the node's key;
// key.refChildren() gives the new node's children their references and key.fill(node)
// writes the children.
template <class Key>
cdd_node_t* uniqueNode(cdd_manager_t* m, std::uint32_t level, std::uint32_t hash, const Key& key)
{
    cdd_table_t* t = tableOf(m, level);
    auto walk = [&]() {
        // Chains run in descending key order, so the walk stops at the first node whose key is not
        // above the wanted one: either the match or the place to insert. The all-zero sentinel
        // ends every walk, since a real key starts with a non-zero child handle.
        cdd_node_t** link = &t->buckets[hash >> t->shift];
        while (key.compare(*link) < 0)
            link = reinterpret_cast<cdd_node_t**>(&(*link)->link);
        return link;
    };
    cdd_node_t** link = walk();
    if (*link != m->sentinel && key.compare(*link) == 0) {
        // A dead node has given back its children's references, so it must take them again before
        // use. A node of count 0 without the dead bit still holds them and is returned as it is.
        if (countOf(*link) == 0 && ((*link)->levelWord & DEAD_BIT))
            dd_reclaim(*link);
        return *link;
    }
    // The children may have no other reference, so they need theirs before allocNode, whose
    // collection would otherwise free them under the new node.
    key.refChildren();
    const std::int32_t collections = state.gcCount;
    cdd_node_t* n = allocNode(m);
    // A collection may have freed the node that contains `link`, or changed what follows it, so
    // the insertion place is searched again.
    if (collections != state.gcCount)
        link = walk();
    n->link = reinterpret_cast<std::uint64_t>(*link);
    *link = n;
    n->levelWord = (n->levelWord & MARK_BIT) | level;  // count 0, alive
    key.fill(n);
    // The children are already written at this point, which rehash depends on: it hashes each node
    // in the table from its stored contents, including this one.
    t->nodeCount += 1;
    if (t->nodeCount > t->capacity)
        rehash(m, t);
    return n;
}

// Key of a boolean node, ordered by the low child and then the high one. The order follows node
// addresses, has no meaning for the diagram and only has to stay the same while the nodes exist.
struct bool_key_t
{
    cdd_handle_t low;
    cdd_handle_t high;

    int compare(const cdd_node_t* n) const
    {
        const auto* c = reinterpret_cast<const cdd_handle_t*>(n + 1);
        if (low != c[0])
            return low < c[0] ? -1 : 1;
        if (high != c[1])
            return high < c[1] ? -1 : 1;
        return 0;
    }
    void refChildren() const
    {
        ref(low);
        ref(high);
    }
    void fill(cdd_node_t* n) const
    {
        childrenOf(n)[0] = low;
        childrenOf(n)[1] = high;
    }
};

// Key of a clock-difference node. Its edge count is not compared, because a manager holds nodes of
// a single count. It borrows the caller's edges, which must stay in place until fill has copied
// them.
struct edge_key_t
{
    const cdd_edge_t* edges;
    std::int32_t count;

    int compare(const cdd_node_t* n) const
    {
        return std::memcmp(edges, n + 1, sizeof(cdd_edge_t) * count);
    }
    void refChildren() const
    {
        // One reference is taken per edge, so a child reached by two edges is counted twice.
        // dd_release and dd_reclaim also go edge by edge, which keeps the counts balanced.
        for (std::int32_t k = 0; k < count; ++k)
            ref(edges[k].child);
    }
    void fill(cdd_node_t* n) const { std::memcpy(edgesOf(n), edges, sizeof(cdd_edge_t) * count); }
};

// Must run before the new levels are appended, as it computes the new size from the current level
// count. The added slots are null and tableOf fills them on demand.
void growLevelTables(std::size_t added)
{
    const std::size_t size = state.levels.size() + added;
    state.boolManager->tables.resize(size, nullptr);
    for (cdd_manager_t* m : state.managers)
        if (m != nullptr)
            m->tables.resize(size, nullptr);
}

// Drops entries whose operands or result have count 0, the nodes a collection may free. An entry
// with a equal to 0 is empty, and b is 0 where there is no second operand to test.
void cleanCache(cdd_opcache_t* cache)
{
    for (std::uint32_t k = 0; k < state.cacheSize; ++k) {
        cdd_opcache_t& e = cache[k];
        if (e.a == 0)
            continue;
        if (countOf(node(e.a)) == 0 || countOf(node(e.result)) == 0 || (e.b != 0 && countOf(node(e.b)) == 0)) {
            e.a = 0;
            e.b = 0;
        }
    }
}

void freeCaches()
{
    std::free(state.applyCache);
    std::free(state.replaceCache);
    state.applyCache = state.replaceCache = nullptr;
}

bool initCaches(std::uint32_t size)
{
    state.cacheSize = size;
    // Zeroed memory makes every entry empty, since an operand a of 0 marks an unused one.
    state.applyCache = static_cast<cdd_opcache_t*>(std::calloc(size, sizeof(cdd_opcache_t)));
    state.replaceCache = static_cast<cdd_opcache_t*>(std::calloc(size, sizeof(cdd_opcache_t)));
    if (state.applyCache && state.replaceCache)
        return true;
    freeCaches();
    return false;
}

// Serves both dd_done and a dd_init that failed halfway, so each step copes with parts that were
// not created. Swapping with an empty vector gives the memory back, which clear alone need not do.
void releaseEverything()
{
    freeCaches();
    destroyManager(state.boolManager);
    state.boolManager = nullptr;
    for (cdd_manager_t* m : state.managers)
        destroyManager(m);
    state.managers.clear();
    state.scratch.clear();
    std::vector<cdd_node_t*>().swap(state.work);
    std::vector<cdd_level_t>().swap(state.levels);
    std::vector<std::int32_t>().swap(state.pairMap);
    for (cdd_node_t* t : state.terminals)
        ::operator delete(t, std::align_val_t{16});
    std::vector<cdd_node_t*>().swap(state.terminals);
}

}  // namespace

// Gives back the reference each scratch entry holds on its child. The plain decrement may leave a
// child at count 0, but does not kill it, so it can still be used until the next node creation.
void scratch_t::releaseFrom(std::size_t start)
{
    for (std::size_t k = start; k < entries.size(); ++k)
        deref(entries[k].child);
    entries.resize(start);
}

// Builds a node from the entries at `start` and above, then drops them. The node is made first:
// while the entries hold their references, a collection during creation cannot free the children.
// The result carries no reference of its own.
cdd_handle_t buildFromScratch(std::uint32_t level, std::size_t start, cdd_handle_t s)
{
    const auto count = static_cast<std::int32_t>(state.scratch.top() - start);
    cdd_handle_t result = dd_makeNode(static_cast<std::int32_t>(level), state.scratch.at(start), count);
    // A failed result stays plain 0 and does not pick up the negation in s.
    if (result != 0)
        result ^= s;
    state.scratch.releaseFrom(start);
    return result;
}

}  // namespace cdd_detail

using namespace cdd_detail;

// --- Errors and lifecycle ----------------------------------------------------------------

std::int32_t dd_error(std::int32_t code)
{
    std::fprintf(stderr, "CDD Error: %d\n", code);
    return code;
}

std::int32_t dd_init(std::int32_t maxEdges, std::int32_t cacheSize, std::int32_t stackEntries)
{
    if (state.running)
        return dd_error(-5);
    // A node of n edges takes 16 (n + 1) bytes and must fit a page after its header.
    if (maxEdges > MAX_EDGES_PER_PAGE)
        return dd_error(-22);
    FALSE = reinterpret_cast<cdd_handle_t>(&terminalNode);
    // The terminal node is 16-byte aligned, so bit 0 of its address is clear and adding 1 sets
    // just the negation flag.
    TRUE = FALSE + 1;
    state.preGcHook = nullptr;
    state.gcReportHook = dd_printGcReport;
    state.rehashReportHook = dd_printRehashReport;
    state.maxEdges = std::max(maxEdges, 2);
    state.maxEdgesUsed = 0;
    state.pageCount = 0;
    state.gcCount = 0;
    state.gcTime = 0;
    state.clockCount = 0;
    state.boolLevelCount = 0;
    state.generation = 0;
    // A cache needs at least one entry to be indexed.
    if (!initCaches(static_cast<std::uint32_t>(std::max(cacheSize, 1))))
        return dd_error(-1);
    try {
        state.scratch.reserve(static_cast<std::size_t>(std::max(stackEntries, 1)));
        // The index is the edge count, hence maxEdges + 1 slots. Slots 0 and 1 remain null,
        // because a single edge gives its child instead of a node; the others are filled by
        // dd_makeNode when first needed.
        state.managers.assign(static_cast<std::size_t>(state.maxEdges) + 1, nullptr);
        state.boolManager = createManager(32, dd_hashBoolNode);
    } catch (const std::bad_alloc&) {
        // Undoes whatever was set up before memory ran out. The package stays marked as not
        // running, so dd_init may be called again.
        releaseEverything();
        return dd_error(-1);
    }
    state.running = true;
    return 0;
}

void dd_emptyHookSetter() {}

void dd_initQuiet()
{
    if (state.running)
        return;
    if (dd_init(64, 10000, 10000) != 0)
        return;
    // dd_init installs the printing reports, so the hooks can only be silenced after it has
    // succeeded.
    dd_setPreGcHook(nullptr);
    dd_setGcReportHook(nullptr);
    dd_emptyHookSetter();
    dd_setRehashReportHook(nullptr);
}

void dd_done()
{
    if (!state.running)
        return;
    releaseEverything();
    state.running = false;
}

std::int32_t dd_isRunning() { return state.running ? 1 : 0; }

void dd_setPreGcHook(void (*hook)()) { state.preGcHook = hook; }
void dd_setGcReportHook(void (*hook)(cdd_gcstat_t)) { state.gcReportHook = hook; }
void dd_setRehashReportHook(void (*hook)(cdd_rehashstat_t)) { state.rehashReportHook = hook; }

void dd_printGcReport(cdd_gcstat_t s)
{
    std::fprintf(stderr, "Garbage collection #%d: %d nodes / %d free", s.number, s.nodes, s.free);
    std::fprintf(stderr, " / %.1fs / %.1fs total\n", s.time / 1e6, s.total / 1e6);
}

void dd_printRehashReport(cdd_rehashstat_t s)
{
    std::fprintf(stderr, "Rehash #%d: level %d / %d buckets / %d keys / %d max / %.1fs / %.1fs total\n", s.number,
                 s.level, s.buckets, s.keys, s.max, s.time / 1e6, s.total / 1e6);
}

// --- Levels, clocks and terminals --------------------------------------------------------

std::int32_t dd_addBoolLevels(std::int32_t n)
{
    const auto first = static_cast<std::int32_t>(state.levels.size());
    if (!state.running || n <= 0)
        return first;
    try {
        growLevelTables(static_cast<std::size_t>(n));
        for (std::int32_t k = 0; k < n; ++k)
            state.levels.push_back({CDD_BOOL_LEVEL, 0, 0, 0});
    } catch (const std::bad_alloc&) {
        return dd_error(-1);
    }
    state.boolLevelCount += n;
    return first;
}

void dd_addClocks(std::int32_t n)
{
    if (!state.running || n <= 0)
        return;
    const std::int32_t c0 = state.clockCount;
    const std::int32_t c1 = c0 + n;
    const std::size_t pairs = static_cast<std::size_t>(c1) * (c1 - 1) / 2;
    // Only pairs with a new clock need levels. Going from 2 clocks to 3 raises the pairs from 1 to
    // 3, adding (2, 0) as pair 1 and (2, 1) as pair 2; the very first clock adds none.
    growLevelTables(pairs - static_cast<std::size_t>(c0) * (c0 - 1) / 2);
    state.pairMap.resize(pairs, -1);
    for (std::int32_t c = c0; c < c1; ++c) {
        for (std::int32_t j = 0; j < c; ++j) {
            const std::int32_t pair = c * (c - 1) / 2 + j;
            // Pair numbers and level numbers drift apart once boolean levels come in between, so
            // this map is what leads from a pair to its level.
            state.pairMap[pair] = static_cast<std::int32_t>(state.levels.size());
            state.levels.push_back({CDD_CLOCK_LEVEL, c, j, pair});
        }
    }
    state.clockCount = c1;
}

void dd_addTerminals(std::int32_t n)
{
    if (!state.running)
        return;
    for (std::int32_t k = 0; k < n; ++k) {
        // Each terminal has its own allocation, so its handle stays valid when the vector grows.
        // The alignment keeps bit 0 free for the negation flag, and the sticky count makes
        // dd_release pass over it.
        auto* t = static_cast<cdd_node_t*>(::operator new(sizeof(cdd_node_t), std::align_val_t{16}));
        *t = {0, TERMINAL_WORD, static_cast<std::int32_t>(state.terminals.size())};
        state.terminals.push_back(t);
    }
}

std::int32_t dd_clockCount() { return state.clockCount; }
std::int32_t dd_boolLevelCount() { return state.boolLevelCount; }
std::int32_t dd_terminalCount() { return static_cast<std::int32_t>(state.terminals.size()); }
std::int32_t dd_levelCount() { return static_cast<std::int32_t>(state.levels.size()); }
cdd_level_t dd_levelInfo(std::int32_t level) { return state.levels.at(static_cast<std::size_t>(level)); }

cdd_handle_t dd_extraTerminal(std::int32_t k)
{
    return reinterpret_cast<cdd_handle_t>(state.terminals.at(static_cast<std::size_t>(k)));
}

std::int32_t dd_pairLevel(std::int32_t i, std::int32_t j)
{
    // The pair (3, 1) has index 3 * 2 / 2 + 1 = 4. The order i > j matters: (1, 3) would compute
    // index 3, which belongs to (3, 0), and the range check would not notice.
    return state.pairMap.at(static_cast<std::size_t>(i) * (i - 1) / 2 + j);
}

// --- Nodes -------------------------------------------------------------------------------

cdd_handle_t dd_makeBoolNode(std::int32_t level, cdd_handle_t low, cdd_handle_t high)
{
    if (dd_isNull(low) || dd_isNull(high))
        return 0;
    if (low == high)
        return low;
    // Only nodes with a plain low child are stored, so a function and its complement share one
    // node. Children TRUE and FALSE become the node (FALSE, TRUE) with the negation put back on
    // the returned handle.
    const cdd_handle_t negation = low & 1;
    low ^= negation;
    high ^= negation;
    const bool_key_t key{low, high};
    cdd_node_t* n = uniqueNode(state.boolManager, static_cast<std::uint32_t>(level), hashBoolKey(low, high), key);
    return reinterpret_cast<cdd_handle_t>(n) ^ negation;
}

cdd_handle_t dd_makeNode(std::int32_t level, const cdd_edge_t* edges, std::int32_t n)
{
    if (n > state.maxEdges) {
        dd_error(-21);
        return 0;
    }
    // Tested before the null check, so a null single child is simply passed on as the null result.
    if (n == 1)
        return edges[0].child;
    for (std::int32_t k = 0; k < n; ++k)
        if (dd_isNull(edges[k].child))
            return 0;
    cdd_manager_t*& m = state.managers[static_cast<std::size_t>(n)];
    if (m == nullptr) {
        // Nodes with the same edge count share a manager: 3 edges take 16 * 4 = 64 bytes, the node
        // itself and three 16-byte edges. maxEdgesUsed limits how far dd_collectAll has to look.
        m = createManager(static_cast<std::uint32_t>(16 * (n + 1)), dd_hashEdgeNode);
        state.maxEdgesUsed = std::max(state.maxEdgesUsed, n);
    }
    const edge_key_t key{edges, n};
    return reinterpret_cast<cdd_handle_t>(uniqueNode(m, static_cast<std::uint32_t>(level), hashEdgeKey(edges, n), key));
}

namespace {

// Pushes each child node of n on the work stack after applying `visit` to it.
template <class Visit>
void forEachChild(cdd_node_t* n, Visit visit)
{
    if (isBoolLevel(levelOf(n))) {
        visit(node(childrenOf(n)[0]));
        visit(node(childrenOf(n)[1]));
    } else {
        const std::int32_t count = edgeCountOf(n);
        for (std::int32_t k = 0; k < count; ++k)
            visit(node(edgesOf(n)[k].child));
    }
}

cdd_table_t* tableOfNode(const cdd_node_t* n) { return managerOf(n)->tables[levelOf(n)]; }

}  // namespace

void dd_release(cdd_handle_t h)
{
    if (dd_isNull(h) || !state.running)
        return;
    std::vector<cdd_node_t*>& work = state.work;
    // The work stack is shared through the package state; this call handles only what lies above
    // `base` and leaves earlier entries alone.
    const std::size_t base = work.size();
    work.push_back(node(h));
    while (work.size() > base) {
        cdd_node_t* n = work.back();
        work.pop_back();
        const std::uint32_t count = countOf(n);
        // A count that has reached 1023 is no longer exact, so it is not lowered and the node does
        // not die in this run. Terminals end the descent here.
        if (count == COUNT_STICKY)
            continue;
        if (count == 0) {
            dd_error(-4);
            work.resize(base);
            return;
        }
        n->levelWord -= 1u << COUNT_SHIFT;
        if (count == 1) {
            // The dead node stays in its table with its child handles intact. A later lookup can
            // therefore revive it, and only a collection frees it.
            n->levelWord |= DEAD_BIT;
            cdd_manager_t* m = managerOf(n);
            m->live -= 1;
            m->dead += 1;
            tableOfNode(n)->dead += 1;
            forEachChild(n, [&](cdd_node_t* child) { work.push_back(child); });
        }
    }
}

void dd_reclaim(cdd_node_t* n)
{
    if (!(n->levelWord & DEAD_BIT))
        return;
    std::vector<cdd_node_t*>& work = state.work;
    const std::size_t base = work.size();
    // A node is counted alive when it is pushed, so a child met twice is revived once.
    auto revive = [&](cdd_node_t* v) {
        // Clearing the bit before the children are visited is what stops a shared child from being
        // revived again through another edge.
        v->levelWord &= ~DEAD_BIT;
        cdd_manager_t* m = managerOf(v);
        m->live += 1;
        m->dead -= 1;
        tableOfNode(v)->dead -= 1;
        work.push_back(v);
    };
    revive(n);
    while (work.size() > base) {
        cdd_node_t* v = work.back();
        work.pop_back();
        forEachChild(v, [&](cdd_node_t* child) {
            // A dead child must first regain its own children's references, then gets the one for
            // this edge: from dead with count 0 it ends alive with count 1. A child that is still
            // alive only needs the increment.
            if (child->levelWord & DEAD_BIT)
                revive(child);
            bump(child);
        });
    }
}

void dd_ref(cdd_handle_t h)
{
    if (!dd_isNull(h))
        ref(h);
}

void dd_deref(cdd_handle_t h)
{
    if (!dd_isNull(h))
        deref(h);
}

std::int32_t dd_refCount(cdd_handle_t h) { return static_cast<std::int32_t>(countOf(node(h))); }

cdd_node_t* dd_node(cdd_handle_t h) { return node(h); }
std::int32_t dd_level(cdd_handle_t h) { return static_cast<std::int32_t>(levelOf(h)); }
bool dd_isNegated(cdd_handle_t h) { return (h & 1) != 0; }
bool dd_isTerminal(cdd_handle_t h) { return isTerminal(h); }
bool dd_isExtraTerminal(cdd_handle_t h) { return isTerminal(h) && node(h) != &terminalNode; }
// Extra terminals count as true without the negation flag and as false with it, so neither test
// singles out the plain TRUE or FALSE node.
bool dd_isTrueTerminal(cdd_handle_t h) { return h == TRUE || (dd_isExtraTerminal(h) && (h & 1) == 0); }
bool dd_isFalseTerminal(cdd_handle_t h) { return h == FALSE || (dd_isExtraTerminal(h) && (h & 1) != 0); }
std::int32_t dd_terminalValue(cdd_handle_t h) { return node(h)->value; }
cdd_handle_t dd_low(const cdd_node_t* n) { return reinterpret_cast<const cdd_handle_t*>(n + 1)[0]; }
cdd_handle_t dd_high(const cdd_node_t* n) { return reinterpret_cast<const cdd_handle_t*>(n + 1)[1]; }
const cdd_edge_t* dd_edges(const cdd_node_t* n) { return reinterpret_cast<const cdd_edge_t*>(n + 1); }
std::int32_t dd_nodeEdgeCount(const cdd_node_t* n) { return edgeCountOf(n); }

// --- Memory ------------------------------------------------------------------------------

void dd_cleanCaches()
{
    // Once the cleaning below is done, the remaining entries name only nodes with a count above 0,
    // which a collection does not free.
    cachesStale = false;
    cleanCache(state.applyCache);
    cleanCache(state.replaceCache);
}

void dd_clearCaches()
{
    std::memset(state.applyCache, 0, sizeof(cdd_opcache_t) * state.cacheSize);
    std::memset(state.replaceCache, 0, sizeof(cdd_opcache_t) * state.cacheSize);
}

void dd_collectAll()
{
    if (!state.running)
        return;
    const std::int64_t t0 = processorMicros();
    dd_cleanCaches();
    state.gcTime += static_cast<std::uint32_t>(processorMicros() - t0);
    auto collectIfWorth = [](cdd_manager_t* m) {
        // Managers with more than a twentieth of their nodes free are passed over, as they can
        // still allocate. Of 2047 nodes, 103 free ones are enough to skip; otherwise at least 410
        // must be dead.
        if (m == nullptr || std::int64_t{m->total} * 5 < std::int64_t{m->freeCount} * 100)
            return;
        if (std::int64_t{m->total} * 20 < std::int64_t{m->dead} * 100)
            collect(m);
    };
    // Collecting one manager may kill nodes of another through orphaned children. The cachesStale
    // flag then makes the next collect clean the caches again before it frees anything.
    collectIfWorth(state.boolManager);
    for (std::int32_t n = 2; n <= state.maxEdgesUsed; ++n)
        collectIfWorth(state.managers[static_cast<std::size_t>(n)]);
}

// --- Handle class ------------------------------------------------------------------------

cdd_t cdd_t::fromNode(cdd_handle_t h) noexcept
{
    cdd_t result;
    // A negated null, the word 1, is stored as 0, so isNull and operator== deal with a single form
    // of null.
    result.word = dd_isNull(h) ? 0 : h;
    dd_ref(result.word);
    return result;
}

// Overwrites the word without releasing it, so the caller must have given back the old reference
// already.
void cdd_t::copyFrom(const cdd_t& other) noexcept
{
    word = other.word;
    dd_ref(word);
}

cdd_t& cdd_t::operator=(const cdd_t& other) noexcept
{
    // Equal words already hold the right reference. The test also covers self-assignment, where
    // releasing first could kill the very node to be kept.
    if (word != other.word) {
        dd_release(word);
        copyFrom(other);
    }
    return *this;
}

cdd_t& cdd_t::operator=(cdd_t&& other) noexcept
{
    // Two different objects may hold the same word. One reference is then released and the other
    // taken over, so the count drops by one, matching the single owner that remains.
    if (this != &other) {
        dd_release(word);
        word = other.word;
        other.word = 0;
    }
    return *this;
}

cdd_t cdd_t::assignNode(cdd_handle_t h) noexcept
{
    if (dd_isNull(h))
        h = 0;
    if (word != h) {
        dd_release(word);
        word = h;
        dd_ref(h);
    }
    return *this;
}
