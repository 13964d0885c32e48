#ifndef VASKEL_SMC_CHECKERS_CHECKER_TEST_SUPPORT_H
#define VASKEL_SMC_CHECKERS_CHECKER_TEST_SUPPORT_H

// What the checkers' unit tests share: a sink that records the verdict a checker hands
// downstream, the keys of one query, and a goal over a process's location. Not part of the
// library.

#include "model/expressions/evaluation_context.h"
#include "model/system/location.h"
#include "model/test_support.h"
#include "pipeline/pipeline.h"
#include "pipeline/properties.h"

#include <cstdint>
#include <memory>
#include <string>

class AbstractJob;
class System;
struct VerificationOptions;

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

// The keys the engine hands a checker of one goal or observed expression.
struct QueryKeys
{
    System* system = nullptr;
    bool silent = true;
    AbstractJob* job = nullptr;
    std::shared_ptr<Expression> expression;
    std::string* feedback = nullptr;
    const VerificationOptions* options = nullptr;
    std::uint8_t traceOption = 0;
};

// Sets the keys on the checker in the engine's order (a probability bound, if any, is the
// caller's). The keys must outlive the checker's run.
inline void setQueryKeys(pipeline::Connectable& checker, const QueryKeys& keys)
{
    namespace key = pipeline::key;
    checker.setProperty(key::SYSTEM, keys.system);
    checker.setProperty(key::SILENT, &keys.silent);
    checker.setProperty(key::JOB, keys.job);
    checker.setProperty(key::EXPRESSION, pipeline::toPropertyValue(keys.expression));
    checker.setProperty(key::FEEDBACK, keys.feedback);
    checker.setProperty(key::SMCOPTIONS, keys.options);
    checker.setProperty(key::OPTIONTRACE, &keys.traceOption);
}

// Process `process` is in `location`.
inline std::shared_ptr<Expression> inLocation(std::uint64_t process, const Location& location)
{
    return model::testing::scripted([process, &location](EvaluationContext& context) {
        return context.getConcreteState()->getLocation(process) == &location;
    });
}

}  // namespace checker_test

#endif
