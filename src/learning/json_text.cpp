/*
 * Writes JSON fragments straight to a stream, with numbers formatted apart from the stream's own
 * settings. An inner tree node is written in three calls, head, middle and tail, between which the
 * caller prints the low and the high child.
 */
#include "learning/json_text.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>

namespace learning_json {

void writeString(std::ostream& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out << '"';
    for (const char c : text) {
        switch (c) {
        case '"': out << "\\\""; break;
        case '\\': out << "\\\\"; break;
        case '\n': out << "\\n"; break;
        case '\t': out << "\\t"; break;
        case '\r': out << "\\r"; break;
        case '\b': out << "\\b"; break;
        case '\f': out << "\\f"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                const auto code = static_cast<unsigned char>(c);
                out << "\\u00" << hex[code >> 4] << hex[code & 0xf];
            } else {
                out << c;
            }
        }
    }
    out << '"';
}

std::string formatNumber(double value)
{
    // 17 digits, a sign, a point, "e-308": 25 characters at most.
    std::array<char, 32> text;
    // `to_chars` writes no terminating zero, so the string is built up to `end`. 2.5 gives "2.5",
    // and 0.1 gives "0.10000000000000001".
    [[maybe_unused]] const auto [end, error] =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 17);
    assert(error == std::errc());
    return std::string(text.data(), end);
}

void writeNumber(std::ostream& out, double value)
{
    if (std::isfinite(value))
        out << formatNumber(value);
    else
        out << "\"inf\"";
}

void writeTabs(std::ostream& out, int count)
{
    for (int i = 0; i < count; ++i)
        out << '\t';
}

void writeInnerHead(std::ostream& out, int indent, std::uint64_t var, double bound)
{
    writeTabs(out, indent);
    out << "{\"var\":" << var << ",\"bound\":";
    writeNumber(out, bound);
    out << ",\n";
    writeTabs(out, indent + 1);
    out << "\"low\":\n";
}

void writeInnerMiddle(std::ostream& out, int indent)
{
    // The child is expected to end without a newline, as `writeLeaf` does; the comma therefore
    // opens the "high" line.
    out << '\n';
    writeTabs(out, indent + 1);
    out << ",\"high\":\n";
}

void writeInnerTail(std::ostream& out, int indent)
{
    out << '\n';
    writeTabs(out, indent);
    out << '}';
}

}  // namespace learning_json
