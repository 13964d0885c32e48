#pragma once
// Internal to the parser: the process-wide state shared by the scanner, the grammar actions
// and the entry points, and the scanner's controls. Nothing outside this folder includes it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace TIRNA {
class ParserBuilder;
}

namespace tirna_parser {

/// Longest name or string literal a token value holds, without the terminating NUL.
inline constexpr std::size_t MAX_TEXT = 4000;

/// The text of a name or string literal as the parser's value stack carries it: where it lies
/// in the text arena, which the start of every scan empties. Values are copied on every shift
/// and reduction, so they stay one word: the texts themselves are never copied there.
/// Trivially copyable on purpose: a copy reads the same text.
struct TokenText
{
    uint32_t length;
    uint32_t arenaOffset;

    /// Copies text[0, length) into the arena; length must not exceed MAX_TEXT.
    void assign(const char* text, std::size_t length);
    /// The NUL-terminated text; valid until the next text is put into the arena, which never
    /// happens during a builder call.
    const char* c_str() const;
    char* data();
    /// Builder operations take names as C strings.
    operator const char*() const { return c_str(); }
};

struct ParseState
{
    TIRNA::ParserBuilder* builder = nullptr;  ///< not owned; set for the length of a parse
    int32_t syntax = 0;                       ///< syntax_bits mask of the current parse
    int pendingStartToken = 0;                ///< returned before any scanned token; 0 when none
};

struct PositionCounters
{
    uint32_t position = 0;  ///< absolute, over every piece parsed since start-up
    uint32_t offset = 0;    ///< within the current piece
    uint32_t line = 1;      ///< within the current piece
    std::string path;       ///< of the current piece
};

extern ParseState parseState;
extern PositionCounters positions;

/// Makes a scanner buffer holding a copy of text (followed by two NULs) current; the scanner
/// starts in its normal condition.
void scanString(const char* text);
/// Makes a buffer that reads the open file current.
void scanFile(std::FILE* file);
/// Releases the current buffer; harmless when there is none.
void scanEnd();
/// The next token of the current buffer (0 at end of input); sets the token value and span.
int scanToken();

}  // namespace tirna_parser
