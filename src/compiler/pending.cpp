// Operations of the compiler whose code is not written yet. Each raises a clear error
// naming what is missing; an operation moves out of this file into the file of its concern
// when it is written. Those that a plain model may reach without using the feature do
// nothing when there is nothing to compile.

#include "compiler/compiler.h"

#include "base/exceptions.h"

namespace {

[[noreturn]] void notSupportedYet(const char* what)
{
    throw LogicError("%s is not supported yet", what);
}

}  // namespace

std::shared_ptr<Expression> Compiler::makeMitlFormula(const TIRNA::expression_t&)
{
    notSupportedYet("Compilation of MITL formulas");
}
