#ifndef VASKEL_GAMES_PO_SOLVER_PO_HARNESS_H
#define VASKEL_GAMES_PO_SOLVER_PO_HARNESS_H

// Test and benchmark support (not part of the library): a game under partial observation
// solved the way the game model checker solves it, without the checker. A model (text in the
// modelling language, or a model document when it starts with '<') is loaded and compiled;
// a query's observations and objective are compiled into a job in the checker's layout (the
// observations, then the losing and the winning predicate); the registry is configured as for
// a control query, with the set waiting list of the chosen order; the solver runs once from
// the initial state with a strategy record, and the solver, the record and the job are kept
// for inspection.

#include "games/compiled_game_model.h"
#include "games/po/solver/set_waiting_list.h"
#include "games/po/solver/solver.h"
#include "games/po_strategy.h"
#include "model/states/symbolic_state.h"
#include "pipeline/component_registry.h"
#include "tirna/language/expression.h"
#include "verifier/checker/model_compiler.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace games_test {

struct POSolveOptions
{
    int priorityOrder = 0;
    std::uint8_t searchOrder = 0;
    std::uint8_t backwardsOrder = 1;
};

class POGame : public CompiledGameModel
{
public:
    explicit POGame(const std::string& model, POSolveOptions options = {})
        : CompiledGameModel(model), options(options)
    {}

    // "{ observations } control: A<> goal" (A[ hold U goal ] when hold is given).
    bool reachability(const std::vector<std::string>& observations, const std::string& goal,
                      const std::string& hold = "")
    {
        return solve(false, observations, hold.empty() ? "false" : "!(" + hold + ")", goal);
    }
    // "{ observations } control: A[] safe" (A[ safe W until ] when until is given).
    bool safety(const std::vector<std::string>& observations, const std::string& safe, const std::string& until = "")
    {
        return solve(true, observations, "!(" + safe + ")", until.empty() ? "false" : until);
    }

    // Compiles the job and makes the solver and the strategy record, configured and
    // initialised but not run; the initial state is then solved by `run`.
    void prepare(bool safety, const std::vector<std::string>& observations, const std::string& lose,
                 const std::string& win)
    {
        startJob(safety ? 32 : 30);
        for (const std::string& observation : observations)
            addPredicate(observation);
        addPredicate(lose);
        addPredicate(win);
        collectBounds();
        configure();
        strategy = std::make_shared<molv::POStrategy>(*system, job);
        solver.reset(safety ? molv::makePOMolvFilterForSafety(registry, strategy.get())
                            : molv::makePOMolvFilterForReachability(registry, strategy.get()));
        configureSolver(*solver, safety, options.searchOrder, options.backwardsOrder, silent);
        strategy->safety = safety ? 1 : 0;
    }

    // Runs the prepared solver (init, put, done) from the state (the initial state when null).
    bool run(SymbolicState* from = nullptr)
    {
        const bool verdict = runOnce(*solver, from);
        strategy->holds = verdict ? 1 : 0;
        return verdict;
    }

    bool solve(bool safety, const std::vector<std::string>& observations, const std::string& lose,
               const std::string& win)
    {
        prepare(safety, observations, lose, win);
        return run();
    }

    // The strategy record's text.
    std::string strategyText() const
    {
        std::ostringstream text;
        strategy->print(text);
        return text.str();
    }

    // Adds a predicate over the model to the query job, compiled like a query's.
    void addPredicate(const std::string& text)
    {
        const TIRNA::expression_t parsed = checked(text, "predicate");
        job->addExpression(parsed, compiler->makeZonePredicate(parsed, nullptr));
    }

    POSolveOptions options;
    std::shared_ptr<molv::POStrategy> strategy;
    std::unique_ptr<molv::POMolvFilter> solver;
    bool silent = true;

private:
    void configure()
    {
        configureSearch(registry, -1);
        registry.add(molv::PO_MOLV_WAITING_LIST, molv::setWaitingListFactory(options.priorityOrder));
    }
};

}  // namespace games_test

#endif
