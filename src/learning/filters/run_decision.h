#ifndef VASKEL_LEARNING_FILTERS_RUN_DECISION_H
#define VASKEL_LEARNING_FILTERS_RUN_DECISION_H

// Run filters: per learned state, the choice of which decisions of the good runs of a batch
// the state's cloud learns from. The trainer offers every decision of a good run to the
// filter of its state key with a cost (what the objective grew from the decision to the end
// of the run), calls `filter` once at the end of the batch, and the cloud then reads `runs`.
//
// Which cost is better follows the objective: when minimising a smaller cost, otherwise a
// larger one.

#include "learning/feature_values.h"

#include <cstdint>
#include <vector>

// One decision kept by a filter. The point array is shared with the trainer (never copied).
struct RunDecision
{
    FeatureValues point;
    std::uint64_t action = 0;  // action key (learning/candidate.h)
    double cost = 0.0;
};

class FilterBase
{
public:
    virtual ~FilterBase() = default;

    // The end-of-batch selection.
    virtual void filter(std::uint64_t keep, bool minimize) = 0;
    // Offers one decision; `keep` is the number of good runs stored per state (at least 1).
    virtual void add(const FeatureValues& point, std::uint64_t action, std::uint64_t keep, bool minimize,
                     double cost) = 0;
    // The retained decisions.
    virtual const std::vector<RunDecision>& runs() const = 0;
};

#endif
