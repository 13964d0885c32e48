// Conversion between zones (closed DBMs) and diagrams, and the zone inclusion test.

#include "cdd/package.h"
#include "dbm/dbm.h"
#include "dbm/mingraph.h"

#include <vector>

using namespace cdd_detail;

namespace {

// Turns a closed DBM into a diagram, takes zones out of a diagram one at a time, and tests whether
// a zone lies inside a diagram. dd_extractZone reads a zone off the first path that avoids FALSE,
// rebuilds it with dd_fromZone and returns the diagram minus that zone, so repeated calls take a
// diagram apart. The inclusion test works the other way, cutting the zone along the diagram's
// intervals on the way down. A returned handle of 0 means failure, as distinct from FALSE, the
// empty set.
dbm::raw_t entry(const dbm::raw_t* d, std::uint32_t n, std::int32_t i, std::int32_t j)
{
    return d[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)];
}

// Writes into d the zone of the first path of h that avoids FALSE at each node. False when
// the path's constraints contradict each other (possible only in an unreduced diagram).
bool firstPathZone(cdd_handle_t h, dbm::raw_t* d, std::uint32_t n)
{
    bm_makeInitial(d, n);
    std::vector<std::uint32_t> touched(dbm::bitWords(n), 0);
    bool consistent = true;
    cdd_handle_t c = h;
    while (!isTerminal(c)) {
        cdd_node_t* node = cdd_detail::node(c);
        const cdd_handle_t s = c & 1;
        const cdd_level_t& info = state.levels[levelOf(node)];
        if (info.kind == CDD_BOOL_LEVEL) {
            const cdd_handle_t low = childrenOf(node)[0] ^ s;
            c = dd_isFalseTerminal(low) ? childrenOf(node)[1] ^ s : low;
            continue;
        }
        const cdd_edge_t* e = edgesOf(node);
        // Looking no further than e[1] relies on neighbouring edges having different children: if
        // the first is FALSE, the second is not.
        const bool skipFirst = dd_isFalseTerminal(e[0].child ^ s);
        const cdd_edge_t& taken = e[skipFirst ? 1 : 0];
        // If e[0] ends at <= 3 and is skipped, the path has x_i - x_j > 3, entered at (j, i) as
        // x_j - x_i < -3.
        const dbm::raw_t lower = skipFirst ? negateBound(e[0].bound) : CDD_INFINITY;
        const auto i = static_cast<std::uint32_t>(info.i), j = static_cast<std::uint32_t>(info.j);
        // Constraints on clocks outside the DBM are passed over, but the walk still goes on to the
        // terminal.
        if (i < n && j < n) {
            consistent = consistent && bm_tightenMarked(d, n, j, i, lower, touched.data());
            consistent = consistent && bm_tightenMarked(d, n, i, j, taken.bound, touched.data());
        }
        c = taken.child ^ s;
    }
    // Closing once at the end, over the marked clocks, also catches contradictions that run
    // through several constraints.
    return consistent && bm_closeTouched(d, n, touched.data());
}

// h restricted to non-negative clocks 1..n-1, reduced.
cdd_handle_t nonNegative(cdd_handle_t h, std::uint32_t n)
{
    cdd_t acc = cdd_t::fromNode(h);
    for (std::uint32_t k = 1; k < n && !acc.isNull(); ++k) {
        const cdd_t atLeastZero = cdd_t::fromNode(dd_pairUpperBound(0, static_cast<std::int32_t>(k), dbm::BOUND_LE_ZERO));
        acc = atLeastZero.isNull() ? cdd_t() : cdd_t::fromNode(dd_apply(acc.handle(), atLeastZero.handle(), CDD_AND));
    }
    if (acc.isNull())
        return 0;
    cdd_t reduced = cdd_t::fromNode(dd_reduce(acc.handle()));
    acc = cdd_t();  // before the hand-over: the result may be acc's own node
    return handOver(std::move(reduced));
}

// 1 only when all of zone d lies in h: each non-empty piece cut out by a node's intervals must lie
// in that interval's child. With edges ending at <= 2 and infinity on (1, 0), a zone 0 <= x1 <= 5
// is checked as [0, 2] against the first child and (2, 5] against the second.
std::int32_t containsRec(cdd_handle_t h, const dbm::raw_t* d, std::uint32_t n)
{
    const depth_guard_t guard;
    // Giving up counts as not contained, so a check cut short never yields 1.
    if (guard.tooDeep())
        return 0;
    if (isTerminal(h))
        return dd_isTrueTerminal(h) ? 1 : 0;
    cdd_node_t* node = cdd_detail::node(h);
    const cdd_handle_t s = h & 1;
    const cdd_level_t& info = state.levels[levelOf(node)];
    // The zone does not constrain booleans, so both branches must contain it.
    if (info.kind == CDD_BOOL_LEVEL)
        return containsRec(childrenOf(node)[0] ^ s, d, n) && containsRec(childrenOf(node)[1] ^ s, d, n) ? 1 : 0;
    const auto i = static_cast<std::uint32_t>(info.i), j = static_cast<std::uint32_t>(info.j);
    if (i >= n || j >= n)
        return 0;
    std::vector<dbm::raw_t> part(static_cast<std::size_t>(n) * n);
    const cdd_edge_t* e = edgesOf(node);
    dbm::raw_t lower = CDD_MINUS_INFINITY;
    for (std::int32_t k = 0; k < edgeCountOf(node); ++k) {
        const cdd_handle_t child = e[k].child ^ s;
        if (!dd_isTrueTerminal(child)) {
            // Each interval needs a fresh copy, because bm_addConstraints tightens the matrix in
            // place.
            part.assign(d, d + part.size());
            const dbm::diff_constraint_t interval[] = {{j, i, negateBound(lower)}, {i, j, e[k].bound}};
            if (bm_addConstraints(part.data(), n, interval, 2) && !containsRec(child, part.data(), n))
                return 0;
        }
        lower = e[k].bound;
    }
    return 1;
}

}  // namespace

// Builds the diagram bottom-up, from the last level to the first, so r is always the finished part
// below the next node. Only constraints marked by the minimal graph analysis get an edge bound;
// the others follow from them.
cdd_handle_t dd_fromZone(const dbm::raw_t* d, std::uint32_t n)
{
    std::vector<std::uint32_t> bits(dbm::bitWords(static_cast<std::size_t>(n) * n), 0);
    bm_analyseMinGraph(d, n, bits.data());
    cdd_handle_t r = TRUE;
    for (std::int32_t level = dd_levelCount() - 1; level >= 0; --level) {
        const cdd_level_t& info = state.levels[static_cast<std::size_t>(level)];
        if (info.kind != CDD_CLOCK_LEVEL || static_cast<std::uint32_t>(info.i) >= n)
            continue;
        const std::size_t i = static_cast<std::size_t>(info.i), j = static_cast<std::size_t>(info.j);
        const bool lowerBit = dbm::testBit(bits.data(), j * n + i);
        const bool upperBit = dbm::testBit(bits.data(), i * n + j);
        if (!lowerBit && !upperBit)
            continue;
        const cdd_handle_t s = r & 1;
        const dbm::raw_t upper = entry(d, n, info.i, info.j);
        cdd_handle_t made;
        if (!lowerBit) {
            // The complement bit of r comes off both children and goes back on the result, which
            // keeps the meaning and leaves the first child without that bit.
            const cdd_edge_t edges[] = {{r ^ s, upper, 0}, {FALSE ^ s, CDD_INFINITY, 0}};
            made = dd_makeNode(level, edges, 2);
            made = made == 0 ? 0 : made ^ s;
        } else {
            const dbm::raw_t lower = negateBound(entry(d, n, info.j, info.i));
            if (upperBit) {
                // For 1 <= x_i - x_j <= 3 the edges are FALSE up to < 1, r up to <= 3, then FALSE.
                const cdd_edge_t edges[] = {{FALSE, lower, 0}, {r, upper, 0}, {FALSE, CDD_INFINITY, 0}};
                made = dd_makeNode(level, edges, 3);
            } else {
                const cdd_edge_t edges[] = {{FALSE, lower, 0}, {r, CDD_INFINITY, 0}};
                made = dd_makeNode(level, edges, 2);
            }
        }
        // Released only after dd_makeNode has used r, and before the failure check so that the
        // error return keeps no reference.
        deref(r);
        if (made == 0)
            return 0;
        ref(made);
        r = made;
    }
    // The result leaves without a reference, so a caller must take its own before further package
    // calls, as dd_extractZone does.
    deref(r);
    return r;
}

cdd_handle_t dd_extractZone(cdd_handle_t h, dbm::raw_t* d, std::uint32_t n)
{
    if (dd_isNull(h))
        return dd_error(-18), 0;
    auto noZone = [d] {
        d[0] = -1;  // the mark of an empty DBM
        return FALSE;
    };
    if (dd_isFalseTerminal(h))
        return noZone();
    cdd_t source = cdd_t::fromNode(h);
    // On success d is closed, as dd_fromZone needs. After a failure its contents don't matter,
    // since the second attempt initialises it again.
    if (!firstPathZone(h, d, n)) {
        // The first path holds no valuation with non-negative clocks (the diagram was not
        // reduced, or its path needs a negative clock). Restricted to non-negative clocks
        // and reduced, every path of the diagram holds one.
        source = cdd_t::fromNode(nonNegative(h, n));
        if (source.isNull())
            return 0;
        if (source.handle() == FALSE || !firstPathZone(source.handle(), d, n))
            return noZone();
    }
    const cdd_handle_t zone = dd_fromZone(d, n);
    if (zone == 0)
        return 0;
    ref(zone);
    cdd_t rest = cdd_t::fromNode(dd_apply(source.handle(), neg(zone), CDD_AND));
    dd_release(zone);
    source = cdd_t();
    return handOver(std::move(rest));
}

std::int32_t dd_containsZone(cdd_handle_t h, const dbm::raw_t* d, std::uint32_t n)
{
    if (dd_isNull(h)) {
        dd_error(-18);
        return 0;  // not the code: a nonzero answer would read as "contained"
    }
    return containsRec(h, d, n);
}

cdd_t cdd_t::fromZone(const dbm::raw_t* d, std::uint32_t n) { return fromNode(dd_fromZone(d, n)); }
