// Reduction: removing the intervals that contradict the constraints above them on the
// path, joining the neighbours that then agree. The path's constraints live in a
// constraint graph that is pushed and popped along the descent, so consistency is decided
// incrementally and no matrix is ever closed.

#include "cdd/package.h"

#include <algorithm>
#include <vector>

using namespace cdd_detail;

namespace {

// A constraint graph over the current clocks with storage of its own.
class path_graph_t
{
public:
    path_graph_t()
        : storage(cdd_cgraph_t::storageWords(static_cast<std::uint32_t>(state.clockCount)))
    {
        graph.init(static_cast<std::uint32_t>(state.clockCount), storage.data());
    }
    cdd_cgraph_t& operator*() { return graph; }

private:
    std::vector<std::uint32_t> storage;
    cdd_cgraph_t graph;
};

// Recurses into the interval above `lower` and up to `upper` of the pair (i, j) with both
// bounds pushed for the call: false, with nothing pushed or recursed, when the path
// excludes the values above `lower`.
template <class Recurse>
bool recurseAbove(cdd_cgraph_t& g, std::uint32_t i, std::uint32_t j, dbm::raw_t lower, dbm::raw_t upper,
                  Recurse recurse, cdd_handle_t& result)
{
    g.push(j, i, negateBound(lower));
    if (!g.check()) {
        g.pop(j);
        return false;
    }
    if (upper != CDD_INFINITY)
        g.push(i, j, upper);
    result = recurse();
    if (upper != CDD_INFINITY)
        g.pop(i);
    g.pop(j);
    return true;
}

cdd_handle_t reduceRec(cdd_cgraph_t& g, cdd_handle_t h);

cdd_handle_t reduceBool(cdd_cgraph_t& g, cdd_handle_t h)
{
    cdd_node_t* n = node(h);
    const cdd_handle_t s = h & 1;
    const cdd_handle_t lo = reduceRec(g, childrenOf(n)[0] ^ s);
    if (lo == 0)
        return 0;
    ref(lo);
    const cdd_handle_t hi = reduceRec(g, childrenOf(n)[1] ^ s);
    const cdd_handle_t r = hi == 0 ? 0 : dd_makeBoolNode(static_cast<std::int32_t>(levelOf(n)), lo, hi);
    deref(lo);
    return r;
}

cdd_handle_t reduceRec(cdd_cgraph_t& g, cdd_handle_t h)
{
    for (;;) {
        if (isTerminal(h))
            return h;
        if (isBoolLevel(levelOf(h)))
            return reduceBool(g, h);

        cdd_node_t* n = node(h);
        const cdd_handle_t s = h & 1;
        const std::uint32_t level = levelOf(n);
        const auto i = static_cast<std::uint32_t>(state.levels[level].i);
        const auto j = static_cast<std::uint32_t>(state.levels[level].j);
        const cdd_edge_t* e = edgesOf(n);
        const std::int32_t last = edgeCountOf(n) - 1;

        // Skip the leading intervals that the path excludes.
        bool changed = false;
        std::int32_t m = 0;
        g.push(i, j, e[0].bound);
        bool skipsAll = false;
        while (!g.check()) {
            g.pop(i);
            if (m + 1 == last) {
                skipsAll = true;
                break;
            }
            g.push(i, j, e[m + 1].bound);
            m += 1;
            changed = true;
        }
        if (skipsAll) {
            h = e[last].child ^ s;  // only the last interval is left: the node disappears
            continue;
        }

        const cdd_handle_t first = reduceRec(g, e[m].child ^ s);
        g.pop(i);
        if (first == 0)
            return 0;
        changed = changed || first != (e[m].child ^ s);
        edge_builder_t edges(first);
        bool cut = false;  // the rest is excluded: the last interval kept extends to infinity
        for (std::int32_t k = m + 1; k <= last; ++k) {
            const cdd_handle_t child = e[k].child ^ s;
            cdd_handle_t cur = 0;
            if (!recurseAbove(g, i, j, e[k - 1].bound, e[k].bound, [&] { return reduceRec(g, child); }, cur)) {
                cut = true;
                break;
            }
            if (!edges.add(e[k - 1].bound, cur))
                return 0;
            changed = changed || cur != child;
        }
        if (changed || cut)
            return edges.build(level);
        edges.abandon();
        return h;  // already reduced
    }
}

// --- Reduced apply -----------------------------------------------------------------------

cdd_handle_t reduceApplyRec(cdd_cgraph_t& g, cdd_handle_t a, cdd_handle_t b);

// The terminal rules; `done` tells whether one applied.
cdd_handle_t reduceApplyTerminal(cdd_cgraph_t& g, cdd_handle_t a, cdd_handle_t b, bool& done)
{
    done = true;
    if (state.op == CDD_AND) {
        if (a == b || a == TRUE)
            return reduceRec(g, b);
        if (b == TRUE)
            return reduceRec(g, a);
        if (a == FALSE || b == FALSE || a == neg(b))
            return FALSE;
        if (dd_isExtraTerminal(a))
            return (a & 1) ? a : reduceRec(g, b);
        if (dd_isExtraTerminal(b))
            return (b & 1) ? b : reduceRec(g, a);
    } else {
        if (a == b)
            return FALSE;
        if (a == neg(b))
            return TRUE;
        if (a == FALSE)
            return reduceRec(g, b);
        if (b == FALSE)
            return reduceRec(g, a);
        if (a == TRUE)
            return reduceRec(g, neg(b));
        if (b == TRUE)
            return reduceRec(g, neg(a));
    }
    done = false;
    return 0;
}

cdd_handle_t reduceApplyBool(cdd_cgraph_t& g, cdd_handle_t a, cdd_handle_t b, std::uint32_t top)
{
    auto children = [top](cdd_handle_t h, cdd_handle_t& low, cdd_handle_t& high) {
        if (levelOf(h) == top) {
            low = childrenOf(node(h))[0] ^ (h & 1);
            high = childrenOf(node(h))[1] ^ (h & 1);
        } else {
            low = high = h;
        }
    };
    cdd_handle_t aLow, aHigh, bLow, bHigh;
    children(a, aLow, aHigh);
    children(b, bLow, bHigh);
    const cdd_handle_t lo = reduceApplyRec(g, aLow, bLow);
    if (lo == 0)
        return 0;
    ref(lo);
    const cdd_handle_t hi = reduceApplyRec(g, aHigh, bHigh);
    const cdd_handle_t r = hi == 0 ? 0 : dd_makeBoolNode(static_cast<std::int32_t>(top), lo, hi);
    deref(lo);
    return r;
}

cdd_handle_t reduceApplyClock(cdd_cgraph_t& g, cdd_handle_t a, cdd_handle_t b, std::uint32_t top)
{
    const auto i = static_cast<std::uint32_t>(state.levels[top].i);
    const auto j = static_cast<std::uint32_t>(state.levels[top].j);
    edge_cursor_t ca(a, top);
    edge_cursor_t cb(b, top);
    auto advancePast = [&](dbm::raw_t bound) {
        if (ca.bound() == bound)
            ca.advance();
        if (cb.bound() == bound)
            cb.advance();
    };

    // Leading intervals that the path excludes are skipped; when only the last is left
    // the level disappears.
    dbm::raw_t bound = std::min(ca.bound(), cb.bound());
    for (;;) {
        if (bound == CDD_INFINITY)
            return reduceApplyRec(g, ca.child(), cb.child());
        g.push(i, j, bound);
        if (g.check())
            break;
        g.pop(i);
        advancePast(bound);
        bound = std::min(ca.bound(), cb.bound());
    }
    const cdd_handle_t first = reduceApplyRec(g, ca.child(), cb.child());
    g.pop(i);
    if (first == 0)
        return 0;
    edge_builder_t edges(first);
    dbm::raw_t lower = bound;
    advancePast(lower);
    while (lower != CDD_INFINITY) {
        const dbm::raw_t upper = std::min(ca.bound(), cb.bound());
        cdd_handle_t cur = 0;
        if (!recurseAbove(g, i, j, lower, upper, [&] { return reduceApplyRec(g, ca.child(), cb.child()); }, cur))
            break;
        if (!edges.add(lower, cur))
            return 0;
        lower = upper;
        advancePast(lower);
    }
    return edges.build(top);
}

cdd_handle_t reduceApplyRec(cdd_cgraph_t& g, cdd_handle_t a, cdd_handle_t b)
{
    bool done = false;
    const cdd_handle_t r = reduceApplyTerminal(g, a, b, done);
    if (done)
        return r;
    if (a > b)
        std::swap(a, b);
    const cdd_opcache_t& entry = state.applyCache[applyCacheIndex(a, b, state.op)];
    if (entry.a == a && entry.b == b && entry.tag == state.op) {
        // The unreduced result is known: reduce it instead of recomputing it.
        const cdd_handle_t cached = entry.result;
        reviveIfDead(cached);
        ref(cached);
        const cdd_handle_t reduced = reduceRec(g, cached);
        if (reduced != 0)
            ref(reduced);
        dd_release(cached);
        if (reduced != 0)
            deref(reduced);
        return reduced;
    }
    const std::uint32_t top = std::min(levelOf(a), levelOf(b));
    return isBoolLevel(top) ? reduceApplyBool(g, a, b, top) : reduceApplyClock(g, a, b, top);
}

}  // namespace

cdd_handle_t dd_reduce(cdd_handle_t h)
{
    if (h == 0)
        return dd_error(-18), 0;
    path_graph_t graph;
    return reduceRec(*graph, h);
}

cdd_handle_t dd_reduceApply(cdd_handle_t a, cdd_handle_t b, std::int32_t op)
{
    if (a == 0 || b == 0)
        return dd_error(-18), 0;
    if (op != CDD_AND && op != CDD_XOR) {
        // Only and and exclusive or have reduced forms of their own.
        cdd_t plain = cdd_t::fromNode(dd_apply(a, b, op));
        if (plain.isNull())
            return 0;
        cdd_t reduced = cdd_t::fromNode(dd_reduce(plain.handle()));
        plain = cdd_t();
        return handOver(std::move(reduced));
    }
    state.op = op;
    path_graph_t graph;
    return reduceApplyRec(*graph, a, b);
}
