// A small external learner plug-in for the tests of learning method -1: it learns the mean
// cost of every action, whatever the state, and predicts 1 / (1 + mean) when minimising and
// the mean when maximising (greater is better for the host). An action never sampled is
// predicted better than every sampled one, so that it gets tried; a number beyond the action
// count the plug-in was given predicts 0. Its print text is a JSON member
// ("plugin": {"<action>": mean, ...}), so the saved strategy stays JSON.
//
// Built three times: whole; with VASKEL_TEST_LEARNER_PARTIAL without the flush and predict
// entry points (a plug-in the host must refuse); and with VASKEL_TEST_LEARNER_NULL_PRINT
// answering no print text (null), so that a strategy it learned cannot be saved.

#include "learning/external/external_learner_api.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

namespace {

struct Learner
{
    bool minimize = true;
    std::uint64_t actionCount = 0;
    std::map<std::uint64_t, std::pair<double, double>> costs;  // action -> (sum, count)
    std::uint64_t flushes = 0;
};

double sample(void* handle, std::uint64_t action, double cost)
{
    auto& learner = *static_cast<Learner*>(handle);
    if (cost == cost) {  // a failed run's last step carries NaN
        auto& [sum, count] = learner.costs[action];
        sum += cost;
        count += 1.0;
    }
    return 0.0;
}

}  // namespace

extern "C" {

void* vaskel_external_learner_alloc(bool minimize, std::uint64_t, std::uint64_t, std::uint64_t actions,
                                    std::uint64_t)
{
    auto* learner = new Learner;
    learner->minimize = minimize;
    learner->actionCount = actions;
    return learner;
}

void vaskel_external_learner_dealloc(void* handle) { delete static_cast<Learner*>(handle); }

double vaskel_external_learner_sample_handler(void* handle, std::uint64_t action, const double*, const double*,
                                              const double*, const double*, double cost)
{
    return sample(handle, action, cost);
}

void* vaskel_external_learner_clone(void* handle) { return new Learner(*static_cast<Learner*>(handle)); }

char* vaskel_external_learner_print(void* handle)
{
#ifdef VASKEL_TEST_LEARNER_NULL_PRINT
    (void)handle;
    return nullptr;
#else
    std::ostringstream text;
    text << "\t\t\"plugin\":{";
    if (handle != nullptr) {
        const char* separator = "";
        for (const auto& [action, record] : static_cast<Learner*>(handle)->costs) {
            text << separator << '"' << action << "\":" << record.first / record.second;
            separator = ",";
        }
    }
    text << '}';
    const std::string result = text.str();
    char* copy = new char[result.size() + 1];
    std::memcpy(copy, result.c_str(), result.size() + 1);
    return copy;
#endif
}

// For the tests: the action count `alloc` was given.
std::uint64_t vaskel_test_learner_action_count(void* handle) { return static_cast<Learner*>(handle)->actionCount; }
std::uint64_t vaskel_test_learner_flushes(void* handle) { return static_cast<Learner*>(handle)->flushes; }

#ifndef VASKEL_TEST_LEARNER_PARTIAL
double vaskel_external_learner_predict(void* handle, bool, std::uint64_t action, const double*, const double*)
{
    const auto& learner = *static_cast<Learner*>(handle);
    if (action >= learner.actionCount)
        return 0.0;
    const auto value = [&learner](const std::pair<double, double>& record) {
        const double mean = record.first / record.second;
        return learner.minimize ? 1.0 / (1.0 + mean) : mean;
    };
    const auto found = learner.costs.find(action);
    if (found != learner.costs.end())
        return value(found->second);
    double best = 0.0;
    for (const auto& entry : learner.costs)
        best = std::max(best, value(entry.second));
    return best + 1.0;
}

void vaskel_external_learner_flush(void* handle) { ++static_cast<Learner*>(handle)->flushes; }
#endif
}
