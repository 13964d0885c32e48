// The concrete move of a game strategy: the earliest move the strategy allows. Every wholly
// controllable transition the strategy has a zone for in the state's discrete state gives the
// window of delays in which it allows it (cut to the delays reached without passing
// valuations where the strategy allows nothing); the move is taken at the earliest delay of
// any window, and a transition whose window holds that delay is picked (equal choices
// uniformly). The choice names the whole transition, so that a handshake is fired with the
// receiver the strategy chose.
//
// In the cooperative part of a won cooperative query the strategy plans the opponent's moves
// too: there the opponent's planned moves are candidates as well, the opponent is held until
// the choice is due, and where no move is planned before the part ends the choice is to wait
// until it ends.
//
// Why any move the strategy allows makes progress: back-propagation records a valuation's
// moves only when the valuation first becomes winning, and each leads to a valuation that was
// winning before it (of a lower rank, see back_propagation.h); waiting never overlaps the
// moves. Every move lowers the rank, so plays reach the goal.

#include "games/strategy.h"
#include "model/expressions/evaluation_context.h"
#include "model/states/concrete_state.h"
#include "model/system/edge.h"
#include "model/system/edge_vector.h"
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
    const Edge* const* transition;
    double lower;
    double upper;
};

// The transition leaves the state's current locations.
bool leavesLocations(const ConcreteState& state, const Edge* const* transition)
{
    for (const Edge* const* e = transition; *e != nullptr; ++e) {
        const auto process = static_cast<std::size_t>((*e)->process->index);
        if (process >= state.locations.size() || state.getLocation(process) != (*e)->source)
            return false;
    }
    return true;
}

// The edge of the transition the simulators treat as the mover: the sender of a handshake,
// else the first edge.
const Edge* moverOf(const Edge* const* transition, ConcreteEvalContext& context)
{
    for (const Edge* const* e = transition; *e != nullptr; ++e)
        if (simulator::syncValueOf(**e, context) > 0)
            return *e;
    return *transition;
}

}  // namespace

StrategyChoice Strategy::chooseAction(const ConcreteState& constState)
{
    auto& state = const_cast<ConcreteState&>(constState);
    ConcreteEvalContext context(&state);
    const bool urgentOrCommitted = state.hasUrgentOrCommittedLocation();
    const bool committed = urgentOrCommitted && state.hasCommittedLocation();

    // Moves are taken only within the first window of delays in which the strategy has some
    // move: a later window is reached only through valuations where it allows nothing.
    double reachable = 0.0;
    double horizon = 0.0;
    if (!getMoveWindow(state, reachable, horizon))
        return {};
    // In the part where the strategy plans the opponent's moves too, up to where it ends.
    double stretch = 0.0;
    bool holding = cooperativeStretch(state, stretch);

    std::vector<Candidate> candidates;
    double earliest = std::numeric_limits<double>::infinity();
    const auto collect = [&] {
        candidates.clear();
        earliest = std::numeric_limits<double>::infinity();
        forEachMoveWindow(state, [&](const Edge* const* transition, double lower, double upper) {
            if ((!holding && !edgeVectorIsControllable(transition)) || !leavesLocations(state, transition))
                return;
            lower = std::max(lower, reachable);
            upper = std::min(upper, holding ? std::min(horizon, stretch) : horizon);
            if (lower > upper)
                return;
            bool fromCommitted = false;
            for (const Edge* const* e = transition; *e != nullptr; ++e)
                fromCommitted = fromCommitted || (*e)->source->committed;
            if (urgentOrCommitted && (lower > 0.0 || (committed && !fromCommitted)))
                return;
            candidates.push_back({transition, lower, upper});
            earliest = std::min(earliest, lower);
        });
    };
    collect();
    if (holding && candidates.empty()) {
        // Nothing is planned before the part ends: the play waits, held, up to its end; on
        // its closing boundary (no wait left) the part is over.
        if (stretch > 0.0)
            return {stretch, nullptr, nullptr, true};
        holding = false;
        collect();
    }

    StrategyChoice best;
    std::uint32_t count = 0;
    for (const Candidate& c : candidates) {
        if (c.lower <= earliest && earliest <= c.upper && random.intUpTo(count++) == 0) {
            best.transition = c.transition;
            best.edge = moverOf(c.transition, context);
            best.delay = earliest;
        }
    }
    best.holdsOpponent = holding;
    return best;
}

}  // namespace molv
