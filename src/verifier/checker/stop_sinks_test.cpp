/*
 * Tests the sinks that end a search and the two progress filters that tick a job. The symbolic
 * sink tests take marked states from a System's pool, hand them over inside Successor items and
 * then look at two things: what the sink told the recording target, and which states came back to
 * the pool. The filter tests put a small recording sink behind a filter, set its properties by
 * hand and compare the job's ticks with the items that got through. The order of the puts and
 * property changes matters, because the expected counts accumulate within a test.
 */
#include "verifier/checker/stop_sinks.h"

#include "model/states/symbolic_state.h"
#include "model/system/system.h"
#include "pipeline/component_registry.h"
#include "verifier/checker/job_progress_filter.h"
#include "verifier/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A pipeline head that records the properties it is given.
struct RecordingTarget : pipeline::Connectable
{
    // Stores the raw pointers, not what they point to, so a value read later through a recorded
    // address shows its contents at that time.
    void setProperty(const char* key, const void* value) override { received.emplace_back(key, value); }

    // Keys are compared by address, not by text, so a caller must pass the same pipeline::key
    // constant that the sink sends.
    int count(const char* key) const
    {
        int n = 0;
        for (const auto& [k, v] : received)
            n += k == key ? 1 : 0;
        return n;
    }

    std::vector<std::pair<const char*, const void*>> received;
};

// A System with one ordinary clock, whose pool the tests watch.
struct PooledStates : ::testing::Test
{
    PooledStates() { system->addClock("#t(0)", false, false, 0.0); }

    // A state taken from the pool with its mark set to `cost` (the test cost function reads
    // the mark).
    SymbolicState* stateOfCost(std::int32_t cost)
    {
        // The state leaves the pool here. Once it is put into a sink, the sink has to give it
        // back, so the tests never release it themselves.
        SymbolicState* state = system->newSymbolicState();
        state->setMark(cost);
        return state;
    }

    // Static, so that its address is an ordinary function pointer that can serve as the sinks'
    // cost function.
    static std::int32_t markCost(SymbolicState* state) { return state->getMark(); }

    // Looks for the very same object by address, which shows that a state was released without
    // reading it.
    bool inPool(const SymbolicState* state) const
    {
        for (const SymbolicState* pooled : system->statePool)
            if (pooled == state)
                return true;
        return false;
    }

    // The sinks are locals of the test bodies, so they are destroyed before these members; the
    // pool and the target are still there when a sink's destructor returns its state.
    std::shared_ptr<System> system = std::make_shared<System>();
    RecordingTarget target;
};

using StopSinkTest = PooledStates;

TEST_F(StopSinkTest, KeepsTheLastStateAndStopsTheSearchEachTime)
{
    // Held by pointer so that the test can destroy the sink early and see the destructor return
    // the second state.
    auto sink = std::make_unique<StopSink>(target, &PooledStates::markCost);
    SymbolicState* first = stateOfCost(3);
    SymbolicState* second = stateOfCost(8);
    Successor one{first, nullptr, nullptr};
    Successor two{second, nullptr, nullptr};

    EXPECT_TRUE(sink->put(&one));
    EXPECT_EQ(sink->getState(), first);
    EXPECT_EQ(sink->getCost(), 3);
    // One put sends two properties, STOP first and REACHEDSTATE second. The key is checked by
    // address, the reason by its text.
    ASSERT_EQ(target.received.size(), 2u);
    EXPECT_EQ(target.received[0].first, pipeline::key::STOP);
    EXPECT_EQ(std::string(static_cast<const char*>(target.received[0].second)), "Stopped by StopSink");
    EXPECT_EQ(target.received[1], std::make_pair(static_cast<const char*>(pipeline::key::REACHEDSTATE),
                                                 static_cast<const void*>(first)));

    EXPECT_TRUE(sink->put(&two));
    // Replacing the kept state releases the previous one at once, not only when the sink goes
    // away.
    EXPECT_TRUE(inPool(first));
    EXPECT_EQ(sink->getState(), second);
    EXPECT_EQ(sink->getCost(), 8);
    EXPECT_EQ(target.count(pipeline::key::STOP), 2);

    sink.reset();
    EXPECT_TRUE(inPool(second));
}

TEST_F(StopSinkTest, ANullItemReleasesTheKeptStateAndAnswersFalse)
{
    StopSink sink(target, nullptr);
    SymbolicState* state = stateOfCost(4);
    Successor item{state, nullptr, nullptr};
    sink.put(&item);
    EXPECT_EQ(sink.getCost(), 0);  // no cost function: no cost recorded

    EXPECT_FALSE(sink.put(nullptr));
    EXPECT_EQ(sink.getState(), nullptr);
    EXPECT_TRUE(inPool(state));
}

TEST_F(StopSinkTest, MinCostSinkKeepsTheCheapestAndNeverStops)
{
    auto sink = std::make_unique<MinCostSink>(target, &PooledStates::markCost);
    // This is NO_COST, 0x3fffffff, written out in decimal; it lies above every cost used below, so
    // the first state is always kept.
    EXPECT_EQ(sink->getCost(), 1073741823);
    ASSERT_EQ(target.count(pipeline::key::MINCOST), 1);
    // The constructor has already announced the address of the best cost, so this is the first
    // property received.
    const void* costAddress = target.received[0].second;

    SymbolicState* seven = stateOfCost(7);
    SymbolicState* nine = stateOfCost(9);
    SymbolicState* five = stateOfCost(5);
    std::vector<std::int32_t> costs;
    for (SymbolicState* state : {seven, nine, five}) {
        Successor item{state, nullptr, nullptr};
        EXPECT_TRUE(sink->put(&item));
        costs.push_back(sink->getCost());
    }
    // 7 is kept, 9 is dropped and leaves the best at 7, then 5 replaces 7.
    EXPECT_EQ(costs, (std::vector<std::int32_t>{7, 7, 5}));
    // One announcement from the constructor and one each for 7 and 5; the dropped 9 sends none. No
    // state costs 0, so no STOP follows.
    EXPECT_EQ(target.count(pipeline::key::MINCOST), 3);
    EXPECT_EQ(target.count(pipeline::key::STOP), 0);
    for (const auto& [key, value] : target.received)
        EXPECT_EQ(value, costAddress);
    // The cost is updated in place, so the address handed out first still reads the newest best,
    // 5.
    EXPECT_EQ(*static_cast<const std::int32_t*>(costAddress), 5);
    EXPECT_TRUE(inPool(seven));
    EXPECT_TRUE(inPool(nine));
    EXPECT_FALSE(inPool(five));
    EXPECT_EQ(sink->getState(), five);

    sink.reset();
    EXPECT_TRUE(inPool(five));
}

TEST(TraceStopSink, RecordsTheRunAndStops)
{
    RecordingTarget target;
    TraceStopSink sink(target);
    EXPECT_FALSE(sink.hasFound());
    // A trace that has not been recorded holds -1 in both fields, which keeps it apart from the
    // run {4, 9} below.
    EXPECT_EQ(sink.getTrace(), (trace_t{-1, -1}));

    trace_t run{4, 9};
    EXPECT_TRUE(sink.put(&run));
    EXPECT_TRUE(sink.hasFound());
    EXPECT_EQ(sink.getTrace(), run);
    ASSERT_EQ(target.received.size(), 1u);
    EXPECT_EQ(target.received[0].first, pipeline::key::STOP);
    EXPECT_EQ(std::string(static_cast<const char*>(target.received[0].second)), "Stopped by TraceStopSink");
}

TEST(SimpleStop, AnswersTheVerdictItKeeps)
{
    SimpleStop sink;
    EXPECT_FALSE(sink.getValue());
    bool verdict = true;
    EXPECT_TRUE(sink.put(&verdict));
    EXPECT_TRUE(sink.getValue());
    verdict = false;
    // The answer is the verdict itself, so a false one is what tells the producer to stop.
    EXPECT_FALSE(sink.put(&verdict));
    EXPECT_FALSE(sink.getValue());
}

// Counts the items that reach it.
struct CountingSink : pipeline::Sink<SymbolicState>
{
    bool put(SymbolicState* item) override
    {
        items.push_back(item);
        return answer;
    }
    std::vector<SymbolicState*> items;
    bool answer = true;
};

TEST(JobProgressFilter, TicksTheJobOncePerItemAndForwardsUnchanged)
{
    ComponentRegistry registry{ComponentRegistry::EmptyTable{}};
    std::unique_ptr<pipeline::Connectable> stage(makeJobProgressFilter(registry));
    // The factory returns the general Connectable, so the cast also checks which class it made.
    auto* filter = dynamic_cast<JobProgressFilter<SymbolicState>*>(stage.get());
    ASSERT_NE(filter, nullptr);
    const auto job = verifier_test::makeJob(PROPERTY_EF);
    CountingSink sink;
    filter->connect(&sink);

    // Sent before the job is set: a property other than JOB must not be taken for a job pointer.
    filter->setProperty(pipeline::key::STOP, "ignored");
    // The property travels as const void*, which loses its type, so the pointer is converted to
    // AbstractJob* first.
    filter->setProperty(pipeline::key::JOB, static_cast<AbstractJob*>(job.get()));
    const long referencesWithFilter = job.use_count();
    // One reference is the test's and one the filter's: the filter shares ownership although it
    // was given a raw pointer.
    EXPECT_EQ(referencesWithFilter, 2);

    // A made-up address that is never dereferenced; the filter and the sink only pass the pointer
    // on.
    auto* item = reinterpret_cast<SymbolicState*>(0x40);
    EXPECT_TRUE(filter->put(item));
    sink.answer = false;
    EXPECT_FALSE(filter->put(item));
    // The second item is ticked too, although the sink refuses it.
    EXPECT_EQ(job->ticks, 2);
    EXPECT_EQ(sink.items, (std::vector<SymbolicState*>{item, item}));

    stage.reset();
    EXPECT_EQ(job.use_count(), 1);
}

// Records the transitions it receives (an end marker as a null edge).
struct TransitionSink : pipeline::Sink<Successor>
{
    // Reads the first edge without a check, so each item needs an edge array with at least one
    // entry.
    bool put(Successor* item) override
    {
        edges.push_back(item->edges[0]);
        return true;
    }
    std::vector<const Edge*> edges;
};

TEST(TransitionProgressFilter, TicksAListenedJobPerTransitionAndDropsTheRestOnceTheSearchIsInterrupted)
{
    ComponentRegistry registry{ComponentRegistry::EmptyTable{}};
    std::unique_ptr<pipeline::Connectable> stage(makeTransitionProgressFilter(registry));
    auto* filter = dynamic_cast<TransitionProgressFilter*>(stage.get());
    ASSERT_NE(filter, nullptr);
    const auto* edge = reinterpret_cast<const Edge*>(0x40);
    const Edge* const transition[] = {edge, nullptr};
    Successor item{nullptr, transition, nullptr};
    TransitionSink sink;
    filter->connect(&sink);
    // A job no one listens to is not ticked: its ticks count the explored states.
    const auto silent = verifier_test::makeJob(PROPERTY_EF);
    filter->setProperty(pipeline::key::JOB, static_cast<AbstractJob*>(silent.get()));
    EXPECT_TRUE(filter->put(&item));
    EXPECT_EQ(silent->ticks, 0);
    // The silent job's transition was forwarded although it was not ticked, so it is cleared from
    // the record.
    sink.edges.clear();

    const auto job = verifier_test::makeJob(PROPERTY_EF);
    job->listened = true;
    filter->setProperty(pipeline::key::JOB, static_cast<AbstractJob*>(job.get()));

    Successor end{nullptr, emptyTransition(), nullptr};
    EXPECT_TRUE(filter->put(&item));
    EXPECT_TRUE(filter->put(&end));
    EXPECT_EQ(job->ticks, 1);
    // Interrupted: the transitions are dropped, the end marker (which hands the state over)
    // still passes. A stop that is no interrupt (the goal was found) drops nothing.
    filter->setProperty(pipeline::key::STOP, "Stopped by StopSink");
    EXPECT_TRUE(filter->put(&item));
    filter->setProperty(pipeline::key::INTERRUPTED, "Interrupted");
    EXPECT_FALSE(filter->put(&item));
    EXPECT_TRUE(filter->put(&end));
    // The three ticks are the three puts of item since this job was set, including the one dropped
    // after the interrupt; the two end markers add none. The sink therefore sees only two real
    // edges.
    EXPECT_EQ(job->ticks, 3);
    EXPECT_EQ(sink.edges, (std::vector<const Edge*>{edge, nullptr, edge, nullptr}));
    // The next run starts uninterrupted.
    filter->init();
    EXPECT_TRUE(filter->put(&item));
}

}  // namespace
