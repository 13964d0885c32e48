#pragma once
// The interface through which the parser and the model XML reader build a document.
//
// Neither the parser nor the XML reader builds anything itself: they call one operation per
// recognised construct, in source order, on a ParserBuilder. The builder is a stack machine:
// types go on a type stack and expressions on an expression stack; an operation that combines
// things pops its operands (the last operand on top) and pushes its result. Counts passed
// with an operation say how many entries to pop. Names arrive as NUL-terminated strings that
// the builder copies: the parser reuses its buffers as soon as the call returns.
//
// A builder reports an error in the model by throwing TIRNA::TypeException; the parser hands
// it back to handleError and goes on. An operation that a builder does not implement throws
// TIRNA::NotSupportedException, which ends the parse and reaches the caller of the parse.
//
// The order of declaration below is the order of the operations in the virtual table and is
// kept stable on purpose.

#include "tirna/language/kinds.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TIRNA {

class TypeException;

class ParserBuilder
{
public:
    /// Names of the LSC templates of the document being read; the XML reader appends one per
    /// LSC template before calling procBegin for it.
    std::vector<std::string> lscTemplateNames;

    virtual ~ParserBuilder() = default;

    // Positions, errors and names.
    virtual void addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path) = 0;
    virtual void setPosition(uint32_t start, uint32_t end) = 0;
    virtual void handleError(const TypeException& error) = 0;
    virtual void handleWarning(const TypeException& warning) = 0;
    /// True when the name stands for a type; the scanner asks this for every identifier.
    virtual bool isType(const char* name) = 0;

    // Types (the type stack). A prefix is a bit mask: 1 const, 2 urgent, 4 broadcast,
    // 8 meta, 16 hybrid.
    virtual void typeDuplicate() = 0;
    virtual void typePop() = 0;
    virtual void typeBool(int32_t prefix) = 0;
    virtual void typeInt(int32_t prefix) = 0;
    virtual void typeString(int32_t prefix) = 0;
    virtual void typeDouble(int32_t prefix) = 0;
    /// The lower and upper bound are on the expression stack.
    virtual void typeBoundedInt(int32_t prefix) = 0;
    virtual void typeChannel(int32_t prefix) = 0;
    virtual void typeClock(int32_t prefix) = 0;
    virtual void typeVoid() = 0;
    /// n: the number of index types of enclosing type dimensions above the element type.
    virtual void typeArrayOfSize(uint32_t n) = 0;
    virtual void typeArrayOfType(uint32_t n) = 0;
    /// The size is on the expression stack.
    virtual void typeScalar(int32_t prefix) = 0;
    virtual void typeName(int32_t prefix, const char* name) = 0;
    virtual void typeStruct(int32_t prefix, uint32_t fields) = 0;
    virtual void structField(const char* name) = 0;

    // Declarations.
    virtual void declTypeDef(const char* name) = 0;
    virtual void declVar(const char* name, bool hasInitialiser) = 0;
    virtual void declInitialieserList(uint32_t fields) = 0;
    /// The empty name stands for a positional initialiser.
    virtual void declFieldInit(const char* name) = 0;
    virtual void declProgress(bool hasGuard) = 0;
    virtual void ganttDeclStart(const char* name) = 0;
    virtual void ganttDeclSelect(const char* name) = 0;
    virtual void ganttDeclEnd() = 0;
    virtual void ganttStart() = 0;
    virtual void ganttEntrySelect(const char* name) = 0;
    virtual void ganttEntryEnd() = 0;
    virtual void declParameter(const char* name, bool isReference) = 0;
    virtual void declFuncBegin(const char* name) = 0;
    virtual void declFuncEnd() = 0;
    virtual void dynamicLoad(const char* library) = 0;
    /// name: the symbol in the library; alias: the function's name in the model.
    virtual void declExternalFunc(const char* name, const char* alias) = 0;

    // Templates, locations, edges and LSC elements.
    virtual void procBegin(const char* name, bool isTimedAutomaton, const std::string& type,
                           const std::string& mode) = 0;
    virtual void procEnd() = 0;
    virtual void procState(const char* name, bool hasInvariant, bool hasExponentialRate) = 0;
    virtual void procStateCommit(const char* name) = 0;
    virtual void procStateUrgent(const char* name) = 0;
    virtual void procStateInit(const char* name) = 0;
    virtual void procEdgeBegin(const char* from, const char* to, bool controllable, const char* action) = 0;
    virtual void procEdgeEnd(const char* from, const char* to) = 0;
    virtual void procSelect(const char* name) = 0;
    virtual void procGuard() = 0;
    /// direction: 0 receive (?), 1 send (!), 2 none.
    virtual void procSync(int32_t direction) = 0;
    virtual void procUpdate() = 0;
    virtual void procProb() = 0;
    virtual void procBranchpoint(const char* name) = 0;
    virtual void procInstanceLine() = 0;
    virtual void instanceName(const char* name, bool hasArguments) = 0;
    virtual void instanceNameBegin(const char* name) = 0;
    virtual void instancNameEnd(const char* name, uint32_t arguments) = 0;
    virtual void procMessage(const char* from, const char* to, int32_t location, bool inPrechart) = 0;
    virtual void procMessage(int32_t direction) = 0;
    virtual void procCondition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart,
                               bool hot) = 0;
    virtual void procCondition() = 0;
    virtual void procLscUpdate(const char* anchor, int32_t location, bool inPrechart) = 0;
    virtual void procLscUpdate() = 0;
    virtual void hasPrechart(bool value) = 0;
    virtual void blockBegin() = 0;
    virtual void blockEnd() = 0;

    // Statements.
    virtual void emptyStatement() = 0;
    virtual void forBegin() = 0;
    virtual void forEnd() = 0;
    virtual void iterationBegin(const char* name) = 0;
    virtual void iterationEnd(const char* name) = 0;
    virtual void whileBegin() = 0;
    virtual void whileEnd() = 0;
    virtual void doWhileBegin() = 0;
    virtual void doWhileEnd() = 0;
    virtual void ifBegin() = 0;
    virtual void ifCondition() = 0;
    virtual void ifThen() = 0;
    virtual void ifThenElse(bool hasElse) = 0;
    virtual void breakStatement() = 0;
    virtual void continueStatement() = 0;
    virtual void switchStatement() = 0;
    virtual void switchEnd() = 0;
    virtual void caseBegin() = 0;
    virtual void caseEnd() = 0;
    virtual void defaultBegin() = 0;
    virtual void defaultEnd() = 0;
    virtual void exprStatement() = 0;
    virtual void returnStatement(bool hasValue) = 0;
    virtual void assertStatement() = 0;

    // Expressions (the expression stack).
    virtual void exprFalse() = 0;
    virtual void exprTrue() = 0;
    virtual void exprDouble(double value) = 0;
    virtual void exprString(const char* text) = 0;
    virtual void exprId(const char* name) = 0;
    /// The process expression is on the stack.
    virtual void exprLocation() = 0;
    virtual void exprNar(int32_t value) = 0;
    virtual void exprCallBegin() = 0;
    virtual void exprCallEnd(uint32_t arguments) = 0;
    virtual void exprArray() = 0;
    virtual void exprPostIncrement() = 0;
    virtual void exprPreIncrement() = 0;
    virtual void exprPostDecrement() = 0;
    virtual void exprPreDecrement() = 0;
    /// kind: ASSIGN to ASSRSHIFT.
    virtual void exprAssignment(kind_t kind) = 0;
    virtual void exprUnary(kind_t kind) = 0;
    virtual void exprBinary(kind_t kind) = 0;
    virtual void exprNary(kind_t kind, uint32_t operands) = 0;
    virtual void exprScenario(const char* name) = 0;
    virtual void exprTernary(kind_t kind, bool firstMissing) = 0;
    virtual void exprInlineIf() = 0;
    virtual void exprComma() = 0;
    virtual void exprDot(const char* field) = 0;
    virtual void exprDeadlock() = 0;
    virtual void exprForAllBegin(const char* name) = 0;
    virtual void exprForAllEnd(const char* name) = 0;
    virtual void exprExistsBegin(const char* name) = 0;
    virtual void exprExistsEnd(const char* name) = 0;
    virtual void exprSumBegin(const char* name) = 0;
    virtual void exprSumEnd(const char* name) = 0;
    /// boundForm: 0 steps (# <= e), 1 global time (<= e), 2 a named clock (x <= e);
    /// pathKind: BOX or DIAMOND; comparison: GE or LE.
    virtual void exprProbaQualitative(int32_t boundForm, kind_t pathKind, kind_t comparison, double probability) = 0;
    virtual void exprProbaQuantitative(int32_t boundForm, kind_t pathKind, bool until) = 0;
    virtual void exprProbaCompare(int32_t boundForm1, kind_t pathKind1, int32_t boundForm2, kind_t pathKind2) = 0;
    /// aggregate: the name written (min or max).
    virtual void exprProbaExpected(int32_t boundForm, const char* aggregate) = 0;
    virtual void exprSimulate(int32_t runs, int32_t boundForm, uint32_t expressions, bool hasFilter,
                              int32_t acceptCount) = 0;
    virtual void exprBuiltinFunction1(kind_t kind) = 0;
    virtual void exprBuiltinFunction2(kind_t kind) = 0;
    virtual void exprBuiltinFunction3(kind_t kind) = 0;
    /// resultKind: MINIMIZE or MAXIMIZE; priceForm: 0 none, 1 with a price expression,
    /// 2 probability.
    virtual void exprMinMaxExp(kind_t resultKind, int32_t priceForm, int32_t boundForm, kind_t pathKind) = 0;
    virtual void exprLoadStrategy() = 0;
    virtual void exprSaveStrategy() = 0;
    /// Turns the formula on top into an MITL query.
    virtual void exprMitlUntil() = 0;
    virtual void exprMitlUntil(int32_t lower, int32_t upper) = 0;
    virtual void exprMitlRelease(int32_t lower, int32_t upper) = 0;
    virtual void exprMitlDisj() = 0;
    virtual void exprMitlConj() = 0;
    virtual void exprMitlNext() = 0;
    virtual void exprMitlAtom() = 0;
    virtual void exprMitlDiamond(int32_t lower, int32_t upper) = 0;
    virtual void exprMitlBox(int32_t lower, int32_t upper) = 0;
    /// Not called by the grammar; its meaning belongs to the query builders.
    virtual void exprOptimize(kind_t kind, int32_t priceForm, int32_t boundForm, kind_t pathKind) = 0;

    // System line, queries and the rest.
    virtual void instantiationBegin(const char* name, uint32_t parameters, const char* templateName) = 0;
    virtual void instantiationEnd(const char* name, uint32_t parameters, const char* templateName,
                                  uint32_t arguments) = 0;
    virtual void process(const char* name) = 0;
    virtual void processListEnd() = 0;
    virtual void done() = 0;
    virtual void handleExpectComment(const char* text) = 0;
    virtual void property() = 0;
    virtual void scenario(const char* name) = 0;
    virtual void parse(const char* text) = 0;
    /// `strategy NAME =` has been read; strategyDeclaration(NAME) follows once the query after
    /// it is. A builder that files declared names learns here the name a query meant to
    /// declare even when a syntax error ends the query before its declaration is complete.
    virtual void strategyDeclarationBegins(const char* name) { (void)name; }
    virtual void strategyDeclaration(const char* name) = 0;
    virtual void subjection(const char* strategy) = 0;
    virtual void imitation(const char* strategy) = 0;
    virtual void beforeUpdate() = 0;
    virtual void afterUpdate() = 0;
    virtual void beginChanPriority() = 0;
    /// separator: ',' or '<', as written in the list.
    virtual void addChanPriority(char separator) = 0;
    virtual void defaultChanPriority() = 0;
    virtual void incProcPriority() = 0;
    virtual void procPriority(const char* name) = 0;
    virtual void declDynamicTemplate(const std::string& name) = 0;
    virtual void exprSpawn(uint32_t arguments) = 0;
    virtual void exprExit() = 0;
    virtual void exprNumOf() = 0;
    virtual void exprForAllDynamicBegin(const char* name, const char* templateName) = 0;
    virtual void exprForAllDynamicEnd(const char* name) = 0;
    virtual void exprExistsAllDynamicBegin(const char* name, const char* templateName) = 0;
    virtual void exprExistsAllDynamicEnd(const char* name) = 0;
    virtual void exprSumDynamicBegin(const char* name, const char* templateName) = 0;
    virtual void exprSumDynamicEnd(const char* name) = 0;
    virtual void exprForeachDynamicBegin(const char* name, const char* templateName) = 0;
    virtual void exprForeachDynamicEnd(const char* name) = 0;
    // Nothing calls the next five; they keep their place in the table.
    virtual void exprMITLDynamicForAllBegin(const char* name, const char* templateName) = 0;
    virtual void exprMITLDynamicForAllEnd(const char* name) = 0;
    virtual void exprMITLDynamicExistsBegin(const char* name, const char* templateName) = 0;
    virtual void exprMITLDynamicExistsEnd(const char* name) = 0;
    virtual void exprDynamicProcessExpr(kind_t kind) = 0;
    virtual void modelOption(const char* key, const char* value) = 0;
    virtual void queryBegin() = 0;
    virtual void queryFormula(const char* formula, const char* location) = 0;
    virtual void queryComment(const char* comment) = 0;
    virtual void queryOption(const char* key, const char* value) = 0;
    virtual void expectationBegin() = 0;
    virtual void expectationEnd() = 0;
    virtual void expectationValue(const char* result, const char* type, const char* value) = 0;
    /// unit may be null when the resource has none.
    virtual void expectResource(const char* type, const char* value, const char* unit) = 0;
    virtual void queryResultsBegin() = 0;
    virtual void queryResultsEnd() = 0;
    virtual void queryEnd() = 0;

protected:
    /// The span that setPosition last stored; every expression, error and warning made
    /// afterwards carries it.
    position_t position;
};

/// Defaults for every operation, so that a builder that understands part of the language
/// overrides what it needs. setPosition stores the span, isType answers false, done and
/// handleExpectComment do nothing; every other operation throws NotSupportedException with
/// "<operation> is not supported". addPosition, handleError, handleWarning, exprMitlDiamond
/// and exprMitlBox stay for the derived builder to define.
class AbstractBuilder : public ParserBuilder
{
public:
    void setPosition(uint32_t start, uint32_t end) override;
    bool isType(const char* name) override;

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
    void typeArrayOfSize(uint32_t n) override;
    void typeArrayOfType(uint32_t n) override;
    void typeScalar(int32_t prefix) override;
    void typeName(int32_t prefix, const char* name) override;
    void typeStruct(int32_t prefix, uint32_t fields) override;
    void structField(const char* name) override;

    void declTypeDef(const char* name) override;
    void declVar(const char* name, bool hasInitialiser) override;
    void declInitialieserList(uint32_t fields) override;
    void declFieldInit(const char* name) override;
    void declProgress(bool hasGuard) override;
    void ganttDeclStart(const char* name) override;
    void ganttDeclSelect(const char* name) override;
    void ganttDeclEnd() override;
    void ganttStart() override;
    void ganttEntrySelect(const char* name) override;
    void ganttEntryEnd() override;
    void declParameter(const char* name, bool isReference) override;
    void declFuncBegin(const char* name) override;
    void declFuncEnd() override;
    void dynamicLoad(const char* library) override;
    void declExternalFunc(const char* name, const char* alias) override;

    void procBegin(const char* name, bool isTimedAutomaton, const std::string& type,
                   const std::string& mode) override;
    void procEnd() override;
    void procState(const char* name, bool hasInvariant, bool hasExponentialRate) override;
    void procStateCommit(const char* name) override;
    void procStateUrgent(const char* name) override;
    void procStateInit(const char* name) override;
    void procEdgeBegin(const char* from, const char* to, bool controllable, const char* action) override;
    void procEdgeEnd(const char* from, const char* to) override;
    void procSelect(const char* name) override;
    void procGuard() override;
    void procSync(int32_t direction) override;
    void procUpdate() override;
    void procProb() override;
    void procBranchpoint(const char* name) override;
    void procInstanceLine() override;
    void instanceName(const char* name, bool hasArguments) override;
    void instanceNameBegin(const char* name) override;
    void instancNameEnd(const char* name, uint32_t arguments) override;
    void procMessage(const char* from, const char* to, int32_t location, bool inPrechart) override;
    void procMessage(int32_t direction) override;
    void procCondition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart,
                       bool hot) override;
    void procCondition() override;
    void procLscUpdate(const char* anchor, int32_t location, bool inPrechart) override;
    void procLscUpdate() override;
    void hasPrechart(bool value) override;
    void blockBegin() override;
    void blockEnd() override;

    void emptyStatement() override;
    void forBegin() override;
    void forEnd() override;
    void iterationBegin(const char* name) override;
    void iterationEnd(const char* name) override;
    void whileBegin() override;
    void whileEnd() override;
    void doWhileBegin() override;
    void doWhileEnd() override;
    void ifBegin() override;
    void ifCondition() override;
    void ifThen() override;
    void ifThenElse(bool hasElse) override;
    void breakStatement() override;
    void continueStatement() override;
    void switchStatement() override;
    void switchEnd() override;
    void caseBegin() override;
    void caseEnd() override;
    void defaultBegin() override;
    void defaultEnd() override;
    void exprStatement() override;
    void returnStatement(bool hasValue) override;
    void assertStatement() override;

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
    void exprForAllBegin(const char* name) override;
    void exprForAllEnd(const char* name) override;
    void exprExistsBegin(const char* name) override;
    void exprExistsEnd(const char* name) override;
    void exprSumBegin(const char* name) override;
    void exprSumEnd(const char* name) override;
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
    void exprMitlUntil() override;
    void exprMitlUntil(int32_t lower, int32_t upper) override;
    void exprMitlRelease(int32_t lower, int32_t upper) override;
    void exprMitlDisj() override;
    void exprMitlConj() override;
    void exprMitlNext() override;
    void exprMitlAtom() override;
    void exprOptimize(kind_t kind, int32_t priceForm, int32_t boundForm, kind_t pathKind) override;

    void instantiationBegin(const char* name, uint32_t parameters, const char* templateName) override;
    void instantiationEnd(const char* name, uint32_t parameters, const char* templateName,
                          uint32_t arguments) override;
    void process(const char* name) override;
    void processListEnd() override;
    void done() override;
    void handleExpectComment(const char* text) override;
    void property() override;
    void scenario(const char* name) override;
    void parse(const char* text) override;
    void strategyDeclaration(const char* name) override;
    void subjection(const char* strategy) override;
    void imitation(const char* strategy) override;
    void beforeUpdate() override;
    void afterUpdate() override;
    void beginChanPriority() override;
    void addChanPriority(char separator) override;
    void defaultChanPriority() override;
    void incProcPriority() override;
    void procPriority(const char* name) override;
    void declDynamicTemplate(const std::string& name) override;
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
    void exprMITLDynamicForAllBegin(const char* name, const char* templateName) override;
    void exprMITLDynamicForAllEnd(const char* name) override;
    void exprMITLDynamicExistsBegin(const char* name, const char* templateName) override;
    void exprMITLDynamicExistsEnd(const char* name) override;
    void exprDynamicProcessExpr(kind_t kind) override;
    void modelOption(const char* key, const char* value) override;
    void queryBegin() override;
    void queryFormula(const char* formula, const char* location) override;
    void queryComment(const char* comment) override;
    void queryOption(const char* key, const char* value) override;
    void expectationBegin() override;
    void expectationEnd() override;
    void expectationValue(const char* result, const char* type, const char* value) override;
    void expectResource(const char* type, const char* value, const char* unit) override;
    void queryResultsBegin() override;
    void queryResultsEnd() override;
    void queryEnd() override;
};

}  // namespace TIRNA
