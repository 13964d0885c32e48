// Chart queries: the chart's observer is composed into a copy of the loaded document, and
// the copy is compiled and searched for that query alone. The loaded document is only read,
// and the loaded compilation is set aside meanwhile and put back afterwards.

#include "base/exceptions.h"
#include "compiler/observer/composer.h"
#include "model/system/system.h"
#include "pipeline/search/replay.h"
#include "pipeline/trace.h"
#include "verifier/checker/model_checker.h"
#include "verifier/checker/observer_model.h"

#include <utility>

void ModelChecker::composeObserver()
{
    // The composition numbers processes as the loaded compilation does and evaluates
    // constants with its compiler.
    if (system == nullptr)
        compileDocument(document);
    const TIRNA::expression_t& formula = job->property.formula;
    const TIRNA::symbol_t chart = formula.getSize() > 0 ? formula[0].getSymbol() : TIRNA::symbol_t();
    if (chart.empty())
        throw RuntimeException("%s", "$No_such_scenario");
    ModelCompiler& loaded = *compiler;
    const observer::ConstantEvaluator evaluate = [&loaded](const TIRNA::expression_t& expression) {
        return loaded.evaluateConstant(expression);
    };
    auto made = std::make_unique<ObserverModel>();
    made->composed = observer::Composer::compose(document, chart.getName(),
                                                 observer::compiledProcesses(document, evaluate), evaluate);
    made->writtenFormula = formula;
    made->swapWith(compiler, system, allocator, discreteStore);
    observerModel = std::move(made);
    compileDocument(*observerModel->composed.document);
    job->property.formula = observerModel->composed.property;
}

void ModelChecker::restoreLoadedModel() noexcept
{
    if (observerModel == nullptr)
        return;
    // Everything built over the observer's System goes before it.
    reachabilityStage.reset();
    traceStore.reset();
    if (job != nullptr) {
        job->clearQueryExpressions();
        job->property.formula = observerModel->writtenFormula;
    }
    observerModel->swapWith(compiler, system, allocator, discreteStore);
    observerModel.reset();
    preparedType = -1;
    if (system != nullptr)
        publishSystem();
}

std::shared_ptr<Path> ModelChecker::findSuccessor(const SymbolicState& start, Trace& trace,
                                                  const std::shared_ptr<Expression>& condition)
{
    // The search keeps the earliest of the states it reached, but the transitions of its
    // trace may lead to other zones as well, reached later.
    if (options.traceCriterion == 1 && infCost != nullptr)
        return pipeline::findCheapestSuccessorSatisfying(registry, start, trace, condition, infCost);
    return pipeline::findSuccessorSatisfying(registry, start, trace, condition);
}
