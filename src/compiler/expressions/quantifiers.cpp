// Quantifiers, sums and the expressions over spawned processes. forall, exists and sum over a
// bounded range are unrolled at compile time; their counterparts over the live instances of a
// dynamic template become run-time loops driven by two fresh meta variables (the current
// process and a counter).

#include "base/exceptions.h"
#include "compiler/expressions/code_labels.h"
#include "compiler/compiler.h"
#include "model/system/process.h"
#include "model/expressions/variable.h"
#include "vm/program.h"

#include <algorithm>
#include <string>
#include <vector>

using TIRNA::expression_t;

namespace {

// Emits stack code for quantifiers and for expressions over spawned processes, with
// compileQuantifier as the dispatcher. A static quantifier is unrolled by substituting each value
// of its range into the body, so its cost is bounded beforehand: ExpressionUnfolding counts the
// instances of a whole outermost expression, and QuantifierUnfolding tracks the product of nested
// ranges during compilation. A dynamic quantifier becomes a loop that calls on emitNextProcess to
// step through live instances. Its bound name is pushed on a stack of bindings while the body
// compiles, and dynamicBinding reads that stack when the body mentions the name.
bool isIntegral(const expression_t& e) { return e.getType().isIntegral(); }

}  // namespace

// Returns null on every path that does not throw. For compileExpression a non-null symbol means
// that an address is on the stack and still needs a Load, so null tells the caller not to add one.
Symbol* Compiler::compileQuantifier(const expression_t& e)
{
    switch (e.getKind()) {
    case TIRNA::FORALL:
    case TIRNA::EXISTS:
    case TIRNA::SUM: compileStaticQuantifier(e); return nullptr;
    case TIRNA::FORALL_DYNAMIC:
    case TIRNA::EXISTS_DYNAMIC:
    case TIRNA::SUM_DYNAMIC: compileDynamicQuantifier(e); return nullptr;
    default: break;
    }
    const TIRNA::position_t& position = e.getPosition();
    auto emit = [&](Opcode op, std::int64_t operand = 0) { program->emit(position, op, operand); };
    switch (e.getKind()) {
    case TIRNA::IDENTIFIER: {
        // A bound name used as a process: the index of the current process of its loop.
        const auto& [loopVariable, templ] = dynamicBinding(e);
        emit(Opcode::Push, static_cast<std::int64_t>(loopVariable->getIndex()));
        emit(Opcode::Load);
        return nullptr;
    }
    case TIRNA::DOT_DYNAMIC: {
        // b.a: expression a evaluated in the current process of b's loop.
        const auto& [loopVariable, templ] = dynamicBinding(e.get(1));
        // The expression is stored with the template and the code refers to it by position: if it
        // becomes the third entry, the operand pushed next is 2. Entries must therefore keep their
        // places once code has been emitted.
        templ->compiledExpressions.push_back(e.get(0));
        emit(Opcode::Push, static_cast<std::int64_t>(templ->compiledExpressions.size() - 1));
        emit(Opcode::Push, static_cast<std::int64_t>(loopVariable->getIndex()));
        emit(Opcode::Load);
        emit(Opcode::OpDynamicEval);
        // The evaluation leaves something that still has to be loaded, and the load must match the
        // type of a.
        emit(e.get(0).getType().is(TIRNA::DOUBLE) ? Opcode::DoubleLoad : Opcode::Load);
        return nullptr;
    }
    case TIRNA::SPAWN: {
        TIRNA::template_t* templ = document->getDynamicTemplate(e.get(0).getSymbol().getName());
        if (templ == nullptr)
            throw Bug("t should not be nullptr at this time");
        // Operand 0 names the template, so argument i belongs to parameter i - 1.
        for (std::uint32_t i = 1; i < e.getSize(); ++i) {
            const auto parameter = static_cast<std::int32_t>(i - 1);
            // The size comparison comes first so that a surplus argument never indexes past the
            // parameters; such an argument is compiled as a value.
            const bool byReference = parameter < static_cast<std::int32_t>(templ->parameters.getSize()) &&
                                     templ->parameters[parameter].getType().is(TIRNA::REF);
            if (byReference)
                compileReference(e.get(i));
            else
                compileValue(e.get(i));
        }
        // Pushed after the arguments, so OpSpawn finds the template number on top of the stack.
        emit(Opcode::Push, templ->dynamicIndex);
        emit(Opcode::OpSpawn);
        return nullptr;
    }
    case TIRNA::EXIT:
        // The index is fixed in the code at compile time, which needs a dynamic process being
        // compiled at this moment.
        if (currentDynamicProcess == nullptr)
            throw Bug("Attempt to exit statically instantiated component");
        emit(Opcode::Push, static_cast<std::int64_t>(currentDynamicProcess->index));
        emit(Opcode::OpExit);
        return nullptr;
    case TIRNA::NUMOF: {
        TIRNA::template_t* templ = document->getDynamicTemplate(e.get(0).getSymbol().getName());
        if (templ == nullptr)
            throw Bug("t should not be nullptr at this time");
        emit(Opcode::Push, templ->dynamicIndex);
        emit(Opcode::OpNumOf);
        return nullptr;
    }
    default: throw Bug("Wrong kind");
    }
}

namespace {

// Computed in 64 bits, because the full 32-bit range has 4294967296 values and would overflow an
// int. A range of 0 to 9 gives 10, and a reversed one gives 0.
std::uint64_t valueCount(std::int32_t lower, std::int32_t upper)
{
    return upper < lower ? std::uint64_t{0} : static_cast<std::uint64_t>(std::int64_t{upper} - lower + 1);
}

[[noreturn]] void refuseUnfolding(const TIRNA::position_t& position)
{
    throw CompileError("Quantifier range too large: forall, exists and sum unfold at most " +
                           std::to_string(Compiler::largestUnfolding) +
                           " instances of their bodies in one expression (nested ones multiply)",
                       position);
}

bool isStaticQuantifier(const expression_t& e)
{
    const auto kind = e.getKind();
    return kind == TIRNA::FORALL || kind == TIRNA::EXISTS || kind == TIRNA::SUM;
}

}  // namespace

Compiler::QuantifierUnfolding::QuantifierUnfolding(Compiler& compiler, const expression_t& quantifier,
                                                   std::int32_t lower, std::int32_t upper)
    : compiler(compiler), outerFactor(compiler.unfoldingFactor)
{
    const std::uint64_t values = valueCount(lower, upper);
    // Dividing the limit instead of multiplying the factors avoids overflow. The factor is at
    // least 1, so the division is defined.
    if (values > largestUnfolding / outerFactor)
        refuseUnfolding(quantifier.getPosition());
    // With 10 instances around it, a range of 20 values raises the factor to 200 for everything
    // nested inside. An empty range counts as 1 here, since a factor of 0 would break the division
    // in the next nested check.
    compiler.unfoldingFactor = outerFactor * std::max<std::uint64_t>(values, 1);
}

// Only the outermost expression is counted: unfoldingScopes is above 0 for those compiled within
// it, and their instances are already part of the outer count.
Compiler::ExpressionUnfolding::ExpressionUnfolding(Compiler& compiler, const expression_t& expression)
    : compiler(compiler)
{
    // Counted first: evaluating a range compiles code, whose expressions are then nested.
    if (compiler.unfoldingScopes++ != 0)
        return;
    try {
        if (unfoldedInstances(expression, compiler.unfoldingFactor) > largestUnfolding / compiler.unfoldingFactor)
            refuseUnfolding(expression.getPosition());
    } catch (...) {
        // A constructor that throws gets no destructor call, so the scope count has to be taken
        // back here. Otherwise later expressions would pass as nested and go uncounted.
        --compiler.unfoldingScopes;
        throw;
    }
}

// Returns how many body instances e unfolds to, while around is the product of the enclosing
// ranges. A sum over 3 values whose body is a forall over 4 gives 3 * 4 = 12; two such sums side
// by side add up to 24.
std::uint64_t Compiler::ExpressionUnfolding::unfoldedInstances(const expression_t& e, std::uint64_t around)
{
    // Results saturate one above the limit: enough to be refused, and small enough that no sum or
    // product overflows.
    constexpr std::uint64_t beyond = largestUnfolding + 1;
    if (e.empty())
        return 0;
    if (isStaticQuantifier(e)) {
        const auto [low, high] = e.get(0).getSymbol().getType().getRange();
        const std::uint64_t values = valueCount(compiler.evaluateConstant(low), compiler.evaluateConstant(high));
        // Refusing here, and not only in the constructor, reports the position of the nested
        // quantifier that crosses the limit.
        if (values > largestUnfolding / around)
            refuseUnfolding(e.getPosition());
        if (values == 0)
            return 0;
        // A body without quantifiers of its own returns 0 but is still emitted once per value, so
        // it counts as 1.
        const std::uint64_t body = std::max<std::uint64_t>(unfoldedInstances(e.get(1), around * values), 1);
        return body > beyond / values ? beyond : values * body;
    }
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < e.getSize() && total < beyond; ++i)
        total = std::min(beyond, total + unfoldedInstances(e.get(i), around));
    return total;
}

void Compiler::compileStaticQuantifier(const expression_t& e)
{
    const TIRNA::position_t& position = e.getPosition();
    const std::int32_t kind = e.getKind();
    const TIRNA::symbol_t bound = e.get(0).getSymbol();
    const auto [lowerBound, upperBound] = bound.getType().getRange();
    const std::int32_t lower = evaluateConstant(lowerBound);
    const std::int32_t upper = evaluateConstant(upperBound);
    // Lives until the method returns, so quantifiers nested in the body are compiled under the
    // enlarged factor.
    const QuantifierUnfolding unfolding(*this, e, lower, upper);
    auto instance = [&](std::int64_t v) { return substituteConstant(e.get(1), bound, static_cast<std::int32_t>(v)); };

    if (kind == TIRNA::SUM) {
        // The starting value must match the body's type, as it is also the whole result for an
        // empty range.
        if (isIntegral(e.get(1)))
            program->emit(position, Opcode::Push, 0);
        else
            program->emit(position, Opcode::DoublePush, 0, 0);
        // The loop variable is 64 bits wide so that the loop ends even when upper is the largest
        // 32-bit integer.
        for (std::int64_t v = lower; v <= upper; ++v) {
            const expression_t term = instance(v);
            if (isIntegral(term)) {
                compileValue(term);
                program->emit(position, Opcode::Plus);
            } else {
                compileDouble(term, false);
                program->emit(position, Opcode::DoublePlus);
            }
        }
        return;
    }

    // forall stops at the first instance that is 0, exists at the first that is not.
    const bool forall = kind == TIRNA::FORALL;
    // An empty range is decided without code for the body: forall holds and exists does not.
    if (upper < lower) {
        program->emit(position, Opcode::Push, forall ? 1 : 0);
        return;
    }
    // For forall over 0 to 2 the layout is: value 0, jmpz short, value 1, jmpz short, value 2, jmp
    // done, short: push 0, done. When no earlier instance decides, the value of the last one is
    // the result, which is why the loop stops before upper.
    std::vector<std::size_t> decided;
    for (std::int64_t v = lower; v < upper; ++v) {
        compileValue(instance(v));
        // The inversion lets exists use the same jump on zero: a body that is not 0 becomes 0 and
        // leaves the loop.
        if (!forall)
            program->emit(position, Opcode::Not);
        decided.push_back(emitForwardJump(*program, position, Opcode::Jmpz));
    }
    compileValue(instance(upper));
    const std::size_t done = emitForwardJump(*program, position, Opcode::Jmp);
    const std::size_t shortCut = program->markLabel();
    program->emit(position, Opcode::Push, forall ? 0 : 1);
    for (std::size_t jump : decided)
        patchJump(*program, jump, shortCut);
    patchJumpHere(*program, done);
}

void Compiler::emitNextProcess(Variable& counter, Variable& current, const TIRNA::template_t& templ,
                               const TIRNA::position_t& position)
{
    // Advances the counter, stores in `current` the index of the counter-th live instance
    // (-1 when there is none) and leaves 1 when there was one.
    auto emit = [&](Opcode op, std::int64_t operand = 0) { program->emit(position, op, operand); };
    // Increment leaves the address on the stack, so Load can follow directly. The counter starts
    // at -1, and the first pass therefore asks for instance 0.
    emit(Opcode::Push, static_cast<std::int64_t>(counter.getIndex()));
    emit(Opcode::Push, 1);
    emit(Opcode::Increment);
    emit(Opcode::Load);
    emit(Opcode::Push, templ.dynamicIndex);
    emit(Opcode::OpDynProcessIndex);
    emit(Opcode::Push, static_cast<std::int64_t>(current.getIndex()));
    // Store expects the address below the value, but the process index was computed first, hence
    // the swap. Store then leaves the address, from which the index is loaded again for the
    // comparison with -1.
    emit(Opcode::Swap);
    emit(Opcode::Store);
    emit(Opcode::Load);
    emit(Opcode::Push, -1);
    emit(Opcode::Eq);
    emit(Opcode::Not);
}

void Compiler::compileDynamicQuantifier(const expression_t& e)
{
    const TIRNA::position_t& position = e.getPosition();
    auto emit = [&](Opcode op, std::int64_t operand = 0) { program->emit(position, op, operand); };
    const std::int32_t kind = e.getKind();
    const expression_t& body = e.get(2);
    const char* name = kind == TIRNA::FORALL_DYNAMIC ? "FORALL" : kind == TIRNA::EXISTS_DYNAMIC ? "EXISTS" : "SUM";
    Variable* current = addLoopVariable(name, kind == TIRNA::SUM_DYNAMIC ? 1 : -1);
    Variable* counter = addLoopVariable((std::string(name) + "COUNTER").c_str(), -1);
    TIRNA::template_t& templ = dynamicTemplateNamed(e.get(1));
    // The binding must exist before the body is compiled and be removed on both ways out, or the
    // name would stay bound in later expressions.
    pushDynamicBinding(e.get(0), current, templ);

    // The counter is reset in the emitted code, not just at allocation, because it still holds the
    // final count when the expression is evaluated again.
    emit(Opcode::Push, static_cast<std::int64_t>(counter->getIndex()));
    emit(Opcode::Push, -1);
    emit(Opcode::Store);
    emit(Opcode::Pop);

    if (kind == TIRNA::SUM_DYNAMIC) {
        const bool floating = isFloatingExpression(body);
        if (floating)
            program->emit(position, Opcode::DoublePush, 0, 0);
        else
            emit(Opcode::Push, 0);
        // The running total stays on the stack beneath whatever each pass pushes, so leaving the
        // loop leaves the sum as the result.
        const std::size_t head = program->markLabel();
        emitNextProcess(*counter, *current, templ, position);
        const std::size_t exit = emitForwardJump(*program, position, Opcode::Jmpz);
        if (floating) {
            compileDouble(body, true);
            emit(Opcode::DoublePlus);
        } else {
            compileValue(body);
            emit(Opcode::Plus);
        }
        emit(Opcode::Jmp, static_cast<std::int64_t>(head));
        patchJumpHere(*program, exit);
        popDynamicBinding(e.get(0));
        return;
    }

    // The two outcomes, 1 and 0, sit before the loop head.
    const std::size_t toHead = emitForwardJump(*program, position, Opcode::Jmp);
    // Placing the outcomes first means the conditional jumps in the loop go to known positions;
    // only the jumps to the head and to the end need patching.
    const std::size_t outcomeTrue = program->markLabel();
    emit(Opcode::Push, 1);
    const std::size_t endAfterTrue = emitForwardJump(*program, position, Opcode::Jmp);
    const std::size_t outcomeFalse = program->markLabel();
    emit(Opcode::Push, 0);
    const std::size_t endAfterFalse = emitForwardJump(*program, position, Opcode::Jmp);
    const std::size_t head = program->markLabel();
    emitNextProcess(*counter, *current, templ, position);
    const bool forall = kind == TIRNA::FORALL_DYNAMIC;
    // No further process: forall holds, exists does not.
    emit(Opcode::Jmpz, static_cast<std::int64_t>(forall ? outcomeTrue : outcomeFalse));
    // The body may compile to a reference, and the test below needs its value.
    if (compileExpression(body) != nullptr)
        emit(Opcode::Load);
    // For exists, a body that is not 0 turns into 0 here, so the jump on zero leads to the true
    // outcome. Otherwise control goes back to the head for the next process.
    if (!forall)
        emit(Opcode::Not);
    emit(Opcode::Jmpz, static_cast<std::int64_t>(forall ? outcomeFalse : outcomeTrue));
    emit(Opcode::Jmp, static_cast<std::int64_t>(head));
    const std::size_t end = program->markLabel();
    patchJump(*program, endAfterFalse, end);
    patchJump(*program, endAfterTrue, end);
    patchJump(*program, toHead, head);
    popDynamicBinding(e.get(0));
}

// Takes the innermost binding, so a nested loop that reuses a name hides the outer one until it is
// popped. Asking for an unbound name raises Bug.
const std::pair<Variable*, TIRNA::template_t*>& Compiler::dynamicBinding(const expression_t& name)
{
    const auto found = dynamicBindings.find(name.getSymbol().getName());
    if (found == dynamicBindings.end() || found->second.empty())
        throw Bug("No process is bound to %s", name.toString().c_str());
    return found->second.back();
}
