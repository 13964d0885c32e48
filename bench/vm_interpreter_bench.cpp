// The byte-code machine: interpretation speed on a guard-heavy program (time per executed
// instruction) with the heap allocations per run (expected 0), emission time from 10^4 to
// 10^6 instructions (expected linear), and a block copy by `assignN` against the
// per-element code it replaces.

#include "model/states/discrete_state.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/system.h"
#include "vm/program.h"
#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>


namespace {

const TIRNA::position_t here{0, 1};

// A System of `count` integer variables v0, v1, ... over [-1000, 1000], a state for it and a
// program over it.
struct Machine
{
    explicit Machine(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            std::string name = "v";
            name += std::to_string(i);
            system->addStateVariable(std::move(name), -1000, 1000, 0, false);
        }
        state = std::make_unique<DiscreteState>(*system);
        program = std::make_shared<Program>(system);
    }

    void set(std::uint32_t variable, std::int32_t value) { state->intValues[variable] = value; }

    std::shared_ptr<System> system = std::make_shared<System>();
    std::unique_ptr<DiscreteState> state;
    std::shared_ptr<Program> program;
};

// A guard as the compiler emits it: a chain of comparisons joined by a short-circuit `and`
// (copy, jmpz to the end, pop), every one of them true so that every instruction runs.
// Answers the entry and the number of instructions a run executes.
std::pair<std::size_t, std::size_t> emitGuard(Program& program, std::size_t terms)
{
    const std::size_t entry = program.markLabel();
    std::vector<std::size_t> exits;
    std::size_t executed = 0;
    for (std::size_t k = 0; k < terms; ++k) {
        const auto variable = static_cast<std::int64_t>(k % 8);
        program.emit(here, Opcode::Lid, variable);
        program.emit(here, Opcode::Push, 10);
        program.emit(here, k % 2 == 0 ? Opcode::Lt : Opcode::Le);
        executed += 3;
        if (k + 1 < terms) {
            program.emit(here, Opcode::Copy);
            exits.push_back(program.size());
            program.emit(here, Opcode::Jmpz, 0);
            program.emit(here, Opcode::Pop);
            executed += 3;
        }
    }
    const std::size_t end = program.markLabel();
    for (std::size_t exit : exits)
        program.patchWord(exit + 1, static_cast<std::int32_t>(end));
    program.emit(here, Opcode::Halt);
    return {entry, executed + 1};
}

void BM_GuardHeavyRun(benchmark::State& state)
{
    Machine machine(8);
    for (std::uint32_t v = 0; v < 8; ++v)
        machine.set(v, static_cast<std::int32_t>(v));
    const auto [entry, executed] = emitGuard(*machine.program, static_cast<std::size_t>(state.range(0)));
    EvaluationContext context(machine.state.get());

    const std::size_t before = allocations.load();
    for (auto _ : state) {
        const std::uint32_t top = machine.program->execute(context, static_cast<std::int32_t>(entry));
        benchmark::DoNotOptimize(machine.program->getIntStack()[top]);
    }
    const std::size_t made = allocations.load() - before;
    const auto runs = static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * executed));
    state.counters["instructions/run"] = static_cast<double>(executed);
    state.counters["allocations/run"] = static_cast<double>(made) / runs;
    state.counters["ns/instruction"] = benchmark::Counter(static_cast<double>(state.iterations() * executed),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GuardHeavyRun)->Arg(4)->Arg(16)->Arg(64);

// Emission with the optimiser: a compiler-like mix of variable reads, constants and
// arithmetic, with a label every few instructions.
void BM_Emission(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Machine machine(8);
        state.ResumeTiming();
        Program& program = *machine.program;
        std::size_t emitted = 0;
        for (std::int64_t k = 0; emitted < count; ++k) {
            program.emit(here, Opcode::Push, k % 8);
            program.emit(here, Opcode::Load);
            program.emit(here, Opcode::Push, k);
            program.emit(here, Opcode::Plus);
            program.emit(here, Opcode::Push, 3);
            program.emit(here, Opcode::Push, 4);
            program.emit(here, Opcode::Mult);
            program.emit(here, Opcode::Minus);
            program.emit(here, Opcode::Halt);
            program.markLabel();
            emitted += 9;
        }
        benchmark::DoNotOptimize(program.size());
        state.PauseTiming();
        machine = Machine(0);
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_Emission)->RangeMultiplier(10)->Range(10000, 1000000)->Complexity(benchmark::oN);

// Copying an array of n elements: one `assignN`, against the element-by-element code.
void BM_AssignN(benchmark::State& state)
{
    const auto n = static_cast<std::int64_t>(state.range(0));
    Machine machine(static_cast<std::size_t>(2 * n));
    Program& program = *machine.program;
    const std::size_t entry = program.markLabel();
    program.emit(here, Opcode::Push, n);
    program.emit(here, Opcode::Push, 0);
    program.emit(here, Opcode::AssignN, n);
    program.emit(here, Opcode::Halt);
    EvaluationContext context(machine.state.get());
    for (auto _ : state)
        benchmark::DoNotOptimize(program.execute(context, static_cast<std::int32_t>(entry)));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_AssignN)->Arg(4)->Arg(64)->Arg(1024);

void BM_ElementByElement(benchmark::State& state)
{
    const auto n = static_cast<std::int64_t>(state.range(0));
    Machine machine(static_cast<std::size_t>(2 * n));
    Program& program = *machine.program;
    const std::size_t entry = program.markLabel();
    for (std::int64_t i = 0; i < n; ++i) {
        program.emit(here, Opcode::Push, n + i);
        program.emit(here, Opcode::Lid, i);
        program.emit(here, Opcode::Store);
        program.emit(here, Opcode::Pop);
    }
    program.emit(here, Opcode::Halt);
    EvaluationContext context(machine.state.get());
    for (auto _ : state)
        benchmark::DoNotOptimize(program.execute(context, static_cast<std::int32_t>(entry)));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_ElementByElement)->Arg(4)->Arg(64)->Arg(1024);

}  // namespace
