#ifndef VASKEL_LEARNING_CLOUDS_LOGISTIC_REGRESSION_CLOUD_H
#define VASKEL_LEARNING_CLOUDS_LOGISTIC_REGRESSION_CLOUD_H

// `LogisticRegressionCloud` (learning method 2): the choice of action as a classification of
// the point. Every update trains an L1-regularised logistic regression (LIBLINEAR) whose
// classes are the actions of the retained decisions and whose features are the point values
// plus a constant bias feature; asked about a point, each action weighs 100 x the predicted
// probability of its class, at least 1.0.
//
// The trained model is immutable and shared: a copied cloud answers exactly like its source
// until one of them trains a new model. Before the first update, and after an update without
// decisions, the cloud has no model and `evaluate` answers (0.0, 0.0) without writing.
//
// LIBLINEAR's progress text is silenced (it would otherwise go to the standard output,
// which carries the protocol).

#include "learning/candidate.h"
#include "learning/filters/run_decision.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class LogisticRegressionCloud
{
public:
    // Owns one trained LIBLINEAR model and releases it (defined with the cloud's code).
    class ModelWrapper;

    LogisticRegressionCloud();
    LogisticRegressionCloud(const LogisticRegressionCloud&);
    LogisticRegressionCloud(LogisticRegressionCloud&&) noexcept;
    LogisticRegressionCloud& operator=(const LogisticRegressionCloud&);
    LogisticRegressionCloud& operator=(LogisticRegressionCloud&&) noexcept;
    virtual ~LogisticRegressionCloud();

    virtual void update(const FilterBase& filter);
    // Writes the weight of every candidate whose action is a class of the model; returns the
    // least and greatest `value` of all candidates (unknown ones keep their preset value).
    std::pair<double, double> evaluate(std::vector<Candidate>& candidates, std::uint64_t pointCount,
                                       const double* point) const;

    // The weight of an action whose class has the given probability: 100 x p, at least 1.0.
    static double weightOf(double probability) noexcept { return probability * 100.0 < 1.0 ? 1.0 : probability * 100.0; }

    const std::vector<std::uint64_t>& getLabels() const noexcept { return labels; }
    bool hasModel() const noexcept { return classifier != nullptr; }

private:
    std::vector<std::uint64_t> labels;  // the action of each class, in order of first occurrence
    std::shared_ptr<const ModelWrapper> classifier;
    std::int32_t bias = 1;
    bool trained = false;
    // The buffers of `evaluate`, made on its first call (not copied).
    struct Buffers;
    mutable std::unique_ptr<Buffers> buffers;
};

#endif
