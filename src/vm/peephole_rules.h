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

}  // namespace peephole

#endif
