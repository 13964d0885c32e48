#include "server/protocol/json_writer.h"

#include "base/decimal_text.h"
#include "server/protocol/signals.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <system_error>

namespace {

template <typename Number>
void appendNumber(std::string& text, Number value, auto... format)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format...);
    // 64 characters hold any 64-bit integer.
    (void)error;
    text.append(buffer, end);
}

// Writes the protocol's form of a number that is not a NaN (printf's "%.15e" for a finite
// one) at `out`, which has room for base::decimalTextLimit characters; answers the end.
char* writeNumber(char* out, double value)
{
    if (std::isinf(value)) {
        constexpr std::string_view infinity = "Infinity";
        return std::copy(infinity.begin(), infinity.end(), out);
    }
    return base::writeScientific15(out, value);
}

// The size of the blocks in which `flush` makes the deferred parts.
constexpr std::size_t blockSize = 64 * 1024;

// U+FFFD in UTF-8.
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// The ranges the second byte of a well-formed UTF-8 sequence may take after a lead byte
// (the later bytes are always 0x80 to 0xBF): this rules out overlong forms, surrogates and
// code points above U+10FFFF.
struct LeadByte
{
    std::size_t length;  // 0: not a lead byte
    unsigned char secondLow;
    unsigned char secondHigh;
};

LeadByte leadByte(unsigned char c)
{
    if (c >= 0xC2 && c <= 0xDF)
        return {2, 0x80, 0xBF};
    if (c == 0xE0)
        return {3, 0xA0, 0xBF};
    if (c == 0xED)
        return {3, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF)
        return {3, 0x80, 0xBF};
    if (c == 0xF0)
        return {4, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3)
        return {4, 0x80, 0xBF};
    if (c == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// The number of bytes of `text` that start it as a well-formed UTF-8 sequence, stopping at
// the first byte that does not fit.
std::size_t wellFormedPrefix(std::string_view text)
{
    const LeadByte lead = leadByte(static_cast<unsigned char>(text[0]));
    if (lead.length == 0)
        return 0;
    std::size_t taken = 1;
    for (; taken < lead.length && taken < text.size(); ++taken) {
        const unsigned char c = static_cast<unsigned char>(text[taken]);
        const unsigned char low = taken == 1 ? lead.secondLow : 0x80;
        const unsigned char high = taken == 1 ? lead.secondHigh : 0xBF;
        if (c < low || c > high)
            break;
    }
    return taken;
}

// The length of the well-formed multi-byte sequence `text` starts with, or 0.
std::size_t validUtf8Length(std::string_view text)
{
    const std::size_t taken = wellFormedPrefix(text);
    return taken > 0 && taken == leadByte(static_cast<unsigned char>(text[0])).length ? taken : 0;
}

// The bytes one replacement character stands for when `text` does not start with a
// well-formed sequence: the longest prefix that could have begun one, at least one byte.
std::size_t invalidUtf8Length(std::string_view text)
{
    return std::max<std::size_t>(wellFormedPrefix(text), 1);
}

// Appends the text in double quotes, escaped and made valid UTF-8 (see the header), to a
// text or a sink.
template <typename Output>
void appendQuoted(Output& pending, std::string_view text)
{
    pending.push_back('"');
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            pending.append(text.substr(runStart, i - runStart));
            pending.push_back('\\');
            runStart = i;  // the quote or backslash itself starts the next run
            ++i;
        } else if (c < 0x80) {
            ++i;
        } else if (const std::size_t length = validUtf8Length(text.substr(i)); length > 0) {
            i += length;
        } else {
            // Bytes that are not UTF-8 (a client's raw bytes echoed back): the reply stays
            // valid UTF-8 with a replacement character in their place.
            pending.append(text.substr(runStart, i - runStart));
            pending.append(replacementCharacter);
            i += invalidUtf8Length(text.substr(i));
            runStart = i;
        }
    }
    pending.append(text.substr(runStart));
    pending.push_back('"');
}

}  // namespace

void json_writer::write_string(std::string_view text)
{
    appendQuoted(pending, text);
}

void json_writer::write_key(std::string_view key)
{
    write_string(key);
    pending.push_back(':');
}

void json_writer::write_value(bool value)
{
    pending.append(value ? "true" : "false");
}

void json_writer::write_value(double value)
{
    if (std::isnan(value))
        throw ValueError("Cannot write NaN as a JSON number");
    char buffer[base::decimalTextLimit];
    pending.append(buffer, writeNumber(buffer, value));
}

void json_text_sink::append(std::string_view piece)
{
    if (piece.size() > capacity - used) {
        drain();
        if (piece.size() > capacity) {
            // Longer than a block: handed on whole.
            if (stream != nullptr)
                stream->write(piece.data(), static_cast<std::streamsize>(piece.size()));
            else
                text->append(piece);
            return;
        }
    }
    std::copy(piece.begin(), piece.end(), block + used);
    used += piece.size();
}

void json_text_sink::append_string(std::string_view piece)
{
    appendQuoted(*this, piece);
}

void json_text_sink::drain()
{
    if (stream != nullptr)
        stream->write(block, static_cast<std::streamsize>(used));
    else
        text->append(block, used);
    used = 0;
}

void json_writer::write_deferred(std::function<void(json_text_sink&)> produce)
{
    if (block.size() < blockSize)
        block.resize(blockSize);
    deferred.push_back(Deferred{pending.size(), std::move(produce)});
}

void json_writer::write_pair_objects(std::string_view firstKey, std::string_view secondKey,
                                     std::span<const std::pair<double, double>> pairs)
{
    if (pairs.empty())
        return;
    for (const auto& [a, b] : pairs)
        if (std::isnan(a) || std::isnan(b))
            throw ValueError("Cannot write NaN as a JSON number");
    // The keys' text as `write_field` writes it.
    std::string opening = "{";
    appendQuoted(opening, firstKey);
    opening.push_back(':');
    std::string between = ",";
    appendQuoted(between, secondKey);
    between.push_back(':');
    write_deferred([opening = std::move(opening), between = std::move(between), pairs](json_text_sink& sink) {
        char number[base::decimalTextLimit];
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (i != 0)
                sink.push_back(',');
            sink.append(opening);
            sink.append(std::string_view(number, writeNumber(number, pairs[i].first)));
            sink.append(between);
            sink.append(std::string_view(number, writeNumber(number, pairs[i].second)));
            sink.push_back('}');
        }
    });
    first = false;
}

std::string json_writer::pending_text() const
{
    std::string text;
    std::string scratch(blockSize, '\0');
    std::size_t copied = 0;
    for (const Deferred& part : deferred) {
        text.append(pending, copied, part.offset - copied);
        copied = part.offset;
        json_text_sink sink(scratch, nullptr, &text);
        part.produce(sink);
        sink.drain();
    }
    text.append(pending, copied);
    return text;
}

void json_writer::write_value(std::nullptr_t)
{
    pending.append("null");
}

void json_writer::write_value(std::int64_t value)
{
    appendNumber(pending, value);
}

void json_writer::write_value(std::uint64_t value)
{
    appendNumber(pending, value);
}

void json_writer::write_error(std::string_view text)
{
    first = true;
    write_raw('{');
    first = false;
    write_key("#error");
    write_string(text);
    write_raw('}');
    flush();
}

void json_writer::flush()
{
    // A signal that would end the server waits until the message is out whole: its text must
    // not land inside the message.
    const signal_deferral wholeMessage;
    std::size_t written = 0;
    for (const Deferred& part : deferred) {
        out->write(pending.data() + written, static_cast<std::streamsize>(part.offset - written));
        written = part.offset;
        // A block at a time, in the room `write_deferred` made.
        json_text_sink sink(block, out, nullptr);
        part.produce(sink);
        sink.drain();
    }
    out->write(pending.data() + written, static_cast<std::streamsize>(pending.size() - written));
    pending.clear();
    deferred.clear();
    out->flush();
}

void json_writer::write_comma_unless_first()
{
    if (first)
        first = false;
    else
        pending.push_back(',');
}

void write_error_report(json_writer& writer, const error_report& report)
{
    writer.write_field("path", report.path);
    writer.write_field("begln", report.begln);
    writer.write_field("begcol", report.begcol);
    writer.write_field("endln", report.endln);
    writer.write_field("endcol", report.endcol);
    writer.write_field("msg", report.msg);
    writer.write_field("ctx", report.ctx);
}

void write_error_reply(json_writer& writer, const error_report& report)
{
    writer.write_reply("error", [&report](json_writer& w) {
        w.write_object([&report](json_writer& fields) { write_error_report(fields, report); });
    });
}
