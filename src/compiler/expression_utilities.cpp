// Small operations on model expressions shared by the expression compiler, the clock
// constraint and edge compilation and the analyses.

#include "compiler/compiler.h"

#include "base/exceptions.h"

bool isClockReference(const TIRNA::expression_t&)
{
    throw LogicError("Clock references are not supported yet");
}

bool isFloatingExpression(const TIRNA::expression_t&)
{
    throw LogicError("Floating expressions are not supported yet");
}
