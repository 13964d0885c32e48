#!/usr/bin/env python3
"""Random small timed games and an exact solver of them over the region graph.

A game has 1-3 processes of 2-5 locations each (the first, P, has at least three: L0, "goal"
and "bad"), 1-2 global clocks, constants 0-3, an optional integer in [0, 2], controllable
and uncontrollable internal edges and handshakes on two channels, non-strict invariants,
guards with every comparison, clock resets (now and then to 1 or 2 instead of 0), and urgent
and committed locations. Wide games (generate(rng, wide=True)) also broadcast on a third
channel, b, and a quarter of them have constants up to 4.

The solver works on positions: a discrete state with a region. A region keeps each clock's
integer part (one value standing for "above the largest constant") and the order of the
fractional parts of the clocks at or below it, so every valuation of a region satisfies the
same guards and invariants and passes through the same regions as time goes on. The
winning positions of the side that must reach its target (the controller in a reachability
game, the opponent in a safety game, whose target is P.bad) are the least fixpoint of one
step, the controllable and uncontrollable predecessors combined with the safe timed
predecessor as the engine's back-propagation defines them:
- reaches(q): q is won or a target, or the reacher has a move into a won position;
- goal(q): reaches(q), or the spoiler has a move into a won position that is forced at q;
- avoided(q): q is no target, and the spoiler has a move into a position not won (in a
  safety game only where not reaches(q): the opponent wins ties), or the reacher has a forced
  move into a position not won where not reaches(q) (reachability) or not goal(q) (safety);
- q is won when waiting from q, region by region within the invariants, meets a goal
  position with no avoided position on the way, that goal position and q included.
A move is forced at q when time cannot pass at q: in an urgent or committed location, or
where an invariant bound of a current location (of any process, whether it takes part in the
move or not) is reached exactly at q. A move of
a handshake or a broadcast is the controller's only when every edge of it is controllable. A
broadcast takes, beside its sender, one enabled receiver of every other process that has one
(each choice a move of its own). A move is enabled when its guards hold, some participant is
committed where a location is, no move of higher priority is ready, and the invariants hold
after the updates (the sender's first, then the receivers' in process order).

Games with priorities (with_priorities) declare process priorities (`system P < Q1, Q2;`)
and channel priorities (`chan priority h < default, k;`, where default stands for the
internal edges and for the channels not named). The priority rule is the model checker's: a
move is ready where its guards hold and, where a location is committed, some participant is
committed; a ready move blocks every move it outranks, even where the invariants would refuse
it after its own updates. A move outranks another when its channel (that of its first edge,
default for an internal edge) lies on a higher level; when neither channel lies above the
other, when its process priority is higher: the largest of its participants' (the sender's
alone for a broadcast).
"""
import random
from dataclasses import dataclass, field

VAR_MAX = 2
MAX_CONSTANT = 3
OPS = ("<", "<=", "==", ">=", ">")
CHANNELS = ("h", "k")
BROADCAST = "b"


@dataclass
class Edge:
    source: int
    target: int
    controllable: bool = True
    clock_guards: tuple = ()       # (clock, op, k)
    var_guard: tuple = None        # (op, k) on v
    sync: tuple = None             # (channel, '!' or '?')
    resets: tuple = ()             # (clock, value): clocks set to a constant, mostly 0
    assign: int = None             # the value given to v


@dataclass
class Process:
    names: list
    kinds: list                    # "normal", "urgent" or "committed"
    invariants: list               # per location: tuple of (clock, k) meaning clock <= k
    edges: list = field(default_factory=list)


@dataclass(frozen=True)
class Priorities:
    processes: tuple               # per process, its level (higher blocks lower)
    channels: tuple = ()           # the levels of the channel declaration, lowest first: tuples
                                   # of channel names and "default"; () for no declaration


@dataclass
class Game:
    clocks: int
    has_variable: bool
    processes: list
    priorities: Priorities = None

    def copy(self):
        return Game(self.clocks, self.has_variable,
                    [Process(list(p.names), list(p.kinds), list(p.invariants),
                             [Edge(**vars(e)) for e in p.edges]) for p in self.processes], self.priorities)

    def edges(self):
        return [(i, e) for i, p in enumerate(self.processes) for e in p.edges]


def generate(rng, wide=False, least_processes=1):
    """A random game; a wide one may broadcast and may have constants up to 4."""
    top = MAX_CONSTANT + 1 if wide and rng.random() < 0.25 else MAX_CONSTANT
    channels = CHANNELS + (BROADCAST,) if wide else CHANNELS
    clocks = rng.randint(1, 2)
    has_variable = rng.random() < 0.5
    processes = []
    count = max(least_processes, rng.choice((1, 2, 2, 3)))
    for index in range(count):
        n = rng.randint(3, 5) if index == 0 else rng.randint(2, 4)
        names = [f"L{loc}" for loc in range(n)]
        if index == 0:
            names[n - 1], names[n - 2] = "goal", "bad"
        kinds = ["normal"] + [rng.choice(("normal",) * 6 + ("urgent", "committed")) for _ in range(n - 1)]
        invariants = []
        for _ in range(n):
            roll = rng.random()
            if roll < 0.3:
                invariants.append(((rng.randrange(clocks), rng.randint(0, top)),))
            elif roll < 0.36 and clocks == 2:
                invariants.append(((0, rng.randint(1, top)), (1, rng.randint(1, top))))
            else:
                invariants.append(())
        process = Process(names, kinds, invariants)
        for number in range(rng.randint(n + 1, n + 4) if index == 0 else rng.randint(n, n + 3)):
            # The first edges leave the first locations, so that most locations are reached.
            source = number if number < n - 1 else rng.randrange(n)
            target = rng.randint(source + 1, n - 1) if number < n - 1 and rng.random() < 0.7 else rng.randrange(n)
            edge = Edge(source, target, controllable=rng.random() < 0.55)
            edge.clock_guards = _clock_guards(rng, clocks, top)
            if has_variable and rng.random() < 0.3:
                edge.var_guard = (rng.choice(OPS), rng.randint(0, VAR_MAX))
            if count > 1 and rng.random() < (0.15 if index == 0 else 0.3):
                edge.sync = (rng.choice(channels), rng.choice("!?"))
            if rng.random() < 0.4:
                edge.resets = tuple((c, 0 if rng.random() < 0.8 else rng.randint(1, 2))
                                    for c in sorted(set(rng.randrange(clocks) for _ in range(rng.randint(1, clocks)))))
            if has_variable and rng.random() < 0.3:
                edge.assign = rng.randint(0, VAR_MAX)
            process.edges.append(edge)
        processes.append(process)
    return Game(clocks, has_variable, processes)


def with_priorities(game, rng):
    """A copy of the game with random process priorities (not all equal) and, when it
    synchronises, a random channel priority declaration over its channels and default (two
    levels or more); most such games get a blocker (_blocker) on a level of its own above
    the others."""
    result = game.copy()
    processes = (0,)
    while len(set(processes)) == 1 and len(game.processes) > 1:
        processes = tuple(rng.randint(0, 2) for _ in game.processes)
    names = sorted({e.sync[0] for _, e in game.edges() if e.sync}) + ["default"]
    rng.shuffle(names)
    named = names[:rng.randint(2, len(names))] if len(names) > 1 else []
    channels = []
    for name in named:
        if channels and rng.random() < 0.3:
            channels[-1] += (name,)
        else:
            channels.append((name,))
    if rng.random() < 0.7:
        result.processes.append(_blocker(rng, game.clocks, largest_constant(game)))
        processes += (max(processes) + 1,)
    result.priorities = Priorities(processes, tuple(channels) if len(channels) > 1 else ())
    return result


def _blocker(rng, clocks, top):
    """A process whose edges (the opponent's or the controller's) are guarded by lower bounds
    and lead to a location whose invariant refuses them in part or wholly: where such an
    edge's guard holds it blocks the moves it outranks, whether it can be taken or not."""
    invariant = ((rng.randrange(clocks), rng.randint(0, top - 1)),)
    process = Process(["L0", "L1"], ["normal", "normal"], [(), invariant])
    for _ in range(rng.randint(1, 2)):
        edge = Edge(0, 1, controllable=rng.random() < 0.5)
        edge.clock_guards = ((rng.randrange(clocks), rng.choice((">", ">=")), rng.randint(0, top)),)
        if rng.random() < 0.3:
            edge.resets = ((rng.randrange(clocks), 0),)
        process.edges.append(edge)
    return process


def outranks(game, a, b):
    """Whether move a (a list of (process, edge), the sender first) outranks move b."""
    if a is b:
        return False
    priorities = game.priorities
    levels = {name: level for level, names in enumerate(priorities.channels) for name in names}

    def channel(move):
        return move[0][1].sync[0] if move[0][1].sync else "default"

    def level(name):
        # A channel the declaration does not name has the level of default when it names
        # default, and no level otherwise; internal edges are default.
        return levels.get(name, levels.get("default") if name != "default" else None)

    def process_priority(move):
        if move[0][1].sync == (BROADCAST, "!"):
            return priorities.processes[move[0][0]]
        return max(priorities.processes[i] for i, _ in move)

    la, lb = level(channel(a)), level(channel(b))
    if la is not None and lb is not None and la != lb:
        return la > lb
    return process_priority(a) > process_priority(b)


def _clock_guards(rng, clocks, top):
    """No guard, one comparison that some value satisfies, or a window (on one clock or
    across two)."""
    shape = rng.choice((0, 1, 1, 2))
    if shape == 0:
        return ()
    if shape == 1:
        op = rng.choice(OPS)
        return ((rng.randrange(clocks), op, rng.randint(1 if op == "<" else 0, top)),)
    low = rng.randint(0, top - 1)
    return ((rng.randrange(clocks), rng.choice((">", ">=")), low),
            (rng.randrange(clocks), rng.choice(("<", "<=")), rng.randint(low + 1, top)))


def strict_bounds(game):
    """A copy of the game in which every clock guard's bound is strict (>= made >, <= made <;
    == stays): a strategy's moves then begin right after a bound, and those that reset a clock
    there record how far past it they came."""
    result = game.copy()
    for _, edge in result.edges():
        edge.clock_guards = tuple((c, {">=": ">", "<=": "<"}.get(op, op), k) for c, op, k in edge.clock_guards)
    return result


def chained_strict(rng):
    """A game of one process P that must make two or three moves L0 -> L1 (-> L2) -> goal in a
    row, each guarded by bounds on the two clocks, mostly strict lower ones, and most resetting
    a clock, while the opponent may move to bad once a clock passes a bound. A move right after
    a strict bound that resets one clock while the other has just passed a bound leaves the two
    next to nothing apart, which a later guard over both may need to be more."""
    names = ["L0", "L1", "L2", "bad", "goal"]
    process = Process(names, ["normal"] * len(names), [() for _ in names])
    chain = [0, 1, 2, 4] if rng.random() < 0.5 else [0, 1, 4]
    for source, target in zip(chain, chain[1:]):
        edge = Edge(source, target)
        guards = []
        for _ in range(rng.randint(1, 2)):
            op = rng.choice((">", ">", "<"))
            guards.append((rng.randrange(2), op, rng.randint(1 if op == "<" else 0, MAX_CONSTANT)))
        edge.clock_guards = tuple(guards)
        if rng.random() < 0.8:
            edge.resets = ((rng.randrange(2), 0),)
        process.edges.append(edge)
    for source in chain[:-1]:
        if rng.random() < 0.5:
            edge = Edge(source, names.index("bad"), controllable=False)
            edge.clock_guards = ((rng.randrange(2), ">", rng.randint(2, MAX_CONSTANT)),)
            process.edges.append(edge)
    return Game(2, False, [process])


def time_locking(game, rng):
    """A copy of the game in which no process can loop (every edge leads to a location of a
    higher number: one that does not is turned round, a loop leads on to the next location or
    is dropped at the last) and most locations have an
    invariant: every play makes finitely many moves and then time stops, so no Büchi objective
    can be won."""
    result = game.copy()
    for process in result.processes:
        last = len(process.names) - 1
        for edge in process.edges:
            if edge.target < edge.source:
                edge.source, edge.target = edge.target, edge.source
            elif edge.target == edge.source:
                edge.target = min(last, edge.source + 1)
        process.edges = [edge for edge in process.edges if edge.source < edge.target]
        for loc, invariant in enumerate(process.invariants):
            if not invariant and rng.random() < 0.6:
                process.invariants[loc] = ((rng.randrange(result.clocks), rng.randint(1, MAX_CONSTANT)),)
    return result


def largest_constant(game):
    constants = [1]
    for process in game.processes:
        constants += [k for inv in process.invariants for _, k in inv]
        constants += [k for e in process.edges for _, _, k in e.clock_guards]
    return max(constants)


# ---------------------------------------------------------------- the model document

def _escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def _guard_text(edge):
    parts = [f"c{c} {op} {k}" for c, op, k in edge.clock_guards]
    if edge.var_guard:
        parts.append(f"v {edge.var_guard[0]} {edge.var_guard[1]}")
    return " && ".join(parts)


def _update_text(edge):
    parts = [f"c{c} = {value}" for c, value in edge.resets]
    if edge.assign is not None:
        parts.append(f"v = {edge.assign}")
    return ", ".join(parts)


def process_name(index):
    return "P" if index == 0 else f"Q{index}"


def to_xml(game, named_actions=False):
    """The model document; with named_actions every controllable edge carries an action of
    its own (a0, a1, ...), so that a controller under partial observation can choose between
    them as a controller under full observation does (edges without a name share one action)."""
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<nta>"]
    declarations = ["clock " + ", ".join(f"c{i}" for i in range(game.clocks)) + ";"]
    if game.has_variable:
        declarations.append(f"int[0,{VAR_MAX}] v;")
    used = sorted({e.sync[0] for _, e in game.edges() if e.sync})
    if [c for c in used if c != BROADCAST]:
        declarations.append("chan " + ", ".join(c for c in used if c != BROADCAST) + ";")
    if BROADCAST in used:
        declarations.append(f"broadcast chan {BROADCAST};")
    if game.priorities and game.priorities.channels:
        declarations.append("chan priority " + " < ".join(", ".join(level) for level in game.priorities.channels) + ";")
    lines.append(f"  <declaration>{_escape(chr(10).join(declarations))}</declaration>")
    actions = 0
    for index, process in enumerate(game.processes):
        lines.append(f"  <template>\n    <name>T{index}</name>")
        for loc, name in enumerate(process.names):
            invariant = " && ".join(f"c{c} <= {k}" for c, k in process.invariants[loc])
            label = f'<label kind="invariant">{_escape(invariant)}</label>' if invariant else ""
            flag = {"urgent": "<urgent/>", "committed": "<committed/>"}.get(process.kinds[loc], "")
            lines.append(f'    <location id="l{loc}"><name>{name}</name>{label}{flag}</location>')
        lines.append('    <init ref="l0"/>')
        for edge in process.edges:
            action = ""
            if named_actions and edge.controllable:
                action = f' action="a{actions}"'
                actions += 1
            labels = ""
            if _guard_text(edge):
                labels += f'<label kind="guard">{_escape(_guard_text(edge))}</label>'
            if edge.sync:
                labels += f'<label kind="synchronisation">{edge.sync[0]}{edge.sync[1]}</label>'
            if _update_text(edge):
                labels += f'<label kind="assignment">{_escape(_update_text(edge))}</label>'
            mark = "" if edge.controllable else ' controllable="false"'
            lines.append(f'    <transition{mark}{action}><source ref="l{edge.source}"/><target ref="l{edge.target}"/>'
                         f'{labels}</transition>')
        lines.append("  </template>")
    names = [process_name(i) for i in range(len(game.processes))]
    instances = "\n".join(f"{name} = T{i}();" for i, name in enumerate(names))
    system = ", ".join(names)
    if game.priorities:
        levels = game.priorities.processes
        system = " < ".join(", ".join(name for name, at in zip(names, levels) if at == level)
                            for level in sorted(set(levels)))
    lines.append(f"  <system>{instances}\nsystem {_escape(system)};</system>")
    lines.append("</nta>")
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- regions

class Regions:
    """Regions of `clocks` clocks up to the constant `top`. A region is (whole, zero,
    fractions): each clock's integer part (top + 1 for "above top"), the clocks at or below
    top whose fractional part is 0, and the others at or below top grouped by equal
    fractional part, in increasing order."""

    def __init__(self, clocks, top):
        self.clocks = clocks
        self.top = top

    def initial(self):
        return ((0,) * self.clocks, tuple(range(self.clocks)), ())

    def compare(self, region, clock, op, k):
        whole, zero, _ = region
        if whole[clock] > self.top:
            return op in (">", ">=")
        value = whole[clock]
        if clock in zero:
            return {"<": value < k, "<=": value <= k, "==": value == k, ">=": value >= k, ">": value > k}[op]
        # value + a fraction strictly between 0 and 1
        return {"<": value < k, "<=": value < k, "==": False, ">=": value >= k, ">": value >= k}[op]

    def at_bound(self, region, clock, k):
        whole, zero, _ = region
        return whole[clock] == k and clock in zero

    def reset(self, region, assignments):
        """The region after setting clocks to integers (c, value) at or below top."""
        if not assignments:
            return region
        values = dict(assignments)
        clocks = set(values)
        whole, zero, fractions = region
        whole = tuple(values.get(c, w) for c, w in enumerate(whole))
        zero = tuple(sorted(set(zero) | set(clocks)))
        fractions = tuple(g for g in (tuple(c for c in group if c not in clocks) for group in fractions) if g)
        return (whole, zero, fractions)

    def later(self, region):
        """The next region time passes into, or None when every clock is above top."""
        whole, zero, fractions = region
        if zero:
            above = [c for c in zero if whole[c] == self.top]
            moving = tuple(c for c in zero if whole[c] < self.top)
            whole = tuple(self.top + 1 if c in above else w for c, w in enumerate(whole))
            return (whole, (), ((moving,) if moving else ()) + fractions)
        if fractions:
            last = fractions[-1]
            whole = tuple(w + 1 if c in last else w for c, w in enumerate(whole))
            return (whole, last, fractions[:-1])
        return None


# ---------------------------------------------------------------- the game graph

class GameGraph:
    """The positions reachable from the initial one, with their moves and delay successors."""

    def __init__(self, game):
        self.game = game
        self.regions = Regions(game.clocks, largest_constant(game))
        self.index = {}
        self.positions = []     # (locations, v, region)
        self.moves = []         # per position: [(controllable, forced, successor)]
        # per position, beside its moves: the first edge of each move's transition (the
        # sender of a handshake) as (process, index of the edge in the process)
        self.first_edges = []
        self.time_stops = []    # per position: whether time cannot pass there
        self.later = []         # per position: the delay successor or None
        # Whether some reachable position lets the opponent take a transition into a location
        # whose invariant fails on arrival: the game counts such a move as impossible, while a
        # statistical run takes it and ends with a model-sanity report.
        self.opponent_breaks_invariant = False
        start = (tuple(0 for _ in game.processes), 0, self.regions.initial())
        todo = [self._position(start)]
        while todo:
            at = todo.pop()
            self._expand(at, todo)

    def _position(self, position):
        if position not in self.index:
            self.index[position] = len(self.positions)
            self.positions.append(position)
            self.moves.append(None)
            self.first_edges.append(None)
            self.time_stops.append(None)
            self.later.append(None)
        return self.index[position]

    def _invariants_hold(self, locations, region):
        return all(self.regions.compare(region, c, "<=", k)
                   for p, loc in zip(self.game.processes, locations) for c, k in p.invariants[loc])

    def _enabled(self, edge, v, region):
        if edge.var_guard and not _holds(v, *edge.var_guard):
            return False
        return all(self.regions.compare(region, c, op, k) for c, op, k in edge.clock_guards)

    def can_delay(self, locations):
        return all(p.kinds[loc] == "normal" for p, loc in zip(self.game.processes, locations))

    def transitions(self, locations, v, region):
        """The enabled transitions: lists of (process, edge), the sender first."""
        processes = self.game.processes
        local = [[e for e in p.edges if e.source == locations[i] and self._enabled(e, v, region)]
                 for i, p in enumerate(processes)]
        result = []
        for i, edges in enumerate(local):
            for edge in edges:
                if edge.sync is None:
                    result.append([(i, edge)])
                elif edge.sync == (BROADCAST, "!"):
                    result += [[(i, edge)] + receivers for receivers in _broadcast_receivers(local, i)]
                elif edge.sync[1] == "!":
                    result += [[(i, edge), (j, other)] for j, others in enumerate(local) if j != i
                               for other in others if other.sync == (edge.sync[0], "?")]
        committed = [p.kinds[loc] == "committed" for p, loc in zip(processes, locations)]
        if any(committed):
            result = [t for t in result if any(committed[i] for i, _ in t)]
        if self.game.priorities:
            # Before the invariants after the moves are looked at: a move that they refuse
            # still blocks the moves it outranks.
            result = [t for t in result if not any(outranks(self.game, u, t) for u in result)]
        return result

    def _expand(self, at, todo):
        locations, v, region = self.positions[at]
        delay = self.can_delay(locations)
        later = self.regions.later(region) if delay else None
        if later is not None and self._invariants_hold(locations, later):
            successor = (locations, v, later)
            known = successor in self.index
            self.later[at] = self._position(successor)
            if not known:
                todo.append(self.later[at])
        # Time cannot pass where an invariant of a current location reaches its bound, whoever's
        # location it is: every move enabled there is forced.
        blocked = any(self.regions.at_bound(region, c, k)
                      for p, loc in zip(self.game.processes, locations) for c, k in p.invariants[loc])
        self.time_stops[at] = not delay or blocked
        moves = []
        first_edges = []
        for transition in self.transitions(locations, v, region):
            targets, value, after = list(locations), v, region
            for i, edge in transition:
                targets[i] = edge.target
                after = self.regions.reset(after, edge.resets)
                if edge.assign is not None:
                    value = edge.assign
            targets = tuple(targets)
            if not self._invariants_hold(targets, after):
                if not all(edge.controllable for _, edge in transition):
                    self.opponent_breaks_invariant = True
                continue
            forced = not delay or blocked
            controllable = all(edge.controllable for _, edge in transition)
            successor = (targets, value, after)
            known = successor in self.index
            moves.append((controllable, forced, self._position(successor)))
            sender, edge = transition[0]
            first_edges.append((sender, next(n for n, e in enumerate(self.game.processes[sender].edges) if e is edge)))
            if not known:
                todo.append(self.index[successor])
        self.moves[at] = moves
        self.first_edges[at] = first_edges

    def location_index(self, process, name):
        return self.game.processes[process].names.index(name)


def _broadcast_receivers(local, sender):
    """Every choice of one enabled receiver of the broadcast in each other process that has
    one: lists of (process, edge) in process order."""
    choices = [[]]
    for j, edges in enumerate(local):
        receivers = [e for e in edges if e.sync == (BROADCAST, "?")]
        if j != sender and receivers:
            choices = [chosen + [(j, e)] for chosen in choices for e in receivers]
    return choices


def _holds(value, op, k):
    return {"<": value < k, "<=": value <= k, "==": value == k, ">=": value >= k, ">": value > k}[op]


def solve(graph, target, safety, cooperative=False, dead=None):
    """Which positions the reacher wins: the controller in a reachability game (its target
    the positions where `target` holds), the opponent in a safety game (its target the
    positions where `target` holds, that is, where the safe states are left). Positions where
    `dead` holds (None: none; never a target) the reacher never wins, nor a play that waits
    through one: the until's states where its invariant fails, the weak until's won states."""
    is_target = [target(p) for p in graph.positions]
    is_dead = [dead is not None and dead(p) for p in graph.positions]
    assert not any(t and d for t, d in zip(is_target, is_dead))
    won = list(is_target)

    def reacher(controllable):
        return (controllable or cooperative) != safety

    def reaches(q):
        return won[q] or any(reacher(c) and won[s] for c, _, s in graph.moves[q])

    def goal(q):
        return reaches(q) or any(not reacher(c) and forced and won[s] for c, forced, s in graph.moves[q])

    def avoided(q):
        if is_target[q]:
            return False
        if is_dead[q]:
            return True
        for controllable, forced, successor in graph.moves[q]:
            if won[successor]:
                continue
            if not reacher(controllable):
                if not safety or not reaches(q):
                    return True
            elif forced and not (goal(q) if safety else reaches(q)):
                return True
        return False

    return _attract(graph, won, avoided, goal)


def _attract(graph, won, avoided, goal):
    """Marks won, until no more is, every position from which waiting, region by region
    within the invariants, meets a goal position with no avoided position on the way (that
    goal position and the start included); `avoided` and `goal` read `won`."""
    def by_waiting(q):
        seen = set()
        while q is not None and q not in seen:
            seen.add(q)
            if avoided(q):
                return False
            if goal(q):
                return True
            q = graph.later[q]
        return False

    changed = True
    while changed:
        changed = False
        for q in range(len(won)):
            if not won[q] and by_waiting(q):
                won[q] = changed = True
    return won


def solve_buchi(graph, target, keep=None):
    """Which positions the controller wins with the Büchi objective: it forces the play to
    enter a position where `target` holds again and again (by a move: letting time pass in
    such a position enters none anew), keeping `keep` true in every position (None: no
    condition). As the engine solves it: positions win where the controller can force one
    more move into a target position still counted good; after each round the target
    positions that do not win themselves are dropped, until none is."""
    count = len(graph.positions)
    kept = [keep is None or keep(p) for p in graph.positions]
    counted = [target(p) and kept[q] for q, p in enumerate(graph.positions)]
    while True:
        won = _solve_moves_into(graph, counted, kept)
        narrowed = [counted[q] and won[q] for q in range(count)]
        if narrowed == counted:
            return won
        counted = narrowed


def _solve_moves_into(graph, counted, kept):
    """The controller's least fixpoint of reaching, by a move, a counted position or one
    already won, with the step of solve (reachability); a position where `kept` fails is
    never won, and the opponent's move into one is avoided."""
    won = [False] * len(graph.positions)

    def good(s):
        return kept[s] and (counted[s] or won[s])

    def reaches(q):
        return any(c and good(s) for c, _, s in graph.moves[q])

    def goal(q):
        return reaches(q) or any(not c and forced and good(s) for c, forced, s in graph.moves[q])

    def avoided(q):
        if not kept[q]:
            return True
        for controllable, forced, successor in graph.moves[q]:
            if good(successor):
                continue
            if not controllable or (forced and not reaches(q)):
                return True
        return False

    return _attract(graph, won, avoided, goal)


def reachable(graph, target):
    """Whether some position reachable from the initial one satisfies `target`."""
    return any(target(p) for p in graph.positions)


def verdicts(game):
    """The controller's verdicts of control: A<> P.goal and control: A[] not P.bad, alone
    and with the opponent's help (every move the controller's), whether E<> P.goal and
    A[] not P.bad hold, and the verdicts of the Büchi objectives control: A[] A<> P.goal and
    control: A[] (not P.bad && A<> P.goal)."""
    graph = GameGraph(game)
    goal = graph.location_index(0, "goal")
    bad = graph.location_index(0, "bad")
    at_goal = lambda position: position[0][0] == goal  # noqa: E731
    at_bad = lambda position: position[0][0] == bad  # noqa: E731
    return {
        "control: A<> P.goal": solve(graph, at_goal, False)[0],
        "control: A[] not P.bad": not solve(graph, at_bad, True)[0],
        "E<> control: A<> P.goal": solve(graph, at_goal, False, cooperative=True)[0],
        "E<> control: A[] not P.bad": not solve(graph, at_bad, True, cooperative=True)[0],
        "E<> P.goal": reachable(graph, at_goal),
        "A[] not P.bad": not reachable(graph, at_bad),
        "control: A[] A<> P.goal": solve_buchi(graph, at_goal)[0],
        "control: A[] (not P.bad && A<> P.goal)": solve_buchi(graph, at_goal, lambda p: not at_bad(p))[0],
    }, len(graph.positions)


def query_text(answers, names):
    return "".join(f"{name}\n/* EXPECT:{'T' if answers[name] else 'F'} */\n" for name in names)
