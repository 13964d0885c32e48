#include "smc/checkers/rand_simulator.h"

#include "model/expressions/evaluation_context.h"
#include "model/expressions/expression.h"
#include "pipeline/properties.h"
#include "simulator/concrete_trace.h"
#include "verifier/abstract_job.h"
#include "verifier/verification_options.h"

#include <algorithm>
#include <cassert>

namespace {

// Walks start this deep when the options allow it.
constexpr std::uint32_t deepStart = 16;
// The optimality byte of the fastest trace, which lets the depth grow after a success.
constexpr std::uint8_t fastestTrace = 1;

}  // namespace

RandSimulator::RandSimulator() = default;
RandSimulator::~RandSimulator() = default;

RandSimulator* newRandSimulator() { return new RandSimulator(); }

void RandSimulator::setProperty(const char* key, const void* value)
{
    if (key == pipeline::key::OPTIMALITY) {
        optimality = *static_cast<const std::uint8_t*>(value);
    } else if (key == pipeline::key::RANDOPTIONS) {
        walkOptions = static_cast<const VerificationOptions*>(value);
    } else if (key == pipeline::key::LIVENESS) {
        // Only reachability searches come here; they pass false.
        assert(!*static_cast<const bool*>(value));
    }
    StatisticalChecker::setProperty(key, value);
    if (key == pipeline::key::STOP && walker != nullptr)
        walker->stopRequested = true;
}

bool RandSimulator::holdsInitially(const ConcreteState& initial) const
{
    if (observer.goalHolds(initial))
        return true;
    const std::shared_ptr<SimulationJob>& simulation = job->simulation;
    if (simulation == nullptr || !simulation->filterGiven || simulation->filter == nullptr)
        return false;
    ConcreteState probe(initial);
    ConcreteEvalContext context(&probe);
    return simulation->filter->evaluate(context) != 0;
}

void RandSimulator::growDepth(std::uint32_t& depth, bool found)
{
    const std::uint32_t limit = walkOptions->randomDepth;
    if (limit <= depth || walks % walksPerDepth != 0)
        return;
    std::uint32_t grown = depth;
    if (!found || optimality == fastestTrace)
        grown = depth > limit / 2 ? limit : depth * 2;
    grown = std::min(grown, limit);
    if (grown != depth) {
        depth = grown;
        depths.push_back({walks, depth});
    }
}

bool RandSimulator::put(ConcreteState* initial)
{
    assert(initial != nullptr && system != nullptr && job != nullptr && walkOptions != nullptr);
    walker = std::make_unique<RandomWalkEngine>(*system, walkOptions->randomHeuristic);
    walker->stopRequested = stopRequested;
    walker->addStartState(*initial);
    observer.setGoal(*system, nullptr, expression, 0.0, 0);
    observer.job = job;
    observer.silent = silent;
    walks = 0;
    bool found = false;
    std::unique_ptr<ConcreteTrace> kept;
    const auto start = clock();
    std::uint32_t depth = walkOptions->randomDepth >= deepStart ? deepStart : 1;
    depths = {{0, depth}};

    while (!stopRequested) {
        auto trace = traceOption != 0 ? std::make_unique<ConcreteTrace>(*initial) : nullptr;
        if (holdsInitially(*initial)) {
            // The empty run is the shortest witness there is: searching on finds nothing better.
            ++walks;
            if (trace != nullptr)
                trace->setState(*initial);
            kept = std::move(trace);
            found = true;
            break;
        }
        observer.recorder = trace.get();
        const bool goOn = walker->walk(observer, observer, depth);
        observer.recorder = nullptr;
        // The walk ticked the job at its steps; one that made none (nothing enabled at its
        // start) still ticks it, so that the search reports progress and hears an interrupt
        // whatever its walks do.
        if (!silent)
            job->tick();
        if (!goOn) {
            failed = true;
            if (feedback != nullptr)
                *feedback = walker->sanityText();
            break;
        }
        // A walk cut short by a stop request is not counted.
        if (stopRequested)
            break;
        ++walks;
        if (walker->goalReached()) {
            if (trace != nullptr)
                trace->setState(walker->currentState());
            kept = std::move(trace);
            found = true;
            if (traceOption != 2)
                break;
        } else {
            walker->rotateDelayProfile();
        }
        // A walk already found keeps the result true whatever ends the search.
        if (walks > walkLimit)
            break;
        if (std::chrono::duration_cast<std::chrono::seconds>(clock() - start).count() >= walkOptions->randomTimeout)
            break;
        growDepth(depth, found);
    }
    job->concreteTrace = std::shared_ptr<ConcreteTrace>(std::move(kept));
    return emit(found);
}
