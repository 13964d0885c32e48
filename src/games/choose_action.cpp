// The concrete move of a game strategy: the earliest move the strategy allows. For every
// process, the controllable edges the strategy allows give the delay windows in which it
// allows them (cut to the delays reached without passing valuations where the strategy allows
// nothing); the move is taken at the earliest delay of any window, and an edge whose window
// holds that delay is picked (equal choices, within and across processes, uniformly).
//
// Why the earliest: back-propagation records every valuation's move when the valuation first
// becomes winning, and the move leads to a valuation that was winning before it; waiting is
// recorded only up to the first valuation with a move, and without overlapping zones no later
// record covers a valuation again. Acting at the first valuation where waiting ends therefore
// always moves to a valuation recorded earlier, so plays reach the goal. A move further on in
// time may have been recorded later than the valuation the play waits in, and a strategy that
// takes such moves can go round for ever (a self-loop that resets a clock before the goal's
// instant comes, drawn again and again).

#include "games/strategy.h"
#include "model/expressions/evaluation_context.h"
#include "model/states/concrete_state.h"
#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/system.h"
#include "simulator/model_access.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace molv {

namespace {

struct Candidate
{
    const Edge* edge;
    double lower;
    double upper;
};

}  // namespace

StrategyChoice Strategy::chooseAction(const ConcreteState& constState)
{
    auto& state = const_cast<ConcreteState&>(constState);
    ConcreteEvalContext context(&state);
    const bool urgentOrCommitted = state.hasUrgentOrCommittedLocation();
    const bool committed = urgentOrCommitted && state.hasCommittedLocation();
    const std::size_t processes = std::min<std::size_t>(system->processCount(), state.locations.size());

    // Moves are taken only within the first window of delays in which the strategy has some
    // move: a later window is reached only through valuations where it allows nothing.
    double reachable = 0.0;
    double horizon = 0.0;
    if (!getMoveWindow(state, reachable, horizon))
        return {};

    std::vector<Candidate> candidates;
    double earliest = std::numeric_limits<double>::infinity();
    for (std::size_t p = 0; p < processes; ++p) {
        const Location* location = state.getLocation(p);
        if (location == nullptr)
            continue;
        for (Edge* edge : simulator::outgoingEdges(*system, *location)) {
            if (!edge->controllable || simulator::syncValueOf(*edge, context) < 0)
                continue;
            double lower = 0.0;
            double upper = 0.0;
            if (!getActionDelayRange(state, edge, lower, upper))
                continue;
            lower = std::max(lower, reachable);
            upper = std::min(upper, horizon);
            if (lower > upper)
                continue;
            if (urgentOrCommitted && (lower > 0.0 || (committed && !location->committed)))
                continue;
            candidates.push_back({edge, lower, upper});
            earliest = std::min(earliest, lower);
        }
    }

    StrategyChoice best;
    std::uint32_t holding = 0;
    for (const Candidate& c : candidates) {
        if (c.lower <= earliest && earliest <= c.upper && random.intUpTo(holding++) == 0) {
            best.edge = c.edge;
            best.delay = earliest;
        }
    }
    return best;
}

}  // namespace molv
