#ifndef VASKEL_VERIFIER_CHECKER_OBSERVER_MODEL_H
#define VASKEL_VERIFIER_CHECKER_OBSERVER_MODEL_H

// ModelChecker::ObserverModel: what a chart query runs on. The document with the chart's
// observer composed in (a copy; the loaded document is never changed), the query's formula
// as written, and a slot for one compilation: while the query runs it holds the loaded
// model's compilation set aside, and the checker's own members hold the observer's; the
// swap back puts the observer's compilation here, to be dropped with the composed document.

#include "base/allocator.h"
#include "compiler/observer/composer.h"
#include "model/system/system.h"
#include "storage/discrete_storage.h"
#include "verifier/checker/model_checker.h"

#include <memory>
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

#endif
