#ifndef VASKEL_GAMES_CHECKER_MOLV_MODEL_CHECKER_H
#define VASKEL_GAMES_CHECKER_MOLV_MODEL_CHECKER_H

// MolvModelChecker: the model checker of the session (and of vaskel-check), which answers the
// control queries (property types 14 to 39, sorted by MolvPropertyBuilder) and hands every
// other query to the plain ModelChecker it derives from.
//
// A game query is compiled into its objective (entry 0 the losing predicate, entry 1 the
// winning one; game_compilation.cpp), solved by the game pipeline its type asks for from the
// initial symbolic state, and its verdict worded by `getMessage` ("$v_gameInfoPlay\n" for a won
// game, "$v_gameInfoCounterPlay\n" for a lost one; time-optimal games first give their time).
// The strategy of a won game becomes the current strategy (a lost game leaves the previous
// one); the query run files it under the name a query declares, and `getNamedStrategy`
// resolves "under" names against those. loadStrategy and saveStrategy queries read and write
// the current strategy (strategy_files.cpp); learning and partial-observability queries go to
// the engines registered in ControlExtensions. Saving or loading a strategy plays no game:
// with the strategy of a won game it is worded as that game, with a learned or loaded one it
// has no message.
//
// The game state set lives across queries: a reachability, safety, Büchi or cooperative game
// run with "reuse-statespace" keeps it for the next game query on the model, which reuses it
// only when it has the same key (StoredSpaceKey: the same query type, objective, strategies
// followed, clock bounds and options) and no strategy still reads it; any other query drops it.
//
// Errors a user can cause (a missing strategy or file, an unknown "under" name, controllable
// edges on a probabilistic branch, a query form this build does not solve) end the query with
// status error and the error's text as its message; the checker goes on. An interrupted game
// ends with the stop reason, drops the state set and keeps the current strategy.
//
// Made by makeEngineModelChecker (verifier/checker/engine_checker.h) and held by a shared
// pointer; the document must outlive it. Single-threaded.

#include "pipeline/pipeline.h"
#include "verifier/checker/model_checker.h"

#include <cstdint>
#include <memory>
#include <string>

struct Property;
class SymbolicState;

namespace molv {

class MolvStateSet;
class POStrategy;

class MolvModelChecker : public ModelChecker
{
public:
    MolvModelChecker(TIRNA::TimedAutomataSystem& document, const VerificationOptions& options,
                     ModelCompilerFactory compilerFactory = makeModelCompiler);
    ~MolvModelChecker() override;

    void prepareSystem(ExtrapolationInfo info, bool luAllowed) override;
    void releaseQuery() override;
    CheckResult checkProperty() override;
    // The game messages; the message of the components otherwise (and for a query that
    // ended in error). Wording a time-optimal result forgets its time.
    std::string getMessage() const override;
    std::shared_ptr<PropertyBuilder> makePropertyBuilder() override;
    void compileProperty(const std::shared_ptr<AbstractJob>& job) override;
    // The current strategy (may be empty).
    std::shared_ptr<StrategyInterface> getStrategy() override { return currentStrategy; }
    // The strategy filed under the name of the query's first "under" reference; empty when
    // it has none. A query error "Strategy 'S' does not exist" when none is filed.
    std::shared_ptr<StrategyInterface> getNamedStrategy(const AbstractJob& job) override;
    // The same for the query's imitation reference.
    std::shared_ptr<StrategyInterface> getImitatedStrategy(const AbstractJob& job);

    // The strategy-file and learning queries (types 38, 39, 34-37).
    bool loadStrategy(AbstractJob& job);
    bool saveStrategy(const std::string& fileName);
    CheckResult learnStrategy();

    // The game state set kept for the next query (null when none is kept).
    const std::shared_ptr<MolvStateSet>& getStateSet() const noexcept { return stateSet; }

    // Called by MolvStopSink: the value the game pipeline sent (the time of a time-optimal
    // game), or none.
    void setResultCode(std::int32_t code) noexcept { resultCode = code; }

private:
    using GamePipeline = pipeline::CompoundFilter<SymbolicState, int>;

    // Ends the query with a query error (status error, the text as message and error).
    [[noreturn]] void refuseQuery(const std::string& text);
    void registerWaitingLists();
    void ensureStateSet();
    // The key of the state set the current game stores.
    StoredSpaceKey gameKey() const;
    // Drops the kept state set unless it was stored under `key` and nothing else holds it;
    // the set made or kept now is stored under `key`.
    void keepStateSetOnlyFor(const StoredSpaceKey& key);
    CheckResult solveGame(std::unique_ptr<GamePipeline> game, bool reuse, bool forceExploreAll, bool buchi);
    CheckResult solvePOGame(bool safety);
    // Runs the game from the initial state as the running stage: its verdict, or the stop
    // reason when the run was interrupted.
    bool runGame(pipeline::Sink<SymbolicState>& game, SymbolicState* initial);
    // Refuses a model whose controllable edge leaves a probabilistic branch point.
    void refuseControllableBranching();
    // The strategy a reference names, resolved against the filed strategies.
    std::shared_ptr<StrategyInterface> namedStrategy(const Property* reference);
    // The file name of entry 0 of a strategy-file query.
    std::string strategyFileName(const AbstractJob& job);

    // Query compilation (game_compilation.cpp).
    void compileGame(AbstractJob& job);
    void addPredicate(AbstractJob& job, const TIRNA::expression_t& source, bool negate);
    void addConstant(AbstractJob& job, std::int32_t value);
    void addClockFreePredicate(AbstractJob& job, const TIRNA::expression_t& source);
    void addObservations(AbstractJob& job, const TIRNA::expression_t& list);

    bool cooperative = false;
    bool verdict = false;
    bool safetyObjective = false;
    std::shared_ptr<MolvStateSet> stateSet;
    StoredSpaceKey stateSetKey;
    std::shared_ptr<POStrategy> poStrategy;
    std::shared_ptr<StrategyInterface> currentStrategy;
    // The current strategy is that of a won game (not a learned or loaded one).
    bool currentStrategyWon = false;
    mutable std::int32_t resultCode = -1;
    std::int32_t defaultSearch = 0;
};

// The int output of every game pipeline: records the value it is given (if any) as the
// checker's result code and stops the pipeline. The solvers put a null item when the
// controller wins, the time-optimal solver the optimal time (or its best bound).
class MolvStopSink : public pipeline::Sink<int>
{
public:
    MolvStopSink(MolvModelChecker& checker, pipeline::Connectable& game) : checker(checker), game(game) {}
    bool put(int* value) override;

private:
    MolvModelChecker& checker;
    pipeline::Connectable& game;
};

}  // namespace molv

#endif
