// The query-side operations of the expression builder: statistical and strategy queries,
// MITL formulas and the expressions over dynamically spawned processes.

#include <cstring>

#include "tirna/builders/expression_builder.h"
#include "tirna/document/type_messages.h"

namespace TIRNA {

namespace {

// The position for operands that match no piece of the query text. Nodes built with position carry
// the builder's current place instead, and the tests tell the two apart, so a new operand must
// choose one on purpose.
constexpr position_t defaultPosition{};

// Numbers that become operands of a query (bound forms, path kinds, counts) carry no text.
expression_t number(int32_t value) { return expression_t::createConstant(value, defaultPosition); }

// Bound forms 0 (steps) and 1 (global time) are constants; any other form has the clock
// expression on the stack below the bound.
bool hasClock(int32_t boundForm) { return boundForm != 0 && boundForm != 1; }

}  // namespace

// Gives the variable operand of a bounded query: the constant 0 or 1 for those two forms,
// otherwise the clock expression. clockDepth is the number of entries above the clock, so a caller
// must fetch the variable before it pops, and must change the depth whenever its stack layout
// changes.
expression_t ExpressionBuilder::boundVariable(int32_t boundForm, uint32_t clockDepth) const
{
    return hasClock(boundForm) ? expressionStack[clockDepth] : number(boundForm);
}

// Gives both lists the type LIST, but only if neither is the constant true that fills the place of
// an absent list. If one or both are absent, neither type is touched and a placeholder stays BOOL.
void ExpressionBuilder::typeFeatureLists(expression_t& first, expression_t& second) const
{
    if (!first.isTrue() && !second.isTrue()) {
        first.setType(type_t::createPrimitive(LIST, position));
        second.setType(type_t::createPrimitive(LIST, position));
    }
}

// ---- statistical queries -------------------------------------------------------------------

void ExpressionBuilder::exprProbaQualitative(int32_t boundForm, kind_t pathKind, kind_t comparison,
                                             double probability)
{
    // Index 0 is the top of the stack: the formula at 0, the bound at 1 and, for a clock form, the
    // clock at 2. They are taken out before the pop further down removes them.
    expression_t variable = boundVariable(boundForm, 2);
    expression_t bound = expressionStack[1];
    expression_t formula = expressionStack[0];
    kind_t kind;
    // Pr[<=10](<> x > 1) <= 0.3 becomes a PROBA_BOX over NOT(x > 1) with the threshold 1.0 - 0.3 =
    // 0.7. A comparison other than LE goes to the second branch, which keeps formula and
    // probability as they are.
    if (comparison == LE) {
        // Every stored test compares by >=: Pr(<> f) <= p is Pr([] !f) >= 1 - p.
        formula = expression_t::createUnary(NOT, formula, position);
        probability = 1.0 - probability;
        kind = pathKind != BOX ? PROBA_BOX : PROBA_DIAMOND;
    } else {
        kind = pathKind == BOX ? PROBA_BOX : PROBA_DIAMOND;
    }
    expression_t threshold = expression_t::createDouble(probability, position);
    expressionStack.pop(hasClock(boundForm) ? 3 : 2);
    expressionStack.push(expression_t::createNary(kind, {variable, bound, formula, threshold}, position));
}

// The four operands are variable, left side, bound and right side. The bound is therefore operand
// 2 here, while exprProbaQualitative stores it as operand 1.
void ExpressionBuilder::exprProbaQuantitative(int32_t boundForm, kind_t pathKind, bool until)
{
    const kind_t kind = pathKind == BOX ? PROBA_QUANT_BOX : PROBA_QUANT_DIAMOND;
    std::vector<expression_t> operands;
    if (until) {
        // Pr[t<=5](a U b) leaves b at 0, a at 1, the bound 5 at 2 and t at 3, which gives the
        // operands t, a, 5, b.
        operands = {boundVariable(boundForm, 3), expressionStack[1], expressionStack[2], expressionStack[0]};
        expressionStack.pop(hasClock(boundForm) ? 4 : 3);
    } else {
        // A plain <> or [] has no left side, so true takes its place and the node keeps four
        // operands. The constant 1 must be retyped as BOOL to count as true and not as a number.
        expression_t always = makeConstant(1);
        always.setType(type_t::createPrimitive(BOOL, defaultPosition));
        operands = {boundVariable(boundForm, 2), always, expressionStack[1], expressionStack[0]};
        expressionStack.pop(hasClock(boundForm) ? 3 : 2);
    }
    expressionStack.push(expression_t::createNary(kind, std::move(operands), position));
}

void ExpressionBuilder::exprProbaCompare(int32_t boundForm1, kind_t pathKind1, int32_t boundForm2,
                                         kind_t pathKind2)
{
    // The second side lies above the first, so its clock pushes the entries of the first side one
    // deeper. With a clock only on the second side, the depths are formula 0, bound 1 and clock 2,
    // then formula 3 and bound 4 of the first side.
    const uint32_t k = hasClock(boundForm2) ? 1 : 0;
    std::vector<expression_t> operands = {
        boundVariable(boundForm1, 4 + k), expressionStack[3 + k], number(pathKind1), expressionStack[2 + k],
        boundVariable(boundForm2, 2),     expressionStack[1],     number(pathKind2), expressionStack[0],
    };
    // Two or three entries belong to the first side, k to the second clock and two to the second
    // formula and bound. Clocks on both sides make 3 + 1 + 2 = 6.
    expressionStack.pop((hasClock(boundForm1) ? 3 : 2) + k + 2);
    expressionStack.push(expression_t::createNary(PROBA_COMPARE, std::move(operands), position));
}

void ExpressionBuilder::exprProbaExpected(int32_t boundForm, const char* aggregate)
{
    // The word is checked before the stack is touched, so a refusal leaves the operands where they
    // were. The match is exact and minds the case: "Min" is refused.
    int32_t which;
    if (std::strcmp(aggregate, "min") == 0)
        which = 0;
    else if (std::strcmp(aggregate, "max") == 0)
        which = 1;
    else
        throw TypeException("min or max expected");
    std::vector<expression_t> operands = {boundVariable(boundForm, 3), expressionStack[2], expressionStack[1],
                                          expressionStack[0], number(which)};
    expressionStack.pop(hasClock(boundForm) ? 4 : 3);
    expressionStack.push(expression_t::createNary(PROBA_EXPECTED, std::move(operands), position));
}

void ExpressionBuilder::exprSimulate(int32_t runs, int32_t boundForm, uint32_t expressions, bool hasFilter,
                                     int32_t acceptCount)
{
    const uint32_t above = expressions + (hasFilter ? 1 : 0);  // expressions above the bound
    std::vector<expression_t> operands = {number(runs), boundVariable(boundForm, above + 1),
                                          expressionStack[above]};
    // Goes from the deepest observed expression towards the top, so the operands keep the order of
    // the text. The condition compares depth before lowering it: for {x, y} with a filter, above
    // is 3 and the body sees 2 (x) and 1 (y), leaving 0 to the filter. With no expressions the
    // body is not entered.
    for (uint32_t depth = above; depth-- > above - expressions;)
        operands.push_back(expressionStack[depth]);
    if (hasFilter) {
        operands.push_back(expressionStack[0]);
        operands.push_back(number(acceptCount));
    }
    expressionStack.pop(expressions + 1 + (hasClock(boundForm) ? 1 : 0) + (hasFilter ? 1 : 0));
    expressionStack.push(
        expression_t::createNary(hasFilter ? SIMULATE_FILTER : SIMULATE, std::move(operands), position));
}

void ExpressionBuilder::exprMinMaxExp(kind_t resultKind, int32_t priceForm, int32_t boundForm, kind_t pathKind)
{
    // The wrong path is only reported. The query is still built and its operands are popped, so
    // the stack stays in step.
    if (pathKind != DIAMOND)
        report("$Wrong_path_quantifier");
    // Also the index of the price expression, which lies below all of these entries. For
    // minE(cost) [<=10] the goal, two lists and the bound fill 0 to 3, so cost is at 4 and five
    // entries are popped; a clock moves it to 5 and makes that six.
    const uint32_t depth = hasClock(boundForm) ? 5 : 4;  // bound variable, bound, lists, goal
    expression_t variable = boundVariable(boundForm, 4);
    expression_t bound = expressionStack[3];
    expression_t first = expressionStack[2];
    expression_t second = expressionStack[1];
    expression_t goal = expressionStack[0];
    typeFeatureLists(first, second);

    expression_t price;
    uint32_t popped = depth;
    // Only form 1 has an entry of its own on the stack. Form 0 uses the constant 1 as the price
    // and form 2 uses the goal itself, so neither raises the number of entries to pop.
    switch (priceForm) {
    case 0: price = number(1); break;
    case 1:
        price = expressionStack[depth];
        popped = depth + 1;
        break;
    case 2: price = goal; break;
    default: report("$Unknown_price_type");
    }
    expressionStack.pop(popped);
    expressionStack.push(expression_t::createNary(
        resultKind, {variable, bound, goal, price, number(0), first, second}, position));
}

void ExpressionBuilder::exprLoadStrategy()
{
    // The file lies on top of the two lists, but it becomes the first operand of the node.
    expression_t first = expressionStack[2];
    expression_t second = expressionStack[1];
    expression_t file = expressionStack[0];
    typeFeatureLists(first, second);
    expressionStack.pop(3);
    expressionStack.push(expression_t::createTernary(LOAD_STRAT, file, first, second, position));
}

void ExpressionBuilder::exprSaveStrategy()
{
    expressionStack.top() = expression_t::createUnary(SAVE_STRAT, expressionStack.top(), position);
}

void ExpressionBuilder::exprScenario(const char* name)
{
    // Takes nothing from the stack and pushes one entry whether or not the name was found. The
    // result of resolve is not looked at, so an unknown name gives no message here.
    symbol_t symbol;
    resolve(name, symbol);  // an unknown name leaves the symbol empty
    expressionStack.push(
        expression_t::createUnary(SCENARIO, expression_t::createIdentifier(symbol, defaultPosition), position));
}

// ---- MITL formulas -------------------------------------------------------------------------

void ExpressionBuilder::exprMitlUntil()
{
    // This overload has no interval and closes a whole MITL query by wrapping the finished
    // formula. The overload with two numbers builds the until operator itself.
    expressionStack.top() = expression_t::createUnary(MITL_FORMULA, mitlOperand(expressionStack.top()), position);
}

// The two sides come from the stack and the interval from the parameters. The interval is stored
// as given: p R[7, 3] q keeps 7 and 3. Both sides go through mitlOperand, which leaves an existing
// atom as it is.
void ExpressionBuilder::mitlInterval(kind_t kind, int32_t lower, int32_t upper)
{
    expression_t left = mitlOperand(expressionStack[1]);
    expression_t right = mitlOperand(expressionStack[0]);
    expressionStack.pop(2);
    expressionStack.push(expression_t::createNary(kind, {left, number(lower), number(upper), right}, position));
}

void ExpressionBuilder::exprMitlUntil(int32_t lower, int32_t upper) { mitlInterval(MITL_UNTIL, lower, upper); }

void ExpressionBuilder::exprMitlRelease(int32_t lower, int32_t upper) { mitlInterval(MITL_RELEASE, lower, upper); }

// Eventually within [l, u] is true U[l, u] f; always within [l, u] is false R[l, u] f.
void ExpressionBuilder::mitlEventually(kind_t kind, int32_t atomValue, int32_t lower, int32_t upper)
{
    // The left side is made here, so only one entry is read and replaced. For <>[2, 5] f the atom
    // holds 1, for [][2, 5] f it holds 0.
    expression_t atom = makeMitlAtom(number(atomValue));
    expression_t formula = mitlOperand(expressionStack.top());
    expressionStack.top() = expression_t::createNary(kind, {atom, number(lower), number(upper), formula}, position);
}

void ExpressionBuilder::exprMitlDiamond(int32_t lower, int32_t upper) { mitlEventually(MITL_UNTIL, 1, lower, upper); }

void ExpressionBuilder::exprMitlBox(int32_t lower, int32_t upper) { mitlEventually(MITL_RELEASE, 0, lower, upper); }

void ExpressionBuilder::exprMitlNext()
{
    expressionStack.top() = expression_t::createUnary(MITL_NEXT, mitlOperand(expressionStack.top()), position);
}

void ExpressionBuilder::exprMitlConj()
{
    // Both sides are taken as they stand, without mitlOperand, so a plain expression must have
    // gone through exprMitlAtom before. exprMitlDisj has the same precondition.
    expression_t left = expressionStack[1];
    expression_t right = expressionStack[0];
    expressionStack.pop(2);
    expressionStack.push(expression_t::createBinary(MITL_CONJ, left, right, position));
}

void ExpressionBuilder::exprMitlDisj()
{
    expression_t left = expressionStack[1];
    expression_t right = expressionStack[0];
    expressionStack.pop(2);
    expressionStack.push(expression_t::createBinary(MITL_DISJ, left, right, position));
}

void ExpressionBuilder::exprMitlAtom()
{
    expression_t& top = expressionStack.top();
    // An entry that is already an MITL formula is left alone, so calling this twice adds no second
    // MITL_ATOM.
    if (!isMitlFormula(top))
        top = expression_t::createUnary(MITL_ATOM, top, position);
}

// ---- dynamic processes ---------------------------------------------------------------------

void ExpressionBuilder::exprSpawn(uint32_t arguments)
{
    // The template's identifier lies below its arguments and so comes out as operands[0]. Even
    // spawn D() takes one entry.
    std::vector<expression_t> operands = expressionStack.topEntries(arguments + 1);
    expressionStack.pop(arguments + 1);
    // Must be read before operands is moved into the call below.
    type_t type = operands[0].getType();
    expressionStack.push(expression_t::createNary(SPAWN, std::move(operands), position, type));
}

void ExpressionBuilder::exprExit() { expressionStack.push(expression_t::createExit(position)); }

void ExpressionBuilder::exprNumOf()
{
    expressionStack.top() = expression_t::createUnary(NUMOF, expressionStack.top(), position,
                                                      type_t::createPrimitive(INT, position));
}

void ExpressionBuilder::dynamicQuantifierBegin(const char* name, const char* templateName)
{
    frame_t scope = pushSubFrame();
    scope.addSymbol(name, type_t::createPrimitive(PROCESSVAR, position));
    // The template's identifier was pushed just before; the End recognises its own scope by it.
    dynamicScopes.push_back({scope, expressionStack.top()});
    // The scope is already recorded when this lookup fails and the exception leaves, so the
    // matching End can still close it. Only the binding is missing then, yet closeDynamicScope
    // calls unbindDynamicTemplate all the same.
    template_t* templ = document.getDynamicTemplate(templateName);
    if (templ == nullptr)
        throw unknownDynamicTemplateError(templateName);
    bindDynamicTemplate(templ, name);
}

void ExpressionBuilder::closeDynamicScope(const char* name, expression_t& variable, expression_t& templ,
                                          expression_t& body)
{
    body = expressionStack[0];
    templ = expressionStack[1];
    expressionStack.pop(2);
    // When the template's name was unknown the grammar skipped the Begin, so there is no scope
    // of this quantifier to close: the innermost one belongs to an enclosing construct.
    if (dynamicScopes.empty() || dynamicScopes.back().templateExpression != templ) {
        // A false constant stands in for the variable. Both stack entries are gone by now, but
        // frames, scopes and bindings stay as they are for the enclosing construct.
        variable = makeConstant(0);
        variable.setType(type_t::createPrimitive(BOOL, defaultPosition));
        return;
    }
    // Begin put the variable into this frame, so it has to be read before popFrame takes the frame
    // away.
    variable = expression_t::createIdentifier(frames.back()[0], position);
    dynamicScopes.pop_back();
    popFrame();
    unbindDynamicTemplate(name);
}

void ExpressionBuilder::dynamicQuantifierEnd(const char* name, kind_t plainKind, kind_t mitlKind)
{
    expression_t variable, templ, body;
    closeDynamicScope(name, variable, templ, body);
    bool mitl = isMitlFormula(body);
    // A lone atom is a plain expression in a wrapper. It is unwrapped and the quantifier gets
    // plainKind, which leaves mitlKind to bodies with an MITL operator, such as X p.
    if (mitl && body.getKind() == MITL_ATOM) {
        body = body[0].clone();
        mitl = false;
    }
    expressionStack.push(expression_t::createTernary(mitl ? mitlKind : plainKind, variable, templ, body, position,
                                                     type_t::createPrimitive(BOOL, position)));
}

void ExpressionBuilder::dynamicIterationEnd(const char* name, kind_t kind)
{
    expression_t variable, templ, body;
    closeDynamicScope(name, variable, templ, body);
    // A sum has the type of what it adds up; a foreach is INT whatever the type of its body.
    type_t type = kind == SUM_DYNAMIC ? body.getType() : type_t::createPrimitive(INT, position);
    expressionStack.push(expression_t::createTernary(kind, variable, templ, body, position, type));
}

// The four Begins open the same scope. Which quantifier it becomes is settled by the End that is
// called.
void ExpressionBuilder::exprForAllDynamicBegin(const char* name, const char* templateName)
{
    dynamicQuantifierBegin(name, templateName);
}

void ExpressionBuilder::exprExistsAllDynamicBegin(const char* name, const char* templateName)
{
    dynamicQuantifierBegin(name, templateName);
}

void ExpressionBuilder::exprSumDynamicBegin(const char* name, const char* templateName)
{
    dynamicQuantifierBegin(name, templateName);
}

void ExpressionBuilder::exprForeachDynamicBegin(const char* name, const char* templateName)
{
    dynamicQuantifierBegin(name, templateName);
}

void ExpressionBuilder::exprForAllDynamicEnd(const char* name) { dynamicQuantifierEnd(name, FORALL_DYNAMIC, MITL_FORALL); }

void ExpressionBuilder::exprExistsAllDynamicEnd(const char* name)
{
    dynamicQuantifierEnd(name, EXISTS_DYNAMIC, MITL_EXISTS);
}

void ExpressionBuilder::exprSumDynamicEnd(const char* name) { dynamicIterationEnd(name, SUM_DYNAMIC); }

void ExpressionBuilder::exprForeachDynamicEnd(const char* name) { dynamicIterationEnd(name, FOREACH_DYNAMIC); }

}  // namespace TIRNA
