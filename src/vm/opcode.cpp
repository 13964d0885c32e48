/*
 * Translates between opcode numbers, their printed names and their operand-word counts. Two tables
 * indexed by opcode number hold the data: the names are written out in enum order, the counts are
 * filled in by a function that can run at compile time. Lookups by number are bounds-checked and
 * throw Bug, while the search by name reports a miss as an empty optional. A change to the enum
 * therefore has to be matched in both tables.
 */
#include "vm/opcode.h"

#include "base/exceptions.h"

#include <array>

namespace opcode {
namespace {

// The position is the opcode number, so the order must follow the enum exactly. Too many entries
// fail to compile, but too few leave empty names at the end.
constexpr std::array<std::string_view, count> mnemonics = {
    "push", "load", "loadN", "loadL", "lid",
    "plus", "minus", "mult", "div", "mod",
    "band", "bor", "bxor", "blsh", "brsh",
    "and", "xor", "lt", "le", "eq", "min", "max",
    "store", "storeN", "storeI", "storeIPop", "assignN", "increment", "compareN",
    "uminus", "not", "copy", "pop", "swap",
    "clockLoad", "clockStore", "clockLoadN", "clockStoreN", "clockCopy", "clockCopyN",
    "cexpr", "cdexpr", "cexpri", "cdexpri",
    "array", "jmp", "jmpz", "halt", "call", "ecall", "return", "assert",
    "doublePush", "doubleStore", "doublePlus", "doubleMinus", "doubleMul", "doubleDiv",
    "doubleNeg", "doubleLoad", "int2Double", "doubleRet", "rational2Double",
    "abs", "doubleFAbs", "doubleFMod", "doubleFMA", "doubleFMax", "doubleFMin", "doubleFDim",
    "doubleExp", "doubleExp2", "doubleExpM1", "doubleLn", "doubleLog", "doubleLog10",
    "doubleLog2", "doubleLog1P", "doublePow", "doublePowInt", "doubleSqrt", "doubleCbrt",
    "doubleHypot", "doubleSin", "doubleCos", "doubleTan", "doubleASin", "doubleACos",
    "doubleATan", "doubleATan2", "doubleSinH", "doubleCosH", "doubleTanH", "doubleASinH",
    "doubleACosH", "doubleATanH", "doubleErf", "doubleErfc", "doubleTGamma", "doubleLGamma",
    "doubleCeil", "doubleFloor", "doubleTrunc", "doubleRound", "double2Int", "doubleLDExp",
    "doubleILogB", "doubleLogB", "doubleNextAfter", "doubleCopySign", "doubleClassify",
    "doubleIsFinite", "doubleIsInf", "doubleIsNaN", "doubleIsNormal", "doubleSignBit",
    "doubleIsUnordered", "doubleRandom", "doubleNormal",
    "opSpawn", "opExit", "opNumOf", "opDynamicEval", "opDynProcessIndex",
    "doubleEQ", "doubleLT", "doubleLE", "doubleMin", "doubleMax",
    "doubleLoadN", "doubleStoreN", "doubleAssignN", "nop",
};

constexpr std::array<std::uint8_t, count> makeOperandCounts()
{
    // Zeroed first, so an opcode not named below, such as Halt, has no operand words.
    std::array<std::uint8_t, count> counts{};
    for (Opcode op : {Opcode::Push, Opcode::LoadN, Opcode::LoadL, Opcode::Lid, Opcode::StoreN,
                      Opcode::AssignN, Opcode::CompareN, Opcode::ClockLoadN, Opcode::ClockStoreN,
                      Opcode::ClockCopyN, Opcode::Cexpr, Opcode::Cdexpr, Opcode::Jmp, Opcode::Jmpz,
                      Opcode::DoubleLoadN, Opcode::DoubleStoreN, Opcode::DoubleAssignN})
        counts[number(op)] = 1;
    // With its handler word a StoreI takes three words, so the next instruction starts three
    // further on.
    counts[number(Opcode::StoreI)] = 2;
    counts[number(Opcode::StoreIPop)] = 2;
    counts[number(Opcode::DoublePush)] = 2;
    counts[number(Opcode::Cexpri)] = 3;
    counts[number(Opcode::Array)] = 3;
    // Clock, clock, the bound's whole 64-bit pattern, strictness.
    counts[number(Opcode::Cdexpri)] = 4;
    return counts;
}


// These spot checks catch an entry added or dropped before the tested position, but not two
// neighbours swapped between them.
static_assert(mnemonics[number(Opcode::DoublePush)] == "doublePush");
static_assert(mnemonics[number(Opcode::Abs)] == "abs");
static_assert(mnemonics[number(Opcode::DoubleNormal)] == "doubleNormal");
static_assert(mnemonics[number(Opcode::OpSpawn)] == "opSpawn");
static_assert(mnemonics[number(Opcode::DoubleEQ)] == "doubleEQ");
static_assert(mnemonics[number(Opcode::DoubleLoadN)] == "doubleLoadN");
static_assert(number(Opcode::Nop) == count - 1);

void check(std::size_t op)
{
    // 132 (Nop) passes and 133 throws; a negative number converted to size_t is huge and throws
    // too.
    if (op >= count)
        detail::unsupported();
}

}  // namespace

namespace detail {

extern const std::array<std::uint8_t, count> operandCounts = makeOperandCounts();

void unsupported()
{
    throw Bug("Unsupported operation");
}

}  // namespace detail

std::string_view mnemonic(std::size_t op)
{
    check(op);
    return mnemonics[op];
}

// Linear search with an exact, case-sensitive match: "nop" gives 132 after the whole table, "Push"
// gives nullopt.
std::optional<Opcode> named(std::string_view name) noexcept
{
    for (std::size_t op = 0; op < count; ++op)
        if (mnemonics[op] == name)
            return static_cast<Opcode>(op);
    return std::nullopt;
}

}  // namespace opcode
