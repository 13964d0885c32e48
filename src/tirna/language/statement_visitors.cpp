/*
 * Walks statement trees by double dispatch: a composite statement passes its parts back to the
 * visitor through accept, and plain statements end in visitStatement. The abstract layer follows
 * statements only. The expression layer overrides the kinds that carry expressions, passes those
 * to visitExpression and then goes on into the nested statements. The collectors supply just
 * visitExpression, so the order of the walk decides the order in which expressions reach them.
 */
#include "tirna/language/statement_visitors.h"

namespace TIRNA {

int32_t AbstractStatementVisitor::visitStatement(Statement*) { return 0; }
int32_t AbstractStatementVisitor::visitEmptyStatement(EmptyStatement* s) { return visitStatement(s); }
int32_t AbstractStatementVisitor::visitExprStatement(ExprStatement* s) { return visitStatement(s); }
int32_t AbstractStatementVisitor::visitAssertStatement(AssertStatement* s) { return visitStatement(s); }
int32_t AbstractStatementVisitor::visitBreakStatement(BreakStatement* s) { return visitStatement(s); }
int32_t AbstractStatementVisitor::visitContinueStatement(ContinueStatement* s) { return visitStatement(s); }
int32_t AbstractStatementVisitor::visitReturnStatement(ReturnStatement* s) { return visitStatement(s); }
// The body's answer becomes the loop's answer. A loop must have a body, as no null test is made
// here.
int32_t AbstractStatementVisitor::visitForStatement(ForStatement* s) { return s->body->accept(this); }
int32_t AbstractStatementVisitor::visitIterationStatement(IterationStatement* s) { return s->body->accept(this); }
int32_t AbstractStatementVisitor::visitWhileStatement(WhileStatement* s) { return s->body->accept(this); }
int32_t AbstractStatementVisitor::visitDoWhileStatement(DoWhileStatement* s) { return s->body->accept(this); }

// Answers what the last statement answered, or 0 for an empty block: statements answering 1 and
// then 0 give 0.
int32_t AbstractStatementVisitor::visitBlockStatement(BlockStatement* s)
{
    int32_t result = 0;
    for (auto& statement : s->statements)
        result = statement->accept(this);
    return result;
}

// The cases are the statements of the switch seen as a block, so they are reached through the same
// loop.
int32_t AbstractStatementVisitor::visitSwitchStatement(SwitchStatement* s) { return visitBlockStatement(s); }
int32_t AbstractStatementVisitor::visitCaseStatement(CaseStatement* s) { return visitBlockStatement(s); }
int32_t AbstractStatementVisitor::visitDefaultStatement(DefaultStatement* s) { return visitBlockStatement(s); }

// Both branches are walked, but with an else branch the then result is dropped and the else result
// is returned.
int32_t AbstractStatementVisitor::visitIfStatement(IfStatement* s)
{
    const int32_t result = s->thenBranch->accept(this);
    return s->elseBranch != nullptr ? s->elseBranch->accept(this) : result;
}

int32_t ExpressionVisitor::visitExprStatement(ExprStatement* s)
{
    visitExpression(s->expr);
    return 0;
}

int32_t ExpressionVisitor::visitAssertStatement(AssertStatement* s)
{
    visitExpression(s->expr);
    return 0;
}

int32_t ExpressionVisitor::visitReturnStatement(ReturnStatement* s)
{
    visitExpression(s->value);
    return 0;
}

int32_t ExpressionVisitor::visitForStatement(ForStatement* s)
{
    // All three header expressions are handed over before the body, so the step precedes
    // expressions of the body that run before it.
    visitExpression(s->init);
    visitExpression(s->condition);
    visitExpression(s->step);
    return s->body->accept(this);
}

int32_t ExpressionVisitor::visitWhileStatement(WhileStatement* s)
{
    visitExpression(s->condition);
    return s->body->accept(this);
}

int32_t ExpressionVisitor::visitDoWhileStatement(DoWhileStatement* s)
{
    visitExpression(s->condition);
    return s->body->accept(this);
}

int32_t ExpressionVisitor::visitBlockStatement(BlockStatement* s)
{
    // Initialisers of the block's own variables come first; parameters carry no record.
    for (uint32_t i = 0; i < s->frame.getSize(); ++i) {
        // A non-null record in a block's frame is cast to variable_t unverified, so nothing else
        // may be attached to these symbols.
        symbol_t symbol = s->frame[static_cast<int32_t>(i)];
        if (const void* record = symbol.getDataConst())
            visitExpression(static_cast<const variable_t*>(record)->init);
    }
    for (auto& statement : s->statements)
        statement->accept(this);
    return 0;
}

int32_t ExpressionVisitor::visitSwitchStatement(SwitchStatement* s)
{
    visitExpression(s->condition);
    return visitBlockStatement(s);
}

int32_t ExpressionVisitor::visitCaseStatement(CaseStatement* s)
{
    visitExpression(s->value);
    return visitBlockStatement(s);
}

int32_t ExpressionVisitor::visitDefaultStatement(DefaultStatement* s) { return visitBlockStatement(s); }

int32_t ExpressionVisitor::visitIfStatement(IfStatement* s)
{
    visitExpression(s->condition);
    s->thenBranch->accept(this);
    if (s->elseBranch != nullptr)
        s->elseBranch->accept(this);
    return 0;
}

// The target is a set, so a symbol written several times is kept once.
void CollectChangesVisitor::visitExpression(expression_t expr) { expr.collectPossibleWrites(changes); }

void CollectDependenciesVisitor::visitExpression(expression_t expr)
{
    expr.collectPossibleReads(dependencies, false);
}

void CollectDynamicExpressions::visitExpression(expression_t expr)
{
    // The whole expression is appended once, however many dynamic parts it holds; equal
    // expressions from different statements each get an entry.
    if (expr.isDynamic() || expr.containsDynamic())
        expressions.push_back(expr);
}

}  // namespace TIRNA
