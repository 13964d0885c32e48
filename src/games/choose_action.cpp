// The concrete move of a game strategy: for every process, the controllable edges the
// strategy allows with the delay windows in which it allows them (cut to the delays reached
// without passing valuations where the strategy allows nothing); the time is drawn inside
// the union of a process's windows, an edge whose window holds that time is picked, and the
// earliest time over the processes wins (equal times are shared uniformly).

#include "games/strategy.h"
#include "games/window_draw.h"
#include "model/expressions/evaluation_context.h"
#include "model/states/concrete_state.h"
#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/system.h"
#include "simulator/model_access.h"

#include <algorithm>
#include <vector>

namespace molv {

namespace {

struct Candidate
{
    const Edge* edge;
    double lower;
    double upper;
};

// The exit rate that shapes the time draw of a location whose invariant reads no clock; NaN
// (the uniform rule) when the invariant bounds a clock or the location has no rate.
double exitRate(const Location& location, EvaluationContext& context)
{
    const bool dataInvariant = location.invariant == nullptr || location.invariant->isTrivial();
    if (!dataInvariant || location.exponentialRate == nullptr)
        return std::numeric_limits<double>::quiet_NaN();
    return simulator::evaluateDouble(*location.exponentialRate, context);
}

}  // namespace

StrategyChoice Strategy::chooseAction(const ConcreteState& constState)
{
    auto& state = const_cast<ConcreteState&>(constState);
    ConcreteEvalContext context(&state);
    StrategyChoice best;
    std::uint32_t ties = 0;
    const bool urgentOrCommitted = state.hasUrgentOrCommittedLocation();
    const bool committed = urgentOrCommitted && state.hasCommittedLocation();
    const std::size_t processes = std::min<std::size_t>(system->processCount(), state.locations.size());

    // Moves are taken only within the first window of delays in which the strategy has some
    // move: a later window is reached only through valuations where it allows nothing.
    double reachable = 0.0;
    double horizon = 0.0;
    if (!getMoveWindow(state, reachable, horizon))
        return best;

    WindowList windows;
    std::vector<Candidate> candidates;
    for (std::size_t p = 0; p < processes; ++p) {
        const Location* location = state.getLocation(p);
        if (location == nullptr)
            continue;
        windows.clear();
        candidates.clear();
        for (const std::shared_ptr<Edge>& edge : simulator::outgoingEdges(*system, *location)) {
            if (!edge->controllable)
                continue;
            const std::int32_t sync = simulator::syncValueOf(*edge, context);
            if (sync < 0)
                continue;
            double lower = 0.0;
            double upper = 0.0;
            if (!getActionDelayRange(state, edge.get(), lower, upper))
                continue;
            lower = std::max(lower, reachable);
            upper = std::min(upper, horizon);
            if (lower > upper)
                continue;
            if (urgentOrCommitted) {
                if (lower > 0.0 || (committed && !location->committed))
                    continue;
                upper = 0.0;
            } else if (sync > 0 && system->channelOf(sync).urgent != 0) {
                upper = lower;
            }
            insertWindow(windows, {lower, upper});
            candidates.push_back({edge.get(), lower, upper});
        }
        if (candidates.empty())
            continue;

        const double first = windows.front().lower;
        const double last = windows.back().upper;
        const double t = first == last ? first : drawInWindows(windows, random, exitRate(*location, context));

        const Edge* chosen = nullptr;
        std::uint32_t holding = 0;
        for (const Candidate& c : candidates)
            if (c.lower <= t && t <= c.upper && random.intUpTo(holding++) == 0)
                chosen = c.edge;
        if (chosen == nullptr)
            continue;

        if (ties > 0 && t < best.delay) {
            ties = 1;
            random.intUpTo(0);
        } else if (t > best.delay && best.edge != nullptr) {
            continue;
        } else if (random.intUpTo(ties++) != 0) {
            continue;
        }
        best.edge = chosen;
        best.delay = t;
    }
    return best;
}

}  // namespace molv
