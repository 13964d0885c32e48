#ifndef VASKEL_MODEL_TEST_SUPPORT_H
#define VASKEL_MODEL_TEST_SUPPORT_H

// Helpers shared by the model unit tests: a small System built the way the compiler builds
// one (clocks "#t(0)" and "#time" first), contexts that record what reaches them, and
// expressions that stand in for compiled byte code. Not part of the library.

#include "model/clock_constraints.h"
#include "model/evaluation_context.h"
#include "model/expression.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace model::testing {

// A System with the two clocks every compiled model starts with.
inline std::shared_ptr<System> makeSystem()
{
    auto system = std::make_shared<System>();
    system->addClock("#t(0)", false, false, 0.0);
    system->addClock("#time", false, false, 0.0);
    return system;
}

inline std::shared_ptr<Constant> constant(std::int32_t value) { return std::make_shared<Constant>(value); }

// An expression that runs a function: a stand-in for compiled code (a guard, an update, a
// double-valued summand). Counts its evaluations.
class Scripted final : public TrivialExpression
{
public:
    explicit Scripted(std::function<std::int32_t(EvaluationContext&)> body) : body(std::move(body)) {}

    void accept(ExpressionVisitor&) override {}
    std::int32_t evaluate(EvaluationContext& context) override
    {
        ++evaluations;
        return body(context);
    }

    int evaluations = 0;

private:
    std::function<std::int32_t(EvaluationContext&)> body;
};

inline std::shared_ptr<Scripted> scripted(std::function<std::int32_t(EvaluationContext&)> body)
{
    return std::make_shared<Scripted>(std::move(body));
}

// A one-term clock comparison clock(i) - clock(j) < c (strict) or <= c with constant parts.
inline std::shared_ptr<ClockExpr> clockTerm(std::int32_t i, std::int32_t j, std::int32_t c, bool strict,
                                            IndexRanges iRanges = {}, IndexRanges jRanges = {})
{
    return std::make_shared<ClockExpr>(
        ClockTerm(constant(i), constant(j), constant(c), strict, std::move(iRanges), std::move(jRanges), {c, c}, {}));
}

// A symbolic state of the System whose zone set is the unbounded initial zone (clocks >= 0)
// cut by the constraints.
inline std::unique_ptr<SymbolicState> symbolicState(System& system,
                                                    std::initializer_list<dbm::diff_constraint_t> constraints = {})
{
    auto state = std::make_unique<SymbolicState>(system);
    state->getFed().setInit();
    std::vector<dbm::diff_constraint_t> list(constraints);
    if (!list.empty())
        state->getFed().addConstraints(list.data(), list.size());
    return state;
}

}  // namespace model::testing

#endif
