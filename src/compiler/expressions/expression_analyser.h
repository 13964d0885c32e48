#ifndef VASKEL_COMPILER_EXPRESSION_ANALYSER_H
#define VASKEL_COMPILER_EXPRESSION_ANALYSER_H

// `ExpressionAnalyser`: compile-time analyses of model expressions over the compiler's
// current scope: the symbol-table entry an expression designates, the range of values an
// expression can take, and the sets of variable indices it may denote, read or write.
//
// Every answer over-approximates: a range holds every value the byte code can compute, and an
// index set every variable the expression can touch (array indices are bounded by their
// declared ranges). The simulators decide from the read and write sets which delays and
// guards they may reuse, so a set that is too small is a wrong answer; nothing is evaluated
// at run time.
//
// One analyser per Compiler, made anew by every system compilation and owned by the
// Compiler; the Compiler hands it each scope it makes current, and every operation but
// `setScope` needs one. It holds no state besides the two pointers.

#include "compiler/declarations/value_range.h"
#include "model/expressions/interval_set.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

class Compiler;
class Symbol;

namespace TIRNA {
class expression_t;
class type_t;
}  // namespace TIRNA

// A type or expression that has no value range (a channel, a record, a query form).
class UndefinedRangeException : public std::logic_error
{
public:
    explicit UndefinedRangeException(const std::string& message) : std::logic_error(message) {}
};

class ExpressionAnalyser
{
public:
    // An inclusive pair of bounds; nothing keeps lower <= upper.
    using range_t = ValueRange;
    // A sorted, coalesced set of closed intervals of variable indices.
    using indexrange_t = IndexIntervalSet;

    explicit ExpressionAnalyser(Compiler& compiler) noexcept : compiler(&compiler) {}

    void setScope(Symbol* entry) noexcept { scope = entry; }
    Symbol* getScope() const noexcept { return scope; }

    // ---- Entries and ranges ---------------------------------------------------------------

    // The entry an lvalue-like expression designates (an element entry for an array access,
    // a field entry for a field access); null when none.
    Symbol* findSymbol(const TIRNA::expression_t& expression);
    // The range of the values of a type: an unranged int is [-32768, 32767].
    range_t getRange(const TIRNA::type_t& type);
    // The range of values the expression can take.
    range_t getRange(const TIRNA::expression_t& expression);
    // The range of a two-operand operator (by kind) applied to two expressions.
    range_t rangeOfBinary(const TIRNA::expression_t& left, std::int32_t kind, const TIRNA::expression_t& right);
    // The declared range of the variable the expression designates; for a constant the span
    // of its possible values.
    range_t getDeclaredRange(const TIRNA::expression_t& expression);

    // ---- Index sets --------------------------------------------------------------------------

    // Adds the possible first indices of the object the expression denotes and answers its
    // entry (null when it denotes none). "Array index out of bounds" at the index when the
    // index range lies wholly outside the array.
    Symbol* collectPossibleIndex(const TIRNA::expression_t& expression, indexrange_t& out);
    // Every index an object the expression may denote occupies.
    indexrange_t getPossibleIndices(const TIRNA::expression_t& expression);
    // Adds those indices to `out`. The analyses add them for every operand they read, most of
    // which are constants or plain variables: those go in without a set of their own.
    void insertPossibleIndices(const TIRNA::expression_t& expression, indexrange_t& out);
    // Adds every index the expression may write: assignment and increment targets, variables
    // passed to reference parameters, and what the called functions write.
    void collectPossibleWrites(const TIRNA::expression_t& expression, indexrange_t& out);
    // Adds every index the expression may read, compound-assignment targets included.
    void collectPossibleReads(const TIRNA::expression_t& expression, indexrange_t& out);

private:
    range_t rangeOfSum(const TIRNA::expression_t& expression);
    range_t rangeOfConstant(const TIRNA::expression_t& expression);
    range_t boundsOf(const TIRNA::type_t& type);
    Symbol* collectArrayIndex(const TIRNA::expression_t& expression, indexrange_t& out);
    Symbol* collectFieldIndex(const TIRNA::expression_t& expression, indexrange_t& out);
    void collectFieldReads(const TIRNA::expression_t& expression, indexrange_t& out);
    void collectCallReads(const TIRNA::expression_t& expression, indexrange_t& out);
    void collectCallWrites(const TIRNA::expression_t& expression, indexrange_t& out);
    // Adds what the called function reads (or writes, when `reads` is false).
    void addCalleeEffects(const TIRNA::expression_t& call, bool reads, indexrange_t& out);
    // Visits the body once per value of the bound variable of a quantifier or sum.
    void forEachInstance(const TIRNA::expression_t& quantifier,
                         const std::function<void(const TIRNA::expression_t&)>& visit);

    Symbol* scope = nullptr;
    Compiler* compiler;
};

#endif
