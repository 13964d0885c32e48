#ifndef VASKEL_VM_COMPILER_CALLBACKS_H
#define VASKEL_VM_COMPILER_CALLBACKS_H

// What the byte-code machine asks back of the model compiler that built a program: constant
// evaluation (for the index bounds of an external function's array parameters) and the
// creation of a dynamic process instance (for the spawn instruction).
//
// The model compiler implements this interface and stores itself in its `Program`
// (`Program::setCompiler`); the machine only calls through it, so the byte-code library does
// not depend on the compiler's.

#include "tirna/language/kinds.h"

#include <cstdint>
#include <vector>

class EvaluationContext;

namespace TIRNA {
class expression_t;
}

class CompilerCallbacks
{
public:
    // The value of an integer expression, computed at compile time.
    virtual std::int32_t evaluateConstant(const TIRNA::expression_t& expression) = 0;

    // Starts a process of dynamic template `templateNumber` (an index into the System's
    // dynamic templates) with the given argument values, first parameter first, in the
    // concrete state of `context` (which the caller has checked to be there). May append code
    // to the running program and enlarge its stacks. Compile errors propagate as exceptions.
    virtual void spawnProcess(std::int32_t templateNumber, const std::vector<std::int32_t>& arguments,
                              EvaluationContext& context, const TIRNA::position_t& position) = 0;

protected:
    ~CompilerCallbacks() = default;
};

#endif
