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
// A move whose window opens right after a strict bound (x > c) is taken "right after" it,
// unless that instant would leave two clocks whose values differ by next to nothing: a move
// that resets one clock right after another passed an integer records how far past it the
// move came, and a later move of the strategy may need exactly that distance (y > 3 with
// x < 2, x reset right after y > 1, leaves y a window as wide as that distance). The move is
// then taken midway between the bound and the next instant where some clock the model or the
// strategy compares reaches a whole value (or the window ends), a moment that a search under
// the strategy reaches as well (time passes "as soon as" up to such an instant).
//
// Why any move the strategy allows makes progress: back-propagation records a valuation's
// moves only when the valuation first becomes winning, and each leads to a valuation that was
// winning before it (of a lower rank, see back_propagation.h); waiting never overlaps the
// moves. Every move lowers the rank, so plays reach the goal.

#include "base/time_stepping.h"
#include "games/strategy.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/extrapolation_info.h"
#include "model/expressions/read_write_sets.h"
#include "model/expressions/variable.h"
#include "model/states/concrete_state.h"
#include "model/system/edge.h"
#include "model/system/edge_vector.h"
#include "model/system/location.h"
#include "model/system/system.h"
#include "pipeline/zones/extrapolation_filters.h"
#include "simulator/model_access.h"

#include <algorithm>
#include <cmath>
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

// Two clock values that differ by at most this much more than a whole number (and by more
// than rounding noise) differ by next to nothing: what taking a move right after a strict
// bound leaves (a few steps of base::strictBoundStep).
constexpr double thinDifference = 64 * base::strictBoundStep;
constexpr double roundingNoise = 1e-9;

bool nextToWhole(double d)
{
    const double off = std::abs(d - std::round(d));
    return off > roundingNoise && off < thinDifference;
}

}  // namespace

const std::vector<std::int32_t>& Strategy::clockCeilings()
{
    if (ceilings.empty()) {
        ExtrapolationInfo bounds;
        addClockConstraints(bounds);
        ceilings = pipeline::maximalConstants(*system, bounds);
    }
    return ceilings;
}

std::vector<bool> Strategy::clocksSetBy(const Edge* const* transition)
{
    if (updateAccess == nullptr)
        updateAccess = makeReadWriteSets(*system);
    updateAccess->clear();
    for (const Edge* const* e = transition; *e != nullptr; ++e)
        if ((*e)->update != nullptr)
            updateAccess->accept(*(*e)->update);
    // The analysis names clocks by their variables.
    const IndexIntervalSet& written = updateAccess->getClockWrites();
    std::vector<bool> set(system->clockCount(), false);
    for (std::uint32_t c = 1; c < set.size(); ++c)
        set[c] = written.contains(static_cast<std::uint32_t>(system->getClockVariable(c)->getIndex()));
    return set;
}

bool Strategy::leavesThinDifference(const ConcreteState& state, const Edge* const* transition, double delay)
{
    // Decided from what the updates may write, without running them: an update may call a
    // function of a library, whose effects a run must meet once per move taken. A clock an
    // update sets takes a whole value (zones hold no other), so a clock the move keeps differs
    // from it by next to nothing more than a whole number exactly when its own value is next
    // to a whole one.
    const std::vector<std::int32_t>& ceiling = clockCeilings();
    const std::vector<bool> set = clocksSetBy(transition);
    const std::uint64_t clocks = std::min<std::uint64_t>({state.getValueCount(), ceiling.size(), set.size()});
    // A clock that nothing compares, or that is past every constant it is compared with,
    // tells nothing apart.
    const auto compared = [&](std::uint64_t c) { return c != system->timeClockIndex && ceiling[c] >= 0; };
    bool setsCompared = false;
    for (std::uint64_t c = 1; c < clocks; ++c)
        setsCompared = setsCompared || (set[c] && compared(c));
    if (!setsCompared)
        return false;
    for (std::uint64_t u = 1; u < clocks; ++u) {
        const double kept = state.getClockValue(static_cast<std::uint32_t>(u)) + delay;
        if (!set[u] && compared(u) && kept <= ceiling[u] && nextToWhole(kept))
            return true;
    }
    return false;
}

double Strategy::nextWholeValue(const ConcreteState& state, double delay)
{
    const std::vector<std::int32_t>& ceiling = clockCeilings();
    double next = std::numeric_limits<double>::infinity();
    const std::uint64_t clocks = std::min<std::uint64_t>(state.getValueCount(), ceiling.size());
    for (std::uint64_t c = 1; c < clocks; ++c) {
        const double value = state.getClockValue(static_cast<std::uint32_t>(c)) + delay;
        if (c == system->timeClockIndex || ceiling[c] < 0 || value >= ceiling[c])
            continue;
        next = std::min(next, delay + (std::floor(value) + 1 - value));
    }
    return next;
}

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
    const Candidate* chosen = nullptr;
    std::uint32_t count = 0;
    for (const Candidate& c : candidates) {
        if (c.lower <= earliest && earliest <= c.upper && random.intUpTo(count++) == 0) {
            chosen = &c;
            best.transition = c.transition;
            best.edge = moverOf(c.transition, context);
            best.delay = earliest;
        }
    }
    best.holdsOpponent = holding;
    if (chosen != nullptr && earliest > 0.0 && chosen->upper > earliest &&
        leavesThinDifference(state, chosen->transition, earliest)) {
        const double end = std::min(chosen->upper, nextWholeValue(state, earliest));
        best.delay = earliest + (end - earliest) / 2;
    }
    return best;
}

}  // namespace molv
