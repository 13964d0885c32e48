#pragma once
// Test helpers of the type checker: parse global declarations, single expressions and query
// texts into a document through the statement builder, without the system builder.

#include <string>
#include <vector>

#include "tirna/parser/parser.h"
#include "tirna/builders/statement_builder.h"
#include "tirna/document/system.h"
#include "tirna/typechecker/typechecker.h"

namespace TIRNA::testing_support {

/// Puts every declaration into the document's globals (functions and their locals too) and
/// collects the queries it parses.
class GlobalsBuilder : public StatementBuilder
{
public:
    explicit GlobalsBuilder(TimedAutomataSystem& document): StatementBuilder(document, {}) {}

    variable_t* addVariable(type_t type, const std::string& name, expression_t initialiser) override
    {
        if (currentFunction != nullptr)
            return document.addVariableToFunction(*currentFunction, frames.back(), type, name, initialiser);
        return document.addVariable(document.getGlobals(), type, name, initialiser);
    }

    bool addFunction(type_t type, const std::string& name) override
    {
        return document.getGlobals().addFunction(type, name, currentFunction);
    }

    void property() override
    {
        queries.push_back(expressionStack.top());
        expressionStack.pop();
    }

    expression_t top() { return expressionStack.empty() ? expression_t() : expressionStack.top(); }

    std::vector<expression_t> queries;
};

/// Global declarations parsed into the document.
inline void declare(TimedAutomataSystem& document, const std::string& text)
{
    GlobalsBuilder builder(document);
    parseXTA(text.c_str(), &builder, true, S_DECLARATION, "/nta/declaration");
}

/// One expression over the document's globals, untyped by the checker.
inline expression_t parseExpression(TimedAutomataSystem& document, const std::string& text)
{
    GlobalsBuilder builder(document);
    parseXTA(text.c_str(), &builder, true, S_EXPRESSION, "/expression");
    return builder.top();
}

/// The queries of a query text (one per line).
inline std::vector<expression_t> parseQueries(TimedAutomataSystem& document, const std::string& text)
{
    GlobalsBuilder builder(document);
    parsePropertyString(text.c_str(), &builder, "/queries");
    return builder.queries;
}

inline std::vector<std::string> messages(const std::vector<error_t>& records)
{
    std::vector<std::string> out;
    for (const error_t& record : records)
        out.push_back(record.message);
    return out;
}

/// The part of a one-line parsed text that a report's position covers (empty when the
/// position lies outside the text).
inline std::string reportedText(const std::string& text, const error_t& record)
{
    const uint32_t lineStart = record.start.position;
    if (record.position.start < lineStart || record.position.end < record.position.start ||
        record.position.end - lineStart > text.size())
        return {};
    return text.substr(record.position.start - lineStart, record.position.end - record.position.start);
}

}  // namespace TIRNA::testing_support
