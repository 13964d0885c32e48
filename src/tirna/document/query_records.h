#pragma once
// The queries and model options that a model document keeps beside the model.
//
// The XML reader hands a query over element by element (formula, comment, options, expected
// result with its resource figures); QueryRecords collects one query record at a time and
// appends the finished record to the document. The formula stays text: queries are parsed
// by the query builders when they are checked, not here.
//
// Calls come in the nesting of the document: queryBegin ... queryEnd around one query, and
// expectationBegin ... expectationEnd inside it. An operation called outside its bracket does
// nothing, so a stray call can neither crash nor write into another record.

#include <cstdint>
#include <functional>
#include <optional>

#include "tirna/document/system.h"
#include "tirna/document/typeexception.h"

namespace TIRNA {

/// Value kind codes of an expectation, from its type word.
namespace expectation_kind {
inline constexpr int32_t SYMBOLIC = 0;
inline constexpr int32_t PROBABILITY = 1;
inline constexpr int32_t OTHER = 2;
inline constexpr int32_t VALUE = 3;  ///< also the code of an absent type word
}  // namespace expectation_kind

/// Outcome codes of an expectation, from its result word.
namespace expectation_outcome {
inline constexpr int32_t SUCCESS = 0;
inline constexpr int32_t FAILURE = 1;
inline constexpr int32_t MAYBE_TRUE = 2;
inline constexpr int32_t MAYBE_FALSE = 3;
inline constexpr int32_t UNDETERMINED = 4;  ///< any other word, and an absent one
}  // namespace expectation_outcome

/// The value kind code of a type word (null: absent). Words match whole and case-sensitively.
int32_t expectationKindCode(const char* word);
/// The outcome code of a result word (null: absent).
int32_t expectationOutcomeCode(const char* word);

class QueryRecords
{
public:
    /// Receives the problems found in the texts handed over; the builder records them at its
    /// current position.
    using ErrorSink = std::function<void(const TypeException&)>;

    /// The document receives the queries and model options; it must outlive this object.
    QueryRecords(TimedAutomataSystem& document, ErrorSink report);

    /// Starts a query: empty texts, no options, and an expectation that expects nothing
    /// (the codes of absent type and result words).
    void queryBegin();
    /// A null argument leaves its field as it was.
    void queryFormula(const char* formula, const char* location);
    void queryComment(const char* text);
    /// A null key is reported and adds nothing; a null value is the empty text.
    void queryOption(const char* key, const char* value);
    void expectationBegin();
    /// Sets both codes and the value text; a later call overwrites all three.
    void expectationValue(const char* result, const char* type, const char* value);
    /// A resource needs a name (`type`) and a value; the unit is present exactly when given.
    void expectResource(const char* type, const char* value, const char* unit);
    /// The expectation replaces that of the current query; the last one given wins.
    void expectationEnd();
    /// Appends the query to the document, in document order.
    void queryEnd();
    /// A model-wide option; a null key is reported and adds nothing.
    void modelOption(const char* key, const char* value);

    bool inQuery() const { return currentQuery.has_value(); }
    bool inExpectation() const { return currentExpectation.has_value(); }

private:
    TimedAutomataSystem& document;
    ErrorSink report;
    std::optional<query_t> currentQuery;
    std::optional<expectation_t> currentExpectation;
};

}  // namespace TIRNA
