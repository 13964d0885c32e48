/*
 * Drives the two option commands with JSON requests held in strings and checks the reply text, the
 * session's options and the exceptions. Each request passes through serve, which reads the "cmd"
 * field first and leaves the reader where a command body expects it. The description that one
 * command returns also serves as test data: its ranges and choices are parsed out and fed back
 * through the other command.
 */
#include "server/session/option_commands.h"

#include "verifier/option_ranges.h"
#include "verifier/option_text.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Runs a command body on the rest of a request, as the request loop hands it over (after
// the field "cmd"), and returns what it wrote.
template <typename Body>
std::string serve(const std::string& restOfRequest, Body&& body)
{
    // The caller's text continues the object after "cmd", so it brings its own leading comma and
    // closing brace, as in ,"args":""}.
    std::istringstream input("{\"cmd\":\"command\"" + restOfRequest);
    std::ostringstream output;
    message_reader reader(std::in_place_type<json_reader>, input);
    json_reader& json = std::get<json_reader>(reader);
    // The bodies read from "args" on, so the opening brace and "cmd" have to be consumed before
    // one is called.
    json.begin_object();
    std::string command;
    json.read_field("cmd", command);
    message_writer writer(std::in_place_type<json_writer>, output);
    body(reader, writer);
    return output.str();
}

// An exception from the command passes through here, since no request loop stands above to answer
// it; the tests catch it themselves.
std::string setOptions(EngineSession& session, const std::string& restOfRequest)
{
    return serve(restOfRequest, [&](message_reader& r, message_writer& w) { set_options(r, w, session); });
}

std::string getOptionsInfo(const EngineSession& session)
{
    return serve(",\"args\":\"\"}", [&](message_reader& r, message_writer& w) { get_options_info(r, w, session); });
}

TEST(OptionCommands, OptionsInfoAtStartShowsTheDefaults)
{
    const EngineSession session;
    const std::string reply = getOptionsInfo(session);
    const std::string start = "{\"res\":\"ok\",\"info\":\"<?xml version='1.0' encoding='UTF-8'?><server><option "
                              "name='--search-order' type='choice' default='0' value='0' "
                              "display='m_option_searchOrder'>";
    EXPECT_EQ(reply.substr(0, start.size()), start);
    // The last 12 characters are the 9 of the closing tag, the quote, the brace and the newline.
    EXPECT_EQ(reply.substr(reply.size() - 12), "</server>\"}\n");
    EXPECT_NE(reply.find("<option name='--diagnostic' type='choice' default='-1' value='-1'"), std::string::npos);
}

TEST(OptionCommands, SetOptionsAppliesTheFirstLineOnly)
{
    EngineSession session;
    // The line break stands raw inside the JSON string, and the reader passes it on. Everything
    // behind it is dropped, so "--filter 7" is neither applied nor refused.
    EXPECT_EQ(setOptions(session, ",\"args\":\"--diagnostic 1 --alpha 0.01\n--filter 7\"}"),
              "{\"res\":\"ok\",\"info\":\"\"}\n");
    // The stored value is one above the option's: 1 in the text is held as 2, and the description
    // below shows 1 again.
    EXPECT_EQ(session.options.traceKind, 2);
    EXPECT_EQ(session.options.alpha, 0.01);
    EXPECT_EQ(session.options.learning.filterMethod, 0u);

    const std::string reply = getOptionsInfo(session);
    // Only value follows the session; default stays at -1.
    EXPECT_NE(reply.find("<option name='--diagnostic' type='choice' default='-1' value='1'"), std::string::npos);
    EXPECT_NE(reply.find("<parameter name='--alpha' display='m_option_alpha' type='decimal' rangemin='1e-99' "
                         "rangemax='1' default='0.05' value='0.01' fracmin='1' fracmax='9'/>"),
              std::string::npos);
}

// The description and applying options follow one table: every parameter the description
// offers is a row of it (verifier/option_ranges.h), of the row's kind and range, and takes
// the two ends of the range and refuses what lies just past them. Every choice the
// description offers is taken; the hash table takes any size from 5 to 32, the five sizes
// it offers among them.
TEST(OptionCommands, EveryOptionOfTheDescriptionTakesWhatItShowsAndNoMore)
{
    EngineSession session;
    const std::string description = getOptionsInfo(session);
    // Counts as accepted only with the exact ok reply; whatever standard exception comes out
    // counts as refused. One session serves all the calls, which works because each text starts
    // again from the defaults.
    const auto accepted = [&session](const std::string& text) {
        try {
            return setOptions(session, ",\"args\":\"" + text + "\"}") == "{\"res\":\"ok\",\"info\":\"\"}\n";
        } catch (const std::exception&) {
            return false;
        }
    };
    // Stricter than accepted: the refusal must be a logic_error that names the option, so that a
    // failure for some other reason does not pass as a range check. That handler comes first
    // because std::exception would catch it too.
    const auto refusedAsInvalid = [&session](const std::string& option, const std::string& value) {
        try {
            setOptions(session, ",\"args\":\"" + option + " " + value + "\"}");
            ADD_FAILURE() << "accepted: " << option << " " << value;
        } catch (const std::logic_error& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with("Invalid value ") && message.ends_with(" used for " + option)) << message;
        } catch (const std::exception& e) {
            ADD_FAILURE() << option << " " << value << ": " << e.what();
        }
    };
    const auto number = [](double value) {
        std::ostringstream out;
        // Seventeen digits keep a value just past a limit distinct. With the stream's usual six,
        // 1.000000001 would be written as 1 and be accepted.
        out.precision(17);
        out << value;
        return out.str();
    };
    const std::regex parameter("<parameter name='([^']+)' display='[^']+' type='(integer|decimal)' "
                               "rangemin='([^']+)' rangemax='([^']+)'");
    std::set<std::string> described;
    for (std::sregex_iterator m(description.begin(), description.end(), parameter), end; m != end; ++m) {
        const std::string option = (*m)[1];
        described.insert(option);
        // The table's names carry no leading dashes, so the two characters are cut off here and
        // put back in the loop over the table below.
        const OptionRange& range = optionRange(option.substr(2));
        const bool integer = range.kind == OptionRange::integer;
        EXPECT_EQ((*m)[2] == "integer", integer) << option;
        EXPECT_EQ(std::stod((*m)[3]), range.low) << option;
        EXPECT_EQ(std::stod((*m)[4]), range.high) << option;
        // The ends are sent in the very text the description shows, not as reprinted numbers.
        EXPECT_TRUE(accepted(option + " " + (*m)[3].str())) << option;
        EXPECT_TRUE(accepted(option + " " + (*m)[4].str())) << option;
        // An integer steps by 1. A decimal steps by a billionth of its own size, since a fixed
        // step would be far too coarse for a low end like the 1e-99 of --alpha; a low end of 0 has
        // no size to scale, so it gets -1e-9.
        const double below = integer ? range.low - 1 : range.low - (range.low == 0 ? 1e-9 : range.low * 1e-9);
        const double above = integer ? range.high + 1 : range.high * (1 + 1e-9);
        for (const double past : {below, above})
            refusedAsInvalid(option, number(past));
    }
    // The other direction: a row of the table that the description leaves out fails here, as does
    // a parameter pattern that matches nothing and so skips the loop above.
    for (const OptionRange& range : optionRanges)
        EXPECT_TRUE(described.contains(std::string("--") + range.name)) << range.name;
    for (const char* size : {"4", "33"})
        EXPECT_FALSE(accepted(std::string("--hashtable-size ") + size)) << size;
    for (const char* size : {"5", "24", "32"})
        EXPECT_TRUE(accepted(std::string("--hashtable-size ") + size)) << size;

    // Group 2 takes the whole run of choice elements of one option, which the inner loop then
    // splits into names.
    const std::regex choiceOption("<option name='([^']+)' type='choice'[^>]*>((<choice [^>]*/>)+)</option>");
    const std::regex choice("<choice name='([^']+)'");
    int choices = 0;
    for (std::sregex_iterator m(description.begin(), description.end(), choiceOption), end; m != end; ++m) {
        // A named copy, because the inner iterator refers to the characters of the string it
        // searches and needs them until its loop ends.
        const std::string list = (*m)[2];
        for (std::sregex_iterator c(list.begin(), list.end(), choice); c != end; ++c, ++choices)
            EXPECT_TRUE(accepted((*m)[1].str() + " " + (*c)[1].str())) << (*m)[1] << " " << (*c)[1];
    }
    // Guards against patterns that no longer match the description, when the loops would check
    // nothing and still pass.
    EXPECT_GT(choices, 12);
}

TEST(OptionCommands, EveryTextStartsAgainFromTheDefaults)
{
    EngineSession session;
    // Set directly, not through a text, to show that a text which does not mention the switch
    // still clears it.
    session.options.reportProgress() = true;
    setOptions(session, ",\"args\":\"-t1 --alpha 0.01\"}");
    EXPECT_FALSE(session.options.reportProgress());
    setOptions(session, ",\"args\":\"\"}");
    VerificationOptions expected = EngineSession::defaultOptions;
    parseOptionString(expected, ""); // clears the switches, as every text does
    EXPECT_EQ(session.options, expected);
}

TEST(OptionCommands, FailedTextLeavesTheOptionsAsTheyWere)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    // The faulty part follows a valid --alpha 0.02 in nearly every case, so options applied piece
    // by piece would show up as a changed alpha. A null message means that only the refusal is
    // checked, not its wording.
    for (const Case& c : {Case{"--alpha 0.02 -H 4", "Invalid value 4 used for hash table size"},
                          Case{"--alpha 0.02 --filter 3", "Invalid value 3 used for --filter"},
                          Case{"--alpha 0.02 -O xml", "Could not recognize the output format: xml"},
                          Case{"--alpha 0.02 --no-such-option", nullptr}, Case{"--alpha x", nullptr},
                          // JSON text: the option text holds one backslash.
                          Case{"--alpha 0.02 -t \\\\q", "Invalid option text: unknown escape sequence"},
                          Case{"--alpha 0.02 \\\\", "Invalid option text: cannot end with escape"},
                          Case{"--alpha 0.02 --diagnostic %value%",
                               "the argument ('%value%') for option '--diagnostic' is invalid"}}) {
        EngineSession session;
        // Starts away from the defaults, so that falling back to them on failure would be noticed
        // as well: alpha has to stay 0.01, neither 0.02 nor 0.05.
        setOptions(session, ",\"args\":\"-t1 --alpha 0.01\"}");
        const VerificationOptions before = session.options;
        try {
            setOptions(session, std::string(",\"args\":\"") + c.text + "\"}");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::logic_error& e) {
            if (c.message != nullptr) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        EXPECT_EQ(session.options, before) << c.text;
    }
}

TEST(OptionCommands, MalformedRequestsFailInTheReader)
{
    EngineSession session;
    EXPECT_THROW(setOptions(session, ",\"arg\":\"\"}"), std::runtime_error);
    // The text itself is complete and only the closing brace is absent. The command reads the
    // brace before it applies anything, so -t1 must not take effect.
    EXPECT_THROW(setOptions(session, ",\"args\":\"-t1\""), std::runtime_error);
    EXPECT_EQ(session.options, EngineSession::defaultOptions);
}

TEST(OptionCommands, FirstLine)
{
    EXPECT_EQ(firstLine(""), "");
    EXPECT_EQ(firstLine("-t1"), "-t1");
    EXPECT_EQ(firstLine("-t1\n-t2\n"), "-t1");
    // A newline at position 0 gives an empty line, the same result as an empty text.
    EXPECT_EQ(firstLine("\n-t2"), "");
}

TEST(OptionCommands, TheSessionStartsWithTheDefaultsAndTheirSeed)
{
    // The other tests build sessions of their own, so none of them alters the options looked at
    // here.
    EXPECT_EQ(engineSession().options, EngineSession::defaultOptions);
}

} // namespace
