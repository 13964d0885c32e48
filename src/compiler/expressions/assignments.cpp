// Assignments, compound assignments, increments and calls: the written object is compiled as
// an address, the new value is pushed on top of it, and the store instruction leaves the
// address, so that an assignment is itself an address result.

#include "compiler/compiler.h"

#include "base/exceptions.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "vm/program.h"

#include <climits>

using TIRNA::expression_t;
using TIRNA::type_t;

// Emits the target's address, then the right-hand value, then a store chosen by the types of both
// sides. Returns the target's layout, which tells the caller that an address is on the stack.
Symbol* Compiler::compileAssignment(const expression_t& e)
{
    const TIRNA::position_t& position = e.getPosition();
    const expression_t& left = e.get(0);
    const expression_t& right = e.get(1);
    Symbol* layout = compileReference(left);
    const type_t& leftType = left.getType();
    const type_t& rightType = right.getType();
    const auto emit = [&](Opcode op, std::int64_t operand = 0) { program->emit(position, op, operand); };

    if (leftType.is(TIRNA::INT) || leftType.is(TIRNA::SCALAR) || leftType.is(TIRNA::CLOCK) ||
        leftType.is(TIRNA::DOUBLE) || leftType.is(TIRNA::STRING)) {
        // Must be tested before the type checks below: they also accept a right side of type CLOCK
        // and would compile it as a double instead of copying the clock.
        if (isClockReference(right)) {
            compileValue(right);
            if (leftType.is(TIRNA::DOUBLE)) {
                emit(Opcode::ClockLoad);
                emit(Opcode::DoubleStore);
            } else {
                // Recorded on the system as a whole, and only when the target is not a double:
                // loading a clock into a double copies no clock.
                system->hasClockCopy = true;
                emit(Opcode::ClockCopy);
            }
        } else if (rightType.is(TIRNA::CLOCK) || rightType.is(TIRNA::DIFF) || rightType.is(TIRNA::DOUBLE)) {
            compileDouble(right, false);
            emit(leftType.is(TIRNA::CLOCK) ? Opcode::ClockStore : Opcode::DoubleStore);
        } else if (!leftType.is(TIRNA::STRING)) {
            compileValue(right);
            emit(Opcode::Store);
        }
    } else if (leftType.is(TIRNA::BOOL)) {
        compileValue(right);
        // Two negations turn any non-zero value into 1: 5 becomes 0, then 1.
        if (e.getType().is(TIRNA::BOOL)) {
            emit(Opcode::Not);
            emit(Opcode::Not);
        }
        emit(Opcode::Store);
    } else if (leftType.is(TIRNA::RECORD) || leftType.is(TIRNA::ARRAY)) {
        // The innermost element type picks the instruction, so nested arrays are handled like flat
        // ones.
        const type_t element = leftType.stripArray();
        // A non-null result means the right side left an address to copy from; null means the
        // values themselves are on the stack. The choice of opcode below depends on it.
        const bool address = compileExpression(right) != nullptr;
        const std::int64_t size = layout->size;
        if (element.is(TIRNA::CLOCK)) {
            // An array of clocks assigned another copies clocks as one clock assigned another.
            if (address)
                system->hasClockCopy = true;
            emit(address ? Opcode::ClockCopyN : Opcode::ClockStoreN, size);
        } else if (element.is(TIRNA::DOUBLE)) {
            emit(address ? Opcode::DoubleAssignN : Opcode::DoubleStoreN, size);
        } else if (!element.is(TIRNA::STRING)) {
            emit(address ? Opcode::AssignN : Opcode::StoreN, size);
        }
    } else {
        throw Bug("Not supported");
    }
    return layout;
}

// Compiles the target reference once, so side effects in its index happen once. `x -= 3` pushes 3,
// negates it and increments by -3; the other operators load, compute and store.
Symbol* Compiler::compileCompoundAssignment(const expression_t& e)
{
    const TIRNA::position_t& position = e.getPosition();
    const auto kind = e.getKind();
    Symbol* layout = compileReference(e.get(0));
    if (kind == TIRNA::ASSPLUS || kind == TIRNA::ASSMINUS) {
        compileValue(e.get(1));
        if (kind == TIRNA::ASSMINUS)
            program->emit(position, Opcode::Uminus);
        program->emit(position, Opcode::Increment);
        return layout;
    }
    Opcode op;
    switch (kind) {
    case TIRNA::ASSDIV: op = Opcode::Div; break;
    case TIRNA::ASSMOD: op = Opcode::Mod; break;
    case TIRNA::ASSMULT: op = Opcode::Mult; break;
    case TIRNA::ASSAND: op = Opcode::Band; break;
    case TIRNA::ASSOR: op = Opcode::Bor; break;
    case TIRNA::ASSXOR: op = Opcode::Bxor; break;
    case TIRNA::ASSLSHIFT: op = Opcode::Blsh; break;
    case TIRNA::ASSRSHIFT: op = Opcode::Brsh; break;
    default: throw Bug("Not supported");
    }
    // Copy keeps one address for the final store while Load consumes the other. For x = 6, `x /=
    // 2` runs: address; address, address; address, 6; address, 6, 2; address, 3; address. The old
    // value is loaded before the right side runs.
    program->emit(position, Opcode::Copy);
    program->emit(position, Opcode::Load);
    compileValue(e.get(1));
    program->emit(position, op);
    // A bitwise or arithmetic result can be other than 0 or 1, so it is normalised before it is
    // stored in a boolean.
    if (e.get(0).getType().is(TIRNA::BOOL)) {
        program->emit(position, Opcode::Not);
        program->emit(position, Opcode::Not);
    }
    program->emit(position, Opcode::Store);
    return layout;
}

// The prefix forms leave the variable's address, the postfix forms its old value; the returned
// layout or null tells the caller which.
Symbol* Compiler::compileIncrement(const expression_t& e)
{
    const TIRNA::position_t& position = e.getPosition();
    const auto kind = e.getKind();
    const std::int64_t step = kind == TIRNA::POST_INCREMENT || kind == TIRNA::PRE_INCREMENT ? 1 : -1;
    const bool post = kind == TIRNA::POST_INCREMENT || kind == TIRNA::POST_DECREMENT;
    Symbol* layout = compileReference(e.get(0));
    program->emit(position, Opcode::Copy);
    program->emit(position, Opcode::Load);
    // Tucks the old value under the address and loads it again. For x = 5, `x++` runs: address, 5;
    // 5, address; 5, address, 5; 5, address, 6; 5, address. The last Pop leaves 5.
    if (post) {
        program->emit(position, Opcode::Swap);
        program->emit(position, Opcode::Copy);
        program->emit(position, Opcode::Load);
    }
    program->emit(position, Opcode::Push, step);
    program->emit(position, Opcode::Plus);
    program->emit(position, Opcode::Store);
    if (!post)
        return layout;
    program->emit(position, Opcode::Pop);
    return nullptr;
}

// Evaluates all arguments onto the stack, stores them into the parameters, then calls. The first
// child of the function's block describes the return value, and its following siblings are the
// parameters in order.
Symbol* Compiler::compileCall(const expression_t& e)
{
    const TIRNA::position_t& position = e.getPosition();
    const auto emit = [&](Opcode op, std::int64_t operand = 0) { program->emit(position, op, operand); };
    const expression_t& function = e.get(0);
    Symbol* block = compileReference(function);
    Symbol* result = block->firstChild.get();
    if (result == nullptr)
        throw Bug("Function %s has no return value entry", function.toString().c_str());
    const bool returnsValue = !result->type.is(TIRNA::VOID_TYPE);
    // Must be read before the return variables are allocated, since it is the address the first of
    // them will get.
    const auto resultAddress = static_cast<std::int64_t>(nextAddress());
    // The block's address again: a function named by a plain entry is the push its name
    // compiled to, emitted as such.
    const bool plainBlock = plainEntry(function) == block;
    const auto referenceBlock = [&] {
        if (plainBlock)
            program->emit(function.getPosition(), Opcode::Push, block->getOffset());
        else
            compileReference(function);
    };

    // Word 1 of the block receives the address of this call's own return variables.
    const auto storeReturnSlot = [&] { program->emitStoreAtOffset(position, 1, resultAddress); };
    if (returnsValue) {
        allocateMetaVariables("return ", *result, dynamicMode);
        // One copy of the block's address is used up by the store; the other stays beneath the
        // arguments for the call instruction.
        program->emitCopy(position);
        storeReturnSlot();
    }

    struct Argument
    {
        Symbol* parameter;
        bool address;
    };
    std::vector<Argument> arguments;
    Symbol* parameter = result->nextSibling.get();
    // Operand 0 is the function itself, so arguments start at 1 and advance in step with the
    // parameter list.
    for (std::uint32_t i = 1; i < e.getSize(); ++i) {
        if (parameter == nullptr)
            throw Bug("Too many arguments in %s", e.toString().c_str());
        const expression_t& argument = e.get(i);
        // The parameter's address goes beneath its argument, ready for the stores that follow once
        // all arguments are evaluated.
        referenceBlock();
        program->emitOffset(position, parameter->offset);
        const bool address = compileExpression(argument) != nullptr;
        // An argument may call the same function, as in `f(f(1))`, and that inner call puts its
        // own return address into the block. Writing this call's address again after each argument
        // undoes that.
        if (returnsValue) {
            referenceBlock();
            storeReturnSlot();
        }
        if (!address) {
            if (parameter->type.is(TIRNA::BOOL) && !argument.getType().is(TIRNA::BOOL)) {
                emit(Opcode::Not);
                emit(Opcode::Not);
            } else if (parameter->type.is(TIRNA::DOUBLE) && argument.getType().isIntegral()) {
                emit(Opcode::Int2Double);
            }
        }
        arguments.push_back({parameter, address});
        parameter = parameter->nextSibling.get();
    }

    // Runs backwards because the last argument is on top of the stack. Storing waits until every
    // argument is evaluated: in `f(1, f(2, 3))` the inner call would otherwise overwrite the outer
    // 1.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
        const Symbol& p = *it->parameter;
        const bool isDouble = p.type.is(TIRNA::DOUBLE);
        if (p.isReference && !it->address) {
            // A value passed by reference goes through a temporary of its own.
            if (isDouble) {
                auto temporary = addMetaVariable({.name = "", .floating = true, .dynamic = dynamicMode});
                emit(Opcode::Push, static_cast<std::int64_t>(temporary->getIndex()));
                emit(Opcode::DoubleStore);
                emit(Opcode::Store);
            } else {
                auto temporary = addMetaVariable({.name = "", .lower = INT_MIN, .upper = INT_MAX, .dynamic = dynamicMode});
                emit(Opcode::Push, static_cast<std::int64_t>(temporary->getIndex()));
                // Puts the temporary's address beneath the value. The first Store fills the
                // temporary and leaves its address, which the second Store writes into the
                // parameter.
                emit(Opcode::Swap);
                emit(Opcode::Store);
                emit(Opcode::Store);
            }
        } else if (p.isReference || !it->address) {
            // A reference parameter receives the address as a plain integer, even when it refers
            // to a double.
            emit(!p.isReference && isDouble ? Opcode::DoubleStore : Opcode::Store);
        } else {
            emit(isDouble ? Opcode::DoubleAssignN : Opcode::AssignN, p.size);
        }
        // The store left the parameter's address; dropping it exposes the previous argument.
        emit(Opcode::Pop);
    }

    emit(e.getKind() == TIRNA::FUNCALL ? Opcode::Call : Opcode::Ecall);
    if (!returnsValue) {
        // A call without a result still leaves one value, so callers can treat it as any other
        // expression.
        emit(Opcode::Push, 0);
        return nullptr;
    }
    // The result is handed back as the address of this call's return variables, described by the
    // function's return entry.
    emit(Opcode::Push, resultAddress);
    return result;
}
