#pragma once
// The type checker of model documents.
//
// TypeChecker walks a filled TimedAutomataSystem (through TimedAutomataSystem::accept) and
// its function bodies (as a statement visitor): it gives every expression its type, checks
// declarations, initialisers, locations, edges, instances, processes, chart elements and, on
// request, queries, and sets the document flags the compiler and the engines read later.
// It never throws and never stops at a finding: every error and warning is recorded in the
// document with its position and the context "(typechecking)", and the walk goes on. Whether
// the model may be used is read afterwards from TimedAutomataSystem::hasErrors.
//
// The free functions below are the checker's vocabulary of type classes and relations. They
// are pure functions of the types and expressions they are given; an empty type or
// expression is in no class and equivalent to nothing.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>

#include "tirna/document/declarations.h"
#include "tirna/language/expression.h"
#include "tirna/language/statement.h"
#include "tirna/language/statement_visitors.h"
#include "tirna/document/system.h"
#include "tirna/language/type.h"

namespace TIRNA {

// ---- type classes of expressions (each reads only the expression's current type) --------

bool hasIntegralType(const expression_t& e);
bool hasInvariantType(const expression_t& e);
bool hasInvariantOrRateType(const expression_t& e);
bool hasGuardType(const expression_t& e);
bool hasConstraintType(const expression_t& e);
bool hasFormulaType(const expression_t& e);
/// INT only: booleans and locations do not count.
bool hasIntType(const expression_t& e);
bool hasClockType(const expression_t& e);
bool hasCostType(const expression_t& e);
bool hasDiffType(const expression_t& e);
bool hasVoidType(const expression_t& e);
bool hasIntOrDoubleType(const expression_t& e);
/// DOUBLE, CLOCK or DIFF.
bool hasRealValuedType(const expression_t& e);
/// Real-valued or integral.
bool hasNumericType(const expression_t& e);
/// Integral, or a sum over a dynamic template's instances of a condition (CONSTRAINT_SUM),
/// which counts the instances where it holds: a whole number to add and compare.
bool hasCountType(const expression_t& e);
/// A CONSTANT whose type is INT (boolean and double constants do not count).
bool isIntConstant(const expression_t& e);

// ---- type predicates and relations --------------------------------------------------------

/// A type whose values can be stored in a variable (used for comma operands and updates).
bool isStorableValueType(const type_t& type);
/// A type a function may return: int, double, bool, scalar, ranges and named types of them,
/// and records of such.
bool isValidReturnType(const type_t& type);
/// Both denote the same scalar set (same declaration or the same named type).
bool sameScalarSet(const type_t& a, const type_t& b);
/// Structural equivalence of types.
bool typesEquivalent(const type_t& a, const type_t& b);
bool inlineIfBranchesMatch(const type_t& a, const type_t& b);
bool comparableTypes(const type_t& a, const type_t& b);
/// Whether a value of type `value` may be assigned to (or, with `initialiser`, initialise)
/// a location of type `target`.
bool assignmentCompatible(const type_t& target, const type_t& value, bool initialiser);
/// The expression denotes a location that may be written.
bool isWritableTarget(const expression_t& e);
/// The argument may be passed for a parameter of the given type.
bool argumentFitsParameter(const type_t& parameter, const expression_t& argument);
/// A strict lower (x > 3, 3 < x) or upper (x < 3, 3 > x) bound of a clock against an
/// integral value, anywhere in the expression.
bool containsStrictLowerBound(const expression_t& e);
bool containsStrictUpperBound(const expression_t& e);
/// A strict upper bound of a clock or clock difference against any non-clock number or
/// another clock, anywhere in the expression (the test behind "$Strict_invariant").
bool containsStrictClockUpperBound(const expression_t& e);
/// An MITL quantifier (MITL_EXISTS or MITL_FORALL) anywhere in the expression.
bool containsMitlQuantifier(const expression_t& e);
/// The expression or an operand at any depth has one of the kinds.
bool containsKind(const expression_t& e, std::initializer_list<kind_t> kinds);

/// Number of symbols of a frame; 0 for an empty handle (an edge without selects, say).
inline uint32_t frameSize(const frame_t& frame) { return frame.empty() ? 0 : frame.getSize(); }

// ---- the compile-time pre-pass -------------------------------------------------------------

/// Collects the symbols whose values are known when the model is compiled: constant
/// variables, and the constant, non-reference, non-double parameters of instances.
class CompileTimeComputableValues : public SystemVisitor
{
public:
    void visitVariable(variable_t& variable) override;
    void visitInstance(instance_t& instance) override;
    void visitEdge(edge_t&) override {}
    void visitMessage(message_t&) override {}
    void visitCondition(condition_t&) override {}
    void visitUpdate(update_t&) override {}

    bool contains(const symbol_t& symbol) const { return symbols.count(symbol) != 0; }

    std::set<symbol_t> symbols;
};

/// Working record of one location's invariant: takes the rate equations out of it and
/// rebuilds the rest as a left-nested conjunction under the constant 1.
struct InvariantSplitter
{
    expression_t costRate;
    expression_t invariant = expression_t::createConstant(1);
    bool strict = false;
    bool clockRates = false;
    uint64_t costRateCount = 0;

    void split(expression_t e, bool insideQuantifier);

private:
    void add(const expression_t& e, kind_t type);
};

// ---- the checker ---------------------------------------------------------------------------

class TypeChecker : public SystemVisitor, public AbstractStatementVisitor
{
public:
    /// Runs the compile-time pre-pass over the document and checks its before-update and
    /// after-update expressions. The document must outlive the checker.
    TypeChecker(TimedAutomataSystem& system, bool refinementChecking = false);
    ~TypeChecker() override = default;

    // Document walk.
    void visitSystemAfter(TimedAutomataSystem* system) override;
    void visitVariable(variable_t& variable) override;
    bool visitTemplateBefore(template_t& templ) override;
    void visitTemplateAfter(template_t& templ) override;
    void visitState(location_t& location) override;
    void visitEdge(edge_t& edge) override;
    void visitInstance(instance_t& instance) override;
    void visitProcess(instance_t& process) override;
    void visitFunction(function_t& function) override;
    void visitIODecl(iodecl_t& decl) override;
    void visitProgressMeasure(progress_t& progress) override;
    void visitGanttChart(gantt_t& chart) override;
    void visitInstanceLine(instance_line_t&) override {}
    void visitMessage(message_t& message) override;
    void visitCondition(condition_t& condition) override;
    void visitUpdate(update_t& update) override;

    /// Checks a query; findings go to the document's errors.
    virtual void visitProperty(expression_t e);
    /// Checks that e is a side-effect free clock.
    virtual void validateClockExpression(expression_t e);

    // Function bodies.
    int32_t visitEmptyStatement(EmptyStatement* stat) override;
    int32_t visitExprStatement(ExprStatement* stat) override;
    int32_t visitAssertStatement(AssertStatement* stat) override;
    int32_t visitForStatement(ForStatement* stat) override;
    int32_t visitIterationStatement(IterationStatement* stat) override;
    int32_t visitWhileStatement(WhileStatement* stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement* stat) override;
    int32_t visitBlockStatement(BlockStatement* stat) override;
    int32_t visitIfStatement(IfStatement* stat) override;
    int32_t visitReturnStatement(ReturnStatement* stat) override;

    /// Gives e and all its operands their types. True when e is well typed; on false at
    /// least one error has been recorded and e keeps the type it had.
    bool typeExpression(expression_t e);

    // Declarations.
    /// Reports what a declared type may not be (prefixes, sizes, ranges, struct fields).
    /// Callers pass no flags; the recursion sets them below const, meta and struct.
    void validateDeclaredType(type_t type, bool inConstOrMeta = false, bool inStruct = false);
    /// Every symbol e may read is a function or a compile-time value, and e draws no
    /// random number.
    bool computableAtCompileTime(const expression_t& e) const;
    /// The initialiser to store for a variable of the type: init itself, or a list shaped
    /// after the array or record type, reporting what does not fit.
    expression_t shapeInitialiser(const type_t& type, expression_t init);
    /// e designates one variable that is fixed when the model is compiled.
    bool isUniqueReference(const expression_t& e) const;

    // Reporting, with the context "(typechecking)".
    void handleWarning(const expression_t& e, const std::string& message);
    void handleError(const expression_t& e, const std::string& message);
    void handleErrorAtType(const type_t& type, const std::string& message);
    /// Where the type was written: its own position, or that of the type a prefix without
    /// a position wraps.
    static position_t writtenPosition(const type_t& type);

    // Shared checks.
    bool checkArgument(const type_t& parameter, const expression_t& argument);
    bool checkArgumentByValue(type_t parameter, expression_t argument) { return checkArgument(parameter, argument); }
    void warnIfWithoutEffect(const expression_t& e);
    bool validateUpdateExpression(expression_t e);
    bool requireCondition(const expression_t& e);
    bool rejectDynamicInFunction(BlockStatement* body);
    void checkControlBounds(const expression_t& e);

    int32_t getSyncMode() const { return syncMode; }
    const CompileTimeComputableValues& getCompileTimeComputable() const { return compileTimeComputable; }

private:
    // Rules of typeExpression by topic. Each either leaves a result type (empty for none)
    // for the common ending of typeExpression, or answers at once (a stop, a call, or a
    // kind without rule) by returning the answer.
    std::optional<bool> typeOperator(expression_t& e, type_t& result);
    std::optional<bool> typeComposite(expression_t& e, type_t& result);
    std::optional<bool> typeQuery(expression_t& e, type_t& result);
    std::optional<bool> typeLibraryFunction(expression_t& e, type_t& result);
    std::optional<bool> typeCall(expression_t& e);
    std::optional<bool> typeQuantifier(expression_t& e, type_t& result);
    std::optional<bool> typeDynamic(expression_t& e, type_t& result);
    // Query operand checks: each reports at the operand and answers false when it fails.
    bool checkBoundVariable(const expression_t& operand);
    bool checkComputable(const expression_t& operand);
    bool checkPredicate(const expression_t& operand);
    /// The bound variable and the bound of a time bound; both are checked.
    bool checkTimeBound(const expression_t& variable, const expression_t& bound);
    /// "$Expression_of_type <printed type> <tail>" at e.
    void reportTypeMismatch(const expression_t& e, const char* tail);
    /// Checks the declared type of every symbol of a frame (selects, chart parameters).
    void validateFrameTypes(const frame_t& frame);
    void checkChannelExpression(const expression_t& c);
    void advanceSyncMode(int32_t direction, const expression_t& at);

    TimedAutomataSystem& system;
    CompileTimeComputableValues compileTimeComputable;
    function_t* currentFunction = nullptr;
    bool refinementChecking = false;
    int32_t syncMode = 0;
    template_t* currentTemplate = nullptr;
    /// The span of the query being checked: a problem in an operand that has no text of its
    /// own (a floating constant, a count the query builder made) is placed there instead of
    /// at a place outside every text.
    std::optional<position_t> queryPosition;

    /// Where to report a problem found at `at`.
    position_t reportPosition(position_t at) const;
};

}  // namespace TIRNA
