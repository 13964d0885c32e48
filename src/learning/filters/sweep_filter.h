#ifndef VASKEL_LEARNING_FILTERS_SWEEP_FILTER_H
#define VASKEL_LEARNING_FILTERS_SWEEP_FILTER_H

// `SweepFilter`: retains every offer; at the end of a batch it rescores each decision
// against the decisions at smaller points and keeps the `keep` best by the new score.
//
// The rescoring sweeps the decisions in point order (more values first, then by the first
// differing value, then by cost). A decision is dominated by a decision of the front when
// no value of the front member's point exceeds the decision's; a dominated decision's score
// becomes its cost minus the best of its cost and the dominating costs (so, minimising, 0 or
// more: how much worse it is than the best decision at a smaller point), and an undominated
// one joins the front with score 0. Ties of the new score are spread by a shuffle with the C
// library's `rand` (seeded once at start-up).
//
// NaN in points or costs sorts after every number, so both sorts see a strict weak order
// whatever the data.

#include "learning/filters/run_decision.h"

#include <cstdint>
#include <vector>

class SweepFilter : public FilterBase
{
public:
    void filter(std::uint64_t keep, bool minimize) override;
    // Appends the decision.
    void add(const FeatureValues& point, std::uint64_t action, std::uint64_t keep, bool minimize,
             double cost) override;
    const std::vector<RunDecision>& runs() const override { return decisions; }

protected:
    void clearDecisions() noexcept { decisions.clear(); }

private:
    // Rewrites every decision's cost with its sweep score.
    void rescore(bool minimize);

    std::vector<RunDecision> decisions;  // arrival order until `filter` orders them
    std::vector<std::size_t> front;      // scratch of `rescore`
};

#endif
