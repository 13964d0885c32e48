/*
 * Serves the concrete simulator's requests: the initial state, a chosen step, a random step and a
 * run to a time horizon. Apart from the initial-state request, each handler builds a fresh state,
 * fills it from the request, and runs a generator made from the session's options on it. Work that
 * can be refused is done before the reply starts, so a failure there leaves no half-written reply.
 * The helpers in front turn variable lists into curve titles and decide whether negative clocks
 * are acceptable in a client's state.
 */
#include "server/simulators/concrete_simulator_commands.h"

#include "model/states/concrete_state.h"
#include "model/system/system.h"
#include "server/simulators/concrete_state_json.h"
#include "server/simulators/transition_json.h"
#include "tirna/document/system.h"
#include "verifier/checker/model_checker.h"
#include "verifier/verification_options.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The title of a series and whether the client sees it: the compiler's own loop variables
// (the sums and quantifiers over spawned processes), which the model does not name, are no
// values of the model, and the load reply names none of them.
struct SlotTitle
{
    std::string name;
    // True by default, so clocks, array cells and series without a name are shown; only a variable
    // marked internal turns it off.
    bool shown = true;
};

SlotTitle titleOf(const Variable& variable) { return {variable.getName(), !variable.isInternal()}; }

// The title of series k of a list, from the variables that name the list's slots.
SlotTitle slotTitle(const std::vector<Variable*>& names, std::size_t k)
{
    // A series beyond the named slots gets an empty title and is still shown.
    return k < names.size() ? titleOf(*names[k]) : SlotTitle{};
}

// The titles of the integer slots in order, state arrays' cells by their names.
std::vector<SlotTitle> slotTitles(const VariableList& list, std::size_t count)
{
    // One segment can stand for many slots: a plain variable gives one title, an array one per
    // cell. With v, a 2 by 600 array a, and w, the titles are v at 0, a's cells at 1 to 1200, and
    // w at 1201.
    std::vector<SlotTitle> titles;
    for (const VariableList::Segment& segment : list.segments()) {
        if (titles.size() >= count)
            break;
        if (segment.array == nullptr) {
            titles.push_back(titleOf(*segment.variable));
            continue;
        }
        // The count is tested here as well, so that a long array cannot add titles beyond the
        // number of series.
        for (std::uint32_t k = 0; k < segment.size() && titles.size() < count; ++k)
            titles.push_back({segment.array->cellName(segment.cell(k))});
    }
    // Pads with empty titles when the list names fewer slots than there are series, so the caller
    // may index the result up to count - 1.
    titles.resize(count);
    return titles;
}

// No run of the loaded model takes a clock below 0: it gives no clock a rate, updates no
// clock with a floating-point value and spawns no process (a model of symbolic verification).
bool clocksNeverNegative(const EngineSession& session, const System& system)
{
    const TIRNA::TimedAutomataSystem* document = session.getDocument();
    // Without a document the answer is false, and the state reader then accepts negative clock
    // values.
    return document != nullptr && document->getSupportedMethods()->symbolic && !system.hasClockRates;
}

}  // namespace

SimulationParameters simulationParameters(const VerificationOptions& options)
{
    // The values are passed by position, so their order has to match that of SimulationParameters.
    return {options.discretization, options.truncationError, options.truncationTimeError};
}

void writeConcreteOptions(json_writer& writer, ConcreteOptions& options)
{
    writer.write_field("state", [&options](json_writer& state) {
        state.write_object([&options](json_writer& fields) {
            // writeConcreteState takes a mutable state because it builds an evaluation context on
            // it; its invariant check works on a copy.
            writeConcreteState(fields, const_cast<ConcreteState&>(*options.state));
        });
    });
    writer.write_field("transitions", [&options](json_writer& list) {
        list.write_array(options.options, [](json_writer& item, const ConcreteOption& option) {
            item.write_object([&option](json_writer& fields) {
                writeTransitionField(fields, "edges", option.edges);
                // A transition can have several separate windows of delays. With x at 0, a guard x
                // >= 2 and an invariant x <= 5, there is one, from 2 to 5.
                fields.write_field("ranges", [&option](json_writer& ranges) {
                    ranges.write_array(option.windows, [](json_writer& range, const RealInterval& window) {
                        range.write_object([&window](json_writer& bounds) {
                            // Window ends are written so that they parse back to the same double.
                            // The client returns a delay taken from them, and a rounded end could
                            // fall just outside the window.
                            bounds.write_field("start", exactNumber(window.lower));
                            bounds.write_field("finish", exactNumber(window.upper));
                        });
                    });
                });
            });
        });
    });
    writer.write_field("maxDelay", exactNumber(options.maxDelay));
    writer.write_field("gantt", [&options](json_writer& list) {
        list.write_array(options.gantt, [](json_writer& item, const GanttValue& value) {
            item.write_object([&value](json_writer& fields) {
                fields.write_field("id", static_cast<std::uint32_t>(value.row));
                fields.write_field("value", value.value);
            });
        });
    });
}

std::vector<PlotCurve> horizonCurves(const HorizonRun& run, const System& system)
{
    std::vector<PlotCurve> curves;
    // Hidden series are dropped here, so a curve's position can be lower than its slot number;
    // look curves up by title, not by slot.
    const auto add = [&curves](const SlotTitle& title, const HorizonRun::Series& series) {
        if (title.shown)
            curves.push_back({title.name, "pl", "red", series});
    };
    for (std::size_t i = 0; i < run.clocks.size(); ++i) {
        const ClockVariable* clock = system.getClockVariable(i);
        add({clock != nullptr ? clock->getName() : std::string{}}, run.clocks[i]);
    }
    // Integer and double slots need expanded titles because arrays take one slot per cell. The
    // meta variables below are matched one name to one series.
    const std::vector<SlotTitle> integerTitles = slotTitles(system.storedVariables, run.integers.size());
    for (std::size_t k = 0; k < run.integers.size(); ++k)
        add(integerTitles[k], run.integers[k]);
    const std::vector<SlotTitle> doubleTitles = slotTitles(system.fpVariables, run.doubles.size());
    for (std::size_t k = 0; k < run.doubles.size(); ++k)
        add(doubleTitles[k], run.doubles[k]);
    for (std::size_t k = 0; k < run.metas.size(); ++k)
        add(slotTitle(system.stateMetaVariables, k), run.metas[k]);
    return curves;
}

void concrete_get_initial(message_reader& reader, message_writer& writer, EngineSession& session)
{
    json_reader& in = std::get<json_reader>(reader);
    std::string ignored;
    in.read_field("args", ignored);
    in.end_object();
    const std::unique_ptr<ConcreteState> state = session.initialConcreteState();
    json_writer& out = std::get<json_writer>(writer);
    // A session that yields no initial state still gets an "ok" reply, with null as its content.
    if (!state) {
        out.write_reply("ok", nullptr);
        return;
    }
    out.write_reply("ok", [&state](json_writer& w) {
        w.write_object([&state](json_writer& fields) { writeConcreteState(fields, *state); });
    });
}

void concrete_get_successor(message_reader& reader, message_writer& writer, EngineSession& session)
{
    System& system = *session.getModelChecker().getSystem();
    json_reader& in = std::get<json_reader>(reader);
    ConcreteState state(system);
    double delay = 0.0;
    double interval = 0.0;
    in.read_key("args");
    in.begin_object();
    // The flag makes the reader refuse negative clocks where no run of the model can produce them.
    readConcreteStateField(in, "state", state, clocksNeverNegative(session, system));
    in.read_field("delay", delay);
    std::vector<std::vector<EdgeRecord>> records;
    readTransitionsField(in, "edges", records);
    // The client's records are turned into the system's own edges before the step is tried.
    const Edge* const* transition = resolveTransition(records, system);
    in.read_field("interval", interval);
    in.end_object();
    // The first call closes "args", this one the request itself.
    in.end_object();

    TraceGenerator generator(system, simulationParameters(session.options));
    // The delay and the transition are applied to the state sent by the client. The options are
    // then computed from the state reached, with the same interval.
    ConcreteState reached = takeClientStep(state, generator, transition, delay, interval);
    ConcreteOptions options = computeConcreteOptions(reached, generator, system, interval);
    std::get<json_writer>(writer).write_reply("ok", [&options](json_writer& w) {
        w.write_object([&options](json_writer& fields) { writeConcreteOptions(fields, options); });
    });
}

void concrete_get_random(message_reader& reader, message_writer& writer, EngineSession& session)
{
    System& system = *session.getModelChecker().getSystem();
    json_reader& in = std::get<json_reader>(reader);
    ConcreteState state(system);
    std::int32_t semantics = 0;
    in.read_key("args");
    in.begin_object();
    readConcreteStateField(in, "state", state, clocksNeverNegative(session, system));
    in.read_field("semantics", semantics);
    in.end_object();
    in.end_object();

    TraceGenerator generator(system, simulationParameters(session.options));
    // Only this handler gives its generator the session's strategy; the successor and horizon
    // handlers leave it unset.
    generator.strategy = session.getStrategy();
    // Stays empty only until one of the two known semantics fills it; another number throws before
    // the reply begins.
    RandomStep step{};
    if (semantics == 0)
        step = randomStepUniform(state, generator);
    else if (semantics == 1)
        step = randomStepStochastic(state, generator);
    else
        throw std::logic_error("Unknown random semantics selected");
    std::get<json_writer>(writer).write_reply("ok", [&step](json_writer& w) {
        w.write_object([&step](json_writer& fields) {
            writeTransitionField(fields, "edges", step.edges);
            fields.write_field("delay", exactNumber(step.delay));
        });
    });
}

void concrete_get_horizon(message_reader& reader, message_writer& writer, EngineSession& session)
{
    System& system = *session.getModelChecker().getSystem();
    json_reader& in = std::get<json_reader>(reader);
    ConcreteState state(system);
    double horizon = 0.0;
    in.read_key("args");
    in.begin_object();
    readConcreteStateField(in, "state", state, clocksNeverNegative(session, system));
    in.read_field("horizon", horizon);
    in.end_object();
    in.end_object();

    TraceGenerator generator(system, simulationParameters(session.options));
    // The run has to stay alive until the reply is written, because the curves refer to its series
    // instead of holding their own points.
    const HorizonRun run = runToHorizon(state, generator, horizon);
    const std::vector<PlotCurve> curves = horizonCurves(run, system);
    std::get<json_writer>(writer).write_reply("ok", [&curves](json_writer& w) {
        w.write_array(curves, [](json_writer& item, const PlotCurve& curve) { writePlotCurve(item, curve); });
    });
}
