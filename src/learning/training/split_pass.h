#ifndef VASKEL_LEARNING_TRAINING_SPLIT_PASS_H
#define VASKEL_LEARNING_TRAINING_SPLIT_PASS_H

// The split training pass: the `train` of the splitting trainers (learning method 1).
//
// The splitting learner keeps per state key a tree of `SplitCloud` nodes that partitions the
// point space by thresholds on single point variables; the trainer keeps a mirrored tree of
// run filters per key, into which the decisions of good runs were routed by the cloud tree.
// The pass visits the leaves of all filter trees, splits the leaves whose retained decisions
// disagree most with their cloud's best action (the filter leaf and its cloud leaf, on the
// point variable that separates the actions best), and lets every other leaf's cloud learn
// from its filter.
//
// Candidates are the filter leaves (except those whose decisions all sit at one point: their
// filters select and their clouds learn at once), ordered by disagreement, greatest first (ties keep the walk's order, so a
// pass is reproducible). Of n candidates, n / 2 splits are attempted for n > 5, 2 for 3 to 5,
// and n for 1 or 2. A leaf is split only with more than `minimumToSplit` decisions after its
// filter's selection and on a variable whose values span at least `minimumSpan`; the bound is
// the midpoint of that span, and a value at the midpoint counts on the high side, where the
// cloud routes it. Ties between equally good variables are broken uniformly with the C
// library's `rand`. The filter trees stay from one pass to the next.

#include "learning/abstract_learning_strategy.h"
#include "learning/filters/split_filter.h"
#include "verifier/learning_options.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace split_pass {

inline constexpr std::size_t minimumToSplit = 20;
inline constexpr double minimumSpan = 0.5;

// How many of n candidates the pass tries to split.
std::size_t splitAttempts(std::size_t candidates) noexcept;

// Splits the leaf when it may (see above) and answers true; otherwise its cloud learns from
// it and the answer is false. The leaf's `cloud` must be set.
template <typename F>
bool splitLeaf(SplitFilter<F>& leaf, std::uint64_t keep, bool minimize);

}  // namespace split_pass

template <typename F>
void trainSplit(std::unordered_map<FeatureValues, SplitFilter<F>, FeatureValuesHash>& filters,
                const LearningOptions& options, bool minimize, AbstractLearningStrategy& learner);

#endif
