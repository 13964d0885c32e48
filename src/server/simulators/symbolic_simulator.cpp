#include "server/simulators/symbolic_simulator.h"

#include "model/expressions/evaluation_error.h"
#include "model/expressions/extrapolation_info.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/component_registry.h"
#include "pipeline/pipeline.h"
#include "pipeline/properties.h"
#include "pipeline/strategy_interface.h"
#include "pipeline/successor.h"
#include "pipeline/zones/time_passing.h"
#include "server/session/model_loading.h"
#include "server/session/pooled_state.h"
#include "server/simulators/symbolic_state_json.h"
#include "server/simulators/transition_json.h"
#include "tirna/document/system.h"
#include "verifier/checker/model_checker.h"
#include "verifier/checker/run_time_services.h"

#include <memory>
#include <sstream>
#include <string>

namespace {

// The given state violates an invariant of its locations: answered in the reply's "succ", as
// opposed to a model error met while the successors are computed (a value out of range),
// which is the request's error.
struct InvalidGivenState : CannotEvaluateExpression
{
    using CannotEvaluateExpression::CannotEvaluateExpression;
};

// A copy of `state` (from the pool) holding `zone` alone.
PooledState withZone(const SymbolicState& state, const dbm::zone_t& zone)
{
    PooledState copy = pooled(state.clone());
    copy->setFed(dbm::fed_t(zone));
    return copy;
}

// The items of a reply, written as they are found into a text of their own: the reply is
// assembled only when all of them are known.
class ItemWriter
{
public:
    explicit ItemWriter(std::ostream& out) : writer(out) {}

    void item(const SymbolicState* source, const Edge* const* transition, SymbolicState* target)
    {
        if (!firstItem)
            writer.write_raw(',');
        firstItem = false;
        writer.write_object([&](json_writer& fields) {
            writeStateField(fields, "src", source);
            if (transition != nullptr)
                writeTransitionField(fields, "trans", transition);
            else
                fields.write_field("trans", nullptr);
            writeStateField(fields, "dest", target);
        });
    }

    std::string text() const { return std::string(writer.pending_text()); }

private:
    static void writeStateField(json_writer& fields, const char* key, const SymbolicState* state)
    {
        if (state == nullptr) {
            fields.write_field(key, nullptr);
            return;
        }
        fields.write_field(key, [state](json_writer& w) {
            w.write_object([state](json_writer& members) {
                writeSymbolicState(members, const_cast<SymbolicState&>(*state));
            });
        });
    }

    json_writer writer;
    bool firstItem = true;
};

}  // namespace

namespace protocol {

// Splits each successor's source into its zones before the successor stages run, and notes a
// transition whose target did not reach the printing sink.
class SourceFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    SourceFilter(ItemWriter& items, System& system) : items(items), recordSource(pooled(system.newSymbolicState())) {}

    SymbolicState* getRecordSource() const noexcept { return recordSource.get(); }

    bool put(Successor* successor) override
    {
        if (successor == nullptr || successor->state == nullptr)
            return next->put(successor);
        PooledState incoming = pooled(successor->state);
        bool accepted = false;
        for (const dbm::zone_t& zone : incoming->getFed()) {
            PooledState part = withZone(*incoming, zone);
            recordSource->getFed().setEmpty(recordSource->getFed().dimension());
            Successor item{part.release(), successor->edges, successor->attachment};
            if (next->put(&item))
                accepted = true;
            else if (!recordSource->getFed().isEmpty())
                items.item(recordSource.get(), successor->edges, nullptr);
        }
        successor->state = nullptr;
        return accepted;
    }

private:
    ItemWriter& items;
    PooledState recordSource;
};

// Writes one item per zone of each successor that reaches it.
class PrintTransitionSink : public pipeline::Sink<Successor>
{
public:
    PrintTransitionSink(ItemWriter& items, const SourceFilter& source) : items(items), source(source) {}

    bool put(Successor* successor) override
    {
        if (successor == nullptr || successor->state == nullptr)
            return true;
        PooledState target = pooled(successor->state);
        SymbolicState* recorded = source.getRecordSource();
        const SymbolicState* shownSource = recorded != nullptr && !recorded->getFed().isEmpty() ? recorded : nullptr;
        for (const dbm::zone_t& zone : target->getFed())
            items.item(shownSource, successor->edges, withZone(*target, zone).get());
        successor->state = nullptr;
        return true;
    }

private:
    ItemWriter& items;
    const SourceFilter& source;
};

}  // namespace protocol

namespace {

// Builds the successor chain over the registry, runs the state through it, and appends the
// deadlocked parts. The state is the caller's.
void collectSuccessors(ModelChecker& checker, SymbolicState& state, StrategyInterface* strategy, ItemWriter& items)
{
    System& system = *checker.getSystem();
    ComponentRegistry& registry = checker.getRegistry();
    pipeline::ComponentList stages;
    auto* transitions = dynamic_cast<pipeline::Filter<SymbolicState, Successor>*>(
        stages.add(registry.create(component::TRANSITION_FILTER)));
    if (transitions == nullptr)
        throw LogicError("The symbolic simulator needs the transition filter");
    auto successorStage = [&](const char* name) {
        return dynamic_cast<pipeline::Filter<Successor, Successor>*>(stages.add(registry.create(name)));
    };
    auto* successors = successorStage(component::SUCCESSOR_FILTER);
    auto* copies = successorStage(component::COPY_FILTER);
    auto* delays = successorStage(component::DELAY_FILTER);
    auto* source = stages.add(new protocol::SourceFilter(items, system));
    auto* printer = stages.add(new protocol::PrintTransitionSink(items, *source));

    // transition filter -> copy filter -> source filter -> successor filter -> delay filter
    // -> printer, leaving out the stages the registry does not have.
    pipeline::Sink<Successor>* tail = printer;
    if (delays != nullptr) {
        delays->connect(tail);
        tail = delays;
    }
    if (successors != nullptr) {
        successors->connect(tail);
        tail = successors;
    }
    source->connect(tail);
    tail = source;
    if (copies != nullptr) {
        copies->connect(tail);
        tail = copies;
    }
    transitions->connect(tail);

    // Under a strategy, time passes from the state as it does for the targets (the delay
    // filter) and in the searches under it: only as far as the strategy waits, with the
    // clock bounds those searches take (those of a query aside).
    const ExtrapolationInfo bounds = strategy != nullptr ? checker.boundsUnder(*strategy) : ExtrapolationInfo();
    pipeline::Connectable::broadcastSetProperty(stages, pipeline::key::RECORD_SOURCE, source->getRecordSource());
    pipeline::Connectable::broadcastSetProperty(stages, pipeline::key::STRATEGY, strategy);
    pipeline::Connectable::broadcastSetProperty(stages, pipeline::key::SYSTEM, &system);
    pipeline::Connectable::broadcastSetProperty(stages, pipeline::key::EXPRESSION_INFO, &bounds);
    pipeline::Connectable::broadcastInit(stages);
    pipeline::TimePassing time;
    time.setProperty(pipeline::key::SYSTEM, &system);
    time.setProperty(pipeline::key::EXPRESSION_INFO, &bounds);
    time.setProperty(pipeline::key::STRATEGY, strategy);
    try {
        if (!state.hasUrgentOrCommittedLocation() && !state.hasEnabledUrgentSync())
            time.letTimePass(state);
        SymbolicEvalContext context(&state);
        std::uint32_t failed = 0;
        if (!system.checkInvariants(context, &failed)) {
            const Location& location = *state.getLocation(failed);
            throw InvalidGivenState("Invalid invariant for this state",
                                           location.invariant ? location.invariant->getPosition() : TIRNA::position_t{},
                                           location.invariantSource.toString(true));
        }
        transitions->put(state.clone());
    } catch (...) {
        pipeline::Connectable::broadcastDone(stages);
        throw;
    }
    pipeline::Connectable::broadcastDone(stages);

    std::shared_ptr<Expression> deadlock = checker_services::makeDeadlockPredicate(registry, system);
    if (deadlock == nullptr)
        return;
    PooledState deadlocked = pooled(state.clone());
    SymbolicEvalContext context(deadlocked.get());
    if (deadlock->evaluate(context) != 0)
        for (const dbm::zone_t& zone : deadlocked->getFed())
            items.item(withZone(*deadlocked, zone).get(), nullptr, nullptr);
}

}  // namespace

void get_initial_state_symbolic(message_reader& reader, message_writer& writer, EngineSession& session)
{
    json_reader& in = std::get<json_reader>(reader);
    std::string ignored;
    in.read_field("args", ignored);
    in.end_object();
    PooledState state = pooled(session.initialSymbolicState());
    std::get<json_writer>(writer).write_reply("ok", [&state](json_writer& w) {
        w.write_object([&state](json_writer& fields) { writeSymbolicState(fields, *state); });
    });
}

void get_successors(message_reader& reader, message_writer& writer, EngineSession& session)
{
    json_writer& out = std::get<json_writer>(writer);
    PooledState state = pooled(session.initialSymbolicState());
    json_reader& in = std::get<json_reader>(reader);
    try {
        readSymbolicStateField(in, "args", *state);
    } catch (const SymbolicEvaluationError& error) {
        out.write_reply("ok", std::string(error.what()));
        return;
    }
    in.end_object();

    std::ostringstream itemText;
    ItemWriter items(itemText);
    try {
        collectSuccessors(session.getModelChecker(), *state, session.getZoneStrategy().get(), items);
    } catch (const InvalidGivenState& error) {
        const TIRNA::error_t record = session.makeModelError(error);
        out.write_reply("ok", [&record](json_writer& w) {
            w.write_object([&record](json_writer& fields) {
                fields.write_field("succ", [&record](json_writer& item) {
                    item.write_object([&record](json_writer& members) { writeErrorItem(record, members); });
                });
            });
        });
        return;
    }
    const std::string list = items.text();
    out.write_reply("ok", [&list](json_writer& w) {
        w.write_object([&list](json_writer& fields) {
            fields.write_field("succ", [&list](json_writer& array) {
                array.write_raw('[');
                array.write_raw(list);
                array.write_raw(']');
            });
        });
    });
}
