/*
 * Checks that contexts hand clock operations on with their arguments intact, start without a
 * result, read and write the variables of their discrete part, and refuse what their state cannot
 * do. The forwarding test uses a continuous part that only logs; the other tests build a small
 * System and put real states over it. Where a test needs variables or clocks, it adds them before
 * building the state, and the indices used later follow that order of creation.
 */
#include "model/expressions/evaluation_context.h"

#include "model/states/concrete_state.h"
#include "model/states/delay_context.h"
#include "model/system/process.h"
#include "model/expressions/evaluation_error.h"
#include "model/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// Writes every forwarded clock operation into a log.
class RecordingClocks final : public ContinuousState
{
public:
    // Logs the first constraint and the count, so the array must hold at least one element. The
    // plain operations return true and the double ones false, which lets the test see that return
    // values come back unchanged.
    bool tighten(const dbm::diff_constraint_t* c, std::size_t n) override
    {
        log << "tighten " << c[0].i << " " << c[0].j << " " << c[0].value << " " << n << ";";
        return true;
    }
    bool tightenDouble(std::uint32_t i, std::uint32_t j, bool strict, double b, const TIRNA::position_t* p) override
    {
        // Reads the span's start, so this fake needs a non-null position; the other operations
        // ignore theirs.
        log << "tightenDouble " << i << " " << j << " " << strict << " " << b << " " << p->start << ";";
        return false;
    }
    bool satisfies(std::uint32_t i, std::uint32_t j, dbm::ebound_t b) override
    {
        log << "satisfies " << i << " " << j << " " << b << ";";
        return true;
    }
    bool satisfiesDouble(std::uint32_t i, std::uint32_t j, bool strict, double b, const TIRNA::position_t*) override
    {
        log << "satisfiesDouble " << i << " " << j << " " << strict << " " << b << ";";
        return false;
    }
    void setClock(std::uint32_t c, std::int32_t v) override { log << "setClock " << c << " " << v << ";"; }
    void copyClock(std::uint32_t d, std::uint32_t s) override { log << "copyClock " << d << " " << s << ";"; }
    void setClockDouble(std::uint32_t c, const TIRNA::position_t*, double v) override
    {
        log << "setClockDouble " << c << " " << v << ";";
    }
    // The fixed 1.5 differs from the caller's starting value of 0, which proves that the caller's
    // own pointer arrived here.
    void getClock(std::uint32_t c, double* v, const TIRNA::position_t*) override
    {
        log << "getClock " << c << ";";
        *v = 1.5;
    }
    // Entries accumulate in call order, so a single string comparison covers order, arguments and
    // unexpected extra calls.
    std::ostringstream log;
};

TEST(EvaluationContext, ForwardsClockOperationsUnchanged)
{
    RecordingClocks clocks;
    // A null discrete part is enough, because forwarding a clock operation touches the continuous
    // part alone. The context keeps just a pointer, so `clocks` is declared first and outlives it.
    EvaluationContext context(nullptr, &clocks);
    const dbm::diff_constraint_t c{1, 0, 11};
    const TIRNA::position_t span{3, 4};
    double value = 0;
    EXPECT_TRUE(context.tighten(&c, 1));
    // Logged as "tightenDouble 2 1 1 0.5 3": the clocks 2 and 1, then `strict` streamed as 1, the
    // bound, and the span's start.
    EXPECT_FALSE(context.tightenDouble(2, 1, true, 0.5, &span));
    EXPECT_TRUE(context.satisfies(0, 2, -4));
    EXPECT_FALSE(context.satisfiesDouble(1, 2, false, 2.5, &span));
    context.setClock(2, 7);
    context.copyClock(2, 1);
    context.setClockDouble(3, &span, 0.25);
    context.getClock(1, &value, &span);
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(clocks.log.str(),
              "tighten 1 0 11 1;tightenDouble 2 1 1 0.5 3;satisfies 0 2 -4;satisfiesDouble 1 2 0 2.5;"
              "setClock 2 7;copyClock 2 1;setClockDouble 3 0.25;getClock 1;");
}

TEST(EvaluationContext, EveryKindStartsWithAnEmptyResultRegister)
{
    auto system = model::testing::makeSystem();
    ConcreteState concrete(*system);
    SymbolicState symbolic(*system);
    const double rates[] = {0, 1};
    EvaluationContext base;
    ConcreteEvalContext onConcrete(&concrete);
    SymbolicEvalContext onSymbolic(&symbolic);
    DelayEvalContext delay(&concrete, rates);
    DynamicEvalContext dynamic(&concrete, rates);
    // The list type is spelled out because the pointers have different types and must all convert
    // to the base. The check of the global context holds only while nothing earlier in the process
    // has left a result in its register.
    for (EvaluationContext* context : std::initializer_list<EvaluationContext*>{
             &base, &globalEvaluationContext, &onConcrete, &onSymbolic, &delay, &dynamic})
        EXPECT_TRUE(std::isnan(context->getResult()));
    EXPECT_EQ(onConcrete.getSymbolicState(), nullptr);
    EXPECT_EQ(onConcrete.getConcreteState(), &concrete);
    EXPECT_EQ(onSymbolic.getConcreteState(), nullptr);
    EXPECT_EQ(onSymbolic.getSymbolicState(), &symbolic);
    EXPECT_EQ(dynamic.getConcreteState(), &concrete);
    EXPECT_EQ(onSymbolic.getSystem(), system.get());
    EXPECT_EQ(globalEvaluationContext.getDiscreteState(), nullptr);
    // A null state has to stay null when converted to its base, so that `getDiscreteState` can be
    // tested against nullptr.
    ConcreteEvalContext overNothing(nullptr);
    EXPECT_EQ(overNothing.getDiscreteState(), nullptr);
}

TEST(EvaluationContext, VariableStorageIsTheDiscretePart)
{
    auto system = model::testing::makeSystem();
    // The integer, the double and the meta variable are each the first of their kind, so all three
    // have index 0. Writing the different values 4, 0.5 and 3 shows that the three stores are
    // separate.
    system->addStateVariable("i", 0, 9, 0, false);
    system->addFPVariable("d", false, 0.0);
    system->addStateMetaVariable("#depth", 0, 9, 0);
    Location* here = system->locationTable.addLocation(0, 0, "L", false, false, false);
    system->addProcess(std::make_shared<Process>(), false);
    DiscreteState state(*system);
    EvaluationContext context(&state);
    context.setInt(0, 4);
    context.setDouble(0, nullptr, 0.5);
    context.setMeta(0, 3);
    // Set on the state directly, since a context can read a location but offers no way to change
    // it.
    state.setLocation(0, here);
    EXPECT_EQ(state.intValues[0], 4);
    EXPECT_EQ(state.doubleValues[0], 0.5);
    EXPECT_EQ(state.metaValues[0], 3);
    EXPECT_EQ(context.getInt(0), 4);
    EXPECT_EQ(context.getDouble(0, nullptr), 0.5);
    EXPECT_EQ(context.getMeta(0), 3);
    EXPECT_EQ(context.getLocation(0), here);
}

TEST(EvaluationContext, WithoutClockValuesAClockOperationIsAnEvaluationError)
{
    auto system = model::testing::makeSystem();
    DiscreteState state(*system);
    EvaluationContext context(&state);
    const TIRNA::position_t span{10, 20};
    // Can stay uninitialised: the refusal comes before anything is written through the pointer.
    double value;
    try {
        context.getClock(1, &value, &span);
        // Without this, a call that did not throw would skip the position check and the test would
        // pass.
        FAIL();
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_EQ(error.getPosition(), span);
    }
    // `satisfies` takes no position, so only the type of the error is checked. The global context
    // below lacks both parts and must refuse in the same way.
    EXPECT_THROW(context.satisfies(1, 0, 5), CannotEvaluateExpression);
    EXPECT_THROW(globalEvaluationContext.setClock(1, 0), CannotEvaluateExpression);
}

// The modeller-facing refusals of symbolic evaluation: message, context text, position.
TEST(SymbolicEvalContext, RefusesDoublesWithPreciseMessages)
{
    // The clocks added next get indices 2 and 3, as the expected texts show: `tightenDouble(2, 3,
    // ...)` is reported as "x - y".
    auto system = model::testing::makeSystem();
    system->addClock("x", false, false, 0.0);
    system->addClock("y", false, false, 0.0);
    system->addFPVariable("d", false, 0.0);
    SymbolicState state(*system);
    SymbolicEvalContext context(&state);
    const TIRNA::position_t span{1, 2};
    double out;
    struct Case
    {
        std::function<void()> call;
        const char* message;
        const char* contextText;
    };
    // The context text names the one clock or variable concerned; a constraint involves two clocks
    // and leaves it empty. Messages are compared exactly, including the strict form's missing
    // space before the bound in "<2.5".
    const Case cases[] = {
        {[&] { context.tightenDouble(2, 3, false, 2.5, &span); },
         "When using symbolic methods you cannot use doubles in clock-guards or clock-invariants. \n"
         "SymbolicState: x - y <= 2.5",
         ""},
        {[&] { context.tightenDouble(2, 3, true, 2.5, &span); },
         "When using symbolic methods you cannot use doubles in clock-guards or clock-invariants. \n"
         "SymbolicState: x - y <2.5",
         ""},
        {[&] { context.setDouble(0, &span, 1.0); },
         "When using symbolic methods you cannot set state-doubles. \nSymbolicState: variable: d", "d"},
        {[&] { context.getDouble(0, &span); },
         "When using symbolic methods you cannot get state-doubles. \nSymbolicState: variable: d", "d"},
        {[&] { context.setClockDouble(2, &span, 1.5); },
         "When using symbolic methods you cannot assign doubles to non-hybrid clocks. \n"
         "SymbolicState: clock: x <- double",
         "x"},
        {[&] { context.getClock(3, &out, &span); },
         "When using symbolic methods you cannot read doubles from clocks. \nSymbolicState: clock: y -> double",
         "y"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // Reached when a call did not throw. It records the failure without leaving the loop,
            // so the remaining cases still run.
            ADD_FAILURE() << c.message;
        } catch (const SymbolicEvaluationError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
            EXPECT_EQ(error.getContextText(), c.contextText);
            EXPECT_EQ(error.getPosition(), span);
            EXPECT_EQ(error.getTraceIndex(), -1);
        }
    }
}

TEST(SymbolicEvalContext, IgnoresDoublesAssignedToHybridClocks)
{
    auto system = model::testing::makeSystem();
    system->setFreeClockIndex(3);
    system->addClock("h", false, true, 0.0);
    auto state = model::testing::symbolicState(*system);
    // A copy taken before the assignment, so that the later comparison is not of the zone with
    // itself.
    const dbm::fed_t before = state->getFed();
    SymbolicEvalContext context(state.get());
    // The null position also shows that nothing is reported on this path; a refusal would throw
    // and fail the test.
    context.setClockDouble(2, nullptr, 0.5);
    EXPECT_EQ(state->getFed().approxRelation(before), dbm::Equal);
}

}  // namespace
