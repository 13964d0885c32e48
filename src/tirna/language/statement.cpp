/*
 * Implements the statement tree of function bodies: how a node takes over its children, how a
 * block frees them, whether running a node ends in a return, and how a node is dispatched to a
 * visitor and printed. Constructors move their arguments in, which leaves a parent as the one
 * owner of its children. accept goes a single step and leaves the descent to the visitor, while
 * returns and toString ask the children directly where they need them. Printing hands an indent
 * down, one tab deeper per nesting level, and the enclosing form writes the braces.
 */
#include "tirna/language/statement.h"

#include <typeinfo>

namespace TIRNA {

ForStatement::ForStatement(expression_t init, expression_t condition, expression_t step,
                           std::unique_ptr<Statement> body):
    init(std::move(init)), condition(std::move(condition)), step(std::move(step)), body(std::move(body))
{}

// body stays null here; toString dereferences it unchecked, so it has to be assigned before the
// loop is printed.
IterationStatement::IterationStatement(symbol_t variable, frame_t frame):
    frame(std::move(frame)), variable(std::move(variable))
{}

WhileStatement::WhileStatement(expression_t condition, std::unique_ptr<Statement> body):
    condition(std::move(condition)), body(std::move(body))
{}

DoWhileStatement::DoWhileStatement(std::unique_ptr<Statement> body, expression_t condition):
    body(std::move(body)), condition(std::move(condition))
{}

// frame is inherited from declarations_t and so cannot stand in the initializer list; this-> picks
// it over the parameter of the same name.
BlockStatement::BlockStatement(frame_t frame) { this->frame = std::move(frame); }

BlockStatement::~BlockStatement()
{
    // Release the frame first, then the statements from first to last, then the declarations.
    frame = frame_t();
    // The vector's own destructor promises no element order, so the loop fixes it. The vector then
    // holds null pointers only, and the declarations_t base is destroyed after it.
    for (auto& statement : statements)
        statement.reset();
}

// The statement list starts out empty, so the flag, not the last statement, has to answer
// returns() for this class.
ExternalBlockStatement::ExternalBlockStatement(frame_t frame, void* functionAddress, bool returnsValue):
    BlockStatement(std::move(frame)), functionAddress(functionAddress), returnsValue(returnsValue)
{}

SwitchStatement::SwitchStatement(frame_t frame, expression_t condition):
    BlockStatement(std::move(frame)), condition(std::move(condition))
{}

CaseStatement::CaseStatement(frame_t frame, expression_t value):
    BlockStatement(std::move(frame)), value(std::move(value))
{}

DefaultStatement::DefaultStatement(frame_t frame): BlockStatement(std::move(frame)) {}

IfStatement::IfStatement(expression_t condition, std::unique_ptr<Statement> thenBranch,
                         std::unique_ptr<Statement> elseBranch):
    condition(std::move(condition)), thenBranch(std::move(thenBranch)), elseBranch(std::move(elseBranch))
{}

void BlockStatement::push(std::unique_ptr<Statement> statement) { statements.push_back(std::move(statement)); }

std::unique_ptr<Statement> BlockStatement::pop()
{
    // Moving the pointer out first keeps the statement alive, since pop_back then destroys a null
    // pointer.
    std::unique_ptr<Statement> last = std::move(statements.back());
    statements.pop_back();
    return last;
}

Statement* BlockStatement::back() { return statements.back().get(); }

// Looks at the last statement alone: a return followed by an empty statement answers false. The
// emptiness test must come first, because back() on an empty vector is undefined.
bool BlockStatement::returns() const { return !statements.empty() && statements.back()->returns(); }

bool IfStatement::returns() const
{
    // Without an else, a false condition runs past the statement, so a null elseBranch answers
    // false; testing it first also guards the call after it.
    return thenBranch->returns() && elseBranch != nullptr && elseBranch->returns();
}

// ---- dispatch ------------------------------------------------------------------------------

int32_t EmptyStatement::accept(StatementVisitor* v) { return v->visitEmptyStatement(this); }
// In each accept, this has the concrete class type, so the matching operation is chosen without a
// cast and its number is passed back unchanged.
int32_t ExprStatement::accept(StatementVisitor* v) { return v->visitExprStatement(this); }
int32_t AssertStatement::accept(StatementVisitor* v) { return v->visitAssertStatement(this); }
int32_t ForStatement::accept(StatementVisitor* v) { return v->visitForStatement(this); }
int32_t IterationStatement::accept(StatementVisitor* v) { return v->visitIterationStatement(this); }
int32_t WhileStatement::accept(StatementVisitor* v) { return v->visitWhileStatement(this); }
int32_t DoWhileStatement::accept(StatementVisitor* v) { return v->visitDoWhileStatement(this); }
// ExternalBlockStatement has no accept of its own and lands here. Switch, case and default blocks
// need their overrides, or they would reach visitBlockStatement too.
int32_t BlockStatement::accept(StatementVisitor* v) { return v->visitBlockStatement(this); }
int32_t SwitchStatement::accept(StatementVisitor* v) { return v->visitSwitchStatement(this); }
int32_t CaseStatement::accept(StatementVisitor* v) { return v->visitCaseStatement(this); }
int32_t DefaultStatement::accept(StatementVisitor* v) { return v->visitDefaultStatement(this); }
int32_t IfStatement::accept(StatementVisitor* v) { return v->visitIfStatement(this); }
int32_t BreakStatement::accept(StatementVisitor* v) { return v->visitBreakStatement(this); }
int32_t ContinueStatement::accept(StatementVisitor* v) { return v->visitContinueStatement(this); }
int32_t ReturnStatement::accept(StatementVisitor* v) { return v->visitReturnStatement(this); }

// ---- printing ------------------------------------------------------------------------------
// The text is read back by the model parser, so every form prints model source.

namespace {
std::string text(const expression_t& e) { return e.toString(false); }
std::string deeper(const std::string& indent) { return indent + "\t"; }
}  // namespace

// Ignores the indent; within a block the newline that statementsText adds leaves an empty line.
std::string EmptyStatement::toString(const std::string&) const { return {}; }
std::string ExprStatement::toString(const std::string& indent) const { return indent + text(expr) + ";"; }

std::string AssertStatement::toString(const std::string& indent) const
{
    return indent + "assert(" + text(expr) + ");";
}

std::string ReturnStatement::toString(const std::string& indent) const
{
    return indent + "return " + text(value) + ";";
}

std::string BreakStatement::toString(const std::string& indent) const { return indent + "break;"; }
std::string ContinueStatement::toString(const std::string& indent) const { return indent + "continue;"; }

std::string BlockStatement::contentText(const std::string& indent) const
{
    return localDeclarationsText(frame, indent) + statementsText(indent);
}

std::string BlockStatement::statementsText(const std::string& indent) const
{
    std::string out;
    for (const auto& statement : statements) {
        // A block's toString gives bare content, so the braces are added here. typeid matches the
        // exact class: switch, case and default blocks take the other path, whereas a dynamic_cast
        // would match them as well. The pointer must not be null, as typeid would then throw.
        if (typeid(*statement) == typeid(BlockStatement))
            out += indent + "{\n" + statement->toString(deeper(indent)) + indent + "}";
        else
            out += statement->toString(indent);
        out += "\n";
    }
    return out;
}

std::string BlockStatement::toString(const std::string& indent) const { return contentText(indent); }

std::string CaseStatement::toString(const std::string& indent) const
{
    // A case gets no braces, just deeper content: at an indent of one tab, the label stands one
    // tab in and its statements two.
    return indent + "case " + text(value) + ":\n" + contentText(deeper(indent));
}

std::string SwitchStatement::toString(const std::string& indent) const
{
    return indent + "switch(" + text(condition) + ")\n" + indent + "{\n" + contentText(deeper(indent)) + indent +
           "}";
}

std::string WhileStatement::toString(const std::string& indent) const
{
    // A block body ends each statement with a newline, so the closing brace starts a line of its
    // own.
    return indent + "while(" + text(condition) + ")\n" + indent + "{\n" + body->toString(deeper(indent)) + indent +
           "}";
}

std::string DoWhileStatement::toString(const std::string& indent) const
{
    return indent + "do {\n" + body->toString(deeper(indent)) + indent + "} while (" + text(condition) + ");";
}

std::string ForStatement::toString(const std::string& indent) const
{
    return indent + "for (" + text(init) + "; " + text(condition) + "; " + text(step) + ")\n{\n" +
           body->toString(deeper(indent)) + "}";
}

std::string IterationStatement::toString(const std::string& indent) const
{
    return indent + "for (" + variable.getName() + " : " + boundVariableTypeText(variable.getType()) +
           ")\n{\n" + body->toString(deeper(indent)) + "}";
}

std::string IfStatement::toString(const std::string& indent) const
{
    std::string out = indent + "if (" + text(condition) + ")\n" + indent + "{\n" +
                      thenBranch->toString(deeper(indent)) + indent + "}";
    // An else branch that is itself an if is printed inside these braces, one tab deeper, rather
    // than as an else-if chain.
    if (elseBranch != nullptr)
        out += "else {\n" + elseBranch->toString(deeper(indent)) + indent + "}";
    return out;
}

}  // namespace TIRNA
