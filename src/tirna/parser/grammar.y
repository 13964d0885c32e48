/* Grammar of the model and query language.
 *
 * One grammar serves every kind of text: whole models in the new and the old syntax, the
 * pieces of a model document (declarations, parameters, labels, the system section), single
 * expressions and query text. The entry point chooses what is parsed by handing the parser an
 * artificial first token (the start token). Every recognised construct becomes a call on the
 * current builder; the builder is a stack machine, so the calls come in postfix order.
 *
 * Before each builder call the action sets the builder's current position to a span made from
 * the locations of the production's symbols, so that what the call makes carries that span.
 * A TIRNA::TypeException from a builder call is handed to the builder's handleError and the
 * rest of that action is skipped; every other exception leaves the parser.
 */

%code requires {
#include "tirna/language/kinds.h"
#include "tirna/parser/scanner.h"

#include <cstdint>

/* The location of a grammar symbol: absolute character positions, end exclusive. */
struct TirnaSpan
{
    uint32_t start;
    uint32_t end;
};

/* The value of a grammar symbol: a token's number or text, or a nonterminal's count, kind,
 * prefix, flag or name. Each symbol has one of them (its declared type), so they share one
 * word: the parser copies the value at every shift and reduction. */
union TirnaValue
{
    int32_t number;
    double floating;
    TIRNA::kind_t kind;
    bool flag;
    tirna_parser::TokenText text;
};
}

%code {
#include "tirna/parser/builder.h"
#include "tirna/parser/scanner.h"
#include "tirna/document/typeexception.h"

#include <climits>
#include <cstring>

int tirnalex();
void tirnaerror(const char* message);

namespace {

// Source location of the last complete edge of a transition list; an edge written without a
// source (starting with the arrow) leaves from there.
char lastSource[tirna_parser::MAX_TEXT + 1];

// Number of type-indexed dimensions whose index types lie on the type stack above the element
// type of the array being declared.
uint32_t arrayDimensions = 0;

void copyName(char* target, const char* source)
{
    const std::size_t length = strnlen(source, tirna_parser::MAX_TEXT);
    std::memcpy(target, source, length);
    target[length] = '\0';
}

}  // namespace

#define B (tirna_parser::parseState.builder)
#define AT(from, to) B->setPosition((from).start, (to).end)
#define ACT(...)                                        \
    do {                                                \
        try {                                           \
            __VA_ARGS__                                 \
        } catch (const TIRNA::TypeException& error) {   \
            B->handleError(error);                      \
        }                                               \
    } while (0)
}

%code top {
/* The parser's stacks have a fixed size: nesting beyond it is reported as exhausted memory
 * instead of growing the stacks. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 200

/* The parser's English texts become message keys the client translates. */
namespace tirna_parser {
const char* translateParserText(const char* text);
}
#define YY_(text) tirna_parser::translateParserText(text)

/* A reduced symbol spans its right-hand side; an empty one sits at the end of the symbol
 * before it. */
#define YYLLOC_DEFAULT(Current, Rhs, N)                        \
    do {                                                       \
        if (N) {                                               \
            (Current).start = YYRHSLOC(Rhs, 1).start;          \
            (Current).end = YYRHSLOC(Rhs, N).end;              \
        } else {                                               \
            (Current).start = (Current).end = YYRHSLOC(Rhs, 0).end; \
        }                                                      \
    } while (0)
}

%define api.prefix {tirna}
%define api.location.type {TirnaSpan}
%define parse.error verbose
%locations
/* Three shift/reduce conflicts, each resolved by shifting: 'A' [ and 'E' [ begin both the
 * queries A[ p U q ] and E[ ... ] and an indexed name A[i] or E[i] at the start of a query (the
 * query forms win, so a query cannot begin with such a name), and an else after a matched
 * then-branch belongs to the nearest if. */
%expect 3

%define api.value.type {union TirnaValue}

/* The terminals, in the order in which a syntax error lists the expected ones. */
%token T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR
%token T_ASSLSHIFT T_ASSRSHIFT T_EXCLAM T_INCREMENT T_DECREMENT T_PLUS T_MINUS T_MULT T_DIV
%token T_MOD T_OR T_XOR T_LSHIFT T_RSHIFT T_BOOL_AND T_BOOL_OR T_KW_AND T_KW_OR T_KW_XOR
%token T_KW_IMPLY T_KW_NOT T_SUP T_INF T_ABS T_FABS T_FMOD T_FMA T_FMAX T_FMIN T_FDIM T_EXP
%token T_EXP2 T_EXPM1 T_LN T_LOG T_LOG10 T_LOG2 T_LOG1P T_POW T_SQRT T_CBRT T_HYPOT T_SIN
%token T_COS T_TAN T_ASIN T_ACOS T_ATAN T_ATAN2 T_SINH T_COSH T_TANH T_ASINH T_ACOSH T_ATANH
%token T_ERF T_ERFC T_TGAMMA T_LGAMMA T_CEIL T_FLOOR T_TRUNC T_ROUND T_FINT T_LDEXP T_ILOGB
%token T_LOGB T_NEXTAFTER T_NEXTTOWARD T_COPYSIGN T_FPCLASSIFY T_ISFINITE T_ISINF T_ISNAN
%token T_ISNORMAL T_SIGNBIT T_ISUNORDERED T_RANDOM T_NORMAL T_FORALL T_EXISTS T_FOREACH T_SUM
%token T_LT T_LEQ T_EQ T_NEQ T_GEQ T_GT T_FOR T_WHILE T_DO T_BREAK T_CONTINUE T_SWITCH T_IF
%token T_ELSE T_CASE T_DEFAULT T_RETURN T_ASSERT T_PRIORITY T_TYPEDEF T_STRUCT T_CONST
%token T_OLDCONST T_URGENT T_BROADCAST T_TRUE T_FALSE T_META T_SYSTEM T_PROCESS T_STATE
%token T_BRANCHPOINT T_COMMIT T_INIT T_TRANS T_SELECT T_GUARD T_SYNC T_ASSIGN T_PROBABILITY
%token T_BEFORE T_AFTER T_PROGRESS T_ARROW T_UNCONTROL_ARROW T_IO T_QUERY T_DEADLOCK T_EF
%token T_EG T_AF T_AG T_LEADSTO T_RESULTSET T_EF_PLUS T_AG_PLUS T_EF_MULT T_AG_MULT T_SCENARIO
%token T_CONTROL T_CONTROL_T T_SIMULATION T_MINEXP T_MAXEXP T_MINPR T_MAXPR T_STRATEGY
%token T_LOAD_STRAT T_SAVE_STRAT T_SUBJECT T_IMITATE T_SIMULATE T_GANTT T_PMAX T_PROBA
%token T_DIAMOND T_BOX T_HASH T_ERROR
%token <text> T_ID T_TYPENAME
%token <number> T_NAT
%token <floating> T_FLOATING
%token T_POS_NEG_MAX T_IMPORT
%token <text> T_CHARARR
%token T_LOCATION T_BOOL T_INT T_CHAN T_CLOCK T_VOID T_SCALAR T_DOUBLE T_STRING
/* Start tokens: never scanned, handed to the parser first by the entry points. */
%token T_NEW T_NEW_DECLARATION T_NEW_LOCAL_DECL T_NEW_INST T_NEW_SYSTEM T_NEW_PARAMETERS
%token T_NEW_INVARIANT T_NEW_GUARD T_NEW_SYNC T_NEW_ASSIGN T_NEW_SELECT T_EXPONENTIALRATE
%token T_OLD T_OLD_DECLARATION T_OLD_LOCAL_DECL T_OLD_INST T_OLD_PARAMETERS T_OLD_INVARIANT
%token T_OLD_GUARD T_OLD_ASSIGN T_PROPERTY T_EXPRESSION T_EXPRESSION_LIST T_XTA_PROCESS
%token T_INSTANCELINE T_MESSAGE T_UPDATE T_CONDITION
%token T_MITL_AND T_MITL_OR T_MITL_NEXT T_DYNAMIC T_HYBRID T_SPAWN T_EXIT T_NUMOF
%token 'A' 'M' 'U' 'W' 'R' '?' ':' '&' T_MIN T_MAX UOPERATOR
%token '(' ')' '[' ']' '.' '\'' ';' ',' '{' '}' 'E' '\n'

/* Operator precedence, loosest first. */
%right T_ASSIGNMENT T_ASSPLUS T_ASSMINUS T_ASSMULT T_ASSDIV T_ASSMOD T_ASSOR T_ASSAND T_ASSXOR
       T_ASSLSHIFT T_ASSRSHIFT '?' ':'
%left T_BOOL_OR T_KW_OR T_KW_XOR T_KW_IMPLY
%left T_BOOL_AND T_KW_AND
%left T_OR
%left T_XOR
%left '&'
%left T_EQ T_NEQ
%left T_LT T_LEQ T_GT T_GEQ
%left T_MIN T_MAX
%left T_LSHIFT T_RSHIFT
%left T_PLUS T_MINUS
%left T_MULT T_DIV T_MOD
%precedence UOPERATOR
%left '(' '[' '.' '\'' T_INCREMENT T_DECREMENT

%type <text> Id NonTypeId
%type <number> ParameterList FieldInitList FieldDeclList FieldDecl FieldDeclIdList TypePrefix
%type <number> ArgList CallArgs OptionalInstanceParameterList BoundType ExpressionList NonEmptyExpressionList
%type <kind> UnaryOp AssignOp BuiltinFunction1 BuiltinFunction2 BuiltinFunction3
%type <kind> PathType CmpGLE ExpQuantifier ExpPrQuantifier
%type <flag> VarInit

%start Vaskel

%%

Vaskel:
      T_NEW XTA                     { ACT(AT(@2, @2); B->done();); }
    | T_NEW_DECLARATION Declarations
    | T_NEW_LOCAL_DECL ProcLocalDeclList
    | T_NEW_INST Declarations
    | T_NEW_SYSTEM XTA
    | T_NEW_PARAMETERS ParameterList
    | T_NEW_INVARIANT Expression
    | T_NEW_SELECT SelectList
    | T_NEW_GUARD Expression        { ACT(AT(@2, @2); B->procGuard();); }
    | T_NEW_SYNC SyncExpr
    | T_NEW_ASSIGN ExprList         { ACT(AT(@2, @2); B->procUpdate();); }
    | T_PROBABILITY Expression      { ACT(AT(@2, @2); B->procProb();); }
    | T_OLD OldXTA                  { ACT(AT(@2, @2); B->done();); }
    | T_OLD_DECLARATION OldDeclaration
    | T_OLD_LOCAL_DECL OldVarDeclList
    | T_OLD_INST Instantiations
    | T_OLD_PARAMETERS OldProcParamList
    | T_OLD_INVARIANT OldInvariant
    | T_OLD_GUARD OldGuardList      { ACT(AT(@2, @2); B->procGuard();); }
    | T_OLD_ASSIGN ExprList         { ACT(AT(@2, @2); B->procUpdate();); }
    | T_PROPERTY PropertyList
    | T_EXPRESSION Expression
    | T_EXPRESSION_LIST ExprList
    | T_XTA_PROCESS ProcDecl
    | T_EXPONENTIALRATE ExpRate
    | T_MESSAGE MessExpr
    | T_UPDATE ExprList             { ACT(AT(@2, @2); B->procLscUpdate();); }
    | T_CONDITION Expression        { ACT(AT(@2, @2); B->procCondition();); }
    | T_INSTANCELINE InstanceLineExpression
    ;

/* ---------------------------------------------------------------- Top level */

XTA:
      Declarations System QueryList
    ;

OldXTA:
      OldDeclaration Instantiations System
    ;

System:
      SysDecl Progress GanttDecl
    ;

/* ---------------------------------------------------------------- Declarations */

Declarations:
      %empty
    | Declarations FunctionDecl
    | Declarations ExternDecl
    | Declarations VariableDecl
    | Declarations TypeDecl
    | Declarations ProcDecl
    | Declarations BeforeUpdateDecl
    | Declarations AfterUpdateDecl
    | Declarations Instantiation
    | Declarations PriorityDecl
    | Declarations DynamicDeclaration
    | error ';'
    ;

DynamicDeclaration:
      T_DYNAMIC NonTypeId OptionalParameterList
        { ACT(AT(@1, @3); B->declDynamicTemplate($2.c_str());); }
      ';'
    ;

BeforeUpdateDecl:
      T_BEFORE '{' ExprList '}'     { ACT(AT(@3, @3); B->beforeUpdate();); }
    ;

AfterUpdateDecl:
      T_AFTER '{' ExprList '}'      { ACT(AT(@3, @3); B->afterUpdate();); }
    ;

FunctionDecl:
      Type Id OptionalParameterList '{'
        { ACT(AT(@1, @2); B->declFuncBegin($2);); }
      BlockLocalDeclList StatementList EndBlock
        { ACT(AT(@8, @8); B->declFuncEnd();); }
    ;

EndBlock:
      '}'
    | error
    ;

ExternDecl:
      T_IMPORT T_CHARARR
        { ACT(AT(@2, @2); B->dynamicLoad($2);); }
      FwdDeclBlock
    ;

FwdDeclBlock:
      '{' FwdDeclList '}' ';'
    | FwdDecl ';'
    ;

FwdDeclList:
      FwdDecl ';'
    | FwdDeclList FwdDecl ';'
    ;

FwdDecl:
      Id T_ASSIGNMENT Type Id OptionalParameterList
        { ACT(AT(@1, @4); B->declExternalFunc($4, $1);); }
    | Type Id OptionalParameterList
        { ACT(AT(@1, @2); B->declExternalFunc($2, $2);); }
    ;

OptionalParameterList:
      '(' ')'
    | '(' ParameterList ')'
    | '(' error ')'
    ;

ParameterList:
      Parameter                     { $$ = 1; }
    | ParameterList ',' Parameter   { $$ = $1 + 1; }
    ;

Parameter:
      Type '&' NonTypeId ArrayDecl  { ACT(AT(@$, @$); B->declParameter($3, true);); }
    | Type NonTypeId ArrayDecl      { ACT(AT(@$, @$); B->declParameter($2, false);); }
    ;

VariableDecl:
      Type DeclIdList ';'           { ACT(AT(@$, @$); B->typePop();); }
    ;

DeclIdList:
      DeclId
    | DeclIdList ',' DeclId
    ;

DeclId:
      Id
        { ACT(AT(@1, @1); B->typeDuplicate();); }
      ArrayDecl VarInit
        { ACT(AT(@$, @$); B->declVar($1, $4);); }
    ;

VarInit:
      %empty                        { $$ = false; }
    | T_ASSIGNMENT Initializer      { $$ = true; }
    ;

Initializer:
      Expression
    | '{' FieldInitList '}'         { ACT(AT(@$, @$); B->declInitialieserList($2);); }
    ;

FieldInitList:
      FieldInit                     { $$ = 1; }
    | FieldInitList ',' FieldInit   { $$ = $1 + 1; }
    ;

FieldInit:
      Id ':' Initializer            { ACT(AT(@$, @$); B->declFieldInit($1);); }
    | Initializer                   { ACT(AT(@$, @$); B->declFieldInit("");); }
    ;

ArrayDecl:
        { arrayDimensions = 0; }
      ArrayDecl2
    ;

ArrayDecl2:
      %empty
    | '[' Expression ']' ArrayDecl2
        { ACT(AT(@1, @3); B->typeArrayOfSize(arrayDimensions);); }
    | '[' Type ']'
        { ++arrayDimensions; }
      ArrayDecl2
        {
            ACT(AT(@1, @3); B->typeArrayOfType(arrayDimensions););
            --arrayDimensions;
        }
    | '[' error ']' ArrayDecl2
    ;

TypeDecl:
      T_TYPEDEF Type TypeIdList ';' { ACT(AT(@$, @$); B->typePop();); }
    | T_TYPEDEF error ';'
    ;

TypeIdList:
      TypeId
    | TypeIdList ',' TypeId
    ;

TypeId:
      Id
        { ACT(AT(@1, @1); B->typeDuplicate();); }
      ArrayDecl
        { ACT(AT(@$, @$); B->declTypeDef($1);); }
    ;

/* ---------------------------------------------------------------- Types */

Type:
      T_TYPENAME                    { ACT(AT(@$, @$); B->typeName(0, $1);); }
    | TypePrefix T_TYPENAME         { ACT(AT(@$, @$); B->typeName($1, $2);); }
    | T_STRUCT '{' FieldDeclList '}'
                                    { ACT(AT(@$, @$); B->typeStruct(0, $3);); }
    | TypePrefix T_STRUCT '{' FieldDeclList '}'
                                    { ACT(AT(@$, @$); B->typeStruct($1, $4);); }
    | T_STRUCT '{' error '}'        { ACT(AT(@$, @$); B->typeStruct(0, 0);); }
    | TypePrefix T_STRUCT '{' error '}'
                                    { ACT(AT(@$, @$); B->typeStruct($1, 0);); }
    | T_BOOL                        { ACT(AT(@$, @$); B->typeBool(0);); }
    | TypePrefix T_BOOL             { ACT(AT(@$, @$); B->typeBool($1);); }
    | T_DOUBLE                      { ACT(AT(@$, @$); B->typeDouble(0);); }
    | TypePrefix T_DOUBLE           { ACT(AT(@$, @$); B->typeDouble($1);); }
    | T_STRING                      { ACT(AT(@$, @$); B->typeString(0);); }
    | TypePrefix T_STRING           { ACT(AT(@$, @$); B->typeString($1);); }
    | T_INT                         { ACT(AT(@$, @$); B->typeInt(0);); }
    | TypePrefix T_INT              { ACT(AT(@$, @$); B->typeInt($1);); }
    | T_INT '[' Expression ',' Expression ']'
                                    { ACT(AT(@$, @$); B->typeBoundedInt(0);); }
    | TypePrefix T_INT '[' Expression ',' Expression ']'
                                    { ACT(AT(@$, @$); B->typeBoundedInt($1);); }
    | T_CHAN                        { ACT(AT(@$, @$); B->typeChannel(0);); }
    | TypePrefix T_CHAN             { ACT(AT(@$, @$); B->typeChannel($1);); }
    | T_CLOCK                       { ACT(AT(@$, @$); B->typeClock(0);); }
    | T_HYBRID T_CLOCK              { ACT(AT(@1, @1); B->typeClock(16);); }
    | T_VOID                        { ACT(AT(@$, @$); B->typeVoid();); }
    | T_SCALAR '[' Expression ']'   { ACT(AT(@$, @$); B->typeScalar(0);); }
    | TypePrefix T_SCALAR '[' Expression ']'
                                    { ACT(AT(@$, @$); B->typeScalar($1);); }
    ;

TypePrefix:
      T_URGENT                      { $$ = 2; }
    | T_BROADCAST                   { $$ = 4; }
    | T_URGENT T_BROADCAST          { $$ = 6; }
    | T_CONST                       { $$ = 1; }
    | T_META                        { $$ = 8; }
    ;

FieldDeclList:
      FieldDecl                     { $$ = $1; }
    | FieldDeclList FieldDecl       { $$ = $1 + $2; }
    ;

FieldDecl:
      Type FieldDeclIdList ';'      { $$ = $2; ACT(AT(@$, @$); B->typePop();); }
    ;

FieldDeclIdList:
      FieldDeclId                   { $$ = 1; }
    | FieldDeclIdList ',' FieldDeclId
                                    { $$ = $1 + 1; }
    ;

FieldDeclId:
      Id
        { ACT(AT(@1, @1); B->typeDuplicate();); }
      ArrayDecl
        { ACT(AT(@$, @$); B->structField($1);); }
    ;

/* ---------------------------------------------------------------- Names */

Id:
      NonTypeId     /* the value passes through unchanged */
    | T_TYPENAME
    ;

NonTypeId:
      T_ID
    | 'A'                           { $$.assign("A", 1); }
    | 'U'                           { $$.assign("U", 1); }
    | 'W'                           { $$.assign("W", 1); }
    | 'R'                           { $$.assign("R", 1); }
    | 'E'                           { $$.assign("E", 1); }
    | 'M'                           { $$.assign("M", 1); }
    | T_SUP                         { $$.assign("sup", 3); }
    | T_INF                         { $$.assign("inf", 3); }
    | T_SIMULATION                  { $$.assign("simulation", 10); }
    ;

/* ---------------------------------------------------------------- Old syntax declarations */

OldDeclaration:
      %empty
    | OldDeclaration OldVarDecl
    | OldDeclaration OldProcDecl
    ;

OldVarDecl:
      VariableDecl
    | T_OLDCONST
        { ACT(AT(@1, @1); B->typeInt(1);); }
      OldConstDeclIdList ';'
        { ACT(AT(@1, @3); B->typePop();); }
    | T_OLDCONST error ';'
    ;

OldConstDeclIdList:
      OldConstDeclId
    | OldConstDeclIdList ',' OldConstDeclId
    ;

OldConstDeclId:
      NonTypeId
        { ACT(AT(@1, @1); B->typeDuplicate();); }
      ArrayDecl Initializer
        { ACT(AT(@$, @$); B->declVar($1, true);); }
    ;

OldVarDeclList:
      %empty
    | OldVarDeclList OldVarDecl
    ;

OldProcParams:
      '(' ')'
    | '(' OldProcParamList ')'
    | '(' error ')'
    ;

OldProcParamList:
      OldProcParam                  { ACT(AT(@$, @$); B->typePop();); }
    | OldProcConstParam
    | OldProcParamList ';' OldProcParam
                                    { ACT(AT(@$, @$); B->typePop();); }
    | OldProcParamList ';' OldProcConstParam
    ;

OldProcParam:
      Type
        { ACT(AT(@1, @1); B->typeDuplicate();); }
      NonTypeId ArrayDecl
        { ACT(AT(@$, @$); B->declParameter($3, true);); }
    | OldProcParam
        { ACT(AT(@1, @1); B->typeDuplicate();); }
      ',' NonTypeId ArrayDecl
        { ACT(AT(@$, @$); B->declParameter($4, true);); }
    ;

OldProcConstParam:
      T_OLDCONST
        { ACT(AT(@1, @1); B->typeInt(1);); }
      NonTypeId ArrayDecl
        { ACT(AT(@3, @4); B->declParameter($3, false);); }
    | OldProcConstParam ','
        { ACT(AT(@1, @1); B->typeInt(1);); }
      NonTypeId ArrayDecl
        { ACT(AT(@4, @5); B->declParameter($4, false);); }
    ;

/* ---------------------------------------------------------------- Instantiation, system line */

Instantiations:
      %empty
    | Instantiations Instantiation
    | error ';'
    ;

Instantiation:
      NonTypeId OptionalInstanceParameterList T_ASSIGNMENT NonTypeId '('
        { ACT(AT(@1, @4); B->instantiationBegin($1, $2, $4);); }
      ArgList ')' ';'
        { ACT(AT(@$, @$); B->instantiationEnd($1, $2, $4, $7);); }
    ;

OptionalInstanceParameterList:
      %empty                        { $$ = 0; }
    | '(' ')'                       { $$ = 0; }
    | '(' ParameterList ')'         { $$ = $2; }
    ;

SysDecl:
      T_SYSTEM ProcessList ';'      { ACT(AT(@1, @1); B->processListEnd();); }
    | T_SYSTEM error ';'            { ACT(AT(@1, @1); B->processListEnd();); }
    ;

ProcessList:
      NonTypeId                     { ACT(AT(@$, @$); B->process($1);); }
    | ProcessList ',' NonTypeId     { ACT(AT(@3, @3); B->process($3);); }
    | ProcessList ProcLessThan NonTypeId
                                    { ACT(AT(@3, @3); B->process($3);); }
    ;

ProcLessThan:
      T_LT                          { ACT(AT(@$, @$); B->incProcPriority();); }
    ;

PriorityDecl:
      T_CHAN T_PRIORITY ChannelList ';'
    | T_CHAN T_PRIORITY error ';'
    ;

ChannelList:
      ChanElement                   { ACT(AT(@$, @$); B->beginChanPriority();); }
    | ChannelList ',' ChanElement   { ACT(AT(@$, @$); B->addChanPriority(',');); }
    | ChannelList T_LT ChanElement  { ACT(AT(@$, @$); B->addChanPriority('<');); }
    ;

ChanElement:
      ChanExpression
    | T_DEFAULT                     { ACT(AT(@$, @$); B->defaultChanPriority();); }
    ;

ChanExpression:
      NonTypeId                     { ACT(AT(@$, @$); B->exprId($1);); }
    | ChanExpression '[' Expression ']'
                                    { ACT(AT(@$, @$); B->exprArray();); }
    ;

Progress:
      %empty
    | T_PROGRESS '{' ProgressMeasureList '}'
    ;

ProgressMeasureList:
      %empty
    | ProgressMeasureList Expression ':' Expression ';'
                                    { ACT(AT(@2, @4); B->declProgress(true);); }
    | ProgressMeasureList Expression ';'
                                    { ACT(AT(@2, @2); B->declProgress(false);); }
    ;

GanttDecl:
      %empty
    | T_GANTT '{' GanttDef '}'
    ;

GanttDef:
      %empty
    | GanttDef NonTypeId
        { ACT(AT(@2, @2); B->ganttDeclStart($2);); }
      GanttArgs ':' GanttExprList ';'
        { ACT(AT(@2, @6); B->ganttDeclEnd();); }
    ;

GanttArgs:
      %empty
    | '(' GanttDeclSelect ')'
    ;

GanttDeclSelect:
      Id ':' Type                   { ACT(AT(@$, @$); B->ganttDeclSelect($1);); }
    | GanttDeclSelect ',' Id ':' Type
                                    { ACT(AT(@3, @5); B->ganttDeclSelect($3);); }
    ;

GanttExprList:
      GanttExpr
    | GanttExprList ',' GanttExpr
    ;

GanttExpr:
      Expression T_ARROW Expression { ACT(AT(@$, @$); B->ganttStart(); B->ganttEntryEnd();); }
    | T_FOR
        { ACT(AT(@1, @1); B->ganttStart();); }
      '(' GanttEntrySelect ')' Expression T_ARROW Expression
        { ACT(AT(@1, @7); B->ganttEntryEnd();); }
    ;

GanttEntrySelect:
      Id ':' Type                   { ACT(AT(@$, @$); B->ganttEntrySelect($1);); }
    | GanttEntrySelect ',' Id ':' Type
                                    { ACT(AT(@3, @5); B->ganttEntrySelect($3);); }
    ;

/* ---------------------------------------------------------------- Templates, new syntax */

ProcDecl:
      T_PROCESS Id OptionalParameterList '{'
        { ACT(AT(@1, @4); B->procBegin($2, true, "", "");); }
      ProcBody '}'
        { ACT(AT(@6, @7); B->procEnd();); }
    ;

ProcBody:
      ProcLocalDeclList States LocFlags Init Transitions
    | ProcLocalDeclList States Branchpoints LocFlags Init Transitions
    | %empty
    ;

ProcLocalDeclList:
      %empty
    | ProcLocalDeclList FunctionDecl
    | ProcLocalDeclList VariableDecl
    | ProcLocalDeclList TypeDecl
    ;

States:
      T_STATE StateDeclList ';'
    | T_STATE error ';'
    ;

StateDeclList:
      StateDecl
    | StateDeclList ',' StateDecl
    ;

StateDecl:
      NonTypeId                     { ACT(AT(@$, @$); B->procState($1, false, false);); }
    | NonTypeId '{' ';' ExpRate '}' { ACT(AT(@$, @$); B->procState($1, false, true);); }
    | NonTypeId '{' Expression '}'  { ACT(AT(@$, @$); B->procState($1, true, false);); }
    | NonTypeId '{' Expression ';' ExpRate '}'
                                    { ACT(AT(@$, @$); B->procState($1, true, true);); }
    | NonTypeId '{' error '}'       { ACT(AT(@$, @$); B->procState($1, false, false);); }
    ;

ExpRate:
      Expression
    | Expression ':' Expression     { ACT(AT(@$, @$); B->exprBinary(TIRNA::FRACTION);); }
    ;

Branchpoints:
      T_BRANCHPOINT BranchpointDeclList ';'
    | T_BRANCHPOINT error ';'
    ;

BranchpointDeclList:
      BranchpointDecl
    | BranchpointDeclList ',' BranchpointDecl
    ;

BranchpointDecl:
      NonTypeId                     { ACT(AT(@$, @$); B->procBranchpoint($1);); }
    ;

LocFlags:
      %empty
    | LocFlags Commit
    | LocFlags Urgent
    ;

Commit:
      T_COMMIT CStateList ';'
    | T_COMMIT error ';'
    ;

Urgent:
      T_URGENT UStateList ';'
    | T_URGENT error ';'
    ;

CStateList:
      NonTypeId                     { ACT(AT(@$, @$); B->procStateCommit($1);); }
    | CStateList ',' NonTypeId      { ACT(AT(@$, @$); B->procStateCommit($3);); }
    ;

UStateList:
      NonTypeId                     { ACT(AT(@$, @$); B->procStateUrgent($1);); }
    | UStateList ',' NonTypeId      { ACT(AT(@$, @$); B->procStateUrgent($3);); }
    ;

Init:
      T_INIT NonTypeId ';'          { ACT(AT(@$, @$); B->procStateInit($2);); }
    | error ';'
    ;

Transitions:
      %empty
    | T_TRANS TransitionList ';'
    | T_TRANS error ';'
    ;

TransitionList:
      Transition
    | TransitionList ',' TransitionOpt
    ;

Transition:
      NonTypeId T_ARROW NonTypeId '{'
        { ACT(AT(@1, @3); B->procEdgeBegin($1, $3, true, "");); }
      Select Guard Sync Assign Probability '}'
        {
            copyName(lastSource, $1);
            ACT(AT(@1, @9); B->procEdgeEnd($1, $3););
        }
    | NonTypeId T_UNCONTROL_ARROW NonTypeId '{'
        { ACT(AT(@1, @3); B->procEdgeBegin($1, $3, false, "");); }
      Select Guard Sync Assign Probability '}'
        {
            copyName(lastSource, $1);
            ACT(AT(@1, @9); B->procEdgeEnd($1, $3););
        }
    ;

TransitionOpt:
      T_ARROW NonTypeId '{'
        { ACT(AT(@1, @2); B->procEdgeBegin(lastSource, $2, true, "");); }
      Select Guard Sync Assign '}'
        { ACT(AT(@1, @7); B->procEdgeEnd(lastSource, $2);); }
    | T_UNCONTROL_ARROW NonTypeId '{'
        { ACT(AT(@1, @2); B->procEdgeBegin(lastSource, $2, false, "");); }
      Select Guard Sync Assign '}'
        { ACT(AT(@1, @7); B->procEdgeEnd(lastSource, $2);); }
    | Transition
    ;

Select:
      %empty
    | T_SELECT SelectList ';'
    ;

SelectList:
      Id ':' Type                   { ACT(AT(@$, @$); B->procSelect($1);); }
    | SelectList ',' Id ':' Type    { ACT(AT(@3, @5); B->procSelect($3);); }
    ;

Guard:
      %empty
    | T_GUARD Expression ';'        { ACT(AT(@2, @2); B->procGuard();); }
    | T_GUARD Expression error ';'  { ACT(AT(@2, @3); B->procGuard();); }
    | T_GUARD error ';'
    ;

Sync:
      %empty
    | T_SYNC SyncExpr ';'
    | T_SYNC error ';'
    ;

SyncExpr:
      Expression                    { ACT(AT(@$, @$); B->procSync(2);); }
    | Expression T_EXCLAM           { ACT(AT(@$, @$); B->procSync(1);); }
    | Expression error T_EXCLAM     { ACT(AT(@1, @2); B->procSync(1);); }
    | Expression '?'                { ACT(AT(@$, @$); B->procSync(0);); }
    | Expression error '?'          { ACT(AT(@1, @2); B->procSync(0);); }
    ;

Assign:
      %empty
    | T_ASSIGN ExprList ';'         { ACT(AT(@2, @2); B->procUpdate();); }
    | T_ASSIGN error ';'
    ;

Probability:
      %empty
    | T_PROBABILITY Expression ';'  { ACT(AT(@2, @2); B->procProb();); }
    | T_PROBABILITY error ';'
    ;

/* ---------------------------------------------------------------- Templates, old syntax */

OldProcDecl:
      T_PROCESS Id OldProcParams '{'
        { ACT(AT(@1, @4); B->procBegin($2, true, "", "");); }
      OldProcBody '}'
        { ACT(AT(@5, @6); B->procEnd();); }
    | T_PROCESS Id OldProcParams error '{'
        { ACT(AT(@1, @5); B->procBegin($2, true, "", "");); }
      OldProcBody '}'
        { ACT(AT(@6, @7); B->procEnd();); }
    | T_PROCESS Id error '{'
        { ACT(AT(@1, @4); B->procBegin($2, true, "", "");); }
      OldProcBody '}'
        { ACT(AT(@5, @6); B->procEnd();); }
    | T_PROCESS error '{'
        { ACT(AT(@1, @3); B->procBegin("_", true, "", "");); }
      OldProcBody '}'
        { ACT(AT(@4, @5); B->procEnd();); }
    | T_PROCESS Id '{'
        { ACT(AT(@1, @3); B->procBegin($2, true, "", "");); }
      OldProcBody '}'
        { ACT(AT(@4, @5); B->procEnd();); }
    ;

OldProcBody:
      OldVarDeclList OldStates LocFlags Init OldTransitions
    ;

OldStates:
      T_STATE OldStateDeclList ';'
    | error ';'
    ;

OldStateDeclList:
      OldStateDecl
    | OldStateDeclList ',' OldStateDecl
    ;

OldStateDecl:
      NonTypeId                     { ACT(AT(@$, @$); B->procState($1, false, false);); }
    | NonTypeId '{' OldInvariant '}'
                                    { ACT(AT(@$, @$); B->procState($1, true, false);); }
    ;

OldInvariant:
      Expression
    | Expression error ','
    | OldInvariant ',' Expression   { ACT(AT(@$, @$); B->exprBinary(TIRNA::AND);); }
    ;

OldTransitions:
      %empty
    | T_TRANS OldTransitionList ';'
    | T_TRANS error ';'
    ;

OldTransitionList:
      OldTransition
    | OldTransitionList ',' OldTransitionOpt
    ;

OldTransition:
      NonTypeId T_ARROW NonTypeId '{'
        { ACT(AT(@1, @3); B->procEdgeBegin($1, $3, true, "");); }
      OldGuard Sync Assign '}'
        {
            copyName(lastSource, $1);
            ACT(AT(@1, @8); B->procEdgeEnd($1, $3););
        }
    ;

OldTransitionOpt:
      T_ARROW NonTypeId '{'
        { ACT(AT(@1, @2); B->procEdgeBegin(lastSource, $2, true, "");); }
      OldGuard Sync Assign '}'
        { ACT(AT(@1, @7); B->procEdgeEnd(lastSource, $2);); }
    | OldTransition
    ;

OldGuard:
      %empty
    | T_GUARD OldGuardList ';'      { ACT(AT(@2, @2); B->procGuard();); }
    | T_GUARD OldGuardList error ';'
                                    { ACT(AT(@2, @3); B->procGuard();); }
    ;

OldGuardList:
      Expression
    | OldGuardList ',' Expression   { ACT(AT(@$, @$); B->exprBinary(TIRNA::AND);); }
    ;

/* ---------------------------------------------------------------- LSC label texts */

MessExpr:
      Expression                    { ACT(AT(@$, @$); B->procMessage(0);); }
    | Expression error              { ACT(AT(@1, @1); B->procMessage(0);); }
    ;

InstanceLineExpression:
      NonTypeId                     { ACT(AT(@$, @$); B->instanceName($1, false);); }
    | NonTypeId '('
        { ACT(AT(@1, @1); B->instanceNameBegin($1);); }
      ArgList ')'
        { ACT(AT(@$, @$); B->instancNameEnd($1, $4);); }
    ;

/* ---------------------------------------------------------------- Statements */

Block:
      '{'
        { ACT(AT(@1, @1); B->blockBegin();); }
      BlockLocalDeclList StatementList '}'
        { ACT(AT(@2, @4); B->blockEnd();); }
    ;

BlockLocalDeclList:
      %empty
    | BlockLocalDeclList VariableDecl
    | BlockLocalDeclList TypeDecl
    ;

StatementList:
      %empty
    | StatementList Statement
    | StatementList error ';'
    ;

Statement:
      MatchedStatement
    | UnmatchedStatement
    ;

IfCondition:
      T_IF '('
        { ACT(AT(@1, @2); B->ifBegin();); }
      ExprList ')'
        { ACT(AT(@3, @3); B->ifCondition();); }
    ;

IfConditionThenMatched:
      IfCondition MatchedStatement T_ELSE
                                    { ACT(AT(@$, @$); B->ifThen();); }
    ;

MatchedStatement:
      IfConditionThenMatched MatchedStatement
                                    { ACT(AT(@$, @$); B->ifThenElse(true);); }
    | OtherStatement
    ;

UnmatchedStatement:
      IfCondition Statement
        { ACT(AT(@2, @2); B->ifThen(); AT(@1, @2); B->ifThenElse(false);); }
    | IfConditionThenMatched UnmatchedStatement
                                    { ACT(AT(@$, @$); B->ifThenElse(true);); }
    ;

OtherStatement:
      Block
    | ';'                           { ACT(AT(@$, @$); B->emptyStatement();); }
    | Expression ';'                { ACT(AT(@$, @$); B->exprStatement();); }
    | ForStatement
    | WhileStatement
    | T_RETURN Expression ';'       { ACT(AT(@$, @$); B->returnStatement(true);); }
    | T_RETURN ';'                  { ACT(AT(@$, @$); B->returnStatement(false);); }
    | T_ASSERT Expression ';'       { ACT(AT(@1, @2); B->assertStatement();); }
    | T_BREAK ';'                   { ACT(AT(@$, @$); B->breakStatement();); }
    | T_CONTINUE ';'                { ACT(AT(@$, @$); B->continueStatement();); }
    | T_SWITCH '(' ExprList ')'
        { ACT(AT(@1, @4); B->switchStatement();); }
      '{' SwitchCaseList '}'
        { ACT(AT(@$, @$); B->switchEnd();); }
    ;

SwitchCaseList:
      SwitchCase
    | SwitchCaseList SwitchCase
    ;

SwitchCase:
      T_CASE Expression ':'
        { ACT(AT(@1, @3); B->caseBegin();); }
      StatementList
        { ACT(AT(@$, @$); B->caseEnd();); }
    | T_DEFAULT ':'
        { ACT(AT(@1, @2); B->defaultBegin();); }
      StatementList
        { ACT(AT(@$, @$); B->defaultEnd();); }
    ;

ForStatement:
      T_FOR '(' ExprList ';' ExprList ';' ExprList ')'
        { ACT(AT(@1, @8); B->forBegin();); }
      Statement
        { ACT(AT(@9, @9); B->forEnd();); }
    | T_FOR '(' Id ':' Type ')'
        { ACT(AT(@1, @6); B->iterationBegin($3);); }
      Statement
        { ACT(AT(@7, @7); B->iterationEnd($3);); }
    | T_FOR '(' error ')' Statement
    ;

WhileStatement:
      T_WHILE '('
        { ACT(AT(@1, @2); B->whileBegin();); }
      ExprList ')' Statement
        { ACT(AT(@3, @4); B->whileEnd();); }
    | T_WHILE '(' error ')' Statement
    | T_DO
        { ACT(AT(@1, @1); B->doWhileBegin();); }
      Statement T_WHILE '(' ExprList ')' ';'
        { ACT(AT(@2, @7); B->doWhileEnd();); }
    ;

/* ---------------------------------------------------------------- Expressions */

ExprList:
      Expression
    | ExprList ',' Expression       { ACT(AT(@$, @$); B->exprComma();); }
    ;

ArgList:
      %empty                        { $$ = 0; }
    | Expression                    { $$ = 1; }
    | ArgList ',' Expression        { $$ = $1 + 1; }
    ;

/* The arguments of a call; a broken list still ends the call, with no arguments. */
CallArgs:
      ArgList                       { $$ = $1; }
    | error                         { $$ = 0; }
    ;

Expression:
      T_FALSE                       { ACT(AT(@$, @$); B->exprFalse();); }
    | T_TRUE                        { ACT(AT(@$, @$); B->exprTrue();); }
    | T_NAT                         { ACT(AT(@$, @$); B->exprNar($1);); }
    | T_MINUS T_POS_NEG_MAX         { ACT(AT(@$, @$); B->exprNar(INT32_MIN);); }
    | T_FLOATING                    { ACT(AT(@$, @$); B->exprDouble($1);); }
    | T_CHARARR                     { ACT(AT(@$, @$); B->exprString($1);); }
    | BuiltinFunction1 '(' Expression ')'
                                    { ACT(AT(@$, @$); B->exprBuiltinFunction1($1);); }
    | BuiltinFunction2 '(' Expression ',' Expression ')'
                                    { ACT(AT(@$, @$); B->exprBuiltinFunction2($1);); }
    | BuiltinFunction3 '(' Expression ',' Expression ',' Expression ')'
                                    { ACT(AT(@$, @$); B->exprBuiltinFunction3($1);); }
    | NonTypeId                     { ACT(AT(@$, @$); B->exprId($1);); }
    | Expression '('
        { ACT(AT(@1, @2); B->exprCallBegin();); }
      CallArgs ')'
        { ACT(AT(@$, @$); B->exprCallEnd($4);); }
    | Expression '[' Expression ']' { ACT(AT(@$, @$); B->exprArray();); }
    | Expression '[' error ']'      { ACT(AT(@$, @$); B->exprFalse();); }
    | '(' Expression ')'
    | '(' error ')'                 { ACT(AT(@$, @$); B->exprFalse();); }
    | Expression T_INCREMENT        { ACT(AT(@$, @$); B->exprPostIncrement();); }
    | T_INCREMENT Expression %prec UOPERATOR
                                    { ACT(AT(@$, @$); B->exprPreIncrement();); }
    | Expression T_DECREMENT        { ACT(AT(@$, @$); B->exprPostDecrement();); }
    | T_DECREMENT Expression %prec UOPERATOR
                                    { ACT(AT(@$, @$); B->exprPreDecrement();); }
    | UnaryOp Expression %prec UOPERATOR
                                    { ACT(AT(@$, @$); B->exprUnary($1);); }
    | Expression T_LT Expression    { ACT(AT(@$, @$); B->exprBinary(TIRNA::LT);); }
    | Expression T_LEQ Expression   { ACT(AT(@$, @$); B->exprBinary(TIRNA::LE);); }
    | Expression T_EQ Expression    { ACT(AT(@$, @$); B->exprBinary(TIRNA::EQ);); }
    | Expression T_NEQ Expression   { ACT(AT(@$, @$); B->exprBinary(TIRNA::NEQ);); }
    | Expression T_GT Expression    { ACT(AT(@$, @$); B->exprBinary(TIRNA::GT);); }
    | Expression T_GEQ Expression   { ACT(AT(@$, @$); B->exprBinary(TIRNA::GE);); }
    | Expression T_PLUS Expression  { ACT(AT(@$, @$); B->exprBinary(TIRNA::PLUS);); }
    | Expression T_MINUS Expression { ACT(AT(@$, @$); B->exprBinary(TIRNA::MINUS);); }
    | Expression T_MULT Expression  { ACT(AT(@$, @$); B->exprBinary(TIRNA::MULT);); }
    | Expression T_DIV Expression   { ACT(AT(@$, @$); B->exprBinary(TIRNA::DIV);); }
    | Expression T_MOD Expression   { ACT(AT(@$, @$); B->exprBinary(TIRNA::MOD);); }
    | Expression '&' Expression     { ACT(AT(@$, @$); B->exprBinary(TIRNA::BIT_AND);); }
    | Expression T_OR Expression    { ACT(AT(@$, @$); B->exprBinary(TIRNA::BIT_OR);); }
    | Expression T_XOR Expression   { ACT(AT(@$, @$); B->exprBinary(TIRNA::BIT_XOR);); }
    | Expression T_LSHIFT Expression
                                    { ACT(AT(@$, @$); B->exprBinary(TIRNA::BIT_LSHIFT);); }
    | Expression T_RSHIFT Expression
                                    { ACT(AT(@$, @$); B->exprBinary(TIRNA::BIT_RSHIFT);); }
    | Expression T_BOOL_AND Expression
                                    { ACT(AT(@$, @$); B->exprBinary(TIRNA::AND);); }
    | Expression T_BOOL_OR Expression
                                    { ACT(AT(@$, @$); B->exprBinary(TIRNA::OR);); }
    | Expression T_KW_AND Expression
                                    { ACT(AT(@$, @$); B->exprBinary(TIRNA::AND);); }
    | Expression T_KW_OR Expression { ACT(AT(@$, @$); B->exprBinary(TIRNA::OR);); }
    | Expression T_KW_XOR Expression
                                    { ACT(AT(@$, @$); B->exprBinary(TIRNA::XOR);); }
    | Expression T_MIN Expression   { ACT(AT(@$, @$); B->exprBinary(TIRNA::MIN);); }
    | Expression T_MAX Expression   { ACT(AT(@$, @$); B->exprBinary(TIRNA::MAX);); }
    | Expression T_KW_IMPLY
        { ACT(AT(@1, @1); B->exprUnary(TIRNA::NOT);); }
      Expression
        { ACT(AT(@3, @3); B->exprBinary(TIRNA::OR);); }
    | Expression '?' Expression ':' Expression
                                    { ACT(AT(@$, @$); B->exprInlineIf();); }
    | Expression '.' T_LOCATION     { ACT(AT(@$, @$); B->exprLocation();); }
    | Expression '.' NonTypeId      { ACT(AT(@$, @$); B->exprDot($3);); }
    | Expression '\''               { ACT(AT(@$, @$); B->exprUnary(TIRNA::RATE);); }
    | T_DEADLOCK                    { ACT(AT(@$, @$); B->exprDeadlock();); }
    | T_SUM '(' Id ':' Type ')'
        { ACT(AT(@1, @6); B->exprSumBegin($3);); }
      Expression %prec T_ASSIGNMENT
        { ACT(AT(@$, @$); B->exprSumEnd($3);); }
    | T_FORALL '(' Id ':' Type ')'
        { ACT(AT(@1, @6); B->exprForAllBegin($3);); }
      Expression %prec T_ASSIGNMENT
        { ACT(AT(@$, @$); B->exprForAllEnd($3);); }
    | T_EXISTS '(' Id ':' Type ')'
        { ACT(AT(@1, @6); B->exprExistsBegin($3);); }
      Expression %prec T_ASSIGNMENT
        { ACT(AT(@$, @$); B->exprExistsEnd($3);); }
    | DynamicExpression
    | MITLExpression
    | Assignment
    ;

Assignment:
      Expression AssignOp Expression %prec T_ASSIGNMENT
                                    { ACT(AT(@$, @$); B->exprAssignment($2);); }
    ;

AssignOp:
      T_ASSIGNMENT                  { $$ = TIRNA::ASSIGN; }
    | T_ASSPLUS                     { $$ = TIRNA::ASSPLUS; }
    | T_ASSMINUS                    { $$ = TIRNA::ASSMINUS; }
    | T_ASSDIV                      { $$ = TIRNA::ASSDIV; }
    | T_ASSMOD                      { $$ = TIRNA::ASSMOD; }
    | T_ASSMULT                     { $$ = TIRNA::ASSMULT; }
    | T_ASSAND                      { $$ = TIRNA::ASSAND; }
    | T_ASSOR                       { $$ = TIRNA::ASSOR; }
    | T_ASSXOR                      { $$ = TIRNA::ASSXOR; }
    | T_ASSLSHIFT                   { $$ = TIRNA::ASSLSHIFT; }
    | T_ASSRSHIFT                   { $$ = TIRNA::ASSRSHIFT; }
    ;

UnaryOp:
      T_MINUS                       { $$ = TIRNA::MINUS; }
    | T_PLUS                        { $$ = TIRNA::PLUS; }
    | T_EXCLAM                      { $$ = TIRNA::NOT; }
    | T_KW_NOT                      { $$ = TIRNA::NOT; }
    ;

BuiltinFunction1:
      T_ABS                         { $$ = TIRNA::ABS_F; }
    | T_FABS                        { $$ = TIRNA::FABS_F; }
    | T_EXP                         { $$ = TIRNA::EXP_F; }
    | T_EXP2                        { $$ = TIRNA::EXP2_F; }
    | T_EXPM1                       { $$ = TIRNA::EXPM1_F; }
    | T_LN                          { $$ = TIRNA::LN_F; }
    | T_LOG                         { $$ = TIRNA::LOG_F; }
    | T_LOG10                       { $$ = TIRNA::LOG10_F; }
    | T_LOG2                        { $$ = TIRNA::LOG2_F; }
    | T_LOG1P                       { $$ = TIRNA::LOG1P_F; }
    | T_SQRT                        { $$ = TIRNA::SQRT_F; }
    | T_CBRT                        { $$ = TIRNA::CBRT_F; }
    | T_SIN                         { $$ = TIRNA::SIN_F; }
    | T_COS                         { $$ = TIRNA::COS_F; }
    | T_TAN                         { $$ = TIRNA::TAN_F; }
    | T_ASIN                        { $$ = TIRNA::ASIN_F; }
    | T_ACOS                        { $$ = TIRNA::ACOS_F; }
    | T_ATAN                        { $$ = TIRNA::ATAN_F; }
    | T_SINH                        { $$ = TIRNA::SINH_F; }
    | T_COSH                        { $$ = TIRNA::COSH_F; }
    | T_TANH                        { $$ = TIRNA::TANH_F; }
    | T_ASINH                       { $$ = TIRNA::ASINH_F; }
    | T_ACOSH                       { $$ = TIRNA::ACOSH_F; }
    | T_ATANH                       { $$ = TIRNA::ATANH_F; }
    | T_ERF                         { $$ = TIRNA::ERF_F; }
    | T_ERFC                        { $$ = TIRNA::ERFC_F; }
    | T_TGAMMA                      { $$ = TIRNA::TGAMMA_F; }
    | T_LGAMMA                      { $$ = TIRNA::LGAMMA_F; }
    | T_CEIL                        { $$ = TIRNA::CEIL_F; }
    | T_FLOOR                       { $$ = TIRNA::FLOOR_F; }
    | T_TRUNC                       { $$ = TIRNA::TRUNC_F; }
    | T_ROUND                       { $$ = TIRNA::ROUND_F; }
    | T_FINT                        { $$ = TIRNA::FINT_F; }
    | T_ILOGB                       { $$ = TIRNA::ILOGB_F; }
    | T_LOGB                        { $$ = TIRNA::LOGB_F; }
    | T_FPCLASSIFY                  { $$ = TIRNA::FPCLASSIFY_F; }
    | T_ISFINITE                    { $$ = TIRNA::ISFINITE_F; }
    | T_ISINF                       { $$ = TIRNA::ISINF_F; }
    | T_ISNAN                       { $$ = TIRNA::ISNAN_F; }
    | T_ISNORMAL                    { $$ = TIRNA::ISNORMAL_F; }
    | T_SIGNBIT                     { $$ = TIRNA::SIGNBIT_F; }
    | T_ISUNORDERED                 { $$ = TIRNA::ISUNORDERED_F; }
    | T_RANDOM                      { $$ = TIRNA::RANDOM_F; }
    ;

BuiltinFunction2:
      T_FMOD                        { $$ = TIRNA::FMOD_F; }
    | T_FMAX                        { $$ = TIRNA::FMAX_F; }
    | T_FMIN                        { $$ = TIRNA::FMIN_F; }
    | T_FDIM                        { $$ = TIRNA::FDIM_F; }
    | T_POW                         { $$ = TIRNA::POW_F; }
    | T_HYPOT                       { $$ = TIRNA::HYPOT_F; }
    | T_ATAN2                       { $$ = TIRNA::ATAN2_F; }
    | T_LDEXP                       { $$ = TIRNA::LDEXP_F; }
    | T_NEXTAFTER                   { $$ = TIRNA::NEXTAFTER_F; }
    | T_COPYSIGN                    { $$ = TIRNA::COPYSIGN_F; }
    | T_NORMAL                      { $$ = TIRNA::NORMAL_F; }
    ;

BuiltinFunction3:
      T_FMA                         { $$ = TIRNA::FMA_F; }
    ;

DynamicExpression:
      T_SPAWN NonTypeId
        { ACT(AT(@1, @2); B->exprId($2);); }
      '(' ArgList ')'
        { ACT(AT(@$, @$); B->exprSpawn($5);); }
    | T_EXIT '(' ')'                { ACT(AT(@$, @$); B->exprExit();); }
    | T_NUMOF '(' NonTypeId ')'
        { ACT(AT(@3, @3); B->exprId($3); AT(@$, @$); B->exprNumOf();); }
    | T_FORALL '(' Id ':' NonTypeId
        { ACT(AT(@1, @5); B->exprId($5); AT(@1, @5); B->exprForAllDynamicBegin($3, $5);); }
      ')' '(' Expression ')'
        { ACT(AT(@1, @8); B->exprForAllDynamicEnd($3);); }
    | T_EXISTS '(' Id ':' NonTypeId
        { ACT(AT(@1, @5); B->exprId($5); AT(@1, @5); B->exprExistsAllDynamicBegin($3, $5);); }
      ')' '(' Expression ')'
        { ACT(AT(@1, @8); B->exprExistsAllDynamicEnd($3);); }
    | T_SUM '(' Id ':' NonTypeId
        { ACT(AT(@1, @5); B->exprId($5); AT(@1, @5); B->exprSumDynamicBegin($3, $5);); }
      ')' Expression %prec '.'
        { ACT(AT(@$, @$); B->exprSumDynamicEnd($3);); }
    | T_FOREACH '(' Id ':' NonTypeId
        { ACT(AT(@1, @5); B->exprId($5); AT(@1, @5); B->exprForeachDynamicBegin($3, $5);); }
      ')' Expression %prec '.'
        { ACT(AT(@$, @$); B->exprForeachDynamicEnd($3);); }
    ;

MITLExpression:
      '(' Expression 'U' '[' T_NAT ',' T_NAT ']' Expression ')'
                                    { ACT(AT(@$, @$); B->exprMitlUntil($5, $7);); }
    | '(' Expression 'R' '[' T_NAT ',' T_NAT ']' Expression ')'
                                    { ACT(AT(@$, @$); B->exprMitlRelease($5, $7);); }
    | '(' T_MITL_NEXT Expression ')'
                                    { ACT(AT(@$, @$); B->exprMitlNext();); }
    | '(' T_DIAMOND '[' T_NAT ',' T_NAT ']' Expression ')'
                                    { ACT(AT(@1, @4); B->exprMitlDiamond($4, $6);); }
    | '(' T_BOX '[' T_NAT ',' T_NAT ']' Expression ')'
                                    { ACT(AT(@1, @4); B->exprMitlBox($4, $6);); }
    ;

/* ---------------------------------------------------------------- Queries */

PropertyList:
      PropertyList2 Property
    ;

PropertyList2:
      %empty
    | PropertyList2 Property '\n'
    ;

QueryList:
      %empty
    | QueryList Query
    ;

Query:
      T_QUERY '{' Property '}'
    | T_QUERY '{' error '}'
    ;

Property:
      %empty
    | StrategyAssignment
    | PropertyExpr
    | SupPrefix NonEmptyExpressionList Subjection
        {
            ACT(AT(@1, @2); B->exprNary(TIRNA::LIST, $2);
                AT(@1, @2); B->exprBinary(TIRNA::SUP_VAR);
                AT(@1, @2); B->property(););
        }
    | InfPrefix NonEmptyExpressionList Subjection
        {
            ACT(AT(@1, @2); B->exprNary(TIRNA::LIST, $2);
                AT(@1, @2); B->exprBinary(TIRNA::INF_VAR);
                AT(@1, @2); B->property(););
        }
    ;

SupPrefix:
      T_SUP ':'                     { ACT(AT(@$, @$); B->exprTrue();); }
    | T_SUP '{' Expression '}' ':'
    ;

InfPrefix:
      T_INF ':'                     { ACT(AT(@$, @$); B->exprTrue();); }
    | T_INF '{' Expression '}' ':'
    ;

StrategyAssignment:
      T_STRATEGY Id T_ASSIGNMENT    { ACT(B->strategyDeclarationBegins($2);); }
      AssignablePropperty           { ACT(AT(@1, @3); B->strategyDeclaration($2);); }
    ;

PropertyExpr:
      SubProperty Subjection        { ACT(AT(@1, @1); B->property();); }
    | T_PMAX Expression
        { ACT(AT(@$, @$); B->exprUnary(TIRNA::PMAX); AT(@$, @$); B->property();); }
    | AssignablePropperty
    | T_SCENARIO ':' NonTypeId
        {
            ACT(AT(@$, @$); B->scenario($3);
                AT(@$, @$); B->exprScenario($3);
                AT(@$, @$); B->property(););
        }
    | T_PROBA '[' BoundType ']' '(' PathType Expression ')' CmpGLE T_FLOATING Subjection
        {
            ACT(AT(@1, @10); B->exprProbaQualitative($3, $6, $9, $10);
                AT(@1, @10); B->property(););
        }
    | T_PROBA '[' BoundType ']' '(' PathType Expression ')' Subjection
        {
            ACT(AT(@1, @8); B->exprProbaQuantitative($3, $6, false);
                AT(@1, @8); B->property(););
        }
    | T_PROBA '[' BoundType ']' '(' Expression 'U' Expression ')' Subjection
        {
            ACT(AT(@1, @9); B->exprProbaQuantitative($3, TIRNA::DIAMOND, true);
                AT(@1, @9); B->property(););
        }
    | T_PROBA '[' BoundType ']' '(' PathType Expression ')' T_GEQ
      T_PROBA '[' BoundType ']' '(' PathType Expression ')' Subjection
        {
            ACT(AT(@1, @17); B->exprProbaCompare($3, $6, $12, $15);
                AT(@1, @17); B->property(););
        }
    | T_PROBA '[' BoundType ']' '(' PathType Expression ')' T_SUBJECT SubjectionList T_GEQ
      T_PROBA '[' BoundType ']' '(' PathType Expression ')' Subjection
        {
            ACT(AT(@1, @17); B->exprProbaCompare($3, $6, $14, $17);
                AT(@1, @17); B->property(););
        }
    | T_SIMULATE T_NAT '[' BoundType ']' '{' NonEmptyExpressionList '}' Subjection
        {
            ACT(AT(@1, @8); B->exprSimulate($2, $4, $7, false, 0);
                AT(@1, @8); B->property(););
        }
    | T_SIMULATE T_NAT '[' BoundType ']' '{' NonEmptyExpressionList '}' ':' Expression Subjection
        {
            ACT(AT(@1, @10); B->exprSimulate($2, $4, $7, true, 0);
                AT(@1, @10); B->property(););
        }
    | T_SIMULATE T_NAT '[' BoundType ']' '{' NonEmptyExpressionList '}' ':' T_NAT ':' Expression
      Subjection
        {
            ACT(AT(@1, @12); B->exprSimulate($2, $4, $7, true, $10);
                AT(@1, @12); B->property(););
        }
    | 'E' '[' BoundType ';' Expression ']' '(' Id ':' Expression ')' Subjection
        {
            ACT(AT(@1, @11); B->exprProbaExpected($3, $8);
                AT(@1, @11); B->property(););
        }
    | T_PROBA Expression Subjection
        {
            ACT(AT(@1, @2); B->exprMitlUntil();
                AT(@1, @2); B->property(););
        }
    | T_SAVE_STRAT '(' Expression ',' Id ')'
        {
            ACT(AT(@$, @$); B->subjection($5);
                AT(@$, @$); B->exprSaveStrategy();
                AT(@$, @$); B->property(););
        }
    ;

SubProperty:
      T_AF Expression               { ACT(AT(@$, @$); B->exprUnary(TIRNA::AF);); }
    | T_AG Expression               { ACT(AT(@$, @$); B->exprUnary(TIRNA::AG);); }
    | T_EF Expression               { ACT(AT(@$, @$); B->exprUnary(TIRNA::EF);); }
    | T_EG Expression               { ACT(AT(@$, @$); B->exprUnary(TIRNA::EG);); }
    | T_AG T_AF Expression
        {
            ACT(AT(@2, @3); B->exprUnary(TIRNA::AF);
                AT(@$, @$); B->exprUnary(TIRNA::AG););
        }
    | T_AG '(' Expression BoolOrKWAnd T_AF Expression ')'
        {
            ACT(AT(@5, @6); B->exprUnary(TIRNA::AF);
                AT(@3, @6); B->exprBinary(TIRNA::AND);
                AT(@$, @$); B->exprUnary(TIRNA::AG););
        }
    | T_AG '(' EventualGoal BoolOrKWAnd Expression ')'
        {
            ACT(AT(@3, @5); B->exprBinary(TIRNA::AND);
                AT(@$, @$); B->exprUnary(TIRNA::AG););
        }
    | Expression T_LEADSTO Expression
                                    { ACT(AT(@$, @$); B->exprBinary(TIRNA::LEADSTO);); }
    | 'A' '[' Expression 'U' Expression ']'
                                    { ACT(AT(@$, @$); B->exprBinary(TIRNA::A_UNTIL);); }
    | 'A' '[' Expression 'W' Expression ']'
                                    { ACT(AT(@$, @$); B->exprBinary(TIRNA::A_WEAKUNTIL);); }
    ;

/* A<> g written first in A[] (A<> g && s): the eventuality ends at the first conjunction, so
   the formula is (A<> g) && s, a safety objective. */
EventualGoal:
      T_AF Expression %prec T_BOOL_AND
                                    { ACT(AT(@$, @$); B->exprUnary(TIRNA::AF);); }
    ;

BoolOrKWAnd:
      T_KW_AND
    | T_BOOL_AND
    ;

Subjection:
      %empty
    | T_SUBJECT SubjectionList
    ;

SubjectionList:
      Id                            { ACT(AT(@$, @$); B->subjection($1);); }
    ;

Imitation:
      %empty
    | T_IMITATE Id                  { ACT(AT(@$, @$); B->imitation($2);); }
    ;

AssignablePropperty:
      T_CONTROL ':' SubProperty Subjection
        {
            ACT(AT(@1, @3); B->exprUnary(TIRNA::CONTROL);
                AT(@1, @3); B->property(););
        }
    | T_CONTROL_T T_MULT '(' Expression ',' Expression ')' ':' SubProperty
        {
            ACT(AT(@$, @$); B->exprTernary(TIRNA::CONTROL_T2, false);
                AT(@$, @$); B->property(););
        }
    | T_CONTROL_T T_MULT '(' Expression ')' ':' SubProperty
        {
            ACT(AT(@$, @$); B->exprBinary(TIRNA::CONTROL_T1);
                AT(@$, @$); B->property(););
        }
    | T_CONTROL_T T_MULT ':' SubProperty
        {
            ACT(AT(@$, @$); B->exprUnary(TIRNA::CONTROL_T0);
                AT(@$, @$); B->property(););
        }
    | T_EF T_CONTROL ':' SubProperty Subjection
        {
            ACT(AT(@1, @4); B->exprUnary(TIRNA::EF_CONTROL);
                AT(@1, @4); B->property(););
        }
    | BracketExprList T_CONTROL ':' SubProperty Subjection
        {
            ACT(AT(@1, @4); B->exprBinary(TIRNA::PO_CONTROL);
                AT(@1, @4); B->property(););
        }
    | ExpQuantifier '(' Expression ')' '[' BoundType ']' Features ':' PathType Expression
      Subjection Imitation
        {
            ACT(AT(@1, @12); B->exprMinMaxExp($1, 1, $6, $10);
                AT(@1, @12); B->property(););
        }
    | ExpQuantifier '[' BoundType ']' Features ':' PathType Expression Subjection Imitation
        {
            ACT(AT(@1, @8); B->exprMinMaxExp($1, 0, $3, $7);
                AT(@1, @9); B->property(););
        }
    | ExpPrQuantifier '[' BoundType ']' Features ':' PathType Expression Subjection Imitation
        {
            ACT(AT(@1, @8); B->exprMinMaxExp($1, 2, $3, $7);
                AT(@1, @9); B->property(););
        }
    | T_LOAD_STRAT Features '(' Expression ')'
        {
            ACT(AT(@$, @$); B->exprLoadStrategy();
                AT(@$, @$); B->property(););
        }
    ;

ExpQuantifier:
      T_MINEXP                      { $$ = TIRNA::MINIMIZE; }
    | T_MAXEXP                      { $$ = TIRNA::MAXIMIZE; }
    ;

ExpPrQuantifier:
      T_MINPR                       { $$ = TIRNA::MINIMIZE; }
    | T_MAXPR                       { $$ = TIRNA::MAXIMIZE; }
    ;

Features:
      %empty                        { ACT(AT(@$, @$); B->exprTrue(); B->exprTrue();); }
    | BracketExprList T_ARROW BracketExprList
    ;

BracketExprList:
      '{' ExpressionList '}'        { ACT(AT(@$, @$); B->exprNary(TIRNA::LIST, $2);); }
    ;

ExpressionList:
      %empty                        { $$ = 0; }
    | NonEmptyExpressionList        { $$ = $1; }
    ;

NonEmptyExpressionList:
      Expression                    { $$ = 1; }
    | NonEmptyExpressionList ',' Expression
                                    { $$ = $1 + 1; }
    ;

BoundType:
      T_LEQ Expression              { $$ = 1; }
    | T_HASH T_LEQ Expression       { $$ = 0; }
    | Expression T_LEQ Expression   { $$ = 2; }
    ;

CmpGLE:
      T_GEQ                         { $$ = TIRNA::GE; }
    | T_LEQ                         { $$ = TIRNA::LE; }
    ;

PathType:
      T_BOX                         { $$ = TIRNA::BOX; }
    | T_DIAMOND                     { $$ = TIRNA::DIAMOND; }
    ;

%%
