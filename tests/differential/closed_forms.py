#!/usr/bin/env python3
"""Checks statistical answers about clocks between events against their closed forms.

For each of COUNT cases drawn from SEED, SEED+1, ... four small models get queries whose
answers follow in closed form, and vaskel-check (with the case's seed) must give them:

- MITL over a clock: P leaves A for B after T ~ U[0, L] and x is never reset, so x is the time;
  atoms over x change their values while P waits (x < k until B: k / L; always within [0, M]
  x <= k: 0 when k < M, 1 over [0, k]; x >= k and still in A at some time: (L - k) / L; ...),
  and an atom that reads x as a plain value (x * (M - x) >= v, which holds around M / 2).
- MITL over a hybrid clock: h grows at rate r while P is in A and stops in B, so h < c until B
  has the probability P(T < c / r) = c / (r L).
- Expressions that read a clock as a plain value on a run with no event inside: P waits in A
  until t == L, so t * (L - t) peaks at L^2 / 4 and (t - a) * (t - b) bottoms out at
  -((b - a) / 2)^2, both between the run's two events, as extremes and as goals.
- Hybrid clocks whose rate depends on themselves: x' == a - x from 0 (x(t) = a (1 - e^-t)) or
  x' == x + 1 from 0 (x(t) = e^t - 1), with the invariant x <= b and an edge guarded x >= b:
  every run leaves at tau = ln(a / (a - b)) or ln(b + 1), with x on b.

- Fixed periods: P (and now and then Q) take a self-loop every c time units exactly (c a
  fraction: 0.3, 0.5, 2.5, ...), x is never reset, under a discretisation step drawn from 0.1,
  0.01 and 0.001: goals, extremes and atoms that read x as a plain value are met at the bound
  or where the window closes, and the state a delay reaches before the loop counts (y reaches
  c: <> y >= c holds, [] y < c fails, in both kinds of query), never a false time-lock; a
  hybrid clock h' == 2 in P's location is 2 * x at every instant.
- The same until, eventually and always asked as MITL and with a run bound: P leaves A after
  T ~ U[lo, hi] while a periodic process Q runs beside it; q reads the time x (fails within a
  delay), a hybrid clock g' == a - g (crosses c inside an integration step), or, where a clock
  at a fractional rate makes runs integrate in whole steps, Q's clock y (fails exactly where a
  step ends). Both forms answer the closed form P(T <= k), P(T >= k), P(T < tau).
- An until whose left operand fails exactly where an integration step ends: L loops at rate 1
  and resets x1 while a clock at a fractional rate makes runs integrate in whole steps;
  (x1 <= 1) U (t >= s) and [] x1 <= 1, in both forms, against P(no gap longer than 1 before
  s) of the Poisson process, from its renewal equation.
- Instants: P moves where x reaches a and b (whole numbers) while Q loops every c: windows
  that open or close at a move ([0,a], [a,a], [b,b]), a move at the time bound, the largest
  value of a counter, and Q's clock under its invariant z <= c (never past c, also for an
  until whose left operand reads a clock as a plain value).

- Next steps: P moves A -> B -> C and Q moves once, at distinct known instants, so the run's
  transitions come in a known order: X^k p reads the state after the k-th transition (never
  a delay, nor the state a delay reaches before a move, also where a window there makes it an
  instant of the formula); past the last transition X^k p fails.
- Sums over spawned processes as the whole observed expression: a spawner starts a worker
  every time unit while fewer than K run, each leaves after K: at most K run, their clocks add
  up to at most K (K + 1) / 2 (the instant before the oldest leaves, where the oldest's
  clock is K), and goals and atoms on these sums are met there and never passed. The same
  beside a second dynamic template that no query reads: the sums count the workers alone.
- Trace options: the next steps' queries under -t 0, 1 or 2 (by the seed) answer as without.
- Strategies beside periodic neighbours: learned maxE/minE strategies of a choice between a
  uniform delay and a wait to an exact instant, and a minE(x) strategy of a single wait, each
  beside a process that loops every 0.1, 0.3 or 0.7 (its loop controllable): the values
  under the strategies are the closed forms (the better route's cost, the bound), never a
  false time-lock a rounding step short of the neighbour's guard.

Every model is also checked with an unrelated process beside it, looping every 0.1, 0.3 or
0.7 time units or after exponential delays: where its moves fall in between must change no
answer.

A probability passes when the closed form lies in the reported confidence interval widened by
its own width on either side (so about six standard deviations around the estimate: a right
answer fails by chance with a negligible probability); an expected value when it lies within
twice the half-width of its interval, or within 1e-3 (relative above 1) when the runs all gave
one value (the expressions are taken once per discretisation step, 0.01, which the extremes of
a parabola miss by less than 1e-4).

    closed_forms.py VASKEL_CHECK [--seed S] [--count N] [--keep FOLDER] [--jobs J]

Exit status: 0 when every answer is right, 1 otherwise.
"""
import concurrent.futures
import math
import os
import random
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import seeded_cases  # noqa: E402

INTERVAL = re.compile(r"in \[([-0-9.e+]+),([-0-9.e+]+)\]")
ESTIMATE = re.compile(r"E\((?:max|min)\) = (?:≈ )?([-0-9.e+]+)(?: ± ([-0-9.e+]+))?")
VALUE_TOLERANCE = 1e-3


def nta(declaration, templates, system):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<nta>\n<declaration>' + declaration + "</declaration>\n"
            + "".join(templates) + "<system>system " + system + ";</system>\n</nta>\n")


def template(name, invariant_a, invariant_b, guard):
    def label(kind, text):
        return f'<label kind="{kind}">{text}</label>' if text else ""
    escape = lambda text: text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return (f"<template><name>{name}</name>\n"
            f'<location id="a"><name>A</name>{label("invariant", escape(invariant_a))}</location>\n'
            f'<location id="b"><name>B</name>{label("invariant", escape(invariant_b))}</location>\n'
            '<init ref="a"/>\n'
            f'<transition><source ref="a"/><target ref="b"/>{label("guard", escape(guard))}</transition>\n'
            "</template>\n")


def number(value):
    return f"{value:.6f}".rstrip("0").rstrip(".")


def mitl_case(rng):
    """MITL over a clock x (the time) and a hybrid clock h, P leaving A after U[0, L]."""
    length = rng.randint(2, 8)
    k = rng.randint(1, length - 1)
    window = length + rng.randint(1, 5)
    rate = rng.choice([2, 3])
    c = rng.randint(1, rate * length - 1)
    peak = window * window / 4
    model = nta("clock x;\nhybrid clock h;",
                [template("P", f"x <= {length} && h' == {rate}", "h' == 0", "")], "P")
    queries = [
        (f"Pr (x < {k} U[0,{window}] P.B)", "p", k / length),
        (f"Pr (x <= {k} U[0,{window}] P.B)", "p", k / length),
        (f"Pr (x < {k} U[0,{window}] x >= {k})", "p", 1.0),
        (f"Pr (x <= {k - 1} U[0,{window}] x >= {k})", "p", 0.0),
        (f"Pr ([][0,{window}] x <= {k})", "p", 0.0),
        (f"Pr ([][0,{k}] x <= {k})", "p", 1.0),
        (f"Pr (<>[0,{k}] x >= {k})", "p", 1.0),
        (f"Pr (<>[0,{window}] (x >= {k} && P.A))", "p", (length - k) / length),
        (f"Pr (<>[0,{window}] x * ({window} - x) >= {number(peak - 1)})", "p", 1.0),
        (f"Pr ([][0,{window}] x * ({window} - x) < {number(peak - 1)})", "p", 0.0),
        (f"Pr (h < {c} U[0,{window}] P.B)", "p", c / (rate * length)),
        (f"Pr (<>[0,{window}] (h >= {c} && P.A))", "p", 1 - c / (rate * length)),
    ]
    return "mitl", model, queries


def values_case(rng):
    """Parabolas in a clock t on a run whose only events are its start and t == L."""
    length = rng.randint(3, 8)
    a = rng.randint(0, length - 1)
    b = rng.randint(a + 1, length)
    peak = length * length / 4
    model = nta("clock t;", [template("P", f"t <= {length}", "", f"t >= {length}")], "P")
    queries = [
        (f"E[<={length}; 5](max: t * ({length} - t))", "e", peak),
        (f"E[<={length}; 5](min: (t - {a}) * (t - {b}))", "e", -((b - a) / 2) ** 2),
        (f"Pr[<={length}](<> t * ({length} - t) >= {number(peak - 0.5)})", "p", 1.0),
        (f"Pr[<={length}](<> t * ({length} - t) >= {number(peak + 0.5)})", "p", 0.0),
        (f"Pr[<={length}]([] t * ({length} - t) < {number(peak - 0.5)})", "p", 0.0),
    ]
    return "values", model, queries


def ode_case(rng):
    """A hybrid clock whose rate depends on itself meets the bound b of its invariant."""
    if rng.random() < 0.5:
        a = rng.randint(2, 4)
        b = rng.choice([x / 2 for x in range(1, 2 * a)])
        rate, instant = f"{a} - x", math.log(a / (a - b))
    else:
        b = rng.choice([0.5, 1, 1.5, 2, 3, 4.5])
        rate, instant = "x + 1", math.log(b + 1)
    bound = math.ceil(instant) + 1
    model = nta("hybrid clock x;\nclock y;",
                [template("P", f"x' == {rate} && x <= {number(b)}", "x' == 0", f"x >= {number(b)}")], "P")
    queries = [
        (f"Pr[<={bound}](<> P.B)", "p", 1.0),
        (f"E[<={bound}; 4](max: x)", "e", b),
        (f"Pr[<={bound}](<> P.B && y <= {number(instant + 1e-4)})", "p", 1.0),
        (f"Pr[<={bound}]([] P.A || y >= {number(instant - 1e-4)})", "p", 1.0),
    ]
    return f"ode ({rate})", model, queries


PERIODS = [0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.5, 2.5]
STEPS = ["0.1", "0.01", "0.001"]


def looping(name, clock, period, rate=""):
    """A process that takes a self-loop every `period` time units exactly, resetting `clock`."""
    invariant = f"{clock} &lt;= {number(period)}" + (f" &amp;&amp; {rate}" if rate else "")
    return (f"<template><name>{name}</name>\n"
            f'<location id="a"><name>A</name><label kind="invariant">{invariant}</label></location>\n'
            f'<init ref="a"/>\n<transition><source ref="a"/><target ref="a"/>'
            f'<label kind="guard">{clock} &gt;= {number(period)}</label>'
            f'<label kind="assignment">{clock} = 0</label></transition>\n</template>\n')


def periods_case(rng):
    """Fixed periods and expressions that read x = t as a plain value."""
    c = rng.choice(PERIODS)
    bound = rng.randint(2, 5)
    two = rng.random() < 0.5
    templates = [looping("P", "y", c, "h' == 2")] + ([looping("Q", "z", rng.choice(PERIODS))] if two else [])
    model = nta("clock x, y, z;\nhybrid clock h;", templates, "P, Q" if two else "P")
    queries = [
        (f"Pr[<={bound}](<> x * x >= {number((bound - 0.5) ** 2)})", "p", 1.0),
        (f"Pr[<={bound}](<> x * x >= {bound * bound + 1})", "p", 0.0),
        (f"Pr[<={bound}](<> 2 * x >= {2 * bound})", "p", 1.0),
        (f"E[<={bound}; 5](max: x * x)", "e", bound * bound),
        (f"E[<={bound}; 5](max: y)", "e", min(c, bound)),
        (f"Pr (<>[0,{bound}] x * ({bound} - x) >= {number(bound * bound / 4 - 0.25)})", "p", 1.0),
        (f"Pr (<>[0,{bound}] x >= {bound})", "p", 1.0),
        (f"Pr ([][0,{bound}] x * x < {bound * bound})", "p", 0.0),
        (f"Pr (<>[0,{bound}] y >= {number(c)})", "p", 1.0 if c <= bound else 0.0),
        (f"Pr ([][0,{bound}] y < {number(c)})", "p", 0.0 if c <= bound else 1.0),
        (f"Pr[<={bound}](<> y >= {number(c)})", "p", 1.0 if c <= bound else 0.0),
        (f"Pr[<={bound}]([] y < {number(c)})", "p", 0.0 if c <= bound else 1.0),
        # h' == 2 from 0 beside x = t: h is 2 * x at every instant, exactly.
        (f"Pr ([][0,{bound}] h - 2 * x <= 0 && 2 * x - h <= 0)", "p", 1.0),
    ]
    return f"periods (c {number(c)})", model, queries, ["-D", rng.choice(STEPS)]


def forms_case(rng):
    """One until, eventually and always in both forms, against P(T <= k) and P(T < tau)."""
    lo = rng.randint(0, 2)
    hi = lo + rng.randint(2, 4)
    k = rng.randint(lo + 1, hi - 1)
    window = hi + 1
    period = rng.choice(PERIODS)
    both = lambda bounded, mitl, expected: [(f"Pr[<={window}]({bounded})", "p", expected),
                                            (f"Pr ({mitl})", "p", expected)]
    queries = (both(f"x <= {k} U P.B", f"x <= {k} U[0,{window}] P.B", (k - lo) / (hi - lo))
               + both(f"x < {k} U P.B", f"x < {k} U[0,{window}] P.B", (k - lo) / (hi - lo))
               + both(f"[] (P.B || x <= {k})", f"[][0,{window}] (P.B || x <= {k})", (k - lo) / (hi - lo))
               + both(f"<> (P.A && x >= {k})", f"<>[0,{window}] (P.A && x >= {k})", (hi - k) / (hi - lo)))
    if rng.random() < 0.5:
        # g' == a - g crosses c at tau inside an integration step.
        a = rng.choice([2, 3])
        c = rng.choice([x / 2 for x in range(1, 2 * a)])
        below = min(1.0, max(0.0, (math.log(a / (a - c)) - lo) / (hi - lo)))
        rates, rate, name = f"g' == {a} - g", "", f"g' == {a} - g"
        queries += (both(f"g < {number(c)} U P.B", f"g < {number(c)} U[0,{window}] P.B", below)
                    + both(f"<> (P.A && g >= {number(c)})", f"<>[0,{window}] (P.A && g >= {number(c)})", 1 - below))
    else:
        # A clock at a fractional rate that nothing reads makes runs integrate in steps of 100
        # discretisation steps, which start where Q loops: y reaches 1 where a step ends.
        rates, rate = "g' == 0", f"h' == {rng.choice(['0.5', '0.25', '1.5'])}"
        name = rate
        if period > 1:
            queries += both("y <= 1 U P.B", f"y <= 1 U[0,{window}] P.B", max(0.0, 1 - lo) / (hi - lo))
    model = nta("clock x, y;\nhybrid clock g, h;",
                [template("P", f"x <= {hi} && {rates}", "g' == 0", f"x >= {lo}"),
                 looping("Q", "y", period, rate)], "P, Q")
    return f"forms ({name}, period {number(period)})", model, queries, []


def no_long_gap(span, step=1e-3):
    """P(no gap longer than 1 in [0, span]) of a Poisson process of rate 1, the first gap
    counted from 0: G = 1 up to 1, then G(s) = int_0^1 e^-u G(s - u) du (the first event at u),
    solved by the trapezoidal rule."""
    last = int(round(1 / step))
    weights = [math.exp(-j * step) for j in range(last + 1)]
    g = [1.0] * (int(round(span / step)) + 1)
    for i in range(last + 1, len(g)):
        inner = sum(weights[j] * g[i - j] for j in range(1, last)) + 0.5 * weights[last] * g[i - last]
        g[i] = step * inner / (1 - 0.5 * step)
    return g[-1]


def renewal_case(rng):
    """q fails within a delay that an integration step ends exactly on: L loops at rate 1 and
    resets x1, a clock at a fractional rate makes runs integrate in steps of 1 from each loop,
    so x1 reaches 1 where a step ends; (x1 <= 1) U (t >= s) holds when no gap between loops
    (the first from 0) is longer than 1 before s."""
    span = rng.choice([1.5, 2, 2.5, 3])
    bound = math.ceil(span) + 1
    rate = rng.choice(["0.5", "0.25", "0.75", "1.5"])
    model = nta("clock t, x1;\nhybrid clock h;",
                ['<template><name>H</name><location id="a"><name>A</name><label kind="invariant">'
                 f"h' == {rate}</label></location>" '<init ref="a"/></template>\n',
                 '<template><name>L</name><location id="a"><name>A</name><label kind="exponentialrate">1'
                 '</label></location><init ref="a"/><transition><source ref="a"/><target ref="a"/>'
                 '<label kind="assignment">x1 = 0</label></transition></template>\n'], "H, L")
    exact = no_long_gap(span)
    queries = [(f"Pr[<={bound}]((x1 <= 1) U (t >= {number(span)}))", "p", exact),
               (f"Pr ((x1 <= 1) U[0,{bound}] (t >= {number(span)}))", "p", exact)]
    if span == int(span):
        queries += [(f"Pr[<={int(span)}]([] x1 <= 1)", "p", exact), (f"Pr ([][0,{int(span)}] x1 <= 1)", "p", exact)]
    return f"renewal (h' == {rate})", model, queries, []


def instants_case(rng):
    """Moves at whole instants and loops at fixed periods, met by windows, bounds and extremes.

    P leaves A for B where x reaches a and B for C where x reaches b (x is never reset, so x
    is the time; k counts P's moves); Q loops every c exactly (invariant z <= c, guard z >= c,
    z reset, n counts Q's loops), now and then with a hybrid clock at a fractional rate that
    makes runs integrate in steps. Windows that open or close at a move see the two states of
    its instant, a move at the time bound belongs to the run, z never passes c, and an until
    whose left operand reads a clock as a plain value fails where z reaches c."""
    a = rng.randint(1, 3)
    b = a + rng.randint(1, 3)
    c = rng.choice(PERIODS + [0.1, 0.45, 1.1, 3.3])
    span = b + 1
    hybrid = rng.random() < 0.3
    invariant_q = f"z <= {number(c)}" + (" && h' == 0.5" if hybrid else "")
    p = ("<template><name>P</name>\n"
         '<location id="a"><name>A</name><label kind="invariant">' + escape(f"x <= {a}") + "</label></location>\n"
         '<location id="b"><name>B</name><label kind="invariant">' + escape(f"x <= {b}") + "</label></location>\n"
         '<location id="c"><name>C</name></location>\n<init ref="a"/>\n'
         '<transition><source ref="a"/><target ref="b"/><label kind="guard">' + escape(f"x >= {a}")
         + '</label><label kind="assignment">k = 1</label></transition>\n'
         '<transition><source ref="b"/><target ref="c"/><label kind="guard">' + escape(f"x >= {b}")
         + '</label><label kind="assignment">k = 2</label></transition>\n</template>\n')
    q = ("<template><name>Q</name>\n"
         '<location id="a"><name>A</name><label kind="invariant">' + escape(invariant_q) + "</label></location>\n"
         '<init ref="a"/>\n<transition><source ref="a"/><target ref="a"/><label kind="guard">'
         + escape(f"z >= {number(c)}") + '</label><label kind="assignment">z = 0, n = n + 1</label></transition>\n'
         "</template>\n")
    model = nta("clock x, z;\nhybrid clock h;\nint k, n;", [p, q], "P, Q")
    cz = number(c)
    queries = [
        (f"Pr (<>[0,{a}] P.B)", "p", 1.0),
        (f"Pr (<>[{a},{a}] P.A)", "p", 1.0),
        (f"Pr (<>[{a},{a}] P.B)", "p", 1.0),
        (f"Pr (P.A U[0,{a}] P.B)", "p", 1.0),
        (f"Pr ([][{a},{b}] !P.C)", "p", 0.0),
        (f"Pr (<>[{b},{b}] P.C)", "p", 1.0),
        (f"Pr ([][0,{b}] !P.C)", "p", 0.0),
        (f"Pr[<={a}](<> P.B)", "p", 1.0),
        (f"Pr[<={b}](<> P.C)", "p", 1.0),
        (f"Pr[<={span}](<> P.B && x < {a})", "p", 0.0),
        (f"E[<={b}; 5](max: k)", "e", 2.0),
        (f"Pr[<={span}](<> z > {cz})", "p", 0.0),
        (f"Pr[<={span}]([] z <= {cz})", "p", 1.0),
        (f"Pr ([][0,{span}] z <= {cz})", "p", 1.0),
        (f"Pr (<>[0,{span}] z > {cz})", "p", 0.0),
        (f"E[<={span}; 5](max: z)", "e", min(c, span)),
        (f"Pr ((z < {cz} && x * x >= 0) U[0,{span}] n >= 1)", "p", 0.0),
        (f"Pr ((z < {cz}) U[0,{span}] n >= 1)", "p", 0.0),
        (f"Pr[<={span}]((z < {cz} && x * x >= 0) U n >= 1)", "p", 0.0),
    ]
    return f"instants (c {cz}{', hybrid' if hybrid else ''})", model, queries, ["-D", rng.choice(STEPS)]


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def moving_once(name, location, clock, at, target):
    """A template that waits in `location` until `clock` reaches `at`, then moves to `target`
    and stays (the instant is exact: invariant and guard on the same bound)."""
    return (f"<template><name>{name}</name>\n"
            f'<location id="s"><name>{location}</name><label kind="invariant">{escape(f"{clock} <= {at}")}'
            f'</label></location>\n<location id="t"><name>{target}</name></location>\n<init ref="s"/>\n'
            f'<transition><source ref="s"/><target ref="t"/><label kind="guard">{escape(f"{clock} >= {at}")}'
            "</label></transition>\n</template>\n")


def next_case(rng):
    """P: A -> B where x reaches a, B -> C where x reaches b; Q: Q0 -> Q1 where y reaches c;
    a, b, c distinct, so the run's transitions come in the order of their instants. X^k p holds
    when p holds in the state after the k-th transition (derived from that order here); a
    window at P's first move makes the state A reached there an instant of its own, which is
    no step of X."""
    # Whole instants, so that a window can be put at one (MITL bounds are whole numbers).
    a, b, c = sorted(rng.sample([1, 2, 3, 4, 5, 6], 3))
    a, b, c = rng.choice([(a, b, c), (a, c, b), (b, c, a)])
    p = ("<template><name>P</name>\n"
         f'<location id="a"><name>A</name><label kind="invariant">{escape(f"x <= {number(a)}")}</label></location>\n'
         f'<location id="b"><name>B</name><label kind="invariant">{escape(f"x <= {number(b)}")}</label></location>\n'
         '<location id="c"><name>C</name></location>\n<init ref="a"/>\n'
         f'<transition><source ref="a"/><target ref="b"/><label kind="guard">{escape(f"x >= {number(a)}")}'
         "</label></transition>\n"
         f'<transition><source ref="b"/><target ref="c"/><label kind="guard">{escape(f"x >= {number(b)}")}'
         "</label></transition>\n</template>\n")
    model = nta("clock x, y;", [p, moving_once("Q", "Q0", "y", number(c), "Q1")], "P, Q")
    # The states after each transition, in the order of the instants.
    moves = sorted([(a, "P", "B"), (b, "P", "C"), (c, "Q", "Q1")])
    states = [{"P": "A", "Q": "Q0"}]
    for _, process, target in moves:
        states.append(dict(states[-1], **{process: target}))
    queries = []
    for k in range(1, 5):
        for process, location in (("P", "B"), ("P", "C"), ("Q", "Q1"), ("P", "A")):
            holds = k < len(states) and states[k][process] == location
            formula = f"{process}.{location}"
            for _ in range(k):
                formula = f"X ({formula})"
            queries.append((f"Pr ({formula})", "p", 1.0 if holds else 0.0))
    second = states[2]["P"] == "C"
    queries.append((f"Pr ((<>[{number(a)},{number(a)}] P.A) && (X (X P.C)))", "p", 1.0 if second else 0.0))
    queries.append((f"Pr (<>[0,0] (X P.B))", "p", 1.0 if states[1]["P"] == "B" else 0.0))
    return f"next (a {number(a)}, b {number(b)}, c {number(c)})", model, queries, ["-D", rng.choice(STEPS)]


def dynamic_sum_case(rng):
    """Spawner starts Worker(K) every time unit while fewer than K run; a worker leaves when its
    clock c reaches K. From time K on, K workers run, of ages t - n, ..., t - n + K - 1 between
    the instants n and n + 1: their clocks add up to K (K + 1) / 2 at the instant before the
    oldest leaves (the largest), none is older than K, and at the start none runs."""
    k = rng.choice([2, 3])
    span = k + 2 + rng.randint(0, 3)
    worker = ("<template><name>Worker</name><parameter>const int w</parameter><declaration>clock c;</declaration>"
              '<location id="b"><name>busy</name><label kind="invariant">c &lt;= w</label></location><init ref="b"/>'
              '<transition><source ref="b"/><target ref="b"/><label kind="guard">c &gt;= w</label>'
              '<label kind="assignment">exit()</label></transition></template>\n')
    spawner = ("<template><name>Spawner</name><declaration>clock t;</declaration>"
               '<location id="s"><name>spawning</name><label kind="invariant">t &lt;= 1</label></location>'
               '<init ref="s"/><transition><source ref="s"/><target ref="s"/><label kind="guard">'
               + escape(f"t >= 1 && (sum (v : Worker) 1) < {k}")
               + f'</label><label kind="assignment">spawn Worker({k}), t = 0</label></transition></template>\n')
    model = nta("dynamic Worker(const int w);", [worker, spawner], "Spawner")
    top = k * (k + 1) / 2
    queries = [
        (f"E[<={span}; 20](max: sum (v : Worker) 1)", "e", k),
        (f"E[<={span}; 20](max: sum (v : Worker) (v.c))", "e", top),
        (f"E[<={span}; 20](min: sum (v : Worker) (v.c))", "e", 0.0),
        (f"E[<={span}; 20](max: sum (v : Worker) (v.w))", "e", k * k),
        (f"Pr[<={span}](<> (sum (v : Worker) (v.c)) >= {number(top)})", "p", 1.0),
        (f"Pr[<={span}](<> (sum (v : Worker) (v.c)) > {number(top)})", "p", 0.0),
        (f"Pr (<>[0,{span}] sum (v : Worker) (v.c >= {k}))", "p", 1.0),
        (f"Pr ([][0,{span}] (sum (v : Worker) (v.c)) <= {number(top)})", "p", 1.0),
    ]
    return f"dynamic_sum (K {k})", model, queries, ["-D", rng.choice(SUM_STEPS)], beside_ghosts(model, k, span)


# The discretisation steps of the sums: what they check is which instances a sum counts, which
# no step changes; at 0.001 an always-formula over the clocks of spawned processes alone took
# as long as every other case of a seed together.
SUM_STEPS = ["0.1", "0.01"]


# A second dynamic template beside the workers, which no query reads: a Ghoster spawns a Ghost
# every 0.3 time units that leaves after 0.45 (so one or two run at a time, with clocks and
# data of their own). The sums over Worker must count the workers alone.
GHOST = ("<template><name>Ghost</name><parameter>const int g</parameter><declaration>clock gv; int gi = 5;"
         '</declaration><location id="g"><name>L</name><label kind="invariant">gv &lt;= 0.45</label></location>'
         '<init ref="g"/><transition><source ref="g"/><target ref="g"/><label kind="guard">gv &gt;= 0.45</label>'
         '<label kind="assignment">exit()</label></transition></template>\n'
         '<template><name>Ghoster</name><declaration>clock gw;</declaration><location id="n"><name>L</name>'
         '<label kind="invariant">gw &lt;= 0.3</label></location><init ref="n"/><transition><source ref="n"/>'
         '<target ref="n"/><label kind="guard">gw &gt;= 0.3</label><label kind="assignment">spawn Ghost(3), gw = 0'
         "</label></transition></template>\n")


def beside_ghosts(model, k, span):
    """The workers' model with Ghosts spawned beside them, and the rows that only a second
    template can get wrong: counts of the workers, of a condition on their clocks (all K
    workers are at least 1 old just before the oldest leaves, never more than K run), in a
    goal, in MITL and observed whole."""
    model = model.replace("dynamic Worker(const int w);", "dynamic Worker(const int w);\ndynamic Ghost(const int g);", 1)
    head, system = model.rsplit("<system>system ", 1)
    model = head + GHOST + "<system>system " + system.replace(";", ", Ghoster;", 1)
    rows = [
        (f"E[<={span}; 20](max: numOf(Worker))", "e", k),
        (f"E[<={span}; 20](max: sum (v : Worker) (v.c >= 1))", "e", k),
        (f"E[<={span}; 20](max: 0 + sum (v : Worker) (v.c >= 1))", "e", k),
        (f"Pr[<={span}](<> (sum (v : Worker) (v.c >= 1)) >= {k})", "p", 1.0),
        (f"Pr[<={span}](<> (sum (v : Worker) 1) > {k})", "p", 0.0),
        (f"Pr (<>[0,{span}] (sum (v : Worker) 1) > {k})", "p", 0.0),
        (f"E[<={span}; 20](max: sum (g : Ghost) (g.gi))", "e", 10),
    ]
    return model, rows


def observer_cases(checker, folder, seed):
    """Next steps and sums over spawned processes, each also beside an unrelated process (none
    for X, which counts every transition of the network), and the first under a trace option
    (0, 1 and 2 in turn over the seeds). Drawn from their own source, so that the other cases of a seed stay as they were."""
    rng = random.Random(f"observers {seed}")
    neighbours = random.Random(f"observers neighbour {seed}")
    problems = []
    name, model, queries, options = next_case(rng)
    problems += check_model(checker, folder, seed, name, model, queries, options)
    trace = ("0", "1", "2")[seed % 3]
    problems += check_model(checker, folder, seed, f"{name} -t {trace}", model, queries, options + ["-t", trace])
    name, model, queries, options, (ghosts, rows) = dynamic_sum_case(rng)
    problems += check_model(checker, folder, seed, name, model, queries, options)
    kind = neighbours.choice(NEIGHBOURS)
    problems += check_model(checker, folder, seed, f"{name} beside {kind}", beside(model, kind), queries, options)
    problems += check_model(checker, folder, seed, name.replace("dynamic_sum", "dynamic_sum_ghosts"), ghosts,
                            queries + rows, options)
    return problems


# The unrelated process set beside every model: it loops at a fixed period whose sums round
# in binary, or after exponential delays, and changes nothing the queries read.
NEIGHBOURS = ["0.1", "0.3", "0.7", "exponential"]


def beside(model, kind):
    """The model with the unrelated process Nb (its own clock nb) added."""
    if kind == "exponential":
        neighbour = ('<template><name>Nb</name><location id="a"><name>A</name><label kind="exponentialrate">3'
                     '</label></location><init ref="a"/><transition><source ref="a"/><target ref="a"/>'
                     '<label kind="assignment">nb = 0</label></transition></template>\n')
    else:
        neighbour = looping("Nb", "nb", float(kind))
    model = model.replace("<declaration>", "<declaration>clock nb;\n", 1)
    head, system = model.rsplit("<system>system ", 1)
    return head + neighbour + "<system>system " + system.replace(";", ", Nb;", 1)


# Runs under a learned strategy beside a process that loops at a fixed period (its loop
# controllable, as every edge is by default): the strategy times its waits by sums of delays
# that round otherwise than the neighbour's clock, and neither may end a run in a false
# time-lock or change an answer. Apart from the cases above (their own seeds and folder
# names), so that those stay what they are.
STRATEGY_NEIGHBOURS = ["0.1", "0.3", "0.7"]


def strategy_case(rng):
    """P chooses at once (A is urgent) between B1, left after U[0, L] (cost x at G, mean L / 2),
    and B2, left where y reaches c exactly (cost c); maxE(cost) takes the larger, minE(cost)
    the smaller; Q leaves its only location where x reaches d, under a strategy that minimises
    the time, so every run reaches G and Q's goal, and x at the bound is the bound."""
    length = rng.choice([2, 4])
    c = rng.choice([0.9, 1.5, 2.1, 2.5, 3, 3.3])
    while abs(c - length / 2) < 0.5:
        c = rng.choice([0.9, 1.5, 2.1, 2.5, 3, 3.3])
    d = rng.choice([1, 2, 3, 0.9, 2.1])
    bound = rng.randint(5, 10)
    p = ("<template><name>P</name>\n"
         '<location id="a"><name>A</name><urgent/></location>\n'
         '<location id="b1"><name>B1</name><label kind="invariant">' + escape(f"y <= {length}") + "</label></location>\n"
         '<location id="b2"><name>B2</name><label kind="invariant">' + escape(f"y <= {number(c)}") + "</label></location>\n"
         '<location id="g"><name>G</name></location>\n<init ref="a"/>\n'
         '<transition><source ref="a"/><target ref="b1"/><label kind="assignment">y = 0</label></transition>\n'
         '<transition><source ref="a"/><target ref="b2"/><label kind="assignment">y = 0</label></transition>\n'
         '<transition controllable="false"><source ref="b1"/><target ref="g"/>'
         '<label kind="assignment">cost = x</label></transition>\n'
         '<transition controllable="false"><source ref="b2"/><target ref="g"/><label kind="guard">'
         + escape(f"y >= {number(c)}") + '</label><label kind="assignment">cost = x</label></transition>\n'
         "</template>\n")
    q = ("<template><name>Q</name>\n"
         '<location id="a"><name>A</name><label kind="invariant">' + escape(f"x <= {number(d)}") + "</label></location>\n"
         '<location id="b"><name>B</name></location>\n<init ref="a"/>\n'
         '<transition><source ref="a"/><target ref="b"/><label kind="guard">' + escape(f"x >= {number(d)}")
         + "</label></transition>\n</template>\n")
    routes = nta("clock x, y;\ndouble cost;", [p], "P")
    waits = nta("clock x;", [q], "Q")
    high, low = max(c, length / 2), min(c, length / 2)
    route_queries = [
        (f"strategy Hi = maxE(cost) [<={bound}] : <> P.G", "s", None),
        (f"E[<={bound}; 200](max: cost) under Hi", "e", high),
        (f"Pr[<={bound}](<> P.G) under Hi", "p", 1.0),
        (f"strategy Lo = minE(cost) [<={bound}] : <> P.G", "s", None),
        (f"E[<={bound}; 200](max: cost) under Lo", "e", low),
    ]
    wait_queries = [
        (f"strategy S = minE(x) [<={bound}] : <> Q.B", "s", None),
        (f"Pr[<={bound}](<> Q.B) under S", "p", 1.0),
        (f"E[<={bound}; 50](max: x) under S", "e", float(bound)),
        (f"Pr (<>[0,{bound}] x >= {bound}) under S", "p", 1.0),
    ]
    return [(f"strategy_routes (L {length}, c {number(c)})", routes, route_queries),
            (f"strategy_waits (d {number(d)})", waits, wait_queries)]


def check_strategy_case(checker, folder, seed):
    """The strategy cases of a seed, each beside a periodic neighbour."""
    rng = random.Random(f"strategy {seed}")
    problems = []
    for name, model, queries in strategy_case(rng):
        kind = rng.choice(STRATEGY_NEIGHBOURS)
        problems += check_model(checker, folder, seed, f"{name} beside {kind}", beside(model, kind), queries)
    return problems


def answers(output):
    """What vaskel-check answered to each query, in order: its status line and the line after
    it (the result, or the message of a failure)."""
    lines = output.splitlines() + [""]
    return [line.strip() + " " + lines[i + 1] for i, line in enumerate(lines) if line.startswith(" status:")]


def judge(kind, expected, answer):
    """None when the answer agrees with the closed form, else what is wrong."""
    if kind == "s":
        return None if answer.startswith("status: satisfied") else f"the strategy is not learned: {answer!r}"
    if kind == "p":
        found = INTERVAL.search(answer)
        if not found:
            return f"no interval in {answer!r}"
        low, high = float(found.group(1)), float(found.group(2))
        width = high - low
        if low - width <= expected <= high + width:
            return None
        return f"expected {expected:.6g}, answered [{low:.6g}, {high:.6g}]"
    found = ESTIMATE.search(answer)
    if not found:
        return f"no estimate in {answer!r}"
    mean = float(found.group(1))
    half = float(found.group(2)) if found.group(2) else 0.0
    if abs(mean - expected) <= max(2 * half, VALUE_TOLERANCE * max(1.0, abs(expected))):
        return None
    return f"expected {expected:.6g}, answered {answer.strip()!r}"


def check_model(checker, folder, seed, name, model, queries, options=()):
    stem = os.path.join(folder, f"case_{seed}_{name.split()[0]}" + ("_beside" if " beside " in name else ""))
    with open(stem + ".xml", "w") as model_file:
        model_file.write(model)
    with open(stem + ".q", "w") as query_file:
        query_file.write("".join(query + "\n" for query, _, _ in queries))
    completed = subprocess.run([checker, "-s", "-q", "--seed", str(seed), *options, stem + ".xml", stem + ".q"],
                               capture_output=True, text=True, timeout=600)
    found = answers(completed.stdout)
    if len(found) != len(queries):
        return [f"{name}: {len(found)} answers to {len(queries)} queries ({stem}.xml)\n"
                + (completed.stdout + completed.stderr)[-2000:]]
    problems = []
    for (query, kind, expected), answer in zip(queries, found):
        wrong = judge(kind, expected, answer)
        if wrong:
            problems.append(f"{name}: {query}: {wrong}")
    return problems


def check_case(checker, folder, seed):
    rng = random.Random(seed)
    # Drawn apart, so that the cases of a seed stay what they were.
    neighbours = random.Random(f"neighbour {seed}")
    problems = []
    for make in (mitl_case, values_case, ode_case, periods_case, forms_case, renewal_case, instants_case):
        name, model, queries, *options = make(rng)
        problems += check_model(checker, folder, seed, name, model, queries, *options)
        # The same answers with an unrelated process moving in between.
        kind = neighbours.choice(NEIGHBOURS)
        problems += check_model(checker, folder, seed, f"{name} beside {kind}", beside(model, kind), queries,
                                *options)
    problems += observer_cases(checker, folder, seed)
    problems += check_strategy_case(checker, folder, seed)
    return seed, problems


def main():
    parser = seeded_cases.arguments(__doc__, count=20, jobs=1)
    args = parser.parse_args()
    with seeded_cases.case_folder(args.keep) as folder:
        failed = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            seeds = range(args.seed, args.seed + args.count)
            for seed, problems in pool.map(lambda s: check_case(args.checker, folder, s), seeds):
                if problems:
                    failed += 1
                    seeded_cases.report(seed, "answers differ from their closed forms", problems)
        return seeded_cases.outcome(args.count, failed)


if __name__ == "__main__":
    sys.exit(main())
