// The emitter: appending instructions, labels, reserved room, patches and speculative code,
// with the stack bounds that let the interpreter run without stack checks.

#include "vm/program.h"

#include "vm/peephole_rules.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

// Read once, at start-up: present in the environment with any value, even empty.
const bool optimiserSwitchedOff = std::getenv("VASKEL_DISABLE_OPTIMISER") != nullptr;

// What an instruction adds at most to the integer and to the double stack, as counted into
// the bounds. Besides the pushes of constants, variables and clock values, the instructions
// that turn doubles into integers (and `rational2Double` the other way) count, so that no
// expression can outgrow the stacks the bounds promise.
struct StackGrowth
{
    std::size_t ints = 0;
    std::size_t doubles = 0;
};

StackGrowth growthOf(Opcode op, std::int64_t firstOperand)
{
    const auto count = static_cast<std::size_t>(static_cast<std::uint32_t>(firstOperand));
    switch (op) {
    case Opcode::Push:
    case Opcode::LoadL:
    case Opcode::Lid:
    case Opcode::StoreI:
    case Opcode::Copy:
    case Opcode::Cexpri:
    case Opcode::Cdexpri:
    case Opcode::Call:
    case Opcode::Ecall:
    case Opcode::Double2Int:
    case Opcode::DoubleILogB:
    case Opcode::DoubleClassify:
    case Opcode::DoubleIsFinite:
    case Opcode::DoubleIsInf:
    case Opcode::DoubleIsNaN:
    case Opcode::DoubleIsNormal:
    case Opcode::DoubleSignBit:
    case Opcode::DoubleIsUnordered:
    case Opcode::DoubleEQ:
    case Opcode::DoubleLT:
    case Opcode::DoubleLE: return {1, 0};
    case Opcode::LoadN: return {count, 0};
    case Opcode::ClockLoad:
    case Opcode::DoublePush:
    case Opcode::DoubleLoad:
    case Opcode::Int2Double:
    case Opcode::Rational2Double: return {0, 1};
    case Opcode::ClockLoadN:
    case Opcode::DoubleLoadN: return {0, count};
    default: return {};
    }
}

}  // namespace

bool Program::optimiserDisabled() noexcept
{
    return optimiserSwitchedOff;
}

void Program::emit(const TIRNA::position_t& position, Opcode op, std::int64_t w1, std::int64_t w2,
                   std::int64_t w3, std::int64_t w4)
{
    if (emissionLog != nullptr) {
        // Logged, then emitted with the log paused: the optimiser's own emissions inside this
        // one are not logged.
        emissionLog->calls.push_back({position, op, {w1, w2, w3, w4}});
        struct PausedLog
        {
            EmissionLog*& current;
            EmissionLog* paused;
            ~PausedLog() { current = paused; }
        };
        const PausedLog pausedLog{emissionLog, emissionLog};
        emissionLog = nullptr;
        emit(position, op, w1, w2, w3, w4);
        return;
    }

    const std::size_t number = opcode::number(op);
    const std::size_t operands = opcode::operandCount(number);

    if (op == Opcode::Cdexpri) {
        // The bound does not fit a word: the word names its entry in the program's table.
        doubleBounds.push_back(std::bit_cast<double>(static_cast<std::uint64_t>(w3)));
        w3 = static_cast<std::int64_t>(doubleBounds.size() - 1);
    }
    window.push_back(static_cast<std::int64_t>(code.size()));
    windowOpcodes.push_back(canonicalOpcodes[number]);
    positions.append(position, 1 + operands);
    Word* const written = code.extend(1 + operands);
    written[0] = handlers[number];
    switch (operands) {
    case 4: written[4] = static_cast<Word>(w4); [[fallthrough]];
    case 3: written[3] = static_cast<Word>(w3); [[fallthrough]];
    case 2: written[2] = static_cast<Word>(w2); [[fallthrough]];
    case 1: written[1] = static_cast<Word>(w1); [[fallthrough]];
    default: break;
    }

    const StackGrowth growth = growthOf(op, w1);
    if ((growth.ints | growth.doubles) != 0)
        raiseStackNeeds(growth.ints, growth.doubles);

    if (op == Opcode::Halt || op == Opcode::Return) {
        emptyWindow();
    } else if (!optimiserSwitchedOff) {
        // The optimiser runs only where a rule could match: one of one instruction ending with
        // this one, or a longer one whose last two this one and the one before could be.
        const Opcode last = canonicalOpcodes[number];
        const std::uint8_t rules = peephole::rulesEndingWith[opcode::number(last)];
        if ((rules & peephole::endsOne) != 0 ||
            (rules != 0 && window.size() >= 2 && peephole::mayFollow(windowOpcode(window.size() - 2), last)))
            optimise();
    }
}

void Program::emitPushAndHalt(const TIRNA::position_t& position, std::int64_t value)
{
    if (emissionLog != nullptr || !shortcutOpcodesDistinct) {
        emit(position, Opcode::Push, value);
        emit(position, Opcode::Halt);
        return;
    }
    constexpr std::size_t words = 3;
    positions.append(position, words);
    Word* const written = code.extend(words);
    written[0] = handlers[opcode::number(Opcode::Push)];
    written[1] = static_cast<Word>(value);
    written[2] = handlers[opcode::number(Opcode::Halt)];
    raiseStackNeeds(1, 0);
    emptyWindow();
}

void Program::growStacks()
{
    if (intCapacity < intNeed) {
        intCapacity = 2 * intNeed;
        intStack.resize(intCapacity);
    }
    if (doubleCapacity < doubleNeed) {
        doubleCapacity = 2 * doubleNeed;
        doubleStack.resize(doubleCapacity);
    }
}

void Program::logStackGrowth(StackGrowthLog* log) noexcept
{
    growthLog = log;
    loggedIntNeed = intNeed;
    loggedDoubleNeed = doubleNeed;
}

void Program::repeatStackGrowth(const StackGrowthLog& log)
{
    if (log.empty())
        return;
    const std::size_t ints = intNeed;
    const std::size_t doubles = doubleNeed;
    // The needs only rise: when the stacks already hold the last, no step grows them.
    if (intCapacity >= ints + log.back().first && doubleCapacity >= doubles + log.back().second) {
        intNeed = ints + log.back().first;
        doubleNeed = doubles + log.back().second;
        return;
    }
    for (const auto& [moreInts, moreDoubles] : log) {
        intNeed = ints + moreInts;
        doubleNeed = doubles + moreDoubles;
        if (intCapacity < intNeed || doubleCapacity < doubleNeed)
            growStacks();
    }
}

void Program::appendCopy(std::size_t from, std::size_t to, const std::vector<std::uint32_t>& shifted,
                         std::int64_t shift, std::size_t& sourceRun)
{
    assert(window.empty() && from <= to && to <= code.size());
    noteOtherChange();
    const std::size_t start = code.size();
    // The source is read after `extend`, which may move the code.
    code.extend(to - from);
    std::copy(code.begin() + from, code.begin() + to, code.begin() + start);
    for (const std::uint32_t offset : shifted) {
        Word& word = code[start + offset];
        word = static_cast<Word>(static_cast<std::int64_t>(word) + shift);
    }
    positions.appendCopy(from, to, sourceRun);
}

void Program::replayEmission(const EmissionLog& log)
{
    for (const EmissionLog::Call& call : log.calls)
        emit(call.position, call.op, call.words[0], call.words[1], call.words[2], call.words[3]);
}

std::size_t Program::markLabel()
{
    noteOtherChange();
    emptyWindow();
    return code.size();
}

std::size_t Program::reserveNops(const TIRNA::position_t& position, std::size_t n)
{
    noteOtherChange();
    emptyWindow();
    for (std::size_t i = 0; i < n; ++i)
        emit(position, Opcode::Nop);
    return code.size() - n;
}

void Program::patchWord(std::size_t position, std::int32_t value)
{
    noteOtherChange();
    code[position] = static_cast<Word>(static_cast<std::int64_t>(value));
    forgetWindowOpcode(position);
}

void Program::patchOpcode(std::size_t position, Opcode op)
{
    noteOtherChange();
    code[position] = handlers[opcode::number(op)];
    forgetWindowOpcode(position);
}

void Program::forgetWindowOpcode(std::size_t position) noexcept
{
    const auto start = static_cast<std::int64_t>(position);
    for (std::size_t k = window.size(); k > 0 && window[k - 1] >= start; --k)
        if (window[k - 1] == start)
            windowOpcodes[k - 1] = unknownOpcode;
}

std::size_t Program::saveWindow()
{
    noteOtherChange();
    savedWindows.push_back(window);
    savedWindowOpcodes.push_back(windowOpcodes);
    emptyWindow();
    return code.size();
}

void Program::rollbackTo(std::size_t position)
{
    noteOtherChange();
    assert(!savedWindows.empty());
    truncateAt(position);
    // Copied back rather than moved: the window keeps its own room, and the emissions after
    // a compile-time evaluation (one per constant) do not grow it again from the saved size.
    window.assign(savedWindows.back().begin(), savedWindows.back().end());
    savedWindows.pop_back();
    windowOpcodes.assign(savedWindowOpcodes.back().begin(), savedWindowOpcodes.back().end());
    savedWindowOpcodes.pop_back();
}

void Program::truncateAt(std::size_t position)
{
    noteOtherChange();
    assert(position <= code.size());
    code.truncate(position);
    positions.truncate(position);
    while (!window.empty() && window.back() >= static_cast<std::int64_t>(position)) {
        window.pop_back();
        windowOpcodes.pop_back();
    }
}
