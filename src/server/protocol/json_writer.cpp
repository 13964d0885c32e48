#include "server/protocol/json_writer.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// Digits after the point of every floating-point value on the protocol.
constexpr int doublePrecision = 15;

template <typename Number>
void appendNumber(std::string& text, Number value, auto... format)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format...);
    // 64 characters hold any 64-bit integer and any double in scientific form.
    (void)error;
    text.append(buffer, end);
}

}  // namespace

void json_writer::write_string(std::string_view text)
{
    pending.push_back('"');
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"' || text[i] == '\\') {
            pending.append(text.substr(runStart, i - runStart));
            pending.push_back('\\');
            runStart = i;  // the quote or backslash itself starts the next run
        }
    }
    pending.append(text.substr(runStart));
    pending.push_back('"');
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
    if (std::isinf(value)) {
        pending.append("Infinity");
        return;
    }
    appendNumber(pending, value, std::chars_format::scientific, doublePrecision);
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
    out->write(pending.data(), static_cast<std::streamsize>(pending.size()));
    pending.clear();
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
