// The scanner on its own: tokens, values, spans, line starts and lexical errors.

#include "tirna/parser/keywords.h"
#include "tirna/parser/parser.h"
#include "tirna/parser/scanner.h"
#include "tirna/parser/tracing_builder.h"

#include "grammar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tirna_test::TracingBuilder;

namespace {

// A copy of one token. The scanner hands out values and spans through the globals tirnalval and
// tirnalloc, which the next call overwrites, so whatever a test compares later has to be copied
// out at once.
struct Token
{
    int code;
    std::string text;  // name or string value; empty for other tokens
    // Filled for T_NAT alone and 0 for other codes, so a 0 next to T_ERROR or T_POS_NEG_MAX says
    // nothing about the digits that were read.
    int32_t number;
    // Half open: for "ab" at the start of a text, start is the text's base position and end is
    // base + 2.
    TirnaSpan span;
};

// Scans a whole text in one syntax mode, the way an entry point sets the scanner up.
class Scan
{
public:
    explicit Scan(const std::string& text, int32_t syntax = syntax_bits::NEW_MODEL,
                  std::initializer_list<const char*> types = {})
    {
        // The names go in before the first scanToken call, because the builder is asked about them
        // while the text is read. A name added after the loop would come too late to turn T_ID
        // into T_TYPENAME.
        for (const char* type : types) {
            builder.typeNames.insert(type);
        }
        tirna_parser::scanString(text.c_str());
        // Syntax mode and builder are global parser state, so both are set before the first token
        // is read. The reset that follows reports the start of the text to the builder, which
        // tests read back as lineStarts[0].
        tirna_parser::parseState.syntax = syntax;
        tirna_parser::parseState.builder = &builder;
        positionReset(&builder, "path");
        // Code 0 marks the end of the text and is not stored. The whole text is read inside the
        // constructor, so a later Scan may take over the global state while the tokens and
        // messages of this one stay readable.
        for (int code = tirna_parser::scanToken(); code != 0; code = tirna_parser::scanToken()) {
            Token token{code, "", 0, tirnalloc};
            if (code == T_ID || code == T_TYPENAME || code == T_CHARARR) {
                token.text = tirnalval.text.c_str();
            } else if (code == T_NAT) {
                token.number = tirnalval.number;
            }
            tokens.push_back(token);
        }
    }
    ~Scan()
    {
        // parseState holds a plain pointer to the builder member, which is destroyed right after
        // this body, so the pointer is cleared first.
        tirna_parser::parseState.builder = nullptr;
        tirna_parser::scanEnd();
    }

    std::vector<int> codes() const
    {
        std::vector<int> result;
        for (const Token& token : tokens) {
            result.push_back(token.code);
        }
        return result;
    }

    TracingBuilder builder;
    std::vector<Token> tokens;
};

using Codes = std::vector<int>;

}  // namespace

// The longest match wins and a blank breaks a match: "A<>x" gives T_AF and T_ID, "A <>" gives 'A'
// and T_DIAMOND, and "AB" is one name although it begins with an operator letter.
TEST(Scanner, LongestMatchAndRuleOrder)
{
    struct Case
    {
        const char* text;
        Codes codes;
    };
    // '#' may continue a name but not start one: "a#b" is one T_ID, "#a" is two tokens. A number
    // with a point needs digits on both sides of it, so "1." and ".5" split. An empty pair of
    // quotes stays two '"' tokens. A backslash followed by blanks and a line end is skipped, while
    // one on its own is a token.
    const Case cases[] = {
        {"A<>x", {T_AF, T_ID}},
        {"A <>", {'A', T_DIAMOND}},
        {"AB", {T_ID}},
        {"E[] A[] E<>", {T_EG, T_AG, T_EF}},
        {"A[]+ E<>* A[]* E<>+", {T_AG_PLUS, T_EF_MULT, T_AG_MULT, T_EF_PLUS}},
        {"U R W E", {'U', 'R', 'W', 'E'}},
        {"a#b a$b", {T_ID, T_ID}},
        {"#a", {T_HASH, T_ID}},
        {"1.5 1e5 2.5e-3", {T_FLOATING, T_FLOATING, T_FLOATING}},
        {"1.", {T_NAT, '.'}},
        {".5", {'.', T_NAT}},
        {"-> -u-> --> -- ++", {T_ARROW, T_UNCONTROL_ARROW, T_LEADSTO, T_DECREMENT, T_INCREMENT}},
        {"= := == != < <= > >=", {T_ASSIGNMENT, T_ASSIGNMENT, T_EQ, T_NEQ, T_LT, T_LEQ, T_GT, T_GEQ}},
        {"+= -= *= /= %= |= &= ^= <<= >>=",
         {T_ASSPLUS, T_ASSMINUS, T_ASSMULT, T_ASSDIV, T_ASSMOD, T_ASSOR, T_ASSAND, T_ASSXOR, T_ASSLSHIFT,
          T_ASSRSHIFT}},
        {"<? >? << >> || && /\\ \\/", {T_MIN, T_MAX, T_LSHIFT, T_RSHIFT, T_BOOL_OR, T_BOOL_AND, T_MITL_AND, T_MITL_OR}},
        {"+ - * / % | & ^ !", {T_PLUS, T_MINUS, T_MULT, T_DIV, T_MOD, T_OR, '&', T_XOR, T_EXCLAM}},
        {". , ; : { } [ ] ( ) ? '", {'.', ',', ';', ':', '{', '}', '[', ']', '(', ')', '?', '\''}},
        {"[] <> #", {T_BOX, T_DIAMOND, T_HASH}},
        {"\"\"", {'"', '"'}},
        {"\\", {'\\'}},
        {"location", {T_LOCATION}},
        {"a // comment\n b", {T_ID, T_ID}},
        {"a /* comment * / still */ b", {T_ID, T_ID}},
        {"a \\  \n b", {T_ID, T_ID}},
    };
    for (const Case& c : cases) {
        Scan scan(c.text);
        EXPECT_EQ(scan.codes(), c.codes) << c.text;
        // Checked for each row as well, because the scanner can report an error and still return
        // an ordinary code, as it does for overlong names.
        EXPECT_EQ(scan.builder.errorTexts(), "") << c.text;
    }
}

// 2147483647 is the largest int32_t. One more has a code of its own and no error, and from
// 2147483649 on the token is T_ERROR with $Overflow. Leading zeros do not count towards the size:
// "002147483648" is treated like 2147483648.
TEST(Scanner, IntegersAndOverflow)
{
    struct Case
    {
        const char* text;
        int code;
        int32_t value;
        const char* error;
    };
    const Case cases[] = {
        {"0", T_NAT, 0, ""},
        {"0000", T_NAT, 0, ""},
        {"0002", T_NAT, 2, ""},
        {"2147483647", T_NAT, 2147483647, ""},
        {"2147483648", T_POS_NEG_MAX, 0, ""},
        {"002147483648", T_POS_NEG_MAX, 0, ""},
        {"2147483649", T_ERROR, 0, "$Overflow"},
        {"99999999999999999999", T_ERROR, 0, "$Overflow"},
    };
    for (const Case& c : cases) {
        Scan scan(c.text);
        // Stops the test on failure, since the lines below index tokens[0]. Exactly one token also
        // shows that the digits of an overflowing number are consumed together.
        ASSERT_EQ(scan.tokens.size(), 1u) << c.text;
        EXPECT_EQ(scan.tokens[0].code, c.code) << c.text;
        if (c.code == T_NAT) {
            EXPECT_EQ(scan.tokens[0].number, c.value) << c.text;
        }
        EXPECT_EQ(scan.builder.errorTexts(), c.error) << c.text;
    }
}

TEST(Scanner, IdentifiersAskTheBuilderForTypeNames)
{
    Scan scan("T x int", syntax_bits::NEW_MODEL, {"T"});
    // The parentheses around Codes{...} are needed: the preprocessor does not treat braces as
    // grouping, so the commas inside would split the list into further macro arguments.
    EXPECT_EQ(scan.codes(), (Codes{T_TYPENAME, T_ID, T_INT}));
    EXPECT_EQ(scan.tokens[0].text, "T");
    EXPECT_EQ(scan.tokens[1].text, "x");
}

// The capital letters that the query forms use as operators are names in model text, so one
// declared as a type there must come back as a type name, or the type could not be used.
TEST(Scanner, CapitalLettersDeclaredAsTypesAreTypeNamesInModelText)
{
    // The small r is not among the declared names and stays T_ID, so the lookup tells capital from
    // small letters.
    for (int32_t syntax : {syntax_bits::NEW_MODEL, syntax_bits::OLD_MODEL}) {
        Scan scan("R r A U W E", syntax, {"R", "A", "U", "W", "E"});
        EXPECT_EQ(scan.codes(), (Codes{T_TYPENAME, T_ID, T_TYPENAME, T_TYPENAME, T_TYPENAME, T_TYPENAME}))
            << syntax;
        EXPECT_EQ(scan.tokens[0].text, "R");
        EXPECT_EQ(scan.tokens[5].text, "E");
    }
    // The declaration decides for each letter separately: with only A declared, R keeps its
    // operator code 'R' even in model text.
    EXPECT_EQ(Scan("R A", syntax_bits::NEW_MODEL, {"A"}).codes(), (Codes{'R', T_TYPENAME}));
    // In query text the letters stay operators whatever the model declares.
    EXPECT_EQ(Scan("A U R W E", syntax_bits::PROPERTY, {"A", "U", "R", "W", "E"}).codes(),
              (Codes{'A', 'U', 'R', 'W', 'E'}));
}

// Which words are keywords depends on the mode: the old and the new model syntax and query
// text. In every other mode the word is an ordinary name.
TEST(Scanner, KeywordsFollowTheirSyntaxMasks)
{
    // One expected code per mode, T_ID where the word is no keyword. The masks noted in the rows
    // add up from 1 for old model text, 2 for new and 4 for query text: 3 covers both models, 6
    // the new model and queries. Pmax shows that the 4 alone is not enough, since 36 contains it
    // and the word stays a name.
    struct Case
    {
        const char* word;
        int oldModel;
        int newModel;
        int queryText;
    };
    const Case cases[] = {
        {"int", T_INT, T_INT, T_INT},                         // mask 7
        {"imply", T_KW_IMPLY, T_KW_IMPLY, T_KW_IMPLY},
        {"system", T_SYSTEM, T_SYSTEM, T_SYSTEM},
        {"const", T_OLDCONST, T_CONST, T_ID},                 // mask 3
        {"bool", T_BOOL, T_BOOL, T_ID},
        {"chan", T_CHAN, T_CHAN, T_ID},
        {"clock", T_CLOCK, T_CLOCK, T_ID},
        {"probability", T_PROBABILITY, T_PROBABILITY, T_ID},
        {"typedef", T_ID, T_TYPEDEF, T_ID},                   // mask 2
        {"xor", T_ID, T_KW_XOR, T_ID},
        {"before_update", T_ID, T_BEFORE, T_ID},
        {"progress", T_ID, T_PROGRESS, T_ID},
        {"gantt", T_ID, T_GANTT, T_ID},
        {"sqrt", T_ID, T_SQRT, T_SQRT},                       // mask 6
        {"forall", T_ID, T_FORALL, T_FORALL},
        {"sum", T_ID, T_SUM, T_SUM},
        {"deadlock", T_ID, T_ID, T_DEADLOCK},                 // mask 4
        {"Pr", T_ID, T_ID, T_PROBA},
        {"sup", T_ID, T_ID, T_SUP},
        {"inf", T_ID, T_ID, T_INF},
        {"X", T_ID, T_ID, T_MITL_NEXT},
        {"control", T_ID, T_ID, T_CONTROL},                   // mask 20
        {"under", T_ID, T_ID, T_SUBJECT},
        {"simulation", T_ID, T_ID, T_SIMULATION},
        {"Pmax", T_ID, T_ID, T_ID},                           // mask 36: never
        {"location", T_LOCATION, T_LOCATION, T_LOCATION},     // its own rule
        {"break", T_ID, T_ID, T_ID},                          // no keyword at all
        {"switch", T_ID, T_ID, T_ID},
    };
    for (const Case& c : cases) {
        // Braces make a vector holding the one code; Codes(n) would make n zeros instead. Each
        // temporary Scan ends with its own statement, so the three modes do not overlap in the
        // global state.
        EXPECT_EQ(Scan(c.word, syntax_bits::OLD_MODEL).codes(), Codes{c.oldModel}) << c.word << " old";
        EXPECT_EQ(Scan(c.word, syntax_bits::NEW_MODEL).codes(), Codes{c.newModel}) << c.word << " new";
        EXPECT_EQ(Scan(c.word, syntax_bits::QUERY).codes(), Codes{c.queryText}) << c.word << " query";
    }
}

TEST(Scanner, OldComparisonsAreUnknownOutsideTheOldSyntax)
{
    EXPECT_EQ(Scan("=< =>", syntax_bits::OLD_MODEL).codes(), (Codes{T_LEQ, T_GEQ}));
    for (const int32_t syntax : {syntax_bits::NEW_MODEL, syntax_bits::QUERY}) {
        Scan scan("a =< b", syntax);
        // "=<" comes back as one T_ERROR rather than T_ASSIGNMENT and T_LT, and scanning goes on
        // with b.
        EXPECT_EQ(scan.codes(), (Codes{T_ID, T_ERROR, T_ID}));
        ASSERT_EQ(scan.builder.errors.size(), 1u);
        EXPECT_EQ(scan.builder.errors[0].text, "$Unknown_symbol");
        EXPECT_EQ(scan.builder.errors[0].position,
                  TIRNA::position_t(scan.tokens[1].span.start, scan.tokens[1].span.end));
        EXPECT_EQ(scan.tokens[1].span.end - scan.tokens[1].span.start, 2u);
    }
}

TEST(Scanner, UnknownCharactersGiveAnError)
{
    // The UTF-8 letter is two bytes, and how many tokens it gives is left open, so only the first
    // token and the first error are compared. A lone "\r" is unknown, while "\r\n" is accepted as
    // a line end.
    for (const char* text : {"@", "\r", "\f", "\xc3\xa9", "`"}) {
        Scan scan(text);
        EXPECT_EQ(scan.codes()[0], T_ERROR) << text;
        EXPECT_EQ(scan.builder.errors.at(0).text, "$Unknown_symbol") << text;
    }
}

TEST(Scanner, LineEndsAreTokensOnlyInQueryText)
{
    EXPECT_EQ(Scan("a\n\nb\r\nc", syntax_bits::NEW_MODEL).codes(), (Codes{T_ID, T_ID, T_ID}));
    // A run of line ends gives a single '\n' token, whether it is written "\n\n" or "\r\n\r\n".
    EXPECT_EQ(Scan("a\n\nb\r\n\r\nc", syntax_bits::QUERY).codes(), (Codes{T_ID, '\n', T_ID, '\n', T_ID}));
}

TEST(Scanner, PositionsCountEveryCharacterAndRecordLineStarts)
{
    Scan first("ab  cd\n\nx");
    // Positions run on from one scan to the next, so the start is no fixed number. Expectations
    // relative to the first line start hold in whatever order the tests run.
    const uint32_t base = first.builder.lineStarts.at(0).position;
    ASSERT_EQ(first.tokens.size(), 3u);
    EXPECT_EQ(first.tokens[0].span.start, base);
    EXPECT_EQ(first.tokens[0].span.end, base + 2);
    EXPECT_EQ(first.tokens[1].span.start, base + 4);
    EXPECT_EQ(first.tokens[2].span.start, base + 8);
    EXPECT_EQ(first.tokens[2].span.end, base + 9);
    ASSERT_EQ(first.builder.lineStarts.size(), 2u);
    EXPECT_EQ(first.builder.lineStarts[0].offset, 0u);
    EXPECT_EQ(first.builder.lineStarts[0].line, 1u);
    EXPECT_EQ(first.builder.lineStarts[0].path, "path");
    EXPECT_EQ(first.builder.lineStarts[1].position, base + 8);
    EXPECT_EQ(first.builder.lineStarts[1].offset, 8u);
    EXPECT_EQ(first.builder.lineStarts[1].line, 3u);

    // The next piece starts one past the end of this one.
    Scan second("y");
    // The first text has 9 characters and ends at base + 9; one position is left out, so its end
    // never equals the start of the next text.
    EXPECT_EQ(second.builder.lineStarts.at(0).position, base + 9 + 1);
    EXPECT_EQ(second.tokens.at(0).span.start, base + 10);
}

TEST(Scanner, StringLiteralsKeepTheirQuotesAndMaySpanLines)
{
    Scan scan("\"lib.so\" \"a\nb\"");
    ASSERT_EQ(scan.codes(), (Codes{T_CHARARR, T_CHARARR}));
    EXPECT_EQ(scan.tokens[0].text, "\"lib.so\"");
    EXPECT_EQ(scan.tokens[1].text, "\"a\nb\"");

    // The line after a literal that spans lines is numbered as such, and recorded where it
    // starts (inside the literal), so that columns on it count from its first character.
    Scan lines("\"a\n\nb\"\nx");
    const uint32_t base = lines.builder.lineStarts.at(0).position;
    ASSERT_EQ(lines.builder.lineStarts.size(), 3u);
    EXPECT_EQ(lines.builder.lineStarts[1].line, 3u);
    EXPECT_EQ(lines.builder.lineStarts[1].position, base + 4);
    EXPECT_EQ(lines.builder.lineStarts[1].offset, 4u);
    EXPECT_EQ(lines.builder.lineStarts[2].line, 4u);
    EXPECT_EQ(lines.builder.lineStarts[2].offset, 7u);
}

TEST(Scanner, OverlongStringIsReportedAndKeepsItsClosingQuote)
{
    const std::string literal = "\"" + std::string(4100, 's') + "\"";
    Scan scan(literal + " x");
    // The T_ID for x shows that the surplus of the literal is consumed and not scanned as names.
    ASSERT_EQ(scan.codes(), (Codes{T_CHARARR, T_ID}));
    EXPECT_EQ(scan.builder.errorTexts(), "$String_is_too_long._Limit_length_is_4000.");
    EXPECT_EQ(scan.builder.errors[0].position,
              TIRNA::position_t(scan.tokens[0].span.start, scan.tokens[0].span.end));
    const std::string& value = scan.tokens[0].text;
    // The limit includes both quotes, which leaves 3998 places for the content of a cut literal.
    EXPECT_EQ(value.size(), 4000u);
    EXPECT_EQ(value.front(), '"');
    EXPECT_EQ(value.back(), '"');

    // A literal of exactly 4000 characters is kept whole.
    const std::string fits = "\"" + std::string(3998, 's') + "\"";
    Scan exact(fits);
    EXPECT_EQ(exact.builder.errorTexts(), "");
    EXPECT_EQ(exact.tokens.at(0).text, fits);
}

TEST(Scanner, OverlongIdentifierIsReportedAndCut)
{
    const std::string name(4001, 'n');
    Scan scan(name);
    // The 4001st letter is dropped; it does not come back as a second name.
    ASSERT_EQ(scan.codes(), (Codes{T_ID}));
    EXPECT_EQ(scan.builder.errorTexts(), "$Identifier_is_too_long._Limit_length_is_4000.");
    EXPECT_EQ(scan.tokens[0].text, name.substr(0, 4000));
    EXPECT_EQ(Scan(std::string(4000, 'n')).builder.errorTexts(), "");
}

// The text after "EXPECT:" is passed on up to a blank, a line end or the end of the comment, and
// an empty run still makes a call. The marker may stand inside a word, as in NOEXPECT, but the
// colon must follow it directly.
TEST(Scanner, ExpectCommentsReachTheBuilder)
{
    struct Case
    {
        const char* text;
        const char* trace;
        Codes codes;
    };
    const Case cases[] = {
        {"/* EXPECT:x */ a", "handleExpectComment(x)", {T_ID}},
        {"/* EXPECT: */ a", "handleExpectComment()", {T_ID}},
        {"/*EXPECT:MAYBE_SAT\n*/ a", "handleExpectComment(MAYBE_SAT)", {T_ID}},
        // A run closed directly by the comment end stops before it, so the comment closes.
        {"/* EXPECT:x*/ a", "handleExpectComment(x)", {T_ID}},
        {"/* EXPECT:*/ a", "handleExpectComment()", {T_ID}},
        {"/* EXPECT:a*b*/ c", "handleExpectComment(a*b)", {T_ID}},
        {"/* NOEXPECT:y */ a", "handleExpectComment(y)", {T_ID}},
        {"/* EXPECTx: */ a", "", {T_ID}},
        // Line comments carry them too, up to a blank or the line's end.
        {"// EXPECT:T\na", "handleExpectComment(T)", {T_ID}},
        {"//EXPECT:0.5,10 MB\na", "handleExpectComment(0.5,10)", {T_ID}},
        {"// why EXPECT:F\r\na", "handleExpectComment(F)", {T_ID}},
        {"// EXPECT: T\na", "handleExpectComment()", {T_ID}},
        {"// no annotation\na", "", {T_ID}},
    };
    for (const Case& c : cases) {
        Scan scan(c.text);
        // Comparing the whole trace also proves that nothing else was called. Looking up a name
        // with isType leaves no entry, so the identifier after the comment does not disturb it.
        EXPECT_EQ(scan.builder.trace(), c.trace) << c.text;
        EXPECT_EQ(scan.codes(), c.codes) << c.text;
        EXPECT_EQ(scan.builder.errorTexts(), "") << c.text;
    }
}

TEST(Scanner, UnclosedCommentIsReportedAtTheLastToken)
{
    Scan scan("a /* b\nc");
    EXPECT_EQ(scan.codes(), (Codes{T_ID}));
    ASSERT_EQ(scan.builder.errorTexts(), "$Comment_not_closed");
    const uint32_t base = scan.builder.lineStarts.at(0).position;
    // The error marks the last character read, c at offset 7, and not the opening of the comment
    // at offset 2. The line end inside the comment is still recorded, as the next check shows.
    EXPECT_EQ(scan.builder.errors[0].position, TIRNA::position_t(base + 7, base + 8));
    EXPECT_EQ(scan.builder.lineStarts.back().line, 2u);

    // The next text starts outside any comment.
    EXPECT_EQ(Scan("d").codes(), (Codes{T_ID}));
}
