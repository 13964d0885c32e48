/*
 * Checks the exact strategy text of solved games, using two small timed models written as XML.
 * Each test solves a game, asserts the verdict and then compares the whole text, so node numbers
 * and the order of actions and targets are fixed by the expectations too. The one-line answers
 * need a `holds` value that disagrees with the verdict, which is set by hand between solving and
 * printing; the other tests print with the value left after the solve.
 */
#include "games/po/solver/po_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using games_test::POGame;

// The opponent moves from Start to A or to B at time 1; from either the controller's go
// reaches Goal.
const char* const DIAMOND = R"(<nta><declaration>clock x;</declaration>
<template><name>P</name>
<location id="s"><name>Start</name><label kind="invariant">x &lt;= 1</label></location>
<location id="a"><name>A</name></location><location id="b"><name>B</name></location>
<location id="g"><name>Goal</name></location>
<init ref="s"/>
<transition controllable="false"><source ref="s"/><target ref="a"/><label kind="guard">x &gt;= 1</label></transition>
<transition controllable="false"><source ref="s"/><target ref="b"/><label kind="guard">x &gt;= 1</label></transition>
<transition action="go"><source ref="a"/><target ref="g"/></transition>
<transition action="go"><source ref="b"/><target ref="g"/></transition>
</template><system>system P;</system></nta>)";

// The opponent moves between Ping and Pong every time unit; from Pong the controller may jump
// to Bad (which looks like Ping when only Pong is observed) before the time unit is over, so
// the jump is never forced by Pong's invariant. Never is never reached.
const char* const CYCLE = R"(<nta><declaration>clock x;</declaration>
<template><name>P</name>
<location id="s"><name>Ping</name><label kind="invariant">x &lt;= 1</label></location>
<location id="o"><name>Pong</name><label kind="invariant">x &lt;= 1</label></location>
<location id="b"><name>Bad</name></location><location id="n"><name>Never</name></location>
<init ref="s"/>
<transition controllable="false"><source ref="s"/><target ref="o"/><label kind="guard">x == 1</label><label kind="assignment">x = 0</label></transition>
<transition controllable="false"><source ref="o"/><target ref="s"/><label kind="guard">x == 1</label><label kind="assignment">x = 0</label></transition>
<transition action="jump"><source ref="o"/><target ref="b"/><label kind="guard">x &lt; 1</label></transition>
</template><system>system P;</system></nta>)";

// Call this after the solve: the value given here replaces the one that goes with the verdict,
// which sends `print` to a branch that builds no nodes.
std::string textWith(POGame& game, int holds)
{
    game.strategy->holds = static_cast<std::uint8_t>(holds);
    return game.strategyText();
}

TEST(POStrategyText, OneLineAnswers)
{
    // No transition enters Never, so the initial set cannot be winning, while a `holds` of 1 asks
    // for a winning strategy.
    POGame lost(CYCLE);
    ASSERT_FALSE(lost.reachability({"P.Pong"}, "P.Never"));
    EXPECT_EQ(textWith(lost, 1), "Initset is not winning.");

    // In Pong the controller can jump to Bad while x is below 1, so the initial set is winning and
    // there is no strategy of the "can't win" kind to show for a `holds` of 0.
    POGame won(CYCLE);
    ASSERT_TRUE(won.reachability({"P.Pong"}, "P.Bad"));
    EXPECT_EQ(textWith(won, 0), "Initset is winning.");

    // Ping is the initial location, so the property is broken before any move is made.
    POGame losing(CYCLE);
    ASSERT_FALSE(losing.safety({}, "!P.Ping"));
    EXPECT_EQ(textWith(losing, 1), "Initset is losing.");

    // Only the controller's own jump leads to Bad, and it can be left out for ever, so the initial
    // set is not losing.
    POGame safe(CYCLE);
    ASSERT_TRUE(safe.safety({"P.Pong"}, "!P.Bad"));
    EXPECT_EQ(textWith(safe, 0), "Initset is not losing.");
}

TEST(POStrategyText, ASetReachedTwiceIsPrintedOnce)
{
    POGame game(DIAMOND);
    ASSERT_TRUE(game.reachability({"P.A", "P.B"}, "P.Goal"));
    // B is followed first, and its target Goal becomes node 2 before A is numbered 3. The go from
    // A then finds Goal already built and prints GOTO 2. Start shows no observation, so its delay
    // prints gains and no losses.
    EXPECT_EQ(game.strategyText(), "Displaying the strategies to win:\n\n"
                                   "Node n° 0\n"
                                   "  ==> delay\n"
                                   "    ++ (  P.B  )\n"
                                   "    GOTO 1\n"
                                   "    ++ (  P.A  )\n"
                                   "    GOTO 3\n"
                                   "\n"
                                   "Node n° 1\n"
                                   "  ==> go\n"
                                   "    ++ (  P.Goal  )\n"
                                   "    -- (  P.B  )\n"
                                   "    GOTO 2\n"
                                   "\n"
                                   "Node n° 2\n"
                                   "  Observations: P.Goal  \n"
                                   "  End Of Strategy\n\n"
                                   "Node n° 3\n"
                                   "  ==> go\n"
                                   "    ++ (  P.Goal  )\n"
                                   "    -- (  P.A  )\n"
                                   "    GOTO 2\n"
                                   "\n");
    // Printing again shows the same nodes.
    const std::string again = game.strategyText();
    EXPECT_EQ(again, game.strategyText());
}

TEST(POStrategyText, ACycleEndsInAGoto)
{
    POGame game(CYCLE);
    ASSERT_FALSE(game.reachability({"P.Pong"}, "P.Never"));
    // Ping and Bad both show no observation, yet they are separate nodes, because the lookup
    // compares sets as well as words. The delay from Pong leads back to Ping, already filed as
    // node 0, so the walk ends there.
    EXPECT_EQ(game.strategyText(), "Displaying strategies that you can't win:\n\n"
                                   "Node n° 0\n"
                                   "  ==> delay\n"
                                   "    ++ (  P.Pong  )\n"
                                   "    GOTO 1\n"
                                   "\n"
                                   "Node n° 1\n"
                                   "  ==> jump\n"
                                   "    -- (  P.Pong  )\n"
                                   "    GOTO 2\n"
                                   "\n"
                                   "  ==> delay\n"
                                   "    -- (  P.Pong  )\n"
                                   "    GOTO 0\n"
                                   "\n"
                                   "Node n° 2\n"
                                   "  Observations: \n"
                                   "  End Of Strategy\n\n");
}

}  // namespace
