#ifndef VASKEL_SMC_CHECKERS_CHECKER_TEST_SUPPORT_H
#define VASKEL_SMC_CHECKERS_CHECKER_TEST_SUPPORT_H

// What the checkers' unit tests share: a sink that records the verdict a checker hands
// downstream, and a goal over a process's location. Not part of the library.

#include "model/evaluation_context.h"
#include "model/location.h"
#include "model/test_support.h"
#include "pipeline/pipeline.h"

#include <cstdint>
#include <memory>

namespace checker_test {

// Records what the checker hands downstream.
struct ResultSink final : pipeline::Sink<bool>
{
    bool put(bool* value) override
    {
        ++count;
        last = *value;
        return true;
    }
    int count = 0;
    bool last = false;
};

// Process `process` is in `location`.
inline std::shared_ptr<Expression> inLocation(std::uint64_t process, const Location& location)
{
    return model::testing::scripted([process, &location](EvaluationContext& context) {
        return context.getConcreteState()->getLocation(process) == &location;
    });
}

}  // namespace checker_test

#endif
