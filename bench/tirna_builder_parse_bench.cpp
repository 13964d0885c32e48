// Throughput of the builders: declarations with function bodies and queries parsed into a
// fresh document, measured in characters of model text per second.

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "tirna/builders/builder_test_support.h"

namespace {

// n global variables, arrays and structures, and n functions with loops and branches.
std::string generatedDeclarations(int n)
{
    std::ostringstream text;
    text << "const int N = 8; typedef int[0,N-1] id_t;";
    // The suffix k keeps the names of one round apart from those of the others, and each function
    // uses only the flag and v of its own round, so everything is declared before use. N and id_t
    // are shared and written once, ahead of the loop.
    for (int k = 0; k < n; ++k) {
        text << "int v" << k << " = " << k << "; bool flag" << k << "[N];"
             << "struct { int a; bool b; } rec" << k << " = {1, true};"
             << "int fun" << k << "(int x, id_t i) { int total = 0; for (j : id_t) { if (flag" << k
             << "[j] && j != i) total += x * j; else total -= v" << k
             << "; } while (total > 100) total = total / 2; return total <? 1000; }";
    }
    return text.str();
}

// The text is built once, outside the timed loop. Each iteration gets a new document and builder,
// because a second pass into the same document would declare every name again.
void BM_DeclarationsAndFunctions(benchmark::State& state)
{
    const std::string text = generatedDeclarations(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TIRNA::TimedAutomataSystem document;
        tirna_test::DeclarationsBuilder builder(document);
        benchmark::DoNotOptimize(tirna_test::declare(builder, text));
        // A parse that gives up early would look fast, so errors fail the run.
        if (document.hasErrors())
            state.SkipWithError("the generated declarations do not parse cleanly");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DeclarationsAndFunctions)->Arg(100)->Arg(1000)->Arg(2000);

void BM_Queries(benchmark::State& state)
{
    // Each round writes three queries, one per line. The i inside the forall text is the variable
    // bound by the query, while the streamed i is the loop counter, so round 7 yields "x > 7 && b"
    // and leaves "x > i" as it stands.
    std::ostringstream text;
    for (int i = 0; i < state.range(0); ++i)
        text << "Pr[<=100](<> x > " << i << " && b) >= 0.5\nE<> forall (i : int[0,3]) x > i\n"
             << "simulate 10 [<=50] {x, y}\n";
    const std::string queries = text.str();
    for (auto _ : state) {
        TIRNA::TimedAutomataSystem document;
        tirna_test::DeclarationsBuilder builder(document);
        // The queries mention x, y and b, so these are declared first. This small step is timed
        // too, but its characters are not counted in the bytes processed.
        tirna_test::declare(builder, "int x; int y; bool b;");
        benchmark::DoNotOptimize(parsePropertyString(queries.c_str(), &builder, ""));
        // With the argument 1000 the builder must hold 3000 queries.
        if (builder.queries.size() != static_cast<size_t>(3 * state.range(0)))
            state.SkipWithError("not every query was built");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(queries.size()));
}
BENCHMARK(BM_Queries)->Arg(1000);

}  // namespace
