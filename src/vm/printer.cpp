// The program listing: one line per instruction, the raw words on the left (position,
// opcode number, the low halves of the operand words), the mnemonic with decoded operands
// on the right.

#include "vm/program.h"

#include <ostream>
#include <string>

namespace {

// Tabs that align the mnemonics after a raw part of `length` characters; a raw part too
// long for the column moves the mnemonic to its own line.
std::string alignmentAfter(std::size_t length)
{
    constexpr std::size_t column = 23;
    if (length > column)
        return "\n\t\t\t";
    return std::string((column - length) / 8 + 1, '\t');
}

}  // namespace

void Program::printInstruction(std::ostream& out, std::size_t position) const
{
    const Opcode op = opcodeAt(position);
    const std::size_t operands = opcode::operandCount(op);
    const auto operand = [&](std::size_t i) { return static_cast<std::int64_t>(word(position + i)); };

    std::string raw = std::to_string(position) + ": " + std::to_string(opcode::number(op)) + " ";
    for (std::size_t i = 1; i <= operands; ++i)
        raw += std::to_string(static_cast<std::int32_t>(code[position + i])) + " ";
    out << raw << alignmentAfter(raw.size());

    const std::string_view name = opcode::mnemonic(op);
    switch (op) {
    case Opcode::Call:
    case Opcode::Ecall: out << name << ' '; break;
    case Opcode::ClockCopyN: out << name << operand(1); break;
    case Opcode::StoreI:
    case Opcode::StoreIPop: out << name << ' ' << operand(1) << ' ' << operand(2); break;
    case Opcode::Cexpri:
    case Opcode::Array: out << name << ' ' << operand(1) << ' ' << operand(2) << ' ' << operand(3); break;
    case Opcode::DoublePush: out << name << ' ' << doubleAt(position + 1); break;
    case Opcode::Cdexpri:
        out << name << ' ' << operand(1) << ' ' << operand(2) << ' '
            << boundAt(position + 3) << ' ' << operand(4);
        break;
    default:
        out << name;
        if (operands == 1)
            out << ' ' << operand(1);
        break;
    }
    out << '\n';
}

std::ostream& printProgram(std::ostream& out, const Program& program)
{
    for (std::size_t position = 0; position < program.size();
         position += 1 + opcode::operandCount(program.opcodeAt(position)))
        program.printInstruction(out, position);
    return out;
}
