#ifndef VASKEL_GAMES_SOLVER_SOLVER_HARNESS_H
#define VASKEL_GAMES_SOLVER_SOLVER_HARNESS_H

// Test and benchmark support (not part of the library): a timed game solved the way the game
// model checker solves it, without the checker. A model (text in the modelling language, or a
// model document when it starts with '<') is loaded and compiled; a control objective
// (reachability: A<> goal, or A[ hold U goal ]; safety: A[] safe) is compiled into a query
// job; the component registry is configured for the query and given the game stages; the
// solver runs over a game state set with a strategy, and both are kept for inspection. The
// state set outlives each solve, so a second solve reuses its stored states.

#include "base/allocator.h"
#include "games/solver/back_propagation.h"
#include "games/solver/molv_filter.h"
#include "games/properties.h"
#include "games/state_set/storage_state_set.h"
#include "games/strategy.h"
#include "games/waiting/waiting_list.h"
#include "model/expressions/expression.h"
#include "model/expressions/extrapolation_info.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "storage/discrete_storage.h"
#include "tirna/document/system.h"
#include "tirna/loading/loaders.h"
#include "verifier/checker/model_compiler.h"
#include "verifier/checker/run_time_services.h"
#include "verifier/checker/search_configuration.h"
#include "pipeline/stage_factory.h"
#include "pipeline/component_registry.h"
#include "verifier/test_support.h"
#include "verifier/verification_options.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace games_test {

struct SolveOptions
{
    int strategyStore = 0;       // "strategy-store": 0 federations, 1 diagrams
    int generateStrategy = 0;    // "generate-strategy": 0, 1, 2; -1 none
    int priorityOrder = 0;       // "priority-order"
    int statespaceConsumption = 1;
    std::uint8_t searchOrder = 0;
    std::uint8_t backwardsOrder = 1;
    bool silent = true;
    bool reuse = false;          // "reuse-statespace"
    bool compact = false;        // "state-representation" 1
    bool exploreAll = false;     // decided entries are explored and propagated too
};

class GameSolver
{
public:
    explicit GameSolver(const std::string& model, SolveOptions options = {}) : options(options)
    {
        const bool loaded = model.rfind('<', 0) == 0
                                ? loadXMLBuffer(model.c_str(), &document, true, {}) == 0 && !document.hasErrors()
                                : loadXTAString(model.c_str(), &document, true);
        if (!loaded)
            throw std::runtime_error("model refused: " +
                                     (document.hasErrors() ? document.getErrors().front().message : model));
        compiler = makeModelCompiler(document);
        system = compiler->compileSystem();
        checker_services::prepare(*system);
        stateSet = std::make_shared<molv::MolvStorageStateSet>(options.compact);
        stateSet->setProperty(pipeline::key::SYSTEM, system.get());
        stateSet->prepareZoneStorage(std::make_shared<base::DataAllocator>());
        stateSet->setDiscreteStorage(storage::createDiscreteStorage(system, 0));
    }

    // control: A[ hold U goal ] (hold empty: A<> goal).
    bool reachability(const std::string& goal, const std::string& hold = "")
    {
        return solve(false, hold.empty() ? nullptr : predicate("!(" + hold + ")"), predicate(goal));
    }
    // control: A[] safe.
    bool safety(const std::string& safe) { return solve(true, predicate("!(" + safe + ")"), nullptr); }

    // A predicate over the model, compiled like a query's.
    std::shared_ptr<Expression> predicate(const std::string& text)
    {
        const TIRNA::expression_t parsed = parseCheckedExpression(text.c_str(), &document, true);
        if (parsed.empty() || document.hasErrors())
            throw std::runtime_error("predicate refused: " + text);
        return compiler->makeZonePredicate(parsed, nullptr);
    }

    // Solves from the initial state with the given losing and winning predicates (null: the
    // constant false); the job, the strategy and the verdict are kept.
    bool solve(bool isSafety, std::shared_ptr<Expression> lose, std::shared_ptr<Expression> win)
    {
        job = verifier_test::makeJob(static_cast<PropertyType>(isSafety ? 16 : 14));
        job->addExpression({}, lose != nullptr ? lose : std::make_shared<Constant>(0));
        job->addExpression({}, win != nullptr ? win : std::make_shared<Constant>(0));
        ExtrapolationInfo bounds;
        job->visitExpressions(bounds);

        configure(isSafety);
        strategy.reset();
        if (options.generateStrategy >= 0) {
            strategy = molv::makeStrategy(options.strategyStore, options.generateStrategy != 0, stateSet, *system,
                                          static_cast<std::uint8_t>(options.generateStrategy), false);
        }
        std::unique_ptr<molv::MolvFilter> solver(isSafety ? molv::makeMolvFilterForSafety(registry, *stateSet)
                                                          : molv::makeMolvFilterForReachability(registry, *stateSet));
        StopSink stopSink(*solver, signals);
        solver->connect(&stopSink);

        const bool all = options.statespaceConsumption == 0;
        const bool reuse = options.reuse;
        const std::int32_t defaultSearch = isSafety ? 1 : 0;
        solver->setProperty(molv::key::MOLVFORCE_EXPLORE_ALL, &options.exploreAll);
        solver->setProperty(molv::key::STORESTRATEGY, strategy.get());
        solver->setProperty(pipeline::key::JOB, job.get());
        solver->setProperty(pipeline::key::SYSTEM, system.get());
        solver->setProperty(pipeline::key::SILENT, &options.silent);
        solver->setProperty(molv::key::BACKPROPAGATEALL, &all);
        solver->setProperty(pipeline::key::REUSE, &reuse);
        solver->setProperty(pipeline::key::EXPRESSION_INFO, &bounds);
        solver->setProperty(molv::key::MOLVFORWARDSEARCH, &options.searchOrder);
        solver->setProperty(molv::key::MOLVBACKWARDSEARCH, &options.backwardsOrder);
        solver->setProperty(molv::key::MOLVDEFAULTSEARCH, &defaultSearch);

        SymbolicState* initial = system->makeInitialSymbolicState();
        bool verdict = false;
        try {
            verdict = pipeline::runOnce<SymbolicState>(*solver, initial);
        } catch (...) {
            System::releaseSymbolicState(initial);
            throw;
        }
        System::releaseSymbolicState(initial);
        if (strategy != nullptr)
            strategy->isWinning = verdict;
        return verdict;
    }

    std::uint64_t storedStates() const { return stateSet->storedCount(); }

    SolveOptions options;
    TIRNA::TimedAutomataSystem document;
    std::unique_ptr<ModelCompiler> compiler;
    std::shared_ptr<System> system;
    ComponentRegistry registry;
    std::shared_ptr<molv::MolvStorageStateSet> stateSet;
    std::shared_ptr<molv::Strategy> strategy;
    std::shared_ptr<verifier_test::TestJob> job;
    // The null items the solver's int output received (the signal of a won game).
    int signals = 0;
    // Called after the registry was configured for a solve (tests replace stages with it).
    std::function<void(ComponentRegistry&)> adjustRegistry;

private:
    // Records the signal and stops the solver, as the game model checker's stop sink does.
    class StopSink : public pipeline::Sink<int>
    {
    public:
        StopSink(pipeline::Connectable& solver, int& signals) : solver(solver), signals(signals) {}
        bool put(int*) override
        {
            ++signals;
            solver.setProperty(pipeline::key::STOP, "won");
            return true;
        }

    private:
        pipeline::Connectable& solver;
        int& signals;
    };

    template <int Order>
    static pipeline::Connectable* makeList(ComponentRegistry&)
    {
        return molv::makeWaitingList(Order).release();
    }

    void configure(bool isSafety)
    {
        VerificationOptions verification;
        ComponentFacts facts;
        facts.queryType = isSafety ? 16 : 14;
        facts.hasPriorities = system->hasPriorities;
        facts.guardedBroadcastReceivers = system->hasClockGuardOnBroadcastReceive;
        facts.cspSynchronisation = system->syncKind == 2;
        SearchSettings::current.options = verification;
        SearchSettings::current.system = system.get();
        configureComponents(registry, verification, facts, 3);

        using namespace component;
        if (options.statespaceConsumption != 0) {
            registry.add(MOLV_AUNTIL_BACKWARD, &makeStage<molv::BackPropagationFilter<true, false>>);
            registry.add(MOLV_AWEAK_BACKWARD, &makeStage<molv::BackPropagationFilter<false, true>>);
        } else {
            registry.add(MOLV_AUNTIL_BACKWARD, &makeStage<molv::BackPropagationFilter<true, true>>);
            registry.add(MOLV_AWEAK_BACKWARD, &makeStage<molv::BackPropagationFilter<true, true>>);
        }
        constexpr ComponentRegistry::ComponentFactory lists[] = {&makeList<0>, &makeList<1>, &makeList<2>,
                                                                 &makeList<3>, &makeList<4>};
        registry.add(MOLV_WAITING_LIST, lists[options.priorityOrder]);
        if (adjustRegistry)
            adjustRegistry(registry);
    }
};

}  // namespace games_test

#endif
