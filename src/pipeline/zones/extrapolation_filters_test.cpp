#include "pipeline/zones/extrapolation_filters.h"

#include "base/exceptions.h"
#include "base/work_pulse.h"
#include "pipeline/properties.h"
#include "pipeline/test_network.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace pipeline::testing;

constexpr std::int32_t noBound = -1073741823;

// Processes P and Q with clocks x and y; P has locations A and B, Q has C.
struct Network
{
    Network()
    {
        x = n.clock("x");
        y = n.clock("y");
        p = n.process("P");
        q = n.process("Q");
        a = n.location(p, "A");
        b = n.location(p, "B");
        c = n.location(q, "C");
    }

    // Runs the stage on a state with the zone and answers the extrapolated zone's bounds.
    template <typename Stage>
    dbm::fed_t run(Stage& stage, std::initializer_list<dbm::diff_constraint_t> zone)
    {
        SuccessorLog log(n);
        stage.connect(&log);
        Successor item{n.state(zone), emptyTransition(), nullptr};
        EXPECT_TRUE(stage.put(&item));
        return log.entries.at(0).state->getFed();
    }

    TestNetwork n;
    std::uint32_t x;
    std::uint32_t y;
    Process* p;
    Process* q;
    Location* a;
    Location* b;
    Location* c;
};

TEST(ExtrapolationFilter, UsesTheLargestConstantOfModelAndQueryAndFreesUnmentionedClocks)
{
    Network t;
    t.a->invariant = clockTerm(t.x, 0, 5, false);  // x <= 5
    ExtrapolationInfo query;
    query.addLowerBound(t.x, 3);
    pipeline::ExtrapolationFilter stage;
    stage.setProperty(pipeline::key::SYSTEM, t.n.system.get());
    stage.setProperty(pipeline::key::EXPRESSION_INFO, &query);
    stage.init();
    EXPECT_EQ(stage.maximalBounds(), (std::vector<std::int32_t>{0, noBound, 5, noBound}));
    EXPECT_TRUE(stage.diagonalConstraints().empty());

    const dbm::fed_t zone = t.run(stage, {lessEqual(0, t.x, -7), lessEqual(t.x, 0, 9), lessEqual(0, t.y, -3),
                                          lessEqual(t.y, 0, 4)});
    EXPECT_EQ(zone.loosestUpperBound(t.x), dbm::BOUND_INFINITY);
    EXPECT_EQ(zone.loosestUpperBound(t.y), dbm::BOUND_INFINITY);
    EXPECT_TRUE(zone.satisfies(t.y, 0, 1));   // y = 0 reachable again: y lost its bounds
    EXPECT_FALSE(zone.satisfies(t.x, 0, 11));  // x keeps x > 5
}

TEST(ExtrapolationFilter, KeepsTheDiagonalConstraintsAndTheLastInformationSet)
{
    Network t;
    ExtrapolationInfo first;
    first.addUpperBound(t.y, 8);
    ExtrapolationInfo second;
    second.addDifferenceConstraint({t.x, t.y, 2 * 3});  // x - y < 3
    pipeline::ExtrapolationFilter stage;
    stage.setProperty(pipeline::key::SYSTEM, t.n.system.get());
    stage.setProperty(pipeline::key::EXPRESSION_INFO, &first);
    stage.setProperty(pipeline::key::EXPRESSION_INFO, &second);
    stage.init();
    EXPECT_EQ(stage.maximalBounds()[t.y], noBound);
    ASSERT_EQ(stage.diagonalConstraints().size(), 1u);
    EXPECT_EQ(stage.diagonalConstraints()[0].i, t.x);
    // A zone on both sides of x - y < 3 keeps the constraint's border after widening.
    const dbm::fed_t zone = t.run(stage, {lessEqual(t.y, 0, 0), lessEqual(t.x, 0, 10)});
    EXPECT_TRUE(zone.satisfies(t.x, t.y, 2 * 3));
    EXPECT_TRUE(zone.satisfies(t.y, t.x, -2 * 3 + 1));
}

// The fastest trace bounds the time clock from above only (its earliest values up to 20).
// A state reached at times [5, 7] with #time - x == 5 keeps its earliest time and its
// offset from x either way; only with EARLIEST_TIME does it cover the same state reached
// a time unit later ([6, 8], #time - x == 6), whose every valuation lies later.
TEST(ExtrapolationFilter, ForgetsTheLatestTimesOfTheTimeClockOnlyWhenTold)
{
    for (const std::uint8_t earliest : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(earliest));
        Network t;
        const std::uint32_t time = t.n.system->timeClockIndex;
        t.a->invariant = clockTerm(t.x, 0, 2, false);  // x <= 2
        ExtrapolationInfo query;
        query.addUpperBound(time, 20);
        pipeline::ExtrapolationFilter stage;
        stage.setProperty(pipeline::key::SYSTEM, t.n.system.get());
        stage.setProperty(pipeline::key::EXPRESSION_INFO, &query);
        stage.setProperty(pipeline::key::EARLIEST_TIME, &earliest);
        stage.init();
        const auto reachedAt = [&](std::int32_t offset) {
            return t.run(stage, {lessEqual(0, time, -offset), lessEqual(time, 0, offset + 2), lessEqual(time, t.x, offset),
                                 lessEqual(t.x, time, -offset), lessEqual(t.x, 0, 2)});
        };
        const dbm::fed_t first = reachedAt(5);
        EXPECT_FALSE(first.satisfies(time, 0, 2 * 5));    // never before 5: no #time < 5
        EXPECT_FALSE(first.satisfies(time, t.x, 2 * 5));  // nor #time - x < 5
        EXPECT_EQ(first.loosestUpperBound(time) == dbm::BOUND_INFINITY, earliest == 1);
        EXPECT_EQ(reachedAt(6).isSubsetOf(first), earliest == 1);
    }
}

TEST(LocalExtrapolationFilter, CombinesTheCurrentLocationsByMaximum)
{
    Network t;
    t.a->extrapolation.addUpperBound(t.x, 5);
    t.c->extrapolation.addLowerBound(t.x, 7);
    pipeline::LocalExtrapolationFilter stage;
    stage.setProperty(pipeline::key::SYSTEM, t.n.system.get());
    stage.init();
    // x in [8, 9] lies above 7: it becomes x > 7; y is bounded nowhere.
    const dbm::fed_t zone = t.run(stage, {lessEqual(0, t.x, -8), lessEqual(t.x, 0, 9), lessEqual(t.y, 0, 2)});
    EXPECT_EQ(zone.loosestUpperBound(t.x), dbm::BOUND_INFINITY);
    EXPECT_TRUE(zone.satisfies(0, t.x, -2 * 7 - 1 + 1));  // some x > 7 ... down to just above 7
    EXPECT_FALSE(zone.satisfies(t.x, 0, 2 * 7 + 1));     // but never x <= 7
    EXPECT_EQ(zone.loosestUpperBound(t.y), dbm::BOUND_INFINITY);
}

TEST(LocalExtrapolationFilter, RefusesDiagonalConstraints)
{
    Network t;
    ExtrapolationInfo query;
    query.addDifferenceConstraint({t.x, t.y, 2 * 3});
    for (pipeline::LocationExtrapolation* stage : std::initializer_list<pipeline::LocationExtrapolation*>{
             new pipeline::LocalExtrapolationFilter, new pipeline::LULocalExtrapolationFilter}) {
        stage->setProperty(pipeline::key::SYSTEM, t.n.system.get());
        stage->setProperty(pipeline::key::EXPRESSION_INFO, &query);
        try {
            stage->init();
            ADD_FAILURE() << "no error";
        } catch (const RuntimeException& e) {
            EXPECT_STREQ(e.what(), "$Local_extrapolation_is_used_with_diagonal_constraints");
        }
        delete stage;
    }
}

TEST(LULocalExtrapolationFilter, KeepsLowerAndUpperApartUnlessToldToMerge)
{
    for (const bool lu : {true, false}) {
        Network t;
        t.a->extrapolation.addLowerBound(t.x, 2);
        t.a->extrapolation.addUpperBound(t.x, 9);
        pipeline::LULocalExtrapolationFilter stage;
        const std::uint8_t flag = lu;
        stage.setProperty(pipeline::key::SYSTEM, t.n.system.get());
        stage.setProperty(pipeline::key::EXTRAPOLATE_LU, &flag);
        stage.init();
        const dbm::fed_t zone = t.run(stage, {lessEqual(0, t.x, -3), lessEqual(t.x, 0, 4)});
        // The upper bound 4 lies above L = 2: lower/upper extrapolation drops it; with both
        // constants merged to 9 the zone stays 3 <= x <= 4. The lower bound 3 stays either way.
        EXPECT_EQ(zone.loosestUpperBound(t.x), lu ? dbm::BOUND_INFINITY : 2 * 4 + 1) << lu;
        EXPECT_FALSE(zone.satisfies(t.x, 0, 2 * 3)) << lu;  // never x < 3
    }
}

TEST(LULocalExtrapolationFilter, TakesTheLargerOfTheQuerysAndTheLocationsBoundPerClock)
{
    Network t;
    t.a->extrapolation.addLowerBound(t.x, 2);
    t.a->extrapolation.addUpperBound(t.x, 9);
    ExtrapolationInfo query;
    query.addLowerBound(t.x, 6);  // above the location's 2
    query.addUpperBound(t.x, 1);  // below the location's 9
    query.addUpperBound(t.y, 3);  // a clock the location leaves unbounded
    pipeline::LULocalExtrapolationFilter stage;
    const std::uint8_t lu = 1;
    stage.setProperty(pipeline::key::SYSTEM, t.n.system.get());
    stage.setProperty(pipeline::key::EXTRAPOLATE_LU, &lu);
    stage.setProperty(pipeline::key::EXPRESSION_INFO, &query);
    stage.init();
    const dbm::fed_t zone = t.run(stage, {lessEqual(0, t.x, -3), lessEqual(t.x, 0, 4), lessEqual(0, t.y, -5),
                                          lessEqual(t.y, 0, 7)});
    // L(x) = 6: the upper bound 4 stays, and so does the lower bound 3 (below U(x) = 9).
    EXPECT_EQ(zone.loosestUpperBound(t.x), 2 * 4 + 1);
    EXPECT_FALSE(zone.satisfies(t.x, 0, 2 * 3));
    // L(y) is minus infinity: y loses its upper bound; U(y) = 3: y >= 5 becomes y > 3.
    EXPECT_EQ(zone.loosestUpperBound(t.y), dbm::BOUND_INFINITY);
    EXPECT_TRUE(zone.satisfies(t.y, 0, 2 * 4));
    EXPECT_FALSE(zone.satisfies(t.y, 0, 2 * 3 + 1));
}

TEST(ExtrapolationStages, CarryTheQuerysConstantsOverClockCopies)
{
    // P copies y into x on its way from A to B (as the process analysis records it), and x is
    // compared with 3 at B; the query compares x with 7. At A the copy still lies ahead: y must
    // keep every bound up to 7, and so y >= 5 (without the copy y would lose its bounds, and
    // with the model's 3 alone become y > 3).
    Network t;
    t.n.system->hasClockCopy = true;
    IndexIntervalSet written;
    written.insert(t.x);
    IndexIntervalSet copied;
    copied.insert(t.y);
    t.p->flowClocks = {{written, copied}};
    t.p->boundFlows = {{t.a, t.b, 0}};
    t.b->invariant = clockTerm(t.x, 0, 3, false);
    t.b->extrapolation.addUpperBound(t.x, 3);
    t.a->extrapolation.addUpperBound(t.y, 3);
    ExtrapolationInfo query;
    query.addUpperBound(t.x, 7);
    const std::uint8_t lu = 1;
    for (const std::string_view kind : {"difference", "location", "lower/upper"}) {
        std::unique_ptr<pipeline::AbstractFilter<Successor, Successor>> stage;
        if (kind == "difference")
            stage = std::make_unique<pipeline::ExtrapolationFilter>();
        else if (kind == "location")
            stage = std::make_unique<pipeline::LocalExtrapolationFilter>();
        else
            stage = std::make_unique<pipeline::LULocalExtrapolationFilter>();
        stage->setProperty(pipeline::key::SYSTEM, t.n.system.get());
        stage->setProperty(pipeline::key::EXPRESSION_INFO, &query);
        stage->setProperty(pipeline::key::EXTRAPOLATE_LU, &lu);
        stage->init();
        const dbm::fed_t zone = t.run(*stage, {lessEqual(0, t.y, -5), lessEqual(t.y, 0, 6)});
        EXPECT_FALSE(zone.satisfies(t.y, 0, 2 * 5)) << kind;  // never y < 5
    }
}

// A job that hears a stop at its first pulse, as an interrupted or abandoned query does.
class StopAtFirstPulse final : public base::PulseListener
{
public:
    void onPulse() override { throw RuntimeException("stopped"); }
    // A stop heard inside an operation waits for its next safe point.
    void onPulseWithin() noexcept override {}
};

TEST(ExtrapolationStages, AStopInsideTheExtrapolationGivesTheStateBackToItsPool)
{
    // On 1100 clocks one pass of the closure after the extrapolation is a pulse's worth of work.
    TestNetwork n;
    const std::uint32_t x = n.clock("x");
    for (int c = 1; c < 1100; ++c)
        n.clock("c" + std::to_string(c));
    Process* p = n.process("P");
    n.location(p, "A");
    ExtrapolationInfo query;
    query.addLowerBound(x, 3);
    const std::unique_ptr<pipeline::Filter<Successor, Successor>> stages[] = {
        std::make_unique<pipeline::ExtrapolationFilter>(), std::make_unique<pipeline::LocalExtrapolationFilter>(),
        std::make_unique<pipeline::LULocalExtrapolationFilter>()};
    for (const auto& stage : stages) {
        SuccessorLog log(n);
        stage->connect(&log);
        stage->setProperty(pipeline::key::SYSTEM, n.system.get());
        stage->setProperty(pipeline::key::EXPRESSION_INFO, &query);
        stage->init();
        SymbolicState* state = n.state({lessEqual(0, x, -7), lessEqual(x, 0, 9)});
        const std::size_t pooled = n.system->statePool.size();
        Successor item{state, emptyTransition(), nullptr};
        StopAtFirstPulse job;
        {
            const base::PulseScope pulses(&job);
            EXPECT_THROW(stage->put(&item), RuntimeException);
        }
        EXPECT_TRUE(log.entries.empty());
        EXPECT_EQ(n.system->statePool.size(), pooled + 1) << "the state went back to its pool";
        EXPECT_EQ(n.system->statePool.back(), state);
    }
}

}  // namespace
