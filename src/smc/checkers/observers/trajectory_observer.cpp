#include "smc/checkers/observers/trajectory_observer.h"

#include "base/decimal_text.h"
#include "base/time_stepping.h"
#include "model/expressions/clock_constraints.h"
#include "model/states/delay_context.h"
#include "model/expressions/expression.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "verifier/simulation_job.h"
#include "vm/program_expression.h"
#include "vm/read_write_visitor.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <ostream>

namespace {

// A clock or double variable observed directly (a member of an observed array or record):
// its value is its real value, which evaluating it as an expression does not give.
Variable* realVariable(Expression& expression)
{
    auto* variable = dynamic_cast<Variable*>(&expression);
    if (variable == nullptr)
        return nullptr;
    const std::int32_t kind = variable->getKind();
    return kind == Variable::clockKind || kind == Variable::fpKind || kind == Variable::systemMetaFPKind ? variable
                                                                                                        : nullptr;
}

// Whether the expression's value may change while time passes. A zone predicate observed
// as a value is taken to: its clock terms name their clocks by index, not as reads.
bool readsClocks(System& system, Expression& expression)
{
    ReadWriteVisitor analysis(system);
    return analysis.analyse(expression) || dynamic_cast<ValueClockExpr*>(&expression) != nullptr;
}

// Whether an observed value depends only on integer variables and locations, which only
// transitions change, and taking it draws nothing and changes nothing: a zone predicate (or
// plain expression) whose code sums or compares integer variables, or an integer variable or
// location test itself.
bool discreteValue(Expression& expression)
{
    Expression* inner = &expression;
    if (auto* predicate = dynamic_cast<ValueClockExpr*>(inner))
        inner = predicate->getInner().get();
    if (auto* program = dynamic_cast<ProgramExpression*>(inner))
        return program->valueOfIntegersOnly();
    auto* variable = dynamic_cast<Variable*>(inner);
    if (variable == nullptr || variable->isDynamic())
        return false;
    const std::int32_t kind = variable->getKind();
    return kind == Variable::stateKind || kind == Variable::bitKind || kind == Variable::metaBitKind ||
           kind == Variable::locationKind;
}

}  // namespace

TrajectoryObserver::TrajectoryObserver(System& owner, std::shared_ptr<SimulationJob> record,
                                       std::ostream& sampling, std::ostream& tail, std::shared_ptr<Expression> filter,
                                       double window, double period, std::shared_ptr<Expression> clock,
                                       double timeBound, std::uint64_t stepBound)
    : system(owner), simulation(std::move(record)), samplingLog(sampling), tailLog(tail), resolution(window),
      samplingPeriod(period), sampling(period != 0.0), timeBounded(stepBound == 0), dynamicTemplates(!owner.dynamicTemplates.empty())
{
    assert(simulation != nullptr);
    setGoal(owner, std::move(clock), std::move(filter), timeBound, stepBound);
    for (std::size_t i = 0; i < simulation->series.size(); ++i) {
        simulation->series[i].trajectories.clear();
        addTrack(i);
    }
}

// The bookkeeping of series i, which is the last one.
void TrajectoryObserver::addTrack(std::size_t i)
{
    Expression& expression = *simulation->series[i].expression;
    Track track;
    track.realVariable = realVariable(expression);
    track.foreachTemplate = expression.isForeach();
    // With processes that come and go, what an expression reads is known only during a run.
    track.readsClocks = hasDynamicTemplates() || readsClocks(system, expression);
    // A foreach records nothing itself (and needs processes that come and go).
    track.discreteValue =
        track.readsClocks && !hasDynamicTemplates() && !track.foreachTemplate && discreteValue(expression);
    if (track.discreteValue)
        discreteSeries.push_back(i);
    else
        everySeriesDiscrete = false;
    if (track.readsClocks)
        clockDependent.push_back(i);
    if (track.readsClocks && !track.discreteValue)
        changingDuringDelays.push_back(i);
    if (!track.readsClocks || track.discreteValue)
        track.region = std::make_unique<MemoryRegionVisitor>(system, expression);
    if (track.discreteValue)
        track.reading = IntegerReading::ofObservedValue(expression);
    if (track.region != nullptr && !track.reading)
        writesTested = true;
    tracks.push_back(std::move(track));
}

void TrajectoryObserver::ensureSlot(SimulationSeries& series) const
{
    if (series.trajectories.size() <= runSlot)
        series.trajectories.resize(runSlot + 1);
}

const double* TrajectoryObserver::rateTable()
{
    // Clocks the simulator has no rate for yet run at rate 1. Once it has a rate for every
    // clock (after the first delay of a run), its table serves as it is, uncopied.
    const std::size_t known = clockRates != nullptr ? clockRates->size() : 0;
    if (known != 0 && known >= system.clockCount())
        return clockRates->data();
    rateScratch.assign(std::max<std::size_t>(system.clockCount(), known), 1.0);
    if (known != 0)
        std::copy(clockRates->begin(), clockRates->end(), rateScratch.begin());
    return rateScratch.data();
}

TrajectoryObserver::Value TrajectoryObserver::evaluate(std::size_t series, ConcreteState& state)
{
    const Track& track = tracks[series];
    DynamicEvalContext context(&state, rateTable());
    if (track.realVariable != nullptr)
        return {track.realVariable->getFPValue(context, nullptr), false};
    Expression& expression = *simulation->series[series].expression;
    if (track.boundValue >= 0)
        expression.setVal(track.boundValue);
    const std::int32_t integer = expression.evaluate(context);
    if (context.hasResult())
        return {context.getResult(), false};
    return {static_cast<double>(integer), true};
}

void TrajectoryObserver::throwOverflow(std::size_t i) const
{
    const SimulationSeries& series = simulation->series[i];
    throwTrajectoryOverflow(series.name, *series.expression);
}

void TrajectoryObserver::bindTrajectories()
{
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        std::vector<Trajectory>& trajectories = simulation->series[i].trajectories;
        tracks[i].points = runSlot < trajectories.size() ? &trajectories[runSlot] : nullptr;
    }
}

void TrajectoryObserver::startRun(ConcreteState& state)
{
    for (SimulationSeries& series : simulation->series) {
        ensureSlot(series);
        series.trajectories[runSlot].clear();
    }
    bindTrajectories();
    goalReached = false;
    resetSteps();
    updateSeries(state, nullptr);
    recordAll(state);
}

std::pair<bool, double> TrajectoryObserver::boundChangingDelay(ConcreteState& state, double d)
{
    const double time = now(state);
    for (const std::size_t i : changingDuringDelays) {
        Track& track = tracks[i];
        if (!track.records())
            continue;
        const Value v = evaluate(i, state);
        LastObservation& observation = track.observation;
        if (v.isInteger)
            observation.time = time;
        if (firstStepOfRun)
            observation.stored = true;
        record(i, time, v.value, resolution);
    }
    sample(time);
    firstStepOfRun = false;

    auto [withinBound, delay] = RunObserver::boundDelay(state, d);
    // A discrete value meets no clock constraint, so it names no moment of change.
    for (const std::size_t i : changingDuringDelays) {
        if (!tracks[i].records())
            continue;
        DynamicEvalContext context(&state, rateTable());
        Expression& expression = *simulation->series[i].expression;
        if (tracks[i].boundValue >= 0)
            expression.setVal(tracks[i].boundValue);
        expression.evaluate(context);
        if (!context.hasDelay().first)
            continue;
        const double change = base::nextDoubleUp(context.getDelay(), boundMargin).value;
        if (change > delay)
            continue;
        if (change < delay) {
            // An earlier change: the delay now ends there, before the bound.
            for (Track& track : tracks)
                track.eventMark = false;
            withinBound = true;
        }
        tracks[i].eventMark = true;
        delay = change;
    }
    return {withinBound, delay};
}

void TrajectoryObserver::endRun(ConcreteState& state)
{
    if (!leftBound(state)) {
        updateSeries(state, nullptr);
        recordAll(state);
    }
    settleGoal(state);
}

void TrajectoryObserver::updateEvery(ConcreteState& state, const Edge* const* transition, double time)
{
    const std::size_t listed = tracks.size();
    if (hasDynamicTemplates())
        addInstances(state, time);
    for (std::size_t i = 0; i < listed; ++i) {
        Track& track = tracks[i];
        if (track.discreteValue) {
            updateDiscrete(i, state, transition, time);
            continue;
        }
        if (track.boundValue >= 0 && !track.ended &&
            !std::binary_search(activeInstances.begin(), activeInstances.end(), track.boundValue))
            track.ended = true;
        if (!track.records())
            continue;
        if (transition != nullptr && track.region != nullptr && !track.region->touchedBy(transition, writes))
            continue;
        const double value = evaluate(i, state).value;
        if (track.readsClocks || track.points == nullptr || track.points->empty()) {
            record(i, time, value, resolution);
        } else {
            // The old value drawn up to now is the observation the new value follows, so that
            // an older dropped observation is not drawn after it.
            record(i, time, track.observation.value, resolution);
            record(i, time, value, 0.0);
        }
    }
    sample(time);
}

void TrajectoryObserver::recordEvery(ConcreteState& state, double time)
{
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Track& track = tracks[i];
        if (track.discreteValue) {
            offerDiscrete(i, time, discreteValueOf(i, state), true);
            continue;
        }
        if (!track.records())
            continue;
        const Value v = evaluate(i, state);
        if (track.eventMark) {
            track.observation.stored = false;
            track.observation.time = time;
        }
        if (v.isInteger)
            track.observation.time = time;
        record(i, time, v.value, resolution);
    }
    sample(time);
}

// A series for every running process of a foreach's template that has none yet; the
// processes that run make the new list of active instances.
void TrajectoryObserver::addInstances(ConcreteState& state, double time)
{
    std::vector<std::int32_t> active;
    const std::size_t listed = tracks.size();
    const std::size_t first = system.processes.size();
    for (std::size_t i = 0; i < listed; ++i) {
        if (!tracks[i].foreachTemplate || tracks[i].boundValue >= 0)
            continue;
        const std::shared_ptr<Expression> expression = simulation->series[i].expression;
        for (std::size_t p = first; p < state.locations.size() && p < system.processCount(); ++p) {
            if (state.locations[p] == nullptr ||
                system.getProcess(p)->templateNumber != expression->getTemplateNumber())
                continue;
            const auto process = static_cast<std::int32_t>(p);
            active.push_back(process);
            if (std::binary_search(activeInstances.begin(), activeInstances.end(), process))
                continue;
            simulation->series.emplace_back(expression->getBoundName(), expression, false);
            SimulationSeries& instance = simulation->series.back();
            ensureSlot(instance);
            const std::size_t index = simulation->series.size() - 1;
            addTrack(index);
            tracks[index].foreachTemplate = false;
            tracks[index].boundValue = process;
            // Adding the series may have moved the others' trajectories.
            bindTrajectories();
            const double value = evaluate(index, state).value;
            record(index, time, value, resolution);
            tracks[index].observation.stored = true;
        }
    }
    std::sort(active.begin(), active.end());
    active.erase(std::unique(active.begin(), active.end()), active.end());
    activeInstances = std::move(active);
}

void TrajectoryObserver::finishRun(bool keep)
{
    if (tailLog.good()) {
        for (const Track& track : tracks)
            tailLog << ' ' << track.observation.time << ' ' << track.observation.value;
        tailLog << '\n';
    }
    if (keep) {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            std::vector<Trajectory>& trajectories = simulation->series[i].trajectories;
            const LastObservation& observation = tracks[i].observation;
            // A series that saw nothing in this run (a foreach, a process gone) adds nothing.
            if (runSlot >= trajectories.size() || std::isnan(observation.value))
                continue;
            Trajectory& trajectory = trajectories[runSlot];
            const SimulationPoint last{observation.time, observation.value};
            if (trajectory.empty() || trajectory.back() != last)
                trajectory.push_back(last);
        }
        ++runSlot;
    } else {
        for (SimulationSeries& series : simulation->series)
            if (runSlot < series.trajectories.size())
                series.trajectories[runSlot].clear();
    }
    for (Track& track : tracks) {
        track.observation = LastObservation{};
        track.valueKnown = false;
        track.points = nullptr;
    }
    firstStepOfRun = true;
}

namespace {

// Appends the number as the sampling log writes it: printf's "%.6g", a stream's default form.
void appendSample(std::string& text, double value)
{
    char buffer[base::decimalTextLimit];
    text.append(buffer, base::writeGeneral6(buffer, value));
}

}  // namespace

void TrajectoryObserver::writeSamples(double time)
{
    if (!samplingLog.good())
        return;
    if (firstSample || time == 0.0) {
        previousTime = time;
        for (Track& track : tracks)
            track.previousValue = track.observation.value;
        firstSample = false;
        nextSampleTime = samplingPeriod;
        return;
    }
    // The lines are made here and handed to the stream at once: its number formatting takes
    // several times as long.
    sampleText.clear();
    if (!headerWritten) {
        appendSample(sampleText, previousTime);
        for (const Track& track : tracks) {
            sampleText.push_back(' ');
            appendSample(sampleText, track.previousValue);
        }
        sampleText.push_back('\n');
        headerWritten = true;
    }
    for (; nextSampleTime <= time; nextSampleTime += samplingPeriod) {
        appendSample(sampleText, nextSampleTime);
        for (const Track& track : tracks) {
            sampleText.push_back(' ');
            appendSample(sampleText, track.previousValue + (nextSampleTime - previousTime) *
                                                               (track.observation.value - track.previousValue) /
                                                               (time - previousTime));
        }
        sampleText.push_back('\n');
    }
    samplingLog.write(sampleText.data(), static_cast<std::streamsize>(sampleText.size()));
    previousTime = time;
    for (Track& track : tracks)
        track.previousValue = track.observation.value;
}
