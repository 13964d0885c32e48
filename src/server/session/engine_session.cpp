#include "server/session/engine_session.h"

#include "base/exceptions.h"
#include "base/random.h"
#include "model/states/concrete_state.h"
#include "model/states/hybrid_clock_error.h"
#include "model/expressions/evaluation_error.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/strategy_interface.h"
#include "server/session/options_description.h"
#include "smc/checkers/checker_registry.h"
#include "tirna/loading/loaders.h"
#include "tirna/document/system.h"
#include "verifier/checker/engine_checker.h"
#include "verifier/checker/initial_state_faults.h"
#include "verifier/checker/model_checker.h"
#include "verifier/checker/query_failure.h"
#include "verifier/checker/run_time_services.h"
#include "verifier/option_text.h"
#include "verifier/property_builder.h"

#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <utility>

const VerificationOptions EngineSession::defaultOptions;

EngineSession::EngineSession() : options(defaultOptions) {}

EngineSession::~EngineSession()
{
    releaseChecker();
}

void EngineSession::releaseChecker() noexcept
{
    modelChecker.reset();
    queryParser.reset();
}

void EngineSession::setLibraryPaths(const std::filesystem::path& dir)
{
    libraryPaths.clear();
    libraryPaths.push_back(dir / "lib");
    libraryPaths.push_back(dir);
}

void EngineSession::setOptions(const std::string& text)
{
    VerificationOptions updated = defaultOptions;
    parseOptionString(updated, text);
    requireUsableSearchOrder(updated);
    // A seed the client gives seeds every source of random numbers again, the generators that
    // exist included (the compiled model's, those of strategies kept by name): from here on
    // the session repeats whenever its requests do, whatever the clock said at start-up.
    if (updated.seedGiven)
        seedRandomSources(static_cast<std::int32_t>(updated.seed));
    // A checker that compiled the model takes them and keeps its compiled System, its
    // strategies and its registered engines.
    const bool compiled = modelChecker && modelChecker->isCompiled();
    if (compiled || !shapesStoredStates(options, updated)) {
        if (modelChecker)
            modelChecker->setOptions(updated);
        options = std::move(updated);
        return;
    }
    // A model that did not compile is compiled again with these options (which it keeps
    // when it fails again: its own fault is reported).
    options = std::move(updated);
    remakeModelChecker();
}

void EngineSession::remakeModelChecker()
{
    releaseChecker();
    // The strategies belong to the released checker's System.
    clearStrategyChoices();
    // A document that could not be read is no model: compiling it would answer queries on
    // a model other than the one sent.
    if (!document || rejectedWhenRead)
        return;
    // The errors of the last compilation give way to those of this one.
    document->getErrors().clear();
    modelFault.reset();
    compileModel();
}

void EngineSession::remakeModelCheckerAfterFailure() noexcept
{
    try {
        remakeModelChecker();
    } catch (...) {
        // The failure being answered is the one to report; without a checker, later
        // requests say so themselves.
        releaseChecker();
    }
}

EngineSession::DocumentFindings EngineSession::countFindings() const noexcept
{
    if (!document)
        return {};
    return {document->getErrors().size(), document->getWarnings().size()};
}

void EngineSession::recoverFromFailedQuery(const DocumentFindings& before) noexcept
{
    if (document) {
        // Only what the query added: the model's own findings stay for the next query.
        auto dropAfter = [](std::vector<TIRNA::error_t>& findings, std::size_t count) {
            if (findings.size() > count)
                findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(count), findings.end());
        };
        dropAfter(document->getErrors(), before.errors);
        dropAfter(document->getWarnings(), before.warnings);
    }
    // The parser stays: it holds the declared strategy names, and drops a query it stopped
    // building half-way when it parses the next one.
    // A preparation that failed released the compiled System.
    if (modelChecker && !modelChecker->isCompiled())
        remakeModelCheckerAfterFailure();
}

TIRNA::TimedAutomataSystem& EngineSession::loadModel(const std::string& xml)
{
    releaseChecker();
    clearStrategyChoices();
    modelFault.reset();
    // Until the reading ends without an error the document is no model: a reading that
    // breaks off with an exception leaves a half-read document that no later request may
    // compile or ask.
    rejectedWhenRead = true;
    document = std::make_unique<TIRNA::TimedAutomataSystem>();
    try {
        if (loadXMLBuffer(xml.c_str(), document.get(), !options.oldSyntax, libraryPaths) != 0 &&
            !document->hasErrors()) {
            // No XML reader could be made for the text (it is too long, or memory ran out).
            document->getErrors().push_back(
                modelErrorAt(TIRNA::position_t(), "Unexpected end: the document could not be read", ""));
        }
    } catch (const std::bad_alloc&) {
        // The model's text (a long initialiser, say) filled the memory while it was read or
        // checked: the half-read document makes way for one that holds only the error, so that
        // the load is answered as any load that fails, and as one that fails to compile.
        document.reset();
        document = std::make_unique<TIRNA::TimedAutomataSystem>();
        document->getErrors().push_back(modelErrorAt(TIRNA::position_t(), "$memory_exhausted", ""));
    }
    if (document->hasErrors()) {
        recordModelFault();
        return *document;
    }
    rejectedWhenRead = false;
    compileModel();
    return *document;
}

void EngineSession::compileModel()
{
    try {
        try {
            installModelChecker();
        } catch (...) {
            // Half made, the checker would answer queries on a model it never compiled.
            releaseChecker();
            throw;
        }
        if (!document->hasErrors())
            testInitialState();
    } catch (const std::bad_alloc&) {
        // A model too large for this host's memory (its first zone, say) failed to load like
        // any other: the load is answered with the error, and so is every query until a
        // model loads.
        releaseChecker();
        document->getErrors().push_back(modelErrorAt(TIRNA::position_t(), "$memory_exhausted", ""));
    }
    recordModelFault();
}

void EngineSession::recordModelFault()
{
    if (document->hasErrors())
        modelFault = document->getErrors().front();
}

void EngineSession::installModelChecker()
{
    const std::shared_ptr<ModelChecker> checker = makeEngineModelChecker(*document, options);
    registerStatisticalCheckers(checker->getRegistry());
    modelChecker = checker;
    checker->initialise();
}

void EngineSession::testInitialState()
{
    const std::optional<InitialStateFault> fault = findInitialStateFault(*modelChecker->getSystem());
    if (!fault)
        return;
    TIRNA::error_t record = modelErrorAt(fault->position, fault->message, fault->context);
    (fault->isError ? document->getErrors() : document->getWarnings()).push_back(std::move(record));
}

ModelChecker& EngineSession::getModelChecker() const
{
    if (!modelChecker)
        throw RuntimeException("Model Checker requested when not initialized");
    return *modelChecker;
}

PropertyBuilder& EngineSession::getQueryParser()
{
    if (!queryParser)
        queryParser = getModelChecker().makePropertyBuilder();
    return *queryParser;
}

SymbolicState* EngineSession::initialSymbolicState()
{
    System& system = *getModelChecker().getSystem();
    try {
        return checker_services::makeInitialSymbolicState(system);
    } catch (const HybridClockConstraintError&) {
        throw;  // the symbolic simulator cannot follow the model: said as such
    } catch (const CannotEvaluateExpression& error) {
        throw modelErrorAt(error.getPosition(), "$The_initial_state_with_invalid_invariant", error.getContextText());
    } catch (const InitialStateUndefinedException& error) {
        throw modelErrorAt(error.getPosition(), "$The_initial_state_is_not_defined", error.getContextText());
    }
}

std::unique_ptr<ConcreteState> EngineSession::initialConcreteState()
{
    return getModelChecker().getSystem()->makeInitialConcreteState();
}

TIRNA::error_t EngineSession::makeModelError(const CannotEvaluateExpression& error) const
{
    return modelErrorAt(error.getPosition(), error.what(), error.getContextText());
}

TIRNA::error_t EngineSession::makeModelError(const InitialStateUndefinedException& error) const
{
    return modelErrorAt(error.getPosition(), "$The_initial_state_is_not_defined", error.getContextText());
}

TIRNA::error_t EngineSession::makeModelError(const QueryFailure& failure) const
{
    return modelErrorAt(failure.position, failure.message, failure.context);
}

TIRNA::error_t EngineSession::modelErrorAt(const TIRNA::position_t& position, const std::string& message,
                                           const std::string& context) const
{
    // Without a document no line entry covers the span, and the default span is no place in
    // the model (an expression the engine made itself has it): neither is put at the first
    // line entry, which is the document's first text. The entry lies beyond every span, so
    // the record says its position is not determined.
    if (!document || position == TIRNA::position_t()) {
        const TIRNA::Positions::entry_t nowhere{std::numeric_limits<std::uint32_t>::max(), 0, 0, ""};
        return TIRNA::error_t(nowhere, nowhere, position, message, context);
    }
    return document->makeError(position, message, context);
}

std::shared_ptr<StrategyInterface> EngineSession::findStrategy(const std::string& name) const
{
    auto& strategies = getModelChecker().getStrategies();
    const auto entry = strategies.find(name);
    if (entry != strategies.end() && entry->second)
        return entry->second;
    return nullptr;
}

void EngineSession::setZoneStrategy(const std::string& name)
{
    zoneStrategyName.reset();
    if (findStrategy(name) != nullptr)
        zoneStrategyName = name;
}

void EngineSession::setStrategy(const std::string& name)
{
    strategyName.reset();
    if (findStrategy(name) != nullptr)
        strategyName = name;
}

std::shared_ptr<StrategyInterface> EngineSession::chosenStrategy(const std::optional<std::string>& name) const
{
    if (!name || !modelChecker)
        return nullptr;
    return findStrategy(*name);
}

void EngineSession::clearStrategyChoices() noexcept
{
    zoneStrategyName.reset();
    strategyName.reset();
}

std::vector<std::string> EngineSession::strategyNames() const
{
    const auto& strategies = getModelChecker().getStrategies();
    std::vector<std::string> names;
    names.reserve(strategies.size());
    for (const auto& entry : strategies)
        names.push_back(entry.first);
    return names;
}

void EngineSession::setProgressListener(progress_listener* listener)
{
    progressListener = listener;
    options.reportProgress() = listener != nullptr;
}

std::ostream& EngineSession::writeOptionsInfo(std::ostream& out) const
{
    return ::writeOptionsInfo(out, defaultOptions, options);
}

EngineSession& engineSession()
{
    static EngineSession session;
    return session;
}
