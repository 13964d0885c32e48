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


def po_query(n):
    observed = ", ".join("Sensor(%d).Alarm" % i for i in range(n // 2))
    return "{ %s } control: A[] forall (i : id_t) !Sensor(i).Broken\n" % observed


QUERY = ("control: A[] forall (i : id_t) (Station(i).Pending imply y[i] &lt;= D)\n"
         .replace("&lt;", "<"))


def main():
    arguments = sys.argv[1:]
    po = arguments[:1] == ["--po"]
    if po:
        arguments = arguments[1:]
    if len(arguments) != 2 or not arguments[0].isdigit() or int(arguments[0]) < 1:
        sys.exit("usage: games_family.py [--po] N OUTPUT.xml   (N >= 1)")
    n = int(arguments[0])
    output = arguments[1]
    with open(output, "w") as model:
        model.write((PO_TEMPLATE if po else TEMPLATE).format(n=n))
    stem = output[:-4] if output.endswith(".xml") else output
    with open(stem + ".q", "w") as queries:
        queries.write(po_query(n) if po else QUERY)
        queries.write("/* EXPECT:T */\n")


if __name__ == "__main__":
    main()
