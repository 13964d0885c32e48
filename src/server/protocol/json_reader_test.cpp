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

// The outcome of one read: the value as text, or "error: " and the message.
using Read = std::function<std::string(json_reader&)>;

struct Outcome
{
    std::string result;
    int nextCharacter;  // what the input holds after the read
};

Outcome readFrom(const std::string& input, const Read& read)
{
    std::istringstream in(input);
    json_reader reader(in);
    std::string result;
    try {
        result = read(reader);
    } catch (const json_reader::ParseError& e) {
        result = std::string("error: ") + e.what();
    } catch (const std::runtime_error& e) {
        result = std::string("runtime error: ") + e.what();
    }
    return {result, reader.peek()};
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

constexpr int end = std::char_traits<char>::eof();

struct Case
{
    std::string input;
    std::string expected;
    int next;  // the character left unread, or `end`
};

void checkCases(const std::vector<Case>& cases, const Read& read)
{
    for (const Case& c : cases) {
        const Outcome outcome = readFrom(c.input, read);
        EXPECT_EQ(outcome.result, c.expected) << "input: " << c.input;
        EXPECT_EQ(outcome.nextCharacter, c.next) << "input: " << c.input;
    }
}

TEST(JsonReader, ReadsQuotedTexts)
{
    checkCases(
        {
            {R"("plain")", "plain", end},
            {R"(  "skips leading whitespace" ,)", "skips leading whitespace", ' '},
            {R"("a\"b")", "a\"b", end},
            {R"("back\\slash")", "back\\slash", end},
            {"\"raw\nnewline\ttab\"", "raw\nnewline\ttab", end},
            {R"(""})", "", '}'},
        },
        readString);
}

// The escapes of standard JSON are decoded; a backslash before any other character makes
// it literal, as a client that escapes only quotes and backslashes expects.
TEST(JsonReader, DecodesTheEscapesOfStandardJson)
{
    checkCases(
        {
            {R"("\b\f\n\r\t\/")", "\b\f\n\r\t/", end},
            {R"("line\nnext")", "line\nnext", end},
            {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac", end},
            {R"("\u0000")", std::string(1, '\0'), end},
            {R"("\ud83d\ude00!")", "\xf0\x9f\x98\x80!", end},
            {R"("\uDBFF\uDFFF")", "\xf4\x8f\xbf\xbf", end},
            // Surrogates out of pairs stand for U+FFFD; what follows is read as usual.
            {R"("\ude00x")", "\xef\xbf\xbdx", end},
            {R"("\ud83dx")", "\xef\xbf\xbdx", end},
            {R"("\ud83d\n")", "\xef\xbf\xbd\n", end},
            {R"("\ud83d\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80", end},
            {R"("\ud83d")", "\xef\xbf\xbd", end},
            {R"("\ud83d\u0041")", "\xef\xbf\xbd" "A", end},
            // Other escaped characters are themselves.
            {R"("get\Version\x\'")", "getVersionx'", end},
            // A doubled backslash before a letter is a backslash and the letter.
            {R"("\\n\\u0041")", "\\n\\u0041", end},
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
        cases.push_back({"\"" + written + "\"}", decoded, '}'});
        cases.push_back({"\"" + written, "error: Expected string literal", end});
    }
    checkCases(cases, readString);
}

TEST(JsonReader, RefusesMalformedUnicodeEscapes)
{
    checkCases(
        {
            {R"("\u00g1")", "error: Invalid \\u escape in string literal", '1'},
            {R"("\u12")", "error: Invalid \\u escape in string literal", end},
            {R"("\u00)", "error: Expected string literal", end},
        },
        readString);
}

TEST(JsonReader, ReadsAnUnquotedValueUpToWhitespaceOrAClosingBracket)
{
    checkCases(
        {
            // Other punctuation belongs to the value.
            {"getVersion,\"args\":\"\" next", "getVersion,\"args\":\"\"", ' '},
            {"\t42\n", "42", '\n'},
            {"word", "word", end},
            // The brace or bracket that closes the object or array stays for the caller.
            {"5}", "5", '}'},
            {"E<>P.B}\n{", "E<>P.B", '}'},
            {"a,b]", "a,b", ']'},
            // A closing brace or bracket where the value should start: no value.
            {" }", "error: Expected string literal", end},
            {"]x", "error: Expected string literal", 'x'},
        },
        readString);
}

TEST(JsonReader, TextThatEndsEarlyIsNotAStringLiteral)
{
    checkCases(
        {
            {"", "error: Expected string literal", end},
            {"   ", "error: Expected string literal", end},
            {R"("unterminated)", "error: Expected string literal", end},
            {R"("ends after \)", "error: Expected string literal", end},
        },
        readString);
}

TEST(JsonReader, ReadsFloatingPointNumbers)
{
    checkCases(
        {
            {"0.5", "0.5", end},
            {"5.000000000000000e-01}", "0.5", '}'},
            {"2.000000000000000e+02,", "200", ','},
            {" -1.5E3 ", "-1500", ' '},
            {"+2", "2", end},
            {".5", "0.5", end},
            {"1.", "1", end},
            {"1.5.5", "1.5", '.'},
            {"7x", "7", 'x'},
            {"1.797693134862315e+308", "1.7976931348623149e+308", end},
            // The largest double as the writer writes it (rounded up to 16 digits) reads back
            // as itself, so that every number the server writes can be read back.
            {"1.797693134862316e+308", "1.7976931348623157e+308", end},
            {"-1.797693134862316e+308", "-1.7976931348623157e+308", end},
            {"0x10", "0", 'x'},
            // Below the smallest double: rounds to zero, as the standard streams do.
            {"1e-400", "0", end},
            {"Infinity,", "+inf", ','},
        },
        readDouble);
}

TEST(JsonReader, RejectsWhatIsNotANumber)
{
    checkCases(
        {
            {"1e400", "error: Expected number", end},
            {"-1e400,", "error: Expected number", ','},
            {"abc", "error: Expected number", 'a'},
            {"\"1\"", "error: Expected number", '"'},
            {"-", "error: Expected number", end},
            {".", "error: Expected number", end},
            {"1e", "error: Expected number", end},
            {"1e+}", "error: Expected number", '}'},
            // Beyond the largest double by more than the writer's rounding of it.
            {"1.797693134862317e+308", "error: Expected number", end},
            {"", "error: Expected number", end},
            {"NaN", "error: Expected number", 'N'},
            {"-Infinity", "error: Expected number", 'I'},
            // Infinity is taken only directly at the current position.
            {" Infinity", "error: Expected number", 'I'},
            {"Infinit", "error: Expected number, got unknown identifier", end},
            {"Infinityx", "error: Expected number, got unknown identifier", end},
        },
        readDouble);
}

TEST(JsonReader, ReadsSigned32BitIntegers)
{
    checkCases(
        {
            {"42", "42", end},
            {" -2147483648,", "-2147483648", ','},
            {"2147483647", "2147483647", end},
            {"+7", "7", end},
            {"Infinity", "0", end},
            // The fraction is left for the next read to fail on.
            {"1.5", "1", '.'},
            {"2147483648", "error: Expected number", end},
            {"-2147483649", "error: Expected number", end},
            {"1e3", "1", 'e'},
            {"x", "error: Expected number", 'x'},
        },
        readInt);
}

TEST(JsonReader, NumbersWrittenByTheWriterReadBackToTheSameText)
{
    const std::vector<double> values = {0.5,    200.0, -1.0 / 3.0, 6.02214076e23, 1e-300,
                                        4.9e-324, 0.0, 1.797693134862315e308};
    for (const double value : values) {
        std::ostringstream first;
        json_writer writer(first);
        writer.write_value(value);
        writer.flush();

        std::istringstream in(first.str());
        json_reader reader(in);
        double back = 0;
        reader.read_number(back);
        std::ostringstream second;
        json_writer rewriter(second);
        rewriter.write_value(back);
        rewriter.flush();
        EXPECT_EQ(second.str(), first.str());
    }
}

TEST(JsonReader, ExpectSkipsWhitespaceAndReportsTheCharacterFound)
{
    std::istringstream in(" \t\n\v\f\r{ x");
    json_reader reader(in);
    EXPECT_NO_THROW(reader.expect('{'));
    try {
        reader.expect('}');
        FAIL() << "no error";
    } catch (const json_reader::ParseError& e) {
        EXPECT_STREQ(e.what(), "Expected '}', found 'x'.");
    }
    // The end of the input is a plain runtime error, not a parse error.
    try {
        reader.expect('}');
        FAIL() << "no error";
    } catch (const json_reader::ParseError&) {
        FAIL() << "end of input reported as a parse error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unexpected EOF. Please terminate by issuing a 'quit' command.");
    }
    EXPECT_TRUE(reader.at_end());
}

// A "{" where something else is expected starts the request after one that broke off: the
// refusing read leaves it for the loop, which reads that request whole. Every other
// character refused is consumed.
TEST(JsonReader, ARefusedOpeningBraceIsLeftForTheNextRequest)
{
    auto expectClosingBrace = [](json_reader& reader) {
        reader.expect('}');
        return std::string("read");
    };
    auto readCmdKey = [](json_reader& reader) {
        reader.first = true;
        reader.read_key("cmd");
        return std::string("read");
    };
    checkCases(
        {
            {"\n {\"cmd\"", "error: Expected '}', found '{'.", '{'},
            {" x{", "error: Expected '}', found 'x'.", '{'},
        },
        expectClosingBrace);
    checkCases(
        {
            {"{\"cmd\"", "error: Expected '\"', found '{'.", '{'},
            {"\"{\"", "error: Invalid identifier character '{' found.", '{'},
            {"\"9\"", "error: Invalid identifier character '9' found.", '"'},
        },
        readCmdKey);
}

TEST(JsonReader, AFailedStreamIsReportedAndEndsReading)
{
    std::istringstream in("{");
    in.setstate(std::ios::badbit);
    json_reader reader(in);
    EXPECT_TRUE(reader.at_end());
    try {
        reader.expect('{');
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unspecified error while parsing");
    }
}

TEST(JsonReader, ReadsKeysAndChecksTheirNames)
{
    auto readCmd = [](json_reader& reader) {
        reader.read_key("cmd");
        return std::string("ok");
    };
    checkCases(
        {
            {R"("cmd":)", "ok", end},
            {R"( " cmd " : )", "ok", ' '},
            {R"("args":)", "error: Field name \"cmd\" expected, \"args\" found.", ':'},
            {R"("Cmd":)", "error: Field name \"cmd\" expected, \"Cmd\" found.", ':'},
            {R"("1cmd":)", "error: Invalid identifier character '1' found.", 'c'},
            {R"("":)", "error: Invalid identifier character '\"' found.", ':'},
            {R"("c\md":)", "error: UnicodeEscapeSequence not yet supported", 'm'},
            {R"("c md":)", "error: Expected '\"', found 'm'.", 'd'},
            {R"("cmd")", "runtime error: Unexpected EOF. Please terminate by issuing a 'quit' command.", end},
        },
        readCmd);
}

TEST(JsonReader, IdentifiersTakeDollarUnderscoreLettersAndDigits)
{
    std::istringstream in("  $_aZ09x-rest");
    json_reader reader(in);
    EXPECT_EQ(reader.read_identifier(), "$_aZ09x");
    EXPECT_EQ(reader.peek(), '-');
}

TEST(JsonReader, FieldsAfterTheFirstNeedAComma)
{
    std::istringstream in(R"({ "cmd" : "close" , "args" : 1.5 , "count":3 "more":1})");
    json_reader reader(in);
    reader.begin_object();
    std::string command;
    double number = 0;
    std::int32_t count = 0;
    reader.read_field("cmd", command);
    reader.read_field("args", number);
    reader.read_field("count", count);
    EXPECT_EQ(command, "close");
    EXPECT_EQ(number, 1.5);
    EXPECT_EQ(count, 3);
    try {
        reader.read_field("more", count);
        FAIL() << "no error";
    } catch (const json_reader::ParseError& e) {
        EXPECT_STREQ(e.what(), "Expected ',', found '\"'.");
    }
}

TEST(JsonReader, ReadsNestedObjectsAndArrays)
{
    std::istringstream in(R"({"outer":{"list":[ 1 , 2,3 ],"empty":[ ],"name":"n"},"after":"x"})");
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
    reader.expect('}');
    std::string after;
    reader.read_field("after", after);
    reader.expect('}');
    EXPECT_EQ(list, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(emptyCount, 0);
    EXPECT_EQ(name, "n");
    EXPECT_EQ(after, "x");
}

TEST(JsonReader, ArrayWithoutSeparatorFails)
{
    std::istringstream in("[1 2]");
    json_reader reader(in);
    try {
        reader.read_array([&] {
            std::int32_t value = 0;
            reader.read_number(value);
        });
        FAIL() << "no error";
    } catch (const json_reader::ParseError& e) {
        EXPECT_STREQ(e.what(), "Expected ']', found '2'.");
    }
}

}  // namespace

// Whitespace is exactly blank, tab, newline, vertical tab, form feed and carriage return;
// other control characters and bytes of 128 and above are ordinary characters everywhere.
TEST(JsonReader, OnlyTheSixClassicCharactersAreWhitespace)
{
    auto expectBrace = [](json_reader& reader) {
        reader.expect('{');
        return std::string("ok");
    };
    checkCases(
        {
            {"\v\f\r\n\t {x", "ok", 'x'},
            {"\x01{", "error: Expected '{', found '\x01'.", '{'},
            {"\xa0{", "error: Expected '{', found '\xa0'.", '{'},
        },
        expectBrace);
    checkCases(
        {
            {"a\xa0\x01z\fnext", "a\xa0\x01z", '\f'},
            {"\r\v\xc3\xa9t\rnext", "\xc3\xa9t", '\r'},
            {"x\vy", "x", '\v'},
        },
        readString);
}

TEST(JsonReader, IdentifiersAreAsciiOnly)
{
    auto readIdentifier = [](json_reader& reader) { return reader.read_identifier(); };
    checkCases(
        {
            {"caf\xc3\xa9", "caf", 0xc3},
            {"\xc3\xa9t", "error: Invalid identifier character '\xc3' found.", 0xa9},
            {"\v\f\r_x9$", "_x9$", end},
            {"9", "error: Invalid identifier character '9' found.", end},
            {"-x", "error: Invalid identifier character '-' found.", 'x'},
            {"ab\\u0041", "error: UnicodeEscapeSequence not yet supported", 'u'},
        },
        readIdentifier);
}

TEST(JsonReader, NumberSignsPointsAndExponents)
{
    checkCases(
        {
            {"-.5", "-0.5", end},
            {"+.5e+1", "5", end},
            {"1E-2", "0.01", end},
            {"007.5", "7.5", end},
            {"\v\f\r 2", "2", end},
            {"+-1", "error: Expected number", '-'},
            {"--1", "error: Expected number", '-'},
            {"e5", "error: Expected number", 'e'},
            {"+Infinity", "error: Expected number", 'I'},
            {"true", "error: Expected number", 't'},
            {"null", "error: Expected number", 'n'},
            {"inf", "error: Expected number", 'i'},
        },
        readDouble);
    checkCases(
        {
            {"-0", "0", end},
            {"0002147483647", "2147483647", end},
            {"-", "error: Expected number", end},
            {"+-1", "error: Expected number", '-'},
            {".5", "error: Expected number", '.'},
            {"0x10", "0", 'x'},
            {" Infinity", "error: Expected number", 'I'},
            {"Infinite", "error: Expected number, got unknown identifier", end},
            {"99999999999999999999", "error: Expected number", end},
        },
        readInt);
}
