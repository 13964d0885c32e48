#ifndef VASKEL_GAMES_SOLVER_PLAY_CHECKER_H
#define VASKEL_GAMES_SOLVER_PLAY_CHECKER_H

// Test support (not part of the library): the brute-force check of a won strategy. From the
// initial state every play is followed in which the controller does what the strategy's
// chooseAction says and the opponent takes any enabled transition that is not wholly
// controllable whenever a clock (or the time) is a multiple of the grid step (1 unless
// `setGrid` says otherwise) and at the instant the strategy acts (before it); every play must
// reach the goal (reachability) or stay safe (safety) within the time bound; for a Büchi
// objective every play must arrive at a goal state (by a move, or at the start) a given
// number of times within the bound. Where time cannot pass and the strategy does not act,
// the opponent must move; a play where neither side can is a time-lock, safe but never
// reaching a goal. A transition is an internal edge or a handshake (a sending edge with a
// receiving one of another process, on the same channel); it is enabled when its guards
// hold, it has an edge of a committed location where some location is committed, and the
// invariants hold after it. The strategy's transition is followed as it names it (with the
// receiver it chose); when it names only a sending edge, each wholly controllable handshake
// that edge takes part in is followed. The strategy's random choices are drawn anew at
// every state, so repeated checks cover several of them. A state met again at the same
// instant with as many arrivals is not followed again when every play from it was followed
// already; met again on the play that leads to it, it closes a cycle in which time does not
// pass, and that play fails (it never reaches the goal).
//
// Where the strategy plans the opponent's moves too (the cooperative part of a won
// cooperative query: its choice holds the opponent), the opponent takes no move of its own
// until the choice is due, and the choice may be a move of the opponent's.
//
// A transition is blocked where one of higher priority (process or channel priority) has its
// guards holding (and, where a location is committed, an edge of a committed location), as
// in the model checker: whether the invariants would hold after that transition does not
// matter. Broadcast channels are not modelled: the models checked here do not use them.

#include "games/strategy.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/states/concrete_state.h"
#include "model/states/delay_context.h"
#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "simulator/model_access.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace games_test {

class PlayChecker
{
public:
    // `objective`: the goal (reachability) or the safe states (safety).
    // `maxDepth`: the most moves a play may take (a reaching play that needs more fails, a
    // safe one ends there).
    PlayChecker(System& system, molv::Strategy& strategy, Expression& objective, bool safety, double bound,
                int maxDepth = 40)
        : system(system), strategy(strategy), objective(objective), safety(safety), bound(bound), maxDepth(maxDepth)
    {
    }

    // A Büchi objective: every play arrives at a goal state `visits` times within the bound.
    static PlayChecker recurring(System& system, molv::Strategy& strategy, Expression& goal, int visits,
                                 double bound, int maxDepth = 40)
    {
        PlayChecker checker(system, strategy, goal, false, bound, maxDepth);
        checker.visitsNeeded = visits;
        return checker;
    }

    // The opponent moves whenever some clock is a multiple of `step` (a divisor of 1).
    void setGrid(double step) { grid = step; }
    // The most states followed before the check gives up (and says so).
    void setBudget(std::size_t states) { budget = states; }

    // Empty when every play meets the objective; otherwise the first failure found.
    std::string check()
    {
        failure.clear();
        seen.clear();
        onPlay.clear();
        std::unique_ptr<ConcreteState> initial = system.makeInitialConcreteState();
        explore(*initial, 0.0, 0, "", true, 0);
        return failure;
    }

protected:
    bool holds(ConcreteState& state)
    {
        ConcreteEvalContext context(&state);
        return objective.evaluate(context) != 0;
    }

    // The largest delay the invariants allow (0 in an urgent or committed location).
    double maxDelay(ConcreteState& state)
    {
        if (state.hasUrgentOrCommittedLocation())
            return 0.0;
        const std::vector<double> rates(system.clockCount(), 1.0);
        double limit = std::numeric_limits<double>::infinity();
        for (std::size_t p = 0; p < system.processes.size(); ++p) {
            const Location* location = state.getLocation(p);
            if (location == nullptr)
                continue;
            // A strict bound lets time pass to just below it; there the context is blocked and
            // no more delay is left.
            DelayEvalContext context(&state, rates.data());
            simulator::invariantHolds(*location, context);
            limit = std::min(limit, context.getUpperDelay());
        }
        return limit;
    }

    // The state after a delay; a clock within rounding noise of an integer is put on it, so
    // that waiting until a clock is whole meets the model's integer bounds exactly.
    static ConcreteState delayed(const ConcreteState& state, double d)
    {
        ConcreteState result = state;
        for (std::uint64_t c = 1; c < result.getValueCount(); ++c) {
            double& value = result.getClockValues()[c];
            value += d;
            if (std::abs(value - std::round(value)) < 1e-12)
                value = std::round(value);
        }
        return result;
    }

    // The delays below `wait` at which some clock (the global time among them) is a multiple
    // of the grid step.
    std::vector<double> gridMoments(const ConcreteState& state, double wait) const
    {
        std::vector<double> moments;
        for (std::uint64_t c = 1; c < state.getValueCount(); ++c) {
            const double value = state.getClockValue(static_cast<std::uint32_t>(c));
            for (double k = std::ceil(value / grid - 1e-9) * grid; k < value + wait; k += grid)
                moments.push_back(std::max(0.0, k - value));
        }
        std::sort(moments.begin(), moments.end());
        moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
        return moments;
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

    using Transition = std::vector<const Edge*>;

    ConcreteState fire(const ConcreteState& state, const Transition& transition)
    {
        ConcreteState result = state;
        Transition edges = transition;
        for (const Edge* edge : edges)
            result.setLocation(static_cast<std::size_t>(edge->process->index), edge->target);
        edges.push_back(nullptr);
        ConcreteEvalContext context(&result);
        system.executeUpdates(context, edges.data());
        return result;
    }

    // The edge leaves the state's location and its guard holds.
    static bool edgeEnabled(ConcreteState& state, const Edge& edge)
    {
        ConcreteEvalContext context(&state);
        return state.getLocation(static_cast<std::size_t>(edge.process->index)) == edge.source &&
               (edge.guard == nullptr || edge.evaluateGuard(context));
    }

    // The enabled transitions of the state, the sender first in a handshake.
    std::vector<Transition> transitions(ConcreteState& state)
    {
        ConcreteEvalContext context(&state);
        std::vector<Transition> result;
        for (const auto& process : system.processes) {
            for (const auto& edge : process->edges) {
                if (!edgeEnabled(state, *edge))
                    continue;
                const std::int32_t sync = simulator::syncValueOf(*edge, context);
                if (sync == 0) {
                    result.push_back({edge.get()});
                } else if (sync > 0) {
                    for (const auto& other : system.processes)
                        for (const auto& receiver : other->edges)
                            if (other != process && edgeEnabled(state, *receiver) &&
                                simulator::syncValueOf(*receiver, context) == -sync)
                                result.push_back({edge.get(), receiver.get()});
                }
            }
        }
        if (state.hasCommittedLocation())
            std::erase_if(result, [](const Transition& t) {
                return std::none_of(t.begin(), t.end(), [](const Edge* e) { return e->source->committed; });
            });
        // Priorities first: a transition whose guards hold blocks the lower ones even where the
        // invariants after it would refuse it.
        if (system.hasPriorities)
            result = withoutOutranked(state, result);
        std::erase_if(result, [&](const Transition& t) {
            ConcreteState after = fire(state, t);
            return !invariantsHold(after);
        });
        return result;
    }

    // The transitions of `enabled` that no other of them outranks (by process or channel
    // priority).
    std::vector<Transition> withoutOutranked(ConcreteState& state, const std::vector<Transition>& enabled)
    {
        ConcreteEvalContext context(&state);
        const auto terminated = [](Transition t) {
            t.push_back(nullptr);
            return t;
        };
        std::vector<Transition> kept;
        for (const Transition& t : enabled) {
            const Transition own = terminated(t);
            const bool outranked = std::any_of(enabled.begin(), enabled.end(), [&](const Transition& u) {
                return system.outranks(context, terminated(u).data(), own.data());
            });
            if (!outranked)
                kept.push_back(t);
        }
        return kept;
    }

    static bool controllable(const Transition& t)
    {
        return std::all_of(t.begin(), t.end(), [](const Edge* e) { return e->controllable; });
    }

    // The transition is the strategy's choice: the very transition it names, or, when it
    // names only an edge, a transition that edge sends.
    static bool chosen(const Transition& t, const StrategyChoice& choice)
    {
        if (choice.transition == nullptr)
            return t.front() == choice.edge;
        std::size_t n = 0;
        for (const Edge* const* e = choice.transition; *e != nullptr; ++e, ++n)
            if (std::find(t.begin(), t.end(), *e) == t.end())
                return false;
        return n == t.size();
    }

    void fail(const std::string& path, const std::string& why)
    {
        if (failure.empty())
            failure = why + " after: " + (path.empty() ? "(start)" : path);
    }

    static std::string step(const std::string& path, const Transition& t, double at)
    {
        std::ostringstream out;
        out << path << (path.empty() ? "" : ", ");
        for (const Edge* edge : t)
            out << (edge == t.front() ? "" : "+") << edge->source->name << "->" << edge->target->name;
        out << "@" << at;
        return out.str();
    }

    // What identifies a state met at an instant, arrived at the same way with as many
    // arrivals.
    using StateKey = std::vector<double>;
    static StateKey keyOf(const ConcreteState& state, double now, bool arrived, int visits)
    {
        StateKey key{now, arrived ? 1.0 : 0.0, static_cast<double>(visits)};
        for (const Location* location : state.locations)
            key.push_back(static_cast<double>(reinterpret_cast<std::uintptr_t>(location)));
        key.insert(key.end(), state.intValues.begin(), state.intValues.end());
        for (std::uint64_t c = 1; c < state.getValueCount(); ++c)
            key.push_back(state.getClockValue(static_cast<std::uint32_t>(c)));
        return key;
    }

    // Explores the plays from the state at absolute time `now`, which the play `arrived` at by
    // a move (or the start) after `visits` arrivals at a goal state.
    void explore(ConcreteState state, double now, int depth, const std::string& path, bool arrived, int visits)
    {
        if (!failure.empty())
            return;
        if (safety && !holds(state))
            return fail(path, "unsafe state");
        if (!safety && (arrived || visitsNeeded == 1) && holds(state) && ++visits >= visitsNeeded)
            return;
        if (now >= bound)
            return safety ? void() : fail(path, "goal not reached by the bound");
        if (depth > maxDepth)  // safe so far (a permissive safety strategy may loop without delay)
            return safety ? void() : fail(path, "too many steps");
        StateKey key = keyOf(state, now, arrived, visits);
        if (onPlay.count(key) != 0)
            return safety ? void() : fail(path, "a cycle in which time does not pass");
        if (!seen.insert(key).second)
            return;  // every play from it is followed, or being followed on another branch
        if (seen.size() > budget)
            return fail(path, "too many states to follow");
        onPlay.insert(key);
        followFrom(std::move(state), now, depth, path, visits);
        onPlay.erase(key);
    }

    // explore, for a state not met before on its play.
    void followFrom(ConcreteState state, double now, int depth, const std::string& path, int visits)
    {

        const StrategyChoice choice = strategy.chooseAction(state);
        const double limit = maxDelay(state);
        if (choice.edge != nullptr && choice.delay > limit + 1e-9)
            return fail(path, "the strategy waits past an invariant");
        // A held wait lasts as long as the strategy says; another, as long as time may pass.
        double wait = choice.edge != nullptr      ? choice.delay
                      : choice.holdsOpponent ? std::min(choice.delay, bound - now)
                                             : std::min(limit, bound - now);
        if (choice.edge == nullptr && !choice.holdsOpponent && wait < 1e-6)
            wait = 0.0;  // what is left below a strict bound after waiting up to it
        if (!std::isfinite(wait))
            return fail(path, "unbounded wait");

        // The opponent: whenever a clock is whole up to the controller's instant, and at it.
        std::vector<double> moments = gridMoments(state, wait);
        moments.push_back(wait);
        bool opponentMoves = false;  // at the last moment
        for (double tau : moments) {
            ConcreteState at = delayed(state, tau);
            if (safety && !holds(at))
                return fail(path, "unsafe while waiting");
            if (!safety && visitsNeeded == 1 && holds(at))
                return;  // reached before any later move
            opponentMoves = false;
            for (const Transition& t : transitions(at)) {
                if (controllable(t) || choice.holdsOpponent)
                    continue;
                opponentMoves = true;
                explore(fire(at, t), now + tau, depth + 1, step(path, t, now + tau), true, visits);
            }
        }

        if (choice.edge == nullptr) {
            if (now + wait >= bound)
                return safety ? void() : fail(path, "goal not reached by the bound");
            if (wait <= 0.0) {
                // Time cannot pass and the strategy does not act: the opponent must move (its
                // moves were followed above). Without any, the play ends in a time-lock: safe,
                // but the goal is never reached.
                if (opponentMoves || safety)
                    return;
                return fail(path, "time-lock: neither side can act and time cannot pass");
            }
            return explore(delayed(state, wait), now + wait, depth + 1, path, false, visits);
        }
        ConcreteState at = delayed(state, wait);
        if (!invariantsHold(at))
            return fail(path, "the strategy acts where an invariant does not hold");
        bool taken = false;
        for (const Transition& t : transitions(at)) {
            if (!chosen(t, choice) || (!controllable(t) && !choice.holdsOpponent))
                continue;
            taken = true;
            explore(fire(at, t), now + wait, depth + 1, step(path, t, now + wait), true, visits);
        }
        if (!taken)
            return fail(path, "the strategy takes an edge with no enabled transition of its side");
    }

    System& system;
    molv::Strategy& strategy;
    Expression& objective;
    bool safety;
    double bound;
    int maxDepth;
    int visitsNeeded = 1;
    double grid = 1.0;
    std::size_t budget = 2000000;
    std::string failure;
    std::set<StateKey> seen;    // states whose plays were (or are being) followed
    std::set<StateKey> onPlay;  // the states of the play being followed
};

}  // namespace games_test

#endif
