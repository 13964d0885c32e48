#ifndef VASKEL_SERVER_SESSION_COMMANDS_H
#define VASKEL_SERVER_SESSION_COMMANDS_H

// The commands that load a model and administer the session: "newXMLSystem3",
// "getSystemInfo" and the four strategy commands. Each reads "args" (a text) and the
// request's closing brace, then writes one reply; errors propagate to the request loop.

#include "server/session/engine_session.h"
#include "server/protocol/message_io.h"

class progress_listener;

// "newXMLSystem3": "args" is the whole XML model document. Replies with the document's
// errors and warnings, or with the description of the compiled system.
void new_xml_system(message_reader& reader, message_writer& writer, EngineSession& session);

// "getSystemInfo": the host's memory {"virt","phys","swap"} in kB; installs `listener` as the
// receiver of progress reports when the host's memory could be read.
void get_system_info(message_reader& reader, message_writer& writer, EngineSession& session,
                     progress_listener& listener);

// "getStrategies": the names of the checker's strategies. "getZoneStableStrategies": ""
// first, then the names of the zone-stable ones.
void get_strategies(message_reader& reader, message_writer& writer, EngineSession& session);
void get_zone_stable_strategies(message_reader& reader, message_writer& writer, EngineSession& session);

// "setZoneStrategy" and "setStrategy": choose the strategy named by "args" for the symbolic
// or the concrete simulator (an unknown name clears the choice). Reply: an empty text.
void set_zone_strategy(message_reader& reader, message_writer& writer, EngineSession& session);
void set_strategy(message_reader& reader, message_writer& writer, EngineSession& session);

#endif
