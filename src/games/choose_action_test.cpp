#include "games/strategy.h"

#include "games/games_test_support.h"
#include "games/window_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using games_test::GameModel;
using molv::Strategy;

// P in A (x <= 10) has controllable edges to B and C, an uncontrollable one to D and a send
// on the urgent channel go; Q moves on its own at the same times. Variant locations: U is
// urgent, E has no clock invariant and the exit rate r.
const char* const MODEL =
    "clock x; urgent chan go; int r = 2; "
    "process P() { state A { x <= 10 }, B, C, D, U, E { ; r }; urgent U; init A; "
    "trans A -> B {}, A -> C {}, A -u-> D {}, A -> B { sync go!; }, U -> B {}, U -> C {}, E -> B {}, E -> C {}; } "
    "process Q() { state R, S; init R; trans R -> R { sync go?; }, R -> S {}; } "
    "system P, Q;";

class ChooseActionTest : public ::testing::TestWithParam<int>
{
protected:
    std::shared_ptr<Strategy> make(bool overlap = false)
    {
        auto s = molv::makeStrategy(GetParam(), overlap, nullptr, game.storage, *game.system, overlap ? 1 : 0, false);
        s->isWinning = true;
        return s;
    }

    void add(Strategy& s, const ConcreteState& state, std::vector<const Edge*> edges, dbm::fed_t zone)
    {
        const auto keys = game.keysOf(state);
        s.addZone(keys.locations, keys.integers, keys.hash, zone, molv::actionKey(GameModel::transition(edges)), true);
    }

    void wait(Strategy& s, const ConcreteState& state, dbm::fed_t zone)
    {
        const auto keys = game.keysOf(state);
        s.addZone(keys.locations, keys.integers, keys.hash, zone, molv::WAIT_ACTION, true);
    }

    // The initial state with P in the named location.
    ConcreteState inLocation(const std::string& name)
    {
        ConcreteState state = *game.initialConcrete();
        for (Location* l : game.system->findProcess("P")->locations)
            if (l->name == name)
                state.setLocation(0, l);
        return state;
    }

    GameModel game{MODEL};
    std::uint32_t x = game.clock("x");
    const Edge* toB = game.edge("P", "A", "B");
    const Edge* toC = game.edge("P", "A", "C");
    const Edge* toD = game.edge("P", "A", "D");
    const Edge* send = game.edge("P", "A", "B", 1);
    const Edge* receive = game.edge("Q", "R", "R");
    const Edge* qMoves = game.edge("Q", "R", "S");
};

TEST_P(ChooseActionTest, NothingToChooseWithoutAllowedControllableEdges)
{
    auto s = make();
    const ConcreteState start = inLocation("A");
    StrategyChoice choice = s->chooseAction(start);
    EXPECT_EQ(choice.edge, nullptr);
    EXPECT_EQ(choice.delay, 0.0);
    add(*s, start, {toD}, game.zone(x, 1, 2));  // the environment's edge is never proposed
    choice = s->chooseAction(start);
    EXPECT_EQ(choice.edge, nullptr);
    EXPECT_EQ(choice.delay, 0.0);
}

TEST_P(ChooseActionTest, SinglePointWindowsAndUrgentChannels)
{
    const struct
    {
        const char* name;
        bool urgentSync;
        int lower;
        int upper;
        double delay;
    } cases[] = {{"point window", false, 2, 2, 2.0}, {"urgent channel", true, 3, 6, 3.0}};
    for (const auto& c : cases) {
        auto s = make();
        const ConcreteState start = inLocation("A");
        if (c.urgentSync)
            add(*s, start, {send, receive}, game.zone(x, c.lower, c.upper));
        else
            add(*s, start, {toB}, game.zone(x, c.lower, c.upper));
        for (int draw = 0; draw < 20; ++draw) {
            const StrategyChoice choice = s->chooseAction(start);
            EXPECT_EQ(choice.edge, c.urgentSync ? send : toB) << c.name;
            EXPECT_EQ(choice.delay, c.delay) << c.name;
        }
    }
}

TEST_P(ChooseActionTest, InAnUrgentLocationOnlyMovesAllowedNowCount)
{
    auto s = make();
    const ConcreteState start = inLocation("U");
    add(*s, start, {game.edge("P", "U", "C")}, game.zone(x, 1, 2));
    EXPECT_EQ(s->chooseAction(start).edge, nullptr);
    add(*s, start, {game.edge("P", "U", "B")}, game.zone(x, 0, 3));
    const StrategyChoice choice = s->chooseAction(start);
    EXPECT_EQ(choice.edge, game.edge("P", "U", "B"));
    EXPECT_EQ(choice.delay, 0.0);
}

// The move is taken at the earliest delay any window allows, whatever the location's draw
// rule would be (a clock invariant, an exit rate, a rate that is not positive): a later
// window of another edge may belong to a valuation that became winning later than the one
// the play waits in, and taking it could go round for ever.
TEST_P(ChooseActionTest, TheEarliestAllowedMoveIsTaken)
{
    const struct
    {
        const char* location;
        int rate;
    } cases[] = {{"A", 2}, {"E", 2}, {"E", 0}, {"E", -1}};
    for (const auto& c : cases) {
        for (const bool actNow : {true, false}) {
            auto s = make();
            ConcreteState start = inLocation(c.location);
            start.intValues[0] = c.rate;
            if (actNow)
                add(*s, start, {game.edge("P", c.location, "B")}, game.zone(x, 0, 1));
            add(*s, start, {game.edge("P", c.location, "C")}, game.zone(x, 4, 5));
            wait(*s, start, game.zone(x, actNow ? 1 : 0, 4));
            for (int draw = 0; draw < 200; ++draw) {
                const StrategyChoice choice = s->chooseAction(start);
                ASSERT_NE(choice.edge, nullptr);
                EXPECT_EQ(choice.edge->target->name, actNow ? "B" : "C") << c.location << " rate " << c.rate;
                EXPECT_EQ(choice.delay, actNow ? 0.0 : 4.0) << c.location << " rate " << c.rate;
            }
        }
    }
}

// A window reached only through valuations where the strategy allows nothing (not even
// waiting) is never chosen: the opponent may win there.
TEST_P(ChooseActionTest, NoMoveIsTakenBeyondAGapOfTheStrategy)
{
    for (bool waitingBridges : {false, true}) {
        auto s = make();
        const ConcreteState start = inLocation("A");
        add(*s, start, {toC}, game.zone(x, 2, 5));
        wait(*s, start, game.zone(x, 0, waitingBridges ? 2 : 1));
        for (int draw = 0; draw < 50; ++draw) {
            const StrategyChoice choice = s->chooseAction(start);
            EXPECT_EQ(choice.edge, waitingBridges ? toC : nullptr);
            EXPECT_EQ(choice.delay, waitingBridges ? 2.0 : 0.0);
        }
    }
}

TEST_P(ChooseActionTest, TheEarliestProcessWinsAndEqualTimesAreShared)
{
    auto s = make(true);
    const ConcreteState start = inLocation("A");
    add(*s, start, {toB}, game.zone(x, 3, 3));
    add(*s, start, {qMoves}, game.zone(x, 3, 3));
    std::map<const Edge*, int> counts;
    for (int draw = 0; draw < 2000; ++draw) {
        const StrategyChoice choice = s->chooseAction(start);
        EXPECT_EQ(choice.delay, 3.0);
        ++counts[choice.edge];
    }
    EXPECT_NEAR(counts[toB], 1000, 150);
    EXPECT_NEAR(counts[qMoves], 1000, 150);

    auto earlier = make();
    add(*earlier, start, {toB}, game.zone(x, 3, 3));
    add(*earlier, start, {qMoves}, game.zone(x, 1, 1));
    EXPECT_EQ(earlier->chooseAction(start).edge, qMoves);
}

// The cooperative part of a won cooperative query plans the opponent's moves too: there the
// choice may be the opponent's move, and it holds the opponent until it is due (a wait in the
// part is held up to where the part ends); the controller's own part holds nobody.
TEST_P(ChooseActionTest, TheCooperativePartPlansTheOpponentsMoves)
{
    auto s = make();
    s->isCooperativeQuery = true;
    const ConcreteState start = inLocation("A");
    add(*s, start, {toB}, game.zone(x, 6, 7));  // the controller's own part
    wait(*s, start, game.zone(x, 4, 6, true));
    s->swapTables();
    wait(*s, start, game.zone(x, 0, 1, true));  // the cooperative part
    add(*s, start, {toD}, game.zone(x, 1, 2));
    wait(*s, start, game.zone(x, 3, 4, true));

    const StrategyChoice planned = s->chooseAction(start);
    EXPECT_EQ(planned.edge, toD);
    EXPECT_EQ(planned.delay, 1.0);
    EXPECT_TRUE(planned.holdsOpponent);

    const StrategyChoice held = s->chooseAction(games_test::delayedBy(start, 3.0));
    EXPECT_EQ(held.edge, nullptr);
    EXPECT_EQ(held.delay, 1.0);
    EXPECT_TRUE(held.holdsOpponent);
    const StrategyChoice own = s->chooseAction(games_test::delayedBy(start, 4.0));
    EXPECT_EQ(own.edge, toB);
    EXPECT_EQ(own.delay, 2.0);
    EXPECT_FALSE(own.holdsOpponent);

    // Played as a strategy of another query, the tables are not one plan: nobody is held.
    s->isCooperativeQuery = false;
    const StrategyChoice alone = s->chooseAction(start);
    EXPECT_EQ(alone.edge, nullptr);
    EXPECT_FALSE(alone.holdsOpponent);
}

INSTANTIATE_TEST_SUITE_P(Stores, ChooseActionTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Federations" : "Diagrams"; });

// A move right after a strict bound (x > 1) is taken right after it, unless it sets a clock
// while another clock that the model compares is just past a whole value: the two would then
// differ by next to nothing more than a whole number, and a later move that needs that
// difference (B -> G: y < 1 with x > 2, here x in (2, 1 + the delay past x == 1)) would have a
// window too narrow to take. Such a move is taken midway between the bound and the next whole
// value of a compared clock (x == 2).
TEST(ChooseMoment, AMoveThatRecordsHowFarPastABoundItCameIsTakenWithRoom)
{
    GameModel game("clock x, y; process P() { state A, B, C, G; init A; "
                   "trans A -> B { assign y := 0; }, A -> C {}, B -> G { guard y < 1 && x > 2; }; } system P;");
    const std::uint32_t x = game.clock("x");
    const ConcreteState start = *game.initialConcrete();
    const struct
    {
        const char* target;
        double delay;
        double tolerance;
    } cases[] = {{"C", 1.0 + 2e-6, 1e-12}, {"B", 1.5, 1e-5}};
    for (int store : {0, 1}) {
        for (const auto& c : cases) {
            auto s = molv::makeStrategy(store, false, nullptr, game.storage, *game.system, 0, false);
            s->isWinning = true;
            const auto keys = game.keysOf(start);
            dbm::fed_t waiting = game.zone(x, 0, 1);
            s->addZone(keys.locations, keys.integers, keys.hash, waiting, molv::WAIT_ACTION, true);
            dbm::fed_t move = game.zone(x, 0);
            move.addConstraint(0, x, dbm::boundLT(-1));
            const Edge* edge = game.edge("P", "A", c.target);
            s->addZone(keys.locations, keys.integers, keys.hash, move, molv::actionKey(GameModel::transition({edge})),
                       true);
            const StrategyChoice choice = s->chooseAction(start);
            EXPECT_EQ(choice.edge, edge) << c.target;
            EXPECT_NEAR(choice.delay, c.delay, c.tolerance) << c.target << " store " << store;
        }
    }
}

TEST(WindowDraw, RulesOverUnionsOfWindows)
{
    RandomGenerator random;
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A single point needs no draw; points alone are picked among; an unbounded window counts
    // as its lower end under the uniform rule.
    EXPECT_EQ(molv::drawInWindows({{2, 2}}, random, nan), 2.0);
    EXPECT_EQ(molv::drawInWindows({{5, inf}}, random, nan), 5.0);
    for (int k = 0; k < 100; ++k) {
        const double t = molv::drawInWindows({{1, 1}, {3, 3}}, random, 1.0);
        EXPECT_TRUE(t == 1.0 || t == 3.0) << t;
        const double u = molv::drawInWindows({{0, 1}, {5, inf}}, random, nan);
        EXPECT_TRUE(u >= 0.0 && u <= 1.0) << u;
        const double e = molv::drawInWindows({{0, 1}, {5, inf}}, random, 3.0);
        EXPECT_TRUE((e >= 0.0 && e <= 1.0) || e >= 5.0) << e;
    }
    // Uniform over the union: a window is hit in proportion to its length.
    int inLong = 0;
    for (int k = 0; k < 4000; ++k)
        inLong += molv::drawInWindows({{0, 1}, {2, 5}}, random, nan) >= 2.0 ? 1 : 0;
    EXPECT_NEAR(inLong, 3000, 150);
}

}  // namespace
