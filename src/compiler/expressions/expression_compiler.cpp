// The expression compiler: one type-checked expression becomes instructions appended to the
// model's program. Each node's instructions carry its source position. The result says
// whether the code leaves a value (null) or the address of an object, with that object's
// layout.
//
// The code is plain and uniform (a `push`/`plus` pair before every `array`, `copy`/`load`
// pairs): the program's peephole optimiser folds it as it is emitted. Jump targets are taken
// with `markLabel`, so that no rewrite crosses them.

#include "compiler/compiler.h"

#include "base/exceptions.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "vm/program.h"

#include <algorithm>
#include <bit>

using TIRNA::expression_t;
using TIRNA::type_t;

namespace {

// An integer value: also a sum of a condition over a template's instances, which counts them.
bool isIntegral(const expression_t& expression)
{
    const type_t& type = expression.getType();
    return type.isIntegral() || type.is(TIRNA::CONSTRAINT_SUM);
}

}  // namespace

// Passes the full bit pattern and, as a second operand, its upper 32 bits: 2.5 has the pattern
// 0x4004000000000000, so the second operand is 0x40040000. The shift is done unsigned so that a
// negative double does not smear its sign bit over the upper half.
void Compiler::emitDouble(const TIRNA::position_t& position, double value)
{
    const auto bits = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(value));
    program->emit(position, Opcode::DoublePush, bits, static_cast<std::int64_t>(static_cast<std::uint64_t>(bits) >> 32));
}

// Sorts expressions by the way they are compiled. The order of the tests matters: logical
// operators and quantifiers are taken out first, even when they have a guard type, because the
// clock comparison code accepts a single comparison and throws on anything else.
Symbol* Compiler::compileExpression(const expression_t& expression)
{
    const ExpressionUnfolding unfolding(*this, expression);
    const auto kind = expression.getKind();
    const type_t& type = expression.getType();
    switch (kind) {
    case TIRNA::AND:
    case TIRNA::OR:
    case TIRNA::XOR: compileLogical(expression); return nullptr;
    case TIRNA::FORALL:
    case TIRNA::EXISTS:
    case TIRNA::SUM: return compileQuantifier(expression);
    default: break;
    }
    if ((kind >= TIRNA::SPAWN && kind <= TIRNA::SUM_DYNAMIC) || kind == TIRNA::DOT_DYNAMIC ||
        (kind == TIRNA::IDENTIFIER && type.is(TIRNA::PROCESSVAR)))
        return compileQuantifier(expression);
    // A guard type in a scope with a nonzero `returnIndex` is not turned into a clock constraint;
    // it goes on to `compileOperator` and is compiled like other comparisons.
    if (isGuardType(type) && scope->returnIndex == 0) {
        if (repeatingEdgeCopies && recording == nullptr)
            compileClockComparisonOfCopy(expression);
        else
            compileClockComparison(expression);
        return nullptr;
    }
    return compileOperator(expression);
}

// Cases that break out of the switch leave a value and answer null. Those that return directly
// pass on the layout of whatever their helper left, which may be an address.
Symbol* Compiler::compileOperator(const expression_t& e)
{
    const TIRNA::position_t& position = e.getPosition();
    // For operators without a double form. The left operand goes on the stack first, which matters
    // for the ones that do not commute, such as Mod and the shifts.
    const auto binary = [&](Opcode op) {
        compileValue(e.get(0));
        compileValue(e.get(1));
        program->emit(position, op);
    };
    // Raises the flag but never lowers it, so one such operation anywhere in an expression marks
    // the whole of it. Products of two integers leave the flag alone.
    const auto nonLinearUnlessIntegral = [&] {
        if (!isIntegral(e.get(0)) || !isIntegral(e.get(1)))
            nonLinearExpression = true;
    };
    const auto kind = e.getKind();
    switch (kind) {
    case TIRNA::PLUS: compileArithmetic(e, position, Opcode::Plus, Opcode::DoublePlus, Opcode::Nop); break;
    case TIRNA::MINUS: compileArithmetic(e, position, Opcode::Minus, Opcode::DoubleMinus, Opcode::Nop); break;
    case TIRNA::MULT:
        nonLinearUnlessIntegral();
        compileArithmetic(e, position, Opcode::Mult, Opcode::DoubleMul, Opcode::Nop);
        break;
    case TIRNA::DIV:
        nonLinearUnlessIntegral();
        compileArithmetic(e, position, Opcode::Div, Opcode::DoubleDiv, Opcode::Nop);
        break;
    case TIRNA::MIN:
        nonLinearUnlessIntegral();
        compileArithmetic(e, position, Opcode::Min, Opcode::DoubleMin, Opcode::Nop);
        break;
    case TIRNA::MAX:
        nonLinearUnlessIntegral();
        compileArithmetic(e, position, Opcode::Max, Opcode::DoubleMax, Opcode::Nop);
        break;
    case TIRNA::MOD: binary(Opcode::Mod); break;
    case TIRNA::BIT_AND: binary(Opcode::Band); break;
    case TIRNA::BIT_OR: binary(Opcode::Bor); break;
    case TIRNA::BIT_XOR: binary(Opcode::Bxor); break;
    case TIRNA::BIT_LSHIFT: binary(Opcode::Blsh); break;
    case TIRNA::BIT_RSHIFT: binary(Opcode::Brsh); break;
    case TIRNA::LT: compileArithmetic(e, position, Opcode::Lt, Opcode::DoubleLT, Opcode::Nop); break;
    case TIRNA::LE: compileArithmetic(e, position, Opcode::Le, Opcode::DoubleLE, Opcode::Nop); break;
    // There is no opcode for >= or >, so the opposite comparison is negated: 5 >= 5 becomes 5 < 5,
    // which is 0, and Not turns it into 1.
    case TIRNA::GE: compileArithmetic(e, position, Opcode::Lt, Opcode::DoubleLT, Opcode::Not); break;
    case TIRNA::GT: compileArithmetic(e, position, Opcode::Le, Opcode::DoubleLE, Opcode::Not); break;
    case TIRNA::EQ:
    case TIRNA::NEQ: compileEquality(e); break;
    case TIRNA::NOT:
        compileValue(e.get(0));
        program->emit(position, Opcode::Not);
        break;
    case TIRNA::UNARY_MINUS:
        if (isIntegral(e.get(0))) {
            compileValue(e.get(0));
            program->emit(position, Opcode::Uminus);
        } else {
            // No conversion is asked for, since an integral operand has already taken the branch
            // above.
            compileDouble(e.get(0), false);
            program->emit(position, Opcode::DoubleNeg);
        }
        break;
    case TIRNA::DIFF:
        compileDouble(e.get(0), true);
        compileDouble(e.get(1), true);
        program->emit(position, Opcode::DoubleMinus);
        break;
    case TIRNA::CONSTANT:
    case TIRNA::VAR_INDEX: {
        const type_t& type = e.getType();
        if (type.isIntegral() || type.is(TIRNA::STRING))
            program->emit(position, Opcode::Push, e.getValue());
        else
            emitDouble(position, type.is(TIRNA::DOUBLE) ? e.getDoubleValue() : e.getValue());
        break;
    }
    case TIRNA::IDENTIFIER: return compileIdentifier(e);
    case TIRNA::ARRAY: return compileArrayAccess(e);
    case TIRNA::DOT: return compileFieldAccess(e);
    case TIRNA::INLINE_IF: return compileConditional(e);
    case TIRNA::COMMA:
        // The left operand is compiled for its effects, so an address it leaves is popped without
        // being loaded. The result, layout included, is that of the right operand.
        compileExpression(e.get(0));
        program->emit(position, Opcode::Pop);
        return compileExpression(e.get(1));
    case TIRNA::LIST: compileList(e); break;
    case TIRNA::SYNC:
        compileValue(e.get(0));
        // The sign of the pushed value tells the two directions of a synchronisation apart, so the
        // channel expression is negated for one of them.
        if (e.getSync() == 0)
            program->emit(position, Opcode::Uminus);
        break;
    case TIRNA::ASSIGN: return compileAssignment(e);
    case TIRNA::ASSPLUS:
    case TIRNA::ASSMINUS:
    case TIRNA::ASSDIV:
    case TIRNA::ASSMOD:
    case TIRNA::ASSMULT:
    case TIRNA::ASSAND:
    case TIRNA::ASSOR:
    case TIRNA::ASSXOR:
    case TIRNA::ASSLSHIFT:
    case TIRNA::ASSRSHIFT: return compileCompoundAssignment(e);
    case TIRNA::POST_INCREMENT:
    case TIRNA::PRE_INCREMENT:
    case TIRNA::POST_DECREMENT:
    case TIRNA::PRE_DECREMENT: return compileIncrement(e);
    case TIRNA::FUNCALL:
    case TIRNA::FUNCALL_EXT: return compileCall(e);
    default:
        if (kind >= TIRNA::FIRST_LIBRARY_FUNCTION && kind < TIRNA::END_LIBRARY_FUNCTION) {
            compileLibraryFunction(e);
            break;
        }
        throw CompileError("$Cannot_build_expression", position);
    }
    return nullptr;
}

// Turns either outcome of `compileExpression` into a value: null means the value is already on the
// stack, a layout means an address is there and its `size` words still have to be loaded. Use this
// wherever an operator needs operands, and `compileReference` where it needs an address.
void Compiler::compileValue(const expression_t& expression)
{
    if (expression.getKind() == TIRNA::IDENTIFIER && compileVariableRead(expression))
        return;
    if (Symbol* layout = compileExpression(expression))
        program->emit(expression.getPosition(), Opcode::LoadN, layout->size);
}

// Handles an identifier in one step when its object is a single word at a fixed offset. When it
// answers false it has emitted nothing, so the caller can go on with the general path.
bool Compiler::compileVariableRead(const expression_t& e)
{
    // The address and the one-word load that compiling the identifier and loading its value
    // emit, without compiling the identifier (the program writes them as the `lid` the
    // optimiser makes of them where it can).
    const Symbol* entry = plainEntry(e);
    if (entry == nullptr || entry->size != 1)
        return false;
    program->emitVariableRead(e.getPosition(), entry->getOffset());
    return true;
}

// Answers null for an identifier that needs more than its own offset: a reference has to be
// followed, and process variables and guard types are compiled along other paths. An unresolved
// name also gives null here, leaving `compileIdentifier` to report it.
const Symbol* Compiler::plainEntry(const expression_t& e)
{
    if (e.getKind() != TIRNA::IDENTIFIER)
        return nullptr;
    const type_t& type = e.getType();
    if (type.is(TIRNA::PROCESSVAR) || isGuardType(type))
        return nullptr;
    const Symbol* entry = scope->resolve(e.getSymbol());
    return entry == nullptr || entry->isReference ? nullptr : entry;
}

// The reverse demand of `compileValue`: an address must remain on the stack. A null layout means a
// bare value was left, which here is a compiler bug and not a mistake in the model.
Symbol* Compiler::compileReference(const expression_t& expression)
{
    Symbol* layout = compileExpression(expression);
    if (layout == nullptr)
        throw Bug("Expression does not evaluate to a reference");
    return layout;
}

void Compiler::compileArithmetic(const expression_t& expression, const TIRNA::position_t& position, Opcode integerOp,
                                 Opcode doubleOp, Opcode followUp)
{
    const expression_t& left = expression.get(0);
    const expression_t& right = expression.get(1);
    // Integer code needs both operands integral; a single double makes both sides go through
    // `compileDouble`, which converts the integral one. So 1 + 2.5 is added as 1.0 + 2.5.
    if (isIntegral(left) && isIntegral(right)) {
        compileValue(left);
        compileValue(right);
        program->emit(position, integerOp);
    } else {
        compileDouble(left, true);
        compileDouble(right, true);
        program->emit(position, doubleOp);
    }
    // Applied after either variant, so the negated comparisons work the same for integers and
    // doubles. Nop means there is nothing to append.
    if (followUp != Opcode::Nop)
        program->emit(position, followUp);
}

// Leaves one double on the stack. The branches run from special to general, and their order
// matters: a literal is converted at compile time, so 3 is pushed as 3.0 without an Int2Double.
// With `convert` false, an integral operand that is not a literal is refused as an error.
void Compiler::compileDouble(const expression_t& e, bool convert)
{
    const TIRNA::position_t& position = e.getPosition();
    const type_t& type = e.getType();
    const auto kind = e.getKind();
    if (kind == TIRNA::CONSTANT || kind == TIRNA::VAR_INDEX) {
        emitDouble(position, type.is(TIRNA::DOUBLE) ? e.getDoubleValue() : e.getValue());
    } else if (type.is(TIRNA::FRACTION)) {
        compileValue(e.get(0));
        compileValue(e.get(1));
        program->emit(position, Opcode::Rational2Double);
    } else if (type.is(TIRNA::DIFF) && (kind == TIRNA::MINUS || kind == TIRNA::DIFF)) {
        // Other kinds of difference type (a difference plus an integer, a conditional) take
        // the arithmetic of their kind below.
        compileDouble(e.get(0), true);
        compileDouble(e.get(1), true);
        program->emit(position, Opcode::DoubleMinus);
    } else if (isClockReference(e)) {
        // `compileValue` supplies the clock's index, not its reading; ClockLoad then replaces that
        // index by the current value as a double.
        compileValue(e);
        program->emit(position, Opcode::ClockLoad);
    } else if (isFloatingExpression(e)) {
        // A double variable leaves an address and needs the load, while a computed double answers
        // null and is already on the stack.
        if (Symbol* layout = compileExpression(e))
            program->emit(position, Opcode::DoubleLoadN, layout->size);
    } else if (convert && isIntegral(e)) {
        compileValue(e);
        program->emit(position, Opcode::Int2Double);
    } else if (!isGuardType(type)) {
        throw CompileError("$Cannot_build_expression", position);
    } else {
        compileValue(e);
        if (convert)
            program->emit(position, Opcode::Int2Double);
    }
}

void Compiler::compileEquality(const expression_t& e)
{
    const TIRNA::position_t& position = e.getPosition();
    const expression_t& left = e.get(0);
    const expression_t& right = e.get(1);
    const type_t& leftType = left.getType();
    const type_t& rightType = right.getType();
    // Doubles are tested for first, because in a mixed pair such as 1 == 1.0 the left side alone
    // would select the integer comparison.
    if (leftType.is(TIRNA::DOUBLE) || rightType.is(TIRNA::DOUBLE)) {
        compileDouble(left, true);
        compileDouble(right, true);
        program->emit(position, Opcode::DoubleEQ);
    } else if (isIntegral(left) || leftType.is(TIRNA::SCALAR) || leftType.is(TIRNA::STRING) ||
               rightType.is(TIRNA::STRING)) {
        compileValue(left);
        compileValue(right);
        program->emit(position, Opcode::Eq);
    } else {
        // Records and arrays are compared word by word from their two addresses. The count comes
        // from the left layout, so both sides must have the same size, which the type check has to
        // ensure.
        Symbol* layout = compileReference(left);
        compileReference(right);
        program->emit(position, Opcode::CompareN, layout->size);
    }
    if (e.getKind() == TIRNA::NEQ)
        program->emit(position, Opcode::Not);
}

// Brings a comparison of clocks into the form first - second < bound or <= bound, the one form
// `compileClockConstraint` emits. Terms of the right side are collected with their sign turned,
// which moves everything to the left of the comparison.
void Compiler::compileClockComparison(const expression_t& e)
{
    ClockDifferenceTerms terms;
    const auto kind = e.getKind();
    if (kind != TIRNA::LT && kind != TIRNA::LE && kind != TIRNA::GE && kind != TIRNA::GT && kind != TIRNA::EQ)
        throw Bug("Cannot normalise %s", e.toString().c_str());
    ClockDifferenceTerms::collect(terms, e.get(0), false);
    ClockDifferenceTerms::collect(terms, e.get(1), true);
    // The terms read positive - negative + constant compared with 0: the bound of the clock
    // difference is the constant negated.
    expression_t bound;
    if (!terms.constant.empty()) {
        // Unwrapping an existing minus avoids a double negation: for x - y >= 3 the constant is
        // -3, and the bound becomes plain 3 again.
        if (terms.constant.getKind() == TIRNA::UNARY_MINUS)
            bound = terms.constant.get(0);
        else
            bound = expression_t::createUnary(TIRNA::UNARY_MINUS, terms.constant, {}, terms.constant.getType());
    }
    switch (kind) {
    case TIRNA::LT:
    case TIRNA::LE: compileClockConstraint(terms.positive, terms.negative, false, bound, kind == TIRNA::LT); break;
    case TIRNA::GE:
    // Lower bounds become upper bounds by swapping the clocks and negating: x - y >= 3 is emitted
    // as y - x <= -3. The strictness carries over, so > gives a strict bound.
    case TIRNA::GT: compileClockConstraint(terms.negative, terms.positive, true, bound, kind == TIRNA::GT); break;
    default:
        // An equality is the conjunction of both upper bounds: x - y == 3 becomes x - y <= 3 and y
        // - x <= -3. Neither half is strict.
        compileClockConstraint(terms.positive, terms.negative, false, bound, false);
        compileClockConstraint(terms.negative, terms.positive, true, bound, false);
        program->emit(Program::noPosition, Opcode::And);
        break;
    }
}

void Compiler::compileClockConstraint(const expression_t& first, const expression_t& second, bool negate,
                                      const expression_t& bound, bool strict)
{
    const auto clock = [&](const expression_t& term) {
        // A missing clock is replaced by index 0, so that a bound on one clock is also written as
        // a difference: z <= 5 is z minus the clock at 0.
        if (term.empty())
            program->emit(Program::noPosition, Opcode::Push, 0);
        else
            compileValue(term);
    };
    clock(first);
    clock(second);
    const std::int64_t strictness = strict ? 1 : 0;
    // The constraint opcodes take three stack entries in this order, first clock, second clock,
    // bound; strictness travels in the instruction. The type of the bound selects Cdexpr for
    // doubles and Cexpr for integers, and the negation has to come after the bound and before that
    // opcode.
    if (bound.empty()) {
        program->emit(Program::noPosition, Opcode::Push, 0);
        program->emit(Program::noPosition, Opcode::Cexpr, strictness);
    } else if (bound.getType().is(TIRNA::DOUBLE)) {
        compileDouble(bound, true);
        if (negate)
            program->emit(Program::noPosition, Opcode::DoubleNeg);
        program->emit(Program::noPosition, Opcode::Cdexpr, strictness);
    } else {
        compileValue(bound);
        if (negate)
            program->emit(Program::noPosition, Opcode::Uminus);
        program->emit(Program::noPosition, Opcode::Cexpr, strictness);
    }
}

void Compiler::compileLogical(const expression_t& e)
{
    const TIRNA::position_t& position = e.getPosition();
    const auto kind = e.getKind();
    // Exclusive or always needs both operands, so it has no short-circuit jump.
    if (kind == TIRNA::XOR) {
        compileValue(e.get(0));
        compileValue(e.get(1));
        program->emit(position, Opcode::Xor);
        return;
    }
    // Both operators share the code of AND, as a || b is !(!a && !b). The left operand and the
    // final result are negated for OR, and the right one inside the jumped part.
    const bool isOr = kind == TIRNA::OR;
    compileValue(e.get(0));
    if (isOr)
        program->emit(position, Opcode::Not);
    // Jmpz uses up the copy, so the original remains as the result when the right side is skipped.
    // For 1 || b the left side becomes 0, the jump is taken, and the last Not turns the 0 into 1.
    program->emit(position, Opcode::Copy);
    const std::size_t jump = program->markLabel();
    program->emit(position, Opcode::Jmpz, 0);
    compileValue(e.get(1));
    if (isOr)
        program->emit(position, Opcode::Not);
    program->emit(position, Opcode::And);
    // The target must be taken before the final Not is emitted: the short-circuit path has to run
    // that Not too, otherwise 1 || b would yield 0.
    program->patchWord(jump + 1, static_cast<std::int32_t>(program->markLabel()));
    if (isOr)
        program->emit(position, Opcode::Not);
}

// Leaves the address of the object. For a reference the word at its offset holds the address of
// the target, so one load follows it and the layout answered is that of the target.
Symbol* Compiler::compileIdentifier(const expression_t& e)
{
    Symbol* entry = scope->resolve(e.getSymbol());
    if (entry == nullptr)
        throw Bug("Unknown identifier %s", e.toString().c_str());
    const TIRNA::position_t& position = e.getPosition();
    program->emit(position, Opcode::Push, entry->getOffset());
    if (entry->isReference) {
        program->emit(position, Opcode::Load);
        return entry->firstChild.get();
    }
    return entry;
}

// Replaces the array's address and the index by the address of the element. The index is relative
// to the declared lower bound, and the count goes along with it: bounds 0 to 4 give a count of 5.
Symbol* Compiler::compileArrayAccess(const expression_t& e)
{
    const TIRNA::position_t& position = e.getPosition();
    Symbol* array = compileReference(e.get(0));
    compileValue(e.get(1));
    Symbol* element = array->firstChild.get();
    // The count is worked out in 64 bits, because upper - lower + 1 can exceed 32 bits for extreme
    // bounds.
    program->emitArrayIndex(position, array->lower, static_cast<std::int64_t>(array->upper) - array->lower + 1,
                            element->size);
    return element;
}

Symbol* Compiler::compileFieldAccess(const expression_t& e)
{
    const TIRNA::position_t& position = e.getPosition();
    // A location of a process is no field in memory, so it is read from the process by number with
    // LoadL and leaves a value.
    if (e.getType().is(TIRNA::LOCATION_EXPR)) {
        // Process names are stored with round brackets, so the text P[1] has to be turned into
        // P(1) before the lookup.
        std::string name = e.get(0).toString();
        std::replace(name.begin(), name.end(), '[', '(');
        std::replace(name.begin(), name.end(), ']', ')');
        Process* process = system->findProcess(name);
        if (process == nullptr)
            throw Bug("No compiled process is named %s", name.c_str());
        program->emit(position, Opcode::LoadL, static_cast<std::int64_t>(process->index));
        return nullptr;
    }
    Symbol* record = compileReference(e.get(0));
    Symbol* field = record->findChild(static_cast<std::uint32_t>(e.getIndex()));
    if (field == nullptr)
        throw Bug("No field %d in %s", e.getIndex(), e.toString().c_str());
    // The offset of a field counts from the start of its record. If a record starts at 23 and the
    // field has offset 1, the address is 24; a reference field then needs one more load to reach
    // its target.
    program->emit(position, Opcode::Push, field->offset);
    program->emit(position, Opcode::Plus);
    if (field->isReference) {
        program->emit(position, Opcode::Load);
        return field->firstChild.get();
    }
    return field;
}

// Both branches must leave the same kind of result, but whether the first leaves a value or an
// address is settled before the second has been compiled. Three words are therefore reserved after
// the first branch and filled in once both layouts are known.
Symbol* Compiler::compileConditional(const expression_t& e)
{
    const TIRNA::position_t& position = e.getPosition();
    compileValue(e.get(0));
    const std::size_t jump = program->markLabel();
    program->emit(position, Opcode::Jmpz, 0);
    Symbol* thenLayout = compileExpression(e.get(1));
    const std::size_t reserved = program->reserveNops(position, 3);
    // Taken after the reserved words, so a false condition lands on the second branch and skips
    // the load and jump that belong to the first.
    program->patchWord(jump + 1, static_cast<std::int32_t>(program->markLabel()));
    Symbol* elseLayout = compileExpression(e.get(2));
    const auto loadOf = [](const Symbol* layout) {
        return layout->type.is(TIRNA::DOUBLE) ? Opcode::DoubleLoad : Opcode::Load;
    };
    // The second branch left an address where the first left a value, so it is loaded here. This
    // has to precede the label `end`, or the first branch would run the load as well.
    if (thenLayout == nullptr && elseLayout != nullptr)
        program->emit(position, loadOf(elseLayout));
    const auto end = static_cast<std::int32_t>(program->markLabel());
    if (thenLayout != nullptr && elseLayout == nullptr) {
        // The opposite mix uses all three words: a one-word load, then Jmp and its target. In the
        // other cases Jmp takes the first word and its target the second, and the third is never
        // reached.
        program->patchOpcode(reserved, loadOf(thenLayout));
        program->patchOpcode(reserved + 1, Opcode::Jmp);
        program->patchWord(reserved + 2, end);
        return nullptr;
    }
    program->patchOpcode(reserved, Opcode::Jmp);
    program->patchWord(reserved + 1, end);
    // Two layouts mean both branches left addresses, and the first layout stands for both. In
    // every other case a value is on the stack.
    return elseLayout == nullptr ? nullptr : thenLayout;
}

// Leaves the elements on the stack in order. A nested list leaves its values directly, so nested
// initialisers end up flattened in the same order.
void Compiler::compileList(const expression_t& e)
{
    const type_t& type = e.getType();
    if (!type.empty() && type.is(TIRNA::ARRAY)) {
        const auto [low, high] = type.getArraySize().getRange();
        // Widened to 64 bits before the subtraction so that extreme bounds cannot overflow. An
        // array with bounds 0 to 2 needs exactly three elements; too few is as much an error as
        // too many.
        const std::int64_t count = static_cast<std::int64_t>(evaluateConstant(high)) - evaluateConstant(low) + 1;
        if (count != static_cast<std::int64_t>(e.getSize()))
            throw CompileError("$Wrong_number_of_elements_in_array_initialiser", e.getPosition());
    }
    for (std::uint32_t i = 0; i < e.getSize(); ++i) {
        if (isFloatingExpression(e.get(i)))
            compileDouble(e.get(i), true);
        else
            compileValue(e.get(i));
    }
}

void Compiler::compileLibraryFunction(const expression_t& e)
{
    const TIRNA::position_t& position = e.getPosition();
    const auto kind = e.getKind();
    // Set for every library function, whatever its operands, and before the cases that throw.
    nonLinearExpression = true;
    switch (kind) {
    case TIRNA::ABS_F:
        compileValue(e.get(0));
        program->emit(position, Opcode::Abs);
        return;
    case TIRNA::FMOD_F:
    case TIRNA::FMAX_F:
    case TIRNA::FMIN_F:
    case TIRNA::FDIM_F:
    case TIRNA::HYPOT_F:
    case TIRNA::ATAN2_F:
    case TIRNA::NEXTAFTER_F:
    case TIRNA::COPYSIGN_F:
    case TIRNA::NORMAL_F: {
        // The two-operand functions share one operand sequence, both converted to double and
        // pushed left to right; the inner switch picks just the opcode.
        compileDouble(e.get(0), true);
        compileDouble(e.get(1), true);
        Opcode op;
        switch (kind) {
        case TIRNA::FMOD_F: op = Opcode::DoubleFMod; break;
        case TIRNA::FMAX_F: op = Opcode::DoubleFMax; break;
        case TIRNA::FMIN_F: op = Opcode::DoubleFMin; break;
        case TIRNA::FDIM_F: op = Opcode::DoubleFDim; break;
        case TIRNA::HYPOT_F: op = Opcode::DoubleHypot; break;
        case TIRNA::ATAN2_F: op = Opcode::DoubleATan2; break;
        case TIRNA::NEXTAFTER_F: op = Opcode::DoubleNextAfter; break;
        case TIRNA::COPYSIGN_F: op = Opcode::DoubleCopySign; break;
        default: op = Opcode::DoubleNormal; break;
        }
        program->emit(position, op);
        return;
    }
    case TIRNA::FMA_F:
        compileDouble(e.get(0), true);
        compileDouble(e.get(1), true);
        compileDouble(e.get(2), true);
        program->emit(position, Opcode::DoubleFMA);
        return;
    case TIRNA::POW_F:
        compileDouble(e.get(0), true);
        // An integral exponent stays an integer and gets an opcode of its own, so the kind of the
        // exponent decides the instruction, not its value.
        if (isIntegral(e.get(1))) {
            compileValue(e.get(1));
            program->emit(position, Opcode::DoublePowInt);
        } else {
            compileDouble(e.get(1), true);
            program->emit(position, Opcode::DoublePow);
        }
        return;
    case TIRNA::LDEXP_F:
        compileDouble(e.get(0), true);
        compileValue(e.get(1));
        program->emit(position, Opcode::DoubleLDExp);
        return;
    case TIRNA::FPCLASSIFY_F:
    case TIRNA::ISFINITE_F:
    case TIRNA::ISINF_F:
    case TIRNA::ISNAN_F:
    case TIRNA::ISNORMAL_F:
    case TIRNA::ISUNORDERED_F: throw CompileError("$Cannot_build_expression", position);
    default:
        // Compiles operand 0 alone, so a function that takes more operands needs a case of its own
        // above.
        compileDouble(e.get(0), true);
        program->emit(position, mathFunctionOpcode(kind));
        return;
    }
}
