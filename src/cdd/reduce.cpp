// Reduction: removing the intervals that contradict the constraints above them on the
// path, joining the neighbours that then agree. The path's constraints live in a
// constraint graph that is pushed and popped along the descent, so consistency is decided
// incrementally and no matrix is ever closed.

#include "cdd/package.h"

#include <algorithm>
#include <optional>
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

// One node of a reduction whose result is built from the reductions of its children. The
// reduction runs these frames on an explicit stack, so a deep diagram (a zone's path has
// one level per clock pair) does not deepen the call stack; the path's bounds are pushed
// on the constraint graph while the frames below run and popped when they end.
//
// resume() is called first with no result, then once with the reduction of each child
// asked for. It either asks for the next child (false, the child in `next`) or ends (true,
// the frame's result in `result`: the null handle after error -21, everything held given
// back).
class reduce_frame_t
{
public:
    explicit reduce_frame_t(cdd_handle_t h) : h(h) {}

    bool resume(cdd_cgraph_t& g, cdd_handle_t sub, cdd_handle_t& next, cdd_handle_t& result)
    {
        switch (stage) {
        case stage_t::Start:
            return start(g, next, result);
        case stage_t::BoolLow:
            if (sub == 0)
                return end(0, result);
            low = sub;
            ref(low);
            next = childrenOf(node(h))[1] ^ (h & 1);
            stage = stage_t::BoolHigh;
            return false;
        case stage_t::BoolHigh:
            result = sub == 0 ? 0 : dd_makeBoolNode(static_cast<std::int32_t>(levelOf(h)), low, sub);
            deref(low);
            return true;
        case stage_t::First:
            g.pop(i);
            if (sub == 0)
                return end(0, result);
            changed = changed || sub != (e[m].child ^ s);
            edges.emplace(sub);
            k = m + 1;
            return nextInterval(g, next, result);
        case stage_t::Interval:
            if (e[k].bound != CDD_INFINITY)
                g.pop(i);
            g.pop(j);
            if (!edges->add(e[k - 1].bound, sub))
                return end(0, result);
            changed = changed || sub != (e[k].child ^ s);
            ++k;
            return nextInterval(g, next, result);
        }
        return end(0, result);
    }

private:
    enum class stage_t { Start, BoolLow, BoolHigh, First, Interval };

    static bool end(cdd_handle_t value, cdd_handle_t& result)
    {
        result = value;
        return true;
    }

    // Skips the leading intervals that the path excludes and asks for the first kept
    // child; a node of which only the last interval is left disappears into that child.
    bool start(cdd_cgraph_t& g, cdd_handle_t& next, cdd_handle_t& result)
    {
        for (;;) {
            if (isTerminal(h))
                return end(h, result);
            if (isBoolLevel(levelOf(h))) {
                next = childrenOf(node(h))[0] ^ (h & 1);
                stage = stage_t::BoolLow;
                return false;
            }
            cdd_node_t* n = node(h);
            s = h & 1;
            level = levelOf(n);
            i = static_cast<std::uint32_t>(state.levels[level].i);
            j = static_cast<std::uint32_t>(state.levels[level].j);
            e = edgesOf(n);
            last = edgeCountOf(n) - 1;
            changed = false;
            m = 0;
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
            if (!skipsAll) {
                next = e[m].child ^ s;  // with the interval's upper bound pushed
                stage = stage_t::First;
                return false;
            }
            h = e[last].child ^ s;
        }
    }

    // Asks for the child of interval k with the interval's bounds pushed, or, past the
    // last interval or at one that the path excludes from below (the rest is excluded
    // too: the interval kept last extends to infinity), builds the node.
    bool nextInterval(cdd_cgraph_t& g, cdd_handle_t& next, cdd_handle_t& result)
    {
        bool cut = false;
        if (k <= last) {
            g.push(j, i, negateBound(e[k - 1].bound));
            if (g.check()) {
                if (e[k].bound != CDD_INFINITY)
                    g.push(i, j, e[k].bound);
                next = e[k].child ^ s;
                stage = stage_t::Interval;
                return false;
            }
            g.pop(j);
            cut = true;
        }
        if (changed || cut)
            return end(edges->build(level), result);
        edges->abandon();
        return end(h, result);  // already reduced
    }

    cdd_handle_t h;
    stage_t stage = stage_t::Start;
    cdd_handle_t low = 0;  // boolean level: the low result, held
    // Clock-difference level: the node's edges, the first kept interval m, the interval k
    // whose child is awaited, and the edges built so far.
    cdd_handle_t s = 0;
    std::uint32_t level = 0;
    std::uint32_t i = 0;
    std::uint32_t j = 0;
    const cdd_edge_t* e = nullptr;
    std::int32_t last = 0;
    std::int32_t m = 0;
    std::int32_t k = 0;
    bool changed = false;
    std::optional<edge_builder_t> edges;
};

cdd_handle_t reduceOnPath(cdd_cgraph_t& g, cdd_handle_t h)
{
    std::vector<reduce_frame_t> frames;
    frames.emplace_back(h);
    cdd_handle_t result = 0;
    while (!frames.empty()) {
        cdd_handle_t next = 0;
        if (frames.back().resume(g, result, next, result)) {
            frames.pop_back();
        } else {
            frames.emplace_back(next);
            result = 0;
        }
    }
    return result;
}

// --- Reduced apply -----------------------------------------------------------------------

cdd_handle_t reduceApplyRec(cdd_cgraph_t& g, cdd_handle_t a, cdd_handle_t b);

// The terminal rules; `done` tells whether one applied.
cdd_handle_t reduceApplyTerminal(cdd_cgraph_t& g, cdd_handle_t a, cdd_handle_t b, bool& done)
{
    done = true;
    if (state.op == CDD_AND) {
        if (a == b || a == TRUE)
            return reduceOnPath(g, b);
        if (b == TRUE)
            return reduceOnPath(g, a);
        if (a == FALSE || b == FALSE || a == neg(b))
            return FALSE;
        if (dd_isExtraTerminal(a))
            return (a & 1) ? a : reduceOnPath(g, b);
        if (dd_isExtraTerminal(b))
            return (b & 1) ? b : reduceOnPath(g, a);
    } else {
        if (a == b)
            return FALSE;
        if (a == neg(b))
            return TRUE;
        if (a == FALSE)
            return reduceOnPath(g, b);
        if (b == FALSE)
            return reduceOnPath(g, a);
        if (a == TRUE)
            return reduceOnPath(g, neg(b));
        if (b == TRUE)
            return reduceOnPath(g, neg(a));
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
    const depth_guard_t guard;
    if (guard.tooDeep())
        return 0;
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
        const cdd_handle_t reduced = reduceOnPath(g, cached);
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
    if (dd_isNull(h))
        return dd_error(-18), 0;
    path_graph_t graph;
    return reduceOnPath(*graph, h);
}

cdd_handle_t dd_reduceApply(cdd_handle_t a, cdd_handle_t b, std::int32_t op)
{
    if (dd_isNull(a) || dd_isNull(b))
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
