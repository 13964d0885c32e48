#ifndef VASKEL_VERIFIER_CHECKER_MODEL_CHECKER_H
#define VASKEL_VERIFIER_CHECKER_MODEL_CHECKER_H

// ModelChecker: the engine's per-model object, which answers one query at a time.
//
// The session makes one for every loaded document. It owns the model compiler, the compiled
// System, its copy of the options, the component registry, the trace store and the stores
// shared by successive searches. For every query (`check`) it compiles the query, prepares
// the System and the search (or keeps the previous preparation when the query allows it),
// runs the search the query's type asks for, and turns the outcome into the job's status,
// its message and its diagnostic traces.
//
// A chart query ("sat: <chart>") is checked on a model of its own: the document is copied,
// the chart's observer is composed into the copy, and the copy is compiled for that query
// alone. The loaded document, its compiled System and the preparation of later queries are
// left as they were; the query reports no diagnostic trace (it would run through processes
// the loaded model does not have).
//
// `stop` interrupts the running search: every run checks the reason afterwards and ends
// with a RuntimeException carrying it, so an interrupted search never reads as a verdict. A
// stop asked for before a search starts (the job's first progress report comes before the
// check) ends the query as the search would start: a query hears its stop whenever it comes.
//
// AbstractModelChecker is the interface of the query operations that the game engine's
// checker overrides. Single-threaded; `stop` is called from the job's progress callback,
// inside a running search or before the check.

#include "model/expressions/extrapolation_info.h"
#include "pipeline/component_registry.h"
#include "pipeline/pipeline.h"
#include "pipeline/properties.h"
#include "pipeline/successor.h"
#include "pipeline/sup_inf_value.h"
#include "pipeline/trace_item.h"
#include "verifier/abstract_job.h"
#include "verifier/checker/model_compiler.h"
#include "verifier/checker/query_report.h"
#include "verifier/checker/stored_space_key.h"
#include "verifier/verification_options.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TIRNA {
class TimedAutomataSystem;
}
class Expression;
struct Path;
class PropertyBuilder;
class StrategyInterface;
class SymbolicState;
class System;
class Trace;
class TraceStore;
namespace base {
class DataAllocator;
}
namespace storage {
class DiscreteStorage;
}

class AbstractModelChecker
{
public:
    virtual ~AbstractModelChecker() = default;

    // Compiles the document when needed and builds the search stage for the current query.
    virtual void prepareSystem(ExtrapolationInfo info, bool luAllowed) = 0;
    // Frees what the last query left: destructor hooks, sup/inf slots. A preparation that a
    // later query may keep keeps its search stage and the states it stored.
    virtual void releaseQuery() = 0;
    // Forgets the System's dynamically added clocks, variables and processes.
    virtual void clearQueryData() = 0;
    // Chooses the classes behind the component names for the search.
    virtual void configureComponents(std::int32_t extrapolation) = 0;
    // Runs the current query by its type.
    virtual CheckResult checkProperty() = 0;
    virtual std::string getMessage() const = 0;
    // A new query builder over the document and the compiled System.
    virtual std::shared_ptr<PropertyBuilder> makePropertyBuilder() = 0;
    // Compiles the query's expressions into the job.
    virtual void compileProperty(const std::shared_ptr<AbstractJob>& job) = 0;
    // The strategy the last query produced; none here.
    virtual std::shared_ptr<StrategyInterface> getStrategy() = 0;
    // The strategy a query is to be checked under; none here.
    virtual std::shared_ptr<StrategyInterface> getNamedStrategy(const AbstractJob& job) = 0;
};

class ModelChecker : public AbstractModelChecker, public std::enable_shared_from_this<ModelChecker>
{
public:
    // Keeps the document (not owned; it must outlive the checker) and a copy of the options.
    // Nothing is compiled yet. `compilerFactory` makes the compiler when the document is
    // first compiled.
    ModelChecker(TIRNA::TimedAutomataSystem& document, const VerificationOptions& options,
                 ModelCompilerFactory compilerFactory = makeModelCompiler);
    ~ModelChecker() override;
    ModelChecker(const ModelChecker&) = delete;
    ModelChecker& operator=(const ModelChecker&) = delete;

    // Compiles the document. Faults of the model are recorded in the document as errors and
    // do not propagate; other failures do.
    void initialise();

    // Takes new options. When they change how states are stored (shapesStoredStates), the
    // stored states are dropped and the next query searches afresh; the compiled System, the
    // strategies and the registered components stay.
    void setOptions(const VerificationOptions& options);
    const VerificationOptions& getOptions() const noexcept { return options; }

    // The compiled System; RuntimeException "System requested when not initialized" before
    // a successful compilation.
    const std::shared_ptr<System>& getSystem() const;
    // Whether a compiled System is held: false before the first compilation and after a
    // compilation that failed (a preparation that fails after compiling keeps the System;
    // the next query compiles again when there is none).
    bool isCompiled() const noexcept { return system != nullptr; }
    ComponentRegistry& getRegistry() noexcept { return registry; }
    TIRNA::TimedAutomataSystem& getDocument() noexcept { return document; }
    std::map<std::string, std::shared_ptr<StrategyInterface>>& getStrategies() noexcept { return strategies; }
    // The extra clock bounds of a symbolic search that follows the strategy on the compiled
    // System (strategy_bounds.h): how far the strategy's waiting lets time pass depends on
    // them, so every engine that plays the strategy symbolically takes the same.
    ExtrapolationInfo boundsUnder(const StrategyInterface& strategy) const;
    const std::shared_ptr<TraceStore>& getTraceStore() const noexcept { return traceStore; }
    // The result slots of the last sup/inf query (one per observed expression), or null.
    const std::vector<SupInfValue>& getSupInfValues() const noexcept { return supInfValues; }

    // Answers one query: compiles it, collects its clock bounds, runs it and records the
    // status, message and traces in the job; in test mode then prints the verdict line on
    // standard output.
    void check(const std::shared_ptr<AbstractJob>& job);
    // Prepares, runs and reports the query (the part of `check` after the bounds).
    void runQuery(const ExtrapolationInfo& info, const std::shared_ptr<AbstractJob>& job);
    // Interrupts the running search with a reason (or the next one the query starts); the
    // query then ends with a RuntimeException carrying the reason. The stop lasts until the
    // next `check`, which takes the stop its job already asked for (AbstractJob::stopRequest).
    void stop(const char* reason);
    // The first successor of `start` along `trace` whose state satisfies `condition` (any
    // final state when it is null), computed with this checker's components; empty when
    // there is none. Under the fastest-trace option the earliest such successor. Used to
    // rebuild a diagnostic trace from the query's start state.
    std::shared_ptr<Path> findSuccessor(const SymbolicState& start, Trace& trace,
                                        const std::shared_ptr<Expression>& condition);

    void prepareSystem(ExtrapolationInfo info, bool luAllowed) override;
    void releaseQuery() override;
    void clearQueryData() override;
    void configureComponents(std::int32_t extrapolation) override;
    CheckResult checkProperty() override;
    std::string getMessage() const override { return message; }
    std::shared_ptr<PropertyBuilder> makePropertyBuilder() override;
    void compileProperty(const std::shared_ptr<AbstractJob>& job) override;
    std::shared_ptr<StrategyInterface> getStrategy() override { return nullptr; }
    std::shared_ptr<StrategyInterface> getNamedStrategy(const AbstractJob&) override { return nullptr; }

protected:
    // The initial state of a run: the System's, or the job's start state (its locations,
    // variables and zones) when it has one, entered into the trace store as its root.
    virtual SymbolicState* makeInitialState();
    // The top components of the liveness and leads-to runs; Bug when this build has none.
    virtual pipeline::Filter<Successor, trace_t>* makeLivenessChecker();
    virtual pipeline::Filter<Successor, trace_t>* makeLeadsToChecker();

    // Hands a search stage the properties every search shares (a fresh state store, the
    // system, the trace store, costs, extrapolation data).
    void setSearchProperties(pipeline::Connectable& stage);

    // The compiler of the compiled System (null before compilation).
    ModelCompiler* getCompiler() const noexcept { return compiler.get(); }
    const std::shared_ptr<AbstractJob>& currentJob() const noexcept { return job; }

    // What the game engine's checker shares with this one: the message its components write
    // (through "verifier:FEEDBACK"), the options record (the query run sets
    // "generate-strategy" in it), the stage an interruption stops (RunningStage), the clock
    // bounds of the prepared query, and the stores every search of this checker shares (made
    // on first use; the discrete storage made again when the System's state layout changed).
    std::string& messageText() noexcept { return message; }
    VerificationOptions& optionsRecord() noexcept { return options; }
    const ExtrapolationInfo& getExtrapolationInfo() const noexcept { return extrapolationInfo; }
    void dropTraceStore() noexcept { traceStore.reset(); }
    const std::shared_ptr<base::DataAllocator>& sharedAllocator();
    const std::shared_ptr<storage::DiscreteStorage>& sharedDiscreteStorage();
    // Ends the query with the stop reason when `stop` was called during the run.
    void throwIfStopped() const;
    // Makes `stage` the one `stop` interrupts while the object lives. A stop asked for before
    // ends the query here, with the reason, before the stage starts: its `init` would forget
    // the stop, and the whole search would run.
    class RunningStage
    {
    public:
        RunningStage(ModelChecker& checker, pipeline::Connectable& stage);
        ~RunningStage() { checker.runningStage = nullptr; }
        RunningStage(const RunningStage&) = delete;
        RunningStage& operator=(const RunningStage&) = delete;

    private:
        ModelChecker& checker;
    };
    // Compiles the run bound of the query (operands: bound kind, bound value), appending a
    // clock bound's expression to the list.
    void compileBound(AbstractJob& job, std::uint32_t kindOperand, std::uint32_t valueOperand);
    // The key of the space the current query's search stores (see StoredSpaceKey), as a
    // symbolic reachability search under these clock bounds would store it; a game sets its
    // family and objective on top. Throws nothing: a strategy name that names none is kept
    // as a null strategy (the query reports it when it runs).
    StoredSpaceKey storedSpaceKey(const ExtrapolationInfo& info, bool lowerUpperAllowed) const;

private:
    // Preparation steps.
    // Whether the prepared search stage and the states it stored serve the query of `key`: never
    // for a query that may fail to evaluate in some state (compiler/expressions/symbolic_faults.h),
    // whose answer only a search of its own gives, nor for one that records a trace, whose
    // trace only a search of its own finds (one that builds on stored states meets them in the
    // order they were stored).
    bool canKeepPreparation(const StoredSpaceKey& key);
    // Forgets the prepared search stage and its stores, so that the next query prepares
    // afresh: after a run that failed or was stopped, or that did not start from the
    // initial state, what the stores hold is no basis for another query.
    void dropPreparedSearch() noexcept;
    void compileDocument(TIRNA::TimedAutomataSystem& source);
    void publishSystem();

    // Chart queries: the observer's model is swapped in for one query and out after it.
    struct ObserverModel;
    void composeObserver();
    void restoreLoadedModel() noexcept;
    void applySearchOrder();
    void chooseCostFunctions();
    std::int32_t chooseExtrapolation();
    // The extra bounds of a symbolic query under a strategy (strategy_bounds.h); none for
    // other queries, or when the strategy the query names does not exist (the query then
    // fails when it asks for it).
    ExtrapolationInfo followedStrategyBounds() const;
    // Whether a guard or invariant of the System is a difference constraint. Compiled
    // guards and invariants do not change, so a System is walked once (the walk collects
    // every clock bound, tens of thousands on a large model); another System is walked anew.
    bool systemHasDifferenceConstraints();
    bool canUseLUExtrapolation(bool permitted, bool differences) const;
    // Why the lower/upper extrapolation is not exact for the current query, where
    // canUseLUExtrapolation says so of a model without difference constraints.
    std::string luInexactness() const;
    void teardown() noexcept;

    // Query compilation.
    void compileSupInf(AbstractJob& job, const std::shared_ptr<Expression>& deadlock);

    // Runs by property type.
    CheckResult runReachability(bool supInf);
    CheckResult runTraceSearch(pipeline::Filter<Successor, trace_t>* checker, bool setExpression);
    // Runs the statistical checker registered under the name from the initial concrete
    // state; its bool is the outcome, its feedback the message.
    CheckResult runStatisticalChecker(const char* name);
    // Randomized exploration of A[] and E<>: random walks from the initial concrete state
    // search a concrete run to a state of entry 0; true when one was found.
    CheckResult runRandomizedSearch();
    // `init`, one `put` of the initial state, `done` (also when the put fails).
    void runFromInitialState(pipeline::Sink<Successor>& search);

    // checkProperty, after which only a search that ran to its end from the initial state
    // stays prepared for reuse.
    CheckResult checkFinishingTheSearch();
    // Whether the prepared search looks for the fastest trace (its time clock kept exact).
    bool searchesFastestTrace() const;
    // checkFinishingTheSearch for a supremum or infimum query. When an observed clock grows
    // past the limit the search follows, the query is searched again with the observed
    // clocks extrapolated at that limit: that search ends and keeps every value up to the
    // limit exact, so it answers the query unless a state that meets the condition holds an
    // observed clock beyond the limit; then the query is refused (SystemException).
    CheckResult checkSupInfEnding(const std::shared_ptr<AbstractJob>& query);
    // checkFinishingTheSearch for a reachability query that asks for the fastest trace. The
    // time clock is kept exact only up to a bound, beyond which the search extrapolates it
    // like any clock, so the search ends; a goal reached before the bound is reached as
    // fast as it can be. A goal first reached at the bound or later is searched again with
    // the bound doubled: a reachable goal is reached in a finite time, so this ends too.
    CheckResult checkFastestEnding(const ExtrapolationInfo& info, const std::shared_ptr<AbstractJob>& query);
    // Whether a liveness or leads-to query is first searched under the lower/upper
    // extrapolation (see checkLiveness); the options and the query decide here, the model
    // in chooseExtrapolation.
    bool mayProbeLivenessCoarsely(std::uint32_t type, bool deadlock) const;
    // checkFinishingTheSearch for a liveness or leads-to query prepared with the probe (see
    // the member coarseLiveness): a search that finds no run answers the query; when it
    // finds one, the query is prepared again and searched under the location-based
    // extrapolation, whose outcome, trace and stored states are the answer.
    CheckResult checkLiveness(const ExtrapolationInfo& info, const std::shared_ptr<AbstractJob>& query);
    // Zones hold no hybrid clock: a guard or invariant that constrains one cannot be checked
    // symbolically (leaving it out could give a wrong verdict). Throws
    // CannotEvaluateExpression at the first such guard or invariant.
    void refuseHybridClockConstraints() const;
    // A model that takes no symbolic query (the load reply's "symbolic" false) is refused
    // before the search, not where the search would meet what zones cannot follow (a query
    // answered before that would read the model as something it is not). Throws
    // CannotEvaluateExpression at the first such update, guard or invariant.
    void refuseWhatZonesCannotFollow() const;

    // The report of a finished run.
    void report(std::uint32_t type, const CheckResult& result, const Approximation& approximation);
    void recordEvaluationError(const class CannotEvaluateExpression& error);

    TIRNA::TimedAutomataSystem& document;
    ModelCompilerFactory compilerFactory;
    std::unique_ptr<ModelCompiler> compiler;
    std::shared_ptr<System> system;
    std::map<std::string, std::shared_ptr<StrategyInterface>> strategies;
    bool nonZeroClockAssignment = false;
    bool hasDifferenceConstraints = false;
    // The System whose difference constraints `systemDifferences` tells (expired: none yet).
    std::weak_ptr<const System> differencesOf;
    bool systemDifferences = false;
    bool luAllowed = false;
    // Set while a liveness or leads-to query is prepared and searched under the lower/upper
    // extrapolation first. That extrapolation adds valuations that real ones simulate, which
    // may do less than those (be deadlocked, or sit beyond an invariant's bound): a run it
    // finds may not exist, so such a finding is searched again exactly. It removes no
    // valuation and keeps the search finite, so a search that finds no run under it has none
    // to find among the real valuations either.
    bool coarseLiveness = false;
    // How far the fastest-trace search keeps the time clock exact, and the time at which
    // its last search reached the goal (the cost of the state its sink kept; -1 for none).
    std::int32_t fastestTimeBound = 0x3fffffff;
    std::int32_t reachedCost = -1;
    pipeline::StateFunction infCost = nullptr;
    pipeline::StateFunction supCost = nullptr;
    pipeline::StateFunction pruningCost = nullptr;
    pipeline::StateFunction auxiliaryCost = nullptr;
    ComponentRegistry registry;
    std::vector<SupInfValue> supInfValues;
    std::string message;
    std::unique_ptr<pipeline::Filter<Successor, Successor>> reachabilityStage;
    std::shared_ptr<AbstractJob> job;
    std::int32_t preparedType = -1;
    // The key of the space the prepared search stage stores.
    StoredSpaceKey preparedKey;
    ExtrapolationInfo extrapolationInfo;
    const char* stopReason = nullptr;
    pipeline::Connectable* runningStage = nullptr;
    VerificationOptions options;
    std::shared_ptr<TraceStore> traceStore;
    // Made on first use and shared by every state store of this checker; the discrete
    // storage only while it serves the System's states as they are laid out now.
    std::shared_ptr<base::DataAllocator> allocator;
    std::shared_ptr<storage::DiscreteStorage> discreteStore;
    // While a chart query runs: the composed model, and the loaded model's compilation set
    // aside meanwhile.
    std::unique_ptr<ObserverModel> observerModel;
};

#endif
