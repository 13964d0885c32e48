#ifndef VASKEL_SMC_CHECKERS_MITL_MITL_MONITOR_H
#define VASKEL_SMC_CHECKERS_MITL_MITL_MONITOR_H

// MitlMonitor: decides one simulated run against an MITL formula. It keeps the formula that
// the rest of the run must still satisfy and rewrites it (`Alterator`) before every delay,
// with the delay about to pass, and after every transition, with no delay; the run is over at
// the first delay or transition after which the formula is the constant true or false, and
// `verdict` tells which. A rewriting judges a delay by the state the run stays in, so a
// delay is cut where that stops being exact (`DelayCutCalculator`), and the run goes on with
// the rest of it: where the window of an operator opens; just past the instant at which a
// clock constraint of an atom changes its value (by `RunObserver::boundMargin`, as a goal
// on clocks is met); at the end of every window it visits while atoms change as time
// passes, the state reached there deciding the window's last instant; and after at most
// `samplingStep` while an atom reads a clock as a plain value. The state a delay reaches right
// before a transition counts as an instant of the run as the state after the transition does
// (`forwardTransition`), but neither it nor a delay is a step of X: X counts transitions (the
// rewriting after a transition is the one past it, `Alterator::alterPastTransition`). Atoms over clocks are
// followed only when the clock rates are known (`clockRates`). It has no bound of its own:
// the formula's intervals end the run. A run that the simulator ends first leaves the
// verdict false.
//
// With statistics on, it also remembers per run the deepest and the largest rewritten formula
// (ties go to the later one); otherwise those keep their initial values.
//
// The hooks follow the run loop (`runLoop` of run_loop.h, through an adapter): `progressDelay`
// before a delay, `afterDelay` and `afterTransition` after. The job, when set and not silent,
// is ticked at every undecided step. Errors of the rewriting propagate.

#include "model/expressions/mitl.h"
#include "smc/checkers/mitl/formula_rewriting.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class AbstractJob;
class ConcreteState;
class ConstraintChangeContext;
class Edge;
class System;

class MitlMonitor
{
public:
    MitlMonitor(std::shared_ptr<System> system, MitlExpr::Ptr formula, bool trackStatistics);

    // A new run from the state: the formula of the query again, no statistics seen yet.
    void startRun(const ConcreteState& state);
    // Rewrites the formula for the delay about to pass in the state and grants it: (true, d'),
    // d' the proposed delay d cut where the rewriting stops being exact (see above).
    std::pair<bool, double> progressDelay(ConcreteState& state, double d);
    // False once the formula is decided (the verdict is set); otherwise ticks the job.
    bool afterDelay(const ConcreteState& state, double d);
    // Before a transition that follows a delay at once: the state the delay reached, before
    // the transition moves on, is a state of the run at that instant (as the goals and the
    // max:/min: of the other statistical queries count it). It is rewritten as an instant of
    // its own when it may differ from what the delay was judged by: an atom changes by its
    // end (or reads a clock as a plain value), or a window opens or closes there.
    void forwardTransition(ConcreteState& state, const Edge* const* transition);
    // Rewrites the formula in the state reached by the transition; false once it is decided.
    bool afterTransition(ConcreteState& state, const Edge* const* transition);

    // Evaluates in the context the atoms the next rewriting evaluates (what a hybrid step
    // places on the solution, see the run loop).
    void watchConstraints(ConstraintChangeContext& context);

    bool getVerdict() const noexcept { return verdict; }
    const MitlExpr::Ptr& getFormula() const noexcept { return formula; }
    const MitlExpr::Ptr& getDeepest() const noexcept { return deepest; }
    const MitlExpr::Ptr& getLargest() const noexcept { return largest; }
    std::int32_t getMaxDepth() const noexcept { return maxDepth; }
    std::int32_t getMaxTerms() const noexcept { return maxTerms; }
    std::uint64_t getTransitions() const noexcept { return transitions; }

    std::shared_ptr<AbstractJob> job;
    bool silent = false;
    // The generator's current clock rates (indexed by clock); null: atoms are judged at the
    // ends of delays only.
    const std::vector<double>* clockRates = nullptr;
    // The discretisation step; 0: atoms that read clocks as plain values are judged at the
    // ends of delays only.
    double samplingStep = 0.0;
    // The run's time; null: windows are shifted by the delays' doubles, and bounds within a
    // few units in the last place of an instant are at that instant. Window bounds one
    // instant with the run's time are at it, and a delay cut at a bound ends on it.
    base::RunInstants* instants = nullptr;

private:
    // The longest delay from the state over which the next rewriting is exact, from the
    // cuts of the formula in the state.
    double exactDelay(const DelayCutCalculator::Cuts& cuts) const;
    // A delay granted up to a window's bound ends exactly on it: its instant is proposed to
    // the run's time (not where the race's move due at the same double ends, when that comes
    // first or one instant with the bound: the move is at the bound).
    void proposeWindowBound(const DelayCutCalculator::Cuts& cuts, double proposed, double granted);
    // Whether the state at the end of a granted delay may differ from the state it was
    // judged by, or stands at a window's bound (within `slack`, see `forwardTransition`).
    static bool endsWhereSomethingChanges(const DelayCutCalculator::Cuts& cuts, double granted, double slack);
    // The relative distance within which an atom's change counts as at the end of a delay.
    static constexpr double changeTolerance = 1e-9;
    // The nearness of window bounds in the state (the rewriting's own rule, on the run's).
    double windowSlack(const ConcreteState& state);
    // moveAtEnd: a move is due at the end of the delay d (Alterator::alter).
    void rewrite(ConcreteState& state, double d, bool moveAtEnd = true);
    void noteStatistics();
    // Sets the verdict when the formula is decided; true while it is not.
    bool undecided();
    void tick();

    std::shared_ptr<System> system;
    MitlExpr::Ptr formula;
    MitlExpr::Ptr deepest;
    MitlExpr::Ptr largest;
    MitlExpr::Ptr initialFormula;
    DelayCutCalculator cutCalculator;
    DepthCalculator depthCalculator;
    TermCalculator termCalculator;
    std::int32_t maxDepth = 0;
    std::int32_t maxTerms = 0;
    Alterator alterator;
    bool depthSeen = false;
    bool termsSeen = false;
    bool trackStatistics;
    bool verdict = false;
    // The latest delay ends where the state it reached is to be rewritten before a
    // transition (`forwardTransition`).
    bool lookBeforeTransition = false;
    std::uint64_t transitions = 0;
};

#endif
