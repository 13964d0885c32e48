// Compile time of a model with many global declarations: every constant refers to the one
// before it, so each declaration resolves a name, evaluates an initialiser and lays out a
// variable. The time must grow linearly with the number of declarations.

#include "compiler/compiler.h"
#include "model/system/system.h"
#include "tirna/typechecker/typechecker.h"
#include "tirna/typechecker/typechecker_test_support.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

std::string globals(int count)
{
    std::ostringstream text;
    text << "const int c0 = 1;\n";
    for (int k = 1; 2 * k < count; ++k) {
        text << "const int c" << k << " = c" << k - 1 << " % 100 + 1;\n";
        text << "int[0,c" << k << "] v" << k << " = c" << k << ";\n";
    }
    return text.str();
}

void compileGlobals(benchmark::State& state)
{
    TIRNA::TimedAutomataSystem document;
    TIRNA::testing_support::declare(document, globals(static_cast<int>(state.range(0))));
    TIRNA::TypeChecker checker(document);
    document.accept(checker);
    if (document.hasErrors()) {
        state.SkipWithError(document.getErrors().front().message.c_str());
        return;
    }
    Compiler compiler(&document);
    for (auto _ : state) {
        auto system = compiler.compileSystem();
        benchmark::DoNotOptimize(system->variableCount());
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(compileGlobals)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
