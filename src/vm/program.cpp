#include "vm/program.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/system.h"
#include "vm/ffi_function.h"

#include <bit>
#include <cassert>

namespace {

constexpr std::size_t initialCodeRoom = 4000;

}  // namespace

Program::Program(std::shared_ptr<System> system)
    : system(std::move(system)), intStack(newStack<std::int32_t>(intCapacity)),
      doubleStack(newStack<double>(doubleCapacity))
{
    // A negative entry makes the interpreter hand over its handler table and run nothing.
    execute(globalEvaluationContext, -1);
    if (code.capacity() < initialCodeRoom) {
        code.reserve(initialCodeRoom);
        positions.reserve(initialCodeRoom);
    }
}

// Out of line: the external functions are complete types here.
Program::~Program() = default;

void Program::installHandlers(const std::array<Word, opcode::count>& values)
{
    opcodeOfHandler.clear();
    handlerSlots.fill(HandlerSlot{});
    for (std::size_t op = 0; op < opcode::count; ++op) {
        handlers[op] = values[op];
        opcodeOfHandler[values[op]] = op;
    }
    // Filled from the map, so that a handler shared by two opcodes answers as the map does.
    for (const auto& [handler, op] : opcodeOfHandler) {
        std::size_t slot = handlerSlotOf(handler);
        while (handlerSlots[slot].opcode != noOpcode)
            slot = (slot + 1) % handlerSlots.size();
        handlerSlots[slot] = HandlerSlot{handler, static_cast<std::uint32_t>(op)};
    }
    for (std::size_t op = 0; op < opcode::count; ++op)
        canonicalOpcodes[op] = static_cast<Opcode>(opcodeOfHandler.at(handlers[op]));
    shortcutOpcodesDistinct = true;
    for (const Opcode op : {Opcode::Push, Opcode::Plus, Opcode::Copy, Opcode::Store, Opcode::Pop, Opcode::StoreI,
                            Opcode::StoreIPop, Opcode::Array, Opcode::Lid, Opcode::LoadN})
        shortcutOpcodesDistinct = shortcutOpcodesDistinct && canonicalOpcodes[opcode::number(op)] == op;
}

double Program::doubleAt(std::size_t position) const
{
    const std::uint64_t low = code[position] & 0xffffffffu;
    const std::uint64_t high = code[position + 1] & 0xffffffffu;
    return std::bit_cast<double>(high << 32 | low);
}

Opcode Program::opcodeAt(std::size_t position) const
{
    const Word handler = code[position];
    // The table has free slots, so every probe sequence ends.
    for (std::size_t slot = handlerSlotOf(handler);; slot = (slot + 1) % handlerSlots.size()) {
        const HandlerSlot& entry = handlerSlots[slot];
        if (entry.opcode == noOpcode)
            throw Bug("Unsupported operation");
        if (entry.handler == handler)
            return static_cast<Opcode>(entry.opcode);
    }
}

std::int32_t Program::addExternal(std::unique_ptr<FFIFunction> function)
{
    const auto number = static_cast<std::int32_t>(externals.size());
    externals.push_back(std::move(function));
    return number;
}
