/*
 * Merges equal consecutive steps of a run into repeat counts as they arrive, and evaluates gantt
 * entries on a private copy of a state. Delays and transitions go into one list, so the kind of
 * its last step decides both whether a new step merges and whether clock values have to be stored
 * first.
 */
#include "simulator/concrete_trace.h"

#include "model/system/edge_vector.h"
#include "model/system/system.h"

namespace {

// Room for ordinary runs without reallocation.
constexpr std::size_t reservedSteps = 65536;

}  // namespace

ConcreteTrace::ConcreteTrace(const ConcreteState& initial) : initial(initial) { steps.reserve(reservedSteps); }

void ConcreteTrace::addDelay(const ConcreteState&, double delay)
{
    // The comparison is exact, and a NaN delay equals nothing, so each NaN opens a new step.
    if (!steps.empty() && steps.back().isDelay() && steps.back().delay() == delay && steps.back().canRepeat())
        steps.back().repeat();
    else
        steps.push_back(Step::delayStep(delay));
}

void ConcreteTrace::addTransition(const Edge* const* edges, const ConcreteState& state)
{
    // This has to run before the push below, while the last step is still the delay. A run of
    // transitions after one delay therefore stores clocks once, for its first transition.
    if (!steps.empty() && steps.back().isDelay()) {
        const double* values = state.getClockValuesConst();
        reachedValues.insert(reachedValues.end(), values, values + state.getValueCount());
        reachedEnds.push_back(reachedValues.size());
    }
    const Edge* const* interned = internEdgeVector(edges);
    if (!steps.empty() && !steps.back().isDelay() && steps.back().transition() == interned &&
        steps.back().canRepeat())
        steps.back().repeat();
    else
        steps.push_back(Step::transitionStep(interned));
    ++transitions;
}

void ConcreteTrace::setState(const ConcreteState& state) { current = std::make_unique<ConcreteState>(state); }

std::uint64_t ConcreteTrace::transitionCount() const noexcept
{
    std::uint64_t total = 0;
    for (const Step& step : steps)
        if (!step.isDelay())
            total += step.repeatCount();
    return total;
}

std::vector<GanttValue> evalGanttEntries(const ConcreteState& state)
{
    ConcreteState copy(state);
    ConcreteEvalContext context(&copy);
    std::vector<GanttValue> result;
    for (const System::GanttChart& row : state.system->ganttCharts)
        for (const auto& [condition, value] : row.entries)
            if (condition->evaluate(context) != 0)
                result.push_back({row.value, value->evaluate(context)});
    return result;
}
