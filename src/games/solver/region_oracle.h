#ifndef VASKEL_GAMES_SOLVER_REGION_ORACLE_H
#define VASKEL_GAMES_SOLVER_REGION_ORACLE_H

// Test support (not part of the library): an independent solver of small timed games with a
// single clock, over the region graph instead of zones, to check the game solver's verdicts.
//
// With one clock x and integer constants up to K, the valuations fall into the regions
// x = 0, 0 < x < 1, x = 1, ..., x = K, x > K (numbered 0 .. 2K+1), and all valuations of a
// region behave alike. A position is a discrete state with a region, represented by a
// concrete state whose clock holds the region's middle (k or k + 1/2; K + 1/2 above K), so
// guards, invariants, updates and the objective are evaluated by the compiled model itself
// while the game is solved here by plain fixpoint iteration over explicit positions.
//
// The side that must reach its target (the controller in a reachability game, the
// environment in a safety game, whose target is the unsafe states) wins the positions of the
// least fixpoint of one step:
// - goal(q): q is won or a target, or the reacher has an enabled move into a won position,
//   or a spoiler's move into a won position is forced at q (the invariants hold at q but not
//   in the next region, whichever location's invariant ends there: time cannot pass, so
//   every enabled move is forced);
// - avoid(q): q is no target and the spoiler has an enabled move into a position not won,
//   or, where the reacher has no move into a won position, one of the reacher's moves into
//   a position not won is forced at q;
// - q is won when waiting from q (region by region, within the invariants) meets a goal
//   position with no avoided position on the way, that goal position included.
// The environment wins ties: in a safety game a position where it can reach its target is
// not avoided for a move of the controller at the same instant (nor for a forced move of its
// own where it wins by force), in a reachability game the goal does not outweigh avoid.
// Time-locks are never won by the reacher. A move is enabled when its guard holds and the
// target's invariants hold after the update.
//
// Preconditions: one clock, single edges (no synchronisation), no urgent or committed
// locations, clock updates only resets to 0, every constant at most K.

#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/states/concrete_state.h"
#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "simulator/model_access.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace games_test {

class RegionGameOracle
{
public:
    // `target`: the goal (reachability) or the safe states (safety); `maxConstant`: K. A
    // cooperative game ("E<> control:") gives every move to the controller.
    RegionGameOracle(System& system, Expression& target, bool safety, int maxConstant, bool cooperative = false)
        : system(system), objective(target), safety(safety), cooperative(cooperative), top(2 * maxConstant + 1),
          clock(userClock(system))
    {
    }

    // The verdict of the game from the initial state (x = 0).
    bool controllerWins()
    {
        explore();
        solve();
        return safety ? !won[0] : won[0];
    }

    // The verdict of the Büchi game over the target (a reachability oracle): the controller
    // must arrive at target positions again and again. A position counts as an arrival only
    // when a move enters it. The good targets start as all targets; each round solves "one
    // more arrival at a good target" and keeps the good targets that are won, until none goes.
    bool controllerWinsBuchi()
    {
        assert(!safety);
        explore();
        good.assign(positions.size(), false);
        for (std::size_t q = 0; q < positions.size(); ++q)
            good[q] = positions[q].target;
        for (bool dropped = true; dropped;) {
            solve();
            dropped = false;
            for (std::size_t q = 0; q < positions.size(); ++q) {
                if (good[q] && !won[q]) {
                    good[q] = false;
                    dropped = true;
                }
            }
        }
        return won[0];
    }

    std::size_t positionCount() const { return positions.size(); }

    // The positions with their moves and results, one a line (to show a disagreement).
    std::string describe() const
    {
        std::ostringstream out;
        for (std::size_t q = 0; q < positions.size(); ++q) {
            const Position& p = positions[q];
            out << q << ": ";
            for (const Location* location : p.state->locations)
                out << location->name << " ";
            for (const std::int32_t value : p.state->intValues)
                out << value << " ";
            out << "region " << p.region << (p.target ? " target" : "") << (won[q] ? " won" : "") << ", delay -> "
                << p.delaySuccessor;
            for (const Move& m : p.moves)
                out << ", " << (m.reacher ? "R" : "S") << (m.forced ? "!" : "") << " -> " << m.successor;
            out << "\n";
        }
        return out.str();
    }

private:
    struct Move
    {
        bool reacher;   // a move of the side that must reach its target
        bool forced;    // time cannot pass out of this region
        int successor;  // position index
    };
    struct Position
    {
        std::unique_ptr<ConcreteState> state;
        int region = 0;
        int delaySuccessor = -1;  // the next region's position, when time may pass into it
        bool target = false;
        std::vector<Move> moves;
    };

    // The model's one clock (the others are the system's own, named with '#').
    static std::uint32_t userClock(const System& system)
    {
        std::uint32_t found = 0;
        for (std::uint32_t c = 0; c < system.clocks.size(); ++c) {
            if (system.clocks[c]->getName().rfind('#', 0) != 0) {
                assert(found == 0 && "one clock only");
                found = c;
            }
        }
        assert(found != 0);
        return found;
    }

    double middle(int region) const { return region == top ? (top - 1) / 2.0 + 0.5 : region / 2.0; }

    int regionOf(double value) const
    {
        if (value > (top - 1) / 2.0)
            return top;
        const double whole = std::floor(value);
        return value == whole ? 2 * static_cast<int>(whole) : 2 * static_cast<int>(whole) + 1;
    }

    bool invariantsHold(ConcreteState& state)
    {
        ConcreteEvalContext context(&state);
        for (std::size_t p = 0; p < system.processes.size(); ++p) {
            const Location* location = state.getLocation(p);
            if (location != nullptr && !simulator::invariantHolds(*location, context))
                return false;
        }
        return true;
    }

    ConcreteState inRegion(const ConcreteState& state, int region) const
    {
        ConcreteState moved = state;
        moved.getClockValues()[clock] = middle(region);
        return moved;
    }

    // The index of the position of the state (its clock mapped to its region), added when new.
    int positionOf(ConcreteState state)
    {
        const int region = regionOf(state.getClockValue(clock));
        state.getClockValues()[clock] = middle(region);
        std::vector<std::intptr_t> key;
        for (const Location* location : state.locations)
            key.push_back(reinterpret_cast<std::intptr_t>(location));
        key.insert(key.end(), state.intValues.begin(), state.intValues.end());
        key.push_back(region);
        const auto [it, added] = positionIndex.emplace(key, static_cast<int>(positions.size()));
        if (added) {
            Position position;
            position.state = std::make_unique<ConcreteState>(state);
            position.region = region;
            positions.push_back(std::move(position));
            pending.push_back(it->second);
        }
        return it->second;
    }

    void explore()
    {
        positionOf(*system.makeInitialConcreteState());
        while (!pending.empty()) {
            const int at = pending.back();
            pending.pop_back();
            expand(at);
        }
    }

    void expand(int at)
    {
        ConcreteState state = *positions[at].state;
        const int region = positions[at].region;
        {
            ConcreteEvalContext context(&state);
            positions[at].target = (objective.evaluate(context) != 0) != safety;
        }
        ConcreteState later = inRegion(state, region + 1);
        const bool timeBlocked = region < top && !invariantsHold(later);
        if (region < top && !timeBlocked) {
            const int successor = positionOf(later);
            positions[at].delaySuccessor = successor;
        }
        for (const auto& process : system.processes) {
            for (const auto& edge : process->edges) {
                if (state.getLocation(static_cast<std::size_t>(process->index)) != edge->source)
                    continue;
                ConcreteEvalContext guardContext(&state);
                if (edge->guard != nullptr && !edge->evaluateGuard(guardContext))
                    continue;
                ConcreteState fired = state;
                fired.setLocation(static_cast<std::size_t>(process->index), edge->target);
                const Edge* const transition[] = {edge.get(), nullptr};
                ConcreteEvalContext updateContext(&fired);
                system.executeUpdates(updateContext, transition);
                if (!invariantsHold(fired))
                    continue;
                const bool forced = timeBlocked;
                const bool controllers = cooperative || edge->controllable;
                const bool reacher = controllers != safety;
                const int successor = positionOf(fired);
                positions[at].moves.push_back({reacher, forced, successor});
            }
        }
    }

    bool buchi() const { return !good.empty(); }
    // A move into the position wins: it is won, or (Büchi) a good target that the move
    // arrives at.
    bool enters(int q) const { return won[q] || (buchi() && good[q]); }
    // Being at the position wins by itself: a target (not in a Büchi game, where only
    // arrivals count).
    bool isTarget(const Position& q) const { return q.target && !buchi(); }

    // The position is won or a target, or the reacher has a move into a won position.
    bool reaches(const Position& q) const
    {
        if (won[index(q)] || isTarget(q))
            return true;
        for (const Move& m : q.moves)
            if (m.reacher && enters(m.successor))
                return true;
        return false;
    }

    bool goal(const Position& q) const
    {
        if (reaches(q))
            return true;
        for (const Move& m : q.moves)
            if (!m.reacher && m.forced && enters(m.successor))
                return true;
        return false;
    }

    bool avoided(const Position& q) const
    {
        if (isTarget(q))
            return false;
        // The environment wins ties: where it is the reacher (safety), its reaching move beats
        // the controller's escape at the same instant; where it is the spoiler, its escape
        // beats the controller's reaching move.
        const bool reacherWinsTies = safety;
        for (const Move& m : q.moves) {
            if (enters(m.successor))
                continue;
            if (!m.reacher && !(reacherWinsTies && reaches(q)))
                return true;
            if (m.reacher && m.forced && !(reacherWinsTies ? goal(q) : reaches(q)))
                return true;
        }
        return false;
    }

    int index(const Position& q) const { return static_cast<int>(&q - positions.data()); }

    // Waiting from the position meets a goal position before (or without) an avoided one.
    bool winsByWaiting(int at) const
    {
        for (int q = at; q >= 0; q = positions[q].delaySuccessor) {
            if (avoided(positions[q]))
                return false;
            if (goal(positions[q]))
                return true;
        }
        return false;
    }

    void solve()
    {
        won.assign(positions.size(), false);
        for (std::size_t q = 0; q < positions.size(); ++q)
            won[q] = isTarget(positions[q]);
        for (bool changed = true; changed;) {
            changed = false;
            for (std::size_t q = 0; q < positions.size(); ++q) {
                if (!won[q] && winsByWaiting(static_cast<int>(q))) {
                    won[q] = true;
                    changed = true;
                }
            }
        }
    }

    System& system;
    Expression& objective;
    bool safety;
    bool cooperative;
    int top;  // the region above every constant
    std::uint32_t clock;
    std::vector<Position> positions;
    std::map<std::vector<std::intptr_t>, int> positionIndex;
    std::vector<int> pending;
    std::vector<bool> won;
    // Büchi games only: the targets still counted as good arrivals.
    std::vector<bool> good;
};

}  // namespace games_test

#endif
