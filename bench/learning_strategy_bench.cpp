// Learned strategies on the decision path and the run filters at the end of a batch.
//
// - Decisions: `evaluateActions` of a naive-cloud and a Q-learning strategy with 1,000
//   learned states, in known and in unknown states. Counters: table entries added over the
//   whole run (must be 0: lookups never insert) and heap allocations per decision (target 0
//   in known states).
// - `SweepFilter::filter` over 10^3, 10^4 and 10^5 decisions with one random point value
//   (two sorts and a sweep: n log n; the 10^5 case is to stay under 50 ms).
// - A full `HeapFilter` offered worse decisions: each offer is rejected after one comparison,
//   so the time per offer does not depend on how many decisions it keeps.

#include "allocation_counter.h"

#include "compiler/compiler.h"
#include "learning/filters/heap_filter.h"
#include "learning/filters/sweep_filter.h"
#include "learning/learning_strategy.h"
#include "model/states/concrete_state.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "tirna/loading/loaders.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::uint64_t learnedStates = 1000;

// One process with three controllable moves out of A and a counter i that keys the states.
struct Network
{
    Network()
    {
        if (!loadXTAString("int i; process P() { state A, B, C, D; init A; "
                           "trans A -> B { }, A -> C { }, A -> D { }; } system P;",
                           &document, true))
            throw std::runtime_error("model refused");
        compiler = std::make_unique<Compiler>(&document);
        system = compiler->compileSystem();
        system->prepare();
        state = system->makeInitialConcreteState();
        for (const auto& edge : system->processes[0]->edges)
            edges.push_back(edge.get());
    }

    std::vector<Candidate> candidates() const
    {
        std::vector<Candidate> list;
        for (const Edge* edge : edges)
            list.push_back(Candidate{0.0, edge, 1.0, 0, 0.0, 0});
        return list;
    }

    TIRNA::TimedAutomataSystem document;
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> system;
    std::unique_ptr<ConcreteState> state;
    std::vector<const Edge*> edges;
};

Network& network()
{
    static Network instance;
    return instance;
}

FeatureValues key(double value)
{
    auto array = FeatureValues::makeArray(1);
    array[0] = value;
    return FeatureValues{array, 1};
}

template <typename T>
std::shared_ptr<LearningStrategy<T>> trained()
{
    Network& net = network();
    auto strategy = std::make_shared<LearningStrategy<T>>(net.system.get(), nullptr, true);
    strategy->setStateVars({net.system->findVariable("i")}, {"i"});
    const LearningOptions options;
    for (std::uint64_t s = 0; s < learnedStates; ++s) {
        HeapFilter filter;
        for (std::size_t e = 0; e < net.edges.size(); ++e) {
            const Edge* edge = net.edges[e];
            filter.add({}, actionKey(edge), 100, true, double(e));
            strategy->addSample(key(double(s)), FeatureValues{}, {}, {}, edge, 0.0, double(e + s % 3), 0.0, edge,
                                options);
        }
        strategy->updateDistribution(key(double(s)), filter);
    }
    strategy->setSamplingMode(true);
    return strategy;
}

// Decisions in known states (i below 1,000) or unknown ones (i from 1,000 on).
template <typename T>
void decisions(benchmark::State& run, bool known)
{
    Network& net = network();
    const auto strategy = trained<T>();
    std::vector<Candidate> list = net.candidates();
    const std::size_t entriesBefore = strategy->getLearnerIndex().size();
    const std::size_t allocationsBefore = allocations.load();
    std::int32_t& i = net.state->intValues[0];
    std::uint64_t count = 0;
    for (auto _ : run) {
        i = static_cast<std::int32_t>(count % learnedStates + (known ? 0 : learnedStates));
        list.assign(net.edges.size(), Candidate{});
        for (std::size_t e = 0; e < net.edges.size(); ++e)
            list[e] = Candidate{0.0, net.edges[e], 1.0, 0, 0.0, 0};
        benchmark::DoNotOptimize(strategy->evaluateActions(list, *net.state, 0.0));
        ++count;
    }
    run.counters["entries_added"] = double(strategy->getLearnerIndex().size() - entriesBefore);
    run.counters["allocs_per_decision"] = double(allocations.load() - allocationsBefore) / double(count);
}

void NaiveKnown(benchmark::State& run) { decisions<NaiveCloud>(run, true); }
void NaiveUnknown(benchmark::State& run) { decisions<NaiveCloud>(run, false); }
void QTableKnown(benchmark::State& run) { decisions<ostrel::QLearning<ostrel::SimpleRegressor>>(run, true); }
void QTableUnknown(benchmark::State& run) { decisions<ostrel::QLearning<ostrel::SimpleRegressor>>(run, false); }
BENCHMARK(NaiveKnown)->Iterations(100000);
BENCHMARK(NaiveUnknown)->Iterations(100000);
BENCHMARK(QTableKnown)->Iterations(100000);
BENCHMARK(QTableUnknown)->Iterations(100000);

void SweepFilterFilter(benchmark::State& run)
{
    const auto n = static_cast<std::size_t>(run.range(0));
    std::srand(1);
    std::vector<FeatureValues> points;
    for (std::size_t d = 0; d < n; ++d)
        points.push_back(key(double(std::rand() % 1000)));
    for (auto _ : run) {
        run.PauseTiming();
        SweepFilter filter;
        for (std::size_t d = 0; d < n; ++d)
            filter.add(points[d], d % 3, 100, true, double(std::rand() % 10000));
        run.ResumeTiming();
        filter.filter(100, true);
        benchmark::DoNotOptimize(filter.runs().data());
    }
}
BENCHMARK(SweepFilterFilter)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Offers worse than everything a full heap filter keeps.
void HeapFilterRejects(benchmark::State& run)
{
    const auto keep = static_cast<std::uint64_t>(run.range(0));
    HeapFilter filter;
    for (std::uint64_t d = 0; d < keep; ++d)
        filter.add({}, 1, keep, true, double(d));
    double worse = double(keep);
    for (auto _ : run) {
        filter.add({}, 2, keep, true, worse);
        worse += 1.0;
    }
    benchmark::DoNotOptimize(filter.runs().size());
}
BENCHMARK(HeapFilterRejects)->Arg(100)->Arg(10000)->Arg(1000000);

}  // namespace
