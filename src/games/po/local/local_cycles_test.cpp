// The actions under which the steps of an observation set close a cycle: labels in both
// forms, waiting (every unnamed action), steps that only look like a cycle, and cycles that a
// play follows or not once the steps are followed back on the zones of one clock x.

#include "games/po/local/local_cycles.h"

#include "dbm/constraints.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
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

// One clock x: lo <= x <= hi (hi < 0: no upper bound).
dbm::fed_t between(int lo, int hi, bool hiStrict = false)
{
    dbm::fed_t zone(2);
    zone.setInit();
    zone.addConstraint(0, 1, dbm::makeBound(-lo, false));
    if (hi >= 0)
        zone.addConstraint(1, 0, dbm::makeBound(hi, hiStrict));
    return zone;
}

// A move from the source states `from` that resets x, or time passing from them.
std::shared_ptr<const molv::POStepOrigin> reset(dbm::fed_t from)
{
    return std::make_shared<const molv::POStepOrigin>(molv::POStepOrigin{std::move(from), {nullptr}, nullptr});
}
std::shared_ptr<const molv::POStepOrigin> delay(dbm::fed_t from)
{
    return std::make_shared<const molv::POStepOrigin>(molv::POStepOrigin{std::move(from), {}, nullptr});
}

POLocalStep followed(int from, int to, std::vector<std::int32_t> actions, bool complement, dbm::fed_t reached,
                     std::shared_ptr<const molv::POStepOrigin> origin)
{
    POLocalStep s = step(from, to, std::move(actions), complement);
    s.reached = std::move(reached);
    s.origin = std::move(origin);
    return s;
}

molv::POLocalWait waitIn(int entry, std::vector<std::pair<std::int32_t, dbm::fed_t>> enabled)
{
    return molv::POLocalWait{&nodes[entry], {}, true, std::move(enabled)};
}

// The steps' moves reset x, so a move leads into any part of its successor from all of its
// source states.
class ResetZones : public molv::POStepZones
{
public:
    ResetZones(std::map<int, dbm::fed_t> zones, std::vector<molv::POLocalWait> waiting)
        : waiting(std::move(waiting))
    {
        for (auto& [entry, zone] : zones)
            byEntry.emplace(&nodes[entry], std::move(zone));
    }
    dbm::fed_t zoneOf(const void* entry) const override { return byEntry.at(entry); }
    dbm::fed_t leadingInto(const POLocalStep& s, const dbm::fed_t& target) const override
    {
        if (!s.origin->byDelay())
            return s.origin->from;
        dbm::fed_t before = target;
        before.past();
        return before.intersectWith(s.origin->from);
    }
    const std::vector<molv::POLocalWait>& waits() const override { return waiting; }

private:
    std::map<const void*, dbm::fed_t> byEntry;
    std::vector<molv::POLocalWait> waiting;
};

TEST(POLocalCycles, OnlyCyclesThatAPlayFollowsCount)
{
    struct Case
    {
        std::string what;
        std::vector<POLocalStep> steps;
        std::map<int, dbm::fed_t> zones;
        std::vector<molv::POLocalWait> waits;
        std::vector<std::int32_t> withdrawn;
    };
    const std::vector<Case> cases = {
        // The opponent resets x from 2 <= x <= 3 into x == 0, inside the same entry 0 <= x <= 3,
        // where action 1 is enabled while x < 1: the controller playing it leaves at once, so
        // no play under it resets twice; waiting lets x reach 2 again.
        {"a reset into a larger zone that no play under the action repeats",
         {followed(0, 0, {}, true, between(0, 0), reset(between(2, 3)))},
         {{0, between(0, 3)}},
         {waitIn(0, {{1, between(0, 1, true)}})},
         {-2, 1}},
        // The same loop under action 2, whose own move is the reset from x >= 2: waiting for it
        // from x == 0 leads back to it.
        {"a reset into a larger zone that the play repeats",
         {followed(0, 0, {2}, false, between(0, 0), reset(between(2, 3)))},
         {{0, between(0, 3)}},
         {waitIn(0, {{2, between(2, 3)}})},
         {2}},
        // A move forced at the bound x == 1 resets x; from x == 0 time leads back to the bound.
        {"a forced reset reached again by waiting",
         {followed(0, 0, {}, true, between(0, 0), reset(between(1, 1)))},
         {{0, between(0, 1)}},
         {waitIn(0, {})},
         {-2}},
        {"a forced reset that time inside the entry does not lead back to",
         {followed(0, 0, {}, true, between(0, 0), reset(between(1, 1)))},
         {{0, between(0, 1)}},
         {},
         {}},
        // Time passes from x == 0 into x >= 0 (another entry), whose reset under 2 from x >= 2
        // lands in x == 0 again.
        {"a cycle through two entries",
         {followed(0, 1, {}, true, between(0, -1), delay(between(0, 0))),
          followed(1, 0, {2}, false, between(0, 0), reset(between(2, -1)))},
         {{0, between(0, 0)}, {1, between(0, -1)}},
         {waitIn(1, {{2, between(2, -1)}})},
         {2}},
        // The reset lands in x == 0, but only x >= 1 of the source entry takes it.
        {"a step whose successor misses the states that go on",
         {followed(0, 0, {3}, false, between(0, 0), reset(between(1, 2)))},
         {{0, between(0, 2)}},
         {},
         {}},
    };
    for (const Case& c : cases) {
        const ResetZones zones(c.zones, c.waits);
        EXPECT_EQ(asVector(molv::actionsWithEndlessPlay(c.steps, 5, &zones)), c.withdrawn) << c.what;
    }
}

}  // namespace
