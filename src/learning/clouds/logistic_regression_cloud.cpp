/*
 * Trains a LIBLINEAR classifier on the retained decisions and turns its class probabilities into
 * candidate weights. `update` numbers the distinct actions through `labels`, lays the points out
 * as feature rows and replaces the model. `evaluate` builds one row for the asked point and maps
 * the predicted classes back to actions through `labels`. A class number has meaning only with the
 * `labels` of the same training, so the two must change together.
 */
#include "learning/clouds/logistic_regression_cloud.h"

#include <linear.h>

#include <algorithm>
#include <limits>

namespace {

void silently(const char*) {}

// The one parameter record of every training: L1-regularised logistic regression.
parameter trainingParameters()
{
    parameter p{};
    // `evaluate` needs class probabilities, which LIBLINEAR provides for logistic regression; with
    // a support vector classification solver `predict_probability` would write none.
    p.solver_type = L1R_LR;
    p.eps = 0.01;
    p.C = 1.0;
    p.nr_weight = 0;
    p.weight_label = nullptr;
    p.weight = nullptr;
    // The tolerance of support vector regression, without effect on this solver.
    p.p = 0.1;
    p.init_sol = nullptr;
    return p;
}

model* train(const problem& data)
{
    // The static initialiser runs once, at the first training, and the comma expression merely
    // gives it a value to store. The print function is global to LIBLINEAR, so this silences every
    // training in the process.
    static const bool quiet = (set_print_string_function(&silently), true);
    (void)quiet;
    const parameter p = trainingParameters();
    // The qualifier is needed: inside this namespace the plain name finds the one-parameter
    // `train` above, which hides the library's.
    return ::train(&data, &p);
}

}  // namespace

// Copying is deleted because two wrappers around one model would free it twice; clouds share a
// wrapper through `shared_ptr` instead.
class LogisticRegressionCloud::ModelWrapper
{
public:
    explicit ModelWrapper(model* trained) noexcept : trained(trained) {}
    ModelWrapper(const ModelWrapper&) = delete;
    ModelWrapper& operator=(const ModelWrapper&) = delete;
    ~ModelWrapper() { free_and_destroy_model(&trained); }

    const model* get() const noexcept { return trained; }

private:
    model* trained;
};

// Kept between calls to save allocations. As the const `evaluate` writes to them, one cloud must
// not be evaluated by two threads at once.
struct LogisticRegressionCloud::Buffers
{
    std::vector<feature_node> features;
    std::vector<double> probabilities;
    std::vector<int> classLabels;
};

// These members are defaulted here, not in the header, because destroying the `unique_ptr` needs
// the complete `Buffers` type.
LogisticRegressionCloud::LogisticRegressionCloud() = default;
LogisticRegressionCloud::LogisticRegressionCloud(LogisticRegressionCloud&&) noexcept = default;
LogisticRegressionCloud& LogisticRegressionCloud::operator=(LogisticRegressionCloud&&) noexcept = default;
LogisticRegressionCloud::~LogisticRegressionCloud() = default;

// Written by hand because the `unique_ptr` member rules out a default copy. A new field must be
// added both here and in the copy assignment.
LogisticRegressionCloud::LogisticRegressionCloud(const LogisticRegressionCloud& other)
    : labels(other.labels), classifier(other.classifier), bias(other.bias), trained(other.trained)
{}

LogisticRegressionCloud& LogisticRegressionCloud::operator=(const LogisticRegressionCloud& other)
{
    labels = other.labels;
    classifier = other.classifier;
    bias = other.bias;
    trained = other.trained;
    return *this;
}

void LogisticRegressionCloud::update(const FilterBase& filter)
{
    trained = true;
    const std::vector<RunDecision>& runs = filter.runs();
    if (runs.empty()) {
        // `labels` keeps its old content here, which does no harm because `evaluate` returns
        // before reading it when there is no model.
        classifier.reset();
        return;
    }
    labels.clear();
    for (const RunDecision& decision : runs)
        if (std::find(labels.begin(), labels.end(), decision.action) == labels.end())
            labels.push_back(decision.action);

    // Every decision's features, closed by index -1, in one array. The feature count is the
    // longest point's (all points of one cloud have the same length).
    const bool withBias = bias >= 0;
    std::uint64_t longest = 0;
    std::size_t pairs = 0;
    for (const RunDecision& decision : runs) {
        longest = std::max(longest, decision.point.count);
        pairs += decision.point.count + (withBias ? 2 : 1);
    }
    // Sized in full before row pointers are taken, since growth would move the storage and leave
    // `rows` dangling. Two points of three values with the bias take 2 x (3 + 2) = 10 nodes.
    std::vector<feature_node> nodes(pairs);
    std::vector<feature_node*> rows(runs.size());
    std::vector<double> classes(runs.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const RunDecision& decision = runs[i];
        rows[i] = &nodes[at];
        const auto label = std::find(labels.begin(), labels.end(), decision.action) - labels.begin();
        // Classes count from 1, so the action at `labels[0]` is class 1; `evaluate` subtracts the
        // 1 again.
        classes[i] = static_cast<double>(label + 1);
        // LIBLINEAR expects feature indices that start at 1 and ascend within a row.
        for (std::uint64_t v = 0; v < decision.point.count; ++v)
            nodes[at++] = feature_node{static_cast<int>(v + 1), decision.point[v]};
        if (withBias)
            nodes[at++] = feature_node{static_cast<int>(decision.point.count + 1), 1.0};
        nodes[at++] = feature_node{-1, 0.0};
    }
    problem data{};
    data.l = static_cast<int>(runs.size());
    data.n = static_cast<int>(longest) + (withBias ? 1 : 0);
    data.y = classes.data();
    data.x = rows.data();
    data.bias = static_cast<double>(bias);
    // The model keeps its own weights, so the local arrays may go when this returns. Copies of the
    // cloud that hold the previous model keep it alive.
    classifier = std::make_shared<const ModelWrapper>(train(data));
}

std::pair<double, double> LogisticRegressionCloud::evaluate(std::vector<Candidate>& candidates,
                                                            std::uint64_t pointCount, const double* point) const
{
    if (!classifier || classifier->get() == nullptr || !trained)
        return {0.0, 0.0};
    const model* trainedModel = classifier->get();
    if (!buffers)
        buffers = std::make_unique<Buffers>();
    auto& [features, probabilities, classLabels] = *buffers;
    // Room for the values, a possible bias feature and the closing node.
    features.resize(pointCount + 2);
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < pointCount; ++i)
        features[at++] = feature_node{static_cast<int>(i + 1), point[i]};
    if (bias >= 0)
        features[at++] = feature_node{static_cast<int>(pointCount + 1), static_cast<double>(bias)};
    features[at] = feature_node{-1, 0.0};

    const int classCount = get_nr_class(trainedModel);
    probabilities.resize(static_cast<std::size_t>(classCount));
    classLabels.resize(static_cast<std::size_t>(classCount));
    predict_probability(trainedModel, features.data(), probabilities.data());
    // Probability c belongs to `classLabels[c]`. That order is the model's own and need not follow
    // `labels`, hence the search below.
    get_labels(trainedModel, classLabels.data());

    double least = std::numeric_limits<double>::infinity();
    double greatest = -std::numeric_limits<double>::infinity();
    for (Candidate& candidate : candidates) {
        const std::uint64_t key = actionKey(candidate.edge);
        for (int c = 0; c < classCount; ++c) {
            const int label = classLabels[static_cast<std::size_t>(c)];
            if (label >= 1 && static_cast<std::size_t>(label) <= labels.size() &&
                labels[static_cast<std::size_t>(label - 1)] == key) {
                candidate.value = weightOf(probabilities[static_cast<std::size_t>(c)]);
                break;
            }
        }
        least = std::min(least, candidate.value);
        greatest = std::max(greatest, candidate.value);
    }
    return {least, greatest};
}
