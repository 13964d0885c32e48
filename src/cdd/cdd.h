#ifndef VASKEL_CDD_CDD_H
#define VASKEL_CDD_CDD_H

// Clock difference diagrams: reduced, shared decision diagrams over clock differences
// x_i - x_j, boolean variables and numbered leaves. The timed-game engine keeps the
// winning zones of its strategies in them.
//
// The package is one process-wide state started by dd_init and ended by dd_done; every
// function below works on it and none is thread safe. Only cdd_t is a class.
//
// Handles. A diagram is named by one 64-bit word, cdd_handle_t: the address of a node with
// bit 0 as the negation flag (handle ^ 1 is the complement, for free). The word 0 is the
// null handle, which names no diagram. FALSE and TRUE are the one terminal node without
// and with the flag.
//
// References. Nodes are reference counted (10 bits, sticky at 1023). A cdd_t owns one
// reference. Every operation returns its result WITHOUT a reference: wrap it in a cdd_t
// (cdd_t::fromNode) before calling any further operation, since node creation may collect
// every unreferenced node.
//
// Errors. Each error is written as "CDD Error: <code>" on standard error (dd_error) and the
// code is returned where the function returns a code:
//   -1  memory for the package's tables was not available
//   -4  dd_release met a node whose count was already 0 (the release stops there)
//   -5  dd_init while the package is running
//   -18 a null handle was given where a diagram is needed
//   -21 a node with more edges than maxEdges was asked for
//   -22 dd_init was asked for nodes wider than a page holds (maxEdges above 4094)
//   -23 a diagram deeper than the recursive operations allow (see CDD_MAX_DEPTH)
// After errors -18, -21 and -23 an operation returns the NULL HANDLE. Every operation of
// this package checks for it, also negated (dd_isNull), and passes it on without touching
// it; a caller outside the package must test its results with dd_isNull before using
// them (cdd_t::fromNode of a null handle is the empty cdd_t and takes no reference).

#include "dbm/constraints.h"

#include <cstddef>
#include <cstdint>

// One diagram handle word (node address | negation bit), 0 for none.
using cdd_handle_t = std::uint64_t;

// Whether h names no diagram: the null handle, also once negated (0 ^ 1), which a caller's
// "not" of a failed result gives.
constexpr bool dd_isNull(cdd_handle_t h) noexcept { return (h | 1) == 1; }

// A node of a unique table. Boolean nodes are followed by their low and high children,
// clock-difference nodes by their edges. Nodes are 16-byte aligned.
struct cdd_node_t
{
    std::uint64_t link;       // next node of the unique-table chain, or of the free list
    std::uint32_t levelWord;  // level (bits 0-19), count (20-29), mark (30), dead (31)
    std::int32_t value;       // the number of an extra terminal
};

// One edge of a clock-difference node, and one entry of the scratch area: the child
// covers the values of x_i - x_j up to `bound` and above the previous edge's bound.
struct cdd_edge_t
{
    cdd_handle_t child;
    dbm::raw_t bound;
    std::uint32_t reserved;  // always 0 (it is part of the node's key)
};

// Kinds of levels.
inline constexpr std::int32_t CDD_CLOCK_LEVEL = 0;
inline constexpr std::int32_t CDD_BOOL_LEVEL = 1;

// One level of the shared variable order.
struct cdd_level_t
{
    std::int32_t kind;  // CDD_CLOCK_LEVEL or CDD_BOOL_LEVEL
    std::int32_t i;     // clock pair (i > j) of a clock-difference level
    std::int32_t j;
    std::int32_t pair;  // i(i-1)/2 + j, for clock-difference levels
};

// What a collection reports to its hook.
struct cdd_gcstat_t
{
    std::int32_t nodes;   // the manager's nodes, all pages
    std::int32_t free;    // its free nodes after the collection
    std::int64_t time;    // duration in microseconds of processor time
    std::int64_t total;   // all collections so far
    std::int32_t number;  // the collection's number
};

// What a rehash reports to its hook.
struct cdd_rehashstat_t
{
    std::int32_t level;
    std::int32_t buckets;  // the new bucket count
    std::int32_t keys;     // nodes in the table
    std::int32_t max;      // the new capacity
    std::int32_t number;   // rehashes so far
    std::int64_t time;     // microseconds
    std::int64_t total;
};

// The deepest diagram (levels on one path) that reduced apply, merging, quantification,
// renaming and the zone inclusion test walk; they recurse once per level. Deeper, they
// report error -23 and give the null handle (the inclusion test answers 0). Apply,
// if-then-else, reduction, conversion from and to zones and release have no such limit.
inline constexpr std::int32_t CDD_MAX_DEPTH = 4000;

// Encoded bounds used by the package: no bound at all, and minus infinity (the negation
// of no bound), which starts the first interval of every clock-difference node.
inline constexpr dbm::raw_t CDD_INFINITY = dbm::BOUND_INFINITY;
inline constexpr dbm::raw_t CDD_MINUS_INFINITY = static_cast<dbm::raw_t>(0x80000002u);

// The two terminal handles; valid while the package runs.
extern cdd_handle_t FALSE;
extern cdd_handle_t TRUE;

// --- Lifecycle and vocabulary ------------------------------------------------------------

// Starts the package: nodes of at most maxEdges edges (taken as 2 when smaller, the
// fewest any clock-difference node has; at most 4094, what one 64 KiB page holds),
// caches of cacheSize entries, a scratch area of stackEntries entries to begin with (it
// grows when an operation needs more). 0 on success, -5 when already running, -22 for a
// maxEdges above 4094, -1 when memory runs out.
std::int32_t dd_init(std::int32_t maxEdges, std::int32_t cacheSize, std::int32_t stackEntries);
// When not running: dd_init(64, 10000, 10000) with every report hook silenced.
void dd_initQuiet();
void dd_emptyHookSetter();
// When running: frees every node, table and cache.
void dd_done();
std::int32_t dd_isRunning();

void dd_setPreGcHook(void (*hook)());
void dd_setGcReportHook(void (*hook)(cdd_gcstat_t));
void dd_setRehashReportHook(void (*hook)(cdd_rehashstat_t));
// The default reports, written on standard error.
void dd_printGcReport(cdd_gcstat_t stat);
void dd_printRehashReport(cdd_rehashstat_t stat);

// Appends n boolean levels; returns the number of the first.
std::int32_t dd_addBoolLevels(std::int32_t n);
// Appends n clocks and one level for every new pair (i, j), i > j, clock by clock.
void dd_addClocks(std::int32_t n);
// Appends n extra terminals, numbered on from the current count.
void dd_addTerminals(std::int32_t n);
std::int32_t dd_clockCount();
std::int32_t dd_boolLevelCount();
std::int32_t dd_terminalCount();
std::int32_t dd_levelCount();
cdd_level_t dd_levelInfo(std::int32_t level);
// The handle of extra terminal k (k below dd_terminalCount()).
cdd_handle_t dd_extraTerminal(std::int32_t k);
// The level of the pair (i, j), i > j.
std::int32_t dd_pairLevel(std::int32_t i, std::int32_t j);

// Writes "CDD Error: <code>" on standard error and returns the code.
std::int32_t dd_error(std::int32_t code);

// --- Nodes -------------------------------------------------------------------------------

// The node of `level` with children low (false) and high (true), in normal form (equal
// children give the child; a negated low child moves the negation to the result).
cdd_handle_t dd_makeBoolNode(std::int32_t level, cdd_handle_t low, cdd_handle_t high);
// The clock-difference node of `level` with the n edges given: increasing bounds ending
// with CDD_INFINITY, the first child not negated, neighbours different (the caller's
// duty). One edge gives its child. More than maxEdges edges: error -21, null handle.
cdd_handle_t dd_makeNode(std::int32_t level, const cdd_edge_t* edges, std::int32_t n);

// Gives back one reference of the handle's node; nodes whose count reaches 0 die and
// release their children. Iterative: depth does not use the call stack.
void dd_release(cdd_handle_t h);
// Revives a dead node (count 0) that a lookup found again; its count stays 0.
void dd_reclaim(cdd_node_t* node);

// Reference counting of one node: +1 / -1, a count of 1023 never changes. The plain
// decrement only undoes a protecting increment; it never kills a node.
void dd_ref(cdd_handle_t h);
void dd_deref(cdd_handle_t h);
// The node's reference count.
std::int32_t dd_refCount(cdd_handle_t h);

cdd_node_t* dd_node(cdd_handle_t h);
std::int32_t dd_level(cdd_handle_t h);  // 0xfffff for terminals
bool dd_isNegated(cdd_handle_t h);
bool dd_isTerminal(cdd_handle_t h);
bool dd_isExtraTerminal(cdd_handle_t h);
bool dd_isTrueTerminal(cdd_handle_t h);
bool dd_isFalseTerminal(cdd_handle_t h);
std::int32_t dd_terminalValue(cdd_handle_t h);
// Children of a node (the handle's negation is NOT applied).
cdd_handle_t dd_low(const cdd_node_t* node);
cdd_handle_t dd_high(const cdd_node_t* node);
const cdd_edge_t* dd_edges(const cdd_node_t* node);
std::int32_t dd_nodeEdgeCount(const cdd_node_t* node);

// --- Memory ------------------------------------------------------------------------------

// Collects every manager that has enough dead nodes (see kernel.cpp).
void dd_collectAll();
// Drops cache entries that name a node about to be collected.
void dd_cleanCaches();
// Empties every cache.
void dd_clearCaches();

// --- Operations --------------------------------------------------------------------------

inline constexpr std::int32_t CDD_AND = 0;
inline constexpr std::int32_t CDD_XOR = 1;

cdd_handle_t dd_apply(cdd_handle_t a, cdd_handle_t b, std::int32_t op);
cdd_handle_t dd_ite(cdd_handle_t f, cdd_handle_t g, cdd_handle_t h);
cdd_handle_t dd_boolLiteral(std::int32_t level);
// TRUE for x_i - x_j in (lower, upper] on the level's pair; lower may be
// CDD_MINUS_INFINITY, upper CDD_INFINITY.
cdd_handle_t dd_interval(std::int32_t level, dbm::raw_t lower, dbm::raw_t upper);
cdd_handle_t dd_upperBound(std::int32_t level, dbm::raw_t bound);
// The pair constructors take either order of the clocks; for i == j (x_i - x_i is 0) they
// give TRUE when 0 lies in the interval, else FALSE.
cdd_handle_t dd_pairInterval(std::int32_t i, std::int32_t j, dbm::raw_t lower, dbm::raw_t upper);
cdd_handle_t dd_pairUpperBound(std::int32_t i, std::int32_t j, dbm::raw_t bound);
cdd_handle_t dd_andTerminal(cdd_handle_t h, std::int32_t k);

// The diagram of a closed, non-empty DBM of dimension n <= dd_clockCount().
cdd_handle_t dd_fromZone(const dbm::raw_t* dbm, std::uint32_t n);
// Writes one zone of h into dbm (closed) and returns h minus that zone: the zone of the
// first path that avoids FALSE at each node. Reduce h first (dd_reduce) so that this path
// is consistent. Should it still hold no valuation with non-negative clocks, h is
// restricted to non-negative clocks and reduced, and the zone taken from that; when h has
// no such valuation at all (FALSE itself included), dbm is marked empty (entry (0, 0) =
// -1) and FALSE returned.
cdd_handle_t dd_extractZone(cdd_handle_t h, dbm::raw_t* dbm, std::uint32_t n);
// 1 when the zone lies inside h, else 0 (also for the null handle, after error -18).
std::int32_t dd_containsZone(cdd_handle_t h, const dbm::raw_t* dbm, std::uint32_t n);

// Internal nodes below h (-18 for the null handle), and their edges (2 per boolean node).
std::int32_t dd_nodeCount(cdd_handle_t h);
std::int32_t dd_edgeCount(cdd_handle_t h);
void dd_mark(cdd_handle_t h);
void dd_unmark(cdd_handle_t h);
void dd_clearMarks(cdd_handle_t h);
// Writes the listing of every referenced node on standard output.
void dd_printNodes();
// flags[level of the pair {c, k}] := 1 for every other clock k.
void dd_markClockLevels(std::int32_t* flags, std::int32_t c);
const char* dd_versionText();
std::int32_t dd_versionMinor();

// --- Reduction and quantification --------------------------------------------------------

// h without its inconsistent paths, neighbouring intervals joined. Levels must follow
// their numbers down every path (as every operation here builds them): the path's
// constraint graph holds one bound per clock pair and direction.
cdd_handle_t dd_reduce(cdd_handle_t h);
// The reduced and (op 0) or exclusive or (op 1) of a and b.
cdd_handle_t dd_reduceApply(cdd_handle_t a, cdd_handle_t b, std::int32_t op);
// h with neighbouring intervals merged where that does not change the set.
cdd_handle_t dd_merge(cdd_handle_t h);
// h with the flagged boolean levels (boolFlags[level]) and clocks (clockFlags[clock])
// quantified away, clocks ranging over all reals (clock 0 included). Every consistent path
// is visited with its zone, so the cost follows the number of paths, not of nodes.
cdd_handle_t dd_exists(cdd_handle_t h, const std::int32_t* boolFlags, const std::int32_t* clockFlags);
// h with its boolean levels renamed through levelMap and its clocks through clockMap.
cdd_handle_t dd_replace(cdd_handle_t h, const std::int32_t* levelMap, const std::int32_t* clockMap);

// The incremental consistency test of a conjunction of difference constraints (a
// Bellman-Ford over a FIFO queue with subtree dismantling). The caller provides the
// storage; see storageWords for the sizes.
struct cdd_cgraph_t
{
    std::uint32_t n = 0;
    std::uint32_t* edgeCounts = nullptr;  // n
    std::int32_t* potentials = nullptr;   // n pairs (value, strict count)
    std::int32_t* edges = nullptr;        // n(n-1) pairs (target, bound)
    std::uint32_t* links = nullptr;       // n+1 pairs (next, previous); entry n the head
    std::uint32_t* queued = nullptr;      // ceil(n/32) words
    std::uint32_t* forest = nullptr;      // 3(n+1) words of check's work space

    // Words of storage (32-bit) the fields need together, in the order above.
    static std::size_t storageWords(std::uint32_t n);
    // Lays the fields out in `storage` (storageWords(n) words) and empties the graph.
    void init(std::uint32_t clocks, std::uint32_t* storage);
    // Adds x_a - x_b <= bound (encoded). Pushes and pops of one clock nest like a stack.
    void push(std::uint32_t a, std::uint32_t b, dbm::raw_t bound);
    // Removes the last edge pushed for clock a.
    void pop(std::uint32_t a);
    // True when the constraints pushed are consistent. After false the graph stays
    // usable: pop the offending bound and go on.
    bool check();
};

// --- The handle class --------------------------------------------------------------------

// Owns one reference of a diagram node (or nothing, for the null handle). Every cdd_t must
// be gone before dd_done is followed by another dd_init: a handle left over from a
// previous run names memory that no longer exists (after dd_done alone, destroying it is
// harmless).
class cdd_t
{
public:
    cdd_t() noexcept = default;
    cdd_t(const cdd_t& other) noexcept { copyFrom(other); }
    cdd_t(cdd_t&& other) noexcept : word(other.word) { other.word = 0; }
    ~cdd_t() { dd_release(word); }

    // A handle that takes a reference of h's node (none for the null handle).
    static cdd_t fromNode(cdd_handle_t h) noexcept;
    // The diagram of a closed non-empty DBM, referenced.
    static cdd_t fromZone(const dbm::raw_t* dbm, std::uint32_t n);

    cdd_t& operator=(const cdd_t& other) noexcept;
    cdd_t& operator=(cdd_t&& other) noexcept;
    // Assigns a node as operator= does and returns a further copy.
    cdd_t assignNode(cdd_handle_t h) noexcept;

    cdd_handle_t handle() const noexcept { return word; }
    bool isNull() const noexcept { return word == 0; }
    bool operator==(const cdd_t& other) const noexcept { return word == other.word; }

private:
    void copyFrom(const cdd_t& other) noexcept;

    cdd_handle_t word = 0;
};

#endif
