#include "learning/simpletree/json_document.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

const JsonValue* JsonValue::find(std::string_view name) const noexcept
{
    for (const auto& [key, value] : members)
        if (key == name)
            return &value;
    return nullptr;
}

namespace {

class Reader
{
public:
    explicit Reader(std::string_view text) : text(text) {}

    JsonValue document()
    {
        JsonValue value = parseValue(0);
        skipSpace();
        if (at < text.size())
            fail("text after the end of the document");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw JsonError("Invalid JSON at offset " + std::to_string(at) + ": " + what);
    }

    void skipSpace()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }

    char peek()
    {
        skipSpace();
        if (at >= text.size())
            fail("unexpected end of text");
        return text[at];
    }

    void expect(char c)
    {
        if (peek() != c)
            fail(std::string("expected '") + c + "'");
        ++at;
    }

    bool literal(std::string_view word)
    {
        if (text.substr(at, word.size()) != word)
            return false;
        at += word.size();
        return true;
    }

    JsonValue parseValue(std::size_t depth)
    {
        if (depth > maximumDepth)
            fail("nested too deeply");
        peek();
        const std::size_t begin = at;
        JsonValue value = parseInner(depth);
        value.begin = begin;
        value.end = at;
        return value;
    }

    JsonValue parseInner(std::size_t depth)
    {
        JsonValue value;
        const char c = peek();
        if (c == '{') {
            value.kind = JsonValue::Kind::object;
            ++at;
            if (peek() == '}') {
                ++at;
                return value;
            }
            for (;;) {
                if (peek() != '"')
                    fail("expected a member name");
                std::string name = parseString();
                expect(':');
                value.members.emplace_back(std::move(name), parseValue(depth + 1));
                if (peek() == ',') {
                    ++at;
                    continue;
                }
                expect('}');
                return value;
            }
        }
        if (c == '[') {
            value.kind = JsonValue::Kind::array;
            ++at;
            if (peek() == ']') {
                ++at;
                return value;
            }
            for (;;) {
                value.elements.push_back(parseValue(depth + 1));
                if (peek() == ',') {
                    ++at;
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
        for (const bool truth : {true, false}) {
            if (literal(truth ? "true" : "false")) {
                value.kind = JsonValue::Kind::boolean;
                value.boolean = truth;
                return value;
            }
        }
        if (literal("null"))
            return value;
        value.kind = JsonValue::Kind::number;
        value.number = parseNumber();
        return value;
    }

    double parseNumber()
    {
        const std::size_t start = at;
        if (at < text.size() && text[at] == '-')
            ++at;
        const auto digits = [this] {
            const std::size_t first = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
            return at > first;
        };
        if (!digits())
            fail("expected a value");
        if (at < text.size() && text[at] == '.') {
            ++at;
            if (!digits())
                fail("expected digits after '.'");
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-'))
                ++at;
            if (!digits())
                fail("expected exponent digits");
        }
        const std::string number(text.substr(start, at - start));
        return std::strtod(number.c_str(), nullptr);
    }

    unsigned hexQuad()
    {
        if (at + 4 > text.size())
            fail("short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text[at++];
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

    std::string parseString()
    {
        ++at;  // the opening quote
        std::string out;
        for (;;) {
            if (at >= text.size())
                fail("unterminated string");
            const char c = text[at++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= text.size())
                fail("unterminated string");
            const char e = text[at++];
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
                unsigned code = hexQuad();
                if (code >= 0xD800 && code < 0xDC00 && literal("\\u")) {
                    const unsigned low = hexQuad();
                    if (low >= 0xDC00 && low < 0xE000)
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    else
                        fail("bad surrogate pair");
                }
                appendUtf8(out, code);
                break;
            }
            default: fail("bad escape");
            }
        }
    }

    std::string_view text;
    std::size_t at = 0;
};

}  // namespace

JsonValue parseJson(std::string_view text)
{
    return Reader(text).document();
}
