#ifndef VASKEL_SMC_CHECKERS_OBSERVERS_TRAJECTORY_OBSERVER_H
#define VASKEL_SMC_CHECKERS_OBSERVERS_TRAJECTORY_OBSERVER_H

// TrajectoryObserver: the observer of a simulate query's runs. Besides what RunObserver
// does (bound, progress, the optional filter as goal), it records every observed expression
// of the query as a trajectory of (time, value) points: the time is the bound clock's value
// in a time-bounded query and the number of transitions taken in a step-bounded one.
//
// Points are taken at the start and the end of a run, after every transition that may have
// changed the expression (one that wrote a cell it reads or moved a process whose location
// it tests) and, for expressions whose value may change while time passes, before and after
// every delay and after every transition; a
// delay is cut just after the moment at which such an expression changes its value, so that
// steps are drawn where they happen. Points are compressed as they come (see
// trajectory_points.h) with the time window `resolution`.
//
// A foreach expression over a dynamic template stands for its instances: every process of
// that template that appears during a run gets a series of its own, appended to the list
// (named like the foreach, evaluated with the foreach's variable bound to the process);
// once the process is gone its series records no more. The foreach series itself records
// nothing.
//
// Trajectory slot k of every series receives the k-th kept run; the current run writes into
// the slot after the kept ones and is emptied again when it is not kept. The two logs are
// optional: the sampling log gets every series' value, linearly interpolated, every
// `samplingPeriod` time units (0: none), the numbers as printf's "%.6g" writes them (a
// stream's default form, whatever the stream's format); the tail log gets one line per
// finished run with every series' last time and value. Streams in a failed state receive
// nothing.
//
// Expressions are evaluated under the clock rates the run loop hands the observer
// (`clockRates`; every clock at rate 1 without them). A value observed as a zone predicate
// whose code only sums or compares integer variables (or that is an integer variable or a
// location test) is recorded at the same moments as one that may change while time passes,
// but is evaluated again only after a transition that touched what it reads (or, when it is
// read straight from the state, read again after every transition): the value held since
// stands for the evaluation, which cannot differ. An offer of it that repeats its latest
// offer (the same time and value, as before every delay, after a transition that left it and
// after a delay of 0 or in a step-bounded run) is taken as `repeatedOffer` without being made.
//
// The System and the streams must outlive the observer; the simulation record is shared.
// Evaluation failures propagate; a value that is not finite throws CannotEvaluateExpression
// "Overflow on observed variable: <name>".

#include "smc/checkers/observers/integer_reading.h"
#include "smc/checkers/observers/trajectory_points.h"
#include "smc/checkers/observers/write_log.h"
#include "smc/checkers/run_observer.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct SimulationJob;
struct SimulationSeries;
class Variable;

class TrajectoryObserver : public RunObserver
{
public:
    // Empties the trajectories of every series of `simulation`; a slot is added for each run
    // as it starts. A step bound of 0 makes the runs time-bounded by `timeBound`.
    TrajectoryObserver(System& system, std::shared_ptr<SimulationJob> simulation, std::ostream& samplingLog,
                       std::ostream& tailLog, std::shared_ptr<Expression> filter, double resolution,
                       double samplingPeriod, std::shared_ptr<Expression> boundClock, double timeBound,
                       std::uint64_t stepBound);

    // Starts a run on its first state.
    void startRun(ConcreteState& state);
    // The run-loop hooks, inline: the run loop calls them at every step.
    std::pair<bool, double> boundDelay(ConcreteState& state, double d)
    {
        if (clockDependent.empty())
            return RunObserver::boundDelay(state, d);
        for (const std::size_t i : discreteSeries)
            repeatLatestOffer(i, state);
        if (!changingDuringDelays.empty())
            return boundChangingDelay(state, d);
        if (sampling)
            writeSamples(now(state));
        firstStepOfRun = false;
        return RunObserver::boundDelay(state, d);
    }
    bool afterDelay(ConcreteState& state, double d)
    {
        const bool goOn = RunObserver::afterDelay(state, d);
        if (!clockDependent.empty())
            recordAll(state);
        return goOn;
    }
    bool afterTransition(ConcreteState& state, const Edge* const* transition)
    {
        const bool goOn = RunObserver::afterTransition(state, transition);
        // A move past the bound ends the run before its state, which is not plotted.
        if (!goOn && leftBound(state))
            return false;
        updateSeries(state, transition);
        return goOn;
    }
    // Records the run's last state (not where a move left the bound).
    void endRun(ConcreteState& state);
    // After every run: writes the tail log line and keeps the run's trajectories, or forgets
    // them when `keep` is false.
    void finishRun(bool keep);

    // The number of runs kept so far.
    std::uint64_t keptRuns() const noexcept { return runSlot; }
    // Whether a series tests what a transition wrote to know whether to take its value again:
    // only then must the run loop record the writes (see WriteLoggingTrajectoryObserver).
    bool testsWrites() const noexcept { return writesTested; }

protected:
    // What the latest transition wrote, when the run loop records it.
    WriteLog writes;

private:
    struct Value
    {
        double value;
        bool isInteger;
    };
    // What the observer keeps of one series, in the order of the series list.
    struct Track
    {
        LastObservation observation;
        // The series' trajectory of the current run, or null while there is none (between
        // runs). Set when a run starts and whenever series are added.
        Trajectory* points = nullptr;
        // The value at the last sampling-log entry.
        double previousValue = 0.0;
        // The series' change ended the last cut delay.
        bool eventMark = false;
        // The value may change while time passes.
        bool readsClocks = false;
        // Recorded as if it read clocks, but a function of what `region` names: `known` holds
        // its value while `valueKnown`.
        bool discreteValue = false;
        bool valueKnown = false;
        Value known{0.0, false};
        // A discrete value observed through a zone predicate, read from the state's integer
        // words (as its evaluation leaves it, in the result register); empty otherwise.
        std::optional<IntegerReading> reading;
        // A clock or double variable observed directly, or null.
        Variable* realVariable = nullptr;
        // The cells the expression reads; null when it is taken again after every
        // transition (it may change while time passes, or processes come and go) unless the
        // value is discrete.
        std::unique_ptr<MemoryRegionVisitor> region;
        // A foreach series that stands for its instances (and records nothing itself).
        bool foreachTemplate = false;
        // An instance: the process its foreach variable is bound to (-1 otherwise), and
        // whether that process is gone.
        std::int32_t boundValue = -1;
        bool ended = false;

        bool records() const noexcept { return !foreachTemplate && !ended; }
    };

    void addTrack(std::size_t series);
    // Points every track at its series' trajectory of the current run.
    void bindTrajectories();

    // A discrete series' value: its last one while it is known, else its reading from the
    // state when it has one, else `evaluate`. Inline: taken after every step.
    Value discreteValueOf(std::size_t series, ConcreteState& state)
    {
        Track& track = tracks[series];
        assert(track.discreteValue);
        if (!track.valueKnown) {
            track.known = track.reading ? Value{static_cast<double>(track.reading->valueIn(state)), false}
                                        : evaluate(series, state);
            track.valueKnown = true;
        }
        return track.known;
    }
    // The series' value as its expression evaluates in the state.
    Value evaluate(std::size_t series, ConcreteState& state);
    // Offers (now, value) to the series' trajectory of the current run, if there is one.
    // Inline: taken once or twice a step for each series.
    void record(std::size_t series, double now, double value, double window)
    {
        Track& track = tracks[series];
        if (track.points == nullptr)
            return;
        if (!std::isfinite(value)) [[unlikely]]
            throwOverflow(series);
        track.observation = {addFinitePoint(*track.points, track.observation, now, value, window), now, value};
    }
    [[noreturn]] void throwOverflow(std::size_t series) const;
    // Offers (now, value) to a discrete series, unless that repeats its latest offer, which is
    // then taken as `repeatedOffer` without being made. It does when its latest observation
    // is that very point: every offer of a discrete series is made with the window
    // `resolution`, its observation is only ever what an offer left (or the empty one of a
    // new run, whose value is NaN), and its trajectory changes only by its offers.
    // `integerTime`: an integer value's observation moves to `now` before the offer.
    void offerDiscrete(std::size_t series, double now, Value v, bool integerTime)
    {
        Track& track = tracks[series];
        // No change of another series cuts a delay at a discrete one.
        assert(track.discreteValue && !track.eventMark);
        if (track.observation.time == now && track.observation.value == v.value) {
            if (track.points != nullptr)
                track.observation = repeatedOffer(now, v.value);
            return;
        }
        if (integerTime && v.isInteger)
            track.observation.time = now;
        record(series, now, v.value, resolution);
    }
    // A discrete series before a delay: the step before ended (or the run started) with an
    // offer of the value it still has at this time, the last thing recorded for it, so
    // offering it again only marks the observation not stored.
    void repeatLatestOffer(std::size_t series, [[maybe_unused]] const ConcreteState& state)
    {
        Track& track = tracks[series];
        assert(track.discreteValue && track.valueKnown && !track.eventMark);
        assert(track.observation.time == now(state) && track.observation.value == track.known.value);
        if (track.points != nullptr)
            track.observation.stored = false;
    }
    // `boundDelay` when a series that is not discrete may change while time passes: such a
    // series is recorded before the delay, and the delay cut just after its next change.
    std::pair<bool, double> boundChangingDelay(ConcreteState& state, double d);

    // The series a transition may have changed (all of them at the start and the end of a
    // run, `transition` null): the old value is drawn up to now before the new one, so a jump
    // shows as a vertical step. A series the transition cannot have changed keeps its last
    // observation. Processes that appeared get their series first; series of processes that
    // are gone stop.
    void updateSeries(ConcreteState& state, const Edge* const* transition)
    {
        const double time = now(state);
        if (!onlyDiscrete())
            return updateEvery(state, transition, time);
        for (const std::size_t i : discreteSeries)
            updateDiscrete(i, state, transition, time);
        sample(time);
    }
    // A discrete value read straight from the state is read again: that costs no more than
    // testing what the transition wrote.
    void updateDiscrete(std::size_t series, ConcreteState& state, const Edge* const* transition, double now)
    {
        Track& track = tracks[series];
        if (transition == nullptr || track.reading || track.region->touchedBy(transition, writes))
            track.valueKnown = false;
        offerDiscrete(series, now, discreteValueOf(series, state), false);
    }
    // `updateSeries` of every series in the order of the list: the evaluation of one that is
    // not discrete may fail, and the series after it then record nothing more.
    void updateEvery(ConcreteState& state, const Edge* const* transition, double now);
    // Adds the series of processes that appeared and stops those of processes that are gone.
    void addInstances(ConcreteState& state, double now);
    // Every series after a delay: a series whose change cut the delay draws a vertical step,
    // its old value first, then the new one.
    void recordAll(ConcreteState& state)
    {
        const double time = now(state);
        if (!onlyDiscrete())
            return recordEvery(state, time);
        for (const std::size_t i : discreteSeries)
            offerDiscrete(i, time, discreteValueOf(i, state), true);
        sample(time);
    }
    // `recordAll` of every series in the order of the list (see `updateEvery`).
    void recordEvery(ConcreteState& state, double now);
    bool onlyDiscrete() const noexcept { return everySeriesDiscrete; }
    // The sampling log's entries up to `now`, when there is a log.
    void sample(double now)
    {
        if (sampling)
            writeSamples(now);
    }
    void writeSamples(double now);
    double now(const ConcreteState& state) const
    {
        return timeBounded ? clockValue(state) : static_cast<double>(steps);
    }
    // The current clock rates, one per clock of the System: the generator's table when it
    // covers every clock, otherwise a copy padded with rate 1. Valid until the next call.
    const double* rateTable();
    bool hasDynamicTemplates() const noexcept { return dynamicTemplates; }
    void ensureSlot(SimulationSeries& series) const;

    System& system;
    std::shared_ptr<SimulationJob> simulation;
    std::ostream& samplingLog;
    std::ostream& tailLog;
    double resolution;
    double samplingPeriod;
    // There is a sampling period.
    bool sampling;
    bool timeBounded;
    // The System has templates whose processes come and go.
    bool dynamicTemplates;
    std::vector<Track> tracks;
    // The discrete series, in the order of the list. A discrete series records at every step
    // of a run and never ends, and taking its value draws nothing, changes nothing and cannot
    // fail: before a delay, and when every series is discrete, they are taken by themselves.
    std::vector<std::size_t> discreteSeries;
    bool everySeriesDiscrete = true;
    bool writesTested = false;
    std::vector<std::size_t> clockDependent;
    // The clock-dependent series that are not discrete: their changes may cut a delay.
    std::vector<std::size_t> changingDuringDelays;
    // The processes that have an instance series, sorted.
    std::vector<std::int32_t> activeInstances;
    std::uint64_t runSlot = 0;
    bool firstStepOfRun = true;
    std::vector<double> rateScratch;
    // The sampling log's interpolation state, and the text of the lines being written.
    std::string sampleText;
    bool firstSample = true;
    bool headerWritten = false;
    double nextSampleTime = 0.0;
    double previousTime = 0.0;
};

// The trajectory observer whose transitions the run loop fires through a context that records
// their writes (see run_loop.h): to be run when it `testsWrites`. When it does not, the run
// loop is handed the TrajectoryObserver it is, which has no write log, and fires transitions
// without recording anything.
class WriteLoggingTrajectoryObserver final : public TrajectoryObserver
{
public:
    using TrajectoryObserver::TrajectoryObserver;

    WriteLog& writeLog = writes;
};

#endif
