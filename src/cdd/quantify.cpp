// Interval merging, existential quantification of clocks and boolean levels, and renaming
// of levels and clocks.
//
// These operations build many temporaries, so they hold them in cdd_t owners; a null
// owner (an error reported further down) makes every combination below null too.

#include "cdd/package.h"
#include "dbm/dbm.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace cdd_detail;

namespace {

cdd_t own(cdd_handle_t h) { return cdd_t::fromNode(h); }

cdd_t complement(const cdd_t& a) { return a.isNull() ? cdd_t() : own(neg(a.handle())); }

cdd_t combine(const cdd_t& a, const cdd_t& b, std::int32_t op)
{
    if (a.isNull() || b.isNull())
        return cdd_t();
    return own(dd_apply(a.handle(), b.handle(), op));
}

cdd_t conj(const cdd_t& a, const cdd_t& b) { return combine(a, b, CDD_AND); }
cdd_t disj(const cdd_t& a, const cdd_t& b) { return complement(conj(complement(a), complement(b))); }

cdd_t ifThenElse(const cdd_t& f, const cdd_t& g, const cdd_t& h)
{
    if (f.isNull() || g.isNull() || h.isNull())
        return cdd_t();
    return own(dd_ite(f.handle(), g.handle(), h.handle()));
}

cdd_t interval(std::uint32_t level, dbm::raw_t lower, dbm::raw_t upper)
{
    return own(dd_interval(static_cast<std::int32_t>(level), lower, upper));
}

// --- Merging -----------------------------------------------------------------------------

cdd_t mergeRec(cdd_handle_t h)
{
    const depth_guard_t guard;
    if (guard.tooDeep())
        return cdd_t();
    if (isTerminal(h))
        return own(h);
    cdd_node_t* n = node(h);
    const cdd_handle_t s = h & 1;
    const std::uint32_t level = levelOf(n);
    if (isBoolLevel(level)) {
        const cdd_t lo = mergeRec(childrenOf(n)[0] ^ s);
        const cdd_t hi = mergeRec(childrenOf(n)[1] ^ s);
        if (lo.isNull() || hi.isNull())
            return cdd_t();
        return own(dd_makeBoolNode(static_cast<std::int32_t>(level), lo.handle(), hi.handle()));
    }
    const cdd_edge_t* e = edgesOf(n);
    const std::int32_t count = edgeCountOf(n);
    cdd_t acc = own(FALSE);
    cdd_t current = own(e[0].child ^ s);
    dbm::raw_t lower = CDD_MINUS_INFINITY;
    dbm::raw_t upper = e[0].bound;
    for (std::int32_t k = 1; k < count; ++k) {
        cdd_t next = own(e[k].child ^ s);
        const dbm::raw_t bound = e[k].bound;
        const cdd_t first = interval(level, lower, upper);
        const cdd_t second = interval(level, upper, bound);
        // The two intervals merge when giving both the union of their children changes
        // nothing.
        const cdd_t split = disj(conj(current, first), conj(next, second));
        const cdd_t joined = conj(disj(current, next), interval(level, lower, bound));
        const cdd_t difference = combine(split, joined, CDD_XOR);
        if (difference.isNull())
            return cdd_t();
        const cdd_t reduced = own(dd_reduce(difference.handle()));
        if (reduced.isNull())
            return cdd_t();
        if (reduced.handle() == FALSE) {
            current = disj(current, next);
        } else {
            acc = disj(acc, conj(mergeRec(current.handle()), first));
            current = std::move(next);
            lower = upper;
        }
        if (current.isNull() || acc.isNull())
            return cdd_t();
        upper = bound;
    }
    return disj(acc, conj(mergeRec(current.handle()), interval(level, lower, CDD_INFINITY)));
}

// --- Quantification ----------------------------------------------------------------------

// Existential quantification walks every path with the zone that its clock constraints
// describe (closed, clocks over all reals, so clock 0 is a clock like the others). At a
// leaf the flagged clocks are freed from that zone, which for a closed matrix is exactly
// their elimination, and the rest becomes a path again. Eliminating clocks pair by pair
// along the diagram instead, with the derived constraints joined in as new nodes, need not
// end once two clocks are flagged: each elimination splits the diagram anew. The result
// of a sub-diagram depends on the path above it, so nothing is cached.
struct projection_t
{
    const std::int32_t* boolFlags;
    const std::int32_t* clockFlags;
    std::uint32_t n;  // dimension of the path zones
};

// The zone without any constraint.
std::vector<dbm::raw_t> wholeSpace(std::uint32_t n)
{
    std::vector<dbm::raw_t> zone(static_cast<std::size_t>(n) * n, CDD_INFINITY);
    for (std::uint32_t k = 0; k < n; ++k)
        zone[static_cast<std::size_t>(k) * n + k] = dbm::BOUND_LE_ZERO;
    return zone;
}

// The leaf reached with `zone` on its path, the flagged clocks freed from the zone.
cdd_t projectedLeaf(const projection_t& q, std::vector<dbm::raw_t> zone, cdd_handle_t leaf)
{
    if (leaf == FALSE)
        return own(FALSE);
    for (std::uint32_t k = 0; k < q.n; ++k) {
        if (q.clockFlags[k] == 0)
            continue;
        for (std::uint32_t m = 0; m < q.n; ++m) {
            if (m != k) {
                zone[static_cast<std::size_t>(k) * q.n + m] = CDD_INFINITY;
                zone[static_cast<std::size_t>(m) * q.n + k] = CDD_INFINITY;
            }
        }
    }
    return conj(own(dd_fromZone(zone.data(), q.n)), own(leaf));
}

cdd_t existsRec(const projection_t& q, cdd_handle_t h, const std::vector<dbm::raw_t>& zone)
{
    const depth_guard_t guard;
    if (guard.tooDeep())
        return cdd_t();
    if (isTerminal(h))
        return projectedLeaf(q, zone, h);
    cdd_node_t* n = node(h);
    const cdd_handle_t s = h & 1;
    const std::uint32_t level = levelOf(n);
    if (isBoolLevel(level)) {
        const cdd_t lo = existsRec(q, childrenOf(n)[0] ^ s, zone);
        const cdd_t hi = existsRec(q, childrenOf(n)[1] ^ s, zone);
        return q.boolFlags[level] ? disj(lo, hi)
                                  : ifThenElse(own(dd_boolLiteral(static_cast<std::int32_t>(level))), hi, lo);
    }
    const std::int32_t i = state.levels[level].i;
    const std::int32_t j = state.levels[level].j;
    const cdd_edge_t* e = edgesOf(n);
    cdd_t result = own(FALSE);
    std::vector<dbm::raw_t> part(zone.size());
    dbm::raw_t low = CDD_MINUS_INFINITY;
    for (std::int32_t k = 0; k < edgeCountOf(n) && !result.isNull(); ++k) {
        part = zone;
        const auto ci = static_cast<dbm::cindex_t>(i), cj = static_cast<dbm::cindex_t>(j);
        const dbm::diff_constraint_t interval[] = {{cj, ci, negateBound(low)}, {ci, cj, e[k].bound}};
        if (bm_addConstraints(part.data(), q.n, interval, 2))
            result = disj(result, existsRec(q, e[k].child ^ s, part));
        low = e[k].bound;
    }
    return result;
}

// --- Renaming ----------------------------------------------------------------------------

struct renaming_t
{
    const std::int32_t* levelMap;
    const std::int32_t* clockMap;
    std::int32_t generation;
};

cdd_t replaceRec(const renaming_t& m, cdd_handle_t h)
{
    const depth_guard_t guard;
    if (guard.tooDeep())
        return cdd_t();
    if (isTerminal(h))
        return own(h);
    const cdd_opcache_t& hit = state.replaceCache[h % state.cacheSize];
    if (hit.a == h && hit.tag == m.generation) {
        reviveIfDead(hit.result);
        return own(hit.result);
    }
    cdd_node_t* n = node(h);
    const cdd_handle_t s = h & 1;
    const std::uint32_t level = levelOf(n);
    cdd_t result;
    if (isBoolLevel(level)) {
        result = ifThenElse(own(dd_boolLiteral(m.levelMap[level])), replaceRec(m, childrenOf(n)[1] ^ s),
                            replaceRec(m, childrenOf(n)[0] ^ s));
    } else {
        const std::int32_t i = m.clockMap[state.levels[level].i];
        const std::int32_t j = m.clockMap[state.levels[level].j];
        const cdd_edge_t* e = edgesOf(n);
        result = own(FALSE);
        dbm::raw_t low = CDD_MINUS_INFINITY;
        for (std::int32_t k = 0; k < edgeCountOf(n) && !result.isNull(); ++k) {
            result = disj(result, conj(own(dd_pairInterval(i, j, low, e[k].bound)), replaceRec(m, e[k].child ^ s)));
            low = e[k].bound;
        }
    }
    if (!result.isNull()) {
        cdd_opcache_t& slot = state.replaceCache[h % state.cacheSize];
        slot = {result.handle(), h, 0, m.generation, 0};
    }
    return result;
}

}  // namespace

cdd_handle_t dd_merge(cdd_handle_t h)
{
    if (dd_isNull(h))
        return dd_error(-18), 0;
    return handOver(mergeRec(h));
}

cdd_handle_t dd_exists(cdd_handle_t h, const std::int32_t* boolFlags, const std::int32_t* clockFlags)
{
    if (dd_isNull(h))
        return dd_error(-18), 0;
    // A dimension of at least 1 keeps the matrix functions on familiar ground; without
    // clocks there is no clock level to constrain it.
    const auto n = static_cast<std::uint32_t>(std::max(state.clockCount, 1));
    const std::vector<std::int32_t> noClocks(n, 0);
    const projection_t q{boolFlags, state.clockCount > 0 ? clockFlags : noClocks.data(), n};
    return handOver(existsRec(q, h, wholeSpace(n)));
}

cdd_handle_t dd_replace(cdd_handle_t h, const std::int32_t* levelMap, const std::int32_t* clockMap)
{
    if (dd_isNull(h))
        return dd_error(-18), 0;
    const renaming_t m{levelMap, clockMap, ++state.generation};
    return handOver(replaceRec(m, h));
}
