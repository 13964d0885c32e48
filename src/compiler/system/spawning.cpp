// Dynamic instances: a process of a dynamic template is compiled on demand, when a concrete
// run first spawns it, into the same System and Program as the static model. Its variables
// and clocks go to the System's dynamic lists (its clocks are numbered after all others), and
// a compiled instance that no longer runs in a state is used again by the next spawn there.

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "model/states/concrete_state.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/expressions/variable.h"

#include <cassert>
#include <cmath>

namespace {

// The first compiled instance of the template that does not run in the state (its slot holds
// no location or lies beyond the state); null when there is none.
Process* freeInstance(const System& system, const DiscreteState& state, std::int32_t templateNumber)
{
    for (const auto& process : system.dynamicProcesses) {
        const bool running = process->index < state.locations.size() && state.getLocation(process->index) != nullptr;
        if (!running && process->templateNumber == templateNumber)
            return process.get();
    }
    return nullptr;
}

// Calls `visit(index)` for every index of the set, in increasing order.
template <typename Visit>
void forEachIndex(const IndexIntervalSet& set, Visit&& visit)
{
    for (const auto& interval : set)
        for (std::uint64_t index = interval.lo; index <= interval.hi; ++index)
            visit(index);
}

}  // namespace

std::shared_ptr<Process> Compiler::compileDynamicInstance(TIRNA::template_t& templ,
                                                          const std::vector<std::int32_t>& arguments)
{
    // The entry stays below the root scope for the Compiler's life; compileProcess records it
    // as the instance's scope and makes the root scope current again.
    dynamicMode = true;
    Symbol* entry = rootScope->addDynamicProcess(&templ);
    setScope(entry);
    std::string name = templ.uid.getName();
    std::vector<std::int32_t> values = arguments;
    const std::size_t instanceCount = system->dynamicProcesses.size();
    std::shared_ptr<Process> process;
    try {
        process = compileProcess(name, entry, values, true, &templ);
    } catch (...) {
        // A half-compiled instance must not be found free by a later spawn.
        if (system->dynamicProcesses.size() > instanceCount) {
            dynamicScopes.erase(system->dynamicProcesses.back().get());
            system->dynamicProcesses.resize(instanceCount);
        }
        dynamicMode = false;
        currentDynamicProcess = nullptr;
        setScope(rootScope.get());
        throw;
    }
    assert(process != nullptr);
    dynamicMode = false;
    currentDynamicProcess = nullptr;
    process->analyse(*system, false, 1);
    return process;
}

void Compiler::spawnProcess(std::int32_t templateNumber, const std::vector<std::int32_t>& arguments,
                            EvaluationContext& context, const TIRNA::position_t&)
{
    ConcreteState* state = context.getConcreteState();
    if (state == nullptr)
        throw Bug("Spawning needs a concrete state");
    if (templateNumber < 0 || static_cast<std::size_t>(templateNumber) >= system->dynamicTemplates.size())
        throw Bug("No dynamic template %d", templateNumber);
    TIRNA::template_t& templ = *system->dynamicTemplates[static_cast<std::size_t>(templateNumber)];

    Process* process = freeInstance(*system, *state, templateNumber);
    if (process == nullptr)
        process = compileDynamicInstance(templ, arguments).get();
    state->resize();

    forEachIndex(process->localIntVariables, [&](std::uint64_t index) {
        Variable* variable = system->getVariable(index);
        variable->setInitial(context, variable->getInitial());
    });
    std::size_t argument = 0;
    forEachIndex(process->localParameters, [&](std::uint64_t index) {
        if (argument < arguments.size())
            system->getVariable(index)->setInitial(context, arguments[argument]);
        ++argument;
    });
    forEachIndex(process->localClocks, [&](std::uint64_t clockIndex) {
        ClockVariable* clock = system->getClockVariable(clockIndex);
        clock->setInitial(context, static_cast<std::int32_t>(std::trunc(clock->getFPInitial())));
    });
    forEachIndex(process->localDoubleVariables, [&](std::uint64_t index) {
        Variable* variable = system->getVariable(index);
        variable->setFPInitial(context, variable->getFPInitial());
    });

    compileDynamicExpressions(*process, templ);
    state->setLocation(process->index, process->initialLocation);
}
