#ifndef VASKEL_LEARNING_EXTERNAL_EXTERNAL_LEARNER_API_H
#define VASKEL_LEARNING_EXTERNAL_EXTERNAL_LEARNER_API_H

// The interface of an external learner plug-in: a shared library named by the environment
// variable VASKEL_EXTERNAL_LEARNER_LIBRARY that learning method -1 loads (external_learning.h).
// It exports these C entry points (unmangled names); a plug-in needs all of them except that
// one of the two sample handlers may be missing.
//
//   void*  vaskel_external_learner_alloc(bool minimize, uint64_t stateCount, uint64_t pointCount,
//                                        uint64_t actionCount, uint64_t actionCountAgain);
//   void   vaskel_external_learner_dealloc(void* learner);
//   double vaskel_external_learner_sample_handler(void* learner, uint64_t action,
//              const double* state, const double* point, const double* nextState,
//              const double* nextPoint, double cost);
//   double vaskel_external_learner_online_sample_handler(... the same ...);
//   void*  vaskel_external_learner_clone(void* learner);
//   char*  vaskel_external_learner_print(void* learner);   // learner may be null
//   double vaskel_external_learner_predict(void* learner, bool sampling, uint64_t action,
//              const double* state, const double* point);
//   void   vaskel_external_learner_flush(void* learner);
//
// Actions are numbered as in the strategy JSON: the controllable, non-receiving edges 0 to
// n - 1 in process and edge order, WAIT n; `alloc` is told n + 1 actions (twice). The value
// arrays belong to the host and live during the call: `state` has `stateCount` values,
// `point` `pointCount` (null when 0); in the sample handlers the next arrays are null after
// the last step of a run, and the cost is what the objective grew over the step (NaN for the
// last step of a run that missed the goal). `predict` answers the action's value, greater
// being better (so a minimising learner folds the direction in); negative, infinite and NaN
// values count as 0. `print` answers text the host writes into the saved strategy and then
// releases with `delete[]`, so it must be allocated with `new char[]`; null is no text.

#include <cstdint>

extern "C" {
using vaskel_external_learner_alloc_t = void* (*)(bool, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t);
using vaskel_external_learner_dealloc_t = void (*)(void*);
using vaskel_external_learner_sample_t = double (*)(void*, std::uint64_t, const double*, const double*, const double*,
                                                    const double*, double);
using vaskel_external_learner_clone_t = void* (*)(void*);
using vaskel_external_learner_print_t = char* (*)(void*);
using vaskel_external_learner_predict_t = double (*)(void*, bool, std::uint64_t, const double*, const double*);
using vaskel_external_learner_flush_t = void (*)(void*);
}

#endif
