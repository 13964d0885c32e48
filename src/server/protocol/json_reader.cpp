#include "server/protocol/json_reader.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <type_traits>

namespace {

using traits = std::char_traits<char>;

constexpr const char* endOfInputMessage = json_reader::endOfInputMessage;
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

// What ends a value written without quotes: whitespace, the comma before the next member or
// element, or the brace or bracket that closes the object or array the value stands in.
bool endsABareWord(int c)
{
    return isWhitespace(c) || c == ',' || c == '}' || c == ']';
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
constexpr const char* nulMessage = "Invalid character '\\u0000' in string literal";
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

// A character as a message shows it: NUL as the escape \u0000, since a message is read as a
// zero-terminated string (std::exception::what) and would end there.
std::string characterText(int c)
{
    if (isEnd(c))
        return {};
    if (c == '\0')
        return "\\u0000";
    return std::string(1, traits::to_char_type(c));
}

// What was found instead of what a request needs: the character in quotes, or the end.
std::string found(int c)
{
    if (isEnd(c))
        return "the end of the input";
    return "'" + characterText(c) + "'";
}

// The message of a request that breaks off where the next request begins, inside a value.
constexpr const char* nextRequestMessage = "Expected a value, found the start of the next request.";
// The same inside a quoted text that never closes (its closing quote is missing, or a
// backslash before it made it a character of the text).
constexpr const char* nextRequestInTextMessage = "Expected '\"', found the start of the next request.";

// The name of a key without the blanks around it inside the quotes; ParseError when it is
// no identifier.
std::string checkedKey(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\n\v\f\r");
    const std::size_t last = text.find_last_not_of(" \t\n\v\f\r");
    if (first == std::string::npos)
        throw json_reader::ParseError("Invalid identifier character '\"' found.");
    std::string key = text.substr(first, last + 1 - first);
    for (std::size_t k = 0; k < key.size(); ++k) {
        const int c = traits::to_int_type(key[k]);
        if (k == 0 ? !isIdentifierStart(c) : !isIdentifierPart(c))
            throw json_reader::ParseError("Invalid identifier character '" + characterText(c) + "' found.");
    }
    return key;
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

// ---- the stream ---------------------------------------------------------------------------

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

int json_reader::peek_non_whitespace()
{
    while (isWhitespace(peek()))
        next();
    return peek();
}

// ---- reading a request whole ----------------------------------------------------------------

void json_reader::read_request(const std::function<bool(const std::string&)>& endsAtOnce)
{
    objects.clear();
    pending = nullptr;
    request = node{};
    const bool begun = *nextRequestBegun;
    if (!begun) {
        const int c = peek_non_whitespace();
        if (isEnd(c))
            throw std::runtime_error(in->eof() ? endOfInputMessage : failedStreamMessage);
        if (c != '{') {
            skip_to_next_request();
            throw ParseError("Expected '{', found " + found(c) + ".");
        }
    }
    *nextRequestBegun = false;
    open = 0;
    insideText = false;
    brokeOff = false;
    try {
        parse_object(request, true, endsAtOnce, begun);
    } catch (const ParseError&) {
        skip_rest_of_request();
        throw;
    }
    pending = &request;
}

void json_reader::skip_to_next_request()
{
    next();
    for (int c = peek(); !isEnd(c) && c != '{'; c = peek())
        next();
}

void json_reader::skip_rest_of_request()
{
    if (brokeOff)
        return;
    if (insideText && skip_rest_of_text())
        return;
    while (open > 0) {
        const int c = next();
        if (isEnd(c))
            return;
        if (c == '"') {
            if (skip_rest_of_text())
                return;
        } else if (c == '{') {
            if (begins_request())
                return;
            ++open;
        } else if (c == '[') {
            ++open;
        } else if (c == '}' || c == ']') {
            --open;
        }
    }
}

bool json_reader::skip_rest_of_text()
{
    insideText = false;
    line_start where = line_start::none;
    for (int c = next(); !isEnd(c); c = next()) {
        if (c == '"')
            return where == line_start::brace && next_request_follows();
        if (c == '\\') {
            where = next() == '\n' ? line_start::line : line_start::none;
        } else {
            where = after(where, c);
        }
    }
    return false;
}

bool json_reader::begins_request()
{
    if (peek_non_whitespace() != '"')
        return false;
    next();
    std::string key;
    try {
        parse_text(key);
        key = checkedKey(key);
    } catch (const ParseError&) {
        // A key that never closes may end where the next request begins.
        return *nextRequestBegun || (insideText && skip_rest_of_text());
    }
    if (key != "cmd")
        return false;
    *nextRequestBegun = true;
    return true;
}

void json_reader::refuse(int c, const std::string& message)
{
    if (isEnd(c) && !in->eof())
        throw std::runtime_error(failedStreamMessage);
    if (c == '{')
        brokeOff = true;
    throw ParseError(message);
}

void json_reader::expect(char c)
{
    const int seen = peek_non_whitespace();
    if (seen != traits::to_int_type(c))
        refuse(seen, "Expected '" + std::string(1, c) + "', found " + found(seen) + ".");
    next();
}

void json_reader::open_nested()
{
    ++open;
    if (open > maximumDepth)
        throw ParseError("Nested too deeply: more than " + std::to_string(maximumDepth) +
                         " objects and arrays inside each other");
}

void json_reader::parse_object(node& object, bool outermost,
                               const std::function<bool(const std::string&)>& endsAtOnce, bool begun)
{
    object.type = node::kind::object;
    std::string key = "cmd";
    if (!begun) {
        next();  // the "{"
        open_nested();
        if (peek_non_whitespace() == '}') {
            next();
            --open;
            return;
        }
        key = parse_key();
        if (!outermost && key == "cmd") {
            // Only a request has the member "cmd": the request read so far broke off, and
            // this is the next one.
            *nextRequestBegun = true;
            brokeOff = true;
            throw ParseError(nextRequestMessage);
        }
    } else {
        open_nested();
    }
    for (;;) {
        for (const std::string& earlier : object.keys)
            if (earlier == key)
                throw ParseError("Field name \"" + key + "\" repeated.");
        expect(':');
        object.keys.push_back(std::move(key));
        object.children.emplace_back();
        parse_value(object.children.back());
        const node& member = object.children.back();
        if (outermost && endsAtOnce && object.keys.back() == "cmd" && member.type != node::kind::object &&
            member.type != node::kind::array && endsAtOnce(member.text))
            return;
        const int c = peek_non_whitespace();
        if (c == '}') {
            next();
            --open;
            return;
        }
        if (c != ',')
            refuse(c, "Expected ',' or '}', found " + found(c) + ".");
        next();
        key = parse_key();
    }
}

void json_reader::parse_array(node& array)
{
    array.type = node::kind::array;
    next();  // the "["
    open_nested();
    if (peek_non_whitespace() == ']') {
        next();
        --open;
        return;
    }
    for (;;) {
        array.children.emplace_back();
        parse_value(array.children.back());
        const int c = peek_non_whitespace();
        if (c == ']') {
            next();
            --open;
            return;
        }
        if (c != ',')
            refuse(c, "Expected ',' or ']', found " + found(c) + ".");
        next();
    }
}

void json_reader::parse_value(node& target)
{
    const int c = peek_non_whitespace();
    if (c == '{') {
        parse_object(target, false, {});
    } else if (c == '[') {
        parse_array(target);
    } else if (c == '"') {
        target.type = node::kind::text;
        next();
        parse_text(target.text);
    } else if (isEnd(c) || c == '}' || c == ']' || c == ',') {
        throw ParseError("Expected string literal");
    } else {
        target.type = node::kind::word;
        parse_word(target.text);
    }
}

void json_reader::parse_word(std::string& word)
{
    for (int c = peek(); !isEnd(c) && !endsABareWord(c); c = peek()) {
        next();
        append_text_character(word, traits::to_char_type(c));
    }
}

std::string json_reader::parse_key()
{
    expect('"');
    // A key is read as a text is; its name is then checked.
    std::string text;
    parse_text(text);
    return checkedKey(text);
}

void json_reader::parse_text(std::string& text)
{
    // A model arrives as one quoted text of a megabyte or more: its characters are taken
    // from the stream buffer directly (the stream is good until the end is met, which ends
    // the text) and appended in runs.
    insideText = true;
    std::streambuf& buffer = *in->rdbuf();
    char run[256];
    std::size_t length = 0;
    line_start where = line_start::none;
    for (;;) {
        const int c = buffer.sbumpc();
        if (c == '"') {
            if (where == line_start::brace && peek() == 'c') {
                text.append(run, length);
                insideText = false;
                if (next_request_follows())
                    throw ParseError(nextRequestInTextMessage);
                // Only part of "cmd\"" followed: no value goes on with a letter.
                throw ParseError("Expected ',', ':', '}' or ']' after a text, found 'c'.");
            }
            break;
        }
        if (isEnd(c) || c == '\\' || c == '\0') {
            text.append(run, length);
            length = 0;
            if (isEnd(c)) {
                note_end(c);
                throw ParseError("Expected string literal");
            }
            if (c == '\0')
                throw ParseError(nulMessage);
            const int escaped = next();
            read_escape(text, escaped);
            // A line break stays one when a backslash stands before it.
            where = escaped == '\n' ? line_start::line : line_start::none;
            continue;
        }
        where = after(where, c);
        run[length++] = traits::to_char_type(c);
        if (length == sizeof run) {
            text.append(run, length);
            length = 0;
        }
    }
    text.append(run, length);
    insideText = false;
}

json_reader::line_start json_reader::after(line_start where, int c)
{
    if (c == '\n')
        return line_start::line;
    if (c == ' ' || c == '\t')
        return where;
    return c == '{' && where == line_start::line ? line_start::brace : line_start::none;
}

bool json_reader::next_request_follows()
{
    for (const char* rest = "cmd\""; *rest != '\0'; ++rest) {
        if (peek() != traits::to_int_type(*rest))
            return false;
        next();
    }
    *nextRequestBegun = true;
    brokeOff = true;
    return true;
}

void json_reader::read_escape(std::string& text, int c)
{
    switch (c) {
    case 'b': text.push_back('\b'); return;
    case 'f': text.push_back('\f'); return;
    case 'n': text.push_back('\n'); return;
    case 'r': text.push_back('\r'); return;
    case 't': text.push_back('\t'); return;
    case 'u': read_unicode_escape(text); return;
    default:
        // '"', '\\', '/' and every other character stand for themselves.
        if (isEnd(c))
            throw ParseError("Expected string literal");
        append_text_character(text, traits::to_char_type(c));
    }
}

void json_reader::append_text_character(std::string& text, char c)
{
    if (c == '\0')
        throw ParseError(nulMessage);
    text.push_back(c);
}

std::uint32_t json_reader::read_hex_quad()
{
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = peek();
        if (isEnd(c))
            throw ParseError("Expected string literal");
        const int digit = hexDigitValue(c);
        if (digit < 0)
            throw ParseError(invalidEscapeMessage);
        next();
        unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return unit;
}

void json_reader::read_unicode_escape(std::string& text)
{
    std::uint32_t unit = read_hex_quad();
    // A surrogate counts only as a high one escaped right before a low one; any other
    // stands for the replacement character.
    while (isHighSurrogate(unit)) {
        if (peek() != '\\') {
            appendUtf8(text, replacementCharacter);
            return;
        }
        next();
        const int c = next();
        if (c != 'u') {
            appendUtf8(text, replacementCharacter);
            read_escape(text, c);
            return;
        }
        const std::uint32_t low = read_hex_quad();
        if (isLowSurrogate(low)) {
            appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            return;
        }
        appendUtf8(text, replacementCharacter);
        unit = low;
    }
    if (unit == 0)
        throw ParseError(nulMessage);
    appendUtf8(text, isLowSurrogate(unit) ? replacementCharacter : unit);
}

// ---- walking a request ----------------------------------------------------------------------

namespace {

// What a refused value starts with, for the message.
std::string startOf(const std::string& text, bool quoted)
{
    if (quoted)
        return "\"";
    return text.empty() ? std::string() : text.substr(0, 1);
}

}  // namespace

json_reader::node& json_reader::take(node::kind type, const char* refusal)
{
    assert(pending != nullptr && "a read needs a value: begin_object, read_key or read_array first");
    node& found = *pending;
    pending = nullptr;
    if (found.type != type) {
        std::string start;
        switch (found.type) {
        case node::kind::object: start = "{"; break;
        case node::kind::array: start = "["; break;
        default: start = startOf(found.text, found.type == node::kind::text);
        }
        throw ParseError(std::string(refusal) + ", found '" + start + "'.");
    }
    return found;
}

json_reader::node& json_reader::take_scalar(const char* refusal)
{
    assert(pending != nullptr && "a read needs a value: begin_object, read_key or read_array first");
    node& found = *pending;
    pending = nullptr;
    if (found.type == node::kind::object || found.type == node::kind::array)
        throw ParseError(refusal);
    return found;
}

void json_reader::begin_object()
{
    if (pending == nullptr && objects.empty())
        read_request();
    node& object = take(node::kind::object, "Expected '{'");
    objects.push_back({&object, std::vector<bool>(object.keys.size(), false)});
}

void json_reader::read_key(std::string_view name)
{
    assert(!objects.empty() && "read_key outside an object");
    open_object& object = objects.back();
    for (std::size_t k = 0; k < object.object->keys.size(); ++k)
        if (object.object->keys[k] == name && !object.read[k]) {
            object.read[k] = true;
            pending = &object.object->children[k];
            return;
        }
    throw ParseError("Field name \"" + std::string(name) + "\" expected.");
}

bool json_reader::has_key(std::string_view name) const
{
    assert(!objects.empty() && "has_key outside an object");
    const open_object& object = objects.back();
    for (std::size_t k = 0; k < object.object->keys.size(); ++k)
        if (object.object->keys[k] == name && !object.read[k])
            return true;
    return false;
}

bool json_reader::read_null()
{
    assert(pending != nullptr && "a read needs a value: begin_object, read_key or read_array first");
    if (pending->type != node::kind::word || pending->text != "null")
        return false;
    pending = nullptr;
    return true;
}

void json_reader::end_object()
{
    assert(!objects.empty() && "end_object outside an object");
    const open_object object = std::move(objects.back());
    objects.pop_back();
    pending = nullptr;
    for (std::size_t k = 0; k < object.read.size(); ++k)
        if (!object.read[k])
            throw ParseError("Field name \"" + object.object->keys[k] + "\" not expected.");
}

void json_reader::read_string(std::string& text)
{
    node& found = take_scalar("Expected string literal");
    text = std::move(found.text);
}

namespace {

template <typename Number>
void readWord(const std::string& word, Number& target, Number infinity)
{
    if (word == "Infinity") {
        target = infinity;
        return;
    }
    // Decimal notation only: the conversion would also take words such as "nan" and "inf".
    const bool decimal = word.find_first_not_of("0123456789+-.eE") == std::string::npos;
    bool parsed = false;
    if constexpr (std::is_floating_point_v<Number>)
        parsed = decimal && parseDouble(word, target);
    else
        parsed = decimal && parseInteger(word, target) && (std::is_signed_v<Number> || word.front() != '+');
    if (!parsed)
        throw json_reader::ParseError("Expected number");
}

}  // namespace

void json_reader::read_number(double& target)
{
    const node& found = take_scalar("Expected number");
    if (found.type != node::kind::word)
        throw ParseError("Expected number");
    readWord(found.text, target, std::numeric_limits<double>::infinity());
}

void json_reader::read_number(std::int32_t& target)
{
    const node& found = take_scalar("Expected number");
    if (found.type != node::kind::word)
        throw ParseError("Expected number");
    readWord<std::int32_t>(found.text, target, 0);
}

void json_reader::read_number(std::uint32_t& target)
{
    const node& found = take_scalar("Expected number");
    if (found.type != node::kind::word)
        throw ParseError("Expected number");
    readWord<std::uint32_t>(found.text, target, 0);
}

void json_reader::read_number(std::uint64_t& target)
{
    const node& found = take_scalar("Expected number");
    if (found.type != node::kind::word)
        throw ParseError("Expected number");
    readWord<std::uint64_t>(found.text, target, 0);
}

void json_reader::read_bool(bool& target)
{
    const node& found = take_scalar("Expected 'true' or 'false'");
    if (found.type != node::kind::word || (found.text != "true" && found.text != "false"))
        throw ParseError("Expected 'true' or 'false'");
    target = found.text == "true";
}

void json_reader::read_field(std::string_view name, std::string& target)
{
    read_key(name);
    read_string(target);
}

void json_reader::read_field(std::string_view name, double& target)
{
    read_key(name);
    read_number(target);
}

void json_reader::read_field(std::string_view name, std::int32_t& target)
{
    read_key(name);
    read_number(target);
}

void json_reader::read_field(std::string_view name, std::uint32_t& target)
{
    read_key(name);
    read_number(target);
}

void json_reader::read_field(std::string_view name, std::uint64_t& target)
{
    read_key(name);
    read_number(target);
}
