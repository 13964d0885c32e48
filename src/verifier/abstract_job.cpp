/*
 * Holds the working record of one query, from the Property it takes over at construction to the
 * start state it gives back at destruction. The model checker fills the list of source and
 * compiled expressions, and the accessors read it by position. Classifications such as the bound
 * are worked out from the property's type on each call, so they follow any change to it.
 */
#include "verifier/abstract_job.h"

#include "base/job_setup_hook.h"
#include "model/expressions/expression.h"
#include "model/system/system.h"
#include "pipeline/trace.h"
#include "storage/statistics.h"

#include <cassert>
#include <utility>

AbstractJob::AbstractJob(Property&& source):
    simulation(std::make_shared<SimulationJob>()),
    property(std::move(source)),
    statistics(std::make_shared<DefaultStatisticsCollector>())
{
    // A moved-from optional still holds its (moved-from) value: leave the source truly empty.
    source = Property{};
    histogram.name = "values";
    base::jobSetupHook();
}

AbstractJob::~AbstractJob()
{
    // The destructor body runs before the members are destroyed, so the state goes back while the
    // traces and statistics still exist.
    if (startState != nullptr)
        System::releaseSymbolicState(startState);
}

void AbstractJob::addExpression(TIRNA::expression_t source, std::shared_ptr<Expression> compiled)
{
    expressions.push_back({std::move(source), std::move(compiled)});
}

void AbstractJob::clearQueryExpressions()
{
    expressions.clear();
    simulation->series.clear();
}

TIRNA::expression_t AbstractJob::getSourceExpression(std::size_t i) const
{
    assert(i < expressions.size());
    return expressions[i].source;
}

std::shared_ptr<Expression> AbstractJob::getExpression(std::size_t i) const
{
    // Only the index is forgiven: an entry in range whose compiled expression is null comes back
    // as null, so callers must still test the result.
    if (i >= expressions.size())
        return std::make_shared<Constant>(1);
    return expressions[i].compiled;
}

Expression& AbstractJob::expressionAt(std::size_t i) const
{
    assert(i < expressions.size());
    // The entry must have been added with a compiled expression, because a reference cannot stand
    // for a null one.
    return *expressions[i].compiled;
}

pipeline::QueryJob::Bound AbstractJob::bound() const noexcept
{
    if (property.type == PROPERTY_SUP)
        return Bound::supremum;
    if (property.type == PROPERTY_INF)
        return Bound::infimum;
    return Bound::none;
}

const std::shared_ptr<Expression>& AbstractJob::lastExpression() const
{
    assert(!expressions.empty());
    // The reference points into the list, so it must not be kept across addExpression or
    // clearQueryExpressions.
    return expressions.back().compiled;
}

void AbstractJob::visitExpressions(ExpressionVisitor& visitor) const
{
    for (const CompiledExpression& entry : expressions)
        if (entry.compiled != nullptr)
            entry.compiled->accept(visitor);
}

void AbstractJob::setTraces(std::shared_ptr<Trace> prefix, std::shared_ptr<Trace> loop)
{
    prefixTrace = std::move(prefix);
    loopTrace = std::move(loop);
}

bool AbstractJob::isStatistical() const noexcept
{
    const std::uint32_t type = property.type;
    // Both ends of each range are included: type 39 counts, while 40, the sup query, does not.
    return (type >= PROPERTY_PROBA_BOX_THRESHOLD && type <= PROPERTY_MITL) || (type >= 36 && type <= 39);
}
