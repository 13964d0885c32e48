#ifndef VASKEL_SMC_CHECKERS_RUN_LOOP_H
#define VASKEL_SMC_CHECKERS_RUN_LOOP_H

// The loop that drives one simulated run of a TraceGenerator under an observer, generic over
// the observer type so that the hooks are called directly at every step.
//
// An observer offers:
//   void startRun(const ConcreteState&)   prepares for a run from the state (after the
//                                          System's begin hooks);
//   std::pair<bool, double> boundDelay(const ConcreteState&, double d)
//                                          (within bound, d' <= d): the proposed delay cut to
//                                          the run's bound (and, for a goal on clocks, to the
//                                          instant the goal holds);
//   bool afterDelay(const ConcreteState&, double d)
//                                          after d' has passed; false ends the run;
//   void forwardTransition(const ConcreteState&, const Edge* const* transition)
//                                          (optional) the transition about to fire, in the
//                                          state before it (recorders learn from it);
//   bool afterTransition(const ConcreteState&, const Edge* const* transition)
//                                          after the transition fired; false ends the run;
//   void endRun(const ConcreteState&)     after the loop (before the System's end hooks),
//                                          also after a failed run.
//   bool boundedBySteps()                (optional) true when only a step bound bounds the run;
//   bool onlyTransitionsEndRun()         (with boundedBySteps) true when time passing alone can
//                                          never end the run (a step bound, no goal on clocks);
// An observer that has a `const std::vector<double>* clockRates` member is pointed at the
// generator's current clock rates before the run, one that has a `base::RunInstants*
// instants` member at the run's time and clock anchors (where it may propose the end of a
// delay it cuts at an instant, `RunInstants::propose`), and one that has a `double samplingStep`
// member is told the discretisation step (the longest delay after which what it watches of
// clocks read as plain values is tested again).
// An observer that offers `void watchConstraints(ConstraintChangeContext&)` (evaluates in it
// what it watches of clocks) has it evaluated where a hybrid step looks for the first bound
// met inside it, so that the step ends where what it watches changes (see TraceGenerator::
// watchedConstraints).
// An observer that has a `WriteLog writeLog` member gets its transitions fired through a
// ConcreteDWLogCtx over it (cleared first), so that it knows what each transition wrote.
// The updates are applied by `applyTransitionUpdates`.
//
// A run bounded by steps alone, in a state from which no transition can ever fire while clocks
// follow differential equations, can end only by its goal (or violation) on clocks coming to
// hold as time passes: without one it fails at once (a model-sanity report), as no answer can
// be drawn from it; with one it fails the same way when the goal has not held after
// `endlessRunIntegrationSteps` integration steps there (the budget of one operation of the
// client's simulator), so that a goal that is never met does not integrate forever.
//
// A run bounded by a named clock ends when that clock reaches the bound, but a clock that
// stops growing (rate 0, a negative rate, a clock reset before it gets there) never reaches it
// by waiting: the run fails (`reportBoundNeverReached`) once the clock's largest value, taken
// before every transition, has not risen over `stalledTransitions` transitions and
// `stalledTimePerUnit` times the bound (at least 1) of global time, so that such a query ends
// with a message naming the bound and the clock instead of running for ever (or until a
// model counter overflows).
//
// `simulateRun` returns true when the run ended normally (bound reached, goal found, nothing
// more to do, or a stop request during a delay) and false when it failed (the generator's
// `failed` and `message` tell why) or was stopped during a transition.

#include "model/states/concrete_state.h"
#include "model/states/delay_context.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/system/system.h"
#include "pipeline/strategy_interface.h"
#include "simulator/trace_generator.h"
#include "smc/checkers/observers/write_log.h"
#include "smc/checkers/transition_updates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace run_loop_detail {

inline bool isInfinite(double d) { return std::fabs(d) > std::numeric_limits<double>::max(); }

inline constexpr std::uint64_t endlessRunIntegrationSteps = 100000;

// Time passes in integration steps without bound (no invariant runs out, which would end the
// run in a time-lock) with nothing left that could fire, and no time bound ends the run.
template <typename Observer>
bool onlyTimePasses(TraceGenerator& generator, const ConcreteState& state, const Observer& observer)
{
    if constexpr (requires { observer.boundedBySteps(); })
        return generator.hybrid && generator.winner == -1 && isInfinite(generator.deadline) &&
               observer.boundedBySteps() && generator.noTransitionCanFire(state);
    else
        return false;
}

// Counts one more round of `onlyTimePasses`; true, with the generator's report, when the run
// cannot end: nothing but a transition could end it, or its goal on clocks has had its budget.
template <typename Observer>
bool endlessRun(TraceGenerator& generator, const ConcreteState& state, const Observer& observer,
                std::uint64_t& rounds)
{
    if constexpr (requires { observer.onlyTransitionsEndRun(); }) {
        if (observer.onlyTransitionsEndRun()) {
            generator.reportEndlessRun(state);
            return true;
        }
    }
    if (++rounds <= endlessRunIntegrationSteps)
        return false;
    generator.reportEndlessRun(state, endlessRunIntegrationSteps);
    return true;
}

inline constexpr std::uint64_t stalledTransitions = 10000;
inline constexpr double stalledTimePerUnit = 1000.0;

// How a named bound clock came on: its largest value, the global time and the transitions
// since it last rose.
struct BoundProgress
{
    double peak = -std::numeric_limits<double>::infinity();
    double since = 0.0;
    std::uint64_t transitions = 0;

    // Notes the clock's value before a transition at global time `now`; true when the clock
    // has not risen over the transitions and the time after which the run fails.
    bool stalled(double value, double now, double bound)
    {
        if (value > peak) {
            peak = value;
            since = now;
            transitions = 0;
            return false;
        }
        ++transitions;
        return transitions >= stalledTransitions && now - since >= stalledTimePerUnit * std::max(1.0, bound);
    }
};

// Notes the named bound clock before a transition (nothing for other bounds); true, with
// the generator's report, when the run can never reach its bound.
template <typename Observer>
bool boundNeverReached(TraceGenerator& generator, const ConcreteState& state, const Observer& observer,
                       BoundProgress& progress)
{
    if constexpr (requires { observer.boundedByNamedClock(); }) {
        if (!observer.boundedByNamedClock())
            return false;
        const std::uint32_t clock = observer.boundClockIndex(state);
        const double now = state.getClockValue(generator.getSystem().timeClockIndex);
        if (!progress.stalled(state.getClockValue(clock), now, observer.bound()))
            return false;
        generator.reportBoundNeverReached(state, clock, observer.bound(), progress.peak, progress.transitions,
                                          now - progress.since);
        return true;
    } else {
        return false;
    }
}

inline void runHook(const std::shared_ptr<Expression>& hook, ConcreteState& state)
{
    if (hook == nullptr)
        return;
    ConcreteEvalContext context(&state);
    hook->evaluate(context);
}

}  // namespace run_loop_detail

// Rounds of delays followed by one transition, until the run ends; `discretization` is the
// time within which 100000 delays make the run Zeno.
template <typename Observer>
bool runLoop(TraceGenerator& generator, ConcreteState& state, Observer& observer, double discretization)
{
    using run_loop_detail::isInfinite;
    constexpr std::uint64_t lastNonZenoStep = TraceGenerator::zenoStepLimit - 1;
    if constexpr (requires { observer.clockRates; })
        observer.clockRates = &generator.rates;
    if constexpr (requires { observer.instants; })
        observer.instants = &generator.instants;
    if constexpr (requires { observer.samplingStep; })
        observer.samplingStep = discretization;
    // A run of 0 steps: the start state, looked at as after a delay of 0.
    if constexpr (requires { observer.startStateOnly; })
        if (observer.startStateOnly) {
            observer.afterDelay(state, 0.0);
            return true;
        }
    // The transition being taken; kept across steps so that a step allocates nothing.
    std::vector<const Edge*> fired;
    // Whether the step begins with asking the strategy: not after a wait that the strategy
    // renewed where it ended (it was just asked there).
    bool askStrategy = true;
    // Integration rounds in a state from which no transition can fire (`onlyTimePasses`).
    std::uint64_t roundsWithoutTransition = 0;
    run_loop_detail::BoundProgress boundProgress;
    for (;;) {
        if (askStrategy)
            generator.strategyChoice = generator.queryStrategy(state);
        askStrategy = true;
        bool timeAdvanced = false;
        double granted = 0.0;
        for (;;) {
            const auto [timeOnly, proposed] = generator.chooseDelay(state);
            // (A delay that ends one instant past the bound is the run's only where a move
            // is due at its end: base::RunInstants::moveAfter.)
            generator.instants.expectMove(timeOnly ? -1.0 : proposed);
            if (proposed < 0.0 || generator.failed)
                return false;
            if (timeOnly && run_loop_detail::onlyTimePasses(generator, state, observer) &&
                run_loop_detail::endlessRun(generator, state, observer, roundsWithoutTransition))
                return false;
            const auto [withinBound, delay] = observer.boundDelay(state, proposed);
            granted = delay;
            if (generator.failed || generator.stopRequested)
                return true;
            // (Where the observer cut the delay at an instant it names, the run's bound or a
            // window's end, it proposed that instant to the run's time: the time passes to it.
            // A run that ends at its bound stands on it, also where it stood a hair past it.)
            if (delay != 0.0 || !withinBound) {
                generator.advanceTime(state, delay);
                timeAdvanced = timeAdvanced || delay != 0.0;
            }
            generator.countDelay(delay, discretization);
            const bool goOn = observer.afterDelay(state, delay);
            // A delay that broke an invariant (a report of the generator) fails the run.
            if (generator.failed)
                return false;
            if (generator.stopRequested || !withinBound || !goOn)
                return true;
            if (isInfinite(delay))
                return true;
            if (!isInfinite(generator.deadline))
                generator.deadline -= delay;
            // The strategy's wait ended: it is asked again before the race goes on.
            if ((delay == proposed && !timeOnly) || proposed == 0.0 || generator.waitExpired())
                break;
            if (generator.zenoSteps > lastNonZenoStep) {
                generator.reportZeno(state);
                return false;
            }
        }
        if (generator.zenoSteps > lastNonZenoStep) {
            generator.reportZeno(state);
            return false;
        }
        if (generator.strategy != nullptr && timeAdvanced && (generator.deadline == 0.0 || generator.waitExpired())) {
            // The race that follows a finished wait has nothing due yet.
            if (generator.waitExpired())
                generator.deadline = std::numeric_limits<double>::infinity();
            const bool held = generator.strategyChoice.holdsOpponent;
            generator.strategyChoice = generator.queryStrategy(state);
            // After a wait that held the opponent the processes draw afresh (what they drew was
            // drawn as if they could move meanwhile), and the strategy's next move may be due
            // later: a full race.
            if (held) {
                askStrategy = false;
                continue;
            }
            generator.winner = generator.pickWinner(state, false);
            // The strategy waits on and nothing is due now (no process moves, or the one that
            // wins the race moves later): time passes again, up to the next move or the end
            // of the wait, where the strategy is asked again.
            const bool winnerDueLater =
                generator.winner >= 0 &&
                generator.processDelays[static_cast<std::size_t>(generator.winner)].delay > 0.0;
            if ((generator.winner == -1 || winnerDueLater) && generator.strategyChoice.edge == nullptr &&
                !generator.failed && generator.deadline > 0.0) {
                askStrategy = false;
                continue;
            }
        }
        const Edge* edge = generator.chooseEdge(state);
        if (edge == nullptr) {
            if (granted == std::numeric_limits<double>::infinity())
                return true;
            if (!generator.failed)
                generator.reportTimeLock(state, -1);
            return false;
        }
        // An edge that moves alone needs no collection into `fired`.
        const Edge* alone[2] = {edge, nullptr};
        const Edge* const* transition = alone;
        if (!generator.movesAlone(edge)) {
            generator.collectTransition(state, edge, fired);
            if (fired.empty() || fired.front() == nullptr)
                return false;
            transition = fired.data();
        }
        if (generator.failed)
            return false;
        if (run_loop_detail::boundNeverReached(generator, state, observer, boundProgress))
            return false;
        if constexpr (requires { observer.forwardTransition(state, transition); })
            observer.forwardTransition(state, transition);
        const System& system = generator.getSystem();
        if constexpr (requires { observer.writeLog; }) {
            observer.writeLog.clear();
            ConcreteDWLogCtx context(&state, observer.writeLog);
            generator.fireTransitionWith(state, transition,
                                         [&] { applyTransitionUpdates(system, context, context, transition); });
        } else {
            ConcreteEvalContext context(&state);
            ConcreteStateWrites writes(state);
            generator.fireTransitionWith(state, transition,
                                         [&] { applyTransitionUpdates(system, context, writes, transition); });
        }
        if (generator.failed || generator.stopRequested)
            return false;
        if (!observer.afterTransition(state, transition))
            return true;
        if (generator.failed || generator.stopRequested)
            return false;
    }
}

// One run of the generator from `start` under the observer: the generator is reset to a copy
// of `start` (its `runState`), the strategy told of the new run, the System's begin hooks
// run, the observer started, the loop run, the observer ended and the end hooks run.
template <typename Observer>
bool simulateRun(TraceGenerator& generator, const ConcreteState& start, Observer& observer, double discretization)
{
    generator.resetForRun(start);
    ConcreteState& state = *generator.runState;
    System& system = generator.getSystem();
    state.resize();
    state.clearDynamicLocations();
    if (generator.strategy != nullptr)
        generator.strategy->reset();
    run_loop_detail::runHook(system.beforeUpdate, state);
    observer.startRun(state);
    // The observer's clock constraints are the generator's to place inside hybrid steps for
    // this run only (the observer may not outlive it).
    struct Unwatch
    {
        TraceGenerator& generator;
        ~Unwatch() { generator.watchedConstraints = nullptr; }
    } unwatch{generator};
    if constexpr (requires(ConstraintChangeContext& context) { observer.watchConstraints(context); })
        generator.watchedConstraints = [&observer](ConstraintChangeContext& context) {
            observer.watchConstraints(context);
        };
    const bool normal = runLoop(generator, state, observer, discretization);
    observer.endRun(state);
    run_loop_detail::runHook(system.afterUpdate, state);
    return normal;
}

#endif
