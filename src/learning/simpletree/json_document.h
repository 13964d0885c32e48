#ifndef VASKEL_LEARNING_SIMPLETREE_JSON_DOCUMENT_H
#define VASKEL_LEARNING_SIMPLETREE_JSON_DOCUMENT_H

// A small reader of JSON text for the strategy files: the whole document becomes a tree of
// `JsonValue`s. Objects keep their members in the order written (duplicate names are kept;
// `find` answers the first). Numbers are doubles. Strings take the standard escapes, \u
// escapes (surrogate pairs included) written as UTF-8; a control character (below 0x20) is
// taken in a string only as an escape.
//
// The text is read a byte at a time, from a stream buffer (a file of any size): the reading
// stops at the first byte that cannot continue the document, and blanks before and after it
// are passed over without being kept.
//
// Errors throw `JsonError` with the byte offset of the fault; nesting deeper than
// `maximumDepth` is refused, so no input can exhaust the stack, and a document of more than
// `maximumValues` values or `maximumBytes` bytes is refused where it passes the limit, so
// that reading one never takes more than about a gigabyte, however long the file.

#include <cstddef>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class JsonError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct JsonValue
{
    enum class Kind { null, boolean, number, string, array, object };

    // Defined where the member pairs are complete types (clang will not instantiate
    // std::pair<std::string, JsonValue> inside the class).
    JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;
    ~JsonValue();

    Kind kind = Kind::null;
    // Where the value stands in the text: [begin, end) byte offsets.
    std::size_t begin = 0;
    std::size_t end = 0;
    bool boolean = false;
    double number = 0.0;
    std::string text;  // a string's value
    std::vector<JsonValue> elements;
    std::vector<std::pair<std::string, JsonValue>> members;

    bool isObject() const noexcept { return kind == Kind::object; }
    // The first member of that name, or null.
    const JsonValue* find(std::string_view name) const noexcept;
};

inline constexpr std::size_t maximumDepth = 1000;
inline constexpr std::size_t maximumValues = std::size_t{1} << 21;
inline constexpr std::size_t maximumBytes = std::size_t{1} << 27;

// The one JSON value that `in` holds (white space around it allowed). `text` receives the
// text of the value as read, from its first byte on: the offsets of the values index it.
// What the stream buffer throws goes through.
JsonValue parseJson(std::streambuf& in, std::string& text);
// The one JSON value of the text (white space around it allowed).
JsonValue parseJson(std::string_view text);
// Reads the text as `parseJson` does, and refuses it alike (JsonError), but keeps nothing:
// whether a text stays within what the reader accepts, at the cost of a pass over it.
void checkJson(std::string_view text);

#endif
