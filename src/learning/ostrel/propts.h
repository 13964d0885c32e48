#ifndef VASKEL_LEARNING_OSTREL_PROPTS_H
#define VASKEL_LEARNING_OSTREL_PROPTS_H

// `propts_t`: the parameters of the reinforcement learners, in the order of the learning
// options they come from ("--qlearning-alpha" to "--discount"). Passed by const reference;
// the learning strategy builds it from its `LearningOptions`.
//
// What this layer reads of it:
// - `alpha`: the floor 1 / (alpha + 1) of the Q-learning rate, also used by the refinement
//   tree's action estimates;
// - `splitUpperT`: the Welch t value above which a refinement tree or a model learner splits
//   a leaf;
// - `discount`: the discount of successor values in the model learners.
// `splitLowerT`, `splitKs`, `splitFilterRate` and `splitFilterVal` are carried for the
// learners' use but not read by this layer.

#include <cstdint>

namespace ostrel {

struct propts_t
{
    std::uint64_t alpha = 2;
    double splitUpperT = 1.75;
    double splitLowerT = 0.15;
    double splitKs = 0.25;
    double splitFilterRate = 0.02;
    double splitFilterVal = 0.99;
    double discount = 0.99;
};

}  // namespace ostrel

#endif
