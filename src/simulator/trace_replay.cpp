#include "simulator/trace_replay.h"

#include "base/random.h"
#include "simulator/trace_generator.h"

#include <algorithm>

namespace {

// Puts the clocks where the run had them (a spawn the replay has not made yet cannot have
// added clocks the run had: the counts agree; the shorter one is copied all the same).
void placeClocks(ConcreteState& state, std::span<const double> reached)
{
    const std::size_t count = std::min<std::size_t>(reached.size(), state.getValueCount());
    std::copy_n(reached.begin(), count, state.getClockValues());
}

}  // namespace

ReplayedTrace replayConcreteTrace(const ConcreteTrace& trace)
{
    // The replay's own generator takes a seed, and updates that draw at random draw from the
    // model's stream: neither may move what the session's next queries draw.
    const RandomGenerator::DrawsUndone undone;
    ReplayedTrace result;
    result.init = std::make_shared<ConcreteState>(trace.getInitialState());
    result.init->resize();
    result.init->clearDynamicLocations();
    TraceGenerator generator(*result.init->system, SimulationParameters{});
    auto current = std::make_shared<ConcreteState>(*result.init);
    double pending = 0.0;
    bool afterDelay = false;
    std::size_t reachedIndex = 0;
    for (const ConcreteTrace::Step& step : trace.getSteps()) {
        if (step.isDelay()) {
            pending += step.delay() * static_cast<double>(step.repeatCount());
            afterDelay = true;
            continue;
        }
        for (std::uint64_t k = 0; k < step.repeatCount(); ++k) {
            auto next = std::make_shared<ConcreteState>(*current);
            if (afterDelay && reachedIndex < trace.reachedClockCount())
                placeClocks(*next, trace.reachedClocks(reachedIndex++));
            else
                generator.delayBy(*next, pending);
            generator.applyTransition(*next, step.transition());
            result.steps.push_back({pending, step.transition(), next});
            current = std::move(next);
            pending = 0.0;
            afterDelay = false;
        }
    }
    return result;
}
