#ifndef VASKEL_SERVER_JSON_WRITER_H
#define VASKEL_SERVER_JSON_WRITER_H

// The writer of every message the server sends on its output: replies, error objects and
// progress reports.
//
// It is a set of small primitives, not a document tree. One flag, `first`, decides where
// commas go: it is true right after an object's opening brace and tells the next field not
// to write a comma before itself.
//
// Output is staged: every primitive appends to a pending buffer, and only `flush` hands the
// buffer to the stream, whole, and flushes the stream (SIGTERM and SIGINT wait meanwhile, see
// signal_deferral, so their text never lands inside a message). A message is therefore either
// written completely or not at all; when building a reply fails half-way, `discard` drops
// the partial text so that the output stays a sequence of complete JSON values. Long parts
// of a message are the one exception to staging their text (`write_deferred`: the names of
// a model's variables, lists of number pairs): what they need is gathered and checked when
// they are written, and their text is made only by `flush`, a block at a time, straight to
// the stream, by a function that cannot fail; so the guarantee holds for them too, and a
// reply of millions of names or points is never held whole.
//
// Value forms: texts in double quotes with a backslash before each double quote and each
// backslash and nothing else escaped, every byte sequence that is not UTF-8 replaced by
// U+FFFD (so every message is valid UTF-8, whatever bytes a client sent); integers in
// decimal; floating-point values in scientific notation with 15 digits after the point
// (5.000000000000000e-01), both infinities as the bare word Infinity; booleans as true and
// false; absent values as null.
// A NaN has no form that the server's reader accepts back, so writing one throws
// `json_writer::ValueError` (the reply being built is then dropped by the caller).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Where a deferred part of a message writes its text when `flush` makes it: a block of memory
// that is handed on to the stream whenever it fills. Writing to it cannot fail (except when
// `json_writer::pending_text` collects the text in memory).
class json_text_sink
{
public:
    void push_back(char c)
    {
        if (used == capacity)
            drain();
        block[used++] = c;
    }
    void append(std::string_view text);
    // The text in double quotes, as `json_writer::write_string` writes it.
    void append_string(std::string_view text);

private:
    friend class json_writer;
    json_text_sink(std::string& block, std::ostream* stream, std::string* text) noexcept
        : block(block.data()), capacity(block.size()), stream(stream), text(text)
    {}
    // Hands the block's text on.
    void drain();

    char* block;
    std::size_t capacity;
    std::size_t used = 0;
    std::ostream* stream;
    std::string* text;
};

class json_writer
{
public:
    // A value that has no JSON form (a NaN). A standard logic error: the engine produced it.
    class ValueError : public std::logic_error
    {
    public:
        using std::logic_error::logic_error;
    };

    // The stream must outlive the writer.
    explicit json_writer(std::ostream& out) noexcept : out(&out) {}

    // True right after an object's opening brace: the next field writes no comma.
    bool first = true;

    // Appends text as it is (punctuation, newlines).
    void write_raw(std::string_view text) { pending.append(text); }
    void write_raw(char c) { pending.push_back(c); }

    void write_string(std::string_view text);
    // The key as a text, then ":". Writes no comma.
    void write_key(std::string_view key);

    void write_value(std::string_view text) { write_string(text); }
    void write_value(const char* text) { write_string(text); }
    void write_value(const std::string& text) { write_string(text); }
    void write_value(bool value);
    void write_value(double value);
    void write_value(float value) { write_value(static_cast<double>(value)); }
    void write_value(std::nullptr_t);
    void write_value(std::int64_t value);
    void write_value(std::uint64_t value);
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t> &&
                 !std::same_as<T, std::uint64_t>)
    void write_value(T value)
    {
        if constexpr (std::is_signed_v<T>)
            write_value(static_cast<std::int64_t>(value));
        else
            write_value(static_cast<std::uint64_t>(value));
    }
    // A composite value written by the caller's function with the primitives.
    template <std::invocable<json_writer&> Writer>
    void write_value(Writer&& writeComposite)
    {
        std::forward<Writer>(writeComposite)(*this);
    }

    // "," unless `first` (which it clears), the key, then the value.
    template <typename Value>
    void write_field(std::string_view key, Value&& value)
    {
        write_comma_unless_first();
        write_key(key);
        write_value(std::forward<Value>(value));
    }

    // A part of the message whose text `produce(json_text_sink&)` writes when the message is
    // flushed, in its place among the staged text. `produce` must not throw, and what it
    // reads must stay alive and unchanged until the next `flush` or `discard`.
    void write_deferred(std::function<void(json_text_sink&)> produce);

    // The objects {"<firstKey>":a,"<secondKey>":b} of the pairs (a, b), separated by ",",
    // as `write_object` with two `write_field` calls writes each. Their text is made by
    // `flush`: the pairs must stay alive and unchanged until the next `flush` or `discard`.
    // A NaN throws ValueError here, before anything of the list is staged.
    void write_pair_objects(std::string_view firstKey, std::string_view secondKey,
                            std::span<const std::pair<double, double>> pairs);

    // "{", fields written by `writeFields` with the comma rule, "}".
    template <std::invocable<json_writer&> Fields>
    void write_object(Fields&& writeFields)
    {
        write_raw('{');
        first = true;
        std::forward<Fields>(writeFields)(*this);
        first = false;
        write_raw('}');
    }

    // "[", the elements separated by ",", "]". Each element is written by
    // `writeElement(writer, element)`, or as a plain value when no function is given.
    template <typename Range, typename ElementWriter>
    void write_array(const Range& elements, ElementWriter&& writeElement)
    {
        write_raw('[');
        bool separate = false;
        for (const auto& element : elements) {
            if (separate)
                write_raw(',');
            separate = true;
            writeElement(*this, element);
        }
        write_raw(']');
    }
    template <typename Range>
    void write_array(const Range& elements)
    {
        write_array(elements, [](json_writer& writer, const auto& element) { writer.write_value(element); });
    }

    // The reply envelope {"res":..,"info":..}, a newline, then `flush`.
    template <typename Info>
    void write_reply(std::string_view result, Info&& info)
    {
        write_raw('{');
        first = true;
        write_field("res", result);
        write_field("info", std::forward<Info>(info));
        first = false;
        write_raw("}\n");
        flush();
    }

    // The error object {"#error":"text"}, without a newline, then `flush`.
    void write_error(std::string_view text);

    // Hands the pending text to the stream and flushes the stream.
    void flush();
    // Drops the pending text: the message being built is abandoned.
    void discard() noexcept
    {
        pending.clear();
        deferred.clear();
    }
    // The text written since the last `flush` or `discard`, as `flush` would write it.
    std::string pending_text() const;

private:
    // A part written by `write_deferred`, to be made at `offset` of the pending text.
    struct Deferred
    {
        std::size_t offset;
        std::function<void(json_text_sink&)> produce;
    };

    void write_comma_unless_first();

    std::ostream* out;
    std::string pending;
    std::vector<Deferred> deferred;
    // The block in which `flush` makes the deferred parts: sized when one is written, so
    // that `flush` allocates nothing, and kept between messages.
    std::string block;
};

// The position object of a model error: where it lies, its message and its context.
struct error_report
{
    std::string path;
    std::uint32_t begln = 0;
    std::uint32_t begcol = 0;
    std::uint32_t endln = 0;
    std::uint32_t endcol = 0;
    std::string msg;
    std::string ctx;
};

// The position object of a model error record (TIRNA::error_t): the record's start and end
// line entries (each with `position`, the character position where its line starts,
// `line` and `path`), its own span (`position.start`, `position.end`), `message` and
// `context`. Columns count from 1. A span that starts or ends before the line entry that
// should cover it has no determined position: it is reported as lines 0 to 4294967295,
// columns 1 and 0. The context is the record's (a query's error, which has no document path,
// is given its slice of the query text by the query run). The arithmetic is unsigned 32-bit.
//
// A template over the record, so that the writer does not depend on the model library.
template <typename ModelError>
error_report make_error_report(const ModelError& error)
{
    error_report report;
    report.path = error.start.path;
    report.msg = error.message;
    report.ctx = error.context;
    const std::uint32_t start = error.position.start;
    const std::uint32_t end = error.position.end;
    if (start < error.start.position || end < error.end.position) {
        report.begln = 0;
        report.begcol = 1;
        report.endln = 4294967295u;
        report.endcol = 0;
        return report;
    }
    report.begln = error.start.line;
    report.begcol = start - error.start.position + 1;
    report.endln = error.end.line;
    report.endcol = end - error.end.position + 1;
    return report;
}

// Writes the seven fields "path", "begln", "begcol", "endln", "endcol", "msg", "ctx" into an
// object whose opening brace the caller has written.
void write_error_report(json_writer& writer, const error_report& report);

// The error reply with a position: {"res":"error","info":{..position object..}}, a newline
// and a flush.
void write_error_reply(json_writer& writer, const error_report& report);

#endif
