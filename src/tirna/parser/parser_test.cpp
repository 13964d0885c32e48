// The grammar through a builder that records its calls: which operations each construct
// calls, in which order, with which arguments and at which span; errors and recovery.

#include "tirna/parser/parser.h"

#include "tirna/parser/tracing_builder.h"
#include "tirna/document/typeexception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using tirna_test::TracingBuilder;

namespace {

enum class Mode { NewModel, OldModel, Query };

struct Case
{
    // Selects the entry point as well as the syntax; see parse().
    Mode mode;
    // Has no effect for Mode::Query, because parsePropertyString brings its own start token.
    xta_part_t part;
    const char* text;
    // The expected builder calls in order, joined by "; ". Operands come before their operator, so
    // the trace reads as postfix.
    const char* trace;
};

// Parses a text the way the loaders do, with S as the only type name.
int32_t parse(TracingBuilder& builder, Mode mode, xta_part_t part, const char* text)
{
    // The name has to be known before parsing starts, because it decides how a text is read: "i :
    // S" yields typeName(0, S), while the unregistered P in "p : P" yields exprId(P) and the
    // dynamic form of a quantifier.
    builder.typeNames.insert("S");
    if (mode == Mode::Query) {
        return parsePropertyString(text, &builder, "");
    }
    // Query mode has already returned, so a mode other than NewModel means the old syntax here.
    return parseXTA(text, &builder, mode == Mode::NewModel, part, "");
}

// Runs each case on a new builder, so no type name, error or recorded call carries over to the
// next. The result 0 is not enough by itself, because a parse that recovered from errors also
// returns 0; hence the separate check that no error text was recorded.
void expectTraces(const std::initializer_list<Case>& cases)
{
    for (const Case& c : cases) {
        TracingBuilder builder;
        EXPECT_EQ(parse(builder, c.mode, c.part, c.text), 0) << c.text;
        EXPECT_EQ(builder.errorTexts(), "") << c.text;
        EXPECT_EQ(builder.trace(), c.trace) << c.text;
    }
}

constexpr Mode NEW = Mode::NewModel;
constexpr Mode OLD = Mode::OldModel;
constexpr Mode QUERY = Mode::Query;

}  // namespace

// A comma between processes leaves no call of its own, while "<" puts incProcPriority() between
// the processes on either side, so "P, Q < R" raises the priority once, after Q. A whole model
// ends with done(); a system section by itself stops at processListEnd(). Old and new syntax share
// the start token of this section and therefore the trace.
TEST(Parser, SystemLineWithProcessPriorities)
{
    expectTraces({
        {NEW, S_XTA, "system P, Q < R;",
         "process(P); process(Q); incProcPriority(); process(R); processListEnd(); done()"},
        {NEW, S_SYSTEM, "system P;", "process(P); processListEnd()"},
        {OLD, S_SYSTEM, "system P;", "process(P); processListEnd()"},
    });
}

// The first channel opens the list with beginChanPriority(), and each later entry is followed by
// addChanPriority with the separator that stood before it. In "a, b < default" that gives "," for
// b and "<" for default. An indexed channel is complete, exprArray() included, before the list is
// opened.
TEST(Parser, ChannelPriorities)
{
    expectTraces({
        {NEW, S_XTA, "chan priority a, b < default; system P;",
         "exprId(a); beginChanPriority(); exprId(b); addChanPriority(,); defaultChanPriority(); "
         "addChanPriority(<); process(P); processListEnd(); done()"},
        {NEW, S_DECLARATION, "chan priority c[1] < d;",
         "exprId(c); exprNar(1); exprArray(); beginChanPriority(); exprId(d); addChanPriority(<)"},
    });
}

// A declaration builds its base type once, duplicates it for each name and pops it at the end, so
// "S s = { x: 1 }, t;" has one typeName, two typeDuplicate and one typePop. Dropping a duplicate
// would let the first name consume the type that the second still needs. An initialiser is built
// before declVar, whose flag says that there is one.
TEST(Parser, VariableDeclarationsAndArrays)
{
    // Array dimensions are read left to right and applied right to left, so that the last one
    // becomes the innermost array. The argument counts index types still waiting: in "a[S][2]" the
    // size 2 is applied first with one type pending, then S with the count 1 that includes itself.
    // Prefixes travel as bits: urgent gives 2, broadcast 4, and urgent broadcast their sum 6.
    expectTraces({
        {NEW, S_DECLARATION, "int a[3][4];",
         "typeInt(0); typeDuplicate(); exprNar(3); exprNar(4); typeArrayOfSize(0); typeArrayOfSize(0); "
         "declVar(a, false); typePop()"},
        {NEW, S_DECLARATION, "int a[S][2];",
         "typeInt(0); typeDuplicate(); typeName(0, S); exprNar(2); typeArrayOfSize(1); typeArrayOfType(1); "
         "declVar(a, false); typePop()"},
        {NEW, S_DECLARATION, "int a[2] = {1, 2};",
         "typeInt(0); typeDuplicate(); exprNar(2); typeArrayOfSize(0); exprNar(1); declFieldInit(); exprNar(2); "
         "declFieldInit(); declInitialieserList(2); declVar(a, true); typePop()"},
        {NEW, S_DECLARATION, "S s = { x: 1 }, t;",
         "typeName(0, S); typeDuplicate(); exprNar(1); declFieldInit(x); declInitialieserList(1); "
         "declVar(s, true); typeDuplicate(); declVar(t, false); typePop()"},
        {NEW, S_DECLARATION, "const int N = 5; urgent broadcast chan c; meta int m; hybrid clock h; clock x;",
         "typeInt(1); typeDuplicate(); exprNar(5); declVar(N, true); typePop(); "
         "typeChannel(6); typeDuplicate(); declVar(c, false); typePop(); "
         "typeInt(8); typeDuplicate(); declVar(m, false); typePop(); "
         "typeClock(16); typeDuplicate(); declVar(h, false); typePop(); "
         "typeClock(0); typeDuplicate(); declVar(x, false); typePop()"},
        {NEW, S_DECLARATION, "urgent chan u; broadcast chan b; bool f; double d; string s; const S k;",
         "typeChannel(2); typeDuplicate(); declVar(u, false); typePop(); "
         "typeChannel(4); typeDuplicate(); declVar(b, false); typePop(); "
         "typeBool(0); typeDuplicate(); declVar(f, false); typePop(); "
         "typeDouble(0); typeDuplicate(); declVar(d, false); typePop(); "
         "typeString(0); typeDuplicate(); declVar(s, false); typePop(); "
         "typeName(1, S); typeDuplicate(); declVar(k, false); typePop()"},
        {NEW, S_DECLARATION, "int[0,5] i; const int[-1,1] j;",
         "exprNar(0); exprNar(5); typeBoundedInt(0); typeDuplicate(); declVar(i, false); typePop(); "
         "exprNar(1); exprUnary(1); exprNar(1); typeBoundedInt(1); typeDuplicate(); declVar(j, false); typePop()"},
    });
}

// Struct fields follow the pattern of variables: duplicate, dimensions, structField, and a pop at
// the end of each field line. The second argument of typeStruct is the number of fields over all
// lines, not the number of lines: "int a, b; bool c[2];" gives 3. The builder must find that many
// fields recorded when typeStruct arrives, so the struct type is built after its members.
TEST(Parser, TypesStructuresAndScalars)
{
    // The prefix goes to the type that it qualifies: meta before a struct reaches typeStruct as 8,
    // and the inner int still has prefix 0. A scalar's size expression comes before typeScalar, as
    // bounds do before typeBoundedInt.
    expectTraces({
        {NEW, S_DECLARATION, "typedef struct { int a, b; bool c[2]; } T;",
         "typeInt(0); typeDuplicate(); structField(a); typeDuplicate(); structField(b); typePop(); "
         "typeBool(0); typeDuplicate(); exprNar(2); typeArrayOfSize(0); structField(c); typePop(); "
         "typeStruct(0, 3); typeDuplicate(); declTypeDef(T); typePop()"},
        {NEW, S_DECLARATION, "typedef scalar[3] S; const scalar[2] k;",
         "exprNar(3); typeScalar(0); typeDuplicate(); declTypeDef(S); typePop(); "
         "exprNar(2); typeScalar(1); typeDuplicate(); declVar(k, false); typePop()"},
        {NEW, S_DECLARATION, "meta struct { int x; } m;",
         "typeInt(0); typeDuplicate(); structField(x); typePop(); typeStruct(8, 1); typeDuplicate(); "
         "declVar(m, false); typePop()"},
    });
}

// The return type and the parameters come before declFuncBegin, so the builder has to hold them
// until the function's name arrives. Each parameter of the new syntax has a type of its own and
// needs no duplicate or pop. The flag of declParameter is true for "&", and that of
// returnStatement is true when a value is returned.
TEST(Parser, FunctionsAndExternalFunctions)
{
    // An imported function is declared with two names, the one in the library and the one used in
    // the model: "h = double k()" gives (k, h), and without a renaming the same name appears
    // twice. An import takes either a braced list or a single function. The library name keeps its
    // quotes.
    expectTraces({
        {NEW, S_DECLARATION, "void f(int &a, bool b[2]) { int x; x = a; return; }",
         "typeVoid(); typeInt(0); declParameter(a, true); typeBool(0); exprNar(2); typeArrayOfSize(0); "
         "declParameter(b, false); declFuncBegin(f); typeInt(0); typeDuplicate(); declVar(x, false); typePop(); "
         "exprId(x); exprId(a); exprAssignment(82); exprStatement(); returnStatement(false); declFuncEnd()"},
        {NEW, S_DECLARATION, "import \"lib.so\" { int g(int x); h = double k(); };",
         "dynamicLoad(\"lib.so\"); typeInt(0); typeInt(0); declParameter(x, false); declExternalFunc(g, g); "
         "typeDouble(0); declExternalFunc(k, h)"},
        {NEW, S_DECLARATION, "import \"m.so\" void q();", "dynamicLoad(\"m.so\"); typeVoid(); declExternalFunc(q, q)"},
        {NEW, S_DECLARATION, "dynamic D(int a);", "typeInt(0); declParameter(a, false); declDynamicTemplate(D)"},
        {NEW, S_DECLARATION, "before_update { x = 1 } after_update { y++ }",
         "exprId(x); exprNar(1); exprAssignment(82); beforeUpdate(); exprId(y); exprPostIncrement(); afterUpdate()"},
        {NEW, S_PARAMETERS, "int &a, const int b[2]",
         "typeInt(0); declParameter(a, true); typeInt(1); exprNar(2); typeArrayOfSize(0); declParameter(b, false)"},
        {NEW, S_LOCAL_DECL, "int x; void f() {}",
         "typeInt(0); typeDuplicate(); declVar(x, false); typePop(); typeVoid(); declFuncBegin(f); declFuncEnd()"},
    });
}

// The old syntax writes a constant without "=", yet leads to the same calls as the new one. Its
// parameters differ by kind: "int a, b" shares one type through duplicates and passes by reference
// (true), whereas in "const c, d" each name gets a fresh typeInt(1) and is passed by value
// (false).
TEST(Parser, OldSyntaxDeclarationsAndParameters)
{
    expectTraces({
        {OLD, S_DECLARATION, "const N 5, M 6; int x;",
         "typeInt(1); typeDuplicate(); exprNar(5); declVar(N, true); typeDuplicate(); exprNar(6); declVar(M, true); "
         "typePop(); typeInt(0); typeDuplicate(); declVar(x, false); typePop()"},
        {OLD, S_PARAMETERS, "int a, b; const c",
         "typeInt(0); typeDuplicate(); declParameter(a, true); typeDuplicate(); declParameter(b, true); typePop(); "
         "typeInt(1); declParameter(c, false)"},
        {OLD, S_PARAMETERS, "const c, d; chan e",
         "typeInt(1); declParameter(c, false); typeInt(1); declParameter(d, false); "
         "typeChannel(0); typeDuplicate(); declParameter(e, true); typePop()"},
        {OLD, S_LOCAL_DECL, "clock x; const k 1;",
         "typeClock(0); typeDuplicate(); declVar(x, false); typePop(); typeInt(1); typeDuplicate(); exprNar(1); "
         "declVar(k, true); typePop()"},
        {OLD, S_INST, "Q = P(1);", "instantiationBegin(Q, 0, P); exprNar(1); instantiationEnd(Q, 0, P, 1)"},
    });
}

// A state's expressions come before procState, whose two flags tell the builder which of them to
// expect: the invariant first, then the rate. "A { x <= 5 }" gives true, false; "B { ; 2 }" gives
// false, true; and C, with both, leaves two expressions waiting. A wrong flag would make the
// builder take the wrong number of expressions.
TEST(Parser, TemplatesOfTheNewSyntax)
{
    // An edge without a source reuses the source of the edge before it, so "-> C" after "A -> B"
    // starts at A. The third argument of procEdgeBegin is false for "-u->". In an instantiation
    // the number in both calls counts the new template's own parameters, and the last one of
    // instantiationEnd counts the arguments: "P1(int a) = P(1, a)" gives 1 and 2.
    expectTraces({
        {NEW, S_XTA,
         "process P(int a) { clock x; state A { x <= 5 }, B { ; 2 }, C { x <= 1; 1 : 2 }; commit B; urgent C; "
         "init A; trans A -> B { guard x > 1; sync c!; assign x = 0; }, -> C { select i : int[0,2]; }, "
         "B -u-> A {}; } system P;",
         "typeInt(0); declParameter(a, false); procBegin(P, true, , ); typeClock(0); typeDuplicate(); "
         "declVar(x, false); typePop(); exprId(x); exprNar(5); exprBinary(18); procState(A, true, false); "
         "exprNar(2); procState(B, false, true); exprId(x); exprNar(1); exprBinary(18); exprNar(1); exprNar(2); "
         "exprBinary(16); procState(C, true, true); procStateCommit(B); procStateUrgent(C); procStateInit(A); "
         "procEdgeBegin(A, B, true, ); exprId(x); exprNar(1); exprBinary(22); procGuard(); exprId(c); "
         "procSync(1); exprId(x); exprNar(0); exprAssignment(82); procUpdate(); procEdgeEnd(A, B); "
         "procEdgeBegin(A, C, true, ); exprNar(0); exprNar(2); typeBoundedInt(0); procSelect(i); "
         "procEdgeEnd(A, C); procEdgeBegin(B, A, false, ); procEdgeEnd(B, A); procEnd(); process(P); "
         "processListEnd(); done()"},
        {NEW, S_XTA_PROCESS,
         "process P() { state A, B; branchpoint X1; init A; trans A -> X1 {}, X1 -> B { probability 3; }; }",
         "procBegin(P, true, , ); procState(A, false, false); procState(B, false, false); procBranchpoint(X1); "
         "procStateInit(A); procEdgeBegin(A, X1, true, ); procEdgeEnd(A, X1); procEdgeBegin(X1, B, true, ); "
         "exprNar(3); procProb(); procEdgeEnd(X1, B); procEnd()"},
        {NEW, S_XTA_PROCESS, "process E() { }", "procBegin(E, true, , ); procEnd()"},
        {NEW, S_XTA, "P1(int a) = P(1, a); system P1;",
         "typeInt(0); declParameter(a, false); instantiationBegin(P1, 1, P); exprNar(1); exprId(a); "
         "instantiationEnd(P1, 1, P, 2); process(P1); processListEnd(); done()"},
        {NEW, S_XTA, "Q() = P(); system Q;",
         "instantiationBegin(Q, 0, P); instantiationEnd(Q, 0, P, 0); process(Q); processListEnd(); done()"},
    });
}

// The flag of declProgress tells whether a guard was pushed ahead of the measure: "x > 0 : y"
// gives true and "z" gives false. Each Gantt entry is opened by ganttStart() even when it has no
// "for" part, so its selections have a place to go. Both sections follow processListEnd() and come
// before done(), which closes the model.
TEST(Parser, ProgressMeasuresAndGanttCharts)
{
    expectTraces({
        {NEW, S_XTA,
         "system P; progress { x > 0 : y; z; } gantt { G(i : int[0,1]) : x -> 1, for (j : int[0,2]) y -> 2; }",
         "process(P); processListEnd(); exprId(x); exprNar(0); exprBinary(22); exprId(y); declProgress(true); "
         "exprId(z); declProgress(false); ganttDeclStart(G); exprNar(0); exprNar(1); typeBoundedInt(0); "
         "ganttDeclSelect(i); exprId(x); exprNar(1); ganttStart(); ganttEntryEnd(); ganttStart(); exprNar(0); "
         "exprNar(2); typeBoundedInt(0); ganttEntrySelect(j); exprId(y); exprNar(2); ganttEntryEnd(); "
         "ganttDeclEnd(); done()"},
    });
}

// Commas in an old invariant or guard mean conjunction: "a < 1, a < 2" ends in exprBinary(10), the
// same call that && makes in the new syntax. Parameter groups are separated by ";" here, and a
// template may leave out its parameter list altogether. The trailing "-> A {}" shows source reuse
// in this syntax too.
TEST(Parser, WholeModelOfTheOldSyntax)
{
    expectTraces({
        {OLD, S_XTA,
         "const N 2; process P(int a; const b) { state A { a < 1, a < 2 }, B; init A; "
         "trans A -> B { guard a > 0, a < N; sync c?; assign a = 1; }, -> A {}; } Q = P(x, 1); system Q;",
         "typeInt(1); typeDuplicate(); exprNar(2); declVar(N, true); typePop(); typeInt(0); typeDuplicate(); "
         "declParameter(a, true); typePop(); typeInt(1); declParameter(b, false); procBegin(P, true, , ); "
         "exprId(a); exprNar(1); exprBinary(17); exprId(a); exprNar(2); exprBinary(17); exprBinary(10); "
         "procState(A, true, false); procState(B, false, false); procStateInit(A); procEdgeBegin(A, B, true, ); "
         "exprId(a); exprNar(0); exprBinary(22); exprId(a); exprId(N); exprBinary(17); exprBinary(10); "
         "procGuard(); exprId(c); procSync(0); exprId(a); exprNar(1); exprAssignment(82); procUpdate(); "
         "procEdgeEnd(A, B); procEdgeBegin(A, A, true, ); procEdgeEnd(A, A); procEnd(); "
         "instantiationBegin(Q, 0, P); exprId(x); exprNar(1); instantiationEnd(Q, 0, P, 2); process(Q); "
         "processListEnd(); done()"},
        {OLD, S_XTA, "process P { state A; init A; } system P;",
         "procBegin(P, true, , ); procState(A, false, false); procStateInit(A); procEnd(); process(P); "
         "processListEnd(); done()"},
    });
}

// Guards, updates, synchronisations and weights finish with a proc call of their own. Invariants,
// rates and plain expressions do not: they leave the expression with the builder, and whoever
// asked for the parse has to collect it.
TEST(Parser, LabelTexts)
{
    // The same comma means different things: in an old guard it joins conditions with
    // exprBinary(10), in an update list it becomes exprComma(). procSync gets 0 for "?", 1 for "!"
    // and 2 for a channel with neither. ":=" and "=" both give exprAssignment(82).
    expectTraces({
        {NEW, S_INVARIANT, "x <= 5", "exprId(x); exprNar(5); exprBinary(18)"},
        {OLD, S_INVARIANT, "x <= 5, y < 2",
         "exprId(x); exprNar(5); exprBinary(18); exprId(y); exprNar(2); exprBinary(17); exprBinary(10)"},
        {NEW, S_GUARD, "x > 1", "exprId(x); exprNar(1); exprBinary(22); procGuard()"},
        {OLD, S_GUARD, "a, b", "exprId(a); exprId(b); exprBinary(10); procGuard()"},
        {NEW, S_SYNC, "c[1]!", "exprId(c); exprNar(1); exprArray(); procSync(1)"},
        {OLD, S_SYNC, "c?", "exprId(c); procSync(0)"},
        {NEW, S_SYNC, "c", "exprId(c); procSync(2)"},
        {NEW, S_ASSIGN, "x = 1, y = 2",
         "exprId(x); exprNar(1); exprAssignment(82); exprId(y); exprNar(2); exprAssignment(82); exprComma(); "
         "procUpdate()"},
        {OLD, S_ASSIGN, "x := 1", "exprId(x); exprNar(1); exprAssignment(82); procUpdate()"},
        {NEW, S_SELECT, "i : int[0,3], j : S",
         "exprNar(0); exprNar(3); typeBoundedInt(0); procSelect(i); typeName(0, S); procSelect(j)"},
        {NEW, S_PROBABILITY, "2", "exprNar(2); procProb()"},
        {NEW, S_EXPONENTIALRATE, "1:2", "exprNar(1); exprNar(2); exprBinary(16)"},
        {NEW, S_EXPRESSION_LIST, "1, 2", "exprNar(1); exprNar(2); exprComma()"},
        {NEW, S_INST, "Q = P();", "instantiationBegin(Q, 0, P); instantiationEnd(Q, 0, P, 0)"},
        {NEW, S_INSTANCELINE, "I", "instanceName(I, false)"},
        {NEW, S_INSTANCELINE, "I(1, x)", "instanceNameBegin(I); exprNar(1); exprId(x); instancNameEnd(I, 2)"},
        {NEW, S_MESSAGE, "c", "exprId(c); procMessage(0)"},
        {NEW, S_UPDATE, "x = 1", "exprId(x); exprNar(1); exprAssignment(82); procLscUpdate()"},
        {NEW, S_CONDITION, "x > 1", "exprId(x); exprNar(1); exprBinary(22); procCondition()"},
    });
}

// The else belongs to the nearest if. In the first case ifThen() follows "x = 1", the else branch
// comes next, and ifThenElse(true) closes the inner if; after that ifThen() and ifThenElse(false)
// close the outer one. A builder must therefore keep open ifs on a stack.
TEST(Parser, Statements)
{
    // The opening call does not sit at the same place in every loop. The three expressions of a
    // for come before forBegin(), but whileBegin() comes before its condition, and the condition
    // of a do loop follows the body, just ahead of doWhileEnd(). An iteration's type precedes
    // iterationBegin so that the variable can be declared there.
    expectTraces({
        {NEW, S_DECLARATION, "void f() { if (a) if (b) x = 1; else x = 2; }",
         "typeVoid(); declFuncBegin(f); ifBegin(); exprId(a); ifCondition(); ifBegin(); exprId(b); ifCondition(); "
         "exprId(x); exprNar(1); exprAssignment(82); exprStatement(); ifThen(); exprId(x); exprNar(2); "
         "exprAssignment(82); exprStatement(); ifThenElse(true); ifThen(); ifThenElse(false); declFuncEnd()"},
        {NEW, S_DECLARATION,
         "int f() { for (i = 0; i < 2; i++) ; while (x) { } do x--; while (x > 0); "
         "for (k : int[0,1]) assert k >= 0; return 1; }",
         "typeInt(0); declFuncBegin(f); exprId(i); exprNar(0); exprAssignment(82); exprId(i); exprNar(2); "
         "exprBinary(17); exprId(i); exprPostIncrement(); forBegin(); emptyStatement(); forEnd(); whileBegin(); "
         "exprId(x); blockBegin(); blockEnd(); whileEnd(); doWhileBegin(); exprId(x); exprPostDecrement(); "
         "exprStatement(); exprId(x); exprNar(0); exprBinary(22); doWhileEnd(); exprNar(0); exprNar(1); "
         "typeBoundedInt(0); iterationBegin(k); exprId(k); exprNar(0); exprBinary(21); assertStatement(); "
         "iterationEnd(k); exprNar(1); returnStatement(true); declFuncEnd()"},
        {NEW, S_DECLARATION, "void f() { { int y; y = 1; } }",
         "typeVoid(); declFuncBegin(f); blockBegin(); typeInt(0); typeDuplicate(); declVar(y, false); typePop(); "
         "exprId(y); exprNar(1); exprAssignment(82); exprStatement(); blockEnd(); declFuncEnd()"},
    });
}

// Since each trace is postfix, it shows the grouping directly. "a < b == c < d" compares the two
// comparisons, "x <? y + 1" adds before taking the minimum, and "a <? b < c" takes the minimum
// before comparing. Implication has no operator code of its own: "a imply b" becomes the negation
// of a, then b, then exprBinary(11), the call that || makes.
TEST(Parser, ExpressionsAndPrecedence)
{
    // 2147483648 does not fit a signed 32-bit number, so minus and digits together yield a single
    // exprNar(-2147483648) with no unary minus. Compare "int[-1,1]", where 1 is negated by
    // exprUnary(1). Implication groups to the left and assignment to the right: "x += y -= 2"
    // assigns to y first. Built-in functions get one call chosen by their number of arguments,
    // while "f(x)" is bracketed by exprCallBegin and exprCallEnd with the argument count.
    expectTraces({
        {NEW, S_EXPRESSION, "-2147483648", "exprNar(-2147483648)"},
        {NEW, S_EXPRESSION, "x + -2147483648", "exprId(x); exprNar(-2147483648); exprBinary(0)"},
        {NEW, S_EXPRESSION, "a imply b imply c",
         "exprId(a); exprUnary(23); exprId(b); exprBinary(11); exprUnary(23); exprId(c); exprBinary(11)"},
        {NEW, S_EXPRESSION, "not a && b", "exprId(a); exprUnary(23); exprId(b); exprBinary(10)"},
        {NEW, S_EXPRESSION, "a < b == c < d",
         "exprId(a); exprId(b); exprBinary(17); exprId(c); exprId(d); exprBinary(17); exprBinary(19)"},
        {NEW, S_EXPRESSION, "x <? y + 1", "exprId(x); exprId(y); exprNar(1); exprBinary(0); exprBinary(13)"},
        {NEW, S_EXPRESSION, "a <? b < c", "exprId(a); exprId(b); exprBinary(13); exprId(c); exprBinary(17)"},
        {NEW, S_EXPRESSION, "f(x)[2].y'",
         "exprId(f); exprCallBegin(); exprId(x); exprCallEnd(1); exprNar(2); exprArray(); exprDot(y); "
         "exprUnary(15)"},
        {NEW, S_EXPRESSION, "a = b ? c : d = e",
         "exprId(a); exprId(b); exprId(c); exprId(d); exprId(e); exprAssignment(82); exprInlineIf(); "
         "exprAssignment(82)"},
        {NEW, S_EXPRESSION, "x += y -= 2", "exprId(x); exprId(y); exprNar(2); exprAssignment(84); exprAssignment(83)"},
        {NEW, S_EXPRESSION, "a % b * c / d - e",
         "exprId(a); exprId(b); exprBinary(4); exprId(c); exprBinary(2); exprId(d); exprBinary(3); exprId(e); "
         "exprBinary(1)"},
        {NEW, S_EXPRESSION, "a & b | c ^ d << 1",
         "exprId(a); exprId(b); exprBinary(5); exprId(c); exprId(d); exprNar(1); exprBinary(8); exprBinary(7); "
         "exprBinary(6)"},
        {NEW, S_EXPRESSION, "true || false && 1.5 > 2 xor a or b",
         "exprTrue(); exprFalse(); exprDouble(1.5); exprNar(2); exprBinary(22); exprBinary(10); exprBinary(11); "
         "exprId(a); exprBinary(12); exprId(b); exprBinary(11)"},
        {NEW, S_EXPRESSION, "-x++ + !y", "exprId(x); exprPostIncrement(); exprUnary(1); exprId(y); exprUnary(23); "
                                         "exprBinary(0)"},
        {NEW, S_EXPRESSION, "++x - --y + +z",
         "exprId(x); exprPreIncrement(); exprId(y); exprPreDecrement(); exprBinary(1); exprId(z); exprUnary(0); "
         "exprBinary(0)"},
        {NEW, S_EXPRESSION, "P.location", "exprId(P); exprLocation()"},
        {NEW, S_EXPRESSION, "\"txt\"", "exprString(\"txt\")"},
        {NEW, S_EXPRESSION, "fma(1.5, 2, sqrt(x)) + pow(2, 3) + random(1)",
         "exprDouble(1.5); exprNar(2); exprId(x); exprBuiltinFunction1(43); exprBuiltinFunction3(30); exprNar(2); "
         "exprNar(3); exprBuiltinFunction2(42); exprBinary(0); exprNar(1); exprBuiltinFunction1(80); exprBinary(0)"},
        {NEW, S_EXPRESSION, "abs(x) + normal(1, 2)",
         "exprId(x); exprBuiltinFunction1(27); exprNar(1); exprNar(2); exprBuiltinFunction2(81); exprBinary(0)"},
        {NEW, S_EXPRESSION, "A + U + W + R + E",
         "exprId(A); exprId(U); exprBinary(0); exprId(W); exprBinary(0); exprId(R); exprBinary(0); exprId(E); "
         "exprBinary(0)"},
        {NEW, S_EXPRESSION, "f()", "exprId(f); exprCallBegin(); exprCallEnd(0)"},
    });
}

// Whether the range is a known type name decides the form. With S the type is built and the plain
// Begin and End calls are used; with P, which is not registered, the name is pushed as an
// expression and the Dynamic calls are used. Either way Begin must come before the body, because
// the body refers to the bound variable.
TEST(Parser, Quantifiers)
{
    // The plain form takes as much as it can: "sum (i : int[0,3]) f(i) + 1" has the addition
    // inside the sum, and only parentheses around the whole quantifier stop it, as in the third
    // case. The dynamic form ends early: in "sum (p : P) p.x" the sum closes after p and the dot
    // applies to its result, so the body needs parentheses to keep the dot inside.
    expectTraces({
        {NEW, S_EXPRESSION, "sum (i : int[0,3]) f(i) + 1",
         "exprNar(0); exprNar(3); typeBoundedInt(0); exprSumBegin(i); exprId(f); exprCallBegin(); exprId(i); "
         "exprCallEnd(1); exprNar(1); exprBinary(0); exprSumEnd(i)"},
        {NEW, S_EXPRESSION, "forall (i : S) a[i] = 1 ? 2 : 3",
         "typeName(0, S); exprForAllBegin(i); exprId(a); exprId(i); exprArray(); exprNar(1); exprNar(2); "
         "exprNar(3); exprInlineIf(); exprAssignment(82); exprForAllEnd(i)"},
        {NEW, S_EXPRESSION, "(exists (i : S) a[i]) && b",
         "typeName(0, S); exprExistsBegin(i); exprId(a); exprId(i); exprArray(); exprExistsEnd(i); exprId(b); "
         "exprBinary(10)"},
        {NEW, S_EXPRESSION, "sum (p : P) p.x",
         "exprId(P); exprSumDynamicBegin(p, P); exprId(p); exprSumDynamicEnd(p); exprDot(x)"},
        {NEW, S_EXPRESSION, "sum (p : P) (p.x)",
         "exprId(P); exprSumDynamicBegin(p, P); exprId(p); exprDot(x); exprSumDynamicEnd(p)"},
        {NEW, S_EXPRESSION, "forall (p : P) (p.x > 0)",
         "exprId(P); exprForAllDynamicBegin(p, P); exprId(p); exprDot(x); exprNar(0); exprBinary(22); "
         "exprForAllDynamicEnd(p)"},
        {NEW, S_EXPRESSION, "exists (p : P) (p.x)",
         "exprId(P); exprExistsAllDynamicBegin(p, P); exprId(p); exprDot(x); exprExistsAllDynamicEnd(p)"},
        {NEW, S_EXPRESSION, "spawn P(1, 2)", "exprId(P); exprNar(1); exprNar(2); exprSpawn(2)"},
        {NEW, S_EXPRESSION, "exit()", "exprExit()"},
    });
}

// Each query ends with property(), which is the builder's signal to take the finished expression.
// Empty text and blank lines produce no call, and a carriage return before the line feed makes no
// difference. A query block inside a model delivers its queries before done(), and an empty block
// adds nothing.
TEST(Parser, QueriesAndLists)
{
    // The words sup and inf open a query only when a colon or a braced condition follows;
    // elsewhere they are names, as in "sup > 1" and "inf.E". A missing condition is filled in with
    // exprTrue(), so the builder finds two operands in either case: "sup: x, y" pushes true and a
    // list of two, "inf{a}: x" pushes a and a list of one.
    expectTraces({
        {QUERY, S_PROPERTY, "", ""},
        {QUERY, S_PROPERTY, "A[] x > 0\n\nE<> y",
         "exprId(x); exprNar(0); exprBinary(22); exprUnary(96); property(); exprId(y); exprUnary(93); property()"},
        {QUERY, S_PROPERTY, "A<> a\r\nE[] b\n",
         "exprId(a); exprUnary(95); property(); exprId(b); exprUnary(94); property()"},
        {QUERY, S_PROPERTY, "A[] (a && A<> b)",
         "exprId(a); exprId(b); exprUnary(95); exprBinary(10); exprUnary(96); property()"},
        {QUERY, S_PROPERTY, "A[] (a and A<> b)",
         "exprId(a); exprId(b); exprUnary(95); exprBinary(10); exprUnary(96); property()"},
        // Written first, A<> ends at the first conjunction: (A<> b) && a, then (A<> b) && (a && c).
        {QUERY, S_PROPERTY, "A[] (A<> b && a)",
         "exprId(b); exprUnary(95); exprId(a); exprBinary(10); exprUnary(96); property()"},
        {QUERY, S_PROPERTY, "A[] (A<> b == 1 and a && c)",
         "exprId(b); exprNar(1); exprBinary(19); exprUnary(95); exprId(a); exprId(c); exprBinary(10); "
         "exprBinary(10); exprUnary(96); property()"},
        {QUERY, S_PROPERTY, "x --> y", "exprId(x); exprId(y); exprBinary(97); property()"},
        {QUERY, S_PROPERTY, "A[ a U b ]", "exprId(a); exprId(b); exprBinary(98); property()"},
        {QUERY, S_PROPERTY, "A[ a W b ]", "exprId(a); exprId(b); exprBinary(99); property()"},
        {QUERY, S_PROPERTY, "E<> deadlock", "exprDeadlock(); exprUnary(93); property()"},
        {QUERY, S_PROPERTY, "E<> sup > 1", "exprId(sup); exprNar(1); exprBinary(22); exprUnary(93); property()"},
        {QUERY, S_PROPERTY, "A[] inf.E < 1",
         "exprId(inf); exprDot(E); exprNar(1); exprBinary(17); exprUnary(96); property()"},
        {QUERY, S_PROPERTY, "sup: x, y",
         "exprTrue(); exprId(x); exprId(y); exprNary(136, 2); exprBinary(123); property()"},
        {QUERY, S_PROPERTY, "inf{a}: x", "exprId(a); exprId(x); exprNary(136, 1); exprBinary(124); property()"},
        {QUERY, S_PROPERTY, "sat: scn", "scenario(scn); exprScenario(scn); property()"},
        {QUERY, S_PROPERTY, "E<> numOf(P) > 1",
         "exprId(P); exprNumOf(); exprNar(1); exprBinary(22); exprUnary(93); property()"},
        {QUERY, S_PROPERTY, "E<> foreach (p : P) p.x",
         "exprId(P); exprForeachDynamicBegin(p, P); exprId(p); exprForeachDynamicEnd(p); exprDot(x); "
         "exprUnary(93); property()"},
        {NEW, S_XTA, "system P; query { E<> x } query { }",
         "process(P); processListEnd(); exprId(x); exprUnary(93); property(); done()"},
        {NEW, S_PROPERTY, "A[] x", "exprId(x); exprUnary(96); property()"},
    });
}

// The kind of bound is passed as a number: 1 for "<=", 0 for "#<=" and 2 for a bound on a given
// expression. Kind 2 also leaves one more operand behind, since "x<=10" pushes x before 10, so a
// builder has to look at the kind before it collects the operands.
TEST(Parser, StatisticalQueries)
{
    // exprSimulate receives the runs, the bound kind, the number of watched expressions, and then
    // whether a goal follows and how often it must be met: "{x, y} : 3 : x > 2" ends in 2, true,
    // 3, and a goal without a count gives 0. The path "<>" is passed as 111 and "[]" as 110. An
    // until also uses 111 but sets the last flag, which tells the builder that two conditions were
    // pushed.
    expectTraces({
        {QUERY, S_PROPERTY, "simulate 5 [<=100] {x, y} : 3 : x > 2",
         "exprNar(100); exprId(x); exprId(y); exprId(x); exprNar(2); exprBinary(22); "
         "exprSimulate(5, 1, 2, true, 3); property()"},
        {QUERY, S_PROPERTY, "simulate 5 [<=100] {x}", "exprNar(100); exprId(x); exprSimulate(5, 1, 1, false, 0); "
                                                      "property()"},
        {QUERY, S_PROPERTY, "simulate 2 [#<=9] {x} : x > 1",
         "exprNar(9); exprId(x); exprId(x); exprNar(1); exprBinary(22); exprSimulate(2, 0, 1, true, 0); property()"},
        {QUERY, S_PROPERTY, "Pr[<=10](<> goal) >= 0.5",
         "exprNar(10); exprId(goal); exprProbaQualitative(1, 111, 21, 0.5); property()"},
        {QUERY, S_PROPERTY, "Pr[#<=10](<> goal)", "exprNar(10); exprId(goal); exprProbaQuantitative(0, 111, false); "
                                                  "property()"},
        {QUERY, S_PROPERTY, "Pr[x<=10]([] goal) <= 0.1",
         "exprId(x); exprNar(10); exprId(goal); exprProbaQualitative(2, 110, 18, 0.1); property()"},
        {QUERY, S_PROPERTY, "Pr[<=5](a U b)",
         "exprNar(5); exprId(a); exprId(b); exprProbaQuantitative(1, 111, true); property()"},
        {QUERY, S_PROPERTY, "Pr[<=5](<> a) >= Pr[<=6]([] b)",
         "exprNar(5); exprId(a); exprNar(6); exprId(b); exprProbaCompare(1, 111, 1, 110); property()"},
        {QUERY, S_PROPERTY, "Pr[<=5](<> a) under S >= Pr[#<=6]([] b)",
         "exprNar(5); exprId(a); subjection(S); exprNar(6); exprId(b); exprProbaCompare(1, 111, 0, 110); "
         "property()"},
        {QUERY, S_PROPERTY, "E[<=10; 100](max: x)", "exprNar(10); exprNar(100); exprId(x); exprProbaExpected(1, max); "
                                                   "property()"},
        {QUERY, S_PROPERTY, "Pr (a U[0,5] b)",
         "exprId(a); exprId(b); exprMitlUntil(0, 5); exprMitlUntil(); property()"},
        {QUERY, S_PROPERTY, "Pr ((a R[1,2] b) && (X c) || (<>[0,3] d) && ([][1,4] e))",
         "exprId(a); exprId(b); exprMitlRelease(1, 2); exprId(c); exprMitlNext(); exprBinary(10); exprId(d); "
         "exprMitlDiamond(0, 3); exprId(e); exprMitlBox(1, 4); exprBinary(10); exprBinary(11); exprMitlUntil(); "
         "property()"},
    });
}

// A strategy is declared after property(), so the name S attaches to a query that is already
// complete. The "under" and "imitate" parts are reported after the formula but before the operator
// that wraps it: "control: A<> goal under S" calls subjection(S) ahead of exprUnary(112).
TEST(Parser, StrategyQueries)
{
    // Absent and empty feature lists differ. Without lists two exprTrue() are pushed, whereas "{x}
    // -> {}" pushes a list of one and a list of none, so the operand count stays the same. The
    // forms of control_t* are told apart by the arity of the call: two arguments lead to
    // exprTernary, one to exprBinary and none to exprUnary.
    expectTraces({
        {QUERY, S_PROPERTY, "strategy S = control: A<> goal",
         "exprId(goal); exprUnary(95); exprUnary(112); property(); strategyDeclaration(S)"},
        {QUERY, S_PROPERTY, "saveStrategy(\"f.json\", S)",
         "exprString(\"f.json\"); subjection(S); exprSaveStrategy(); property()"},
        {QUERY, S_PROPERTY, "minE(cost) [<=10] : <> goal",
         "exprId(cost); exprNar(10); exprTrue(); exprTrue(); exprId(goal); exprMinMaxExp(119, 1, 1, 111); "
         "property()"},
        {QUERY, S_PROPERTY, "maxE[<=10] {x} -> {}: [] g under S",
         "exprNar(10); exprId(x); exprNary(136, 1); exprNary(136, 0); exprId(g); subjection(S); "
         "exprMinMaxExp(120, 0, 1, 110); property()"},
        {QUERY, S_PROPERTY, "minPr[<=10] {x} -> {y}: <> g imitate T",
         "exprNar(10); exprId(x); exprNary(136, 1); exprId(y); exprNary(136, 1); exprId(g); imitation(T); "
         "exprMinMaxExp(119, 2, 1, 111); property()"},
        {QUERY, S_PROPERTY, "control: A<> goal under S",
         "exprId(goal); exprUnary(95); subjection(S); exprUnary(112); property()"},
        {QUERY, S_PROPERTY, "E<> control: A[] safe", "exprId(safe); exprUnary(96); exprUnary(114); property()"},
        {QUERY, S_PROPERTY, "{a, b} control: A[] safe",
         "exprId(a); exprId(b); exprNary(136, 2); exprId(safe); exprUnary(96); exprBinary(113); property()"},
        {QUERY, S_PROPERTY, "control_t*(5, 2): A<> g",
         "exprNar(5); exprNar(2); exprId(g); exprUnary(95); exprTernary(115, false); property()"},
        {QUERY, S_PROPERTY, "control_t*(5): A<> g",
         "exprNar(5); exprId(g); exprUnary(95); exprBinary(116); property()"},
        {QUERY, S_PROPERTY, "control_t*: A<> g", "exprId(g); exprUnary(95); exprUnary(117); property()"},
        {QUERY, S_PROPERTY, "loadStrategy(\"s.json\")",
         "exprTrue(); exprTrue(); exprString(\"s.json\"); exprLoadStrategy(); property()"},
        {QUERY, S_PROPERTY, "E<> simulation > 1 under S",
         "exprId(simulation); exprNar(1); exprBinary(22); exprUnary(93); subjection(S); property()"},
    });
}

namespace {

// One text that must raise errors, or must pass although it looks wrong.
struct ErrorCase
{
    Mode mode;
    xta_part_t part;
    std::string text;
    // 0 together with a non-empty errors text means that the parser recovered; -1 means that it
    // gave up.
    int32_t result;
    const char* errors;
    // Null leaves the calls unchecked, while an empty string demands that no call was recorded.
    const char* trace;
};

// The counterpart of expectTraces for failing texts: result, error texts and, if given, the calls
// made up to and after the error. The calls matter because a builder has already acted on
// everything read before the error.
void expectErrors(const std::initializer_list<ErrorCase>& cases)
{
    for (const ErrorCase& c : cases) {
        TracingBuilder builder;
        EXPECT_EQ(parse(builder, c.mode, c.part, c.text.c_str()), c.result) << c.text;
        EXPECT_EQ(builder.errorTexts(), c.errors) << c.text;
        if (c.trace != nullptr) {
            EXPECT_EQ(builder.trace(), c.trace) << c.text;
        }
    }
}

}  // namespace

// Each expected message is built from a translated template, and the tokens appear under the
// grammar's names. The list after "$expecting" is present only for some states; where the message
// stops at the unexpected token, as for "x >", no alternatives are named.
TEST(ParserErrors, MessagesNameTheUnexpectedAndExpectedTokens)
{
    // The number 2147483648 is a token of its own that is accepted after a sign but not after a
    // binary minus, so "x - 2147483648" fails while "x + -2147483648" parses. One larger,
    // 2147483649, is refused by the scanner with $Overflow, and the parser then adds its own
    // complaint about T_ERROR. Pmax arrives as T_ID because its disabling bit keeps it from being
    // a keyword, even in a query.
    expectErrors({
        {QUERY, S_PROPERTY, "x >", -1, "$syntax_error: $unexpected end of file", nullptr},
        // Default reductions have closed the query list before the error is seen.
        {QUERY, S_PROPERTY, "2147483649", -1,
         "$Overflow; $syntax_error: $unexpected T_ERROR, $expecting end of file", nullptr},
        {NEW, S_XTA, "", -1, "$syntax_error: $unexpected end of file", ""},
        {NEW, S_EXPRESSION, "2147483648", -1, "$syntax_error: $unexpected T_POS_NEG_MAX", ""},
        {NEW, S_EXPRESSION, "x - 2147483648", -1, "$syntax_error: $unexpected T_POS_NEG_MAX", nullptr},
        {QUERY, S_PROPERTY, "Pr[<=10](<> goal) >= 1", -1,
         "$syntax_error: $unexpected T_NAT, $expecting T_FLOATING", nullptr},
        {QUERY, S_PROPERTY, "Pmax x", -1, "$syntax_error: $unexpected T_ID", nullptr},
        // At the start of a query A[ and E[ open the until and expected-value forms, so an
        // indexed name A[i] or E[i] cannot begin a query; elsewhere the letters are names.
        {QUERY, S_PROPERTY, "A[1] --> x", -1, "$syntax_error: $unexpected ']'", nullptr},
        {QUERY, S_PROPERTY, "E[1] --> x", -1, "$syntax_error: $unexpected ']'", nullptr},
        {QUERY, S_PROPERTY, "x --> A[1] + E[2]", 0, "",
         "exprId(x); exprId(A); exprNar(1); exprArray(); exprId(E); exprNar(2); exprArray(); exprBinary(0); "
         "exprBinary(97); property()"},
        {NEW, S_DECLARATION, "int x", -1,
         "$syntax_error: $unexpected end of file, $expecting ';' $or ','",
         "typeInt(0); typeDuplicate(); declVar(x, false)"},
        {NEW, S_DECLARATION, "void f() { for (;;) ; }", 0,
         "$syntax_error: $unexpected ';'", nullptr},
        // The broken function body ends at the error; the declaration after it is read at the
        // top level, where the closing brace is then out of place.
        {NEW, S_DECLARATION, "void f() { x = 1; int y; }", -1,
         "$syntax_error: $unexpected T_INT; $syntax_error: $unexpected '}', $expecting end of file",
         "typeVoid(); declFuncBegin(f); exprId(x); exprNar(1); exprAssignment(82); exprStatement(); declFuncEnd(); "
         "typeInt(0); typeDuplicate(); declVar(y, false); typePop()"},
        // A part outside the table injects no start token.
        {NEW, static_cast<xta_part_t>(21), "system P;", -1, "$syntax_error: $unexpected T_SYSTEM", ""},
        {NEW, static_cast<xta_part_t>(-1), "1", -1, "$syntax_error: $unexpected T_NAT", ""},
        // Only urgent broadcast combines prefixes.
        {NEW, S_DECLARATION, "const urgent chan c;", 0, "$syntax_error: $unexpected T_URGENT", nullptr},
        // In model text the query words are plain names.
        {NEW, S_EXPRESSION, "deadlock + sup + Pr", 0, "",
         "exprId(deadlock); exprId(sup); exprBinary(0); exprId(Pr); exprBinary(0)"},
        {QUERY, S_PROPERTY, "E<> x =< 1", -1,
         "$Unknown_symbol; $syntax_error: $unexpected T_ERROR, $expecting end of file", nullptr},
    });
}

// After an error the parser resumes at a later point of the same construct or section, and the
// result is still 0. The builder keeps what it had already received: in "int x = ; int y;" the
// first typeInt and typeDuplicate are never matched by a typePop, so a builder must tolerate
// leftovers on its stacks once an error has been reported.
TEST(ParserErrors, RecoveryGoesOnAfterTheBrokenPart)
{
    // A broken expression in parentheses or brackets is replaced by exprFalse(), which gives the
    // surrounding operator an operand. A broken argument list counts as empty: "f(1 +)" ends in
    // exprCallEnd(0) although 1 was pushed. A broken invariant makes procState report none, and an
    // old template without a name is called "_". An error in one query block does not stop the
    // next block from being read.
    expectErrors({
        {NEW, S_DECLARATION, "int x = ; int y;", 0, "$syntax_error: $unexpected ';'",
         "typeInt(0); typeDuplicate(); typeInt(0); typeDuplicate(); declVar(y, false); typePop()"},
        {NEW, S_XTA, "system P Q;", 0, "$syntax_error: $unexpected T_ID, $expecting T_LT $or ';' $or ','",
         "process(P); processListEnd(); done()"},
        {NEW, S_XTA_PROCESS, "process P() { state A; init A; trans A -> A { guard x > ; }; }", 0,
         "$syntax_error: $unexpected ';'",
         "procBegin(P, true, , ); procState(A, false, false); procStateInit(A); procEdgeBegin(A, A, true, ); "
         "exprId(x); procGuard(); procEdgeEnd(A, A); procEnd()"},
        {NEW, S_SYNC, "c ) !", 0, "$syntax_error: $unexpected ')'", "exprId(c); procSync(1)"},
        {NEW, S_SYNC, "c ] ?", 0, "$syntax_error: $unexpected ']'", "exprId(c); procSync(0)"},
        {NEW, S_XTA_PROCESS, "process P() { state A { x < }; init A; }", 0, "$syntax_error: $unexpected '}'",
         "procBegin(P, true, , ); exprId(x); procState(A, false, false); procStateInit(A); procEnd()"},
        {NEW, S_DECLARATION, "typedef struct { int ; } T;", 0, "$syntax_error: $unexpected ';'",
         "typeInt(0); typeStruct(0, 0); typeDuplicate(); declTypeDef(T); typePop()"},
        {NEW, S_EXPRESSION, "f(1 +) + a[ ] + (*)", 0,
         "$syntax_error: $unexpected ')'; $syntax_error: $unexpected ']'; $syntax_error: $unexpected T_MULT",
         "exprId(f); exprCallBegin(); exprNar(1); exprCallEnd(0); exprId(a); exprFalse(); exprBinary(0); "
         "exprFalse(); exprBinary(0)"},
        {OLD, S_XTA, "process { state A; init A; } system P;", 0, "$syntax_error: $unexpected '{'",
         "procBegin(_, true, , ); procState(A, false, false); procStateInit(A); procEnd(); process(P); "
         "processListEnd(); done()"},
        {NEW, S_XTA, "system P; query { E<> } query { A[] x }", 0, "$syntax_error: $unexpected '}'",
         "process(P); processListEnd(); exprId(x); exprUnary(96); property(); done()"},
        // Query text has no error production at the level of a line.
        {QUERY, S_PROPERTY, "E<> )\nA[] x", -1, "$syntax_error: $unexpected ')'", ""},
    });
}

// The parser's stack is limited, and every open parenthesis occupies it until its partner is read.
// Overrunning it is an ordinary error with result -1, not a crash.
TEST(ParserErrors, NestingBeyondTheStackIsExhaustedMemory)
{
    // With 200 levels the stack runs out before x is reached, so no call is recorded.
    const std::string nested = std::string(200, '(') + "x" + std::string(200, ')');
    expectErrors({
        {QUERY, S_PROPERTY, nested, -1, "$memory_exhausted", ""},
        {NEW, S_EXPRESSION, nested, -1, "$memory_exhausted", ""},
    });
    // 150 levels still fit, and parentheses make no call of their own, which leaves exprId(x)
    // alone. Together the two depths bracket the limit.
    const std::string shallow = std::string(150, '(') + "x" + std::string(150, ')');
    expectErrors({{NEW, S_EXPRESSION, shallow, 0, "", "exprId(x)"}});
}

// A TypeException thrown by a builder operation abandons the remaining calls of that grammar
// action, is recorded as an error, and does not disturb the parser's own state. Here neither
// exprScenario nor property() follows for the first query, the second query is complete, and the
// result is 0.
TEST(ParserErrors, ModelErrorsFromTheBuilderSkipTheRestOfTheAction)
{
    class RefusingScenarios : public TracingBuilder
    {
    public:
        // Throws without calling the base class, so the refused operation does not show up in the
        // trace.
        void scenario(const char*) override { throw TIRNA::TypeException("$No_such_scenario"); }
    };
    RefusingScenarios builder;
    builder.recordSpans = true;
    EXPECT_EQ(parsePropertyString("sat: s\nE<> x", &builder, ""), 0);
    EXPECT_EQ(builder.trace(), "exprId(x)@11-12; exprUnary(93)@7-12; property()@7-12");
    ASSERT_EQ(builder.errors.size(), 1u);
    EXPECT_EQ(builder.errors[0].text, "$No_such_scenario");
    // Error positions are absolute, so they are compared relative to the start of the piece. "sat:
    // s" covers offsets 0 to 6, the full extent of the refused query.
    const uint32_t base = builder.lineStarts.front().position;
    EXPECT_EQ(builder.errors[0].position, TIRNA::position_t(base, base + 6));
}

// In "int a[S][S]" two index types are pending, and the dimensions are applied from the right. The
// count must go down even when the builder refuses the first application; otherwise the second
// would be passed 2 instead of 1.
TEST(ParserErrors, ArrayDimensionCountSurvivesAModelError)
{
    // The inner type dimension is refused; the outer one must still see one pending index type.
    class RefusingFirstTypeDimension : public TracingBuilder
    {
    public:
        void typeArrayOfType(uint32_t n) override
        {
            // Refuses once and then delegates, so the trace contains just the second call.
            if (!refused) {
                refused = true;
                throw TIRNA::TypeException("$Invalid_array_size");
            }
            TracingBuilder::typeArrayOfType(n);
        }
        bool refused = false;
    };
    RefusingFirstTypeDimension builder;
    builder.typeNames.insert("S");
    EXPECT_EQ(parseXTA("int a[S][S];", &builder, true, S_DECLARATION, ""), 0);
    EXPECT_EQ(builder.errorTexts(), "$Invalid_array_size");
    // Both typeName calls are there but a single typeArrayOfType(1): the parser went on with the
    // outer dimension and still declared the variable.
    EXPECT_EQ(builder.trace(), "typeInt(0); typeDuplicate(); typeName(0, S); typeName(0, S); typeArrayOfType(1); "
                               "declVar(a, false); typePop()");
}

TEST(ParserErrors, SyntaxErrorsAreReportedAtTheOffendingToken)
{
    TracingBuilder builder;
    EXPECT_EQ(parseXTA("int x;\nint ;", &builder, true, S_DECLARATION, ""), 0);
    ASSERT_EQ(builder.errors.size(), 1u);
    // The second line begins at offset 7, after six characters and the line end, so the ";" that
    // follows "int " is at offset 11 and its span ends at 12.
    const uint32_t base = builder.lineStarts.front().position;
    EXPECT_EQ(builder.errors[0].position, TIRNA::position_t(base + 11, base + 12));

    // The end of input is a token of its own: the empty span at the end of the text, also
    // after trailing blanks and when no start token was handed to the parser.
    struct EndCase
    {
        xta_part_t part;
        const char* text;
        uint32_t end;
    };
    // The offsets equal the text lengths: "x > \n " has six characters, so its end is 6 and not 3,
    // where the last visible token stops. Part 21 injects no start token, which makes the end of
    // input the very first token.
    const EndCase ends[] = {
        {S_DECLARATION, "int x", 5},
        {S_EXPRESSION, "x > \n ", 6},
        {static_cast<xta_part_t>(21), "", 0},
    };
    for (const EndCase& c : ends) {
        TracingBuilder atEnd;
        EXPECT_EQ(parseXTA(c.text, &atEnd, true, c.part, ""), -1) << c.text;
        ASSERT_EQ(atEnd.errors.size(), 1u) << c.text;
        const uint32_t start = atEnd.lineStarts.front().position;
        // Start and end coincide, because the end of input covers no characters.
        EXPECT_EQ(atEnd.errors[0].position, TIRNA::position_t(start + c.end, start + c.end)) << c.text;
    }
}

// An unclosed comment swallows the rest of the text and is reported, but the tokens before it
// still form a complete model, so the result is 0 and done() is called. A closed comment beginning
// with EXPECT: is not simply skipped: its remaining text goes to handleExpectComment at that point
// of the call sequence.
TEST(ParserErrors, UnclosedCommentEndsTheText)
{
    expectErrors({
        {NEW, S_XTA, "system P; /* open", 0, "$Comment_not_closed", "process(P); processListEnd(); done()"},
        {NEW, S_DECLARATION, "int x; /* EXPECT:x*/ int y;", 0, "",
         "typeInt(0); typeDuplicate(); declVar(x, false); typePop(); handleExpectComment(x); typeInt(0); "
         "typeDuplicate(); declVar(y, false); typePop()"},
    });
}

// Before a builder call the current position is set to the span of the construct just recognised.
// Without that, the last scanned token would decide the position: procGuard() for " x " covers 1-2
// and leaves out the blank behind it.
TEST(ParserPositions, ActionsSetTheSpanOfTheirConstruct)
{
    struct SpanCase
    {
        xta_part_t part;
        const char* text;
        const char* trace;
    };
    // A binary operator spans both operands, 0-6 for "a + bb". The final call of "a imply b" is an
    // exception with the empty span 7-7, directly behind the word imply. processListEnd() carries
    // the span of the word system, and done() that of the whole text.
    const SpanCase cases[] = {
        {S_EXPRESSION, "a + bb", "exprId(a)@0-1; exprId(bb)@4-6; exprBinary(0)@0-6"},
        {S_EXPRESSION, "a imply b", "exprId(a)@0-1; exprUnary(23)@0-1; exprId(b)@8-9; exprBinary(11)@7-7"},
        {S_EXPRESSION, "f(x)", "exprId(f)@0-1; exprCallBegin()@0-2; exprId(x)@2-3; exprCallEnd(1)@0-4"},
        {S_GUARD, " x ", "exprId(x)@1-2; procGuard()@1-2"},
        {S_XTA, "system P,\n Q;", "process(P)@7-8; process(Q)@11-12; processListEnd()@0-6; done()@0-13"},
        {S_DECLARATION, "int a[2];",
         "typeInt(0)@0-3; typeDuplicate()@4-5; exprNar(2)@6-7; typeArrayOfSize(0)@5-8; declVar(a, false)@4-8; "
         "typePop()@0-9"},
    };
    for (const SpanCase& c : cases) {
        TracingBuilder builder;
        builder.recordSpans = true;
        EXPECT_EQ(parseXTA(c.text, &builder, true, c.part, "p"), 0) << c.text;
        EXPECT_EQ(builder.trace(), c.trace) << c.text;
    }
}

// Absolute positions keep growing across parses, even when the entry points differ, so one number
// identifies a place in the whole document. Line and offset start afresh with each piece.
TEST(ParserPositions, EachPieceOfTextStartsANewNumberingSpan)
{
    TracingBuilder builder;
    parseXTA("int x;", &builder, true, S_DECLARATION, "/nta/declaration");
    parsePropertyString("E<> x\nA[] y", &builder, "/nta/queries/query[1]");
    // One entry for the declaration and two for the query text, whose line end adds the third.
    ASSERT_EQ(builder.lineStarts.size(), 3u);
    const auto& first = builder.lineStarts[0];
    const auto& second = builder.lineStarts[1];
    EXPECT_EQ(first.path, "/nta/declaration");
    EXPECT_EQ(second.path, "/nta/queries/query[1]");
    // Six characters of "int x;" plus a gap of one, so the end of one piece never equals the start
    // of the next.
    EXPECT_EQ(second.position, first.position + 6 + 1);
    EXPECT_EQ(second.line, 1u);
    EXPECT_EQ(builder.lineStarts[2].line, 2u);
    // The offset counts from the start of the piece: "E<> x" and its line end take six characters.
    EXPECT_EQ(builder.lineStarts[2].offset, 6u);
}

// Names must reach the builder whole, however long they are, and must survive until the last call
// that uses them. An edge names its states again in procEdgeEnd after its body has been read, and
// an edge without a source needs the previous source even later.
TEST(Parser, LongNamesAndLiteralsKeepTheirText)
{
    const std::string from(100, 'f');
    const std::string to(4000, 't');
    const std::string library = "\"" + std::string(300, 'l') + "\"";
    // The last edge leaves out its source, so the 100-character name has to be remembered from the
    // edge before it.
    const std::string text = "import " + library + " int " + from + "();\n" + "process P() { state " + from + ", " +
                             to + "; init " + from + "; trans " + from + " -> " + to + " {}, -> " + from +
                             " {}; } system P;";
    TracingBuilder builder;
    ASSERT_EQ(parseXTAString(text.c_str(), &builder, true), 0);
    EXPECT_EQ(builder.errorTexts(), "");
    EXPECT_EQ(builder.trace(),
              "dynamicLoad(" + library + "); typeInt(0); declExternalFunc(" + from + ", " + from +
                  "); procBegin(P, true, , ); procState(" + from + ", false, false); procState(" + to +
                  ", false, false); procStateInit(" + from + "); procEdgeBegin(" + from + ", " + to +
                  ", true, ); procEdgeEnd(" + from + ", " + to + "); procEdgeBegin(" + from + ", " + from +
                  ", true, ); procEdgeEnd(" + from + ", " + from +
                  "); procEnd(); process(P); processListEnd(); done()");
}

// The file entry points must give the same calls as the string ones. The caller opens the file,
// positions it and closes it after the parse.
TEST(ParserEntryPoints, FilesAreReadThroughTheScanner)
{
    std::FILE* model = std::tmpfile();
    ASSERT_NE(model, nullptr);
    std::fputs("int x;\nsystem P;\n", model);
    // Writing leaves the position at the end, so without the rewind the parser would read an empty
    // model.
    std::rewind(model);
    TracingBuilder builder;
    EXPECT_EQ(parseXTAFile(model, &builder, true), 0);
    EXPECT_EQ(builder.trace(), "typeInt(0); typeDuplicate(); declVar(x, false); typePop(); process(P); "
                               "processListEnd(); done()");
    std::fclose(model);

    std::FILE* queries = std::tmpfile();
    ASSERT_NE(queries, nullptr);
    std::fputs("E<> x\nA[] y\n", queries);
    std::rewind(queries);
    TracingBuilder queryBuilder;
    EXPECT_EQ(parsePropertyFile(queries, &queryBuilder), 0);
    EXPECT_EQ(queryBuilder.trace(), "exprId(x); exprUnary(93); property(); exprId(y); exprUnary(96); property()");
    std::fclose(queries);

    TracingBuilder old;
    EXPECT_EQ(parseXTAString("process P { state A; init A; } system P;", &old, false), 0);
    EXPECT_EQ(old.errorTexts(), "");

    // A NUL byte inside a file is an unknown character like any other.
    std::FILE* withNul = std::tmpfile();
    ASSERT_NE(withNul, nullptr);
    // The byte count is explicit because fputs would stop at the embedded NUL and the case would
    // never reach the scanner.
    std::fwrite("E<> x\0y\nA[] z\n", 1, 15, withNul);
    std::rewind(withNul);
    TracingBuilder nul;
    // The NUL becomes an error token and query text cannot recover from it, so the parse gives up
    // instead of treating the NUL as the end of the text.
    EXPECT_EQ(parsePropertyFile(withNul, &nul), -1);
    EXPECT_EQ(nul.errorTexts(), "$Unknown_symbol; $syntax_error: $unexpected T_ERROR, $expecting end of file");
    std::fclose(withNul);
}
