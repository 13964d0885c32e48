#ifndef VASKEL_VERIFIER_LEARNING_OPTIONS_H
#define VASKEL_VERIFIER_LEARNING_OPTIONS_H

// The settings of strategy learning: which learner, which run filter, how many runs per
// iteration and in total, when learning restarts, and the parameters of the reinforcement
// learners. One record inside `VerificationOptions`; the learning loop, the learners and
// the trainers read it through a pointer into the model checker's copy, which outlives them.
//
// The field order is the order of the learning options: the learners' parameter record is
// the tail that begins at `qlearningAlpha` (see learning/ostrel/propts.h).

#include <cstdint>

struct LearningOptions
{
    // -1 external, 0 covariance, 1 splitting, 2 logistic regression, 3 naive, 4 Q-learning,
    // 5 model learning.
    int32_t learningMethod = 4;
    uint64_t filterMethod = 0;  // 0 local heap, 1 sweep, 2 global heap
    uint64_t goodRuns = 200;
    uint64_t totalRuns = 500;
    uint64_t runsPerState = 100;
    uint64_t evalRuns = 100;
    uint64_t maxIterations = 30;
    uint64_t resetNoBetter = 10;
    uint64_t maxImitation = 5;
    uint64_t maxResetLearning = 3;
    double randomSearchLimit = 0.5;
    double deterministicSearchLimit = 0.5;
    uint64_t indifferenceSmoothing = 10;
    uint64_t qlearningAlpha = 2;  // n of the 1/n learning rate
    double splitUpperT = 1.75;
    double splitLowerT = 0.15;
    double splitKs = 0.25;
    double splitFilterRate = 0.02;
    double splitFilterVal = 0.99;
    double discount = 0.99;
    double indifferenceScale = 0.005;

    bool operator==(const LearningOptions&) const = default;
};

#endif
