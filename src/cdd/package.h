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
// The widest clock-difference node one page holds: 16 (n + 1) <= PAGE_SIZE - PAGE_HEADER.
inline constexpr std::int32_t MAX_EDGES_PER_PAGE = static_cast<std::int32_t>((PAGE_SIZE - PAGE_HEADER) / 16 - 1);
static_assert(MAX_EDGES_PER_PAGE == 4094);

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

    // Call depth of the operations that recurse once per level, and whether the present
    // outermost call has reported error -23.
    std::int32_t depth = 0;
    bool depthReported = false;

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

// Counts one level of an operation that recurses once per diagram level (reduced apply,
// merging, quantification, renaming, the zone inclusion test), for the scope of a call.
// Apply and reduction, which the game engine runs on deep diagrams, use explicit stacks
// instead.
class depth_guard_t
{
public:
    depth_guard_t() { ++state.depth; }
    ~depth_guard_t()
    {
        if (--state.depth == 0)
            state.depthReported = false;
    }
    depth_guard_t(const depth_guard_t&) = delete;
    depth_guard_t& operator=(const depth_guard_t&) = delete;

    // True when this level lies beyond CDD_MAX_DEPTH: the caller gives the null handle.
    // Error -23 is reported once per outermost call.
    bool tooDeep() const
    {
        if (state.depth <= CDD_MAX_DEPTH)
            return false;
        if (!state.depthReported)
            dd_error(-23);
        state.depthReported = true;
        return true;
    }
};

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
// when the operand sits at that level, else one edge covering the whole line. A plain
// value (it may be copied and moved with the frame that holds it).
class edge_cursor_t
{
public:
    edge_cursor_t(cdd_handle_t h, std::uint32_t level)
    {
        if (levelOf(h) == level) {
            cdd_node_t* n = node(h);
            edges = edgesOf(n);
            count = edgeCountOf(n);
            negation = h & 1;
        } else {
            single = h;
        }
    }
    cdd_handle_t child() const { return edges != nullptr ? edges[index].child ^ negation : single; }
    dbm::raw_t bound() const { return edges != nullptr ? edges[index].bound : CDD_INFINITY; }
    bool last() const { return index + 1 == count; }
    void advance() { ++index; }

private:
    const cdd_edge_t* edges = nullptr;  // null: the single edge {single, CDD_INFINITY}
    cdd_handle_t single = 0;
    std::int32_t count = 1;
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
    // Moving hands the duty to build or abandon over to the new place (frames of the
    // explicit stacks move when their stack grows).
    edge_builder_t(edge_builder_t&&) noexcept = default;
    edge_builder_t& operator=(edge_builder_t&&) noexcept = default;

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
