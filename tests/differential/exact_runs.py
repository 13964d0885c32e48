#!/usr/bin/env python3
"""Statistical runs of deterministic networks against runs computed here in exact arithmetic.

    exact_runs.py [--build DIR] [--seed S] [--count N] [--keep FOLDER] [--jobs J]
                  [--events E] [--shapes] [--show]
    exact_runs.py --self-test

--build DIR (or the environment variable BUILD; default: the folder build/ of this
repository) names the build folder whose bin/ holds vaskel-check (a folder holding
vaskel-check itself is taken as it is). Each of COUNT networks is drawn from SEED, SEED+1, ...;
a failing one is repeated with --seed SEED --count 1 and kept with --keep FOLDER (its model,
queries and the answers). --events bounds the moves of one run (default 4000; the longer
mode by hand: --count 200 --events 40000). --shapes adds the networks of the fixed shapes
below to the run; --show prints each network's model and what the reference expects;
--self-test checks the reference on those shapes against values derived by hand and runs no
engine.

The networks: every delay is forced (a location's invariant bounds its process's clock u at a
rate from {1, 2, 3, 10, 1/2, 1/4}, written or not, and the only edge out of it opens exactly
there), so a run has no random choice left and is computed here exactly. A network holds one
process alone or several side by side: cycles or chains of up to three locations, a location
taken again a fixed number of times (a self-loop counted by an integer), rates that change at
a move, clocks that a move resets or not, hybrid clocks at rates from {1, 2, 3, 10, 1/2, 1/4,
-1, 0} that change with the location, a committed location after a move that compares a
clock with the value it must have (==, <, > counted as hits and misses), broadcast senders
with listeners that count and reset a clock of their own, a dynamic template spawned at a
move whose clock has a rate written only there (the static templates then may have no rates
at all), and clock arrays that nothing reads. Time bounds T run from 10 to 10^9, with delays
scaled so that a run makes at most --events moves.

What is compared, on each network alone and again beside random neighbours that share no
variable (exponential delays, uniform delays, one with a hybrid clock of its own):
- counts at the bound: E[<=T; N](max: c) for every counter equals the number of moves made
  by T (a move at T counts);
- values: for a few clocks (a driver u, a reset clock, a hybrid clock, a listener's clock, a
  hybrid h at a fixed rate q against q times a clock never reset, the clocks of the spawned
  W added up where a few dozen run): E[<=T; N](max: (e - c) * S)
  where c is the largest value e takes in the run and S a power of 2 that makes one unit in
  the last place 1; Pr[<=T](<> e > c) 0 and Pr[<=T](<> e >= c) 1 (min:, < and <= for a
  clock that falls); the last point of simulate 1 [<=T] {...} is the value at T;
- windows: Pr(<>[a,b] e >= c) 1 and Pr(<>[a,b] e > c) 0 with c the largest value in [a,b],
  the window closing between moves or on one (and h <= q * t + c, a bound that moves with the
  time, always), and counts at b the same way.
Answers must hold in every run: all E runs alike (≈), every Pr run or none. The queries run
under -E 0.2 (fewer runs: every run answers alike) and a discretisation step of at least T/20000
(the expressions read clocks linearly, so their extremes lie on states and no step changes an
answer).

The reference: each constant's text is read twice, as the double the engine holds
(Fraction(float(text)), "binary") and as the decimal it states (Fraction(text), "decimal");
the run is computed exactly in both. The decimal reading decides (its instants tie exactly
where the model says they do: ten steps of 0.1 end on 1); the binary reading checks that a
double engine can see the same: where two decimal values are equal their binary values must
lie within 16 units in the last place (ulp) of the scale (the time and the clock's own values,
times its largest rate), and where they differ they must lie at least 4096 ulp apart;
otherwise the network is drawn again. So every instant compared with a bound or a window end
is either equal for the engine or clearly apart. Values are the binary reading's, as the engine
documents them (a clock's value is its exact value, with the constants the doubles their text
gives, rounded once): a comparison in the model (a committed check) is decided on that rounded
value against the constant's double (three steps of 0.3 make 0.8999999999999999, not 0.9), and a
value is expected exactly (c its double, (e - c) * S must be 0, e > c never met) where the
engine must hold it exactly: a clock standing on its invariant's bound, a value that is a double
in the binary reading, or one whose binary reading rounds to the double of its decimal reading
(whole numbers, halves, 2^-20, ...). One whose binary reading rounds elsewhere (0.1 summed over
many steps) is expected within an ulp of that rounding; other values (a third, a tenth) within
4096 ulp of the correctly rounded binary value, e > c + 4096 ulp never met, e >= c - 4096 ulp
always. An expression of several clocks (h - q * t, the sum over W) is evaluated by the engine in
double operations on the rounded clocks: its expectation allows, beyond that, exactly the
rounding of those operations (`rounding`). The window query h <= q * t + c is asked without that
allowance: with c a hair above a hybrid clock that moves with q * t the engine spends its delays
in steps it takes for Zeno behaviour, the same fault as [][a,b] (sum (w : W) (w.c)) <= 0 still
shows.

Exit status: 0 when every answer agrees (with --self-test: when the reference finds every value
derived by hand), 1 otherwise.
"""
import argparse
import bisect
import concurrent.futures
import math
import os
import random
import re
import subprocess
import sys
import tempfile
from fractions import Fraction

TIE_ULPS = 16
APART_ULPS = 4096
# With all runs alike, 1 - (alpha / 2)^(1 / n) is the half-open end of the interval (alpha 0.05).
HALF_ALPHA = 0.025
EPSILON = "0.2"


class Ambiguous(Exception):
    """The two readings of the constants disagree on a decision, or a double engine cannot
    tell two values apart: the network is drawn again."""


class TooLong(Exception):
    """A run makes more moves than the budget allows."""


# Both readings are kept as integers over a common denominator (binary: 15 * 2^110, decimal:
# 3 * 10^40), so that every sum, difference, and product or quotient by a rate of the model
# stays exact (rates are 1, 2, 3, 10, 1/2, 1/4, -1 and 0); an operation that would leave the
# grid is refused (Ambiguous), never rounded.
BINARY = 15 << 110
DECIMAL = 3 * 10 ** 40


def exact_div(a, q):
    if a % q:
        raise Ambiguous("a quantity finer than the reference's grid")
    return a // q


class V:
    """A quantity exact in both readings: b / BINARY (the doubles of the text) and d / DECIMAL
    (the text). pinned: the engine holds it exactly as the double b (a clock standing on the
    bound of its invariant)."""
    __slots__ = ("b", "d", "pinned")
    cache = {}

    def __init__(self, b, d, pinned=False):
        self.b, self.d, self.pinned = b, d, pinned

    @staticmethod
    def text(text, pinned=False):
        found = V.cache.get(text)
        if found is None:
            b, d = Fraction(float(text)) * BINARY, Fraction(text) * DECIMAL
            if b.denominator != 1 or d.denominator != 1:
                raise Ambiguous(f"the constant {text} is finer than the reference's grid")
            found = V.cache[text] = (int(b), int(d))
        return V(found[0], found[1], pinned)

    def __add__(self, other):
        return V(self.b + other.b, self.d + other.d)

    def __sub__(self, other):
        return V(self.b - other.b, self.d - other.d)

    def __mul__(self, rate):
        return V(exact_div(self.b * rate.b, BINARY), exact_div(self.d * rate.d, DECIMAL))

    def __truediv__(self, rate):
        return V(exact_div(self.b * BINARY, rate.b), exact_div(self.d * DECIMAL, rate.d))

    def binary(self):
        return Fraction(self.b, BINARY)

    def decimal(self):
        return Fraction(self.d, DECIMAL)

    def __float__(self):
        return self.b / BINARY

    def __repr__(self):
        return f"V({float(self)!r}, {self.decimal()})"


ZERO = V(0, 0)
ONE = V.text("1")


def ulp(scale):
    """One unit in the last place of a double of this magnitude (at least that of 1)."""
    return math.ulp(max(1.0, abs(float(scale))))


def grid_ulp(scale):
    """ulp(scale) in units of the binary grid (ulp is a power of 2 of at least 2^-52)."""
    return 15 << (110 + math.frexp(ulp(scale))[1] - 1)


def order(x, y, scale):
    """-1, 0 or 1 as x is below, at or above y in the decimal reading; Ambiguous where the
    binary reading does not keep that decision with room to spare at this scale."""
    apart = abs(x.b - y.b)
    unit = grid_ulp(scale)
    if x.d == y.d:
        if apart > TIE_ULPS * unit:
            raise Ambiguous(f"{x} and {y} are equal as decimals, {apart / unit:.3g} ulp apart as doubles")
        return 0
    if apart < APART_ULPS * unit or (x.b > y.b) != (x.d > y.d):
        raise Ambiguous(f"{x} and {y} differ as decimals by {float(x.decimal() - y.decimal()):.3g}, "
                        f"{apart / unit:.3g} ulp as doubles")
    return 1 if x.d > y.d else -1


def is_double(q):
    try:
        return Fraction(float(q)) == q
    except OverflowError:
        return False


def decimal_text(q):
    """q (a finite decimal) written exactly; None when its expansion does not end."""
    den = q.denominator
    twos = fives = 0
    while den % 2 == 0:
        den //= 2
        twos += 1
    while den % 5 == 0:
        den //= 5
        fives += 1
    if den != 1:
        return None
    digits = max(twos, fives)
    scaled = abs(q.numerator) * 10 ** digits // q.denominator
    text = str(scaled).rjust(digits + 1, "0")
    if digits:
        text = (text[:-digits] + "." + text[-digits:]).rstrip("0").rstrip(".")
    return ("-" if q < 0 else "") + text


def double_text(x):
    """A double as a literal of the modelling language (always with a point)."""
    text = repr(float(x))
    return text if ("." in text or "e" in text or "inf" in text) else text + ".0"


# ----------------------------------------------------------------------------------------
# Networks


class Location:
    """A location of a static process: u rises at `rate` (None: not written, so 1) to `bound`;
    `repeat` self-loops (each resets u) before the edge out; `hybrid` gives the rate of each
    hybrid clock the process owns."""

    def __init__(self, bound, rate=None, repeat=0, hybrid=None):
        self.bound, self.rate, self.repeat, self.hybrid = bound, rate, repeat, dict(hybrid or {})


class Edge:
    """The edge out of a location: whether it resets u, the clocks it resets, whether it
    spawns a W, the channel it sends on, and a check: (clock, constant text, offset text)
    compared in a committed location (the constant is filled in from the first run when
    None)."""

    def __init__(self, reset_u=True, resets=(), spawn=False, send=None, check=None):
        self.reset_u, self.resets, self.spawn, self.send = reset_u, list(resets), spawn, send
        self.check = check


class Process:
    """A static process: locations with their edges (cycle: the last leads back to the first;
    chain: it leads to a sink, where the hybrid clocks take `sink` rates)."""

    def __init__(self, name, locations, edges, cycle=True, sink=None):
        self.name, self.locations, self.edges, self.cycle = name, locations, edges, cycle
        self.sink = dict(sink or {})


class Listener:
    """Receives every broadcast on `channel`: counts it, resets its clock and moves to its
    next location (one or two, each with rates of the hybrid clocks it owns)."""

    def __init__(self, name, channel, counter, clock, rates):
        self.name, self.channel, self.counter, self.clock, self.rates = name, channel, counter, clock, rates


class Network:
    """A deterministic network: static processes, listeners, the stages (bound, rate) of the
    dynamic template W (exit after the last), global clocks (ordinary and hybrid), a clock
    array nothing reads and the time bound T."""

    def __init__(self, processes, listeners=(), stages=(), clocks=(), hybrids=(), pad=0, bound=10):
        self.processes, self.listeners, self.stages = processes, list(listeners), list(stages)
        self.clocks, self.hybrids, self.pad, self.bound = list(clocks), list(hybrids), pad, bound

    def counters(self):
        names = []
        for p in self.processes:
            names.append(f"n_{p.name}")
            if any(e.check for e in p.edges):
                names += [f"hit_{p.name}", f"miss_{p.name}"]
        names += [lis.counter for lis in self.listeners]
        if self.stages:
            names.append("done")
        return names


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def label(kind, text):
    return f'<label kind="{kind}">{escape(text)}</label>' if text else ""


def process_xml(p):
    locations, transitions = [], []
    n = len(p.locations)
    for j, loc in enumerate(p.locations):
        parts = ([f"u' == {loc.rate}"] if loc.rate is not None else []) + [f"u <= {loc.bound}"]
        parts += [f"{h}' == {r}" for h, r in loc.hybrid.items()]
        locations.append(f'<location id="l{j}"><name>L{j}</name>{label("invariant", " && ".join(parts))}</location>')
        edge = p.edges[j]
        target = f"l{(j + 1) % n}" if (p.cycle or j + 1 < n) else "s"
        if loc.repeat:
            transitions.append(f'<transition><source ref="l{j}"/><target ref="l{j}"/>'
                               f'{label("guard", f"u >= {loc.bound} && r < {loc.repeat}")}'
                               f'{label("assignment", "u = 0, r++")}</transition>')
        guard = f"u >= {loc.bound}" + (f" && r == {loc.repeat}" if loc.repeat else "")
        updates = (["u = 0"] if edge.reset_u else []) + (["r = 0"] if loc.repeat else []) + [f"n_{p.name}++"]
        resets = [f"{c} = 0" for c in edge.resets]
        if edge.spawn:
            updates.append("spawn W(1)")
        sync = label("synchronisation", f"{edge.send}!" if edge.send else "")
        if edge.check:
            clock, value, _ = edge.check
            locations.append(f'<location id="c{j}"><name>C{j}</name><committed/></location>')
            transitions.append(f'<transition><source ref="l{j}"/><target ref="c{j}"/>{label("guard", guard)}'
                               f'{sync}{label("assignment", ", ".join(updates))}</transition>')
            for test, counter in ((f"{clock} == {value}", "hit"), (f"{clock} < {value}", "miss"),
                                  (f"{clock} > {value}", "miss")):
                transitions.append(f'<transition><source ref="c{j}"/><target ref="{target}"/>{label("guard", test)}'
                                   f'{label("assignment", ", ".join([f"{counter}_{p.name}++"] + resets))}'
                                   "</transition>")
        else:
            transitions.append(f'<transition><source ref="l{j}"/><target ref="{target}"/>{label("guard", guard)}'
                               f'{sync}{label("assignment", ", ".join(updates + resets))}</transition>')
    if not p.cycle:
        rates = " && ".join(f"{h}' == {r}" for h, r in p.sink.items())
        locations.append(f'<location id="s"><name>S</name>{label("invariant", rates)}</location>')
    return (f"<template><name>{p.name}</name><declaration>clock u; int r;</declaration>"
            + "".join(locations) + '<init ref="l0"/>' + "".join(transitions) + "</template>\n")


def listener_xml(lis):
    k = len(lis.rates)
    locations = []
    for j, rates in enumerate(lis.rates):
        text = " && ".join(f"{h}' == {r}" for h, r in rates.items())
        locations.append(f'<location id="a{j}"><name>A{j}</name>{label("invariant", text)}</location>')
    transitions = [f'<transition><source ref="a{j}"/><target ref="a{(j + 1) % k}"/>'
                   f'{label("synchronisation", f"{lis.channel}?")}'
                   f'{label("assignment", f"{lis.counter}++, {lis.clock} = 0")}</transition>' for j in range(k)]
    return (f"<template><name>{lis.name}</name>" + "".join(locations) + '<init ref="a0"/>'
            + "".join(transitions) + "</template>\n")


def dynamic_xml(stages):
    locations, transitions = [], []
    for j, (bound, rate) in enumerate(stages):
        parts = ([f"c' == {rate}"] if rate is not None else []) + [f"c <= {bound}"]
        locations.append(f'<location id="w{j}"><name>W{j}</name>{label("invariant", " && ".join(parts))}</location>')
        last = j + 1 == len(stages)
        transitions.append(f'<transition><source ref="w{j}"/><target ref="w{j if last else j + 1}"/>'
                           f'{label("guard", f"c >= {bound}")}'
                           f'{label("assignment", "done++, exit()" if last else "c = 0")}</transition>')
    return ("<template><name>W</name><parameter>const int k</parameter><declaration>clock c;</declaration>"
            + "".join(locations) + '<init ref="w0"/>' + "".join(transitions) + "</template>\n")


def network_xml(net, neighbours=()):
    declarations = []
    if net.stages:
        declarations.append("dynamic W(const int k);")
    declarations.append("int[0,2000000000] " + ", ".join(net.counters()) + ";")
    channels = sorted({e.send for p in net.processes for e in p.edges if e.send})
    if channels:
        declarations.append("broadcast chan " + ", ".join(channels) + ";")
    declarations.append("clock " + ", ".join(["t"] + net.clocks) + ";")
    if net.hybrids:
        declarations.append("hybrid clock " + ", ".join(net.hybrids) + ";")
    if net.pad:
        declarations.append(f"clock pad[{net.pad}];")
    templates = ([dynamic_xml(net.stages)] if net.stages else []) + [process_xml(p) for p in net.processes]
    templates += [listener_xml(lis) for lis in net.listeners] + [xml for _, xml in neighbours]
    names = [p.name for p in net.processes] + [lis.name for lis in net.listeners] + [n for n, _ in neighbours]
    return ('<?xml version="1.0" encoding="utf-8"?>\n<nta><declaration>' + escape("\n".join(declarations))
            + "</declaration>\n" + "".join(templates) + f"<system>system {', '.join(names)};</system></nta>\n")


# ----------------------------------------------------------------------------------------
# The reference run


class History:
    """A clock's run: breakpoints (instant, value before, value after, rate after), in order;
    between them the clock moves linearly."""

    def __init__(self, rate):
        self.times, self.before, self.after, self.rates = [ZERO], [ZERO], [ZERO], [rate]
        self.keys = [0]
        self.top_rate = abs(float(rate))

    def index(self, t):
        if t.d >= self.keys[-1]:
            return len(self.keys) - 1
        return bisect.bisect_right(self.keys, t.d) - 1

    def value(self, t):
        """The value at t after every change at t."""
        i = self.index(t)
        if self.keys[i] == t.d:
            return self.after[i]
        return self.after[i] + self.rates[i] * (t - self.times[i])

    def change(self, t, value=None, rate=None, pinned_before=None):
        """At instant t (not before the last change) the clock takes `value` and moves on at
        `rate` (None: as it was); pinned_before: what it stands on just before."""
        i = len(self.times) - 1
        assert t.d >= self.keys[i]
        if rate is not None:
            self.top_rate = max(self.top_rate, abs(float(rate)))
        if self.keys[i] == t.d:
            if value is not None:
                self.after[i] = value
            if rate is not None:
                self.rates[i] = rate
            return
        now = self.value(t)
        if pinned_before is not None:
            assert pinned_before.d == now.d
            now = pinned_before
        self.times.append(t)
        self.keys.append(t.d)
        self.before.append(now)
        self.after.append(value if value is not None else now)
        self.rates.append(rate if rate is not None else self.rates[i])

    def between(self, lo, hi):
        """The instants of the changes within [lo, hi] (ends included)."""
        first = bisect.bisect_left(self.keys, lo.d)
        last = bisect.bisect_right(self.keys, hi.d)
        return [t for t in self.times[first:last] if t.d != 0]


def settled(keys, times, at, scale):
    """Checks that the instants nearest to `at` on either side (and those at it) are decided
    alike in both readings."""
    low = max(0, bisect.bisect_left(keys, at.d) - 1)
    high = min(len(keys), bisect.bisect_right(keys, at.d) + 1)
    for t in times[low:high]:
        order(t, at, max(float(t), scale))


class Run:
    """The reference run of a network up to its bound: the instants each counter grows at and
    each clock's history."""

    def __init__(self, net, budget):
        self.net, self.budget, self.moves = net, budget, 0
        self.bound = V.text(str(net.bound))
        # Instants farther than this from the bound (a millionth of it) are decided at once.
        self.far = self.bound.d // 10 ** 6
        self.counts = {name: [] for name in net.counters()}
        self.histories = {"t": History(ONE)}
        for c in net.clocks:
            self.histories[c] = History(ONE)
        for h in net.hybrids:
            self.histories[h] = History(ZERO)
        self.sends = {}
        self.spawns = []
        for p in net.processes:
            self.run_process(p)
            # A check the run never reaches compares with any constant.
            for edge in p.edges:
                if edge.check and edge.check[1] is None:
                    edge.check = (edge.check[0], "1", edge.check[2])
        for lis in net.listeners:
            self.run_listener(lis)
        self.run_dynamic()

    def past_bound(self, t):
        """Whether instant t lies past the bound (a move at the bound is in the run)."""
        if abs(t.d - self.bound.d) > self.far:
            return t.d > self.bound.d
        return order(t, self.bound, max(float(t), float(self.bound))) > 0

    def count_move(self):
        self.moves += 1
        if self.moves > self.budget:
            raise TooLong()

    def run_process(self, p):
        u = History(V.text(p.locations[0].rate or "1"))
        self.histories[f"{p.name}.u"] = u
        for h, r in p.locations[0].hybrid.items():
            self.histories[h].change(ZERO, rate=V.text(r))
        t, j, n = ZERO, 0, len(p.locations)
        while True:
            loc = p.locations[j]
            rate = V.text(loc.rate or "1")
            bound = V.text(loc.bound, pinned=True)
            for k in range(loc.repeat + 1):
                t = t + (bound - u.value(t)) / rate
                if self.past_bound(t):
                    return
                self.count_move()
                last = k == loc.repeat
                u.change(t, ZERO if (not last or p.edges[j].reset_u) else bound, pinned_before=bound)
            edge = p.edges[j]
            self.counts[f"n_{p.name}"].append(t)
            if edge.send:
                self.sends.setdefault(edge.send, []).append(t)
            if edge.spawn:
                self.spawns.append(t)
            if edge.check:
                self.check(p, edge, t)
            for c in edge.resets:
                self.histories[c].change(t, ZERO)
            j = j + 1
            if j == n and not p.cycle:
                # In the sink u is given no rate: it moves at 1.
                u.change(t, rate=ONE)
                for h, r in p.sink.items():
                    self.histories[h].change(t, rate=V.text(r))
                return
            j %= n
            following = p.locations[j]
            u.change(t, rate=V.text(following.rate or "1"))
            for h, r in following.hybrid.items():
                self.histories[h].change(t, rate=V.text(r))

    def check(self, p, edge, t):
        clock, value, offset = edge.check
        history = self.histories[clock]
        x = history.value(t)
        if value is None:
            text = decimal_text(x.decimal())
            if text is None:
                raise Ambiguous(f"the check of {p.name} reads {x}, which no decimal states")
            if offset:
                text = decimal_text(x.decimal() + Fraction(offset))
            edge.check = (clock, text, offset)
            value = text
        scale = max(abs(float(x)), float(t) * max(1, history.top_rate))
        # Refused where the readings disagree beyond a tie; decided as the model decides it: the
        # clock's binary value rounded once against the constant's double.
        order(x, V.text(value), scale)
        hit = float(x) == float(value)
        self.counts[f"{'hit' if hit else 'miss'}_{p.name}"].append(t)

    def run_listener(self, lis):
        j = 0
        for h, r in lis.rates[0].items():
            self.histories[h].change(ZERO, rate=V.text(r))
        for t in self.sends.get(lis.channel, []):
            self.count_move()
            self.counts[lis.counter].append(t)
            self.histories[lis.clock].change(t, ZERO)
            j = (j + 1) % len(lis.rates)
            for h, r in lis.rates[j].items():
                self.histories[h].change(t, rate=V.text(r))

    def run_dynamic(self):
        """Each spawned W: its clock c (a history "W#k", 0 while it does not run) through its
        stages, reset between them, until it exits."""
        for k, start in enumerate(self.spawns):
            c = self.histories[f"W#{k}"] = History(ZERO)
            t = start
            for number, (bound, rate) in enumerate(self.net.stages):
                c.change(t, ZERO, V.text(rate or "1"))
                t = t + V.text(bound) / V.text(rate or "1")
                if self.past_bound(t):
                    break
                self.count_move()
                c.change(t, ZERO, ZERO if number + 1 == len(self.net.stages) else None,
                         pinned_before=V.text(bound, pinned=True))
            else:
                self.counts["done"].append(t)

    # What observers read.

    def count(self, name, at):
        times = sorted(self.counts[name], key=lambda v: v.d)
        keys = [t.d for t in times]
        settled(keys, times, at, float(at))
        return bisect.bisect_right(keys, at.d)

    def parts(self, terms, t):
        """The values (before, after) of sum(coef * clock) at instant t, before and after any
        change there; a single clock keeps what pins its value."""
        if len(terms) == 1 and terms[0][0] == "1":
            h = self.histories[terms[0][1]]
            i = h.index(t)
            after = h.value(t)
            return (h.before[i] if h.times[i].d == t.d else after), after
        before = after = ZERO
        found = []
        for coef, name in terms:
            h = self.histories[name]
            i = h.index(t)
            a = h.value(t)
            b = h.before[i] if h.times[i].d == t.d else a
            found.append((coef, b, a))
            after, before = after + V.text(coef) * a, before + V.text(coef) * b
        # A sum of which one term alone is not 0 (one spawned process running) is that term,
        # with what pins it.
        alone = [[f[side] for f in found if f[0] == "1" and (f[side].b != 0 or f[side].d != 0)] for side in (1, 2)]
        others = [[f for f in found if f[0] != "1" and (f[side].b != 0 or f[side].d != 0)] for side in (1, 2)]
        if len(alone[0]) == 1 and not others[0]:
            before = alone[0][0]
        if len(alone[1]) == 1 and not others[1]:
            after = alone[1][0]
        return before, after

    def states(self, terms, lo, hi):
        """(value, instant) of every state of sum(coef * clock) within [lo, hi]: at lo, at every
        change inside and at hi (both states at the instant of a change)."""
        instants = {}
        for _, name in terms:
            h = self.histories[name]
            for end in (lo, hi):
                settled(h.keys, h.times, end, float(hi))
            for t in h.between(lo, hi):
                instants[t.d] = t
        instants.setdefault(lo.d, lo)
        instants.setdefault(hi.d, hi)
        found = []
        for key in sorted(instants):
            t = instants[key]
            before, after = self.parts(terms, t)
            found += [(before, t), (after, t)]
        return found

    def extreme(self, terms, lo, hi, largest):
        best = None
        for value, t in self.states(terms, lo, hi):
            if best is None or (value.d > best[0].d if largest else value.d < best[0].d) or (
                    value.d == best[0].d and value.pinned and not best[0].pinned):
                best = (value, t)
        return best

    def at(self, terms, t):
        return self.parts(terms, t)[1]

    def top_rate(self, terms):
        return sum(abs(float(Fraction(coef))) * max(1, self.histories[name].top_rate) for coef, name in terms)


class Expected:
    """What an observer must read: exactly the double `value`, or within `tolerance` of it.
    rounding: what the expression's own double operations may add (`rounding`)."""

    def __init__(self, run, terms, v, t, rounding=0.0):
        scale = max(1, abs(float(v)), abs(float(t)) * run.top_rate(terms))
        unit = ulp(scale)
        if v.pinned or is_double(v.binary()):
            self.exact, self.value, self.tolerance = True, float(v), 0.0
        elif is_double(v.decimal()) and abs(v.binary() - v.decimal()) <= TIE_ULPS * unit:
            # The binary reading rounded once; the decimal where that is the same double.
            self.value = float(v)
            self.exact = self.value == float(v.decimal())
            self.tolerance = 0.0 if self.exact else ulp(self.value)
        else:
            self.exact, self.value, self.tolerance = False, float(v), APART_ULPS * unit
        self.rounding = rounding
        if rounding:
            self.exact, self.tolerance = False, self.tolerance + rounding
        self.unit = unit
        # (e - c) * S, S a power of 2 that makes one ulp of the scale 1.
        self.scale = 2.0 ** -math.frexp(float(unit))[1] * 2
        self.residue = float((v.binary() - Fraction(self.value)) * Fraction(self.scale))


def rounding(run, terms, lo, hi):
    """What the double operations of an expression of several clocks may add to its exact
    value anywhere in [lo, hi]: each clock read as its value rounded once, each product by a
    coefficient that is not a power of 2 and each sum rounded once (half an ulp of its largest
    magnitude), and one more sum or difference with the query's constant. A single clock: 0."""
    if len(terms) == 1 and terms[0][0] == "1":
        return 0.0
    total, error = 0.0, 0.0
    for k, (coef, name) in enumerate(terms):
        top = max(abs(float(value)) for value, _ in run.states([("1", name)], lo, hi))
        c = abs(float(Fraction(coef)))
        error += c * math.ulp(top) / 2
        if c and math.frexp(c)[0] != 0.5:
            error += math.ulp(c * top) / 2
        total += c * top
        if k:
            error += math.ulp(total) / 2
    return error + math.ulp(total) / 2


# ----------------------------------------------------------------------------------------
# Drawing networks

DRIVER_RATES = ["1", "2", "3", "10", "0.5", "0.25"]
HYBRID_RATES = DRIVER_RATES + ["-1", "0"]
BASES = ["1", "2", "3", "0.5", "0.25", "2.5", "1.5", "0.1", "0.3", "0.7", "4.07", "10.1", "10.7",
         "10.3333333333333333"]


def scaled(text, e):
    return decimal_text(Fraction(text) * 10 ** e)


def draw(seed, budget):
    """The network of a seed, its delays scaled up until a run makes at most `budget` moves:
    (network, reference run). The same draws make the network at every scale."""
    rng = random.Random(f"exact runs {seed}")
    exponent = rng.randint(1, 9)
    bound = rng.choice([1, 2, 3, 5]) * 10 ** exponent if exponent < 9 else 10 ** 9
    e = max(0, exponent - rng.randint(2, 6))
    while e <= exponent:
        net = build(random.Random(f"exact runs {seed} network"), bound, e)
        try:
            return net, Run(net, budget)
        except TooLong:
            e += 1
    raise TooLong()


def build(rng, bound, e):
    """The network of one draw at delay scale 10^e (the same draws at every scale)."""
    lone = rng.random() < 0.25
    static_rates = rng.random() < 0.7
    count = 1 if lone else rng.randint(2, 4)
    clocks, hybrids, processes, listeners = [], [], [], []
    for k in range(count):
        name = f"P{k}"
        cycle = rng.random() < 0.7
        n = rng.randint(1, 3)
        owned = []
        if static_rates and rng.random() < 0.6:
            owned.append(f"h{len(hybrids)}")
            hybrids.append(owned[-1])
        keep = not cycle and rng.random() < 0.5
        locations, edges, total = [], [], Fraction(0)
        for j in range(n):
            base = Fraction(rng.choice(BASES))
            total = total + base if keep else base
            rate = rng.choice(DRIVER_RATES) if static_rates and rng.random() < 0.7 else None
            repeat = rng.randint(1, 8) if rng.random() < 0.2 else 0
            locations.append(Location(scaled(decimal_text(total), e), rate, repeat,
                                      {h: rng.choice(HYBRID_RATES) for h in owned}))
            edges.append(Edge(reset_u=not keep))
        y = f"y{k}"
        clocks.append(y)
        edges[0].resets.append(y)
        for h in owned:
            if rng.random() < 0.3:
                edges[rng.randrange(n)].resets.append(h)
        if rng.random() < 0.35:
            offset = None
            if rng.random() < 0.4:
                offset = decimal_text(Fraction(2) ** (math.frexp(ulp(10 * bound))[1] + 12))
            edges[-1].check = (y, None, offset)
        processes.append(Process(name, locations, edges, cycle, {h: rng.choice(HYBRID_RATES) for h in owned}))
    if not lone and rng.random() < 0.4:
        sender = rng.choice(processes)
        channel = f"go_{sender.name}"
        rng.choice(sender.edges).send = channel
        for i in range(rng.randint(1, 2)):
            z = f"z{i}"
            clocks.append(z)
            owned = []
            if static_rates and rng.random() < 0.5:
                owned.append(f"h{len(hybrids)}")
                hybrids.append(owned[-1])
            rates = [{h: rng.choice(HYBRID_RATES) for h in owned} for _ in range(rng.randint(1, 2))]
            listeners.append(Listener(f"R{i}", channel, f"heard{i}", z, rates))
    stages = []
    if not lone and rng.random() < 0.4:
        spawner = rng.choice(processes)
        rng.choice(spawner.edges).spawn = True
        stages = [(scaled(rng.choice(BASES), e), rng.choice(DRIVER_RATES) if rng.random() < 0.8 else None)
                  for _ in range(rng.randint(1, 2))]
    pad = rng.choice([0, 0, 1, 3, 7, 50])
    return Network(processes, listeners, stages, clocks, hybrids, pad, bound)


# ----------------------------------------------------------------------------------------
# Queries and what they must answer


class Query:
    """A query and its expectation: ("count", n): E(max) is n in every run; ("scaled",
    Expected): E(max or min: (e - c) * S) is its residue (0 where exact); ("every" | "none"):
    every run or none satisfies the formula; ("last", [(name, value, tolerance)]): the last
    point of each series of simulate."""

    def __init__(self, text, kind, expected=None):
        self.text, self.kind, self.expected = text, kind, expected


def observed(run):
    """The clocks (and clock combinations) whose values are read: (text, terms)."""
    net = run.net
    found = [(f"{p.name}.u", [("1", f"{p.name}.u")]) for p in net.processes]
    found += [(c, [("1", c)]) for c in net.clocks] + [(h, [("1", h)]) for h in net.hybrids]
    for h in net.hybrids:
        history = run.histories[h]
        rates = {r.d for r in history.rates}
        # A hybrid clock at one rate q never reset stays q times the time, exactly.
        if len(rates) == 1 and len(history.times) <= len(history.rates) and all(
                a.d == b.d for a, b in zip(history.before, history.after)):
            q = decimal_text(history.rates[-1].decimal())
            found.append((f"{h} - ({q}) * t", [("1", h), (decimal_text(-Fraction(q)), "t")]))
    # The clocks of the spawned processes, added up while they run (a few dozen at most).
    spawned = [name for name in run.histories if name.startswith("W#")]
    if spawned and len(spawned) <= 40:
        found.append(("(sum (w : W) (w.c))", [("1", name) for name in spawned]))
    return found


def value_queries(run, text, terms, bound, runs, largest):
    v, t = run.extreme(terms, ZERO, run.bound, largest)
    x = Expected(run, terms, v, t, rounding(run, terms, ZERO, run.bound))
    fn, above, reach = ("max", ">", ">=") if largest else ("min", "<", "<=")
    sign = 1 if largest else -1
    if x.exact:
        c = double_text(x.value)
        beyond, within = c, c
    else:
        beyond, within = double_text(x.value + sign * x.tolerance), double_text(x.value - sign * x.tolerance)
    return [Query(f"E[<={bound}; {runs}]({fn}: ({text} - {double_text(x.value)}) * {double_text(x.scale)})",
                  "scaled", x),
            Query(f"Pr[<={bound}](<> {text} {above} {beyond})", "none"),
            Query(f"Pr[<={bound}](<> {text} {reach} {within})", "every")]


# The text of a hybrid clock h at one rate q against q times the time t (see `observed`).
COMBINATION = re.compile(r"(\w+) - \((-?[0-9.]+)\) \* t")


def window_queries(run, rng, clocks, counters):
    """MITL windows [a, b] with b at most the bound and not too many moves before it."""
    instants = sorted((t for times in run.counts.values() for t in times), key=lambda v: v.d)
    cap = instants[len(instants) // 4].decimal() if len(instants) > 400 else Fraction(run.net.bound)
    top = max(1, min(run.net.bound, math.floor(cap)))
    b = rng.randint(1, top)
    a = 0 if rng.random() < 0.5 else rng.randint(0, b)
    lo, hi = V.text(str(a)), V.text(str(b))
    queries = []
    for text, terms in clocks:
        v, t = run.extreme(terms, lo, hi, True)
        x = Expected(run, terms, v, t, rounding(run, terms, lo, hi))
        if x.exact:
            c = double_text(x.value)
            queries += [Query(f"Pr(<>[{a},{b}] {text} >= {c})", "every"),
                        Query(f"Pr(<>[{a},{b}] {text} > {c})", "none"),
                        Query(f"Pr([][{a},{b}] {text} <= {c})", "every")]
        else:
            queries += [Query(f"Pr(<>[{a},{b}] {text} >= {double_text(x.value - x.tolerance)})", "every"),
                        Query(f"Pr(<>[{a},{b}] {text} > {double_text(x.value + x.tolerance)})", "none")]
        # h - q * t written as h against a bound that moves with the time (h <= q * t + c).
        moving = COMBINATION.fullmatch(text)
        if moving:
            h, q = moving.groups()
            # (Without the rounding of the expression's operations: a bound a hair above a
            # hybrid clock that moves with it is not asked yet, see the header.)
            high = double_text(x.value + x.tolerance - x.rounding)
            queries.append(Query(f"Pr([][{a},{b}] {h} <= ({q}) * t + {high})", "every"))
    for name in counters:
        k = run.count(name, hi)
        queries += [Query(f"Pr(<>[{a},{b}] {name} >= {k})", "every"),
                    Query(f"Pr(<>[{a},{b}] {name} > {k})", "none")]
    return queries


def queries_for(run, rng, runs):
    """The queries of a network and what each must answer; runs: the runs of each E query."""
    net = run.net
    bound = net.bound
    queries = [Query(f"E[<={bound}; {runs}](max: {name})", "count", run.count(name, run.bound))
               for name in net.counters()]
    clocks = observed(run)
    combos = [c for c in clocks if len(c[1]) > 1]
    chosen = rng.sample(clocks, min(3, len(clocks)))
    chosen += [c for c in combos if c not in chosen]
    for text, terms in chosen:
        queries += value_queries(run, text, terms, bound, runs, True)
        if any(r.d < 0 for _, name in terms for r in run.histories[name].rates):
            queries += value_queries(run, text, terms, bound, runs, False)
    series = net.counters()[:2] + [text for text, _ in chosen]
    last = []
    for name in net.counters()[:2]:
        last.append((name, float(run.count(name, run.bound)), 0.0))
    for text, terms in chosen:
        x = Expected(run, terms, run.at(terms, run.bound), run.bound, rounding(run, terms, run.bound, run.bound))
        last.append((text, x.value, x.tolerance))
    queries.append(Query(f"simulate 1 [<={bound}] {{{', '.join(series)}}}", "last", last))
    queries += window_queries(run, rng, rng.sample(chosen, min(2, len(chosen))),
                              rng.sample(net.counters(), min(2, len(net.counters()))))
    return queries


# ----------------------------------------------------------------------------------------
# Neighbours: processes that share no variable with the network


def neighbours(rng, bound):
    found = []
    for i in range(rng.randint(1, 2)):
        kind = rng.choice(["exponential", "uniform", "hybrid"])
        name = f"Nb{i}"
        if kind == "exponential":
            mean = max(1, bound // rng.choice([20, 50, 200]))
            found.append((name, f"<template><name>{name}</name><declaration>clock w; int k;</declaration>"
                          f'<location id="a"><name>A</name>{label("exponentialrate", f"1 : {mean}")}</location>'
                          '<init ref="a"/><transition><source ref="a"/><target ref="a"/>'
                          f'{label("assignment", "w = 0, k = 1 - k")}</transition></template>\n'))
            continue
        low = Fraction(bound, rng.choice([100, 200, 400, 1000]))
        high = low * rng.choice([2, 3])
        rate = f" && g' == {rng.choice(['3', '0.5', '0.25', '-1'])}" if kind == "hybrid" else ""
        extra = " hybrid clock g;" if kind == "hybrid" else ""
        found.append((name, f"<template><name>{name}</name><declaration>clock w; int k;{extra}</declaration>"
                      f'<location id="a"><name>A</name>{label("invariant", f"w <= {decimal_text(high)}{rate}")}'
                      '</location><init ref="a"/><transition><source ref="a"/><target ref="a"/>'
                      f'{label("guard", f"w >= {decimal_text(low)}")}{label("assignment", "w = 0, k = 1 - k")}'
                      "</transition></template>\n"))
    return found


# ----------------------------------------------------------------------------------------
# Asking the engine

STATUS = re.compile(r"^ status: (\S.*)$")
E_VALUE = re.compile(r"E\((?:max|min)\) = (≈ )?([-0-9.e+naif]+)?")
RUNS = re.compile(r"\((\d+)/(\d+) runs\)")
MITL = re.compile(r"\((\d+) runs\) Pr\(MITL\) in \[([-0-9.e+]+),([-0-9.e+]+)\]")
POINT = re.compile(r"\(([-0-9.e+naif]+),([-0-9.e+naif]+)\)")


def blocks(output, queries):
    """The lines the checker printed for each query, in order (None where it printed none)."""
    lines = output.splitlines()
    found, i, current = [], 0, None
    for k, line in enumerate(lines):
        if i < len(queries) and line == queries[i].text and k + 1 < len(lines) and STATUS.match(lines[k + 1]):
            current = []
            found.append(current)
            i += 1
        elif current is not None:
            current.append(line)
    return found + [None] * (len(queries) - len(found))


def all_runs(text, every):
    """Whether every run (every) or no run (not every) satisfied the formula, from a Pr answer."""
    found = RUNS.search(text)
    if found:
        k, n = int(found.group(1)), int(found.group(2))
        return k == (n if every else 0)
    found = MITL.search(text)
    if found:
        n, low, high = int(found.group(1)), float(found.group(2)), float(found.group(3))
        edge = HALF_ALPHA ** (1 / n)
        return (high == 1 and low >= edge - 1e-6) if every else (low == 0 and high <= 1 - edge + 1e-6)
    return None


def judge(query, lines):
    """None when the answer is right, else what is wrong."""
    if lines is None:
        return "no answer"
    status = STATUS.match(lines[0]).group(1) if lines and STATUS.match(lines[0]) else "?"
    text = "\n".join(lines[1:])
    if status != "satisfied":
        return f"{status}: {' '.join(text.split())[:300]}"
    if query.kind in ("count", "scaled"):
        found = E_VALUE.search(text)
        if not found:
            return f"no value in {text!r}"
        if not found.group(1) or not found.group(2):
            return f"runs differ: {text.strip()}"
        value = float(found.group(2))
        if query.kind == "count":
            return None if value == query.expected else f"{value:g}, expected {query.expected}"
        x = query.expected
        if x.exact:
            return None if value == 0 else f"{value:g}, expected 0 (the value is exactly {x.value!r})"
        if abs(value - x.residue) <= x.tolerance * x.scale * 1.001:
            return None
        return f"{value:g}, expected {x.residue:.3g} within {x.tolerance * x.scale:.3g} (about {x.value!r})"
    if query.kind in ("every", "none"):
        verdict = all_runs(text, query.kind == "every")
        if verdict is None:
            return f"no runs in {text!r}"
        return None if verdict else f"{' '.join(text.split())}: expected {query.kind} run"
    # simulate: the series follow in the order of the expressions, each a line "name:" (the
    # expression as the engine prints it) and a line "[0]: (t,v) ..." of points.
    problems = []
    series = []
    for line in lines[1:]:
        if line.startswith("[0]: "):
            series.append(POINT.findall(line))
    for k, (name, value, tolerance) in enumerate(query.expected):
        points = series[k] if k < len(series) else None
        if not points:
            problems.append(f"{name}: no points")
            continue
        x, y = float(points[-1][0]), float(points[-1][1])
        slack = tolerance + 2e-15 * max(1.0, abs(value))
        if x != float(query.text.split("<=")[1].split("]")[0]) or abs(y - value) > slack:
            problems.append(f"{name}: last point ({x!r}, {y!r}), expected the value {value!r}"
                            + (f" within {tolerance:.3g}" if tolerance else ""))
    return "; ".join(problems) or None


def step(bound, rng):
    """The discretisation step of a network's queries: the observed expressions read clocks
    linearly, so their extremes lie on states and no step changes an answer; a run takes at
    most 20000 steps."""
    return decimal_text(max(Fraction(rng.choice(["0.1", "0.01", "0.001"])), Fraction(bound, 20000)))


def ask(checker, stem, xml, queries, seed, discretization):
    """The problems of the engine's answers to the queries on the model."""
    with open(stem + ".xml", "w") as out:
        out.write(xml)
    with open(stem + ".q", "w") as out:
        out.write("".join(q.text + "\n" for q in queries))
    try:
        done = subprocess.run([checker, "-q", "-W", "-O", "std", "-E", EPSILON, "--seed", str(seed),
                               "--discretization", discretization, stem + ".xml", stem + ".q"], capture_output=True, text=True, timeout=900)
    except subprocess.TimeoutExpired:
        return [f"no answer within 900 s ({stem}.xml)"]
    with open(stem + ".out", "w") as out:
        out.write(done.stdout + done.stderr)
    problems = []
    for query, lines in zip(queries, blocks(done.stdout, queries)):
        wrong = judge(query, lines)
        if wrong:
            problems.append(f"{query.text}: {wrong}")
    return problems


# ----------------------------------------------------------------------------------------
# Cases


def describe(net, run):
    kinds = [f"{len(net.processes)} process{'es' if len(net.processes) > 1 else ''}", f"T {net.bound}",
             f"{run.moves} moves"]
    if net.listeners:
        kinds.append("broadcast")
    if net.stages:
        kinds.append("spawned")
    if any(e.check for p in net.processes for e in p.edges):
        kinds.append("committed checks")
    if not any(loc.rate for p in net.processes for loc in p.locations) and not net.hybrids:
        kinds.append("no static rates")
    return ", ".join(kinds)


def make_case(seed, budget):
    """(network, run, queries) of a seed, drawing again (from the same seed) while the
    reference finds the network or its queries ambiguous."""
    for attempt in range(50):
        try:
            net, run = draw(f"{seed}.{attempt}" if attempt else seed, budget)
            return net, run, queries_for(run, random.Random(f"exact runs {seed} queries"), 1)
        except (Ambiguous, TooLong):
            continue
    raise RuntimeError(f"seed {seed}: no network the reference can decide")


def check_network(checker, folder, seed, name, net, run, alone, show=False):
    """The problems of the engine's answers on the network alone and beside neighbours."""
    rng = random.Random(f"exact runs {seed} options")
    # Beside neighbours every run of an E query must give the same count or exact value;
    # values that are not exact in binary may round otherwise from run to run (within their
    # tolerance), so each run is asked alone.
    beside_queries = [Query(q.text.replace("; 1](", "; 3](", 1), q.kind, q.expected)
                      if q.kind == "count" or (q.kind == "scaled" and q.expected.exact) else q for q in alone]
    others = neighbours(random.Random(f"exact runs {seed} neighbours"), net.bound)
    xml = network_xml(net)
    if show:
        print(f"--- {name}: {describe(net, run)}\n{xml}")
        for q in alone:
            shown = q.expected
            if isinstance(shown, Expected):
                shown = f"{'exactly' if shown.exact else 'about'} {shown.value!r}"
            print(f"  {q.text}  -> {q.kind} {shown if shown is not None else ''}")
    stem = os.path.join(folder, name)
    discretization = step(net.bound, rng)
    problems = [f"{name} alone: {p}" for p in ask(checker, stem, xml, alone, seed, discretization)]
    problems += [f"{name} beside {', '.join(n for n, _ in others)}: {p}"
                 for p in ask(checker, stem + "_beside", network_xml(net, others), beside_queries, seed,
                              discretization)]
    return problems


# ----------------------------------------------------------------------------------------
# Fixed shapes: networks that runs once got wrong, built as the generator builds its own, with
# values derived by hand that the reference must find (--self-test).


def shape(name, processes, bound, listeners=(), stages=(), clocks=(), hybrids=(), pad=0):
    return name, Network(processes, listeners, stages, clocks, hybrids, pad, bound)


def loop(name, bound, rate=None):
    return Process(name, [Location(bound, rate)], [Edge()])


def chain(name, stops, hybrid=None, sink=None, first_resets=(), spawn=False):
    """A process that waits for its clock u, never reset, to reach each stop in turn (with
    hybrid rates per stop), then rests."""
    locations = [Location(bound, rate, 0, (hybrid or [{}] * len(stops))[j]) for j, (bound, rate) in enumerate(stops)]
    edges = [Edge(reset_u=False) for _ in stops]
    edges[0].resets += list(first_resets)
    edges[0].spawn = spawn
    return Process(name, locations, edges, cycle=False, sink=sink)


def whole_chains(whole, first, step, last, pad):
    """A clock y reset at the end of the first wait, read in a committed location after eight
    more waits of `step` and one of `last`; a neighbour loops every 4.07."""
    p = Process("P", [Location(first), Location(step, repeat=8), Location(last)],
                [Edge(resets=["y"]), Edge(), Edge(check=("y", whole, None))])
    return [p, loop("N", "4.07")]


SHAPES = [
    (shape("tenth", [loop("Tenth", "1", "10")], 10), {"n_Tenth": 100}),
    (shape("pq", [loop("P", "2", "1"), loop("Q", "1", "10")], 1000), {"n_P": 500, "n_Q": 10000}),
    (shape("rates_2_10", [loop("P", "1", "2"), loop("Q", "1", "10")], 1000), {"n_P": 2000, "n_Q": 10000}),
    (shape("spawned_rate", [chain("S", [("1", None)], spawn=True)], 10, stages=[("5", "2")]), {"done": 1, "done at": 3.5}),
    (shape("whole_chains", whole_chains("101", "10.1", "10.1", "10.1", 1), 1000000, clocks=["y"], pad=1),
     {"hit_P": 9000, "miss_P": 0, "n_P": 27001, "n_N": 245700}),
    (shape("chains_off", whole_chains("107", "10.3333333333333333", "10.7", "10.70000095367431640625", 50),
           1000000, clocks=["y"], pad=50), {"hit_P": 0, "miss_P": 8522}),
    (shape("bound_value", [chain("P", [("0.5", None), ("3", None)], [{"g": "2"}, {"g": "0.5"}], {"g": "0.5"},
                                 ["y"]), loop("N", "0.1")], 3, clocks=["y"], hybrids=["g"]),
     {"n_N": 30, "n_P": 2, "max y": (2.5, True), "g at T": (2.25, True)}),
    (shape("double_rate", [chain("P", [("1", None), ("5", None)], [{"h": "2", "g": "0.5"}] * 2,
                                 {"h": "2", "g": "0.5"})], 3, hybrids=["h", "g"]),
     {"max h - 2u": (0.0, True), "h at T": (6.0, True)}),
    (shape("window_close", [chain("P", [("0.5", None)], first_resets=["y"])], 7, clocks=["y"]),
     {"max y on [0,3]": (2.5, True), "max y on [0,7]": (6.5, True), "max y on [3,3]": (2.5, True)}),
    (shape("thirds", [loop("P", "1", "3"), chain("Q", [("2.5", "3")], [{"h": "-1"}], {"h": "0.25"}, ["y"])], 10,
           clocks=["y"], hybrids=["h"]),
     {"n_P": 30, "max y": (10 - 2.5 / 3, False), "min h": (-2.5 / 3, False), "h at T": (-2.5 / 3 + 0.25 * (10 - 2.5 / 3), False)}),
]


def shape_values(net, run):
    """The values the hand-derived table names, found by the reference."""
    found = {name: run.count(name, run.bound) for name in net.counters()}
    T = run.bound
    if net.stages:
        found["done at"] = float(run.counts["done"][0].decimal()) if run.counts["done"] else None

    def expect(terms, v, t):
        x = Expected(run, terms, v, t)
        return (x.value, x.exact)
    for c in net.clocks + net.hybrids:
        terms = [("1", c)]
        found[f"max {c}"] = expect(terms, *run.extreme(terms, ZERO, T, True))
        found[f"min {c}"] = expect(terms, *run.extreme(terms, ZERO, T, False))
        found[f"{c} at T"] = expect(terms, run.at(terms, T), T)
        for a, b in ((0, 3), (0, 7), (3, 3)):
            if b <= net.bound:
                lo, hi = V.text(str(a)), V.text(str(b))
                found[f"max {c} on [{a},{b}]"] = expect(terms, *run.extreme(terms, lo, hi, True))
    if "h" in net.hybrids and any(p.name == "P" for p in net.processes):
        terms = [("1", "h"), ("-2", "P.u")]
        found["max h - 2u"] = expect(terms, *run.extreme(terms, ZERO, T, True))
    return found


def self_test():
    problems = []
    for (name, net), wanted in SHAPES:
        run = Run(net, 10 ** 7)
        found = shape_values(net, run)
        for key, value in wanted.items():
            got = found.get(key)
            if isinstance(value, tuple):
                ok = got is not None and got[1] == value[1] and abs(got[0] - value[0]) <= 1e-12 * max(1, abs(value[0]))
            else:
                ok = got == value
            if not ok:
                problems.append(f"{name}: {key} is {got!r}, by hand {value!r}")
    # The reference refuses what a double engine cannot decide: a move 2^-22 after 10^6 (a few
    # ulp of the time) is neither at the bound nor clearly after it.
    near = Network([loop("P", "1000000.0000002384185791015625")], bound=1000000)
    try:
        Run(near, 10)
        problems.append("a move a few ulp after the bound is decided")
    except Ambiguous:
        pass
    # Ten steps of 0.3 after a reset end on 3 (a decimal tie the doubles keep within an ulp).
    steps = Network([Process("P", [Location("0.3", repeat=9)], [Edge(check=("y", "3", None), resets=["y"])])],
                    clocks=["y"], bound=30)
    run = Run(steps, 1000)
    if run.count("hit_P", run.bound) != 10 or run.count("miss_P", run.bound) != 0:
        problems.append(f"ten steps of 0.3: {run.count('hit_P', run.bound)} hits")
    for p in problems:
        print("  " + p)
    print(f"self-test: {len(SHAPES) + 2 - len(problems)} of {len(SHAPES) + 2} right" if not problems else
          f"self-test: {len(problems)} wrong")
    return not problems


# ----------------------------------------------------------------------------------------


def checker_path(build):
    folder = build or os.environ.get("BUILD") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "build")
    for candidate in (os.path.join(folder, "vaskel-check"), os.path.join(folder, "bin", "vaskel-check")):
        if os.access(candidate, os.X_OK):
            return candidate
    sys.exit(f"no vaskel-check in {folder} or {folder}/bin (--build DIR or BUILD)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=20)
    parser.add_argument("--keep")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--events", type=int, default=4000)
    parser.add_argument("--shapes", action="store_true")
    parser.add_argument("--show", action="store_true")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return 0 if self_test() else 1
    checker = checker_path(args.build)
    with tempfile.TemporaryDirectory() as scratch:
        folder = args.keep or scratch
        os.makedirs(folder, exist_ok=True)

        def one(seed):
            net, run, queries = make_case(seed, args.events)
            return seed, describe(net, run), check_network(checker, folder, seed, f"net_{seed}", net, run, queries,
                                                           args.show)

        def fixed(item):
            k, ((name, net), _) = item
            run = Run(net, 10 ** 7)
            queries = queries_for(run, random.Random(f"exact runs {name} queries"), 1)
            return name, describe(net, run), check_network(checker, folder, args.seed + k, name, net, run, queries,
                                                           args.show)
        jobs = [(one, s) for s in range(args.seed, args.seed + args.count)]
        if args.shapes:
            jobs += [(fixed, item) for item in enumerate(SHAPES)]
        failed = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for key, what, problems in pool.map(lambda job: job[0](job[1]), jobs):
                if problems:
                    failed += 1
                    print(f"{key} ({what}): {len(problems)} wrong answers")
                    for p in problems[:8]:
                        print("  " + p.replace("\n", "\n    "))
        print(f"{len(jobs) - failed} passed, {failed} failed")
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
