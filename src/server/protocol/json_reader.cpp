#include "server/protocol/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace {

using traits = std::char_traits<char>;

constexpr const char* endOfInputMessage = "Unexpected EOF. Please terminate by issuing a 'quit' command.";
constexpr const char* failedStreamMessage = "Unspecified error while parsing";

bool isEnd(int c)
{
    return traits::eq_int_type(c, traits::eof());
}

// The classic classification, on ASCII only (bytes of 128 and above are none of these).
bool isWhitespace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What ends a value written without quotes: whitespace, or the brace or bracket that closes
// the object or array the value stands in.
bool endsABareWord(int c)
{
    return isWhitespace(c) || c == '}' || c == ']';
}

bool isIdentifierStart(int c)
{
    return c == '$' || c == '_' || isLetter(c);
}

bool isIdentifierPart(int c)
{
    return isIdentifierStart(c) || isDigit(c);
}

constexpr const char* invalidEscapeMessage = "Invalid \\u escape in string literal";
constexpr std::uint32_t replacementCharacter = 0xFFFD;

// The value of a hexadecimal digit, or -1.
int hexDigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isHighSurrogate(std::uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(std::uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Appends the UTF-8 form of a code point (at most 0x10FFFF, not a surrogate).
void appendUtf8(std::string& text, std::uint32_t point)
{
    auto byte = [&text](std::uint32_t b) { text.push_back(static_cast<char>(b)); };
    if (point < 0x80) {
        byte(point);
    } else if (point < 0x800) {
        byte(0xC0 | (point >> 6));
        byte(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        byte(0xE0 | (point >> 12));
        byte(0x80 | ((point >> 6) & 0x3F));
        byte(0x80 | (point & 0x3F));
    } else {
        byte(0xF0 | (point >> 18));
        byte(0x80 | ((point >> 12) & 0x3F));
        byte(0x80 | ((point >> 6) & 0x3F));
        byte(0x80 | (point & 0x3F));
    }
}

std::string characterText(int c)
{
    return isEnd(c) ? std::string() : std::string(1, traits::to_char_type(c));
}

// The number a complete decimal text denotes, or false when the text is not a complete
// number or lies beyond the largest finite double (texts below the smallest positive double
// round towards zero, as the standard streams do).
bool parseDouble(std::string_view text, double& value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (stop != end)
        return false;
    if (error == std::errc())
        return true;
    if (error != std::errc::result_out_of_range)
        return false;
    // Out of range either way: tell overflow from underflow.
    const std::string copy(text);
    value = std::strtod(copy.c_str(), nullptr);
    if (!std::isinf(value))
        return true;
    // The largest finite double, written with 16 significant digits, rounds up past itself
    // ("1.797693134862316e+308"): such a text stands for that double, so that every number
    // the writer produces reads back.
    const long double wide = std::strtold(copy.c_str(), nullptr);
    constexpr long double largest = std::numeric_limits<double>::max();
    if (std::fabs(wide) > largest * (1.0L + 5e-16L))
        return false;
    value = std::copysign(std::numeric_limits<double>::max(), static_cast<double>(wide));
    return true;
}

template <typename Integer>
bool parseInteger(std::string_view text, Integer& value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

}  // namespace

int json_reader::next()
{
    return in->good() ? note_end(in->rdbuf()->sbumpc()) : traits::eof();
}

int json_reader::peek()
{
    return in->good() ? note_end(in->rdbuf()->sgetc()) : traits::eof();
}

int json_reader::note_end(int c)
{
    if (isEnd(c))
        in->setstate(std::ios::eofbit);
    return c;
}

int json_reader::next_non_whitespace()
{
    int c = next();
    while (isWhitespace(c))
        c = next();
    return c;
}

void json_reader::skip_whitespace()
{
    while (isWhitespace(peek()))
        next();
}

int json_reader::peek_non_whitespace()
{
    skip_whitespace();
    return peek();
}

void json_reader::drop_refused(int c)
{
    if (c != '{')
        next();
}

void json_reader::expect(char c)
{
    const int found = peek_non_whitespace();
    if (isEnd(found))
        throw std::runtime_error(in->eof() ? endOfInputMessage : failedStreamMessage);
    if (found != traits::to_int_type(c)) {
        drop_refused(found);
        throw ParseError("Expected '" + std::string(1, c) + "', found '" + characterText(found) + "'.");
    }
    next();
}

void json_reader::begin_object()
{
    expect('{');
    first = true;
}

std::string json_reader::read_identifier()
{
    const int start = peek_non_whitespace();
    if (!isIdentifierStart(start)) {
        drop_refused(start);
        throw ParseError("Invalid identifier character '" + characterText(start) + "' found.");
    }
    next();
    std::string identifier(1, traits::to_char_type(start));
    for (int c = peek(); !isEnd(c); c = peek()) {
        if (c == '\\') {
            next();
            throw ParseError("UnicodeEscapeSequence not yet supported");
        }
        if (!isIdentifierPart(c))
            break;
        identifier.push_back(traits::to_char_type(c));
        next();
    }
    return identifier;
}

void json_reader::read_key(std::string_view name)
{
    if (first)
        first = false;
    else
        expect(',');
    expect('"');
    const std::string found = read_identifier();
    expect('"');
    if (found != name)
        throw ParseError("Field name \"" + std::string(name) + "\" expected, \"" + found + "\" found.");
    expect(':');
}

void json_reader::read_string(std::string& value)
{
    value.clear();
    int c = next_non_whitespace();
    if (isEnd(c) || endsABareWord(c))
        throw ParseError("Expected string literal");
    if (c != '"') {
        // A bare word: everything up to the next whitespace or closing brace or bracket,
        // other punctuation included. The closing brace stays for the caller, so a request
        // such as {"cmd":"getVersion","args":5} ends where it seems to end, and its reply
        // needs no further input.
        value.push_back(traits::to_char_type(c));
        for (c = peek(); !isEnd(c) && !endsABareWord(c); c = peek()) {
            value.push_back(traits::to_char_type(c));
            next();
        }
        return;
    }
    // A model arrives as one quoted text of a megabyte or more: its characters are taken
    // from the stream buffer directly (the stream is good until the end is met, which ends
    // the text) and appended in runs.
    std::streambuf& buffer = *in->rdbuf();
    char run[256];
    std::size_t length = 0;
    for (;;) {
        c = buffer.sbumpc();
        if (c == '"')
            break;
        if (isEnd(c) || c == '\\') {
            value.append(run, length);
            length = 0;
            if (isEnd(c)) {
                note_end(c);
                throw ParseError("Expected string literal");
            }
            read_escape(value, next());
            continue;
        }
        run[length++] = traits::to_char_type(c);
        if (length == sizeof run) {
            value.append(run, length);
            length = 0;
        }
    }
    value.append(run, length);
}

void json_reader::read_escape(std::string& value, int c)
{
    switch (c) {
    case 'b': value.push_back('\b'); return;
    case 'f': value.push_back('\f'); return;
    case 'n': value.push_back('\n'); return;
    case 'r': value.push_back('\r'); return;
    case 't': value.push_back('\t'); return;
    case 'u': read_unicode_escape(value); return;
    default:
        // '"', '\\', '/' and every other character stand for themselves.
        if (isEnd(c))
            throw ParseError("Expected string literal");
        value.push_back(traits::to_char_type(c));
    }
}

std::uint32_t json_reader::read_hex_quad()
{
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = next();
        if (isEnd(c))
            throw ParseError("Expected string literal");
        const int digit = hexDigitValue(c);
        if (digit < 0)
            throw ParseError(invalidEscapeMessage);
        unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return unit;
}

void json_reader::read_unicode_escape(std::string& value)
{
    std::uint32_t unit = read_hex_quad();
    // A surrogate counts only as a high one escaped right before a low one; any other
    // stands for the replacement character.
    while (isHighSurrogate(unit)) {
        if (peek() != '\\') {
            appendUtf8(value, replacementCharacter);
            return;
        }
        next();
        const int c = next();
        if (c != 'u') {
            appendUtf8(value, replacementCharacter);
            read_escape(value, c);
            return;
        }
        const std::uint32_t low = read_hex_quad();
        if (isLowSurrogate(low)) {
            appendUtf8(value, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            return;
        }
        appendUtf8(value, replacementCharacter);
        unit = low;
    }
    appendUtf8(value, isLowSurrogate(unit) ? replacementCharacter : unit);
}

bool json_reader::read_infinity()
{
    if (peek() != 'I')
        return false;
    if (read_identifier() != "Infinity")
        throw ParseError("Expected number, got unknown identifier");
    return true;
}

std::string json_reader::take_number_text(bool floatingPoint)
{
    skip_whitespace();
    std::string text;
    auto take = [&](int c) {
        text.push_back(traits::to_char_type(c));
        next();
    };
    int c = peek();
    if (c == '+' || c == '-')
        take(c);
    bool mantissaDigits = false;
    bool point = false;
    for (c = peek();; c = peek()) {
        if (isDigit(c))
            mantissaDigits = true;
        else if (floatingPoint && c == '.' && !point)
            point = true;
        else
            break;
        take(c);
    }
    if (floatingPoint && mantissaDigits && (c == 'e' || c == 'E')) {
        take(c);
        c = peek();
        if (c == '+' || c == '-')
            take(c);
        for (c = peek(); isDigit(c); c = peek())
            take(c);
    }
    return text;
}

void json_reader::read_number(double& value)
{
    if (read_infinity()) {
        value = std::numeric_limits<double>::infinity();
        return;
    }
    if (!parseDouble(take_number_text(true), value))
        throw ParseError("Expected number");
}

void json_reader::read_number(std::int32_t& value)
{
    if (read_infinity()) {
        value = 0;
        return;
    }
    if (!parseInteger(take_number_text(false), value))
        throw ParseError("Expected number");
}

void json_reader::read_number(std::uint32_t& value)
{
    if (read_infinity()) {
        value = 0;
        return;
    }
    if (!parseInteger(take_number_text(false), value))
        throw ParseError("Expected number");
}

void json_reader::read_number(std::uint64_t& value)
{
    if (read_infinity()) {
        value = 0;
        return;
    }
    if (!parseInteger(take_number_text(false), value))
        throw ParseError("Expected number");
}

void json_reader::read_field(std::string_view name, std::string& value)
{
    read_key(name);
    read_string(value);
}

void json_reader::read_field(std::string_view name, double& value)
{
    read_key(name);
    read_number(value);
}

void json_reader::read_field(std::string_view name, std::int32_t& value)
{
    read_key(name);
    read_number(value);
}

void json_reader::read_field(std::string_view name, std::uint32_t& value)
{
    read_key(name);
    read_number(value);
}

void json_reader::read_field(std::string_view name, std::uint64_t& value)
{
    read_key(name);
    read_number(value);
}
