/*
 * Maps each protocol name to the callable that serves it. Most entries are small lambdas that
 * adapt a command function taking the session to the two-argument form of command_handler. They
 * capture nothing and fetch engineSession() when called, so the commands share one process-wide
 * session, and building the table does not itself create it.
 */
#include "server/protocol/command_table.h"

#include "server/simulators/concrete_simulator_commands.h"
#include "server/session/option_commands.h"
#include "server/queries/query_commands.h"
#include "server/session/session_commands.h"
#include "server/simulators/symbolic_simulator.h"
#include "server/protocol/version_command.h"

#include <cstdlib>

namespace {

// Ends the process at once: nothing more of the request is read and nothing is written.
[[noreturn]] void close_server(message_reader&, message_writer&)
{
    // std::exit runs the destructors of static objects, such as the session, but does not unwind
    // the stack, so locals of the calling functions are not destroyed. The status 0 is the one
    // main returns when the input ends.
    std::exit(0);
}

}  // namespace

command_map get_command_map(progress_listener& listener)
{
    // Every command is registered here, one line each, under its protocol name.
    command_map commands;
    // Needs no session, so the function is stored as it is. emplace keeps the first entry of a
    // name: registering a name twice would silently drop the second handler.
    commands.emplace("getVersion", get_version);
    commands.emplace("getOptionsInfo",
                     [](message_reader& in, message_writer& out) { get_options_info(in, out, engineSession()); });
    commands.emplace("setOptions",
                     [](message_reader& in, message_writer& out) { set_options(in, out, engineSession()); });
    commands.emplace("newXMLSystem3",
                     [](message_reader& in, message_writer& out) { new_xml_system(in, out, engineSession()); });
    // Captures the listener by reference, and the copy of this lambda in the returned table keeps
    // that reference. In main the listener is the protocol handler that also holds the table.
    commands.emplace("getSystemInfo", [&listener](message_reader& in, message_writer& out) {
        get_system_info(in, out, engineSession(), listener);
    });
    commands.emplace("getStrategies",
                     [](message_reader& in, message_writer& out) { get_strategies(in, out, engineSession()); });
    commands.emplace("getZoneStableStrategies", [](message_reader& in, message_writer& out) {
        get_zone_stable_strategies(in, out, engineSession());
    });
    commands.emplace("setZoneStrategy",
                     [](message_reader& in, message_writer& out) { set_zone_strategy(in, out, engineSession()); });
    commands.emplace("setStrategy",
                     [](message_reader& in, message_writer& out) { set_strategy(in, out, engineSession()); });
    commands.emplace("modelCheck",
                     [](message_reader& in, message_writer& out) { model_check(in, out, engineSession()); });
    commands.emplace("modelCheckState",
                     [](message_reader& in, message_writer& out) { model_check_state(in, out, engineSession()); });
    commands.emplace("getInitialStateSymbolic", [](message_reader& in, message_writer& out) {
        get_initial_state_symbolic(in, out, engineSession());
    });
    commands.emplace("getSuccessors",
                     [](message_reader& in, message_writer& out) { get_successors(in, out, engineSession()); });
    commands.emplace("concreteGetInitial",
                     [](message_reader& in, message_writer& out) { concrete_get_initial(in, out, engineSession()); });
    commands.emplace("concreteGetSuccessor",
                     [](message_reader& in, message_writer& out) { concrete_get_successor(in, out, engineSession()); });
    commands.emplace("concreteGetRandom",
                     [](message_reader& in, message_writer& out) { concrete_get_random(in, out, engineSession()); });
    commands.emplace("concreteGetHorizon",
                     [](message_reader& in, message_writer& out) { concrete_get_horizon(in, out, engineSession()); });
    // Control does not come back to the request loop from this entry, so no reply follows it.
    commands.emplace("close", close_server);
    return commands;
}
