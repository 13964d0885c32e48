// Statistical queries answered through the model checker (a model loaded from XML, the
// statistical checkers registered), in runs per second: estimation, expected value, MITL.
//
// Where the time of a probability estimate goes at epsilon = 0.01: into the simulated runs,
// or into the exact interval that the checker recomputes after every run. Each iteration
// answers one estimation query, then, untimed, computes the same number of intervals alone;
// the counter "interval share" is the second time over the first.
//
// Steps per second against a simulator written by hand for one model (three processes that
// each move after a delay drawn uniformly from [0, 1], six steps per time unit in all): the
// reference does only what that model needs, with a 64-bit Mersenne Twister; the engine
// answers an expected value, a probability estimate and a `simulate` query of the same model.

#include "base/random.h"
#include "smc/checkers/checker_registry.h"
#include "smc/statistics.h"
#include "tirna/loading/loaders.h"
#include "tirna/document/system.h"
#include "verifier/abstract_job.h"
#include "verifier/checker/model_checker.h"
#include "verifier/property_builder.h"
#include "verifier/verification_options.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace {

// Two processes leave their start locations after exponential delays of rates 1 and 3; the
// slower one moves first with probability 0.25.
constexpr const char* exponentialRace = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <template><name>Slow</name>
    <location id="a"><name>A</name><label kind="exponentialrate">1</label></location>
    <location id="b"><name>B</name></location><init ref="a"/>
    <transition><source ref="a"/><target ref="b"/></transition></template>
  <template><name>Fast</name>
    <location id="a"><name>A</name><label kind="exponentialrate">3</label></location>
    <location id="b"><name>B</name></location><init ref="a"/>
    <transition><source ref="a"/><target ref="b"/></transition></template>
  <system>system Slow, Fast;</system>
</nta>
)";

// P leaves A after a delay drawn uniformly from [0, 10]: in B by time 4 with probability 0.4.
constexpr const char* uniformDelay = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <template><name>P</name><declaration>clock x;</declaration>
    <location id="a"><name>A</name><label kind="invariant">x &lt;= 10</label></location>
    <location id="b"><name>B</name></location><init ref="a"/>
    <transition><source ref="a"/><target ref="b"/></transition></template>
  <system>system P;</system>
</nta>
)";

// Three processes, each leaving A for A after a delay drawn uniformly from [0, 1] (its clock
// bounded by 1 and reset by the move), counting its moves.
constexpr const char* threeCounters = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <template><name>P</name><declaration>clock x; int[0,32767] n;</declaration>
    <location id="a"><name>A</name><label kind="invariant">x &lt;= 1</label></location><init ref="a"/>
    <transition><source ref="a"/><target ref="a"/><label kind="assignment">x = 0, n++</label></transition></template>
  <system>P0 = P(); P1 = P(); P2 = P(); system P0, P1, P2;</system>
</nta>
)";

struct Case
{
    const char* model;
    const char* query;
};

constexpr Case cases[] = {{exponentialRace, "Pr[<=100](<> Slow.B && Fast.A)"}, {uniformDelay, "Pr[<=4](<> P.B)"}};

// A job that reports no progress.
class QuietJob : public AbstractJob
{
public:
    using AbstractJob::AbstractJob;

    void resetLoadStatistic() override {}
    void tick() override {}
    [[noreturn]] void fail(const std::string& message) override { throw std::runtime_error(message); }
};

// The intervals of `runs` runs with the success share of the result, one after each run.
double intervalSeconds(std::uint64_t runs, std::uint64_t successes, double alpha)
{
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t succeeded = 0;
    for (std::uint64_t run = 1; run <= runs; ++run) {
        if (succeeded * runs < successes * run)
            ++succeeded;
        benchmark::DoNotOptimize(proportionConfidenceInterval(run, succeeded, alpha));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A model loaded from XML, its model checker with the statistical checkers, and one query.
struct LoadedQuery
{
    LoadedQuery(const char* model, const char* text, const VerificationOptions& options)
    {
        if (loadXMLBuffer(model, &document, true, {}) != 0 || document.hasErrors())
            throw std::runtime_error("the model does not load");
        checker = std::make_shared<ModelChecker>(document, options);
        registerStatisticalCheckers(checker->getRegistry());
        checker->initialise();
        const auto builder = checker->makePropertyBuilder();
        builder->parse(text);
        if (document.hasErrors())
            throw std::runtime_error("the query does not parse");
        query = builder->getProperties().back();
    }

    // Answers the query once; the job keeps the results.
    std::shared_ptr<AbstractJob> check()
    {
        const auto job = std::make_shared<QuietJob>(Property(query));
        checker->check(job);
        checker->releaseQuery();
        return job;
    }

    TIRNA::TimedAutomataSystem document;
    std::shared_ptr<ModelChecker> checker;
    Property query;
};

void countRuns(benchmark::State& state, std::uint64_t runs)
{
    state.counters["runs"] = static_cast<double>(runs);
    state.counters["runs/s"] = benchmark::Counter(static_cast<double>(runs) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void BM_EstimationQuery(benchmark::State& state)
{
    const Case& chosen = cases[state.range(0)];
    VerificationOptions options;
    options.epsilon = 0.01;
    LoadedQuery loaded(chosen.model, chosen.query, options);
    RandomGenerator::setSeedCounter(1);

    double querySeconds = 0;
    double intervalsSeconds = 0;
    std::uint64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::shared_ptr<AbstractJob> job = loaded.check();
        querySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        runs = job->runCount;
        intervalsSeconds += intervalSeconds(job->runCount, job->acceptedCount, options.alpha);
        state.ResumeTiming();
    }
    countRuns(state, runs);
    state.counters["interval share"] = querySeconds > 0 ? intervalsSeconds / querySeconds : 0;
}
// Argument: 0 the exponential race (p = 0.25), 1 the uniform delay (p = 0.4).
BENCHMARK(BM_EstimationQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The expected maximum of a clock over 10^4 runs of the uniform delay: every run lasts until
// the bound, so its delays are sampled and observed to the end.
void BM_ExpectedValueQuery(benchmark::State& state)
{
    LoadedQuery loaded(uniformDelay, "E[<=20; 10000](max: P.x)", VerificationOptions{});
    RandomGenerator::setSeedCounter(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(loaded.check());
    countRuns(state, 10000);
}
BENCHMARK(BM_ExpectedValueQuery)->Unit(benchmark::kMillisecond);

// The probability of an MITL formula at alpha = epsilon = 0.05: 738 runs, each followed by the
// formula's rewriting until the formula is decided. Argument 0: one window on the uniform
// delay; 1: a window nested in another, whose rewritten formulas grow with the run.
void BM_MitlQuery(benchmark::State& state)
{
    constexpr const char* formulas[] = {"Pr (<>[0,4] P.B)", "Pr ([][0,6] (<>[0,5] P.B))"};
    LoadedQuery loaded(uniformDelay, formulas[state.range(0)], VerificationOptions{});
    RandomGenerator::setSeedCounter(1);
    std::uint64_t runs = 0;
    for (auto _ : state)
        runs = loaded.check()->runCount;
    countRuns(state, runs);
}
BENCHMARK(BM_MitlQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The time bound of the runs of `threeCounters`, and the steps a run makes on average.
constexpr double referenceBound = 1000;
constexpr double stepsPerRun = 6 * referenceBound;

// One run of `threeCounters` up to the bound, as a simulator written for exactly that model
// makes it: each process keeps the rest of its drawn delay, the earliest moves, draws again
// and bumps its counter, and the sum of the counters is observed after every step. Returns
// the largest sum seen (the steps of the run).
int referenceRun(std::mt19937_64& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::array<double, 3> remaining{unit(random), unit(random), unit(random)};
    std::array<int, 3> counters{};
    double now = 0;
    int largest = 0;
    for (;;) {
        const auto winner = static_cast<std::size_t>(std::min_element(remaining.begin(), remaining.end()) - remaining.begin());
        const double delay = remaining[winner];
        if (now + delay > referenceBound)
            return largest;
        now += delay;
        for (double& rest : remaining)
            rest -= delay;
        remaining[winner] = unit(random);
        ++counters[winner];
        largest = std::max(largest, counters[0] + counters[1] + counters[2]);
    }
}

void countSteps(benchmark::State& state, double steps)
{
    state.counters["steps/run"] = steps / static_cast<double>(state.iterations());
    state.counters["steps/s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
}

void BM_ReferenceSteps(benchmark::State& state)
{
    std::mt19937_64 random(1);
    double steps = 0;
    for (auto _ : state)
        steps += referenceRun(random);
    countSteps(state, steps);
}
BENCHMARK(BM_ReferenceSteps)->Unit(benchmark::kMicrosecond);

// Argument 0: `E[<=1000; 200](max: P0.n + P1.n + P2.n)`, whose mean is the steps of a run;
// 1: `Pr[<=1000](<> false)` (72 runs to the bound at the default epsilon); 2:
// `simulate 20 [<=1000] {P0.n + P1.n + P2.n}`. Steps of the last two: the runs times the mean
// steps of a run. The counter "steps/run" is per query here.
void BM_ThreeCountersQuery(benchmark::State& state)
{
    constexpr const char* queries[] = {"E[<=1000; 200](max: P0.n + P1.n + P2.n)", "Pr[<=1000](<> false)",
                                       "simulate 20 [<=1000] {P0.n + P1.n + P2.n}"};
    LoadedQuery loaded(threeCounters, queries[state.range(0)], VerificationOptions{});
    RandomGenerator::setSeedCounter(1);
    double steps = 0;
    for (auto _ : state) {
        const std::shared_ptr<AbstractJob> job = loaded.check();
        switch (state.range(0)) {
        case 0: steps += job->estimate.estimate * 200; break;
        case 1: steps += static_cast<double>(job->runCount) * stepsPerRun; break;
        default: steps += 20 * stepsPerRun;
        }
    }
    countSteps(state, steps);
}
BENCHMARK(BM_ThreeCountersQuery)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Probability estimates of short runs (a time bound of 1, about six steps): argument 0 no run
// succeeds (`<> false`, epsilon 0.001: 3,688 runs), 1 about half of them do (`<> P0.n >= 2`,
// epsilon 0.01). The stopping rule should not make the second slower per run.
void BM_ShortRunsEstimate(benchmark::State& state)
{
    constexpr const char* queries[] = {"Pr[<=1](<> false)", "Pr[<=1](<> P0.n >= 2)"};
    VerificationOptions options;
    options.epsilon = state.range(0) == 0 ? 0.001 : 0.01;
    LoadedQuery loaded(threeCounters, queries[state.range(0)], options);
    RandomGenerator::setSeedCounter(1);
    std::uint64_t runs = 0;
    for (auto _ : state)
        runs += loaded.check()->runCount;
    state.counters["runs/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShortRunsEstimate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
