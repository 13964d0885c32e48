#ifndef VASKEL_LEARNING_STRATEGY_FACTORY_H
#define VASKEL_LEARNING_STRATEGY_FACTORY_H

// The strategy factory of learning queries: the learned strategy of a learning method.

#include "learning/abstract_learning_strategy.h"

#include <memory>

// By method: -1 the external learner plug-in (which may throw Bug, see
// external/external_learning.h), 0 covariance cloud, 1 split cloud, 2 logistic-regression
// cloud, 3 naive cloud, 4 Q-learning (over a simple regressor when the query has no point
// features, else over a refinement tree), 5 model learning (simple without point features).
// Any other method gives an empty pointer, which the caller deals with. A learning strategy
// holds one learner for the terminal key; every strategy is ready for `setStateVars` and
// `setPointVars`.
std::shared_ptr<AbstractLearningStrategy> makeLearningStrategy(System* system,
                                                               std::shared_ptr<StrategyInterface> under,
                                                               int method, bool minimize, bool noPointVars);

#endif
