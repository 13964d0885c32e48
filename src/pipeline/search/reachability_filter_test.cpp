/*
 * Runs the reachability stage end to end, and its expansion stage alone, over a one-process model
 * whose single self loop counts a variable up to a limit. Each test builds a Counter before its
 * stage, because the Counter replaces the shared store and empties the record of made lists, and
 * the stage then asks the registry for lists over that store. Counter::run configures the search,
 * feeds it the initial state and reads the answer from the stopping sink. A second search on the
 * same Counter sees the states the first one stored, while its lists are appended to the record.
 */
#include "pipeline/search/reachability_filter.h"

#include "model/expressions/evaluation_error.h"
#include "pipeline/component_registry.h"
#include "pipeline/query_job.h"
#include "pipeline/search/expansion_filter.h"
#include "pipeline/search/query_filter.h"
#include "pipeline/search/test_list.h"
#include "pipeline/search/trace_store_filter.h"
#include "pipeline/stage_factory.h"
#include "pipeline/successors/copy_filters.h"
#include "pipeline/successors/successor_filters.h"
#include "pipeline/successors/transition_filter.h"
#include "pipeline/sup_inf_value.h"
#include "pipeline/test_network.h"
#include "pipeline/trace.h"
#include "pipeline/zones/delay_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace pipeline::testing;

// The store the registry's lists are made over (the registry's factories take no state).
// Every list made, in order: a reachability stage makes its own list first, then its
// expansion stage's inner list.
std::shared_ptr<TestStore> currentStore;
std::vector<TestList*> madeLists;

pipeline::Connectable* makeList(ComponentRegistry&)
{
    // The list takes the store that is current at this moment, so a Counter has to exist before
    // any stage is built. The record holds plain pointers and deletes nothing; tests read only the
    // entries of a stage that is still in scope.
    madeLists.push_back(new TestList(currentStore));
    return madeLists.back();
}
pipeline::Connectable* makeExpansion(ComponentRegistry& registry) { return new pipeline::ExpansionFilter(registry); }

ComponentRegistry searchRegistry()
{
    // Starting from an empty table leaves the chain with just the stages added below: no progress,
    // sorting, distance, symmetry or extrapolation stage takes part, so the counts the tests
    // expect depend on these alone.
    ComponentRegistry registry{ComponentRegistry::EmptyTable{}};
    registry.add(component::TRANSITION_FILTER, &makeStage<pipeline::TransitionFilter>);
    registry.add(component::COPY_FILTER, &makeStage<pipeline::LazyCopyFilter>);
    registry.add(component::SUCCESSOR_FILTER, &makeStage<pipeline::SuccessorFilter>);
    registry.add(component::DELAY_FILTER, &makeStage<pipeline::DelayFilter>);
    registry.add(component::CANONIZE_FILTER, &makeStage<pipeline::CanonizeZoneFilter>);
    registry.add(component::TRACESTORE_FILTER, &makeStage<pipeline::TraceStoreFilter>);
    registry.add(component::QUERY_FILTER, &makeStage<pipeline::QueryFilter>);
    registry.add(component::PASSED_WAITING_LIST, &makeList);
    registry.add(component::EXPANSION_FILTER, &makeExpansion);
    return registry;
}

// A query seeking the bound of its listed expressions after the condition (entry 0).
struct BoundQuery : pipeline::QueryJob
{
    explicit BoundQuery(Bound sought) : sought(sought) {}
    Bound bound() const noexcept override { return sought; }
    std::size_t expressionCount() const noexcept override { return expressions.size(); }
    // The bounds-checked `at` makes a request for an entry the test did not push throw instead of
    // reading past the end.
    Expression& expressionAt(std::size_t i) const override { return *expressions.at(i); }

    Bound sought;
    std::vector<std::shared_ptr<Expression>> expressions;
};

// P counts v up to `limit` on a self loop of location A; clock x.
struct Counter
{
    explicit Counter(std::int32_t limit = 10)
    {
        // A new store for each Counter keeps one test's states out of the next; clearing the
        // record makes index 0 the first list of this test.
        currentStore = std::make_shared<TestStore>();
        madeLists.clear();
        x = n.clock("x");
        v = n.variable("v");
        auto* p = n.process("P");
        a = n.location(p, "A");
        // The lambdas capture a copy of the index rather than `this`, so they do not depend on the
        // Counter's address.
        const std::size_t word = v;
        // The guard is tested on the value before the update, so the limit itself is still
        // reached: with limit 4 the step fires at v = 0, 1, 2 and 3, which gives the five states v
        // = 0 .. 4.
        step = n.edge(a, a, 0, scripted([word, limit](EvaluationContext& c) { return c.getInt(word) < limit; }),
                      nullptr, scripted([word](EvaluationContext& c) {
                          c.setInt(word, c.getInt(word) + 1);
                          return 1;
                      }));
    }

    // The stored states go back to the pool while the System still exists.
    ~Counter() { currentStore.reset(); }

    std::shared_ptr<Expression> valueIs(std::int32_t value) const
    {
        const std::size_t word = v;
        return scripted([word, value](EvaluationContext& c) { return c.getInt(word) == value; });
    }

    // Configures, runs and finishes the search; answers the sink's state's v (-1 for none).
    std::int32_t run(pipeline::ReachabilityFilter& search, TestStopSink& sink, const std::shared_ptr<Expression>& query)
    {
        // A test that needs further properties, such as the bound query and its value table, sets
        // them before calling this, since `init` runs in here and builds the chain from what is
        // set by then.
        search.connect(&sink);
        search.setProperty(pipeline::key::SYSTEM, n.system.get());
        search.setProperty(pipeline::key::EXPRESSION, pipeline::toPropertyValue(query));
        search.setProperty(pipeline::key::TRACESTORE, store.get());
        search.init();
        // Kept in a member before the search starts, so that a test can still look for this state
        // after `put` has thrown.
        initial = n.state({lessEqual(x, 0, 0)});
        initial->setTraceIndex(store->append(nullptr, -1));
        Successor item{initial, emptyTransition(), nullptr};
        // `put` answers true whether or not a target was found, so the outcome is read from the
        // sink instead. When `put` throws, `done` is not reached.
        EXPECT_TRUE(search.put(&item));
        search.done();
        // The counter starts at 0 and only grows, so -1 cannot be mistaken for a value of v.
        return sink.state != nullptr ? sink.state->intValues[v] : -1;
    }

    TestNetwork n;
    ComponentRegistry registry = searchRegistry();
    // Shared by all searches run on this Counter, so trace indices of states stored by an earlier
    // search stay valid in a later one.
    std::shared_ptr<MemoryTraceStore> store = std::make_shared<MemoryTraceStore>();
    std::uint32_t x;
    std::size_t v;
    Location* a;
    Edge* step;
    // The initial state of the last run.
    SymbolicState* initial = nullptr;
};

TEST(ReachabilityFilter, FindsATargetAndRecordsItsTrace)
{
    Counter c;
    pipeline::ReachabilityFilter search(c.registry);
    TestStopSink sink(search);
    EXPECT_EQ(c.run(search, sink, c.valueIs(3)), 3);
    EXPECT_EQ(sink.reached, 1);
    // Going from v = 0 to v = 3 takes three transitions; the root entry appended for the initial
    // state adds none.
    EXPECT_EQ(c.store->createTrace(sink.state->getTraceIndex())->size(), 3u);
}

TEST(ReachabilityFilter, WithoutATargetTheSearchRunsToTheEnd)
{
    Counter c(4);
    pipeline::ReachabilityFilter search(c.registry);
    TestStopSink sink(search);
    // The guard fails at v = 4, so 7 is out of reach and the search ends because no waiting state
    // is left, not through a stop.
    EXPECT_EQ(c.run(search, sink, c.valueIs(7)), -1);
    EXPECT_EQ(madeLists.at(0)->puts, 5);  // v = 0 .. 4
}

TEST(ReachabilityFilter, AnInitialTargetStopsBeforeAnyExpansion)
{
    Counter c;
    pipeline::ReachabilityFilter search(c.registry);
    TestStopSink sink(search);
    EXPECT_EQ(c.run(search, sink, c.valueIs(0)), 0);
    // The one put is the initial state itself. The stop is tested before a waiting state is taken,
    // so v = 1 is never generated.
    EXPECT_EQ(madeLists.at(0)->puts, 1);
}

TEST(ReachabilityFilter, AReusedListHoldingATargetAnswersInTheRecheckPass)
{
    Counter c;
    {
        // The inner scope destroys the first search before the second is made. Its states outlive
        // it because `currentStore` still holds the store.
        pipeline::ReachabilityFilter first(c.registry);
        TestStopSink sink(first);
        EXPECT_EQ(c.run(first, sink, c.valueIs(5)), 5);
    }
    pipeline::ReachabilityFilter second(c.registry);
    // Entries 0 and 1 are the main and inner lists of the first search, so 2 is the main list of
    // the second.
    TestList* main = madeLists.at(2);
    main->enumerable = true;
    TestStopSink sink(second);
    EXPECT_EQ(c.run(second, sink, c.valueIs(2)), 2);
    // v = 2 was stored on the first search's way to 5, so the re-check meets it and stops before
    // even the new initial state is put into the list.
    EXPECT_EQ(main->puts, 0);  // nothing explored anew
}

// A query that cannot be evaluated on the stored states of a reused list fails in the
// re-check pass: the initial state goes back to the pool all the same, so failing queries
// do not make the process grow.
TEST(ReachabilityFilter, AQueryFailingInTheRecheckPassGivesTheInitialStateBack)
{
    Counter c;
    {
        pipeline::ReachabilityFilter first(c.registry);
        TestStopSink sink(first);
        EXPECT_EQ(c.run(first, sink, c.valueIs(5)), 5);
    }
    pipeline::ReachabilityFilter again(c.registry);
    madeLists.at(2)->enumerable = true;
    TestStopSink sink(again);
    // The return type is spelled out because a body that only throws would otherwise be deduced to
    // return void.
    const auto failing = scripted([](EvaluationContext&) -> std::int32_t {
        throw CannotEvaluateExpression("Division by zero", TIRNA::position_t(1, 2), "1 / 0");
    });
    EXPECT_THROW(c.run(again, sink, failing), CannotEvaluateExpression);
    const std::deque<SymbolicState*>& pool = c.n.system->statePool;
    // Looks for the pointer itself, so the check holds only if this very state came back, not just
    // some state.
    EXPECT_NE(std::find(pool.begin(), pool.end(), c.initial), pool.end());
}

TEST(ReachabilityFilter, SupremumStopsWhenTheRangeEndIsSeen)
{
    // With limit 10 the counter reaches the end of the range, and that state passes on to the
    // sink. With limit 7 the supremum still ends at 7, but the range end is never seen, so nothing
    // reaches the sink and `run` answers -1.
    for (const std::int32_t limit : {10, 7}) {
        Counter c(limit);
        BoundQuery job(pipeline::QueryJob::Bound::supremum);
        job.expressions.push_back(constant(1));
        const std::size_t word = c.v;
        job.expressions.push_back(scripted([word](EvaluationContext& e) { return e.getInt(word); }));
        SupInfValue value;
        // The two ends start crossed: the supremum at the low end 0, to be raised, and the infimum
        // at the high end 10, to be lowered.
        value.supremum = 0;
        value.infimum = 10;
        pipeline::ReachabilityFilter search(c.registry);
        TestStopSink sink(search);
        // Converted to the base pointer first, because the property travels as `const void*` and
        // has to be read back as the same pointer type it was stored from.
        search.setProperty(pipeline::key::QUERY, static_cast<const pipeline::QueryJob*>(&job));
        search.setProperty(pipeline::key::SUP_FEEDBACK, &value);
        EXPECT_EQ(c.run(search, sink, job.expressions[0]), limit == 10 ? 10 : -1) << limit;
        EXPECT_EQ(value.supremum, limit);
        EXPECT_TRUE(value.found);
    }
}

TEST(ReachabilityFilter, InfimumLowersTheUpperEnd)
{
    Counter c(3);
    BoundQuery job(pipeline::QueryJob::Bound::infimum);
    const std::size_t word = c.v;
    // The condition leaves out v = 0 and v = 1. Of v = 0 .. 3 only 2 and 3 count, so the infimum
    // drops from 10 to 2; without the condition it would be 0.
    job.expressions.push_back(scripted([word](EvaluationContext& e) { return e.getInt(word) >= 2; }));
    job.expressions.push_back(scripted([word](EvaluationContext& e) { return e.getInt(word); }));
    SupInfValue value;
    value.supremum = 0;
    value.infimum = 10;
    pipeline::ReachabilityFilter search(c.registry);
    TestStopSink sink(search);
    search.setProperty(pipeline::key::QUERY, static_cast<const pipeline::QueryJob*>(&job));
    search.setProperty(pipeline::key::SUP_FEEDBACK, &value);
    // The value stops at 2, short of the low end 0, so no state is passed to the sink.
    EXPECT_EQ(c.run(search, sink, job.expressions[0]), -1);
    EXPECT_EQ(value.infimum, 2);
}

TEST(ReachabilityFilter, DumpsReachedStatesAndCostsWhenAsked)
{
    Counter c;
    setenv("VASKEL_DUMP_STATE", "1", 1);
    pipeline::ReachabilityFilter search(c.registry);
    TestStopSink sink(search);
    ::testing::internal::CaptureStderr();
    c.run(search, sink, c.valueIs(1));
    const std::int32_t cost = 42;
    search.setProperty(pipeline::key::MINCOST, &cost);
    const std::string dumped = ::testing::internal::GetCapturedStderr();
    unsetenv("VASKEL_DUMP_STATE");
    // Searching backwards from position 0 can match only at the very start, so this asserts that
    // the dump begins with the heading.
    EXPECT_EQ(dumped.rfind("Reached:\n", 0), 0u) << dumped;
    EXPECT_NE(dumped.find("v=1"), std::string::npos) << dumped;
    EXPECT_NE(dumped.find("cost=42\n"), std::string::npos) << dumped;

    ::testing::internal::CaptureStderr();
    search.setProperty(pipeline::key::MINCOST, &cost);
    // The same filter falls silent once the variable is unset, so the setting must not be
    // remembered from the earlier output.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// ---- ExpansionFilter -----------------------------------------------------------------------

TEST(ExpansionFilter, AtLevelZeroEmitsOnlyTheStateItself)
{
    Counter c;
    pipeline::ExpansionFilter expansion(c.registry);
    TestList* inner = madeLists.at(0);
    SuccessorLog log(c.n);
    expansion.connect(&log);
    const std::uint8_t level = 0;
    expansion.setProperty(pipeline::key::SYSTEM, c.n.system.get());
    expansion.setProperty(pipeline::key::SPACEOPT, &level);
    expansion.init();
    expansion.init();  // a second init replaces the adapter
    SymbolicState* state = c.n.state();
    EXPECT_TRUE(expansion.put(state));
    EXPECT_EQ(log.transitions(), (std::vector<std::string>{"null"}));
    EXPECT_EQ(log.entries[0].state, state);
    // The loop is enabled at v = 0, so a successor does exist; at level 0 it is neither emitted
    // nor put into the inner list.
    EXPECT_EQ(inner->puts, 0);
}

TEST(ExpansionFilter, RegeneratesUnstoredSuccessorsBeforeTheState)
{
    Counter c;
    pipeline::ExpansionFilter expansion(c.registry);
    SuccessorLog log(c.n);
    expansion.connect(&log);
    const std::uint8_t level = 2;
    expansion.setProperty(pipeline::key::SYSTEM, c.n.system.get());
    expansion.setProperty(pipeline::key::SPACEOPT, &level);
    expansion.init();
    // Replaced after `init`, which works because the guard is read from the edge when successors
    // are computed. At v = 1 it fails, so the expansion ends after one successor.
    c.step->guard = c.valueIs(0);  // one successor, v = 1, not stored yet
    SymbolicState* state = c.n.state();
    EXPECT_TRUE(expansion.put(state));
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].transition, "P.A->A");
    EXPECT_EQ(log.entries[0].state->intValues[c.v], 1);
    // The state itself comes last and carries no transition, which is how it differs from the
    // regenerated successor before it.
    EXPECT_EQ(log.entries[1].state, state);
    EXPECT_EQ(log.entries[1].transition, "null");
}

TEST(ExpansionFilter, KeepsTheStatisticsKeyFromItsChildren)
{
    Counter c;
    pipeline::ExpansionFilter expansion(c.registry);
    TestList* inner = madeLists.at(0);
    int collector = 0;
    expansion.setProperty(pipeline::key::STATISTICS, &collector);
    expansion.setProperty(pipeline::key::SYSTEM, c.n.system.get());
    const auto received = [&](const char* key) {
        return std::find(inner->keys.begin(), inner->keys.end(), key) != inner->keys.end();
    };
    EXPECT_FALSE(received(pipeline::key::STATISTICS));
    // Shows that properties do reach the inner list, so the missing statistics key above means it
    // was held back, not that forwarding failed altogether.
    EXPECT_TRUE(received(pipeline::key::SYSTEM));
}

}  // namespace
