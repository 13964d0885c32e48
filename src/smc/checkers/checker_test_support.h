#ifndef VASKEL_SMC_CHECKERS_CHECKER_TEST_SUPPORT_H
#define VASKEL_SMC_CHECKERS_CHECKER_TEST_SUPPORT_H

// What the checkers' unit tests share: a sink that records the verdict a checker hands
// downstream, the keys of one query, a goal over a process's location, an expression that
// reads a clock as a plain value and a network whose one move comes at a set time. Not part
// of the library.

#include "model/expressions/clock_constraints.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/location.h"
#include "model/test_support.h"
#include "pipeline/pipeline.h"
#include "pipeline/properties.h"
#include "simulator/test_network.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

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

// A function of one clock's value, read as a plain value (as compiled code reads t in
// t * (5 - t)): its double result in the result register, its integer result returned.
// Visitors see it read the clock.
class ClockValueFunction final : public TrivialExpression
{
public:
    ClockValueFunction(std::uint32_t clock, std::function<double(double)> f)
        : clock(clock), f(std::move(f)),
          reads(std::make_shared<SimpleConstraintExpr>(0, static_cast<std::int32_t>(clock), 1))
    {}

    void accept(ExpressionVisitor& visitor) override { reads->accept(visitor); }
    std::int32_t evaluate(EvaluationContext& context) override
    {
        double value = 0.0;
        context.getClock(clock, &value, nullptr);
        const double result = f(value);
        context.setResult(result);
        return static_cast<std::int32_t>(result);
    }

private:
    std::uint32_t clock;
    std::function<double(double)> f;
    std::shared_ptr<Expression> reads;
};

// P leaves A for B when its clock x reaches `bound` (invariant x <= bound, guard x >= bound).
struct LeaveAtBound
{
    explicit LeaveAtBound(double bound)
    {
        using simulator::testing::atLeast;
        using simulator::testing::atMost;
        x = net.clock("x");
        Process& p = net.process("P");
        Location& a = net.location(p, "A", atMost(x, bound));
        Location& b = net.location(p, "B");
        net.edge(p, a, b, 0, atLeast(x, bound));
    }
    simulator::testing::Network net;
    std::uint32_t x;
};

}  // namespace checker_test

#endif
