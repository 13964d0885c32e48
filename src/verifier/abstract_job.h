#ifndef VASKEL_VERIFIER_ABSTRACT_JOB_H
#define VASKEL_VERIFIER_ABSTRACT_JOB_H

// AbstractJob: one query on its way through the model checker.
//
// The session copies a parsed Property out of the query builder's list and moves it into a
// new job. From then on the job is the model checker's current query: the checker reads the
// query's type and formula from it, compiles the query's sub-expressions into its
// expression list, records bounds, counts, estimates and the outcome in it, and hands it to
// the pipeline stages (pipeline::key::JOB, and pipeline::key::QUERY as the QueryJob through
// which the pipeline's own search stages read it) so that they tick its progress clock once
// per explored state. The session's subclass adds the progress clock and the way back to the
// client (tick, fail, resetLoadStatistic).
//
// Always held by a shared pointer (stages take shared references through
// shared_from_this). The data members are the engine's and the session's working record
// and are public; the operations below keep the expression list consistent.

#include "base/memory_info.h"
#include "pipeline/query_job.h"
#include "verifier/property.h"
#include "verifier/simulation_job.h"
#include "verifier/statistical_records.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ConcreteTrace;
class DefaultStatisticsCollector;
class Expression;
class ExpressionVisitor;
class SymbolicState;
class Trace;

class AbstractJob : public pipeline::QueryJob, public std::enable_shared_from_this<AbstractJob>
{
public:
    // One compiled sub-expression of the query with the source it was compiled from.
    struct CompiledExpression
    {
        TIRNA::expression_t source;
        std::shared_ptr<Expression> compiled;
    };

    // Takes the record over; `property` is left empty (no formula, no lists, no name, no
    // expectation). Makes the empty simulation record and the empty statistics collector.
    explicit AbstractJob(Property&& property);
    AbstractJob(const AbstractJob&) = delete;
    AbstractJob& operator=(const AbstractJob&) = delete;
    ~AbstractJob() override;

    // Forgets the cached "Load" statistic, so that the next progress report looks it up.
    virtual void resetLoadStatistic() = 0;
    // Records the job's status.
    virtual void setResult(JobStatus result) { status = result; }
    // Called once per explored state by the progress stage, and by every engine loop that
    // may run long unless the job reports no progress.
    virtual void tick() = 0;
    // Whether someone listens to the job's progress: then every engine ticks it (a report
    // may interrupt the run); otherwise the engines may leave their ticks out.
    virtual bool reportsProgress() const noexcept { return false; }
    // Why the job was asked to stop (a text of static storage duration), or null while it
    // may run: a stop asked for before the model checker takes the job up ends the query as
    // soon as it would start searching.
    virtual const char* stopRequest() const noexcept { return nullptr; }
    // Aborts the query with a message for the client; does not return.
    [[noreturn]] virtual void fail(const std::string& message) = 0;

    // The expression list. Entry 0 is the query's main condition.
    void addExpression(TIRNA::expression_t source, std::shared_ptr<Expression> compiled);
    // Empties the list and the simulation record's series.
    void clearQueryExpressions();
    std::size_t expressionCount() const noexcept override { return expressions.size(); }
    // The compiled expression of entry i; i must be in range.
    Expression& expressionAt(std::size_t i) const override;
    // Supremum for a sup query (type 40), infimum for an inf query (type 41), none otherwise.
    Bound bound() const noexcept override;
    // The source of entry i; i must be in range.
    TIRNA::expression_t getSourceExpression(std::size_t i) const;
    // The compiled expression of entry i; past the end, a new constant true.
    std::shared_ptr<Expression> getExpression(std::size_t i) const;
    // The compiled expression of the last entry; the list must not be empty.
    const std::shared_ptr<Expression>& lastExpression() const;
    // Calls accept with the visitor on every compiled expression of the list, in order.
    void visitExpressions(ExpressionVisitor& visitor) const;

    // The trace to the reached state and the loop of a violating run (either may be empty).
    void setTraces(std::shared_ptr<Trace> prefix, std::shared_ptr<Trace> loop);

    // Whether the query is answered by statistical model checking (types 5 to 13 and 36
    // to 39).
    bool isStatistical() const noexcept;

    // Statistical runs: the runs made and the runs accepted (the trials and successes of the
    // test-mode binomial test), the sample of an expected-value query, the interval
    // estimate, the threshold of a hypothesis test (-1 when the query has none), the
    // histogram of a per-run value and the curve of a parametric comparison.
    std::uint64_t runCount = 0;
    std::uint64_t acceptedCount = 0;
    std::vector<double> values;
    ConfidenceInterval estimate;
    double probability = -1.0;
    // A run failed (a time-lock, a Zeno run, a broken invariant...): the query ends with the
    // failure's message and draws no statistical conclusion.
    bool runFailed = false;
    FrequencyData histogram;
    ComparisonRecord comparison;

    // The bounds of the compiled query: kind 0 steps, 1 global time, 2 a clock or cost
    // expression (whose compiled expression is in the list).
    bool boundIsClock = false;
    std::int32_t boundKind = 0;
    std::int32_t secondBoundKind = 0;
    std::int32_t boundValue = 0;
    std::int32_t runs = 0;
    std::int32_t maximise = 0;
    std::int32_t secondBoundValue = 0;
    std::int32_t firstPathOperator = 0;
    std::int32_t secondPathOperator = 0;

    std::shared_ptr<SimulationJob> simulation;
    // The concrete run a statistical checker kept as the query's diagnostic trace, or null.
    std::shared_ptr<ConcreteTrace> concreteTrace;
    std::shared_ptr<Trace> prefixTrace;
    std::shared_ptr<Trace> loopTrace;

    // A state given by the client when the query is to be checked from it, or null; the job
    // owns it and returns it to its System's pool when destroyed.
    SymbolicState* startState = nullptr;

    Property property;
    JobStatus status = JOB_WAITING;
    // Set in test mode when the result does not meet the query's expectation.
    bool testFailed = false;
    // The collector of this run; stages receive it under pipeline::key::STATISTICS.
    std::shared_ptr<DefaultStatisticsCollector> statistics;
    std::vector<CompiledExpression> expressions;

    // Progress figures: the host's memory at the last report and the peaks of the
    // process's own usage over the reports.
    base::HostMemoryInfo hostMemory;
    base::ProcessUsage peakUsage;
};

#endif
