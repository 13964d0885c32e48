/*
 * Checks json_writer and the error replies built on it by comparing exact text: escaping, number
 * formats, commas and the moment at which bytes reach the stream. Text first gathers in the
 * writer, where pending_text() shows it; flush() sends it on, as write_reply and write_error do by
 * themselves, and discard() drops it. Formatting tests therefore compare pending_text() and
 * discard after each case, while tests of the stream compare written(). The closing part passes
 * hand-made model error records through make_error_report and write_error_reply and compares whole
 * reply lines, newline included.
 */
#include "server/protocol/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// GoogleTest builds a new fixture for each test, so no pending text or stream content carries over
// from one test to the next.
class JsonWriter : public ::testing::Test
{
protected:
    // What the writer has flushed to the stream.
    std::string written() const { return out.str(); }

    std::ostringstream out;
    // Declared after `out` because members are initialised in declaration order and the writer is
    // built on that stream.
    json_writer writer{out};
};

TEST_F(JsonWriter, EscapesOnlyQuotesAndBackslashes)
{
    struct Case
    {
        std::string text;
        std::string expected;
    };
    // In the fifth case the text is three characters, quote, backslash, quote; each gains a
    // backslash, which makes six between the enclosing quotes. The last case holds U+10FFFF and
    // U+D7FF, the code points right at the edges of the ranges that the next test sees replaced.
    const std::vector<Case> cases = {
        {"plain", R"("plain")"},
        {"", R"("")"},
        {"a\"b", R"("a\"b")"},
        {"back\\slash", R"("back\\slash")"},
        {"\"\\\"", R"("\"\\\"")"},
        // Control characters and UTF-8 sequences are written as they are.
        {"line\nnext\ttab\x01", "\"line\nnext\ttab\x01\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"\xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \xed\x9f\xbf", "\"\xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \xed\x9f\xbf\""},
    };
    for (const Case& c : cases) {
        writer.write_string(c.text);
        EXPECT_EQ(writer.pending_text(), c.expected) << c.text;
        // Without this the next case would be compared with the text of both cases.
        writer.discard();
    }
}

// Whatever bytes a text holds, the message is valid UTF-8: each maximal piece that cannot
// start a well-formed sequence becomes one U+FFFD.
TEST_F(JsonWriter, ReplacesBytesThatAreNotUtf8)
{
    const std::string fffd = "\xef\xbf\xbd";
    struct Case
    {
        std::string text;
        std::string expected;
    };
    // The number of replacements follows from where a sequence stops being possible. ED may only
    // be followed by 80 to 9F, so in ED A0 80 each byte stands alone and gives three; F0 9F 98 is
    // a correct beginning that merely lacks its last byte and gives one. In the case cut before a
    // quote, the quote must survive and still be escaped, or it would close the JSON string early.
    const std::vector<Case> cases = {
        {"get\xff\xfeVersion", "get" + fffd + fffd + "Version"},
        {"\x80", fffd},                                     // a lone continuation byte
        {"a\xc3", "a" + fffd},                             // cut at the end of the text
        {"\xe2\x82\"", fffd + "\\\""},                     // cut before a quote
        {"\xc0\xaf", fffd + fffd},                         // overlong form of '/'
        {"\xed\xa0\x80", fffd + fffd + fffd},              // an encoded surrogate
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},   // above U+10FFFF
        {"\xf0\x9f\x98", fffd},                            // three bytes of four
        {"\xf0\x9f\x98x\xc3\xa9", fffd + "x\xc3\xa9"},
    };
    for (const Case& c : cases) {
        writer.write_string(c.text);
        // The text is not valid UTF-8 here, so the failure message shows it in GoogleTest's
        // printable form.
        EXPECT_EQ(writer.pending_text(), "\"" + c.expected + "\"") << testing::PrintToString(c.text);
        writer.discard();
    }
}

TEST_F(JsonWriter, WritesFloatingPointInScientificNotationWith15Digits)
{
    struct Case
    {
        double value;
        std::string expected;
    };
    // There are 15 digits after the point, 16 significant ones in all, and the exponent has at
    // least two digits and grows to three when needed, as in e+100. Negative zero keeps its sign,
    // and a float widened to double shows its own rounding: 0.1f gives 1.000000014901161e-01.
    const std::vector<Case> cases = {
        {0.5, "5.000000000000000e-01"},
        {200.0, "2.000000000000000e+02"},
        {0.0, "0.000000000000000e+00"},
        {-1.25, "-1.250000000000000e+00"},
        {1e100, "1.000000000000000e+100"},
        {1.0 / 3.0, "3.333333333333333e-01"},
        {std::numeric_limits<double>::max(), "1.797693134862316e+308"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "Infinity"},
        {-0.0, "-0.000000000000000e+00"},
        {1e-5, "1.000000000000000e-05"},
        {123456789.0, "1.234567890000000e+08"},
        {0.1234567890123456789, "1.234567890123457e-01"},
        {std::numeric_limits<double>::denorm_min(), "4.940656458412465e-324"},
        {std::numeric_limits<double>::lowest(), "-1.797693134862316e+308"},
        {static_cast<double>(0.1f), "1.000000014901161e-01"},
    };
    for (const Case& c : cases) {
        writer.write_value(c.value);
        EXPECT_EQ(writer.pending_text(), c.expected);
        writer.discard();
    }
}

TEST_F(JsonWriter, RefusesNaNWhichHasNoJsonForm)
{
    EXPECT_THROW(writer.write_value(std::nan("")), json_writer::ValueError);
    // Expecting the base type checks that a handler for std::logic_error catches the refusal too;
    // answer_failed_request has such a handler.
    EXPECT_THROW(writer.write_value(-std::numeric_limits<double>::quiet_NaN()), std::logic_error);
}

TEST_F(JsonWriter, WritesIntegersBooleansAndNull)
{
    // The explicit types pick the width and signedness under test. The extremes would show a wrong
    // conversion: 4294967295 taken as a signed 32-bit number would print as -1.
    writer.write_value(std::int32_t{-42});
    writer.write_raw(' ');
    writer.write_value(std::uint32_t{4294967295u});
    writer.write_raw(' ');
    writer.write_value(std::numeric_limits<std::uint64_t>::max());
    writer.write_raw(' ');
    writer.write_value(std::numeric_limits<std::int64_t>::min());
    writer.write_raw(' ');
    writer.write_value(true);
    writer.write_raw(' ');
    writer.write_value(false);
    writer.write_raw(' ');
    writer.write_value(nullptr);
    EXPECT_EQ(writer.pending_text(),
              "-42 4294967295 18446744073709551615 -9223372036854775808 true false null");
}

TEST_F(JsonWriter, NestsObjectsAndArraysWithCommasOnlyBetweenMembers)
{
    const std::vector<int> numbers = {1, 2, 3};
    const std::vector<std::string> empty;
    // One comma rule has to hold through every level: after an inner object or array closes, the
    // outer one must still know that it already has a member. "inner" after the empty list and
    // "after" behind the nested objects would lose their commas otherwise.
    writer.write_object([&](json_writer& w) {
        w.write_field("name", "a\"b");
        w.write_field("list", [&](json_writer& v) { v.write_array(numbers); });
        w.write_field("empty", [&](json_writer& v) { v.write_array(empty); });
        w.write_field("inner", [](json_writer& v) {
            v.write_object([](json_writer& inner) {
                inner.write_field("x", 0.5);
                inner.write_field("ok", true);
            });
        });
        w.write_field("objects", [&](json_writer& v) {
            // The callback writes one element per number, and write_array puts the commas between
            // the elements.
            v.write_array(numbers, [](json_writer& e, int n) {
                e.write_object([n](json_writer& fields) { fields.write_field("n", n); });
            });
        });
        w.write_field("after", nullptr);
    });
    EXPECT_EQ(writer.pending_text(),
              R"({"name":"a\"b","list":[1,2,3],"empty":[],"inner":{"x":5.000000000000000e-01,"ok":true},)"
              R"("objects":[{"n":1},{"n":2},{"n":3}],"after":null})");
}

TEST_F(JsonWriter, ReplyIsOneLineAndIsFlushedWhole)
{
    writer.write_reply("ok", "Vaskel");
    // No flush() is called here: write_reply sends the line itself, newline included.
    EXPECT_EQ(written(), "{\"res\":\"ok\",\"info\":\"Vaskel\"}\n");
    EXPECT_TRUE(writer.pending_text().empty());
    EXPECT_FALSE(writer.first);

    writer.write_reply("ok", nullptr);
    // The stream accumulates, so the expected text repeats the first reply; the second begins
    // without a comma although `first` was false.
    EXPECT_EQ(written(), "{\"res\":\"ok\",\"info\":\"Vaskel\"}\n{\"res\":\"ok\",\"info\":null}\n");
}

TEST_F(JsonWriter, NothingReachesTheStreamBeforeFlush)
{
    writer.write_raw('{');
    // write_raw copies the brace without starting an object, so the flag must be set by hand for
    // the first field to come without a comma.
    writer.first = true;
    writer.write_field("res", "half");
    EXPECT_EQ(written(), "");
    writer.discard();
    // write_error flushes by itself, so anything left of the half-written object would show up in
    // front of the error.
    writer.write_error("failed");
    EXPECT_EQ(written(), R"({"#error":"failed"})");
}

// The text of the pairs as objects written one by one with write_object and write_field.
std::string pairObjectsOneByOne(std::string_view firstKey, std::string_view secondKey,
                                const std::vector<std::pair<double, double>>& pairs)
{
    // Only there to construct the writer; the result is taken from pending_text().
    std::ostringstream unused;
    json_writer staged(unused);
    // Goes through write_array and write_object rather than write_pair_objects, so the test
    // compares two separate ways to the same bytes. The result includes the enclosing brackets,
    // which callers of write_pair_objects write themselves.
    staged.write_array(pairs, [&](json_writer& w, const std::pair<double, double>& pair) {
        w.write_object([&](json_writer& fields) {
            fields.write_field(firstKey, pair.first);
            fields.write_field(secondKey, pair.second);
        });
    });
    return staged.pending_text();
}

// Lists of pairs are formatted when the message is flushed, in pieces: the stream receives
// the bytes the objects written one by one make, also around and between lists, and for
// lists far longer than a piece.
TEST_F(JsonWriter, PairListsWriteTheBytesOfTheirObjectsWhenFlushed)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, double>> edges = {
        {0.0, -0.0}, {1.0 / 3.0, -1e-300}, {infinity, -infinity}, {123456789.0, 0.1}, {-5e-324, 1.7e308}};
    std::vector<std::pair<double, double>> many;
    // Each object takes more than 50 bytes, so the 20000 pairs make over a million bytes and the
    // list cannot fit in a small buffer. The second value cycles from -3.5 to 2.5, which mixes
    // signs and so lengths.
    for (int i = 0; i < 20000; ++i)
        many.emplace_back(i * 0.25, (i % 7) - 3.5);
    const std::vector<std::pair<double, double>> none;
    struct Case
    {
        std::string_view firstKey;
        std::string_view secondKey;
        // A pointer avoids copying the long list into the table; the vectors are locals of the
        // test and outlive it.
        const std::vector<std::pair<double, double>>* pairs;
    };
    // The second case has a key with a quote and one with a non-ASCII letter, since keys need the
    // same escaping as texts. The empty list must leave just "[]".
    const Case cases[] = {{"x", "y", &edges}, {"a\"b", "caf\xc3\xa9", &edges}, {"x", "y", &many}, {"x", "y", &none}};
    for (const Case& c : cases) {
        const std::string expected = pairObjectsOneByOne(c.firstKey, c.secondKey, *c.pairs);
        // Empties the stream of the previous case, so that written() holds this message alone.
        out.str("");
        writer.write_raw("{\"a\":");
        writer.write_raw('[');
        writer.write_pair_objects(c.firstKey, c.secondKey, *c.pairs);
        writer.write_raw("],\"b\":[");
        // A second list in the same message shows that the raw text between two lists keeps its
        // place.
        writer.write_pair_objects(c.firstKey, c.secondKey, edges);
        writer.write_raw("]}");
        const std::string whole =
            "{\"a\":" + expected + ",\"b\":" + pairObjectsOneByOne(c.firstKey, c.secondKey, edges) + "}";
        EXPECT_EQ(writer.pending_text(), whole) << c.firstKey;
        // Asking for the pending text formats the lists but must not send them.
        EXPECT_EQ(written(), "");
        writer.flush();
        EXPECT_EQ(written(), whole) << c.firstKey;
        EXPECT_TRUE(writer.pending_text().empty());
    }
    // The comma rule goes on after a list as after an object.
    writer.write_raw('[');
    writer.write_pair_objects("x", "y", edges);
    EXPECT_FALSE(writer.first);
}

// A deferred part is made only at the flush, in its place, through blocks of the stream:
// texts of every length (longer than a block among them) come out as write_string writes them.
TEST_F(JsonWriter, DeferredPartsWriteTheirTextInPlaceWhenFlushed)
{
    // The 3000 entries below use each of the 6 texts 500 times. The 200000 letters alone come to
    // 100 million bytes, and the 70000 quotes double to 140000 when escaped, 70 million more, so
    // raising these numbers costs much memory and time.
    const std::vector<std::string> texts = {"", "a[0]", "q\"uo\\te", "bad\xff", std::string(200000, 'x'),
                                            std::string(70000, '"')};
    std::string expected = "{\"n\":[";
    // Shares the fixture's stream but is never flushed: each text is read from pending_text() and
    // discarded, so `out` stays empty for the checks below.
    json_writer oneByOne(out);
    for (std::size_t k = 0; k < 3000; ++k) {
        oneByOne.write_string(texts[k % texts.size()]);
        expected += oneByOne.pending_text() + (k + 1 < 3000 ? "," : "");
        oneByOne.discard();
    }
    expected += "],\"m\":1}";
    int made = 0;
    writer.write_raw("{\"n\":");
    // The callback runs later than this call, so what it captures by reference must live until the
    // message is flushed or discarded.
    writer.write_deferred([&texts, &made](json_text_sink& sink) {
        ++made;
        sink.push_back('[');
        for (std::size_t k = 0; k < 3000; ++k) {
            if (k != 0)
                sink.push_back(',');
            // append_string adds the quotes and escapes, while push_back passes a single character
            // through unchanged.
            sink.append_string(texts[k % texts.size()]);
        }
        sink.push_back(']');
    });
    writer.write_raw(",\"m\":1}");
    EXPECT_EQ(made, 0);
    EXPECT_EQ(writer.pending_text(), expected);
    EXPECT_EQ(written(), "");
    writer.flush();
    EXPECT_EQ(written(), expected);
    // The part was made once for pending_text() and once for flush(), so a callback must produce
    // the same text each time it runs.
    EXPECT_EQ(made, 2);
    // A discarded message never makes its part.
    writer.write_deferred([&made](json_text_sink&) { ++made; });
    writer.discard();
    writer.flush();
    EXPECT_EQ(made, 2);
    EXPECT_EQ(written(), expected);
}

// A NaN is refused before anything of the list is staged; a discarded message takes its
// lists along.
TEST_F(JsonWriter, PairListsRefuseNaNAtOnceAndAreDiscardedWithTheMessage)
{
    const std::vector<std::pair<double, double>> fine = {{1, 2}};
    // The NaN sits in the second pair, behind a good one, so a check made pair by pair while
    // staging would leave the first behind. The refusal cannot wait for the flush either: lists
    // are sent in pieces, and discard() cannot take back bytes already in the stream.
    const std::vector<std::pair<double, double>> withNaN = {{1, 2}, {3, std::nan("")}};
    writer.write_raw('[');
    EXPECT_THROW(writer.write_pair_objects("x", "y", withNaN), json_writer::ValueError);
    EXPECT_EQ(writer.pending_text(), "[");
    writer.write_pair_objects("x", "y", fine);
    writer.discard();
    writer.write_raw("[]");
    writer.flush();
    EXPECT_EQ(written(), "[]");
}

TEST_F(JsonWriter, ErrorObjectHasNoBlankAndNoNewline)
{
    // Two errors in a row show that each is flushed at once and that nothing separates them,
    // unlike replies, which end with a newline.
    writer.write_error("say \"no\" \\ now");
    writer.write_error("second");
    EXPECT_EQ(written(), R"({"#error":"say \"no\" \\ now"}{"#error":"second"})");
}

TEST_F(JsonWriter, ErrorReplyListsThePositionFieldsInOrder)
{
    error_report report;
    report.path = "/nta/declaration";
    report.begln = 3;
    report.begcol = 1;
    // The largest 32-bit value must print unsigned; make_error_report uses it as the end line when
    // a position is not determined.
    report.endln = 4294967295u;
    report.endcol = 0;
    report.msg = "$syntax_error";
    report.ctx = "int x";
    write_error_reply(writer, report);
    EXPECT_EQ(written(), R"({"res":"error","info":{"path":"/nta/declaration","begln":3,"begcol":1,)"
                         R"("endln":4294967295,"endcol":0,"msg":"$syntax_error","ctx":"int x"}})"
                         "\n");
}

TEST_F(JsonWriter, ErrorReportWithoutPositionHasZerosAndEmptyTexts)
{
    // Only the message is set, just as answer_failed_request does for a LogicError, so the other
    // fields show the defaults of error_report.
    error_report report;
    report.msg = "not supported";
    write_error_reply(writer, report);
    EXPECT_EQ(written(), R"({"res":"error","info":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,)"
                         R"("msg":"not supported","ctx":""}})"
                         "\n");
}

}  // namespace

namespace {

// A model error record of the shape the model library produces.
struct ModelError
{
    // Describes the line that one end of the error lies on: `position` is where the line begins,
    // and `line` is its number.
    struct Entry
    {
        std::uint32_t position = 0;
        std::uint32_t offset = 0;
        std::uint32_t line = 0;
        std::string path;
    };
    // The error's own extent, counted on the same scale as Entry::position, so that a column is
    // the difference plus one.
    struct Span
    {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
    };
    // The cases fill this struct by position in braces, so the order of the members matters.
    // `start` belongs to position.start and `end` to position.end.
    Entry start;
    Entry end;
    Span position;
    std::string message;
    std::string context;
};

std::string reportText(const error_report& report)
{
    std::ostringstream out;
    json_writer writer(out);
    // The reply is flushed by the call itself, so the stream already holds the whole line.
    write_error_reply(writer, report);
    return out.str();
}

}  // namespace

TEST(ErrorReport, PositionsBecomeLinesAndColumnsCountedFromOne)
{
    struct Case
    {
        ModelError error;
        std::string expected;
    };
    // In the first case 104 - 100 + 1 gives column 5 and 125 - 120 + 1 gives column 6. The offsets
    // are unsigned, so 99 - 100 would wrap to a huge number; a record with either end before its
    // line gets the fixed position 0, 1, 4294967295, 0 instead. An offset equal to the line start
    // still counts as determined and gives column 1.
    const std::vector<Case> cases = {
        // Determined: columns are offsets from the line starts, plus one.
        {{{100, 0, 7, "/nta/template[1]/label"}, {120, 0, 8, "/nta/template[1]/label"}, {104, 125}, "$syntax_error",
          "x := 1"},
         R"({"res":"error","info":{"path":"/nta/template[1]/label","begln":7,"begcol":5,"endln":8,"endcol":6,)"
         R"("msg":"$syntax_error","ctx":"x := 1"}})"},
        // At the line starts themselves.
        {{{10, 0, 2, "/nta/declaration"}, {10, 0, 2, "/nta/declaration"}, {10, 10}, "$m", "c"},
         R"({"res":"error","info":{"path":"/nta/declaration","begln":2,"begcol":1,"endln":2,"endcol":1,)"
         R"("msg":"$m","ctx":"c"}})"},
        // The start lies before its line: the position is not determined.
        {{{100, 0, 7, "/nta/system"}, {120, 0, 8, "/nta/system"}, {99, 125}, "$m", "c"},
         R"({"res":"error","info":{"path":"/nta/system","begln":0,"begcol":1,"endln":4294967295,"endcol":0,)"
         R"("msg":"$m","ctx":"c"}})"},
        // The end lies before its line: not determined either; an empty path keeps the context.
        {{{100, 0, 7, ""}, {120, 0, 8, ""}, {104, 119}, "$m", "c"},
         R"({"res":"error","info":{"path":"","begln":0,"begcol":1,"endln":4294967295,"endcol":0,)"
         R"("msg":"$m","ctx":"c"}})"},
        // Determined but without a document path: the record's context, never a note.
        {{{0, 0, 1, ""}, {0, 0, 1, ""}, {3, 9}, "$m", "c"},
         R"({"res":"error","info":{"path":"","begln":1,"begcol":4,"endln":1,"endcol":10,)"
         R"("msg":"$m","ctx":"c"}})"},
    };
    // The newline that ends every reply is left out of the table and added here.
    for (const Case& c : cases)
        EXPECT_EQ(reportText(make_error_report(c.error)), c.expected + "\n");
}
