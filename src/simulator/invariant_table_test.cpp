#include "simulator/invariant_table.h"

#include "model/expressions/clock_constraints.h"
#include "simulator/test_network.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <span>
#include <utility>
#include <vector>

namespace {

using namespace simulator::testing;
using model::testing::clockTerm;

// Records every tighten call (its constraints) and answers them in turn from a script
// (true once the script is used up).
class RecordingContext : public EvaluationContext
{
public:
    explicit RecordingContext(std::vector<bool> answers) : answers(std::move(answers)) {}

    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t count) override
    {
        calls.emplace_back(constraints, constraints + count);
        const std::size_t k = calls.size() - 1;
        return k < answers.size() ? answers[k] : true;
    }

    std::vector<bool> answers;
    std::vector<std::vector<dbm::diff_constraint_t>> calls;
};

std::string describe(const std::vector<std::vector<dbm::diff_constraint_t>>& calls)
{
    std::string text;
    for (const auto& call : calls) {
        text += "[";
        for (const auto& c : call)
            text += std::to_string(c.i) + "-" + std::to_string(c.j) + ":" + std::to_string(c.value) + " ";
        text += "]";
    }
    return text;
}

std::shared_ptr<Expression> both(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right)
{
    return std::make_shared<AndExpr>(std::move(left), std::move(right));
}

std::shared_ptr<Expression> twoTerms()
{
    auto comparison = clockTerm(1, 0, 4, false);
    comparison->addTerms(*clockTerm(0, 2, -1, true));
    return comparison;
}

// x < 3 with its bound read as a value, not a constant: evaluated as written.
std::shared_ptr<Expression> computedBound()
{
    auto readBound = scripted([](EvaluationContext&) { return 3; });
    return std::make_shared<ClockExpr>(ClockTerm(constant(1), constant(0), readBound, false, {}, {}, {3, 3}, {}));
}

struct InvariantCase
{
    const char* name;
    std::shared_ptr<Expression> invariant;
};

// Clocks x and y, and one location of a process P for each case, with its invariant.
std::vector<Location*> locationsOf(Network& net, std::span<const InvariantCase> cases)
{
    net.clock("x");
    net.clock("y");
    Process& owner = net.process("P");
    std::vector<Location*> locations;
    for (const InvariantCase& c : cases)
        locations.push_back(&net.location(owner, c.name, c.invariant));
    return locations;
}

TEST(InvariantTable, MakesTheTightenCallsOfTheExpressionAndGivesItsAnswer)
{
    // A bound that is not a constant: the comparison is evaluated as written.
    const auto computed = computedBound();
    const InvariantCase cases[] = {
        {"true and a bound", both(constant(1), clockTerm(1, 0, 5, false))},
        {"two comparisons", both(clockTerm(1, 0, 3, true), clockTerm(0, 2, -2, false))},
        {"nested conjunctions", both(both(clockTerm(2, 0, 7, false), constant(2)), both(twoTerms(), clockTerm(1, 2, 0, true)))},
        {"one comparison of two terms", twoTerms()},
        {"a constant alone", constant(1)},
        {"false first", both(constant(0), clockTerm(1, 0, 5, false))},
        {"a computed bound", both(clockTerm(2, 0, 1, false), computed)},
    };
    const std::vector<std::vector<bool>> scripts = {{}, {false}, {true, false}, {true, true, false}};

    Network net;
    const std::vector<Location*> locations = locationsOf(net, cases);

    InvariantTable table;
    // Twice: the first test finds the form, the second uses it.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            for (const auto& script : scripts) {
                RecordingContext direct(script), tabled(script);
                const bool expected = cases[k].invariant->evaluate(direct) != 0;
                EXPECT_EQ(table.holds(*locations[k], tabled), expected) << cases[k].name;
                EXPECT_EQ(describe(tabled.calls), describe(direct.calls)) << cases[k].name;
            }
        }
    }
}

// The delay and point forms give, in their own contexts, what the expression gives there:
// the same answer, the same delay window, the same clock values (a bound exceeded by
// rounding noise snaps the clock). The point form without a context does too, from a table of
// its own (its first round finds every entry, its second reads them).
TEST(InvariantTable, TheDelayAndPointFormsAgreeWithTheExpression)
{
    const auto computed = computedBound();
    const InvariantCase cases[] = {
        {"x <= 3", both(constant(1), clockTerm(1, 0, 3, false))},
        {"x < 3", both(constant(1), clockTerm(1, 0, 3, true))},
        {"y <= 0", clockTerm(2, 0, 0, false)},
        {"x >= 2", clockTerm(0, 1, -2, false)},
        {"x > 2 and y < 5", both(clockTerm(0, 1, -2, true), clockTerm(2, 0, 5, true))},
        {"x - y <= 1", clockTerm(1, 2, 1, false)},
        {"two terms", twoTerms()},
        {"nested", both(both(clockTerm(2, 0, 7, false), constant(2)), both(twoTerms(), clockTerm(1, 2, 0, true)))},
        {"true", constant(1)},
        {"false first", both(constant(0), clockTerm(1, 0, 5, false))},
        {"a computed bound", both(clockTerm(2, 0, 1, false), computed)},
    };
    // x and y, with noise above 3 that snaps and an excess that does not.
    const std::pair<double, double> valuations[] = {{0.0, 0.0}, {2.5, 4.0},         {3.0, 0.5},   {3.0 + 1e-15, 7.0},
                                                    {3.1, 3.1}, {1.0, 1.0 - 1e-16}, {2.0, 2e-9}, {5.0, 0.0}};
    const std::vector<double> rateTables[] = {{1.0, 1.0, 1.0}, {1.0, 2.0, 0.0}, {1.0, -1.0, 0.5}};

    Network net;
    const std::vector<Location*> locations = locationsOf(net, cases);
    const ConcreteState initial = net.initialState();

    InvariantTable table, contextFree;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            for (const auto& [x, y] : valuations) {
                const std::string where = std::string(cases[k].name) + " at " + std::to_string(x) + ", " +
                                          std::to_string(y);
                ConcreteState direct = initial, tabled = initial, alone = initial;
                for (ConcreteState* state : {&direct, &tabled, &alone}) {
                    state->getClockValues()[1] = x;
                    state->getClockValues()[2] = y;
                }
                for (const auto& rates : rateTables) {
                    DelayEvalContext expression(&direct, rates.data()), form(&tabled, rates.data());
                    EXPECT_EQ(table.holdsForDelay(*locations[k], form), cases[k].invariant->evaluate(expression) != 0)
                        << where;
                    EXPECT_EQ(form.getLowerDelay(), expression.getLowerDelay()) << where;
                    EXPECT_EQ(form.getUpperDelay(), expression.getUpperDelay()) << where;
                    EXPECT_EQ(form.isBlocked(), expression.isBlocked()) << where;
                }
                ConcreteEvalContext expression(&direct), form(&tabled);
                const bool holds = cases[k].invariant->evaluate(expression) != 0;
                EXPECT_EQ(table.holdsAtPoint(*locations[k], tabled, form), holds) << where;
                EXPECT_EQ(tabled.getClockValue(1), direct.getClockValue(1)) << where;
                EXPECT_EQ(tabled.getClockValue(2), direct.getClockValue(2)) << where;
                EXPECT_EQ(contextFree.holdsAtPoint(*locations[k], alone), holds) << where;
                EXPECT_EQ(alone.getClockValue(1), direct.getClockValue(1)) << where;
                EXPECT_EQ(alone.getClockValue(2), direct.getClockValue(2)) << where;
            }
        }
    }
}

TEST(InvariantTable, ALocationWithoutInvariantHolds)
{
    Network net;
    Process& owner = net.process("P");
    Location& location = net.location(owner, "A");
    location.setInvariant(nullptr, {});
    InvariantTable table;
    RecordingContext context({false});
    EXPECT_TRUE(table.holds(location, context));
    EXPECT_TRUE(context.calls.empty());
}

}  // namespace
