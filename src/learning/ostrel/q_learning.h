#ifndef VASKEL_LEARNING_OSTREL_Q_LEARNING_H
#define VASKEL_LEARNING_OSTREL_Q_LEARNING_H

// Q-learning (learning method 4): `QLearning<T>` is the learner of one discrete state, a
// regressor T of action values that the learning strategy trains with the Q-learning rule
// (target = cost + discount x best successor value). T is `RefinementTree` with continuous
// features and `SimpleRegressor` without.
//
// `SimpleRegressor`: one record per action seen in its state, sorted by action key: the
// action's Q-estimate and its number of samples. `learn` sets the estimate's count to
// min(samples, alpha) before adding the target, so the rate never drops below
// 1 / (alpha + 1); `bestFinite` is the least (minimising) or greatest finite value, if any.

#include "learning/ostrel/qvar.h"
#include "learning/ostrel/refinement_tree.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel {

template <typename Regressor>
class QLearning : public Regressor
{
};

class SimpleRegressor
{
public:
    struct Record
    {
        std::uint64_t action = 0;
        qvar_t q;
        std::uint64_t samples = 0;
    };

    // The record of the action, or null.
    const Record* find(std::uint64_t action) const noexcept;
    // Adds one target to the action's record (created {action, 0, 0, 0, 0} when new).
    void learn(std::uint64_t action, double target, std::uint64_t alpha);
    std::optional<double> bestFinite(bool minimize) const noexcept;

    const std::vector<Record>& getRecords() const noexcept { return records; }

private:
    std::vector<Record> records;  // by ascending action key
};

}  // namespace ostrel

#endif
