/*
 * Turns the nested begin, set and end calls for queries into finished records of the document. The
 * query and the expectation under construction each sit in an optional that the begin call fills
 * and the end call empties, so a setter outside its bracket finds nothing to write to.
 * expectationEnd moves its record into the open query and queryEnd hands that query to the
 * document, so an expectation must be closed before its query. Absent attributes arrive as null
 * pointers; a missing key or resource field goes to the error sink and the item is skipped.
 */
#include "tirna/document/query_records.h"

#include <cstring>
#include <string>
#include <utility>

namespace TIRNA {

namespace {

bool is(const char* word, const char* expected)
{
    return std::strcmp(word, expected) == 0;
}

std::string textOrEmpty(const char* text)
{
    return text == nullptr ? std::string() : std::string(text);
}

const char* const missingOptionKey = "options tag found without attribute 'key'";

}  // namespace

int32_t expectationKindCode(const char* word)
{
    using namespace expectation_kind;
    // Null is tested first because strcmp must not receive it. An empty word is not absent: it
    // matches nothing and ends at OTHER.
    if (word == nullptr || is(word, "value"))
        return VALUE;
    if (is(word, "symbolic"))
        return SYMBOLIC;
    if (is(word, "probability"))
        return PROBABILITY;
    return OTHER;
}

int32_t expectationOutcomeCode(const char* word)
{
    using namespace expectation_outcome;
    if (word == nullptr)
        return UNDETERMINED;
    if (is(word, "success"))
        return SUCCESS;
    if (is(word, "failure"))
        return FAILURE;
    if (is(word, "maybe_true"))
        return MAYBE_TRUE;
    if (is(word, "maybe_false"))
        return MAYBE_FALSE;
    return UNDETERMINED;
}

QueryRecords::QueryRecords(TimedAutomataSystem& document, ErrorSink report):
    document(document), report(std::move(report))
{}

void QueryRecords::queryBegin()
{
    currentQuery.emplace();
    // Set explicitly because code 0 means symbolic and success; a query without expectation must
    // carry 3 and 4 instead.
    currentQuery->expect.valueType = expectationKindCode(nullptr);
    currentQuery->expect.status = expectationOutcomeCode(nullptr);
}

void QueryRecords::queryFormula(const char* formula, const char* location)
{
    if (!currentQuery)
        return;
    if (formula != nullptr)
        currentQuery->formula = formula;
    if (location != nullptr)
        currentQuery->location = location;
}

void QueryRecords::queryComment(const char* text)
{
    if (currentQuery && text != nullptr)
        currentQuery->comment = text;
}

void QueryRecords::queryOption(const char* key, const char* value)
{
    // Checked before the bracket, so a null key is reported even when no query is open.
    if (key == nullptr) {
        report(TypeException(missingOptionKey));
        return;
    }
    if (currentQuery)
        currentQuery->options.push_back({key, textOrEmpty(value)});
}

void QueryRecords::expectationBegin()
{
    currentExpectation.emplace();
    currentExpectation->valueType = expectationKindCode(nullptr);
    currentExpectation->status = expectationOutcomeCode(nullptr);
}

void QueryRecords::expectationValue(const char* result, const char* type, const char* value)
{
    if (!currentExpectation)
        return;
    currentExpectation->valueType = expectationKindCode(type);
    currentExpectation->status = expectationOutcomeCode(result);
    currentExpectation->value = textOrEmpty(value);
}

void QueryRecords::expectResource(const char* type, const char* value, const char* unit)
{
    if (type == nullptr) {
        report(TypeException("missing name of resource in expectation"));
        return;
    }
    if (value == nullptr) {
        report(TypeException("missing value of resource in expectation"));
        return;
    }
    if (!currentExpectation)
        return;
    // The unit starts absent, so a null unit stays distinct from an empty one, which is stored as
    // present.
    resource_t resource{type, value, std::nullopt};
    if (unit != nullptr)
        resource.unit = unit;
    currentExpectation->resources.push_back(std::move(resource));
}

void QueryRecords::expectationEnd()
{
    // With no query open the expectation is dropped; the reset below runs either way, so nothing
    // carries over into a later query.
    if (currentQuery && currentExpectation)
        currentQuery->expect = std::move(*currentExpectation);
    currentExpectation.reset();
}

void QueryRecords::queryEnd()
{
    if (!currentQuery)
        return;
    document.addQuery(*currentQuery);
    currentQuery.reset();
}

void QueryRecords::modelOption(const char* key, const char* value)
{
    if (key == nullptr) {
        report(TypeException(missingOptionKey));
        return;
    }
    document.getOptions().push_back({key, textOrEmpty(value)});
}

}  // namespace TIRNA
