/*
 * Finds the least time bound within which the controller can force the goal, by shrinking the
 * bound of a single game whenever its initial state wins. put sets the starting bound, stores the
 * initial state for every time value and lets search work through the waiting list. A win there
 * leads to tightenBound, which converts spare time at the initial entry into a lower bound. The
 * bound lives in the bound stage, which the statistic and the verdict read too.
 */
#include "games/solver/optimal_filter.h"

#include "base/exceptions.h"
#include "games/solver/forward.h"
#include "games/stages/stages.h"
#include "games/strategy.h"
#include "games/waiting/waiting_list.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/properties.h"
#include "verifier/abstract_job.h"

namespace molv {

MolvOptimalFilter::MolvOptimalFilter(ComponentRegistry& registry, MolvStateSet& stateSet)
    : MolvFilter(registry, false, stateSet, false), boundStage(children.add(new MolvUpperBoundFilter()))
{
}

void MolvOptimalFilter::init()
{
    // Done here rather than in setProperty because the clock index comes from the system, and the
    // two properties may arrive in either order.
    if (extrapolationInfo && system != nullptr) {
        // Times within the bound must stay exact: the time clock gets no extrapolation bound.
        extrapolationInfo->addUpperBound(system->timeClockIndex, ExtrapolationInfo::infinity);
        pipeline::Connectable::broadcastSetProperty(children, pipeline::key::EXPRESSION_INFO, &*extrapolationInfo);
    }
    MolvFilter::init();
    // Successors are cut to the bound before they are stored; they are stored whole, so the
    // serializer is left out.
    (extrapolation != nullptr ? extrapolation : delay)->connect(boundStage);
    boundStage->connect(forward);
}

void MolvOptimalFilter::setProperty(const char* key, const void* value)
{
    // The base goes first: the JOB branch below passes on the predicates that the base takes from
    // the same job.
    MolvFilter::setProperty(key, value);
    if (key == pipeline::key::JOB) {
        const auto* job = static_cast<const AbstractJob*>(value);
        initialBound = job->getExpression(2);
        boundStage->setOffset(job->getExpression(3));
        boundStage->setPredicates(winPredicate, losePredicate);
    } else if (key == pipeline::key::STATISTICS) {
        publish(const_cast<StatisticsCollector*>(static_cast<const StatisticsCollector*>(value)),
                {{1, "MolvOptimalFilter", "Known best", "time units"}});
    } else if (key == pipeline::key::EXPRESSION_INFO && value != nullptr) {
        extrapolationInfo = *static_cast<const ExtrapolationInfo*>(value);
    }
}

std::int32_t MolvOptimalFilter::getStatistic(std::int32_t id)
{
    if (id != 1)
        throw Bug("Unknown statistics ID");
    return boundStage->getBound();
}

std::int32_t MolvOptimalFilter::getBound() const noexcept { return boundStage->getBound(); }

void MolvOptimalFilter::output(std::int32_t value)
{
    // The sink gets the address of a parameter, so it must read the value during the call.
    if (next != nullptr)
        next->put(&value);
}

bool MolvOptimalFilter::put(SymbolicState* initial)
{
    {
        // The bound expression is evaluated in the initial state and then released, so each put
        // needs JOB set again beforehand.
        SymbolicEvalContext context(initial);
        boundStage->setBound(initialBound->evaluate(context));
        initialBound.reset();
    }
    // States of an earlier query are neither cut to a bound nor keep the time clock.
    stateSet->clear();
    stateSet->cutToTimeBound = true;

    // With lastEntry cleared, a null after the delay stage's put means that no entry was stored.
    currentSource = nullptr;
    forward->lastEntry = nullptr;
    {
        // The initial state stands for every value of global time.
        Successor start{initial->clone(), emptyTransition(), nullptr};
        start.state->getFed().unconstrainClock(system->timeClockIndex);
        start.state->setMayDelay(1);
        delay->put(&start);
    }
    // A bound below the initial state's offset drops the initial state itself.
    if (forward->lastEntry == nullptr)
        return false;
    stateSet->initialEntry = forward->lastEntry;
    // search lowers the bound in its loop only after a backward item for the initial entry, so a
    // win already present is used here.
    if (initialWinning()) {
        if (strategy != nullptr)
            strategy->isWinning = true;
        tightenBound();
    }
    if (stop)
        return false;

    const std::int32_t best = search();
    if (stop)
        return false;
    if (initialWinning()) {
        if (forceExploreAll)
            run(false);
        else
            propagateOnly(*waitingList);
        output(boundStage->getBound());
        return true;
    }
    if (best >= 0)
        output(best);
    if (strategy != nullptr) {
        propagateOnly(*waitingList);
        strategy->fillFromStateSet(true, false);
    }
    return false;
}

std::int32_t MolvOptimalFilter::search()
{
    system->rejectStopWatches();
    std::int32_t best = -1;
    waitingkey_t item;
    while (!stop && waitingList->get(&item)) {
        // A deferred item is back in the list and keeps its mark, so it must not be released here.
        if (!handOn(item, *waitingList, false))
            continue;
        const bool won = !item.isForward() && entryOf(item) == stateSet->initialEntry && initialWinning();
        release(item);
        if (won) {
            if (strategy != nullptr)
                strategy->isWinning = true;
            best = boundAfterTightening();
        }
    }
    if (!stop && slack() != 0)
        best = boundAfterTightening();
    return best;
}

std::int32_t MolvOptimalFilter::slack() const
{
    dbm::fed_t winning = stateSet->winningZone(stateSet->initialEntry);
    if (winning.isEmpty())
        return 0;
    return winning.restrictToClockAxis(system->timeClockIndex);
}

void MolvOptimalFilter::tightenBound()
{
    // Example: with bound 20 and a winning zone reaching time 8 on the axis, c is 8 and the bound
    // becomes 12, because starting at 8 and finishing by 20 takes as long as starting at 0 and
    // finishing by 12.
    const std::int32_t c = slack();
    if (c <= 0)
        return;
    if (strategy != nullptr)
        strategy->clearAllZones();
    // The bound is lowered before restrictToBound, which reads it back from the stage to cut the
    // stored states.
    boundStage->setBound(boundStage->getBound() - c);
    waitingList->purge();
    propagateFrom(stateSet->restrictToBound(system->timeClockIndex, boundStage->getBound(), *boundStage->getOffset(),
                                            *winPredicate, *losePredicate));
}

std::int32_t MolvOptimalFilter::boundAfterTightening()
{
    tightenBound();
    // While the initial valuation still wins, put takes the bound from the stage, so -1 suffices;
    // otherwise the lowered bound is kept in case the win is not regained.
    return initialWinning() ? -1 : boundStage->getBound();
}

MolvOptimalFilter* makeMolvOptimalFilter(ComponentRegistry& registry, MolvStateSet& stateSet)
{
    return new MolvOptimalFilter(registry, stateSet);
}

}  // namespace molv
