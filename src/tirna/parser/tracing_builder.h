/*
 * Turns what a parser or scanner does to its builder into data that a test can compare. Most
 * overrides convert their arguments to text and pass them to record, which appends one entry to
 * calls; trace then joins the entries into a single string. The position callbacks, messages and
 * isType bypass record and use their own members. The span last given to setPosition is shared
 * state: messages store it, and record appends it when recordSpans is on, so it must be set before
 * the call it belongs to. Nothing is checked or built, so wrong nesting or order shows up only in
 * the comparison with the expected trace.
 */
#pragma once
// Test-only builder that records every builder call as a line of text, such as
// "exprBinary(17)" or "procEdgeBegin(A, B, true, )". Kinds are written as their numbers, flags
// as true or false, strings as they arrive. Positions, errors and warnings are kept apart so
// that the call trace stays readable. isType answers true for the names in typeNames.

#include "tirna/parser/builder.h"
#include "tirna/document/typeexception.h"

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tirna_test {

class TracingBuilder : public TIRNA::ParserBuilder
{
public:
    // An error or warning with the span that was current when it arrived. The text is an own copy,
    // so it outlives the exception object that brought it.
    struct Message
    {
        std::string text;
        TIRNA::position_t position;
    };
    // One addPosition call as it came in. position belongs to a count that runs on over several
    // texts, while offset counts from the start of its own text and line from 1.
    struct LineStart
    {
        uint32_t position;
        uint32_t offset;
        uint32_t line;
        std::string path;
    };

    // Entries in the order of the calls. Only record adds to it, and nothing here empties it, so a
    // builder used for two texts holds the calls of both.
    std::vector<std::string> calls;
    // Kept in a list of its own, so the order between an error and the surrounding calls is not
    // preserved; the stored span is what ties it to a place in the text.
    std::vector<Message> errors;
    std::vector<Message> warnings;
    // The first entry is also the zero point for recorded spans, so emptying this list between two
    // texts would shift the numbers in the trace.
    std::vector<LineStart> lineStarts;
    // Filled by the test before parsing. A typedef in the parsed text does not add its name here,
    // because declTypeDef only records the call.
    std::set<std::string> typeNames;
    /// When set, each call is followed by "@start-end", its span relative to the start of the
    /// first piece of text parsed.
    bool recordSpans = false;

    /// The calls joined by "; ".
    std::string trace() const
    {
        std::string result;
        for (const std::string& call : calls) {
            // An entry has at least a name and "()", so result is empty only before the first one
            // and the separator never leads the text.
            result += result.empty() ? call : "; " + call;
        }
        return result;
    }
    /// The error messages joined by "; ".
    std::string errorTexts() const
    {
        std::string result;
        for (const Message& error : errors) {
            result += result.empty() ? error.text : "; " + error.text;
        }
        return result;
    }
    // Gives tests the inherited span as the last setPosition call left it.
    TIRNA::position_t currentPosition() const { return position; }

    // The parameter position hides the inherited member of the same name, so recording a line
    // start leaves the current span alone.
    void addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path) override
    {
        lineStarts.push_back({position, offset, line, path});
    }
    // Replaces the previous span without leaving an entry. This runs so often that it would drown
    // the other calls in the trace.
    void setPosition(uint32_t start, uint32_t end) override { position = TIRNA::position_t(start, end); }
    // Stores the message and returns normally instead of throwing, so the caller can go on and one
    // text can collect several errors.
    void handleError(const TIRNA::TypeException& error) override { errors.push_back({error.what(), position}); }
    void handleWarning(const TIRNA::TypeException& warning) override { warnings.push_back({warning.what(), position}); }
    // Asked while the text is being scanned, and the answer changes the token: with "T" in the
    // set, T comes back as a type name, otherwise as an ordinary name. The match is exact and case
    // sensitive.
    bool isType(const char* name) override { return typeNames.count(name) != 0; }

    // From here on the overrides follow one pattern: the operation's name as a literal, then its
    // arguments in the order of the parameters. The literal does not follow a renamed method, so
    // both have to be changed together with the expected traces.
    void typeDuplicate() override { record("typeDuplicate"); }
    void typePop() override { record("typePop"); }
    // A prefix is written as its plain decimal value, so prefix 2 reads "typeBool(2)"; combined
    // bits are not taken apart.
    void typeBool(int32_t prefix) override { record("typeBool", std::to_string(prefix)); }
    void typeInt(int32_t prefix) override { record("typeInt", std::to_string(prefix)); }
    void typeString(int32_t prefix) override { record("typeString", std::to_string(prefix)); }
    void typeDouble(int32_t prefix) override { record("typeDouble", std::to_string(prefix)); }
    void typeBoundedInt(int32_t prefix) override { record("typeBoundedInt", std::to_string(prefix)); }
    void typeChannel(int32_t prefix) override { record("typeChannel", std::to_string(prefix)); }
    void typeClock(int32_t prefix) override { record("typeClock", std::to_string(prefix)); }
    void typeVoid() override { record("typeVoid"); }
    // n is recorded as passed. The type that the array is built from is not an argument, so it
    // appears in the trace through its own earlier call.
    void typeArrayOfSize(uint32_t n) override { record("typeArrayOfSize", std::to_string(n)); }
    void typeArrayOfType(uint32_t n) override { record("typeArrayOfType", std::to_string(n)); }
    void typeScalar(int32_t prefix) override { record("typeScalar", std::to_string(prefix)); }
    void typeName(int32_t prefix, const char* name) override { record("typeName", std::to_string(prefix), str(name)); }
    void typeStruct(int32_t prefix, uint32_t fields) override
    {
        record("typeStruct", std::to_string(prefix), std::to_string(fields));
    }
    void structField(const char* name) override { record("structField", str(name)); }
    // Leaves typeNames untouched, so a test that uses the declared name as a type later in the
    // same text must list it beforehand.
    void declTypeDef(const char* name) override { record("declTypeDef", str(name)); }
    // A variable x with an initialiser gives "declVar(x, true)"; the initialiser itself shows up
    // only through its own expression calls.
    void declVar(const char* name, bool hasInitialiser) override { record("declVar", str(name), flag(hasInitialiser)); }
    void declInitialieserList(uint32_t fields) override { record("declInitialieserList", std::to_string(fields)); }
    void declFieldInit(const char* name) override { record("declFieldInit", str(name)); }
    void declProgress(bool hasGuard) override { record("declProgress", flag(hasGuard)); }
    void ganttDeclStart(const char* name) override { record("ganttDeclStart", str(name)); }
    void ganttDeclSelect(const char* name) override { record("ganttDeclSelect", str(name)); }
    void ganttDeclEnd() override { record("ganttDeclEnd"); }
    void ganttStart() override { record("ganttStart"); }
    void ganttEntrySelect(const char* name) override { record("ganttEntrySelect", str(name)); }
    void ganttEntryEnd() override { record("ganttEntryEnd"); }
    void declParameter(const char* name, bool isReference) override
    {
        record("declParameter", str(name), flag(isReference));
    }
    void declFuncBegin(const char* name) override { record("declFuncBegin", str(name)); }
    void declFuncEnd() override { record("declFuncEnd"); }
    void dynamicLoad(const char* library) override { record("dynamicLoad", str(library)); }
    // Both strings go through str, so a null alias would read "<null>" and an empty one would
    // leave nothing after the comma.
    void declExternalFunc(const char* name, const char* alias) override
    {
        record("declExternalFunc", str(name), str(alias));
    }
    // type and mode are std::string objects and need no null check. When both are empty their
    // separators remain: "procBegin(P, true, , )".
    void procBegin(const char* name, bool isTimedAutomaton, const std::string& type, const std::string& mode) override
    {
        record("procBegin", str(name), flag(isTimedAutomaton), type, mode);
    }
    void procEnd() override { record("procEnd"); }
    void procState(const char* name, bool hasInvariant, bool hasExponentialRate) override
    {
        record("procState", str(name), flag(hasInvariant), flag(hasExponentialRate));
    }
    void procStateCommit(const char* name) override { record("procStateCommit", str(name)); }
    void procStateUrgent(const char* name) override { record("procStateUrgent", str(name)); }
    void procStateInit(const char* name) override { record("procStateInit", str(name)); }
    // The action comes last, so an empty one leaves the entry ending in ", )", while a null
    // pointer reads "<null>".
    void procEdgeBegin(const char* from, const char* to, bool controllable, const char* action) override
    {
        record("procEdgeBegin", str(from), str(to), flag(controllable), str(action));
    }
    void procEdgeEnd(const char* from, const char* to) override { record("procEdgeEnd", str(from), str(to)); }
    void procSelect(const char* name) override { record("procSelect", str(name)); }
    void procGuard() override { record("procGuard"); }
    void procSync(int32_t direction) override { record("procSync", std::to_string(direction)); }
    void procUpdate() override { record("procUpdate"); }
    void procProb() override { record("procProb"); }
    void procBranchpoint(const char* name) override { record("procBranchpoint", str(name)); }
    void procInstanceLine() override { record("procInstanceLine"); }
    void instanceName(const char* name, bool hasArguments) override
    {
        record("instanceName", str(name), flag(hasArguments));
    }
    void instanceNameBegin(const char* name) override { record("instanceNameBegin", str(name)); }
    void instancNameEnd(const char* name, uint32_t arguments) override
    {
        record("instancNameEnd", str(name), std::to_string(arguments));
    }
    // Shares its recorded name with the overload below. The arguments tell them apart: four here,
    // as in "procMessage(A, B, 3, true)", and a single number there.
    void procMessage(const char* from, const char* to, int32_t location, bool inPrechart) override
    {
        record("procMessage", str(from), str(to), std::to_string(location), flag(inPrechart));
    }
    void procMessage(int32_t direction) override { record("procMessage", std::to_string(direction)); }
    // The anchors are folded into one bracketed argument, so their number does not change the
    // argument count: A and B at location 2 give "procCondition([A B], 2, false, true)". The
    // overload without parameters gives "procCondition()".
    void procCondition(const std::vector<std::string>& anchors, int32_t location, bool inPrechart, bool hot) override
    {
        record("procCondition", joined(anchors), std::to_string(location), flag(inPrechart), flag(hot));
    }
    void procCondition() override { record("procCondition"); }
    void procLscUpdate(const char* anchor, int32_t location, bool inPrechart) override
    {
        record("procLscUpdate", str(anchor), std::to_string(location), flag(inPrechart));
    }
    void procLscUpdate() override { record("procLscUpdate"); }
    void hasPrechart(bool value) override { record("hasPrechart", flag(value)); }
    // The begin and end calls of blocks, loops and branches are separate entries. No depth is
    // kept, so a missing end is noticed only because the expected trace contains it.
    void blockBegin() override { record("blockBegin"); }
    void blockEnd() override { record("blockEnd"); }
    void emptyStatement() override { record("emptyStatement"); }
    void forBegin() override { record("forBegin"); }
    void forEnd() override { record("forEnd"); }
    void iterationBegin(const char* name) override { record("iterationBegin", str(name)); }
    void iterationEnd(const char* name) override { record("iterationEnd", str(name)); }
    void whileBegin() override { record("whileBegin"); }
    void whileEnd() override { record("whileEnd"); }
    void doWhileBegin() override { record("doWhileBegin"); }
    void doWhileEnd() override { record("doWhileEnd"); }
    void ifBegin() override { record("ifBegin"); }
    void ifCondition() override { record("ifCondition"); }
    void ifThen() override { record("ifThen"); }
    // The flag tells whether an else branch was present, so both forms of the statement end in the
    // same operation.
    void ifThenElse(bool hasElse) override { record("ifThenElse", flag(hasElse)); }
    void breakStatement() override { record("breakStatement"); }
    void continueStatement() override { record("continueStatement"); }
    void switchStatement() override { record("switchStatement"); }
    void switchEnd() override { record("switchEnd"); }
    void caseBegin() override { record("caseBegin"); }
    void caseEnd() override { record("caseEnd"); }
    void defaultBegin() override { record("defaultBegin"); }
    void defaultEnd() override { record("defaultEnd"); }
    void exprStatement() override { record("exprStatement"); }
    void returnStatement(bool hasValue) override { record("returnStatement", flag(hasValue)); }
    void assertStatement() override { record("assertStatement"); }
    void exprFalse() override { record("exprFalse"); }
    void exprTrue() override { record("exprTrue"); }
    // Goes through number and not std::to_string, which would write 0.5 as "0.500000".
    void exprDouble(double value) override { record("exprDouble", number(value)); }
    void exprString(const char* text) override { record("exprString", str(text)); }
    void exprId(const char* name) override { record("exprId", str(name)); }
    void exprLocation() override { record("exprLocation"); }
    void exprNar(int32_t value) override { record("exprNar", std::to_string(value)); }
    void exprCallBegin() override { record("exprCallBegin"); }
    void exprCallEnd(uint32_t arguments) override { record("exprCallEnd", std::to_string(arguments)); }
    void exprArray() override { record("exprArray"); }
    void exprPostIncrement() override { record("exprPostIncrement"); }
    void exprPreIncrement() override { record("exprPreIncrement"); }
    void exprPostDecrement() override { record("exprPostDecrement"); }
    void exprPreDecrement() override { record("exprPreDecrement"); }
    // Kinds appear as the numeric values of kind_t. Inserting or reordering enumerators changes
    // these numbers, and with them the expected traces, even if the parser behaves as before.
    void exprAssignment(TIRNA::kind_t kind) override { record("exprAssignment", std::to_string(kind)); }
    void exprUnary(TIRNA::kind_t kind) override { record("exprUnary", std::to_string(kind)); }
    void exprBinary(TIRNA::kind_t kind) override { record("exprBinary", std::to_string(kind)); }
    // The kind comes before the operand count: kind 17 with 3 operands gives "exprNary(17, 3)".
    void exprNary(TIRNA::kind_t kind, uint32_t operands) override
    {
        record("exprNary", std::to_string(kind), std::to_string(operands));
    }
    void exprScenario(const char* name) override { record("exprScenario", str(name)); }
    void exprTernary(TIRNA::kind_t kind, bool firstMissing) override
    {
        record("exprTernary", std::to_string(kind), flag(firstMissing));
    }
    void exprInlineIf() override { record("exprInlineIf"); }
    void exprComma() override { record("exprComma"); }
    void exprDot(const char* field) override { record("exprDot", str(field)); }
    void exprDeadlock() override { record("exprDeadlock"); }
    void exprForAllBegin(const char* name) override { record("exprForAllBegin", str(name)); }
    void exprForAllEnd(const char* name) override { record("exprForAllEnd", str(name)); }
    void exprExistsBegin(const char* name) override { record("exprExistsBegin", str(name)); }
    void exprExistsEnd(const char* name) override { record("exprExistsEnd", str(name)); }
    void exprSumBegin(const char* name) override { record("exprSumBegin", str(name)); }
    void exprSumEnd(const char* name) override { record("exprSumEnd", str(name)); }
    // Three integers precede the probability, so a swapped pair still looks plausible in a trace;
    // check their order against the parameters. The probability is written in short form, 0.95 as
    // "0.95".
    void exprProbaQualitative(int32_t boundForm, TIRNA::kind_t pathKind, TIRNA::kind_t comparison,
                              double probability) override
    {
        record("exprProbaQualitative", std::to_string(boundForm), std::to_string(pathKind), std::to_string(comparison),
               number(probability));
    }
    void exprProbaQuantitative(int32_t boundForm, TIRNA::kind_t pathKind, bool until) override
    {
        record("exprProbaQuantitative", std::to_string(boundForm), std::to_string(pathKind), flag(until));
    }
    // The two sides are written one after the other, each as bound form and then path kind.
    void exprProbaCompare(int32_t boundForm1, TIRNA::kind_t pathKind1, int32_t boundForm2,
                          TIRNA::kind_t pathKind2) override
    {
        record("exprProbaCompare", std::to_string(boundForm1), std::to_string(pathKind1), std::to_string(boundForm2),
               std::to_string(pathKind2));
    }
    void exprProbaExpected(int32_t boundForm, const char* aggregate) override
    {
        record("exprProbaExpected", std::to_string(boundForm), str(aggregate));
    }
    // All five values are written even when hasFilter is false, so the entry keeps the same shape
    // and acceptCount still has to be given in the expected text.
    void exprSimulate(int32_t runs, int32_t boundForm, uint32_t expressions, bool hasFilter,
                      int32_t acceptCount) override
    {
        record("exprSimulate", std::to_string(runs), std::to_string(boundForm), std::to_string(expressions),
               flag(hasFilter), std::to_string(acceptCount));
    }
    // The digit in the name is the only difference between these three entries; the operands
    // themselves are not passed and appear through their own earlier calls.
    void exprBuiltinFunction1(TIRNA::kind_t kind) override { record("exprBuiltinFunction1", std::to_string(kind)); }
    void exprBuiltinFunction2(TIRNA::kind_t kind) override { record("exprBuiltinFunction2", std::to_string(kind)); }
    void exprBuiltinFunction3(TIRNA::kind_t kind) override { record("exprBuiltinFunction3", std::to_string(kind)); }
    // The result kind and the path kind are both kind_t numbers and stand first and last, with the
    // price form and the bound form between them. exprOptimize uses the same layout.
    void exprMinMaxExp(TIRNA::kind_t resultKind, int32_t priceForm, int32_t boundForm, TIRNA::kind_t pathKind) override
    {
        record("exprMinMaxExp", std::to_string(resultKind), std::to_string(priceForm), std::to_string(boundForm),
               std::to_string(pathKind));
    }
    void exprLoadStrategy() override { record("exprLoadStrategy"); }
    void exprSaveStrategy() override { record("exprSaveStrategy"); }
    // An empty argument list stands for the form without bounds. The overload below writes both,
    // so bounds 1 and 5 give "exprMitlUntil(1, 5)".
    void exprMitlUntil() override { record("exprMitlUntil"); }
    void exprMitlUntil(int32_t lower, int32_t upper) override
    {
        record("exprMitlUntil", std::to_string(lower), std::to_string(upper));
    }
    void exprMitlRelease(int32_t lower, int32_t upper) override
    {
        record("exprMitlRelease", std::to_string(lower), std::to_string(upper));
    }
    void exprMitlDisj() override { record("exprMitlDisj"); }
    void exprMitlConj() override { record("exprMitlConj"); }
    void exprMitlNext() override { record("exprMitlNext"); }
    void exprMitlAtom() override { record("exprMitlAtom"); }
    void exprMitlDiamond(int32_t lower, int32_t upper) override
    {
        record("exprMitlDiamond", std::to_string(lower), std::to_string(upper));
    }
    void exprMitlBox(int32_t lower, int32_t upper) override
    {
        record("exprMitlBox", std::to_string(lower), std::to_string(upper));
    }
    void exprOptimize(TIRNA::kind_t kind, int32_t priceForm, int32_t boundForm, TIRNA::kind_t pathKind) override
    {
        record("exprOptimize", std::to_string(kind), std::to_string(priceForm), std::to_string(boundForm),
               std::to_string(pathKind));
    }
    void instantiationBegin(const char* name, uint32_t parameters, const char* templateName) override
    {
        record("instantiationBegin", str(name), std::to_string(parameters), str(templateName));
    }
    // Repeats the three values of instantiationBegin and adds the argument count, so a trace can
    // show that both calls name the same instance.
    void instantiationEnd(const char* name, uint32_t parameters, const char* templateName, uint32_t arguments) override
    {
        record("instantiationEnd", str(name), std::to_string(parameters), str(templateName), std::to_string(arguments));
    }
    void process(const char* name) override { record("process", str(name)); }
    void processListEnd() override { record("processListEnd"); }
    void done() override { record("done"); }
    // An empty text gives "handleExpectComment()", the same entry that a call without arguments
    // would give. A null pointer stays distinct as "<null>".
    void handleExpectComment(const char* text) override { record("handleExpectComment", str(text)); }
    void property() override { record("property"); }
    void scenario(const char* name) override { record("scenario", str(name)); }
    // Only notes the text. It does not start another parse, so no further entries follow from its
    // content.
    void parse(const char* text) override { record("parse", str(text)); }
    void strategyDeclaration(const char* name) override { record("strategyDeclaration", str(name)); }
    void subjection(const char* strategy) override { record("subjection", str(strategy)); }
    void imitation(const char* strategy) override { record("imitation", str(strategy)); }
    void beforeUpdate() override { record("beforeUpdate"); }
    void afterUpdate() override { record("afterUpdate"); }
    void beginChanPriority() override { record("beginChanPriority"); }
    // The character is made into a one-letter string, because std::to_string would write its code:
    // ',' is recorded as "addChanPriority(,)" and not as 44.
    void addChanPriority(char separator) override { record("addChanPriority", std::string(1, separator)); }
    void defaultChanPriority() override { record("defaultChanPriority"); }
    void incProcPriority() override { record("incProcPriority"); }
    void procPriority(const char* name) override { record("procPriority", str(name)); }
    void declDynamicTemplate(const std::string& name) override { record("declDynamicTemplate", name); }
    void exprSpawn(uint32_t arguments) override { record("exprSpawn", std::to_string(arguments)); }
    void exprExit() override { record("exprExit"); }
    void exprNumOf() override { record("exprNumOf"); }
    // The Begin entries of the dynamic forms carry the variable and the template name, the End
    // entries only the variable, which is what pairs them in a trace.
    void exprForAllDynamicBegin(const char* name, const char* templateName) override
    {
        record("exprForAllDynamicBegin", str(name), str(templateName));
    }
    void exprForAllDynamicEnd(const char* name) override { record("exprForAllDynamicEnd", str(name)); }
    void exprExistsAllDynamicBegin(const char* name, const char* templateName) override
    {
        record("exprExistsAllDynamicBegin", str(name), str(templateName));
    }
    void exprExistsAllDynamicEnd(const char* name) override { record("exprExistsAllDynamicEnd", str(name)); }
    void exprSumDynamicBegin(const char* name, const char* templateName) override
    {
        record("exprSumDynamicBegin", str(name), str(templateName));
    }
    void exprSumDynamicEnd(const char* name) override { record("exprSumDynamicEnd", str(name)); }
    void exprForeachDynamicBegin(const char* name, const char* templateName) override
    {
        record("exprForeachDynamicBegin", str(name), str(templateName));
    }
    void exprForeachDynamicEnd(const char* name) override { record("exprForeachDynamicEnd", str(name)); }
    void exprMITLDynamicForAllBegin(const char* name, const char* templateName) override
    {
        record("exprMITLDynamicForAllBegin", str(name), str(templateName));
    }
    void exprMITLDynamicForAllEnd(const char* name) override { record("exprMITLDynamicForAllEnd", str(name)); }
    void exprMITLDynamicExistsBegin(const char* name, const char* templateName) override
    {
        record("exprMITLDynamicExistsBegin", str(name), str(templateName));
    }
    void exprMITLDynamicExistsEnd(const char* name) override { record("exprMITLDynamicExistsEnd", str(name)); }
    void exprDynamicProcessExpr(TIRNA::kind_t kind) override { record("exprDynamicProcessExpr", std::to_string(kind)); }
    void modelOption(const char* key, const char* value) override { record("modelOption", str(key), str(value)); }
    void queryBegin() override { record("queryBegin"); }
    // Both pointers are written through str, so a query without a location can be told apart as
    // null or as empty.
    void queryFormula(const char* formula, const char* location) override
    {
        record("queryFormula", str(formula), str(location));
    }
    void queryComment(const char* comment) override { record("queryComment", str(comment)); }
    void queryOption(const char* key, const char* value) override { record("queryOption", str(key), str(value)); }
    void expectationBegin() override { record("expectationBegin"); }
    void expectationEnd() override { record("expectationEnd"); }
    // Three strings in the order result, type, value. They are written unconverted, so a numeric
    // value keeps the spelling it arrived with.
    void expectationValue(const char* result, const char* type, const char* value) override
    {
        record("expectationValue", str(result), str(type), str(value));
    }
    void expectResource(const char* type, const char* value, const char* unit) override
    {
        record("expectResource", str(type), str(value), str(unit));
    }
    void queryResultsBegin() override { record("queryResultsBegin"); }
    void queryResultsEnd() override { record("queryResultsEnd"); }
    void queryEnd() override { record("queryEnd"); }

private:
    // record builds a std::string from each argument, which works for strings but not for flags.
    // Hence this helper, and std::to_string for whole numbers.
    static std::string flag(bool value) { return value ? "true" : "false"; }
    // Building a std::string from a null pointer is undefined behaviour, so null is replaced
    // first. The marker also keeps null apart from an empty string, which adds nothing to the
    // entry.
    static std::string str(const char* value) { return value == nullptr ? "<null>" : value; }
    // The stream's default format keeps six significant digits and drops trailing zeros: 2.0
    // becomes "2" and 0.0000001 becomes "1e-07". Values that differ only beyond the sixth digit
    // look the same in a trace.
    static std::string number(double value)
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }
    // Separates the values by blanks and not by ", ", which already separates arguments, and adds
    // the brackets so that an empty list is still visible as "[]".
    static std::string joined(const std::vector<std::string>& values)
    {
        std::string result;
        for (const std::string& value : values) {
            result += result.empty() ? value : " " + value;
        }
        return "[" + result + "]";
    }

    // The fold expression below runs once per argument from left to right. Each step adds the
    // separator unless it is the first, then the argument, and then clears first. With no
    // arguments the fold does nothing and the entry is just the name with "()".
    template <typename... Arguments> void record(const char* operation, const Arguments&... arguments)
    {
        std::string call = operation;
        call += "(";
        bool first = true;
        ((call += (first ? "" : ", ") + std::string(arguments), first = false), ...);
        call += ")";
        if (recordSpans) {
            // The base is the start of the first text, not of the latest. If that text has 9
            // characters, the next one starts at 10, and a one-character token there reads
            // "@10-11". Before any line start is known the base is 0 and the positions are written
            // as they are.
            const uint32_t base = lineStarts.empty() ? 0 : lineStarts.front().position;
            call += "@" + std::to_string(position.start - base) + "-" + std::to_string(position.end - base);
        }
        calls.push_back(std::move(call));
    }
};

}  // namespace tirna_test
