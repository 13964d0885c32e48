/*
 * Turns parser callbacks into typed expression trees by working on three stacks. Literals and
 * identifiers push leaves; an operator reads its operands by depth from the top, removes them and
 * leaves one node stamped with the current position. Types gather on their own stack, and bounded
 * integers and scalar sets take their bounds from the expression stack. A quantifier's begin call
 * consumes a type and opens a scope, names in the body resolve through that scope, and the
 * matching end call wraps the body and closes it, so the two must be paired. Failing operations
 * mostly leave a placeholder, which lets parsing go on.
 */
#include "tirna/builders/expression_builder.h"

#include <climits>
#include <cstring>
#include <utility>

#include "tirna/language/int_range.h"
#include "tirna/document/type_messages.h"

namespace TIRNA {

namespace {

// Values that no text stands behind carry the default span.
constexpr position_t defaultPosition{};

type_t primitive(kind_t kind, const position_t& position = defaultPosition)
{
    return type_t::createPrimitive(kind, position);
}

// Symbols whose user data is not a variable record: their reads are not followed.
bool standsForVariable(symbol_t symbol)
{
    // On true, addExpressionDependencies casts the symbol's untyped data pointer to variable_t, so
    // a symbol without data or type has to be turned away before its kind is looked at.
    if (symbol.empty() || symbol.getDataConst() == nullptr || symbol.getType().empty())
        return false;
    // The list names the kinds to exclude and the default accepts the rest. A new kind of symbol
    // whose data is some other record must be added here, or its data would be read as a
    // variable_t.
    switch (symbol.getType().strip().getKind()) {
    case FUNCTION:
    case FUNCTION_EXTERNAL:
    case INSTANCE:
    case LSC_INSTANCE:
    case INSTANCE_LINE:
    case PROCESS:
    case PROCESS_SET:
    case LOCATION:
    case BRANCHPOINT:
    case TYPEDEF: return false;
    default: return true;
    }
}

}  // namespace

ExpressionBuilder::ExpressionBuilder(TimedAutomataSystem& document): document(document)
{
    position = defaultPosition;
    // With the global frame at the bottom, frames.back() is valid in every operation; popFrame
    // keeps it so.
    frames.push_back(document.getGlobals().frame);
}

ExpressionBuilder::~ExpressionBuilder() = default;

// ---- frames, constants and prefixes -------------------------------------------------------

bool ExpressionBuilder::resolve(std::string_view name, symbol_t& symbol) const
{
    // Asking the innermost frame is enough because outer scopes are reached through that frame's
    // own chain, not through this vector. A frame pushed without such a chain hides the scopes
    // below it until it is popped.
    return frames.back().resolve(name, symbol);
}

void ExpressionBuilder::pushFrame(frame_t frame) { frames.push_back(std::move(frame)); }

void ExpressionBuilder::popFrame()
{
    // A surplus pop is ignored, so the global frame survives unbalanced calls.
    if (frames.size() > 1)
        frames.pop_back();
}

frame_t ExpressionBuilder::pushSubFrame()
{
    // The returned handle and the stack entry refer to the same scope: exprForAllBegin adds its
    // symbol through the handle, and quantifierEnd finds it through frames.back().
    frame_t scope = frame_t::createSubFrame(frames.back());
    pushFrame(scope);
    return scope;
}

type_t ExpressionBuilder::popReadOnlyType()
{
    // The type stack must not be empty here. The type is copied out before the pop destroys its
    // entry.
    type_t type = typeStack.back();
    typeStack.pop_back();
    return type.is(CONSTANT) ? type : type.createPrefix(CONSTANT, defaultPosition);
}

expression_t ExpressionBuilder::makeConstant(int32_t value) const
{
    return expression_t::createConstant(value, position);
}

expression_t ExpressionBuilder::makeConstant(double value) const
{
    return expression_t::createDouble(value, position);
}

type_t ExpressionBuilder::applyPrefix(int32_t prefix, type_t type) const
{
    // The mask is compared as a whole, not bit by bit: 3, const plus urgent, matches no case and
    // yields the bare type rather than both prefixes.
    switch (prefix) {
    case 1: return type.createPrefix(CONSTANT, position);
    case 2: return type.createPrefix(URGENT, position);
    case 4: return type.createPrefix(BROADCAST, position);
    // 6 is 2 + 4. URGENT is applied first, so BROADCAST ends up as the outer prefix.
    case 6: return type.createPrefix(URGENT, position).createPrefix(BROADCAST, position);
    case 8: return type.createPrefix(META, position);
    case 16: return type.createPrefix(HYBRID, position);
    default: return type;
    }
}

void ExpressionBuilder::addExpressionDependencies(std::set<symbol_t>& target, const expression_t& expression)
{
    // Worklist of symbols still to be followed. If x is initialised with y + 1 and y with 3, an
    // expression reading x first puts x in the work set, then y through x's initialiser, and
    // target ends up with both.
    std::set<symbol_t> work;
    expression.collectPossibleReads(work);
    while (!work.empty()) {
        symbol_t symbol = *work.begin();
        work.erase(work.begin());
        // The target doubles as the visited set, so each symbol is expanded at most once and the
        // loop ends even if initialisers refer to each other. A symbol already in target from an
        // earlier call is not followed again; its own dependencies are expected to be there too.
        if (!target.insert(symbol).second)
            continue;
        if (standsForVariable(symbol)) {
            const auto* variable = static_cast<const variable_t*>(symbol.getDataConst());
            if (!variable->init.empty())
                variable->init.collectPossibleReads(work);
        }
    }
}

// ---- dynamic templates and MITL helpers ----------------------------------------------------

void ExpressionBuilder::bindDynamicTemplate(template_t* templ, const std::string& name)
{
    // Checked before the frame is taken, so a template that fails the test leaves no binding
    // behind.
    if (!templ->isDefined)
        throw TypeException("Template referenced before used");
    // There is one frame per name: binding a name again replaces the earlier frame. dynamicMember
    // later finds the frame by the variable's name.
    dynamicFrames[name] = templ->frame;
}

void ExpressionBuilder::unbindDynamicTemplate(const std::string& name) { dynamicFrames.erase(name); }

bool ExpressionBuilder::isMitlFormula(const expression_t& expression)
{
    const kind_t kind = expression.getKind();
    // A range test on the enumeration: it holds only while the MITL kinds stay contiguous in
    // kind_t, with MITL_FORMULA first and MITL_FORALL last.
    return kind >= MITL_FORMULA && kind <= MITL_FORALL;
}

expression_t ExpressionBuilder::makeMitlAtom(expression_t expression)
{
    return expression_t::createUnary(MITL_ATOM, std::move(expression), defaultPosition);
}

expression_t ExpressionBuilder::mitlOperand(expression_t expression)
{
    // Formulas pass through unchanged, so an operand that is already MITL does not get an atom
    // around it.
    return isMitlFormula(expression) ? expression : makeMitlAtom(std::move(expression));
}

expression_t ExpressionBuilder::makeObserverLocationExpr()
{
    symbol_t observer;
    resolve(document.observerName, observer);
    // Builds each member as a BOOL dot expression on the observer, the same shape that
    // processMember gives a location member.
    auto member = [&](const char* label) {
        expression_t identifier = expression_t::createIdentifier(observer, defaultPosition);
        const int32_t index = identifier.getType().findIndexOf(label);
        return expression_t::createDot(identifier, index, position, primitive(BOOL));
    };
    expression_t lmin = member("lmin");
    expression_t lmax = member("lmax");
    return expression_t::createBinary(OBSERVER_LOCATION, lmin, lmax, position);
}

bool ExpressionBuilder::isPropertyBuilder() { return false; }

// ---- positions and errors ------------------------------------------------------------------

void ExpressionBuilder::addPosition(uint32_t at, uint32_t offset, uint32_t line, const std::string& path)
{
    document.addPosition(at, offset, line, path);
}

void ExpressionBuilder::handleError(const TypeException& error) { document.addError(position, error.what(), ""); }

void ExpressionBuilder::handleWarning(const TypeException& warning)
{
    document.addWarning(position, warning.what(), "");
}

void ExpressionBuilder::reportTooDeep()
{
    if (!tooDeepReported)
        report("$memory_exhausted");
    tooDeepReported = true;
}

// Called from the expression stack whenever an entry is pushed or read, so even a plain read of
// the top can add an error to the document and change the entry.
expression_t ExpressionBuilder::standInForTooDeep()
{
    reportTooDeep();
    expression_t standIn = makeConstant(0);
    standIn.setType(primitive(BOOL));
    return standIn;
}

// Besides answering, this fills lastLookup for the exprId call that may follow with the same name.
// A name that is found but is not a type is kept as well, since that is the case exprId can use.
bool ExpressionBuilder::isType(const char* name)
{
    const std::string_view text(name);
    symbol_t symbol;
    const bool found = resolve(text, symbol);
    if (!found || text.size() > Lookup::NAME_CAPACITY) {
        // An empty frame marks the cache as unused. Without this reset an earlier name would stay
        // cached although the latest query was a different one.
        lastLookup.frame = frame_t();
        return found && symbol.getType().getKind() == TYPEDEF;
    }
    // The extra byte copies the terminator, which exprId's strcmp relies on. A name of 31
    // characters takes 32 bytes and exactly fills the array.
    std::memcpy(lastLookup.name.data(), text.data(), text.size() + 1);
    if (lastLookup.frame != frames.back())
        lastLookup.frame = frames.back();
    // Kept so that exprId can tell whether names changed since this lookup; if the value differs,
    // it resolves the name afresh.
    lastLookup.nameChanges = frame_t::nameChanges();
    // The local symbol is moved from here, so the answer below has to be read from the cached
    // copy.
    lastLookup.symbol = std::move(symbol);
    return lastLookup.symbol.getType().getKind() == TYPEDEF;
}

// ---- types ---------------------------------------------------------------------------------

void ExpressionBuilder::typeDuplicate() { typeStack.push_back(typeStack.back()); }

void ExpressionBuilder::typePop() { typeStack.pop_back(); }

void ExpressionBuilder::typeBool(int32_t prefix) { typeStack.push_back(applyPrefix(prefix, primitive(BOOL, position))); }

void ExpressionBuilder::typeInt(int32_t prefix)
{
    type_t type = primitive(INT, position);
    // A const integer keeps no range: its value is what its initialiser gives.
    if (prefix != 1)
        type = type_t::createRange(type, makeConstant(defaultIntMin), makeConstant(defaultIntMax), position);
    // The prefix goes on last and so encloses the range: mask 8 gives META around the default
    // range around INT.
    typeStack.push_back(applyPrefix(prefix, type));
}

void ExpressionBuilder::typeString(int32_t prefix)
{
    if (prefix != 1) {
        // The void type is pushed before the throw, so the type stack has grown by one entry just
        // as it does after success.
        typeStack.push_back(primitive(VOID_TYPE));
        throw TypeException("$Strings_should_always_be_const");
    }
    typeStack.push_back(applyPrefix(prefix, primitive(STRING, position)));
}

void ExpressionBuilder::typeDouble(int32_t prefix)
{
    typeStack.push_back(applyPrefix(prefix, primitive(DOUBLE, position)));
}

void ExpressionBuilder::typeBoundedInt(int32_t prefix)
{
    // The bounds were pushed in written order, so the lower one lies deeper: for bounds 0 and 5,
    // entry 1 is 0 and entry 0 is 5.
    expression_t lower = expressionStack[1];
    expression_t upper = expressionStack[0];
    expressionStack.pop(2);
    type_t range = type_t::createRange(primitive(INT, position), lower, upper, position);
    typeStack.push_back(applyPrefix(prefix, range));
}

void ExpressionBuilder::typeChannel(int32_t prefix)
{
    typeStack.push_back(applyPrefix(prefix, primitive(CHANNEL, position)));
}

void ExpressionBuilder::typeClock(int32_t prefix)
{
    typeStack.push_back(applyPrefix(prefix, primitive(CLOCK, position)));
}

void ExpressionBuilder::typeVoid() { typeStack.push_back(primitive(VOID_TYPE, position)); }

void ExpressionBuilder::typeScalar(int32_t prefix)
{
    // The set's size is on the expression stack and becomes the inclusive upper bound size - 1: a
    // size of 3 gives the range 0 to 2. The subtraction is built as a tree and not evaluated here,
    // so the size may be any expression.
    exprNar(1);
    exprBinary(MINUS);
    expression_t upper = expressionStack.top();
    expression_t lower = makeConstant(0);
    expressionStack.pop();

    type_t type = type_t::createRange(primitive(SCALAR, position), lower, upper, position);
    type = applyPrefix(prefix, type);
    // The running number gives every scalar set its own label, so two sets of equal size still
    // carry different ones, #scalarset0 and #scalarset1 for instance.
    type = type.createLabel("#scalarset" + std::to_string(scalarCount++), position);
    if (currentTemplate != nullptr) {
        // Processes made from the template each get their own scalar sets: member access
        // through a process renames this label (see exprDot).
        type = type.createLabel(currentTemplate->uid.getName() + "::", position);
        // Whatever the size depends on, directly or through initialisers, is recorded in the
        // template's restricted set.
        addExpressionDependencies(currentTemplate->restricted, upper);
    }
    typeStack.push_back(type);
}

void ExpressionBuilder::typeName(int32_t prefix, const char* name)
{
    symbol_t symbol;
    if (resolve(name, symbol) && symbol.getType().getKind() == TYPEDEF) {
        // The limit is tested before the label is added: with a limit of 1000, a definition of
        // depth 999 is still named and one of depth 1000 is replaced by void. This case is
        // reported instead of thrown, so the operation completes normally.
        if (symbol.getType()[0].getDepth() >= maxTypeDepth) {
            // Cut the chain: the name stands for void from here on.
            typeStack.push_back(primitive(VOID_TYPE));
            reportTooDeep();
            return;
        }
        // Entry 0 of a TYPEDEF type is the type it defines. The label with the definition's name
        // goes on first and the prefix around it.
        type_t named = symbol.getType()[0].createLabel(symbol.getName(), position);
        typeStack.push_back(applyPrefix(prefix, named));
        return;
    }
    // Void stands in for the unknown type, without the requested prefix, and is pushed before the
    // throw to keep the stack balanced.
    typeStack.push_back(primitive(VOID_TYPE));
    throw TypeException("$Identifier_is_undeclared_or_not_a_type_name");
}

// ---- literals and identifiers --------------------------------------------------------------

void ExpressionBuilder::exprFalse()
{
    // Built as the integer constant 0 and then retyped to BOOL. exprId and dynamicMember also use
    // this as the placeholder for a name they cannot resolve.
    expression_t constant = makeConstant(0);
    constant.setType(primitive(BOOL));
    expressionStack.push(constant);
}

void ExpressionBuilder::exprTrue()
{
    expression_t constant = makeConstant(1);
    constant.setType(primitive(BOOL));
    expressionStack.push(constant);
}

void ExpressionBuilder::exprDouble(double value)
{
    // At the literal's own span, as every other literal: an error that names it (an int
    // initialised with 1.5) stands there.
    expression_t constant = makeConstant(value);
    constant.setType(primitive(DOUBLE));
    expressionStack.push(constant);
}

void ExpressionBuilder::exprString(const char* text)
{
    // The scanner passes the literal with its quotes; no escape is interpreted.
    std::string content(text);
    // Takes off the closing quote, then the opening one. Both steps test for emptiness, so a text
    // of fewer than two characters ends up empty instead of being cut past its end.
    if (!content.empty())
        content.pop_back();
    if (!content.empty())
        content.erase(content.begin());

    // Strings are interned by a linear search. With "a" and "b" stored, the literal "b" yields
    // index 1, while "c" is appended and yields 2. Entries are only appended here, so indices
    // handed out earlier stay valid.
    auto& strings = document.strings;
    size_t index = 0;
    while (index < strings.size() && strings[index] != content)
        ++index;
    if (index == strings.size())
        strings.push_back(content);

    // The constant's integer value is the index into document.strings, not the text; the STRING
    // type is what tells it from an ordinary number.
    expression_t constant = makeConstant(static_cast<int32_t>(index));
    constant.setType(primitive(STRING));
    expressionStack.push(constant);
}

void ExpressionBuilder::exprId(const char* name)
{
    symbol_t symbol;
    // resolve answers from the innermost frame and the names of its chain alone: with both
    // unchanged since isType met this name, its symbol is the answer.
    if (!lastLookup.frame.empty() && lastLookup.frame == frames.back() &&
        lastLookup.nameChanges == frame_t::nameChanges() && std::strcmp(lastLookup.name.data(), name) == 0) {
        expressionStack.push(expression_t::createIdentifier(lastLookup.symbol, position));
        return;
    }
    if (resolve(name, symbol)) {
        expressionStack.push(expression_t::createIdentifier(symbol, position));
        return;
    }
    // The placeholder is pushed before the throw, so the enclosing operator still finds its
    // operand.
    exprFalse();
    throw unknownIdentifierError(name);
}

void ExpressionBuilder::exprNar(int32_t value) { expressionStack.push(makeConstant(value)); }

void ExpressionBuilder::exprDeadlock() { expressionStack.push(expression_t::createDeadlock(position)); }

void ExpressionBuilder::exprLocation()
{
    // A reference into the stack: the assignment at the end replaces the entry in place. If the
    // operand is not a process, it stays on the stack unchanged as the result.
    expression_t& process = expressionStack.top();
    if (!process.getType().is(PROCESS)) {
        report(notAProcessError(process.toString(true)).what());
        return;
    }
    // The member index INT32_MAX stands for the process's current location.
    process = expression_t::createDot(process, INT_MAX, position, primitive(LOCATION_EXPR));
}

// ---- operators -----------------------------------------------------------------------------

void ExpressionBuilder::exprPostIncrement()
{
    expressionStack.top() = expression_t::createUnary(POST_INCREMENT, expressionStack.top(), position);
}

void ExpressionBuilder::exprPreIncrement()
{
    expression_t& operand = expressionStack.top();
    operand = expression_t::createUnary(PRE_INCREMENT, operand, position, operand.getType());
}

void ExpressionBuilder::exprPostDecrement()
{
    expressionStack.top() = expression_t::createUnary(POST_DECREMENT, expressionStack.top(), position);
}

void ExpressionBuilder::exprPreDecrement()
{
    expression_t& operand = expressionStack.top();
    operand = expression_t::createUnary(PRE_DECREMENT, operand, position, operand.getType());
}

void ExpressionBuilder::exprUnary(kind_t kind)
{
    if (kind == PLUS)
        return;  // unary plus leaves no trace in the tree
    expression_t& operand = expressionStack.top();
    // MINUS is also the binary operator's kind, so the unary use is mapped to a kind of its own;
    // other kinds go through as given.
    operand = expression_t::createUnary(kind == MINUS ? UNARY_MINUS : kind, operand, position);
}

void ExpressionBuilder::exprBinary(kind_t kind)
{
    expression_t left = expressionStack[1];
    expression_t right = expressionStack[0];
    expressionStack.pop(2);
    // One MITL operand is enough to switch: for f AND p, where only f is an MITL formula, the
    // result is MITL_CONJ of f and an MITL_ATOM around p.
    if (isMitlFormula(left) || isMitlFormula(right)) {
        // Connectives between MITL formulas are MITL connectives over atoms.
        kind = kind == AND ? MITL_CONJ : MITL_DISJ;
        left = mitlOperand(left);
        right = mitlOperand(right);
    }
    expressionStack.push(expression_t::createBinary(kind, std::move(left), std::move(right), position));
}

void ExpressionBuilder::exprAssignment(kind_t kind)
{
    expression_t left = expressionStack[1];
    expression_t right = expressionStack[0];
    expressionStack.pop(2);
    // Copied before the call below moves from left. Arguments are evaluated in no fixed order, so
    // reading the type inside that call could come after the move.
    type_t type = left.getType();
    expressionStack.push(expression_t::createBinary(kind, std::move(left), std::move(right), position, std::move(type)));
}

void ExpressionBuilder::exprComma()
{
    expression_t first = expressionStack[1];
    expression_t second = expressionStack[0];
    expressionStack.pop(2);
    // The node takes the type of the second operand, whose value a comma expression yields.
    expressionStack.push(expression_t::createBinary(COMMA, first, second, position, second.getType()));
}

void ExpressionBuilder::exprInlineIf()
{
    expression_t condition = expressionStack[2];
    expression_t thenValue = expressionStack[1];
    expression_t elseValue = expressionStack[0];
    expressionStack.pop(3);
    expressionStack.push(
        expression_t::createTernary(INLINE_IF, condition, thenValue, elseValue, position, thenValue.getType()));
}

void ExpressionBuilder::exprTernary(kind_t kind, bool firstMissing)
{
    // When the first operand is missing, only two entries belong to this operation and the
    // constant 1 takes its place. The other two operands sit at entries 1 and 0 either way.
    const uint32_t onStack = firstMissing ? 2 : 3;
    expression_t first = firstMissing ? makeConstant(1) : expressionStack[2];
    expression_t second = expressionStack[1];
    expression_t third = expressionStack[0];
    expressionStack.pop(onStack);
    expressionStack.push(expression_t::createTernary(kind, first, second, third, position));
}

void ExpressionBuilder::exprArray()
{
    expression_t array = expressionStack[1];
    expression_t index = expressionStack[0];
    expressionStack.pop(2);
    const type_t arrayType = array.getType();
    // Each subscript peels off one array level. Indexing something that is not an array still
    // builds the node, with an empty type and no report from here.
    type_t element = arrayType.is(ARRAY) ? arrayType.stripArrayLevel() : type_t();
    expressionStack.push(expression_t::createBinary(ARRAY, array, index, position, element));
}

void ExpressionBuilder::exprNary(kind_t kind, uint32_t operands)
{
    std::vector<expression_t> list = expressionStack.topEntries(operands);
    expressionStack.pop(operands);
    expressionStack.push(expression_t::createNary(kind, std::move(list), position));
}

// ---- calls, members and library functions --------------------------------------------------

void ExpressionBuilder::exprCallBegin() {}

void ExpressionBuilder::exprCallEnd(uint32_t arguments)
{
    // The callee was pushed before its arguments, so it is the deepest of the arguments + 1
    // entries and becomes operands[0].
    std::vector<expression_t> operands = expressionStack.topEntries(arguments + 1);
    expressionStack.pop(arguments + 1);
    const type_t calleeType = operands[0].getType();
    switch (calleeType.getKind()) {
    case PROCESS_SET: processSetCall(std::move(operands)); return;
    case FUNCTION:
    case FUNCTION_EXTERNAL: {
        // Entry 0 of a function type is the result type and the parameters follow, so a function
        // of two parameters has size 3. A wrong count is reported, but the call node is built all
        // the same with the arguments that were given.
        if (arguments + 1 != calleeType.size())
            report("$Wrong_number_of_arguments");
        const kind_t kind = calleeType.getKind() == FUNCTION ? FUNCALL : FUNCALL_EXTERNAL;
        expressionStack.push(expression_t::createNary(kind, std::move(operands), position, calleeType[0]));
        return;
    }
    default:
        report("$Function_expected");
        // The callee and its arguments are already off the stack; this constant is the single
        // result that replaces them.
        expressionStack.push(makeConstant(0));
    }
}

// A call P(a, b) of a process set is the process P[a][b]: the set is typed as an array over
// its unbound parameters' types (the first parameter outermost) of processes.
void ExpressionBuilder::processSetCall(std::vector<expression_t> operands)
{
    expression_t callee = operands[0];
    const uint32_t arguments = static_cast<uint32_t>(operands.size() - 1);
    if (arguments != callee.getType().size())
        report("$Wrong_number_of_arguments");

    symbol_t symbol = callee.getSymbol();
    const auto* instance = symbol.empty() ? nullptr : static_cast<const instance_t*>(symbol.getDataConst());
    if (instance == nullptr || instance->templ == nullptr) {
        report("$Function_expected");
        expressionStack.push(makeConstant(0));
        return;
    }
    type_t type = type_t::createProcess(instance->templ->frame, defaultPosition);
    // Counts down so that the last unbound parameter is wrapped first. With two unbound
    // parameters, i is 1 and then 0, which leaves the first parameter's array outermost. With
    // none, the body does not run and the type stays a plain process.
    for (size_t i = instance->unbound; i-- > 0;)
        type = type_t::createArray(type, instance->parameters[static_cast<int32_t>(i)].getType(), defaultPosition);
    callee.setType(type);

    // Each argument adds a subscript around the previous result while type loses a level in step.
    // For P(a, b), P[a] is typed as an array over the second parameter and P[a][b] as the process.
    expression_t result = callee;
    for (uint32_t i = 1; i < operands.size(); ++i) {
        // Arguments beyond the unbound parameters (already reported) index no array level:
        // their subscripts stay untyped instead of peeling levels off the process type.
        type = type.is(ARRAY) ? type.stripArrayLevel() : type_t();
        result = expression_t::createBinary(ARRAY, result, operands[i], position, type);
    }
    expressionStack.push(result);
}

void ExpressionBuilder::exprDot(const char* field)
{
    const std::string member(field);
    // A copy, since the branches below overwrite the top entry while still using the structure.
    // Where an error is reported rather than thrown, that entry is left as it was and serves as
    // the result.
    expression_t structure = expressionStack.top();
    const type_t type = structure.getType();
    if (type.is(RECORD)) {
        const int32_t index = type.findIndexOf(member);
        if (index < 0) {
            report(hasNoMemberError(member).what());
            return;
        }
        expressionStack.top() = expression_t::createDot(structure, index, position,
                                                        type.getSubKeepPrefix(static_cast<uint32_t>(index)));
    } else if (type.is(PROCESS)) {
        processMember(structure, type, member);
    } else if (type.is(PROCESSVAR) && !structure.getSymbol().empty()) {
        dynamicMember(structure, member);
    } else {
        // An expression over spawned processes that names none of them is no structure
        // either: the sum of `sum (w : W) w.k` ends before the dot, and the message shows so.
        report(notAStructureError(structure.toString(true)).what());
    }
}

void ExpressionBuilder::processMember(expression_t process, type_t type, const std::string& member)
{
    const int32_t index = type.findIndexOf(member);
    if (index < 0) {
        report(hasNoMemberError(member).what());
        return;
    }
    type_t memberType = type.getSubKeepPrefix(static_cast<uint32_t>(index));
    if (memberType.is(LOCATION)) {
        // A location member reads as "the process is in that location".
        expressionStack.top() = expression_t::createDot(process, index, position, primitive(BOOL));
        return;
    }
    symbol_t symbol = process.getSymbol();
    const auto* instance = symbol.empty() ? nullptr : static_cast<const instance_t*>(symbol.getDataConst());
    if (instance != nullptr && instance->templ != nullptr) {
        // Replaces the template's label prefix, set by typeScalar, with the process's own: for a
        // process P1 of template T, "T::" becomes "P1::", which keeps the scalar sets of different
        // processes apart.
        memberType = memberType.rename(instance->templ->uid.getName() + "::", symbol.getName() + "::");
        // Member types may mention the template's parameters. With N mapped to 3, a range of 0 to
        // N becomes 0 to 3 for this process.
        for (const auto& [parameter, argument] : instance->mapping)
            memberType = memberType.subst(parameter, argument);
    }
    expressionStack.top() = expression_t::createDot(process, index, position, memberType);
}

void ExpressionBuilder::dynamicMember(expression_t variable, const std::string& member)
{
    const symbol_t variableSymbol = variable.getSymbol();
    const std::string name = variableSymbol.empty() ? std::string() : variableSymbol.getName();
    const auto bound = dynamicFrames.find(name);
    // On this throw the variable itself is still on top and counts as the one expression for the
    // member access, so no placeholder is needed.
    if (bound == dynamicFrames.end())
        throw unknownIdentifierError(name);

    // The template's frame is innermost only for this one lookup and is popped before the result
    // is examined, so the throw below cannot leave it on the scope stack.
    pushFrame(bound->second);
    symbol_t symbol;
    const bool found = resolve(member, symbol);
    popFrame();
    if (!found) {
        // The false constant takes the place of the whole member access, so that the stack
        // holds one expression for it, as after success.
        expressionStack.pop();
        exprFalse();
        throw unknownIdentifierError(member);
    }
    expression_t identifier = expression_t::createIdentifier(symbol, position);
    type_t type = identifier.getType().is(LOCATION) ? primitive(BOOL, position) : identifier.getType();
    // The member's identifier is the first operand and the process variable the second, the
    // reverse of a dot expression, where the process comes first.
    expressionStack.top() = expression_t::createBinary(DYNAMIC_MEMBER, identifier, variable, position, type);
}

void ExpressionBuilder::exprBuiltinFunction1(kind_t kind)
{
    expressionStack.top() = expression_t::createUnary(kind, expressionStack.top(), position);
}

void ExpressionBuilder::exprBuiltinFunction2(kind_t kind)
{
    expression_t first = expressionStack[1];
    expression_t second = expressionStack[0];
    expressionStack.pop(2);
    // The result has the type of the first argument; exprBuiltinFunction3 follows the same rule.
    expressionStack.push(expression_t::createBinary(kind, first, second, position, first.getType()));
}

void ExpressionBuilder::exprBuiltinFunction3(kind_t kind)
{
    expression_t first = expressionStack[2];
    expression_t second = expressionStack[1];
    expression_t third = expressionStack[0];
    expressionStack.pop(3);
    expressionStack.push(expression_t::createTernary(kind, first, second, third, position, first.getType()));
}

// ---- quantifiers over a type ---------------------------------------------------------------

void ExpressionBuilder::exprForAllBegin(const char* name)
{
    const type_t range = popReadOnlyType();
    // The variable becomes entry 0 of a fresh scope, where quantifierEnd looks for it. It is
    // declared before the range is checked, so after a bad range the body still resolves the name
    // and the end call still finds its scope.
    pushSubFrame().addSymbol(name, range);
    if (!range.is(INT) && !range.is(SCALAR))
        report("$Quantifier_must_range_over_integer_or_scalar_set");
}

// Opening a scope is the same for all three quantifiers; only the end call, through its kind,
// decides which node is built.
void ExpressionBuilder::exprExistsBegin(const char* name) { exprForAllBegin(name); }

void ExpressionBuilder::exprSumBegin(const char* name) { exprForAllBegin(name); }

void ExpressionBuilder::quantifierEnd(kind_t kind)
{
    // The bound variable is found by its place in the innermost scope, not by name, so scopes
    // opened within the body must be closed by now. The node pairs the variable with the body, and
    // the scope may be popped only after the variable has been read.
    expression_t variable = expression_t::createIdentifier(frames.back()[0], position);
    expressionStack.top() = expression_t::createBinary(kind, variable, expressionStack.top(), position);
    popFrame();
}

void ExpressionBuilder::exprForAllEnd(const char*) { quantifierEnd(FORALL); }

void ExpressionBuilder::exprExistsEnd(const char*) { quantifierEnd(EXISTS); }

void ExpressionBuilder::exprSumEnd(const char*) { quantifierEnd(SUM); }

}  // namespace TIRNA
