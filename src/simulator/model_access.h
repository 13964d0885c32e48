#ifndef VASKEL_SIMULATOR_MODEL_ACCESS_H
#define VASKEL_SIMULATOR_MODEL_ACCESS_H

// Small reads of the run-time model shared by the simulator's units: outgoing edges,
// double-valued evaluation, invariants and the direction of an edge's synchronisation.

#include "model/system/edge.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"

#include <memory>
#include <vector>

namespace simulator {

// The outgoing edges of a location, in the process's edge order.
inline const std::vector<Edge*>& outgoingEdges(const System& system, const Location& location)
{
    static const std::vector<Edge*> none;
    const Process* process = system.getProcess(static_cast<std::uint64_t>(location.processIndex));
    const auto number = static_cast<std::size_t>(location.number);
    return number < process->outgoing.size() ? process->outgoing[number] : none;
}

// The value of an expression that may give a double (the result register) or an integer.
inline double evaluateDouble(Expression& expression, EvaluationContext& context)
{
    context.resetResult();
    const std::int32_t value = expression.evaluate(context);
    return context.hasResult() ? context.getResult() : static_cast<double>(value);
}

// The location's invariant holds in the context (a location without one always holds).
inline bool invariantHolds(const Location& location, EvaluationContext& context)
{
    return location.invariant == nullptr || location.invariant->evaluate(context) != 0;
}

// Every value the edge's synchronisation can take is a receive.
inline bool onlyReceives(const Edge& edge)
{
    return !edge.syncValues.empty() && edge.syncValues[edge.syncValues.size() - 1].hi < 0;
}

// The synchronisation value of the edge in the context: +c send, -c receive, 0 none.
inline std::int32_t syncValueOf(const Edge& edge, EvaluationContext& context)
{
    return edge.sync == nullptr ? 0 : edge.sync->evaluate(context);
}

}  // namespace simulator

#endif
