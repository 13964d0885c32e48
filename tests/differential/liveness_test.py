#!/usr/bin/env python3
"""Checks the liveness, leads-to and deadlock verdicts of the symbolic engine against a
brute-force explorer on random networks of one clock.

For each of COUNT networks drawn from SEED, SEED+1, ... (random_networks.generate with one
clock; those of even seeds declare channel or process priorities), vaskel-check answers
E[] P.L and A<> P.L for every location, P.L --> Q.M for a few pairs of locations, and
E<> deadlock and A[] not deadlock, under each variant below, and every verdict must be the
explorer's; in a network with priorities or broadcast receivers with clock guards the
deadlock queries are refused (status error). The over- and under-approximating variants may
answer "maybe", but a definite verdict of theirs must be the explorer's too.

The explorer follows the network in half time units (with priorities, region by region,
which for one clock is the same). With one clock and closed constraints on integers, the
clock's value is then an integer, the midpoint of the open interval between two integers,
or one step beyond the largest constant (where no constraint tells values apart): one state
per region of the network, so what it finds holds for real time. A maximal run, as the
liveness searches look for one, goes on for ever (a loop of transitions that takes no time
counts), lets time pass for ever, or ends in a state from which no transition can ever be
taken and time cannot pass. E[] p holds when such a run from the initial state keeps p in
every state; A<> p fails exactly when E[] !p holds; p --> q fails when some reachable state
satisfying p starts such a run that keeps !q. A reachable state is a deadlock when no
transition can be taken from it now or after any delay.

    liveness_test.py VASKEL_CHECK [--seed S] [--count N] [--keep FOLDER]

Exit status: 0 when all agree, 1 on a disagreement or a failed run, 77 when this build of
vaskel-check cannot check liveness yet.
"""
import dataclasses
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import random_networks  # noqa: E402
import seeded_cases  # noqa: E402
from differential_test import UNAVAILABLE, expected, finished, run, statuses  # noqa: E402

# No variant without extrapolation: the hidden time clock is never reset, so the zone
# graph of a network with a loop is infinite.
EXACT_VARIANTS = (
    [],
    ["--state-representation", "0"],
    ["--search-order", "1"],
    ["--extrapolation", "2"],
    ["--extrapolation", "3"],
    ["--diagnostic", "0"],
    ["--statespace-consumption", "0"],
    ["--statespace-consumption", "3"],
)
# Convex hulls and lower/upper extrapolation over-approximate, bit-state hashing
# under-approximates: "maybe" is allowed, a wrong definite verdict is not.
APPROXIMATE_VARIANTS = (
    ["--state-representation", "2"],
    ["--state-representation", "3"],
    ["--extrapolation", "4"],
)
# Time is followed in steps of 1/SCALE: with one clock, half units visit every region.
SCALE = 2
LEADS_TO_PAIRS = 4


def scaled(network, factor):
    """The network with every clock constant multiplied by the factor."""
    processes = []
    for process in network.processes:
        invariants = [(inv[0], inv[1] * factor) if inv else None for inv in process.invariants]
        edges = [dataclasses.replace(edge, clock_guard=(edge.clock_guard[0], edge.clock_guard[1],
                                                        edge.clock_guard[2] * factor))
                 if edge.clock_guard else edge for edge in process.edges]
        processes.append(random_networks.Process(list(process.kinds), invariants, edges))
    return dataclasses.replace(network, processes=processes)


def explored(network):
    """The network the explorer follows: in half time units, or region by region when the
    network has priorities (the explorer then follows regions itself)."""
    return network if network.has_priorities() else scaled(network, SCALE)


def state_graph(network):
    """The initial state and, for every reachable state, the set of its successors (by a
    transition or by one time step)."""
    cap = network.max_constant() + 1
    start = random_networks._initial_state(network)
    graph = {start: None}
    todo = [start]
    while todo:
        state = todo.pop()
        graph[state] = set(random_networks.successors(network, state, cap))
        for target in graph[state]:
            if target not in graph:
                graph[target] = None
                todo.append(target)
    return start, graph


def run_keepers(graph, holds):
    """The states satisfying `holds` that start a maximal run on which it always holds.

    A state lacks such a run when it has a successor (it is not stuck) and every successor
    either breaks `holds` or lacks such a run itself; the rest of the states satisfying
    `holds` reach a loop or a stuck state without breaking it."""
    nodes = [state for state in graph if holds(state)]
    open_successors = {state: sum(1 for target in graph[state] if holds(target)) for state in nodes}
    predecessors = {state: [] for state in nodes}
    for state in nodes:
        for target in graph[state]:
            if holds(target):
                predecessors[target].append(state)
    lacking = set()
    todo = [state for state in nodes if graph[state] and open_successors[state] == 0]
    while todo:
        state = todo.pop()
        if state in lacking:
            continue
        lacking.add(state)
        for source in predecessors[state]:
            open_successors[source] -= 1
            if open_successors[source] == 0:
                todo.append(source)
    return set(nodes) - lacking


def has_deadlock(network, graph):
    """Whether some state of the graph is a deadlock: no transition from it or from any
    state time leads it to."""
    cap = network.max_constant() + 1
    stuck = {}

    def deadlocked(state):
        path = []
        while state not in stuck:
            if random_networks.action_successors(network, state):
                stuck[state] = False
                break
            later = random_networks.delay_successor(network, state, cap)
            if later is None or later == state:
                stuck[state] = True
                break
            path.append(state)
            state = later
        for earlier in path:
            stuck[earlier] = stuck[state]
        return stuck[state]

    return any(deadlocked(state) for state in graph)


def at(process, location):
    return lambda state: state[0][process] == location


def queries(network, rng):
    """The liveness and deadlock queries of the network with the explorer's verdicts, as
    query-file text."""
    followed = explored(network)
    start, graph = state_graph(followed)
    locations = [(i, loc) for i, process in enumerate(network.processes) for loc in range(len(process.kinds))]
    text = []
    for i, loc in locations:
        holds = at(i, loc)
        stays = start in run_keepers(graph, holds)
        avoids = start in run_keepers(graph, lambda state: not holds(state))
        text.append(f"E[] P{i}.L{loc}\n/* EXPECT:{'T' if stays else 'F'} */\n")
        text.append(f"A<> P{i}.L{loc}\n/* EXPECT:{'F' if avoids else 'T'} */\n")
    # The left side is a location some reachable state is in, or the query holds trivially.
    reached = sorted({(i, loc) for state in graph for i, loc in enumerate(state[0])})
    for _ in range(LEADS_TO_PAIRS):
        (i, loc), (j, other) = rng.choice(reached), rng.choice(locations)
        left, right = at(i, loc), at(j, other)
        keepers = run_keepers(graph, lambda state: not right(state))
        fails = any(left(state) and state in keepers for state in graph)
        text.append(f"P{i}.L{loc} --> P{j}.L{other}\n/* EXPECT:{'F' if fails else 'T'} */\n")
    if network.negates_guards():
        text.append("E<> deadlock\n/* EXPECT:E */\nA[] not deadlock\n/* EXPECT:E */\n")
    else:
        deadlock = has_deadlock(followed, graph)
        text.append(f"E<> deadlock\n/* EXPECT:{'T' if deadlock else 'F'} */\n")
        text.append(f"A[] not deadlock\n/* EXPECT:{'F' if deadlock else 'T'} */\n")
    return "".join(text)


def write_case(seed, stem):
    rng = random.Random(seed)
    network = random_networks.generate(rng, clocks=1, priorities=seed % 2 == 0)
    with open(stem + ".xml", "w") as model:
        model.write(random_networks.to_xml(network))
    with open(stem + ".q", "w") as query_file:
        query_file.write(queries(network, rng))


def check_case(checker, stem):
    """Problems found for one network, or None when the build cannot check it."""
    model = stem + ".xml"
    wanted = expected(stem + ".q")
    problems = []
    for options in EXACT_VARIANTS:
        status, output = run(checker, model, options)
        if UNAVAILABLE.search(output):
            return None
        got = statuses(output)
        if not finished(status, wanted) or got != wanted:
            problems.append(f"{' '.join(options) or 'default'}: exit {status}, verdicts {got}, explorer {wanted}")
    for options in APPROXIMATE_VARIANTS:
        status, output = run(checker, model, options, test_mode=False)
        got = statuses(output)
        if not finished(status, wanted) or len(got) != len(wanted) or any(
                g in ("satisfied", "unsatisfied", "error") and g != w for w, g in zip(wanted, got)):
            problems.append(f"{' '.join(options)}: exit {status}, verdicts {got}, explorer {wanted}")
    return problems


def main():
    args = seeded_cases.arguments(__doc__).parse_args()

    with seeded_cases.case_folder(args.keep) as folder:
        failed = 0
        for seed in range(args.seed, args.seed + args.count):
            stem = os.path.join(folder, f"liveness_{seed}")
            write_case(seed, stem)
            problems = check_case(args.checker, stem)
            if problems is None:
                print("liveness checking is not available in this build")
                return 77
            if problems:
                failed += 1
                seeded_cases.report(seed, f"the engine and the explorer disagree ({stem}.xml)", problems)
                if not args.keep:
                    with open(stem + ".xml") as model, open(stem + ".q") as query_file:
                        print(model.read() + query_file.read())
        return seeded_cases.outcome(args.count, failed)


if __name__ == "__main__":
    sys.exit(main())
