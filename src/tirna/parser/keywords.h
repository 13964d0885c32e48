#pragma once
// The keyword table of the model and query language.
//
// Every word the scanner reads goes through one identifier rule and then through this table,
// so the token rules need no rule per keyword. Each keyword carries a mask of the modes in
// which it is a keyword; in every other mode the word is an ordinary name. Lookup is one
// probe of a perfect hash and one string comparison.

#include <cstddef>
#include <cstdint>

/// Mode bits of a keyword mask and of the scanner's syntax mask.
namespace syntax_bits {
inline constexpr int32_t OLD = 1;         ///< keyword of the old model syntax
inline constexpr int32_t NEW = 2;         ///< keyword of the new model syntax
inline constexpr int32_t PROPERTY = 4;    ///< keyword of query text
inline constexpr int32_t MODEL = 8;       ///< carried by both model masks, by no keyword
inline constexpr int32_t STRATEGY = 16;   ///< marks the strategy and game query words
inline constexpr int32_t DISABLED = 32;   ///< never a keyword

/// The syntax masks the entry points hand the scanner.
inline constexpr int32_t NEW_MODEL = NEW | MODEL;  // 10
inline constexpr int32_t OLD_MODEL = OLD | MODEL;  // 9
inline constexpr int32_t QUERY = PROPERTY;         // 4
}  // namespace syntax_bits

struct Keyword
{
    const char* name;
    int token;     ///< the grammar's token code
    int32_t mask;  ///< syntax_bits that make the word a keyword
};

/// The entry whose name equals text[0, length) exactly, or null. Texts of fewer than 1 or
/// more than 13 characters are never keywords.
const Keyword* lookupKeyword(const char* text, std::size_t length);

/// True when the NUL-terminated name is in the table and its mask shares a bit with mask.
/// The disabling bit is not applied here.
bool isKeyword(const char* name, int32_t mask);
