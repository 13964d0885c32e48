#ifndef VASKEL_GAMES_SOLVER_SOLVER_HARNESS_H
#define VASKEL_GAMES_SOLVER_SOLVER_HARNESS_H

// Test and benchmark support (not part of the library): a timed game solved the way the game
// model checker solves it, without the checker. A model (text in the modelling language, or a
// model document when it starts with '<') is loaded and compiled; a control objective
// (reachability: A<> goal, or A[ hold U goal ]; safety: A[] safe, or A[ safe W until ];
// Büchi: A[] A<> goal or A[] (safe && A<> goal); the cooperative "E<> control:" forms of
// reachability and safety; time-optimal reachability with a bound and an offset) is compiled
// into a query job; the component registry is configured for the query and given the game
// stages; the solver of the objective runs over a game state set with a strategy, and both
// are kept for inspection. The state set outlives each solve, so a second solve reuses its
// stored states.

#include "base/allocator.h"
#include "games/solver/back_propagation.h"
#include "games/solver/buchi_filter.h"
#include "games/solver/cooperative_filter.h"
#include "games/solver/molv_filter.h"
#include "games/solver/optimal_filter.h"
#include "games/properties.h"
#include "games/state_set/storage_state_set.h"
#include "games/compiled_game_model.h"
#include "games/strategy.h"
#include "games/waiting/waiting_list.h"
#include "model/expressions/expression.h"
#include "model/expressions/extrapolation_info.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "storage/discrete_storage.h"
#include "storage/statistics.h"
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
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace games_test {

// The solvers of the control objectives, by the property type the checker gives them.
enum class Objective {
    reachability = 14,             // control: A<> goal, A[ hold U goal ]
    safety = 16,                   // control: A[] safe
    buchi = 18,                    // control: A[] A<> goal, A[] (safe && A<> goal)
    cooperativeReachability = 20,  // E<> control: A<> goal
    cooperativeSafety = 22,        // E<> control: A[] safe
    timeOptimal = 24,              // control_t*(bound, offset): A<> goal
};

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
    bool keepCounterMoves = true;  // the strategy keeps the opponent's zones (the checker's keeps none)
};

class GameSolver : public CompiledGameModel
{
public:
    explicit GameSolver(const std::string& model, SolveOptions options = {})
        : CompiledGameModel(model), options(options)
    {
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
    // control: A[ safe W until ] (until empty: A[] safe).
    bool safety(const std::string& safe, const std::string& until = "")
    {
        return solve(true, predicate("!(" + safe + ")"), until.empty() ? nullptr : predicate(until));
    }
    // control: A[] (safe && A<> goal) (safe empty: A[] A<> goal).
    bool buchi(const std::string& goal, const std::string& safe = "")
    {
        return solve(Objective::buchi, safe.empty() ? nullptr : predicate("!(" + safe + ")"), predicate(goal));
    }
    // E<> control: A<> goal (A[ hold U goal ]).
    bool cooperativeReachability(const std::string& goal, const std::string& hold = "")
    {
        return solve(Objective::cooperativeReachability, hold.empty() ? nullptr : predicate("!(" + hold + ")"),
                     predicate(goal));
    }
    // E<> control: A[] safe.
    bool cooperativeSafety(const std::string& safe)
    {
        return solve(Objective::cooperativeSafety, predicate("!(" + safe + ")"), nullptr);
    }
    // control_t*(bound, offset): A<> goal. The bound the solver ends with, and the values
    // its int output received, are kept (bestTimes).
    bool timeOptimal(const std::string& goal, const std::string& bound, const std::string& offset = "0")
    {
        return solve(Objective::timeOptimal, nullptr, predicate(goal), {expression(bound), expression(offset)});
    }

    bool solve(bool isSafety, std::shared_ptr<Expression> lose, std::shared_ptr<Expression> win)
    {
        return solve(isSafety ? Objective::safety : Objective::reachability, std::move(lose), std::move(win));
    }

    // Solves from the initial state with the given losing and winning predicates (null: the
    // constant false) and, for a time-optimal game, the bound and the offset; the job, the
    // strategy and the verdict are kept.
    bool solve(Objective objective, std::shared_ptr<Expression> lose, std::shared_ptr<Expression> win,
               const std::vector<std::shared_ptr<Expression>>& more = {})
    {
        const bool isSafety = objective == Objective::safety || objective == Objective::cooperativeSafety;
        startJob(static_cast<int>(objective));
        job->addExpression({}, lose != nullptr ? lose : std::make_shared<Constant>(0));
        job->addExpression({}, win != nullptr ? win : std::make_shared<Constant>(0));
        for (const auto& expression : more)
            job->addExpression({}, expression);
        collectBounds();

        configure(isSafety);
        strategy.reset();
        if (options.generateStrategy >= 0) {
            strategy = molv::makeStrategy(options.strategyStore, options.generateStrategy != 0, stateSet, *system,
                                          static_cast<std::uint8_t>(options.generateStrategy),
                                          objective == Objective::buchi);
            strategy->isCooperativeQuery =
                objective == Objective::cooperativeReachability || objective == Objective::cooperativeSafety;
            strategy->keepsCounterMoves = options.keepCounterMoves;
        }
        std::unique_ptr<pipeline::CompoundFilter<SymbolicState, int>> solver(makeSolver(objective));
        StopSink stopSink(*solver, signals, outputs);
        solver->connect(&stopSink);
        statistics = std::make_shared<DefaultStatisticsCollector>();

        const bool all = options.statespaceConsumption == 0;
        const bool reuse = options.reuse;
        // The strategy goes first: the solver hands it the job's predicates.
        solver->setProperty(molv::key::MOLVFORCE_EXPLORE_ALL, &options.exploreAll);
        solver->setProperty(molv::key::STORESTRATEGY, strategy.get());
        configureSolver(*solver, isSafety, options.searchOrder, options.backwardsOrder, options.silent);
        solver->setProperty(molv::key::BACKPROPAGATEALL, &all);
        solver->setProperty(pipeline::key::REUSE, &reuse);
        solver->setProperty(pipeline::key::STATISTICS, statistics.get());

        const bool verdict = runOnce(*solver);
        if (auto* optimal = dynamic_cast<molv::MolvOptimalFilter*>(solver.get()))
            finalBound = optimal->getBound();
        knownBest.reset();
        if (const StatisticEntry* best = statistics->find("Known best"))
            knownBest = best->provider->getStatistic(best->id);
        if (strategy != nullptr)
            strategy->isWinning = verdict;
        return verdict;
    }

    std::uint64_t storedStates() const { return stateSet->storedCount(); }

    SolveOptions options;
    std::shared_ptr<molv::MolvStorageStateSet> stateSet;
    std::shared_ptr<molv::Strategy> strategy;
    // The null items the solver's int output received (the signal of a won game), and the
    // values it received (the bounds of a time-optimal game).
    int signals = 0;
    std::vector<std::int32_t> outputs;
    // The bound a time-optimal solve ended with, and what its statistic "Known best" showed.
    std::int32_t finalBound = 0;
    std::optional<std::int32_t> knownBest;
    // The statistics the last solve published.
    std::shared_ptr<DefaultStatisticsCollector> statistics;
    // Called after the registry was configured for a solve (tests replace stages with it).
    std::function<void(ComponentRegistry&)> adjustRegistry;

private:
    // Records the signal (or the value) and stops the solver, as the game model checker's
    // stop sink does.
    class StopSink : public pipeline::Sink<int>
    {
    public:
        StopSink(pipeline::Connectable& solver, int& signals, std::vector<std::int32_t>& outputs)
            : solver(solver), signals(signals), outputs(outputs)
        {
        }
        bool put(int* value) override
        {
            if (value == nullptr)
                ++signals;
            else
                outputs.push_back(*value);
            solver.setProperty(pipeline::key::STOP, "won");
            return true;
        }

    private:
        pipeline::Connectable& solver;
        int& signals;
        std::vector<std::int32_t>& outputs;
    };

    pipeline::CompoundFilter<SymbolicState, int>* makeSolver(Objective objective)
    {
        switch (objective) {
        case Objective::reachability: return molv::makeMolvFilterForReachability(registry, *stateSet);
        case Objective::safety: return molv::makeMolvFilterForSafety(registry, *stateSet);
        case Objective::buchi: return molv::makeMolvBuchiFilter(registry, *stateSet);
        case Objective::cooperativeReachability:
            return molv::makeMolvTestingFilter(*stateSet, molv::makeMolvFilterForReachability(registry, *stateSet));
        case Objective::cooperativeSafety:
            return molv::makeMolvTestingFilter(*stateSet, molv::makeMolvFilterForSafety(registry, *stateSet));
        case Objective::timeOptimal: return molv::makeMolvOptimalFilter(registry, *stateSet);
        }
        throw std::logic_error("unknown objective");
    }

    template <int Order>
    static pipeline::Connectable* makeList(ComponentRegistry&)
    {
        return molv::makeWaitingList(Order).release();
    }

    void configure(bool isSafety)
    {
        configureSearch(registry, isSafety ? 16 : 14);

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
