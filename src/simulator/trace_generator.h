#ifndef VASKEL_SIMULATOR_TRACE_GENERATOR_H
#define VASKEL_SIMULATOR_TRACE_GENERATOR_H

// The stochastic simulator of a compiled network. `TraceGenerator` turns a `ConcreteState`
// into a random run: every process draws the delay after which it would move (uniformly
// over its edges' delay windows when its invariant bounds the delay, exponentially with the
// location's exit rate otherwise), the earliest process wins the race, one of its enabled
// edges is chosen (branches by their weights), the receivers of a send join, and the
// transition fires. An attached strategy competes in the race with its own choice.
//
// Three kinds of user: run owners (statistical checkers) that reset the generator before
// each run and call the step operations in a loop; the client's concrete simulator (a
// random step, a chosen step, a run to a horizon, the replay of a trace); and the client's
// list of enabled transitions (`invariantBound`, `enabledEdgeWindows`).
//
// Model problems met during a run (time-lock, broken invariant, zero branch weights, input
// non-determinism, a general hybrid guard that could wait, Zeno runs) are not thrown: the
// generator sets `failed` and `message` and returns normally; owners test `failed`. Client
// operations throw std::logic_error. Evaluation and integration errors propagate.
//
// Ownership: the generator owns its tables, its random source and `runState`; it shares the
// strategy; the System (which must outlive it), the states passed in and the edges are the
// caller's. One thread; one owner at a time.

#include "base/random.h"
#include "base/run_instants.h"
#include "base/time_stepping.h"
#include "model/states/concrete_state.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "pipeline/strategy_interface.h"
#include "simulator/edge_table.h"
#include "simulator/invariant_table.h"
#include "simulator/window_list.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ConstraintChangeContext;
class Edge;
class EvaluationContext;
class Location;

// The statistical options the generator reads ("discretization", "truncation-error",
// "truncation-time-error"); the defaults are the options' defaults.
struct SimulationParameters
{
    double discretization = 0.01;
    double truncationError = 0.01;
    double truncationTimeError = 0.01;
};

// The race entry of one process.
struct ProcessDelay
{
    bool sampleValid = false;  // the drawn delay still holds and need not be drawn again
    bool inCommitted = false;  // the process sits in a committed location
    bool hasEdge = false;      // the drawn delay ends with a move of this process
    bool pointwise = false;    // a guard of the process is tested point by point: its delay
                               // is drawn again after every step of time
    double delay = 0.0;        // the remaining drawn delay
    // Where the drawn delay ends in the run's time (base::RunInstants): the instant at which
    // the clock meets the bound of the invariant where the delay was drawn to end there, the
    // drawn delay after the instant of the draw otherwise. `delay` is what remains of it (in
    // the run's state; a client's copy counts `delay` down alone).
    base::DoubleDouble end;
};

// One enabled edge of a static process with the delays at which it is enabled.
struct EdgeWindows
{
    const Edge* edge = nullptr;
    WindowList windows;
    bool committed = false;  // the edge's process sits in a committed location
};

// The edges that head a transition a state offers the client (the first edge of a
// `ConcreteOption`), each with the delays from that state at which one of them can be taken,
// and the time that has passed since that state. A race restricted to them (the client's
// stochastic step) draws only steps the client can take.
struct TakeableEdges
{
    std::unordered_map<const Edge*, WindowList> windows;
    double elapsed = 0.0;

    // The edge's windows as delays from now, cut at 0; empty when it heads no transition.
    WindowList ahead(const Edge* edge) const;
    // The edge heads a transition that can be taken now (within the rounding of the delays).
    bool now(const Edge* edge) const;
};

// The integration steps of one operation of the client's simulator (a delay, a run to a
// horizon, the delay windows of a hybrid guard): at most `limit`, so that every request ends.
// Made before the operation with the time it spans and the longest step the integration
// takes, it refuses at once a span that needs more steps; `count` refuses the operation at
// its step past the limit. The refusal is a std::logic_error "Invalid <what>: more than
// 100000 integration steps".
class IntegrationBudget
{
public:
    static constexpr std::uint64_t limit = 100000;

    IntegrationBudget(const char* what, double span, double longestStep);
    void count();

private:
    [[noreturn]] void refuse() const;

    const char* what;
    std::uint64_t steps = 0;
};

class TraceGenerator
{
public:
    // Consecutive delaying steps within less than one discretisation step of time after which
    // a run is reported as Zeno.
    static constexpr std::uint64_t zenoStepLimit = 100000;
    // Closes the texts of integration errors.
    static constexpr const char* integrationHint =
        "\nTry decreasing the discretization step in Options->Statistical Parameters";

    TraceGenerator(System& system, const SimulationParameters& parameters);
    virtual ~TraceGenerator();
    TraceGenerator(const TraceGenerator&) = delete;
    TraceGenerator& operator=(const TraceGenerator&) = delete;

    // --- The statistical run ----------------------------------------------------------------
    // Clears the per-run tables and flags and installs a copy of the state as `runState`
    // (the previous run's record is reused when it can take the copy); the strategy, its
    // choice and the integration step persist.
    void resetForRun(const ConcreteState& initial);
    // The strategy's choice (its branch drawn by weight); none without a strategy. A choice
    // to wait (no edge) lasts its delay, after which the strategy is to be asked again; a wait
    // without a positive delay lasts until something else moves (delay +infinity).
    StrategyChoice queryStrategy(const ConcreteState& state)
    {
        if (strategy == nullptr)
            return StrategyChoice{};
        StrategyChoice choice = askStrategy(state);
        placeStrategyEnd(state, choice);
        return choice;
    }
    // The strategy's wait has run out: time passed exactly up to its end, and the strategy is
    // to be asked again before the race goes on.
    bool waitExpired() const noexcept { return waitBound() == 0.0; }
    // The time left of the strategy's wait; +infinity when it does not wait (or without one).
    double waitBound() const noexcept
    {
        if (strategy == nullptr || strategyChoice.edge != nullptr)
            return std::numeric_limits<double>::infinity();
        return strategyChoice.delay;
    }
    // The race: (time only, delay). A negative delay or `failed` ends the run; time only
    // means that no move is due after the delay.
    std::pair<bool, double> chooseDelay(ConcreteState& state)
    {
        // After a lone mover that spawned nothing the tables are sized for the network as it is.
        if (std::exchange(shapeKept, false))
            return raceAfterLoneMover(state, keptMover);
        return raceInFull(state, false);
    }
    // The race after a lone mover that spawned nothing (what the mover's test after a settled
    // race notes, and chooseDelay then runs): the table is sized for the network, which has
    // only its static processes, each in a location, and every entry but the mover's is valid.
    // It makes what the full race makes (the same draws from the random source, winner,
    // deadline, entries and notes) with one scan of the delays; the urgency and the list of
    // candidates are made only for ties or no candidate. A network with committed locations,
    // rate lists or integration, a strategy, or a mover whose location is not drawn quickly
    // takes the full race.
    std::pair<bool, double> raceAfterLoneMover(ConcreteState& state, std::uint64_t mover);
    // chooseDelay without the quick race after a lone mover: every entry looked at, the
    // invalid ones drawn again. The reference the quick race agrees with.
    std::pair<bool, double> fullRace(ConcreteState& state) { return raceInFull(state, std::exchange(shapeKept, false)); }
    // The process to move, -1 when none (time passes until `deadline`).
    std::int64_t pickWinner(ConcreteState& state, bool urgentNow);
    // The same, told whether some process sits in a committed location.
    std::int64_t pickWinner(ConcreteState& state, bool urgentNow, bool committed);
    // Lets d pass. In the run's state the time passes to where a delay of d ends
    // (`RunInstants::endOf`: exactly to the instant the race or an observer proposed for that
    // delay, so that a delay drawn to end on a bound ends on it, and one let pass in parts ends
    // where the whole delay would), every clock takes its value there from its anchor, and
    // the drawn delays are what remains to their ends. In another state (a client's copy)
    // every clock moves by d at its current rate (`moveStraight`) and the drawn delays count
    // d down. A hybrid step cut shorter than the step `chooseDelay` chose is steered to its
    // own length first (`steerForStep`).
    void advanceTime(ConcreteState& state, double d);
    // The edge was taken from a plain listing by the latest chooseEdge: its transition is the
    // edge alone (collectTransition gives it, the edge followed by the terminating null).
    bool movesAlone(const Edge* edge) const noexcept { return edge != nullptr && edge == plainChoice; }
    // The winner's edge, or null after a time-lock report. Inline for a winner whose edges
    // are all plain (each a group of its own, enabled now: one is drawn among them).
    const Edge* chooseEdge(ConcreteState& state)
    {
        if (!strategyWon && winner >= 0 && !strategy && takeable == nullptr) {
            const EdgeTable::Listing listing = edgeTable.listing(*state.getLocation(static_cast<std::size_t>(winner)));
            if (listing.plain && !listing.edges.empty()) {
                const auto last = static_cast<std::uint32_t>(listing.edges.size() - 1);
                plainChoice = listing.edges[random.intRange(0, last)].edge;
                return plainChoice;
            }
        }
        return chooseEdgeInGroups(state);
    }
    // The chosen edge followed by its receivers and a terminating null; empty (only the
    // null) after an input-determinism report. The array is the generator's and is valid
    // until the next call.
    const std::vector<const Edge*>& collectTransition(ConcreteState& state, const Edge* edge);
    // The same into the caller's array (replacing its contents). Inline for an edge chosen
    // from a plain listing, which moves alone.
    void collectTransition(ConcreteState& state, const Edge* edge, std::vector<const Edge*>& transition)
    {
        if (strategyChoice.transition != nullptr && edge == strategyChoice.edge) {
            // The strategy's own transition, its handshake partners as it chose them.
            transition.clear();
            for (const Edge* const* e = strategyChoice.transition; *e != nullptr; ++e)
                transition.push_back(*e);
            transition.push_back(nullptr);
            return;
        }
        if (movesAlone(edge)) {
            transition.clear();
            transition.push_back(edge);
            transition.push_back(nullptr);
            return;
        }
        collectReceivers(state, edge, transition);
    }
    void fireTransition(ConcreteState& state, EvaluationContext& updateContext, const Edge* const* transition);
    // The same with the updates applied by `applyUpdates()` in place of the System's
    // `executeUpdates`: for owners that apply them more directly, with the same effect.
    // (Forced inline into the owner's run loop: as a call, its entry and exit and the
    // updates' captures cost as much as testing the mover's invariant.)
    template <typename ApplyUpdates>
    [[gnu::always_inline]] void fireTransitionWith(ConcreteState& state, const Edge* const* transition,
                                                   ApplyUpdates&& applyUpdates)
    {
        const TargetsEntered entered = enterTargets(state, transition);
        applyUpdates();
        if (entered.alone)
            checkMover(state, transition, entered.mover);
        else
            checkTargets(state, transition, entered.writesShared);
    }
    // Applies the Zeno rule to a delay the owner let pass; true when the run must stop
    // (the report was made).
    bool noteDelay(const ConcreteState& state, double d);
    // The count of the Zeno rule for a delay the owner let pass: `zenoSteps` counts the
    // consecutive delays within which no more than `discretization` time passed. A delay that
    // ends with the strategy's move no later than right after a strict bound counts as no
    // time: a strategy that acts as soon as x > c, again and again, makes moves that come
    // ever sooner, however long the step that stands for "right after" is.
    void countDelay(double d, double discretization)
    {
        const bool rightAfterBound = strategyWon && d <= 2 * base::strictBoundStep;
        zenoTime += rightAfterBound ? 0.0 : d;
        if (zenoTime > discretization) {
            zenoTime = 0.0;
            zenoSteps = 0;
        } else {
            ++zenoSteps;
        }
    }

    // --- Client operations (throw std::logic_error) -------------------------------------------
    // checkTransition, then enterTransition.
    void applyTransition(ConcreteState& state, const Edge* const* transition);
    // Every edge leaves its process's current location and its guard holds.
    void checkTransition(ConcreteState& state, const Edge* const* transition);
    // Moves the processes to the targets, runs the updates and tests the invariants ("Invariant
    // not satisfied"), the guards untested.
    void enterTransition(ConcreteState& state, const Edge* const* transition);
    // Lets d pass: along straight lines where the rates stay constant, else by integration.
    void delayBy(ConcreteState& state, double d);
    void delayAndApply(ConcreteState& state, const Edge* const* transition, double d);

    // --- Rates --------------------------------------------------------------------------------
    // `evaluateRatesInto` on `rates`, sized to the System's clocks first.
    bool updateRates(ConcreteState& state);
    // No rate of a current location that is not an integer constant reads a clock, so every
    // rate keeps its value while time passes (locations and variables stand still meanwhile):
    // the clocks move along straight lines, which the client's operations (`delayBy`,
    // `enabledEdgeWindows`) follow exactly instead of integrating, whatever the rates are.
    bool ratesStayConstant(ConcreteState& state);
    // Every entry 1.0, then the rates of the current locations; true when some clock follows a
    // differential equation. A rate for a clock outside the table is refused (logic error).
    bool evaluateRatesInto(ConcreteState& state, std::vector<double>& into);
    // Lets d pass with every clock at the rate of its current location.
    void advanceLinear(ConcreteState& state, double d);
    // Lets d pass with every clock on a straight line of its slope (1 beyond the table); a
    // value that lands within 1e-10 of an integer becomes that integer.
    static void moveStraight(ConcreteState& state, const std::vector<double>& slopes, double d);

    // --- Delay sampling -----------------------------------------------------------------------
    // Draws the delay of process i into its race entry; returns `urgentNow`, true when the
    // process must move at once, false after a report.
    bool computeDelay(ConcreteState& state, std::uint64_t i, bool urgentNow);
    // The same past the quick path (`drawQuickly`), which the caller tried already: the
    // draw (`drawInGeneral`), then where the delay ends (`placeDrawnEnd`).
    bool computeDelayInGeneral(ConcreteState& state, std::uint64_t i, bool urgentNow);
    bool drawInGeneral(ConcreteState& state, std::uint64_t i, bool urgentNow);
    // What `computeDelay` draws over the windows it found (in `windowBuffer`) under the
    // invariant's bound: the bound, the invariant's own upper end, the cap an urgent
    // synchronisation sets, and whether the invariant leaves the delay unbounded.
    struct DelayLimits
    {
        double bound;
        double invariantUpper;
        double cap;
        bool unbounded;
    };
    bool drawDelay(ConcreteState& state, std::uint64_t i, DelayEvalContext& context, DelayLimits limits,
                   bool urgentNow);
    // Restricted to `takeable`: the delays from now at which the entry's edge (for a branch
    // group, any edge of the group) can be taken.
    WindowList takeableWindows(const EdgeTable::Listing& listing, const EdgeTable::Entry& planned) const;
    // Restricted to `takeable`: adds to the windows of the draw (`windowBuffer`) the delays at
    // which the guard just evaluated in `context` holds and the edge can be taken, as the
    // unrestricted draw does with the guard's window alone. True when the process must move
    // at once (an urgent synchronisation that can be taken now).
    bool timeTakeableEdge(const Edge& edge, bool holds, DelayEvalContext& context, const WindowList& restriction,
                          ProcessDelay& entry, double bound, double& cap);
    // Draws over the windows (consumed): a draw that lands in a gap restarts at the next
    // window; at most `bound`, at most `cap`. One window, the common case, is taken apart
    // from a list (`sampleOverWindowList`): the same draws, the same result, the same window
    // left.
    template <typename Draw>
    static double sampleOverWindows(WindowList& windows, Draw&& draw, double bound, double cap);
    template <typename Draw>
    static double sampleOverWindowList(WindowList& windows, Draw&& draw, double bound, double cap);
    // The largest delay the invariants of the static processes allow (0 in a committed or
    // urgent location); "Invariant already invalid" when one fails now.
    double invariantBound(ConcreteState& state);
    // The largest delay the invariants of the first `count` processes allow, 0 at the first
    // committed or urgent location; `broken` is the first process whose invariant fails now
    // (-1 when none does before the scan ends).
    struct InvariantLimit
    {
        double delay;
        std::int64_t broken;
    };
    InvariantLimit invariantLimit(ConcreteState& state, std::uint64_t count);
    std::vector<EdgeWindows> enabledEdgeWindows(ConcreteState& state, double maximalDelay);
    // The delays within [0, horizon] after which the edge's clock guard holds while every
    // clock moves straight at its slope from the state, when they start after 0 (the guard
    // does not hold now): one window, or none. A conjunction stops at its first operand that
    // is false, so the constraints met where the guard does not hold yet may leave some out:
    // the guard is tested again where those met allow it to hold (the clocks moved there as
    // `moveStraight` moves them), and so on until it holds.
    WindowList lateGuardWindow(const ConcreteState& state, const Edge& edge, const std::vector<double>& slopes,
                               double horizon);
    // The delays within the horizon at which the edge's guard holds while the clocks follow
    // the integration's steps (within an `IntegrationBudget` named "interval"), each step a
    // straight move along its slopes from a first step of one discretisation step, cut where
    // a bound of an invariant or a guard is met: on each step the window its clock
    // constraints give over those slopes; a guard that reads clocks as values is tested at
    // every step's ends, at least once per discretisation step, the end of the horizon
    // included. Every window's delays are sums of steps.
    WindowList hybridGuardWindows(const ConcreteState& state, const Edge& edge, double horizon);

    // --- Hybrid integration ---------------------------------------------------------------
    double rateOf(std::uint64_t clock) const { return clock < rates.size() ? rates[clock] : 1.0; }
    // Chooses a step whose error (the larger of the embedded error estimate and the distance
    // between the straight move and the solution within the step) meets the truncation
    // errors, searching from the proposal (never longer than 100 discretisation steps, nor
    // than `limit`); leaves in `rates` the slopes that carry every clock to the fifth-order
    // solution of that step. Returns (step, next proposal). The state is left as it was.
    std::pair<double, double> estimateStep(ConcreteState& state, double previous, double proposal,
                                           double limit = std::numeric_limits<double>::infinity());
    // Leaves in `rates` the slopes that carry every clock to the fifth-order solution of a
    // step of length h from the state (no error control: h is shorter than a chosen step).
    // The state is left as it was.
    void steerForStep(ConcreteState& state, double h);
    // Shortens the chosen step to the first instant inside it at which a clock constraint
    // of an invariant or of an edge's guard changes its truth value (a bound is met), found
    // on the solution to within the integration's rounding: `rates` then carry every clock to
    // that instant, and a delay of the whole step puts the clock that meets a bound (x <= c
    // or x >= c) on it. Without such an instant the step and `rates` stay as `estimateStep`
    // left them.
    void cutStepAtCrossing(ConcreteState& state);
    // The instant a bound is met: `at` the delay (-1: none), and for a bound on one clock
    // that is not strict, the clock (0: none) and the value it meets.
    struct Crossing
    {
        double at = -1.0;
        std::uint32_t clock = 0;
        double value = 0.0;
    };
    // The first positive delay at which a clock constraint of a current invariant or of an
    // enabled edge's guard changes its truth value when every clock moves along `rates`
    // (guards that read clocks as plain values are not looked at: they are tested point by
    // point).
    Crossing earliestCrossing(ConcreteState& state);
    // What the run's owner watches of clocks (its goal, the left operand of its until, the
    // atoms of its MITL formula), evaluated where a hybrid step looks for the first bound met
    // inside it, with the invariants and guards: the step then ends where one of them
    // changes (just past it, by `watchedChangeMargin`), on the solution, and the owner sees
    // the change when it comes, not where the straight slopes of a longer step would put it.
    // Empty: nothing watched.
    std::function<void(ConstraintChangeContext&)> watchedConstraints;
    // The step by which a hybrid step passes the instant a watched constraint changes: the
    // margin by which the statistical observers pass the instant their goal is met.
    static constexpr double watchedChangeMargin = 2e-6;
    // One integration step of at most `remaining`; returns the chosen step. `cutAtCrossings`:
    // the step ends where a bound is met inside it (`cutStepAtCrossing`), the clock on it.
    double integrateStep(ConcreteState& state, double remaining, bool cutAtCrossings = false);
    // Integrates over the delay d in steps (within an `IntegrationBudget` named "delay"),
    // which start from one discretisation step, as the windows of `hybridGuardWindows` do,
    // and add up to d (the global time is not what measures them: its sum with the delay
    // rounds).
    void integrate(ConcreteState& state, double d);
    // The longest step an estimate ever chooses.
    double longestIntegrationStep() const noexcept;

    // --- Model-sanity reports (set `failed`, replace `message`) -------------------------------
    void reportZeno(const ConcreteState& state);
    void reportTimeLock(const ConcreteState& state, std::int64_t process);
    void reportInvariantViolation(const ConcreteState& state, const Edge* const* transition, std::int64_t process);
    void reportBadBranchWeights(const ConcreteState& state, std::int64_t process);
    void reportInputNondeterminism(const ConcreteState& state, std::int64_t process);
    void reportHybridGuardWithoutUrgency(const ConcreteState& state, std::int64_t process);
    void reportEndlessRun(const ConcreteState& state);
    // The same for a run whose goal reads clocks and did not hold after `integrationSteps`
    // integration steps in such a state.
    void reportEndlessRun(const ConcreteState& state, std::uint64_t integrationSteps);
    // A run bounded by clock `clock` reaching `bound`, whose largest value `peak` has not risen
    // over `transitions` transitions and `time` time units: it would never end.
    void reportBoundNeverReached(const ConcreteState& state, std::uint32_t clock, double bound, double peak,
                                 std::uint64_t transitions, double time);

    // No transition can ever fire from the state, however long time passes: no strategy is
    // attached and every edge leaving a current location only receives (so nothing sends).
    bool noTransitionCanFire(const ConcreteState& state);

    System& getSystem() const noexcept { return *system; }

    RandomGenerator random;
    std::shared_ptr<StrategyInterface> strategy;
    // When set, the race times and chooses only these edges, in their windows (the owner
    // keeps `elapsed` up to date); null in statistical runs.
    const TakeableEdges* takeable = nullptr;
    std::unique_ptr<ConcreteState> runState;
    std::vector<ProcessDelay> processDelays;
    std::vector<double> rates;
    std::int64_t winner = -1;
    double step;
    double nextStep;
    double deadline = 0.0;
    bool strategyWon = false;
    StrategyChoice strategyChoice;
    bool hasRateLists = false;
    bool failed = false;
    std::string message;
    double zenoTime = 0.0;
    std::uint64_t zenoSteps = 0;
    bool stopRequested = false;
    bool hybrid = false;
    // The run's time and the anchors of its clocks (restarted with each run and attached to
    // `runState`): every clock of the run takes its value from there, and the run's observers
    // read it (and propose where a delay they cut ends).
    base::RunInstants instants;
    // Integration steps end where the solution meets a bound to within more than rounding:
    // there a clock that follows a differential equation lands on a whole number within
    // `integrationSnap`, and a guard opens a step `integrationGap` or less ahead is reached.
    static constexpr double integrationSnap = 2e-9;
    static constexpr double integrationGap = 1e-12;

private:
    // Some location of a static process is committed. Spawned processes are compiled as
    // they are spawned, so the race looks for committed locations whenever there are any.
    bool mayCommit = true;
    // Every location of the static processes has local timing.
    bool timingLocal = false;
    // The latest race left every process of a network of static processes, none committed,
    // in a location with local timing and its drawn delay valid (no guard tested point by
    // point); cleared when a transition fires and at a reset. Then the invariant pass after a
    // transition tests only the processes that moved: it skips every other one.
    bool settled = false;
    // The last transition was a lone mover's after a settled race and spawned nothing
    // (checkMover saw the System's process count unchanged): the network has the processes
    // and clocks the race sized its tables for, so the next race reads no counts. Cleared by
    // that race, by any other transition and at a reset.
    bool shapeKept = false;
    // The process that moved in the transition that kept the shape.
    std::uint64_t keptMover = 0;
    // The bound the step of the latest race was cut at, if any (`cutStepAtCrossing`).
    Crossing landing;
    // Where the step of the latest hybrid race ends when it was cut where a clock that no
    // equation moves meets a bound (`placeCrossing`): that instant, found by the clock's
    // anchor, which `proposeStep` proposes with the step.
    std::optional<base::DoubleDouble> crossingEnd;
    static constexpr double crossingAgreement = 1e-9;
    void placeCrossing();
    std::pair<bool, double> proposeStep();
    // The run's time and anchors for the delay windows of `state` when it is the run's (its
    // constraints are then decided exactly); null for another state.
    const base::RunInstants* exactFor(const ConcreteState& state) const noexcept
    {
        return &state == runState.get() ? &instants : nullptr;
    }
    // Where the strategy's latest choice is due in the run's time (its wait's end, or its
    // move's instant): see `placeStrategyEnd`.
    base::DoubleDouble strategyEnd;
    // A strategy times its choice from the clocks' doubles, to reach the bound of a zone: in
    // the run's state, where the choice comes due one instant with the ends of processes'
    // drawn delays (instants bounds name), it comes due exactly at the earliest of them (its
    // delay what remains to that end); otherwise after its delay.
    void placeStrategyEnd(const ConcreteState& state, StrategyChoice& choice);
    // The processes whose locations were looked at for rate lists (static and compiled).
    std::uint64_t processesLooked = 0;
    // The latest race was made on the run's state: the ends of its entries are instants of the
    // run (a client's copy counts its delays down alone).
    bool exactEnds = false;
    // Where the race draws in general: the latest delay window of an invariant and the
    // constraint that ended it (`placeDrawnEnd` reads them).
    double drawnBound = 0.0;
    DelayEvalContext::WindowEnd drawnBoundSource;
    // After the run's rates were evaluated: every clock of the run grows at its rate from
    // where it stands (`RunInstants::setRate`), and in a hybrid race the clocks that follow a
    // differential equation are marked free.
    void anchorAtRates(ConcreteState& state);
    // The clocks marked free (those anchored afresh at every integration step).
    std::vector<std::uint32_t> freeClocks;
    // After a delay in the run's state: what remains of every drawn delay to its end (0 for
    // an end that is now, RunInstants::sameEnd), and of the strategy's wait.
    [[gnu::always_inline]] void countDownToEnds(double d);
    // After the draw of process i in general: where its delay ends. On the bound of its
    // invariant (the delay is that window's end, set by a constraint that is not strict):
    // the instant the constraint's clocks meet the bound, when it agrees with the delay to
    // within the rounding of the window; otherwise the delay after now.
    void placeDrawnEnd(const ConcreteState& state, std::uint64_t i);
    // The end of a delay drawn to a clock bound x_i - x_j <= c, and what remains of it: the
    // instant the anchors give, the delay what remains to it (the double of the exact rest,
    // where the window's end was computed from the clocks' doubles); or the delay after now
    // where no instant is given (a free clock, a still difference) or where it lies farther
    // from the delay than rounding.
    void endOnBound(const ConcreteState& state, ProcessDelay& entry, std::uint32_t i, std::uint32_t j, double c,
                    double delay) const;
    // Proposes the race's delay with the end of the entry it came from: the winner's, or for
    // a delay in which nothing moves, the first entry whose delay it is (none: just the delay).
    void proposeRaceEnd(double d, std::int64_t from);
    // Among candidates tied for the earliest delay by their doubles, keeps those whose ends
    // are one instant with the earliest end (in the run's state only).
    void keepEarliestCandidates();
    // Where no process can move now and some drawn delay has run out: the delay the
    // invariants still allow when it ends one instant with now (0 otherwise, or outside the
    // run's state).
    double delayLeftWithinInstant(ConcreteState& state);
    // Puts the clock of `landing` on its bound when rounding left it next to it.
    void landOnCrossing(ConcreteState& state);
    // The processes that move at the earliest delay of the latest race (its scratch: read
    // only by the race that filled it).
    std::vector<std::int64_t> candidates;
    // chooseDelay past a kept shape's quick race: every entry drawn again when invalid, the
    // winner picked. `sameShape`: the tables are sized for the network as it is.
    std::pair<bool, double> raceInFull(ConcreteState& state, bool sameShape);
    // What raceAfterLoneMover requires of the other entries (for its assertion).
    bool everyEntryButOneValid(const ConcreteState& state, std::uint64_t mover) const;
    StrategyChoice askStrategy(const ConcreteState& state);
    // pickWinner's scan of one entry not in a committed location: the earliest delay so far
    // in `best`, the processes that move at it in `candidates`.
    void scanEntry(const ProcessDelay& entry, std::int64_t i, double& best)
    {
        if (entry.delay < best) {
            best = entry.delay;
            candidates.clear();
            if (entry.hasEdge)
                candidates.push_back(i);
        } else if (entry.delay == best && entry.hasEdge) {
            candidates.push_back(i);
        }
    }
    // pickWinner after its scan: the strategy's choice competes, then one of the candidates
    // is drawn; with none, the deadline is the earliest delay (or the end of the strategy's
    // wait, when that comes first). A choice that holds the opponent has no competitor: it
    // wins, or its wait ends the race. Inline for the common case, no strategy's choice and
    // some candidate due within the strategy's wait.
    std::int64_t settleWinner(ConcreteState& state, bool urgentNow, bool committed, double best)
    {
        if (strategyChoice.edge == nullptr && !strategyChoice.holdsOpponent && !candidates.empty() &&
            best <= waitBound()) {
            if (candidates.size() > 1)
                keepEarliestCandidates();
            return candidates[random.intRange(0, static_cast<std::uint32_t>(candidates.size() - 1))];
        }
        return settleWinnerInGeneral(state, urgentNow, committed, best);
    }
    // chooseEdge past its plain case: the enabled edges of the winner grouped by branch
    // group, one group drawn, then one branch of it by weight.
    const Edge* chooseEdgeInGroups(ConcreteState& state);
    // The enabled edges of the process that chooseEdge may take (not controllable ones under a
    // strategy, no receiving ones), grouped flat: `groupEdges` holds the edges of all groups
    // in edge order, `groupStarts` the index of each group's first edge (a branch group is
    // one group, present when its first edge's clock guard holds). True when there is a
    // group; none for process -1.
    bool collectEdgeGroups(ConcreteState& state, std::int64_t process);
    // A process drawn among those with an enabled move (`collectEdgeGroups`), its delay made
    // 0; -1 when none has one.
    std::int64_t forcedMover(ConcreteState& state);
    // Under a strategy, where the winner of the race cannot move and time cannot pass (a
    // process at its invariant's bound, an urgent location), the opponent's move that the game
    // counts as forced: the winner becomes its mover and its groups are collected. False (and
    // nothing changed) without a strategy, in a committed state, or where none is enabled.
    bool takeForcedMoveInstead(ConcreteState& state);
    // Where the winner's drawn delay ran out and none of its edges is enabled, but one would
    // be after a step of rounding (the delay was drawn to end on a guard's bound, and the
    // clocks, moved by the parts of many delays or integration steps since, stand a hair
    // short of it): lets that step pass and answers true. The step is one instant with now
    // (`instants`); in a hybrid run up to `integrationGap` as well. Rounding never makes a
    // time-lock.
    bool passRoundingGap(ConcreteState& state, std::int64_t process);
    // Whether no delay is possible in the state: a committed or urgent location, or an
    // invariant at its bound. False where an invariant is already broken.
    bool timeCannotPass(ConcreteState& state);
    // collectTransition past its plain case: the chosen edge, then the receivers of its send.
    void collectReceivers(ConcreteState& state, const Edge* edge, std::vector<const Edge*>& transition);
    std::int64_t settleWinnerInGeneral(ConcreteState& state, bool urgentNow, bool committed, double best);
    // What enterTargets found: whether an edge writes shared variables; whether the
    // transition is one edge that writes none, entered after a settled race, so that only
    // the process that moved (`mover`) needs its invariant tested.
    struct TargetsEntered
    {
        bool writesShared = false;
        bool alone = false;
        std::uint64_t mover = 0;
    };
    // The moves of a transition before its updates: every process of the transition in its
    // target, its race entry invalid. Inline for one edge that writes nothing shared after a
    // settled race (the race sized the table for this network, whose processes stay as they are).
    TargetsEntered enterTargets(ConcreteState& state, const Edge* const* transition)
    {
        shapeKept = false;
        const bool afterSettledRace = std::exchange(settled, false);
        if (!afterSettledRace || transition[0] == nullptr || transition[1] != nullptr || transition[0]->writesShared)
            return enterEveryTarget(state, transition);
        const Edge& edge = *transition[0];
        const std::uint64_t i = edge.process->index;
        assert(processDelays.size() == system->processCount() && i < processDelays.size());
        ProcessDelay& entry = processDelays[i];
        entry.sampleValid = false;
        state.setLocation(i, edge.target);
        entry.inCommitted = edge.target->committed;
        return {false, true, i};
    }
    TargetsEntered enterEveryTarget(ConcreteState& state, const Edge* const* transition);
    // advanceTime after a hybrid delay: every invariant holds at the point reached (a report
    // otherwise).
    [[gnu::noinline]] void checkInvariantsAfterDelay(ConcreteState& state);
    // checkTargets after a transition that enterTargets found `alone`: the other processes
    // sit where the settled race left them, each of them skipped by the full pass. (Inline,
    // without a context for an invariant of at most one comparison: statistical runs make
    // such a transition at nearly every step.)
    [[gnu::always_inline]] void checkMover(ConcreteState& state, const Edge* const* transition, std::uint64_t mover)
    {
        // A spawn in the mover's update added processes, whose invariants are tested too: the
        // whole pass, as for any transition that writes nothing shared.
        if (processDelays.size() != system->processCount()) {
            checkTargets(state, transition, false);
            return;
        }
        shapeKept = true;
        keptMover = mover;
        // What checkTargets does for this process; for every other one it would find a location
        // with local timing and a valid entry, or no location and no shared write, and skip it.
        const Location* location = state.getLocation(mover);
        // (Its own entry was made invalid on entering the target, so its invariant is tested.)
        if (location == nullptr)
            return;
        if (!invariants.holdsAtPoint(*location, state))
            reportInvariantViolation(state, transition, static_cast<std::int64_t>(mover));
    }
    // After the updates: the invariants of the processes whose delay is drawn again hold
    // (a report otherwise), and a write of shared variables invalidates the entries of the
    // processes whose timing is not local.
    void checkTargets(ConcreteState& state, const Edge* const* transition, bool writesShared);
    // The state description that opens every report but the Zeno one.
    std::string describeState(const ConcreteState& state, std::int64_t process) const;
    void report(std::string text);
    bool channelIsUrgent(std::int32_t code) const;
    std::int32_t syncCode(const Edge& edge, ConcreteState& state) const;

    System* system;
    SimulationParameters parameters;
    // The slopes of one estimate, copied into `rates` when it is accepted.
    std::vector<double>& estimateSlopes(ConcreteState& state, double h, double& error);
    [[noreturn]] void integrationError(const char* prefix, std::uint64_t clock) const;

    // The derivatives at the six points of an estimate, the valuation it starts from, the
    // slopes of the attempt before (taken when the search turns back to it) and a scratch
    // rate table of the client's linear delays.
    std::array<std::vector<double>, 6> stages;
    std::vector<double> start;
    std::vector<double> slopes;
    std::vector<double> fallbackSlopes;
    std::vector<double> scratchRates;
    std::vector<const Edge*> transitionBuffer;
    std::vector<const Edge*> groupEdges;
    std::vector<std::size_t> groupStarts;
    WindowList windowBuffer;
    // The latest edge `chooseEdge` took from a plain listing (`EdgeTable::Listing`).
    const Edge* plainChoice = nullptr;
    // A location whose delay is one uniform draw below one clock bound: neither committed
    // nor urgent, its edges plain and at least one, its invariant the single constraint
    // `clock < bound` or `clock <= bound`. computeDelay then makes the invariant's window and
    // the draw without the evaluation context (the same comparisons, the same draw).
    struct QuickDelay
    {
        enum class Kind : std::uint8_t { unknown, general, uniformBelowBound };
        Kind kind = Kind::unknown;
        bool strict = false;
        std::uint32_t clock = 0;
        double bound = 0.0;
    };
    // The location's entry (found at its first use); null unless uniformBelowBound.
    const QuickDelay* quickDelayOf(const Location& location)
    {
        const auto id = static_cast<std::size_t>(location.id);
        if (location.id >= 0 && id < quickDelays.size() && quickDelays[id].kind != QuickDelay::Kind::unknown)
            return quickDelays[id].kind == QuickDelay::Kind::uniformBelowBound ? &quickDelays[id] : nullptr;
        return findQuickDelay(location);
    }
    const QuickDelay* findQuickDelay(const Location& location);
    // The quick path of computeDelay: true when it drew the delay of the process in the
    // location (false: nothing changed, the general path follows).
    [[gnu::always_inline]] bool drawQuickly(const ConcreteState& state, const Location& location, ProcessDelay& entry)
    {
        const QuickDelay* quick = quickDelayOf(location);
        return quick != nullptr && drawBelowBound(state, *quick, entry);
    }
    [[gnu::always_inline]] bool drawBelowBound(const ConcreteState& state, const QuickDelay& quick,
                                               ProcessDelay& entry)
    {
        // The general path's steps when the clock runs at rate 1 and stands below the bound:
        // the invariant holds, its window ends at bound - value (less the strict margin),
        // which is the delay's bound when positive; the plain edges give the window
        // [0, infinity), over which one uniform draw up to the bound is the delay, and which
        // ends where `placeDrawnEnd` puts it. Anything else (a strategy, a restriction to
        // takeable edges, another rate, the bound reached) is left to the general path.
        assert(quick.clock < rates.size());
        if (strategy || takeable != nullptr || hybrid || (hasRateLists && rates[quick.clock] != 1.0))
            return false;
        if (&state == runState.get())
            return drawBelowExactBound(quick, entry);
        const double v = state.getClockValue(quick.clock);
        if (!(v < quick.bound))
            return false;
        return drawUpTo(quick.bound - v, quick.strict, entry);
    }
    // The same in the run's state, on the clock's exact value (as the delay context decides
    // there): the bound is the instant where the clock meets it, less now, rounded, and a
    // draw that reaches the bound ends at that instant. (Outside integration the anchors
    // have the rates of `rates`: the clock's is 1.)
    [[gnu::always_inline]] bool drawBelowExactBound(const QuickDelay& quick, ProcessDelay& entry)
    {
        assert(!instants.isFree(quick.clock) && instants.rateOf(quick.clock) == 1.0);
        const base::DoubleDouble now = instants.now();
        const base::DoubleDouble at = instants.instantWhereAtRateOne(quick.clock, quick.bound);
        const double t = base::roundedDifference(at, now);
        // (Past the bound, or on it: RunInstants::sameEnd.)
        if (!(t > base::RunInstants::sameEndShare * std::fabs(now.hi)))
            return false;
        if (!drawUpTo(t, quick.strict, entry))
            return false;
        // A draw that reached a bound the clock may meet ends at the bound's own instant.
        const bool onBound = !quick.strict && entry.delay == t;
        entry.end = onBound ? at : now + entry.delay;
        return true;
    }
    // The delay drawn uniformly below `t`, the time left to the bound (less the strict margin
    // for a strict one), capped at it; false where no time is left.
    [[gnu::always_inline]] bool drawUpTo(double t, bool strict, ProcessDelay& entry)
    {
        const double bound = strict ? t - DelayEvalContext::strictMargin : t;
        if (!(bound > 0.0))
            return false;
        deadline = std::min(deadline, bound);
        entry.hasEdge = true;
        entry.pointwise = false;
        const double s = random.uniformRange(0.0, bound);
        entry.delay = s > bound ? bound : s;
        return true;
    }
    std::vector<QuickDelay> quickDelays;  // by location id
    // Every invariant the race tests goes through the table, and so do the guards of the
    // edges the delay draw and the edge choice test.
    InvariantTable invariants;
    EdgeTable edgeTable;
};

template <typename Draw>
double TraceGenerator::sampleOverWindows(WindowList& windows, Draw&& draw, double bound, double cap)
{
    if (windows.size() != 1)
        return sampleOverWindowList(windows, draw, bound, cap);
    // The list's steps with one window: it is dropped when it starts after the bound, cut to
    // [max(lower, s), min(upper, bound)], dropped when that is empty; a draw before it
    // restarts at its start.
    RealInterval& w = windows.front();
    double x = w.lower;
    for (;;) {
        const double s = draw(x);
        if (s >= cap)
            return cap;
        if (s > bound || w.lower > bound) {
            windows.clear();
            return bound;
        }
        w.lower = std::max(w.lower, s);
        w.upper = std::min(w.upper, bound);
        if (w.upper < w.lower) {
            windows.clear();
            return bound;
        }
        if (w.lower == s)
            return s;
        x = w.lower;
    }
}

template <typename Draw>
double TraceGenerator::sampleOverWindowList(WindowList& windows, Draw&& draw, double bound, double cap)
{
    double x = windows.front().lower;
    for (;;) {
        const double s = draw(x);
        if (s >= cap)
            return cap;
        if (s > bound) {
            windows.clear();
            return bound;
        }
        if (windows.empty())
            return bound;
        // Windows that start after the bound are out of reach; of those that start before s
        // only the last can still hold it.
        while (!windows.empty() && windows.back().lower > bound)
            windows.pop_back();
        std::size_t lastBefore = 0;
        for (std::size_t k = 0; k < windows.size() && windows[k].lower < s; ++k)
            lastBefore = k;
        windows.erase(windows.begin(), windows.begin() + static_cast<std::ptrdiff_t>(lastBefore));
        auto clamp = [&](std::size_t k) {
            RealInterval& w = windows[k];
            w.lower = std::max(w.lower, s);
            w.upper = std::min(w.upper, bound);
            if (w.upper < w.lower)
                windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(k));
        };
        if (!windows.empty())
            clamp(windows.size() - 1);
        if (!windows.empty())
            clamp(0);
        if (windows.empty())
            return bound;
        if (windows.front().lower == s)
            return s;
        x = windows.front().lower;
    }
}

#endif
