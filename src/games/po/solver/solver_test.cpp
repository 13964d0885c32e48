#include "games/po/solver/po_harness.h"

#include "base/exceptions.h"
#include "games/checker/control_extensions.h"
#include "games/po/stores/set_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using games_test::POGame;
using games_test::POSolveOptions;

// The opponent leaves Start for L or R at x in [1, 2]; from L the action left reaches Goal
// and right reaches Bad, from R the reverse.
const char* const BRANCHES = R"(<nta><declaration>clock x;</declaration>
<template><name>P</name>
<location id="s"><name>Start</name><label kind="invariant">x &lt;= 2</label></location>
<location id="l"><name>L</name></location><location id="r"><name>R</name></location>
<location id="g"><name>Goal</name></location><location id="b"><name>Bad</name></location>
<init ref="s"/>
<transition controllable="false"><source ref="s"/><target ref="l"/><label kind="guard">x &gt;= 1</label></transition>
<transition controllable="false"><source ref="s"/><target ref="r"/><label kind="guard">x &gt;= 1</label></transition>
<transition action="left"><source ref="l"/><target ref="g"/></transition>
<transition action="right"><source ref="l"/><target ref="b"/></transition>
<transition action="left"><source ref="r"/><target ref="b"/></transition>
<transition action="right"><source ref="r"/><target ref="g"/></transition>
</template><system>system P;</system></nta>)";

// Nothing moves.
const char* const STILL = R"(<nta><declaration>clock x;</declaration>
<template><name>P</name><location id="a"><name>A</name></location><location id="n"><name>Never</name></location>
<init ref="a"/></template><system>system P;</system></nta>)";

// The controller's go leads from Start to C1 and on to C2; the opponent may move to Bad at once.
const char* const CHAIN = R"(<nta><declaration>clock x;</declaration>
<template><name>P</name>
<location id="s"><name>Start</name></location><location id="c1"><name>C1</name></location>
<location id="c2"><name>C2</name></location><location id="b"><name>Bad</name></location>
<init ref="s"/>
<transition action="go"><source ref="s"/><target ref="c1"/></transition>
<transition action="go"><source ref="c1"/><target ref="c2"/></transition>
<transition controllable="false"><source ref="s"/><target ref="b"/></transition>
</template><system>system P;</system></nta>)";

// The controller's only move is a self-loop; only the opponent, who need not, reaches Goal.
const char* const SPIN = R"(<nta><declaration>clock x;</declaration>
<template><name>P</name>
<location id="a"><name>L0</name></location><location id="g"><name>Goal</name></location><init ref="a"/>
<transition action="spin"><source ref="a"/><target ref="a"/></transition>
<transition controllable="false"><source ref="a"/><target ref="g"/></transition>
</template><system>system P;</system></nta>)";

// The controller's go reaches Goal from x >= 1; the opponent may loop on L0 from x >= 2
// (or, in LOOP_FIRST, at once) for ever.
const char* const LOOP_LATE = R"(<nta><declaration>clock x;</declaration>
<template><name>P</name>
<location id="a"><name>L0</name></location><location id="g"><name>Goal</name></location><init ref="a"/>
<transition action="go"><source ref="a"/><target ref="g"/><label kind="guard">x &gt;= 1</label></transition>
<transition controllable="false"><source ref="a"/><target ref="a"/><label kind="guard">x &gt;= 2</label></transition>
</template><system>system P;</system></nta>)";
const char* const LOOP_FIRST = R"(<nta><declaration>clock x;</declaration>
<template><name>P</name>
<location id="a"><name>L0</name></location><location id="g"><name>Goal</name></location><init ref="a"/>
<transition action="go"><source ref="a"/><target ref="g"/><label kind="guard">x &gt;= 1</label></transition>
<transition controllable="false"><source ref="a"/><target ref="a"/></transition>
</template><system>system P;</system></nta>)";

// L0 must be left by x = 1 and the controller's only move goes to Bad; the opponent's move
// to Goal is not forced (it may wait with the controller).
const char* const FORCED = R"(<nta><declaration>clock x;</declaration>
<template><name>P</name>
<location id="a"><name>L0</name><label kind="invariant">x &lt;= 1</label></location>
<location id="b"><name>Bad</name></location><location id="g"><name>Goal</name></location><init ref="a"/>
<transition action="risk"><source ref="a"/><target ref="b"/></transition>
</template><system>system P;</system></nta>)";

// Time stops at x = 1 (Lock), which forces no one: the opponent may stay in L0.
const char* const TIME_LOCK = R"(<nta><declaration>clock x;</declaration>
<template><name>P</name>
<location id="a"><name>L0</name></location><location id="g"><name>Goal</name></location><init ref="a"/>
<transition controllable="false"><source ref="a"/><target ref="g"/></transition>
</template>
<template><name>Lock</name><location id="a"><name>L0</name><label kind="invariant">x &lt;= 1</label></location>
<init ref="a"/></template><system>Q = P(); L = Lock(); system Q, L;</system></nta>)";

// Priorities P < Q: P must leave L0 by x = 1, its only move (the controller's) leading to Bad.
// Q's moves, the opponent's, outrank it: into L1 while x < 1 and back at any time. In Q.L1 P's
// move is blocked, but at x = 1 Q must move back first, and then P's move is forced.
const char* const BLOCKED_UNTIL_FORCED = R"(<nta><declaration>clock x;</declaration>
<template><name>P</name>
<location id="a"><name>L0</name><label kind="invariant">x &lt;= 1</label></location>
<location id="b"><name>Bad</name></location><init ref="a"/>
<transition action="go"><source ref="a"/><target ref="b"/></transition>
</template>
<template><name>Q</name><location id="c"><name>L0</name></location><location id="d"><name>L1</name></location>
<init ref="c"/>
<transition controllable="false"><source ref="c"/><target ref="d"/><label kind="guard">x &lt; 1</label></transition>
<transition controllable="false"><source ref="d"/><target ref="c"/></transition>
</template><system>system P &lt; Q;</system></nta>)";

// As BLOCKED_UNTIL_FORCED, but Q's only move, enabled from x = 1, leads into an invariant that
// refuses it: it is never taken, yet it blocks P's move from x = 1, where time stops.
const char* const BLOCKED_FOR_EVER = R"(<nta><declaration>clock x;</declaration>
<template><name>P</name>
<location id="a"><name>L0</name><label kind="invariant">x &lt;= 1</label></location>
<location id="b"><name>Bad</name></location><init ref="a"/>
<transition action="go"><source ref="a"/><target ref="b"/></transition>
</template>
<template><name>Q</name><location id="c"><name>L0</name></location>
<location id="d"><name>L1</name><label kind="invariant">x &lt;= 0</label></location><init ref="c"/>
<transition controllable="false"><source ref="c"/><target ref="d"/><label kind="guard">x &gt;= 1</label></transition>
</template><system>system P &lt; Q;</system></nta>)";

struct Case
{
    const char* name;
    const char* model;
    std::vector<std::string> observations;
    bool safety;
    const char* objective;
    bool won;
    // The until's hold (reachability) or the weak until's goal (safety); none when empty.
    const char* other = "";
};

TEST(POSolver, HandGames)
{
    const Case cases[] = {
        {"seen branches", BRANCHES, {"P.L"}, false, "P.Goal", true},
        {"hidden branches", BRANCHES, {"P.Start"}, false, "P.Goal", false},
        {"hidden branches, nothing seen", BRANCHES, {}, false, "P.Goal", false},
        {"safe by waiting", BRANCHES, {"P.Start"}, true, "!P.Bad", true},
        {"goal never reached", STILL, {}, false, "P.Never", false},
        {"never left", STILL, {}, true, "!P.Never", true},
        {"bad at once", CHAIN, {"P.C1"}, true, "!P.Bad", false},
        {"chain reached", CHAIN, {"P.C1", "P.C2"}, false, "P.C1", false},
        {"a controllable self-loop is no progress", SPIN, {}, false, "P.Goal", false},
        {"a controllable self-loop is no progress, clock seen", SPIN, {"x >= 1"}, false, "P.Goal", false},
        {"moving before the opponent can loop", LOOP_LATE, {}, false, "P.Goal", true},
        {"an opponent loop at one instant", LOOP_FIRST, {}, false, "P.Goal", false},
        {"an opponent loop at one instant, clock seen", LOOP_FIRST, {"x >= 1"}, false, "P.Goal", false},
        {"a move forced by the invariant's limit", FORCED, {}, true, "!P.Bad", false},
        {"a move forced by the invariant's limit, clock seen", FORCED, {"x >= 1"}, true, "!P.Bad", false},
        // Lock's invariant stops time at x = 1: the opponent's move, enabled there, is forced.
        {"time stopped by another process forces the opponent", TIME_LOCK, {}, false, "Q.Goal", true},
        // The untils need their hold in the goal's state too: go enters Goal at x == 1, where
        // P.L0 no longer holds and x < 2 still does; the invariant forces risk into Bad, where
        // P.L0 no longer holds. Full observation loses what is lost here.
        {"the until's goal where its hold fails", LOOP_LATE, {}, false, "P.Goal", false, "P.L0"},
        {"the until's goal where its hold fails, hold seen", LOOP_LATE, {"P.L0"}, false, "P.Goal", false, "P.L0"},
        {"the until's goal where its hold holds", LOOP_LATE, {}, false, "P.Goal", true, "x < 2"},
        {"the weak until's goal forced where its hold fails", FORCED, {}, true, "P.L0", false, "P.Bad"},
        {"the weak until's goal forced where its hold fails, clock seen", FORCED, {"x >= 1"}, true, "P.L0", false,
         "P.Bad"},
        // A move of higher priority blocks the controller's under every action it plays, and
        // where it is the only move enabled at the invariant's limit, it is forced.
        {"blocked until forced", BLOCKED_UNTIL_FORCED, {}, true, "!P.Bad", false},
        {"blocked until forced, blocker seen", BLOCKED_UNTIL_FORCED, {"Q.L1"}, true, "!P.Bad", false},
        {"blocked for ever", BLOCKED_FOR_EVER, {}, true, "!P.Bad", true},
        {"blocked for ever, clock seen", BLOCKED_FOR_EVER, {"x >= 1"}, true, "!P.Bad", true},
    };
    for (const Case& c : cases) {
        for (int order = 0; order <= 4; ++order) {
            POGame game(c.model, POSolveOptions{order});
            const bool won = c.safety ? game.safety(c.observations, c.objective, c.other)
                                      : game.reachability(c.observations, c.objective, c.other);
            EXPECT_EQ(won, c.won) << c.name << ", priority order " << order;
        }
    }
}

// Two controllable edges without action names, so one action: to Bad from x >= 2, to Goal
// from y >= 1. Waiting until y >= 1 and moving then wins; waiting until x >= 2 may lose.
const char* const TWO_GUARDS = R"(<nta><declaration>clock x, y;</declaration>
<template><name>P</name>
<location id="a"><name>L0</name></location><location id="b"><name>Bad</name></location>
<location id="g"><name>Goal</name></location><init ref="a"/>
<transition><source ref="a"/><target ref="b"/><label kind="guard">x &gt;= 2</label></transition>
<transition><source ref="a"/><target ref="g"/><label kind="guard">y &gt;= 1</label></transition>
</template><system>system P;</system></nta>)";

TEST(POSolver, MoreObservationsNeverLose)
{
    // With x >= 1 observed, the set that begins when x reaches 1 holds only x == y == 1, where
    // the move to Goal is enabled at once. (The time clock, left free, once made every
    // x == y >= 1 a state where that observation begins, and the move could go to Bad.)
    // Observations on x and y change at one instant: that state carries both changes. (It
    // once kept the first change only; the zone, stored under that word, then filed every
    // successor set made of it under the wrong word, so none was ever found again, and the
    // forward-first orders made new sets for ever.)
    const std::vector<std::vector<std::string>> observations = {
        {}, {"P.L0"}, {"P.Goal"}, {"x >= 1"}, {"y >= 1"}, {"x >= 2"}, {"x >= 1", "P.Goal"},
        {"P.L0", "P.Bad", "P.Goal", "x >= 1"}, {"x >= 1", "y >= 1"}, {"x < 1", "y >= 1"},
    };
    for (const auto& seen : observations) {
        for (int order = 0; order <= 4; ++order) {
            POGame game(TWO_GUARDS, POSolveOptions{order});
            EXPECT_TRUE(game.reachability(seen, "P.Goal"))
                << seen.size() << " observations, first " << (seen.empty() ? "" : seen.front()) << ", order " << order;
        }
    }
}

// One controllable move to Goal, open while 1 <= x < 2.
const char* const WINDOW = R"(<nta><declaration>clock x;</declaration>
<template><name>P</name>
<location id="a"><name>L0</name></location><location id="g"><name>Goal</name></location><init ref="a"/>
<transition><source ref="a"/><target ref="g"/><label kind="guard">x &gt;= 1 &amp;&amp; x &lt; 2</label></transition>
</template><system>system P;</system></nta>)";

TEST(POSolver, SeeingTheWindowOpenWins)
{
    // The controller that sees x >= 1 begin moves at that instant, whatever else it sees
    // later. (A second observation on x once made the set where only it begins a successor
    // of the initial set too, one where the move is never enabled.)
    const std::vector<std::vector<std::string>> observations = {
        {"x >= 1"}, {"x >= 1", "x >= 3"}, {"x >= 3", "x >= 1"}, {"x >= 1", "x >= 2"}, {"x < 1", "x >= 3"},
        {"x >= 1", "x >= 2", "x >= 3"},
    };
    for (const auto& seen : observations) {
        for (int order = 0; order <= 4; ++order) {
            POGame game(WINDOW, POSolveOptions{order});
            EXPECT_TRUE(game.reachability(seen, "P.Goal")) << seen.front() << ", " << seen.back() << ", order " << order;
        }
    }
}

// From Start (left by x = 1) the controller's narrow reaches A, its wide A or B (not its
// choice); whoever watches only P.Start cannot tell A from B. Under a safety objective the
// set {A} is held by the set {A, B} of the same word.
std::string narrowOrWide(const char* fromB)
{
    return std::string(R"(<nta><declaration>clock x;</declaration>
<template><name>P</name>
<location id="s"><name>Start</name><label kind="invariant">x &lt;= 1</label></location>
<location id="a"><name>A</name></location><location id="b"><name>B</name></location>
<location id="x"><name>Bad</name></location><init ref="s"/>
<transition action="narrow"><source ref="s"/><target ref="a"/></transition>
<transition action="wide"><source ref="s"/><target ref="a"/></transition>
<transition action="wide"><source ref="s"/><target ref="b"/></transition>)") +
           fromB + "</template><system>system P;</system></nta>";
}

// The sets reachable from the initial set along successor edges.
std::vector<const molv::POSetNode*> reachableSets(const molv::POMolvSetGraph& graph)
{
    std::vector<const molv::POSetNode*> sets{graph.initialSet()};
    for (std::size_t next = 0; next < sets.size(); ++next)
        for (const molv::POSetEdge& edge : molv::POMolvSetGraph::successorEdges(sets[next]))
            if (std::find(sets.begin(), sets.end(), edge.to) == sets.end())
                sets.push_back(edge.to);
    return sets;
}

TEST(POSolver, ASafeSetStandsInForTheSetsItHolds)
{
    using molv::POMolvSetGraph;
    const char* const toBad = R"(<transition controllable="false"><source ref="b"/><target ref="x"/></transition>)";
    const char* const aToBad = R"(<transition controllable="false"><source ref="a"/><target ref="x"/></transition>)";
    struct Standing
    {
        const char* name;
        std::string model;
        bool won;
        // Sets reachable from the initial one that are played as another set, and the
        // undecided ones left unexplored.
        int covered;
        int unexplored;
    };
    const Standing cases[] = {
        // {A, B} is safe: {A} is played as it and never explored.
        {"a safe larger set", narrowOrWide(""), true, 1, 1},
        // {A, B} loses (B may go to Bad): {A} is explored after all, and narrow wins.
        {"a losing larger set", narrowOrWide(toBad), true, 0, 0},
        // Both lose: so does the game.
        {"both losing", narrowOrWide((std::string(toBad) + aToBad).c_str()), false, 0, 0},
    };
    for (const Standing& c : cases)
        for (int order = 0; order <= 4; ++order) {
            POGame game(c.model, POSolveOptions{order});
            EXPECT_EQ(game.safety({"P.Start"}, "!P.Bad"), c.won) << c.name << ", priority order " << order;
            int covered = 0;
            int unexplored = 0;
            for (const molv::POSetNode* set : reachableSets(*game.solver->graph())) {
                covered += POMolvSetGraph::coverOf(set) != nullptr ? 1 : 0;
                if (!POMolvSetGraph::isWinning(set) && !POMolvSetGraph::isLosing(set))
                    unexplored += POMolvSetGraph::isExplored(set) ? 0 : 1;
            }
            if (!c.won)
                continue;
            EXPECT_EQ(covered, c.covered) << c.name << ", priority order " << order;
            EXPECT_EQ(unexplored, c.unexplored) << c.name << ", priority order " << order;
        }
}

TEST(POSolver, WhereDelayChangesTheObservationStatesAreWidenedAsEverywhere)
{
    // Q may leave Wait (x <= 3) while x <= 2, and the opponent may bring it back while
    // 1 < x < 3; at x = 3 in Wait the controller's step into Bad is forced. Observing x < 3,
    // the controller that waits sees x reach 3 in Wait; one that leaves may be brought back
    // and see the same. The states where delay changes the observation are widened like
    // every other state the search stores (they once kept bounds on the global time clock that
    // no other state keeps), so the first set lies in the second and is played as it instead
    // of being explored.
    const std::string model = R"(<nta><declaration>clock x;</declaration>
<template><name>Stepper</name><location id="l0"><name>L0</name></location><location id="b"><name>Bad</name></location>
<location id="g"><name>Goal</name></location><init ref="l0"/>
<transition controllable="false"><source ref="l0"/><target ref="g"/><label kind="guard">x &gt; 3</label></transition>
<transition action="step"><source ref="l0"/><target ref="b"/></transition></template>
<template><name>Waiter</name><location id="w"><name>Wait</name><label kind="invariant">x &lt;= 3</label></location>
<location id="a"><name>Away</name></location><init ref="w"/>
<transition action="leave"><source ref="w"/><target ref="a"/><label kind="guard">x &lt;= 2</label></transition>
<transition controllable="false"><source ref="a"/><target ref="w"/><label kind="guard">x &gt; 1 &amp;&amp; x &lt; 3</label></transition>
</template><system>P = Stepper(); Q = Waiter(); system P, Q;</system></nta>)";
    for (int order = 0; order <= 4; ++order) {
        POGame game(model, POSolveOptions{order});
        ASSERT_TRUE(game.safety({"x < 3"}, "!(P.Bad && x < 3)")) << "priority order " << order;
        int covered = 0;
        int explored = 0;
        for (const molv::POSetNode* set : reachableSets(*game.solver->graph())) {
            covered += molv::POMolvSetGraph::coverOf(set) != nullptr ? 1 : 0;
            explored += molv::POMolvSetGraph::isExplored(set) ? 1 : 0;
        }
        EXPECT_EQ(covered, 1) << "priority order " << order;
        EXPECT_EQ(explored, 2) << "priority order " << order;
    }
}

TEST(POSolver, UndecidedExplorationAnswersByObjective)
{
    // Nothing decides the initial set: reachability answers false, safety true.
    POGame reach(STILL);
    EXPECT_FALSE(reach.reachability({}, "P.Never"));
    const molv::POSetNode* initial = reach.solver->graph()->initialSet();
    EXPECT_FALSE(molv::POMolvSetGraph::isWinning(initial));
    EXPECT_FALSE(molv::POMolvSetGraph::isLosing(initial));
    POGame safe(STILL);
    EXPECT_TRUE(safe.safety({}, "!P.Never"));
    EXPECT_FALSE(molv::POMolvSetGraph::isLosing(safe.solver->graph()->initialSet()));
}

TEST(POSolver, InitialSetIsDecidedByItsOwnWord)
{
    POGame reach(STILL);
    EXPECT_TRUE(reach.reachability({}, "true"));
    EXPECT_EQ(reach.solver->setCount(), 1u);
    POGame safe(STILL);
    EXPECT_FALSE(safe.safety({}, "false"));
    EXPECT_EQ(safe.solver->setCount(), 1u);
    // The untils are decided at once too: won where the goal and the kept predicate both hold
    // in the initial state, lost where the goal holds and the kept predicate does not (it must
    // hold in the goal's state as well, as under full observation).
    struct Untils
    {
        const char* hold;
        bool won;
    };
    for (const Untils& c : {Untils{"P.A", true}, Untils{"P.Never", false}}) {
        POGame until(STILL);
        EXPECT_EQ(until.reachability({}, "P.A", c.hold), c.won) << "A[ " << c.hold << " U P.A ]";
        EXPECT_EQ(until.solver->setCount(), 1u);
        POGame weak(STILL);
        EXPECT_EQ(weak.safety({}, c.hold, "P.A"), c.won) << "A[ " << c.hold << " W P.A ]";
        EXPECT_EQ(weak.solver->setCount(), 1u);
    }
}

TEST(POSolver, AnObjectiveNoPlayCanMeetOrBreakIsDecidedWithoutASearch)
{
    // Observing P.L, a search makes sets beyond the initial one (the last row, whose safe
    // predicate holds everywhere without being the constant true). A goal that is the
    // constant false is never met, a losing predicate that is the constant false never
    // holds: the verdict needs no set but the initial one, and no state is expanded. The
    // strategy record shows that set alone.
    struct Trivial
    {
        const char* name;
        bool safety;
        const char* predicate;
        const char* other;  // the until's hold (reachability) or goal (safety); none when empty
        bool won;
        const char* text;
    };
    const char* const safeText = "Displaying the strategies to not lose:\n\n"
                                 "Node n° 0\n  Observations: \n  End Of Strategy\n\n";
    const char* const lostText = "Displaying strategies that you can't win:\n\n"
                                 "Node n° 0\n  Observations: \n  End Of Strategy\n\n";
    const Trivial cases[] = {
        {"A[] true", true, "true", "", true, safeText},
        {"A[ true W false ]", true, "true", "false", true, safeText},
        {"A<> false", false, "false", "", false, lostText},
        {"A[ true U false ]", false, "false", "true", false, lostText},
    };
    for (const Trivial& c : cases) {
        POGame game(BRANCHES);
        const bool won = c.safety ? game.safety({"P.L"}, c.predicate, c.other)
                                  : game.reachability({"P.L"}, c.predicate, c.other);
        EXPECT_EQ(won, c.won) << c.name;
        EXPECT_EQ(game.solver->setCount(), 1u) << c.name;
        EXPECT_EQ(game.solver->expandedStates(), 0u) << c.name;
        EXPECT_EQ(game.strategyText(), c.text) << c.name;
    }
    POGame searched(BRANCHES);
    EXPECT_TRUE(searched.safety({"P.L"}, "x >= 0"));
    EXPECT_GT(searched.solver->setCount(), 1u);
    EXPECT_GT(searched.solver->expandedStates(), 0u);
}

TEST(POSolver, RunStopsOnceTheInitialSetIsDecided)
{
    // Backward items first: the initial set is found losing before C1 is explored.
    POGame game(CHAIN, POSolveOptions{3});
    EXPECT_FALSE(game.safety({"P.C1", "P.C2"}, "!P.Bad"));
    EXPECT_TRUE(molv::POMolvSetGraph::isLosing(game.solver->graph()->initialSet()));
    EXPECT_EQ(game.solver->setCount(), 3u);  // Start, Bad, C1; C2 is never made
    // Forward items first: C1 is explored before, and makes C2.
    POGame forward(CHAIN, POSolveOptions{2});
    EXPECT_FALSE(forward.safety({"P.C1", "P.C2"}, "!P.Bad"));
    EXPECT_EQ(forward.solver->setCount(), 4u);
}

TEST(POLocalReachability, ASetThatKeepsItsWordBuildsNoSuccessorSet)
{
    // Nothing is observed and nothing decides (the safe predicate holds everywhere, and is
    // no constant, which would decide without a search): every successor stays in the
    // initial set.
    POGame game(BRANCHES);
    EXPECT_TRUE(game.safety({}, "x >= 0"));
    EXPECT_EQ(game.solver->setCount(), 1u);
    // The local search reached the five locations, and left nothing behind.
    EXPECT_GE(game.solver->peakLocalStates(), 5u);
    EXPECT_EQ(game.solver->localStates(), 0u);
}

TEST(POLocalReachability, EverySetStartsFromAnEmptyLocalSearch)
{
    POGame game(BRANCHES);
    EXPECT_TRUE(game.reachability({"P.L"}, "P.Goal"));
    EXPECT_GE(game.solver->setCount(), 3u);
    EXPECT_EQ(game.solver->localStates(), 0u);
}

TEST(POSolver, StopEndsTheRunAtTheNextItem)
{
    POGame game(BRANCHES);
    game.prepare(false, {"P.L"}, "false", "P.Goal");
    game.solver->setProperty(pipeline::key::STOP, "stopped");
    game.run();
    EXPECT_EQ(game.solver->setCount(), 1u);
}

std::string failure(POGame& game, SymbolicState* from = nullptr)
{
    try {
        game.run(from);
    } catch (const molv::ControlQueryRefused& refusal) {
        // A refusal, which the checker reports as the query's error; any other failure
        // leaves the test.
        return refusal.what();
    }
    return "";
}

TEST(POSolver, RefusedQueries)
{
    POGame game(BRANCHES);
    std::vector<std::string> observations;
    for (int i = 1; i <= 31; ++i)
        observations.push_back("x < " + std::to_string(i));
    game.prepare(false, observations, "false", "P.Goal");
    EXPECT_EQ(failure(game), "Partial-observability queries support at most 30 observations");
    observations.pop_back();
    game.prepare(false, observations, "false", "P.Goal");
    EXPECT_EQ(failure(game), "");

    // An initial zone cut by an observation.
    game.prepare(false, {"x < 1"}, "false", "P.Goal");
    SymbolicState* wide = game.system->makeInitialSymbolicState();
    wide->getFed().delay();
    EXPECT_EQ(failure(game, wide), "the initial state spans several observation classes");

    POGame stopWatch("clock x; process P() { state A { x' == 0 }, B; init A; trans A -> B {}; } system P;");
    stopWatch.prepare(false, {}, "false", "P.B");
    EXPECT_EQ(failure(stopWatch), "Control queries do not support stop-watches (clocks that stop with rate 0)");
}

}  // namespace
