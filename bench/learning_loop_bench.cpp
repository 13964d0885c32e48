// The learning loop on the two-route model (from an urgent start the controller picks a route
// that the opponent ends at time 5 or at time 8).
//
// - Runs per second of a whole learning query (`MolvSMC`, naive clouds and Q-learning), next to
//   the runs per second of plain bounded runs of the same model without a strategy (what an
//   E[<=T; N] query simulates). Target: the learning query within 2x of the plain runs.
// - Allocations per recorded decision of the trainers (`addTransition` in a known state).
//   Target: 0 once the state's feature values are interned.

#include "allocation_counter.h"

#include "compiler/compiler.h"
#include "learning/learning_strategy.h"
#include "learning/loop/molv_smc.h"
#include "learning/training/trainer.h"
#include "model/expressions/evaluation_context.h"
#include "model/states/concrete_state.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"
#include "model/test_support.h"
#include "pipeline/properties.h"
#include "smc/checkers/run_loop.h"
#include "smc/checkers/run_observer.h"
#include "tirna/loading/loaders.h"
#include "verifier/abstract_job.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

// Shared fixture for the three benchmarks: the constructor parses, compiles and prepares the model
// once, then keeps borrowed pointers to the goal location and the edges of process 0. Those raw
// pointers are valid only while `system` lives.
struct TwoRoutes
{
    TwoRoutes()
    {
        if (!loadXTAString("clock x; process P() { state S, F { x <= 5 }, L { x <= 8 }, G; urgent S; init S; "
                           "trans S -> F { }, S -> L { }, F -u-> G { guard x >= 5; }, L -u-> G { guard x >= 8; }; } "
                           "system P;",
                           &document, true))
            throw std::runtime_error("model refused");
        // The compiler receives the address of `document`, so a fixture must stay where it was
        // built. Declaring `document` first also means it is destroyed after the compiler.
        compiler = std::make_unique<Compiler>(&document);
        system = compiler->compileSystem();
        system->prepare();
        initial = system->makeInitialConcreteState();
        const Process& process = *system->processes[0];
        // Slots in the location list can be null, hence the test before the name is read. If no
        // location were called G, `goalLocation` would stay null.
        for (Location* location : process.locations)
            if (location != nullptr && location->getName() == "G")
                goalLocation = location;
        for (const auto& edge : process.edges)
            edges.push_back(edge.get());
    }

    // In the goal location.
    std::shared_ptr<Expression> goal() const;

    TIRNA::TimedAutomataSystem document;
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> system;
    std::unique_ptr<ConcreteState> initial;
    const Location* goalLocation = nullptr;
    std::vector<const Edge*> edges;
};

TwoRoutes& model()
{
    // Built on the first call and then shared, so parsing and compiling happen once per program.
    // If the constructor throws, the next call tries again.
    static TwoRoutes instance;
    return instance;
}

std::shared_ptr<Expression> TwoRoutes::goal() const
{
    // Copying the pointer lets the lambda capture it by value rather than `this`. The goal is
    // tested by location identity in process 0, not by name.
    const Location* location = goalLocation;
    return model::testing::scripted(
        [location](EvaluationContext& context) { return context.getConcreteState()->getLocation(0) == location; });
}

class BenchJob final : public AbstractJob
{
public:
    using AbstractJob::AbstractJob;
    void resetLoadStatistic() override {}
    void tick() override {}
    // Must not return, so a failure reported to the job leaves as an exception and ends the
    // benchmark.
    [[noreturn]] void fail(const std::string& message) override { throw std::runtime_error(message); }
};

void learningQuery(benchmark::State& state)
{
    TwoRoutes& net = model();
    LearningOptions options;
    options.learningMethod = static_cast<std::int32_t>(state.range(0));
    options.maxIterations = 10;
    SimulationParameters simulation;
    std::uint64_t runs = 0;
    for (auto _ : state) {
        // Property, job and stage are built anew for each iteration inside the timed loop, so
        // their setup counts towards the cost of a query.
        Property record;
        record.type = static_cast<PropertyType>(36);
        auto job = std::make_shared<BenchJob>(std::move(record));
        job->boundKind = 1;
        // The same bound of 100 is given to the observer in `plainRuns`, which keeps the two rates
        // comparable.
        job->boundValue = 100;
        job->addExpression({}, std::make_shared<Constant>(0));
        job->addExpression({}, net.goal());
        std::shared_ptr<StrategyInterface> slot;
        std::string message;
        const bool silent = true;
        // Declared after the job, message, flag and slot whose addresses it is given, so it is
        // destroyed before them.
        std::unique_ptr<MolvSMC> stage(newMolvSMC(options, simulation, &slot, nullptr));
        stage->setProperty(pipeline::key::SYSTEM, net.system.get());
        stage->setProperty(pipeline::key::SILENT, &silent);
        stage->setProperty(pipeline::key::JOB, job.get());
        stage->setProperty(pipeline::key::FEEDBACK, &message);
        stage->init();
        benchmark::DoNotOptimize(stage->put(net.initial.get()));
        stage->done();
        // Read after `done()` and summed here, because every iteration has a new stage with its
        // own count.
        runs += stage->getRunsSimulated();
    }
    // `kIsRate` divides the total by the measured time: 600 runs in 0.5 s are reported as 1200
    // runs/s.
    state.counters["runs/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
BENCHMARK(learningQuery)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

void plainRuns(benchmark::State& state)
{
    TwoRoutes& net = model();
    SimulationParameters simulation;
    // Generator and observer are built once and reused, so the loop times only the runs.
    TraceGenerator generator(*net.system, simulation);
    RunObserver observer;
    observer.setGoal(*net.system, nullptr, net.goal(), 100.0, 0);
    std::uint64_t runs = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(simulateRun(generator, *net.initial, observer, simulation.discretization));
        ++runs;
    }
    state.counters["runs/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
BENCHMARK(plainRuns);

// One decision made and acted on per iteration, in the same state, with the run ended every
// 64 steps.
void recordDecision(benchmark::State& state)
{
    TwoRoutes& net = model();
    LearningOptions options;
    options.learningMethod = static_cast<std::int32_t>(state.range(0));
    auto learner = std::make_shared<LearningStrategy<NaiveCloud>>(net.system.get(), nullptr, true);
    std::shared_ptr<AbstractLearningStrategy> strategy = learner;
    // Method 4 swaps in the Q-learning strategy; any other value keeps the naive cloud.
    if (options.learningMethod == 4)
        strategy = std::make_shared<LearningStrategy<ostrel::QLearning<ostrel::SimpleRegressor>>>(net.system.get(),
                                                                                                nullptr, true);
    strategy->setStateVars({net.system->processes[0]->locationExpression}, {"P.location"});
    auto trainer = makeTrainer(options, true);
    // One strategy is both learner and acting strategy, so the trainer updates the object it acts
    // with.
    trainer->setLearner(strategy);
    trainer->setActing(strategy);
    trainer->setObjective(net.system->getVariableHandle(net.system->getClockVariable(net.system->timeClockIndex)->getIndex()));
    const Edge* const transition[] = {net.edges[0], nullptr};
    std::uint64_t steps = 0;
    // Taken after the setup, so only allocations from here on count, including those of the first
    // decision.
    const std::size_t before = allocations.load();
    // Names the same edge as `transition`, so the recorded step matches the decision.
    const Candidate decided{0.0, net.edges[0], 1.0, 0, 0.0, 0};
    for (auto _ : state) {
        trainer->decisionMade(*net.initial, decided, false);
        trainer->addTransition(transition, *net.initial);
        // The increment comes first, so runs end at steps 64, 128 and so on. Allocations in
        // `runFailed` are counted too: 32 per ended run would show as 0.5 per decision.
        if (++steps % 64 == 0)
            trainer->runFailed();
    }
    state.counters["allocations/decision"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(steps);
}
BENCHMARK(recordDecision)->Arg(3)->Arg(4);

}  // namespace
