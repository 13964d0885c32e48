// Throughput of the model scanner and of the whole parse on a generated 10 MB model, and the
// heap allocations they make: the scanner and the parser allocate per parse (the scanner
// buffer), never per token.

#include "tirna/parser/builder.h"
#include "tirna/parser/keywords.h"
#include "tirna/parser/parser.h"
#include "tirna/parser/scanner.h"
#include "tirna/document/typeexception.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

namespace {

// Running total for the whole process, never reset: users read it before and after the section
// they measure and take the difference.
std::atomic<uint64_t> allocations{0};

}  // namespace

// Replaces the global operator new of the whole program, so allocations made inside the libraries
// through it are counted as well. Memory taken directly with malloc is not.
void* operator new(std::size_t size)
{
    // Relaxed order is enough, as the counter guards no other data.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be mistaken for exhaustion here, so an empty request
    // asks for one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

// The counting operator new takes its memory from malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept
{
    std::free(memory);
}

// The sized form has to be replaced along with the plain one, so that both release memory to the
// heap it came from. free needs no size.
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
#pragma GCC diagnostic pop

namespace {

// Accepts every construct of the generated model and builds nothing.
class NullBuilder : public TIRNA::AbstractBuilder
{
public:
    // Counts the callbacks that declarations, statements and expressions trigger; positions,
    // warnings and the two Mitl callbacks are left out.
    uint64_t calls = 0;
    uint64_t errors = 0;

    void addPosition(uint32_t, uint32_t, uint32_t, const std::string&) override {}
    // Errors are only counted and parsing goes on, so whoever runs the parse has to check the
    // count afterwards.
    void handleError(const TIRNA::TypeException&) override { ++errors; }
    void handleWarning(const TIRNA::TypeException&) override {}
    void exprMitlDiamond(int32_t, int32_t) override {}
    void exprMitlBox(int32_t, int32_t) override {}

    void typeDuplicate() override { ++calls; }
    void typePop() override { ++calls; }
    void typeInt(int32_t) override { ++calls; }
    void typeBoundedInt(int32_t) override { ++calls; }
    void typeArrayOfSize(uint32_t) override { ++calls; }
    void declVar(const char*, bool) override { ++calls; }
    void declParameter(const char*, bool) override { ++calls; }
    void declFuncBegin(const char*) override { ++calls; }
    void declFuncEnd() override { ++calls; }
    void exprStatement() override { ++calls; }
    void returnStatement(bool) override { ++calls; }
    void ifBegin() override { ++calls; }
    void ifCondition() override { ++calls; }
    void ifThen() override { ++calls; }
    void ifThenElse(bool) override { ++calls; }
    void exprNar(int32_t) override { ++calls; }
    void exprId(const char*) override { ++calls; }
    void exprArray() override { ++calls; }
    void exprBinary(TIRNA::kind_t) override { ++calls; }
    void exprUnary(TIRNA::kind_t) override { ++calls; }
    void exprInlineIf() override { ++calls; }
    void exprAssignment(TIRNA::kind_t) override { ++calls; }
    void exprCallBegin() override { ++calls; }
    void exprCallEnd(uint32_t) override { ++calls; }
    void process(const char*) override { ++calls; }
    void processListEnd() override { ++calls; }
};

// About 10 MB of declarations and functions in the new syntax, ending in a system line.
const std::string& generatedModel()
{
    // Built on the first call and kept until the program ends, so both benchmarks work on the same
    // text and the references to it stay valid.
    static const std::string text = [] {
        std::string model;
        model.reserve(10u << 20);
        // Appends the pieces straight to the model instead of joining them into temporary strings
        // first. The views are used only during the call, so they may point at n, which lives for
        // one round.
        const auto add = [&model](std::initializer_list<std::string_view> pieces) {
            for (const std::string_view piece : pieces) {
                model.append(piece);
            }
        };
        // The size is tested before each block, so the text ends slightly above 10u << 20 =
        // 10485760 characters. The block number keeps the names distinct.
        for (int i = 0; model.size() < (10u << 20); ++i) {
            const std::string n = std::to_string(i);
            add({"// block ", n, "\n"});
            add({"int[0,100] counter", n, " = ", n, " % 100, limit", n, "[4];\n"});
            add({"/* helper for block ", n, " */\n"});
            add({"int step", n, "(int a, int &b) {\n"});
            add({"    int t = a * 3 + b - limit", n, "[2];\n"});
            // No f is declared in the text, nor the P of the system line. That does not matter
            // here, since NullBuilder looks no names up.
            add({"    if (t > 10 && a != b) t = t - 1; else b = f(t, a << 1);\n"});
            add({"    return t >= 0 ? t : -t;\n"});
            add({"}\n"});
        }
        model += "system P;\n";
        return model;
    }();
    return text;
}

// Scans the whole text in the new model syntax; answers the number of tokens and adds the
// heap allocations made meanwhile to allocationsMade.
uint64_t scanAll(const std::string& text, NullBuilder& builder, uint64_t& allocationsMade)
{
    // The scanner works on shared state: the text, the syntax and the builder must all be in place
    // before the first token is requested.
    tirna_parser::scanString(text.c_str());
    tirna_parser::parseState.syntax = syntax_bits::NEW_MODEL;
    tirna_parser::parseState.builder = &builder;
    positionReset(&builder, "");
    // Read after the setup, so that what scanString and positionReset allocate is not charged to
    // the tokens.
    const uint64_t before = allocations.load();
    uint64_t count = 0;
    // Token 0 marks the end of the text and is not counted.
    while (tirna_parser::scanToken() != 0) {
        ++count;
    }
    allocationsMade += allocations.load() - before;
    // The shared state must not keep a pointer to a builder that belongs to the caller and may be
    // gone before the next scan.
    tirna_parser::parseState.builder = nullptr;
    tirna_parser::scanEnd();
    return count;
}

// Tokens and allocations both add up over all iterations, so their quotient is an average for the
// whole run: 10 scans with 2 allocations and 1000000 tokens each would give 20 / 10000000 =
// 0.000002.
void BM_ScanGeneratedModel(benchmark::State& state)
{
    const std::string& model = generatedModel();
    NullBuilder builder;
    uint64_t tokens = 0;
    uint64_t allocationsDuringScan = 0;
    for (auto _ : state) {
        const uint64_t count = scanAll(model, builder, allocationsDuringScan);
        tokens += count;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * model.size()));
    state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
    state.counters["allocs/token"] = static_cast<double>(allocationsDuringScan) / static_cast<double>(tokens);
}
BENCHMARK(BM_ScanGeneratedModel)->Unit(benchmark::kMillisecond);

void BM_ParseGeneratedModel(benchmark::State& state)
{
    const std::string& model = generatedModel();
    NullBuilder scanner;
    uint64_t unused = 0;
    // The parse reports no token count, so the same text is scanned once before timing starts. The
    // allocation total is needed only to satisfy the signature.
    const uint64_t tokensPerParse = scanAll(model, scanner, unused);
    uint64_t calls = 0;
    uint64_t allocationsPerParse = 0;
    for (auto _ : state) {
        // A new builder for each parse starts the error count at zero, so the check below concerns
        // this parse alone.
        NullBuilder builder;
        // Unlike in scanAll, the reading is taken before any setup, so whatever the parse
        // allocates to prepare its input is included.
        const uint64_t before = allocations.load();
        const int32_t result = parseXTAString(model.c_str(), &builder, true);
        // Overwritten each time, not summed: the reported figure is that of the last parse.
        allocationsPerParse = allocations.load() - before;
        if (result != 0 || builder.errors != 0) {
            state.SkipWithError("the generated model did not parse");
            break;
        }
        calls += builder.calls;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * model.size()));
    // kIsRate divides by the elapsed time, so the value passed must be the total over all
    // iterations, not the tokens of one parse.
    state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokensPerParse * state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["builder calls/s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
    state.counters["allocs/parse"] = static_cast<double>(allocationsPerParse);
}
BENCHMARK(BM_ParseGeneratedModel)->Unit(benchmark::kMillisecond);

}  // namespace
