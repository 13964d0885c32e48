/*
 * Runs protocol_handler over string streams and compares what it writes, byte for byte, with
 * expected text. The main fixture copies a command table into a fresh handler, runs the loop until
 * the input is used up and returns the output; tests add failing or reporting commands to that
 * table first. A second fixture calls onProgress directly, with no loop around it. The lifetime
 * test works on the engine session shared by the process, so it has to leave the session's
 * listener null behind it.
 */
#include "server/protocol/protocol_handler.h"

#include "base/exceptions.h"
#include "server/protocol/protocol_errors.h"
#include "server/protocol/version_command.h"
#include "server/session/engine_session.h"
#include "tirna/document/symbols.h"
#include "tirna/parser/notsupportedexception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace {

// Unlike the #error replies to single requests below, this one ends with a newline. That is why an
// expected text runs straight on after an ordinary error.
const std::string endOfInput =
    R"({"#error":"Unexpected EOF. Please terminate by issuing a 'quit' command."})"
    "\n";

// Reads "args" as a text and the closing brace, as every simple command does.
std::string readTextArgs(message_reader& reader)
{
    // The tests speak JSON only: were another reader held in the variant, std::get would throw
    // std::bad_variant_access.
    json_reader& in = std::get<json_reader>(reader);
    std::string args;
    in.read_field("args", args);
    in.end_object();
    return args;
}

// A command that answers its "args" text back.
void echo(message_reader& reader, message_writer& writer)
{
    // The request is read to its end first, so a broken one throws before any part of the reply is
    // written.
    const std::string args = readTextArgs(reader);
    std::get<json_writer>(writer).write_reply("ok", args);
}

// A command that reads a number as "args" and answers it.
void number(message_reader& reader, message_writer& writer)
{
    json_reader& in = std::get<json_reader>(reader);
    double value = 0;
    // Text that is no number, such as abc, makes this throw, so the initial 0 is not answered in
    // its place.
    in.read_field("args", value);
    in.end_object();
    std::get<json_writer>(writer).write_reply("ok", value);
}

// A command that fails with `error` after reading its request.
template <typename Error>
command_handler failingWith(Error error)
{
    // The error is captured by value and thrown with its static type, so the handler's catch
    // clauses meet exactly the type the test passed, a plain int included.
    return [error](message_reader& reader, message_writer&) {
        readTextArgs(reader);
        throw error;
    };
}

// Returning false lets a job go on; true would interrupt it.
struct SilentListener : progress_listener
{
    bool onProgress(const progress_info&) override { return false; }
};

// GoogleTest builds a new fixture object for each test, so a command that one test adds to the
// table is not seen by the next.
class ProtocolHandler : public ::testing::Test
{
protected:
    // Runs the loop over `input` with the test commands and returns everything written.
    std::string serve(const std::string& input)
    {
        std::istringstream in(input);
        std::ostringstream out;
        protocol_handler handler(in, out);
        // Assigning replaces whatever table the handler was constructed with, so the loop knows
        // the fixture's commands and no others.
        handler.commands = commands;
        // Comes back once the input is used up, unless a command such as "close" ends the process
        // first.
        handler.run();
        return out.str();
    }

    command_map commands = {{"getVersion", get_version}, {"echo", echo}, {"number", number}};
};

TEST_F(ProtocolHandler, EmptyInputAnnouncesTheProtocolAndReportsTheEnd)
{
    EXPECT_EQ(serve(""), "json\n" + endOfInput);
}

TEST_F(ProtocolHandler, AnswersRequestsInOrderWhateverTheWhitespace)
{
    // The second request puts a blank, a tab, a newline and a carriage return between its tokens,
    // the four whitespace characters of JSON. The blank and newline after it must not count as the
    // start of a third request.
    const std::string input = "{\"cmd\":\"echo\",\"args\":\"one\"}\n"
                              " {\t\"cmd\"\n:\r\"echo\" , \"args\" : \"two\" \n} \n";
    EXPECT_EQ(serve(input), "json\n"
                            "{\"res\":\"ok\",\"info\":\"one\"}\n"
                            "{\"res\":\"ok\",\"info\":\"two\"}\n" +
                                endOfInput);
}

TEST_F(ProtocolHandler, GetVersionAnswersTheVersionText)
{
    // Seven characters cover the name and its blank. The rest depends on the build, so the reply
    // is compared with version_text() itself.
    EXPECT_EQ(version_text().substr(0, 7), "Vaskel ");
    EXPECT_EQ(serve(R"({"cmd":"getVersion","args":""})"),
              "json\n{\"res\":\"ok\",\"info\":\"" + std::string(version_text()) + "\"}\n" + endOfInput);
}

// The error text is the unknown name itself. The nested "args" has closing braces of its own:
// stopping at the first one would lose the place, and the echo behind it would go unanswered.
TEST_F(ProtocolHandler, UnknownCommandIsOneErrorAndTheNextRequestIsServed)
{
    // The name differs from a known one only in case; the request is read whole.
    EXPECT_EQ(serve("{\"cmd\":\"Echo\",\"args\":{\"x\":[1,{}]}}\n{\"cmd\":\"echo\",\"args\":\"next\"}"),
              "json\n"
              R"({"#error":"Echo"})"
              "{\"res\":\"ok\",\"info\":\"next\"}\n" +
                  endOfInput);
}

TEST_F(ProtocolHandler, MembersAreReadByNameInAnyOrder)
{
    // The loop must know "cmd" to choose the command that then asks for "args", so an "args" that
    // stands first has to be kept until it is wanted.
    EXPECT_EQ(serve("{\"args\":\"sorted\",\"cmd\":\"echo\"}"),
              "json\n{\"res\":\"ok\",\"info\":\"sorted\"}\n" + endOfInput);
}

TEST_F(ProtocolHandler, EveryFailureIsAnsweredAndTheNextRequestIsServed)
{
    struct Case
    {
        command_handler failing;
        std::string reply;
    };
    // The usual reply is the exception's message in an #error object. Three cases differ:
    // bad_alloc gives $memory_exhausted, the int has no message and gives a fixed text, and
    // LogicError gives a "res":"error" report with an empty location and a newline. Of the three
    // texts in SuccessorException, just the last is answered.
    const std::vector<Case> cases = {
        {failingWith(RuntimeException("Model Checker requested when not initialized")),
         R"({"#error":"Model Checker requested when not initialized"})"},
        {failingWith(SystemException("$Property_cannot_be_checked")), R"({"#error":"$Property_cannot_be_checked"})"},
        {failingWith(InvalidOptionsException("bad option")), R"({"#error":"bad option"})"},
        {failingWith(SuccessorException("s", "t", "$Overflow")), R"({"#error":"$Overflow"})"},
        {failingWith(Bug("broken invariant")), R"({"#error":"broken invariant"})"},
        {failingWith(protocol_error("No system received")), R"({"#error":"No system received"})"},
        {failingWith(unexpected_command_error("stop")), R"({"#error":"stop"})"},
        {failingWith(std::out_of_range("index")), R"({"#error":"index"})"},
        {failingWith(std::runtime_error("runtime")), R"({"#error":"runtime"})"},
        {failingWith(std::bad_alloc()), R"({"#error":"$memory_exhausted"})"},
        // Exceptions of the parser and the standard library that derive from nothing but
        // the standard base, and exceptions of no standard type, end nothing either.
        {failingWith(TIRNA::NotSupportedException("subjection is not supported")),
         R"({"#error":"subjection is not supported"})"},
        {failingWith(TIRNA::NoParentException()), R"({"#error":")" + std::string(TIRNA::NoParentException().what()) + "\"}"},
        {failingWith(std::bad_typeid()), R"({"#error":")" + std::string(std::bad_typeid().what()) + "\"}"},
        {failingWith(42), R"({"#error":"Internal error: an exception of unknown type"})"},
        {failingWith(LogicError("$query_not_supported")),
         R"({"res":"error","info":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,)"
         R"("msg":"$query_not_supported","ctx":""}})"
         "\n"},
    };
    for (const Case& c : cases) {
        // Each round overwrites the same entry, and `serve` makes a new handler, so no case
        // depends on the one before.
        commands["fail"] = c.failing;
        EXPECT_EQ(serve("{\"cmd\":\"fail\",\"args\":\"\"}\n{\"cmd\":\"echo\",\"args\":\"next\"}"),
                  "json\n" + c.reply + "{\"res\":\"ok\",\"info\":\"next\"}\n" + endOfInput);
    }
}

TEST_F(ProtocolHandler, AReplyThatFailsHalfWayIsDroppedWhole)
{
    commands["half"] = [](message_reader& reader, message_writer& writer) {
        readTextArgs(reader);
        json_writer& out = std::get<json_writer>(writer);
        // The object is opened by hand, so that a brace, a whole field and a key are already
        // written when the value fails.
        out.write_raw('{');
        out.first = true;
        out.write_field("res", "ok");
        out.write_key("info");
        out.write_value(0.0 / 0.0);  // a NaN: refused by the writer
    };
    // The begun {"res":"ok","info": must not show up in the output; the error stands in its place,
    // and the echo after it is answered as usual.
    EXPECT_EQ(serve("{\"cmd\":\"half\",\"args\":\"\"}{\"cmd\":\"echo\",\"args\":\"next\"}"),
              "json\n"
              R"({"#error":"Cannot write NaN as a JSON number"})"
              "{\"res\":\"ok\",\"info\":\"next\"}\n" +
                  endOfInput);
}

TEST_F(ProtocolHandler, AFailedNumberReadIsOneErrorAndReadingGoesOn)
{
    // Both abc and 1e400 fail, the second because it exceeds the largest double, about 1.8e308.
    // The bare word Infinity is read and written back, and 0.5 returns in scientific notation.
    // Each failed request must still be passed over up to its brace for the next to be found.
    EXPECT_EQ(serve("{\"cmd\":\"number\",\"args\":abc}\n{\"cmd\":\"number\",\"args\":1e400}"
                    "{\"cmd\":\"number\",\"args\": Infinity}{\"cmd\":\"number\",\"args\":0.5}"),
              "json\n"
              R"({"#error":"Expected number"})"
              R"({"#error":"Expected number"})"
              "{\"res\":\"ok\",\"info\":Infinity}\n"
              "{\"res\":\"ok\",\"info\":5.000000000000000e-01}\n" +
                  endOfInput);
}

// However the input ends, the last reply says so: a request that the end broke off has its own
// error first, and so has text that is no request.
TEST_F(ProtocolHandler, InputEndingAnywhereEndsWithTheEndOfInputReply)
{
    const struct
    {
        std::string input;
        std::string replies;
    } cases[] = {
        {R"({"cmd":"getVer)", R"({"#error":"Expected string literal"})"},
        {R"({"cmd":"echo","args":"abc)", R"({"#error":"Expected string literal"})"},
        {R"({"cmd":"echo","args":"\u00)", R"({"#error":"Expected string literal"})"},
        {R"({"cmd":"echo","args":{"state":[1,)", R"({"#error":"Expected string literal"})"},
        {R"({"cmd":"echo")", R"({"#error":"Expected ',' or '}', found the end of the input."})"},
        {R"({"cmd":"echo","args":"x"} junk)", R"({"res":"ok","info":"x"})" "\n" R"({"#error":"Expected '{', found 'j'."})"},
    };
    // The cases share one assertion, so the input is printed to tell which of them failed.
    for (const auto& c : cases)
        EXPECT_EQ(serve(c.input), "json\n" + c.replies + endOfInput) << "input: " << c.input;
}

TEST_F(ProtocolHandler, RequestWithoutCommandFieldFailsOnItsKey)
{
    // The error names the key that was looked for, not the one found, and its quotes are escaped
    // because they stand inside a JSON string.
    EXPECT_EQ(serve(R"({"args":""})"),
              "json\n"
              R"({"#error":"Field name \"cmd\" expected."})" +
                  endOfInput);
}

TEST_F(ProtocolHandler, ProgressAnswersAreReadInTheMiddleOfACommand)
{
    // A job that reports progress until the client interrupts it, then answers how many
    // reports the client let pass.
    std::istringstream in("{\"cmd\":\"job\",\"args\":\"\"}{\"cmd\":\"continue\",\"args\":\"\"}\n"
                          "{ \"cmd\" : \"interrupt\" , \"args\" : \"x\" }\n"
                          "{\"cmd\":\"job\",\"args\":\"\"}{\"cmd\":\"getVersion\",\"args\":\"\"}\n"
                          "{\"cmd\":\"job\",\"args\":\"\"}{\"cmd\":\"continue\"}\n"
                          "{\"cmd\":\"echo\",\"args\":\"after\"}");
    std::ostringstream out;
    protocol_handler handler(in, out);
    handler.commands = commands;
    // The job needs the handler itself to report to, so `serve` cannot be used. The reference
    // stays valid because the handler outlives run().
    handler.commands["job"] = [&handler](message_reader& reader, message_writer& writer) {
        readTextArgs(reader);
        int passed = 0;
        // An answer other than a well-formed continue or interrupt throws out of this loop, so
        // that job writes an error and no "I" reply.
        while (!handler.onProgress(progress_info{}))
            ++passed;
        std::get<json_writer>(writer).write_reply("I", passed);
    };
    handler.run();
    const std::string report =
        R"({"res":"prog","info":{"load":0,"vm":0,"rss":0,"cache":0,"avail":0,"swap":0,"swapfree":0,)"
        R"("user":0,"sys":0,"timestamp":0}})"
        "\n";
    // The first job reports twice: continue raises the count to 1, interrupt ends it, and 1 is
    // answered. The second reports once, and getVersion is refused by name instead of being run.
    // The third fails on a continue without "args". The echo shows that the loop survives both
    // errors.
    EXPECT_EQ(out.str(), "json\n" + report + report + "{\"res\":\"I\",\"info\":1}\n" + report +
                             R"({"#error":"getVersion"})" + report + R"({"#error":"Field name \"args\" expected."})" +
                             "{\"res\":\"ok\",\"info\":\"after\"}\n" + endOfInput);
}

using ProtocolHandlerDeathTest = ProtocolHandler;

// GoogleTest runs suites whose names end in DeathTest before the others, hence the alias. The
// input stops right after the "cmd" member, without even a closing brace.
TEST_F(ProtocolHandlerDeathTest, CloseEndsTheProcessWithStatusZeroEvenWithoutArgs)
{
    SilentListener listener;
    // "close" is not in the fixture's own table, so the server's real one takes its place.
    commands = get_command_map(listener);
    EXPECT_EXIT(serve(R"({"cmd":"close")"), ::testing::ExitedWithCode(0), "");
}


TEST(ProtocolHandlerLifetime, TheSessionForgetsAHandlerThatListenedWhenItIsGone)
{
    // getSystemInfo makes the handler the session's progress listener; a job of a later
    // handler must not report to the one destroyed before it.
    SilentListener other;
    {
        std::istringstream in;
        std::ostringstream out;
        protocol_handler handler(in, out);
        engineSession().setProgressListener(&handler);
    }
    // The destroyed handler must have withdrawn itself, or the session would keep a dangling
    // pointer.
    EXPECT_EQ(engineSession().getProgressListener(), nullptr);
    {
        std::istringstream in;
        std::ostringstream out;
        protocol_handler handler(in, out);
        engineSession().setProgressListener(&other);
    }
    EXPECT_EQ(engineSession().getProgressListener(), &other);  // someone else's stays
    // `other` ends with this test while the session lives on, so its pointer is cleared by hand.
    engineSession().setProgressListener(nullptr);
}

// As run() is not called, `out` holds reports only, without the "json" line. It belongs to the
// fixture, so the reports of several exchanges in one test add up there.
class ProgressExchange : public ::testing::Test
{
protected:
    // Sends one report and reads the answer from `answer`; returns the decision, or the
    // error's message prefixed with "error: ".
    std::string exchange(const std::string& answer)
    {
        std::istringstream in(answer);
        protocol_handler handler(in, out);
        try {
            return handler.onProgress(info) ? "interrupt" : "continue";
        } catch (const std::exception& e) {
            return std::string("error: ") + e.what();
        }
    }

    // The figures all differ, so two swapped fields would show. The load is negative, and the
    // timestamp does not fit in 32 bits.
    progress_info info{-3, 1, 2, 3, 4, 5, 6, 7, 8, 1700000000123};
    std::ostringstream out;
};

TEST_F(ProgressExchange, WritesTheTenFiguresOnOneLine)
{
    exchange(R"({"cmd":"continue","args":""})");
    EXPECT_EQ(out.str(), R"({"res":"prog","info":{"load":-3,"vm":1,"rss":2,"cache":3,"avail":4,"swap":5,)"
                         R"("swapfree":6,"user":7,"sys":8,"timestamp":1700000000123}})"
                         "\n");
}

TEST_F(ProgressExchange, ReadsTheClientsDecision)
{
    // The decision rests on "cmd" alone: "args" must be present, but its text, such as "now", does
    // not matter, nor does the order of the two.
    EXPECT_EQ(exchange(R"({"cmd":"continue","args":""})"), "continue");
    EXPECT_EQ(exchange(R"( { "cmd" : "interrupt" , "args" : "now" } )"), "interrupt");
    EXPECT_EQ(exchange(R"({"cmd":"getVersion","args":""})"), "error: getVersion");
    EXPECT_EQ(exchange(R"({"cmd":"continue"})"), "error: Field name \"args\" expected.");
    EXPECT_EQ(exchange(R"({"args":"","cmd":"interrupt"})"), "interrupt");
    EXPECT_EQ(exchange(""), "error: Unexpected EOF. Please terminate by issuing a 'quit' command.");
}

// `exchange` reduces an exception to its message, so onProgress is called directly here to check
// the type thrown.
TEST_F(ProgressExchange, AnUnexpectedAnswerIsAProtocolError)
{
    std::istringstream in(R"({"cmd":"modelCheck","args":""})");
    protocol_handler handler(in, out);
    EXPECT_THROW(handler.onProgress(info), unexpected_command_error);
}

}  // namespace
