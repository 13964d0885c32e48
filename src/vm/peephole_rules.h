#ifndef VASKEL_VM_PEEPHOLE_RULES_H
#define VASKEL_VM_PEEPHOLE_RULES_H

// The instructions that complete a rule of the peephole optimiser (src/vm/optimiser.cpp), as
// bits per opcode: the optimiser tries a rule only after an instruction it ends with, and the
// emitter does not call the optimiser at all after an instruction that ends none (pushes,
// jumps, calls and most reads).

#include "vm/opcode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace peephole {

// A set of opcodes, fixed when the program is compiled: the optimiser tests membership after
// every emitted instruction.
class OpcodeSet
{
public:
    constexpr OpcodeSet(std::initializer_list<Opcode> ops)
    {
        for (Opcode op : ops)
            members[opcode::number(op)] = true;
    }
    constexpr OpcodeSet(std::initializer_list<Opcode> ops, std::initializer_list<OpcodeSet> sets): OpcodeSet(ops)
    {
        for (const OpcodeSet& set : sets)
            for (std::size_t op = 0; op < opcode::count; ++op)
                members[op] = members[op] || set.members[op];
    }
    constexpr bool contains(Opcode op) const noexcept { return members[opcode::number(op)]; }

private:
    std::array<bool, opcode::count> members{};
};

constexpr OpcodeSet integerFolds{Opcode::Plus, Opcode::Minus, Opcode::Mult, Opcode::Band, Opcode::Bor,
                                 Opcode::Bxor, Opcode::And,   Opcode::Xor,  Opcode::Lt,   Opcode::Le,
                                 Opcode::Eq,   Opcode::Min,   Opcode::Max};
constexpr OpcodeSet doubleFolds{Opcode::DoublePlus, Opcode::DoubleMinus, Opcode::DoubleMul, Opcode::DoubleDiv,
                                Opcode::DoublePow,  Opcode::DoubleMin,   Opcode::DoubleMax};
constexpr OpcodeSet unaryDoubleFolds{Opcode::DoubleFAbs, Opcode::DoubleExp,  Opcode::DoubleLn,
                                     Opcode::DoubleLog,  Opcode::DoubleSqrt, Opcode::DoubleSin,
                                     Opcode::DoubleCos,  Opcode::DoubleCeil, Opcode::DoubleFloor};

// The last instructions that some rule of four, three, two or one instructions ends with, as
// bits per opcode: after any other instruction the optimiser has nothing to try.
enum RuleLength : std::uint8_t { endsFour = 1, endsThree = 2, endsTwo = 4, endsOne = 8 };

constexpr OpcodeSet lastOfFour{Opcode::Cexpr};
constexpr OpcodeSet lastOfThree({Opcode::Rational2Double, Opcode::Swap, Opcode::Not, Opcode::Store,
                                 Opcode::DoublePow, Opcode::DoublePowInt, Opcode::DoubleMul, Opcode::DoubleDiv,
                                 Opcode::DoublePlus, Opcode::DoubleMinus},
                                {integerFolds, doubleFolds});
constexpr OpcodeSet lastOfTwo({Opcode::Load, Opcode::Uminus, Opcode::Not, Opcode::Plus, Opcode::Minus,
                               Opcode::Mult, Opcode::Array, Opcode::Copy, Opcode::Int2Double, Opcode::Store,
                               Opcode::DoubleStore, Opcode::ClockStore, Opcode::StoreN, Opcode::DoubleStoreN,
                               Opcode::ClockStoreN, Opcode::Pop},
                              {unaryDoubleFolds});
constexpr OpcodeSet lastOfOne{Opcode::Lid,    Opcode::LoadN,        Opcode::DoubleLoadN, Opcode::ClockLoadN,
                              Opcode::StoreN, Opcode::DoubleStoreN, Opcode::ClockStoreN};

// The instruction before the last one of each rule of two or more instructions, with the
// last ones it stands before: after any other instruction before it, no rule of two or more
// can match (the rules of one are tried whatever stands before them).
struct RuleTail
{
    OpcodeSet before;
    OpcodeSet last;
};
constexpr RuleTail ruleTails[] = {
    {{Opcode::Push}, {Opcode::Cexpr}},
    {{Opcode::Push},
     {{Opcode::Rational2Double, Opcode::Store, Opcode::DoublePowInt, Opcode::Load, Opcode::Uminus, Opcode::Not,
       Opcode::Plus, Opcode::Minus, Opcode::Mult, Opcode::Array, Opcode::Copy, Opcode::Int2Double},
      {integerFolds}}},
    {{Opcode::Push, Opcode::Lid}, {Opcode::Swap}},
    {{Opcode::Not}, {Opcode::Not}},
    {{Opcode::DoublePush},
     {{Opcode::DoublePow, Opcode::DoubleMul, Opcode::DoubleDiv, Opcode::DoublePlus, Opcode::DoubleMinus},
      {doubleFolds, unaryDoubleFolds}}},
    {{Opcode::Load}, {Opcode::Store}},
    {{Opcode::DoubleLoad}, {Opcode::DoubleStore}},
    {{Opcode::ClockLoad}, {Opcode::ClockStore}},
    {{Opcode::LoadN}, {Opcode::StoreN}},
    {{Opcode::DoubleLoadN}, {Opcode::DoubleStoreN}},
    {{Opcode::ClockLoadN}, {Opcode::ClockStoreN}},
    {{Opcode::StoreI}, {Opcode::Pop}},
};

// Whether some rule of two or more instructions ends with `before` then `last`.
constexpr bool mayEndWith(Opcode before, Opcode last)
{
    for (const RuleTail& tail : ruleTails)
        if (tail.before.contains(before) && tail.last.contains(last))
            return true;
    return false;
}

constexpr std::array<std::uint8_t, opcode::count> rulesEndingWith = [] {
    std::array<std::uint8_t, opcode::count> rules{};
    for (std::size_t number = 0; number < opcode::count; ++number) {
        const auto op = static_cast<Opcode>(number);
        rules[number] = static_cast<std::uint8_t>((lastOfFour.contains(op) ? endsFour : 0) |
                                                  (lastOfThree.contains(op) ? endsThree : 0) |
                                                  (lastOfTwo.contains(op) ? endsTwo : 0) |
                                                  (lastOfOne.contains(op) ? endsOne : 0));
    }
    return rules;
}();

// Every instruction that ends a rule of two or more has its tails listed.
static_assert([] {
    for (std::size_t number = 0; number < opcode::count; ++number) {
        const auto op = static_cast<Opcode>(number);
        if (!lastOfFour.contains(op) && !lastOfThree.contains(op) && !lastOfTwo.contains(op))
            continue;
        bool listed = false;
        for (const RuleTail& tail : ruleTails)
            listed = listed || tail.last.contains(op);
        if (!listed)
            return false;
    }
    return true;
}());

// The instructions before a last one of some rule of two or more, as bits by last
// instruction (one word of bits per 64 opcodes): the emitter asks after every instruction
// whether the optimiser could rewrite anything.
constexpr std::size_t opcodeWords = (opcode::count + 63) / 64;
constexpr std::array<std::array<std::uint64_t, opcodeWords>, opcode::count> precedingRuleEnds = [] {
    // Tail by tail rather than pair by pair: every pair through `mayEndWith` takes clang more
    // constant-evaluation steps than it allows by default.
    std::array<std::array<std::uint64_t, opcodeWords>, opcode::count> table{};
    for (const RuleTail& tail : ruleTails) {
        std::array<std::uint64_t, opcodeWords> befores{};
        for (std::size_t before = 0; before < opcode::count; ++before)
            if (tail.before.contains(static_cast<Opcode>(before)))
                befores[before / 64] |= std::uint64_t{1} << (before % 64);
        for (std::size_t last = 0; last < opcode::count; ++last)
            if (tail.last.contains(static_cast<Opcode>(last)))
                for (std::size_t word = 0; word < opcodeWords; ++word)
                    table[last][word] |= befores[word];
    }
    return table;
}();

// Whether a rule of two or more could end with `before` then `last`.
inline bool mayFollow(Opcode before, Opcode last) noexcept
{
    const std::size_t b = opcode::number(before);
    return b < opcode::count && ((precedingRuleEnds[opcode::number(last)][b / 64] >> (b % 64)) & 1) != 0;
}

}  // namespace peephole

#endif
