// The peephole optimiser and constant folder. After each appended instruction it looks at
// the last one to four instructions of the window (the instructions emitted since the last
// barrier): it folds constant arithmetic, fuses common pairs into single instructions,
// replaces reads of constant variables by their values and drops instructions without
// effect. It never looks further back, so emission stays linear in the size of the code.
//
// Replacement instructions go through `emit` with the position of the first instruction of
// the matched sequence, which runs the optimiser again on its own. A constant operation that
// would fail at run time fails here, at emission, with an evaluation error; the failing rule
// has changed nothing by then.

#include "vm/program.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "vm/floating_point.h"
#include "vm/peephole_rules.h"

#include <array>
#include <bit>
#include <cmath>

namespace {

using peephole::OpcodeSet;
using peephole::doubleFolds;
using peephole::integerFolds;
using peephole::unaryDoubleFolds;

// Folding errors carry no position (one rule excepted) and no context.
[[noreturn]] void foldingError(const char* message, const TIRNA::position_t& position = Program::noPosition)
{
    throw CannotEvaluateExpression(message, position, {}, -1);
}

std::int64_t pattern(double value)
{
    return static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(value));
}

std::int32_t foldIntegers(Opcode op, std::int32_t a, std::int32_t b)
{
    const auto ua = static_cast<std::uint32_t>(a);
    const auto ub = static_cast<std::uint32_t>(b);
    switch (op) {
    case Opcode::Plus: return static_cast<std::int32_t>(ua + ub);
    case Opcode::Minus: return static_cast<std::int32_t>(ua - ub);
    case Opcode::Mult: return static_cast<std::int32_t>(ua * ub);
    case Opcode::Band: return a & b;
    case Opcode::Bor: return a | b;
    case Opcode::Bxor: return a ^ b;
    case Opcode::And: return a != 0 && b != 0;
    case Opcode::Xor: return (a != 0) != (b != 0);
    case Opcode::Lt: return a < b;
    case Opcode::Le: return a <= b;
    case Opcode::Eq: return a == b;
    case Opcode::Min: return b <= a ? b : a;
    case Opcode::Max: return b >= a ? b : a;
    default: throw Bug("Unexpected operator");
    }
}

double foldDoubles(Opcode op, double a, double b)
{
    switch (op) {
    case Opcode::DoublePlus: return a + b;
    case Opcode::DoubleMinus: return a - b;
    case Opcode::DoubleMul: return a * b;
    case Opcode::DoubleDiv:
        if (b == 0.0)
            foldingError("Division by zero");
        return a / b;
    case Opcode::DoublePow:
        if (a < 0 && !fp::isIntegral(b))
            foldingError("Bad value for pow");
        return std::pow(a, b);
    case Opcode::DoubleMin: return b < a ? b : a;
    case Opcode::DoubleMax: return b > a ? b : a;
    default: throw Bug("Unexpected operator");
    }
}

double foldUnary(Opcode op, double d)
{
    switch (op) {
    case Opcode::DoubleFAbs: return std::fabs(d);
    case Opcode::DoubleExp: return std::exp(d);
    case Opcode::DoubleLn:
        if (d <= 0)
            foldingError("ln of non-positive");
        return std::log(d);
    case Opcode::DoubleLog:
        if (d <= 0)
            foldingError("log of non-positive");
        return std::log10(d);
    case Opcode::DoubleSqrt:
        if (d < 0)
            foldingError("sqrt of negative");
        return std::sqrt(d);
    case Opcode::DoubleSin: return std::sin(d);
    case Opcode::DoubleCos: return std::cos(d);
    case Opcode::DoubleCeil: return std::ceil(d);
    case Opcode::DoubleFloor: return std::floor(d);
    default: throw Bug("Unexpected operator");
    }
}

// Instructions that leave 0 or 1, so that a double negation of them changes nothing.
constexpr OpcodeSet truthValues{Opcode::And, Opcode::Xor,     Opcode::Lt,      Opcode::Le,     Opcode::Eq,
                                Opcode::Not, Opcode::DoubleEQ, Opcode::DoubleLT, Opcode::DoubleLE};

// The block-access instructions with their one-element forms.
struct SingleForm
{
    Opcode block;
    Opcode single;
};
constexpr SingleForm singleForms[] = {
    {Opcode::LoadN, Opcode::Load},           {Opcode::DoubleLoadN, Opcode::DoubleLoad},
    {Opcode::ClockLoadN, Opcode::ClockLoad}, {Opcode::StoreN, Opcode::Store},
    {Opcode::DoubleStoreN, Opcode::DoubleStore}, {Opcode::ClockStoreN, Opcode::ClockStore},
};

// Loads and stores of a block that fuse into one assignment.
struct BlockPair
{
    Opcode load;
    Opcode store;
    Opcode assign;
};
constexpr BlockPair blockPairs[] = {
    {Opcode::LoadN, Opcode::StoreN, Opcode::AssignN},
    {Opcode::DoubleLoadN, Opcode::DoubleStoreN, Opcode::DoubleAssignN},
    {Opcode::ClockLoadN, Opcode::ClockStoreN, Opcode::ClockCopyN},
};

}  // namespace

void Program::optimise()
{
    for (;;) {
        const std::size_t n = window.size();
        if (n == 0)
            return;
        // Each rule is tried only after an instruction it ends with; most instructions end
        // none, and cost one look-up here.
        const std::uint8_t rules = peephole::rulesEndingWith[opcode::number(windowOpcode(n - 1))];
        if (rules == 0)
            return;
        if (n >= 4 && (rules & peephole::endsFour) != 0 && optimiseFour())
            return;
        Step step = Step::NoMatch;
        if (n >= 3 && (rules & peephole::endsThree) != 0)
            step = optimiseThree();
        if (step == Step::NoMatch && n >= 2 && (rules & peephole::endsTwo) != 0)
            step = optimiseTwo();
        if (step == Step::NoMatch && (rules & peephole::endsOne) != 0)
            step = optimiseOne();
        if (step != Step::Restart)
            return;
    }
}

// Three constants and an integer clock constraint become one constraint with its operands.
bool Program::optimiseFour()
{
    const std::size_t n = window.size();
    const auto a0 = static_cast<std::size_t>(window[n - 4]);
    const auto a = static_cast<std::size_t>(window[n - 3]);
    const auto b = static_cast<std::size_t>(window[n - 2]);
    const auto c = static_cast<std::size_t>(window[n - 1]);
    if (windowOpcode(n - 4) != Opcode::Push || windowOpcode(n - 3) != Opcode::Push ||
        windowOpcode(n - 2) != Opcode::Push || windowOpcode(n - 1) != Opcode::Cexpr)
        return false;
    const auto i = static_cast<std::int32_t>(code[a0 + 1]);
    const auto j = static_cast<std::int32_t>(code[a + 1]);
    const auto k = static_cast<std::uint32_t>(code[b + 1]);
    const bool strict = static_cast<std::int32_t>(code[c + 1]) != 0;
    const auto bound = static_cast<std::int32_t>(2 * k + (strict ? 0u : 1u));
    const TIRNA::position_t position = positions[a0];
    truncateAt(a0);
    emit(position, Opcode::Cexpri, i, j, bound);
    return true;
}

Program::Step Program::optimiseThree()
{
    const std::size_t n = window.size();
    const auto a = static_cast<std::size_t>(window[n - 3]);
    const auto b = static_cast<std::size_t>(window[n - 2]);
    const auto c = static_cast<std::size_t>(window[n - 1]);
    const Opcode opA = windowOpcode(n - 3);
    const Opcode opB = windowOpcode(n - 2);
    const Opcode opC = windowOpcode(n - 1);
    // The position of the first instruction is what a replacement carries; it is looked up
    // only once a rule matches.

    if (opA == Opcode::Push && opB == Opcode::Push) {
        const auto x = static_cast<std::int32_t>(code[a + 1]);
        const auto y = static_cast<std::int32_t>(code[b + 1]);
        if (integerFolds.contains(opC)) {
            patchWord(a + 1, foldIntegers(opC, x, y));
            truncateAt(b);
            return Step::Restart;
        }
        if (opC == Opcode::Rational2Double) {
            const TIRNA::position_t position = positions[a];
            if (y == 0)
                foldingError("Division by zero", position);
            truncateAt(a);
            emit(position, Opcode::DoublePush, pattern(static_cast<double>(x) / static_cast<double>(y)),
                 pattern(static_cast<double>(x) / static_cast<double>(y)) >> 32);
            return Step::Restart;
        }
    }
    if ((opA == Opcode::Push || opA == Opcode::Lid) && (opB == Opcode::Push || opB == Opcode::Lid) &&
        opC == Opcode::Swap) {
        truncateAt(c);
        std::swap(code[a], code[b]);
        std::swap(code[a + 1], code[b + 1]);
        std::swap(windowOpcodes[n - 3], windowOpcodes[n - 2]);
        return Step::Restart;
    }
    if (truthValues.contains(opA) && opB == Opcode::Not && opC == Opcode::Not) {
        truncateAt(b);
        return Step::Stop;
    }
    if (opA == Opcode::Push && opB == Opcode::Push && opC == Opcode::Store) {
        const auto x = static_cast<std::int32_t>(code[a + 1]);
        const auto y = static_cast<std::int32_t>(code[b + 1]);
        const TIRNA::position_t position = positions[a];
        truncateAt(a);
        emit(position, Opcode::StoreI, x, y);
        return Step::Stop;
    }
    if (opA == Opcode::DoublePush && opB == Opcode::DoublePush && doubleFolds.contains(opC)) {
        const double r = foldDoubles(opC, doubleAt(a + 1), doubleAt(b + 1));
        const TIRNA::position_t position = positions[a];
        truncateAt(a);
        emit(position, Opcode::DoublePush, pattern(r), pattern(r) >> 32);
        return Step::Stop;
    }
    if (opB == Opcode::DoublePush && opC == Opcode::DoublePow) {
        const double d = doubleAt(b + 1);
        if (d == 1.0) {
            truncateAt(b);
            return Step::Stop;
        }
        if (d == 0.5 || d == 1.0 / 3.0) {
            const TIRNA::position_t position = positions[a];
            truncateAt(b);
            emit(position, d == 0.5 ? Opcode::DoubleSqrt : Opcode::DoubleCbrt);
            return Step::Stop;
        }
        if (fp::isInt32(d)) {
            const TIRNA::position_t position = positions[a];
            truncateAt(b);
            emit(position, Opcode::Push, static_cast<std::int32_t>(d));
            emit(position, Opcode::DoublePowInt);
            return Step::Stop;
        }
        return Step::NoMatch;
    }
    if (opB == Opcode::Push && opC == Opcode::DoublePowInt && code[b + 1] == 1) {
        truncateAt(b);
        return Step::Stop;
    }
    if (opB == Opcode::DoublePush && (opC == Opcode::DoubleMul || opC == Opcode::DoubleDiv) &&
        doubleAt(b + 1) == 1.0) {
        truncateAt(b);
        return Step::Stop;
    }
    if (opB == Opcode::DoublePush && (opC == Opcode::DoublePlus || opC == Opcode::DoubleMinus) &&
        doubleAt(b + 1) == 0.0) {
        truncateAt(b);
        return Step::Stop;
    }
    return Step::NoMatch;
}

Program::Step Program::optimiseTwo()
{
    const std::size_t n = window.size();
    const auto a = static_cast<std::size_t>(window[n - 2]);
    const auto b = static_cast<std::size_t>(window[n - 1]);
    const Opcode opA = windowOpcode(n - 2);
    const Opcode opB = windowOpcode(n - 1);
    // As in the rules of three, the position is looked up only for a replacement.

    if (opA == Opcode::Push) {
        const Word operand = code[a + 1];
        const auto k = static_cast<std::int32_t>(operand);
        switch (opB) {
        case Opcode::Load:
            patchOpcode(a, Opcode::Lid);
            truncateAt(b);
            return Step::Restart;
        case Opcode::Uminus:
            patchWord(a + 1, static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(k)));
            truncateAt(b);
            return Step::Restart;
        case Opcode::Not:
            patchWord(a + 1, k == 0 ? 1 : 0);
            truncateAt(b);
            return Step::Restart;
        case Opcode::Plus:
        case Opcode::Minus:
            if (operand != 0)
                return Step::NoMatch;
            truncateAt(a);
            return Step::Stop;
        case Opcode::Mult:
            if (operand != 1)
                return Step::NoMatch;
            truncateAt(a);
            return Step::Stop;
        case Opcode::Array: {
            const auto count = static_cast<std::int32_t>(code[b + 1]);
            const auto size = static_cast<std::uint32_t>(code[b + 2]);
            if (k >= 0 && k < count) {
                const TIRNA::position_t position = positions[a];
                truncateAt(a);
                emit(position, Opcode::Push, static_cast<std::int32_t>(static_cast<std::uint32_t>(k) * size));
                emit(position, Opcode::Plus);
            }
            // An index outside the array is left for the run-time check.
            return Step::Stop;
        }
        case Opcode::Copy: {
            const TIRNA::position_t position = positions[a];
            truncateAt(b);
            emit(position, Opcode::Push, static_cast<std::int64_t>(operand));
            return Step::Stop;
        }
        case Opcode::Int2Double: {
            const TIRNA::position_t position = positions[a];
            truncateAt(a);
            emit(position, Opcode::DoublePush, pattern(k), pattern(k) >> 32);
            return Step::Stop;
        }
        default: break;
        }
    }
    const Opcode fused = opA == Opcode::Load && opB == Opcode::Store             ? Opcode::AssignN
                         : opA == Opcode::DoubleLoad && opB == Opcode::DoubleStore ? Opcode::DoubleAssignN
                         : opA == Opcode::ClockLoad && opB == Opcode::ClockStore   ? Opcode::ClockCopy
                                                                                   : Opcode::Nop;
    if (fused != Opcode::Nop) {
        const TIRNA::position_t position = positions[a];
        truncateAt(a);
        emit(position, fused, 1);
        return Step::Stop;
    }
    for (const BlockPair& pair : blockPairs)
        if (opA == pair.load && opB == pair.store && code[a + 1] == code[b + 1]) {
            patchOpcode(a, pair.assign);
            truncateAt(b);
            return Step::Stop;
        }
    if (opA == Opcode::StoreI && opB == Opcode::Pop) {
        patchOpcode(a, Opcode::StoreIPop);
        truncateAt(b);
        return Step::Stop;
    }
    if (opA == Opcode::DoublePush && unaryDoubleFolds.contains(opB)) {
        const double r = foldUnary(opB, doubleAt(a + 1));
        const TIRNA::position_t position = positions[a];
        truncateAt(a);
        emit(position, Opcode::DoublePush, pattern(r), pattern(r) >> 32);
        return Step::Stop;
    }
    return Step::NoMatch;
}

Program::Step Program::optimiseOne()
{
    const auto x = static_cast<std::size_t>(window.back());
    const Opcode op = windowOpcode(window.size() - 1);
    if (op == Opcode::Lid) {
        Variable& variable = *system->getVariable(code[x + 1]);
        if (!variable.isConstant() || variable.isDynamic())
            return Step::NoMatch;
        const std::int32_t value = variable.evaluate(globalEvaluationContext);
        const TIRNA::position_t position = positions[x];
        truncateAt(x);
        emit(position, Opcode::Push, value);
        return Step::Stop;
    }
    for (const SingleForm& form : singleForms)
        if (op == form.block && code[x + 1] == 1) {
            // One word read from a pushed address: straight to the `lid` that the `load` would
            // become with the push before it (most variable reads of a model).
            const std::size_t n = window.size();
            if (op == Opcode::LoadN && n >= 2 && windowOpcode(n - 2) == Opcode::Push) {
                patchOpcode(static_cast<std::size_t>(window[n - 2]), Opcode::Lid);
                truncateAt(x);
                return Step::Restart;
            }
            truncateAt(x + 1);
            patchOpcode(x, form.single);
            return Step::Restart;
        }
    return Step::NoMatch;
}

// ---- Shortcuts --------------------------------------------------------------------------
// What the rules above make of three sequences the compiler emits after a `push` of an
// address, written at once. Each raises the stack needs step by step as emitting the
// sequence would (the growth log, when kept, sees the same entries) and leaves the same
// words, positions and window: the window forgets the opcodes the rules patched, as they do.

bool Program::shortcutsApply() const
{
    return emissionLog == nullptr && shortcutOpcodesDistinct && !optimiserDisabled();
}

bool Program::windowEndsInFoldablePush() const
{
    return shortcutsApply() && !window.empty() && windowOpcode(window.size() - 1) == Opcode::Push;
}

namespace {

// The word `push offset; plus` folds a pushed word into, as `foldIntegers` adds them.
std::int32_t movedWord(Program::Word address, std::int64_t offset)
{
    return foldIntegers(Opcode::Plus, static_cast<std::int32_t>(address), static_cast<std::int32_t>(offset));
}

}  // namespace

void Program::emitOffset(const TIRNA::position_t& position, std::int64_t offset)
{
    if (!windowEndsInFoldablePush()) {
        emit(position, Opcode::Push, offset);
        emit(position, Opcode::Plus);
        return;
    }
    // push a; push offset; plus  ->  push a+offset (the rule of three for integer folds).
    const auto at = static_cast<std::size_t>(window.back());
    raiseStackNeeds(1, 0);
    patchWord(at + 1, movedWord(code[at + 1], offset));
}

void Program::emitCopy(const TIRNA::position_t& position)
{
    if (!windowEndsInFoldablePush()) {
        emit(position, Opcode::Copy);
        return;
    }
    // push a; copy  ->  push a; push a, the second at the first one's position.
    const auto at = static_cast<std::size_t>(window.back());
    raiseStackNeeds(1, 0);
    emit(positions[at], Opcode::Push, static_cast<std::int64_t>(code[at + 1]));
}

void Program::emitStoreAtOffset(const TIRNA::position_t& position, std::int64_t offset, std::int64_t value)
{
    if (!windowEndsInFoldablePush()) {
        emit(position, Opcode::Push, offset);
        emit(position, Opcode::Plus);
        emit(position, Opcode::Push, value);
        emit(position, Opcode::Store);
        emit(position, Opcode::Pop);
        return;
    }
    // push a; push offset; plus  ->  push a+offset; with push value; store  ->  storeI; with
    // pop  ->  storeIPop, all at the first push's position.
    const auto at = static_cast<std::size_t>(window.back());
    const std::int32_t address = movedWord(code[at + 1], offset);
    raiseStackNeeds(1, 0);
    raiseStackNeeds(1, 0);
    const TIRNA::position_t first = positions[at];
    truncateAt(at);
    emit(first, Opcode::StoreI, address, static_cast<std::int32_t>(static_cast<Word>(value)));
    patchOpcode(at, Opcode::StoreIPop);
}

void Program::emitArrayIndex(const TIRNA::position_t& position, std::int64_t lower, std::int64_t count,
                             std::int64_t size)
{
    if (!windowEndsInFoldablePush()) {
        emit(position, Opcode::Push, -lower);
        emit(position, Opcode::Plus);
        emit(position, Opcode::Array, count, size, lower);
        return;
    }
    // push k; push -lower; plus  ->  push k-lower; then, within the array, with `array`  ->
    // push (k-lower)*size; plus at the index's position (which may fold on with the address).
    const auto at = static_cast<std::size_t>(window.back());
    raiseStackNeeds(1, 0);
    const std::int32_t index = movedWord(code[at + 1], -lower);
    if (index >= 0 && index < static_cast<std::int32_t>(static_cast<Word>(count))) {
        const TIRNA::position_t first = positions[at];
        truncateAt(at);
        const Word offset = static_cast<Word>(index) * static_cast<Word>(size);
        emit(first, Opcode::Push, static_cast<std::int32_t>(offset));
        emit(first, Opcode::Plus);
        return;
    }
    // An index outside the array is left for the run-time check.
    patchWord(at + 1, index);
    emit(position, Opcode::Array, count, size, lower);
}

void Program::emitVariableRead(const TIRNA::position_t& position, std::int64_t address)
{
    if (!shortcutsApply()) {
        emit(position, Opcode::Push, address);
        emit(position, Opcode::LoadN, 1);
        return;
    }
    // push a; loadN 1  ->  push a; load  ->  lid a, whatever came before; the load's own
    // growth after the push's (which the lid's stands for).
    emit(position, Opcode::Lid, address);
    raiseStackNeeds(1, 0);
}
