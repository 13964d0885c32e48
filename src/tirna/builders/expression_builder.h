#pragma once
// The first concrete builder behind the parser: it turns the parser's callbacks into the
// types and expressions of a model document.
//
// The builder is a stack machine over three stacks: expressions, types and scope frames. The
// parser calls it in post-order: a construct's operands are already on the stacks when its
// operation arrives; the operation pops them (the deepest is the first operand) and pushes one
// result. Names resolve through the frame stack, innermost scope first; the bottom frame is
// the document's global frame and is never popped.
//
// Errors in the model reach the document in one of two ways, as each operation documents:
// reported at once through handleError (the operation then completes with a defined result),
// or thrown as TypeException after the stacks were left as success would leave them (the
// parser catches it and calls handleError). Either way the error carries the current position.
//
// Declarations, statements, templates and the system line are left to the derived builders;
// those operations keep AbstractBuilder's refusing defaults here. A builder serves one parse,
// on one thread; the document outlives it.

#include <array>
#include <cassert>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tirna/language/expression.h"
#include "tirna/parser/builder.h"
#include "tirna/document/symbols.h"
#include "tirna/document/system.h"
#include "tirna/language/type.h"
#include "tirna/document/typeexception.h"

namespace TIRNA {

class ExpressionBuilder : public AbstractBuilder
{
public:
    /// Expressions built and not yet consumed. Indexing counts from the top: entry 0 is the
    /// top, entry 1 the one below it.
    ///
    /// No entry deeper than maxExpressionDepth leaves the stack: one that is pushed, or made
    /// in place through a reference to the top (a postfix operator), is replaced by the
    /// owner's stand-in (ExpressionBuilder::standInForTooDeep) when it is pushed or read, so
    /// whatever is built from the stack's entries is at most one level deeper than the limit.
    class ExpressionStack
    {
    public:
        explicit ExpressionStack(ExpressionBuilder& owner): owner(owner) {}
        void push(expression_t expression)
        {
            entries.push_back(std::move(expression));
            bounded(entries.back());
        }
        /// Removes the top n entries; n must not exceed size().
        void pop(uint32_t n = 1)
        {
            assert(n <= entries.size());
            for (; n > 0; --n)
                entries.pop_back();
        }
        expression_t& operator[](uint32_t depth) { return bounded(entries[entries.size() - 1 - depth]); }
        const expression_t& operator[](uint32_t depth) const { return bounded(entries[entries.size() - 1 - depth]); }
        expression_t& top() { return bounded(entries.back()); }
        uint32_t size() const { return static_cast<uint32_t>(entries.size()); }
        bool empty() const { return entries.empty(); }
        /// The top n entries, deepest first (the order in which they were written).
        std::vector<expression_t> topEntries(uint32_t n) const
        {
            for (auto entry = entries.end() - n; entry != entries.end(); ++entry)
                bounded(*entry);
            return {entries.end() - n, entries.end()};
        }

    private:
        expression_t& bounded(expression_t& entry) const
        {
            if (entry.getDepth() > maxExpressionDepth)
                entry = owner.standInForTooDeep();
            return entry;
        }

        ExpressionBuilder& owner;
        // Mutable: reading an entry may replace it by the stand-in.
        mutable std::vector<expression_t> entries;
    };

    /// The deepest expression and the deepest named type a parse builds. The parser's fixed
    /// stack bounds nesting by brackets, but a left-associative chain (a && b && c ...) or a
    /// chain of type definitions grows a level per term without using it. The checker, the
    /// printers and the compiler walk trees recursively, one call per level, so deeper trees
    /// are refused as the parser refuses deep nesting: "$memory_exhausted" at the expression
    /// or at the type name. Both limits leave ample room on an 8 MiB stack also in
    /// instrumented builds, whose frames are several times larger.
    static constexpr uint32_t maxExpressionDepth = 4000;
    static constexpr uint32_t maxTypeDepth = 1000;

    /// Starts with empty stacks, the document's global frame as the only scope, no template
    /// and the default position.
    explicit ExpressionBuilder(TimedAutomataSystem& document);
    ~ExpressionBuilder() override;

    /// The expression stack; a caller that parsed one expression reads it from the top.
    ExpressionStack& getExpressions() { return expressionStack; }
    /// Removes the top n expressions (n at most the stack's size).
    void pop(uint32_t n) { expressionStack.pop(n); }

    /// The expression that tells whether the observer process (named by the document's
    /// observerName, which must resolve) is in its accepting region: OBSERVER_LOCATION of the
    /// members lmin and lmax of that process.
    expression_t makeObserverLocationExpr();

    // Positions, errors and names.
    void addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path) override;
    void handleError(const TypeException& error) override;
    void handleWarning(const TypeException& warning) override;
    /// True when the name resolves to a type definition.
    bool isType(const char* name) override;

    // Types.
    void typeDuplicate() override;
    void typePop() override;
    void typeBool(int32_t prefix) override;
    void typeInt(int32_t prefix) override;
    void typeString(int32_t prefix) override;
    void typeDouble(int32_t prefix) override;
    void typeBoundedInt(int32_t prefix) override;
    void typeChannel(int32_t prefix) override;
    void typeClock(int32_t prefix) override;
    void typeVoid() override;
    void typeScalar(int32_t prefix) override;
    void typeName(int32_t prefix, const char* name) override;

    // Literals, identifiers and operators.
    void exprFalse() override;
    void exprTrue() override;
    void exprDouble(double value) override;
    void exprString(const char* text) override;
    void exprId(const char* name) override;
    void exprLocation() override;
    void exprNar(int32_t value) override;
    void exprCallBegin() override;
    void exprCallEnd(uint32_t arguments) override;
    void exprArray() override;
    void exprPostIncrement() override;
    void exprPreIncrement() override;
    void exprPostDecrement() override;
    void exprPreDecrement() override;
    void exprAssignment(kind_t kind) override;
    void exprUnary(kind_t kind) override;
    void exprBinary(kind_t kind) override;
    void exprNary(kind_t kind, uint32_t operands) override;
    void exprScenario(const char* name) override;
    void exprTernary(kind_t kind, bool firstMissing) override;
    void exprInlineIf() override;
    void exprComma() override;
    void exprDot(const char* field) override;
    void exprDeadlock() override;

    // Quantifiers over a type.
    void exprForAllBegin(const char* name) override;
    void exprForAllEnd(const char* name) override;
    void exprExistsBegin(const char* name) override;
    void exprExistsEnd(const char* name) override;
    void exprSumBegin(const char* name) override;
    void exprSumEnd(const char* name) override;

    // Statistical and strategy queries.
    void exprProbaQualitative(int32_t boundForm, kind_t pathKind, kind_t comparison, double probability) override;
    void exprProbaQuantitative(int32_t boundForm, kind_t pathKind, bool until) override;
    void exprProbaCompare(int32_t boundForm1, kind_t pathKind1, int32_t boundForm2, kind_t pathKind2) override;
    void exprProbaExpected(int32_t boundForm, const char* aggregate) override;
    void exprSimulate(int32_t runs, int32_t boundForm, uint32_t expressions, bool hasFilter,
                      int32_t acceptCount) override;
    void exprBuiltinFunction1(kind_t kind) override;
    void exprBuiltinFunction2(kind_t kind) override;
    void exprBuiltinFunction3(kind_t kind) override;
    void exprMinMaxExp(kind_t resultKind, int32_t priceForm, int32_t boundForm, kind_t pathKind) override;
    void exprLoadStrategy() override;
    void exprSaveStrategy() override;

    // MITL formulas.
    void exprMitlUntil() override;
    void exprMitlUntil(int32_t lower, int32_t upper) override;
    void exprMitlRelease(int32_t lower, int32_t upper) override;
    void exprMitlDisj() override;
    void exprMitlConj() override;
    void exprMitlNext() override;
    void exprMitlAtom() override;
    void exprMitlDiamond(int32_t lower, int32_t upper) override;
    void exprMitlBox(int32_t lower, int32_t upper) override;

    // Dynamic processes.
    void exprSpawn(uint32_t arguments) override;
    void exprExit() override;
    void exprNumOf() override;
    void exprForAllDynamicBegin(const char* name, const char* templateName) override;
    void exprForAllDynamicEnd(const char* name) override;
    void exprExistsAllDynamicBegin(const char* name, const char* templateName) override;
    void exprExistsAllDynamicEnd(const char* name) override;
    void exprSumDynamicBegin(const char* name, const char* templateName) override;
    void exprSumDynamicEnd(const char* name) override;
    void exprForeachDynamicBegin(const char* name, const char* templateName) override;
    void exprForeachDynamicEnd(const char* name) override;

    /// False here; the query builders answer true.
    virtual bool isPropertyBuilder();

protected:
    /// Resolves the name from the innermost scope outwards; leaves `symbol` untouched and
    /// answers false when it is not declared.
    bool resolve(std::string_view name, symbol_t& symbol) const;
    /// The frame becomes the innermost scope.
    void pushFrame(frame_t frame);
    /// Closes the innermost scope; the global frame must stay.
    void popFrame();
    /// Opens a new innermost scope, a sub-frame of the current innermost one, and answers it.
    frame_t pushSubFrame();
    /// Pops the top type and answers it read-only: inside the const prefix (made at the default
    /// position) unless it is const already. Bound names of quantifiers and loops are such.
    type_t popReadOnlyType();

    /// An int constant at the current position.
    expression_t makeConstant(int32_t value) const;
    /// A double constant at the current position.
    expression_t makeConstant(double value) const;
    /// The type wrapped in the prefixes of the mask (1 const, 2 urgent, 4 broadcast,
    /// 6 urgent broadcast, 8 meta, 16 hybrid); any other mask leaves it unchanged.
    type_t applyPrefix(int32_t prefix, type_t type) const;

    /// Binds a dynamic process variable's name to the frame of its (begun) template; throws
    /// "Template referenced before used" for a template whose body has not begun.
    void bindDynamicTemplate(template_t* templ, const std::string& name);
    void unbindDynamicTemplate(const std::string& name);

    /// True for the nine MITL kinds.
    static bool isMitlFormula(const expression_t& expression);
    /// MITL_ATOM around the expression, at the default position, without type.
    static expression_t makeMitlAtom(expression_t expression);
    /// The expression itself when it is an MITL formula, else makeMitlAtom of it.
    static expression_t mitlOperand(expression_t expression);

    /// Adds to `target` every symbol the expression may read, closed over the initialisers of
    /// the variables among them: the symbols whose values the expression depends on. Functions
    /// and other non-variable records are not followed.
    static void addExpressionDependencies(std::set<symbol_t>& target, const expression_t& expression);

    /// Reports at once, at the current position.
    void report(const std::string& message) { handleError(TypeException(message)); }
    /// The false constant that takes the place of an expression deeper than
    /// maxExpressionDepth, so that what is built on it stays shallow. The first cut of a
    /// parse (of an expression or a type name) reports "$memory_exhausted" at the current
    /// position; later ones would repeat it every maxExpressionDepth terms of a long chain.
    expression_t standInForTooDeep();

    ExpressionStack expressionStack{*this};
    std::vector<type_t> typeStack;
    std::vector<frame_t> frames;
    TimedAutomataSystem& document;
    /// The template whose body is being parsed; null outside templates.
    template_t* currentTemplate = nullptr;
    /// Number of scalar-set types made so far: names each one.
    uint32_t scalarCount = 0;
    /// Dynamic process variables bound to the frames of their templates.
    std::map<std::string, frame_t> dynamicFrames;

private:
    /// Whether a tree deeper than the limits was reported (see standInForTooDeep).
    bool tooDeepReported = false;
    /// The last name isType found, which exprId of the same identifier (scanned just before
    /// the grammar reduces it) takes over while resolving it again must give the same symbol:
    /// same innermost frame (held, so never another one at its address) and no name changes.
    struct Lookup
    {
        /// Names are kept in place up to this length (every name is asked for twice in a
        /// row, so a string's assignment would be paid at every identifier); a longer one
        /// is not kept.
        static constexpr std::size_t NAME_CAPACITY = 31;
        std::array<char, NAME_CAPACITY + 1> name{};  // NUL-terminated
        frame_t frame;  // empty: nothing kept
        uint64_t nameChanges = 0;
        symbol_t symbol;
    };
    Lookup lastLookup;
    void reportTooDeep();
    // Shared bodies of the operations that differ only in their kind.
    void quantifierEnd(kind_t kind);
    void dynamicQuantifierBegin(const char* name, const char* templateName);
    /// For forall and exists: an MITL body makes the MITL kind.
    void dynamicQuantifierEnd(const char* name, kind_t plainKind, kind_t mitlKind);
    /// For sum (typed as its body) and foreach (typed INT).
    void dynamicIterationEnd(const char* name, kind_t kind);
    /// Takes the variable, template and body of a dynamic quantifier off the stack and
    /// closes its scope; the variable is a false constant when the scope was never opened.
    void closeDynamicScope(const char* name, expression_t& variable, expression_t& templ, expression_t& body);
    void mitlInterval(kind_t kind, int32_t lower, int32_t upper);
    void mitlEventually(kind_t kind, int32_t atomValue, int32_t lower, int32_t upper);
    void processSetCall(std::vector<expression_t> operands);
    void processMember(expression_t process, type_t type, const std::string& member);
    void dynamicMember(expression_t variable, const std::string& member);
    /// The first operand of a statistical query: the constant bound form, or (form 2) the
    /// clock expression at the given depth.
    expression_t boundVariable(int32_t boundForm, uint32_t clockDepth) const;
    /// Types both feature lists LIST unless either is the trivially true placeholder.
    void typeFeatureLists(expression_t& first, expression_t& second) const;
    struct DynamicScope
    {
        frame_t frame;
        expression_t templateExpression;  // what the grammar pushed for the template name
    };
    /// The scopes opened by the dynamic quantifiers, innermost last.
    std::vector<DynamicScope> dynamicScopes;
};

}  // namespace TIRNA
