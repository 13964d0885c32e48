#ifndef VASKEL_GAMES_SOLVER_COOPERATIVE_PLAY_CHECKER_H
#define VASKEL_GAMES_SOLVER_COOPERATIVE_PLAY_CHECKER_H

// Test support (not part of the library): the brute-force check of the strategy of a won
// cooperative query ("E<> control:"), played as the simulators play it. From the initial state
// plays are followed in which the controller does what the strategy's chooseAction says, and
// the opponent helps as the strategy's text says: it takes a transition the strategy lists for
// it (a move of the cooperative part that needs an edge of the opponent) inside the window of
// delays in which the strategy allows it, before the controller acts; and where time cannot
// pass, any move of its own that is enabled. Otherwise the opponent waits. The controller waits
// only as far as the strategy has some move (waiting included), and a wait in which chooseAction
// holds the opponent only up to where it ends (the strategy is asked again there: the part
// that follows may have a move of its own before the window ends). Some such play must reach the
// goal with `hold` true in every state before it (reachability, until), or stay safe up to the
// time bound (safety). A play that stops where time could pass but the strategy allows
// nothing, or that closes a cycle in which time does not pass before the goal, fails; a
// time-lock is safe but reaches no goal.
//
// The opponent's move of a window [lo, hi] is taken at its middle (at lo when the window is a
// point), where the strategy's zone holds whatever the strictness of its bounds. A move of the
// opponent that chooseAction itself plans (where the strategy holds the opponent) is taken as
// it says.

#include "games/solver/play_checker.h"
#include "model/system/edge_vector.h"

#include <functional>
#include <utility>

namespace games_test {

class CooperativePlayChecker : private PlayChecker
{
public:
    // `objective`: the goal (reachability) or the safe states (safety); `hold`, for
    // reachability, what every state before the goal satisfies (null: anything).
    CooperativePlayChecker(System& system, molv::Strategy& strategy, Expression& objective, bool safety,
                           Expression* hold, double bound, int maxDepth = 40)
        : PlayChecker(system, strategy, objective, safety, bound, maxDepth), hold(hold)
    {
    }

    // Empty when some play meets the objective; otherwise why none does (the first failure
    // met on the plays followed).
    std::string check()
    {
        failure.clear();
        seen.clear();
        onPlay.clear();
        std::unique_ptr<ConcreteState> initial = system.makeInitialConcreteState();
        if (explore(*initial, 0.0, 0, ""))
            return "";
        return failure.empty() ? "no play meets the objective" : failure;
    }

private:
    bool holdsBefore(ConcreteState& state)
    {
        ConcreteEvalContext context(&state);
        return hold == nullptr || hold->evaluate(context) != 0;
    }

    // Notes why a play ends without meeting the objective; false, for the caller to return.
    bool lose(const std::string& path, const std::string& why)
    {
        fail(path, why);
        return false;
    }

    // Whether some play from the state at absolute time `now` meets the objective.
    bool explore(const ConcreteState& state, double now, int depth, const std::string& path)
    {
        ConcreteState at = state;
        if (safety && !holds(at))
            return lose(path, "unsafe state");
        if (!safety && holds(at))
            return true;
        if (!safety && !holdsBefore(at))
            return lose(path, "left what must hold before the goal");
        if (now >= bound || depth > maxDepth)
            return safety || lose(path, "goal not reached by the bound");
        const StateKey key = keyOf(at, now, true, 0);
        if (onPlay.count(key) != 0)
            return safety || lose(path, "a cycle in which time does not pass");
        if (!seen.insert(key).second)
            return false;  // followed already, and no play from it met the objective
        if (seen.size() > budget)
            return lose(path, "too many states to follow");
        onPlay.insert(key);
        const bool met = followFrom(std::move(at), now, depth, path);
        onPlay.erase(key);
        return met;
    }

    // explore, for a state not met before.
    bool followFrom(ConcreteState state, double now, int depth, const std::string& path)
    {
        const StrategyChoice choice = strategy.chooseAction(state);
        const double limit = maxDelay(state);
        double first = 0.0;
        double last = 0.0;
        if (!strategy.getMoveWindow(state, first, last))
            last = 0.0;  // the strategy allows nothing here: time may not pass
        // A held wait lasts as long as the strategy says (it is asked again where its part ends);
        // another, as far as the strategy has some move.
        double wait = choice.edge != nullptr  ? choice.delay
                      : choice.holdsOpponent ? std::min({choice.delay, limit, bound - now})
                                             : std::min({limit, last, bound - now});
        if (choice.edge == nullptr && wait < 1e-6)
            wait = 0.0;  // what is left below a strict bound after waiting up to it
        if (choice.edge != nullptr && choice.delay > limit + 1e-9)
            return lose(path, "the strategy waits past an invariant");

        // The opponent's moves that the strategy lists, up to the controller's instant.
        bool met = false;
        strategy.forEachMoveWindow(state, [&](const Edge* const* transition, double lower, double upper) {
            if (met || edgeVectorIsControllable(transition))
                return;
            lower = std::max(lower, first);
            upper = std::min(upper, wait);
            if (lower > upper)
                return;
            const double tau = lower == upper ? lower : lower + (upper - lower) / 2;
            met = take(delayed(state, tau), now + tau, depth, path, {0.0, *transition, transition}, false);
        });
        if (met)
            return true;

        if (choice.edge != nullptr)
            return take(delayed(state, wait), now + wait, depth, path, choice,
                        choice.transition == nullptr || edgeVectorIsControllable(choice.transition));
        if (wait > 0.0)
            return explore(delayed(state, wait), now + wait, depth + 1, path);
        if (limit > 1e-6 && now < bound)
            return lose(path, "time could pass, but the strategy allows nothing");
        // Time cannot pass and the strategy does not act: the opponent must move.
        bool moved = false;
        for (const Transition& t : transitions(state)) {
            if (controllable(t))
                continue;
            moved = true;
            if (explore(fire(state, t), now, depth + 1, step(path, t, now)))
                return true;
        }
        return !moved && (safety || lose(path, "time-lock: neither side can act and time cannot pass"));
    }

    // Follows the transition the choice names, taken at `at` by the controller (`own`) or by
    // the opponent.
    bool take(ConcreteState at, double now, int depth, const std::string& path, const StrategyChoice& choice,
              bool own)
    {
        if (!invariantsHold(at))
            return lose(path, "a move where an invariant does not hold");
        bool taken = false;
        for (const Transition& t : transitions(at)) {
            if (!chosen(t, choice) || controllable(t) != own)
                continue;
            taken = true;
            if (explore(fire(at, t), now, depth + 1, step(path, t, now)))
                return true;
        }
        return !taken && lose(path, "the strategy takes a move that is not enabled");
    }

    Expression* hold;
};

}  // namespace games_test

#endif
