#!/usr/bin/env python3
"""The exact partial-observation solver of po_reference.py on small games whose verdicts are
derived by hand, so that the engine's agreement with it means something.

    po_reference_test.py

Exit status: 0 when every verdict is the expected one, 1 otherwise.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from po_reference import full_verdict, po_verdict  # noqa: E402
from random_games import Edge, Game, Priorities, Process  # noqa: E402

REACH = "control: A<> P.goal"
SAFE = "control: A[] not P.bad"


def p_process(edges, invariants=None, kinds=None):
    names = ["L0", "L1", "bad", "goal"]
    return Process(names, kinds or ["normal"] * 4, invariants or [()] * 4, edges)


def urgent_trap():
    """The opponent may move Q1 into the urgent L1 at x = 0, where time stops before P's move
    to the goal (x >= 1) is enabled: lost whatever the controller sees."""
    p = p_process([Edge(0, 3, clock_guards=((0, ">=", 1),))])
    q = Process(["L0", "L1"], ["normal", "urgent"], [(), ()], [Edge(0, 1, controllable=False)])
    return Game(1, False, [p, q])


def blind_wins():
    """P moves to L1 at once and on to the goal at x == 1, where Q1's invariant stops time; Q2
    resets y at any time. One nameless action played throughout wins, blind or seeing y."""
    p = p_process([Edge(0, 1), Edge(1, 3, clock_guards=((0, ">=", 1),))])
    q1 = Process(["L0"], ["normal"], [((0, 1),)], [])
    q2 = Process(["L0", "L1"], ["normal"] * 2, [(), ()], [Edge(0, 1, controllable=False, resets=((1, 0),))])
    return Game(2, False, [p, q1, q2])


def time_stopped_by_another():
    """Q1's invariant stops time at x == 2, where the controller's only move leads into bad:
    the move is forced, and the safety game is lost."""
    p = p_process([Edge(0, 2, clock_guards=((0, ">=", 1),))])
    q = Process(["L0"], ["normal"], [((0, 2),)], [])
    return Game(1, False, [p, q])


def goal_only_at_zero():
    """The goal can be entered only at x == 0 while v == 0; at that instant the opponent may
    set v = 1 first, and v is back to 0 only after x == 3: lost under full observation, so
    under every observation too."""
    p = p_process([Edge(0, 3, var_guard=("==", 0))], invariants=[(), (), (), ((0, 0),)])
    q = Process(["L0", "L1", "L2"], ["normal"] * 3, [(), (), ((0, 3),)],
                [Edge(0, 2, controllable=False, assign=1), Edge(2, 1, controllable=False, var_guard=("==", 1)),
                 Edge(1, 2, assign=0)])
    return Game(1, True, [p, q])


def forced_before_the_freeze():
    """The opponent moves P to L1 at time 0 (y := 0); at y == 1 L1's invariant forces the
    controller's only move there, into bad, before x == 2, the first instant Q1 could stop
    time in its committed dead end: lost whatever the controller sees."""
    p = p_process([Edge(0, 1, controllable=False, resets=((1, 0),)), Edge(1, 2, clock_guards=((1, "==", 1),))],
                  invariants=[(), ((1, 1),), (), ()])
    q = Process(["L0", "L1"], ["normal", "committed"], [(), ()], [Edge(0, 1, clock_guards=((0, "==", 2),))])
    return Game(2, False, [p, q])


def waiting_is_safe():
    """The controller's move leads into bad; the opponent has none. Waiting keeps the game
    safe for ever, blind or not; the goal is never reached."""
    p = p_process([Edge(0, 2)])
    return Game(1, False, [p])


def seeing_v_chooses():
    """P must leave L0 by x == 2: a0 to L1 while v == 0, a1 to L1 once v == 1, a2 into bad
    always. The opponent may set v = 1 at any time, at x == 0 before the controller too.
    Seeing v, the controller plays a0 and then a1 as soon as v changes. Blind, one action
    serves for ever: the opponent sets v against it, and at x == 2, where time stops, a move
    the action does not name may be taken, into bad."""
    p = p_process([Edge(0, 1, var_guard=("==", 0)), Edge(0, 1, var_guard=("==", 1)), Edge(0, 2)],
                  invariants=[((0, 2),), (), (), ()])
    q = Process(["L0", "L1"], ["normal"] * 2, [(), ()], [Edge(0, 1, controllable=False, assign=1)])
    return Game(1, True, [p, q])


def broadcast_first():
    """Q1's broadcast b! (controllable) is enabled from x == 1 and takes P's controllable
    receiver into the goal; Q2's uncontrollable receiver joins it only from x == 2, where the
    broadcast becomes the opponent's move (it still takes P into the goal). Nothing else can
    move and no invariant stops time. Under the one nameless action, taken as soon as it is
    enabled, the broadcast happens at x == 1 with P and Q1 alone, a move of the controller:
    won blind, and observing x >= 2 changes nothing (the same action throughout wins).
    With an action per edge the controller plays Q1's (the sender's) action: won too."""
    p = p_process([Edge(0, 3, sync=("b", "?"))])
    sender = Process(["L0", "L1"], ["normal"] * 2, [(), ()], [Edge(0, 1, clock_guards=((0, ">=", 1),), sync=("b", "!"))])
    late = Process(["L0", "L1"], ["normal"] * 2, [(), ()],
                   [Edge(0, 1, controllable=False, clock_guards=((0, ">=", 2),), sync=("b", "?"))])
    return Game(1, False, [p, sender, late])


def broadcast_joined_early():
    """As broadcast_first, but Q2's uncontrollable receiver is enabled from x == 0: every
    broadcast is then the opponent's move, which it need never take, and the controller has no
    move of its own: lost whatever the controller sees."""
    game = broadcast_first()
    game.processes[2].edges[0].clock_guards = ()
    return game


def reset_into_a_larger_zone():
    """The opponent moves P to L1 by x == 1; from L1 the controller's move reaches the goal
    while x < 1, and L1 must be left by x == 3. Q1 may reset x from x >= 2, and must at x == 3.
    Playing the move throughout wins: L1 entered at x < 1 is left at once, before Q1 can reset;
    entered at x == 1, the play waits for Q1's reset, after which the move is taken at x == 0,
    where Q1 cannot reset again. Won blind, and under every observation."""
    p = p_process([Edge(0, 1, controllable=False), Edge(1, 3, clock_guards=((0, "<", 1),))],
                  invariants=[((0, 1),), ((0, 3),), (), ()])
    q = Process(["L0"], ["normal"], [()],
                [Edge(0, 0, controllable=False, clock_guards=((0, ">=", 2),), resets=((0, 0),))])
    return Game(1, False, [p, q])


def reset_to_a_later_time():
    """The controller has no move; the opponent's moves take P to L1 and on to the goal. Q1
    must leave L0 by x == 2 and L1 by x == 3; its way back from L1 (while x < 2) sets x to 2,
    so it goes round at most once, and once in L1 with x >= 2 time runs to x == 3, where only
    P's moves are enabled and forced in turn: every play reaches the goal. Won blind."""
    p = p_process([Edge(0, 1, controllable=False), Edge(1, 3, controllable=False)])
    q = Process(["L0", "L1"], ["normal"] * 2, [((0, 2),), ((0, 3),)],
                [Edge(0, 1, controllable=False),
                 Edge(1, 0, controllable=False, clock_guards=((0, "<", 2),), resets=((0, 2),))])
    return Game(1, False, [p, q])


def forced_reset_loop():
    """Q1 must leave L0 by x == 1 and its only way is the controller's reset, forced at x == 1;
    only the opponent, which need never, takes P to the goal. The play waits and resets for
    ever: lost whatever the controller sees."""
    p = p_process([Edge(0, 3, controllable=False)])
    q = Process(["L0"], ["normal"], [((0, 1),)], [Edge(0, 0, resets=((0, 0),))])
    return Game(1, False, [p, q])


def straight_to_the_goal(invariant=()):
    """P's only move, the controller's, goes from L0 to the goal at any time; with an invariant
    c0 <= 1 on L0 it must be taken by then. The goal is entered where P.L0 no longer holds: the
    until A[ P.L0 U P.goal ] is lost whatever the controller sees (q must hold where p is
    reached), A[ not P.bad U P.goal ] won blind. The weak until A[ P.L0 W P.goal ] is won by
    waiting in L0 for ever, and lost once the invariant forces the move."""
    return Game(1, False, [p_process([Edge(0, 3)], invariants=[invariant, (), (), ()])])


def goal_from(k):
    """P's move to the goal opens at c0 == k, and the controller takes it as soon as it is
    enabled: A[ c0 < 2 U P.goal ] and A[ c0 < 2 W P.goal ] are won blind when k = 1 (the goal
    is entered at c0 == 1), lost when k = 2 (c0 < 2 fails where the goal is entered, and the
    weak until cannot wait in L0 either: c0 reaches 2 there)."""
    return Game(1, False, [p_process([Edge(0, 3, clock_guards=((0, ">=", k),))])])


def race_for_v(k):
    """P's move to the goal opens at c0 == 1; the opponent may set v = 1 from c0 == k on. The
    until A[ v == 0 U P.goal ] is won blind when k = 2 (the goal is entered at c0 == 1, v still
    0), lost when k = 1: at c0 == 1 the opponent moves first, and v == 0 then fails in every
    later state, the goal's included."""
    p = p_process([Edge(0, 3, clock_guards=((0, ">=", 1),))])
    q = Process(["L0", "L1"], ["normal"] * 2, [(), ()],
                [Edge(0, 1, controllable=False, clock_guards=((0, ">=", k),), assign=1)])
    return Game(1, True, [p, q])


def blocked_until_forced(priorities=True):
    """P must leave L0 by x == 1, and the controller's only move leads into bad. Q2 (above P
    and Q1 under priorities) may move to L1 while x < 1 and back at any time: its move
    blocks P's, so at x == 1 in L1 it must move back first, after which P's move is forced.
    Lost whatever the controller sees, as without priorities (where the move is forced at
    x == 1 at once)."""
    p = p_process([Edge(0, 2)], invariants=[((0, 1),), (), (), ()])
    q1 = Process(["L0", "L1"], ["normal"] * 2, [(), ()], [])
    q2 = Process(["L0", "L1"], ["normal"] * 2, [(), ()],
                 [Edge(0, 1, controllable=False, clock_guards=((0, "<", 1),)), Edge(1, 0, controllable=False)])
    return Game(1, False, [p, q1, q2], Priorities((0, 0, 1)) if priorities else None)


def blocked_for_ever():
    """As blocked_until_forced, but Q2's way back, guarded by x < 1, blocks P's move only
    before x == 1: in L1 at x == 1 Q2 can no longer move, time stops, and P's move into bad is
    forced. A higher move enabled from x >= 1 (Q2's L0 -> L1, never taken in time since its
    target's invariant x <= 0 refuses it) blocks P's for ever: time stops at x == 1 with no
    move at all, and the safety game is won, blind too."""
    p = p_process([Edge(0, 2)], invariants=[((0, 1),), (), (), ()])
    q = Process(["L0", "L1"], ["normal"] * 2, [(), ((0, 0),)],
                [Edge(0, 1, controllable=False, clock_guards=((0, ">=", 1),))])
    return Game(1, False, [p, q], Priorities((0, 1)))


def until(keep, reach="P.goal"):
    return f"control: A[ {keep} U {reach} ]"


def weak_until(keep, reach="P.goal"):
    return f"control: A[ {keep} W {reach} ]"


# (name, game, actions named, observations, query, controller wins)
CASES = (
    ("urgent trap, full", urgent_trap(), True, ["P.L0", "Q1.L1", "c0 >= 1"], REACH, False),
    ("urgent trap, seeing the urgent location", urgent_trap(), True, ["Q1.L1"], REACH, False),
    ("urgent trap, blind", urgent_trap(), True, [], REACH, False),
    ("blind wins", blind_wins(), False, [], REACH, True),
    ("blind strategy wins seeing more", blind_wins(), False, ["c1 >= 1"], REACH, True),
    ("time stopped by another process, blind", time_stopped_by_another(), True, [], SAFE, False),
    ("time stopped by another process, seeing x", time_stopped_by_another(), True, ["c0 >= 1", "c0 >= 2"], SAFE,
     False),
    ("goal only at zero, seeing v", goal_only_at_zero(), False, ["v == 1"], REACH, False),
    ("goal only at zero, seeing Q1", goal_only_at_zero(), False, ["Q1.L2"], REACH, False),
    ("goal only at zero, blind", goal_only_at_zero(), False, [], REACH, False),
    ("forced before the freeze, seeing L1", forced_before_the_freeze(), False, ["P.L1"], SAFE, False),
    ("forced before the freeze, blind", forced_before_the_freeze(), False, [], SAFE, False),
    ("forced before the freeze, seeing L0", forced_before_the_freeze(), False, ["P.L0"], SAFE, False),
    ("waiting is safe", waiting_is_safe(), True, [], SAFE, True),
    ("waiting never reaches", waiting_is_safe(), True, [], REACH, False),
    ("seeing v chooses", seeing_v_chooses(), True, ["v == 1"], SAFE, True),
    ("blind cannot choose", seeing_v_chooses(), True, [], SAFE, False),
    ("broadcast first, blind", broadcast_first(), False, [], REACH, True),
    ("broadcast first, seeing x >= 2", broadcast_first(), False, ["c0 >= 2"], REACH, True),
    ("broadcast first, named, blind", broadcast_first(), True, [], REACH, True),
    ("broadcast joined early, blind", broadcast_joined_early(), False, [], REACH, False),
    ("broadcast joined early, seeing everything", broadcast_joined_early(), True, ["P.L0", "Q1.L0", "Q2.L0"], REACH,
     False),
    ("reset into a larger zone, blind", reset_into_a_larger_zone(), True, [], REACH, True),
    ("reset into a larger zone, seeing L1", reset_into_a_larger_zone(), True, ["P.L1"], REACH, True),
    ("reset to a later time, blind", reset_to_a_later_time(), True, [], REACH, True),
    ("reset to a later time, seeing Q1", reset_to_a_later_time(), True, ["Q1.L1"], REACH, True),
    ("forced reset loop, blind", forced_reset_loop(), True, [], REACH, False),
    ("forced reset loop, seeing x", forced_reset_loop(), True, ["c0 >= 1"], REACH, False),
    ("goal where the until's invariant fails, blind", straight_to_the_goal(), True, [], until("P.L0"), False),
    ("goal where the until's invariant fails, seeing it", straight_to_the_goal(), True, ["P.L0"], until("P.L0"),
     False),
    ("goal where the until's invariant holds, blind", straight_to_the_goal(), True, [], until("not P.bad"), True),
    ("weak until kept by waiting, blind", straight_to_the_goal(), True, [], weak_until("P.L0"), True),
    ("weak until, the move forced into the goal, blind", straight_to_the_goal(((0, 1),)), True, [],
     weak_until("P.L0"), False),
    ("weak until, the move forced into the goal, seeing L0", straight_to_the_goal(((0, 1),)), True, ["P.L0"],
     weak_until("P.L0"), False),
    ("until of a clock bound, goal in time, blind", goal_from(1), True, [], until("c0 < 2"), True),
    ("until of a clock bound, goal too late, blind", goal_from(2), True, [], until("c0 < 2"), False),
    ("until of a clock bound, goal too late, seeing x", goal_from(2), True, ["c0 >= 1", "c0 >= 2"], until("c0 < 2"),
     False),
    ("weak until of a clock bound, goal in time, blind", goal_from(1), True, [], weak_until("c0 < 2"), True),
    ("weak until of a clock bound, goal too late, blind", goal_from(2), True, [], weak_until("c0 < 2"), False),
    ("race for v, the controller first, blind", race_for_v(2), True, [], until("v == 0"), True),
    ("race for v, the opponent first, blind", race_for_v(1), True, [], until("v == 0"), False),
    ("race for v, the opponent first, seeing v", race_for_v(1), True, ["v == 1"], until("v == 0"), False),
    ("blocked until forced, full", blocked_until_forced(), True, ["P.L0", "Q2.L1", "c0 >= 1"], SAFE, False),
    ("blocked until forced, blind", blocked_until_forced(), True, [], SAFE, False),
    ("blocked until forced, seeing the blocker", blocked_until_forced(), True, ["Q2.L1"], SAFE, False),
    ("without priorities forced at once, blind", blocked_until_forced(False), True, [], SAFE, False),
    ("blocked for ever, blind", blocked_for_ever(), True, [], SAFE, True),
    ("blocked for ever, seeing x", blocked_for_ever(), True, ["c0 >= 1"], SAFE, True),
)

# The full-observation verdicts (the region solver, po_reference.full_verdict) of the untils
# above, derived by hand in the same way: observing everything changes none of them.
FULL = {
    ("goal where the until's invariant fails", until("P.L0")): False,
    ("goal where the until's invariant holds", until("not P.bad")): True,
    ("weak until kept by waiting", weak_until("P.L0")): True,
    ("weak until, the move forced into the goal", weak_until("P.L0")): False,
    ("until of a clock bound, goal in time", until("c0 < 2")): True,
    ("until of a clock bound, goal too late", until("c0 < 2")): False,
    ("weak until of a clock bound, goal in time", weak_until("c0 < 2")): True,
    ("weak until of a clock bound, goal too late", weak_until("c0 < 2")): False,
    ("race for v, the controller first", until("v == 0")): True,
    ("race for v, the opponent first", until("v == 0")): False,
}


def main():
    failed = 0
    for name, game, named, observations, query, expected in CASES:
        got = po_verdict(game, named, observations, query)
        full = full_verdict(game, query)
        wanted_full = FULL.get((name.rsplit(", ", 1)[0], query), full)
        # A controller that sees less never wins what one that sees everything loses.
        if got != expected or full != wanted_full or (got and not full):
            failed += 1
            print(f"{name}: {{ {', '.join(observations)} }} {query}: got {got}, expected {expected}; "
                  f"full observation {full}, expected {wanted_full}")
    print(f"{len(CASES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
