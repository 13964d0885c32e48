// Chart queries: the chart's observer is composed into a copy of the loaded document, and
// the copy is compiled and searched for that query alone. The loaded document is only read,
// and the loaded compilation is set aside meanwhile and put back afterwards.

#include "base/allocator.h"
#include "compiler/observer/composer.h"
#include "model/system.h"
#include "pipeline/search/replay.h"
#include "pipeline/trace.h"
#include "storage/discrete_storage.h"
#include "verifier/checker/model_checker.h"

#include <utility>

struct ModelChecker::ObserverModel
{
    // Declared first so that it outlives the compilation made from it.
    observer::ComposedModel composed;
    // The query's formula as written ("sat: <chart>"), given back to the job afterwards.
    TIRNA::expression_t writtenFormula;
    // Swapped with the checker's members: the loaded compilation while the query runs, the
    // observer's afterwards.
    std::unique_ptr<ModelCompiler> compiler;
    std::shared_ptr<System> system;
    std::shared_ptr<base::DataAllocator> allocator;
    std::shared_ptr<storage::DiscreteStorage> discreteStore;

    void swapWith(std::unique_ptr<ModelCompiler>& otherCompiler, std::shared_ptr<System>& otherSystem,
                  std::shared_ptr<base::DataAllocator>& otherAllocator,
                  std::shared_ptr<storage::DiscreteStorage>& otherStore) noexcept
    {
        std::swap(compiler, otherCompiler);
        std::swap(system, otherSystem);
        std::swap(allocator, otherAllocator);
        std::swap(discreteStore, otherStore);
    }
};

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
    return pipeline::findSuccessorSatisfying(registry, start, trace, condition);
}
