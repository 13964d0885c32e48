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
    // The run-loop hooks.
    std::pair<bool, double> boundDelay(ConcreteState& state, double d);
    bool afterDelay(ConcreteState& state, double d);
    bool afterTransition(ConcreteState& state, const Edge* const* transition);
    // Records the run's last state.
    void endRun(ConcreteState& state);
    // After every run: writes the tail log line and keeps the run's trajectories, or forgets
    // them when `keep` is false.
    void finishRun(bool keep);

    // The number of runs kept so far.
    std::uint64_t keptRuns() const noexcept { return runSlot; }

    // What the latest transition wrote, recorded by the run loop.
    WriteLog writeLog;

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
    // The series' value: its last one when it is discrete and known, else its reading from
    // the state when it has one, else `evaluate`. Inline: taken after every step.
    Value valueOf(std::size_t series, ConcreteState& state)
    {
        Track& track = tracks[series];
        if (track.valueKnown)
            return track.known;
        const Value value = track.reading && track.boundValue < 0
                                ? Value{static_cast<double>(track.reading->valueIn(state)), false}
                                : evaluate(series, state);
        if (track.discreteValue) {
            track.known = value;
            track.valueKnown = true;
        }
        return value;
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
    // Whether offering (now, value) to the series repeats its latest offer, which is then
    // taken as `repeatedOffer` without being made. It does when the series is discrete and
    // its latest observation is that very point: every offer of a discrete series is made
    // with the window `resolution`, its observation is only ever what an offer left (or the
    // empty one of a new run, whose value is NaN), and its trajectory changes only by its
    // offers. Inline: asked at nearly every offer.
    bool tookRepeatedOffer(std::size_t series, double now, double value)
    {
        Track& track = tracks[series];
        if (!track.discreteValue || track.observation.time != now || track.observation.value != value)
            return false;
        // No change of another series cuts a delay at a discrete one.
        assert(!track.eventMark);
        if (track.points != nullptr)
            track.observation = repeatedOffer(now, value);
        return true;
    }
    // After `transition` (null: at the start or the end of a run, when every series is
    // taken).
    void updateSeries(ConcreteState& state, const Edge* const* transition);
    void addInstances(ConcreteState& state, double now);
    void recordAll(ConcreteState& state);
    // The sampling log's entries up to `now`, when there is a log.
    void sample(double now)
    {
        if (samplingPeriod != 0.0)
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
    bool timeBounded;
    // The System has templates whose processes come and go.
    bool dynamicTemplates;
    std::vector<Track> tracks;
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

#endif
