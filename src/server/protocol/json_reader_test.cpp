#include "server/protocol/json_reader.h"
#include "server/protocol/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The outcome of reading the member "v" of a request, as text, or "error: " and the message.
using Read = std::function<std::string(json_reader&)>;

std::string readMember(const std::string& valueText, const Read& read)
{
    std::istringstream in("{\"v\":" + valueText + "}");
    json_reader reader(in);
    try {
        reader.begin_object();
        reader.read_key("v");
        std::string result = read(reader);
        reader.end_object();
        return result;
    } catch (const json_reader::ParseError& e) {
        return std::string("error: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime error: ") + e.what();
    }
}

std::string readString(json_reader& reader)
{
    std::string value;
    reader.read_string(value);
    return value;
}

std::string readDouble(json_reader& reader)
{
    double value = -1;
    reader.read_number(value);
    if (std::isinf(value))
        return value > 0 ? "+inf" : "-inf";
    std::ostringstream text;
    text.precision(17);
    text << value;
    return text.str();
}

std::string readInt(json_reader& reader)
{
    std::int32_t value = -1;
    reader.read_number(value);
    return std::to_string(value);
}

std::string readUnsigned(json_reader& reader)
{
    std::uint64_t value = 7;
    reader.read_number(value);
    return std::to_string(value);
}

struct Case
{
    std::string value;
    std::string expected;
};

void checkCases(const std::vector<Case>& cases, const Read& read)
{
    for (const Case& c : cases)
        EXPECT_EQ(readMember(c.value, read), c.expected) << "value: " << c.value;
}

TEST(JsonReader, ReadsQuotedTextsAndBareWords)
{
    checkCases(
        {
            {R"("plain")", "plain"},
            {R"(  "blanks around" )", "blanks around"},
            {R"("a\"b")", "a\"b"},
            {R"("back\\slash")", "back\\slash"},
            {"\"raw\nnewline\ttab\"", "raw\nnewline\ttab"},
            {R"("")", ""},
            // A bare word runs up to whitespace, a comma or a closing brace or bracket.
            {"\t42\n", "42"},
            {"E<>P.B", "E<>P.B"},
            {"a\xa0\x01z\f", "a\xa0\x01z"},
            {"\xc3\xa9t\r", "\xc3\xa9t"},
            // No value, or one that is not a text.
            {"", "error: Expected string literal"},
            {"{}", "error: Expected string literal"},
            {"[1]", "error: Expected string literal"},
        },
        readString);
}

// The escapes of standard JSON are decoded; a backslash before any other character makes
// it literal, as a client that escapes only quotes and backslashes expects.
TEST(JsonReader, DecodesTheEscapesOfStandardJson)
{
    checkCases(
        {
            {R"("\b\f\n\r\t\/")", "\b\f\n\r\t/"},
            {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
            {R"("\ud83d\ude00!")", "\xf0\x9f\x98\x80!"},
            {R"("\uDBFF\uDFFF")", "\xf4\x8f\xbf\xbf"},
            // Surrogates out of pairs stand for U+FFFD; what follows is read as usual.
            {R"("\ude00x")", "\xef\xbf\xbdx"},
            {R"("\ud83dx")", "\xef\xbf\xbdx"},
            {R"("\ud83d\n")", "\xef\xbf\xbd\n"},
            {R"("\ud83d\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
            {R"("\ud83d")", "\xef\xbf\xbd"},
            {R"("\ud83d\u0041")", "\xef\xbf\xbd" "A"},
            // Other escaped characters are themselves.
            {R"("get\Version\x\'")", "getVersionx'"},
            {R"("\\n\\u0041")", "\\n\\u0041"},
            {R"("\u00g1")", "error: Invalid \\u escape in string literal"},
            {R"("\u12")", "error: Invalid \\u escape in string literal"},
        },
        readString);
}

// No text holds NUL, however it is written: the texts go on to readers of zero-terminated
// strings, which would take what stands before it as the whole text. Other control
// characters are texts' characters like any other.
TEST(JsonReader, RefusesNulInTexts)
{
    const std::string refused = "error: Invalid character '\\u0000' in string literal";
    checkCases(
        {
            {"\"E<> P.B\0 && false\""s, refused},
            {R"("E<> P.B\u0000 && false")", refused},
            {"\"a\\\0\""s, refused},
            {R"("\ud83d\u0000")", refused},
            {"bare\0word"s, refused},
            {"\0"s, refused},
            {R"("\u0001\u001f")", "\x01\x1f"},
            {"\"raw\x01\"", "raw\x01"},
        },
        readString);
}

// Texts of a megabyte (a model) are read in runs: escapes and the closing quote anywhere,
// also where one run ends and the next begins.
TEST(JsonReader, ReadsLongTextsWithEscapesAtEveryPlace)
{
    std::vector<Case> cases;
    for (const std::size_t length : {255u, 256u, 257u, 511u, 512u, 513u, 5000u}) {
        std::string written;
        std::string decoded;
        for (std::size_t k = 0; k < length; ++k) {
            const char letter = static_cast<char>('a' + k % 26);
            if (k % 97 == 96 || k == length - 1) {
                written += "\\n";
                decoded += '\n';
            } else if (k % 251 == 250) {
                written += "\\\"";
                decoded += '"';
            } else {
                written += letter;
                decoded += letter;
            }
        }
        cases.push_back({"\"" + written + "\"", decoded});
    }
    checkCases(cases, readString);
}

TEST(JsonReader, ReadsFloatingPointNumbers)
{
    checkCases(
        {
            {"0.5", "0.5"},
            {"5.000000000000000e-01", "0.5"},
            {" -1.5E3 ", "-1500"},
            {"+2", "2"},
            {".5", "0.5"},
            {"1.", "1"},
            {"1.797693134862315e+308", "1.7976931348623149e+308"},
            // The largest double as the writer writes it (rounded up to 16 digits) reads back
            // as itself, so that every number the server writes can be read back.
            {"1.797693134862316e+308", "1.7976931348623157e+308"},
            {"-1.797693134862316e+308", "-1.7976931348623157e+308"},
            // Below the smallest double: rounds to zero, as the standard streams do.
            {"1e-400", "0"},
            // Infinity as the writer writes it, with or without blanks before it.
            {"Infinity", "+inf"},
            {" Infinity ", "+inf"},
            {"\n\tInfinity", "+inf"},
        },
        readDouble);
}

TEST(JsonReader, RefusesWhatIsNotANumber)
{
    checkCases(
        {
            {"1e400", "error: Expected number"},
            {"1.797693134862317e+308", "error: Expected number"},
            {"abc", "error: Expected number"},
            {"\"1\"", "error: Expected number"},
            {"-", "error: Expected number"},
            {"1e", "error: Expected number"},
            {"1.5.5", "error: Expected number"},
            {"7x", "error: Expected number"},
            {"0x10", "error: Expected number"},
            {"NaN", "error: Expected number"},
            {"-Infinity", "error: Expected number"},
            {"Infinit", "error: Expected number"},
            {"true", "error: Expected number"},
            {"[1]", "error: Expected number"},
        },
        readDouble);
}

TEST(JsonReader, ReadsIntegersOfTheTargetsRange)
{
    checkCases(
        {
            {"42", "42"},
            {" -2147483648", "-2147483648"},
            {"2147483647", "2147483647"},
            {"+7", "7"},
            {"Infinity", "0"},
            {"1.5", "error: Expected number"},
            {"1e3", "error: Expected number"},
            {"2147483648", "error: Expected number"},
            {"-2147483649", "error: Expected number"},
        },
        readInt);
    checkCases(
        {
            {"18446744073709551615", "18446744073709551615"},
            {"Infinity", "0"},
            {"-1", "error: Expected number"},
            {"+1", "error: Expected number"},
            {"18446744073709551616", "error: Expected number"},
        },
        readUnsigned);
}

TEST(JsonReader, ReadsBooleans)
{
    auto readBool = [](json_reader& reader) {
        bool value = false;
        reader.read_bool(value);
        return std::string(value ? "T" : "F");
    };
    checkCases(
        {
            {"true", "T"},
            {" false ", "F"},
            {"1", "error: Expected 'true' or 'false'"},
            {"\"true\"", "error: Expected 'true' or 'false'"},
        },
        readBool);
}

TEST(JsonReader, NumbersWrittenByTheWriterReadBackToTheSameText)
{
    const std::vector<double> values = {0.5,      200.0, -1.0 / 3.0, 6.02214076e23,          1e-300,
                                        4.9e-324, 0.0,   1.797693134862315e308, std::numeric_limits<double>::max(),
                                        std::numeric_limits<double>::infinity()};
    for (const double value : values) {
        std::ostringstream first;
        json_writer writer(first);
        writer.write_value(value);
        writer.flush();

        const std::string back = readMember(first.str(), [](json_reader& reader) {
            double number = 0;
            reader.read_number(number);
            std::ostringstream second;
            json_writer rewriter(second);
            rewriter.write_value(number);
            rewriter.flush();
            return second.str();
        });
        EXPECT_EQ(back, first.str());
    }
}

// Members are taken by name, whatever their order; every member must be read, once.
TEST(JsonReader, ReadsMembersByNameInAnyOrder)
{
    std::istringstream in(R"({ "count":3 , " args " : 1.5 ,"cmd" : "close" })");
    json_reader reader(in);
    reader.begin_object();
    std::string command;
    double number = 0;
    std::int32_t count = 0;
    reader.read_field("cmd", command);
    reader.read_field("args", number);
    reader.read_field("count", count);
    reader.end_object();
    EXPECT_EQ(command, "close");
    EXPECT_EQ(number, 1.5);
    EXPECT_EQ(count, 3);
}

TEST(JsonReader, MissingAndAdditionalMembersAreRefused)
{
    auto refusal = [](const std::string& request, const std::function<void(json_reader&)>& read) {
        std::istringstream in(request);
        json_reader reader(in);
        try {
            reader.begin_object();
            read(reader);
            reader.end_object();
        } catch (const json_reader::ParseError& e) {
            return std::string(e.what());
        }
        return std::string("read");
    };
    auto cmdAndArgs = [](json_reader& reader) {
        std::string text;
        reader.read_field("cmd", text);
        reader.read_field("args", text);
    };
    EXPECT_EQ(refusal(R"({"args":"","cmd":"x"})", cmdAndArgs), "read");
    EXPECT_EQ(refusal(R"({"cmd":"x"})", cmdAndArgs), "Field name \"args\" expected.");
    EXPECT_EQ(refusal(R"({"cmd":"x","args":"","more":1})", cmdAndArgs), "Field name \"more\" not expected.");
    EXPECT_EQ(refusal(R"({"Cmd":"x","args":""})", cmdAndArgs), "Field name \"cmd\" expected.");
    EXPECT_EQ(refusal(R"({"cmd":"x","cmd":"y","args":""})", cmdAndArgs), "Field name \"cmd\" repeated.");
}

TEST(JsonReader, AMemberMayBeLeftOutAndAValueMayBeNull)
{
    std::istringstream in(R"({"cmd":"x","args":[null, {"a":1}, nullish]})");
    json_reader reader(in);
    reader.begin_object();
    EXPECT_TRUE(reader.has_key("args"));
    EXPECT_FALSE(reader.has_key("more"));
    std::string text;
    reader.read_field("cmd", text);
    EXPECT_FALSE(reader.has_key("cmd"));  // read already
    reader.read_key("args");
    std::vector<std::string> seen;
    reader.read_array([&] {
        if (reader.read_null()) {
            seen.push_back("null");
        } else if (seen.size() == 1) {
            reader.begin_object();
            std::int32_t a = 0;
            reader.read_field("a", a);
            reader.end_object();
            seen.push_back("a=" + std::to_string(a));
        } else {
            reader.read_string(text);
            seen.push_back(text);
        }
    });
    reader.end_object();
    EXPECT_EQ(seen, (std::vector<std::string>{"null", "a=1", "nullish"}));
}

TEST(JsonReader, ReadsNestedObjectsAndArrays)
{
    std::istringstream in(R"({"after":"x","outer":{"name":"n","list":[ 1 , 2,3 ],"empty":[ ]}})");
    json_reader reader(in);
    reader.begin_object();
    reader.read_key("outer");
    reader.begin_object();
    std::vector<std::int32_t> list;
    reader.read_key("list");
    reader.read_array([&] {
        std::int32_t value = 0;
        reader.read_number(value);
        list.push_back(value);
    });
    int emptyCount = 0;
    reader.read_key("empty");
    reader.read_array([&] { ++emptyCount; });
    std::string name;
    reader.read_field("name", name);
    reader.end_object();
    std::string after;
    reader.read_field("after", after);
    reader.end_object();
    EXPECT_EQ(list, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(emptyCount, 0);
    EXPECT_EQ(name, "n");
    EXPECT_EQ(after, "x");
}

// What a sequence of requests gives: for each request read, its "cmd", or "error: " and the
// message; reading stops at the end of the input.
std::vector<std::string> readRequests(const std::string& input)
{
    std::istringstream in(input);
    json_reader reader(in);
    std::vector<std::string> outcomes;
    while (!reader.at_end()) {
        try {
            reader.read_request();
            reader.begin_object();
            std::string command;
            reader.read_field("cmd", command);
            outcomes.push_back(command);
        } catch (const json_reader::ParseError& e) {
            outcomes.push_back(std::string("error: ") + e.what());
        } catch (const std::runtime_error& e) {
            outcomes.push_back(std::string("runtime error: ") + e.what());
        }
    }
    return outcomes;
}

using Outcomes = std::vector<std::string>;
const std::string endOfInput = "runtime error: Unexpected EOF. Please terminate by issuing a 'quit' command.";

// One malformed request is one error; reading goes on with the request after it.
TEST(JsonReader, AMalformedRequestIsOneErrorAndReadingResumesAfterIt)
{
    const struct
    {
        std::string input;
        Outcomes expected;
    } cases[] = {
        {"{\"cmd\":\"a\"}\n{\"cmd\":\"b\" \"x\"}\n{\"cmd\":\"c\"}",
         {"a", "error: Expected ',' or '}', found '\"'.", "c", endOfInput}},
        // The rest of a malformed request is passed over with its nesting and texts.
        {R"({"cmd":"a","args":{"s":{"locs":[3 4],"t":"}{]"}}} {"cmd":"b"})",
         {"error: Expected ',' or ']', found '4'.", "b", endOfInput}},
        // An error inside a text passes over the rest of the text first. Keys are texts too.
        {R"({"cmd":"\u00zz}{","args":""} {"c\md":"}{"} {"cmd":"b"})",
         {"error: Invalid \\u escape in string literal", "}{", "b", endOfInput}},
        {R"({"cmd":"a","\u00zz}{":""} {"\u0063md":"b"} {" \u0063m\u0064\t":"c"})",
         {"error: Invalid \\u escape in string literal", "b", "c", endOfInput}},
        {R"({"":1} {" 9":1} {"cmd":"b"})",
         {"error: Invalid identifier character '\"' found.", "error: Invalid identifier character '9' found.", "b",
          endOfInput}},
        // A request that breaks off ends at the "{" of the next one.
        {"{\"cmd\":\"a\",\n{\"cmd\":\"b\"}{\"cmd\":\"c\",\"args\":\"x\"\n{\"cmd\":\"d\"}",
         {"error: Expected '\"', found '{'.", "b", "error: Expected ',' or '}', found '{'.", "d", endOfInput}},
        // What is not a request is passed over up to the next "{", with one error.
        {"}} junk\n{\"cmd\":\"a\"} ] {\"cmd\":\"b\"}",
         {"error: Expected '{', found '}'.", "a", "error: Expected '{', found ']'.", "b", endOfInput}},
        {"\x01{\"cmd\":\"a\"}", {"error: Expected '{', found '\x01'.", "a", endOfInput}},
        // A NUL anywhere: the message shows it as an escape, since a message ends at a NUL.
        {"{\"cmd\":\"a\0b}\",\"args\":\"\"} {\"cmd\":\"b\"}"s,
         {"error: Invalid character '\\u0000' in string literal", "b", endOfInput}},
        {"{\"cmd\":\0\"getVersion\",\"args\":\"\"}{\"cmd\":\"b\"}"s,
         {"error: Invalid character '\\u0000' in string literal", "b", endOfInput}},
        {"{\"c\0md\":1} {\"cmd\":\"b\"}"s, {"error: Invalid character '\\u0000' in string literal", "b", endOfInput}},
        {"{\"\0\":1} {\"cmd\":\"b\"}"s, {"error: Invalid character '\\u0000' in string literal", "b", endOfInput}},
        {R"({"cmd":"a","args\u0000":""} {"cmd":"b"})",
         {"error: Invalid character '\\u0000' in string literal", "b", endOfInput}},
        {"\0\0\n{\"cmd\":\"a\"}"s, {"error: Expected '{', found '\\u0000'.", "a", endOfInput}},
        {"\xa0{\"cmd\":\"a\"}", {"error: Expected '{', found '\xa0'.", "a", endOfInput}},
        // The end of the input inside a request is that request's error.
        {R"({"cmd":"getVer)", {"error: Expected string literal"}},
        {R"({"cmd")", {"error: Expected ':', found the end of the input."}},
        {R"({"cmd":"getVersion","ar)", {"error: Expected string literal"}},
        {R"({"cmd":"a",)", {"error: Expected '\"', found the end of the input."}},
        {"{\"cmd\":\"a\",\"args\":5 \n", {"error: Expected ',' or '}', found the end of the input."}},
        {R"({"cmd":"a","args":[1,)", {"error: Expected string literal"}},
        {"", {endOfInput}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readRequests(c.input), c.expected) << "input: " << c.input;
}

// Only a request has the member "cmd": an object whose first member it is starts the next
// request, wherever it stands in one that broke off (a missing value or closing bracket, a
// malformed or too deep request that never closes), and that request is read whole.
TEST(JsonReader, ARequestThatNeverClosesEndsWhereTheNextBegins)
{
    const std::string nextRequest = "error: Expected a value, found the start of the next request.";
    const std::string tooDeep = "error: Nested too deeply: more than 1000 objects and arrays inside each other";
    const struct
    {
        std::string input;
        Outcomes expected;
    } cases[] = {
        {"{\"cmd\":\"a\",\"args\":\n{\"cmd\":\"b\",\"args\":\"1\"}\n{\"cmd\":\"c\"}",
         {nextRequest, "b", "c", endOfInput}},
        {"{\"cmd\":\"a\",\"args\":[\n{\"cmd\":\"b\"}", {nextRequest, "b", endOfInput}},
        {R"({"cmd":"a","args":{"state":{"locs":[0],"dbm":{ "\u0063md" : "b"})", {nextRequest, "b", endOfInput}},
        {"{\"cmd\":\"a\",\"args\":" + std::string(5000, '[') + "\n{\"cmd\":\"b\"}\n{\"cmd\":\"c\"}",
         {tooDeep, "b", "c", endOfInput}},
        {"{\"cmd\":\"a\",\"args\":{\"s\":[1 2,\n{\"cmd\":\"b\"}",
         {"error: Expected ',' or ']', found '2'.", "b", endOfInput}},
        // Objects of other first members are passed over with the request.
        {R"({"cmd":"a","args":[1 2,{"x":{"cmd2":{}},"cmd":1},{"\u00zz":1}]} {"cmd":"b"})",
         {"error: Expected ',' or ']', found '2'.", "b", endOfInput}},
        {R"({"cmd":"a","args":[1 2,"{\"cmd\":1}"]} {"cmd":"b"})",
         {"error: Expected ',' or ']', found '2'.", "b", endOfInput}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readRequests(c.input), c.expected) << "input: " << c.input.substr(0, 80);
}

// A quoted text whose closing quote is missing, or escaped by a backslash before it, ends at
// a line that begins with `{"cmd"`: the request is one error and the next one is read whole,
// whatever the quotes after it would pair with. Such a line in a well-formed text has its
// quote escaped, and a text may end with a brace at the start of a line.
TEST(JsonReader, ATextThatNeverClosesEndsWhereTheNextRequestBegins)
{
    const std::string inText = "error: Expected '\"', found the start of the next request.";
    const struct
    {
        std::string input;
        Outcomes expected;
    } cases[] = {
        {"{\"cmd\":\"a\",\"args\":\"C:\\dir\\\"}\n{\"cmd\":\"b\",\"args\":\"1\"}\n{\"cmd\":\"c\"}",
         {inText, "b", "c", endOfInput}},
        {"{\"cmd\":\"a\",\"args\":\"abc\n{\"cmd\":\"b\"}\n{\"cmd\":\"c\"}", {inText, "b", "c", endOfInput}},
        // Blanks and tabs around the brace; CR LF line ends; a backslash before the line break.
        {"{\"cmd\":\"a\",\"args\":\"abc\r\n \t{ \"cmd\": \"b\"}", {inText, "b", endOfInput}},
        {"{\"cmd\":\"a\",\"args\":\"C:\\dir\\\n{\"cmd\":\"b\"}", {inText, "b", endOfInput}},
        // The command itself, and a key, that never close.
        {"{\"cmd\":\"getVer\n{\"cmd\":\"b\"}", {inText, "b", endOfInput}},
        {"{\"cmd\":\"a\",\"ar\n{\"cmd\":\"b\"}", {inText, "b", endOfInput}},
        // In what is passed over after an error.
        {"{\"cmd\":\"a\",\"args\":[1 2,\"abc\n{\"cmd\":\"b\"}",
         {"error: Expected ',' or ']', found '2'.", "b", endOfInput}},
        {"{\"cmd\":\"a\",\"args\":[1 2,\"abc\\\"\n{\"cmd\":\"b\"}\n{\"cmd\":\"c\"}",
         {"error: Expected ',' or ']', found '2'.", "b", "c", endOfInput}},
        {"{\"cmd\":\"a\"  \"x\n{\"cmd\":\"b\"}", {"error: Expected ',' or '}', found '\"'.", "b", endOfInput}},
        // Only part of it: a letter after a text is an error, and the request is passed over.
        {"{\"cmd\":\"a\",\"args\":\"x\n{\"cm\"}\n{\"cmd\":\"b\"}",
         {"error: Expected ',', ':', '}' or ']' after a text, found 'c'.", "b", endOfInput}},
        // Not at the start of a line, or not the member "cmd": the text ends at the quote.
        {"{\"cmd\":\"a\",\"args\":\"x{\"cmd\"}\n{\"cmd\":\"b\"}",
         {"error: Expected ',' or '}', found 'c'.", "b", endOfInput}},
        {"{\"cmd\":\"a\",\"args\":\"x\n{\"args\":1}\n{\"cmd\":\"b\"}",
         {"error: Expected ',' or '}', found 'a'.", "b", endOfInput}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readRequests(c.input), c.expected) << "input: " << c.input;

    // Texts as written and as read.
    const std::pair<std::string, std::string> wellFormed[] = {
        {"x\n{\\\"cmd\\\":1}", "x\n{\"cmd\":1}"},
        {"x\n{", "x\n{"},
        {"\n { \t", "\n { \t"},
        {"\n{\\\n{\\\"cmd\\\"", "\n{\n{\"cmd\""},
    };
    for (const auto& [written, read] : wellFormed) {
        std::istringstream in("{\"cmd\":\"a\",\"args\":\"" + written + "\"}\n{\"cmd\":\"b\",\"args\":\"\"}");
        json_reader reader(in);
        for (const std::string& expected : {read, std::string()}) {
            std::string name;
            std::string args;
            reader.begin_object();
            reader.read_field("cmd", name);
            reader.read_field("args", args);
            reader.end_object();
            EXPECT_EQ(args, expected) << written;
        }
    }
}

// The progress exchange reads the client's answers with a reader of its own; a request that
// an answer broke off at is read by the next reader of the stream.
TEST(JsonReader, ReadersOfTheSameStreamShareTheStartOfTheNextRequest)
{
    std::istringstream in("{\"cmd\":\"continue\",\"args\":\n{\"cmd\":\"b\"}");
    json_reader loop(in);
    json_reader answer = loop.reader_of_same_stream();
    EXPECT_THROW(answer.begin_object(), json_reader::ParseError);
    loop.begin_object();
    std::string command;
    loop.read_field("cmd", command);
    loop.end_object();
    EXPECT_EQ(command, "b");
}

// Objects and arrays nest at most json_reader::maximumDepth deep (the request counts): a
// deeper request is one error, however deep it goes, and reading goes on after it.
TEST(JsonReader, NestingDeeperThanTheBoundIsOneErrorAndReadingGoesOn)
{
    const auto request = [](int depth, const std::string& open, const std::string& close) {
        std::string text = R"({"cmd":"a","args":)";
        for (int i = 0; i < depth; ++i)
            text += open;
        if (close == "}")
            text += "1";
        for (int i = 0; i < depth; ++i)
            text += close;
        return text + R"(} {"cmd":"b"})";
    };
    const std::string refused = "error: Nested too deeply: more than 1000 objects and arrays inside each other";
    ASSERT_EQ(json_reader::maximumDepth, 1000);
    const int inside = 999;  // below the request's own object
    const struct
    {
        std::string input;
        Outcomes expected;
    } cases[] = {
        {request(inside, "[", "]"), {"a", "b", endOfInput}},
        {request(inside + 1, "[", "]"), {refused, "b", endOfInput}},
        {request(inside, R"({"k":)", "}"), {"a", "b", endOfInput}},
        {request(inside + 1, R"({"k":)", "}"), {refused, "b", endOfInput}},
        // Passed over with its texts, which may hold brackets.
        {request(inside / 2 + 1, R"([{"t":"]}","k":)", "}]"), {refused, "b", endOfInput}},
        // Deep enough to exhaust the stack of a reader without the bound.
        {request(200000, "[", "]"), {refused, "b", endOfInput}},
        {request(200000, R"({"k":)", "}"), {refused, "b", endOfInput}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readRequests(c.input), c.expected) << "input: " << c.input.substr(0, 60);
}

TEST(JsonReader, ARequestCanEndOnceItsCommandIsRead)
{
    std::istringstream in(R"({"args":1, "cmd":"close")");
    json_reader reader(in);
    reader.read_request([](const std::string& command) { return command == "close"; });
    reader.begin_object();
    std::string command;
    reader.read_field("cmd", command);
    EXPECT_EQ(command, "close");
    EXPECT_FALSE(reader.at_end());
}

TEST(JsonReader, AFailedStreamIsReportedAndEndsReading)
{
    std::istringstream in("{");
    in.setstate(std::ios::badbit);
    json_reader reader(in);
    EXPECT_TRUE(reader.at_end());
    try {
        reader.read_request();
        FAIL() << "no error";
    } catch (const json_reader::ParseError&) {
        FAIL() << "a failed stream reported as a parse error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unspecified error while parsing");
    }
}

}  // namespace
