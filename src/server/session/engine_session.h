#ifndef VASKEL_SERVER_ENGINE_SESSION_H
#define VASKEL_SERVER_ENGINE_SESSION_H

// The one session of the server process: what the commands share from one request to the
// next. It holds the folders in which libraries of external functions are looked up, the
// verification options, the loaded model document, the model checker made for it, the
// query parser cached for that checker, the strategies chosen for the two simulators and
// the listener of progress reports.
//
// States: empty (no document); rejected (a document with parse or type errors, no
// checker); compiled with errors (a checker whose compilation or initial-state test
// recorded errors); ready. The checker refers to the document and is always released
// before it. A load drops the checker, the query parser and the chosen strategies (which
// refer to the checker's System) before anything else.
//
// Only a ready model answers queries: in every other state a query is answered with what
// is missing (no model, or the first error of the model held) until a model loads. A
// rejected document is never compiled, whatever options follow it; a model whose
// compilation failed is compiled again when options that shape the checker change.

#include "tirna/document/positions.h"
#include "verifier/verification_options.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace TIRNA {
class TimedAutomataSystem;
}
class CannotEvaluateExpression;
class ConcreteState;
class InitialStateUndefinedException;
class ModelChecker;
class PropertyBuilder;
class StrategyInterface;
class SymbolicState;
class progress_listener;
struct QueryFailure;
struct QueryResult;
namespace engine_session {
class Job;
}

class EngineSession
{
public:
    // The record every option text starts from: the record defaults, with the seed read
    // from the clock and the old-syntax flag from the environment once, at start-up.
    static const VerificationOptions defaultOptions;

    // Options as `defaultOptions` (so the session's seed is the defaults' seed).
    EngineSession();
    // Releases the checker and the query parser before the document.
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // Replaces the library folders with exactly two: `dir` joined with "lib" first (a
    // separator is inserted only when `dir` has a file name part, so an empty `dir` gives
    // the relative "lib"), then `dir` itself.
    void setLibraryPaths(const std::filesystem::path& dir);

    // The folders searched, in order, for libraries that a model imports.
    const std::vector<std::filesystem::path>& getLibraryPaths() const noexcept { return libraryPaths; }

    // Applies one line of option text, starting again from `defaultOptions`: options the
    // text does not name return to their defaults, progress reporting included, and so do
    // the switches ("reuse-statespace" among them, which is then off). The text is applied
    // to a copy that replaces `options` only when it applies without error; on error
    // `options` stays as it was and the error propagates (the option library's errors or
    // OptionsException, all std::logic_error; SystemException for an optimal search order
    // without an optimality criterion). A held model checker takes the new options (and drops
    // the states it stored when they change how states are stored); the compiled model, the
    // declared strategies, the simulators' strategies and the registered engines stay. A text
    // that names the seed seeds every source of random numbers from it again
    // (seedRandomSources), so that the same requests after it give the same replies; without
    // one the sources go on from where they are.
    void setOptions(const std::string& text);

    // Loads an XML model document: drops the checker, the query parser and the chosen
    // strategies, installs a new document, parses and checks it, and when that recorded no
    // error makes and initialises the model checker (which compiles the document) and
    // tests the initial state. Faults of the model are recorded in the document, which is
    // returned; so is a model that does not fit in memory, wherever the load runs out of
    // it ("$memory_exhausted", with no place). Other failures propagate; a document whose
    // reading did not end without error (whatever broke it off) is never compiled and
    // answers no query.
    TIRNA::TimedAutomataSystem& loadModel(const std::string& xml);
    // The held document, or null before the first load.
    TIRNA::TimedAutomataSystem* getDocument() const noexcept { return document.get(); }

    // The model checker; RuntimeException "Model Checker requested when not initialized"
    // when none is held.
    ModelChecker& getModelChecker() const;
    bool hasModelChecker() const noexcept { return modelChecker != nullptr; }

    // True when the held model is ready for queries: it was read, compiled and its initial
    // state tested without error.
    bool answersQueries() const noexcept { return modelChecker && !modelFault; }

    // The query parser of the current checker, made on first use after the checker.
    PropertyBuilder& getQueryParser();

    // A new initial symbolic state of the compiled System from its pool (the caller gives it
    // back). Evaluation failures come back as positioned model errors (TIRNA::error_t).
    SymbolicState* initialSymbolicState();

    // Parses the text as one query and checks it as a job with progress reports, from
    // `startState` when given (the job takes it over) or else from the initial state.
    // Without a ready model the query is not parsed: status "E" with "No model loaded" (its
    // place the whole query), or with the first error of the model held (its place in the
    // model). A query whose text has errors gives status "E" with the first error;
    // protocol_error "$Can_only_handle_one_property_at_a_time" when the text holds no query or
    // more than one. The document's errors and warnings are cleared afterwards. A query
    // that fails with an exception leaves nothing behind: the findings it added to the
    // document are dropped, so is the query parser, and a checker that lost its compiled
    // System is made again, so the model stays loaded; then the exception propagates.
    QueryResult modelCheck(const std::string& text, SymbolicState* startState = nullptr);

    // A new initial concrete state of the compiled System, owned by the caller;
    // InitialStateUndefinedException when an invariant does not hold in it.
    std::unique_ptr<ConcreteState> initialConcreteState();

    // The positioned model error of an evaluation failure, of an undefined initial state or of
    // a failed query.
    TIRNA::error_t makeModelError(const CannotEvaluateExpression& error) const;
    TIRNA::error_t makeModelError(const InitialStateUndefinedException& error) const;
    TIRNA::error_t makeModelError(const QueryFailure& failure) const;

    // The checker's strategy of that name, or empty.
    std::shared_ptr<StrategyInterface> findStrategy(const std::string& name) const;
    // Choose the strategy of the symbolic simulator, and of the concrete one, by its name: the
    // simulator then follows whatever strategy the name has when it is asked, so a later
    // declaration of the name replaces it (and one that keeps no strategy leaves the simulator
    // without). An unknown name (the empty name among them) leaves that simulator without a
    // strategy. Loading a model, or compiling it again, clears both choices.
    void setZoneStrategy(const std::string& name);
    void setStrategy(const std::string& name);
    // The names of the checker's strategies in ascending byte order.
    std::vector<std::string> strategyNames() const;
    // The strategy the name chosen for the symbolic simulator, and for the concrete one, has
    // now (either may be empty).
    std::shared_ptr<StrategyInterface> getZoneStrategy() const { return chosenStrategy(zoneStrategyName); }
    std::shared_ptr<StrategyInterface> getStrategy() const { return chosenStrategy(strategyName); }

    // Installs the receiver of progress reports (not owned; it must outlive the session's
    // use of it) and switches the closing report of query runs on when it is not null.
    void setProgressListener(progress_listener* listener);
    progress_listener* getProgressListener() const noexcept { return progressListener; }

    // Writes the options description document of `defaultOptions` and `options` onto `out`
    // (see server/session/options_description.h); does not flush.
    std::ostream& writeOptionsInfo(std::ostream& out) const;

    // The options in force; every new model checker copies them.
    VerificationOptions options;

private:
    QueryResult run(const std::shared_ptr<engine_session::Job>& job, const std::string& text);
    void releaseChecker() noexcept;
    // Releases the checker, the query parser and the strategies, and makes the checker
    // again when a document is held.
    void remakeModelChecker();
    // The same after a failure: a checker that cannot be made is left out, silently.
    void remakeModelCheckerAfterFailure() noexcept;
    // The numbers of errors and warnings the document holds (0 and 0 without one).
    struct DocumentFindings
    {
        std::size_t errors = 0;
        std::size_t warnings = 0;
    };
    DocumentFindings countFindings() const noexcept;
    // Undoes what a query that failed with an exception left: the document's findings
    // beyond `before`, the query parser (which may hold a query half-built), and a checker
    // that lost its compiled System (made again).
    void recoverFromFailedQuery(const DocumentFindings& before) noexcept;
    // After the query parser refused a query: the strategy names it declared name nothing
    // any more, neither for the parser nor among the checker's strategies.
    void withdrawDeclarations() noexcept;
    void installModelChecker();
    // The strategy of a chosen name (none chosen: empty).
    std::shared_ptr<StrategyInterface> chosenStrategy(const std::optional<std::string>& name) const;
    void clearStrategyChoices() noexcept;
    // Makes the checker for a document read without errors, has it compile the document and
    // tests the initial state; then records the model's fault, if any.
    void compileModel();
    void testInitialState();
    // Keeps the first error the document holds as the reason the model answers no query.
    void recordModelFault();
    TIRNA::error_t modelErrorAt(const TIRNA::position_t& position, const std::string& message,
                                const std::string& context) const;

    std::vector<std::filesystem::path> libraryPaths;
    progress_listener* progressListener = nullptr;
    // Declared before the checker, which refers to it, so that it is destroyed after it.
    std::unique_ptr<TIRNA::TimedAutomataSystem> document;
    std::shared_ptr<ModelChecker> modelChecker;
    std::shared_ptr<PropertyBuilder> queryParser;
    // The names chosen with setZoneStrategy and setStrategy (none: no strategy).
    std::optional<std::string> zoneStrategyName;
    std::optional<std::string> strategyName;
    // The document failed to be read (syntax, names, types): no checker is ever made for it.
    bool rejectedWhenRead = false;
    // Why the held model answers no query: the first error of its reading or of its last
    // compilation (kept apart from the document, whose findings each query clears).
    std::optional<TIRNA::error_t> modelFault;
};

// The session of this process, created on first use and destroyed at exit.
EngineSession& engineSession();

#endif
