#ifndef VASKEL_COMPILER_EXPRESSION_ANALYSER_H
#define VASKEL_COMPILER_EXPRESSION_ANALYSER_H

// `ExpressionAnalyser`: compile-time analyses of model expressions over the compiler's
// current scope: the symbol-table entry an expression designates, the range of values an
// expression can take, and the sets of variable indices it may read or write.
//
// One analyser per Compiler, made anew by every system compilation and owned by the
// Compiler; the Compiler hands it each scope it makes current.

#include "model/interval_set.h"

#include <cstdint>
#include <utility>

class Compiler;
class Symbol;

namespace TIRNA {
class expression_t;
}

class ExpressionAnalyser
{
public:
    // An inclusive pair of bounds; nothing keeps lower <= upper.
    using range_t = std::pair<std::int32_t, std::int32_t>;
    // A sorted, coalesced set of closed intervals of variable indices.
    using indexrange_t = IndexIntervalSet;

    explicit ExpressionAnalyser(Compiler& compiler) noexcept : compiler(&compiler) {}

    void setScope(Symbol* entry) noexcept { scope = entry; }
    Symbol* getScope() const noexcept { return scope; }

    // The range of values the expression can take.
    range_t getRange(const TIRNA::expression_t& expression);

private:
    Symbol* scope = nullptr;
    Compiler* compiler;
};

#endif
