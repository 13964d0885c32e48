#pragma once
// Statements of function bodies, and the visitor interface through which they are walked.
//
// Every statement lives on the heap and has exactly one owner: the enclosing statement,
// the enclosing block, or the function record. Expressions are shared handles held by value.
// A block statement is also a declaration block: the local declarations of a block live in
// the block itself.

#include <memory>
#include <string>
#include <vector>

#include "tirna/document/declarations.h"
#include "tirna/language/expression.h"
#include "tirna/document/symbols.h"

namespace TIRNA {

class StatementVisitor;

class Statement
{
public:
    virtual ~Statement() = default;
    /// Calls the visitor's operation for this class and returns its result.
    virtual int32_t accept(StatementVisitor* visitor) = 0;
    /// True when every run of the statement ends in a return.
    virtual bool returns() const = 0;
    /// Model text of the statement, indented by `indent`; never ends in a newline.
    virtual std::string toString(const std::string& indent) const = 0;

protected:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
};

class EmptyStatement : public Statement
{
public:
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& indent) const override;
};

class ExprStatement : public Statement
{
public:
    explicit ExprStatement(expression_t expr): expr(std::move(expr)) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& indent) const override;

    expression_t expr;
};

class AssertStatement : public Statement
{
public:
    explicit AssertStatement(expression_t expr): expr(std::move(expr)) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& indent) const override;

    expression_t expr;
};

class ForStatement : public Statement
{
public:
    ForStatement(expression_t init, expression_t condition, expression_t step, std::unique_ptr<Statement> body);
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& indent) const override;

    expression_t init;
    expression_t condition;
    expression_t step;
    std::unique_ptr<Statement> body;
};

/// `for (variable : type)`: iterates a bound variable over a range or scalar type. The body
/// is installed by the builder when the loop ends; it is required by every other operation.
class IterationStatement : public Statement
{
public:
    IterationStatement(symbol_t variable, frame_t frame);
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& indent) const override;

    frame_t frame;
    symbol_t variable;
    std::unique_ptr<Statement> body;
};

class WhileStatement : public Statement
{
public:
    WhileStatement(expression_t condition, std::unique_ptr<Statement> body);
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& indent) const override;

    expression_t condition;
    std::unique_ptr<Statement> body;
};

class DoWhileStatement : public Statement
{
public:
    DoWhileStatement(std::unique_ptr<Statement> body, expression_t condition);
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return body->returns(); }
    std::string toString(const std::string& indent) const override;

    std::unique_ptr<Statement> body;
    expression_t condition;
};

/// A block: its statements in source order, owned, and its local declarations.
class BlockStatement : public Statement, public declarations_t
{
public:
    using iterator = std::vector<std::unique_ptr<Statement>>::iterator;
    using const_iterator = std::vector<std::unique_ptr<Statement>>::const_iterator;

    explicit BlockStatement(frame_t frame);
    ~BlockStatement() override;
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override;
    std::string toString(const std::string& indent) const override;

    /// Appends a statement; the block takes ownership.
    void push(std::unique_ptr<Statement> statement);
    /// Removes the last statement (the block must not be empty) and hands it back.
    std::unique_ptr<Statement> pop();
    /// The last statement (the block must not be empty); ownership unchanged.
    Statement* back();

    iterator begin() { return statements.begin(); }
    iterator end() { return statements.end(); }
    const_iterator begin() const { return statements.begin(); }
    const_iterator end() const { return statements.end(); }

    /// The statements, each followed by a newline; a block nested in the block is printed
    /// in braces, as it opens a scope of its own.
    std::string statementsText(const std::string& indent) const;

    std::vector<std::unique_ptr<Statement>> statements;

protected:
    /// The block's local declarations followed by its statements.
    std::string contentText(const std::string& indent) const;
};

/// The body of a function bound to a function of a dynamically loaded library.
class ExternalBlockStatement : public BlockStatement
{
public:
    ExternalBlockStatement(frame_t frame, void* functionAddress, bool returnsValue);
    bool returns() const override { return returnsValue; }

    void* functionAddress;  // not owned
    bool returnsValue;
};

class SwitchStatement : public BlockStatement
{
public:
    SwitchStatement(frame_t frame, expression_t condition);
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& indent) const override;

    expression_t condition;
};

class CaseStatement : public BlockStatement
{
public:
    CaseStatement(frame_t frame, expression_t value);
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& indent) const override;

    expression_t value;
};

class DefaultStatement : public BlockStatement
{
public:
    explicit DefaultStatement(frame_t frame);
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
};

class IfStatement : public Statement
{
public:
    IfStatement(expression_t condition, std::unique_ptr<Statement> thenBranch,
                std::unique_ptr<Statement> elseBranch = nullptr);
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override;
    std::string toString(const std::string& indent) const override;

    expression_t condition;
    std::unique_ptr<Statement> thenBranch;
    std::unique_ptr<Statement> elseBranch;  // null for an if without else
};

class BreakStatement : public Statement
{
public:
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& indent) const override;
};

class ContinueStatement : public Statement
{
public:
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string toString(const std::string& indent) const override;
};

class ReturnStatement : public Statement
{
public:
    explicit ReturnStatement(expression_t value = {}): value(std::move(value)) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return true; }
    std::string toString(const std::string& indent) const override;

    expression_t value;  // empty for a return without value
};

/// The operations `accept` dispatches to, one per statement class (an external block goes
/// to visitBlockStatement).
class StatementVisitor
{
public:
    virtual ~StatementVisitor() = default;
    virtual int32_t visitEmptyStatement(EmptyStatement* stat) = 0;
    virtual int32_t visitExprStatement(ExprStatement* stat) = 0;
    virtual int32_t visitAssertStatement(AssertStatement* stat) = 0;
    virtual int32_t visitForStatement(ForStatement* stat) = 0;
    virtual int32_t visitIterationStatement(IterationStatement* stat) = 0;
    virtual int32_t visitWhileStatement(WhileStatement* stat) = 0;
    virtual int32_t visitDoWhileStatement(DoWhileStatement* stat) = 0;
    virtual int32_t visitBlockStatement(BlockStatement* stat) = 0;
    virtual int32_t visitSwitchStatement(SwitchStatement* stat) = 0;
    virtual int32_t visitCaseStatement(CaseStatement* stat) = 0;
    virtual int32_t visitDefaultStatement(DefaultStatement* stat) = 0;
    virtual int32_t visitIfStatement(IfStatement* stat) = 0;
    virtual int32_t visitBreakStatement(BreakStatement* stat) = 0;
    virtual int32_t visitContinueStatement(ContinueStatement* stat) = 0;
    virtual int32_t visitReturnStatement(ReturnStatement* stat) = 0;
};

}  // namespace TIRNA
