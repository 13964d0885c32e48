#include "simulator/trace_replay.h"

#include "simulator/trace_generator.h"

ReplayedTrace replayConcreteTrace(const ConcreteTrace& trace)
{
    ReplayedTrace result;
    result.init = std::make_shared<ConcreteState>(trace.getInitialState());
    result.init->resize();
    result.init->clearDynamicLocations();
    TraceGenerator generator(*result.init->system, SimulationParameters{});
    auto current = std::make_shared<ConcreteState>(*result.init);
    double pending = 0.0;
    for (const ConcreteTrace::Step& step : trace.getSteps()) {
        if (step.isDelay()) {
            pending += step.delay() * static_cast<double>(step.repeatCount());
            continue;
        }
        for (std::uint64_t k = 0; k < step.repeatCount(); ++k) {
            auto next = std::make_shared<ConcreteState>(*current);
            generator.delayBy(*next, pending);
            generator.applyTransition(*next, step.transition());
            result.steps.push_back({pending, step.transition(), next});
            current = std::move(next);
            pending = 0.0;
        }
    }
    return result;
}
