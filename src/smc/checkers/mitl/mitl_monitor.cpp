#include "smc/checkers/mitl/mitl_monitor.h"

#include "base/time_stepping.h"
#include "model/states/concrete_state.h"
#include "model/states/delay_context.h"
#include "model/system/system.h"
#include "smc/checkers/run_observer.h"
#include "verifier/abstract_job.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>
#include <cstdio>
#include <iostream>

MitlMonitor::MitlMonitor(std::shared_ptr<System> system, MitlExpr::Ptr formula, bool trackStatistics)
    : system(std::move(system)), formula(formula), deepest(formula), initialFormula(std::move(formula)),
      trackStatistics(trackStatistics)
{
    assert(initialFormula != nullptr);
}

void MitlMonitor::startRun(const ConcreteState&)
{
    depthSeen = false;
    termsSeen = false;
    verdict = false;
    lookBeforeTransition = false;
    formula = initialFormula;
    deepest = initialFormula;
}

double MitlMonitor::windowSlack(const ConcreteState& state)
{
    alterator.windows.run = instants;
    return alterator.windows.slack(state);
}

void MitlMonitor::watchConstraints(ConstraintChangeContext& context)
{
    const ConcreteState* state = context.getConcreteState();
    assert(state != nullptr);
    cutCalculator.watchAtoms(*formula, context, windowSlack(*state));
}

std::pair<bool, double> MitlMonitor::progressDelay(ConcreteState& state, double d)
{
    const bool ratesKnown = clockRates != nullptr && clockRates->size() >= system->clockCount();
    const double slack = windowSlack(state);
    const DelayCutCalculator::Cuts cuts =
        cutCalculator.cutsOf(*formula, state, ratesKnown ? clockRates->data() : nullptr, slack);
    const double granted = std::min(d, exactDelay(cuts));
    proposeWindowBound(cuts, d, granted);
    lookBeforeTransition = granted > 0.0 && endsWhereSomethingChanges(cuts, granted, slack);
    // Without the run's instants a delay's end is known only to a few ulp: a move may be due.
    rewrite(state, granted, instants == nullptr || (granted == d && instants->moveAfter(granted)));
    return {true, granted};
}

void MitlMonitor::proposeWindowBound(const DelayCutCalculator::Cuts& cuts, double proposed, double granted)
{
    if (instants == nullptr || !(granted > 0.0))
        return;
    for (const auto& [cut, exact] : {std::pair{cuts.closing, cuts.exactClosing}, std::pair{cuts.opening, cuts.exactOpening}}) {
        if (granted != cut)
            continue;
        const base::DoubleDouble bound = instants->now() + exact;
        // The race's move due at the same double, no later than the bound or one instant with
        // it, keeps its end: the move is at the bound.
        const base::DoubleDouble end = instants->endOf(granted);
        if (granted == proposed &&
            (end <= bound || (instants->moveAfter(granted) && base::RunInstants::oneInstant(end, bound))))
            return;
        instants->propose(granted, bound);
        return;
    }
}

double MitlMonitor::exactDelay(const DelayCutCalculator::Cuts& cuts) const
{
    double longest = cuts.opening;
    // A window's last instant is decided by the state reached there: where atoms change as
    // time passes, the delay stops at the earliest closing, wherever they change.
    if (cuts.atomChange >= 0.0 || cuts.clockValuesRead)
        longest = std::min(longest, cuts.closing);
    if (cuts.atomChange >= 0.0)
        longest = std::min(longest, base::nextDoubleUp(cuts.atomChange, RunObserver::boundMargin).value);
    if (cuts.clockValuesRead && samplingStep > 0.0)
        longest = std::min(longest, samplingStep);
    return longest;
}

bool MitlMonitor::endsWhereSomethingChanges(const DelayCutCalculator::Cuts& cuts, double granted, double slack)
{
    // The change of an atom and the bounds of windows are computed from other sums than the
    // delay: one that comes within rounding of the delay's end is taken to come by then.
    const double end = granted + changeTolerance * std::max(1.0, granted);
    return cuts.clockValuesRead || (cuts.atomChange >= 0.0 && cuts.atomChange <= end) ||
           std::fabs(granted - cuts.opening) <= slack || std::fabs(granted - cuts.closing) <= slack;
}

void MitlMonitor::forwardTransition(ConcreteState& state, const Edge* const*)
{
    if (!std::exchange(lookBeforeTransition, false))
        return;
    rewrite(state, 0.0);
}

bool MitlMonitor::afterDelay(const ConcreteState&, double)
{
    if (!undecided())
        return false;
    tick();
    return true;
}

bool MitlMonitor::afterTransition(ConcreteState& state, const Edge* const*)
{
    ++transitions;
    alterator.windows.run = instants;
    formula = alterator.alterPastTransition(formula, state);
    if (trackStatistics)
        noteStatistics();
    if (!undecided())
        return false;
    tick();
    return true;
}

void MitlMonitor::rewrite(ConcreteState& state, double d, bool moveAtEnd)
{
    alterator.windows.run = instants;
    formula = alterator.alter(formula, state, d, moveAtEnd);
    if (trackStatistics)
        noteStatistics();
}

// Measuring walks the whole formula, so it is done only when the statistics are wanted.
void MitlMonitor::noteStatistics()
{
    const std::int32_t depth = depthCalculator.depthOf(*formula);
    const std::int32_t terms = termCalculator.termsOf(*formula);
    if (!depthSeen || depth >= maxDepth) {
        deepest = formula;
        maxDepth = depth;
        depthSeen = true;
    }
    if (!termsSeen || terms >= maxTerms) {
        largest = formula;
        maxTerms = terms;
        termsSeen = true;
    }
}

bool MitlMonitor::undecided()
{
    if (formula->isTrue()) {
        verdict = true;
        return false;
    }
    if (formula->isFalse()) {
        verdict = false;
        return false;
    }
    return true;
}

void MitlMonitor::tick()
{
    if (!silent && job != nullptr)
        job->tick();
}
