// The interpreter: one run of a program from an entry point to its `halt`.
//
// Direct threading: every handler word of the code names the code below that carries the
// instruction out (GNU labels as values) by its distance from a fixed anchor, so dispatch is
// one indirect jump to the anchor plus the word. Code words are 32 bits: the distances
// between the handlers of one function fit, where their addresses would not. The top of the
// integer stack lives in a register apart from the stack array; the stacks belong to the
// Program and are sized by the emitter, so a run checks neither (calls excepted, below) and
// allocates nothing of its own.
//
// Registers: pc (next word), sp (next free integer slot), top, dsp (next free double slot),
// the frame pointer fp (integer-stack index of the current frame, -1 outside functions), the
// call depth and the instruction counter. A run ends with `halt`, or with
// CannotEvaluateExpression at the failing instruction's position.
//
// Calls are the one way a run can use more stack than the emitter planned for (recursion):
// before each call the interpreter makes room for one more frame of the largest size the
// code can need, growing the stacks up to a cap, and refuses calls nested too deeply.
//
// Dispatch leaves a handler's block by a computed jump, which runs no destructors: handlers
// keep no objects with destructors (what needs one lives in a function they call).
//
// Runs can nest: an expression of a spawned process and a spawn (which compiles and runs
// constant code) start a new run at the bottom of the same stacks. The instructions that
// can cause that park the live part of the stacks in the Program and put it back after,
// and re-read the code and the stacks, which may have moved meanwhile.
//
// Large arrays: the integer cells of a state array are read and written through the array, and
// its double cells in their slots of the state, as their variables would do it, without making
// the variables (a loop over the cells of an array of millions would otherwise make and keep
// one for each). A long run pulses within (base/work_pulse.h) at its jumps and calls every
// `pulseInstructions` instructions, and the copies and comparisons of whole arrays pulse a
// chunk of cells at a time, so that the job of a query keeps its clock through an update that
// loops over millions of cells.

#include "vm/program.h"

#include "base/exceptions.h"
#include "base/work_pulse.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/system/variable_table.h"
#include "model/expressions/variable.h"
#include "tirna/document/system.h"
#include "vm/compiler_callbacks.h"
#include "vm/ffi_function.h"
#include "vm/floating_point.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// A run stops after this many completed instructions (the counter starts at 1 and the run
// fails when it reaches 0xFFFFFFFF).
constexpr std::uint32_t instructionLimit = 0xFFFFFFFFu;
// A run pulses within at its jumps and calls once this many instructions have gone by.
constexpr std::uint32_t pulseInstructions = 1u << 16;
// Nested function calls beyond this depth end the run.
constexpr std::uint32_t maxCallDepth = 100000;
// The stacks never grow for calls beyond these sizes (64 MiB each).
constexpr std::size_t maxIntSlots = std::size_t{1} << 24;
constexpr std::size_t maxDoubleSlots = std::size_t{1} << 23;

constexpr double epsilon = 2.220446049250313e-16;
constexpr double smallestNormal = 2.2250738585072014e-308;
constexpr double largestFinite = 1.7976931348623157e308;

[[noreturn]] void fail(const std::string& message, const TIRNA::position_t& position)
{
    throw CannotEvaluateExpression(message, position, {}, -1);
}

std::string shortest(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

[[noreturn]] void outOfRange(const std::string& value, const Variable& variable, const TIRNA::position_t& position)
{
    fail("Assignment of value '" + value + "' to variable '" + variable.getName() + "' is out of range", position);
}

[[noreturn]] void indexOutOfRange(std::int32_t relative, std::int32_t lowest, std::uint64_t count,
                                  const TIRNA::position_t& position)
{
    const auto wrap = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
    fail("Index value " + std::to_string(wrap(std::int64_t{relative} + lowest)) + " is out of range. Array range = " +
             std::to_string(lowest) + ".." + std::to_string(wrap(lowest + static_cast<std::int64_t>(count) - 1)),
         position);
}

bool isSubnormal(double x)
{
    return x != 0 && std::fabs(x) < smallestNormal;
}

double powInt(double x, std::int32_t e)
{
    if (e == 0)
        return 1.0;
    double r = 1.0;
    std::uint32_t n = e < 0 ? 0u - static_cast<std::uint32_t>(e) : static_cast<std::uint32_t>(e);
    for (;;) {
        if (n & 1u)
            r *= x;
        n >>= 1;
        if (n == 0)
            break;
        x *= x;
    }
    return e < 0 ? 1.0 / r : r;
}

std::int32_t classify(double x)
{
    const double magnitude = std::fabs(x);
    if (x != x)
        return 0;
    if (magnitude > largestFinite)
        return 1;
    if (magnitude >= smallestNormal)
        return 4;
    if (x == 0)
        return 2;
    return 3;
}

// The process slots from the first spawned one on, skipping processes that are not running
// and those of other templates. With `wanted` k >= 0: the process index of the k-th running
// instance of the template, or -1 when there are fewer. With -1: how many there are.
std::int32_t runningInstance(const System& system, const DiscreteState& state, std::int32_t templateNumber,
                             std::int32_t wanted)
{
    const std::size_t end = std::min<std::size_t>(system.processCount(), state.locations.size());
    std::int32_t found = 0;
    for (std::size_t slot = system.processes.size(); slot < end; ++slot) {
        if (!state.runsInstanceOf(slot, templateNumber))
            continue;
        if (found == wanted)
            return static_cast<std::int32_t>(slot);
        ++found;
    }
    return wanted < 0 ? found : -1;
}

// A copy of cells within one array that holds its values (how a large local array gets its
// initial value): done on the values, as the copy cell by cell does it (a cell copied early
// may feed a later one), with the same notices to the context, but without making the
// cells' variables. False, with nothing done, for any other copy.
bool copyHeldCells(const VariableTable& table, EvaluationContext& context, std::uint32_t source,
                   std::uint32_t destination, std::uint32_t count)
{
    if (count < 2)
        return false;
    const StateArray* array = table.arrayAt(destination);
    const std::uint64_t lastSource = std::uint64_t{source} + count - 1;
    const std::uint64_t lastDestination = std::uint64_t{destination} + count - 1;
    if (array == nullptr || array->heldValues() == nullptr || !array->containsIndex(source) ||
        !array->containsIndex(lastSource) || !array->containsIndex(lastDestination))
        return false;
    std::int32_t* values = array->heldValues();
    const std::uint32_t from = source - array->firstIndex();
    const std::uint32_t to = destination - array->firstIndex();
    for (std::uint32_t i = 0; i < count; ++i) {
        context.metaRead(source + i);
        const std::int32_t value = values[from + i];
        if (value != values[to + i]) {
            context.metaChanged(destination + i);
            values[to + i] = value;
        }
    }
    return true;
}

}  // namespace

// The live part of a run's stacks, parked in the Program while a nested run uses the stacks.
// Put back by `restore`; dropped when an exception ends the outer run as well.
struct Program::Interpreter
{
    class Parking
    {
    public:
        Parking(Program& program, std::size_t ints, std::size_t doubles)
            : program(program), intMark(program.parkedInts.size()), doubleMark(program.parkedDoubles.size()),
              ints(ints), doubles(doubles)
        {
            program.parkedInts.insert(program.parkedInts.end(), program.intStack.data(),
                                      program.intStack.data() + ints);
            program.parkedDoubles.insert(program.parkedDoubles.end(), program.doubleStack.data(),
                                         program.doubleStack.data() + doubles);
        }
        ~Parking()
        {
            program.parkedInts.resize(intMark);
            program.parkedDoubles.resize(doubleMark);
        }
        Parking(const Parking&) = delete;
        Parking& operator=(const Parking&) = delete;

        void restore()
        {
            std::copy_n(program.parkedInts.begin() + static_cast<std::ptrdiff_t>(intMark), ints,
                        program.intStack.data());
            std::copy_n(program.parkedDoubles.begin() + static_cast<std::ptrdiff_t>(doubleMark), doubles,
                        program.doubleStack.data());
        }

    private:
        Program& program;
        std::size_t intMark;
        std::size_t doubleMark;
        std::size_t ints;
        std::size_t doubles;
    };

    // Room above the given use for one more call frame and the largest body the code can
    // need; false when that would pass the caps.
    static bool makeCallRoom(Program& program, std::size_t intsUsed, std::size_t doublesUsed)
    {
        const std::size_t ints = intsUsed + program.intNeed + 2;
        const std::size_t doubles = doublesUsed + program.doubleNeed;
        if (ints > maxIntSlots || doubles > maxDoubleSlots)
            return false;
        if (program.intCapacity < ints) {
            const std::size_t capacity = std::min(std::max(2 * program.intCapacity, ints), maxIntSlots);
            program.intCapacity = capacity;
            program.intStack.resize(capacity);
        }
        if (program.doubleCapacity < doubles) {
            const std::size_t capacity = std::min(std::max(2 * program.doubleCapacity, doubles), maxDoubleSlots);
            program.doubleCapacity = capacity;
            program.doubleStack.resize(capacity);
        }
        return true;
    }
};

std::uint32_t Program::execute(EvaluationContext& context, std::int32_t entry)
{
    // Handler addresses in opcode order.
    static void* const table[] = {
        &&Push, &&Load, &&LoadN, &&LoadL, &&Lid,
        &&Plus, &&Minus, &&Mult, &&Div, &&Mod,
        &&Band, &&Bor, &&Bxor, &&Blsh, &&Brsh,
        &&And, &&Xor, &&Lt, &&Le, &&Eq, &&Min, &&Max,
        &&Store, &&StoreN, &&StoreI, &&StoreIPop, &&AssignN, &&Increment, &&CompareN,
        &&Uminus, &&Not, &&Copy, &&Pop, &&Swap,
        &&ClockLoad, &&ClockStore, &&ClockLoadN, &&ClockStoreN, &&ClockCopy, &&ClockCopyN,
        &&Cexpr, &&Cdexpr, &&Cexpri, &&Cdexpri,
        &&Array, &&Jmp, &&Jmpz, &&Halt, &&Call, &&Ecall, &&Return, &&Assert,
        &&DoublePush, &&DoubleStore, &&DoublePlus, &&DoubleMinus, &&DoubleMul, &&DoubleDiv, &&DoubleNeg,
        &&DoubleLoad, &&Int2Double, &&DoubleRet, &&Rational2Double,
        &&Abs, &&DoubleFAbs, &&DoubleFMod, &&DoubleFMA, &&DoubleFMax, &&DoubleFMin, &&DoubleFDim,
        &&DoubleExp, &&DoubleExp2, &&DoubleExpM1, &&DoubleLn, &&DoubleLog, &&DoubleLog10, &&DoubleLog2,
        &&DoubleLog1P, &&DoublePow, &&DoublePowInt, &&DoubleSqrt, &&DoubleCbrt, &&DoubleHypot,
        &&DoubleSin, &&DoubleCos, &&DoubleTan, &&DoubleASin, &&DoubleACos, &&DoubleATan, &&DoubleATan2,
        &&DoubleSinH, &&DoubleCosH, &&DoubleTanH, &&DoubleASinH, &&DoubleACosH, &&DoubleATanH,
        &&DoubleErf, &&DoubleErfc, &&DoubleTGamma, &&DoubleLGamma,
        &&DoubleCeil, &&DoubleFloor, &&DoubleTrunc, &&DoubleRound, &&Double2Int,
        &&DoubleLDExp, &&DoubleILogB, &&DoubleLogB, &&DoubleNextAfter, &&DoubleCopySign,
        &&DoubleClassify, &&DoubleIsFinite, &&DoubleIsInf, &&DoubleIsNaN, &&DoubleIsNormal,
        &&DoubleSignBit, &&DoubleIsUnordered, &&DoubleRandom, &&DoubleNormal,
        &&OpSpawn, &&OpExit, &&OpNumOf, &&OpDynamicEval, &&OpDynProcessIndex,
        &&DoubleEQ, &&DoubleLT, &&DoubleLE, &&DoubleMin, &&DoubleMax,
        &&DoubleLoadN, &&DoubleStoreN, &&DoubleAssignN, &&Nop,
    };
    static_assert(std::size(table) == opcode::count);

    // Handler words are distances from the first handler, offset by `handlerBias` so that
    // they do not look like the small integers operands usually hold.
    const std::uintptr_t anchor = reinterpret_cast<std::uintptr_t>(table[0]) - handlerBias;
    if (entry < 0) {
        std::array<Word, opcode::count> values;
        for (std::size_t op = 0; op < opcode::count; ++op)
            values[op] = static_cast<Word>(reinterpret_cast<std::uintptr_t>(table[op]) - anchor);
        installHandlers(values);
        return 0;
    }

    // Machine state.
    const Word* base = code.data();
    const Word* pc = base + entry;
    std::uint32_t counter = 1;
    // The count at which a jump or a call next pulses or ends the run (never past the limit,
    // so that one comparison serves both).
    std::uint32_t nextCheck = pulseInstructions;
    std::int32_t* stack = intStack.data();
    std::int32_t* sp = stack;
    std::int32_t top = 0;
    double* dstack = doubleStack.data();
    double* dsp = dstack;
    std::int64_t fp = -1;
    std::uint32_t depth = 0;

    // The System's variable tables; re-read when a nested run or a spawn may have changed them.
    const VariableTable& statics = system->variables;
    const std::shared_ptr<Variable>* dynamics = nullptr;
    std::size_t staticCount = 0;
    std::uint64_t arraysBegin = 0;
    // The state array of the last cell read or written through its array.
    const StateArray* lastArray = nullptr;
    const auto readTables = [&] {
        dynamics = system->dynamicVariables.data();
        staticCount = statics.size();
        arraysBegin = statics.arraysBegin();
        lastArray = nullptr;
    };
    readTables();

    const auto variable = [&](std::uint32_t index) -> Variable& {
        return index < staticCount ? *statics[index] : *dynamics[index - staticCount];
    };
    // The state array of the cell at that index, or null.
    const auto arrayOf = [&](std::uint32_t index) -> const StateArray* {
        if (index < arraysBegin || index >= staticCount)
            return nullptr;
        if (lastArray == nullptr || !lastArray->containsIndex(index))
            lastArray = statics.arrayAt(index);
        return lastArray;
    };
    // The state array that serves the integer cell at that index (StateArray::servesInteger),
    // or null.
    const auto integerArrayOf = [&](std::uint32_t index) -> const StateArray* {
        const StateArray* array = arrayOf(index);
        return array != nullptr && array->servesInteger(index - array->firstIndex()) ? array : nullptr;
    };
    // The double slot of the state that holds a state array's cell at that index, or -1.
    const auto doubleSlotOf = [&](std::uint32_t index) -> std::int64_t {
        const StateArray* array = arrayOf(index);
        if (array == nullptr || array->holdsConstants())
            return -1;
        const StateArray::Place at = array->place(index - array->firstIndex());
        return at.storage == StateArray::Storage::slot ? static_cast<std::int64_t>(at.position) : -1;
    };
    const auto here = [&]() { return positions[static_cast<std::size_t>(pc - base)]; };
    // Positions are answered by value: the one a callee is handed by address is kept here
    // for the length of the call.
    TIRNA::position_t heldPosition;
    const auto hereAddress = [&]() -> const TIRNA::position_t* {
        heldPosition = here();
        return &heldPosition;
    };
    // The position handed to a variable's read or write, which only the clock, double and
    // default kinds pass on (to a context that may refuse the access). The integer kinds never
    // read it, and finding it bisects the position runs: they get none. A write they refuse is
    // reported by the handler, at here(), as for every kind.
    const auto positionFor = [&](const Variable& target) -> const TIRNA::position_t* {
        switch (target.getKind()) {
        case Variable::stateKind:
        case Variable::bitKind:
        case Variable::metaBitKind:
        case Variable::systemMetaKind:
            return nullptr;
        default:
            return hereAddress();
        }
    };
    const auto low = [](Word word) { return static_cast<std::int32_t>(word); };
    // An integer variable's value, and its write, failing at the instruction where the value
    // is out of the variable's range. The variables before the first cell of a state array go
    // in line; the rest (the cells, and the variables after them) out of line.
    const auto writeVariable = [&](Variable& target, std::int32_t value) {
        if (!target.setValue(context, value, positionFor(target)))
            outOfRange(std::to_string(value), target, here());
    };
    const auto readCellOrVariable = [&](std::uint32_t index) -> std::int32_t {
        if (const StateArray* array = integerArrayOf(index))
            return array->read(context, index - array->firstIndex());
        return variable(index).evaluate(context);
    };
    const auto writeCellOrVariable = [&](std::uint32_t index, std::int32_t value) {
        if (const StateArray* array = integerArrayOf(index)) {
            if (!array->write(context, index - array->firstIndex(), value))
                outOfRange(std::to_string(value), variable(index), here());
            return;
        }
        writeVariable(variable(index), value);
    };
    const auto readInt = [&](std::uint32_t index) __attribute__((always_inline)) -> std::int32_t {
        if (index < arraysBegin)
            return variable(index).evaluate(context);
        return readCellOrVariable(index);
    };
    const auto writeInt = [&](std::uint32_t index, std::int32_t value) __attribute__((always_inline)) {
        if (index < arraysBegin)
            writeVariable(variable(index), value);
        else
            writeCellOrVariable(index, value);
    };
    // A double variable's value, and its write; a state array's cell in the slot of the state
    // that holds it, as the cell's variable reads and writes it.
    const auto readDouble = [&](std::uint32_t index) -> double {
        if (const std::int64_t slot = doubleSlotOf(index); slot >= 0)
            return context.getDouble(static_cast<std::size_t>(slot), hereAddress());
        Variable& source = variable(index);
        return source.getFPValue(context, positionFor(source));
    };
    const auto writeDouble = [&](std::uint32_t index, double value) {
        if (const std::int64_t slot = doubleSlotOf(index); slot >= 0) {
            context.setDouble(static_cast<std::size_t>(slot), hereAddress(), value);
            return;
        }
        Variable& target = variable(index);
        if (!target.setFPValue(context, value, positionFor(target)))
            outOfRange(shortest(value), target, here());
    };

    // Parks the live stacks around a call that may run code of this program or emit code
    // into it, then re-reads everything that may have moved.
    const auto nested = [&](auto&& call) {
        *sp = top;
        const auto pcIndex = static_cast<std::size_t>(pc - base);
        const auto ints = static_cast<std::size_t>(sp - stack) + 1;
        const auto doubles = static_cast<std::size_t>(dsp - dstack);
        Interpreter::Parking parking(*this, ints, doubles);
        call();
        parking.restore();
        base = code.data();
        pc = base + pcIndex;
        stack = intStack.data();
        sp = stack + (ints - 1);
        top = *sp;
        dstack = doubleStack.data();
        dsp = dstack + doubles;
        readTables();
    };

#define DISPATCH() goto* reinterpret_cast<void*>(anchor + *pc)
#define NEXT(words)                         \
    do {                                    \
        pc += 1 + (words);                  \
        if (++counter == instructionLimit)  \
            goto limitReached;              \
        DISPATCH();                         \
    } while (0)
#define PUSH(value)          \
    do {                     \
        *sp++ = top;         \
        top = (value);       \
    } while (0)
#define POP() (top = *--sp)
// The count of a jump or a call, with the pulse of a long run.
#define COUNT_JUMP()                                                                             \
    do {                                                                                         \
        if (++counter >= nextCheck) [[unlikely]] {                                               \
            if (counter == instructionLimit)                                                     \
                goto limitReached;                                                               \
            nextCheck = static_cast<std::uint32_t>(                                              \
                std::min<std::uint64_t>(std::uint64_t{counter} + pulseInstructions, instructionLimit)); \
            base::pulseWithin(pulseInstructions);                                                \
        }                                                                                        \
    } while (0)
#define BINARY(expression)                  \
    do {                                    \
        const std::int32_t a = *--sp;       \
        const std::int32_t b = top;         \
        top = (expression);                 \
        NEXT(0);                            \
    } while (0)
// The store of `storeI` and `storeIPop`: operand 1 names the variable, operand 2 the value.
#define STORE_CONSTANT() writeInt(static_cast<std::uint32_t>(pc[1]), low(pc[2]))
// Checked before the stack changes; INT_MIN / -1 is the one quotient that does not fit (and
// traps on this hardware).
#define DIVISION(expression)                                                   \
    do {                                                                       \
        const std::int32_t b = top;                                            \
        const std::int32_t a = sp[-1];                                         \
        if (b == 0)                                                            \
            fail("Division by zero", here());                                  \
        if (b == -1 && a == std::numeric_limits<std::int32_t>::min())          \
            fail("Integer overflow in division", here());                      \
        --sp;                                                                  \
        top = (expression);                                                    \
        NEXT(0);                                                               \
    } while (0)
#define DOUBLE_UNARY(expression)            \
    do {                                    \
        const double x = dsp[-1];           \
        dsp[-1] = (expression);             \
        NEXT(0);                            \
    } while (0)
#define DOUBLE_BINARY(expression)           \
    do {                                    \
        const double b = *--dsp;            \
        const double a = dsp[-1];           \
        dsp[-1] = (expression);             \
        NEXT(0);                            \
    } while (0)
#define DOUBLE_TEST(expression)             \
    do {                                    \
        const double x = *--dsp;            \
        PUSH((expression) ? 1 : 0);         \
        NEXT(0);                            \
    } while (0)
#define DOUBLE_COMPARE(expression)          \
    do {                                    \
        const double b = *--dsp;            \
        const double a = *--dsp;            \
        PUSH((expression) ? 1 : 0);         \
        NEXT(0);                            \
    } while (0)

    DISPATCH();

    // ---- Stack and constants ----------------------------------------------------------------
Push:
    PUSH(low(pc[1]));
    NEXT(1);
Copy:
    PUSH(top);
    NEXT(0);
Pop:
    POP();
    NEXT(0);
Swap: {
    const std::int32_t below = sp[-1];
    sp[-1] = top;
    top = below;
    NEXT(0);
}
DoublePush:
    *dsp++ = std::bit_cast<double>(std::uint64_t{pc[2]} << 32 | pc[1]);
    NEXT(2);
Nop:
    NEXT(0);

    // ---- Integer arithmetic and logic -------------------------------------------------------
Plus:
    BINARY(static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)));
Minus:
    BINARY(static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)));
Mult:
    BINARY(static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)));
Div:
    DIVISION(a / b);
Mod:
    DIVISION(a % b);
Band:
    BINARY(a & b);
Bor:
    BINARY(a | b);
Bxor:
    BINARY(a ^ b);
Blsh:
    if (top < 0)
        fail("Left shift count is negative", here());
    BINARY(static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (b & 31)));
Brsh:
    if (top < 0)
        fail("Right shift count is negative", here());
    BINARY(a >> (b & 31));
And:
    BINARY(a != 0 && b != 0);
Xor:
    BINARY((a != 0) != (b != 0));
Lt:
    BINARY(a < b);
Le:
    BINARY(a <= b);
Eq:
    BINARY(a == b);
Min:
    BINARY(b < a ? b : a);
Max:
    BINARY(b > a ? b : a);
Uminus:
    top = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(top));
    NEXT(0);
Not:
    top = top == 0;
    NEXT(0);
Abs:
    top = top < 0 ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(top)) : top;
    NEXT(0);

    // ---- Variables ----------------------------------------------------------------------------
Load:
    top = readInt(static_cast<std::uint32_t>(top));
    NEXT(0);
LoadN: {
    const auto count = static_cast<std::uint32_t>(pc[1]);
    const auto index = static_cast<std::uint32_t>(top);
    if (count == 0) {
        POP();
        NEXT(1);
    }
    top = readInt(index);
    for (std::uint32_t i = 1; i < count; ++i)
        PUSH(readInt(index + i));
    NEXT(1);
}
LoadL: {
    const Location* location = context.getLocation(static_cast<std::size_t>(low(pc[1])));
    PUSH(location != nullptr ? location->number : -1);
    NEXT(1);
}
Lid:
    PUSH(readInt(static_cast<std::uint32_t>(pc[1])));
    NEXT(1);
Store:
    writeInt(static_cast<std::uint32_t>(sp[-1]), top);
    top = *--sp;
    NEXT(0);
StoreN: {
    const auto count = static_cast<std::uint32_t>(pc[1]);
    *sp = top;
    std::int32_t* first = sp - count;
    const auto index = static_cast<std::uint32_t>(first[0]);
    for (std::uint32_t i = 0; i < count; ++i)
        writeInt(index + i, first[1 + i]);
    sp = first;
    top = static_cast<std::int32_t>(index);
    NEXT(1);
}
StoreI:
    STORE_CONSTANT();
    PUSH(static_cast<std::int32_t>(pc[1]));
    NEXT(2);
StoreIPop:
    STORE_CONSTANT();
    NEXT(2);
AssignN: {
    const auto count = static_cast<std::uint32_t>(pc[1]);
    const auto source = static_cast<std::uint32_t>(top);
    const auto destination = static_cast<std::uint32_t>(sp[-1]);
    if (!copyHeldCells(statics, context, source, destination, count)) {
        base::inPulsedChunks(count, [&](std::size_t firstCell, std::size_t cells) {
            for (auto i = static_cast<std::uint32_t>(firstCell); i < firstCell + cells; ++i)
                writeInt(destination + i, readInt(source + i));
        });
    }
    top = *--sp;
    NEXT(1);
}
Increment: {
    const auto index = static_cast<std::uint32_t>(sp[-1]);
    bool done = false;
    if (const StateArray* array = integerArrayOf(index)) {
        const std::uint32_t cell = index - array->firstIndex();
        const std::int64_t sum = std::int64_t{array->read(context, cell)} + top;
        // A sum outside int32 is out of every range, as Variable::increment has it.
        done = sum >= std::numeric_limits<std::int32_t>::min() && sum <= std::numeric_limits<std::int32_t>::max() &&
               array->write(context, cell, static_cast<std::int32_t>(sum));
    } else {
        done = variable(index).increment(context, top);
    }
    if (!done)
        fail("Increment variable '" + variable(index).getName() + "' is out of range", here());
    top = *--sp;
    NEXT(0);
}
CompareN: {
    const auto count = low(pc[1]);
    const auto right = static_cast<std::uint32_t>(top);
    const auto left = static_cast<std::uint32_t>(sp[-1]);
    const bool equal = base::inPulsedChunks(count > 0 ? static_cast<std::size_t>(count) : 0,
                                            [&](std::size_t firstCell, std::size_t cells) {
        for (auto i = static_cast<std::uint32_t>(firstCell); i < firstCell + cells; ++i) {
            const std::int32_t r = readInt(right + i);
            if (readInt(left + i) != r)
                return false;
        }
        return true;
    });
    --sp;
    top = equal ? 1 : 0;
    NEXT(1);
}
Array: {
    const std::uint64_t count = pc[1];
    const std::int32_t k = top;
    if (k < 0 || static_cast<std::uint64_t>(k) >= count)
        indexOutOfRange(k, low(pc[3]), count, here());
    const auto width = static_cast<std::uint32_t>(pc[2]);
    top = static_cast<std::int32_t>(static_cast<std::uint32_t>(*--sp) + static_cast<std::uint32_t>(k) * width);
    NEXT(3);
}

    // ---- Clocks -------------------------------------------------------------------------------
ClockLoad: {
    double value = 0;
    context.getClock(static_cast<std::uint32_t>(top), &value, hereAddress());
    POP();
    *dsp++ = value;
    NEXT(0);
}
ClockStore: {
    const std::int32_t clock = variable(static_cast<std::uint32_t>(top)).evaluate(context);
    context.setClockDouble(static_cast<std::uint32_t>(clock), hereAddress(), dsp[-1]);
    --dsp;
    NEXT(0);
}
ClockLoadN: {
    const auto count = static_cast<std::uint32_t>(pc[1]);
    const auto clock = static_cast<std::uint32_t>(top);
    for (std::uint32_t i = 0; i < count; ++i) {
        double value = 0;
        context.getClock(clock + i, &value, hereAddress());
        *dsp++ = value;
    }
    POP();
    NEXT(1);
}
ClockStoreN: {
    const auto count = static_cast<std::uint32_t>(pc[1]);
    const auto index = static_cast<std::uint32_t>(top);
    double* first = dsp - count;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t clock = variable(index + i).evaluate(context);
        context.setClockDouble(static_cast<std::uint32_t>(clock), hereAddress(), first[i]);
    }
    dsp = first;
    NEXT(1);
}
ClockCopy: {
    const auto source = static_cast<std::uint32_t>(top);
    const std::int32_t destination = variable(static_cast<std::uint32_t>(sp[-1])).evaluate(context);
    context.copyClock(static_cast<std::uint32_t>(destination), source);
    top = *--sp;
    NEXT(0);
}
ClockCopyN: {
    const auto count = static_cast<std::uint32_t>(pc[1]);
    const auto source = static_cast<std::uint32_t>(top);
    const auto destination = static_cast<std::uint32_t>(sp[-1]);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t to = variable(destination + i).evaluate(context);
        const std::int32_t from = variable(source + i).evaluate(context);
        context.copyClock(static_cast<std::uint32_t>(to), static_cast<std::uint32_t>(from));
    }
    top = *--sp;
    NEXT(1);
}
Cexpr: {
    const auto bound = static_cast<std::int32_t>(2 * static_cast<std::uint32_t>(top) + (low(pc[1]) == 0 ? 1u : 0u));
    const auto j = static_cast<std::uint32_t>(*--sp);
    const auto i = static_cast<std::uint32_t>(*--sp);
    top = context.satisfies(i, j, bound) ? 1 : 0;
    NEXT(1);
}
Cdexpr: {
    const double bound = *--dsp;
    const auto j = static_cast<std::uint32_t>(top);
    const auto i = static_cast<std::uint32_t>(*--sp);
    top = context.satisfiesDouble(i, j, low(pc[1]) != 0, bound, hereAddress()) ? 1 : 0;
    NEXT(1);
}
Cexpri:
    PUSH(context.satisfies(static_cast<std::uint32_t>(pc[1]), static_cast<std::uint32_t>(pc[2]), low(pc[3])) ? 1
                                                                                                                : 0);
    NEXT(3);
Cdexpri:
    PUSH(context.satisfiesDouble(static_cast<std::uint32_t>(pc[1]), static_cast<std::uint32_t>(pc[2]),
                                 low(pc[4]) != 0, doubleBounds[pc[3]], hereAddress())
             ? 1
             : 0);
    NEXT(4);

    // ---- Control and functions ----------------------------------------------------------------
Jmp:
    pc = base + pc[1];
    COUNT_JUMP();
    DISPATCH();
Jmpz: {
    const std::int32_t condition = top;
    POP();
    if (condition != 0)
        NEXT(1);
    pc = base + pc[1];
    COUNT_JUMP();
    DISPATCH();
}
Halt:
    *sp = top;
    doubleTop = static_cast<std::size_t>(dsp - dstack);
    return static_cast<std::uint32_t>(sp - stack);
Call: {
    const std::int32_t target = variable(static_cast<std::uint32_t>(top)).evaluate(context);
    const auto intsUsed = static_cast<std::size_t>(sp - stack) + 1;
    const auto doublesUsed = static_cast<std::size_t>(dsp - dstack);
    if (depth >= maxCallDepth || !Interpreter::makeCallRoom(*this, intsUsed, doublesUsed))
        fail("Function calls nested too deeply, infinite recursion?", here());
    stack = intStack.data();
    sp = stack + (intsUsed - 1);
    dstack = doubleStack.data();
    dsp = dstack + doublesUsed;
    *sp++ = static_cast<std::int32_t>(pc + 1 - base);
    top = static_cast<std::int32_t>(fp);
    fp = sp - stack;
    ++depth;
    pc = base + target;
    COUNT_JUMP();
    DISPATCH();
}
Return: {
    if (fp < 0)
        throw Bug("Return outside a function");
    *sp = top;
    const std::int32_t savedFrame = stack[fp];
    const std::int32_t returnAddress = stack[fp - 1];
    sp = stack + fp - 2;
    top = *sp;
    fp = savedFrame;
    --depth;
    pc = base + returnAddress;
    if (++counter == instructionLimit)
        goto limitReached;
    DISPATCH();
}
Ecall: {
    const std::int32_t number = variable(static_cast<std::uint32_t>(top)).evaluate(context);
    externals[static_cast<std::size_t>(number)]->call(context, *system, here());
    POP();
    NEXT(0);
}
Assert:
    if (top == 0)
        fail("Assertion failure", here());
    POP();
    NEXT(0);

    // ---- Dynamic processes --------------------------------------------------------------------
OpSpawn: {
    if (context.getConcreteState() == nullptr)
        fail("Spawn is supported only in SMC", here());
    if (compiler == nullptr)
        throw Bug("Spawn without a compiler");
    const std::int32_t templateNumber = top;
    const TIRNA::template_t* dynamicTemplate = system->dynamicTemplates[static_cast<std::size_t>(templateNumber)];
    const std::size_t count = dynamicTemplate->parameters.getSize();
    // Pop the template number and the arguments; their values stay in their slots (first
    // argument deepest) until the spawn has taken them.
    const auto first = static_cast<std::size_t>(sp - stack) - count;
    sp = stack + first - 1;
    top = *sp;
    const TIRNA::position_t position = here();
    nested([&] {
        const std::vector<std::int32_t> arguments(stack + first, stack + first + count);
        compiler->spawnProcess(templateNumber, arguments, context, position);
    });
    PUSH(0);
    NEXT(0);
}
OpExit: {
    if (context.getConcreteState() == nullptr)
        fail("Exit is supported only in SMC", here());
    DiscreteState& state = *context.getDiscreteState();
    const auto process = static_cast<std::size_t>(top);
    if (process < system->processCount() && process < state.locations.size())
        state.setLocation(process, nullptr);
    top = 0;
    NEXT(0);
}
OpNumOf:
    if (context.getConcreteState() == nullptr)
        fail("NumOf is supported only in SMC", here());
    top = runningInstance(*system, *context.getDiscreteState(), top, -1);
    NEXT(0);
OpDynProcessIndex:
    if (context.getConcreteState() == nullptr)
        fail("Dynamic processes are supported only in SMC", here());
    top = runningInstance(*system, *context.getDiscreteState(), top, sp[-1]);
    --sp;
    NEXT(0);
OpDynamicEval: {
    if (context.getConcreteState() == nullptr)
        fail("Dynamic processes are supported only in SMC", here());
    // The loops over instances hand over the process their template's members were compiled
    // for; anything else would read past the process's members.
    const auto processIndex = static_cast<std::uint64_t>(top);
    const auto memberIndex = static_cast<std::size_t>(sp[-1]);
    if (top < 0 || processIndex >= system->processCount() ||
        memberIndex >= system->getProcess(processIndex)->memberExpressions.size())
        throw Bug("Member %d of process %d is not compiled", sp[-1], top);
    Expression* member = system->getProcess(processIndex)->memberExpressions[memberIndex].get();
    std::int32_t value = 0;
    nested([&] { value = member->evaluate(context); });
    --sp;
    top = value;
    NEXT(0);
}

    // ---- Doubles: arithmetic, conversions, the result register --------------------------------
DoublePlus:
    DOUBLE_BINARY(a + b);
DoubleMinus:
    DOUBLE_BINARY(a - b);
DoubleMul:
    DOUBLE_BINARY(a * b);
DoubleDiv:
    if (-epsilon <= dsp[-1] && dsp[-1] <= epsilon)
        fail("Division by zero", here());
    DOUBLE_BINARY(a / b);
DoubleNeg:
    DOUBLE_UNARY(-x);
Int2Double:
    *dsp++ = top;
    POP();
    NEXT(0);
Rational2Double: {
    const std::int32_t denominator = top;
    if (denominator == 0)
        fail("Division by zero", here());
    const std::int32_t numerator = *--sp;
    POP();
    *dsp++ = static_cast<double>(numerator) / static_cast<double>(denominator);
    NEXT(0);
}
Double2Int:
    PUSH(fp::truncateToInt32(*--dsp));
    NEXT(0);
DoubleRet:
    context.setResult(*--dsp);
    NEXT(0);

    // ---- Doubles: variables ---------------------------------------------------------------------
DoubleLoad:
    *dsp++ = readDouble(static_cast<std::uint32_t>(top));
    POP();
    NEXT(0);
DoubleStore:
    writeDouble(static_cast<std::uint32_t>(top), dsp[-1]);
    --dsp;
    NEXT(0);
DoubleLoadN: {
    const auto count = static_cast<std::uint32_t>(pc[1]);
    const auto index = static_cast<std::uint32_t>(top);
    for (std::uint32_t i = 0; i < count; ++i)
        *dsp++ = readDouble(index + i);
    POP();
    NEXT(1);
}
DoubleStoreN: {
    const auto count = static_cast<std::uint32_t>(pc[1]);
    const auto index = static_cast<std::uint32_t>(top);
    double* first = dsp - count;
    for (std::uint32_t i = 0; i < count; ++i)
        writeDouble(index + i, first[i]);
    dsp = first;
    NEXT(1);
}
DoubleAssignN: {
    const auto count = static_cast<std::uint32_t>(pc[1]);
    const auto source = static_cast<std::uint32_t>(top);
    const auto destination = static_cast<std::uint32_t>(sp[-1]);
    base::inPulsedChunks<double>(count, [&](std::size_t firstCell, std::size_t cells) {
        for (auto i = static_cast<std::uint32_t>(firstCell); i < firstCell + cells; ++i)
            writeDouble(destination + i, readDouble(source + i));
    });
    POP();
    NEXT(1);
}

    // ---- Doubles: the mathematical library -------------------------------------------------------
DoubleFAbs:
    DOUBLE_UNARY(std::fabs(x));
DoubleFMod:
    DOUBLE_BINARY(std::fmod(a, b));
DoubleFMA: {
    const double c = *--dsp;
    const double b = *--dsp;
    dsp[-1] = std::fma(dsp[-1], b, c);
    NEXT(0);
}
DoubleFMax:
    DOUBLE_BINARY(std::fmax(a, b));
DoubleFMin:
    DOUBLE_BINARY(std::fmin(a, b));
DoubleFDim:
    DOUBLE_BINARY(std::fdim(a, b));
DoubleExp:
    DOUBLE_UNARY(std::exp(x));
DoubleExp2:
    DOUBLE_UNARY(std::exp2(x));
DoubleExpM1:
    DOUBLE_UNARY(std::expm1(x));
DoubleLn:
    if (dsp[-1] <= 0)
        fail("Ln of non-positive number", here());
    DOUBLE_UNARY(std::log(x));
DoubleLog:
    if (dsp[-1] <= 0)
        fail("Log of non-positive number", here());
    DOUBLE_UNARY(std::log10(x));
DoubleLog10:
    if (dsp[-1] <= 0)
        fail("Log10 of non-positive number", here());
    DOUBLE_UNARY(std::log10(x));
DoubleLog2:
    if (dsp[-1] <= 0)
        fail("Log2 of non-positive number", here());
    DOUBLE_UNARY(std::log2(x));
DoubleLog1P:
    if (dsp[-1] <= -1)
        fail("Log1p of smaller than -1 number", here());
    DOUBLE_UNARY(std::log1p(x));
DoublePow:
    if (dsp[-2] < 0 && !fp::isIntegral(dsp[-1]))
        fail("Bad values for pow", here());
    DOUBLE_BINARY(std::pow(a, b));
DoublePowInt:
    dsp[-1] = powInt(dsp[-1], top);
    POP();
    NEXT(0);
DoubleSqrt:
    if (dsp[-1] < 0)
        fail("Sqrt of negative number", here());
    DOUBLE_UNARY(std::sqrt(x));
DoubleCbrt:
    if (dsp[-1] < 0)
        fail("Cbrt of negative number", here());
    DOUBLE_UNARY(std::cbrt(x));
DoubleHypot:
    DOUBLE_BINARY(std::hypot(a, b));
DoubleSin:
    DOUBLE_UNARY(std::sin(x));
DoubleCos:
    DOUBLE_UNARY(std::cos(x));
DoubleTan:
    DOUBLE_UNARY(std::tan(x));
DoubleASin:
    if (dsp[-1] < -1 || dsp[-1] > 1)
        fail("ASin of number outside [-1,1]", here());
    DOUBLE_UNARY(std::asin(x));
DoubleACos:
    if (dsp[-1] < -1 || dsp[-1] > 1)
        fail("ACos of number outside [-1,1]", here());
    DOUBLE_UNARY(std::acos(x));
DoubleATan:
    DOUBLE_UNARY(std::atan(x));
DoubleATan2:
    DOUBLE_BINARY(std::atan2(a, b));
DoubleSinH:
    DOUBLE_UNARY(std::sinh(x));
DoubleCosH:
    DOUBLE_UNARY(std::cosh(x));
DoubleTanH:
    DOUBLE_UNARY(std::tanh(x));
DoubleASinH:
    DOUBLE_UNARY(std::asinh(x));
DoubleACosH:
    if (dsp[-1] < 1)
        fail("ACosH of number less than 1", here());
    DOUBLE_UNARY(std::acosh(x));
DoubleATanH:
    if (dsp[-1] < -1 || dsp[-1] > 1)
        fail("ATanH of number outside [-1,1]", here());
    DOUBLE_UNARY(std::atanh(x));
DoubleErf:
    if (isSubnormal(dsp[-1]))
        fail("Erf of a subnormal number", here());
    DOUBLE_UNARY(std::erf(x));
DoubleErfc:
    DOUBLE_UNARY(std::erfc(x));
DoubleTGamma:
    DOUBLE_UNARY(std::tgamma(x));
DoubleLGamma:
    DOUBLE_UNARY(std::lgamma(x));
DoubleCeil:
    DOUBLE_UNARY(std::ceil(x));
DoubleFloor:
    DOUBLE_UNARY(std::floor(x));
DoubleTrunc:
    DOUBLE_UNARY(std::trunc(x));
DoubleRound:
    DOUBLE_UNARY(std::round(x));
DoubleLDExp:
    dsp[-1] = std::ldexp(dsp[-1], top);
    POP();
    NEXT(0);
DoubleILogB:
    PUSH(std::ilogb(*--dsp));
    NEXT(0);
DoubleLogB:
    DOUBLE_UNARY(std::logb(x));
DoubleNextAfter:
    DOUBLE_BINARY(std::nextafter(a, b));
DoubleCopySign:
    DOUBLE_BINARY(std::copysign(a, b));
DoubleRandom:
    DOUBLE_UNARY(x * random.uniform01());
DoubleNormal:
    DOUBLE_BINARY(random.normal(a, b));

    // ---- Doubles: classification and comparison --------------------------------------------------
DoubleClassify:
    PUSH(classify(*--dsp));
    NEXT(0);
DoubleIsFinite:
    DOUBLE_TEST(std::fabs(x) <= largestFinite);
DoubleIsInf:
    DOUBLE_TEST(std::fabs(x) > largestFinite);
DoubleIsNaN:
    DOUBLE_TEST(x != x);
DoubleIsNormal:
    DOUBLE_TEST(std::fabs(x) >= smallestNormal && std::fabs(x) <= largestFinite);
DoubleSignBit:
    DOUBLE_TEST(std::signbit(x));
DoubleIsUnordered:
    DOUBLE_COMPARE(a != a || b != b);
DoubleEQ:
    DOUBLE_COMPARE(a == b);
DoubleLT:
    DOUBLE_COMPARE(a < b);
DoubleLE:
    DOUBLE_COMPARE(a <= b);
DoubleMin:
    DOUBLE_BINARY(a > b ? b : a);
DoubleMax:
    DOUBLE_BINARY(b > a ? b : a);

limitReached: {
    const auto next = static_cast<std::size_t>(pc - base);
    fail("Instructions limit (4B) reached, infinite loop?", positions[next > 0 ? next - 1 : 0]);
}

#undef DISPATCH
#undef NEXT
#undef PUSH
#undef POP
#undef BINARY
#undef STORE_CONSTANT
#undef COUNT_JUMP
#undef DIVISION
#undef DOUBLE_UNARY
#undef DOUBLE_BINARY
#undef DOUBLE_TEST
#undef DOUBLE_COMPARE
}
