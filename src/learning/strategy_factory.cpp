/*
 * Turns a method number known at run time into a learned strategy whose learner type is fixed at
 * compile time. The switch picks the type, and `make` builds the matching `LearningStrategy` and
 * returns it through the common base pointer.
 */
#include "learning/strategy_factory.h"

#include "learning/external/external_learning.h"
#include "learning/learning_strategy.h"

namespace {

// Each learner type named in the switch instantiates its own `LearningStrategy<T>`, which has to
// convert to `AbstractLearningStrategy`.
template <typename T>
std::shared_ptr<AbstractLearningStrategy> make(System* system, std::shared_ptr<StrategyInterface> under,
                                               bool minimize)
{
    return std::make_shared<LearningStrategy<T>>(system, std::move(under), minimize);
}

}  // namespace

std::shared_ptr<AbstractLearningStrategy> makeLearningStrategy(System* system,
                                                               std::shared_ptr<StrategyInterface> under,
                                                               int method, bool minimize, bool noPointVars)
{
    // Only one branch runs, so `under` is moved at most once. `noPointVars` matters for methods 4
    // and 5 alone.
    switch (method) {
    case -1: return std::shared_ptr<AbstractLearningStrategy>(new ExternalLearning(system, std::move(under), minimize));
    case 0: return make<CovarianceCloud>(system, std::move(under), minimize);
    case 1: return make<SplitCloud>(system, std::move(under), minimize);
    case 2: return make<LogisticRegressionCloud>(system, std::move(under), minimize);
    case 3: return make<NaiveCloud>(system, std::move(under), minimize);
    case 4:
        if (noPointVars)
            return make<ostrel::QLearning<ostrel::SimpleRegressor>>(system, std::move(under), minimize);
        return make<ostrel::QLearning<ostrel::RefinementTree>>(system, std::move(under), minimize);
    case 5:
        if (noPointVars)
            return make<ostrel::SimpleMLearning>(system, std::move(under), minimize);
        return make<ostrel::MLearning>(system, std::move(under), minimize);
    default: return nullptr;
    }
}
