#ifndef VASKEL_LEARNING_FILTERS_HEAP_FILTER_H
#define VASKEL_LEARNING_FILTERS_HEAP_FILTER_H

// `HeapFilter`: retains the best offered decisions by cost, at most `keep`, in a sequence
// sorted best first, so a full filter rejects a worse offer by one comparison with its last
// element. At the end of a batch it keeps at most half as many decisions as were offered.

#include "learning/filters/run_decision.h"

#include <cstdint>
#include <vector>

class HeapFilter : public FilterBase
{
public:
    // Keeps the first `seen` / 2 decisions (the best).
    void filter(std::uint64_t keep, bool minimize) override;
    // Counts the offer; when `keep` decisions are held, an offer worse than the last one is
    // dropped and any other replaces it. The offer goes before every retained decision whose
    // cost is not better (so in front of equal ones).
    void add(const FeatureValues& point, std::uint64_t action, std::uint64_t keep, bool minimize,
             double cost) override;
    const std::vector<RunDecision>& runs() const override { return decisions; }

    std::uint64_t getSeen() const noexcept { return seen; }

protected:
    void clearDecisions() noexcept { decisions.clear(); }

private:
    std::vector<RunDecision> decisions;  // best first
    std::uint64_t seen = 0;              // every offer since construction, dropped ones included
};

#endif
