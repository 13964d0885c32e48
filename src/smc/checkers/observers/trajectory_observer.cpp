#include "smc/checkers/observers/trajectory_observer.h"

#include "base/time_stepping.h"
#include "model/delay_context.h"
#include "model/expression.h"
#include "model/system.h"
#include "model/clock_constraints.h"
#include "model/variable.h"
#include "verifier/simulation_job.h"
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
bool readsClocks(ReadWriteVisitor& analysis, Expression& expression)
{
    return analysis.analyse(expression) || dynamic_cast<ValueClockExpr*>(&expression) != nullptr;
}

}  // namespace

TrajectoryObserver::TrajectoryObserver(System& owner, std::shared_ptr<SimulationJob> record,
                                       std::ostream& sampling, std::ostream& tail, std::shared_ptr<Expression> filter,
                                       double window, double period, std::shared_ptr<Expression> clock,
                                       double timeBound, std::uint64_t stepBound)
    : system(owner), simulation(std::move(record)), samplingLog(sampling), tailLog(tail), resolution(window),
      samplingPeriod(period), timeBounded(stepBound == 0)
{
    assert(simulation != nullptr);
    setGoal(owner, std::move(clock), std::move(filter), timeBound, stepBound);
    const std::size_t count = simulation->series.size();
    observations.assign(count, LastObservation{});
    previousValues.assign(count, 0.0);
    eventMarks.assign(count, false);
    clockFlags.assign(count, false);
    ReadWriteVisitor analysis(owner);
    for (std::size_t i = 0; i < count; ++i) {
        SimulationSeries& series = simulation->series[i];
        series.trajectories.clear();
        realVariables.push_back(realVariable(*series.expression));
        if (readsClocks(analysis, *series.expression)) {
            clockDependent.push_back(i);
            clockFlags[i] = true;
        }
    }
}

double TrajectoryObserver::now(const ConcreteState& state) const
{
    return timeBounded ? clockValue(state) : static_cast<double>(steps);
}

const double* TrajectoryObserver::rateTable()
{
    // Clocks the simulator has no rate for yet run at rate 1.
    const std::size_t known = clockRates != nullptr ? clockRates->size() : 0;
    rateScratch.assign(std::max<std::size_t>(system.clockCount(), known), 1.0);
    if (known != 0)
        std::copy(clockRates->begin(), clockRates->end(), rateScratch.begin());
    return rateScratch.data();
}

TrajectoryObserver::Value TrajectoryObserver::evaluate(std::size_t series, ConcreteState& state)
{
    DynamicEvalContext context(&state, rateTable());
    if (Variable* variable = realVariables[series])
        return {variable->getFPValue(context, nullptr), false};
    const std::int32_t integer = simulation->series[series].expression->evaluate(context);
    if (context.hasResult())
        return {context.getResult(), false};
    return {static_cast<double>(integer), true};
}

void TrajectoryObserver::record(std::size_t i, double time, double value, double window)
{
    SimulationSeries& series = simulation->series[i];
    if (runSlot >= series.trajectories.size())
        return;
    LastObservation& observation = observations[i];
    const bool stored = addTrajectoryPoint(series.trajectories[runSlot], observation, series.name,
                                           *series.expression, time, value, window);
    observation = {stored, time, value};
}

void TrajectoryObserver::startRun(ConcreteState& state)
{
    for (SimulationSeries& series : simulation->series) {
        if (series.trajectories.size() <= runSlot)
            series.trajectories.resize(runSlot + 1);
        series.trajectories[runSlot].clear();
    }
    goalReached = false;
    resetSteps();
    updateSeries(state);
    recordAll(state);
}

std::pair<bool, double> TrajectoryObserver::boundDelay(ConcreteState& state, double d)
{
    if (clockDependent.empty())
        return RunObserver::boundDelay(state, d);
    const double time = now(state);
    for (const std::size_t i : clockDependent) {
        const Value v = evaluate(i, state);
        if (v.isInteger)
            observations[i].time = time;
        if (firstStepOfRun)
            observations[i].stored = true;
        record(i, time, v.value, resolution);
    }
    sample(time);
    firstStepOfRun = false;

    auto [withinBound, delay] = RunObserver::boundDelay(state, d);
    for (const std::size_t i : clockDependent) {
        DynamicEvalContext context(&state, rateTable());
        simulation->series[i].expression->evaluate(context);
        if (!context.hasDelay().first)
            continue;
        const double change = base::nextDoubleUp(context.getDelay(), boundMargin).value;
        if (change > delay)
            continue;
        if (change < delay) {
            // An earlier change: the delay now ends there, before the bound.
            std::fill(eventMarks.begin(), eventMarks.end(), false);
            withinBound = true;
        }
        eventMarks[i] = true;
        delay = change;
    }
    return {withinBound, delay};
}

bool TrajectoryObserver::afterDelay(ConcreteState& state, double d)
{
    const bool goOn = RunObserver::afterDelay(state, d);
    if (!clockDependent.empty())
        recordAll(state);
    return goOn;
}

bool TrajectoryObserver::afterTransition(ConcreteState& state, const Edge* const* transition)
{
    const bool goOn = RunObserver::afterTransition(state, transition);
    updateSeries(state);
    return goOn;
}

void TrajectoryObserver::endRun(ConcreteState& state)
{
    updateSeries(state);
    recordAll(state);
}

// Every series after a delay: a series whose change cut the delay draws a vertical step, its
// old value first, then the new one.
void TrajectoryObserver::recordAll(ConcreteState& state)
{
    const double time = now(state);
    for (std::size_t i = 0; i < observations.size(); ++i) {
        const Value v = evaluate(i, state);
        if (eventMarks[i]) {
            observations[i].stored = false;
            observations[i].time = time;
        }
        if (v.isInteger)
            observations[i].time = time;
        record(i, time, v.value, resolution);
    }
    sample(time);
}

// Every series after a transition: the old value is drawn up to now before the new one, so a
// jump shows as a vertical step.
void TrajectoryObserver::updateSeries(ConcreteState& state)
{
    const double time = now(state);
    for (std::size_t i = 0; i < observations.size(); ++i) {
        const Value v = evaluate(i, state);
        SimulationSeries& series = simulation->series[i];
        if (clockFlags[i] || runSlot >= series.trajectories.size() || series.trajectories[runSlot].empty()) {
            record(i, time, v.value, resolution);
        } else {
            // The old value drawn up to now is the observation the new value follows, so that
            // an older dropped observation is not drawn after it.
            record(i, time, observations[i].value, resolution);
            record(i, time, v.value, 0.0);
        }
    }
    sample(time);
}

void TrajectoryObserver::finishRun(bool keep)
{
    if (tailLog.good()) {
        for (const LastObservation& observation : observations)
            tailLog << ' ' << observation.time << ' ' << observation.value;
        tailLog << '\n';
    }
    if (keep) {
        for (std::size_t i = 0; i < observations.size(); ++i) {
            std::vector<Trajectory>& trajectories = simulation->series[i].trajectories;
            if (runSlot >= trajectories.size())
                continue;
            Trajectory& trajectory = trajectories[runSlot];
            const SimulationPoint last{observations[i].time, observations[i].value};
            if (trajectory.empty() || trajectory.back() != last)
                trajectory.push_back(last);
        }
        ++runSlot;
    } else {
        for (SimulationSeries& series : simulation->series)
            if (runSlot < series.trajectories.size())
                series.trajectories[runSlot].clear();
    }
    std::fill(observations.begin(), observations.end(), LastObservation{});
    firstStepOfRun = true;
}

void TrajectoryObserver::sample(double time)
{
    if (samplingPeriod == 0.0 || !samplingLog.good())
        return;
    if (firstSample || time == 0.0) {
        previousTime = time;
        for (std::size_t i = 0; i < observations.size(); ++i)
            previousValues[i] = observations[i].value;
        firstSample = false;
        nextSampleTime = samplingPeriod;
        return;
    }
    if (!headerWritten) {
        samplingLog << previousTime;
        for (const double value : previousValues)
            samplingLog << ' ' << value;
        samplingLog << '\n';
        headerWritten = true;
    }
    for (; nextSampleTime <= time; nextSampleTime += samplingPeriod) {
        samplingLog << nextSampleTime;
        for (std::size_t i = 0; i < observations.size(); ++i)
            samplingLog << ' '
                        << previousValues[i] + (nextSampleTime - previousTime) * (observations[i].value - previousValues[i]) /
                                                   (time - previousTime);
        samplingLog << '\n';
    }
    previousTime = time;
    for (std::size_t i = 0; i < observations.size(); ++i)
        previousValues[i] = observations[i].value;
}
