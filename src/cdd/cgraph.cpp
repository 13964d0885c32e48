// The incremental consistency test of difference constraints used while reducing.
//
// Clocks are vertices, a constraint x_a - x_b <= beta is an edge a -> b. A conjunction is
// consistent exactly when no cycle has negative weight, a weight being the pair (sum of
// constants, number of strict bounds): a cycle of constant 0 with a strict bound is also
// negative. Potentials persist between checks, so each check only relaxes from the clocks
// that pushes have queued.

#include "cdd/cdd.h"

#include <algorithm>

namespace {

struct weight_t
{
    std::int32_t value;
    std::int32_t strict;
};

weight_t edgeWeight(dbm::raw_t bound) { return {bound >> 1, 1 - (bound & 1)}; }

weight_t plus(weight_t a, weight_t b) { return {a.value + b.value, a.strict + b.strict}; }

// Whether a is tighter than b.
bool improves(weight_t a, weight_t b) { return a.value < b.value || (a.value == b.value && a.strict > b.strict); }

}  // namespace

std::size_t cdd_cgraph_t::storageWords(std::uint32_t n)
{
    const std::size_t clocks = n;
    return clocks + 2 * clocks + (clocks > 0 ? 2 * clocks * (clocks - 1) : 0) + 2 * (clocks + 1) + (clocks + 31) / 32 +
           3 * (clocks + 1);
}

void cdd_cgraph_t::init(std::uint32_t clocks, std::uint32_t* storage)
{
    n = clocks;
    edgeCounts = storage;
    potentials = reinterpret_cast<std::int32_t*>(edgeCounts + n);
    edges = potentials + 2 * n;
    links = reinterpret_cast<std::uint32_t*>(edges + (n > 0 ? 2 * n * (n - 1) : 0));
    queued = links + 2 * (n + 1);
    forest = queued + (n + 31) / 32;
    for (std::uint32_t k = 0; k < n; ++k) {
        edgeCounts[k] = 0;
        potentials[2 * k] = 0;
        potentials[2 * k + 1] = 0;
    }
    links[2 * n] = n;
    links[2 * n + 1] = n;
    for (std::uint32_t w = 0; w < (n + 31) / 32; ++w)
        queued[w] = 0;
}

namespace {

// The FIFO queue of clocks: a circular list through `links` with entry n as its head.
struct queue_view_t
{
    cdd_cgraph_t& g;

    std::uint32_t& next(std::uint32_t k) { return g.links[2 * k]; }
    std::uint32_t& prev(std::uint32_t k) { return g.links[2 * k + 1]; }
    bool isQueued(std::uint32_t k) const { return dbm::testBit(g.queued, k); }
    bool empty() { return next(g.n) == g.n; }

    void append(std::uint32_t k)
    {
        const std::uint32_t tail = prev(g.n);
        next(tail) = k;
        prev(k) = tail;
        next(k) = g.n;
        prev(g.n) = k;
        dbm::setBit(g.queued, k);
    }
    void remove(std::uint32_t k)
    {
        next(prev(k)) = next(k);
        prev(next(k)) = prev(k);
        dbm::clearBit(g.queued, k);
    }
    void clear()
    {
        next(g.n) = g.n;
        prev(g.n) = g.n;
        for (std::uint32_t w = 0; w < (g.n + 31) / 32; ++w)
            g.queued[w] = 0;
    }
};

weight_t potential(const cdd_cgraph_t& g, std::uint32_t k) { return {g.potentials[2 * k], g.potentials[2 * k + 1]}; }

void setPotential(cdd_cgraph_t& g, std::uint32_t k, weight_t w)
{
    g.potentials[2 * k] = w.value;
    g.potentials[2 * k + 1] = w.strict;
}

}  // namespace

void cdd_cgraph_t::push(std::uint32_t a, std::uint32_t b, dbm::raw_t bound)
{
    const std::uint32_t slot = a * (n - 1) + edgeCounts[a];
    edges[2 * slot] = static_cast<std::int32_t>(b);
    edges[2 * slot + 1] = bound;
    edgeCounts[a] += 1;
    queue_view_t queue{*this};
    if (!queue.isQueued(a) && improves(plus(potential(*this, a), edgeWeight(bound)), potential(*this, b)))
        queue.append(a);
}

void cdd_cgraph_t::pop(std::uint32_t a) { edgeCounts[a] -= 1; }

bool cdd_cgraph_t::check()
{
    queue_view_t queue{*this};
    // The shortest-path forest of this check as a pre-order thread (depth, next and
    // previous of each clock); entry n stands for "none".
    std::uint32_t* depth = forest;
    std::uint32_t* next = forest + (n + 1);
    std::uint32_t* prev = forest + 2 * (n + 1);
    std::fill_n(depth, n + 1, 0u);
    std::fill_n(next, 2 * (n + 1), n);
    auto unlink = [&](std::uint32_t k) {
        if (prev[k] != n)
            next[prev[k]] = next[k];
        if (next[k] != n)
            prev[next[k]] = prev[k];
        next[k] = prev[k] = n;
    };
    auto insertAfter = [&](std::uint32_t v, std::uint32_t w) {
        next[w] = next[v];
        prev[w] = v;
        if (next[v] != n)
            prev[next[v]] = w;
        next[v] = w;
    };

    while (!queue.empty()) {
        const std::uint32_t v = queue.next(n);
        queue.remove(v);
        for (std::uint32_t k = 0; k < edgeCounts[v]; ++k) {
            const std::uint32_t slot = v * (n - 1) + k;
            const auto w = static_cast<std::uint32_t>(edges[2 * slot]);
            const weight_t candidate = plus(potential(*this, v), edgeWeight(edges[2 * slot + 1]));
            if (!improves(candidate, potential(*this, w)))
                continue;
            setPotential(*this, w, candidate);
            // Every clock below w in the forest has a stale potential: detach them. Meeting
            // v there closes a negative cycle.
            std::uint32_t x = next[w];
            while (x != n && depth[x] > depth[w]) {
                if (x == v)
                    goto inconsistent;
                const std::uint32_t after = next[x];
                depth[x] = 0;
                if (queue.isQueued(x))
                    queue.remove(x);
                next[x] = prev[x] = n;
                x = after;
            }
            next[w] = x;
            if (x != n)
                prev[x] = w;
            unlink(w);
            depth[w] = depth[v] + 1;
            insertAfter(v, w);
            if (!queue.isQueued(w))
                queue.append(w);
        }
    }
    return true;

inconsistent:
    // Leave the graph ready for the caller's pop: requeue every clock with an edge that
    // still improves its target, so the next check settles the potentials again.
    queue.clear();
    for (std::uint32_t u = 0; u < n; ++u) {
        for (std::uint32_t k = 0; k < edgeCounts[u]; ++k) {
            const std::uint32_t slot = u * (n - 1) + k;
            const auto w = static_cast<std::uint32_t>(edges[2 * slot]);
            if (improves(plus(potential(*this, u), edgeWeight(edges[2 * slot + 1])), potential(*this, w))) {
                queue.append(u);
                break;
            }
        }
    }
    return false;
}
