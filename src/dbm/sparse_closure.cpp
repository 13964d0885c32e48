// The closure of a DBM with few finite entries: shortest paths from each clock over the graph
// of its entries, instead of the pivot passes of the full closure.

#include "dbm/sparse_closure.h"

#include "dbm/dbm.h"
#include "dbm/matrix_pulse.h"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

using dbm::BOUND_INFINITY;
using dbm::cindex_t;
using dbm::raw_t;

namespace {

// Bounds as integers that add like bounds: (c, strict) becomes c * 2^shift - 1 and (c, weak)
// c * 2^shift. A path of fewer than 2^shift entries sums to (its constants' sum) * 2^shift
// minus the number of its strict entries, which tells its bound back: the constant is the sum
// divided by 2^shift rounded up, and the bound is strict when the division is not exact.
// Smaller sums are tighter bounds, and a cycle below 0 is a cycle below (<= 0). Every simple
// path has fewer than n entries; constants below 2^30 in magnitude keep every sum of up to
// 32767 of them (times 2^16 at most, with the potentials added) far inside 64 bits.
struct Weights
{
    unsigned shift;

    explicit Weights(cindex_t n) : shift(static_cast<unsigned>(std::bit_width(std::uint32_t{n}))) {}

    std::int64_t of(raw_t bound) const noexcept
    {
        return std::int64_t{dbm::boundConstant(bound)} * (std::int64_t{1} << shift) - (dbm::isStrict(bound) ? 1 : 0);
    }
    raw_t bound(std::int64_t weight) const noexcept
    {
        // Rounded up: minus the floor of minus the weight (an arithmetic shift).
        const std::int64_t constant = -(-weight >> shift);
        const bool exact = (weight & ((std::int64_t{1} << shift) - 1)) == 0;
        return dbm::makeBound(static_cast<std::int32_t>(constant), !exact);
    }
};

// The finite entries off the diagonal as edges i -> j, row by row.
struct Graph
{
    std::vector<std::uint32_t> firstEdge;  // n + 1 offsets into the two arrays below
    std::vector<cindex_t> target;
    std::vector<std::int64_t> weight;

    Graph(const raw_t* dbm, cindex_t n, const Weights& weights, std::size_t edges)
    {
        firstEdge.reserve(std::size_t{n} + 1);
        target.reserve(edges);
        weight.reserve(edges);
        for (cindex_t i = 0; i < n; ++i) {
            firstEdge.push_back(static_cast<std::uint32_t>(target.size()));
            const raw_t* row = dbm + std::size_t{i} * n;
            for (cindex_t j = 0; j < n; ++j) {
                if (j != i && row[j] != BOUND_INFINITY) {
                    target.push_back(j);
                    weight.push_back(weights.of(row[j]));
                }
            }
        }
        firstEdge.push_back(static_cast<std::uint32_t>(target.size()));
    }
};

// Potentials p with p[j] <= p[i] + w(i, j) on every edge (distances from a source joined to
// every clock by an edge of weight 0), by Bellman-Ford over a queue; false when a cycle of
// negative weight makes the zone empty.
bool findPotentials(const Graph& graph, cindex_t n, std::vector<std::int64_t>& potential)
{
    potential.assign(n, 0);
    std::vector<cindex_t> edgesOnPath(n, 0);
    std::vector<bool> queued(n, true);
    std::deque<cindex_t> queue;
    for (cindex_t i = 0; i < n; ++i)
        queue.push_back(i);
    while (!queue.empty()) {
        const cindex_t i = queue.front();
        queue.pop_front();
        queued[i] = false;
        for (std::uint32_t e = graph.firstEdge[i]; e < graph.firstEdge[i + 1]; ++e) {
            const cindex_t j = graph.target[e];
            const std::int64_t through = potential[i] + graph.weight[e];
            if (through >= potential[j])
                continue;
            potential[j] = through;
            // A shorter path of n entries or more goes round a negative cycle.
            edgesOnPath[j] = edgesOnPath[i] + 1;
            if (edgesOnPath[j] >= n)
                return false;
            if (!queued[j]) {
                queued[j] = true;
                queue.push_back(j);
            }
        }
    }
    return true;
}

// The weights made non-negative by the potentials: w(i, j) + p[i] - p[j].
void reduceWeights(Graph& graph, cindex_t n, const std::vector<std::int64_t>& potential)
{
    for (cindex_t i = 0; i < n; ++i)
        for (std::uint32_t e = graph.firstEdge[i]; e < graph.firstEdge[i + 1]; ++e) {
            graph.weight[e] += potential[i] - potential[graph.target[e]];
            assert(graph.weight[e] >= 0);
        }
}

// Dijkstra's search from one clock over the reduced weights. An edge of reduced weight 0
// reaches its target at the distance being settled, so such targets are settled from a
// stack, without the heap: a zone whose clocks are tied by equalities (all equal at the start)
// costs one pass over its edges per clock.
class Search
{
public:
    explicit Search(cindex_t n) : distance(n), settled(n) {}

    // Writes row `source` of the closed DBM.
    void rowFrom(cindex_t source, const Graph& reduced, const std::vector<std::int64_t>& potential,
                 const Weights& weights, raw_t* row)
    {
        const cindex_t n = static_cast<cindex_t>(distance.size());
        std::fill(distance.begin(), distance.end(), unreached);
        std::fill(settled.begin(), settled.end(), 0);
        distance[source] = 0;
        sameDistance.push_back(source);
        while (true) {
            cindex_t i;
            if (!sameDistance.empty()) {
                i = sameDistance.back();
                sameDistance.pop_back();
            } else if (!heap.empty()) {
                const auto [negated, next] = heap.top();
                heap.pop();
                if (-negated != distance[next])
                    continue;
                i = next;
            } else {
                break;
            }
            if (settled[i])
                continue;
            settled[i] = 1;
            for (std::uint32_t e = reduced.firstEdge[i]; e < reduced.firstEdge[i + 1]; ++e) {
                const cindex_t j = reduced.target[e];
                const std::int64_t through = distance[i] + reduced.weight[e];
                if (settled[j] || through >= distance[j])
                    continue;
                distance[j] = through;
                if (reduced.weight[e] == 0)
                    sameDistance.push_back(j);
                else
                    heap.emplace(-through, j);
            }
        }
        for (cindex_t j = 0; j < n; ++j)
            row[j] = distance[j] == unreached
                         ? BOUND_INFINITY
                         : weights.bound(distance[j] - potential[source] + potential[j]);
    }

private:
    static constexpr std::int64_t unreached = std::numeric_limits<std::int64_t>::max();

    std::vector<std::int64_t> distance;
    std::vector<std::uint8_t> settled;
    std::vector<cindex_t> sameDistance;
    std::priority_queue<std::pair<std::int64_t, cindex_t>> heap;  // (-distance, clock)
};

// Whether the searches cost less than the pivot passes: n searches of about e log n steps
// each against n passes of n^2.
bool searchesPay(std::size_t edges, cindex_t n)
{
    const std::size_t logN = std::bit_width(std::size_t{n});
    return edges * logN <= std::size_t{n} * n;
}

}  // namespace

bool bm_closeSparse(raw_t* dbm, cindex_t n)
{
    std::size_t edges = 0;
    for (cindex_t i = 0; i < n; ++i) {
        const raw_t* row = dbm + std::size_t{i} * n;
        if (row[i] < dbm::BOUND_LE_ZERO) {
            dbm[0] = -1;
            return false;
        }
        for (cindex_t j = 0; j < n; ++j)
            edges += j != i && row[j] != BOUND_INFINITY;
    }
    if (!searchesPay(edges, n))
        return bm_close(dbm, n);
    const Weights weights(n);
    Graph graph(dbm, n, weights, edges);
    std::vector<std::int64_t> potential;
    if (!findPotentials(graph, n, potential)) {
        dbm[0] = -1;
        return false;
    }
    reduceWeights(graph, n, potential);
    Search search(n);
    for (cindex_t i = 0; i < n; ++i) {
        search.rowFrom(i, graph, potential, weights, dbm + std::size_t{i} * n);
        if (n >= dbm::pulseDimension)
            base::pulseWithin(edges + n);
    }
    return true;
}
