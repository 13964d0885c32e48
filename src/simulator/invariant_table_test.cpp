#include "simulator/invariant_table.h"

#include "model/expressions/clock_constraints.h"
#include "simulator/test_network.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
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

TEST(InvariantTable, MakesTheTightenCallsOfTheExpressionAndGivesItsAnswer)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<Expression> invariant;
    };
    // A bound that is not a constant: the comparison is evaluated as written.
    auto readBound = scripted([](EvaluationContext&) { return 3; });
    auto computed = std::make_shared<ClockExpr>(
        ClockTerm(constant(1), constant(0), readBound, false, {}, {}, {3, 3}, {}));
    const Case cases[] = {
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
    net.clock("x");
    net.clock("y");
    Process& owner = net.process("P");
    std::vector<Location*> locations;
    for (const Case& c : cases)
        locations.push_back(&net.location(owner, c.name, c.invariant));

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
