#ifndef VASKEL_LEARNING_CLOUDS_NAIVE_CLOUD_H
#define VASKEL_LEARNING_CLOUDS_NAIVE_CLOUD_H

// Clouds are the learners of the cloud strategies (learning methods 0 to 3): one per learned
// state key, turning the decisions that the state's run filter retained into one weight per
// action, greater meaning better.
//
// `NaiveCloud` (method 3): per action key, how often good runs chose the action, halved at
// every update so that old batches fade; every weight stays at least 1.0. The weights are a
// sequence sorted by action key (lower-bound lookups; only a new key allocates).

#include "learning/candidate.h"
#include "learning/filters/run_decision.h"
#include "learning/json_text.h"

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

class NaiveCloud
{
public:
    NaiveCloud() = default;
    NaiveCloud(const NaiveCloud&) = default;
    NaiveCloud(NaiveCloud&&) noexcept = default;
    NaiveCloud& operator=(const NaiveCloud&) = default;
    NaiveCloud& operator=(NaiveCloud&&) noexcept = default;
    virtual ~NaiveCloud() = default;

    // Halves every weight (not below 1.0), then adds 1.0 per retained decision to its
    // action's weight (a new action enters with 1.0).
    virtual void update(const FilterBase& filter);
    // Writes the weight of every candidate whose action is known into its `value` and
    // returns the least and greatest weight written, (+inf, -inf) when none; other
    // candidates stay as they are. The point is not used.
    virtual std::pair<double, double> evaluate(std::vector<Candidate>& candidates, std::uint64_t pointCount,
                                               const double* point) const;
    // `indent` tabs and "{"; per (action, weight) a newline, indent + 1 tabs,
    // "\"<action index>\":<weight>"; entries separated by ","; a newline, `indent` tabs, "}".
    virtual void print(std::ostream& out, int indent, learning_json::ActionIndices& actionIndices) const;

    using Weights = std::vector<std::pair<std::uint64_t, double>>;
    const Weights& getWeights() const noexcept { return weights; }

protected:
    Weights weights;  // by ascending action key; every weight >= 1.0
};

#endif
