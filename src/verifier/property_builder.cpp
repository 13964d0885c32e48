/*
 * Receives the parser's callbacks for query text and turns finished queries into Property records.
 * A parse call empties the expression stack and passes this builder to the parser; property() then
 * takes the finished expression from the stack, checks it, appends a record and has typeProperty
 * fill in its type. Later callbacks such as handleExpectComment work on the last record, so they
 * depend on property() having run first. Queries that cannot be answered are refused by throwing,
 * with the checks split between property(), typeOfKind and refuseUnsupportedForms.
 */
#include "verifier/property_builder.h"

#include "model/system/system.h"
#include "tirna/parser/notsupportedexception.h"
#include "tirna/parser/parser.h"
#include "tirna/document/typeexception.h"

#include <boost/format.hpp>

#include <algorithm>
#include <stdexcept>

using namespace TIRNA;

namespace {

// Both ends are included. The result rests on the declaration order of kind_t, so adding or moving
// a kind there can change which queries the range tests in this code accept.
bool inRange(kind_t kind, kind_t first, kind_t last)
{
    return kind >= first && kind <= last;
}

// The forms answered by the symbolic engine (model checking and synthesis).
bool isSymbolicKind(kind_t kind)
{
    return inRange(kind, EF, A_BUCHI) || inRange(kind, BOX, CONTROL_T0) || inRange(kind, SUP_VAR, OBSERVER_QUERY);
}

bool hasNonBroadcastChannel(const System& system)
{
    // One channel with broadcast == 0 is enough; a system without channels gives false.
    return std::any_of(system.channels.begin(), system.channels.end(),
                       [](const ChannelLibrary::Channel& channel) { return channel.broadcast == 0; });
}

// The refusals of what the game and learning engines answer, until they are built.
constexpr const char* strategiesRefused = "Strategies are not supported yet";
constexpr const char* controlQueriesRefused = "Control and strategy learning queries are not supported yet";

// Several kinds may share a type, as SCENARIO and OBSERVER_QUERY do. A kind without a type ends in
// an exception, so a caller gets either a valid type or no return at all.
PropertyType typeOfKind(kind_t kind)
{
    switch (kind) {
    case AG: return PROPERTY_AG;
    case EF: return PROPERTY_EF;
    case EG: return PROPERTY_EG;
    case AF: return PROPERTY_AF;
    case LEADSTO: return PROPERTY_LEADSTO;
    case PROBA_QUALITATIVE_BOX: return PROPERTY_PROBA_BOX_THRESHOLD;
    case PROBA_QUALITATIVE_DIAMOND: return PROPERTY_PROBA_DIAMOND_THRESHOLD;
    case PROBA_QUANTITATIVE_BOX: return PROPERTY_PROBA_BOX_ESTIMATE;
    case PROBA_QUANTITATIVE_DIAMOND: return PROPERTY_PROBA_DIAMOND_ESTIMATE;
    case PROBA_CMP: return PROPERTY_PROBA_COMPARE;
    case PROBA_EXP: return PROPERTY_PROBA_EXPECTED;
    case SIMULATE: return PROPERTY_SIMULATE;
    case SIMULATE_COND: return PROPERTY_SIMULATE_FILTERED;
    case MITL_FORMULA: return PROPERTY_MITL;
    case SUP_VAR: return PROPERTY_SUP;
    case INF_VAR: return PROPERTY_INF;
    case SCENARIO:
    case OBSERVER_QUERY: return PROPERTY_OBSERVER;
    case CONTROL:
    case PO_CONTROL:
    case EF_CONTROL:
    case CONTROL_T2:
    case CONTROL_T1:
    case CONTROL_T0:
    case BOUNDED_CONTROL:
    case MINIMIZE:
    case MAXIMIZE: throw TypeException(controlQueriesRefused);
    default: throw TypeException("$Invalid_property_type");
    }
}

}  // namespace

// Inside the parentheses, system names the parameter, which is moved into the member of the same
// name. The pointer may be null; refuseUnsupportedForms then skips its channel check.
PropertyBuilder::PropertyBuilder(TimedAutomataSystem& document, std::shared_ptr<System> system):
    StatementBuilder(document, {}), checker(document, false), system(std::move(system))
{
}

PropertyBuilder::~PropertyBuilder() = default;

// Appends to the records already in the list, unlike parseFile, which starts a new list.
void PropertyBuilder::parse(const char* text)
{
    discardUnfinishedQuery();
    parsePropertyString(text, this, "");
}

void PropertyBuilder::parseWithOptions(const std::string& text, const std::string& path,
                                       const std::vector<std::pair<std::string, std::string>>& options,
                                       std::uint32_t firstLine)
{
    const std::size_t before = properties.size();
    discardUnfinishedQuery();
    parsePropertyString(text.c_str(), this, path, firstLine);
    // The size comparison keeps the options off an older record when the text yields no query. If
    // it yields several, the last one alone receives them.
    if (properties.size() > before)
        properties.back().options = options;
}

int32_t PropertyBuilder::parseFile(std::FILE* file)
{
    // Clearing destroys the earlier records, so pointers to them, including those held in
    // subjections or imitation, must not be used afterwards.
    properties.clear();
    discardUnfinishedQuery();
    return parsePropertyFile(file, this);
}

// Drops what a query that broke off left behind. property() pops a single expression and treats an
// empty stack as a failed query, so leftovers could otherwise be taken for part of the next one.
void PropertyBuilder::discardUnfinishedQuery()
{
    expressionStack.pop(expressionStack.size());
}

void PropertyBuilder::typeCheck(const expression_t& expression)
{
    checker.visitProperty(expression);
}

// Decides whether a query may be used with dynamic templates. It covers more than the runs range
// in refuseUnsupportedForms, since MINIMIZE, MAXIMIZE and MITL_FORMULA count here too.
bool PropertyBuilder::isSmcQuery(const expression_t& expression)
{
    const kind_t kind = expression.getKind();
    return inRange(kind, PMAX, SIMULATE_COND) || kind == MINIMIZE || kind == MAXIMIZE || kind == MITL_FORMULA;
}

bool PropertyBuilder::isSmcQuery() const
{
    // The emptiness test must come first, as it guards the access to element 0; with no expression
    // the answer is false.
    return !expressionStack.empty() && isSmcQuery(expressionStack[0]);
}

void PropertyBuilder::handleExpectComment(const char* text)
{
    // The text goes to the most recently appended record, so an annotation arriving before the
    // first record is ignored.
    if (text != nullptr && *text != '\0' && !properties.empty())
        parseExpectation(text, properties.back());
}

void PropertyBuilder::property()
{
    if (expressionStack.empty())
        return;  // the query's own errors left nothing to record
    // Held by value because the pop removes the stack's entry. Popping before the checks means
    // that a refused query does not leave its expression on the stack.
    const expression_t expression = expressionStack.top();
    expressionStack.pop();

    // Type checking has to precede the error test, which would otherwise miss what this query
    // adds. With errors present no record is appended.
    typeCheck(expression);
    if (document.hasErrors())
        return;

    const kind_t kind = expression.getKind();
    if (document.hasPriorityDeclaration() || document.clockGuardOnBroadcastInput) {
        if (kind == SCENARIO || kind == OBSERVER_QUERY)
            throw TypeException(
                "$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers");
        if (expression.containsDeadlock())
            throw TypeException(
                "$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_broadcast_receivers");
    }
    // The deadlock predicate passes in E<> and A[] queries; A<> deadlock, for example, has kind AF
    // and is refused.
    if (expression.containsDeadlock() && kind != EF && kind != AG)
        throw TypeException("$Cannot_handle_this_deadlock_predicate");
    if (!document.getDynamicTemplates().empty() && !isSmcQuery(expression))
        throw TypeException("Dynamic templates are only supported for SMC queries");

    // Appended after the checks above, so a query they refuse leaves the list unchanged. The
    // append must still precede typeProperty, which writes to properties.back().
    Property& record = properties.emplace_back();
    record.line = document.findPosition(position.start).line;
    // Taken after the append, so the first record gets 1 - 1 = 0.
    record.number = static_cast<uint32_t>(properties.size() - 1);
    record.formula = expression;
    typeProperty(expression);
}

void PropertyBuilder::typeProperty(const expression_t& expression)
{
    // Runs before the model checks, so a kind without a type is refused with its own message
    // first.
    properties.back().type = typeOfKind(expression.getKind());
    refuseUnsupportedForms(expression);
}

void PropertyBuilder::refuseUnsupportedForms(const expression_t& expression)
{
    const kind_t kind = expression.getKind();
    const bool runs = inRange(kind, PROBA_QUALITATIVE_BOX, SIMULATE_COND);
    // The stochastic runs (of statistical queries, MITL formulas and learning) follow no
    // priorities, so a model with them has no runs to answer from.
    const bool learning = kind == BOUNDED_CONTROL || kind == MINIMIZE || kind == MAXIMIZE;
    if ((runs || kind == MITL_FORMULA || learning) && document.hasPriorityDeclaration())
        throw TypeException("Priorities are not supported");
    // This needs the built system, whereas the other tests here read the document or the
    // expression. Without a system the channel condition is not tested.
    if (runs && system != nullptr && hasNonBroadcastChannel(*system))
        throw TypeException("All channels must be broadcast");
    if (document.syncMode == 2 && document.hasPriorityDeclaration())
        throw TypeException("CSP synchronization is not implemented with priorities.");
    if (isSymbolicKind(kind) && (expression.usesHybrid() || expression.usesFP()))
        throw TypeException("Symbolic verification and synthesis exclude usage of doubles and hybrid clocks in "
                            "properties.");
}

// Checks the name and stores nothing: it must resolve to a symbol, and that symbol's type must be
// LSC_INSTANCE. Failures are std::runtime_error here, not TypeException as in the query checks.
void PropertyBuilder::scenario(const char* name)
{
    symbol_t symbol;
    if (!resolve(name, symbol))
        throw std::runtime_error((boost::format("$No_such_scenario: %1%") % name).str());
    if (symbol.getType().getKind() != LSC_INSTANCE)
        throw std::runtime_error((boost::format("$Not_a_LSC_template: %1%") % symbol.getName()).str());
}

// Throws before anything is recorded, so strategyName keeps its empty default; the four strategy
// callbacks that follow refuse in the same way.
void PropertyBuilder::strategyDeclaration(const char*)
{
    throw TypeException(strategiesRefused);
}

void PropertyBuilder::subjection(const char*)
{
    throw TypeException(strategiesRefused);
}

void PropertyBuilder::imitation(const char*)
{
    throw TypeException(strategiesRefused);
}

void PropertyBuilder::exprSaveStrategy()
{
    throw TypeException(strategiesRefused);
}

void PropertyBuilder::exprLoadStrategy()
{
    throw TypeException(strategiesRefused);
}

// The call ends in the exception, so no caller receives a pointer to test for null.
variable_t* PropertyBuilder::addVariable(type_t, const std::string&, expression_t)
{
    throw NotSupportedException("addVariable is not supported");
}

bool PropertyBuilder::addFunction(type_t, const std::string&)
{
    throw NotSupportedException("addFunction is not supported");
}
