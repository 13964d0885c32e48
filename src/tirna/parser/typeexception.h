#pragma once
// The parser reports model errors with the model library's TIRNA::TypeException; one class,
// so that the exceptions the builders throw are the ones the grammar actions catch.
#include "tirna/typeexception.h"
