#ifndef VASKEL_LEARNING_CLOUDS_COVARIANCE_CLOUD_H
#define VASKEL_LEARNING_CLOUDS_COVARIANCE_CLOUD_H

// `CovarianceCloud` (learning method 0): per action, a normal model of the points at which
// the retained good decisions chose it (mean and inverse covariance), so that an action
// chosen near the asked point in many good runs weighs most:
// weight = decisions x exp(-distance), the distance Mahalanobis (Euclidean when there is no
// inverse) and never above 10. Index 0 of a point enters the mean only; the covariance and
// the distances use indices 1 and up.
//
// Records are created the first time their action is retained and never removed: an update
// with decisions refits the actions present and resets the others (weight 1e-100); an
// update without decisions changes nothing. Copies are deep.

#include "learning/candidate.h"
#include "learning/filters/run_decision.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class CovarianceCloud
{
public:
    struct PointStatistics
    {
        explicit PointStatistics(std::uint64_t size) : mean(size, 0.0), size(size) {}

        bool valid = false;
        std::uint64_t sampleCount = 0;
        std::vector<double> mean;
        // The inverse covariance, k x k row by row (k = size - 1), when `hasInverse`.
        std::vector<double> inverse;
        bool hasInverse = false;
        std::uint64_t size;
    };

    CovarianceCloud() = default;
    CovarianceCloud(const CovarianceCloud&) = default;
    CovarianceCloud(CovarianceCloud&&) noexcept = default;
    CovarianceCloud& operator=(const CovarianceCloud&) = default;
    CovarianceCloud& operator=(CovarianceCloud&&) noexcept = default;
    virtual ~CovarianceCloud() = default;

    virtual void update(const FilterBase& filter);
    // Writes the density of every candidate whose action has a record into its `value`;
    // returns the least and greatest `value` of all candidates (those without a record keep
    // and contribute their preset value), (+inf, -inf) for no candidate.
    std::pair<double, double> evaluate(std::vector<Candidate>& candidates, std::uint64_t pointCount,
                                       const double* point) const;

    const std::map<std::uint64_t, PointStatistics>& getStatistics() const noexcept { return statistics; }

    // The inner rules, exposed for the tests.
    static void fit(PointStatistics& record, const RunDecision* group, std::uint64_t n);
    static double distance(const PointStatistics& record, const double* point, std::uint64_t pointCount);
    static double density(const PointStatistics& record, const double* point, std::uint64_t pointCount);

private:
    std::map<std::uint64_t, PointStatistics> statistics;
    std::vector<RunDecision> sorted;  // scratch of `update`
};

#endif
