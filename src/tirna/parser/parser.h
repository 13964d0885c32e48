#pragma once
// Entry points of the model and query parser, and the running character position that ties
// every expression, error and warning of a document to its text.
//
// One grammar serves every kind of text; the entry point chooses what is parsed. Every
// recognised construct becomes a call on the builder handed in. The parser is not re-entrant:
// the builder, the syntax mode, the scanner buffer and the position counters are process-wide,
// so one parse runs at a time and no builder operation may start another parse.
//
// Each entry point returns 0 when the text was accepted (possibly after recovering from errors
// that went to the builder's handleError) and -1 when the parser gave up; in that case the
// builder has received at least one error. TIRNA::TypeException from a builder operation is
// reported to the builder and parsing goes on; every other exception (NotSupportedException
// among them) leaves the entry point untouched, after the scanner buffer has been released.

#include <cstdint>
#include <cstdio>
#include <string>

namespace TIRNA {
class ParserBuilder;
}

/// Which part of a model document a text holds.
enum xta_part_t : int32_t {
    S_XTA = 0,            ///< whole model
    S_DECLARATION = 1,    ///< global or template declarations
    S_LOCAL_DECL = 2,     ///< local declarations of a template
    S_INST = 3,           ///< instantiation section
    S_SYSTEM = 4,         ///< system section
    S_PARAMETERS = 5,     ///< template parameters
    S_INVARIANT = 6,      ///< invariant label
    S_EXPONENTIALRATE = 7,///< exponential rate label
    S_SELECT = 8,         ///< select label
    S_GUARD = 9,          ///< guard label
    S_SYNC = 10,          ///< synchronisation label
    S_ASSIGN = 11,        ///< assignment (update) label
    S_EXPRESSION = 12,    ///< one expression
    S_EXPRESSION_LIST = 13,///< expression list
    S_PROPERTY = 14,      ///< query text
    S_XTA_PROCESS = 15,   ///< one template written as text
    S_PROBABILITY = 16,   ///< probability (branch weight) label
    S_INSTANCELINE = 17,  ///< LSC instance line
    S_MESSAGE = 18,       ///< LSC message label
    S_UPDATE = 19,        ///< LSC update label
    S_CONDITION = 20,     ///< LSC condition label
};

/// Parses a copy of text as the given part; xpath names the piece in the positions table.
/// A part outside 0..20 selects nothing, so the parse fails with a syntax error.
int32_t parseXTA(const char* text, TIRNA::ParserBuilder* builder, bool newSyntax, xta_part_t part,
                 const std::string& xpath);
/// A whole model given as text, with an empty path.
int32_t parseXTAString(const char* text, TIRNA::ParserBuilder* builder, bool newSyntax);
/// A whole model read from an open file, with an empty path.
int32_t parseXTAFile(std::FILE* file, TIRNA::ParserBuilder* builder, bool newSyntax);
/// Query text: one query per line; its first line is line `firstLine` of its source.
int32_t parsePropertyString(const char* text, TIRNA::ParserBuilder* builder, const std::string& xpath,
                            uint32_t firstLine = 1);
/// Query text read from an open file, with an empty path.
int32_t parsePropertyFile(std::FILE* file, TIRNA::ParserBuilder* builder);

/// Starts a new piece of text: line `firstLine` (1 unless the piece begins further down its
/// source), offset 0, the absolute position one past the previous piece, and the path; tells
/// the builder with addPosition.
void positionReset(TIRNA::ParserBuilder* builder, const std::string& path, uint32_t firstLine = 1);
/// Moves over n characters; the builder's current position becomes the span passed over.
void positionStep(TIRNA::ParserBuilder* builder, uint32_t n);
/// Counts n line ends and records the new line start with addPosition.
void positionNewlines(TIRNA::ParserBuilder* builder, uint32_t n);
