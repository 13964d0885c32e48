#ifndef VASKEL_SERVER_JSON_READER_H
#define VASKEL_SERVER_JSON_READER_H

// The reader of the client's requests.
//
// It is not a general JSON parser: every command knows the exact shape of its arguments
// and reads them field by field, in a fixed order, with these primitives, which pull
// characters one at a time straight from the input stream (no request is held in memory
// as a whole, and there is no look-ahead beyond one character). One flag, `first`, is
// true right after an object's opening brace and tells the next field read not to expect
// a comma before it.
//
// Every primitive consumes what it reads; on error the offending character has already
// been consumed, and nothing is skipped or restored, with one exception: a "{" that a read
// refuses is left unread. It is the start of the next request after one that broke off (a
// missing value or closing brace), so that request is read whole. Errors are `ParseError` for
// malformed input, and a plain std::runtime_error at the end of the input ("Unexpected
// EOF. ...") or when the stream has failed for another reason ("Unspecified error while
// parsing").
//
// The reader never leaves the stream in a failed state itself: a number that cannot be
// read consumes the characters that were taken as its beginning and leaves the rest, so a
// caller that goes on reading always makes progress through the input.
//
// Whitespace is the six characters blank, tab, newline, vertical tab, form feed and
// carriage return; letters and digits are the ASCII ones.

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

class json_reader
{
public:
    // Malformed input.
    class ParseError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // The stream must outlive the reader.
    explicit json_reader(std::istream& in) noexcept : in(&in) {}

    // True right after an object's opening brace: the next key expects no comma.
    bool first = true;

    // Skips whitespace; the next character must be `c`.
    void expect(char c);
    // Consumes whitespace up to the next other character, the end or a failed stream.
    void skip_whitespace();
    // The next character without consuming it, or std::char_traits<char>::eof().
    int peek();
    // Consumes one character (after `peek` has shown what it is).
    void skip() { next(); }

    // `expect('{')` and sets `first`: the start of an object.
    void begin_object();

    // Skips whitespace; reads "$", "_" or a letter, then letters, digits, "$" and "_".
    std::string read_identifier();
    // The separating comma (unless `first`, which it clears), the quoted key, which must
    // equal `name`, and the colon.
    void read_key(std::string_view name);

    // A quoted text or, without a quote, the run of characters up to the next whitespace,
    // "}" or "]" (which stays unread) or the end; other punctuation belongs to the run. A
    // "}" or "]" where the value should start is consumed and refused ("Expected string
    // literal"), like the end of the input. Inside quotes the escapes of standard JSON are decoded
    // (\b, \f, \n, \r, \t, and \uXXXX into UTF-8, a surrogate pair into one code point, a
    // lone surrogate into U+FFFD); a backslash before any other character makes that
    // character literal, so \" and \\ give a quote and a backslash, and a client that
    // escapes only those two and sends control characters raw is read as it means.
    void read_string(std::string& value);
    // "Infinity" directly at the current position (positive infinity; 0 for an integer), or
    // a decimal number of the target's range after optional whitespace.
    void read_number(double& value);
    void read_number(std::int32_t& value);
    // Unsigned numbers: a sign is refused ("Expected number"), Infinity gives 0.
    void read_number(std::uint32_t& value);
    void read_number(std::uint64_t& value);

    // `read_key(name)` then the value.
    void read_field(std::string_view name, std::string& value);
    void read_field(std::string_view name, double& value);
    void read_field(std::string_view name, std::int32_t& value);
    void read_field(std::string_view name, std::uint32_t& value);
    void read_field(std::string_view name, std::uint64_t& value);

    // An array: "[", the elements read by `readElement()`, separated by ",", then "]".
    template <typename ElementReader>
    void read_array(ElementReader&& readElement)
    {
        expect('[');
        skip_whitespace();
        if (peek() != ']') {
            readElement();
            skip_whitespace();
            while (peek() == ',') {
                skip();
                readElement();
                skip_whitespace();
            }
        }
        expect(']');
    }

    // True once a read has met the end of the input, or the stream has failed for another
    // reason: either way nothing more can be read.
    bool at_end() const { return !in->good(); }

private:
    int next();
    // Passes `c` on; marks the stream as ended when `c` is the end of the input.
    int note_end(int c);
    // Skips whitespace and returns the next other character, consumed.
    int next_non_whitespace();
    // Skips whitespace and returns the next other character, not consumed.
    int peek_non_whitespace();
    // Consumes a character that a read refuses, unless it is "{" (see above).
    void drop_refused(int c);
    // Consumes optional whitespace and the longest prefix that can start a number of the
    // given kind (sign, digits, and for floating point a point and an exponent).
    std::string take_number_text(bool floatingPoint);
    // Appends what the escape whose character after the backslash is `c` stands for.
    void read_escape(std::string& value, int c);
    // After "\\u": the four hexadecimal digits (and the low half of a surrogate pair), as
    // UTF-8; ParseError "Invalid \\u escape in string literal" for a digit that is not
    // hexadecimal.
    void read_unicode_escape(std::string& value);
    std::uint32_t read_hex_quad();
    bool read_infinity();

    std::istream* in;
};

#endif
