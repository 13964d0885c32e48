#!/usr/bin/env python3
"""Writes a scalable timed game as a model document, with its query file beside it.

N stations raise requests (uncontrollable, at most one pending per station, at least GAP
time units apart) and one controller serves them one at a time, each service taking S time
units. The controller must start serving every request within the deadline D of its
arrival: a safety objective, which the controller wins (with D = N * S it can always serve
the oldest request first). The state space grows with N through the stations' clocks and
pending requests.

    games_family.py N OUTPUT.xml      (writes OUTPUT.xml and OUTPUT.q)

With --po, a game under partial observation instead: N sensors raise alarms at any time
(uncontrollable), an alarm not acknowledged within 2 time units breaks its sensor, and the
controller's one action ack clears an alarm. The controller observes the alarms of the first
N / 2 sensors only and must keep every sensor whole (a safety objective, which it wins by
taking ack as soon as an alarm is raised). The observation sets grow with N through the
unobserved sensors' states and clocks.

    games_family.py --po N OUTPUT.xml

With --line, a production line instead: N machines in a row, each working on one item at a
time for 1 to 2 time units (the opponent decides when the work ends). The first machine
starts with an item and takes a new one whenever it is idle (the opponent's move, so items
may come at any time); the controller hands a finished item to the next machine once that one
is idle, and the last machine ships it. A finished item left waiting more than D = 1 time
unit spoils. The safety query asks that no item spoil, the reachability query that an item
be shipped; the controller wins both by handing each item on as soon as it can (a machine
takes its next item when it hands one on and works at least 1 time unit, the next machine
works at most 2). The state space grows with N through the machines' clocks and states.

    games_family.py --line N OUTPUT.xml
"""
import sys

TEMPLATE = """<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>// A controller serving the requests of {n} stations within a deadline.
const int N = {n};
const int S = 1;
const int D = N * S;
const int GAP = 2 * N * S;
typedef int[0,N-1] id_t;
chan serve[N];
clock y[N];</declaration>
  <template>
    <name>Station</name>
    <parameter>const id_t i</parameter>
    <location id="idle"><name>Idle</name></location>
    <location id="pending"><name>Pending</name></location>
    <location id="served"><name>Served</name></location>
    <init ref="idle"/>
    <transition controllable="false"><source ref="idle"/><target ref="pending"/><label kind="assignment">y[i] = 0</label></transition>
    <transition><source ref="pending"/><target ref="served"/><label kind="synchronisation">serve[i]?</label></transition>
    <transition><source ref="served"/><target ref="idle"/><label kind="guard">y[i] &gt;= GAP</label></transition>
  </template>
  <template>
    <name>Controller</name>
    <declaration>clock z;</declaration>
    <location id="free"><name>Free</name></location>
    <location id="busy"><name>Busy</name><label kind="invariant">z &lt;= S</label></location>
    <init ref="free"/>
    <transition><source ref="free"/><target ref="busy"/><label kind="select">j : id_t</label><label kind="synchronisation">serve[j]!</label><label kind="assignment">z = 0</label></transition>
    <transition><source ref="busy"/><target ref="free"/><label kind="guard">z &gt;= S</label></transition>
  </template>
  <system>system Station, Controller;</system>
</nta>
"""

PO_TEMPLATE = """<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>// A controller acknowledging the alarms of {n} sensors, half of them observed.
const int N = {n};
typedef int[0,N-1] id_t;
clock y[N];</declaration>
  <template>
    <name>Sensor</name>
    <parameter>const id_t i</parameter>
    <location id="idle"><name>Idle</name></location>
    <location id="alarm"><name>Alarm</name></location>
    <location id="broken"><name>Broken</name></location>
    <init ref="idle"/>
    <transition controllable="false"><source ref="idle"/><target ref="alarm"/><label kind="assignment">y[i] = 0</label></transition>
    <transition action="ack"><source ref="alarm"/><target ref="idle"/></transition>
    <transition controllable="false"><source ref="alarm"/><target ref="broken"/><label kind="guard">y[i] &gt;= 2</label></transition>
  </template>
  <system>system Sensor;</system>
</nta>
"""

LINE_TEMPLATE = """<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>// A controller moving the items of a production line of {n} machines.
const int N = {n};
const int D = {deadline};
typedef int[0,N-1] id_t;
chan hand[N + 1];   // hand[i]: an item goes into machine i (hand[N]: out of the line)
clock x[N];
bool shipped = false;</declaration>
  <template>
    <name>Machine</name>
    <parameter>const id_t i</parameter>
    <location id="start"><name>Start</name><committed/></location>
    <location id="idle"><name>Idle</name></location>
    <location id="work"><name>Work</name><label kind="invariant">x[i] &lt;= 2</label></location>
    <location id="done"><name>Done</name></location>
    <location id="spoiled"><name>Spoiled</name></location>
    <init ref="start"/>
    <transition controllable="false"><source ref="start"/><target ref="work"/><label kind="guard">i == 0</label></transition>
    <transition controllable="false"><source ref="start"/><target ref="idle"/><label kind="guard">i != 0</label></transition>
    <transition controllable="false"><source ref="idle"/><target ref="work"/><label kind="guard">i == 0</label><label kind="assignment">x[i] = 0</label></transition>
    <transition><source ref="idle"/><target ref="work"/><label kind="synchronisation">hand[i]?</label><label kind="assignment">x[i] = 0</label></transition>
    <transition controllable="false"><source ref="work"/><target ref="done"/><label kind="guard">x[i] &gt;= 1</label><label kind="assignment">x[i] = 0</label></transition>
    <transition><source ref="done"/><target ref="idle"/><label kind="synchronisation">hand[i + 1]!</label></transition>
    <transition controllable="false"><source ref="done"/><target ref="spoiled"/><label kind="guard">x[i] &gt; D</label></transition>
  </template>
  <template>
    <name>Out</name>
    <location id="ready"><name>Ready</name></location>
    <init ref="ready"/>
    <transition><source ref="ready"/><target ref="ready"/><label kind="synchronisation">hand[N]?</label><label kind="assignment">shipped = true</label></transition>
  </template>
  <system>system Machine, Out;</system>
</nta>
"""
LINE_DEADLINE = 1
LINE_SAFETY = "control: A[] forall (i : id_t) !Machine(i).Spoiled"
LINE_REACHABILITY = "control: A<> shipped"


def po_query(n):
    observed = ", ".join("Sensor(%d).Alarm" % i for i in range(n // 2))
    return "{ %s } control: A[] forall (i : id_t) !Sensor(i).Broken\n" % observed


QUERY = ("control: A[] forall (i : id_t) (Station(i).Pending imply y[i] &lt;= D)\n"
         .replace("&lt;", "<"))


def main():
    arguments = sys.argv[1:]
    kind = arguments[0] if arguments[:1] in (["--po"], ["--line"]) else None
    if kind:
        arguments = arguments[1:]
    if len(arguments) != 2 or not arguments[0].isdigit() or int(arguments[0]) < 1:
        sys.exit("usage: games_family.py [--po | --line] N OUTPUT.xml   (N >= 1)")
    n = int(arguments[0])
    output = arguments[1]
    template = {"--po": PO_TEMPLATE, "--line": LINE_TEMPLATE}.get(kind, TEMPLATE)
    with open(output, "w") as model:
        model.write(template.format(n=n, deadline=LINE_DEADLINE))
    stem = output[:-4] if output.endswith(".xml") else output
    with open(stem + ".q", "w") as queries:
        if kind == "--line":
            queries.write(f"{LINE_SAFETY}\n/* EXPECT:T */\n{LINE_REACHABILITY}\n")
        else:
            queries.write(po_query(n) if kind == "--po" else QUERY)
        queries.write("/* EXPECT:T */\n")


if __name__ == "__main__":
    main()
