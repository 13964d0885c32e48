/*
 * Runs queries on an engine session and writes the answers as JSON. Both commands read their
 * request to its closing brace, let the session check the query and pass the QueryResult to one
 * shared reply writer. That writer puts out the result's members and, last, its trace, which is
 * either symbolic, walked along linked path steps, or concrete, replayed from the recorded run. A
 * query with a start state of its own first needs the session's initial state to read into, and is
 * refused in the same reply shape when that cannot be had.
 */
#include "server/queries/query_commands.h"

#include "model/expressions/evaluation_error.h"
#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/path.h"
#include "server/simulators/concrete_state_json.h"
#include "server/session/pooled_state.h"
#include "server/simulators/symbolic_state_json.h"
#include "server/simulators/transition_json.h"
#include "simulator/trace_replay.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// The states of the recorded run, or none when the replay cannot follow it (an update that
// drew at random took another value in the replay, and a guard the run met fails there): the
// trace is left out, never the query's answer.
std::optional<ReplayedTrace> replayedRun(const ConcreteTrace& trace)
{
    // Only std::logic_error and the types derived from it count as a run that cannot be followed;
    // any other exception passes on and fails the command.
    try {
        return replayConcreteTrace(trace);
    } catch (const std::logic_error&) {
        return std::nullopt;
    }
}

void writeReply(message_writer& writer, const QueryResult& result)
{
    std::get<json_writer>(writer).write_reply("ok", [&result](json_writer& w) {
        w.write_object([&result](json_writer& fields) { writeQueryResult(fields, result); });
    });
}

}  // namespace

void writeSymbolicTrace(json_writer& writer, Path& last)
{
    writer.write_raw('[');
    // The caller holds the last step, but the trace is written from the first. This call has to
    // come before the loop, which follows `child` until it is null.
    Path* const first = linkTraceForward(&last);
    for (Path* step = first; step != nullptr; step = step->child) {
        if (step != first)
            writer.write_raw(',');
        writer.write_object([step](json_writer& fields) {
            writeTransitionField(fields, "trans", step->transition);
            // A step without a state is still written, with null in its place, so that each step
            // gives one object in the array.
            if (step->state == nullptr) {
                fields.write_field("state", nullptr);
                return;
            }
            fields.write_field("state", [step](json_writer& w) {
                w.write_object([step](json_writer& members) { writeSymbolicState(members, *step->state); });
            });
        });
    }
    writer.write_raw(']');
}

// Writes bare members, so the caller must have opened an object around them; writeSymbolicTrace,
// by contrast, writes its own brackets.
void writeConcreteTrace(json_writer& writer, const ReplayedTrace& trace)
{
    writer.write_field("vaskeltraceversion", "c1");
    if (trace.init)
        writer.write_field("init", [&trace](json_writer& w) {
            w.write_object([&trace](json_writer& fields) { writeConcreteState(fields, *trace.init); });
        });
    else
        writer.write_field("init", nullptr);
    writer.write_field("transitions", [&trace](json_writer& w) {
        w.write_raw('[');
        for (std::size_t i = 0; i < trace.steps.size(); ++i) {
            if (i != 0)
                w.write_raw(',');
            const ReplayedTrace::Step& step = trace.steps[i];
            w.write_object([&step](json_writer& fields) {
                fields.write_field("delay", step.delay);
                writeTransitionField(fields, "edges", step.edges);
                if (step.state)
                    fields.write_field("state", [&step](json_writer& state) {
                        state.write_object([&step](json_writer& members) { writeConcreteState(members, *step.state); });
                    });
                else
                    fields.write_field("state", nullptr);
            });
        }
        w.write_raw(']');
    });
}

void writeQueryResult(json_writer& writer, const QueryResult& result)
{
    // Replayed before anything is written, so that the reply is whole whatever the replay meets.
    const std::optional<ReplayedTrace> replayed =
        result.stat && result.concreteTrace ? replayedRun(*result.concreteTrace) : std::nullopt;
    // The status is a single letter, sent as a text of length one.
    writer.write_field("status", std::string(1, result.statusLetter()));
    if (result.error)
        writer.write_field("error", [&result](json_writer& w) {
            w.write_object([&result](json_writer& fields) { write_error_report(fields, *result.error); });
        });
    else
        writer.write_field("error", nullptr);
    writer.write_field("stat", result.stat);
    writer.write_field("message", result.message);
    writer.write_field("result", result.result);
    writer.write_field("plots", [&result](json_writer& w) { writeSMCPlots(w, result.plots); });
    writer.write_field("cyclelen", result.cyclelen);
    // One "trace" member is written in every case. Without `stat`, a symbolic trace gives an
    // array; with it, a replayed run gives an object. All else gives null, such as a recorded run
    // that the replay could not follow.
    if (!result.stat && result.trace) {
        writer.write_field("trace", [&result](json_writer& w) { writeSymbolicTrace(w, *result.trace); });
    } else if (replayed) {
        writer.write_field("trace", [&replayed](json_writer& w) {
            w.write_object([&replayed](json_writer& fields) { writeConcreteTrace(fields, *replayed); });
        });
    } else {
        writer.write_field("trace", nullptr);
    }
}

void model_check(message_reader& reader, message_writer& writer, EngineSession& session)
{
    json_reader& in = std::get<json_reader>(reader);
    std::string query;
    in.read_field("args", query);
    // The request is complete before the query starts, so a malformed one throws without running
    // anything.
    in.end_object();
    writeReply(writer, session.modelCheck(query));
}

void model_check_state(message_reader& reader, message_writer& writer, EngineSession& session)
{
    // Without a ready model, or without a symbolic state to start from (a model whose
    // clocks rule out symbolic verification), no state can be read against the model: the
    // query is answered with what is missing, in the shape of every failed query.
    std::optional<QueryResult> refused;
    // Stays empty unless the initial state can be had. `refused` is set just when asking for that
    // state throws; if the session does not answer queries, it stays unset and the query still
    // goes to modelCheck, without a state.
    PooledState state = pooled(nullptr);
    if (session.answersQueries()) {
        try {
            state = pooled(session.initialSymbolicState());
        } catch (const CannotEvaluateExpression& error) {
            refused = QueryResult::failed(make_error_report(session.makeModelError(error)));
        } catch (const TIRNA::error_t& error) {
            refused = QueryResult::failed(make_error_report(error));
        }
    }
    json_reader& in = std::get<json_reader>(reader);
    in.read_key("args");
    in.begin_object();
    // The initial state serves as the object that the client's state is read into. Without one,
    // just the key is read and its value is not interpreted.
    if (state)
        readSymbolicStateField(in, "state", *state);
    else
        in.read_key("state");
    std::string query;
    in.read_field("query", query);
    // The first call closes "args", the second the request itself. Both come before either reply,
    // so that a refused query also leaves the input at the next request.
    in.end_object();
    in.end_object();
    if (refused)
        writeReply(writer, *refused);
    else
        writeReply(writer, session.modelCheck(query, state.release()));
}
