// Functions of the model: byte code with an entry address, or imported external functions,
// with the variables each function reads and writes, and the lifecycle hooks of the system.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"
#include "tirna/language/statement.h"
#include "vm/ffi_function.h"
#include "vm/program.h"
#include "vm/read_write_visitor.h"

#include <array>
#include <climits>
#include <memory>
#include <string>
#include <vector>

using TIRNA::expression_t;

namespace {

// Compiles the model's functions and keeps, per function name, the sets of variable indices each
// one reads and writes. compileFunction registers the entry, allocates the return slot, parameters
// and locals, compiles the body, and then gathers effects from the symbols the body changes or
// depends on. A function with one of the four reserved hook names is passed to compileHook, which
// wraps it in a call and appends that to a list of the system. The two getters serve the recorded
// sets to other code and return this shared empty set for a name without a record.
const Compiler::indexrange_t noIndices;

// The four hooks of the system, in the order of the System's hook lists.
enum class Hook { Construct, Destruct, Begin, End, None };

// The position of each name must equal the value of its Hook enumerator, since hookNamed casts the
// index straight to Hook.
constexpr std::array<const char*, 4> hookNames{"__ON_CONSTRUCT__", "__ON_DESTRUCT__", "__ON_BEGIN__", "__ON_END__"};

Hook hookNamed(const std::string& name)
{
    for (std::size_t i = 0; i < hookNames.size(); ++i)
        if (name == hookNames[i])
            return static_cast<Hook>(i);
    return Hook::None;
}

// Hook::None has no list and would fall into the default branch, so callers must rule it out
// first, as compileFunction does.
std::vector<std::shared_ptr<Expression>>& hookList(System& system, Hook hook)
{
    switch (hook) {
    case Hook::Construct: return system.constructors;
    case Hook::Destruct: return system.destructors;
    case Hook::Begin: return system.onBegin;
    default: return system.onEnd;
    }
}

// Whether any of the sets holds an integer or double state variable or a clock.
bool touchesState(const System& system, const std::vector<const IndexIntervalSet*>& sets)
{
    auto inSets = [&](const Variable* variable) {
        for (const IndexIntervalSet* set : sets)
            if (set->contains(static_cast<std::uint32_t>(variable->getIndex())))
                return true;
        return false;
    };
    // An array is tested as one inclusive index range: with first index 10 and size 4 the cells
    // are 10 to 13, and a single common index is enough.
    auto inSetsAnywhere = [&](const StateArray& array) {
        IndexIntervalSet cells;
        cells.insert(array.firstIndex(), array.firstIndex() + array.size() - 1);
        for (const IndexIntervalSet* set : sets) {
            IndexIntervalSet common;
            common.insertIntersection(*set, cells);
            if (!common.empty())
                return true;
        }
        return false;
    };
    // A segment stands either for a whole array or for one variable; a null array pointer tells
    // which.
    for (const auto* list : {&system.intVariables, &system.dynamicIntVariables, &system.fpVariables})
        for (const VariableList::Segment& segment : list->segments())
            if (segment.array != nullptr ? inSetsAnywhere(*segment.array) : inSets(segment.variable))
                return true;
    for (const Variable* variable : system.dynamicFpVariables)
        if (inSets(variable))
            return true;
    for (const auto* list : {&system.clocks, &system.hybridClocks, &system.dynamicClocks})
        for (const ClockVariable* clock : *list)
            if (inSets(clock))
                return true;
    return false;
}

}  // namespace

// The reference may point into functionEffects, and compileFunction can erase an entry, so it
// should not be held across the compilation of further functions.
const Compiler::indexrange_t& Compiler::getFunctionWrites(const std::string& name) const
{
    const auto effects = functionEffects.find(name);
    return effects == functionEffects.end() ? noIndices : effects->second.writes;
}

const Compiler::indexrange_t& Compiler::getFunctionReads(const std::string& name) const
{
    const auto effects = functionEffects.find(name);
    return effects == functionEffects.end() ? noIndices : effects->second.reads;
}

// The order of allocation is a contract with the call sites, which reach the return slot at the
// entry address plus 1 and the first parameter at plus 2. Nothing else may take an address between
// the entry constant, the return slot and the parameters.
void Compiler::compileFunction(Symbol& function, bool dynamic, const std::string& prefix)
{
    auto* record = static_cast<TIRNA::function_t*>(function.data);
    if (record == nullptr || !record->body)
        throw Bug("Function %s has no body", function.name.c_str());
    const bool external = function.type.is(TIRNA::FUNCTION_EXTERNAL);

    // The function's symbol evaluates to its entry: a code position or an external number.
    FFIFunction* imported = nullptr;
    std::int32_t entry = 0;
    if (external) {
        auto* block = dynamic_cast<TIRNA::ExternalBlockStatement*>(record->body.get());
        if (block == nullptr)
            throw Bug("External function %s has no library entry", function.name.c_str());
        auto prepared = std::make_unique<FFIFunction>(function.type, block->functionAddress, *this);
        // The program takes ownership on the next line; the raw pointer is kept to attach the
        // result and parameter variables once they exist.
        imported = prepared.get();
        entry = program->addExternal(std::move(prepared));
    } else {
        entry = static_cast<std::int32_t>(program->markLabel());
    }
    system->addConstant(entry, dynamic);

    // The return slot, then the parameters and locals.
    function.returnIndex = static_cast<std::int64_t>(nextAddress(dynamic));
    auto returnSlot = system->addSystemMetaVariable("return", true, INT_MIN, INT_MAX, 0, dynamic);
    if (imported != nullptr)
        imported->setResultVariable(returnSlot);
    const std::string parameterPrefix = prefix + function.name + "::";
    std::size_t parameterNumber = 0;
    Symbol* resultEntry = function.firstChild.get();
    // The first child describes the result and is skipped; its siblings are the parameters
    // followed by the locals.
    for (Symbol* p = resultEntry != nullptr ? resultEntry->nextSibling.get() : nullptr; p != nullptr;
         p = p->nextSibling.get()) {
        if (p->data == nullptr)
            p->isParameter = true;
        // A parameter or local gets a variable per cell: one too large for the model is
        // refused at its place, as a declaration outside a function is, before any is made.
        computeLayout(*p);
        checkDeclarationFits(*p);
        allocateMetaVariables(parameterPrefix, *p, dynamic);
        // The address just below nextAddress is the last variable allocated for this symbol. The
        // count check keeps locals from being bound as parameters of the imported function.
        if (imported != nullptr && parameterNumber < imported->getParameterCount())
            imported->setParameterVariable(parameterNumber++, getSystemVariable(nextAddress(dynamic) - 1));
    }

    // Instances of one template share the entry of the plain name; it grows with each.
    FunctionEffects& effects = functionEffects[function.name];

    if (!external) {
        Symbol* outer = scope;
        // Names in the body must resolve from inside the function, and the effect loops below also
        // depend on this scope, so it is restored only after them.
        setScope(&function);
        record->body->accept(this);
        // A symbol that does not resolve from the function's scope is skipped. The others
        // contribute every index the analyser considers possible, so an array can add many cells.
        for (const TIRNA::symbol_t& changed : record->changes)
            if (scope->resolve(changed) != nullptr)
                effects.writes.insertAll(analyser->getPossibleIndices(expression_t::createIdentifier(changed)));
        for (const TIRNA::symbol_t& read : record->depends)
            if (scope->resolve(read) != nullptr)
                effects.reads.insertAll(analyser->getPossibleIndices(expression_t::createIdentifier(read)));
        setScope(outer);
        // A void body may run off its end without a return statement, so one is appended for it.
        if (resultEntry == nullptr || resultEntry->type.is(TIRNA::VOID_TYPE))
            program->emit(Program::noPosition, Opcode::Return);
    }

    const Hook hook = hookNamed(function.name);
    if (hook != Hook::None) {
        compileHook(function, hook == Hook::Construct || hook == Hook::Destruct, hookList(*system, hook));
        return;
    }
    // An entry without effects is dropped, and the getters then answer with the empty set. With a
    // prefix, the copy under the full name receives everything gathered so far under the plain
    // name, not just the effects of this instance.
    if (effects.reads.empty() && effects.writes.empty())
        functionEffects.erase(function.name);
    else if (!prefix.empty())
        functionEffects[prefix + function.name] = effects;
}

// The call is compiled before the state check because the check examines the compiled expression.
// The hook joins its list last, so one that is refused is never registered.
void Compiler::compileHook(Symbol& function, bool stateless, std::vector<std::shared_ptr<Expression>>& hooks)
{
    const Symbol* resultEntry = function.firstChild.get();
    if (resultEntry != nullptr && !resultEntry->type.is(TIRNA::VOID_TYPE))
        throw CompileError("$Initializer_and_deinitializers_must_be_void", Program::noPosition);
    // The first component of a function type is its result, so a size above 1 means there is at
    // least one parameter.
    if (function.type.strip().size() > 1)
        throw CompileError("$Initializer_and_deinitializers_must_not_accept_arguments", Program::noPosition);
    const TIRNA::kind_t kind = function.type.is(TIRNA::FUNCTION_EXTERNAL) ? TIRNA::FUNCALL_EXT : TIRNA::FUNCALL;
    const expression_t call = expression_t::createNary(kind, {expression_t::createIdentifier(function.getSymbol())},
                                                       Program::noPosition, function.type);
    std::shared_ptr<Expression> compiled = makeUpdateExpression(call);
    if (stateless) {
        // Constructors and destructors run outside of any state.
        ReadWriteVisitor effects(*system);
        // Visiting the compiled call collects its reads and writes; data and clocks are kept in
        // separate sets, so all four go to touchesState.
        effects.accept(*compiled);
        if (touchesState(*system, {&effects.getDataReads(), &effects.getDataWrites(), &effects.getClockReads(),
                                   &effects.getClockWrites()}))
            throw CompileError("$Constructor_and_destructor_must_not_read_or_write_state_variables",
                               Program::noPosition);
    }
    hooks.push_back(std::move(compiled));
}
