// Interval merging, existential quantification of clocks and boolean levels (with the
// clock-elimination step) and renaming of levels and clocks.
//
// These operations build many temporaries, so they hold them in cdd_t owners; a null
// owner (an error reported further down) makes every combination below null too.

#include "cdd/package.h"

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

// x_i - x_j in (lower, upper]; a clock against itself is 0.
cdd_t pairInterval(std::int32_t i, std::int32_t j, dbm::raw_t lower, dbm::raw_t upper)
{
    if (i == j)
        return own(lower < dbm::BOUND_LE_ZERO && dbm::BOUND_LE_ZERO <= upper ? TRUE : FALSE);
    return own(dd_pairInterval(i, j, lower, upper));
}

// --- Merging -----------------------------------------------------------------------------

cdd_t mergeRec(cdd_handle_t h)
{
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

// One existential quantification: the flags, the bounds met on the path (n x n, entry
// (i, j) at i*n + j, bounding x_i - x_j) and the cache generation.
struct quantifier_t
{
    const std::int32_t* boolFlags;
    const std::int32_t* clockFlags;
    std::int32_t n;
    std::vector<dbm::raw_t> bounds;
    std::int32_t generation;

    dbm::raw_t& at(std::int32_t i, std::int32_t j) { return bounds[static_cast<std::size_t>(i * n + j)]; }
    bool flagged(std::int32_t clock) const { return clockFlags[clock] != 0; }
};

std::uint64_t elimIndex(cdd_handle_t h, dbm::raw_t lower, dbm::raw_t upper, std::int32_t i, std::int32_t j)
{
    std::uint64_t x = h;
    for (const std::int64_t part : {std::int64_t{lower}, std::int64_t{upper}, std::int64_t{i}, std::int64_t{j}})
        x = (x ^ static_cast<std::uint64_t>(part)) * 0x9e3779b97f4a7c15u;
    return (x ^ (x >> 29)) % state.cacheSize;
}

// A constraint x_a - x_b <= ab and x_b - x_a <= ba derived from two pair intervals that
// share a flagged clock.
struct derived_t
{
    std::int32_t a;
    std::int32_t b;
    dbm::raw_t ab;
    dbm::raw_t ba;
};

// ell < x_i - x_j <= u on the path, low < x_p - x_q <= high on the edge: the constraint
// that follows through their shared flagged clock, if any (first case that applies).
bool deriveThroughShared(const quantifier_t& q, std::int32_t i, std::int32_t j, dbm::raw_t ell, dbm::raw_t u,
                         std::int32_t p, std::int32_t qq, dbm::raw_t low, dbm::raw_t high, derived_t& out)
{
    // Upper bounds in both directions: x_i - x_j <= u, x_j - x_i <= -ell, and likewise.
    const dbm::raw_t ij = u, ji = negateBound(ell), pq = high, qp = negateBound(low);
    auto sum = [](dbm::raw_t x, dbm::raw_t y) { return dbm::addBounds(x, y); };
    if (p == i && q.flagged(i))
        out = {qq, j, sum(qp, ij), sum(ji, pq)};
    else if (p == j && q.flagged(j))
        out = {i, qq, sum(ij, pq), sum(qp, ji)};
    else if (qq == i && q.flagged(i))
        out = {p, j, sum(pq, ij), sum(ji, qp)};
    else if (qq == j && q.flagged(j))
        out = {p, i, sum(pq, ji), sum(ij, qp)};
    else
        return false;
    return out.a != out.b;
}

cdd_t eliminateRec(quantifier_t& q, cdd_handle_t h, dbm::raw_t ell, std::int32_t i, std::int32_t j, dbm::raw_t u)
{
    if (isTerminal(h))
        return own(h);
    const cdd_elimcache_t& hit = state.elimCache[elimIndex(h, ell, u, i, j)];
    if (hit.h == h && hit.lower == ell && hit.upper == u && hit.i == i && hit.j == j && hit.generation == q.generation) {
        reviveIfDead(hit.result);
        return own(hit.result);
    }
    cdd_node_t* n = node(h);
    const cdd_handle_t s = h & 1;
    const std::uint32_t level = levelOf(n);
    cdd_t result;
    if (isBoolLevel(level)) {
        result = ifThenElse(own(dd_boolLiteral(static_cast<std::int32_t>(level))),
                            eliminateRec(q, childrenOf(n)[1] ^ s, ell, i, j, u),
                            eliminateRec(q, childrenOf(n)[0] ^ s, ell, i, j, u));
    } else {
        const std::int32_t p = state.levels[level].i;
        const std::int32_t qq = state.levels[level].j;
        const cdd_edge_t* e = edgesOf(n);
        result = own(FALSE);
        dbm::raw_t low = CDD_MINUS_INFINITY;
        for (std::int32_t k = 0; k < edgeCountOf(n) && !result.isNull(); ++k) {
            const dbm::raw_t high = e[k].bound;
            cdd_t r = eliminateRec(q, e[k].child ^ s, ell, i, j, u);
            derived_t d{};
            if (deriveThroughShared(q, i, j, ell, u, p, qq, low, high, d)) {
                const dbm::raw_t ab = q.at(d.a, d.b), ba = q.at(d.b, d.a);
                if (d.ab < ab || d.ba < ba)
                    r = conj(r, pairInterval(d.a, d.b, negateBound(std::min(d.ba, ba)), std::min(d.ab, ab)));
            }
            result = disj(result, conj(r, interval(level, low, high)));
            low = high;
        }
    }
    if (!result.isNull()) {
        cdd_elimcache_t& slot = state.elimCache[elimIndex(h, ell, u, i, j)];
        slot = {result.handle(), h, ell, u, static_cast<std::int16_t>(i), static_cast<std::int16_t>(j), q.generation};
    }
    return result;
}

cdd_t existsRec(quantifier_t& q, cdd_handle_t h)
{
    if (isTerminal(h))
        return own(h);
    const cdd_opcache_t& hit = state.existsCache[h % state.cacheSize];
    if (hit.a == h && hit.tag == q.generation) {
        reviveIfDead(hit.result);
        return own(hit.result);
    }
    cdd_node_t* n = node(h);
    const cdd_handle_t s = h & 1;
    const std::uint32_t level = levelOf(n);
    cdd_t result;
    if (isBoolLevel(level)) {
        const cdd_t lo = existsRec(q, childrenOf(n)[0] ^ s);
        const cdd_t hi = existsRec(q, childrenOf(n)[1] ^ s);
        result = q.boolFlags[level] ? disj(lo, hi)
                                    : ifThenElse(own(dd_boolLiteral(static_cast<std::int32_t>(level))), hi, lo);
    } else {
        const std::int32_t i = state.levels[level].i;
        const std::int32_t j = state.levels[level].j;
        const cdd_edge_t* e = edgesOf(n);
        const bool eliminated = q.flagged(i) || q.flagged(j);
        result = own(FALSE);
        dbm::raw_t low = CDD_MINUS_INFINITY;
        for (std::int32_t k = 0; k < edgeCountOf(n) && !result.isNull(); ++k) {
            const dbm::raw_t high = e[k].bound;
            const cdd_handle_t child = e[k].child ^ s;
            if (eliminated) {
                // The pair's own constraint goes; its consequences on other pairs stay.
                const dbm::raw_t savedJI = q.at(j, i), savedIJ = q.at(i, j);
                q.at(j, i) = negateBound(low);
                q.at(i, j) = high;
                const cdd_t reduced = eliminateRec(q, child, low, i, j, high);
                const cdd_t r = reduced.isNull() ? cdd_t() : existsRec(q, reduced.handle());
                q.at(j, i) = savedJI;
                q.at(i, j) = savedIJ;
                result = disj(result, r);
            } else {
                result = disj(result, conj(interval(level, low, high), existsRec(q, child)));
            }
            low = high;
        }
    }
    if (!result.isNull()) {
        cdd_opcache_t& slot = state.existsCache[h % state.cacheSize];
        slot = {result.handle(), h, 0, q.generation, 0};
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
            result = disj(result, conj(pairInterval(i, j, low, e[k].bound), replaceRec(m, e[k].child ^ s)));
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
    if (h == 0)
        return dd_error(-18), 0;
    return handOver(mergeRec(h));
}

cdd_handle_t dd_exists(cdd_handle_t h, const std::int32_t* boolFlags, const std::int32_t* clockFlags)
{
    if (h == 0)
        return dd_error(-18), 0;
    const std::int32_t n = state.clockCount;
    quantifier_t q{boolFlags, clockFlags, n, std::vector<dbm::raw_t>(static_cast<std::size_t>(n) * n, CDD_INFINITY),
                   ++state.generation};
    return handOver(existsRec(q, h));
}

cdd_handle_t dd_replace(cdd_handle_t h, const std::int32_t* levelMap, const std::int32_t* clockMap)
{
    if (h == 0)
        return dd_error(-18), 0;
    const renaming_t m{levelMap, clockMap, ++state.generation};
    return handOver(replaceRec(m, h));
}
