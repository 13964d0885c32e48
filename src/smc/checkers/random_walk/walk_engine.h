#ifndef VASKEL_SMC_CHECKERS_RANDOM_WALK_WALK_ENGINE_H
#define VASKEL_SMC_CHECKERS_RANDOM_WALK_WALK_ENGINE_H

// RandomWalkEngine: searches a concrete run that reaches a goal by random walks through the
// non-stochastic concrete semantics of a network. One walk starts from a start state (the
// initial state, or with the tokenized heuristic one of the states kept along earlier walks)
// and takes at most a given number of transitions: in every step it lists the transitions
// the state offers with their windows of admissible delays, picks one by the heuristic,
// picks a delay in its window by the current delay profile, lets the delay pass and fires
// the transition. The observers see every delay and transition (they record the trace) and
// tell, after every transition, whether the goal holds; a walk ends when it does.
//
// Heuristics ("rand-heur", 0 to 4): 0 a uniform choice among the transitions; 1 and 2 a
// uniform choice among the transitions whose first edge was taken least often (counts reset
// at every walk with 1, accumulated with 2); 3 as 0, but walks start from stored states
// ("tokens") reached by earlier walks that differ enough from those already stored; 4 a delay
// drawn uniformly over the union of all windows, then a transition enabled at that delay.
//
// Delay profiles: a delay is the window's lower end with lowerPercent % chance, its upper
// end with upperPercent %, and uniform inside it otherwise; the search moves to the next of
// eleven preset profiles after every walk that missed the goal (rotateDelayProfile). A
// window without upper end is taken as `unboundedLookAhead` time units long.
//
// Under channel or process priorities, a transition is taken only when no transition enabled
// at the same delay outranks it.
//
// A state whose own invariant does not hold, or a transition that leads to a state that
// breaks an invariant, is a model sanity violation: the engine keeps the report
// (sanityText, the simulator's "... violates model sanity" text), and the walk ends with
// false (after the step, for a transition), as does every later walk. A transition that
// broke an invariant at the drawn delay is first tried once more from the state before it,
// at a delay no later than the latest whole time at which the invariants of the state it
// led to still held (`latestAdmissibleDelay`), and dropped from the step's choice when that
// fails too.
//
// Ownership: the System must outlive the engine; the engine owns its states, tokens, random
// source and simulator. Exceptions of expression evaluation propagate.

#include "base/random.h"
#include "model/states/concrete_state.h"
#include "simulator/concrete_options.h"
#include "simulator/trace_generator.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Edge;
class Expression;
class RunObserver;
class System;

// One transition the current state offers and one window of delays after which it can fire.
struct WalkOption
{
    const Edge* const* edges;  // interned, the sending or internal edge first, null-terminated
    double lower;
    double upper;
};

// An end of a delay window of an edge, for the splitting of a broadcast's windows.
struct WindowEvent
{
    const Edge* edge;
    double time;
    bool opening;     // the window starts here (else it ends)
    bool fromSender;  // the edge is the broadcast's sender
};

// The options of a broadcast from the ends of its sender's and partners' windows (the
// partners' cut to the sender's): each stretch of delays at which one set of edges is
// enabled becomes an option of those edges (the sender first, then the partners in the order
// their windows opened). Events are taken in order of time, openings before closings at one
// time, the sender's before its partners'. A stretch that ends where a partner's window
// opens ends 1e-9 before it, one that starts where a window closed starts 1e-9 after it; a
// stretch that has no delay left may come out with its lower end above its upper end.
std::vector<WalkOption> splitWindows(std::vector<WindowEvent> events);

class RandomWalkEngine
{
public:
    enum Heuristic : std::int32_t { RET = 0, RLC = 1, RLC_A = 2, TOKENIZED = 3, SEM = 4 };

    struct DelayProfile
    {
        std::int32_t lowerPercent;
        std::int32_t upperPercent;
    };
    // Entry 10 is the only one that leaves room for uniform draws (20 %).
    static constexpr std::array<DelayProfile, 11> delayProfiles{
        {{40, 60}, {30, 70}, {20, 80}, {10, 90}, {0, 100}, {100, 0}, {90, 10}, {80, 20}, {70, 30}, {60, 40}, {40, 40}}};
    // Length given to a window that has no upper end.
    static constexpr double unboundedLookAhead = 10.0;
    static constexpr std::size_t tokenCapacity = 100;
    static constexpr std::int32_t tokenUses = 5;
    static constexpr std::int32_t tokenGap = 100;

    // `heuristic` is the option "rand-heur" (0 to 4).
    RandomWalkEngine(System& system, std::int32_t heuristic);
    ~RandomWalkEngine();
    RandomWalkEngine(const RandomWalkEngine&) = delete;
    RandomWalkEngine& operator=(const RandomWalkEngine&) = delete;

    // Adds a start state; the first one added is the initial state of every walk.
    void addStartState(const ConcreteState& initial);
    // One walk of at most `depthBound` transitions (see above). The first observer sees the
    // delays, the second the transitions and decides on the goal (they may be the same).
    // False when the search must stop because of a model sanity violation.
    bool walk(RunObserver& delays, RunObserver& transitions, std::uint32_t depthBound);
    // The latest walk reached the goal.
    bool goalReached() const noexcept { return goalFound; }
    bool sanityViolatedFlag() const noexcept { return sanityViolated; }
    const std::string& sanityText() const noexcept { return sanityMessage; }
    // The next preset delay profile (entries 1, 2, ..., 10, 0, 1, ...).
    void rotateDelayProfile();
    // Limits the total delay of a walk; 0 or less means none.
    void setTimeBound(double bound) noexcept { timeBound = bound; }

    // Lets d time units pass in the state: every clock but the reference clock grows by d
    // times its rate and is put on a whole number it comes within 5e-10 of; clocks that
    // follow differential equations are integrated.
    void advanceTime(ConcreteState& state, double d);
    // A delay in [lo, hi] by the current profile.
    double chooseDelay(double lo, double hi);
    // The transitions `state` offers, one entry per window; a model sanity violation gives
    // none and is recorded.
    std::vector<WalkOption> computeOptions(ConcreteState& state);

    // Called after a firing that broke an invariant, with the state it led to standing at
    // time d after the start of the delay and `lower` the earliest delay of the transition:
    // the latest whole time t in [lower, d] at which the invariants of that state hold
    // (t - 1e-9 when they hold just before t only), found by bisection, or -1 when there
    // is none or fewer than two whole times lie in [lower, d]. The clocks are left at the
    // start of the delay.
    double latestAdmissibleDelay(ConcreteState& state, double lower, double d);

    std::size_t profileIndex() const noexcept { return profile; }
    // The state in which the latest walk ended (the start state before any walk).
    const ConcreteState& currentState() const;
    std::size_t tokenCount() const noexcept { return tokens.size(); }
    std::size_t retiredTokenCount() const noexcept { return retiredTokens.size(); }
    RandomGenerator& randomSource() noexcept { return random; }

    // Set by the searcher when the query is stopped; read after every step.
    bool stopRequested = false;

private:
    struct WalkToken
    {
        ConcreteState state;
        std::int32_t depth;
        std::int32_t uses;
    };

    const WalkToken& takeStartToken();
    // The simulator's enabled edges combined into transitions, each with its windows.
    std::vector<ConcreteOption> combinedOptions(ConcreteState& state);
    bool walkSteps(RunObserver& delays, RunObserver& transitions, std::int32_t startDepth, std::uint32_t depthBound);
    // The index of the chosen option and its delay; `eligible` is the number of options at
    // the front of the list among which the coverage heuristics choose.
    std::pair<std::size_t, double> chooseOption(const std::vector<WalkOption>& options, std::size_t eligible);
    std::pair<std::size_t, double> chooseUniformDelay(const std::vector<WalkOption>& options);
    // Under priorities: the chosen option when no option enabled at `delay` outranks it,
    // else one of those that no enabled option outranks, drawn uniformly.
    std::size_t preferredAt(const std::vector<WalkOption>& options, std::size_t chosen, double delay);
    // Lets `delay` pass in `current` (a copy of which is `before`) and fires the option;
    // false when an invariant fails in the state it leads to, which is a model sanity
    // violation (recorded; `current` is left in that state).
    bool fire(ConcreteState& before, const WalkOption& option, double delay);
    // While a walk's transitions are recorded, `fire` keeps in `firingState` the state the
    // delay reached, which the recorder is given with the transition.
    bool keepsFiringState = false;
    std::unique_ptr<ConcreteState> firingState;
    void keepToken(const std::vector<WalkOption>& options, std::int32_t depth);
    bool isNovel(const ConcreteState& state) const;
    std::int32_t stateDistance(const ConcreteState& a, const ConcreteState& b) const;
    void runHook(const std::shared_ptr<Expression>& hook);

    System& system;
    TraceGenerator simulator;
    std::vector<double> rates;
    RandomGenerator random;
    std::int32_t heuristic;
    bool sanityViolated = false;
    std::string sanityMessage;
    bool goalFound = false;
    std::size_t profile = 0;
    std::int32_t lowerEndPercent = 40;
    std::int32_t upperEndPercent = 60;
    double timeBound = 0.0;
    std::int32_t stepsSinceToken = 0;
    std::int32_t noveltyThreshold = 0;
    std::vector<WalkToken> tokens;
    std::vector<WalkToken> retiredTokens;
    std::unique_ptr<ConcreteState> current;
};

#endif
