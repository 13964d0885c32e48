#ifndef VASKEL_GAMES_CHECKER_CONTROL_EXTENSIONS_H
#define VASKEL_GAMES_CHECKER_CONTROL_EXTENSIONS_H

// ControlExtensions: where the engines that answer the control queries the game checker does
// not solve itself plug into it. Three factories, each null until its engine registers it:
//   - the solver of games under partial observation (property types 30-33);
//   - the learner of strategy-learning queries (34-37);
//   - the reader of decision-tree strategy files (loadStrategy, 38).
// While a factory is null, the game checker answers its queries with a query error saying
// that the feature is not available in this build. An engine that cannot answer the query it
// was given throws ControlQueryRefused: the checker answers that query with the message as its
// error, like a query that fails to evaluate, and the session goes on.
//
// One record per process (`controlExtensions`): an engine registers its factory by assigning
// the field, once, before the first query runs (the programs do it at start-up; tests may set
// a field and restore it). MolvModelChecker reads the fields when a query needs them. Plain
// function pointers, so the record holds no state of its own. Single-threaded, like the
// checker.

#include "base/exceptions.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class ComponentRegistry;
class ConcreteState;
class Expression;
class StrategyInterface;
class SymbolicState;
class System;
struct VerificationOptions;
namespace pipeline {
template <typename T>
class Sink;
template <typename In, typename Out>
class Filter;
}

namespace molv {

class POStrategy;

// A query that a plugged-in engine refuses (a form or a model it cannot answer), as opposed to
// a failure of the engine or an interruption: the query ends with this message as its error.
class ControlQueryRefused : public RuntimeException
{
public:
    explicit ControlQueryRefused(const std::string& text) noexcept { setMessage(text.c_str()); }
};

struct ControlExtensions
{
    // A new solver of a game under partial observation, owned by the caller, for a safety
    // objective (types 32, 33) or a reachability one (30, 31), over the checker's registry.
    // It registers the set waiting list that "priority-order" selects under
    // "PO-molv-waiting-list" first. `strategy` (may be null: no strategy is kept) is the
    // record the solver fills. The checker then sets the "verifier:" and "molv:" keys on it,
    // calls init, puts the initial symbolic state (the answer is the verdict) and done.
    using POSolverFactory = pipeline::Sink<SymbolicState>* (*)(ComponentRegistry& registry,
                                                               std::uint8_t priorityOrder, bool safety,
                                                               POStrategy* strategy);
    // A new learner, owned by the caller, configured by the options' learning and
    // statistical parameters. It writes what it learns into `slot` (the checker's current
    // strategy) and runs under `under` (may be null). Its bool output is the verdict.
    using LearnerFactory = pipeline::Filter<ConcreteState, bool>* (*)(const VerificationOptions& options,
                                                                      std::shared_ptr<StrategyInterface>* slot,
                                                                      std::shared_ptr<StrategyInterface> under);
    // The decision-tree strategy read from the open file, over the feature expressions and
    // their names (the printed source of each). Throws on a file it refuses.
    using TreeStrategyLoader = std::shared_ptr<StrategyInterface> (*)(
        System& system, std::istream& file, const std::vector<std::shared_ptr<Expression>>& stateVariables,
        const std::vector<std::shared_ptr<Expression>>& pointVariables, const std::vector<std::string>& stateNames,
        const std::vector<std::string>& pointNames);

    POSolverFactory poSolver = nullptr;
    LearnerFactory learner = nullptr;
    TreeStrategyLoader treeStrategyLoader = nullptr;
};

// The factories registered in this process.
ControlExtensions& controlExtensions() noexcept;

}  // namespace molv

#endif
