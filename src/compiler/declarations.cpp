// Declarations and the state layout: one declared entry becomes the run-time variables of
// the System, in declaration order, depth first through records and arrays.

#include "compiler/compiler.h"

#include "base/exceptions.h"

bool Compiler::compileDeclaration(Process*, const std::string&, Symbol&, bool)
{
    throw LogicError("Compilation of declarations is not supported yet");
}
