#pragma once
// Default walks over statements and the collectors built on them.
//
// AbstractStatementVisitor walks into bodies and branches and ignores expressions;
// ExpressionVisitor additionally hands every expression of the walked statements (and the
// initialisers of block-local variables) to visitExpression. The collectors fill
// containers owned by the caller and never clear them.

#include <list>
#include <set>

#include "tirna/language/statement.h"

namespace TIRNA {

class AbstractStatementVisitor : public StatementVisitor
{
public:
    int32_t visitEmptyStatement(EmptyStatement* stat) override;
    int32_t visitExprStatement(ExprStatement* stat) override;
    int32_t visitAssertStatement(AssertStatement* stat) override;
    int32_t visitForStatement(ForStatement* stat) override;
    int32_t visitIterationStatement(IterationStatement* stat) override;
    int32_t visitWhileStatement(WhileStatement* stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement* stat) override;
    int32_t visitBlockStatement(BlockStatement* stat) override;
    int32_t visitSwitchStatement(SwitchStatement* stat) override;
    int32_t visitCaseStatement(CaseStatement* stat) override;
    int32_t visitDefaultStatement(DefaultStatement* stat) override;
    int32_t visitIfStatement(IfStatement* stat) override;
    int32_t visitBreakStatement(BreakStatement* stat) override;
    int32_t visitContinueStatement(ContinueStatement* stat) override;
    int32_t visitReturnStatement(ReturnStatement* stat) override;
    /// Where the leaf statements end up by default; answers 0.
    virtual int32_t visitStatement(Statement* stat);
};

class ExpressionVisitor : public AbstractStatementVisitor
{
public:
    int32_t visitExprStatement(ExprStatement* stat) override;
    int32_t visitAssertStatement(AssertStatement* stat) override;
    int32_t visitForStatement(ForStatement* stat) override;
    int32_t visitWhileStatement(WhileStatement* stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement* stat) override;
    int32_t visitBlockStatement(BlockStatement* stat) override;
    int32_t visitSwitchStatement(SwitchStatement* stat) override;
    int32_t visitCaseStatement(CaseStatement* stat) override;
    int32_t visitDefaultStatement(DefaultStatement* stat) override;
    int32_t visitIfStatement(IfStatement* stat) override;
    int32_t visitReturnStatement(ReturnStatement* stat) override;

    /// Receives each expression; empty handles are handed over too.
    virtual void visitExpression(expression_t expr) = 0;
};

/// Adds every symbol the walked statements may write.
class CollectChangesVisitor : public ExpressionVisitor
{
public:
    explicit CollectChangesVisitor(std::set<symbol_t>& changes): changes(changes) {}

    void visitExpression(expression_t expr) override;

private:
    std::set<symbol_t>& changes;
};

/// Adds every symbol the walked statements may read.
class CollectDependenciesVisitor : public ExpressionVisitor
{
public:
    explicit CollectDependenciesVisitor(std::set<symbol_t>& dependencies): dependencies(dependencies) {}

    void visitExpression(expression_t expr) override;

private:
    std::set<symbol_t>& dependencies;
};

/// Appends every statement-level expression that is or contains a dynamic-process form.
class CollectDynamicExpressions : public ExpressionVisitor
{
public:
    explicit CollectDynamicExpressions(std::list<expression_t>& expressions): expressions(expressions) {}

    void visitExpression(expression_t expr) override;

private:
    std::list<expression_t>& expressions;
};

}  // namespace TIRNA
