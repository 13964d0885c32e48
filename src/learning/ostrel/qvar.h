#ifndef VASKEL_LEARNING_OSTREL_QVAR_H
#define VASKEL_LEARNING_OSTREL_QVAR_H

// The small reinforcement-learning layer behind learning methods 4 and 5 (namespace
// `ostrel`): value estimates, the learners' parameter record, a refinement tree over the
// continuous features, and model-based learners. Its inner workings are this layer's own;
// the learning strategies rely only on the conventions stated in each header.
//
// `qvar_t`: one running estimate. `operator+=` adds one sample with the rate
// 1 / (count + 1), then counts it, so with `count` equal to the number of earlier samples the
// value is their plain mean and the variance their population variance (Welford's update).
// A caller that wants a floor on the learning rate lowers `count` beforehand (Q-learning sets
// it to min(samples, n), giving the rate 1 / (min(samples, n) + 1)).

namespace ostrel {

struct qvar_t
{
    double value = 0.0;
    double count = 0.0;
    double variance = 0.0;

    qvar_t& operator+=(double sample) noexcept
    {
        const double rate = 1.0 / (count + 1.0);
        const double before = value;
        value += (sample - before) * rate;
        variance += ((sample - before) * (sample - value) - variance) * rate;
        count += 1.0;
        return *this;
    }
};

}  // namespace ostrel

#endif
