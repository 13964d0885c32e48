#include "vm/program.h"

#include "base/exceptions.h"
#include "model/evaluation_context.h"
#include "model/system.h"
#include "vm/ffi_function.h"

#include <bit>
#include <cassert>

namespace {

constexpr std::size_t initialCodeRoom = 4000;

}  // namespace

Program::Program(std::shared_ptr<System> system)
    : system(std::move(system)), intStack(new std::int32_t[intCapacity]()),
      doubleStack(new double[doubleCapacity]())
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
    for (std::size_t op = 0; op < opcode::count; ++op) {
        handlers[op] = values[op];
        opcodeOfHandler[values[op]] = op;
    }
}

double Program::doubleAt(std::size_t position) const
{
    const std::uint64_t low = code[position] & 0xffffffffu;
    const std::uint64_t high = code[position + 1] & 0xffffffffu;
    return std::bit_cast<double>(high << 32 | low);
}

Opcode Program::opcodeAt(std::size_t position) const
{
    auto it = opcodeOfHandler.find(code[position]);
    if (it == opcodeOfHandler.end())
        throw Bug("Unsupported operation");
    return static_cast<Opcode>(it->second);
}

std::int32_t Program::addExternal(std::unique_ptr<FFIFunction> function)
{
    const auto number = static_cast<std::int32_t>(externals.size());
    externals.push_back(std::move(function));
    return number;
}
