// Operations on diagrams: the two-operand apply with its cache, if-then-else, the literal
// and interval constructors, counting, marking and the node listing.
//
// Every recursive step protects the results it holds across further node creation by a
// plain increment and undoes it once a parent node holds them. A null result (error -21
// below) is passed straight up after the held references are given back.

#include "cdd/package.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <vector>

using namespace cdd_detail;

namespace {

cdd_handle_t applyRec(cdd_handle_t a, cdd_handle_t b);

// The terminal rules of and (op 0) and exclusive or (op 1); 0 when none applies.
cdd_handle_t applyTerminalRule(cdd_handle_t a, cdd_handle_t b, std::int32_t op)
{
    if (op == CDD_AND) {
        if (a == b || b == TRUE)
            return a;
        if (b == FALSE || a == FALSE || a == neg(b))
            return FALSE;
        if (a == TRUE)
            return b;
    } else if (op == CDD_XOR) {
        if (a == b)
            return FALSE;
        if (a == neg(b))
            return TRUE;
        if (a == FALSE)
            return b;
        if (b == FALSE)
            return a;
        if (a == TRUE)
            return neg(b);
        if (b == TRUE)
            return neg(a);
    }
    return 0;
}

cdd_handle_t applyBool(cdd_handle_t a, cdd_handle_t b, std::uint32_t top)
{
    auto children = [top](cdd_handle_t h, cdd_handle_t& low, cdd_handle_t& high) {
        if (levelOf(h) == top) {
            const cdd_handle_t s = h & 1;
            low = childrenOf(node(h))[0] ^ s;
            high = childrenOf(node(h))[1] ^ s;
        } else {
            low = high = h;
        }
    };
    cdd_handle_t aLow, aHigh, bLow, bHigh;
    children(a, aLow, aHigh);
    children(b, bLow, bHigh);
    const cdd_handle_t lo = applyRec(aLow, bLow);
    if (lo == 0)
        return 0;
    ref(lo);
    const cdd_handle_t hi = applyRec(aHigh, bHigh);
    const cdd_handle_t result = hi == 0 ? 0 : dd_makeBoolNode(static_cast<std::int32_t>(top), lo, hi);
    deref(lo);
    return result;
}

// Merges the two edge lists in bound order, joining neighbours with equal results.
cdd_handle_t applyClock(cdd_handle_t a, cdd_handle_t b, std::uint32_t top)
{
    edge_cursor_t ca(a, top);
    edge_cursor_t cb(b, top);
    const cdd_handle_t first = applyRec(ca.child(), cb.child());
    if (first == 0)
        return 0;
    edge_builder_t edges(first);
    dbm::raw_t bound = std::min(ca.bound(), cb.bound());
    while (bound < CDD_INFINITY) {
        if (ca.bound() == bound)
            ca.advance();
        if (cb.bound() == bound)
            cb.advance();
        if (!edges.add(bound, applyRec(ca.child(), cb.child())))
            return 0;
        bound = std::min(ca.bound(), cb.bound());
    }
    return edges.build(top);
}

cdd_handle_t applyRec(cdd_handle_t a, cdd_handle_t b)
{
    const std::int32_t op = state.op;
    if (const cdd_handle_t r = applyTerminalRule(a, b, op))
        return r;
    if (a > b)
        std::swap(a, b);
    if (isTerminal(a) && isTerminal(b)) {
        if (a != b)
            std::fprintf(stderr, "Diagram is wrong: '%s' between extra terminal nodes.\n", op == CDD_AND ? "and" : "xor");
        return a;
    }
    cdd_opcache_t& entry = state.applyCache[applyCacheIndex(a, b, op)];
    if (entry.a == a && entry.b == b && entry.tag == op) {
        reviveIfDead(entry.result);
        return entry.result;
    }
    const std::uint32_t top = std::min(levelOf(a), levelOf(b));
    const cdd_handle_t result = isBoolLevel(top) ? applyBool(a, b, top) : applyClock(a, b, top);
    if (result != 0) {
        // The recursion may have overwritten the entry; it is recomputed by index.
        cdd_opcache_t& slot = state.applyCache[applyCacheIndex(a, b, op)];
        slot = {result, a, b, op, 0};
    }
    return result;
}

cdd_handle_t nullArgument()
{
    dd_error(-18);
    return 0;
}

// The node of `level` with the edges given, or the null handle.
cdd_handle_t makeEdges(std::int32_t level, std::initializer_list<cdd_edge_t> edges)
{
    return dd_makeNode(level, edges.begin(), static_cast<std::int32_t>(edges.size()));
}

// Visits every internal node reachable from h once, stopping at nodes for which `enter`
// returns false (depth-first on an explicit stack).
template <class Enter>
void walkNodes(cdd_handle_t h, Enter enter)
{
    std::vector<cdd_node_t*> stack;
    stack.push_back(node(h));
    while (!stack.empty()) {
        cdd_node_t* n = stack.back();
        stack.pop_back();
        if (levelOf(n) == TERMINAL_LEVEL || !enter(n))
            continue;
        if (isBoolLevel(levelOf(n))) {
            stack.push_back(node(childrenOf(n)[1]));
            stack.push_back(node(childrenOf(n)[0]));
        } else {
            for (std::int32_t k = edgeCountOf(n) - 1; k >= 0; --k)
                stack.push_back(node(edgesOf(n)[k].child));
        }
    }
}

bool markIfUnmarked(cdd_node_t* n)
{
    if (n->levelWord & MARK_BIT)
        return false;
    n->levelWord |= MARK_BIT;
    return true;
}

std::int32_t countAndUnmark(cdd_handle_t h, bool edges)
{
    if (h == 0)
        return dd_error(-18);
    std::int32_t count = 0;
    walkNodes(h, [&](cdd_node_t* n) {
        if (!markIfUnmarked(n))
            return false;
        count += edges ? (isBoolLevel(levelOf(n)) ? 2 : edgeCountOf(n)) : 1;
        return true;
    });
    dd_unmark(h);
    return count;
}

}  // namespace

cdd_handle_t dd_apply(cdd_handle_t a, cdd_handle_t b, std::int32_t op)
{
    if (a == 0 || b == 0)
        return nullArgument();
    state.op = op;
    return applyRec(a, b);
}

cdd_handle_t dd_ite(cdd_handle_t f, cdd_handle_t g, cdd_handle_t h)
{
    if (f == 0 || g == 0 || h == 0)
        return nullArgument();
    const cdd_handle_t d = dd_apply(f, g, CDD_AND);
    if (d == 0)
        return 0;
    ref(d);
    const cdd_handle_t e = dd_apply(neg(f), h, CDD_AND);
    if (e == 0) {
        dd_release(d);
        return 0;
    }
    ref(e);
    const cdd_handle_t r = dd_apply(neg(d), neg(e), CDD_AND);
    if (r != 0)
        ref(r);
    dd_release(d);
    dd_release(e);
    if (r == 0)
        return 0;
    deref(r);
    return neg(r);
}

cdd_handle_t dd_boolLiteral(std::int32_t level) { return dd_makeBoolNode(level, FALSE, TRUE); }

cdd_handle_t dd_interval(std::int32_t level, dbm::raw_t lower, dbm::raw_t upper)
{
    const bool fromMinusInfinity = lower < -0x7ffffffd;
    if (upper <= (fromMinusInfinity ? CDD_MINUS_INFINITY : lower))
        return FALSE;  // (lower, upper] holds no value
    if (fromMinusInfinity) {
        if (upper == CDD_INFINITY)
            return TRUE;
        const cdd_handle_t r = makeEdges(level, {{FALSE, upper, 0}, {TRUE, CDD_INFINITY, 0}});
        return r == 0 ? 0 : neg(r);
    }
    if (upper == CDD_INFINITY)
        return makeEdges(level, {{FALSE, lower, 0}, {TRUE, CDD_INFINITY, 0}});
    return makeEdges(level, {{FALSE, lower, 0}, {TRUE, upper, 0}, {FALSE, CDD_INFINITY, 0}});
}

cdd_handle_t dd_upperBound(std::int32_t level, dbm::raw_t bound)
{
    if (bound == CDD_INFINITY)
        return TRUE;
    if (bound == CDD_MINUS_INFINITY)
        return FALSE;
    const cdd_handle_t r = makeEdges(level, {{FALSE, bound, 0}, {TRUE, CDD_INFINITY, 0}});
    return r == 0 ? 0 : neg(r);
}

cdd_handle_t dd_pairInterval(std::int32_t i, std::int32_t j, dbm::raw_t lower, dbm::raw_t upper)
{
    if (i == j)  // x_i - x_i is 0; a renaming that merges two clocks asks for this
        return lower < dbm::BOUND_LE_ZERO && dbm::BOUND_LE_ZERO <= upper ? TRUE : FALSE;
    if (j < i)
        return dd_interval(dd_pairLevel(i, j), lower, upper);
    return dd_interval(dd_pairLevel(j, i), negateBound(upper), negateBound(lower));
}

cdd_handle_t dd_pairUpperBound(std::int32_t i, std::int32_t j, dbm::raw_t bound)
{
    if (i == j)
        return dd_pairInterval(i, j, CDD_MINUS_INFINITY, bound);
    if (j < i)
        return dd_upperBound(dd_pairLevel(i, j), bound);
    const cdd_handle_t r = dd_upperBound(dd_pairLevel(j, i), negateBound(bound));
    return r == 0 ? 0 : neg(r);
}

cdd_handle_t dd_andTerminal(cdd_handle_t h, std::int32_t k) { return dd_apply(h, dd_extraTerminal(k), CDD_AND); }

// --- Counting and marking ----------------------------------------------------------------

std::int32_t dd_nodeCount(cdd_handle_t h) { return countAndUnmark(h, false); }
std::int32_t dd_edgeCount(cdd_handle_t h) { return countAndUnmark(h, true); }

void dd_mark(cdd_handle_t h)
{
    if (h != 0)
        walkNodes(h, markIfUnmarked);
}

void dd_unmark(cdd_handle_t h)
{
    if (h == 0)
        return;
    walkNodes(h, [](cdd_node_t* n) {
        if (!(n->levelWord & MARK_BIT))
            return false;
        n->levelWord &= ~MARK_BIT;
        return true;
    });
}

void dd_clearMarks(cdd_handle_t h)
{
    if (h == 0)
        return;
    // Every node below h, marked or not; the set keeps shared nodes from being walked
    // once per path.
    std::unordered_set<cdd_node_t*> seen;
    walkNodes(h, [&](cdd_node_t* n) {
        n->levelWord &= ~MARK_BIT;
        return seen.insert(n).second;
    });
}

void dd_printNodes()
{
    std::printf("\"%p\" [true]\n", static_cast<void*>(node(FALSE)));
    auto eachReferenced = [](cdd_manager_t* m, std::size_t level, auto print) {
        if (m == nullptr || level >= m->tables.size() || m->tables[level] == nullptr)
            return;
        const cdd_table_t* t = m->tables[level];
        for (std::int32_t b = 0; b < t->bucketCount; ++b)
            for (cdd_node_t* n = t->buckets[b]; n != m->sentinel; n = reinterpret_cast<cdd_node_t*>(n->link))
                if (countOf(n) != 0)
                    print(n);
    };
    for (std::size_t level = 0; level < state.levels.size(); ++level) {
        const cdd_level_t& info = state.levels[level];
        const int number = static_cast<int>(level);
        eachReferenced(state.boolManager, level,
                       [&](cdd_node_t* n) { std::printf("\"%p\" [level %d]\n", static_cast<void*>(n), number); });
        for (std::int32_t e = 2; e <= state.maxEdges; ++e)
            eachReferenced(state.managers[static_cast<std::size_t>(e)], level, [&](cdd_node_t* n) {
                std::printf("\"%p\" [level %d : %d-%d]\n", static_cast<void*>(n), number, info.i, info.j);
            });
    }
}

void dd_markClockLevels(std::int32_t* flags, std::int32_t c)
{
    for (std::int32_t k = 0; k < state.clockCount; ++k)
        if (k != c)
            flags[dd_pairLevel(std::max(c, k), std::min(c, k))] = 1;
}

const char* dd_versionText()
{
    static char text[100];
    std::snprintf(text, sizeof text, "Vaskel clock difference diagrams %d.%d", 0, dd_versionMinor());
    return text;
}

std::int32_t dd_versionMinor() { return 3; }
