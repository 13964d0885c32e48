#!/usr/bin/env python3
"""Checks random walks of vaskel-server's concrete simulator against the explorer's semantics.

For each of COUNT networks drawn from SEED, SEED+1, ... (tests/differential/random_networks.py,
with clock differences in some guards and invariants; for every even seed a network with
channel and process priorities instead, whose explorer takes a transition only where none of
higher priority is enabled), one server session makes WALKS walks of at most STEPS steps from the initial state, alternately
under semantics 0 (uniform) and 1 (the model's stochastic semantics): concreteGetRandom proposes
a step, concreteGetSuccessor takes it. The explorer's semantics, followed over the real clock
values the server writes, decides every step: a delay that is not negative, during which time
may pass (no urgent or committed location, every invariant holds at its end, which suffices as
invariants are upper bounds on clocks and differences of clocks, which time leaves as they
are), then one of the moves the explorer finds from the state after
the delay. The checks, in every state of a walk:

- every transition the server offers may be taken after the delays at both ends and in the
  middle of each of its windows, and the delay alone up to "maxDelay", and the server takes
  each of these steps at exactly the delay it wrote (strict bounds end windows too);
- a step chosen at random (a delay among them negative ones and ones past "maxDelay"; an
  offered transition, the same with a receiver left out or an edge added, a single edge, or
  none): the server takes it exactly when the explorer can, and reaches the explorer's state;
- the proposed step is one the explorer can take, the server takes it and reaches the
  explorer's state, whose locations and variables are among those the explorer reaches from
  the initial state.

Then the models of KINDS (spawned processes that exit, spawned processes with parameters and
data of their own beside ones without clocks, hybrid clocks, hybrid clocks of negative, zero,
fractional and clock-dependent rates drawn from the seed, a game, channel priorities with broadcasts and
committed locations, strict invariants and guards), which the explorer does not cover, are walked the same way from seeds
SEED, SEED+1, ... under both semantics: every request gets a reply and the server goes on,
every step concreteGetRandom proposes is taken by concreteGetSuccessor, and it moves the time
on by its delay; every delay at the ends and in the middle of a window the server offers is
taken with its transition, and so is the delay "maxDelay" alone. After the walks,
concreteGetInitial answers the initial state as it did before them, byte for byte (spawns
that the walks offered, took or looked ahead at leave no trace in it).

In every walk, every state the server writes is sent back as it was written (the delay 0, no
edges): the server writes the same reply again, byte for byte: the state with the same digits
and no more slots of spawned processes, the same transitions, windows and "maxDelay".

    concrete_walk_test.py VASKEL_SERVER [--seed S] [--count N] [--walks W] [--steps K]
                          [--keep FOLDER]

Exit status: 0 when all agree, 1 on a disagreement or a failed run.
"""
import codecs
import json
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import random_networks  # noqa: E402
import seeded_cases  # noqa: E402
from differential_test import _quoted  # noqa: E402
import session_test  # noqa: E402

# The look-ahead the client asks for (it matters only for hybrid dynamics).
INTERVAL = 10
# Clock values of the explorer and of the server agree when they differ by less (the two
# round the sums of delays differently).
CLOCK_TOLERANCE = 1e-9
# How far inside a window its ends are tried again by the explorer.
END_MARGIN = 1e-9
PROBE_DELAYS = (-1.0, -1e-3, 0.0, 0.5, 1.0, 2.5)


def window_points(window):
    """The delays a window's transition is tried after: its start, middle and finish (1.5 after
    the start for an endless one), each with a second try for the explorer, whose clocks round
    otherwise: an end that only excludes a point (a broadcast receiver enabled there) lies one
    double inside it. The server takes the first of each pair, exactly as it wrote it."""
    start, finish = window["start"], window["finish"]
    points = [(start, min(start + END_MARGIN * max(1.0, abs(start)), finish))]
    if finish < math.inf:
        inside = max(finish - END_MARGIN * max(1.0, abs(finish)), start)
        return points + [((start + finish) / 2,) * 2, (finish, inside)]
    return points + [(start + 1.5,) * 2]


def snapped(value):
    """A clock value after a delay, as the simulator moves clocks: one within 1e-10 of an
    integer becomes that integer."""
    nearest = round(value)
    return float(nearest) if abs(value - nearest) < 1e-10 else value


def take(network, state, delay, move):
    """The explorer's state after the delay and then the move (a sorted tuple of (process,
    edge index) pairs, empty for the delay alone), or None when the network cannot take the
    step."""
    locations, variables, clocks = state
    if not (0.0 <= delay < math.inf):
        return None
    if delay > 0 and any(p.kinds[l] in ("urgent", "committed") for p, l in zip(network.processes, locations)):
        return None
    later = tuple(snapped(delay + c) for c in clocks)
    if not random_networks._invariants_hold(network, locations, later):
        return None
    delayed = (locations, variables, later)
    if not move:
        return delayed
    return next((target for key, target in random_networks.action_successors(network, delayed, exact=True)
                 if key == move), None)


def discrete_parts(network):
    """The (locations, variables) of every state the explorer reaches from the initial state."""
    cap = network.max_constant() + 1
    start = random_networks._initial_state(network)
    seen = {start}
    todo = [start]
    while todo:
        for target in random_networks.successors(network, todo.pop(), cap):
            if target not in seen:
                seen.add(target)
                todo.append(target)
    return {(locations, variables) for locations, variables, _ in seen}


class Walker:
    """One session on one network, with the explorer's view of the server's states."""

    def __init__(self, session, network, loaded, rng):
        self.session = session
        self.network = network
        self.rng = rng
        names = loaded["info"]["vars"]
        self.variables = [names.index(f"v{v}") for v in range(network.variables)]
        names = loaded["info"]["clocks"]
        self.clocks = [names.index(f"c{c}") for c in range(network.clocks)]
        self.reachable = discrete_parts(network)
        self.problems = []

    def explorer_state(self, state):
        return (tuple(state["locs"]), tuple(state["vars"][v] for v in self.variables),
                tuple(state["clocks"][c] for c in self.clocks))

    def successor(self, state, delay, edges):
        args = {"state": state, "delay": delay, "edges": edges, "interval": INTERVAL}
        return self.session.ask("concreteGetSuccessor", json.dumps(args))

    def successor_text(self, state, delay, edges):
        """The reply's "info" and the reply as the server wrote it."""
        info = self.successor(state, delay, edges)["info"]
        return info, self.session.last_text

    def same(self, reached, wanted):
        locations, variables, clocks = self.explorer_state(reached)
        return (locations, variables) == wanted[:2] and all(
            abs(a - b) < CLOCK_TOLERANCE for a, b in zip(clocks, wanted[2]))

    def note(self, text):
        self.problems.append(text)

    def check_offers(self, state, info):
        here = self.explorer_state(state)
        for option in info["transitions"]:
            key = move_of(option["edges"])
            for window in option["ranges"]:
                for delay, inside in window_points(window):
                    if take(self.network, here, delay, key) is None and take(self.network, here, inside, key) is None:
                        self.note(f"from {json.dumps(state)}: offered {json.dumps(option)}, which cannot be "
                                  f"taken after {delay!r}")
        if info["maxDelay"] < math.inf and take(self.network, here, info["maxDelay"], ()) is None:
            self.note(f"from {json.dumps(state)}: offered the delay {info['maxDelay']!r}, which time cannot pass")

    def probe_edges(self, info):
        """A transition to try: an offered one, the same changed, a single edge, or none."""
        offered = [option["edges"] for option in info["transitions"]]
        roll = self.rng.random()
        if offered and roll < 0.4:
            return self.rng.choice(offered)
        process = self.rng.randrange(len(self.network.processes))
        single = edge_object(process, self.rng.randrange(len(self.network.processes[process].edges)))
        if offered and roll < 0.8:
            edges = list(self.rng.choice(offered))
            if len(edges) > 1 and self.rng.random() < 0.5:
                return edges[:-1]
            return edges + [single] if single not in edges else edges[:1]
        return [single] if roll < 0.95 else []

    def probe(self, state, info):
        delays = list(PROBE_DELAYS)
        if info["maxDelay"] < math.inf:
            delays += [info["maxDelay"], info["maxDelay"] + 0.5]
        delay = self.rng.choice(delays)
        edges = self.probe_edges(info)
        wanted = take(self.network, self.explorer_state(state), delay, move_of(edges))
        reply = self.successor(state, delay, edges)
        step = f"from {json.dumps(state)}: the step of delay {delay!r} and edges {json.dumps(edges)}"
        if "#error" in reply:
            if wanted is not None:
                self.note(f"{step} is refused ({reply['#error']}); the explorer takes it to {wanted}")
        elif reply.get("res") != "ok":
            self.note(f"{step}: the reply {json.dumps(reply)}")
        elif wanted is None:
            self.note(f"{step} is taken to {json.dumps(reply['info']['state'])}; the explorer cannot take it")
        elif not self.same(reply["info"]["state"], wanted):
            self.note(f"{step} reaches {json.dumps(reply['info']['state'])}; the explorer reaches {wanted}")

    def walk(self, semantics, steps):
        state = self.session.ask("concreteGetInitial", '""')["info"]
        info, text = self.successor_text(state, 0, [])
        for _ in range(steps):
            self.problems += read_back(self.session, text) + offered_steps_taken(self.session, info)
            self.check_offers(state, info)
            self.probe(state, info)
            args = json.dumps({"state": state, "semantics": semantics})
            proposed = self.session.ask("concreteGetRandom", args)
            if "#error" in proposed:
                if proposed["#error"] != "No valid transitions":
                    self.note(f"from {json.dumps(state)}: semantics {semantics} answers {json.dumps(proposed)}")
                return
            edges, delay = proposed["info"]["edges"], proposed["info"]["delay"]
            wanted = take(self.network, self.explorer_state(state), delay, move_of(edges))
            step = (f"from {json.dumps(state)}: semantics {semantics} proposes delay {delay!r} and edges "
                    f"{json.dumps(edges)}")
            if wanted is None:
                self.note(f"{step}, which the explorer cannot take")
                return
            reply = self.successor(state, delay, edges)
            if reply.get("res") != "ok":
                self.note(f"{step}, and the server refuses it: {json.dumps(reply)}")
                return
            state, info, text = reply["info"]["state"], reply["info"], self.session.last_text
            if not self.same(state, wanted):
                self.note(f"{step}, which reaches {json.dumps(state)}; the explorer reaches {wanted}")
                return
            if wanted[:2] not in self.reachable:
                self.note(f"{step}, which reaches {json.dumps(state)}: not reachable")
                return


class Session(session_test.Session):
    """A session that also reads the replies of failed requests, which end without a line
    break: it reads what the server has written so far instead of whole lines."""

    def __init__(self, server):
        super().__init__(server)
        self.bytes = codecs.getincrementaldecoder("utf-8")()

    def _more(self):
        while True:
            chunk = os.read(self.process.stdout.fileno(), 1 << 16)
            text = self.bytes.decode(chunk, final=not chunk)
            # (A chunk may end inside a character.)
            if text or not chunk:
                return text


def edge_object(process, edge):
    return {"parts": [{"procnum": process, "eid": edge, "sel_vals": []}]}


def move_of(edges):
    return tuple(sorted((part["procnum"], part["eid"]) for edge in edges for part in edge["parts"]))


def member_text(text, key):
    """The text of the object that is the value of the first member `key` in a reply as the
    server wrote it (a state: it holds no strings, so its braces are its own)."""
    begin = text.index(f'"{key}":{{') + len(key) + 3
    depth = 0
    for end in range(begin, len(text)):
        depth += {"{": 1, "}": -1}.get(text[end], 0)
        if depth == 0:
            return text[begin:end + 1]
    raise ValueError(f"no object {key} in {text[:200]}")


def read_back(session, text):
    """Problems of sending back the state of a reply of concreteGetSuccessor (as the server
    wrote it): the server must write the same reply again, byte for byte."""
    state = member_text(text, "state")
    again = session.ask("concreteGetSuccessor",
                        '{"state":%s,"delay":0,"edges":[],"interval":%d}' % (state, INTERVAL))
    if again.get("res") != "ok":
        return [f"the state {state}, which the server wrote, is refused when sent back: {json.dumps(again)}"]
    if session.last_text != text:
        return [f"the reply {text}, its state sent back, is written as {session.last_text}"]
    return []


def offered_steps_taken(session, info):
    """Problems of the steps the reply (info) offers: each transition after the delays at both
    ends and in the middle of each of its windows, and the delay "maxDelay" alone, must be
    taken from its state, at exactly the delays written (the first of the `window_points`)."""
    state = info["state"]
    problems = []

    def taken(delay, edges):
        args = {"state": state, "delay": delay, "edges": edges, "interval": INTERVAL}
        return session.ask("concreteGetSuccessor", json.dumps(args)).get("res") == "ok"

    for option in info["transitions"]:
        for window in option["ranges"]:
            for delay, _ in window_points(window):
                if not taken(delay, option["edges"]):
                    problems.append(f"from {json.dumps(state)}: offered {json.dumps(option)}, which is refused "
                                    f"after {delay!r}")
    if info["maxDelay"] < math.inf and not taken(info["maxDelay"], []):
        problems.append(f"from {json.dumps(state)}: offered the delay {info['maxDelay']!r}, which is refused")
    return problems


def check_network(server, stem, network, seed, walks, steps):
    with open(stem + ".xml", "w") as model:
        model.write(random_networks.to_xml(network, exit_rate=1))
    with open(stem + ".xml") as model:
        document = model.read()
    session = Session(server)
    try:
        loaded = session.ask("newXMLSystem3", _quoted(document))
        walker = Walker(session, network, loaded, random.Random(seed))
        for number in range(walks):
            walker.walk(number % 2, steps)
        return walker.problems
    finally:
        session.close()


def template(name, locations, edges, parameter="", declaration=""):
    """A template: locations (id, name, invariant or "", "committed"/"urgent"/""), the first
    initial; edges (source, target, guard, sync, update, controllable)."""
    out = [f"<template><name>{name}</name>"]
    if parameter:
        out.append(f"<parameter>{parameter}</parameter>")
    if declaration:
        out.append(f"<declaration>{declaration}</declaration>")
    for ident, label, invariant, kind in locations:
        inv = f'<label kind="invariant">{invariant}</label>' if invariant else ""
        # Where no invariant bounds the delay, the stochastic semantics needs a rate.
        if "&lt;=" not in invariant and not kind:
            inv += '<label kind="exponentialrate">1</label>'
        out.append(f'<location id="{ident}"><name>{label}</name>{inv}{f"<{kind}/>" if kind else ""}</location>')
    out.append(f'<init ref="{locations[0][0]}"/>')
    for source, target, guard, sync, update, controllable in edges:
        labels = "".join(f'<label kind="{kind}">{text}</label>' for kind, text in
                         (("guard", guard), ("synchronisation", sync), ("assignment", update)) if text)
        attribute = "" if controllable else ' controllable="false"'
        out.append(f'<transition{attribute}><source ref="{source}"/><target ref="{target}"/>{labels}</transition>')
    out.append("</template>")
    return "".join(out)


def kind_model(kind, rng):
    """The model of one kind (names of the explorer's networks are not needed here); the rates
    of the kind "rates" are drawn with rng."""
    if kind == "dynamic":
        body = ("<declaration>dynamic J(int[0,2] k); int[0,9] done;</declaration>" +
                template("Main", [("a", "A", "y &lt;= 2", "")], [("a", "a", "y &gt;= 1", "", "spawn J(done % 3), y = 0", 1)],
                         declaration="clock y;") +
                template("J", [("s", "S", "x &lt;= k + 1", ""), ("e", "E", "", "")],
                         [("s", "e", "x &gt;= k", "", "done = (done + 1) % 9", 1), ("e", "e", "", "", "exit()", 1)],
                         parameter="int[0,2] k", declaration="clock x;") +
                "<system>system Main;</system>")
    elif kind == "hybrid":
        body = ("<declaration>hybrid clock h; clock x; double d = 0.5; int n;</declaration>" +
                template("P", [("a", "A", "h' == 2 &amp;&amp; x &lt;= 3", ""), ("b", "B", "h' == -1 &amp;&amp; h &gt;= 0", "")],
                         [("a", "b", "h &gt;= 2", "", "d = d * 2", 1), ("b", "a", "h &lt;= 1", "", "x = 0, n = (n + 1) % 5", 1)]) +
                template("Q", [("q", "Q", "", "")], [("q", "q", "", "", "d = d + 0.25", 1)]) +
                "<system>system P, Q;</system>")
    elif kind == "spawned_data":
        # J has a parameter, a bounded integer, a boolean array and a double of its own, which
        # its edges read; W has a parameter and a variable but no clock; V has nothing of its own.
        body = ("<declaration>dynamic J(int[0,3] k); dynamic W(int[0,2] n); dynamic V(); int[0,9] done; "
                "double total;</declaration>" +
                template("Main", [("a", "A", "y &lt;= 2", "")],
                         [("a", "a", "y &gt;= 1", "", "spawn J(done % 4), y = 0", 1),
                          ("a", "a", "y &gt;= 0.5", "", "spawn W(done % 3), done = (done + 1) % 10", 1),
                          ("a", "a", "y &lt;= 1.5", "", "spawn V()", 1)],
                         declaration="clock y;") +
                template("J", [("s", "S", "x &lt;= k + 1", ""), ("e", "E", "x &lt;= k + 2", "")],
                         [("s", "e", "x &gt;= k", "", "m = (m + k) % 10, b[k % 2] = true, w = w * 1.5", 1),
                          ("e", "e", "b[k % 2] &amp;&amp; x &gt;= m % 3", "",
                           "done = m, total = total + w, exit()", 1)],
                         parameter="int[0,3] k", declaration="clock x; int[0,9] m = 4; bool b[2]; double w = 0.5;") +
                template("W", [("w", "W", "", "")],
                         [("w", "w", "c &lt; 5", "", "c = c + n + 1", 1), ("w", "w", "c &gt;= 2", "", "exit()", 1)],
                         parameter="int[0,2] n", declaration="int[0,9] c;") +
                template("V", [("v", "V", "", "")], [("v", "v", "", "", "exit()", 1)]) +
                "<system>system Main;</system>")
    elif kind == "rates":
        # A hybrid clock h at rates drawn from negative, zero and fractional ones in two
        # locations, beside the clock x, which bounds the time in each: windows of guards on h
        # and on x together, also where h passes its bound inside a window of x.
        first, second = rng.choice(RATES), rng.choice(RATES)
        low, high = rng.choice((0.5, 1, 1.5)), rng.choice((1.75, 2, 2.5))
        body = ("<declaration>hybrid clock h; clock x;</declaration>" +
                template("P", [("a", "A", f"h' == {first} &amp;&amp; x &lt;= 2", ""),
                               ("b", "B", f"h' == {second} &amp;&amp; x &lt;= 3", "")],
                         [("a", "b", "x &gt;= 1", "", "x = 0", 1),
                          ("a", "b", f"h &lt;= {low}", "", "x = 0", 1),
                          ("b", "a", f"x &gt;= 1.5 &amp;&amp; h &gt;= {high}", "", "x = 0", 1),
                          ("b", "a", f"h &lt; {high} &amp;&amp; x &gt; 0.25", "", "x = 0, h = 2", 1),
                          ("b", "a", "x &gt;= 2.5", "", "x = 0", 1)]) +
                "<system>system P;</system>")
    elif kind == "game":
        body = ("<declaration>clock x; int[0,3] n;</declaration>" +
                template("P", [("a", "A", "x &lt;= 4", ""), ("b", "B", "", ""), ("c", "C", "", "")],
                         [("a", "b", "x &gt;= 1", "", "n = (n + 1) % 4", 1), ("a", "c", "x &gt;= 2", "", "", 0),
                          ("b", "a", "", "", "x = 0", 0), ("c", "a", "x &gt;= 3", "", "x = 0", 1)]) +
                "<system>system P;</system>")
    elif kind == "strict":
        # Windows that strict invariants and guards end: x < 1 in A (which a loop in A resets),
        # y < 2.5 in B and a guard y < 2 to the committed C; Q's loop while y < 0.75.
        body = ("<declaration>clock x, y; int[0,3] n;</declaration>" +
                template("P", [("a", "A", "x &lt; 1", ""), ("b", "B", "y &lt; 2.5", ""), ("c", "C", "", "committed")],
                         [("a", "b", "x &gt; 0.5", "", "y = 0", 1), ("a", "a", "x &gt; 0.25", "", "x = 0, n = (n + 1) % 4", 1),
                          ("b", "c", "y &gt; 1 &amp;&amp; y &lt; 2", "", "", 1), ("c", "a", "", "", "x = 0", 1)]) +
                template("Q", [("q", "Q", "", "")], [("q", "q", "y &lt; 0.75", "", "n = (n + 1) % 4", 1)]) +
                "<system>system P, Q;</system>")
    else:
        body = ("<declaration>clock x; int[0,5] v; broadcast chan c; chan a; chan priority a &lt; c;</declaration>" +
                template("S", [("s0", "S0", "x &lt;= 2", ""), ("s1", "S1", "", "committed")],
                         [("s0", "s1", "x &gt;= 1", "c!", "", 1), ("s1", "s0", "", "a!", "x = 0", 1),
                          ("s0", "s0", "x &gt;= 2", "a!", "x = 0", 1)]) +
                template("R", [("r0", "R0", "", "")],
                         [("r0", "r0", "v &lt; 5", "c?", "v++", 1), ("r0", "r0", "", "a?", "v = 0", 1)]) +
                template("T", [("t0", "T0", "", "urgent"), ("t1", "T1", "", "")], [("t0", "t1", "", "c?", "", 1)]) +
                "<system>system S, R, T;</system>")
    return f'<?xml version="1.0" encoding="utf-8"?><nta>{body}</nta>'


KINDS = ("dynamic", "spawned_data", "hybrid", "rates", "game", "priorities", "strict")
# The rates of the kind "rates": negative, zero, fractional and whole constants, and rates that
# read clocks (whose windows the server finds by integration).
RATES = (-0.5, -1.5, -0.3, -2, 0, 0.25, 0.7, 1, 2.5, "-h", "x - 1")


def walk_kind(session, rng, semantics, steps):
    """Problems of one walk: a request without reply, a proposed step not taken, time that
    does not move on by the delay."""
    problems = []
    state = session.ask("concreteGetInitial", '""')["info"]
    info = session.ask("concreteGetSuccessor", json.dumps({"state": state, "delay": 0, "edges": [],
                                                           "interval": INTERVAL}))["info"]
    text = session.last_text
    for _ in range(steps):
        problems += read_back(session, text) + offered_steps_taken(session, info)
        proposed = session.ask("concreteGetRandom", json.dumps({"state": state, "semantics": semantics}))
        if "#error" in proposed:
            if proposed["#error"] != "No valid transitions":
                problems.append(f"from {json.dumps(state)}: semantics {semantics} answers {json.dumps(proposed)}")
            return problems
        edges, delay = proposed["info"]["edges"], proposed["info"]["delay"]
        args = {"state": state, "delay": delay, "edges": edges, "interval": INTERVAL}
        reply = session.ask("concreteGetSuccessor", json.dumps(args))
        if reply.get("res") != "ok":
            problems.append(f"from {json.dumps(state)}: semantics {semantics} proposes delay {delay!r} and edges "
                            f"{json.dumps(edges)}, which is refused: {json.dumps(reply)}")
            return problems
        reached, text = reply["info"]["state"], session.last_text
        if abs(reached["clocks"][1] - state["clocks"][1] - delay) > CLOCK_TOLERANCE * max(1.0, delay):
            problems.append(f"from {json.dumps(state)}: the delay {delay!r} reaches the time {reached['clocks'][1]!r}")
        state, info = reached, reply["info"]
        if rng.random() < 0.2:
            session.ask("concreteGetHorizon", json.dumps({"state": state, "horizon": rng.choice((0.5, 2))}))
    return problems


def check_kinds(server, folder, seed, walks, steps):
    """Walks of the models of KINDS; the failures, one line per kind that failed."""
    failed = []
    for kind in KINDS:
        document = kind_model(kind, random.Random(seed))
        with open(os.path.join(folder, f"{kind}.xml"), "w") as model:
            model.write(document)
        rng = random.Random(seed)
        session = Session(server)
        try:
            loaded = session.ask("newXMLSystem3", _quoted(document))
            if loaded.get("res") != "ok":
                problems = [f"the model is refused: {json.dumps(loaded)[:300]}"]
            else:
                problems = []
                session.ask("concreteGetInitial", '""')
                initial = session.last_text
                for number in range(walks):
                    problems += walk_kind(session, rng, number % 2, steps)
                # The server still answers, with the same initial state.
                if session.ask("concreteGetInitial", '""').get("res") != "ok":
                    problems.append("the server no longer answers")
                elif session.last_text != initial:
                    problems.append(f"the initial state {initial} is answered as {session.last_text} after the walks")
        except (RuntimeError, KeyError, TypeError, ValueError) as error:
            problems = [f"the session failed: {error}"]
        finally:
            try:
                session.close()
            except Exception as error:  # noqa: BLE001 (a server that crashed cannot be closed)
                problems.append(f"the server did not end: {error}")
        if problems:
            failed.append((kind, problems))
    return failed


def main():
    parser = seeded_cases.arguments(__doc__, program="server", count=20)
    parser.add_argument("--walks", type=int, default=4)
    parser.add_argument("--steps", type=int, default=10)
    args = parser.parse_args()

    with seeded_cases.case_folder(args.keep) as folder:
        failed = 0
        for seed in range(args.seed, args.seed + args.count):
            stem = os.path.join(folder, f"network_{seed}")
            # Every other seed walks a network with priorities, drawn apart (the explorer cannot
            # follow clock differences and priorities together).
            network = random_networks.generate(random.Random(seed), differences=True)
            if seed % 2 == 0:
                network = random_networks.generate(random.Random(f"priorities {seed}"), priorities=True)
            try:
                problems = check_network(args.server, stem, network, seed, args.walks, args.steps)
            except (RuntimeError, KeyError, TypeError, ValueError) as error:
                problems = [f"the session failed: {error}"]
            if problems:
                failed += 1
                seeded_cases.report(seed, f"the concrete simulator leaves the network's runs ({stem}.xml)",
                                    problems[:5] + ([f"... and {len(problems) - 5} more"] if len(problems) > 5 else []))
        for seed in range(args.seed, args.seed + max(1, args.count // 4)):
            for kind, problems in check_kinds(args.server, folder, seed, args.walks, args.steps):
                failed += 1
                seeded_cases.report(seed, f"the concrete simulator fails on the {kind} model ({folder}/{kind}.xml)",
                                    problems[:5])
        return seeded_cases.outcome(args.count + len(KINDS) * max(1, args.count // 4), failed)


if __name__ == "__main__":
    sys.exit(main())
