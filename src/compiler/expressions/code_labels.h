#ifndef VASKEL_COMPILER_CODE_LABELS_H
#define VASKEL_COMPILER_CODE_LABELS_H

// Forward jumps of the code the compiler emits: a jump is emitted with target 0 at a label (so
// that the optimiser never rewrites across it) and patched once its target is known.

#include "vm/program.h"

#include <cstddef>
#include <cstdint>

// Emits `op` (a jump) with a target still to be patched; answers where it starts.
inline std::size_t emitForwardJump(Program& program, const TIRNA::position_t& position, Opcode op)
{
    const std::size_t at = program.markLabel();
    program.emit(position, op, 0);
    return at;
}

// Makes the jump at `jump` go to `target`.
inline void patchJump(Program& program, std::size_t jump, std::size_t target)
{
    program.patchWord(jump + 1, static_cast<std::int32_t>(target));
}

// Makes the jump at `jump` go to the next instruction emitted.
inline void patchJumpHere(Program& program, std::size_t jump) { patchJump(program, jump, program.markLabel()); }

#endif
