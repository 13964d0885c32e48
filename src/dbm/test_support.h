#ifndef VASKEL_DBM_TEST_SUPPORT_H
#define VASKEL_DBM_TEST_SUPPORT_H

// Helpers shared by the dbm unit tests: building small DBMs from constraint lists, random
// closed zones, and an independent reference closure. Not part of the library.

#include "dbm/dbm.h"
#include "dbm/zone.h"

#include <initializer_list>
#include <random>
#include <vector>

namespace dbm::testing {

using Matrix = std::vector<raw_t>;

inline Matrix initial(cindex_t n)
{
    Matrix m(std::size_t{n} * n);
    bm_makeInitial(m.data(), n);
    return m;
}

// The initial DBM of dimension n with the constraints added one by one (closed). An empty
// result is returned as it came out of the constraint operation.
inline Matrix zone(cindex_t n, std::initializer_list<diff_constraint_t> constraints)
{
    Matrix m = initial(n);
    for (const diff_constraint_t& c : constraints)
        if (!bm_addConstraint(m.data(), n, c.i, c.j, c.value)) break;
    return m;
}

// The zone of `zone(n, constraints)` (closed, non-empty constraints expected).
inline zone_t makeZone(cindex_t n, std::initializer_list<diff_constraint_t> constraints)
{
    const Matrix m = zone(n, constraints);
    return zone_t(m.data(), n);
}

inline raw_t& at(Matrix& m, cindex_t n, cindex_t i, cindex_t j) { return m[i * n + j]; }
inline raw_t at(const Matrix& m, cindex_t n, cindex_t i, cindex_t j) { return m[i * n + j]; }

// Plain Floyd-Warshall with the bound sum, written independently of the library's closure.
// Returns false when some diagonal entry ends below (<= 0), as soon as a pass makes one so:
// the passes after a cycle below zero would deepen the bounds around it past the range of a
// raw (the matrix is then left as it is).
inline bool referenceClose(Matrix& m, cindex_t n)
{
    for (cindex_t k = 0; k < n; ++k) {
        for (cindex_t i = 0; i < n; ++i)
            for (cindex_t j = 0; j < n; ++j) {
                const raw_t path = addBounds(m[i * n + k], m[k * n + j]);
                if (path < m[i * n + j]) m[i * n + j] = path;
            }
        for (cindex_t i = 0; i < n; ++i)
            if (m[i * n + i] < BOUND_LE_ZERO) return false;
    }
    return true;
}

// A random bound with a small constant in [low, high].
inline raw_t randomBound(std::mt19937& rng, int low, int high)
{
    std::uniform_int_distribution<int> constant(low, high);
    std::bernoulli_distribution strict(0.3);
    return makeBound(constant(rng), strict(rng));
}

// A random closed, non-empty DBM: random constraints on clock differences and bounds,
// each kept only when it leaves the zone non-empty.
inline Matrix randomZone(std::mt19937& rng, cindex_t n, int constraints, int maxConstant = 10)
{
    Matrix m = initial(n);
    std::uniform_int_distribution<cindex_t> clock(0, n - 1);
    for (int c = 0; c < constraints; ++c) {
        const cindex_t i = clock(rng);
        const cindex_t j = clock(rng);
        if (i == j) continue;
        // Lower bounds are negative raws, upper bounds and differences of either sign.
        const raw_t bound = i == 0 ? randomBound(rng, -maxConstant, 0)
                                   : randomBound(rng, -maxConstant, maxConstant);
        Matrix copy = m;
        if (bm_addConstraint(copy.data(), n, i, j, bound)) m = std::move(copy);
    }
    return m;
}

}  // namespace dbm::testing

#endif
