#include "smc/checkers/mitl/mitl_monitor.h"

#include "base/time_stepping.h"
#include "model/states/concrete_state.h"
#include "model/system/system.h"
#include "smc/checkers/run_observer.h"
#include "verifier/abstract_job.h"

#include <algorithm>
#include <cassert>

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
    formula = initialFormula;
    deepest = initialFormula;
}

std::pair<bool, double> MitlMonitor::progressDelay(ConcreteState& state, double d)
{
    const double granted = std::min(d, exactDelay(state));
    rewrite(state, granted);
    return {true, granted};
}

double MitlMonitor::exactDelay(ConcreteState& state)
{
    const bool ratesKnown = clockRates != nullptr && clockRates->size() >= system->clockCount();
    const DelayCutCalculator::Cuts cuts =
        cutCalculator.cutsOf(*formula, state, ratesKnown ? clockRates->data() : nullptr);
    double longest = cuts.opening;
    if (cuts.atomChange >= 0.0) {
        const double justPast = base::nextDoubleUp(cuts.atomChange, RunObserver::boundMargin).value;
        longest = std::min({longest, justPast, cuts.closingAfterChange});
    }
    if (cuts.clockValuesRead && samplingStep > 0.0)
        longest = std::min(longest, samplingStep);
    return longest;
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
    rewrite(state, 0.0);
    if (!undecided())
        return false;
    tick();
    return true;
}

void MitlMonitor::rewrite(ConcreteState& state, double d)
{
    formula = alterator.alter(formula, state, d);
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
