// The model compiler: compile time and memory of models whose size comes from compile-time
// expansion (selects, quantifiers, sums), the size of the program they give, and the speed of
// a compiled guard. Run the binary once more with VASKEL_DISABLE_OPTIMISER set to compare
// program size and guard speed without the peephole optimiser.

#include "compiler/compiler.h"
#include "model/states/discrete_state.h"
#include "model/system/edge.h"
#include "model/expressions/evaluation_context.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "tirna/loading/loaders.h"
#include "vm/program.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct Model
{
    explicit Model(const std::string& text)
    {
        if (!loadXTAString(text.c_str(), &document, true))
            throw std::runtime_error(document.getErrors().front().message);
        compiler = std::make_unique<Compiler>(&document);
    }

    TIRNA::TimedAutomataSystem document;
    std::unique_ptr<Compiler> compiler;
};

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void compileModel(benchmark::State& state, const std::string& text)
{
    std::size_t code = 0;
    std::size_t edges = 0;
    for (auto _ : state) {
        Model model(text);
        std::shared_ptr<System> system = model.compiler->compileSystem();
        code = model.compiler->getProgram()->size();
        edges = system->getProcess(0)->edges.size();
        benchmark::DoNotOptimize(system);
    }
    state.counters["code words"] = static_cast<double>(code);
    state.counters["edges"] = static_cast<double>(edges);
    state.counters["peak MiB"] = peakResidentMiB();
}

// Three selects of n values each: n^3 plain edges. At n = 100 (10^6 edges) the compilation
// takes some seconds and a few GiB of memory (about 2.6 KiB per edge at n = 30).
void BM_CompileSelects(benchmark::State& state)
{
    const std::string n = std::to_string(state.range(0) - 1);
    compileModel(state, "int v; process P() { state A; init A; trans A -> A { select i : int[0," + n +
                            "], j : int[0," + n + "], k : int[0," + n + "]; guard v != i + j + k; assign v = i; }; } "
                            "system P;");
}
BENCHMARK(BM_CompileSelects)->Arg(10)->Arg(30)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

// A guard with a forall over int[0,9999], unrolled into 10^4 instances.
void BM_CompileForall(benchmark::State& state)
{
    compileModel(state, "int a[10]; process P() { state A; init A; trans A -> A { guard forall (i : int[0,9999]) "
                        "a[i % 10] >= 0; }; } system P;");
}
BENCHMARK(BM_CompileForall)->Unit(benchmark::kMillisecond);

// Nested sums of 1000 x 1000 terms in an update.
void BM_CompileNestedSums(benchmark::State& state)
{
    compileModel(state, "int v; process P() { state A; init A; trans A -> A { assign v = sum (i : int[0,999]) "
                        "sum (j : int[0,999]) (i + j) % 2; }; } system P;");
}
BENCHMARK(BM_CompileNestedSums)->Iterations(1)->Unit(benchmark::kMillisecond);

// Evaluation of a compiled data guard over a state.
void BM_GuardEvaluation(benchmark::State& state)
{
    Model model("int a[8] = {1, 2, 3, 4, 5, 6, 7, 8}; int[0,7] k; "
                "process P() { state A; init A; trans A -> A { guard exists (i : int[0,7]) a[i] == a[k] + 3 "
                "&& k < 5; }; } system P;");
    std::shared_ptr<System> system = model.compiler->compileSystem();
    const auto& guard = system->getProcess(0)->edges.front()->guard;
    DiscreteState discrete(*system);
    EvaluationContext context(&discrete);
    for (auto _ : state)
        benchmark::DoNotOptimize(guard->evaluate(context));
    state.counters["code words"] = static_cast<double>(model.compiler->getProgram()->size());
    state.counters["optimiser"] = Program::optimiserDisabled() ? 0 : 1;
}
BENCHMARK(BM_GuardEvaluation);

}  // namespace
