/*
 * Parses one JSON document by recursive descent from a stream buffer, looking one byte ahead, into
 * a tree of values. The bytes of the document are copied to a text as they are consumed, and each
 * value records its range in that text. Limits on bytes, values and nesting are checked while
 * reading, and the first error ends the parse with an exception. A check-only mode runs the same
 * grammar and limits but keeps no tree.
 */
#include "learning/simpletree/json_document.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

const JsonValue* JsonValue::find(std::string_view name) const noexcept
{
    // Members stay in document order with duplicates kept, so the first of several equal names
    // wins. A value without members gives null.
    for (const auto& [key, value] : members)
        if (key == name)
            return &value;
    return nullptr;
}

namespace {

// Reads a single document and is then used up. It holds references to the buffer and the text, so
// both must outlive it.
class Reader
{
public:
    // With `keep` false nothing read is kept (neither the text nor the values): the document
    // is only checked.
    Reader(std::streambuf& in, std::string& text, bool keep = true) : in(in), text(text), keep(keep)
    {
        text.clear();
    }

    JsonValue document()
    {
        skipSpace();
        // Leading space is skipped before recording starts, so offsets begin at the document's
        // first byte. For "  [1]" the base is 2, the text is "[1]", the array spans 0 to 3 and the
        // number 1 to 2.
        base = at;
        recording = true;
        JsonValue value = parseValue(0);
        // Space after the document is neither kept nor counted towards the byte limit.
        recording = false;
        skipSpace();
        if (!isEnd(in.sgetc()))
            fail("text after the end of the document");
        return value;
    }

private:
    using traits = std::char_traits<char>;

    static bool isEnd(int c) { return traits::eq_int_type(c, traits::eof()); }

    [[noreturn]] void fail(const std::string& what) const
    {
        // The offset counts from the first byte of the input, leading space included, and names
        // the next unread byte.
        throw JsonError("Invalid JSON at offset " + std::to_string(at) + ": " + what);
    }

    [[noreturn]] void refuseSize(std::size_t limit, const char* unit) const
    {
        throw JsonError("Too large at offset " + std::to_string(at) + ": a document holds at most " +
                        std::to_string(limit) + ' ' + unit);
    }

    // The next byte, consumed (and kept while the document is read); fails at the end.
    char take(const char* atTheEnd = "unexpected end of text")
    {
        const int c = in.sbumpc();
        if (isEnd(c))
            fail(atTheEnd);
        // Tested before the byte is counted, so a document of exactly `maximumBytes` passes and
        // the byte after that is refused.
        if (recording && at - base == maximumBytes)
            refuseSize(maximumBytes, "bytes");
        ++at;
        const char byte = traits::to_char_type(c);
        if (recording && keep)
            text.push_back(byte);
        return byte;
    }

    void skipSpace()
    {
        // Space inside the document goes through `take` too; skipping it any other way would shift
        // the recorded ranges against the text.
        for (int c = in.sgetc(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = in.sgetc())
            take();
    }

    // Skips space first, so it serves only between tokens. Numbers, words and strings look at the
    // buffer directly; otherwise "1 2" would be read as 12.
    char peek()
    {
        skipSpace();
        const int c = in.sgetc();
        if (isEnd(c))
            fail("unexpected end of text");
        return traits::to_char_type(c);
    }

    void expect(char c)
    {
        if (peek() != c)
            fail(std::string("expected '") + c + "'");
        take();
    }

    // The word, whose first byte is next.
    void word(std::string_view expected)
    {
        for (const char c : expected) {
            // The end of the input equals no character, so a cut-off "tru" fails here. What
            // follows the word is left to the caller, which accepts only a separator, a closing
            // bracket or the end.
            if (in.sgetc() != traits::to_int_type(c))
                fail("expected a value");
            take();
        }
    }

    JsonValue parseValue(std::size_t depth)
    {
        // Bounds the recursion and with it the stack. The outermost value has depth 0, so depths
        // up to and including `maximumDepth` are accepted.
        if (depth > maximumDepth)
            fail("nested too deeply");
        // Moves past the space so that `begin` falls on the value's first byte.
        peek();
        if (++values > maximumValues)
            refuseSize(maximumValues, "values");
        const std::size_t begin = at - base;
        JsonValue value = parseInner(depth);
        value.begin = begin;
        // `parseInner` stops right after the value's last byte, so the range is half-open and
        // holds no trailing space.
        value.end = at - base;
        return value;
    }

    JsonValue parseInner(std::size_t depth)
    {
        JsonValue value;
        const char c = peek();
        if (c == '{') {
            value.kind = JsonValue::Kind::object;
            take();
            if (peek() == '}') {
                take();
                return value;
            }
            for (;;) {
                // Also reached after a comma, so {"a":1,} fails here for want of a name.
                if (peek() != '"')
                    fail("expected a member name");
                std::string name = parseString();
                expect(':');
                JsonValue member = parseValue(depth + 1);
                // When only checking, the member has still been parsed in full and counted against
                // the limits; it is just dropped.
                if (keep)
                    value.members.emplace_back(std::move(name), std::move(member));
                if (peek() == ',') {
                    take();
                    continue;
                }
                expect('}');
                return value;
            }
        }
        if (c == '[') {
            value.kind = JsonValue::Kind::array;
            take();
            if (peek() == ']') {
                take();
                return value;
            }
            for (;;) {
                // In "[1,]" the closing bracket reaches the number branch as a value and fails
                // there with "expected a value".
                JsonValue element = parseValue(depth + 1);
                if (keep)
                    value.elements.push_back(std::move(element));
                if (peek() == ',') {
                    take();
                    continue;
                }
                expect(']');
                return value;
            }
        }
        if (c == '"') {
            value.kind = JsonValue::Kind::string;
            value.text = parseString();
            return value;
        }
        if (c == 't' || c == 'f') {
            word(c == 't' ? "true" : "false");
            value.kind = JsonValue::Kind::boolean;
            value.boolean = c == 't';
            return value;
        }
        if (c == 'n') {
            word("null");
            return value;
        }
        // Any other first byte is tried as a number, so an unknown one is reported by
        // `parseNumber`.
        value.kind = JsonValue::Kind::number;
        value.number = parseNumber();
        return value;
    }

    bool nextIsDigit() { return in.sgetc() >= '0' && in.sgetc() <= '9'; }

    double parseNumber()
    {
        std::string number;
        if (in.sgetc() == '-')
            number += take();
        // Appends a run of digits and tells whether there was at least one, which the integer
        // part, the fraction and the exponent each require.
        const auto digits = [&] {
            const std::size_t first = number.size();
            while (nextIsDigit())
                number += take();
            return number.size() > first;
        };
        if (!digits())
            fail("expected a value");
        if (in.sgetc() == '.') {
            number += take();
            if (!digits())
                fail("expected digits after '.'");
        }
        if (in.sgetc() == 'e' || in.sgetc() == 'E') {
            number += take();
            if (in.sgetc() == '+' || in.sgetc() == '-')
                number += take();
            if (!digits())
                fail("expected exponent digits");
        }
        return std::strtod(number.c_str(), nullptr);
    }

    unsigned hexQuad()
    {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = take("short \\u escape");
            // Each digit shifts the earlier ones up by four bits: 00e9 becomes 0xE, then 0xE9.
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= static_cast<unsigned>(h - 'A' + 10);
            else
                fail("bad \\u escape");
        }
        return code;
    }

    // The first byte carries the length and the top bits, each later byte six more. 0xE9 takes two
    // bytes, C3 A9; 0x20AC takes three, E2 82 AC.
    static void appendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // The escape whose character after the backslash is `e`.
    void escape(char e, std::string& out)
    {
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            const unsigned code = hexQuad();
            // Code units outside the high surrogates are complete in themselves. A high surrogate
            // with no escape behind it is encoded alone.
            if (code < 0xD800 || code >= 0xDC00 || in.sgetc() != '\\') {
                appendUtf8(out, code);
                break;
            }
            // A high surrogate and the escape after it: a low surrogate makes a pair with it.
            take();
            if (in.sgetc() != 'u') {
                appendUtf8(out, code);
                // The backslash is already consumed, so the escape it begins must be finished
                // here. This recursion goes one level deep at most, because its character is not
                // 'u'.
                escape(take("unterminated string"), out);
                break;
            }
            take();
            const unsigned low = hexQuad();
            if (low < 0xDC00 || low >= 0xE000)
                fail("bad surrogate pair");
            // Each half gives ten bits. For D83D and DE00 that is 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            appendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
            break;
        }
        default: fail("bad escape");
        }
    }

    std::string parseString()
    {
        take();  // the opening quote
        std::string out;
        for (;;) {
            // Control characters are written as escapes: a raw one ends the document where
            // it stands.
            const int next = in.sgetc();
            // The unsigned comparison keeps bytes from 0x80 up, which may be negative as `char`,
            // from counting as control characters. The end is left to `take`, which reports the
            // unterminated string.
            if (!isEnd(next) && static_cast<unsigned char>(traits::to_char_type(next)) < 0x20)
                fail("a control character in a string");
            const char c = take("unterminated string");
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            escape(take("unterminated string"), out);
        }
    }

    std::streambuf& in;
    std::string& text;
    const bool keep;
    // Bytes consumed, and where the document began.
    std::size_t at = 0;
    std::size_t base = 0;
    bool recording = false;
    // Values begun so far.
    std::size_t values = 0;
};

// A stream buffer over a text in memory.
class ViewBuffer : public std::streambuf
{
public:
    explicit ViewBuffer(std::string_view text)
    {
        // `setg` wants mutable pointers, but the reader only looks at and consumes bytes. The
        // viewed text must outlive the buffer.
        char* start = const_cast<char*>(text.data());
        setg(start, start, start + text.size());
    }
};

}  // namespace

JsonValue parseJson(std::streambuf& in, std::string& text)
{
    return Reader(in, text).document();
}

JsonValue parseJson(std::string_view text)
{
    ViewBuffer buffer(text);
    std::string kept;
    // The kept text is dropped on return, so the ranges in the result count from the view's first
    // byte that is not space.
    return parseJson(buffer, kept);
}

void checkJson(std::string_view text)
{
    ViewBuffer buffer(text);
    std::string unused;
    // The value is discarded: returning normally means the text passed, and a refusal arrives as
    // an exception.
    Reader(buffer, unused, false).document();
}
