#ifndef VASKEL_SERVER_QUERY_COMMANDS_H
#define VASKEL_SERVER_QUERY_COMMANDS_H

// The commands "modelCheck" (a query from the initial state) and "modelCheckState" (a query
// from a symbolic state the client chose), and the writer of their result:
// {"status","error","stat","message","result","plots","cyclelen","trace"}.

#include "server/session/engine_session.h"
#include "server/protocol/message_io.h"
#include "server/queries/query_result.h"
#include "simulator/trace_replay.h"

// The result members into an object the caller has opened.
void writeQueryResult(json_writer& writer, const QueryResult& result);

// The members of a replayed concrete run, into an object the caller has opened:
// {"vaskeltraceversion":"c1","init":{..state..},"transitions":[{"delay","edges","state"},..]}.
void writeConcreteTrace(json_writer& writer, const ReplayedTrace& trace);

// The symbolic trace ending at `last`: one {"trans","state"} object per step, first to last.
void writeSymbolicTrace(json_writer& writer, Path& last);

// "modelCheck": "args" is the query text.
void model_check(message_reader& reader, message_writer& writer, EngineSession& session);

// "modelCheckState": "args" is {"state":{..symbolic state..},"query":"text"}.
void model_check_state(message_reader& reader, message_writer& writer, EngineSession& session);

#endif
