#!/usr/bin/env python3
"""Random small networks of timed automata and a brute-force explorer over integer time.

A network has 2-3 processes of 2-4 locations each (some urgent or committed, some with an
invariant c <= k), 1-2 global clocks, 1-2 integer variables in [0, 2], a handshake channel
and a broadcast channel (whose receivers may have clock guards). Guards and invariants are
non-strict and compare with integers, so integer delays reach every location that real
delays reach; clock values are capped at one above the largest constant, where no
constraint tells them apart any more.

On request a network also has clock differences: guards c_a - c_b ~ k (<=, >=, ==; k in
[-2, 2]) on some edges and invariants c_a - c_b <= k on some locations (a network of one
clock gets a second one, reset on some edges). Integer delays still reach every location
that real delays reach (the constraints are non-strict); the explorer then caps the gaps
between the clock values (sorted, from 0) instead of the values, which keeps every
difference that a constraint can tell apart.

On request a network also declares priorities: a chain of channel levels and levels of
processes. The explorer then applies the model checker's rule: a transition may be taken
only where no transition of strictly higher priority is enabled. The channel levels decide
first ("default" standing for transitions without a channel and for every channel not
named; when "default" is not named, such transitions and channels are ordered with none);
between transitions the channels leave unordered, the process levels decide: a broadcast
counts its sender's, any other transition the highest of its processes. A transition is
enabled where its guards hold and it may leave the committed locations, whatever the
invariants of its targets; a broadcast where its sender's guard holds, whatever its
receivers' guards. A transition that another blocks from some instant on may be taken
only in an open interval of time, which integer delays miss: with priorities the explorer
follows time region by region (each clock's integer part and the order of the fractional
parts), one exact valuation per region.

On request a network also copies clocks (c0 = c1 in updates, before or after the resets
of the same update; a network of one clock, and half the others, get one more clock, which
only the copies read) and, when it declares no priorities, compares clock differences (c0 - c1 <= k, k
from -3 to 3). Differences tell clocks apart beyond the largest constant: the explorer then
keeps every value below the cap exact, and above it each difference up to the largest
constant (see _normalised).

The queries of a network are E<> of every location and, on request, a few A[] over
locations, clocks and variables, each with the explorer's verdict; a network that copies
clocks is also asked a few E<> over a location and a clock constraint.
"""
import math
import random
from dataclasses import dataclass, field
from fractions import Fraction

KINDS = ("normal", "normal", "normal", "urgent", "committed")
VAR_MAX = 2


@dataclass
class Edge:
    source: int
    target: int
    clock_guard: tuple = None      # (clock, op, k) with op in <=, >=, ==
    var_guard: tuple = None        # (var, op, k) with op in ==, <=, >=
    sync: tuple = None             # (channel, '!' or '?') with channel 'h' or 'b'
    resets: tuple = ()             # clocks set to 0
    assign: tuple = None           # (var, value)
    copies: tuple = ()             # (clock, source): clock = source, in order
    copies_first: bool = False     # the copies run before the resets
    difference_guard: tuple = None  # (clock, other, op, k): clock - other op k


@dataclass
class Process:
    kinds: list
    invariants: list               # per location: None or (clock, k)
    edges: list = field(default_factory=list)
    diff_invariants: list = None   # per location: None or (a, b, k): c_a - c_b <= k


@dataclass
class Network:
    clocks: int
    variables: int
    processes: list
    # Channel levels, lowest first, each a list of names among "default", "b" and "h"; None
    # without a channel priority declaration.
    channel_priorities: list = None
    # The level of each process, never decreasing with its index; None when all share one.
    process_priorities: list = None

    def has_priorities(self):
        return self.channel_priorities is not None or len(set(self.process_priorities or [])) > 1

    def negates_guards(self):
        """Whether the model checker cuts zones by negated guards (under priorities, and at
        broadcast receivers with clock guards): it then refuses the deadlock predicate, and
        the lower/upper extrapolation no longer keeps its searches exact."""
        return self.has_priorities() or any(e.sync == ("b", "?") and (e.clock_guard or e.difference_guard)
                                            for p in self.processes for e in p.edges)

    def copies_clocks(self):
        return any(e.copies for p in self.processes for e in p.edges)

    def has_differences(self):
        return any(e.difference_guard for p in self.processes for e in p.edges) or any(
            inv for p in self.processes for inv in (p.diff_invariants or []))

    def max_constant(self):
        constants = [1]
        for p in self.processes:
            constants += [inv[1] for inv in p.invariants if inv]
            constants += [e.clock_guard[2] for e in p.edges if e.clock_guard]
            constants += [abs(e.difference_guard[3]) for e in p.edges if e.difference_guard]
            constants += [abs(inv[2]) for inv in (p.diff_invariants or []) if inv]
        return max(constants)


def generate(rng, clocks=None, priorities=False, differences=False, copies=False):
    """A random network; `clocks` fixes the number of clocks instead of drawing it. With
    `priorities` the network also declares channel or process priorities (or both), with
    `differences` it also has clock differences in guards and invariants (not with
    priorities), with `copies` it copies clocks (and, without priorities, compares clock
    differences); each is drawn after the rest, so that the network is the one drawn without
    it plus it."""
    assert not (priorities and differences)
    network = _generate_plain(rng, clocks)
    if priorities:
        _draw_priorities(rng, network)
    if differences:
        _draw_differences(rng, network)
    if copies:
        _draw_copies(rng, network)
    return network


def _draw_differences(rng, network):
    if network.clocks == 1:
        network.clocks = 2
        for process in network.processes:
            for edge in process.edges:
                if rng.random() < 0.3:
                    edge.resets = tuple(sorted(set(edge.resets) | {1}))
    for process in network.processes:
        for edge in process.edges:
            if rng.random() < 0.35:
                a = rng.randrange(2)
                edge.difference_guard = (a, 1 - a, rng.choice(("<=", ">=", "==")), rng.randint(-2, 2))
        process.diff_invariants = [None] * len(process.kinds)
        for loc in range(len(process.kinds)):
            if rng.random() < 0.25:
                a = rng.randrange(2)
                process.diff_invariants[loc] = (a, 1 - a, rng.randint(0, 2))


def _draw_copies(rng, network):
    # Half the networks get a clock of their own that only the copies read: nothing but what
    # a copy passes on bounds it.
    fresh = None
    if network.clocks < 2 or rng.random() < 0.5:
        fresh = network.clocks
        network.clocks += 1
    edges = [e for p in network.processes for e in p.edges]
    chosen = [e for e in edges if rng.random() < 0.3] or [rng.choice(edges)]
    for edge in chosen:
        pairs = []
        for _ in range(rng.choice((1, 1, 2))):
            clock, source = rng.sample(range(network.clocks), 2)
            if fresh is not None and fresh != clock and rng.random() < 0.5:
                source = fresh
            pairs.append((clock, source))
        edge.copies = tuple(pairs)
        edge.copies_first = rng.random() < 0.3
    if network.has_priorities() or rng.random() < 0.4:
        return
    for edge in [e for e in edges if rng.random() < 0.25] or [rng.choice(edges)]:
        clock, other = rng.sample(range(network.clocks), 2)
        edge.difference_guard = (clock, other, rng.choice(("<=", ">=", "==")), rng.randint(-3, 3))


def _uses_handshake(network):
    return any(e.sync and e.sync[0] == "h" for p in network.processes for e in p.edges)


def _draw_priorities(rng, network):
    # Half the networks drawn stop in their initial state; where priorities are to be tested,
    # time may pass in most initial locations.
    for process in network.processes:
        if rng.random() < 0.5:
            process.kinds[0] = "normal"
    # Priorities meet clock-guarded broadcast receivers in most networks: one random edge
    # becomes one (the model checker treats that pair of features apart).
    if rng.random() < 0.75:
        process = rng.choice(network.processes)
        edge = rng.choice(process.edges)
        edge.sync = ("b", "?")
        if edge.clock_guard is None:
            edge.clock_guard = (rng.randrange(network.clocks), rng.choice(("<=", ">=", "==")), rng.randint(0, 3))
    # A clock-guarded edge from the initial location of the last process (whose level is the
    # highest), which blocks the others wherever its guard holds, even where its target's
    # invariant fails: half of them lead to a location whose invariant their guard breaks,
    # so that they are never taken.
    if rng.random() < 0.75:
        process = network.processes[-1]
        source = 0
        bounded = [loc for loc, inv in enumerate(process.invariants) if inv and loc != source]
        if bounded and rng.random() < 0.5:
            target = rng.choice(bounded)
            clock, bound = process.invariants[target]
            guard = (clock, ">=", bound + 1)
        else:
            target = rng.randrange(len(process.kinds))
            guard = (rng.randrange(network.clocks), rng.choice((">=", "==")), rng.randint(1, 3))
        # A broadcast needs no receiver, so a sending blocker is as free as an internal one.
        process.edges.append(Edge(source, target, clock_guard=guard, sync=rng.choice((None, ("b", "!")))))
    kind = rng.choice(("channels", "processes", "both", "both"))
    if kind != "processes":
        names = ["default", "b"] + (["h"] if _uses_handshake(network) else [])
        named = [name for name in names if rng.random() < 0.75] or [rng.choice(names)]
        rng.shuffle(named)
        levels = []
        for name in named:
            if levels and rng.random() < 0.35:
                levels[-1].append(name)
            else:
                levels.append([name])
        network.channel_priorities = levels
    if kind != "channels":
        levels = sorted(rng.randint(0, 2) for _ in network.processes)
        if levels[0] == levels[-1]:
            levels[-1] += 1
        network.process_priorities = [level - levels[0] for level in levels]


def _generate_plain(rng, clocks):
    if clocks is None:
        clocks = rng.randint(1, 2)
    variables = rng.randint(1, 2)
    processes = []
    for _ in range(rng.randint(2, 3)):
        n = rng.randint(2, 4)
        kinds = [rng.choice(KINDS) for _ in range(n)]
        invariants = [(rng.randrange(clocks), rng.randint(1, 3)) if rng.random() < 0.35 else None
                      for _ in range(n)]
        invariants[0] = None
        process = Process(kinds, invariants)
        for _ in range(rng.randint(n, n + 3)):
            edge = Edge(rng.randrange(n), rng.randrange(n))
            if rng.random() < 0.5:
                edge.clock_guard = (rng.randrange(clocks), rng.choice(("<=", ">=", "==")), rng.randint(0, 3))
            if rng.random() < 0.4:
                edge.var_guard = (rng.randrange(variables), rng.choice(("==", "<=", ">=")), rng.randint(0, VAR_MAX))
            roll = rng.random()
            if roll < 0.5:
                edge.sync = (rng.choice("hb"), rng.choice("!?"))
            if rng.random() < 0.5:
                edge.resets = tuple(sorted(set(rng.randrange(clocks) for _ in range(rng.randint(1, clocks)))))
            if rng.random() < 0.4:
                edge.assign = (rng.randrange(variables), rng.randint(0, VAR_MAX))
            process.edges.append(edge)
        processes.append(process)
    return Network(clocks, variables, processes)


# ---------------------------------------------------------------- the model document

def _escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def _guard_text(edge):
    parts = []
    if edge.clock_guard:
        c, op, k = edge.clock_guard
        parts.append(f"c{c} {op} {k}")
    if edge.difference_guard:
        c, other, op, k = edge.difference_guard
        parts.append(f"c{c} - c{other} {op} {k}")
    if edge.var_guard:
        v, op, k = edge.var_guard
        parts.append(f"v{v} {op} {k}")
    return " && ".join(parts)


def _invariant_text(process, loc):
    parts = []
    if process.invariants[loc]:
        c, k = process.invariants[loc]
        parts.append(f"c{c} <= {k}")
    if process.diff_invariants and process.diff_invariants[loc]:
        a, b, k = process.diff_invariants[loc]
        parts.append(f"c{a} - c{b} <= {k}")
    return " && ".join(parts)


def _update_text(edge):
    parts = [f"c{c} = 0" for c in edge.resets]
    copies = [f"c{c} = c{source}" for c, source in edge.copies]
    parts = copies + parts if edge.copies_first else parts + copies
    if edge.assign:
        parts.append(f"v{edge.assign[0]} = {edge.assign[1]}")
    return ", ".join(parts)


def to_xml(network, exit_rate=None):
    """The model document of the network. With an exit rate, every location where time may
    pass without bound carries it, as statistical runs need a delay distribution there. The
    handshake channel is declared only when an edge uses it."""
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<nta>"]
    clocks = ", ".join(f"c{i}" for i in range(network.clocks))
    variables = ", ".join(f"v{i}" for i in range(network.variables))
    channels = "chan h;\n" if _uses_handshake(network) else ""
    order = ""
    if network.channel_priorities is not None:
        order = "\nchan priority " + " < ".join(", ".join(level) for level in network.channel_priorities) + ";"
    lines.append(f"  <declaration>clock {clocks};\nint[0,{VAR_MAX}] {variables};\n{channels}broadcast chan b;"
                 f"{_escape(order)}</declaration>")
    for index, process in enumerate(network.processes):
        lines.append(f"  <template>\n    <name>T{index}</name>")
        for loc, kind in enumerate(process.kinds):
            inv = process.invariants[loc]
            text = _invariant_text(process, loc)
            label = f'<label kind="invariant">{_escape(text)}</label>' if text else ""
            # (A difference invariant does not bound time: both clocks run at rate 1.)
            if exit_rate is not None and not inv and kind == "normal":
                label += f'<label kind="exponentialrate">{exit_rate}</label>'
            flag = {"urgent": "<urgent/>", "committed": "<committed/>"}.get(kind, "")
            lines.append(f'    <location id="l{loc}"><name>L{loc}</name>{label}{flag}</location>')
        lines.append('    <init ref="l0"/>')
        for edge in process.edges:
            labels = ""
            if _guard_text(edge):
                labels += f'<label kind="guard">{_escape(_guard_text(edge))}</label>'
            if edge.sync:
                labels += f'<label kind="synchronisation">{edge.sync[0]}{edge.sync[1]}</label>'
            if _update_text(edge):
                labels += f'<label kind="assignment">{_escape(_update_text(edge))}</label>'
            lines.append(f'    <transition><source ref="l{edge.source}"/><target ref="l{edge.target}"/>{labels}</transition>')
        lines.append("  </template>")
    names = [f"P{i}" for i in range(len(network.processes))]
    instances = "\n".join(f"{name} = T{i}();" for i, name in enumerate(names))
    levels = network.process_priorities or [0] * len(names)
    line = names[0]
    for index in range(1, len(names)):
        line += (" < " if levels[index] > levels[index - 1] else ", ") + names[index]
    lines.append(f"  <system>{instances}\nsystem {_escape(line)};</system>")
    lines.append("</nta>")
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- the explorer

_OPS = {"<=": lambda a, b: a <= b, ">=": lambda a, b: a >= b, "==": lambda a, b: a == b}
# A difference of real clock values (each summed from delays) may miss an integer by rounding.
_DIFFERENCE_TOLERANCE = 1e-9
_NEAR_OPS = {"<=": lambda a, b: a <= b + _DIFFERENCE_TOLERANCE, ">=": lambda a, b: a >= b - _DIFFERENCE_TOLERANCE,
             "==": lambda a, b: abs(a - b) <= _DIFFERENCE_TOLERANCE}


def _enabled(edge, clocks, variables):
    if edge.clock_guard:
        c, op, k = edge.clock_guard
        if not _OPS[op](clocks[c], k):
            return False
    if edge.difference_guard:
        c, other, op, k = edge.difference_guard
        if not _NEAR_OPS[op](clocks[c] - clocks[other], k):
            return False
    if edge.var_guard:
        v, op, k = edge.var_guard
        if not _OPS[op](variables[v], k):
            return False
    return True


def _apply(edge, clocks, variables):
    if edge.copies_first:
        _copy(edge, clocks)
    for c in edge.resets:
        clocks[c] = 0
    if not edge.copies_first:
        _copy(edge, clocks)
    if edge.assign:
        variables[edge.assign[0]] = edge.assign[1]


def _copy(edge, clocks):
    for clock, source in edge.copies:
        clocks[clock] = clocks[source]


def _normalised(network, clocks, cap):
    """The clock values that stand for the given integer ones after a delay: every value of
    cap or more as one (the cap) where no clock difference is compared; otherwise values
    below the cap exact, the least value of cap or more kept up to cap + M (M the largest
    constant), which tells its difference with every value below the cap, and each larger
    value kept as far above the one below it as that is, up to M + 1: every constraint of the
    network (differences included) then holds of these values exactly when it holds of the
    given ones, now and after any steps. (Resets and copies never raise a value, so the
    values stay bounded without this after them.)"""
    if not network.has_differences():
        return tuple(min(c, cap) for c in clocks)
    most = network.max_constant()
    above = sorted((value, clock) for clock, value in enumerate(clocks) if value >= cap)
    result = list(clocks)
    previous = None
    for value, clock in above:
        if previous is None:
            result[clock] = min(value, cap + most)
        else:
            result[clock] = result[previous[1]] + min(value - previous[0], most + 1)
        previous = (value, clock)
    return tuple(result)


def _invariants_hold(network, locations, clocks):
    for process, loc in zip(network.processes, locations):
        inv = process.invariants[loc]
        if inv and clocks[inv[0]] > inv[1]:
            return False
        difference = process.diff_invariants[loc] if process.diff_invariants else None
        if difference and not _NEAR_OPS["<="](clocks[difference[0]] - clocks[difference[1]], difference[2]):
            return False
    return True


def _fire(network, state, moves, exact=False):
    """The state after the (process, edge) moves, in order, or None if an invariant fails;
    with priorities, at the valuation that stands for its region, but `exact`."""
    locations, variables, clocks = (list(part) for part in state)
    for index, edge in moves:
        _apply(edge, clocks, variables)
        locations[index] = edge.target
    if not _invariants_hold(network, locations, clocks):
        return None
    if network.has_priorities() and not exact:
        clocks = _region_point(clocks)
    return (tuple(locations), tuple(variables), tuple(clocks))


def _region_point(clocks):
    """The valuation that stands for the region of the given one: integer parts kept, the
    distinct non-zero fractional parts replaced, in their order, by 1/(n+1) .. n/(n+1)."""
    parts = sorted({c - math.floor(c) for c in clocks} - {0})
    rank = {part: Fraction(number + 1, len(parts) + 1) for number, part in enumerate(parts)}
    return tuple(c if c == math.floor(c) else math.floor(c) + rank[c - math.floor(c)] for c in clocks)


def _region_delay(clocks, cap):
    """The valuation of the region that time reaches next, clocks capped at `cap` (an
    integer): while some clock below the cap is an integer, the open region after it; else
    the boundary where the clock of the largest fractional part reaches an integer."""
    parts = [c - math.floor(c) for c in clocks if c < cap]
    if not parts:
        return tuple(clocks)
    largest = max(parts)
    step = Fraction(1 - largest, 2) if 0 in parts else 1 - largest
    return _region_point([min(c + step, cap) for c in clocks])


def _receiver_choices(network, state, sender):
    """Every combination of one enabled b? edge for each other process that has one."""
    locations, variables, clocks = state
    combos = [[]]
    for index, process in enumerate(network.processes):
        if index == sender:
            continue
        enabled = [e for e in process.edges if e.source == locations[index] and e.sync == ("b", "?")
                   and _enabled(e, clocks, variables)]
        if enabled:
            combos = [combo + [(index, e)] for combo in combos for e in enabled]
    return combos


def _edge_index(process, edge):
    # By identity: a process may have two equal edges, and each is a move of its own.
    return next(index for index, other in enumerate(process.edges) if other is edge)


def _channel_above(network, a, b):
    """Whether the channel levels put channel a (a name, "default" for no channel) above b."""
    if network.channel_priorities is None:
        return False
    level = {name: number for number, names in enumerate(network.channel_priorities) for name in names}
    if "default" in level:
        return level.get(a, level["default"]) > level.get(b, level["default"])
    return a in level and b in level and level[a] > level[b]


def _above(network, a, b):
    """Whether transition a, (channel, process level, moves), has strictly higher priority
    than transition b."""
    if _channel_above(network, a[0], b[0]):
        return True
    if _channel_above(network, b[0], a[0]):
        return False
    return a[1] > b[1]


def _transitions(network, state):
    """The transitions enabled in the state, each (channel, process level, moves): moves
    lists the ways it is taken, each the (process, edge) pairs that take part in the order
    their updates run (the sender first, then the receivers in process order; a broadcast
    has one way per choice of receivers), only those that leave the committed locations; a
    transition without such a way is not enabled."""
    locations, variables, clocks = state
    committed = [p.kinds[l] == "committed" for p, l in zip(network.processes, locations)]
    any_committed = any(committed)
    level = network.process_priorities or [0] * len(network.processes)

    def allowed(moves):
        return not any_committed or any(committed[i] for i, _ in moves)

    result = []
    for i, process in enumerate(network.processes):
        for edge in process.edges:
            if edge.source != locations[i] or not _enabled(edge, clocks, variables):
                continue
            if edge.sync is None:
                result.append(("default", level[i], [[(i, edge)]]))
            elif edge.sync == ("h", "!"):
                result += [("h", max(level[i], level[j]), [[(i, edge), (j, other)]])
                           for j, peer in enumerate(network.processes) if j != i
                           for other in peer.edges
                           if other.source == locations[j] and other.sync == ("h", "?")
                           and _enabled(other, clocks, variables)]
            elif edge.sync == ("b", "!"):
                result.append(("b", level[i], [[(i, edge)] + combo for combo in _receiver_choices(network, state, i)]))
    result = [(channel, rank, [m for m in moves if allowed(m)]) for channel, rank, moves in result]
    return [t for t in result if t[2]]


def action_successors(network, state, exact=False):
    """Every discrete step from the state: (move, target) with move the (process, edge
    index) pairs that take part, in process order; with `exact` the targets keep their clock
    values also under priorities (see _fire)."""
    enabled = _transitions(network, state)
    if network.has_priorities():
        enabled = [t for t in enabled if not any(_above(network, other, t) for other in enabled)]
    result = []
    for _, _, moves in enabled:
        for move in moves:
            target = _fire(network, state, move, exact)
            if target is not None:
                key = tuple(sorted((j, _edge_index(network.processes[j], e)) for j, e in move))
                result.append((key, target))
    return result


def delay_successor(network, state, cap):
    """The state one time unit later (with priorities: in the next region), or None when
    time may not pass."""
    locations, variables, clocks = state
    if any(p.kinds[l] in ("urgent", "committed") for p, l in zip(network.processes, locations)):
        return None
    if network.has_priorities():
        later = _region_delay(clocks, cap)
    else:
        later = _normalised(network, [c + 1 for c in clocks], cap)
    if not _invariants_hold(network, locations, later):
        return None
    return (locations, variables, later)


def successors(network, state, cap):
    result = [target for _, target in action_successors(network, state)]
    later = delay_successor(network, state, cap)
    if later is not None:
        result.append(later)
    return result


def reachable_states(network, starts=None):
    """The states reachable from the initial state (or from the given states), clocks capped
    at one above the largest constant."""
    cap = network.max_constant() + 1
    seen = set(starts) if starts is not None else {_initial_state(network)}
    todo = list(seen)
    while todo:
        state = todo.pop()
        for target in successors(network, state, cap):
            if target not in seen:
                seen.add(target)
                todo.append(target)
    return seen


def reachable_locations(network, starts=None):
    """The set of (process, location) pairs some state reachable from the initial state (or
    from the given states) has."""
    found = set()
    for locations, _, _ in reachable_states(network, starts):
        found.update(enumerate(locations))
    return found


def clock_extremes(network, cap):
    """For every reachable (process, location) pair, the infimum and the supremum of each
    clock over the states that have it, each (value, strict), clock values capped at `cap`
    (which must exceed every constant of the network): a value below the cap is exact over
    real time (strict when it is approached and never taken, as a clock inside a region is),
    the cap itself stands for "cap or more"."""
    assert cap > network.max_constant()
    seen = {_initial_state(network)}
    todo = list(seen)
    while todo:
        for target in successors(network, todo.pop(), cap):
            if target not in seen:
                seen.add(target)
                todo.append(target)

    def bounds(value):
        low = math.floor(value)
        return ((low, False), (low, False)) if value == low else ((low, True), (low + 1, True))

    extremes = {}
    for locations, _, clocks in seen:
        for pair in enumerate(locations):
            here = [bounds(value) for value in clocks]
            known = extremes.setdefault(pair, here)
            extremes[pair] = [(min(low, new_low), max(high, new_high, key=lambda b: (b[0], not b[1])))
                              for (low, high), (new_low, new_high) in zip(known, here)]
    return extremes


def fewest_steps(network):
    """For every reachable (process, location) pair, the fewest transitions of a run that
    reaches it (delays are free)."""
    from collections import deque
    cap = network.max_constant() + 1
    start = _initial_state(network)
    steps = {start: 0}
    todo = deque([start])
    # Breadth first over transitions; a delay keeps the count, so it goes to the front.
    while todo:
        state = todo.popleft()
        count = steps[state]
        later = delay_successor(network, state, cap)
        if later is not None and steps.get(later, count + 1) > count:
            steps[later] = count
            todo.appendleft(later)
        for _, target in action_successors(network, state):
            if steps.get(target, count + 2) > count + 1:
                steps[target] = count + 1
                todo.append(target)
    fewest = {}
    for (locations, _, _), count in steps.items():
        for pair in enumerate(locations):
            fewest[pair] = min(fewest.get(pair, count), count)
    return fewest


def earliest_arrivals(network):
    """For every reachable (process, location) pair, the earliest time a run reaches it (a
    network without priorities). Every constraint a run's timing must meet compares the
    difference of two instants with an integer, non-strictly, so the earliest timing is
    attained at integer instants, which the explorer's unit delays take."""
    assert not network.has_priorities()
    from collections import deque
    cap = network.max_constant() + 1
    start = _initial_state(network)
    times = {start: 0}
    todo = deque([start])
    # Breadth first over delays; a transition takes no time, so it goes to the front.
    while todo:
        state = todo.popleft()
        time = times[state]
        for _, target in action_successors(network, state):
            if times.get(target, time + 1) > time:
                times[target] = time
                todo.appendleft(target)
        later = delay_successor(network, state, cap)
        if later is not None and times.get(later, time + 2) > time + 1:
            times[later] = time + 1
            todo.append(later)
    earliest = {}
    for (locations, _, _), time in times.items():
        for pair in enumerate(locations):
            earliest[pair] = min(earliest.get(pair, time), time)
    return earliest


def earliest_time(zone, time_column):
    """The least value of the clock in column `time_column` over the zone given as
    constraints (i, j, bound, strict) meaning x_i - x_j < or <= bound, as (value, strict)."""
    columns = 1 + max([time_column] + [max(i, j) for i, j, _, _ in zone])
    # x_i - x_j below (bound, strict): the closure over paths, a strict step making the sum strict.
    tightest = [[None] * columns for _ in range(columns)]
    for i in range(columns):
        tightest[i][i] = (0, False)
    for i, j, bound, strict in zone:
        if tightest[i][j] is None or (bound, not strict) < (tightest[i][j][0], not tightest[i][j][1]):
            tightest[i][j] = (bound, strict)
    for k in range(columns):
        for i in range(columns):
            for j in range(columns):
                if tightest[i][k] is None or tightest[k][j] is None:
                    continue
                through = (tightest[i][k][0] + tightest[k][j][0], tightest[i][k][1] or tightest[k][j][1])
                if tightest[i][j] is None or (through[0], not through[1]) < (tightest[i][j][0], not tightest[i][j][1]):
                    tightest[i][j] = through
    # 0 - time below (bound, strict): time above -bound.
    bound, strict = tightest[0][time_column] if tightest[0][time_column] is not None else (0, False)
    return -bound, strict


def _initial_state(network):
    return (tuple(0 for _ in network.processes), tuple(0 for _ in range(network.variables)),
            tuple(0 for _ in range(network.clocks)))


def _time_closure(network, states, cap):
    closed = set(states)
    todo = list(states)
    while todo:
        later = delay_successor(network, todo.pop(), cap)
        if later is not None and later not in closed:
            closed.add(later)
            todo.append(later)
    return closed


def _admits(zone, clock_columns, clocks, cap):
    """Whether the zone's constraints allow the integer clock values, a value at the cap
    standing for any value from the cap up and a clock the network does not have for any
    value at all. Each constraint is tried on its own, so this may admit more than the zone."""
    def interval(column):
        if column == 0:
            return (0, 0)
        clock = clock_columns.get(column)
        if clock is None:
            return (0, float("inf"))
        value = clocks[clock]
        return (value, float("inf") if value >= cap else value)

    for i, j, bound, strict in zone:
        lowest = interval(i)[0] - interval(j)[1]
        if lowest > bound or (strict and lowest == bound):
            return False
    return True


def replay(network, clock_names, trace, starts=None):
    """Why the trace is not a run of the network from its initial state (or from one of the
    given states), or None when it is one.

    `trace` lists the steps of a symbolic trace: (move, locations, variables, zone), where
    move is the set of (process, edge index) pairs that take the step (empty for the first
    step), and zone the constraints (i, j, bound, strict) over the columns named by
    `clock_names` (column 0 is the reference clock; the model's clocks are "c0", "c1", ..).
    The run is followed over integer time: each step must be a move the explorer can take
    from some state of the step before, after some delay, into a state the step's zone
    allows, with the step's locations and variables."""
    cap = network.max_constant() + 1
    clock_columns = {clock_names.index(f"c{c}"): c for c in range(network.clocks) if f"c{c}" in clock_names}
    states = set(starts) if starts is not None else {_initial_state(network)}
    for number, (move, locations, variables, zone) in enumerate(trace):
        if number > 0:
            wanted = tuple(sorted(move))
            states = {target for state in _time_closure(network, states, cap)
                      for key, target in action_successors(network, state) if key == wanted}
            if not states:
                return f"step {number}: the move {sorted(move)} is not enabled"
        if any(state[0] != tuple(locations) or state[1] != tuple(variables) for state in states):
            return f"step {number}: the state shows locations {locations} and variables {variables}"
        states = {state for state in _time_closure(network, states, cap)
                  if _admits(zone, clock_columns, state[2], cap)}
        if not states:
            return f"step {number}: no state of the run lies in the zone {zone}"
    return None


SAFETY_QUERIES = 3


def _safety_query(network, rng):
    """A random A[] query as (text, predicate of a state that breaks it)."""
    i = rng.randrange(len(network.processes))
    loc = rng.randrange(len(network.processes[i].kinds))
    kind = rng.choice(("locations", "clock", "variable"))
    if kind == "locations" and len(network.processes) > 1:
        j = rng.choice([j for j in range(len(network.processes)) if j != i])
        other = rng.randrange(len(network.processes[j].kinds))
        return (f"A[] !(P{i}.L{loc} && P{j}.L{other})",
                lambda state: state[0][i] == loc and state[0][j] == other)
    if kind == "clock" or len(network.processes) == 1:
        c, bound = rng.randrange(network.clocks), rng.randint(0, network.max_constant())
        return f"A[] P{i}.L{loc} imply c{c} <= {bound}", lambda state: state[0][i] == loc and state[2][c] > bound
    v, value = rng.randrange(network.variables), rng.randint(0, VAR_MAX)
    return f"A[] v{v} == {value} imply !P{i}.L{loc}", lambda state: state[1][v] == value and state[0][i] == loc


def _clock_query(network, rng):
    """A random E<> over a location and a clock constraint whose constant may lie beyond
    the network's, as (text, predicate of a state that satisfies it). Only constraints that
    the values the explorer keeps tell exactly: none above the largest constant M but
    c < M + 1 and c >= M + 1, which every value from the cap (M + 1) up fails, respectively
    meets."""
    i = rng.randrange(len(network.processes))
    loc = rng.randrange(len(network.processes[i].kinds))
    c = rng.randrange(network.clocks)
    op = rng.choice(("<", "<=", ">", ">=", "=="))
    most = network.max_constant()
    bound = rng.randint(0, most + 1 if op in ("<", ">=") else most)
    holds = {"<": lambda a: a < bound, "<=": lambda a: a <= bound, ">": lambda a: a > bound,
             ">=": lambda a: a >= bound, "==": lambda a: a == bound}[op]
    return f"E<> P{i}.L{loc} && c{c} {op} {bound}", lambda state: state[0][i] == loc and holds(state[2][c])


CLOCK_QUERIES = 4


def queries(network, rng=None):
    """E<> queries for every location, each with its expected verdict from the explorer; with
    a random generator also SAFETY_QUERIES A[] queries over locations, clocks and variables,
    and for a network that copies clocks CLOCK_QUERIES E<> over a location and a clock."""
    states = reachable_states(network)
    reached = {pair for locations, _, _ in states for pair in enumerate(locations)}
    text = []
    for i, process in enumerate(network.processes):
        for loc in range(len(process.kinds)):
            text.append(f"E<> P{i}.L{loc}\n/* EXPECT:{'T' if (i, loc) in reached else 'F'} */\n")
    for _ in range(SAFETY_QUERIES if rng is not None else 0):
        query, breaks = _safety_query(network, rng)
        text.append(f"{query}\n/* EXPECT:{'F' if any(breaks(s) for s in states) else 'T'} */\n")
    for _ in range(CLOCK_QUERIES if rng is not None and network.copies_clocks() else 0):
        query, meets = _clock_query(network, rng)
        text.append(f"{query}\n/* EXPECT:{'T' if any(meets(s) for s in states) else 'F'} */\n")
    return "".join(text)


def write_case(seed, stem, priorities=False, copies=False):
    """Writes the network of the seed (with priorities, with clock copies when asked) to
    STEM.xml and its queries (with A[] queries) to STEM.q; answers it."""
    rng = random.Random(seed)
    network = generate(rng, priorities=priorities, copies=copies)
    with open(stem + ".xml", "w") as model:
        model.write(to_xml(network))
    with open(stem + ".q", "w") as query_file:
        query_file.write(queries(network, rng))
    return network
