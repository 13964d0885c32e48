// The actions under which the steps of an observation set close a cycle: labels in both
// forms, waiting (every unnamed action), and steps that only look like a cycle.

#include "games/po/local/local_cycles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using molv::ActionList;
using molv::POLocalStep;

// Entries are stood for by the addresses of these.
const int nodes[4] = {};

POLocalStep step(int from, int to, std::vector<std::int32_t> actions, bool complement = false)
{
    return POLocalStep{&nodes[from], &nodes[to], std::move(actions), complement};
}

std::vector<std::int32_t> asVector(const ActionList& actions) { return {actions.begin(), actions.end()}; }

TEST(POLocalCycles, CyclicActionsPerLabel)
{
    struct Case
    {
        std::string what;
        std::vector<POLocalStep> steps;
        std::vector<std::int32_t> withdrawn;
    };
    const std::vector<Case> cases = {
        {"no steps", {}, {}},
        {"a chain under every action", {step(0, 1, {}, true), step(1, 2, {}, true)}, {}},
        {"a controllable self-loop withdraws its action only", {step(0, 0, {3}), step(0, 1, {}, true)}, {3}},
        {"a controllable two-step loop", {step(0, 1, {2}), step(1, 0, {2}), step(1, 2, {1})}, {2}},
        {"a loop needing two different actions is no play of one action", {step(0, 1, {2}), step(1, 0, {1})}, {}},
        {"an opponent self-loop withdraws everything", {step(0, 0, {}, true), step(0, 1, {4})}, {-2}},
        {"an opponent loop that excludes an action keeps it",
         {step(0, 1, {1}, true), step(1, 0, {}, true), step(0, 2, {1})},
         {-2, 1}},
        {"a delay loop under waiting only, beside a named action",
         {step(0, 1, {2}, true), step(1, 0, {2}, true), step(0, 2, {2})},
         {-2, 2}},
        {"a diamond is no cycle", {step(0, 1, {}, true), step(0, 2, {}, true), step(1, 3, {}, true), step(2, 3, {}, true)}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(asVector(molv::actionsWithEndlessPlay(c.steps, 5)), c.withdrawn) << c.what;
}

}  // namespace
