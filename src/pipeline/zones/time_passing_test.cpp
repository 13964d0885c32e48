#include "pipeline/zones/time_passing.h"

#include "pipeline/properties.h"
#include "pipeline/stub_strategy.h"
#include "pipeline/test_network.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace pipeline::testing;

constexpr std::int32_t noBound = -1073741823;

// Waits nowhere; records the constants it is given and compares the clocks it is told to.
class RecordingStrategy : public StubStrategy
{
public:
    void restrictToWait(SymbolicState& state, const std::int32_t* constants) override
    {
        given.assign(constants, constants + state.getFed().dimension());
    }
    void addClockConstraints(ExtrapolationInfo& bounds) const override { bounds.merge(compared); }

    ExtrapolationInfo compared;
    std::vector<std::int32_t> given;
};

// The fastest-trace search bounds the time clock (here at 1024) in the query's constants: the
// strategy's waiting gets the strategy's own constant of it (none, or 5), and the largest
// of the query's and the strategy's for x (2 and 3).
TEST(TimePassing, TheTimeClockTakesTheStrategysConstantAloneUnderAStrategy)
{
    for (const bool strategyComparesTime : {false, true}) {
        SCOPED_TRACE(strategyComparesTime);
        TestNetwork n;
        const std::uint32_t x = n.clock("x");
        n.location(n.process("P"), "A");
        const std::uint32_t time = n.system->timeClockIndex;
        ExtrapolationInfo query;
        query.addUpperBound(time, 1024);
        query.addLowerBound(x, 2);
        RecordingStrategy strategy;
        strategy.compared.addUpperBound(x, 3);
        if (strategyComparesTime)
            strategy.compared.addUpperBound(time, 5);
        pipeline::TimePassing passing;
        passing.setProperty(pipeline::key::SYSTEM, n.system.get());
        passing.setProperty(pipeline::key::EXPRESSION_INFO, &query);
        passing.setProperty(pipeline::key::STRATEGY, &strategy);
        SymbolicState* state = n.state();
        passing.letTimePass(*state);
        System::releaseSymbolicState(state);
        ASSERT_GT(strategy.given.size(), x);
        EXPECT_EQ(strategy.given[time], strategyComparesTime ? 5 : noBound);
        EXPECT_EQ(strategy.given[x], 3);
    }
}

}  // namespace
