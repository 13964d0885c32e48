/*
 * Drives the compilation of a whole model document and holds the state that the other parts of the
 * compiler share. compileSystem runs compileSystemOnce, which clears what an earlier run left,
 * builds a System, a Program and an analyser, and then compiles the special clocks, the globals
 * and the processes in that order. Initial values travel through one queue: evaluating an
 * initialiser fills it, and declaring the entry's variables empties it. The current scope is kept
 * in step between the compiler and its analyser. Code that runs only at compile time goes through
 * ScratchCode, which cuts the program and the variables back afterwards.
 */
#include "compiler/compiler.h"

#include "base/exceptions.h"
#include "model/expressions/evaluation_context.h"
#include "model/expressions/evaluation_error.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "vm/program.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

Compiler::Compiler(TIRNA::TimedAutomataSystem* document) : document(document) {}

Compiler::~Compiler() = default;

// ---- System compilation ------------------------------------------------------------------------

namespace {

// Compiles one of the two special clocks: value 0, no position, in no scope.
std::shared_ptr<Symbol> makeSpecialClock(Compiler& compiler, const char* name)
{
    // The value has to be queued before compileDeclaration, which takes its initial values from
    // that queue. The NaN marks the entry as an integer value.
    compiler.pushInitialValue(InitialValue{Program::noPosition, 0, true, std::numeric_limits<double>::quiet_NaN()});
    auto clock = std::make_shared<Symbol>();
    clock->name = name;
    clock->type = TIRNA::type_t::createPrimitive(TIRNA::CLOCK);
    // The clock has no process and is not added to the root scope, so compileGlobals does not meet
    // it and compile it a second time.
    compiler.compileDeclaration(nullptr, "", *clock, false);
    return clock;
}

// The program's expression blocks on for the life of the object: the system's expressions
// lie side by side, those of queries compiled later do not.
class ExpressionBlocks
{
public:
    explicit ExpressionBlocks(Program& program) : program(program) { program.beginExpressionBlocks(); }
    // Ending the blocks in a destructor also covers a compile fault thrown halfway through
    // compileSystemOnce.
    ~ExpressionBlocks() { program.endExpressionBlocks(); }
    ExpressionBlocks(const ExpressionBlocks&) = delete;
    ExpressionBlocks& operator=(const ExpressionBlocks&) = delete;

private:
    Program& program;
};

}  // namespace

std::shared_ptr<System> Compiler::compileSystem()
{
    // Hybrid clocks are numbered after the ordinary clocks, whose count is only known once
    // everything is compiled, and their indices end up in the byte code. Most models have
    // none: then the free index was never used, and is left where numbering them would have
    // left it. A model with hybrid clocks is compiled again with the count; the errors the
    // first compilation recorded are dropped, as the second records them again.
    std::vector<TIRNA::error_t>& errors = document->getErrors();
    // Taken before the first run, so that only errors recorded by that run are dropped below and
    // those already in the document stay.
    const std::size_t errorCount = errors.size();
    std::shared_ptr<System> compiled = compileSystemOnce(0);
    const std::size_t clockCount = compiled->clocks.size() + compiled->hybridClocks.size();
    if (compiled->hybridClocks.empty()) {
        compiled->setFreeClockIndex(clockCount);
    } else {
        errors.erase(errors.begin() + static_cast<std::ptrdiff_t>(errorCount), errors.end());
        // With 3 ordinary and 2 hybrid clocks the second run starts from 5 and numbers the hybrid
        // clocks down from there, which places them just above the ordinary ones. This run
        // rebuilds the symbol table too, so no Symbol pointer from the first run may be used after
        // it.
        compiled = compileSystemOnce(static_cast<std::int32_t>(clockCount));
    }
    // The system's code is complete; what queries add later is small next to it.
    program->releaseUnwritten();
    return compiled;
}

std::shared_ptr<System> Compiler::compileSystemOnce(std::int32_t freeClockIndex)
{
    try {
        scalarsets = ScalarsetInfo{};
        initialValues.clear();
        defaultElement.clear();
        defaultElementsLeft = 0;
        // These entries, like those of dynamicScopes, are raw pointers into the previous run's
        // symbols, so they are dropped before the root scope is replaced.
        processEntries.clear();
        clockAssignmentBound.reset();
        actionNames.clear();
        actionCounter = 0;
        selectEdgeCount = 0;
        declaredCells = 0;
        functionEffects.clear();
        dynamicScopes.clear();

        system = std::make_shared<System>();
        system->setFreeClockIndex(static_cast<std::uint64_t>(freeClockIndex));
        // The order of construction matters: the Program is made for the new System, and the
        // analyser must exist before setScope, which hands the scope on to it.
        program = std::make_shared<Program>(system);
        program->setCompiler(this);
        const ExpressionBlocks blocks(*program);
        analyser = std::make_unique<ExpressionAnalyser>(*this);
        rootScope = std::make_shared<Symbol>();
        setScope(rootScope.get());

        system->dynamicTemplates = document->getDynamicTemplates();
        system->strings = document->strings;

        // Both clocks are made before any entry of the document, so their variables come ahead of
        // the declared ones.
        referenceClock = makeSpecialClock(*this, "#t(0)");
        timeClock = makeSpecialClock(*this, "#time");

        rootScope->addFrame(document->getGlobals().frame);
        for (TIRNA::instance_t& process : document->getProcesses())
            processEntries.push_back(rootScope->resolve(process.uid));

        system->hasGlobalStateVariables = compileGlobals();
        system->setLocationCount(countLocations(processEntries));
        // The size is checked before the first compileProcess, so an oversized system is refused
        // before time and memory go into its members.
        checkInstantiatedSize(processEntries);

        for (Symbol* entry : processEntries) {
            if (entry == nullptr)
                throw Bug("A process of the document is not declared");
            // compileProcess takes the name and the values by reference and builds them up while
            // it enumerates, so each process starts with its own copy and an empty list.
            std::string name = entry->name;
            std::vector<std::int32_t> values;
            compileProcess(name, entry, values, false);
        }

        // Raised once more after the last process: a counter left at 4 gives an actionCount of 5.
        ++actionCounter;
        system->actionCount = actionCounter;
        system->setActionNames(actionNames);

        TIRNA::declarations_t& globals = document->getGlobals();
        markIODeclarations(globals.iodecls);
        compileProgressMeasures(globals.progress);
        compileGanttChart(globals.ganttCharts);
        system->syncKind = document->syncStyle;

        if (TIRNA::expression_t before = document->getBeforeUpdate(); !before.empty())
            system->addBeforeUpdate(makeUpdateExpression(before));
        if (TIRNA::expression_t after = document->getAfterUpdate(); !after.empty())
            system->addAfterUpdate(makeUpdateExpression(after));
        if (document->hasPriorityDeclaration())
            compileChannelPriorities();

        system->hasClockRates = document->hasClockRates();
        system->hasStrictInvariants = document->hasStrictInvariants();
        system->hasStrictLowerBoundOnControllableEdges = document->hasStrictLowerBoundOnControllableEdges();
        system->hasClockGuardOnUrgentSync = document->clockGuardOnUrgentEdge;
        system->hasClockGuardOnBroadcastReceive = document->broadcastReceiverClockGuard;

        dumpIfRequested();
        return system;
    } catch (const CannotEvaluateExpression& error) {
        // Evaluation errors met while constants are run become compile errors with the same
        // message and position, so a caller handles one type for faults of the model. A Bug or a
        // CompileError passes through unchanged.
        throw CompileError(error.what(), error.getPosition());
    }
}

// Finishes each entry before starting the next, so that sizes and initialisers can use what was
// declared earlier. Within an entry the layout comes first, as the fit check reads it, and the
// initialiser is evaluated before the declaration takes its values.
bool Compiler::compileGlobals()
{
    bool stateVariables = false;
    for (Symbol* entry = rootScope->firstChild.get(); entry != nullptr; entry = entry->nextSibling.get()) {
        computeLayout(*entry);
        checkDeclarationFits(*entry);
        evaluateInitialiser(*entry);
        // The operator does not short-circuit: a logical or would stop compiling entries after the
        // first one that made a state variable.
        stateVariables |= compileDeclaration(nullptr, "", *entry, false);
        // Values left in the queue mean that the initialiser gave more than the cells took, for
        // example three values for two cells.
        if (!initialValues.empty() && entry->hasValue)
            throw CompileError("$Incomplete_initialiser", entry->type.getPosition());
    }
    return stateVariables;
}

// The free parameters of a process set form a chain: the entry carries the range of the first, its
// first child that of the second, and so on. Ranges 0..3 and 1..2 give 4 * 2 = 8 members, so a
// template with 5 locations adds 40. Without free parameters the product stays 1.
std::uint64_t Compiler::countLocations(const std::vector<Symbol*>& processes) const
{
    std::uint64_t total = 0;
    for (const Symbol* entry : processes) {
        if (entry == nullptr || entry->data == nullptr)
            continue;
        const auto* instance = static_cast<const TIRNA::instance_t*>(entry->data);
        std::uint64_t combinations = 1;
        const Symbol* level = entry;
        for (std::size_t i = 0; i < instance->unbound && level != nullptr; ++i) {
            // Widened before the subtraction, since the width of a full 32-bit range does not fit
            // in 32 bits.
            combinations *= static_cast<std::uint64_t>(static_cast<std::int64_t>(level->upper) - level->lower + 1);
            level = level->firstChild.get();
        }
        total += combinations * instance->templ->locations.size();
    }
    return total;
}

void Compiler::checkInstantiatedSize(const std::vector<Symbol*>& processes) const
{
    // Counted in doubles: the members of a process set with several parameters may be more
    // than 64 bits can count.
    double total = 0;
    for (const Symbol* entry : processes) {
        if (entry == nullptr || entry->data == nullptr)
            continue;
        const auto* instance = static_cast<const TIRNA::instance_t*>(entry->data);
        double members = 1;
        const Symbol* level = entry;
        for (std::size_t i = 0; i < instance->unbound && level != nullptr; ++i) {
            members *= static_cast<double>(static_cast<std::int64_t>(level->upper) - level->lower + 1);
            level = level->firstChild.get();
        }
        // A total equal to the limit is accepted: two parameters of 256 values each over a
        // template with one location and no edges make exactly 65536, and one more location or
        // edge is refused.
        total += members * static_cast<double>(instance->templ->locations.size() + instance->templ->edges.size());
        // The place is the parameter whose range makes the members, when there is one.
        if (total > static_cast<double>(maximumInstantiatedSize))
            throw CompileError("Cannot handle systems whose processes have more than " +
                                   std::to_string(maximumInstantiatedSize) + " locations and edges in all",
                               instance->unbound > 0 ? instance->parameters[0].getType().getPosition()
                                                     : entry->type.getPosition());
    }
}

namespace {

// Raises `largest` to the largest magnitude of a value the expression may assign a clock (a
// clock copy excepted); a double value counts as unbounded (INT32_MAX).
void largestClockValue(ExpressionAnalyser& analyser, const TIRNA::expression_t& e, std::int64_t& largest)
{
    if (e.empty())
        return;
    // An assignment may be nested in a larger update, so the walk goes on into the operands
    // whether or not this node matches.
    if (e.getKind() == TIRNA::ASSIGN && e.get(0).getType().is(TIRNA::CLOCK)) {
        const TIRNA::expression_t& right = e.get(1);
        if (right.getType().is(TIRNA::DOUBLE)) {
            largest = ValueRange::maximum;
        } else if (!right.getType().is(TIRNA::CLOCK)) {
            const ExpressionAnalyser::range_t range = analyser.getRange(right);
            // The range -7..4 gives 7. The negation is done in 64 bits because the magnitude of
            // the lowest 32-bit integer does not fit in 32; findLargestClockAssignment caps the
            // result.
            largest = std::max({largest, -static_cast<std::int64_t>(range.lower), static_cast<std::int64_t>(range.upper)});
        }
    }
    const std::uint32_t size = e.getSize();
    for (std::uint32_t i = 0; i < size; ++i)
        largestClockValue(analyser, e.get(i), largest);
}

}  // namespace

std::int32_t Compiler::largestClockAssignment()
{
    // Asked again for every query prepared on the same compilation: the walk over every
    // update is done once.
    if (!clockAssignmentBound)
        clockAssignmentBound = findLargestClockAssignment();
    // The bound is an optional because 0 is a real answer and could not also stand for "not
    // computed yet".
    return *clockAssignmentBound;
}

std::int32_t Compiler::findLargestClockAssignment()
{
    std::int64_t largest = 0;
    for (Symbol* entry : processEntries) {
        if (entry == nullptr || entry->data == nullptr)
            continue;
        Symbol* members = entry;
        const auto* instance = static_cast<const TIRNA::instance_t*>(entry->data);
        // Goes down past the free parameters to the innermost entry, the scope in which the
        // analyser looks at the edges. The parameters are not bound to values here, so one walk
        // over the template serves all members of the set.
        for (std::size_t i = 0; i < instance->unbound && members->firstChild; ++i)
            members = members->firstChild.get();
        setScope(members);
        for (const TIRNA::edge_t& edge : instance->templ->edges)
            largestClockValue(*analyser, edge.assign, largest);
        setScope(members->parent != nullptr ? members->parent : rootScope.get());
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(largest, ValueRange::maximum));
}

// ---- Scope, queue and variables ------------------------------------------------------------------

void Compiler::setScope(Symbol* entry)
{
    scope = entry;
    // The analyser is missing only until the first compilation creates it.
    if (analyser)
        analyser->setScope(entry);
}

InitialValue Compiler::popInitialValue(const TIRNA::position_t& position)
{
    return popInitialValues(position, 1);
}

InitialValue Compiler::popInitialValues(const TIRNA::position_t& position, std::uint64_t most)
{
    // With 0 the returned repeat would be 0 and the queue would not move, so a caller looping over
    // its cells would make no progress.
    assert(most > 0);
    // The default element is queued again only once the queue has run dry, so a large array never
    // needs more than one element's values there.
    if (initialValues.empty() && defaultElementsLeft > 0) {
        initialValues.assign(defaultElement.begin(), defaultElement.end());
        // Lowering the count as the values enter the queue keeps initialValueCount the same across
        // the refill.
        --defaultElementsLeft;
    }
    if (initialValues.empty())
        throw CompileError("$Incomplete_initialiser", position);
    InitialValue value = initialValues.front();
    // A front entry standing for 5 cells, asked for at most 2, is returned with a repeat of 2 and
    // stays queued with 3. The value is a copy, as the front may be removed next.
    value.repeat = std::min(value.repeat, most);
    initialValues.front().repeat -= value.repeat;
    if (initialValues.front().repeat == 0)
        initialValues.pop_front();
    return value;
}

Variable* Compiler::getSystemVariable(std::uint64_t index) const
{
    return system->getVariable(index);
}

std::uint64_t Compiler::nextAddress(bool dynamic) const
{
    return system->variables.size() + (dynamic ? system->dynamicVariables.size() : 0);
}

void Compiler::removeVariablesFrom(std::uint64_t count)
{
    System& model = *system;
    // What a scratch compilation creates are meta variables (return values, temporaries):
    // they live in the owning lists, the list of visible meta variables and the set of data
    // indices.
    while (!model.systemMetaVariables.empty() && model.systemMetaVariables.back()->getIndex() >= count)
        model.systemMetaVariables.pop_back();
    // With a count of 10, the interval 4..12 is cut to 4..9 and 11..15 is dropped. A count of 0
    // keeps nothing, so count - 1 is not reached with 0.
    IndexIntervalSet kept;
    for (const auto& interval : model.dataVariableIndices)
        if (interval.lo < count)
            kept.insert(interval.lo, std::min<std::uint64_t>(interval.hi, count - 1));
    model.dataVariableIndices = std::move(kept);
    model.truncateVariables(count);
}

// ---- Scratch code ------------------------------------------------------------------------------

ScratchCode::ScratchCode(Compiler& compiler)
    : compiler(compiler), entry(compiler.program->saveWindow()), variableCount(compiler.nextAddress())
{}

ScratchCode::~ScratchCode()
{
    // The code is removed in either case, while keepVariables spares only the variables. Nested
    // scratch objects must end in reverse order of creation, because each cuts back to the point
    // where it began.
    compiler.program->rollbackTo(entry);
    if (!keep && compiler.nextAddress() != variableCount)
        compiler.removeVariablesFrom(variableCount);
}

std::uint32_t ScratchCode::run(const TIRNA::position_t& position)
{
    // The halt ends the run at the end of the scratch code, which starts at the position saved by
    // the constructor.
    compiler.program->emit(position, Opcode::Halt);
    return compiler.program->execute(globalEvaluationContext, static_cast<std::int32_t>(entry));
}

// ---- Statements without code -------------------------------------------------------------------

std::int32_t Compiler::visitEmptyStatement(TIRNA::EmptyStatement*)
{
    return 0;
}

std::int32_t Compiler::visitSwitchStatement(TIRNA::SwitchStatement*)
{
    throw Bug("Not implemented");
}

std::int32_t Compiler::visitCaseStatement(TIRNA::CaseStatement*)
{
    throw Bug("Not implemented");
}

std::int32_t Compiler::visitDefaultStatement(TIRNA::DefaultStatement*)
{
    throw Bug("Not implemented");
}

std::int32_t Compiler::visitBreakStatement(TIRNA::BreakStatement*)
{
    throw Bug("Not implemented");
}

std::int32_t Compiler::visitContinueStatement(TIRNA::ContinueStatement*)
{
    throw Bug("Not implemented");
}
