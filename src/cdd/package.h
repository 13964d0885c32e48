#ifndef VASKEL_CDD_PACKAGE_H
#define VASKEL_CDD_PACKAGE_H

// Internal state of the diagram package, shared by its source files. Not for callers
// outside src/cdd (they use cdd.h).

#include "cdd/cdd.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cdd_detail {

inline constexpr std::uint32_t LEVEL_MASK = 0xfffffu;
inline constexpr std::uint32_t TERMINAL_LEVEL = 0xfffffu;
inline constexpr std::uint32_t COUNT_SHIFT = 20;
inline constexpr std::uint32_t COUNT_MASK = 0x3ffu << COUNT_SHIFT;
inline constexpr std::uint32_t COUNT_STICKY = 1023;
inline constexpr std::uint32_t MARK_BIT = 1u << 30;
// Set while a node is dead (its count fell to 0 through a release), so that a lookup only
// revives nodes whose children were actually given back.
inline constexpr std::uint32_t DEAD_BIT = 1u << 31;
inline constexpr std::uint32_t TERMINAL_WORD = 0x3fffffffu;

inline constexpr std::size_t PAGE_SIZE = 65536;
inline constexpr std::size_t PAGE_HEADER = 16;

using hash_fn = std::uint32_t (*)(const cdd_node_t*);

// Unique table of one level in one manager: chains sorted by descending key, all ending
// at the manager's sentinel.
struct cdd_table_t
{
    std::int32_t level;
    std::uint32_t dead;
    std::int32_t nodeCount;
    std::int32_t capacity;
    std::uint32_t shift;
    std::int32_t bucketCount;
    cdd_node_t** buckets;
};

// Allocator and unique tables of all nodes of one size.
struct cdd_manager_t
{
    std::uint32_t size;
    std::int32_t freeCount;
    std::int32_t pageCount;
    std::int32_t total;
    std::int32_t dead;
    std::int32_t live;
    std::int32_t gcCount;
    std::int64_t gcTime;
    cdd_node_t* freeList;
    void* pages;
    cdd_node_t* sentinel;
    hash_fn hash;
    std::vector<cdd_table_t*> tables;  // per level, null until the level's first node
};

// Cache entries. An operation entry with first operand 0 is empty. Apply and renaming
// have a cache each; quantification depends on the path above a node and has none.
struct cdd_opcache_t
{
    cdd_handle_t result;
    cdd_handle_t a;
    cdd_handle_t b;
    std::int32_t tag;
    std::int32_t unused;
};

// Edge lists under construction. It grows on demand, so callers keep indexes (top()),
// never pointers, across anything that may push.
class scratch_t
{
public:
    std::size_t top() const { return entries.size(); }
    void push(cdd_handle_t child, dbm::raw_t bound) { entries.push_back({child, bound, 0}); }
    cdd_edge_t* at(std::size_t index) { return entries.data() + index; }
    // Drops the entries from `start` on, giving back the references their children hold.
    void releaseFrom(std::size_t start);
    void truncate(std::size_t start) { entries.resize(start); }
    void reserve(std::size_t n) { entries.reserve(n); }
    void clear() { std::vector<cdd_edge_t>().swap(entries); }

private:
    std::vector<cdd_edge_t> entries;
};

struct state_t
{
    bool running = false;
    std::int32_t maxEdges = 0;
    std::uint32_t cacheSize = 0;
    std::vector<cdd_level_t> levels;
    std::int32_t clockCount = 0;
    std::int32_t boolLevelCount = 0;
    std::vector<std::int32_t> pairMap;
    std::vector<cdd_node_t*> terminals;
    cdd_manager_t* boolManager = nullptr;
    std::vector<cdd_manager_t*> managers;  // indexed by edge count
    std::int32_t maxEdgesUsed = 0;

    std::int32_t gcCount = 0;
    std::uint32_t gcTime = 0;
    std::int32_t rehashCount = 0;
    std::int64_t rehashTime = 0;
    std::int32_t pageCount = 0;

    void (*preGcHook)() = nullptr;
    void (*gcReportHook)(cdd_gcstat_t) = nullptr;
    void (*rehashReportHook)(cdd_rehashstat_t) = nullptr;

    std::int32_t op = 0;
    std::int32_t generation = 0;

    scratch_t scratch;
    std::vector<cdd_node_t*> work;  // the stack of release and reclaim

    cdd_opcache_t* applyCache = nullptr;
    cdd_opcache_t* replaceCache = nullptr;
};

extern state_t state;

inline cdd_node_t* node(cdd_handle_t h) { return reinterpret_cast<cdd_node_t*>(h & ~std::uint64_t{1}); }
inline std::uint32_t levelOf(const cdd_node_t* n) { return n->levelWord & LEVEL_MASK; }
inline std::uint32_t levelOf(cdd_handle_t h) { return levelOf(node(h)); }
inline std::uint32_t countOf(const cdd_node_t* n) { return (n->levelWord & COUNT_MASK) >> COUNT_SHIFT; }
inline bool isTerminal(cdd_handle_t h) { return levelOf(h) == TERMINAL_LEVEL; }
inline cdd_handle_t neg(cdd_handle_t h) { return h ^ 1; }

// The raw increment: count + 1 unless sticky.
inline void bump(cdd_node_t* n)
{
    if (countOf(n) != COUNT_STICKY)
        n->levelWord += 1u << COUNT_SHIFT;
}
// Takes a reference. A dead node is revived first: its children were given back when it
// died and must be counted again before anything holds it.
inline void ref(cdd_node_t* n)
{
    if (n->levelWord & DEAD_BIT)
        dd_reclaim(n);
    bump(n);
}
inline void deref(cdd_node_t* n)
{
    const std::uint32_t c = countOf(n);
    if (c != COUNT_STICKY && c != 0)
        n->levelWord -= 1u << COUNT_SHIFT;
}
inline void ref(cdd_handle_t h) { ref(node(h)); }
inline void deref(cdd_handle_t h) { deref(node(h)); }

inline cdd_edge_t* edgesOf(cdd_node_t* n) { return reinterpret_cast<cdd_edge_t*>(n + 1); }
inline cdd_handle_t* childrenOf(cdd_node_t* n) { return reinterpret_cast<cdd_handle_t*>(n + 1); }
inline cdd_manager_t* managerOf(const cdd_node_t* n)
{
    const auto page = reinterpret_cast<std::uintptr_t>(n) & ~std::uintptr_t{PAGE_SIZE - 1};
    return reinterpret_cast<cdd_manager_t* const*>(page)[1];
}
inline std::int32_t edgeCountOf(const cdd_node_t* n)
{
    return static_cast<std::int32_t>(managerOf(n)->size / 16 - 1);
}
inline bool isBoolLevel(std::uint32_t level) { return state.levels[level].kind == CDD_BOOL_LEVEL; }

// Index of the pair (a, b) under operation op in the apply cache.
inline std::uint64_t applyCacheIndex(cdd_handle_t a, cdd_handle_t b, std::int32_t op)
{
    const auto wideOp = static_cast<std::uint64_t>(static_cast<std::int64_t>(op));
    return (((wideOp + a) * 0xc00005u + b) * 4256249u) % state.cacheSize;
}

// Gives up the owner's reference without freeing the node: the handle comes back alive
// and unreferenced, as operation results are (null stays null).
inline cdd_handle_t handOver(cdd_t&& owner)
{
    const cdd_handle_t h = owner.handle();
    if (h == 0)
        return 0;
    ref(h);
    owner = cdd_t();
    deref(h);
    return h;
}

// Revives n when it is dead (a cache hit or a table lookup found it).
inline void reviveIfDead(cdd_handle_t h)
{
    cdd_node_t* n = node(h);
    if (n->levelWord & DEAD_BIT)
        dd_reclaim(n);
}

// The bound that starts the interval after one ending with b.
inline dbm::raw_t negateBound(dbm::raw_t b)
{
    if (b == CDD_INFINITY)
        return CDD_MINUS_INFINITY;
    if (b == CDD_MINUS_INFINITY)
        return CDD_INFINITY;
    return 1 - b;
}

// A cursor over the edge list of an operand at a clock-difference level: its node's edges
// when the operand sits at that level, else one edge covering the whole line.
class edge_cursor_t
{
public:
    edge_cursor_t(const edge_cursor_t&) = delete;
    edge_cursor_t& operator=(const edge_cursor_t&) = delete;
    edge_cursor_t(cdd_handle_t h, std::uint32_t level)
    {
        if (levelOf(h) == level) {
            cdd_node_t* n = node(h);
            edges = edgesOf(n);
            count = edgeCountOf(n);
            negation = h & 1;
        } else {
            single = {h, CDD_INFINITY, 0};
            edges = &single;
            count = 1;
        }
    }
    cdd_handle_t child() const { return edges[index].child ^ negation; }
    dbm::raw_t bound() const { return edges[index].bound; }
    bool last() const { return index + 1 == count; }
    void advance() { ++index; }

private:
    cdd_edge_t single{};
    const cdd_edge_t* edges = nullptr;
    std::int32_t count = 0;
    std::int32_t index = 0;
    cdd_handle_t negation = 0;
};

// Builds the node of the scratch entries from `start` on (xor s), gives back the
// references their children hold and restores the top. Null after error -21.
cdd_handle_t buildFromScratch(std::uint32_t level, std::size_t start, cdd_handle_t s);

// Assembles the edges of one clock-difference node on the scratch area from the results of
// its intervals in bound order, joining neighbours with equal results; the first result's
// negation goes to the node's handle. It holds a reference of each result it keeps until
// build() or abandon() gives them back; exactly one of the two must be called.
class edge_builder_t
{
public:
    // `first` (not null) is the result of the first interval.
    explicit edge_builder_t(cdd_handle_t first) : start(state.scratch.top()), prev(first), negation(first & 1)
    {
        ref(first);
    }
    edge_builder_t(const edge_builder_t&) = delete;
    edge_builder_t& operator=(const edge_builder_t&) = delete;

    // The result of the interval above `lower`. False for a null result: everything held
    // has been given back and the caller returns null.
    bool add(dbm::raw_t lower, cdd_handle_t result)
    {
        if (result == 0) {
            abandon();
            return false;
        }
        if (result != prev) {
            state.scratch.push(prev ^ negation, lower);
            ref(result);
            prev = result;
        }
        return true;
    }
    // The node of the results added (null after error -21).
    cdd_handle_t build(std::uint32_t level)
    {
        state.scratch.push(prev ^ negation, CDD_INFINITY);
        return buildFromScratch(level, start, negation);
    }
    // Gives back what is held without building anything.
    void abandon()
    {
        state.scratch.push(prev, CDD_INFINITY);
        state.scratch.releaseFrom(start);
    }

private:
    std::size_t start;
    cdd_handle_t prev;
    cdd_handle_t negation;
};

}  // namespace cdd_detail

#endif
