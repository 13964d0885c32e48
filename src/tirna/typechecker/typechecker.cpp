// The type checker's frame (construction, reporting, the compile-time pre-pass) and its
// checks of declarations: declared types, compile-time computability and initialisers.

#include "tirna/typechecker/typechecker.h"

#include <vector>

namespace TIRNA {

namespace {

const char* const context = "(typechecking)";

// Looks for a random draw in expressions and in the bodies of the model functions they call:
// the value of such an expression is not known before the model runs.
class RandomDrawFinder : public ExpressionVisitor
{
public:
    // Recursive search through the operands. A call also leads into the callee's body, where
    // visitExpression brings each expression found there back to this method, so a draw several
    // calls deep still counts.
    bool drawsRandomNumber(const expression_t& e)
    {
        if (e.empty())
            return false;
        if (e.getKind() == RANDOM_F)
            return true;
        if (e.getKind() == FUNCALL && callsFunctionThatDraws(e[0]))
            return true;
        for (uint32_t i = 0; i < e.getSize(); ++i)
            if (drawsRandomNumber(e[i]))
                return true;
        return false;
    }

    // Once set, `found` stays set: a later expression without a draw must not wipe out an earlier
    // hit in the same or an enclosing body.
    void visitExpression(expression_t e) override { found = found || drawsRandomNumber(e); }

private:
    bool callsFunctionThatDraws(const expression_t& callee)
    {
        // The type test has to come before the cast below, since only a FUNCTION symbol's data is
        // read as a function_t.
        const symbol_t symbol = callee.getSymbol();
        if (symbol.empty() || !symbol.getType().is(FUNCTION))
            return false;
        const auto* function = static_cast<const function_t*>(symbol.getDataConst());
        // Each body is walked once: a function called twice, or calling itself, adds nothing new.
        if (function == nullptr || !function->body || !walked.insert(function).second)
            return false;
        function->body->accept(this);
        return found;
    }

    bool found = false;
    std::set<const function_t*> walked;
};

// Each question gets a fresh finder. With a reused one, `walked` would already hold a drawing
// function, and a second call to it would be answered with false.
bool drawsRandomNumber(const expression_t& e) { return RandomDrawFinder().drawsRandomNumber(e); }

// Writing a variable, or spawning or leaving a process, which changes the running system
// though it writes no variable.
bool hasEffect(const expression_t& e) { return e.changesAnyVariable() || containsKind(e, {SPAWN, EXIT}); }

}  // namespace

// ---- pre-pass ------------------------------------------------------------------------------

void CompileTimeComputableValues::visitVariable(variable_t& variable)
{
    // Only the type decides here; whether the constant's initialiser is itself computable is
    // checked later, in TypeChecker::visitVariable.
    if (variable.uid.getType().isConstant())
        symbols.insert(variable.uid);
}

void CompileTimeComputableValues::visitInstance(instance_t& instance)
{
    for (uint32_t i = 0; i < frameSize(instance.parameters); ++i) {
        const symbol_t parameter = instance.parameters[static_cast<int32_t>(i)];
        const type_t type = parameter.getType();
        // Doubles are left out for parameters only: a const double variable is collected by
        // visitVariable above, a const double parameter is not.
        if (!type.is(REF) && type.isConstant() && !type.is(DOUBLE))
            symbols.insert(parameter);
    }
}

// ---- frame ---------------------------------------------------------------------------------

TypeChecker::TypeChecker(TimedAutomataSystem& system, bool refinementChecking): system(system)
{
    // The set must be filled before anything is checked, because computableAtCompileTime looks
    // symbols up in it and refuses those it does not find.
    system.accept(compileTimeComputable);
    typeExpression(system.getBeforeUpdate());
    typeExpression(system.getAfterUpdate());
    currentFunction = nullptr;
    this->refinementChecking = refinementChecking;
    currentTemplate = nullptr;
}

void TypeChecker::handleWarning(const expression_t& e, const std::string& message)
{
    // An empty expression has no position to ask for; the default one stands in, and
    // reportPosition may replace it with the query's.
    system.addWarning(reportPosition(e.empty() ? position_t{} : e.getPosition()), message, context);
}

void TypeChecker::handleError(const expression_t& e, const std::string& message)
{
    system.addError(reportPosition(e.empty() ? position_t{} : e.getPosition()), message, context);
}

void TypeChecker::handleErrorAtType(const type_t& type, const std::string& message)
{
    system.addError(reportPosition(writtenPosition(type)), message, context);
}

position_t TypeChecker::writtenPosition(const type_t& type)
{
    // The builders wrap some written types in a prefix made at no place (the const of a loop
    // or quantifier variable, the reference of a function's parameter): it stands where the
    // type it wraps was written.
    type_t written = type;
    // Stops at the first layer that has a position. The size test guarantees that written[0]
    // exists; a chain with no position down to its end yields the default position.
    while (!written.empty() && (written.isPrefix() || written.getKind() == REF) &&
           written.getPosition() == position_t{} && written.size() == 1)
        written = written[0];
    return written.empty() ? position_t{} : written.getPosition();
}

position_t TypeChecker::reportPosition(position_t at) const
{
    // A default position means "no place of its own". It is swapped for the query's span while a
    // query is being checked and otherwise reported as it is.
    return at == position_t{} && queryPosition ? *queryPosition : at;
}

bool TypeChecker::visitTemplateBefore(template_t& templ)
{
    currentTemplate = &templ;
    return true;
}

void TypeChecker::visitTemplateAfter(template_t&) { currentTemplate = nullptr; }

bool TypeChecker::isUniqueReference(const expression_t& e) const
{
    if (e.empty())
        return false;
    const kind_t kind = e.getKind();
    // Relies on kind_t listing the assignment operators contiguously from ASSIGN to ASSRSHIFT. An
    // assignment designates its left operand, so that side decides.
    if (kind >= ASSIGN && kind <= ASSRSHIFT)
        return isUniqueReference(e[0]);
    switch (kind) {
    case IDENTIFIER: return true;
    // With const int N, a[N] designates one fixed element; with a plain int i, a[i] does not,
    // since i is not among the compile-time values.
    case ARRAY: return isUniqueReference(e[0]) && computableAtCompileTime(e[1]);
    case DOT:
    case PRE_INCREMENT:
    case PRE_DECREMENT: return isUniqueReference(e[0]);
    // A comma expression designates its right operand; the left one is irrelevant here.
    case COMMA: return isUniqueReference(e[1]);
    default: return false;
    }
}

bool TypeChecker::checkArgument(const type_t& parameter, const expression_t& argument)
{
    if (argumentFitsParameter(parameter, argument))
        return true;
    handleError(argument, "$Incompatible_argument");
    return false;
}

void TypeChecker::reportTypeMismatch(const expression_t& e, const char* tail)
{
    handleError(e, "$Expression_of_type " + e.getType().toString() + " " + tail);
}

void TypeChecker::warnIfWithoutEffect(const expression_t& e)
{
    // For "i = 1, j" the whole expression has an effect, through i, so the second branch is what
    // reports the idle j, at its own place.
    if (!hasEffect(e))
        handleWarning(e, "$Expression_does_not_have_any_effect");
    else if (e.getKind() == COMMA && !hasEffect(e[1]))
        handleWarning(e[1], "$Expression_does_not_have_any_effect");
}

// ---- declarations --------------------------------------------------------------------------

void TypeChecker::validateDeclaredType(type_t type, bool inConstOrMeta, bool inStruct)
{
    if (type.empty())
        return;
    // Peels the type one layer at a time: getKind names the outermost layer, while is() also sees
    // what that layer wraps. A finding does not end the descent, so one declaration can yield
    // several errors.
    switch (type.getKind()) {
    case CONSTANT:
        if (type.is(CLOCK))
            handleErrorAtType(type, "$Prefix_const_not_allowed_for_clocks");
        validateDeclaredType(type[0], true, inStruct);
        return;
    case META:
        if (type.is(CLOCK))
            handleErrorAtType(type, "$Prefix_meta_not_allowed_for_clocks");
        validateDeclaredType(type[0], true, inStruct);
        return;
    case ARRAY: {
        const type_t size = type.getArraySize();
        // The size is itself a type and must be a range, whose bounds the RANGE case then checks.
        // Its flags are reset because const, meta and struct apply to the elements, not to the
        // size.
        if (!size.empty() && size.is(RANGE))
            validateDeclaredType(size, false, false);
        else
            handleErrorAtType(type, "$Invalid_array_size");
        validateDeclaredType(type[0], inConstOrMeta, inStruct);
        return;
    }
    case INT:
    case BOOL: return;
    case DOUBLE:
    case STRING:
        if (inStruct)
            handleErrorAtType(type, "$This_type_cannot_be_declared_inside_a_struct");
        return;
    case RANGE: {
        if (!type.is(INT) && !type.is(SCALAR))
            handleErrorAtType(type, "$Range_over_this_type_not_allowed");
        const auto bounds = type.getRange();
        for (const expression_t& bound : {bounds.first, bounds.second}) {
            // When typeExpression fails it has already recorded an error, and the bound has no
            // reliable type for the tests below.
            if (bound.empty() || !typeExpression(bound))
                continue;
            if (!hasIntType(bound))
                handleError(bound, "$Integer_expected");
            if (!computableAtCompileTime(bound))
                handleError(bound, "$Must_be_computable_at_compile_time");
        }
        return;
    }
    case LABEL: validateDeclaredType(type[0], inConstOrMeta, inStruct); return;
    case RECORD:
        // Fields are checked as if under const or meta too, so a clock or channel field, which is
        // legal as a plain variable, ends in the default case and is reported.
        for (uint32_t i = 0; i < type.size(); ++i)
            validateDeclaredType(type.getSubKeepPrefix(i), true, true);
        return;
    case REF: {
        const type_t referred = type[0];
        if (!(referred.isIntegral() || referred.is(ARRAY) || referred.is(RECORD) || referred.is(CHANNEL) ||
              referred.is(CLOCK) || referred.is(SCALAR) || referred.is(DOUBLE) || referred.is(STRING)))
            handleErrorAtType(type, "$Reference_to_this_type_not_allowed");
        validateDeclaredType(referred, inConstOrMeta, inStruct);
        return;
    }
    case URGENT:
        if (!type.is(LOCATION) && !type.is(CHANNEL))
            handleErrorAtType(type, "$Prefix_urgent_only_allowed_for_locations_and_channels");
        validateDeclaredType(type[0], inConstOrMeta, inStruct);
        return;
    case COMMITTED:
        if (!type.is(LOCATION))
            handleErrorAtType(type, "$Prefix_committed_only_allowed_for_locations");
        validateDeclaredType(type[0], inConstOrMeta, inStruct);
        return;
    case BROADCAST:
        if (!type.is(CHANNEL))
            handleErrorAtType(type, "$Prefix_broadcast_only_allowed_for_channels");
        validateDeclaredType(type[0], inConstOrMeta, inStruct);
        return;
    case HYBRID:
        // Unlike the other prefixes, this one explicitly strips array layers, so that an array of
        // hybrid clocks is accepted.
        if (!type.is(CLOCK) && !(type.is(ARRAY) && type.stripArray().is(CLOCK)))
            handleErrorAtType(type, "$Prefix_hybrid_only_allowed_for_clocks");
        validateDeclaredType(type[0], inConstOrMeta, inStruct);
        return;
    default:
        // Kinds without a case of their own, clocks and channels among them, are accepted here
        // unless a const, meta or struct encloses them.
        if (inConstOrMeta)
            handleErrorAtType(type, "$This_type_cannot_be_declared_const_or_meta");
        return;
    }
}

void TypeChecker::validateFrameTypes(const frame_t& frame)
{
    for (uint32_t i = 0; i < frameSize(frame); ++i)
        validateDeclaredType(frame[static_cast<int32_t>(i)].getType());
}

bool TypeChecker::computableAtCompileTime(const expression_t& e) const
{
    // Asked separately because a draw need not read any variable, so the set of reads below would
    // not reveal it.
    if (drawsRandomNumber(e))
        return false;
    std::set<symbol_t> reads;
    e.collectPossibleReads(reads, true);
    for (const symbol_t& symbol : reads) {
        // An empty symbol stands for a read that cannot be named, so the answer has to be no.
        if (symbol.empty())
            return false;
        const type_t type = symbol.getType();
        // A called function's own symbol can be among the reads; it is not a value that changes,
        // and it is not in the compile-time set.
        if (type.is(FUNCTION) || type.is(FUNCTION_EXTERNAL))
            continue;
        if (!compileTimeComputable.contains(symbol))
            return false;
    }
    return true;
}

void TypeChecker::visitVariable(variable_t& variable)
{
    validateDeclaredType(variable.uid.getType());
    expression_t& init = variable.init;
    if (init.isDynamic() || init.containsDynamic()) {
        handleError(init, "Dynamic constructions cannot be used as initialisers");
        return;
    }
    if (init.empty() || !typeExpression(init))
        return;
    // At most one of these errors is reported for an initialiser, and only one that passes both
    // tests is shaped. `init` is a reference, so the shaped list replaces the written one in the
    // document.
    if (!computableAtCompileTime(init))
        handleError(init, "$Must_be_computable_at_compile_time");
    else if (init.changesAnyVariable())
        handleError(init, "$Initialiser_must_be_side-effect_free");
    else
        init = shapeInitialiser(variable.uid.getType(), init);
}

// Works recursively: a value that already fits is returned untouched, and a list is rebuilt
// element by element against the element or field types. For a record with fields a and b, {b: 2,
// a: 1} becomes the slots [1, 2], in declaration order.
expression_t TypeChecker::shapeInitialiser(const type_t& type, expression_t init)
{
    if (assignmentCompatible(type, init.getType(), true))
        return init;
    const bool isList = !init.empty() && init.getKind() == LIST;
    const type_t listType = isList ? init.getType() : type_t();
    // Label i of the list's type is the field name written before element i (empty if none).
    const auto labelOf = [&](uint32_t i) -> std::string {
        return !listType.empty() && i < listType.size() ? listType.getLabel(i) : std::string();
    };

    if (isList && type.is(ARRAY)) {
        const type_t element = type.stripArrayLevel();
        std::vector<expression_t> slots(init.getSize());
        for (uint32_t i = 0; i < init.getSize(); ++i) {
            if (!labelOf(i).empty())
                handleError(init[i], "$Field_name_not_allowed_in_array_initialiser");
            // A labelled element is still shaped after its error, so problems nested inside it are
            // reported as well.
            slots[i] = shapeInitialiser(element, init[i]);
        }
        // The new list carries the target type in place of the written list's own type, but keeps
        // its position.
        return expression_t::createNary(LIST, std::move(slots), init.getPosition(), type);
    }
    if (isList && type.is(RECORD)) {
        const size_t fields = type.getRecordSize();
        std::vector<expression_t> slots(fields);
        size_t field = 0;
        for (uint32_t i = 0; i < init.getSize(); ++i) {
            const std::string label = labelOf(i);
            if (!label.empty()) {
                const int32_t index = type.findIndexOf(label);
                if (index < 0) {
                    handleError(init[i], "$Unknown_field");
                    break;
                }
                // A label moves the cursor, and unlabelled elements continue from there. With
                // fields a and b, {b: 2, 1} puts 2 in slot 1, then finds the cursor at 2 and
                // reports too many elements; slot 0 stays empty, so the list is also incomplete.
                field = static_cast<size_t>(index);
            }
            if (field >= fields) {
                handleError(init[i], "$Too_many_elements_in_initialiser");
                break;
            }
            // An empty slot means "not given yet". For a field given twice the first value is kept
            // and the second is only reported.
            if (slots[field].empty())
                slots[field] = shapeInitialiser(type.getSubKeepPrefix(static_cast<uint32_t>(field)), init[i]);
            else
                handleError(init[i], "$Multiple_initialisers_for_field");
            ++field;
        }
        for (const expression_t& slot : slots) {
            // One error covers the whole list, however many fields are missing.
            if (slot.empty()) {
                handleError(init, "$Incomplete_initialiser");
                break;
            }
        }
        // Built even after errors, possibly with empty slots; the errors recorded in the document
        // are what tells such a list from a complete one.
        return expression_t::createNary(LIST, std::move(slots), init.getPosition(), type);
    }
    handleError(init, "$Invalid_initialiser");
    return init;
}

}  // namespace TIRNA
