/*
 * Turns the parser's callbacks for types, declarations, functions and statements into document
 * entries and statement trees. Operands travel on stacks: callbacks for sub-parts push
 * expressions, types or struct fields, and the callback for the whole construct takes them off
 * again. Statements are appended to the innermost open block, and a compound statement takes its
 * finished branches back from the end of that block. A function's blocks and frames open and close
 * together, between declFuncBegin and declFuncEnd. Mistakes are mostly reported while building
 * goes on, so the stacks stay in step with the grammar.
 */
#include "tirna/builders/statement_builder.h"

#include "tirna/language/int_range.h"
#include "tirna/document/type_messages.h"

namespace TIRNA {

namespace {
// Given to type prefixes that correspond to no text of their own.
constexpr position_t defaultPosition{};
}  // namespace

StatementBuilder::StatementBuilder(TimedAutomataSystem& document,
                                   std::vector<std::filesystem::path> librarySearchPaths):
    ExpressionBuilder(document),
    parameters(frame_t::createFrame()),
    librarySearchPaths(std::move(librarySearchPaths))
{
    // The `this->` is needed: the constructor parameter has the same name and has already been
    // moved from. The empty path is added last, so it comes after every path the caller gave.
    this->librarySearchPaths.emplace_back();
}

StatementBuilder::~StatementBuilder()
{
    // Only a parse abandoned by an exception leaves blocks open; the bottom one is a body
    // that its function record owns.
    for (size_t i = 1; i < blocks.size(); ++i)
        delete blocks[i];
}

// ---- type rules ----------------------------------------------------------------------------

bool StatementBuilder::hasConstantPart(const type_t& type)
{
    // A record counts as constant as soon as one field does. Every other kind is followed through
    // its first child, so an array or a typedef is judged by what it is built on.
    switch (type.getKind()) {
    case CONSTANT: return true;
    case RECORD:
        for (size_t i = 0; i < type.size(); ++i)
            if (hasConstantPart(type[static_cast<uint32_t>(i)]))
                return true;
        return false;
    default: return type.size() > 0 && !type[0].empty() && hasConstantPart(type[0]);
    }
}

// Asks whether all the basic values in a type belong to one class: 0 is integral, 1 is clock,
// anything else is double. Strings fit every class, and an array indexed by a scalar set fits
// none.
bool StatementBuilder::isUniformValueType(type_t type, int valueClass)
{
    type = type.strip();
    switch (type.getKind()) {
    case STRING: return true;
    case RECORD:
        for (size_t i = 0; i < type.size(); ++i)
            if (!isUniformValueType(type[static_cast<uint32_t>(i)], valueClass))
                return false;
        return true;
    case ARRAY:
        if (type.getArraySize().is(SCALAR))
            return false;
        return isUniformValueType(type.stripArrayLevel(), valueClass);
    default:
        switch (valueClass) {
        case 0: return type.isIntegral();
        case 1: return type.is(CLOCK);
        default: return type.is(DOUBLE);
        }
    }
}

// The class is chosen for the type as a whole, not per field. A struct of an int and a bool passes
// with class 0, but one of an int and a double fails all three.
bool StatementBuilder::isInitialisableType(const type_t& type)
{
    return isUniformValueType(type, 0) || isUniformValueType(type, 1) || isUniformValueType(type, 2);
}

void StatementBuilder::addTypeDependencies(std::set<symbol_t>& target, const type_t& type)
{
    if (type.empty())
        return;
    // The bounds of a range are expressions and not child types, so the general loop below would
    // miss the symbols they read.
    if (type.getKind() == RANGE) {
        auto [lower, upper] = type.getRange();
        addExpressionDependencies(target, lower);
        addExpressionDependencies(target, upper);
        addTypeDependencies(target, type[0]);
        return;
    }
    for (size_t i = 0; i < type.size(); ++i)
        addTypeDependencies(target, type[static_cast<uint32_t>(i)]);
}

// ---- types ---------------------------------------------------------------------------------

void StatementBuilder::typeArrayOfSize(uint32_t n)
{
    // The size is taken off and pushed again after the 0 because operands must lie in text order.
    // For a size of 3 the stack becomes 0, 3, 1, then 0, 3 - 1, and the type is int[0, 3 - 1].
    expression_t size = expressionStack.top();
    expressionStack.pop();
    // The size becomes the range int[0, size - 1], built through the ordinary operations.
    exprNar(0);
    expressionStack.push(size);
    exprNar(1);
    exprBinary(MINUS);
    typeBoundedInt(0);
    // The new range now lies on top of the type stack, so the element is one place further down
    // than n said. With n = 0 the type just below the range is wrapped.
    typeArrayOfType(n + 1);
}

void StatementBuilder::typeArrayOfType(uint32_t n)
{
    type_t size = typeStack.back();
    typeStack.pop_back();
    if (n == 0 || n > typeStack.size())
        return;  // no element type where the grammar's counter says: nothing to wrap
    // The element is replaced where it lies, so types pushed above it keep their places.
    type_t& element = typeStack[typeStack.size() - n];
    element = type_t::createArray(element, size, position);
    // An array size inside a template restricts the symbols it reads, just as the size of a scalar
    // set does.
    if (currentTemplate != nullptr)
        addTypeDependencies(currentTemplate->restricted, size);
    // The message does not undo the array: the type stack already holds it and the declaration
    // continues with it.
    if (!(size.is(INT) || size.is(SCALAR)) || !isBoundedRange(size))
        report("$Array_must_be_defined_over_an_integer_range_or_a_scalar_set");
}

// Takes only the last `fields` entries, because an enclosing struct may have collected fields of
// its own before this one began. With three entries and a count of 2, entries 1 and 2 form the
// record and entry 0 stays for the outer struct.
void StatementBuilder::typeStruct(int32_t prefix, uint32_t fields)
{
    fields = std::min<uint32_t>(fields, static_cast<uint32_t>(fieldTypes.size()));
    const auto first = fieldTypes.size() - fields;
    std::vector<type_t> types(fieldTypes.begin() + static_cast<std::ptrdiff_t>(first), fieldTypes.end());
    std::vector<std::string> names(fieldNames.begin() + static_cast<std::ptrdiff_t>(first), fieldNames.end());
    fieldTypes.resize(first);
    fieldNames.resize(first);
    typeStack.push_back(applyPrefix(prefix, type_t::createRecord(types, names, position)));
}

void StatementBuilder::structField(const char* name)
{
    type_t type = typeStack.back();
    typeStack.pop_back();
    if (type.is(CONSTANT))
        report("$Constant_fields_not_allowed_in_struct");
    // The field is recorded even after a report, and name and type are added together, so both
    // lists keep equal length and match the grammar's count.
    fieldTypes.push_back(type);
    fieldNames.emplace_back(name);
    // Array levels are removed first, so an array of records or of integers is as acceptable as a
    // single one.
    const type_t base = type.stripArray();
    if (!base.is(RECORD) && !base.is(SCALAR) && !base.isIntegral())
        report("$Invalid_type_in_structure");
}

// ---- declarations --------------------------------------------------------------------------

void StatementBuilder::declTypeDef(const char* name)
{
    // Asked before anything is added, and thrown only after the type has been popped. The
    // exception thus leaves the type stack balanced and the first definition untouched.
    const bool declared = frames.back().getIndexOf(name) != -1;
    type_t type = type_t::createTypeDef(name, typeStack.back(), position);
    typeStack.pop_back();
    if (declared)
        throw duplicateDefinitionError(name);
    frames.back().addSymbol(name, type);
}

void StatementBuilder::declVar(const char* name, bool hasInitialiser)
{
    expression_t initialiser;
    // The initialiser is taken off the stack before any check, so no later report can leave it
    // there.
    if (hasInitialiser) {
        initialiser = expressionStack.top();
        expressionStack.pop();
    }
    type_t type = typeStack.back();
    typeStack.pop_back();
    if (hasInitialiser) {
        if (!isInitialisableType(type))
            report("$Cannot_have_initialiser");
    } else if (hasConstantPart(type)) {
        report("$Constants_must_have_an_initialiser");
    }
    // Inside a function this holds for every variable, with or without an initialiser.
    if (currentFunction != nullptr && !isInitialisableType(type))
        report("$Type_is_not_allowed_in_functions");
    // Reached after any of the reports above as well: they do not stop the declaration.
    addVariable(type, name, initialiser);
}

void StatementBuilder::declInitialieserList(uint32_t fields)
{
    std::vector<expression_t> elements = expressionStack.topEntries(fields);
    expressionStack.pop(fields);
    std::vector<type_t> types;
    std::vector<std::string> names;
    // By reference, because setType below has to change the element that goes into the list.
    for (expression_t& element : elements) {
        // declFieldInit labelled each element's type with its field name; the label moves
        // from the element to the list's record type.
        type_t labelled = element.getType();
        if (labelled.getKind() == LABEL) {
            types.push_back(labelled[0]);
            names.push_back(labelled.getLabel(0));
            element.setType(labelled[0]);
        } else {
            // An element without a field name gets an empty one, which keeps types and names
            // parallel.
            types.push_back(labelled);
            names.emplace_back();
        }
    }
    type_t record = type_t::createRecord(types, names, position);
    expressionStack.push(expression_t::createNary(LIST, std::move(elements), position, record));
}

void StatementBuilder::declFieldInit(const char* name)
{
    // Changes the element in place on the stack; the label stays on its type until
    // declInitialieserList takes it off.
    expression_t& element = expressionStack.top();
    element.setType(element.getType().createLabel(name, position));
}

void StatementBuilder::declParameter(const char* name, bool isReference)
{
    type_t type = typeStack.back();
    typeStack.pop_back();
    // REF goes outermost, around any const prefix the type already has.
    if (isReference)
        type = type.createPrefix(REF, defaultPosition);
    parameters.addSymbol(name, type);
}

// ---- functions -----------------------------------------------------------------------------

type_t StatementBuilder::popFunctionType(bool external)
{
    // declParameter has already popped the parameters' types, which leaves the result type on top.
    const type_t result = typeStack.back();
    typeStack.pop_back();
    std::vector<type_t> types;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < parameters.getSize(); ++i) {
        const symbol_t& parameter = parameters[static_cast<int32_t>(i)];
        types.push_back(parameter.getType());
        names.push_back(parameter.getName());
    }
    return external ? type_t::createExternalFunction(result, types, names, position)
                    : type_t::createFunction(result, types, names, position);
}

void StatementBuilder::abandonOpenFunction()
{
    // Used both for a function broken off by a syntax error and at the regular end. Without an
    // open function it does nothing.
    if (currentFunction == nullptr)
        return;
    // Starts at 1 because the bottom block is the body owned by the function record; deleting it
    // here would free it twice.
    for (size_t i = 1; i < blocks.size(); ++i)
        delete blocks[i];
    blocks.clear();
    // Unwinds to the depth noted before the function's frame was pushed, and never removes the
    // last frame.
    while (frames.size() > functionFrameDepth && frames.size() > 1)
        popFrame();
    currentFunction = nullptr;
}

void StatementBuilder::openFunction(type_t type, const std::string& name, frame_t frame,
                                    std::unique_ptr<BlockStatement> body)
{
    // A duplicate is reported, but its body is still built, so the callbacks that follow have a
    // block to fill.
    if (!addFunction(type, name))
        handleError(duplicateDefinitionError(name));
    functionFrameDepth = frames.size();
    pushFrame(frame);
    // The signature has to be read from `parameters` before this, which is why callers run
    // popFunctionType first.
    parameters.moveTo(frame);
    currentFunction->body = std::move(body);
    // A plain pointer: the function record keeps ownership of the body.
    blocks.push_back(currentFunction->body.get());
}

void StatementBuilder::declFuncBegin(const char* name)
{
    // If the previous function never reached its end, its blocks and frames must go first, or this
    // one would be nested inside them.
    abandonOpenFunction();
    const type_t type = popFunctionType(false);
    frame_t frame = functionFrame();
    openFunction(type, name, frame, std::make_unique<BlockStatement>(frame));
}

void StatementBuilder::declFuncEnd()
{
    if (currentFunction == nullptr || blocks.empty())
        return;
    // Blocks (and loop scopes) that error recovery left open are dropped with their frames.
    while (blocks.size() > 1) {
        delete blocks.back();
        blocks.pop_back();
    }
    const type_t result = currentFunction->uid.getType()[0];
    // Asked while the body is still in `blocks`, and only after nested blocks are gone, so that
    // back() is the body itself.
    if (!result.is(VOID_TYPE) && !blocks.back()->returns())
        report("$Return_statement_expected");
    abandonOpenFunction();  // everything is closed now; this releases the body from `blocks`
}

// ---- blocks and statements -----------------------------------------------------------------

void StatementBuilder::append(std::unique_ptr<Statement> statement)
{
    // With no block open the statement is simply destroyed.
    if (!blocks.empty())
        innermostBlock().push(std::move(statement));
}

std::unique_ptr<Statement> StatementBuilder::takeLast()
{
    // A branch or loop body lost to a syntax error becomes an empty statement, so callers never
    // receive a null pointer.
    if (blocks.empty() || innermostBlock().statements.empty())
        return std::make_unique<EmptyStatement>();
    return innermostBlock().pop();
}

// The block and its frame are opened together. Until blockEnd takes it over, the block is owned
// through `blocks`.
void StatementBuilder::blockBegin() { blocks.push_back(new BlockStatement(pushSubFrame())); }

void StatementBuilder::blockEnd()
{
    if (blocks.size() < 2)
        return;  // no nested block is open
    std::unique_ptr<Statement> block(blocks.back());
    // The block must leave the stack before append runs, or it would be appended to itself and not
    // to its parent.
    blocks.pop_back();
    append(std::move(block));
    popFrame();
}

void StatementBuilder::emptyStatement() { append(std::make_unique<EmptyStatement>()); }

// Nothing to do at these points: conditions wait on the expression stack and branches in the open
// block until the matching end callback collects them.
void StatementBuilder::forBegin() {}
void StatementBuilder::whileBegin() {}
void StatementBuilder::doWhileBegin() {}
void StatementBuilder::ifBegin() {}
void StatementBuilder::ifCondition() {}
void StatementBuilder::ifThen() {}

void StatementBuilder::forEnd()
{
    std::unique_ptr<Statement> body = takeLast();
    // The three header expressions are still on the stack, the first one deepest, so index 2 is
    // read first. They are popped together once the statement is built.
    append(std::make_unique<ForStatement>(expressionStack[2], expressionStack[1], expressionStack[0],
                                          std::move(body)));
    expressionStack.pop(3);
}

void StatementBuilder::iterationBegin(const char* name)
{
    const type_t type = popReadOnlyType();
    const frame_t frame = pushSubFrame();
    variable_t* variable = addVariable(type, name, {});
    // Unlike the other loops, this one is appended before its body, since the variable and frame
    // exist from the start. The body then follows it in the same block.
    append(std::make_unique<IterationStatement>(variable->uid, frame));
}

void StatementBuilder::iterationEnd(const char*)
{
    // Taking the body away makes the loop the last statement again. If something else is found
    // there, the body is dropped.
    std::unique_ptr<Statement> body = takeLast();
    if (!blocks.empty() && !innermostBlock().statements.empty()) {
        if (auto* loop = dynamic_cast<IterationStatement*>(innermostBlock().back()))
            loop->body = std::move(body);
    }
    popFrame();
}

void StatementBuilder::whileEnd()
{
    std::unique_ptr<Statement> body = takeLast();
    append(std::make_unique<WhileStatement>(expressionStack.top(), std::move(body)));
    expressionStack.pop();
}

void StatementBuilder::doWhileEnd()
{
    std::unique_ptr<Statement> body = takeLast();
    append(std::make_unique<DoWhileStatement>(std::move(body), expressionStack.top()));
    expressionStack.pop();
}

void StatementBuilder::ifThenElse(bool hasElse)
{
    // The else branch was appended last, so it is taken first. With A and B at the end of the
    // block, B is the else and A the then branch. Without an else the pointer stays null, which
    // differs from an empty statement.
    std::unique_ptr<Statement> elseBranch = hasElse ? takeLast() : nullptr;
    std::unique_ptr<Statement> thenBranch = takeLast();
    append(std::make_unique<IfStatement>(expressionStack.top(), std::move(thenBranch), std::move(elseBranch)));
    expressionStack.pop();
}

void StatementBuilder::exprStatement()
{
    append(std::make_unique<ExprStatement>(expressionStack.top()));
    expressionStack.pop();
}

void StatementBuilder::assertStatement()
{
    append(std::make_unique<AssertStatement>(expressionStack.top()));
    expressionStack.pop();
}

void StatementBuilder::returnStatement(bool hasValue)
{
    if (currentFunction == nullptr) {
        report("$Cannot_return_outside_of_function_declaration");
        return;
    }
    // Child 0 of a function type is its result type, the same one declFuncEnd looks at.
    const bool returnsVoid = currentFunction->uid.getType()[0].is(VOID_TYPE);
    if (!hasValue) {
        if (!returnsVoid)
            report("$return_with_no_value_in_function_returning_non-void");
        append(std::make_unique<ReturnStatement>());
        return;
    }
    if (returnsVoid)
        report("$return_with_a_value_in_function_returning_void");
    append(std::make_unique<ReturnStatement>(expressionStack.top()));
    expressionStack.pop();
}

void StatementBuilder::exprCallBegin()
{
    // The base call runs first; the callee is then looked for on top of the stack. Only a function
    // calling itself directly is recognised, and the call is still built after the report.
    ExpressionBuilder::exprCallBegin();
    if (currentFunction != nullptr && !expressionStack.empty() &&
        expressionStack.top().getSymbol() == currentFunction->uid)
        report("$Recursion_is_not_allowed");
}

}  // namespace TIRNA
