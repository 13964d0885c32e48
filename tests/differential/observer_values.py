#!/usr/bin/env python3
"""Checks the values of observed expressions against runs computed here and against simulate.

Every model here is deterministic: P stays in each of its locations for a whole number of
time units exactly (invariant y <= c, guard y >= c), then moves on, adding to the integer i and
changing the double f; Q loops every q time units (q a fraction, so that P and Q never move at
the same instant before the bound) adding to j; x is never reset (it is the time), y is P's
clock, z is Q's, and the hybrid clock h grows at a rate that P's location sets. So the run is
known here: its states before and after each transition and at the bound.

- A table of expressions with their exact extremes (a clock plus or minus an integer, a
  difference plus an integer, a hybrid clock plus an integer, ...).
- For each of COUNT cases drawn from SEED, SEED+1, ...: a model with random periods, rates and
  updates, and random expressions over the clocks, the hybrid clock, the integers and the
  double with every arithmetic operator (clock * clock too). For each expression e over a
  bound T: E[<=T; 2](max: e) and E[<=T; 2](min: e) must be the largest and smallest value of
  e over the states computed here, and the largest and smallest value of the points that
  simulate 1 [<=T] {e} plots (at the states alone: simulate takes no value between two); and the goal e >= m - 0.01 (m the largest value) must be met in
  every run, e >= m + 0.01 in none, both as Pr[<=T](<> ...) and as the MITL <>[0,T] (a
  move of P at T counts, whatever the other process's periods add up to).

- Instants at the bound (their own draws, "instants SEED"): P moves just before, at or just
  after the bound, at times 1e3 and 1e9, by the least difference a model states there (1, and
  2^-20 where a clock grows at rate 2^20), beside a process whose sums round: E(max)/E(min),
  Pr[<=T], the MITL window and simulate on the same runs count the move alike, and only where
  it is at or before the bound. Bounds on a clock of another rate ([h<=T], h' == 0.25 .. 4,
  changing at a move) end every run where h reaches T, in E, Pr and simulate.

- Facts of single runs (RUN_FACTS, derived by hand): a move that sets the bound clock past the
  bound (outside the run for every observer); a clock reset a moment ago is never placed on a
  whole number by the rounding of other clocks, however long the run; a value exact in binary
  reached at the bound (2.5) is found there by every observer whatever a neighbour's delays add
  up to; a clock at rate 2 stays twice x.

An expression that multiplies two clocks may be largest between two states: there the values
found here are taken at every discretisation step too, and the extremes may differ by the
step's effect (1e-3 relative).

    observer_values.py VASKEL_SERVER [--seed S] [--count N] [--keep FOLDER]

Exit status: 0 when all agree, 1 otherwise.
"""
import json
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import seeded_cases  # noqa: E402
import session_test  # noqa: E402
from differential_test import _quoted  # noqa: E402

SAMPLE = re.compile(r"Displayed sample set: \{ ([^}]*) \}")
RUNS = re.compile(r"\((\d+)/(\d+) runs\)")
ALIKE = re.compile(r"E\((?:max|min)\) = ≈ ([-0-9.e+]+)\s*$")
MITL_RUNS = re.compile(r"\((\d+) runs\) Pr\(MITL\) in \[([-0-9.e+]+),([-0-9.e+]+)\]")
EXACT = 1e-9
SAMPLED = 1e-3
GOAL_MARGIN = 0.01
# The discretisation step at which values that multiply clocks are taken here.
STEP = 0.01


class Model:
    """P's locations (period c, rate r of h, increment a of i, factor b and addend e of f),
    Q's period q and increment of j, and which clock resets when P moves on."""

    def __init__(self, periods, rates, adds, factors, addends, q, j_add):
        self.periods, self.rates, self.adds = periods, rates, adds
        self.factors, self.addends, self.q, self.j_add = factors, addends, q, j_add

    def xml(self):
        locations, edges = [], []
        n = len(self.periods)
        for k in range(n):
            locations.append(
                f'<location id="p{k}"><name>L{k}</name><label kind="invariant">y &lt;= {self.periods[k]} '
                f"&amp;&amp; h' == {self.rates[k]}</label></location>")
            edges.append(
                f'<transition><source ref="p{k}"/><target ref="p{(k + 1) % n}"/><label kind="guard">y &gt;= '
                f'{self.periods[k]}</label><label kind="assignment">y = 0, i = i + {self.adds[k]}, '
                f"f = f * {self.factors[k]} + {self.addends[k]}</label></transition>")
        return ('<?xml version="1.0" encoding="utf-8"?>\n<nta><declaration>clock x, y, z; hybrid clock h; '
                "int i = 1, j = 0; double f = 0.5;</declaration>"
                f'<template><name>P</name>{"".join(locations)}<init ref="p0"/>{"".join(edges)}</template>'
                f'<template><name>Q</name><location id="q"><name>Q0</name><label kind="invariant">z &lt;= '
                f'{self.q}</label></location><init ref="q"/><transition><source ref="q"/><target ref="q"/>'
                f'<label kind="guard">z &gt;= {self.q}</label><label kind="assignment">z = 0, j = j + '
                f"{self.j_add}</label></transition></template><system>system P, Q;</system></nta>")

    def states(self, bound, sampled):
        """The valuations of the run up to the bound: before and after every transition, at the
        bound, and every STEP when sampled (dicts of the variables' values)."""
        v = dict(x=0.0, y=0.0, z=0.0, h=0.0, i=1, j=0, f=0.5)
        location, t = 0, 0.0
        out = [dict(v)]
        while True:
            p_due = self.periods[location] - v["y"]
            q_due = self.q - v["z"]
            due = min(p_due, q_due)
            stop = t + due > bound
            delay = bound - t if stop else due
            if sampled:
                k = 1
                while k * STEP < delay:
                    out.append(advanced(v, k * STEP, self.rates[location]))
                    k += 1
            v = advanced(v, delay, self.rates[location])
            t += delay
            out.append(dict(v))
            if stop:
                return out
            if p_due <= q_due:
                v.update(y=0.0, i=v["i"] + self.adds[location], f=v["f"] * self.factors[location] +
                         self.addends[location])
                location = (location + 1) % len(self.periods)
            else:
                v.update(z=0.0, j=v["j"] + self.j_add)
            out.append(dict(v))


def advanced(v, d, rate):
    w = dict(v)
    for clock in ("x", "y", "z"):
        w[clock] += d
    w["h"] += rate * d
    return w


def c_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def c_mod(a, b):
    return a - b * c_div(a, b)


class Expr:
    """An expression: its text in the model, how to evaluate it (a function of the
    valuation), whether it is integral and whether it reads a clock."""

    def __init__(self, text, value, integral, clocks):
        self.text, self.value, self.integral, self.clocks = text, value, integral, clocks


def leaf(rng):
    roll = rng.random()
    if roll < 0.45:
        name = rng.choice("xyzh")
        return Expr(name, lambda v, n=name: v[n], False, 1)
    if roll < 0.7:
        name = rng.choice("ij")
        return Expr(name, lambda v, n=name: v[n], True, 0)
    if roll < 0.8:
        return Expr("f", lambda v: v["f"], False, 0)
    if roll < 0.92:
        c = rng.randint(0, 9)
        return Expr(str(c), lambda v, c=c: c, True, 0)
    c = rng.choice((0.5, 1.25, 2.0, 0.1))
    return Expr(repr(c), lambda v, c=c: c, False, 0)


def expression(rng, depth):
    """A random expression; a product of two clocks now and then (clocks counts the clock
    factors of the largest product)."""
    if depth == 0 or rng.random() < 0.1:
        return leaf(rng)
    op = rng.choice(["+", "+", "-", "-", "*", "/", "%", "neg"])
    if op == "neg":
        a = expression(rng, depth - 1)
        return Expr(f"-{operand(a)}", lambda v: -a.value(v), a.integral, a.clocks)
    a = expression(rng, depth - 1)
    if op in ("/", "%"):
        # By a constant that is not 0, integral for %.
        c = rng.randint(1, 4)
        if op == "%" or (a.integral and rng.random() < 0.5):
            a = a if a.integral else Expr("i", lambda v: v["i"], True, 0)
            if op == "%":
                return Expr(f"{operand(a)} % {c}", lambda v: c_mod(a.value(v), c), True, 0)
            return Expr(f"{operand(a)} / {c}", lambda v: c_div(a.value(v), c), True, 0)
        d = c + 0.5
        return Expr(f"{operand(a)} / {d!r}", lambda v: a.value(v) / d, False, a.clocks)
    b = expression(rng, depth - 1)
    if op == "*" and a.clocks and b.clocks and (a.clocks + b.clocks > 2 or rng.random() < 0.7):
        b = leaf(rng) if rng.random() < 0.5 else Expr("2", lambda v: 2, True, 0)
        if b.clocks:
            b = Expr("3", lambda v: 3, True, 0)
    integral = a.integral and b.integral
    clocks = a.clocks + b.clocks if op == "*" else max(a.clocks, b.clocks)
    functions = {"+": lambda v: a.value(v) + b.value(v), "-": lambda v: a.value(v) - b.value(v),
                 "*": lambda v: a.value(v) * b.value(v)}
    return Expr(f"{operand(a)} {op} {operand(b)}", functions[op], integral, clocks)


def operand(e):
    """The expression as an operand: in parentheses unless it is a name or a number."""
    return e.text if re.fullmatch(r"[\w.]+", e.text) else f"({e.text})"


# Exact extremes over runs of the first model of the table (P stays in L0 for ever: x = y = t,
# h' == 2, i = 1, j = 0 up to 2), as (expression, bound, largest, smallest).
TABLE_MODEL = Model([50], [2], [0], [1], [0], 50, 1)
TABLE = [
    ("x + 1", 2, 3, 1), ("1 + x", 2, 3, 1), ("x - 1", 2, 1, -1), ("x + i", 2, 3, 1), ("h + 1", 2, 5, 1),
    ("x - x + 1", 2, 1, 1), ("x - 5", 2, -3, -5), ("x - y + 1", 2, 1, 1), ("1 - (x - y)", 2, 1, 1),
    ("x - y + i + 2", 2, 3, 3), ("h - i", 2, 3, -1), ("i + h", 2, 5, 1), ("-(x + 1)", 2, -1, -3),
    ("(x + 1) - (y + 1)", 2, 0, 0), ("x + 1 - i", 2, 2, 0), ("1 - x", 2, 1, -1), ("h - x + 1", 2, 3, 1),
]


def sampled_value(info):
    """The one value every run of an E query gave (its displayed sample set, or, where every
    run's value is alike, the reply's message, which states it without a plot), ("several",
    values) when they differ, or ("no value", message)."""
    found = ("no value", info.get("message") or info.get("error"))
    for plot in info.get("plots", []):
        sample = SAMPLE.search(plot.get("comments", ""))
        if sample:
            values = numbers(sample.group(1))
            found = values[0] if len(set(values)) == 1 else ("several", values)
    alike = ALIKE.search(info.get("message") or "")
    if alike and isinstance(found, tuple) and found[0] == "no value":
        found = float(alike.group(1))
    return found


def numbers(text):
    return [float(word) for word in text.replace(",", " ").split()]


class Checker:
    def __init__(self, session):
        self.session = session
        self.problems = []

    def extreme(self, bound, maximum, text):
        query = f"E[<={bound}; 2]({'max' if maximum else 'min'}: {text})"
        info = self.session.check(query)
        for plot in info.get("plots", []):
            found = SAMPLE.search(plot.get("comments", ""))
            if found:
                values = numbers(found.group(1))
                return values[0] if len(set(values)) == 1 else ("several", values)
        return ("no value", info.get("message") or info.get("error"))

    def simulated(self, bound, text):
        info = self.session.check(f"simulate 1 [<={bound}] {{{text}}}")
        points = [p["y"] for p in info["plots"][0]["data"][0]["points"]]
        return max(points), min(points)

    def runs(self, query):
        info = self.session.check(query)
        message = info.get("message", "")
        found = RUNS.search(message)
        if found:
            return int(found.group(1)), int(found.group(2))
        found = MITL_RUNS.search(message)
        if found:
            n = int(found.group(1))
            low, high = float(found.group(2)), float(found.group(3))
            return (n if low > 0.5 else 0 if high < 0.5 else -1), n
        return None, message or info.get("error")

    def same(self, found, wanted, tolerance):
        return isinstance(found, float) and abs(found - wanted) <= tolerance * max(1.0, abs(wanted))

    def expect(self, what, found, wanted, tolerance):
        """wanted: one value, or a set of values any of which is right."""
        choices = wanted if isinstance(wanted, set) else {wanted}
        if not any(self.same(found, choice, tolerance) for choice in choices):
            self.problems.append(f"{what}: {found!r}, expected {' or '.join(map(repr, sorted(choices)))}")

    def check(self, text, bound, extremes, plotted, tolerance, goals):
        """extremes and plotted: (largest, smallest), each a value or a set of right values."""
        largest, smallest = extremes
        self.expect(f"E[<={bound}](max: {text})", self.extreme(bound, True, text), largest, tolerance)
        self.expect(f"E[<={bound}](min: {text})", self.extreme(bound, False, text), smallest, tolerance)
        high, low = self.simulated(bound, text)
        self.expect(f"simulate [<={bound}] {{{text}}}: largest", high, plotted[0], EXACT)
        self.expect(f"simulate [<={bound}] {{{text}}}: smallest", low, plotted[1], EXACT)
        if not goals or isinstance(largest, set):
            return
        for above, wanted in ((largest - GOAL_MARGIN, "every"), (largest + GOAL_MARGIN, "no")):
            queries = [f"Pr[<={bound}](<> {text} >= {above!r})"]
            if goals == "mitl":
                queries.append(f"Pr(<>[0,{bound}] {text} >= {above!r})")
            for query in queries:
                met, total = self.runs(query)
                if met != (total if wanted == "every" else 0):
                    self.problems.append(f"{query}: {met} of {total} runs, expected {wanted} run")


def check_model(server, stem, model, cases):
    with open(stem + ".xml", "w") as out:
        out.write(model.xml())
    session = session_test.Session(server)
    try:
        loaded = session.ask("newXMLSystem3", _quoted(model.xml()))
        if loaded.get("res") != "ok":
            return [f"the model is refused: {json.dumps(loaded)[:300]}"]
        checker = Checker(session)
        for text, bound, extremes, plotted, tolerance, goals in cases:
            checker.check(text, bound, extremes, plotted, tolerance, goals)
        return checker.problems
    finally:
        session.close()


def random_case(rng):
    n = rng.randint(1, 3)
    model = Model([rng.randint(1, 3) for _ in range(n)], [rng.choice((0, 1, 2, 3)) for _ in range(n)],
                  [rng.randint(-2, 3) for _ in range(n)], [rng.choice((1, 0.5, 2)) for _ in range(n)],
                  [rng.choice((0, 1, -0.25)) for _ in range(n)], rng.choice((1.3, 1.7, 2.3)), rng.randint(1, 2))
    # Bounds are whole: P may move at the bound, and that move belongs to the run.
    bound = rng.randint(2, 7)
    cases = []
    for _ in range(5):
        e = expression(rng, rng.randint(2, 3))
        sampled = e.clocks > 1
        # A move of P at the bound's very instant belongs to the run, whatever the rounding of
        # the sums of Q's fractional periods: the extremes and the goals count it.
        values = [e.value(v) for v in model.states(bound, sampled)]
        points = [e.value(v) for v in model.states(bound, False)]
        goals = None if e.integral else "mitl"
        cases.append((e.text, bound, (max(values), min(values)), (max(points), min(points)),
                      SAMPLED if sampled else EXACT, goals))
    return model, cases


# Instants at the bound, apart from the random cases above: every observer on the same runs
# counts the same moves. P leaves A (i = 1) at an exact instant m where a clock at rate 2^k
# reaches 2^k m (whole numbers within the range of int, so no sum rounds on P's side), with m just before, at or just
# after the bound T by the least difference a model states at that size of time: 1 and 2^-20
# at 1e3 (the latter where h' == 2^20), 1 at 1e9. Q loops beside it every q, a period whose
# sums round, so P's instant is cut up by Q's moves. E(max: i), E(min: 1 - i), Pr[<=T](<> P.B),
# Pr(<>[0,T] P.B), Pr[<=T]([] i == 0) and the last point simulate plots must all say whether
# m <= T. Then bounds on a clock h whose rate is not 1 (P switches its rate at a move):
# [h<=T] ends each run where h reaches T, so E(max: x) is the time that takes, E(max: h) is T,
# and simulate's last point is there.
INSTANT_SIZES = [(1000, 1, 9.7), (1000, 2 ** -20, 9.7), (10 ** 9, 1, 10 ** 8 + 0.3)]


def instant_model(m, rate, q):
    """P moves where h (h' == rate, a power of 2) reaches rate * m; Q loops every q."""
    reach = repr(rate * m) if rate * m != int(rate * m) else str(int(rate * m))
    return ('<?xml version="1.0" encoding="utf-8"?>\n<nta><declaration>clock x, z; hybrid clock h; int i, j;'
            '</declaration><template><name>P</name><location id="a"><name>A</name><label kind="invariant">'
            f"h &lt;= {reach} &amp;&amp; h' == {rate}</label></location><location id=\"b\"><name>B</name>"
            '</location><init ref="a"/><transition><source ref="a"/><target ref="b"/><label kind="guard">'
            f'h &gt;= {reach}</label><label kind="assignment">i = 1</label></transition></template>'
            '<template><name>Q</name><location id="q"><name>Q0</name><label kind="invariant">'
            f'z &lt;= {q!r}</label></location><init ref="q"/><transition><source ref="q"/><target ref="q"/>'
            f'<label kind="guard">z &gt;= {q!r}</label><label kind="assignment">z = 0, j = j + 1</label>'
            "</transition></template><system>system P, Q;</system></nta>")


def instant_cases(rng):
    """(name, model xml, bound T, whether P's move at m belongs to the run) for one case of
    each size and side."""
    cases = []
    for bound, difference, q in INSTANT_SIZES:
        rate = 2 ** 20 if difference < 1 else 1 if bound > 10 ** 6 else rng.choice((1, 2, 4))
        for side in (-1, 0, 1):
            m = bound + side * difference
            cases.append((f"move at {m!r}, bound {bound}", instant_model(m, rate, q), bound, side <= 0))
    return cases


def check_instants(session, bound, moved):
    """Whether every observer counts P's move: the problems found."""
    checker = Checker(session)
    problems = []
    count = 1.0 if moved else 0.0
    checker.expect(f"E[<={bound}](max: i)", checker.extreme(bound, True, "i"), count, EXACT)
    checker.expect(f"E[<={bound}](min: 1 - i)", checker.extreme(bound, False, "1 - i"), 1 - count, EXACT)
    info = session.check(f"simulate 1 [<={bound}] {{i}}")
    last = info["plots"][0]["data"][0]["points"][-1]
    if last["y"] != count or last["x"] != bound:
        problems.append(f"simulate 1 [<={bound}] {{i}} ends at {last}, expected x {bound}, y {count}")
    for query, wanted in ((f"Pr[<={bound}](<> P.B)", moved), (f"Pr(<>[0,{bound}] P.B)", moved),
                          (f"Pr[<={bound}]([] i == 0)", not moved)):
        met, total = checker.runs(query)
        if met != (total if wanted else 0):
            problems.append(f"{query}: {met} of {total} runs, expected {'every' if wanted else 'no'} run")
    return checker.problems + problems


# (rate of h in A, time P moves to B, rate of h in B, bound T on h) with rates that are binary
# fractions, so the time h reaches T is exact.
RATED_BOUNDS = [(0.5, 2, 0.5, 2), (0.5, 2, 2, 3), (2, 1, 0.25, 3), (4, 1, 0.5, 2), (0.25, 4, 4, 1), (1.5, 2, 0.5, 4)]


def rated_model(rate_a, switch, rate_b, q):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<nta><declaration>clock x, y, z; hybrid clock h; int i, j;'
            '</declaration><template><name>P</name><location id="a"><name>A</name><label kind="invariant">'
            f"y &lt;= {switch} &amp;&amp; h' == {rate_a}</label></location><location id=\"b\"><name>B</name>"
            f"<label kind=\"invariant\">h' == {rate_b}</label></location><init ref=\"a\"/><transition>"
            f'<source ref="a"/><target ref="b"/><label kind="guard">y &gt;= {switch}</label>'
            '<label kind="assignment">i = 1</label></transition></template>'
            '<template><name>Q</name><location id="q"><name>Q0</name><label kind="invariant">'
            f'z &lt;= {q!r}</label></location><init ref="q"/><transition><source ref="q"/><target ref="q"/>'
            f'<label kind="guard">z &gt;= {q!r}</label><label kind="assignment">z = 0, j = j + 1</label>'
            "</transition></template><system>system P, Q;</system></nta>")


def check_rated_bound(session, rate_a, switch, rate_b, bound):
    """[h<=T]: the runs end where h reaches T (by hand: T / rate_a before the switch, else
    switch + (T - rate_a * switch) / rate_b)."""
    at_switch = rate_a * switch
    end = bound / rate_a if bound <= at_switch else switch + (bound - at_switch) / rate_b
    checker = Checker(session)
    for text, wanted in (("x", end), ("h", float(bound)), ("i", 1.0 if end >= switch else 0.0)):
        found = sampled_value(session.check(f"E[h<={bound}; 2](max: {text})"))
        checker.expect(f"E[h<={bound}](max: {text})", found, wanted, EXACT)
    info = session.check(f"simulate 1 [h<={bound}] {{x, h}}")
    ends = [plot_data["points"][-1] for plot_data in info["plots"][0]["data"]]
    checker.expect(f"simulate 1 [h<={bound}] {{x, h}}: last x", float(ends[0]["y"]), end, EXACT)
    checker.expect(f"simulate 1 [h<={bound}] {{x, h}}: last h", float(ends[1]["y"]), float(bound), EXACT)
    for above, wanted in ((end - GOAL_MARGIN, True), (end + GOAL_MARGIN, False)):
        query = f"Pr[h<={bound}](<> x >= {above!r})"
        met, total = checker.runs(query)
        if met != (total if wanted else 0):
            checker.problems.append(f"{query}: {met} of {total} runs, expected {'every' if wanted else 'no'} run")
    return checker.problems


# Facts of single runs, derived by hand, each on its own model (lean: one query per fact).
# - A move past the bound: P leaves A at x = 1 setting the bound clock h (rate 1) to 5, past
#   [h<=2], and k to 1: the state it enters is not the run's, so Pr, E(max: k) and simulate
#   see k 0, and E(max: h) is 1, h's value before the move.
JUMP_MODEL = ('<?xml version="1.0" encoding="utf-8"?>\n<nta><declaration>clock x; hybrid clock h; int k;</declaration>'
              '<template><name>P</name><location id="a"><name>A</name><label kind="invariant">x &lt;= 1 &amp;&amp; '
              'h\' == 1</label></location><location id="b"><name>B</name></location><init ref="a"/><transition>'
              '<source ref="a"/><target ref="b"/><label kind="guard">x &gt;= 1</label><label kind="assignment">'
              'h = 5, k = 1</label></transition></template><system>system P;</system></nta>')

# - A clock placed on a whole number by the rounding of other clocks: Q loops with exponential
#   delays, one loop guarded by y == 1 counting hits, while P resets y with exponential delays
#   beside 100 clocks never reset. y == 1 holds on a set of measure zero: no run ever takes that
#   loop, however much the time and the 100 clocks (10^5 each at the bound) rounded, so the
#   largest count of hits is 0 in every run.
SNAP_MODEL = ('<?xml version="1.0" encoding="utf-8"?>\n<nta><declaration>clock y; clock z[100]; '
              'int[0,2000000000] hits;</declaration><template><name>Q</name><location id="a"><name>A</name>'
              '<label kind="exponentialrate">1</label></location><init ref="a"/><transition><source ref="a"/>'
              '<target ref="a"/><label kind="guard">y == 1</label><label kind="assignment">hits++</label>'
              '</transition><transition><source ref="a"/><target ref="a"/></transition></template><template>'
              '<name>P</name><location id="a"><name>A</name><label kind="exponentialrate">1</label></location>'
              '<init ref="a"/><transition><source ref="a"/><target ref="a"/><label kind="assignment">y = 0'
              '</label></transition></template><system>system Q, P;</system></nta>')

# - A value reached exactly at the bound: P resets y at x = 0.5 and leaves B at x = 3, the
#   bound, so y is 2.5 there, a value exact in binary, whatever the process beside P adds to
#   the sums (a loop every 0.1, or exponential delays of rate 3): every observer finds 2.5.
def bound_value_model(neighbour):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<nta><declaration>clock x, y, w; int k;</declaration>'
            '<template><name>P</name><location id="a"><name>A</name><label kind="invariant">x &lt;= 0.5</label>'
            '</location><location id="b"><name>B</name><label kind="invariant">x &lt;= 3</label></location>'
            '<location id="c"><name>C</name></location><init ref="a"/><transition><source ref="a"/>'
            '<target ref="b"/><label kind="guard">x &gt;= 0.5</label><label kind="assignment">y = 0, k = 1'
            '</label></transition><transition><source ref="b"/><target ref="c"/><label kind="guard">x &gt;= 3'
            f'</label><label kind="assignment">k = 2</label></transition></template>{neighbour}'
            '<system>system P, N;</system></nta>')


TENTH_LOOP = ('<template><name>N</name><location id="n"><name>L</name><label kind="invariant">w &lt;= 0.1</label>'
              '</location><init ref="n"/><transition><source ref="n"/><target ref="n"/><label kind="guard">'
              'w &gt;= 0.1</label><label kind="assignment">w = 0</label></transition></template>')
EXPONENTIAL_LOOP = ('<template><name>N</name><location id="n"><name>L</name><label kind="exponentialrate">3'
                    '</label></location><init ref="n"/><transition><source ref="n"/><target ref="n"/>'
                    '</transition></template>')
BOUND_VALUE_CHECKS = [("every", "Pr[<=3](<> y >= 2.5)"), ("every", "Pr(<>[0,3] y >= 2.5)"),
                      ("every", "Pr[<=3](<> P.C && y >= 2.5)"), ("value", "E[<=3; 2](max: y)", 2.5),
                      ("last", "simulate 1 [<=3] {y}", 2.5)]

# - A hybrid clock at rate 2 beside x: h is 2 * x at every instant, exactly.
DOUBLE_RATE_MODEL = ('<?xml version="1.0" encoding="utf-8"?>\n<nta><declaration>clock x; hybrid clock h;'
                     '</declaration><template><name>P</name><location id="a"><name>A</name><label kind="invariant">'
                     'x &lt;= 1 &amp;&amp; h\' == 2</label></location><location id="b"><name>B</name>'
                     '<label kind="invariant">h\' == 2</label></location><init ref="a"/><transition><source ref="a"/>'
                     '<target ref="b"/><label kind="guard">x &gt;= 1</label></transition></template>'
                     '<system>system P;</system></nta>')

# (name, model, check): check is ("every" | "none", Pr query), ("value", E query, value) or
# ("last", simulate query, value of the last point).
RUN_FACTS = [
    ("a move past the bound", JUMP_MODEL, [("none", "Pr[h<=2](<> k == 1)"), ("value", "E[h<=2; 2](max: k)", 0.0),
                                           ("value", "E[h<=2; 2](max: h)", 1.0),
                                           ("last", "simulate 1 [h<=2] {k}", 0.0)]),
    ("a clock just reset beside 100 large clocks", SNAP_MODEL, [("value", "E[<=100000; 8](max: hits)", 0.0)]),
    ("2.5 at the bound beside a loop every 0.1", bound_value_model(TENTH_LOOP), BOUND_VALUE_CHECKS),
    ("2.5 at the bound beside exponential delays", bound_value_model(EXPONENTIAL_LOOP), BOUND_VALUE_CHECKS),
    ("h' == 2 beside x", DOUBLE_RATE_MODEL, [("every", "Pr([][0,5] h - 2*x <= 0)"),
                                             ("every", "Pr[<=5]([] h - 2*x <= 0)"),
                                             ("value", "E[<=5; 2](max: (h - 2*x) * 1e16)", 0.0)]),
]


def check_run_facts(session, checks):
    checker = Checker(session)
    for check in checks:
        if check[0] in ("every", "none"):
            met, total = checker.runs(check[1])
            if met != (total if check[0] == "every" else 0):
                checker.problems.append(f"{check[1]}: {met} of {total} runs, expected {check[0]}")
        elif check[0] == "value":
            query, wanted = check[1], check[2]
            checker.expect(query, sampled_value(session.check(query)), wanted, EXACT)
        else:
            info = session.check(check[1])
            last = info["plots"][0]["data"][0]["points"][-1]
            checker.expect(f"{check[1]}: last point", float(last["y"]), check[2], EXACT)
    return checker.problems


def with_session(server, stem, xml, check):
    with open(stem + ".xml", "w") as out:
        out.write(xml)
    session = session_test.Session(server)
    try:
        loaded = session.ask("newXMLSystem3", _quoted(xml))
        if loaded.get("res") != "ok":
            return [f"the model is refused: {json.dumps(loaded)[:300]}"]
        return check(session)
    except (RuntimeError, KeyError, IndexError, TypeError, ValueError) as error:
        return [f"the session failed: {error}"]
    finally:
        session.close()


def check_instant_cases(server, folder, seed):
    """The instant and rated-bound cases of a seed (their own random draws): the problems."""
    rng = random.Random(f"instants {seed}")
    problems = []
    for k, (name, xml, bound, moved) in enumerate(instant_cases(rng)):
        stem = os.path.join(folder, f"instant_{seed}_{k}")
        problems += [f"{name}: {p}" for p in with_session(server, stem, xml, lambda s: check_instants(s, bound, moved))]
    rate_a, switch, rate_b, bound = rng.choice(RATED_BOUNDS)
    q = rng.choice((0.3, 0.7, 1.1))
    stem = os.path.join(folder, f"rated_{seed}")
    problems += [f"h' == {rate_a} then {rate_b} at {switch}, [h<={bound}]: {p}" for p in
                 with_session(server, stem, rated_model(rate_a, switch, rate_b, q),
                              lambda s: check_rated_bound(s, rate_a, switch, rate_b, bound))]
    return problems


def main():
    parser = seeded_cases.arguments(__doc__, program="server", count=10)
    args = parser.parse_args()
    with seeded_cases.case_folder(args.keep) as folder:
        failed = 0
        table = [(text, bound, (high, low), (high, low), EXACT, "mitl") for text, bound, high, low in TABLE]
        problems = check_model(args.server, os.path.join(folder, "table"), TABLE_MODEL, table)
        if problems:
            failed += 1
            seeded_cases.report("table", "observed values of the table", problems)
        for k, (name, xml, checks) in enumerate(RUN_FACTS):
            problems = with_session(args.server, os.path.join(folder, f"fact_{k}"), xml,
                                    lambda session, checks=checks: check_run_facts(session, checks))
            if problems:
                failed += 1
                seeded_cases.report("facts", name, problems[:6])
        for seed in range(args.seed, args.seed + args.count):
            model, cases = random_case(random.Random(seed))
            stem = os.path.join(folder, f"model_{seed}")
            try:
                problems = check_model(args.server, stem, model, cases)
            except (RuntimeError, KeyError, IndexError, TypeError, ValueError) as error:
                problems = [f"the session failed: {error}"]
            if problems:
                failed += 1
                seeded_cases.report(seed, f"observed values disagree ({stem}.xml)", problems[:6])
            instant_problems = check_instant_cases(args.server, folder, seed)
            if instant_problems:
                failed += 0 if problems else 1
                seeded_cases.report(seed, "observers count different moves at the bound", instant_problems[:6])
        return seeded_cases.outcome(args.count + 1 + len(RUN_FACTS), failed)


if __name__ == "__main__":
    sys.exit(main())
