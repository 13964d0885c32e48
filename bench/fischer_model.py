#!/usr/bin/env python3
"""Writes Fischer's mutual exclusion protocol for N processes as a model document, with the
query file beside it (A[] mutual exclusion, which holds: the whole state space is explored).

    fischer_model.py N OUTPUT.xml      (writes OUTPUT.xml and OUTPUT.q)
"""
import sys

TEMPLATE = """<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>// Fischer's protocol for {n} processes: a process enters only after waiting longer than
// any process may stay in req, so at most one process is in cs.
const int N = {n};
const int K = 2;
typedef int[1,N] pid_t;
int[0,N] id;</declaration>
  <template>
    <name>P</name>
    <parameter>const pid_t pid</parameter>
    <declaration>clock x;</declaration>
    <location id="a"><name>A</name></location>
    <location id="r"><name>req</name><label kind="invariant">x &lt;= K</label></location>
    <location id="w"><name>wait</name></location>
    <location id="c"><name>cs</name></location>
    <init ref="a"/>
    <transition><source ref="a"/><target ref="r"/><label kind="guard">id == 0</label><label kind="assignment">x = 0</label></transition>
    <transition><source ref="r"/><target ref="w"/><label kind="assignment">x = 0, id = pid</label></transition>
    <transition><source ref="w"/><target ref="r"/><label kind="guard">id == 0</label><label kind="assignment">x = 0</label></transition>
    <transition><source ref="w"/><target ref="c"/><label kind="guard">x &gt; K &amp;&amp; id == pid</label></transition>
    <transition><source ref="c"/><target ref="a"/><label kind="assignment">id = 0</label></transition>
  </template>
  <system>system P;</system>
</nta>
"""


def main():
    if len(sys.argv) != 3 or not sys.argv[1].isdigit() or int(sys.argv[1]) < 2:
        sys.exit("usage: fischer_model.py N OUTPUT.xml   (N >= 2)")
    n = int(sys.argv[1])
    output = sys.argv[2]
    with open(output, "w") as model:
        model.write(TEMPLATE.format(n=n))
    stem = output[:-4] if output.endswith(".xml") else output
    with open(stem + ".q", "w") as queries:
        queries.write("A[] forall (i : pid_t) forall (j : pid_t) (P(i).cs && P(j).cs imply i == j)\n")
        queries.write("/* EXPECT:T */\n")


if __name__ == "__main__":
    main()
