/*
 * Drives the generated parser over one text or file and reduces its outcome to 0 or -1. An entry
 * point picks a syntax mask and a start token, loads the scanner, and lets a ParseSession publish
 * both with the builder in parseState before tirnaparse runs. The parser then pulls tokens through
 * tirnalex, which delivers the start token ahead of the text, and reports errors through
 * tirnaerror. The state is shared by the whole process, so the session's destructor clears it
 * again.
 */
#include "tirna/parser/parser.h"

#include "tirna/parser/builder.h"
#include "tirna/parser/keywords.h"
#include "tirna/parser/scanner.h"
#include "tirna/document/typeexception.h"

#include "grammar.hpp"

#include <cstring>

using tirna_parser::parseState;

namespace tirna_parser {

// The parser's English texts and the message keys that replace them.
const char* translateParserText(const char* text)
{
    // The match is on the whole text, before its %s are filled in, and each key has as many %s as
    // its text. Texts without an entry pass through untranslated.
    static constexpr struct
    {
        const char* text;
        const char* key;
    } translations[] = {
        {"syntax error", "$syntax_error"},
        {"memory exhausted", "$memory_exhausted"},
        {"syntax error, unexpected %s", "$syntax_error: $unexpected %s"},
        {"syntax error: cannot back up", "$syntax_error: $cannot_back_up"},
        {"syntax error, unexpected %s, expecting %s", "$syntax_error: $unexpected %s, $expecting %s"},
        {"syntax error, unexpected %s, expecting %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s"},
        {"syntax error, unexpected %s, expecting %s or %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s"},
        {"syntax error, unexpected %s, expecting %s or %s or %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s $or %s"},
    };
    for (const auto& translation : translations) {
        if (std::strcmp(text, translation.text) == 0) {
            return translation.key;
        }
    }
    return text;
}

}  // namespace tirna_parser

// The token source of the generated parser: the pending start token first, then the scanner.
int tirnalex()
{
    // The token is cleared as it is handed out, so it comes once per parse. It gets an empty span
    // at the current position because it stands for no characters.
    if (parseState.pendingStartToken != 0) {
        const int token = parseState.pendingStartToken;
        parseState.pendingStartToken = 0;
        tirnalloc.start = tirnalloc.end = tirna_parser::positions.position;
        return token;
    }
    return tirna_parser::scanToken();
}

// Syntax errors and stack exhaustion, reported at the offending token.
void tirnaerror(const char* message)
{
    // The position must be set first, so that the error is filed under the offending token. The
    // exception object is passed as a value here, not thrown.
    parseState.builder->setPosition(tirnalloc.start, tirnalloc.end);
    parseState.builder->handleError(TIRNA::TypeException(message));
}

namespace {

// Parts whose grammar is the same in both syntaxes repeat one token.
struct StartTokens
{
    int newSyntax;
    int oldSyntax;
};

// Indexed by xta_part_t.
constexpr StartTokens startTokens[] = {
    {T_NEW, T_OLD},
    {T_NEW_DECLARATION, T_OLD_DECLARATION},
    {T_NEW_LOCAL_DECL, T_OLD_LOCAL_DECL},
    {T_NEW_INST, T_OLD_INST},
    {T_NEW_SYSTEM, T_NEW_SYSTEM},
    {T_NEW_PARAMETERS, T_OLD_PARAMETERS},
    {T_NEW_INVARIANT, T_OLD_INVARIANT},
    {T_EXPONENTIALRATE, T_EXPONENTIALRATE},
    {T_NEW_SELECT, T_NEW_SELECT},
    {T_NEW_GUARD, T_OLD_GUARD},
    {T_NEW_SYNC, T_NEW_SYNC},
    {T_NEW_ASSIGN, T_OLD_ASSIGN},
    {T_EXPRESSION, T_EXPRESSION},
    {T_EXPRESSION_LIST, T_EXPRESSION_LIST},
    {T_PROPERTY, T_PROPERTY},
    {T_XTA_PROCESS, T_XTA_PROCESS},
    {T_PROBABILITY, T_PROBABILITY},
    {T_INSTANCELINE, T_INSTANCELINE},
    {T_MESSAGE, T_MESSAGE},
    {T_UPDATE, T_UPDATE},
    {T_CONDITION, T_CONDITION},
};

// The unsigned cast turns -1 into 4294967295, so a single comparison rejects both ends. The result
// 0 means no pending token to tirnalex, and the parser then meets the text's own first token.
int startTokenOf(xta_part_t part, bool newSyntax)
{
    const auto index = static_cast<uint32_t>(part);
    if (index >= std::size(startTokens)) {
        return 0;
    }
    return newSyntax ? startTokens[index].newSyntax : startTokens[index].oldSyntax;
}

// Owns the process-wide parse state for one parse: the scanner buffer and the current builder
// are released however the parse ends, exceptions included.
class ParseSession
{
public:
    ParseSession(TIRNA::ParserBuilder* builder, int32_t syntax, int startToken)
    {
        parseState.syntax = syntax;
        parseState.pendingStartToken = startToken;
        parseState.builder = builder;
    }
    // Runs on normal return and during unwinding alike, so a start token that was not consumed
    // cannot leak into the next parse.
    ~ParseSession()
    {
        parseState.builder = nullptr;
        parseState.pendingStartToken = 0;
        tirna_parser::scanEnd();
    }
    ParseSession(const ParseSession&) = delete;
    ParseSession& operator=(const ParseSession&) = delete;

    // The position is reset before the first token is read, since the start token already takes
    // its span from it. Any nonzero result of tirnaparse becomes -1.
    int32_t run(TIRNA::ParserBuilder* builder, const std::string& path, uint32_t firstLine = 1)
    {
        positionReset(builder, path, firstLine);
        return tirnaparse() == 0 ? 0 : -1;
    }
};

int32_t parseText(const char* text, TIRNA::ParserBuilder* builder, int32_t syntax, int startToken,
                  const std::string& path, uint32_t firstLine = 1)
{
    tirna_parser::scanString(text);
    ParseSession session(builder, syntax, startToken);
    return session.run(builder, path, firstLine);
}

int32_t parseFile(std::FILE* file, TIRNA::ParserBuilder* builder, int32_t syntax, int startToken)
{
    tirna_parser::scanFile(file);
    ParseSession session(builder, syntax, startToken);
    return session.run(builder, "");
}

int32_t modelSyntax(bool newSyntax)
{
    return newSyntax ? syntax_bits::NEW_MODEL : syntax_bits::OLD_MODEL;
}

}  // namespace

int32_t parseXTA(const char* text, TIRNA::ParserBuilder* builder, bool newSyntax, xta_part_t part,
                 const std::string& xpath)
{
    return parseText(text, builder, modelSyntax(newSyntax), startTokenOf(part, newSyntax), xpath);
}

int32_t parseXTAString(const char* text, TIRNA::ParserBuilder* builder, bool newSyntax)
{
    return parseXTA(text, builder, newSyntax, S_XTA, "");
}

int32_t parseXTAFile(std::FILE* file, TIRNA::ParserBuilder* builder, bool newSyntax)
{
    return parseFile(file, builder, modelSyntax(newSyntax), startTokenOf(S_XTA, newSyntax));
}

int32_t parsePropertyString(const char* text, TIRNA::ParserBuilder* builder, const std::string& xpath,
                            uint32_t firstLine)
{
    // The start token is given directly, so the part table plays no role for queries.
    return parseText(text, builder, syntax_bits::QUERY, T_PROPERTY, xpath, firstLine);
}

int32_t parsePropertyFile(std::FILE* file, TIRNA::ParserBuilder* builder)
{
    return parseFile(file, builder, syntax_bits::QUERY, T_PROPERTY);
}
