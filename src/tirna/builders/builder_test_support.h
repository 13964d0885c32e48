#pragma once
// Test-only helpers for the builders: a statement builder that keeps every declaration in the
// document's globals (or the function being built) and collects the queries it is handed, and
// short ways to parse texts into a document and read back what was recorded.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tirna/parser/parser.h"
#include "tirna/builders/statement_builder.h"

namespace tirna_test {

class DeclarationsBuilder : public TIRNA::StatementBuilder
{
public:
    explicit DeclarationsBuilder(TIRNA::TimedAutomataSystem& document,
                                 std::vector<std::filesystem::path> searchPaths = {}):
        StatementBuilder(document, std::move(searchPaths))
    {}

    TIRNA::variable_t* addVariable(TIRNA::type_t type, const std::string& name,
                                   TIRNA::expression_t initialiser) override
    {
        if (currentFunction != nullptr)
            return document.addVariableToFunction(*currentFunction, frames.back(), type, name, initialiser);
        return document.addVariable(document.getGlobals(), type, name, initialiser);
    }

    bool addFunction(TIRNA::type_t type, const std::string& name) override
    {
        return document.getGlobals().addFunction(type, name, currentFunction);
    }

    /// Each finished query is taken off the stack and kept.
    void property() override
    {
        queries.push_back(expressionStack.top());
        expressionStack.pop();
    }

    using ExpressionBuilder::applyPrefix;

    /// The type that a declared name stands for (empty when it is not declared).
    TIRNA::type_t typeOf(const std::string& name) const
    {
        TIRNA::symbol_t symbol;
        if (!resolve(name, symbol))
            return {};
        const TIRNA::type_t type = symbol.getType();
        return type.getKind() == TIRNA::TYPEDEF ? type[0] : type;
    }

    size_t frameDepth() const { return frames.size(); }
    size_t typeDepth() const { return typeStack.size(); }
    TIRNA::type_t topType() const { return typeStack.back(); }
    const std::map<std::string, TIRNA::frame_t>& boundDynamicFrames() const { return dynamicFrames; }
    void enterTemplate(TIRNA::template_t* templ) { currentTemplate = templ; }

    std::vector<TIRNA::expression_t> queries;
};

/// The messages of the document's errors, in order.
inline std::vector<std::string> errorMessages(TIRNA::TimedAutomataSystem& document)
{
    std::vector<std::string> messages;
    for (const auto& error : document.getErrors())
        messages.push_back(error.message);
    return messages;
}

/// Parses declarations in the new syntax.
inline int declare(TIRNA::ParserBuilder& builder, const std::string& text)
{
    return parseXTA(text.c_str(), &builder, true, S_DECLARATION, "");
}

/// Parses one expression; the builder keeps it on top of its expression stack.
inline int expression(TIRNA::ParserBuilder& builder, const std::string& text)
{
    return parseXTA(text.c_str(), &builder, true, S_EXPRESSION, "");
}

/// Parses one expression and takes it off the builder's stack, which must hold just that one.
inline TIRNA::expression_t parsedExpression(TIRNA::ExpressionBuilder& builder, const std::string& text)
{
    expression(builder, text);
    TIRNA::ExpressionBuilder::ExpressionStack& stack = builder.getExpressions();
    EXPECT_EQ(stack.size(), 1u) << text;
    if (stack.empty())
        return {};
    TIRNA::expression_t result = stack.top();
    builder.pop(stack.size());
    return result;
}

/// The names of a set of symbols (a template's restricted symbols, say), in name order.
inline std::set<std::string> namesOf(const std::set<TIRNA::symbol_t>& symbols)
{
    std::set<std::string> names;
    for (const TIRNA::symbol_t& symbol : symbols)
        names.insert(symbol.getName());
    return names;
}

/// The structure of an expression as nested text: NAME(operand, ...) for operators, the
/// printed form for leaves (identifiers, constants). Kinds without a name here print as their
/// number.
inline std::string shape(const TIRNA::expression_t& expression)
{
    using namespace TIRNA;
    static const std::map<kind_t, const char*> names = {
        {PLUS, "PLUS"}, {MINUS, "MINUS"}, {AND, "AND"}, {OR, "OR"}, {LT, "LT"}, {LE, "LE"}, {GT, "GT"},
        {GE, "GE"}, {NOT, "NOT"}, {FORALL, "FORALL"}, {EXISTS, "EXISTS"}, {SUM, "SUM"},
        {PROBA_BOX, "PROBA_BOX"}, {PROBA_DIAMOND, "PROBA_DIAMOND"}, {PROBA_QUANT_BOX, "PROBA_QUANT_BOX"},
        {PROBA_QUANT_DIAMOND, "PROBA_QUANT_DIAMOND"}, {PROBA_COMPARE, "PROBA_COMPARE"},
        {PROBA_EXPECTED, "PROBA_EXPECTED"}, {SIMULATE, "SIMULATE"}, {SIMULATE_FILTER, "SIMULATE_FILTER"},
        {MIN_EXP, "MIN_EXP"}, {MAX_EXP, "MAX_EXP"}, {LOAD_STRAT, "LOAD_STRAT"}, {SAVE_STRAT, "SAVE_STRAT"},
        {LIST, "LIST"}, {ARRAY, "ARRAY"}, {DOT, "DOT"}, {FUNCALL, "FUNCALL"}, {FUNCALL_EXTERNAL, "FUNCALL_EXTERNAL"},
        {MITL_FORMULA, "MITL_FORMULA"}, {MITL_RELEASE, "MITL_RELEASE"}, {MITL_UNTIL, "MITL_UNTIL"},
        {MITL_CONJ, "MITL_CONJ"}, {MITL_DISJ, "MITL_DISJ"}, {MITL_NEXT, "MITL_NEXT"}, {MITL_ATOM, "MITL_ATOM"},
        {MITL_EXISTS, "MITL_EXISTS"}, {MITL_FORALL, "MITL_FORALL"}, {SPAWN, "SPAWN"}, {EXIT, "EXIT"},
        {NUMOF, "NUMOF"}, {FORALL_DYNAMIC, "FORALL_DYNAMIC"}, {EXISTS_DYNAMIC, "EXISTS_DYNAMIC"},
        {SUM_DYNAMIC, "SUM_DYNAMIC"}, {FOREACH_DYNAMIC, "FOREACH_DYNAMIC"}, {DYNAMIC_MEMBER, "DYNAMIC_MEMBER"},
        {UNARY_MINUS, "UNARY_MINUS"}, {SCENARIO, "SCENARIO"}, {OBSERVER_LOCATION, "OBSERVER_LOCATION"},
    };
    if (expression.empty())
        return "<empty>";
    const kind_t kind = expression.getKind();
    if (kind == IDENTIFIER)
        return expression.getSymbol().empty() ? "<no symbol>" : expression.getSymbol().getName();
    if (kind == CONSTANT || expression.getSize() == 0)
        return expression.toString();
    const auto name = names.find(kind);
    std::string text = name != names.end() ? name->second : std::to_string(kind);
    text += '(';
    for (uint32_t i = 0; i < expression.getSize(); ++i) {
        if (i > 0)
            text += ", ";
        text += shape(expression[i]);
    }
    return text + ')';
}

}  // namespace tirna_test
