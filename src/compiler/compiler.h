#ifndef VASKEL_COMPILER_COMPILER_H
#define VASKEL_COMPILER_COMPILER_H

// `Compiler`: turns a type-checked model document into the run-time `System` and the one
// byte-code `Program` of the model. The engine makes one per loaded model and keeps it for
// the model's life: queries, constants and spawned processes are compiled later into the same
// Program, symbol table and caches.
//
// `compileSystem` compiles the document once (twice when it declares hybrid clocks, see there);
// each call rebuilds the System, Program, analyser, symbol table, scalarset information and
// what describes one compilation (action names, function effects).
//
// The operations are implemented by concern, one file each: compiler.cpp (construction and
// the system compilation order), compile_time_evaluation.cpp (constants, layouts, meta
// variables), declarations.cpp (the state layout), expression_utilities.cpp,
// expression_compiler.cpp, assignments.cpp (assignments, increments, calls),
// initial_values.cpp; the remaining concerns (processes, functions, statements, quantifiers,
// locations, edges, run-time expressions, priorities, dumps, selects, spawning, MITL
// formulas, progress measures and the gantt chart) have files of their own. Compile faults are `CompileError`s; internal impossibilities are `Bug`s.
//
// Ownership: the document is not owned and must outlive the Compiler. The System and Program
// are shared with the engine. One thread.

#include "compiler/compile_error.h"
#include "compiler/expressions/expression_analyser.h"
#include "compiler/declarations/scalarset_info.h"
#include "compiler/system/edge_copies.h"
#include "compiler/system/select_expansion.h"
#include "compiler/declarations/symbol.h"
#include "model/system/variable_table.h"
#include "tirna/language/statement.h"
#include "tirna/document/system.h"
#include "vm/compiler_callbacks.h"
#include "vm/opcode.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <stack>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class Edge;
struct EdgeTexts;
class EvaluationContext;
class Expression;
class Location;
class Process;
class Program;
class StateArray;
class System;
class Variable;

// One evaluated initial value, as the declaration code consumes them: an integer (double NaN)
// or a double (integer INT_MIN).
struct InitialValue
{
    TIRNA::position_t position;
    std::int32_t value;
    bool isInteger;
    double doubleValue;
    // The number of consecutive cells that take this value (the cells of an array left at
    // its default share one entry).
    std::uint64_t repeat = 1;
};

// The terms of a clock comparison written as positive - negative + constant.
struct ClockDifferenceTerms
{
    TIRNA::expression_t negative;
    TIRNA::expression_t positive;
    TIRNA::expression_t constant;

    // Adds the expression, subtracted when `negated`.
    static void collect(ClockDifferenceTerms& terms, const TIRNA::expression_t& expression, bool negated);
};

// The intervals of an index set as the run-time model takes them (signed pairs); indices beyond
// the int32 range name no variable and are cut off.
IndexRanges indexRangesOf(const IndexIntervalSet& set);

// A clock variable, an element of a clock array, a clock field or a process's clock member.
bool isClockReference(const TIRNA::expression_t& expression);
// The expression yields a floating-point value (clock arithmetic, doubles, clock differences).
bool isFloatingExpression(const TIRNA::expression_t& expression);
// The instruction that computes a library function; Bug "Wrong kind" for other kinds.
Opcode mathFunctionOpcode(std::int32_t kind);
// A guard or invariant type: the type of a clock constraint (never an integral type).
bool isGuardType(const TIRNA::type_t& type);
// The name of an array cell, "name[index]", cut to 254 characters.
std::string arrayCellName(const std::string& name, std::int32_t index);

class Compiler : public TIRNA::StatementVisitor, public CompilerCallbacks
{
public:
    using indexrange_t = ExpressionAnalyser::indexrange_t;

    // The most locations and edges the processes of a system may have in all, every member
    // of a process set counting its template's. A load takes time and memory in proportion to
    // them (about 30 microseconds and 2 KiB each) and cannot be interrupted: 65536 of them load
    // in about two seconds and 130 MB.
    static constexpr std::uint64_t maximumInstantiatedSize = std::uint64_t{1} << 16;

    explicit Compiler(TIRNA::TimedAutomataSystem* document);
    ~Compiler() override;
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    // ---- System compilation (compiler.cpp) ------------------------------------------------

    // Compiles the whole document. Hybrid clocks take the clock indices just above the
    // ordinary clocks, the first one declared highest. The errors the compiler records in the
    // document (rather than throws) are recorded once.
    std::shared_ptr<System> compileSystem();
    ScalarsetInfo& getScalarsetInfo() noexcept { return scalarsets; }
    bool hasScalarsets() const noexcept { return !scalarsets.empty(); }
    // The largest magnitude of a value an edge update may assign a clock, by the value
    // ranges of the assigned expressions (a clock copy is not counted; a double value gives
    // INT32_MAX); 0 when every clock assignment is a reset.
    std::int32_t largestClockAssignment();
    // Some edge update assigns a clock something that may be non-zero.
    bool hasNonZeroClockAssignment() { return largestClockAssignment() != 0; }

    const std::shared_ptr<System>& getSystem() const noexcept { return system; }
    const std::shared_ptr<Program>& getProgram() const noexcept { return program; }
    Symbol* getScope() const noexcept { return scope; }
    Symbol* getRootScope() const noexcept { return rootScope.get(); }
    ExpressionAnalyser& getAnalyser() noexcept { return *analyser; }
    TIRNA::TimedAutomataSystem& getDocument() const noexcept { return *document; }

    // Makes the entry, one of the root's tree, the current scope.
    void setScope(Symbol* entry);
    // Takes the front of the initial-value queue; "$Incomplete_initialiser" at `position`
    // when it is empty.
    InitialValue popInitialValue(const TIRNA::position_t& position);
    // Takes the value of the next cells, at most `most` of them, with their number as its
    // `repeat`; "$Incomplete_initialiser" at `position` when the queue is empty.
    InitialValue popInitialValues(const TIRNA::position_t& position, std::uint64_t most);
    // Queues the cells of an array (nested or not) without initialiser as the element's
    // default values, evaluated once and repeated for every element; false, with nothing
    // queued, for any other declaration.
    bool queueDefaultCells(Symbol& entry);
    // Whether the entry declares a channel or an array of channels (no reference).
    static bool isChannelDeclaration(const Symbol& entry);
    void pushInitialValue(const InitialValue& value) { initialValues.push_back(value); }
    std::size_t initialValueCount() const noexcept { return initialValues.size() + defaultElement.size() * defaultElementsLeft; }
    // System variable i: static ones first, then the dynamic ones.
    Variable* getSystemVariable(std::uint64_t index) const;
    // The address the next variable gets: the static count, plus the dynamic count in
    // dynamic mode (or when `dynamic` is asked for).
    std::uint64_t nextAddress(bool dynamic) const;
    std::uint64_t nextAddress() const { return nextAddress(dynamicMode); }

    // ---- Compile-time evaluation (compile_time_evaluation.cpp) -----------------------------

    // The value of an integer expression, computed by running its code once. Whatever
    // happens, the program, the variables and the optimiser window are left as they were.
    std::int32_t evaluateConstant(const TIRNA::expression_t& expression) override;
    void computeLayout(Symbol& entry);
    // Refuses, at the declaration, an entry (laid out by computeLayout) whose cells the
    // model cannot hold next to what is compiled already: more clocks than a zone has, or
    // more variables and cells than a stored state has room for. Checked before any cell is
    // made, so that a declaration of a billion cells is refused at once; the entry's cells
    // then count towards the next declarations'.
    void checkDeclarationFits(const Symbol& entry);
    void allocateMetaVariables(const std::string& prefix, Symbol& entry, bool dynamic);
    // Integer arrays of at least this many cells are compiled as one array of the System (a
    // state array, or one holding meta values); smaller ones keep a variable per cell, which
    // the byte code reaches in one look-up.
    static constexpr std::uint64_t minimumArrayCells = 1024;
    // Once a model has this many variables, every array is compiled as one array of the
    // System, however small: many instances of a template's small array then cost their
    // words, not an object per cell.
    static constexpr std::uint64_t manyVariables = std::uint64_t{1} << 16;
    // A system meta variable (a return value, a parameter or local, a temporary), as the
    // request asks; while a part of an edge is recorded, the request is logged with the index.
    std::shared_ptr<Variable> addMetaVariable(MetaVariableRequest request);
    TIRNA::expression_t makeDefaultInitialiser(Symbol& entry);
    std::int32_t enumerateElements(std::int32_t first, const TIRNA::type_t& type, std::vector<std::int32_t>& numbers,
                                   std::vector<std::uint64_t>& bits);

    // ---- Declarations (declarations.cpp) ---------------------------------------------------

    // Creates the run-time variables of one declared entry; true for a global that made an
    // ordinary state variable.
    bool compileDeclaration(Process* process, const std::string& prefix, Symbol& entry, bool dynamic);

    // ---- Expression utilities (expression_utilities.cpp) -----------------------------------

    TIRNA::expression_t substituteConstant(const TIRNA::expression_t& expression, const TIRNA::symbol_t& symbol,
                                           std::int32_t value);
    TIRNA::expression_t clockPartOf(const TIRNA::expression_t& guard);
    // Whether the guard reads a clock outside its clock constraints, in a plain value (a sum
    // of two clocks compared with a bound, for instance): such a guard holds at single points
    // of time that no window of delays describes.
    bool readsClocksAsValues(const TIRNA::expression_t& guard);
    std::shared_ptr<Expression> makeConstantExpression(std::int32_t value);
    SyncIntervalSet channelSetOf(const indexrange_t& variables, bool negated);

    // ---- Expressions (expression_compiler.cpp, assignments.cpp) ----------------------------

    // Emits the code of the expression; the layout of the addressed object for an address
    // result, null for a value result.
    Symbol* compileExpression(const TIRNA::expression_t& expression);
    void compileValue(const TIRNA::expression_t& expression);
    Symbol* compileReference(const TIRNA::expression_t& expression);
    void compileDouble(const TIRNA::expression_t& expression, bool convert);
    void compileArithmetic(const TIRNA::expression_t& expression, const TIRNA::position_t& position,
                           Opcode integerOp, Opcode doubleOp, Opcode followUp);
    void compileClockConstraint(const TIRNA::expression_t& first, const TIRNA::expression_t& second, bool negate,
                                const TIRNA::expression_t& bound, bool strict);
    Symbol* compileAssignment(const TIRNA::expression_t& expression);
    Symbol* compileCompoundAssignment(const TIRNA::expression_t& expression);
    Symbol* compileIncrement(const TIRNA::expression_t& expression);
    Symbol* compileCall(const TIRNA::expression_t& expression);

    // ---- Initial values (initial_values.cpp) -----------------------------------------------

    void evaluateInitialiser(Symbol& entry);
    bool collectInitialValues(const TIRNA::expression_t& expression, bool reference);
    bool evaluateInitialValues(const TIRNA::expression_t& expression, bool reference);
    void addPriorityChannel(const TIRNA::expression_t& channel, std::vector<std::int32_t>& list,
                            std::vector<std::uint64_t>& marks);

    // ---- Processes, functions, quantifiers, locations, edges, run-time expressions,
    //      priorities, selects, dumps, spawning (files of their own) ------------------------

    // Compiles the process (every member of a process set); `name` and `values` are the
    // name and the free-parameter values built up during the enumeration.
    // The instance compiled (empty at an enumerating level); `dynamicTemplate` is the
    // template of a dynamic instance.
    std::shared_ptr<Process> compileProcess(std::string& name, Symbol* process, std::vector<std::int32_t>& values,
                                            bool dynamic, TIRNA::template_t* dynamicTemplate = nullptr);
    void compileFunction(Symbol& function, bool dynamic, const std::string& prefix);
    const indexrange_t& getFunctionWrites(const std::string& name) const;
    const indexrange_t& getFunctionReads(const std::string& name) const;
    // Quantifiers, sums and the dynamic-process expression kinds.
    Symbol* compileQuantifier(const TIRNA::expression_t& expression);

    // The most instances of quantified bodies one expression unfolds into: a forall, exists
    // or sum over a range makes one instance per value, and one nested in it that many per
    // instance of the outer one.
    static constexpr std::uint64_t largestUnfolding = std::uint64_t{1} << 16;
    // The values of the bound name of a forall, exists or sum (a range, maybe empty) while its
    // instances are made. Refused at the quantifier, before any instance is made, when its
    // values times those of the quantifiers being unfolded around it pass largestUnfolding;
    // while the object lives, the quantifiers met in the instances count its values.
    class QuantifierUnfolding
    {
    public:
        QuantifierUnfolding(Compiler& compiler, const TIRNA::expression_t& quantifier, std::int32_t lower,
                            std::int32_t upper);
        ~QuantifierUnfolding() { compiler.unfoldingFactor = outerFactor; }
        QuantifierUnfolding(const QuantifierUnfolding&) = delete;
        QuantifierUnfolding& operator=(const QuantifierUnfolding&) = delete;

    private:
        Compiler& compiler;
        std::uint64_t outerFactor;
    };
    // The instances of quantified bodies one whole expression unfolds, counted before any is
    // made: a forall, exists or sum over a range stands for its values times the instances of
    // its body (at least one each), and the quantifiers side by side in an expression add up.
    // The outermost object over an expression (compileExpression, makeZonePredicate and the
    // range analysis open one) refuses it when that count passes largestUnfolding: at the
    // quantifier whose values times those around it pass the limit, as QuantifierUnfolding
    // would, and otherwise at the expression. Nested objects count nothing again.
    class ExpressionUnfolding
    {
    public:
        ExpressionUnfolding(Compiler& compiler, const TIRNA::expression_t& expression);
        ~ExpressionUnfolding() { --compiler.unfoldingScopes; }
        ExpressionUnfolding(const ExpressionUnfolding&) = delete;
        ExpressionUnfolding& operator=(const ExpressionUnfolding&) = delete;

    private:
        // The instances the expression unfolds, inside quantifiers that make `around` instances of
        // it; saturates just above largestUnfolding.
        std::uint64_t unfoldedInstances(const TIRNA::expression_t& expression, std::uint64_t around);

        Compiler& compiler;
    };
    void compileChannelPriorities();
    void markIODeclarations(std::list<TIRNA::iodecl_t>& declarations);
    // The most edges the selects of a model's edges stand for, in all the processes of the
    // system (and, in a process spawned later, of one edge).
    static constexpr std::uint64_t largestSelectEdges = std::uint64_t{1} << 17;
    // One plain edge per combination of select values (none when a select range is empty).
    // `factor` is the number of edges each combination is made into (the branch out of a
    // branch point: one per edge into it). Edges beyond largestSelectEdges are refused, at the
    // select that brings them past it (CompileError).
    std::deque<ExpandedEdge> expandSelect(const TIRNA::edge_t& edge, std::uint64_t factor = 1);
    void compileProgressMeasures(std::list<TIRNA::progress_t>& measures);
    void compileGanttChart(std::list<TIRNA::gantt_t>& charts);
    // The debug or layout dump that the environment asks for, at the end of compileSystem.
    void dumpIfRequested();
    void makeLocation(TIRNA::location_t& location, bool dynamic, Process& process);
    std::shared_ptr<Expression> makeZonePredicate(const TIRNA::expression_t& expression,
                                                  std::shared_ptr<Expression> deadlock);
    std::shared_ptr<Expression> makeClockConstraint(const TIRNA::expression_t& expression);
    // The run-time edge compiled from `edge` (a template edge with its select values in place),
    // printing `texts`.
    std::shared_ptr<Edge> makeEdge(Process& process, TIRNA::edge_t& edge, std::shared_ptr<const EdgeTexts> texts);
    // The edge into a branch point merged with one edge out of it.
    std::shared_ptr<Edge> makeBranchEdge(Process& process, const TIRNA::edge_t& into, const TIRNA::edge_t& out);
    std::shared_ptr<Expression> makeExpression(const TIRNA::expression_t& expression, bool doubleMode);
    // The run-time expression of a weight or synchronisation the edge leaves out: the integer
    // constant `value`, compiled as makeExpression compiles it.
    std::shared_ptr<Expression> makeOmittedPart(std::int32_t value);
    // Emits the code of the integer constant `value` (its push and the halt) at `position`
    // and answers the program's shared constant for it.
    std::shared_ptr<Expression> emitIntegerConstant(std::int32_t value, const TIRNA::position_t& position);
    std::shared_ptr<Expression> makeUpdateExpression(const TIRNA::expression_t& expression);
    std::shared_ptr<Expression> makeClockSup(const TIRNA::expression_t& expression);
    std::shared_ptr<Expression> makeClockInf(const TIRNA::expression_t& expression);
    // Compiles, in the scope of a spawned process, the member expressions of its template that
    // it does not hold yet.
    void compileDynamicExpressions(Process& process, TIRNA::template_t& templ);
    std::shared_ptr<Expression> makeMitlFormula(const TIRNA::expression_t& expression);
    // Compiles an instance of the dynamic template with the argument values bound to its
    // parameters (named "T(a1,...)", priority -1) and analyses it.
    std::shared_ptr<Process> compileDynamicInstance(TIRNA::template_t& templ, const std::vector<std::int32_t>& arguments);
    // Starts an instance of the dynamic template in the context's concrete state, compiling one
    // when no compiled instance is free there, and gives its variables and clocks their values.
    void spawnProcess(std::int32_t templateNumber, const std::vector<std::int32_t>& arguments,
                      EvaluationContext& context, const TIRNA::position_t& position) override;

    // ---- Statements --------------------------------------------------------------------------

    std::int32_t visitEmptyStatement(TIRNA::EmptyStatement* statement) override;
    std::int32_t visitExprStatement(TIRNA::ExprStatement* statement) override;
    std::int32_t visitAssertStatement(TIRNA::AssertStatement* statement) override;
    std::int32_t visitForStatement(TIRNA::ForStatement* statement) override;
    std::int32_t visitIterationStatement(TIRNA::IterationStatement* statement) override;
    std::int32_t visitWhileStatement(TIRNA::WhileStatement* statement) override;
    std::int32_t visitDoWhileStatement(TIRNA::DoWhileStatement* statement) override;
    std::int32_t visitBlockStatement(TIRNA::BlockStatement* statement) override;
    std::int32_t visitSwitchStatement(TIRNA::SwitchStatement* statement) override;
    std::int32_t visitCaseStatement(TIRNA::CaseStatement* statement) override;
    std::int32_t visitDefaultStatement(TIRNA::DefaultStatement* statement) override;
    std::int32_t visitIfStatement(TIRNA::IfStatement* statement) override;
    std::int32_t visitBreakStatement(TIRNA::BreakStatement* statement) override;
    std::int32_t visitContinueStatement(TIRNA::ContinueStatement* statement) override;
    std::int32_t visitReturnStatement(TIRNA::ReturnStatement* statement) override;
    // Stores the initial value of a function local (block statements).
    void compileInitialisation(Symbol& local, const TIRNA::expression_t& value);
    // Gives every cell of a local whose cells are one array holding their values its default
    // value, in code whose size does not grow with the array.
    void compileArrayFill(Symbol& local);

    // ---- State ------------------------------------------------------------------------------

    struct FunctionEffects
    {
        indexrange_t reads;
        indexrange_t writes;
    };

    // True while an instance of a dynamic template is compiled.
    bool dynamicMode = false;
    // The location being compiled (only while makeLocation runs).
    Location* currentLocation = nullptr;
    // Action (channel) name -> action index, and the next index.
    std::map<std::string, std::int32_t> actionNames;
    std::int32_t actionCounter = 0;
    // Bindings of iteration variables of quantifiers, sums and formulas: name -> stack of
    // (binding, value) pairs.
    std::map<std::string, std::stack<std::pair<TIRNA::symbol_t, std::int32_t>>> boundNames;
    // The process whose dynamic instance is being compiled; null otherwise.
    Process* currentDynamicProcess = nullptr;
    // Hashed: the read and write analysis of an expression looks up every function it calls.
    std::unordered_map<std::string, FunctionEffects> functionEffects;
    // Bindings of the names bound by quantifiers over spawned processes: name -> stack of
    // (loop variable holding the current process, dynamic template), innermost last.
    std::map<std::string, std::vector<std::pair<Variable*, TIRNA::template_t*>>> dynamicBindings;
    // The symbol-table entry of each process compiled from a dynamic template.
    std::map<const Process*, Symbol*> dynamicScopes;
    // Set when an expression multiplies, divides or takes the minimum or maximum of
    // non-integral operands, or calls a library function.
    bool nonLinearExpression = false;

private:
    friend class ScratchCode;

    // One compilation of the whole document; hybrid clocks are numbered down from
    // `freeClockIndex`.
    std::shared_ptr<System> compileSystemOnce(std::int32_t freeClockIndex);

    // Step 11 of the system compilation: every global entry in declaration order.
    bool compileGlobals();
    // largestClockAssignment over the edge updates of every process of the document; kept in
    // `clockAssignmentBound` until the next compilation.
    std::int32_t findLargestClockAssignment();
    std::optional<std::int32_t> clockAssignmentBound;
    // Step 12: the number of locations of all processes.
    std::uint64_t countLocations(const std::vector<Symbol*>& processes) const;
    // Refuses, at the first process that passes it, a system whose processes have more than
    // maximumInstantiatedSize locations and edges in all (every member of a process set
    // counting its template's), before any process is compiled.
    void checkInstantiatedSize(const std::vector<Symbol*>& processes) const;
    // Cuts the System's variables back to `count` (what a scratch compilation created).
    void removeVariablesFrom(std::uint64_t count);

    // Expression compiler internals (expression_compiler.cpp).
    Symbol* compileIdentifier(const TIRNA::expression_t& expression);
    // Emits the value of a one-word variable named by the identifier as one instruction;
    // false (nothing emitted) where the identifier is compiled the general way.
    bool compileVariableRead(const TIRNA::expression_t& expression);
    // The entry an identifier names directly (not a reference, a process variable or a
    // guard-typed name), whose address compiling it pushes as is; null otherwise.
    const Symbol* plainEntry(const TIRNA::expression_t& expression);
    Symbol* compileArrayAccess(const TIRNA::expression_t& expression);
    Symbol* compileFieldAccess(const TIRNA::expression_t& expression);
    Symbol* compileConditional(const TIRNA::expression_t& expression);
    void compileEquality(const TIRNA::expression_t& expression);
    void compileClockComparison(const TIRNA::expression_t& expression);
    void compileLogical(const TIRNA::expression_t& expression);
    void compileList(const TIRNA::expression_t& expression);
    void compileLibraryFunction(const TIRNA::expression_t& expression);
    Symbol* compileOperator(const TIRNA::expression_t& expression);
    void emitDouble(const TIRNA::position_t& position, double value);

    // Process internals (processes.cpp, functions.cpp).
    void bindParameterValues(TIRNA::instance_t& instance, const std::vector<std::int32_t>& values);
    void compileMembers(Process& compiled, Symbol& process, const std::string& prefix, bool dynamic);
    void compileEdges(Process& compiled, TIRNA::template_t& templ);
    void compileHook(Symbol& function, bool stateless, std::vector<std::shared_ptr<Expression>>& hooks);

    // Run-time expression internals (runtime_expressions.cpp, clock_constraints.cpp).

    // What a run-time expression may read and write, as `finishExpression` takes them; an
    // update's reads leave out what its value denotes.
    struct ReadsAndWrites
    {
        TIRNA::expression_t source;
        bool update = false;
        indexrange_t reads;
        indexrange_t writes;
        // The program's copies of the two (as far as they name variables), made when the
        // first expression that needs them is finished.
        const IndexIntervalSet* sharedReads = nullptr;
        const IndexIntervalSet* sharedWrites = nullptr;
        // For sets kept under another part's key (see `analysisKeys`): how evaluating
        // constants during the analysis raised the stack bounds.
        Program::StackGrowthLog growth{};
    };
    ReadsAndWrites& readsAndWrites(const TIRNA::expression_t& source, bool update);
    // The sets found while the copies of one edge (one per select combination) are compiled:
    // a part that names no select is the same expression in every copy, in the same scope,
    // so its sets are found once. Empty and unused outside those copies.
    std::vector<ReadsAndWrites> edgeCopyAnalyses;
    // Where each source's sets stand in `edgeCopyAnalyses`: an edge with many select values
    // may keep a set per copy.
    std::map<std::pair<TIRNA::expression_t, bool>, std::size_t> edgeCopyAnalysisIndex;
    void forgetEdgeCopyAnalyses()
    {
        edgeCopyAnalyses.clear();
        edgeCopyAnalysisIndex.clear();
    }
    bool reuseEdgeCopyAnalyses = false;
    // The channels a synchronisation may name, found once for the copies of an edge that
    // share it (kept in `edgeCopyChannels` while the copies are compiled).
    // While the copies of an edge are compiled: each part of the current copy that names its
    // selects only as values (`namesSelectsOnlyAsValues`), with the template edge's part.
    // The variables such a part may read and write are the same in every copy, so its
    // analyses are kept under the template's part and found once.
    std::vector<std::pair<TIRNA::expression_t, TIRNA::expression_t>> analysisKeys;
    // The key the analyses of a part are kept under: the template's part, or the part itself.
    const TIRNA::expression_t& analysisKeyOf(const TIRNA::expression_t& source) const;
    // `readsClocksAsValues` of a guard, found once for the copies of an edge that share it
    // or name their selects in it only as values.
    bool guardReadsClocksAsValues(const TIRNA::expression_t& guard);
    struct EdgeCopyClockValueReads
    {
        TIRNA::expression_t key;
        bool reads = false;
        Program::StackGrowthLog growth{};
    };
    std::vector<EdgeCopyClockValueReads> edgeCopyClockValueReads;
    // Runs `find` (an analysis kept for the copies of an edge) with the growth of the stack
    // bounds it causes logged: an analysis may evaluate constants, which raises them, and
    // a later copy that takes the kept result raises them the same way.
    template <typename Find>
    auto loggingGrowth(Program::StackGrowthLog& log, Find&& find)
    {
        struct Stop
        {
            Program& program;
            ~Stop() { program.logStackGrowth(nullptr); }
        };
        const Stop stop{*program};
        program->logStackGrowth(&log);
        return find();
    }
    SyncIntervalSet syncChannels(const TIRNA::expression_t& sync);
    struct EdgeCopyChannels
    {
        TIRNA::expression_t sync;
        SyncIntervalSet channels;
        Program::StackGrowthLog growth{};
    };
    std::vector<EdgeCopyChannels> edgeCopyChannels;
    // Sets and clears `reuseEdgeCopyAnalyses` around the copies of one edge.
    friend class EdgeCopyAnalyses;

    // Parts of edges repeated across the copies of an edge (edge_copies.cpp). The parts
    // of the edge being compiled that every copy shares, empty outside the copies of an
    // edge with at least three; and the state of each compiled so far, by part and mode.
    std::vector<TIRNA::expression_t> edgeCopySources;
    std::vector<EdgeCopyPart> edgeCopyParts;
    // The recording under way, if any.
    PartRecording* recording = nullptr;
    // Set while the copies of an edge with at least three are compiled (outside dynamic
    // mode): what every copy shares may be repeated from the first two.
    bool repeatingEdgeCopies = false;
    std::vector<ClockConstraintCopy> clockConstraintCopies;
    std::vector<ClockComparisonCopy> clockComparisonCopies;
    // The zone predicate of a clock comparison, made or repeated (see ClockConstraintCopy).
    std::shared_ptr<Expression> clockConstraintOfCopy(const TIRNA::expression_t& expression);
    // The code of a clock comparison inside an expression, compiled or repeated (see
    // ClockComparisonCopy).
    void compileClockComparisonOfCopy(const TIRNA::expression_t& expression);
    // What `compile` did, recorded as for a part.
    PartRecording recordCompilation(const std::function<void()>& compile);
    // Whether a flag that the compiled code raises for the whole System is set: nonlinear
    // expressions, clock copies, double clock bounds.
    std::array<bool, 3> systemFlags() const;
    // Emits the code of the part (ending in `halt`), compiled or repeated.
    void compilePart(const TIRNA::expression_t& expression, PartMode mode);
    void emitPart(const TIRNA::expression_t& expression, PartMode mode);
    PartRecording recordPart(const TIRNA::expression_t& expression, PartMode mode);
    std::optional<PartReplay> planReplay(const PartRecording& first, const PartRecording& second) const;
    void repeatPart(PartReplay& replay);
    // Notes that the entry's layout fields are being set, for the recording under way.
    void noteLayout(Symbol& entry)
    {
        if (recording != nullptr)
            recording->touched.push_back(&entry);
    }

    std::shared_ptr<Expression> finishExpression(std::size_t entry, const TIRNA::expression_t& source,
                                                 ReadsAndWrites& sets);
    Variable* addLoopVariable(const char* name, std::int32_t initial);
    TIRNA::template_t& dynamicTemplateNamed(const TIRNA::expression_t& name);
    void pushDynamicBinding(const TIRNA::expression_t& bound, Variable* loopVariable, TIRNA::template_t& templ);
    void popDynamicBinding(const TIRNA::expression_t& bound);
    std::shared_ptr<Expression> makeQuantifiedPredicate(const TIRNA::expression_t& expression,
                                                        const std::shared_ptr<Expression>& deadlock);
    std::shared_ptr<Expression> makeDifferenceConstraint(const TIRNA::expression_t& expression);
    std::shared_ptr<Expression> makeClockRate(const TIRNA::expression_t& expression);

    // Quantifier internals (quantifiers.cpp).
    void compileStaticQuantifier(const TIRNA::expression_t& expression);
    void compileDynamicQuantifier(const TIRNA::expression_t& expression);
    void emitNextProcess(Variable& counter, Variable& current, const TIRNA::template_t& templ,
                         const TIRNA::position_t& position);
    const std::pair<Variable*, TIRNA::template_t*>& dynamicBinding(const TIRNA::expression_t& name);

    // Declaration internals (declarations.cpp).
    bool compileArray(Process* process, const std::string& name, Symbol& entry, bool dynamic);
    // The array as one array of the System when it qualifies (see declarations.cpp): whether
    // it made state variables (not meta ones); nothing, with nothing done, when it does not.
    std::optional<bool> compileStateArray(Process* process, const std::string& name, Symbol& entry, bool dynamic);
    // What a value of the entry's type is as a part of a state array (every cell a state cell,
    // or every one a meta cell, as `holding` decides); nothing when some cell cannot be one.
    enum class Holding { undecided, state, meta };
    std::optional<StateArray::Shape> arrayShapeOf(const Symbol& entry, Holding& holding);
    // Sets the sizes and offsets of the entry's descendants as compiling its cells one by one
    // leaves them.
    static void layOutAsLastCompiled(Symbol& entry, const StateArray::Shape& shape);
    // The array as one run of channels with one array of their constants when it qualifies
    // (see declarations.cpp); false, with nothing done, when it does not.
    bool compileChannelArray(const std::string& name, Symbol& entry, bool dynamic);
    // Sets the offsets and sizes of the element symbols of an array compiled whole (`cell` the
    // innermost) as compiling its cells one by one would leave them.
    void placeElementSymbols(Symbol& entry, const Symbol& cell, const std::vector<StateArray::Dimension>& dimensions,
                             std::uint64_t cells);
    bool compileInteger(Process* process, const std::string& name, Symbol& entry, bool dynamic);
    // The meta variables of a large static integer array (a function's local or parameter) as
    // one array holding their values, when it qualifies; false, with nothing done, otherwise.
    bool allocateMetaArray(const std::string& name, Symbol& entry, bool dynamic);
    // The array of the System that holds the values of the entry's cells, when there is one.
    const StateArray* heldArrayOf(const Symbol& entry) const;

    // The instances each body being unfolded stands for (see QuantifierUnfolding).
    std::uint64_t unfoldingFactor = 1;
    // The ExpressionUnfolding objects alive; the outermost counts its expression.
    std::uint32_t unfoldingScopes = 0;
    // The edges the selects of the system's processes made so far (see expandSelect).
    std::uint64_t selectEdgeCount = 0;
    // The variables and cells the model's declarations made so far (see checkDeclarationFits):
    // the engine's own variables (a process, its locations, a function's entry) do not count.
    std::uint64_t declaredCells = 0;
    ScalarsetInfo scalarsets;
    TIRNA::TimedAutomataSystem* document;
    std::shared_ptr<System> system;
    std::shared_ptr<Program> program;
    std::unique_ptr<ExpressionAnalyser> analyser;
    Symbol* scope = nullptr;
    std::shared_ptr<Symbol> rootScope;
    std::shared_ptr<Symbol> timeClock;
    std::shared_ptr<Symbol> referenceClock;
    std::deque<InitialValue> initialValues;
    // The values of one element of an array left at its default, queued again each time the
    // queue runs empty while elements are left (see queueDefaultCells).
    std::vector<InitialValue> defaultElement;
    std::uint64_t defaultElementsLeft = 0;
    // The entries of the document's processes in the root scope, in document order.
    std::vector<Symbol*> processEntries;
};

// A piece of code compiled after the end of the program to be run once at compile time (a
// constant, an initial value). Its destructor removes the code, restores the optimiser window
// and removes the variables the compilation created, on every exit, so that a failing
// evaluation leaves the compiler as it found it.
class ScratchCode
{
public:
    explicit ScratchCode(Compiler& compiler);
    ~ScratchCode();
    ScratchCode(const ScratchCode&) = delete;
    ScratchCode& operator=(const ScratchCode&) = delete;

    // Emits `halt` and runs the code from its start in the global context; answers the number
    // of integer results.
    std::uint32_t run(const TIRNA::position_t& position);
    // Keeps the variables created so far when the scratch code goes.
    void keepVariables() noexcept { keep = true; }

private:
    Compiler& compiler;
    std::size_t entry;
    std::uint64_t variableCount;
    bool keep = false;
};

#endif
