#ifndef VASKEL_VERIFIER_CHECKER_CHECKER_TEST_SUPPORT_H
#define VASKEL_VERIFIER_CHECKER_CHECKER_TEST_SUPPORT_H

// Test-only stand-ins for the model checker's neighbours: a compiler that builds a small
// System by hand and compiles every condition to the constant true, and reachability and
// liveness searches that answer as the test's script tells them. ScriptedChecker is a model
// checker that uses them; `running` is the checker that an interrupting search stops.

#include "model/expressions/clock_constraints.h"
#include "model/expressions/evaluation_error.h"
#include "model/expressions/expression.h"
#include "model/states/symbolic_state.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "pipeline/trace.h"
#include "verifier/checker/model_checker.h"

#include <memory>

namespace checker_test {

// How the stand-in searches answer.
struct Script
{
    // The search condition holds in the initial state: the state goes to the sink.
    bool goalInitially = false;
    // The search is interrupted while it runs (and goes on as if nothing happened).
    bool interrupt = false;
    // The reachability search fails with this evaluation error (none when null).
    const char* failWith = nullptr;
    // Reachability stages made so far.
    int stagesMade = 0;
    // Searches (reachability and liveness) run so far.
    int searchesRun = 0;
};

inline Script script;
class ScriptedChecker;
inline ScriptedChecker* running = nullptr;

class FakeCompiler : public ModelCompiler
{
public:
    std::shared_ptr<System> compileSystem() override
    {
        if (failWith != nullptr)
            throw CannotEvaluateExpression(failWith, TIRNA::position_t(3, 9), "x > ");
        auto system = std::make_shared<System>();
        system->addClock("#t(0)", false, false, 0.0);
        system->addClock("#time", false, false, 0.0);
        system->addClock("x", false, false, 0.0);
        system->hasNonIntegerClockInit = nonIntegerClockInit;
        if (differenceInvariant) {
            // One process whose one location has the invariant x - #time <= 3.
            auto process = std::make_shared<Process>(1);
            system->addProcess(process, false);
            Location* location = system->locationTable.addLocation(0, 0, "A", false, false, false);
            location->setInvariant(std::make_shared<SimpleConstraintExpr>(2, 1, dbm::boundLE(3)), {});
            process->setLocationAt(0, location);
            process->initialLocation = location;
        }
        return system;
    }
    std::int32_t largestClockAssignment() const override { return 0; }
    bool hasScalarsets() const override { return false; }
    const void* getScalarsetInfo() const override { return nullptr; }
    std::int32_t evaluateConstant(const TIRNA::expression_t& e) override { return e.getValue(); }
    std::shared_ptr<Expression> makeExpression(const TIRNA::expression_t&, bool) override { return truth(); }
    std::shared_ptr<Expression> makeZonePredicate(const TIRNA::expression_t&, const std::shared_ptr<Expression>&) override
    {
        return truth();
    }
    std::shared_ptr<Expression> makeClockSup(const TIRNA::expression_t&) override { return truth(); }
    std::shared_ptr<Expression> makeClockInf(const TIRNA::expression_t&) override { return truth(); }
    std::shared_ptr<Expression> makeMitlFormula(const TIRNA::expression_t&) override { return truth(); }
    std::pair<std::int32_t, std::int32_t> getRange(const TIRNA::expression_t&) override { return {0, 10}; }

    static std::shared_ptr<Expression> truth() { return std::make_shared<Constant>(1); }

    const char* failWith = nullptr;
    bool nonIntegerClockInit = false;
    bool differenceInvariant = false;
};

inline void interruptRunningSearch();

// A reachability search that finds the initial state when the script says so, and fills
// the first sup/inf slot as an unbounded clock would.
class FakeReachability : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    void setProperty(const char* key, const void* value) override
    {
        if (key == pipeline::key::SUP_FEEDBACK)
            slots = static_cast<SupInfValue*>(const_cast<void*>(value));
    }
    bool put(Successor* item) override
    {
        ++script.searchesRun;
        if (slots != nullptr)
            slots[0] = {true, 1, 0x7ffffffe};
        if (script.interrupt)
            interruptRunningSearch();
        if (script.failWith != nullptr) {
            System::releaseSymbolicState(item->state);
            throw CannotEvaluateExpression(script.failWith, TIRNA::position_t(1, 2), "", -1);
        }
        if (script.goalInitially)
            return next->put(item);
        System::releaseSymbolicState(item->state);
        return true;
    }

private:
    SupInfValue* slots = nullptr;
};

inline pipeline::Connectable* makeFakeReachability(ComponentRegistry&)
{
    ++script.stagesMade;
    return new FakeReachability();
}

// A liveness search that reports a loop at the initial state when the script says so.
class FakeLiveness : public pipeline::AbstractFilter<Successor, trace_t>
{
public:
    bool put(Successor* item) override
    {
        ++script.searchesRun;
        const std::int32_t index = item->state->getTraceIndex();
        System::releaseSymbolicState(item->state);
        if (script.interrupt)
            interruptRunningSearch();
        if (!script.goalInitially)
            return true;
        trace_t loop{index, index};
        return next->put(&loop);
    }
};

class ScriptedChecker : public ModelChecker
{
public:
    using ModelChecker::ModelChecker;

    void configureComponents(std::int32_t extrapolation) override
    {
        ModelChecker::configureComponents(extrapolation);
        getRegistry().add(component::REACHABILITY_FILTER, &makeFakeReachability);
    }

    CheckResult checkProperty() override
    {
        lastResult = ModelChecker::checkProperty();
        return lastResult;
    }

    CheckResult lastResult{false, -2, -2};

protected:
    SymbolicState* makeInitialState() override
    {
        SymbolicState* state = getSystem()->newSymbolicState();
        state->getFed().setInit();
        state->setTraceIndex(getTraceStore() != nullptr ? getTraceStore()->add(nullptr, -1) : -1);
        return state;
    }
    pipeline::Filter<Successor, trace_t>* makeLivenessChecker() override { return new FakeLiveness(); }
};

inline void interruptRunningSearch() { running->stop("Interruped by the user"); }

}  // namespace checker_test

#endif
