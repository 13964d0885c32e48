// Operations on diagrams: the two-operand apply with its cache, if-then-else, the literal
// and interval constructors, counting, marking and the node listing.
//
// Every step of apply protects the results it holds across further node creation by a
// plain increment and undoes it once a parent node holds them. A null result (error -21
// below) is passed straight up after the held references are given back. Apply keeps its
// steps on an explicit stack, so the depth of a diagram costs no call stack.

#include "cdd/package.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <unordered_set>
#include <vector>

using namespace cdd_detail;

namespace {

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

// The result of a pair of operands that needs no sub-pairs: a terminal rule, two terminals
// (different extra terminals are a fault of the diagram, reported and answered with the
// smaller), or a hit in the cache. False when the pair needs its sub-pairs; a and b then
// come back ordered (a <= b), as the cache keys them.
bool applyDirectly(cdd_handle_t& a, cdd_handle_t& b, cdd_handle_t& result)
{
    const std::int32_t op = state.op;
    result = applyTerminalRule(a, b, op);
    if (result != 0)
        return true;
    if (a > b)
        std::swap(a, b);
    if (isTerminal(a) && isTerminal(b)) {
        if (a != b)
            std::fprintf(stderr, "Diagram is wrong: '%s' between extra terminal nodes.\n", op == CDD_AND ? "and" : "xor");
        result = a;
        return true;
    }
    const cdd_opcache_t& entry = state.applyCache[applyCacheIndex(a, b, op)];
    if (entry.a == a && entry.b == b && entry.tag == op) {
        reviveIfDead(entry.result);
        result = entry.result;
        return true;
    }
    return false;
}

// One pair of operands of apply whose result is built from the results of its sub-pairs:
// the low and high children at a boolean level, the intervals of the merged edge lists
// at a clock-difference level. Apply runs these frames on an explicit stack, so a deep
// diagram (a zone's path has one level per clock pair) does not deepen the call stack.
//
// resume() is called first with no result, then once with the result of each sub-pair
// asked for. It either asks for the next sub-pair (false, the pair in `next`) or ends
// (true, the frame's result in `result`: the null handle after error -21, everything
// held given back). The frame keeps the results it holds referenced, as the recursion's
// stack frames would.
class apply_frame_t
{
public:
    apply_frame_t(cdd_handle_t a, cdd_handle_t b)
        : a(a), b(b), top(std::min(levelOf(a), levelOf(b))), ca(a, top), cb(b, top)
    {
    }

    bool resume(cdd_handle_t sub, std::pair<cdd_handle_t, cdd_handle_t>& next, cdd_handle_t& result)
    {
        return isBoolLevel(top) ? resumeBool(sub, next, result) : resumeClock(sub, next, result);
    }

    // Keeps the frame's result for the pair. The sub-pairs may have taken the entry; it
    // is found again by index.
    void remember(cdd_handle_t result) const
    {
        if (result != 0)
            state.applyCache[applyCacheIndex(a, b, state.op)] = {result, a, b, state.op, 0};
    }

private:
    // The child of h at the frame's level (h itself when h sits below it).
    cdd_handle_t child(cdd_handle_t h, int which) const
    {
        return levelOf(h) == top ? childrenOf(node(h))[which] ^ (h & 1) : h;
    }

    bool resumeBool(cdd_handle_t sub, std::pair<cdd_handle_t, cdd_handle_t>& next, cdd_handle_t& result)
    {
        switch (stage++) {
        case 0:
            next = {child(a, 0), child(b, 0)};
            return false;
        case 1:
            if (sub == 0) {
                result = 0;
                return true;
            }
            low = sub;
            ref(low);
            next = {child(a, 1), child(b, 1)};
            return false;
        default:
            result = sub == 0 ? 0 : dd_makeBoolNode(static_cast<std::int32_t>(top), low, sub);
            deref(low);
            return true;
        }
    }

    // Merges the two edge lists in bound order, joining neighbours with equal results.
    bool resumeClock(cdd_handle_t sub, std::pair<cdd_handle_t, cdd_handle_t>& next, cdd_handle_t& result)
    {
        if (stage == 0) {
            stage = 1;
            next = {ca.child(), cb.child()};
            return false;
        }
        if (stage == 1) {
            if (sub == 0) {
                result = 0;
                return true;
            }
            edges.emplace(sub);
            stage = 2;
        } else if (!edges->add(lower, sub)) {
            result = 0;
            return true;
        }
        lower = std::min(ca.bound(), cb.bound());
        if (lower < CDD_INFINITY) {
            if (ca.bound() == lower)
                ca.advance();
            if (cb.bound() == lower)
                cb.advance();
            next = {ca.child(), cb.child()};
            return false;
        }
        result = edges->build(top);
        return true;
    }

    cdd_handle_t a;
    cdd_handle_t b;
    std::uint32_t top;
    int stage = 0;
    cdd_handle_t low = 0;  // boolean level: the low result, held
    // Clock-difference level: the operands' edge lists, the lower end of the interval
    // whose result is awaited, and the edges built so far.
    edge_cursor_t ca;
    edge_cursor_t cb;
    dbm::raw_t lower = CDD_MINUS_INFINITY;
    std::optional<edge_builder_t> edges;
};

cdd_handle_t applyRec(cdd_handle_t a, cdd_handle_t b)
{
    cdd_handle_t result = 0;
    if (applyDirectly(a, b, result))
        return result;
    std::vector<apply_frame_t> frames;
    frames.emplace_back(a, b);
    while (!frames.empty()) {
        std::pair<cdd_handle_t, cdd_handle_t> next;
        if (frames.back().resume(result, next, result)) {
            frames.back().remember(result);
            frames.pop_back();
        } else if (!applyDirectly(next.first, next.second, result)) {
            frames.emplace_back(next.first, next.second);
            result = 0;
        }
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
    if (dd_isNull(h))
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
    if (dd_isNull(a) || dd_isNull(b))
        return nullArgument();
    state.op = op;
    return applyRec(a, b);
}

cdd_handle_t dd_ite(cdd_handle_t f, cdd_handle_t g, cdd_handle_t h)
{
    if (dd_isNull(f) || dd_isNull(g) || dd_isNull(h))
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
    if (!dd_isNull(h))
        walkNodes(h, markIfUnmarked);
}

void dd_unmark(cdd_handle_t h)
{
    if (dd_isNull(h))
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
    if (dd_isNull(h))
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
