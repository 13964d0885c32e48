/*
 * Answers the requests that load a model, report the host's memory, and list or choose strategies.
 * Each handler reads the request through its closing brace before it uses the session, so a read
 * that throws leaves the session as it was. One reply follows once the work is done.
 */
#include "server/session/session_commands.h"

#include "base/memory_info.h"
#include "pipeline/strategy_interface.h"
#include "server/session/model_loading.h"
#include "tirna/document/system.h"
#include "verifier/checker/model_checker.h"

#include <string>
#include <vector>

namespace {

// Reads the "args" text and the request's closing brace.
std::string readTextArgs(message_reader& reader)
{
    json_reader& in = std::get<json_reader>(reader);
    std::string args;
    in.read_field("args", args);
    in.end_object();
    return args;
}

void replyEmptyText(message_writer& writer)
{
    std::get<json_writer>(writer).write_reply("ok", "");
}

void replyNames(message_writer& writer, const std::vector<std::string>& names)
{
    std::get<json_writer>(writer).write_reply("ok", [&names](json_writer& w) { w.write_array(names); });
}

}  // namespace

void new_xml_system(message_reader& reader, message_writer& writer, EngineSession& session)
{
    const std::string xml = readTextArgs(reader);
    TIRNA::TimedAutomataSystem& document = session.loadModel(xml);
    json_writer& out = std::get<json_writer>(writer);
    // A document comes back even for a faulty model, so its errors decide the reply. The checker's
    // system is dereferenced only on the branch without errors.
    if (document.hasErrors())
        writeModelErrors(document, out);
    else
        writeModelLoaded(document, *session.getModelChecker().getSystem(), out);
}

void get_system_info(message_reader& reader, message_writer& writer, EngineSession& session,
                     progress_listener& listener)
{
    // The text is not used, but it has to be read so that the reader ends up behind the request.
    readTextArgs(reader);
    base::HostMemoryInfo memory;
    base::readHostMemory(memory);
    // A total of 0 counts as unreadable memory: the listener is then not installed, while the
    // reply is still written with the figures as they stand.
    if (memory.total != 0)
        session.setProgressListener(&listener);
    std::get<json_writer>(writer).write_reply("ok", [&memory](json_writer& w) {
        w.write_object([&memory](json_writer& fields) {
            fields.write_field("virt", memory.total);
            fields.write_field("phys", memory.physicalTotal);
            fields.write_field("swap", memory.swapTotal);
        });
    });
}

void get_strategies(message_reader& reader, message_writer& writer, EngineSession& session)
{
    readTextArgs(reader);
    replyNames(writer, session.strategyNames());
}

void get_zone_stable_strategies(message_reader& reader, message_writer& writer, EngineSession& session)
{
    readTextArgs(reader);
    // The list starts with one fixed entry, so the reply has an element even when no strategy
    // qualifies.
    std::vector<std::string> names{""};
    for (const auto& [name, strategy] : session.getModelChecker().getStrategies())
        if (strategy && strategy->isZoneStable())
            names.push_back(name);
    replyNames(writer, names);
}

void set_zone_strategy(message_reader& reader, message_writer& writer, EngineSession& session)
{
    session.setZoneStrategy(readTextArgs(reader));
    replyEmptyText(writer);
}

void set_strategy(message_reader& reader, message_writer& writer, EngineSession& session)
{
    session.setStrategy(readTextArgs(reader));
    replyEmptyText(writer);
}
