/*
 * Checks clock rates, preparation, initial states, transition updates, run hooks and the clearing
 * of spawned processes on small hand-built networks. Three fixtures, Rates, Initial and Updates,
 * build a network through the System's own add functions and keep pointers to the parts a test
 * changes. Scripted expressions stand in for model code: they count calls, record an order or
 * write variables, so a test can see when the System evaluates them. Error cases compare the exact
 * message and, where there is one, the source position.
 */
#include "model/system/system.h"

#include "base/exceptions.h"
#include "model/states/concrete_state.h"
#include "model/system/edge.h"
#include "model/expressions/evaluation_error.h"
#include "model/states/symbolic_state.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

using model::testing::constant;
using model::testing::Network;
using model::testing::scripted;

namespace {

// Gives "(no error)" if the action returns normally, so one comparison checks both that it threw
// and what it said. Exceptions of an unrelated type pass through and fail the test.
std::string runtimeText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const RuntimeException& error) {
        return error.what();
    }
    return "(no error)";
}

// Clocks #t(0), #time, w (2), x (3); processes P1 and P2 with one location each, L1 and L2.
struct Rates
{
    Rates()
    {
        // Indices 0 and 1 are already taken by #t(0) and #time, so these two clocks get 2 and 3,
        // the numbers used in the rate entries below.
        net.system->addClock("w", false, false, 0.0);
        net.system->addClock("x", false, false, 0.0);
        p1 = net.process("P1", 1);
        p2 = net.process("P2", 1);
        l1 = net.location(*p1, "L1");
        l2 = net.location(*p2, "L2");
        // Built from the system, so the processes must have been added first. The indices 0 and 1
        // below follow the order in which P1 and P2 were created.
        state = std::make_unique<DiscreteState>(*net.system);
        state->setLocation(0, l1);
        state->setLocation(1, l2);
    }

    bool compute()
    {
        EvaluationContext context(state.get());
        return net.system->computeRates(context, buffer);
    }

    // Declared first and so destroyed last, after the state that was built on its system.
    Network net;
    std::shared_ptr<Process> p1;
    std::shared_ptr<Process> p2;
    Location* l1;
    Location* l2;
    std::unique_ptr<DiscreteState> state;
    // Two words, one for each set that computeRates() fills. The start value -7 differs from the
    // expected results, so a word that was not written is noticed.
    std::int32_t buffer[2] = {-7, -7};
};

TEST(ComputeRates, AStoppedClockIsMarkedInBothSets)
{
    Rates r;
    EXPECT_FALSE(r.compute());
    EXPECT_EQ(r.buffer[0], -7);  // untouched without rate entries
    r.l1->addClockRate(constant(3), std::make_shared<DoubleConstant>(0.0), 0);
    EXPECT_TRUE(r.compute());
    // Clock x has index 3, and 1 << 3 is 8: its bit is set in both words.
    EXPECT_EQ(r.buffer[0], 8);
    EXPECT_EQ(r.buffer[1], 8);
}

TEST(ComputeRates, OnlyARateOfOneAfterARateOfZeroConflicts)
{
    Rates r;
    r.l1->addClockRate(constant(3), std::make_shared<DoubleConstant>(0.0), 0);
    r.l2->addClockRate(constant(3), std::make_shared<DoubleConstant>(1.0), 0);
    // L1 is handled first and stops x; the rate 1 from L2 then contradicts that. The message names
    // the process and location of the second entry.
    EXPECT_EQ(runtimeText([&] { r.compute(); }), "[P2.L2] Conflicting x'==1");

    Rates opposite;
    opposite.l1->addClockRate(constant(3), std::make_shared<DoubleConstant>(1.0), 0);
    opposite.l2->addClockRate(constant(3), std::make_shared<DoubleConstant>(0.0), 0);
    // With the rate 1 first there is no exception, and the later 0 still stops the clock. The
    // result depends on the order of the processes, which this test pins down.
    EXPECT_TRUE(opposite.compute());
    EXPECT_EQ(opposite.buffer[0], 8);
}

TEST(ComputeRates, OnlyRatesZeroAndOneAreSymbolic)
{
    Rates r;
    auto half = std::make_shared<DoubleConstant>(0.5);
    // The position is set only to show that the exception takes it from the rate expression.
    half->setPosition({12, 19});
    r.l1->addClockRate(constant(3), half, 0);
    try {
        r.compute();
        FAIL() << "no error";
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_STREQ(error.what(), "Symbolic simulation, the clock rate must be 0 or 1.");
        EXPECT_EQ(error.getPosition(), (TIRNA::position_t{12, 19}));
    }
}

TEST(SystemPrepare, RefusesTheResetAnnotationAfterTheConstructors)
{
    Network net;
    auto p = net.process("P", 2);
    net.location(*p, "A");
    // Put in the second slot, so a check of just the first location would miss it.
    net.location(*p, "__RESET__");
    int constructed = 0;
    net.system->constructors.push_back(scripted([&](EvaluationContext&) { return ++constructed; }));
    EXPECT_EQ(runtimeText([&] { net.system->prepare(); }),
              "The __RESET__ annotation has been deprecated (Location: P), please use the {..} -> {..} learning "
              "annotation instead.");
    // The constructor has run although prepare() threw, because the annotation is looked for after
    // the constructors.
    EXPECT_EQ(constructed, 1);
}

TEST(SystemPrepare, DestructorsRunOnceForEveryRunOfTheConstructors)
{
    Network net;
    auto p = net.process("P", 1);
    net.location(*p, "A");
    int destroyed = 0;
    net.system->destructors.push_back(scripted([&](EvaluationContext&) { return ++destroyed; }));
    // Before prepare() there is no run of the constructors to undo, so this call must not touch
    // the counter.
    net.system->runDestructors();
    EXPECT_EQ(destroyed, 0);
    net.system->prepare();
    EXPECT_TRUE(net.system->constructorsRan);
    net.system->runDestructors();
    // The second call finds nothing left to undo; without that rule `destroyed` would be 2.
    net.system->runDestructors();
    EXPECT_EQ(destroyed, 1);
}

TEST(SystemOperations, StopWatchesAreRejectedOnceUsed)
{
    System system;
    // A new System starts with the flag off, so the call passes.
    EXPECT_NO_THROW(system.rejectStopWatches());
    system.usesStopWatches = true;
    EXPECT_EQ(runtimeText([&] { system.rejectStopWatches(); }),
              "Control queries do not support stop-watches (clocks that stop with rate 0)");
}

// One process P with a location A; an integer i in [0, 5] with initial value 2.
struct Initial
{
    Initial()
    {
        i = net.system->addStateVariable("i", 0, 5, 2, false);
        net.system->addClock("x", false, false, 0.0);
        p = net.process("P", 1);
        a = net.location(*p, "A");
    }

    Network net;
    std::shared_ptr<Variable> i;
    std::shared_ptr<Process> p;
    Location* a;
};

TEST(InitialStates, StartInTheInitialLocationsWithInitialValuesAndClocksAtZero)
{
    Initial f;
    f.a->setInvariant(model::testing::clockTerm(2, 0, 0, false), {});  // x <= 0
    SymbolicState* symbolic = f.net.system->makeInitialSymbolicState();
    EXPECT_EQ(symbolic->getLocation(0), f.a);
    EXPECT_EQ(symbolic->intValues[0], 2);
    // One coordinate per clock: #t(0), #time and x.
    const std::int32_t origin[] = {0, 0, 0};
    EXPECT_TRUE(symbolic->getFed().containsIntPoint(origin));
    // Index 2 is x. An upper bound of <= 0 means that no time has passed in the zone.
    EXPECT_EQ(symbolic->getFed().loosestUpperBound(2), dbm::boundLE(0));
    System::releaseSymbolicState(symbolic);

    // A pooled state comes back as a fresh initial state.
    SymbolicState* used = f.net.system->newSymbolicState();
    // Leaves values that differ from those of an initial state (mark 0, trace index -1, i = 2), so
    // a field that is not reset shows up below.
    used->setMark(5);
    used->setTraceIndex(7);
    used->intValues[0] = 4;
    System::releaseSymbolicState(used);
    SymbolicState* again = f.net.system->makeInitialSymbolicState();
    EXPECT_EQ(again->getMark(), 0);
    EXPECT_EQ(again->getTraceIndex(), -1);
    EXPECT_EQ(again->intValues[0], 2);
    EXPECT_TRUE(again->getFed().containsIntPoint(origin));
    System::releaseSymbolicState(again);

    auto concrete = f.net.system->makeInitialConcreteState();
    EXPECT_EQ(concrete->getLocation(0), f.a);
    EXPECT_EQ(concrete->intValues[0], 2);
    EXPECT_EQ(concrete->getClockValue(2), 0.0);
}

TEST(InitialStates, AViolatedInvariantIsReportedWithItsPositionAndText)
{
    Initial f;
    // Evaluates to 0, so the invariant fails in any state. It is paired with a source expression,
    // the constant 0, because the error takes its position from the first and its text from the
    // second.
    auto never = scripted([](EvaluationContext&) { return 0; });
    never->setPosition({40, 47});
    f.a->setInvariant(never, TIRNA::expression_t::createConstant(0));
    // No state has been released in this fresh network, so the failing call creates a new one and
    // its return makes the pool one larger.
    const std::size_t pooled = f.net.system->statePool.size();
    try {
        f.net.system->makeInitialSymbolicState();
        FAIL() << "no error";
    } catch (const InitialStateUndefinedException& error) {
        EXPECT_STREQ(error.what(), "Invalid invariant for this state");
        EXPECT_EQ(error.getPosition(), (TIRNA::position_t{40, 47}));
        EXPECT_EQ(error.getContextText(), "0");
    }
    EXPECT_EQ(f.net.system->statePool.size(), pooled + 1);  // the state went back to the pool
    // The concrete variant uses no pool but has to report the same kind of exception.
    EXPECT_THROW(f.net.system->makeInitialConcreteState(), InitialStateUndefinedException);
}

// Updates of a transition: i := 1 on the first edge, j := i on the second.
struct Updates
{
    Updates()
    {
        i = net.system->addStateVariable("i", 0, 5, 0, false);
        j = net.system->addStateVariable("j", 0, 5, 0, false);
        p = net.process("P", 1);
        Location* a = net.location(*p, "A");
        first = net.edge(*p, a, a);
        second = net.edge(*p, a, a);
        // The lambdas capture `this`, so an Updates object must stay where it was built. The 0 or
        // 1 they return is ignored by executeUpdates().
        first->update = scripted([this](EvaluationContext& c) { return i->setValue(c, 1, nullptr) ? 0 : 1; });
        // Reads i through the context it is given. That makes j a probe: it ends as 1 if the first
        // edge's write is visible and as 0 if it is not.
        second->update = scripted([this](EvaluationContext& c) { return j->setValue(c, i->evaluate(c), nullptr) ? 0 : 1; });
    }

    Network net;
    std::shared_ptr<Variable> i;
    std::shared_ptr<Variable> j;
    std::shared_ptr<Process> p;
    std::shared_ptr<Edge> first;
    std::shared_ptr<Edge> second;
};

TEST(ExecuteUpdates, BeforeAndAfterRunAlsoWithoutEdges)
{
    Updates u;
    std::string order;
    u.net.system->addBeforeUpdate(scripted([&](EvaluationContext&) { order += "before;"; return 0; }));
    u.net.system->addAfterUpdate(scripted([&](EvaluationContext&) { order += "after;"; return 0; }));
    DiscreteState state(*u.net.system);
    EvaluationContext context(&state);
    // An empty transition is just the terminating null pointer.
    const Edge* none[] = {nullptr};
    u.net.system->executeUpdates(context, none);
    EXPECT_EQ(order, "before;after;");
}

TEST(ExecuteUpdates, ModestUpdatesSeeEachOtherAndReachTheStateAtTheEnd)
{
    for (bool modest : {false, true}) {
        // Built anew for both modes, so the second pass starts again from i = 0 and j = 0.
        Updates u;
        u.net.system->modestUpdates = modest;
        DiscreteState state(*u.net.system);
        EvaluationContext context(&state);
        const Edge* transition[] = {u.first.get(), u.second.get(), nullptr};
        u.net.system->executeUpdates(context, transition);
        // Words 0 and 1 are i and j, in the order they were added. The streamed flag tells which
        // mode failed.
        EXPECT_EQ(state.intValues[0], 1) << modest;
        EXPECT_EQ(state.intValues[1], 1) << modest;
    }
}

TEST(ExecuteUpdates, ModestUpdatesReachTheVariablesOfSpawnedProcesses)
{
    Updates u;
    u.net.system->modestUpdates = true;
    // A variable of a spawned process: its word lies beyond the static words.
    auto spawned = u.net.system->addStateVariable("k", 0, 9, 0, true);
    // Created after k was added, so that it has a word for k as well.
    DiscreteState state(*u.net.system);
    const auto word = dynamic_cast<StateVariable&>(*spawned).getWord();
    // States the premise of the test: the scratch buffer has `intWordCount` words, so this word is
    // not among those copied in and back.
    ASSERT_GE(word, u.net.system->intWordCount);
    state.intValues[word] = 4;
    u.second->update = scripted([&](EvaluationContext& c) {
        return spawned->setValue(c, spawned->evaluate(c) + u.i->evaluate(c), nullptr) ? 0 : 1;
    });
    EvaluationContext context(&state);
    const Edge* transition[] = {u.first.get(), u.second.get(), nullptr};
    u.net.system->executeUpdates(context, transition);
    // The state holds 4 for k, and i is 1 in the scratch words, which gives 5. Reading i from the
    // state instead would give 0 and leave k at 4.
    EXPECT_EQ(state.intValues[word], 5);
    EXPECT_EQ(state.intValues[0], 1);
}

TEST(SystemOperations, ClearDynamicForgetsSpawnedProcesses)
{
    Network net;
    // One static variable among the spawned ones, so that the final count shows it survives.
    net.system->addStateVariable("i", 0, 5, 0, false);
    net.system->addStateVariable("k", 0, 5, 0, true);
    net.system->addFPVariable("d", true, 0.0);
    net.system->addClock("c", true, false, 0.0);
    auto spawned = std::make_shared<Process>();
    net.system->addProcess(spawned, true);
    net.system->clearDynamic();
    EXPECT_TRUE(net.system->dynamicVariables.empty());
    EXPECT_TRUE(net.system->dynamicProcesses.empty());
    EXPECT_TRUE(net.system->dynamicClocks.empty());
    EXPECT_EQ(net.system->dynamicIntWordCount, 0u);
    EXPECT_EQ(net.system->dynamicFpCount, 0u);
    EXPECT_EQ(net.system->variables.size(), 3u);  // #t(0), #time, i
}

TEST(SystemOperations, ClearDynamicForgetsTheIndicesOfSpawnedVariables)
{
    // Once cleared, the indices of the spawned variables go to whatever comes next; the sets
    // of data, clock and location indices must not claim them.
    Network net;
    Location* home = net.location(*net.process("P", 1), "A");
    // From here on one spawned variable is added for each set that clearDynamic() has to trim:
    // data, clock, location and system meta variables.
    net.system->addStateVariable("k", 0, 5, 0, true);
    net.system->addClock("c", true, false, 0.0);
    net.system->addLocationVariable(1, home, true);
    net.system->addSystemMetaVariable("m", false, 0, 5, 0, true);
    // These copies are taken while the spawned indices are still in the sets. The subset checks
    // therefore show that clearing adds nothing.
    const IndexIntervalSet staticData = net.system->dataVariableIndices;
    const IndexIntervalSet staticClocks = net.system->clockVariableIndices;
    net.system->clearDynamic();
    EXPECT_TRUE(net.system->dataVariableIndices.isSubsetOf(staticData));
    // The size of `variables` is the first index that was freed, so it must no longer count as
    // data.
    EXPECT_FALSE(net.system->dataVariableIndices.contains(static_cast<std::uint32_t>(net.system->variables.size())));
    EXPECT_TRUE(net.system->clockVariableIndices.isSubsetOf(staticClocks));
    EXPECT_TRUE(net.system->locationVariableIndices.empty());
    EXPECT_TRUE(net.system->systemMetaVariables.empty());
    // A static variable added now takes the first freed index and is not taken for a location.
    const auto added = net.system->addStateMetaVariable("EXISTS", -1, 10, -1);
    EXPECT_FALSE(net.system->locationVariableIndices.contains(static_cast<std::uint32_t>(added->getIndex())));
    EXPECT_FALSE(net.system->clockVariableIndices.contains(static_cast<std::uint32_t>(added->getIndex())));
}

TEST(SystemOperations, RunHooksInOrder)
{
    System system;
    std::string order;
    // Two begin hooks, because one alone could not show that they run in the order they were
    // added.
    system.onBegin.push_back(scripted([&](EvaluationContext&) { order += "b1;"; return 0; }));
    system.onBegin.push_back(scripted([&](EvaluationContext&) { order += "b2;"; return 0; }));
    system.onEnd.push_back(scripted([&](EvaluationContext&) { order += "e;"; return 0; }));
    system.runBeginHooks(globalEvaluationContext);
    system.runEndHooks(globalEvaluationContext);
    EXPECT_EQ(order, "b1;b2;e;");
}

}  // namespace
