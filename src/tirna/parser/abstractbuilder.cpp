/*
 * Supplies bodies for the AbstractBuilder callbacks, nearly all of which reject the call by
 * throwing NotSupportedException. A rejecting method ignores its arguments and hands a fixed text
 * to the file-local refuse(), which builds the message and throws, so control never returns to the
 * caller normally. Four methods do return: setPosition() stores a range, isType() answers false,
 * and done() and handleExpectComment() do nothing. The position range is the only state written
 * here, and no order of calls is checked, so an end callback is rejected just as its begin
 * callback is.
 */
#include "tirna/parser/builder.h"

#include "tirna/parser/notsupportedexception.h"

#include <string>

namespace TIRNA {

namespace {

// Builds the message by appending a fixed suffix, so refuse("typePop") throws with the text
// "typePop is not supported". The operation pointer must not be null, because std::string cannot
// be constructed from a null pointer. The [[noreturn]] promise holds because the body's only
// statement is a throw; adding a path that returns would make the behaviour undefined.
[[noreturn]] void refuse(const char* operation)
{
    // The concatenated string is a temporary that lives until the end of this full expression. The
    // pointer from c_str() is therefore valid while the exception is being constructed, but not
    // once a handler runs.
    throw NotSupportedException((std::string(operation) + " is not supported").c_str());
}

}  // namespace

// Overwrites the previous range, so only the latest call counts. Nothing here compares start with
// end. The rejecting methods neither read nor reset this value, so it keeps the last range after
// one of them throws, and the exception text does not contain it.
void AbstractBuilder::setPosition(uint32_t start, uint32_t end)
{
    position = position_t(start, end);
}

// Answers false without looking at the name, so a null or empty pointer gives the same result.
// Returning an answer instead of throwing lets a caller ask the question even when no type names
// are known; with this body, no name is ever reported as a type.
bool AbstractBuilder::isType(const char*)
{
    return false;
}

// No stack of types is kept here, so this and typePop() have no special case for an empty one:
// they throw whatever was called before.
void AbstractBuilder::typeDuplicate()
{
    refuse("typeDuplicate");
}

void AbstractBuilder::typePop()
{
    refuse("typePop");
}

void AbstractBuilder::typeBool(int32_t)
{
    refuse("typeBool");
}

void AbstractBuilder::typeInt(int32_t)
{
    refuse("typeInt");
}

void AbstractBuilder::typeString(int32_t)
{
    refuse("typeString");
}

void AbstractBuilder::typeDouble(int32_t)
{
    refuse("typeDouble");
}

void AbstractBuilder::typeBoundedInt(int32_t)
{
    refuse("typeBoundedInt");
}

void AbstractBuilder::typeChannel(int32_t)
{
    refuse("typeChannel");
}

void AbstractBuilder::typeClock(int32_t)
{
    refuse("typeClock");
}

void AbstractBuilder::typeVoid()
{
    refuse("typeVoid");
}

// The size is not examined, so 0 is refused in the same way as 10, and the message does not
// mention the number.
void AbstractBuilder::typeArrayOfSize(uint32_t)
{
    refuse("typeArrayOfSize");
}

void AbstractBuilder::typeArrayOfType(uint32_t)
{
    refuse("typeArrayOfType");
}

void AbstractBuilder::typeScalar(int32_t)
{
    refuse("typeScalar");
}

void AbstractBuilder::typeName(int32_t, const char*)
{
    refuse("typeName");
}

// Throws before the count is looked at, so a struct with zero fields gets no shortcut.
void AbstractBuilder::typeStruct(int32_t, uint32_t)
{
    refuse("typeStruct");
}

void AbstractBuilder::structField(const char*)
{
    refuse("structField");
}

void AbstractBuilder::declTypeDef(const char*)
{
    refuse("declTypeDef");
}

// Both values of the flag lead to the same exception; the variable's name is not part of the
// message either.
void AbstractBuilder::declVar(const char*, bool)
{
    refuse("declVar");
}

// The method name and the reported text share this spelling, so a search for the message finds
// this method. Renaming one means renaming the other, along with the declaration.
void AbstractBuilder::declInitialieserList(uint32_t)
{
    refuse("declInitialieserList");
}

void AbstractBuilder::declFieldInit(const char*)
{
    refuse("declFieldInit");
}

void AbstractBuilder::declProgress(bool)
{
    refuse("declProgress");
}

void AbstractBuilder::ganttDeclStart(const char*)
{
    refuse("ganttDeclStart");
}

void AbstractBuilder::ganttDeclSelect(const char*)
{
    refuse("ganttDeclSelect");
}

void AbstractBuilder::ganttDeclEnd()
{
    refuse("ganttDeclEnd");
}

void AbstractBuilder::ganttStart()
{
    refuse("ganttStart");
}

void AbstractBuilder::ganttEntrySelect(const char*)
{
    refuse("ganttEntrySelect");
}

void AbstractBuilder::ganttEntryEnd()
{
    refuse("ganttEntryEnd");
}

void AbstractBuilder::declParameter(const char*, bool)
{
    refuse("declParameter");
}

// Throwing here means a caller that lets the exception propagate never gets to declFuncEnd(). A
// builder that handles only the begin half would still be stopped at the end half, so the two need
// to be supplied together.
void AbstractBuilder::declFuncBegin(const char*)
{
    refuse("declFuncBegin");
}

void AbstractBuilder::declFuncEnd()
{
    refuse("declFuncEnd");
}

void AbstractBuilder::dynamicLoad(const char*)
{
    refuse("dynamicLoad");
}

void AbstractBuilder::declExternalFunc(const char*, const char*)
{
    refuse("declExternalFunc");
}

void AbstractBuilder::procBegin(const char*, bool, const std::string&, const std::string&)
{
    refuse("procBegin");
}

void AbstractBuilder::procEnd()
{
    refuse("procEnd");
}

void AbstractBuilder::procState(const char*, bool, bool)
{
    refuse("procState");
}

void AbstractBuilder::procStateCommit(const char*)
{
    refuse("procStateCommit");
}

void AbstractBuilder::procStateUrgent(const char*)
{
    refuse("procStateUrgent");
}

void AbstractBuilder::procStateInit(const char*)
{
    refuse("procStateInit");
}

// None of the four arguments reaches the message, so the text alone cannot tell which edge was
// being built.
void AbstractBuilder::procEdgeBegin(const char*, const char*, bool, const char*)
{
    refuse("procEdgeBegin");
}

void AbstractBuilder::procEdgeEnd(const char*, const char*)
{
    refuse("procEdgeEnd");
}

void AbstractBuilder::procSelect(const char*)
{
    refuse("procSelect");
}

void AbstractBuilder::procGuard()
{
    refuse("procGuard");
}

void AbstractBuilder::procSync(int32_t)
{
    refuse("procSync");
}

void AbstractBuilder::procUpdate()
{
    refuse("procUpdate");
}

void AbstractBuilder::procProb()
{
    refuse("procProb");
}

void AbstractBuilder::procBranchpoint(const char*)
{
    refuse("procBranchpoint");
}

void AbstractBuilder::procInstanceLine()
{
    refuse("procInstanceLine");
}

void AbstractBuilder::instanceName(const char*, bool)
{
    refuse("instanceName");
}

void AbstractBuilder::instanceNameBegin(const char*)
{
    refuse("instanceNameBegin");
}

// The text passed on matches the method's own spelling, which keeps the message searchable.
void AbstractBuilder::instancNameEnd(const char*, uint32_t)
{
    refuse("instancNameEnd");
}

// Shares its message with the one-argument overload: both report "procMessage is not supported",
// so the text does not show which of the two was called.
void AbstractBuilder::procMessage(const char*, const char*, int32_t, bool)
{
    refuse("procMessage");
}

void AbstractBuilder::procMessage(int32_t)
{
    refuse("procMessage");
}

// As with procMessage(), this overload and the parameterless one produce identical text. The
// vector is taken by const reference and never read, so an empty list is refused too.
void AbstractBuilder::procCondition(const std::vector<std::string>&, int32_t, bool, bool)
{
    refuse("procCondition");
}

void AbstractBuilder::procCondition()
{
    refuse("procCondition");
}

// Both overloads of this name report the same text, whatever arguments were given.
void AbstractBuilder::procLscUpdate(const char*, int32_t, bool)
{
    refuse("procLscUpdate");
}

void AbstractBuilder::procLscUpdate()
{
    refuse("procLscUpdate");
}

void AbstractBuilder::hasPrechart(bool)
{
    refuse("hasPrechart");
}

void AbstractBuilder::blockBegin()
{
    refuse("procBegin");
}

void AbstractBuilder::blockEnd()
{
    refuse("procEnd");
}

void AbstractBuilder::emptyStatement()
{
    refuse("emptyStatement");
}

void AbstractBuilder::forBegin()
{
    refuse("forBegin");
}

void AbstractBuilder::forEnd()
{
    refuse("forEnd");
}

void AbstractBuilder::iterationBegin(const char*)
{
    refuse("iterationBegin");
}

void AbstractBuilder::iterationEnd(const char*)
{
    refuse("iterationEnd");
}

void AbstractBuilder::whileBegin()
{
    refuse("whileBegin");
}

void AbstractBuilder::whileEnd()
{
    refuse("whileEnd");
}

void AbstractBuilder::doWhileBegin()
{
    refuse("doWhileBegin");
}

void AbstractBuilder::doWhileEnd()
{
    refuse("doWhileEnd");
}

void AbstractBuilder::ifBegin()
{
    refuse("ifBegin");
}

void AbstractBuilder::ifCondition()
{
    refuse("ifCondition");
}

void AbstractBuilder::ifThen()
{
    refuse("ifThen");
}

// The flag is not consulted, so the call is refused with or without an else branch.
void AbstractBuilder::ifThenElse(bool)
{
    refuse("ifThenElse");
}

// No check is made for an enclosing loop or switch; the call is refused in any context.
void AbstractBuilder::breakStatement()
{
    refuse("breakStatement");
}

void AbstractBuilder::continueStatement()
{
    refuse("continueStatement");
}

void AbstractBuilder::switchStatement()
{
    refuse("switchStatement");
}

void AbstractBuilder::switchEnd()
{
    refuse("switchEnd");
}

void AbstractBuilder::caseBegin()
{
    refuse("caseBegin");
}

void AbstractBuilder::caseEnd()
{
    refuse("caseEnd");
}

void AbstractBuilder::defaultBegin()
{
    refuse("defaultBegin");
}

void AbstractBuilder::defaultEnd()
{
    refuse("defaultEnd");
}

void AbstractBuilder::exprStatement()
{
    refuse("exprStatement");
}

void AbstractBuilder::returnStatement(bool)
{
    refuse("returnStatement");
}

void AbstractBuilder::assertStatement()
{
    refuse("assertStatement");
}

void AbstractBuilder::exprFalse()
{
    refuse("exprFalse");
}

void AbstractBuilder::exprTrue()
{
    refuse("exprTrue");
}

// The value is dropped, so exprDouble(0.5) and exprDouble(2.0) both yield "exprDouble is not
// supported".
void AbstractBuilder::exprDouble(double)
{
    refuse("exprDouble");
}

void AbstractBuilder::exprString(const char*)
{
    refuse("exprString");
}

void AbstractBuilder::exprId(const char*)
{
    refuse("exprId");
}

void AbstractBuilder::exprLocation()
{
    refuse("exprLocation");
}

void AbstractBuilder::exprNar(int32_t)
{
    refuse("exprNar");
}

void AbstractBuilder::exprCallBegin()
{
    refuse("exprCallBegin");
}

// A count of 0, a call without arguments, is refused like any other count.
void AbstractBuilder::exprCallEnd(uint32_t)
{
    refuse("exprCallEnd");
}

void AbstractBuilder::exprArray()
{
    refuse("exprArray");
}

void AbstractBuilder::exprPostIncrement()
{
    refuse("exprPostIncrement");
}

void AbstractBuilder::exprPreIncrement()
{
    refuse("exprPreIncrement");
}

void AbstractBuilder::exprPostDecrement()
{
    refuse("exprPostDecrement");
}

void AbstractBuilder::exprPreDecrement()
{
    refuse("exprPreDecrement");
}

void AbstractBuilder::exprAssignment(kind_t)
{
    refuse("exprAssignment");
}

void AbstractBuilder::exprUnary(kind_t)
{
    refuse("exprUnary");
}

// The operator kind is left out of the message, so a handler learns that a binary expression was
// refused but not which operator it used.
void AbstractBuilder::exprBinary(kind_t)
{
    refuse("exprBinary");
}

// Neither the kind nor the operand count is checked, so even a count of 0 throws.
void AbstractBuilder::exprNary(kind_t, uint32_t)
{
    refuse("exprNary");
}

void AbstractBuilder::exprScenario(const char*)
{
    refuse("exprScenario");
}

void AbstractBuilder::exprTernary(kind_t, bool)
{
    refuse("exprTernary");
}

void AbstractBuilder::exprInlineIf()
{
    refuse("exprInlineIf");
}

void AbstractBuilder::exprComma()
{
    refuse("exprComma");
}

void AbstractBuilder::exprDot(const char*)
{
    refuse("exprDot");
}

void AbstractBuilder::exprDeadlock()
{
    refuse("exprDeadlock");
}

// This family works in begin and end pairs, each half with its own text, so the message shows
// which half was reached.
void AbstractBuilder::exprForAllBegin(const char*)
{
    refuse("exprForAllBegin");
}

void AbstractBuilder::exprForAllEnd(const char*)
{
    refuse("exprForAllEnd");
}

void AbstractBuilder::exprExistsBegin(const char*)
{
    refuse("exprExistsBegin");
}

void AbstractBuilder::exprExistsEnd(const char*)
{
    refuse("exprExistsEnd");
}

void AbstractBuilder::exprSumBegin(const char*)
{
    refuse("exprSumBegin");
}

void AbstractBuilder::exprSumEnd(const char*)
{
    refuse("exprSumEnd");
}

void AbstractBuilder::exprProbaQualitative(int32_t, kind_t, kind_t, double)
{
    refuse("exprProbaQualitative");
}

void AbstractBuilder::exprProbaQuantitative(int32_t, kind_t, bool)
{
    refuse("exprProbaQuantitative");
}

void AbstractBuilder::exprProbaCompare(int32_t, kind_t, int32_t, kind_t)
{
    refuse("exprProbaCompare");
}

void AbstractBuilder::exprProbaExpected(int32_t, const char*)
{
    refuse("exprProbaExpected");
}

void AbstractBuilder::exprSimulate(int32_t, int32_t, uint32_t, bool, int32_t)
{
    refuse("exprSimulate");
}

// The digit is part of the reported text, so the three builtin-function callbacks can be told
// apart in a message even though the kind cannot.
void AbstractBuilder::exprBuiltinFunction1(kind_t)
{
    refuse("exprBuiltinFunction1");
}

void AbstractBuilder::exprBuiltinFunction2(kind_t)
{
    refuse("exprBuiltinFunction2");
}

void AbstractBuilder::exprBuiltinFunction3(kind_t)
{
    refuse("exprBuiltinFunction3");
}

void AbstractBuilder::exprMinMaxExp(kind_t, int32_t, int32_t, kind_t)
{
    refuse("exprMinMaxExp");
}

void AbstractBuilder::exprLoadStrategy()
{
    refuse("exprLoadStrategy");
}

void AbstractBuilder::exprSaveStrategy()
{
    refuse("exprSaveStrategy");
}

void AbstractBuilder::exprMitlUntil()
{
    refuse("exprMitlUntil");
}

// Reports the same text as the parameterless overload, and the two bounds are neither compared nor
// reported.
void AbstractBuilder::exprMitlUntil(int32_t, int32_t)
{
    refuse("exprMitlUntil");
}

void AbstractBuilder::exprMitlRelease(int32_t, int32_t)
{
    refuse("exprMitlRelease");
}

void AbstractBuilder::exprMitlDisj()
{
    refuse("exprMitlDisj");
}

void AbstractBuilder::exprMitlConj()
{
    refuse("exprMitlConj");
}

void AbstractBuilder::exprMitlNext()
{
    refuse("exprMitlNext");
}

void AbstractBuilder::exprMitlAtom()
{
    refuse("exprMitlAtom");
}

void AbstractBuilder::exprOptimize(kind_t, int32_t, int32_t, kind_t)
{
    refuse("exprOptimize");
}

void AbstractBuilder::instantiationBegin(const char*, uint32_t, const char*)
{
    refuse("instantiationBegin");
}

void AbstractBuilder::instantiationEnd(const char*, uint32_t, const char*, uint32_t)
{
    refuse("instantiationEnd");
}

void AbstractBuilder::process(const char*)
{
    refuse("process");
}

void AbstractBuilder::processListEnd()
{
    refuse("processListEnd");
}

// Returns quietly instead of throwing, so a caller can signal completion to a builder that has
// nothing to finish. Repeated calls have no effect.
void AbstractBuilder::done()
{}

// Discards the comment without reading the pointer. Unlike queryComment(), which throws, this
// callback lets the caller carry on.
void AbstractBuilder::handleExpectComment(const char*)
{}

void AbstractBuilder::property()
{
    refuse("property");
}

void AbstractBuilder::scenario(const char*)
{
    refuse("scenario");
}

// Throws before touching the text, so null, empty and well-formed input all end in the same
// exception.
void AbstractBuilder::parse(const char*)
{
    refuse("parse");
}

void AbstractBuilder::strategyDeclaration(const char*)
{
    refuse("strategyDeclaration");
}

void AbstractBuilder::subjection(const char*)
{
    refuse("subjection");
}

void AbstractBuilder::imitation(const char*)
{
    refuse("imitation");
}

void AbstractBuilder::beforeUpdate()
{
    refuse("beforeUpdate");
}

void AbstractBuilder::afterUpdate()
{
    refuse("afterUpdate");
}

void AbstractBuilder::beginChanPriority()
{
    refuse("beginChanPriority");
}

// The character is not inspected, so no separator is accepted or rejected on its own merits.
void AbstractBuilder::addChanPriority(char)
{
    refuse("addChanPriority");
}

void AbstractBuilder::defaultChanPriority()
{
    refuse("defaultChanPriority");
}

void AbstractBuilder::incProcPriority()
{
    refuse("incProcPriority");
}

void AbstractBuilder::procPriority(const char*)
{
    refuse("procPriority");
}

void AbstractBuilder::declDynamicTemplate(const std::string&)
{
    refuse("declDynamicTemplate");
}

void AbstractBuilder::exprSpawn(uint32_t)
{
    refuse("exprSpawn");
}

void AbstractBuilder::exprExit()
{
    refuse("exprExit");
}

void AbstractBuilder::exprNumOf()
{
    refuse("exprNumOf");
}

// The dynamic variants take a second string in the begin half only; neither half reads its
// strings.
void AbstractBuilder::exprForAllDynamicBegin(const char*, const char*)
{
    refuse("exprForAllDynamicBegin");
}

void AbstractBuilder::exprForAllDynamicEnd(const char*)
{
    refuse("exprForAllDynamicEnd");
}

void AbstractBuilder::exprExistsAllDynamicBegin(const char*, const char*)
{
    refuse("exprExistsAllDynamicBegin");
}

void AbstractBuilder::exprExistsAllDynamicEnd(const char*)
{
    refuse("exprExistsAllDynamicEnd");
}

void AbstractBuilder::exprSumDynamicBegin(const char*, const char*)
{
    refuse("exprSumDynamicBegin");
}

void AbstractBuilder::exprSumDynamicEnd(const char*)
{
    refuse("exprSumDynamicEnd");
}

void AbstractBuilder::exprForeachDynamicBegin(const char*, const char*)
{
    refuse("exprForeachDynamicBegin");
}

void AbstractBuilder::exprForeachDynamicEnd(const char*)
{
    refuse("exprForeachDynamicEnd");
}

void AbstractBuilder::exprMITLDynamicForAllBegin(const char*, const char*)
{
    refuse("exprMITLDynamicForAllBegin");
}

void AbstractBuilder::exprMITLDynamicForAllEnd(const char*)
{
    refuse("exprMITLDynamicForAllEnd");
}

void AbstractBuilder::exprMITLDynamicExistsBegin(const char*, const char*)
{
    refuse("exprMITLDynamicExistsBegin");
}

void AbstractBuilder::exprMITLDynamicExistsEnd(const char*)
{
    refuse("exprMITLDynamicExistsEnd");
}

void AbstractBuilder::exprDynamicProcessExpr(kind_t)
{
    refuse("exprDynamicProcessExpr");
}

void AbstractBuilder::modelOption(const char*, const char*)
{
    refuse("modelOption");
}

void AbstractBuilder::queryBegin()
{
    refuse("queryBegin not implemented");
}

void AbstractBuilder::queryFormula(const char*, const char*)
{
    refuse("queryFormula");
}

void AbstractBuilder::queryComment(const char*)
{
    refuse("queryComment");
}

void AbstractBuilder::queryOption(const char*, const char*)
{
    refuse("queryOption");
}

void AbstractBuilder::expectationBegin()
{
    refuse("expectationBegin");
}

void AbstractBuilder::expectationEnd()
{
    refuse("expectationEnd");
}

// None of the three strings is parsed or checked for null before the exception is thrown.
void AbstractBuilder::expectationValue(const char*, const char*, const char*)
{
    refuse("expectationValue");
}

void AbstractBuilder::expectResource(const char*, const char*, const char*)
{
    refuse("expectResource");
}

void AbstractBuilder::queryResultsBegin()
{
    refuse("queryResultsBegin");
}

void AbstractBuilder::queryResultsEnd()
{
    refuse("queryResultsEnd");
}

// Throws whether or not a query was begun, since no record of an open query is kept here.
void AbstractBuilder::queryEnd()
{
    refuse("queryEnd");
}

}  // namespace TIRNA
