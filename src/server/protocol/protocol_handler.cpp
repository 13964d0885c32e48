#include "server/protocol/protocol_handler.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_error.h"
#include "server/session/engine_session.h"
#include "server/protocol/protocol_errors.h"
#include "tirna/document/system.h"

#include <new>
#include <stdexcept>
#include <string>

protocol_handler::protocol_handler(std::istream& in, std::ostream& out)
    : out(out), reader(std::in_place_type<json_reader>, in), writer(std::in_place_type<json_writer>, out)
{
}

protocol_handler::~protocol_handler()
{
    if (engineSession().getProgressListener() == this)
        engineSession().setProgressListener(nullptr);
}

void protocol_handler::run()
{
    json_reader& in = std::get<json_reader>(reader);
    json_writer& replies = std::get<json_writer>(writer);
    replies.write_raw("json\n");
    replies.flush();
    // Whether the last reply answered the end of the input.
    bool endAnswered = false;
    while (!in.at_end()) {
        try {
            serve_request();
            endAnswered = false;
        } catch (...) {
            endAnswered = answer_failed_request() == json_reader::endOfInputMessage;
        }
    }
    // Input that ends inside a request has its error first (the request is malformed); the
    // client learns that the input ended from the last reply either way.
    if (in.input_ended() && !endAnswered)
        replies.write_error(json_reader::endOfInputMessage);
    replies.write_raw('\n');
    replies.flush();
}

void protocol_handler::serve_request()
{
    json_reader& in = std::get<json_reader>(reader);
    // "close" ends the server as soon as its name is read: nothing after it is waited for.
    in.read_request(
        [this](const std::string& command) { return command == "close" && commands.count(command) != 0; });
    in.begin_object();
    std::string name;
    in.read_field("cmd", name);
    const auto entry = commands.find(name);
    if (entry == commands.end())
        throw unknown_command_error(name);
    entry->second(reader, writer);
    std::get<json_writer>(writer).flush();
}

std::string protocol_handler::answer_failed_request()
{
    json_writer& replies = std::get<json_writer>(writer);
    replies.discard();
    std::string text;
    try {
        throw;
    } catch (const LogicError& e) {
        // An operation the engine does not support: a positioned error without a position.
        error_report report;
        report.msg = e.what();
        write_error_reply(replies, report);
        return report.msg;
    }
    // Errors that carry a position in the model: answered with the position object.
    catch (const TIRNA::error_t& e) {
        write_error_reply(replies, make_error_report(e));
        return e.message;
    } catch (const CannotEvaluateExpression& e) {
        write_error_reply(replies, make_error_report(engineSession().makeModelError(e)));
        return e.what();
    } catch (const InitialStateUndefinedException& e) {
        write_error_reply(replies, make_error_report(engineSession().makeModelError(e)));
        return e.what();
    } catch (const std::bad_alloc&) {
        text = "$memory_exhausted";
    } catch (const std::logic_error& e) {
        // protocol_error and its kinds, and every other logic error.
        text = e.what();
    } catch (const std::runtime_error& e) {
        // The reader's errors among them.
        text = e.what();
    } catch (const std::exception& e) {
        // Every other failure (the engine's own VaskelException family, the parser's
        // refusals, the standard library's errors) answers this request and nothing more:
        // the session drops what a failed request left half-done, so the server goes on.
        text = e.what();
    } catch (...) {
        text = "Internal error: an exception of unknown type";
    }
    replies.write_error(text);
    return text;
}

bool protocol_handler::onProgress(const progress_info& info)
{
    // A writer of its own, so that a report never mixes with a reply being built.
    json_writer report(out);
    report.write_reply("prog", [&info](json_writer& w) {
        w.write_object([&info](json_writer& fields) {
            fields.write_field("load", info.load);
            fields.write_field("vm", info.vm);
            fields.write_field("rss", info.rss);
            fields.write_field("cache", info.cache);
            fields.write_field("avail", info.avail);
            fields.write_field("swap", info.swap);
            fields.write_field("swapfree", info.swapfree);
            fields.write_field("user", info.user);
            fields.write_field("sys", info.sys);
            fields.write_field("timestamp", info.timestamp);
        });
    });

    // A reader of its own: the request whose command runs the job stays as it was read. It
    // shares the stream with the loop's reader, and so the start of a request that an answer
    // broke off at.
    json_reader answer = std::get<json_reader>(reader).reader_of_same_stream();
    std::string command;
    try {
        answer.begin_object();
        std::string ignored;
        answer.read_field("cmd", command);
        answer.read_field("args", ignored);
        answer.end_object();
    } catch (const std::exception& e) {
        throw progress_answer_error(e.what());
    }
    if (command == "interrupt")
        return true;
    if (command == "continue")
        return false;
    throw unexpected_command_error(command);
}
