/*
 * Groups the retained decisions by action, fits one normal model to each group and scores
 * candidates by how near a point lies to the model of their action. `update` sorts a copy of the
 * decisions, hands each run of equal actions to `fit` and empties the records of absent actions.
 * `evaluate` reads those records through `density`, which in turn calls `distance`. The two paths
 * meet only in the `statistics` map.
 */
#include "learning/clouds/covariance_cloud.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace {

// Inverts the k x k matrix `c` (row by row, destroyed) into `inverse` by Gauss-Jordan
// elimination with partial pivoting; false when a pivot is below 1e-6 (singular).
bool invert(std::vector<double>& c, std::vector<double>& inverse, std::size_t k)
{
    inverse.assign(k * k, 0.0);
    for (std::size_t i = 0; i < k; ++i)
        inverse[i * k + i] = 1.0;
    auto at = [k](std::vector<double>& m, std::size_t r, std::size_t col) -> double& { return m[r * k + col]; };
    for (std::size_t col = 0; col < k; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < k; ++r)
            if (std::fabs(at(c, r, col)) > std::fabs(at(c, pivot, col)))
                pivot = r;
        if (pivot != col)
            for (std::size_t j = 0; j < k; ++j) {
                std::swap(at(c, pivot, j), at(c, col, j));
                std::swap(at(inverse, pivot, j), at(inverse, col, j));
            }
        const double p = at(c, col, col);
        // Written as a negated comparison so that a NaN pivot, which fails every ordering test, is
        // rejected as well.
        if (!(std::fabs(p) >= 1e-6))
            return false;
        for (std::size_t j = 0; j < k; ++j) {
            at(c, col, j) /= p;
            at(inverse, col, j) /= p;
        }
        for (std::size_t r = col + 1; r < k; ++r) {
            const double factor = at(c, r, col);
            for (std::size_t j = 0; j < k; ++j) {
                at(c, r, j) -= factor * at(c, col, j);
                at(inverse, r, j) -= factor * at(inverse, col, j);
            }
        }
    }
    // The first pass leaves ones on the diagonal and zeros below it; this one clears the entries
    // above, from the last column back. Column 0 has nothing above it. The test comes before the
    // decrement, so the body never sees a wrapped index: with k = 3 it runs for 2, then 1.
    for (std::size_t col = k; col-- > 1;) {
        for (std::size_t r = 0; r < col; ++r) {
            const double factor = at(c, r, col);
            for (std::size_t j = 0; j < k; ++j) {
                at(c, r, j) -= factor * at(c, col, j);
                at(inverse, r, j) -= factor * at(inverse, col, j);
            }
        }
    }
    return true;
}

}  // namespace

void CovarianceCloud::fit(PointStatistics& record, const RunDecision* group, std::uint64_t n)
{
    record.valid = true;
    record.sampleCount = n;
    record.hasInverse = false;
    // An empty group keeps the old mean; the zero sample count makes `density` and `distance`
    // answer before they would read it.
    if (n == 0)
        return;
    const std::uint64_t size = record.size;
    // A record's size is fixed when it is created, so a later point may be shorter. Its absent
    // values count as 0.0, and values beyond the record's size are ignored.
    auto value = [&](const RunDecision& d, std::uint64_t i) { return i < d.point.count ? d.point[i] : 0.0; };
    for (std::uint64_t i = 0; i < size; ++i) {
        double sum = 0.0;
        for (std::uint64_t s = 0; s < n; ++s)
            sum += value(group[s], i);
        record.mean[i] = sum / static_cast<double>(n);
    }
    if (size < 2)
        return;
    const std::uint64_t k = size - 1;
    const double kd = static_cast<double>(k);
    // With size 5, k is 4 and the bound is 6, so at least 7 decisions are needed. With k = 1 the
    // bound is 0, which a single decision would pass; the separate test on `n` keeps the division
    // by n - 1 below from dividing by zero.
    if (!(static_cast<double>(n) > kd * (kd - 1.0) / 2.0) || n <= 1)
        return;
    std::vector<double> covariance(k * k, 0.0);
    for (std::uint64_t r = 1; r < size; ++r)
        for (std::uint64_t c = 1; c < size; ++c) {
            double sum = 0.0;
            for (std::uint64_t s = 0; s < n; ++s)
                sum += (value(group[s], r) - record.mean[r]) * (value(group[s], c) - record.mean[c]);
            covariance[(r - 1) * k + (c - 1)] = sum / static_cast<double>(n - 1);
        }
    // On failure `record.inverse` holds a half-finished result, so it may be read only while
    // `hasInverse` is true. Identical points, for example, give an all-zero covariance and fail at
    // the first pivot.
    record.hasInverse = invert(covariance, record.inverse, k);
}

double CovarianceCloud::distance(const PointStatistics& record, const double* point, std::uint64_t pointCount)
{
    if (record.sampleCount == 0)
        return 100.0;
    const std::uint64_t size = record.size;
    if (size < 2)
        return 0.0;
    if (pointCount < size)
        return 10.0;  // a point of another shape is as far as a point can be
    const std::uint64_t k = size - 1;
    if (record.hasInverse) {
        double q = 0.0;
        for (std::uint64_t i = 1; i < size; ++i) {
            double row = 0.0;
            for (std::uint64_t j = 1; j < size; ++j)
                row += (point[j] - record.mean[j]) * record.inverse[(i - 1) * k + (j - 1)];
            q += (point[i] - record.mean[i]) * row;
        }
        // `q` is the squared distance, so the limit of 100 matches the returned 10.
        if (q > 100.0)
            return 10.0;
        // A `q` that rounding made negative has no real root; it falls through to the Euclidean
        // distance, as does NaN.
        if (q >= 0.0)
            return std::sqrt(q);
    }
    double e = 0.0;
    for (std::uint64_t i = 1; i < size; ++i)
        e += (point[i] - record.mean[i]) * (point[i] - record.mean[i]);
    return e > 100.0 ? 10.0 : std::sqrt(e);
}

double CovarianceCloud::density(const PointStatistics& record, const double* point, std::uint64_t pointCount)
{
    if (!record.valid || record.sampleCount == 0)
        return 1e-100;
    // Five decisions at distance 0 weigh 5.0; at distance 10 they weigh about 0.00023.
    return static_cast<double>(record.sampleCount) * std::exp(-distance(record, point, pointCount));
}

void CovarianceCloud::update(const FilterBase& filter)
{
    const std::vector<RunDecision>& runs = filter.runs();
    if (runs.empty())
        return;
    sorted.assign(runs.begin(), runs.end());
    // Stability keeps the filter's order within an action, so the point that sizes a new record is
    // the first one retained for that action.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RunDecision& a, const RunDecision& b) { return a.action < b.action; });
    std::set<std::uint64_t> seen;
    for (std::size_t first = 0; first < sorted.size();) {
        const std::uint64_t key = sorted[first].action;
        std::size_t last = first;
        while (last < sorted.size() && sorted[last].action == key)
            ++last;
        seen.insert(key);
        // An existing record is reused with its original size; the point count matters only when
        // the key is new.
        auto record = statistics.try_emplace(key, sorted[first].point.count).first;
        fit(record->second, &sorted[first], last - first);
        first = last;
    }
    for (auto& [key, record] : statistics)
        if (seen.count(key) == 0) {
            record.valid = false;
            record.sampleCount = 0;
            record.hasInverse = false;
        }
    // Drops the decisions so that copies of the cloud do not carry them; the vector's storage
    // stays for the next update.
    sorted.clear();
}

std::pair<double, double> CovarianceCloud::evaluate(std::vector<Candidate>& candidates, std::uint64_t pointCount,
                                                    const double* point) const
{
    double least = std::numeric_limits<double>::infinity();
    double greatest = -std::numeric_limits<double>::infinity();
    for (Candidate& candidate : candidates) {
        const auto record = statistics.find(actionKey(candidate.edge));
        if (record != statistics.end())
            candidate.value = density(record->second, point, pointCount);
        least = std::min(least, candidate.value);
        greatest = std::max(greatest, candidate.value);
    }
    return {least, greatest};
}
