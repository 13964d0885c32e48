// The session's query run: from a query text to the QueryResult of its reply.

#include "server/session/engine_session.h"

#include "base/exceptions.h"
#include "base/work_pulse.h"
#include "model/expressions/evaluation_error.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/path.h"
#include "pipeline/trace.h"
#include "server/session/job.h"
#include "server/session/pooled_state.h"
#include "server/protocol/protocol_errors.h"
#include "server/queries/query_result.h"
#include "smc/statistics.h"
#include "tirna/document/system.h"
#include "verifier/checker/model_checker.h"
#include "verifier/checker/query_failure.h"
#include "verifier/checker/run_time_services.h"
#include "verifier/property_builder.h"

#include <memory>
#include <new>
#include <string>

namespace {

// The position object of a query's error. An error without a document path (the query text
// is not part of the document) shows the erroneous slice of the query text, or the whole
// text when the positions cannot locate it.
error_report queryErrorReport(const TIRNA::error_t& error, const std::string& queryText)
{
    error_report report = make_error_report(error);
    if (!error.start.path.empty())
        return report;
    const std::uint32_t start = error.position.start;
    const std::uint32_t end = error.position.end;
    const std::uint32_t lineStart = error.start.position;
    if (start != 0 && end != 0 && lineStart != 0 && start >= lineStart && end >= start &&
        start - lineStart <= queryText.size())
        report.ctx = queryText.substr(start - lineStart, end - start);
    else
        report.ctx = queryText;
    return report;
}

// The position object of an error that lies in no particular part of the query: the whole
// query text, which is also its context.
error_report wholeQueryReport(const std::string& text, const std::string& message)
{
    error_report report;
    report.begln = 1;
    report.begcol = 1;
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    for (const char c : text) {
        if (c == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    report.endln = line;
    report.endcol = column;
    report.msg = message;
    report.ctx = text;
    return report;
}

void clearDocumentFindings(TIRNA::TimedAutomataSystem& document)
{
    document.getErrors().clear();
    document.getWarnings().clear();
}

bool isSimulation(std::uint32_t type)
{
    return type == PROPERTY_SIMULATE || type == PROPERTY_SIMULATE_FILTERED;
}

// What a simulation's runs are plotted against: the step count, global time, or the clock
// that bounds the query.
std::string simulationAxisLabel(const AbstractJob& job)
{
    if (job.boundKind == 0)
        return "steps";
    if (job.boundKind == 1)
        return "time";
    return job.getSourceExpression(job.expressionCount() - 1).toString();
}

// The report of an error with a position: in the model, or in the query text; a span that
// no recorded line covers is the whole query's.
error_report positionedReport(const TIRNA::error_t& error, const std::string& text)
{
    const bool placed = error.position.start >= error.start.position && error.position.end >= error.end.position &&
                        error.position != TIRNA::position_t() && !(error.position.start == 0 && error.position.end == 0);
    if (!placed)
        return wholeQueryReport(text, error.message);
    return queryErrorReport(error, text);
}

// The report of a query that failed with the exception being handled: placed as
// vaskel-check places it (currentQueryFailure), or the session's own placed error.
error_report reportOfQueryFailure(const EngineSession& session, const std::string& text)
{
    try {
        throw;
    } catch (const TIRNA::error_t& e) {
        return positionedReport(e, text);
    } catch (...) {
        const QueryFailure failure = currentQueryFailure();
        if (!failure.named())
            return wholeQueryReport(text, failure.message);
        return positionedReport(session.makeModelError(failure), text);
    }
}

// The values of a query that ran to an answer: the interval or estimate text and the plots of
// a statistical query.
void gatherValues(QueryResult& result, const AbstractJob& job, const VerificationOptions& options)
{
    const std::uint32_t type = job.property.type;
    if (isSimulation(type)) {
        std::shared_ptr<const SimulationJob> simulation = job.simulation->shared_from_this();
        if (simulation->filterGiven)
            result.result = confidenceIntervalToString(job.estimate);
        result.plots.emplace_back(SimulationsPlot{std::move(simulation), simulationAxisLabel(job)});
    } else {
        const bool drawable = job.histogram.drawable();
        if ((drawable && (type == PROPERTY_PROBA_BOX_ESTIMATE || type == PROPERTY_PROBA_DIAMOND_ESTIMATE ||
                          type == PROPERTY_MITL)) ||
            (!drawable && result.stat &&
             (type == PROPERTY_PROBA_BOX_ESTIMATE || type == PROPERTY_PROBA_DIAMOND_ESTIMATE)))
            result.result = confidenceIntervalToString(job.estimate);
        if (drawable && type == PROPERTY_PROBA_EXPECTED) {
            result.estimate = {job.estimate.lower, job.estimate.upper, job.estimate.estimate, job.estimate.alpha};
            result.result = estimateToString(job.estimate);
        }
        result.plots = makeResultPlots(static_cast<std::int32_t>(type), job.histogram, job.comparison,
                                       options.alpha, options.epsilon);
    }
}

}  // namespace

QueryResult EngineSession::modelCheck(const std::string& text, SymbolicState* startState)
{
    // The start state is the job's from here on, whatever happens.
    PooledState start = pooled(startState);
    if (!answersQueries()) {
        // Nothing to ask the query of: the answer says what the client must mend first, the
        // model's error as the load reply gave it.
        if (modelFault)
            return QueryResult::failed(make_error_report(*modelFault));
        return QueryResult::failed(wholeQueryReport(text, "No model loaded"));
    }
    ModelChecker& checker = getModelChecker();
    const DocumentFindings findingsBefore = countFindings();
    bool parsed = false;
    try {
        PropertyBuilder& parser = getQueryParser();
        TIRNA::TimedAutomataSystem& document = checker.getDocument();

        const std::size_t before = parser.getProperties().size();
        parser.parse(text.c_str());
        if (document.hasErrors()) {
            withdrawDeclarations();
            QueryResult result = QueryResult::failed(queryErrorReport(document.getErrors().front(), text));
            clearDocumentFindings(document);
            return result;
        }
        if (parser.getProperties().size() != before + 1)
            throw protocol_error("$Can_only_handle_one_property_at_a_time");
        parsed = true;

        Property property = parser.getProperties().back();
        auto job = std::make_shared<engine_session::Job>(std::move(property), progressListener,
                                                         [&checker](const char* reason) { checker.stop(reason); });
        job->startState = start.release();
        return run(job, text);
    } catch (const progress_answer_error&) {
        // The client broke the conversation while the query ran: the request fails.
        recoverFromFailedQuery(findingsBefore);
        throw;
    } catch (...) {
        // Every other failure is the query's: its result, with the position of its cause.
        error_report report = reportOfQueryFailure(*this, text);
        if (!parsed)
            withdrawDeclarations();
        recoverFromFailedQuery(findingsBefore);
        return QueryResult::failed(std::move(report));
    }
}

void EngineSession::withdrawDeclarations() noexcept
{
    // A refused declaration leaves its name undeclared, as in a session that never saw it:
    // no strategy of an earlier declaration of the name stays behind it.
    if (!queryParser || !modelChecker)
        return;
    auto& filed = modelChecker->getStrategies();
    for (const std::string& name : queryParser->withdrawDeclarations())
        filed.erase(name);
}

QueryResult EngineSession::run(const std::shared_ptr<engine_session::Job>& job, const std::string& text)
{
    ModelChecker& checker = getModelChecker();
    TIRNA::TimedAutomataSystem& document = checker.getDocument();

    // An interrupt answered to this first report marks the job; the check then ends the query
    // before its search starts (AbstractJob::stopRequest).
    job->report();
    try {
        const base::PulseScope pulses(job->reportsProgress() ? job.get() : nullptr);
        checker.check(job);
    } catch (const VaskelException&) {
        // A conversation broken within a zone operation is the failure, whatever the search
        // ended with after it.
        job->rethrowDeferredFailure();
        // An interrupted search ends with the stop reason; the query is then reported as
        // interrupted with what it produced.
        if (!job->isInterrupted())
            throw;
    }
    job->rethrowDeferredFailure();
    job->resetLoadStatistic();
    if (options.reportProgress())
        job->report();

    if (!job->isInterrupted() && (job->status < JOB_SATISFIED || job->status > JOB_ERROR))
        throw Bug("Internal error");
    const bool failed = !job->isInterrupted() && job->status == JOB_ERROR;
    // A run-time error of the model is reported at its place; one without a place (in an
    // expression the engine made itself) is the whole query's, not the document's first text.
    const bool documentErrors = failed && document.hasErrors();
    QueryResult result;
    if (failed) {
        // One shape for every failure: the error and its message, none of the values or
        // plots a run that broke off had gathered.
        const std::string message = checker.getMessage();
        result = QueryResult::failed(documentErrors ? positionedReport(document.getErrors().back(), text)
                                                    : wholeQueryReport(text, message.empty()
                                                                                 ? "The query could not be answered"
                                                                                 : message));
    } else {
        result.status = job->isInterrupted() ? QueryResult::interruptedStatus
                                             : static_cast<std::uint32_t>(job->status - JOB_SATISFIED);
        result.message = checker.getMessage();
        result.stat = job->isStatistical();
        gatherValues(result, *job, options);
    }

    if (job->prefixTrace) {
        const std::uint32_t type = job->property.type;
        const std::shared_ptr<Trace> joined = concatTraces(job->prefixTrace, job->loopTrace);
        System& system = *checker.getSystem();
        const PooledState initial = pooled(checker_services::makeStartState(system, job->startState));
        const std::shared_ptr<Expression> target =
            type <= PROPERTY_AF && !documentErrors ? job->getExpression(0) : nullptr;
        result.trace = checker.findSuccessor(*initial, *joined, target);
        if (!result.trace)
            throw protocol_error("$Cannot_generate_trace");
        result.cyclelen = job->loopTrace ? static_cast<std::int32_t>(job->loopTrace->size()) : 0;
    } else if (job->concreteTrace && !failed) {
        result.concreteTrace = std::move(job->concreteTrace);
        result.stat = true;
    } else if (!failed) {
        result.cyclelen = -1;
    }

    clearDocumentFindings(document);
    return result;
}
