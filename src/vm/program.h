#ifndef VASKEL_VM_PROGRAM_H
#define VASKEL_VM_PROGRAM_H

// `Program`: all byte code of one compiled model (guards, invariants, updates, functions and
// the compile-time evaluations of the compiler), with the interpreter that runs it.
//
// Encoding. The code is an array of 32-bit words, direct-threaded: an instruction is one
// handler word (naming the interpreter's entry for its opcode, so dispatch is one jump) followed
// by `opcode::operandCount` operand words, packed without gaps. Code positions are indexes
// into the array; a jump target or entry point is the position of a handler word. An integer
// operand is a signed 32-bit value (jump targets and the element count of `array` are read
// as unsigned); a `doublePush` carries the low half of the double's bit pattern in word 1 and
// the high half in word 2 (`doubleAt`); the double bound of a `cdexpri` is kept in a table of
// the program and its word holds the table index. `word` answers a word as the integer
// operand it holds, sign-extended to 64 bits. Every word has the source position of its
// instruction (kept per run of words in `positions`), so run-time errors point at the
// failing instruction. A large model's code is millions of words: at 32 bits they take half
// the memory they took at 64.
//
// Emission. The compiler appends code only through `emit` and its companions (labels,
// reserved room, patches, speculative code that is run and rolled back). The emitter keeps an
// upper bound of the stack use of the emitted code and grows the two interpreter stacks in
// advance, so that a run never checks them; and it offers every new instruction to the
// peephole optimiser, which may rewrite the instructions emitted since the last barrier (the
// window). The optimiser is off for the whole process when VASKEL_DISABLE_OPTIMISER is set
// in the environment, whatever its value.
//
// Ownership. Held by a shared pointer (the compiler's); run-time expressions made from it
// keep a plain pointer and must not outlive it. It owns its external functions, its stacks
// and its random generator, and shares the System whose variables the code names by index.
// One thread.

#include "base/random.h"
#include "model/expressions/interval_set.h"
#include "tirna/language/kinds.h"
#include "vm/opcode.h"
#include "vm/page_buffer.h"
#include "vm/source_positions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <new>
#include <unordered_set>
#include <type_traits>
#include <utility>
#include <vector>

class CompilerCallbacks;
class EvaluationContext;
class Expression;
class FFIFunction;
class Program;
class ProgramExpression;
class System;

// A program's record of the read and write sets of run-time expressions (see
// `Program::sharedReadsAndWrites`).
struct ProgramReadsAndWrites
{
    const IndexIntervalSet* reads;
    const IndexIntervalSet* writes;
    // The program whose table holds the record (the same for every record of a table).
    Program* program;

    // Records are told apart by their two sets alone.
    friend bool operator==(const ProgramReadsAndWrites& a, const ProgramReadsAndWrites& b) noexcept
    {
        return a.reads == b.reads && a.writes == b.writes;
    }
};

class Program : public std::enable_shared_from_this<Program>
{
public:
    using Word = std::uint32_t;

    // The position that stands for none.
    static constexpr TIRNA::position_t noPosition{0, 0x7fffffff};

    // An empty program over `system`: stacks of 1024 integers and 512 doubles, zeroed, its
    // own random generator, the handler table taken from the interpreter, room for 4000
    // words of code.
    explicit Program(std::shared_ptr<System> system);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // ---- Encoding ------------------------------------------------------------------------

    // Operand words of an opcode; Bug "Unsupported operation" above 132.
    static std::size_t operandCount(std::size_t opcode) { return opcode::operandCount(opcode); }

    // Takes the interpreter's handler values, indexed by opcode, and rebuilds the map back.
    void installHandlers(const std::array<Word, opcode::count>& values);

    std::size_t size() const noexcept { return code.size(); }
    // The word at `position` sign-extended, as an integer operand reads it.
    std::uint64_t word(std::size_t position) const
    {
        return static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(code[position])});
    }
    Word* wordAddress(std::size_t position) { return &code[position]; }
    TIRNA::position_t positionAt(std::size_t position) const { return positions[position]; }
    // Whether words [a, a + count) carry the positions of words [b, b + count).
    bool samePositions(std::size_t a, std::size_t b, std::size_t count) const
    {
        return positions.sameAsRange(a, b, count);
    }
    // The double whose low half is the low half of word `position` and whose high half is
    // the low half of the next word.
    double doubleAt(std::size_t position) const;
    // The bound of a `cdexpri` whose bound word (its third operand) is at `position`.
    double boundAt(std::size_t position) const { return doubleBounds[code[position]]; }
    // The opcode of the instruction that starts at `position`.
    Opcode opcodeAt(std::size_t position) const;
    // The handler word that stands for an opcode.
    Word handlerOf(Opcode op) const noexcept { return handlers[opcode::number(op)]; }
    const std::map<Word, std::uint64_t>& handlerOpcodes() const noexcept { return opcodeOfHandler; }

    // Registers an external function; the program owns it from now on (also when the
    // registration fails). Returns its number, the value of the function's constant variable.
    std::int32_t addExternal(std::unique_ptr<FFIFunction> function);
    FFIFunction& external(std::size_t number) const { return *externals[number]; }
    std::size_t externalCount() const noexcept { return externals.size(); }

    // ---- Emission ------------------------------------------------------------------------

    // Appends one instruction: the handler word, then the opcode's operand words taken from
    // w1.. (an integer operand as its 32-bit value; a `doublePush` double as its 64-bit
    // pattern and that pattern shifted right by 32, of which each word keeps the low half; a
    // `cdexpri` bound as its 64-bit pattern, which goes to the program's table of bounds),
    // each word carrying `position`. Then grows the stacks for
    // the new bound and runs the optimiser over the window (a `halt` or `return` empties the
    // window instead). A constant that cannot be folded (a division by zero, say) throws the
    // evaluation error out of here.
    void emit(const TIRNA::position_t& position, Opcode op, std::int64_t w1 = 0, std::int64_t w2 = 0,
              std::int64_t w3 = 0, std::int64_t w4 = 0);
    // Three sequences the compiler emits after the address of a block (a call's function),
    // each as `emit` would make it word for word, position for position, with the same window
    // and stack bounds. Where the window ends in a `push` (the optimiser on, no emission log
    // kept) the optimiser's result is written at once; otherwise the instructions are emitted.
    // `push offset; plus`: the pushed address moved by `offset`.
    void emitOffset(const TIRNA::position_t& position, std::int64_t offset);
    // `copy`: the pushed address twice.
    void emitCopy(const TIRNA::position_t& position);
    // `push offset; plus; push value; store; pop`: `value` stored at the pushed address moved
    // by `offset`, nothing left on the stack.
    void emitStoreAtOffset(const TIRNA::position_t& position, std::int64_t offset, std::int64_t value);
    // `push -lower; plus; array count size lower`: the pushed index made an element's offset,
    // checked against `count` at run time unless it is a constant within it.
    void emitArrayIndex(const TIRNA::position_t& position, std::int64_t lower, std::int64_t count, std::int64_t size);
    // `push address; loadN 1`, a read of a one-word variable, which the optimiser makes the
    // `lid` of the address (and folds further as any `lid`): written as that `lid`, with the
    // stack needs raised as the push and the load raise them, unless the optimiser is off or
    // emissions are logged.
    void emitVariableRead(const TIRNA::position_t& position, std::int64_t address);
    // `push value; halt`, the code of a constant. No rule of the optimiser ends with either
    // and the halt empties the window, so the words are the same whatever the window held:
    // unless emissions are logged, they are written at once.
    void emitPushAndHalt(const TIRNA::position_t& position, std::int64_t value);
    // Ends the window and answers where the next instruction will start (a jump target or
    // entry point; no rewrite moves code across it).
    std::size_t markLabel();
    // Ends the window, appends n `nop` instructions at `position` and answers the first.
    std::size_t reserveNops(const TIRNA::position_t& position, std::size_t n);
    // Overwrites a word with a sign-extended value (jump targets, operands).
    void patchWord(std::size_t position, std::int32_t value);
    // Overwrites a word with an opcode's handler.
    void patchOpcode(std::size_t position, Opcode op);
    // Starts speculative code: saves the window, empties it and answers the end of the code.
    std::size_t saveWindow();
    // Removes the code from `position` on and restores the window of the matching
    // `saveWindow`. The stack bounds stay.
    void rollbackTo(std::size_t position);
    // Cuts code and positions to `position` words and drops window entries from there on.
    void truncateAt(std::size_t position);
    // Gives back the room that the code and its positions keep ready for appends past their
    // ends, when a large part (a whole system) has been compiled; appends still work after it,
    // each making only the pages it writes resident.
    void releaseUnwritten() noexcept
    {
        code.releaseUnwritten();
        positions.releaseUnwritten();
    }

    // ---- Repeating code ------------------------------------------------------------------
    // The compiler repeats the code of an expression that recurs unchanged but for the
    // variables it creates (the copies of an edge, one per select value) instead of
    // compiling it again; these let it do so with the same words, positions and stack bounds.

    // The stack needs after each emitted instruction that raised them, relative to the needs
    // when the log was started (integer, double).
    using StackGrowthLog = std::vector<std::pair<std::size_t, std::size_t>>;
    // Logs into `log` from now on; null stops logging. The log must outlive its use.
    void logStackGrowth(StackGrowthLog* log) noexcept;
    // Raises the stack needs from where they are as the logged emissions did, growing the
    // stacks wherever those would have.
    void repeatStackGrowth(const StackGrowthLog& log);
    // Appends a copy of the words [from, to) with their positions, adding `shift` to the
    // words at the offsets `shifted` (counted from `from`). The copied code must be finished
    // (ending in `halt`) and the window empty; the copy is not offered to the optimiser, as
    // no instruction after a `halt` is, and the window stays empty. `sourceRun` is the hint of
    // `SourcePositions::appendCopy` for word `from`: a caller that repeats the same words keeps it.
    void appendCopy(std::size_t from, std::size_t to, const std::vector<std::uint32_t>& shifted, std::int64_t shift,
                    std::size_t& sourceRun);
    void appendCopy(std::size_t from, std::size_t to, const std::vector<std::uint32_t>& shifted, std::int64_t shift)
    {
        std::size_t sourceRun = SourcePositions::noRun;
        appendCopy(from, to, shifted, shift, sourceRun);
    }

    // The `emit` calls the compiler made while a log was set, in order (not those the
    // optimiser makes inside them), and whether code was also changed another way (a label,
    // reserved room, a patch, speculative code, a copy), which replaying the calls would
    // not do again. Emitting the same calls again after the same window gives the same code.
    struct EmissionLog
    {
        struct Call
        {
            TIRNA::position_t position;
            Opcode op;
            std::array<std::int64_t, 4> words;

            friend bool operator==(const Call&, const Call&) = default;
        };
        std::vector<Call> calls;
        bool otherChanges = false;
    };
    // Logs into `log` from now on; null stops logging. The log must outlive its use.
    void logEmission(EmissionLog* log) noexcept { emissionLog = log; }
    // Emits the logged calls again.
    void replayEmission(const EmissionLog& log);

    // Code made by `emit` calls alone after a given window. What the optimiser makes of the
    // calls depends on nothing but them and the window they follow (the words and positions
    // of its instructions): the same calls after a window of the same words and positions
    // make the same words, so a copy of the run can stand for emitting them again. The
    // caller sees to it that only `emit` changed the code while the run was made (an
    // emission log without other changes) and repeats the run's stack growth.
    struct FixedRun
    {
        struct Entry
        {
            std::uint32_t offset;
            TIRNA::position_t position;
        };
        std::size_t start = 0;
        // The window before the run: the words from its first instruction to the run's
        // start, and each entry's offset in them with its position.
        std::vector<Word> priorWords;
        std::vector<Entry> prior;
        // The run as it was made (later code may still rewrite the original): its words, their
        // positions as (position, number of words) in order, and the entries of the window
        // after it that lie in it (offset from `start`, opcode).
        std::vector<Word> words;
        std::vector<std::pair<TIRNA::position_t, std::uint32_t>> wordPositions;
        std::vector<std::pair<std::uint32_t, Opcode>> tail;
    };
    // Notes the window as it stands; the run starts at the end of the code.
    void beginRun(FixedRun& run) const;
    // Notes the run made since `beginRun`; false when the optimiser changed the window
    // before it (a copy of the run alone would not repeat that).
    bool endRun(FixedRun& run) const;
    // Whether the window is now word for word and position for position the one before the run.
    bool windowMatches(const FixedRun& run) const;
    // Appends the run's words with their positions and its window entries. Only where
    // `windowMatches`.
    void appendRun(const FixedRun& run);

    const std::vector<std::int64_t>& getWindow() const noexcept { return window; }
    std::size_t intStackCapacity() const noexcept { return intCapacity; }
    std::size_t doubleStackCapacity() const noexcept { return doubleCapacity; }
    std::size_t intStackNeed() const noexcept { return intNeed; }
    std::size_t doubleStackNeed() const noexcept { return doubleNeed; }

    // Whether VASKEL_DISABLE_OPTIMISER was in the environment at start-up.
    static bool optimiserDisabled() noexcept;

    // ---- Execution -----------------------------------------------------------------------

    // Runs the code from `entry` to its `halt` in `context` and answers the integer-stack
    // slot of the top value then (0 when nothing was pushed); the values left are in slots 1
    // to that index, the doubles left in `doubleResults`. A run error throws
    // CannotEvaluateExpression with the failing instruction's position. A negative entry
    // runs nothing: it hands the interpreter's handler table to `installHandlers`.
    std::uint32_t execute(EvaluationContext& context, std::int32_t entry);

    const std::int32_t* getIntStack() const noexcept { return intStack.data(); }
    const double* getDoubleStack() const noexcept { return doubleStack.data(); }
    // The doubles left by the last completed run, from the bottom of the double stack.
    std::size_t doubleResultCount() const noexcept { return doubleTop; }

    // The run-time expression for the code at `entry`: a shared constant for `push` k,
    // `halt`; a shared double constant for `doublePush` d, `doubleRet`, `halt`; the variable
    // itself for `lid` x, `halt`; otherwise a `ProgramExpression` with the read and write
    // ranges. The program must be held by a shared pointer.
    std::shared_ptr<Expression> makeExpression(std::int32_t entry, const IndexRanges& reads,
                                               const IndexRanges& writes);
    // The same with the indexes already merged into sets, which the expression takes over.
    std::shared_ptr<Expression> makeExpression(std::int32_t entry, IndexIntervalSet reads, IndexIntervalSet writes);
    // The same for sets that many entries share: `shared()` answers a pair of pointers to
    // sets held by `sharedIndexSet` (reads, then writes) and is called only when the entry
    // makes a `ProgramExpression`, so that a caller can intern its sets once and only when
    // they are used.
    template <typename SharedSets>
    std::shared_ptr<Expression> makeExpression(std::int32_t entry, SharedSets&& shared)
    {
        if (std::shared_ptr<Expression> known = entryShortcut(entry))
            return known;
        const auto [reads, writes] = shared();
        return makeProgramExpression(entry, reads, writes);
    }
    // Between these two calls (the compilation of a system) the `ProgramExpression`s made lie
    // side by side in blocks, each expression keeping its block alive: a large model makes tens
    // of thousands, and one of its own costs the expression, a shared count and malloc's word.
    // Expressions made outside (those of queries) get an allocation of their own, so that a
    // block never grows with what a session adds later.
    void beginExpressionBlocks();
    void endExpressionBlocks() noexcept { expressionBlocks.reset(); }

    // The shared constant that `makeExpression` answers for `push` value, `halt`, without
    // emitting that code.
    static std::shared_ptr<Expression> constantExpression(std::int32_t value);
    // The program's one copy of a set equal to `set`: the expressions' read and write sets,
    // which repeat across the edges of large models. Valid and unchanged while the program
    // lives.
    const IndexIntervalSet& sharedIndexSet(IndexIntervalSet set) { return sharedSets.intern(std::move(set)); }
    std::size_t sharedIndexSetCount() const noexcept { return sharedSets.size(); }
    // The program's one record of a pair of sets (reads, writes): each `ProgramExpression`
    // names its two sets, and through them this program, with one pointer. Valid and
    // unchanged while the program lives.
    using ReadsAndWrites = ProgramReadsAndWrites;
    const ReadsAndWrites& sharedReadsAndWrites(const IndexIntervalSet* reads, const IndexIntervalSet* writes)
    {
        return *readWritePairs.insert({reads, writes, this}).first;
    }

    // ---- Listing -------------------------------------------------------------------------

    // One line: the raw words, aligned with tabs, then the mnemonic and decoded operands.
    void printInstruction(std::ostream& out, std::size_t position) const;

    // ---- Neighbours ----------------------------------------------------------------------

    System& getSystem() const noexcept { return *system; }
    const std::shared_ptr<System>& getSystemPointer() const noexcept { return system; }
    RandomGenerator& getRandom() noexcept { return random; }
    CompilerCallbacks* getCompiler() const noexcept { return compiler; }
    void setCompiler(CompilerCallbacks* callbacks) noexcept { compiler = callbacks; }

private:
    // The shared constant or variable `makeExpression` answers for the entry, null when the
    // entry needs a `ProgramExpression`.
    std::shared_ptr<Expression> entryShortcut(std::int32_t entry) const;
    // A `ProgramExpression` over sets held by `sharedIndexSet`.
    std::shared_ptr<Expression> makeProgramExpression(std::int32_t entry, const IndexIntervalSet* reads,
                                                      const IndexIntervalSet* writes);

    struct Interpreter;
    friend struct Interpreter;

    void optimise();
    bool optimiseFour();
    enum class Step { Restart, Stop, NoMatch };
    Step optimiseThree();
    Step optimiseTwo();
    Step optimiseOne();

    void growStacks();
    // Raises the stack needs by what one emitted instruction adds, growing the stacks and
    // logging the new needs as `emit` does. Inline: `emit` calls it for every push.
    void raiseStackNeeds(std::size_t ints, std::size_t doubles)
    {
        intNeed += ints;
        doubleNeed += doubles;
        if (intCapacity < intNeed || doubleCapacity < doubleNeed)
            growStacks();
        if (growthLog != nullptr)
            growthLog->emplace_back(intNeed - loggedIntNeed, doubleNeed - loggedDoubleNeed);
    }
    // Whether the emission shortcuts may write what the optimiser would leave: the optimiser
    // is on, no emission is logged and the shortcut opcodes have handlers of their own.
    bool shortcutsApply() const;
    // Whether the shortcuts of `emitOffset` and its companions apply: `shortcutsApply` and
    // the window ends in a `push`.
    bool windowEndsInFoldablePush() const;
    void emptyWindow() noexcept
    {
        window.clear();
        windowOpcodes.clear();
    }
    // The opcode of window entry k (0 the oldest), as `opcodeAt` answers it for its handler.
    Opcode windowOpcode(std::size_t k) const
    {
        const Opcode known = windowOpcodes[k];
        return known != unknownOpcode ? known : opcodeAt(static_cast<std::size_t>(window[k]));
    }
    // Called after a word at `position` changed: a window entry starting there forgets its
    // opcode, which is then looked up again.
    void forgetWindowOpcode(std::size_t position) noexcept;

    std::shared_ptr<System> system;
    std::array<Word, opcode::count> handlers{};
    // Added to the interpreter's handler distances (`execute`), so that handler words lie far
    // from the small values operands hold.
    static constexpr Word handlerBias = 0x80000000u;
    // The bounds of the `cdexpri` instructions, which their third operand indexes.
    std::vector<double> doubleBounds;
    std::map<Word, std::uint64_t> opcodeOfHandler;
    // The same map as an open-addressed table, for opcodeAt: the optimiser asks for the
    // opcode of several instructions at every emitted one. Handler words are code addresses;
    // a slot with `opcode` noOpcode is free. Never more than a quarter full.
    struct HandlerSlot
    {
        Word handler = 0;
        std::uint32_t opcode = noOpcode;
    };
    static constexpr std::uint32_t noOpcode = 0xffffffffu;
    static constexpr unsigned handlerSlotBits = 10;
    static_assert(4 * opcode::count <= std::size_t{1} << handlerSlotBits);
    static std::size_t handlerSlotOf(Word handler) noexcept
    {
        return static_cast<std::size_t>(((handler ^ handler >> 29) * 0x9e3779b97f4a7c15ull) >> (64 - handlerSlotBits));
    }
    std::array<HandlerSlot, std::size_t{1} << handlerSlotBits> handlerSlots{};
    std::vector<std::unique_ptr<FFIFunction>> externals;
    PageBuffer<Word> code{PageBuffer<Word>::Writing::Sequential};
    SourcePositions positions;

    std::size_t intCapacity = 1024;
    std::size_t doubleCapacity = 512;
    std::size_t intNeed = 1;
    std::size_t doubleNeed = 1;
    StackGrowthLog* growthLog = nullptr;
    EmissionLog* emissionLog = nullptr;
    // Notes a change of code other than `emit` in the emission log, if any.
    void noteOtherChange() noexcept
    {
        if (emissionLog != nullptr)
            emissionLog->otherChanges = true;
    }
    std::size_t loggedIntNeed = 0;
    std::size_t loggedDoubleNeed = 0;
    // The stacks start zeroed and grow in place, keeping their slots; the bounds of a large
    // model's code reserve megabytes that a run never reaches, and those pages are never
    // touched.
    template <typename T>
    using Stack = PageBuffer<T>;
    // A zeroed stack of `capacity` slots.
    template <typename T>
    static Stack<T> newStack(std::size_t capacity)
    {
        Stack<T> stack;
        stack.resize(capacity);
        return stack;
    }

    Stack<std::int32_t> intStack;
    Stack<double> doubleStack;
    // Slots of the double stack that the last completed run left.
    std::size_t doubleTop = 0;

    // Runs nested inside a run (an expression of a spawned process, a constant evaluated
    // while a process is spawned) start at the bottom of the shared stacks; the live part of
    // the outer run is parked here meanwhile.
    std::vector<std::int32_t> parkedInts;
    std::vector<double> parkedDoubles;

    std::vector<std::int64_t> window;
    // The opcode of each window entry, so that the optimiser, which looks at the last few
    // entries after every emitted instruction, need not look up their handlers; an entry
    // whose handler word was overwritten holds `unknownOpcode` instead.
    std::vector<Opcode> windowOpcodes;
    std::vector<std::vector<std::int64_t>> savedWindows;
    std::vector<std::vector<Opcode>> savedWindowOpcodes;
    // For each opcode, what `opcodeAt` answers for its handler (another opcode when two
    // share a handler).
    std::array<Opcode, opcode::count> canonicalOpcodes{};
    // The instructions the shortcuts of `emitOffset` and its companions stand for each have a
    // handler of their own (as the interpreter's table gives them), so the optimiser sees them
    // as themselves.
    bool shortcutOpcodesDistinct = false;
    static constexpr Opcode unknownOpcode = static_cast<Opcode>(0xff);
    RandomGenerator random;
    CompilerCallbacks* compiler = nullptr;
    IntervalSetTable<std::uint32_t> sharedSets;
    // Where `makeProgramExpression` puts its expressions while blocks are on; a deque keeps
    // its elements in place as it grows.
    std::shared_ptr<std::deque<ProgramExpression>> expressionBlocks;
    // Hashed by the two addresses: every `ProgramExpression` made asks for its pair, and a
    // large model has thousands of pairs, which an ordered tree compared a dozen times per
    // expression. Node-based: the records keep their addresses when the table grows.
    struct ReadsAndWritesHash
    {
        std::size_t operator()(const ReadsAndWrites& pair) const noexcept
        {
            const auto reads = reinterpret_cast<std::uintptr_t>(pair.reads);
            const auto writes = reinterpret_cast<std::uintptr_t>(pair.writes);
            const std::uint64_t mixed = (reads * 0x9e3779b97f4a7c15ull) ^ writes;
            return static_cast<std::size_t>(mixed ^ mixed >> 29);
        }
    };
    std::unordered_set<ReadsAndWrites, ReadsAndWritesHash> readWritePairs;
};

// Lists every instruction in code order, one line each.
std::ostream& printProgram(std::ostream& out, const Program& program);

#endif
