#ifndef VASKEL_FUZZ_SESSION_REQUEST_H
#define VASKEL_FUZZ_SESSION_REQUEST_H

// For the fuzz targets of the simulators' state readers: one request to the server's request
// loop, on the process's session with a fixed model loaded once. Only the one command is
// served, so no input can change the session for the inputs after it.

#include "server/protocol/command_table.h"
#include "server/session/engine_session.h"
#include "server/protocol/protocol_handler.h"

#include <sstream>
#include <string>

// A counter that goes round A, B and the committed C, and stops in Done; the states of the
// simulator tests are states of it.
inline constexpr const char* stateFuzzModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>clock x; int n;</declaration>
  <template><name>P</name>
    <location id="a"><name>A</name><label kind="invariant">x &lt;= 2</label></location>
    <location id="b"><name>B</name></location>
    <location id="c"><name>C</name><committed/></location>
    <location id="d"><name>Done</name><label kind="invariant">x &lt;= 1</label></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="b"/><label kind="guard">x &gt;= 1</label><label kind="assignment">x = 0</label></transition>
    <transition><source ref="b"/><target ref="c"/><label kind="guard">n &lt; 3</label><label kind="assignment">n++</label></transition>
    <transition><source ref="c"/><target ref="a"/></transition>
    <transition><source ref="b"/><target ref="d"/><label kind="guard">n == 3</label><label kind="assignment">x = 0</label></transition>
  </template>
  <system>system P;</system>
</nta>
)";

// Serves {"cmd":command,"args":args} as the server would, errors answered as replies.
inline void serveStateRequest(const std::string& command, const std::string& args)
{
    static const bool loaded = [] {
        engineSession().loadModel(stateFuzzModel);
        return true;
    }();
    (void)loaded;
    std::istringstream in("{\"cmd\":\"" + command + "\",\"args\":" + args + "}");
    std::ostringstream out;
    protocol_handler handler(in, out);
    command_map all = get_command_map(handler);
    handler.commands = {{command, all.at(command)}};
    handler.run();
}

#endif
