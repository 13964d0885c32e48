// The checks of functions and their statements, and the two checks shared with edges and
// chart updates: expressions used for their effect and conditions.

#include <list>

#include "tirna/language/int_range.h"
#include "tirna/typechecker/typechecker.h"

namespace TIRNA {

// Checks a function's return type and body, and records which outside variables the body changes
// and depends on. The statement visitors walk the body recursively, typing each expression before
// testing what it may do. currentFunction is set for the length of that walk so that return
// statements can find the type they must match. validateUpdateExpression and requireCondition hold
// the rules that the statements share.
void TypeChecker::visitFunction(function_t& function)
{
    const type_t type = function.uid.getType();
    // A function type holds its return type at index 0 and its parameters after it. A type without
    // children counts as having no return type.
    const type_t returnType = type.empty() || type.size() == 0 ? type_t() : type[0];
    validateDeclaredType(returnType);
    // Void is let through by name because isValidReturnType refuses it.
    if (!returnType.empty() && returnType.getKind() != VOID_TYPE && !isValidReturnType(returnType))
        handleErrorAtType(returnType, "$Invalid_return_type");

    BlockStatement* body = function.body.get();
    if (body == nullptr)
        return;
    currentFunction = &function;
    body->accept(static_cast<AbstractStatementVisitor*>(this));
    currentFunction = nullptr;

    rejectDynamicInFunction(body);

    // Both visitors gather into the function's own sets, which then still contain locals and
    // parameters.
    CollectChangesVisitor changes(function.changes);
    body->accept(&changes);
    CollectDependenciesVisitor dependencies(function.depends);
    body->accept(&dependencies);

    // What remains are the variables of enclosing scopes the function touches.
    for (const variable_t& local : function.variables) {
        function.changes.erase(local.uid);
        function.depends.erase(local.uid);
    }
    // Parameters come first in the body's frame. For int f(int a, int b) the type has 3 children,
    // so parameters is 2 and frame entries 0 and 1 are erased. The test for size 0 keeps the
    // subtraction from wrapping round.
    const uint32_t parameters = type.empty() || type.size() == 0 ? 0 : static_cast<uint32_t>(type.size()) - 1;
    for (uint32_t i = 0; i < parameters && i < frameSize(body->frame); ++i) {
        const symbol_t parameter = body->frame[static_cast<int32_t>(i)];
        function.changes.erase(parameter);
        function.depends.erase(parameter);
    }
}

// Reports each dynamic expression separately and returns true when there was none.
bool TypeChecker::rejectDynamicInFunction(BlockStatement* body)
{
    std::list<expression_t> dynamic;
    CollectDynamicExpressions collector(dynamic);
    body->accept(&collector);
    for (const expression_t& e : dynamic)
        handleError(e, "Dynamic constructs are only allowed on edges!");
    return dynamic.empty();
}

// An empty expression passes, which lets a for loop leave out its init or step.
bool TypeChecker::validateUpdateExpression(expression_t e)
{
    if (!typeExpression(e))
        return false;
    if (e.empty())
        return true;
    // Calls of void functions are valid for their effect although void is not storable, so they
    // are tested apart.
    if (!isStorableValueType(e.getType()) && !hasVoidType(e)) {
        handleError(e, "$Invalid_assignment_expression");
        return false;
    }
    // The constant 1 is the default update of an edge with none written.
    const bool defaultUpdate = e.getKind() == CONSTANT && e.getValue() == 1;
    if (!defaultUpdate)
        warnIfWithoutEffect(e);
    return true;
}

// Expects an expression that has already been typed; callers skip it when typing fails.
// Constraints are allowed beside integral values, so clock comparisons can serve as conditions.
bool TypeChecker::requireCondition(const expression_t& e)
{
    if (hasIntegralType(e) || hasConstraintType(e))
        return true;
    handleError(e, "$Boolean_expected");
    return false;
}

int32_t TypeChecker::visitEmptyStatement(EmptyStatement*) { return 0; }

int32_t TypeChecker::visitExprStatement(ExprStatement* stat)
{
    validateUpdateExpression(stat->expr);
    return 0;
}

int32_t TypeChecker::visitAssertStatement(AssertStatement* stat)
{
    if (typeExpression(stat->expr) && stat->expr.changesAnyVariable())
        handleError(stat->expr, "$Assertion_must_be_side-effect_free");
    return 0;
}

int32_t TypeChecker::visitForStatement(ForStatement* stat)
{
    validateUpdateExpression(stat->init);
    // An omitted condition is valid in a for loop, so it is neither typed nor tested.
    if (!stat->condition.empty() && typeExpression(stat->condition))
        requireCondition(stat->condition);
    validateUpdateExpression(stat->step);
    return stat->body ? stat->body->accept(static_cast<AbstractStatementVisitor*>(this)) : 0;
}

int32_t TypeChecker::visitIterationStatement(IterationStatement* stat)
{
    const type_t type = stat->variable.empty() ? type_t() : stat->variable.getType();
    validateDeclaredType(type);
    if (!type.empty()) {
        // The wrong kind of type is reported first and alone; a plain int passes this test but
        // then fails for want of bounds.
        if (!type.is(SCALAR) && !type.is(INT))
            handleErrorAtType(type, "$Scalar_set_or_integer_expected");
        else if (!isBoundedRange(type))
            handleErrorAtType(type, "$Range_expected");
    }
    return stat->body ? stat->body->accept(static_cast<AbstractStatementVisitor*>(this)) : 0;
}

int32_t TypeChecker::visitWhileStatement(WhileStatement* stat)
{
    if (typeExpression(stat->condition))
        requireCondition(stat->condition);
    return stat->body->accept(static_cast<AbstractStatementVisitor*>(this));
}

int32_t TypeChecker::visitDoWhileStatement(DoWhileStatement* stat)
{
    if (typeExpression(stat->condition))
        requireCondition(stat->condition);
    return stat->body->accept(static_cast<AbstractStatementVisitor*>(this));
}

int32_t TypeChecker::visitBlockStatement(BlockStatement* stat)
{
    const frame_t& frame = stat->frame;
    // In a function's outermost block the frame also holds the parameters, so their types are
    // validated here too.
    for (uint32_t i = 0; i < frameSize(frame); ++i) {
        symbol_t symbol = frame[static_cast<int32_t>(i)];
        validateDeclaredType(symbol.getType());
        void* record = symbol.getData();
        // Only local variables carry a variable record; parameters carry none.
        if (record == nullptr || symbol.getType().getKind() == TYPEDEF)
            continue;
        auto* variable = static_cast<variable_t*>(record);
        // The record must belong to this very symbol, and just an initialiser that types correctly
        // goes further.
        if (variable->uid != symbol || variable->init.empty() || !typeExpression(variable->init))
            continue;
        // On success the initialiser is replaced by the one shaped to the declared type, so later
        // readers see the new expression.
        if (variable->init.changesAnyVariable())
            handleError(variable->init, "$Initialiser_must_be_side-effect_free");
        else
            variable->init = shapeInitialiser(symbol.getType(), variable->init);
    }
    for (auto& statement : stat->statements)
        statement->accept(static_cast<AbstractStatementVisitor*>(this));
    return 0;
}

int32_t TypeChecker::visitIfStatement(IfStatement* stat)
{
    if (typeExpression(stat->condition))
        requireCondition(stat->condition);
    stat->thenBranch->accept(static_cast<AbstractStatementVisitor*>(this));
    if (stat->elseBranch)
        stat->elseBranch->accept(static_cast<AbstractStatementVisitor*>(this));
    return 0;
}

int32_t TypeChecker::visitReturnStatement(ReturnStatement* stat)
{
    if (stat->value.empty())
        return 0;
    typeExpression(stat->value);
    // The returned value is held against the function's return type, type[0], as an argument is
    // against a parameter.
    if (currentFunction != nullptr) {
        const type_t type = currentFunction->uid.getType();
        if (!type.empty() && type.size() > 0)
            checkArgument(type[0], stat->value);
    }
    return 0;
}

}  // namespace TIRNA
