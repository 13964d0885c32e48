// The statement compiler: function bodies become byte code. Loops and branches are built from
// `jmp` and `jmpz` with forward targets patched once known; the evaluation stack is balanced
// at every statement boundary, except that a range iteration keeps its variable's address on
// the stack while its body runs.

#include "base/exceptions.h"
#include "compiler/expressions/code_labels.h"
#include "compiler/compiler.h"

#include <cstdint>

using TIRNA::expression_t;

namespace {

// Each visit method appends the code of one statement to the shared program and returns 0, so the
// emitted instructions are its result. Nested statements are reached through accept, operands
// through compileValue or compileExpression, and emission order is execution order. Symbols
// resolved in the current scope supply the offsets and sizes that stores need, so the scope must
// hold a function's variables before its body is visited. Blocks hand their locals to
// compileInitialisation or compileArrayFill before compiling the nested statements.
constexpr TIRNA::position_t none = Program::noPosition;

}  // namespace

std::int32_t Compiler::visitExprStatement(TIRNA::ExprStatement* statement)
{
    // A value or an address: one word is dropped either way.
    compileExpression(statement->expr);
    program->emit(statement->expr.getPosition(), Opcode::Pop);
    return 0;
}

// The test consumes the value, so no pop follows; a zero value raises an evaluation error at run
// time.
std::int32_t Compiler::visitAssertStatement(TIRNA::AssertStatement* statement)
{
    compileValue(statement->expr);
    program->emit(statement->expr.getPosition(), Opcode::Assert);
    return 0;
}

// Code is laid out as init, condition, body, step, jump back. Init and step are compiled for their
// effects alone, and the condition is tested before the first turn, so the body may run zero
// times.
std::int32_t Compiler::visitForStatement(TIRNA::ForStatement* statement)
{
    compileExpression(statement->init);
    program->emit(statement->init.getPosition(), Opcode::Pop);
    const std::size_t top = program->markLabel();
    compileValue(statement->condition);
    const std::size_t exit = emitForwardJump(*program, statement->condition.getPosition(), Opcode::Jmpz);
    statement->body->accept(this);
    compileExpression(statement->step);
    // Without this pop the stack would grow by one word on every turn.
    program->emit(statement->step.getPosition(), Opcode::Pop);
    program->emit(statement->step.getPosition(), Opcode::Jmp, static_cast<std::int64_t>(top));
    patchJumpHere(*program, exit);
    return 0;
}

std::int32_t Compiler::visitIterationStatement(TIRNA::IterationStatement* statement)
{
    const auto [lowerBound, upperBound] = statement->variable.getType().getRange();
    const std::int32_t lower = evaluateConstant(lowerBound);
    const std::int32_t upper = evaluateConstant(upperBound);
    // The loop tests its end after the body, so an empty range must emit nothing or the body would
    // run once.
    if (upper < lower)
        return 0;
    Symbol* variable = scope->resolve(statement->variable);
    if (variable == nullptr)
        throw Bug("Unknown iteration variable %s", statement->variable.getName().c_str());
    const auto address = static_cast<std::int64_t>(variable->getOffset());
    // The store leaves this address on the stack, where the load after the body finds it. A body
    // that left the stack unbalanced would make that load read the wrong cell.
    program->emit(none, Opcode::Push, address);
    program->emit(none, Opcode::Push, lower);
    program->emit(none, Opcode::Store);
    const std::size_t top = program->markLabel();
    statement->body->accept(this);
    // Leaves the loop after the run with the variable at the upper bound.
    program->emit(none, Opcode::Load);
    // Adding the negated bound gives zero exactly at the last value: for int[3,5] the sums are -2,
    // -1 and 0, and zero leaves the loop. The bound is widened first because negating the smallest
    // 32-bit value would overflow.
    program->emit(none, Opcode::Push, -static_cast<std::int64_t>(upper));
    program->emit(none, Opcode::Plus);
    const std::size_t exit = emitForwardJump(*program, none, Opcode::Jmpz);
    // The load used up the address, so it is pushed again; the increment leaves it in place, and
    // the jump reaches the top with the same stack depth as the first entry. Stepping only after
    // the test keeps the variable within its range.
    program->emit(none, Opcode::Push, address);
    program->emit(none, Opcode::Push, 1);
    program->emit(none, Opcode::Increment);
    program->emit(none, Opcode::Jmp, static_cast<std::int64_t>(top));
    patchJumpHere(*program, exit);
    return 0;
}

std::int32_t Compiler::visitWhileStatement(TIRNA::WhileStatement* statement)
{
    const TIRNA::position_t& position = statement->condition.getPosition();
    const std::size_t top = program->markLabel();
    compileValue(statement->condition);
    const std::size_t exit = emitForwardJump(*program, position, Opcode::Jmpz);
    statement->body->accept(this);
    program->emit(position, Opcode::Jmp, static_cast<std::int64_t>(top));
    patchJumpHere(*program, exit);
    return 0;
}

std::int32_t Compiler::visitDoWhileStatement(TIRNA::DoWhileStatement* statement)
{
    const TIRNA::position_t& position = statement->condition.getPosition();
    const std::size_t top = program->markLabel();
    statement->body->accept(this);
    compileValue(statement->condition);
    // The jump is taken on zero, so the condition is inverted to repeat while it holds. The target
    // lies behind and is already known, hence no patching.
    program->emit(position, Opcode::Not);
    program->emit(position, Opcode::Jmpz, static_cast<std::int64_t>(top));
    return 0;
}

std::int32_t Compiler::visitBlockStatement(TIRNA::BlockStatement* statement)
{
    // Locals are initialised again every time the block runs.
    const TIRNA::frame_t& frame = statement->frame;
    // Going in frame order lets an initialiser read the locals set before it.
    for (std::uint32_t i = 0; i < frame.getSize(); ++i) {
        Symbol* local = scope->resolve(frame[static_cast<std::int32_t>(i)]);
        if (local == nullptr || !local->hasValue)
            continue;
        // An empty value on a local that has one stands for the default of its type. Arrays with
        // such a default are filled by copying instead of spelling out every cell.
        if (local->value.empty() && heldArrayOf(*local) != nullptr)
            compileArrayFill(*local);
        else
            compileInitialisation(*local, local->value.empty() ? makeDefaultInitialiser(*local) : local->value);
    }
    for (auto& nested : statement->statements)
        nested->accept(this);
    return 0;
}

// The destination address goes below the value words, the store takes local.size of them, and the
// final pop drops the word the store leaves.
void Compiler::compileInitialisation(Symbol& local, const expression_t& value)
{
    const TIRNA::position_t& position = value.getPosition();
    program->emit(position, Opcode::Push, static_cast<std::int64_t>(local.getOffset()));
    if (local.type.is(TIRNA::DOUBLE)) {
        compileDouble(value, true);
        program->emit(position, Opcode::DoubleStoreN, local.size);
    } else {
        compileValue(value);
        // Two negations turn any nonzero number into 1, so bool b = 5 stores 1: 5 becomes 0, then
        // 1.
        if (local.type.is(TIRNA::BOOL) && !value.getType().is(TIRNA::BOOL)) {
            program->emit(position, Opcode::Not);
            program->emit(position, Opcode::Not);
        }
        program->emit(position, Opcode::StoreN, local.size);
    }
    program->emit(position, Opcode::Pop);
}

void Compiler::compileArrayFill(Symbol& local)
{
    // Every cell starts alike: the first cell is given the value, and a copy of the array onto
    // itself shifted by one cell carries it on, cell after cell, in code of a fixed size.
    Symbol* cell = &local;
    // Descends through nested dimensions to the innermost element, whose type decides the default.
    while (cell->firstChild)
        cell = cell->firstChild.get();
    const TIRNA::position_t& position = local.type.getPosition();
    const auto first = static_cast<std::int64_t>(local.getOffset());
    program->emit(position, Opcode::Push, first);
    compileValue(makeDefaultInitialiser(*cell));
    program->emit(position, Opcode::StoreN, 1);
    program->emit(position, Opcode::Pop);
    if (local.size < 2)
        return;
    // The destination is pushed before the source. With four cells at offset 10, three words go
    // from 10 to 11: cell 11 takes cell 10, cell 12 takes the new cell 11, and so on. This depends
    // on the copy running upwards word by word.
    program->emit(position, Opcode::Push, first + 1);
    program->emit(position, Opcode::Push, first);
    program->emit(position, Opcode::AssignN, static_cast<std::int64_t>(local.size - 1));
    program->emit(position, Opcode::Pop);
}

std::int32_t Compiler::visitIfStatement(TIRNA::IfStatement* statement)
{
    const TIRNA::position_t& position = statement->condition.getPosition();
    compileValue(statement->condition);
    const std::size_t skipThen = emitForwardJump(*program, position, Opcode::Jmpz);
    statement->thenBranch->accept(this);
    if (statement->elseBranch) {
        const std::size_t skipElse = emitForwardJump(*program, position, Opcode::Jmp);
        // Patched only after the jump over the else branch is emitted, so a false condition lands
        // on the first else instruction and not on that jump.
        patchJumpHere(*program, skipThen);
        statement->elseBranch->accept(this);
        patchJumpHere(*program, skipElse);
    } else {
        patchJumpHere(*program, skipThen);
    }
    return 0;
}

std::int32_t Compiler::visitReturnStatement(TIRNA::ReturnStatement* statement)
{
    const expression_t& value = statement->value;
    if (!value.empty()) {
        const TIRNA::position_t& position = value.getPosition();
        // The caller stored the address of its return variables in the return slot.
        program->emit(position, Opcode::Lid, scope->returnIndex);
        const bool floating = isFloatingExpression(value);
        // A non-null layout means the expression left the address of a multi-word value, which is
        // copied whole by its size; otherwise a single value is stored.
        if (Symbol* layout = compileExpression(value))
            program->emit(position, floating ? Opcode::DoubleAssignN : Opcode::AssignN, layout->size);
        else
            program->emit(position, floating ? Opcode::DoubleStore : Opcode::Store);
    }
    program->emit(none, Opcode::Return);
    return 0;
}
