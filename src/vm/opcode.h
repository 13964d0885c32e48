#ifndef VASKEL_VM_OPCODE_H
#define VASKEL_VM_OPCODE_H

// The instruction set of the byte-code machine: 133 opcodes with their numbers, mnemonics
// and operand-word counts.
//
// The numbers are fixed (listings print them and the interpreter's handler table is indexed
// by them). The enumerators are named after the mnemonics in CamelCase so that the ones that
// are C++ keywords (`and`, `not`, `return`, ...) can be spelt too; `opcode::mnemonic` gives
// the printed name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

enum class Opcode : std::uint8_t {
    Push = 0, Load, LoadN, LoadL, Lid,
    Plus, Minus, Mult, Div, Mod,
    Band, Bor, Bxor, Blsh, Brsh,
    And, Xor, Lt, Le, Eq, Min, Max,
    Store, StoreN, StoreI, StoreIPop, AssignN, Increment, CompareN,
    Uminus, Not, Copy, Pop, Swap,
    ClockLoad, ClockStore, ClockLoadN, ClockStoreN, ClockCopy, ClockCopyN,
    Cexpr, Cdexpr, Cexpri, Cdexpri,
    Array, Jmp, Jmpz, Halt, Call, Ecall, Return, Assert,
    DoublePush = 52, DoubleStore, DoublePlus, DoubleMinus, DoubleMul, DoubleDiv, DoubleNeg,
    DoubleLoad, Int2Double, DoubleRet, Rational2Double,
    Abs = 63, DoubleFAbs, DoubleFMod, DoubleFMA, DoubleFMax, DoubleFMin, DoubleFDim,
    DoubleExp, DoubleExp2, DoubleExpM1, DoubleLn, DoubleLog, DoubleLog10, DoubleLog2,
    DoubleLog1P, DoublePow, DoublePowInt, DoubleSqrt, DoubleCbrt, DoubleHypot,
    DoubleSin, DoubleCos, DoubleTan, DoubleASin, DoubleACos, DoubleATan, DoubleATan2,
    DoubleSinH, DoubleCosH, DoubleTanH, DoubleASinH, DoubleACosH, DoubleATanH,
    DoubleErf, DoubleErfc, DoubleTGamma, DoubleLGamma,
    DoubleCeil, DoubleFloor, DoubleTrunc, DoubleRound, Double2Int,
    DoubleLDExp, DoubleILogB, DoubleLogB, DoubleNextAfter, DoubleCopySign,
    DoubleClassify, DoubleIsFinite, DoubleIsInf, DoubleIsNaN, DoubleIsNormal,
    DoubleSignBit, DoubleIsUnordered, DoubleRandom, DoubleNormal,
    OpSpawn = 119, OpExit, OpNumOf, OpDynamicEval, OpDynProcessIndex,
    DoubleEQ = 124, DoubleLT, DoubleLE, DoubleMin, DoubleMax,
    DoubleLoadN = 129, DoubleStoreN, DoubleAssignN,
    Nop = 132,
};

namespace opcode {

inline constexpr std::size_t count = 133;

constexpr std::size_t number(Opcode op) noexcept { return static_cast<std::size_t>(op); }

namespace detail {
// Operand words per opcode number.
extern const std::array<std::uint8_t, count> operandCounts;
// Throws Bug "Unsupported operation".
[[noreturn]] void unsupported();
}  // namespace detail

// The number of operand words that follow the handler word of an instruction. Throws Bug
// "Unsupported operation" for a number above 132. Inline: the emitter asks for every
// instruction it appends.
inline std::size_t operandCount(std::size_t op)
{
    if (op >= count)
        detail::unsupported();
    return detail::operandCounts[op];
}
inline std::size_t operandCount(Opcode op) { return operandCount(number(op)); }

// The printed name of an opcode ("push", "doubleLoadN", ...). Throws Bug "Unsupported
// operation" for a number above 132.
std::string_view mnemonic(std::size_t op);
inline std::string_view mnemonic(Opcode op) { return mnemonic(number(op)); }

// The opcode printed as `name`, if any.
std::optional<Opcode> named(std::string_view name) noexcept;

}  // namespace opcode

#endif
