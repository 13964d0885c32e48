// The expression compiler: one type-checked expression becomes instructions appended to the
// model's program, leaving a value or an address on the evaluation stack.

#include "compiler/compiler.h"

#include "base/exceptions.h"

Symbol* Compiler::compileExpression(const TIRNA::expression_t&)
{
    throw LogicError("Compilation of expressions is not supported yet");
}

void Compiler::compileValue(const TIRNA::expression_t&)
{
    throw LogicError("Compilation of expressions is not supported yet");
}

void Compiler::compileDouble(const TIRNA::expression_t&, bool)
{
    throw LogicError("Compilation of expressions is not supported yet");
}
