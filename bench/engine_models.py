#!/usr/bin/env python3
"""Writes a scalable model with the queries of one query family, for bench/engine_bench.sh.

    engine_models.py MODEL N FAMILY OUTPUT.xml     (writes OUTPUT.xml and OUTPUT.q)

MODEL is fischer (N processes), csma (N stations) or train (N trains); FAMILY is E<> (a goal
that is never reached, so the whole state space is explored), A[], A<>, --> (answered early:
a process may stay idle for ever) or -->holds (a leads-to that holds, so that every state
where its left side holds starts a liveness search).

MODEL games is the timed game of games_family.py (N stations); its families are control
queries: safety (won: every request served within the deadline), reachability, time-optimal
and Buchi (all three lost: the stations may never raise a request, so the whole game is
solved before the answer), and save (the safety game won as strategy S, then S saved to
strategy.txt beside OUTPUT.xml).

MODEL line is the production line of games_family.py --line (N machines): safety (no item
spoils), reachability (an item is shipped) and time-optimal (an item shipped, fastest), all
won. MODEL po is the partial-observation
game of games_family.py --po (N sensors, half observed): safety, won.

MODEL pogame is one of five small random games under partial observation in bench/models/
(N = 1 po_trivial, 2 po_safety, 3 po_seed95, 4 po_seed15458, 5 po_seed41077), each with
"partial" (a safety game under its observations) and "full" (the same game under full
observation). The first three keep out of nothing: their safe predicate (c >= 0 for a clock
c) holds everywhere, as true does, but asks for the search that A[] true is decided without;
a partial-observation query whose observations do not split the state space should cost
about what the full-observation one costs. The last two keep out of a location, where the
controller's knowledge grows into many sets.

MODEL array declares a global array of 10^N integers, left at its default value, that one
edge reads (its last cell) and writes (its first); its family E<> asks for the edge's target,
reached in one step: the figures are those of loading the model and storing a state that
holds the whole array.

    engine_models.py --families MODEL     (prints the query families of MODEL, one line)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fischer_model  # noqa: E402
import games_family  # noqa: E402

GAME_SAFE = "forall (i : id_t) (Station(i).Pending imply y[i] <= D)"

CSMA = """<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>// A CSMA/CD-like bus with {n} stations: a begin within SIGMA of another collides.
const int N = {n};
const int SIGMA = 26;
const int LAMBDA = 808;
typedef int[1,N] id_t;
broadcast chan cd;
chan begin, end;</declaration>
  <template>
    <name>Station</name>
    <parameter>const id_t id</parameter>
    <declaration>clock x;</declaration>
    <location id="wait"><name>Wait</name></location>
    <location id="transm"><name>Transm</name><label kind="invariant">x &lt;= LAMBDA</label></location>
    <location id="retry"><name>Retry</name><label kind="invariant">x &lt;= 2 * SIGMA</label></location>
    <init ref="wait"/>
    <transition><source ref="wait"/><target ref="transm"/><label kind="synchronisation">begin!</label><label kind="assignment">x = 0</label></transition>
    <transition><source ref="transm"/><target ref="wait"/><label kind="guard">x == LAMBDA</label><label kind="synchronisation">end!</label></transition>
    <transition><source ref="transm"/><target ref="retry"/><label kind="synchronisation">cd?</label><label kind="assignment">x = 0</label></transition>
    <transition><source ref="retry"/><target ref="transm"/><label kind="synchronisation">begin!</label><label kind="assignment">x = 0</label></transition>
    <transition><source ref="retry"/><target ref="retry"/><label kind="synchronisation">cd?</label><label kind="assignment">x = 0</label></transition>
  </template>
  <template>
    <name>Bus</name>
    <declaration>clock y;</declaration>
    <location id="idle"><name>Idle</name></location>
    <location id="active"><name>Active</name><label kind="invariant">y &lt;= SIGMA</label></location>
    <location id="busy"><name>Busy</name></location>
    <location id="collision"><name>Collision</name><committed/></location>
    <init ref="idle"/>
    <transition><source ref="idle"/><target ref="active"/><label kind="synchronisation">begin?</label><label kind="assignment">y = 0</label></transition>
    <transition><source ref="active"/><target ref="collision"/><label kind="guard">y &lt; SIGMA</label><label kind="synchronisation">begin?</label></transition>
    <transition><source ref="active"/><target ref="busy"/><label kind="guard">y &gt;= SIGMA</label></transition>
    <transition><source ref="busy"/><target ref="idle"/><label kind="synchronisation">end?</label></transition>
    <transition><source ref="collision"/><target ref="idle"/><label kind="synchronisation">cd!</label></transition>
  </template>
  <system>system Station, Bus;</system>
</nta>
"""

ARRAY = """<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>// An array of {size} integers at their default value.
const int SIZE = {size};
int a[SIZE];</declaration>
  <template>
    <name>P</name>
    <location id="start"><name>Start</name></location>
    <location id="written"><name>Written</name></location>
    <init ref="start"/>
    <transition><source ref="start"/><target ref="written"/><label kind="guard">a[SIZE - 1] == 0</label><label kind="assignment">a[0] = 1</label></transition>
  </template>
  <system>system P;</system>
</nta>
"""


def train_model(n):
    with open(os.path.join(os.path.dirname(HERE), "tests", "models", "train_gate.xml")) as model:
        return model.read().replace("const int N = 3;", f"const int N = {n};")


# The games of MODEL pogame by N: their file in bench/models/, their observations and their
# safe predicate.
PO_GAMES = {
    1: ("po_trivial.xml", "x >= 1, x >= 3", "x >= 0"),
    2: ("po_safety.xml", "P1.L3, P3.L0, P3.L1, x0 >= 1, x0 >= 2, x1 >= 2", "x0 >= 0"),
    3: ("po_seed95.xml", "P1.L0, P1.L2, x0 >= 1, x0 >= 3", "x0 >= 0"),
    4: ("po_seed15458.xml", "P3.L1, P1.L1, x2 >= 1", "!P1.L1"),
    5: ("po_seed41077.xml", "x0 >= 2, x2 >= 2", "!P1.L3"),
}

QUERIES = {
    "fischer": {
        "E<>": "E<> exists (i : pid_t) exists (j : pid_t) (i != j && P(i).cs && P(j).cs)",
        "A[]": "A[] forall (i : pid_t) forall (j : pid_t) (P(i).cs && P(j).cs imply i == j)",
        "A<>": "A<> P(1).cs",
        "-->": "P(1).req --> P(1).cs",
        "-->holds": "P(1).req --> P(1).wait",
    },
    "csma": {
        "E<>": "E<> Bus.Busy && Bus.y > LAMBDA",
        "A[]": "A[] Bus.Busy imply Bus.y <= LAMBDA",
        "A<>": "A<> Bus.Collision",
        "-->": "Station(1).Retry --> Station(1).Wait",
        "-->holds": "Bus.Active --> Bus.Busy || Bus.Collision",
    },
    "games": {
        "safety": f"control: A[] {GAME_SAFE}",
        "reachability": "control: A<> Station(0).Served",
        "time-optimal": "control_t*: A<> Station(0).Served",
        "buchi": "control: A[] A<> Controller.Free",
        "save": f"strategy S = control: A[] {GAME_SAFE}\nsaveStrategy(\"{{strategy}}\", S)",
    },
    "line": {
        "safety": games_family.LINE_SAFETY,
        "reachability": games_family.LINE_REACHABILITY,
        "time-optimal": games_family.LINE_REACHABILITY.replace("control:", "control_t*:"),
    },
    "po": {
        "safety": "{po}",
    },
    "pogame": {
        "partial": "{po}",
        "full": "control: A[] {safe}",
    },
    "array": {
        "E<>": "E<> P.Written",
    },
    "train": {
        "E<>": "E<> exists (i : id_t) exists (j : id_t) (i != j && Train(i).Cross && Train(j).Cross)",
        "A[]": "A[] forall (i : id_t) forall (j : id_t) (Train(i).Cross && Train(j).Cross imply i == j)",
        "A<>": "A<> Train(0).Cross",
        "-->": "Train(0).Appr --> Train(0).Cross",
        "-->holds": "Train(0).Appr --> Train(0).Cross",
    },
}


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--families" and sys.argv[2] in QUERIES:
        print(" ".join(QUERIES[sys.argv[2]]))
        return
    if len(sys.argv) != 5 or sys.argv[1] not in QUERIES or sys.argv[3] not in QUERIES[sys.argv[1]]:
        sys.exit(__doc__)
    kind, n, family, output = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    if kind == "fischer":
        text = fischer_model.TEMPLATE.format(n=n)
    elif kind == "games":
        text = games_family.TEMPLATE.format(n=n)
    elif kind == "line":
        text = games_family.LINE_TEMPLATE.format(n=n, deadline=games_family.LINE_DEADLINE)
    elif kind == "po":
        text = games_family.PO_TEMPLATE.format(n=n)
    elif kind == "csma":
        text = CSMA.format(n=n)
    elif kind == "array":
        text = ARRAY.format(size=10**n)
    elif kind == "pogame":
        with open(os.path.join(HERE, "models", PO_GAMES[n][0])) as game:
            text = game.read()
    else:
        text = train_model(n)
    with open(output, "w") as model:
        model.write(text)
    stem = output[:-4] if output.endswith(".xml") else output
    with open(stem + ".q", "w") as queries:
        strategy = os.path.join(os.path.dirname(os.path.abspath(output)), "strategy.txt")
        if kind == "pogame":
            po = "{ " + PO_GAMES[n][1] + " } control: A[] " + PO_GAMES[n][2]
        else:
            po = games_family.po_query(n) if kind == "po" else ""
        query = QUERIES[kind][family].replace("{strategy}", strategy).replace("{po}", po)
        if kind == "pogame":
            query = query.replace("{safe}", PO_GAMES[n][2])
        queries.write(query.rstrip("\n") + "\n")


if __name__ == "__main__":
    main()
