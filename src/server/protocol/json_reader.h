#ifndef VASKEL_SERVER_JSON_READER_H
#define VASKEL_SERVER_JSON_READER_H

// The reader of the client's requests.
//
// A request is read whole before any of it is used: the object from its "{" to the matching
// "}", with blanks, tabs and line breaks allowed between any two tokens. Its members are then
// taken by name, in any order, through the primitives below (`begin_object`, `read_key`,
// `read_string`, `read_number`, `read_array`, `end_object`), which walk the request as the
// command that serves it expects: every command knows the shape of its arguments.
//
// Values: a quoted text (the escapes of standard JSON are decoded: \b, \f, \n, \r, \t, and
// \uXXXX into UTF-8, a surrogate pair into one code point, a lone surrogate into U+FFFD; a
// backslash before any other character makes that character literal, so a client that
// escapes only quotes and backslashes and sends control characters raw is read as it means);
// a bare word (the run of characters up to the next whitespace, ",", "}" or "]"), which is
// read as a text, a number or a boolean as the command asks; an object; an array. Keys are
// identifiers ("$", "_" or a letter, then letters, digits, "$" and "_") in quotes, read as
// texts are (escapes decoded, NUL refused); blanks around the name inside the quotes are
// allowed.
//
// No text holds the character NUL, raw or escaped (\u0000): the texts go on to readers of
// zero-terminated strings (the query and model parsers, exception messages), which would take
// the text before it as the whole. A request with one is malformed. Objects and arrays nest at
// most `maximumDepth` deep, so that no request can exhaust the stack of the reader.
//
// A malformed request is answered with one ParseError, after the rest of it has been passed
// over: the reader then stands at the next request. A request that breaks off ends where the
// next one begins, which is then read whole: at a "{" where a key, a comma or a closing brace
// belongs, and at an object whose first member is "cmd" (only a request has that member), be
// it where a value belongs or in what is passed over, however deep a request that never
// closes left the reader; and at a line that begins with `{"cmd"` (blanks and tabs before and
// after the brace) inside a quoted text, be it where a value belongs or in what is passed
// over: a text whose closing quote is missing or escaped by a backslash before it ends there.
// No well-formed request holds such a line in a text, as its quote would end the text and a
// letter cannot follow a text. Text between requests that is not a request is passed over up to
// the next "{", with one error. The end of the input between requests is a plain
// std::runtime_error ("Unexpected EOF. ..."), as is a stream that failed for another reason
// ("Unspecified error while parsing"); the end of the input inside a request is that
// request's ParseError, saying what it lacks.
//
// What a command finds wrong with a well-formed request (a missing or additional member, a
// value of the wrong kind) is a ParseError too; the request has been read whole by then.
//
// Whitespace is the six characters blank, tab, newline, vertical tab, form feed and
// carriage return; letters and digits are the ASCII ones.

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class json_reader
{
public:
    // Malformed input, or a request whose members are not what its command takes.
    class ParseError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // The stream must outlive the reader.
    explicit json_reader(std::istream& in) : in(&in), nextRequestBegun(std::make_shared<bool>(false)) {}

    // A reader of the same stream that shares with this one what one request leaves of the
    // next (the start of a request met inside the one before it): the progress exchange
    // reads the client's answers with it while the request being served stays as it was read.
    json_reader reader_of_same_stream() const { return json_reader(*in, nextRequestBegun); }

    // The deepest nesting of objects and arrays a request may have (the outermost object
    // counts 1); deeper is malformed.
    static constexpr int maximumDepth = 1000;
    // The message of the error that the end of the input raises.
    static constexpr const char* endOfInputMessage = "Unexpected EOF. Please terminate by issuing a 'quit' command.";

    // Reads the next request whole and makes it the value the next read takes. When
    // `endsAtOnce` is given and says true for the text of the outermost member "cmd", the
    // request is taken as it stands once that member is read: nothing after it is read.
    void read_request(const std::function<bool(const std::string&)>& endsAtOnce = {});

    // Enters the object that is the value to be read; at the top, with nothing left to read,
    // reads the next request first (`read_request`).
    void begin_object();
    // The member `name` of the object entered last becomes the value to be read; ParseError
    // when the object has no such member.
    void read_key(std::string_view name);
    // Leaves the object entered last; ParseError when a member of it was not read.
    void end_object();
    // Whether the object entered last has a member `name` that has not been read: for members
    // a request may leave out.
    bool has_key(std::string_view name) const;
    // When the value to be read is the bare word null: reads it and answers true. Otherwise
    // reads nothing.
    bool read_null();

    // A quoted text, or a bare word as it stands.
    void read_string(std::string& value);
    // A bare word that is a decimal number of the target's range, or "Infinity" (positive
    // infinity; 0 for an integer). The largest double as the writer writes it
    // ("1.797693134862316e+308", rounded up) reads back as that double.
    void read_number(double& value);
    void read_number(std::int32_t& value);
    // Unsigned numbers: a sign is refused ("Expected number").
    void read_number(std::uint32_t& value);
    void read_number(std::uint64_t& value);
    // The bare word true or false.
    void read_bool(bool& value);

    // `read_key(name)` then the value.
    void read_field(std::string_view name, std::string& value);
    void read_field(std::string_view name, double& value);
    void read_field(std::string_view name, std::int32_t& value);
    void read_field(std::string_view name, std::uint32_t& value);
    void read_field(std::string_view name, std::uint64_t& value);

    // An array: each element in turn becomes the value to be read, and `readElement()`
    // reads it.
    template <typename ElementReader>
    void read_array(ElementReader&& readElement)
    {
        node& array = take(node::kind::array, "Expected '['");
        for (node& element : array.children) {
            pending = &element;
            readElement();
        }
        pending = nullptr;
    }

    // True once a read has met the end of the input, or the stream has failed for another
    // reason: either way nothing more can be read.
    bool at_end() const { return !in->good(); }
    // True once a read has met the end of the input.
    bool input_ended() const { return in->eof(); }

private:
    // One value of a request.
    struct node
    {
        enum class kind : std::uint8_t { text, word, object, array };
        kind type = kind::word;
        std::string text;                // a text or a bare word
        std::vector<std::string> keys;   // an object's member names, in the order written
        std::vector<node> children;     // an object's member values, or an array's elements
    };
    // An object being read, and which of its members have been.
    struct open_object
    {
        node* object;
        std::vector<bool> read;
    };

    // The value to be read, which must be of `type`; ParseError `refusal` (with what was
    // found) otherwise.
    node& take(node::kind type, const char* refusal);
    node& take_scalar(const char* refusal);

    json_reader(std::istream& in, std::shared_ptr<bool> nextRequestBegun)
        : in(&in), nextRequestBegun(std::move(nextRequestBegun))
    {}

    // Parsing a request from the stream.
    // Counts the object or array whose opening character was just consumed as open;
    // ParseError when that nests it deeper than `maximumDepth`.
    void open_nested();
    // An object; `begun` when its "{" and its first key, "cmd", have been read already.
    void parse_object(node& object, bool outermost, const std::function<bool(const std::string&)>& endsAtOnce,
                      bool begun = false);
    void parse_array(node& array);
    void parse_value(node& target);
    void parse_text(std::string& text);
    void parse_word(std::string& word);
    std::string parse_key();
    // Skips whitespace; the next character must be `c`, which is consumed.
    void expect(char c);
    // Throws ParseError `message`, or the stream-failure error when `c` is the end of a
    // stream that failed. A "{" that is refused stays unread and ends the request.
    [[noreturn]] void refuse(int c, const std::string& message);
    // After a ParseError: passes over what is left of the request, up to its end or to the
    // start of the next request.
    void skip_rest_of_request();
    // Passes over the rest of a quoted text whose reading failed; true when the text ended at
    // the start of the next request (`next_request_follows`).
    bool skip_rest_of_text();
    // Where the characters of a quoted text stand with respect to the start of the next
    // request: at the start of a line (after a line break and blanks), or after a "{" there.
    enum class line_start : std::uint8_t { none, line, brace };
    static line_start after(line_start where, int c);
    // After a quote that follows `{` at the start of a line: reads as much of `cmd"` as follows;
    // when all of it does, the next request has begun (its "{" and key "cmd" are read).
    bool next_request_follows();
    // Right after a "{" that is passed over: reads its first key, if it has one, and says
    // whether the key is "cmd", which makes the object the next request.
    bool begins_request();
    // Before a request: passes over what is not one, up to the next "{".
    void skip_to_next_request();

    int next();
    int peek();
    // Marks the stream as ended when `c` is the end of the input.
    int note_end(int c);
    int next_non_whitespace();
    int peek_non_whitespace();
    // Appends what the escape whose character after the backslash is `c` stands for.
    void read_escape(std::string& text, int c);
    void read_unicode_escape(std::string& text);
    // Appends a character of a text; ParseError for NUL.
    static void append_text_character(std::string& text, char c);
    std::uint32_t read_hex_quad();

    std::istream* in;
    // Whether the "{" and the key "cmd" of the next request have been read (by this reader or
    // another of the same stream) as the request before it broke off.
    std::shared_ptr<bool> nextRequestBegun;
    node request;
    // The value the next read takes, or null.
    node* pending = nullptr;
    std::vector<open_object> objects;
    // While parsing: how many objects and arrays are open, whether the parse stands inside a
    // quoted text, and whether a refused "{" ended the request.
    int open = 0;
    bool insideText = false;
    bool brokeOff = false;
};

#endif
