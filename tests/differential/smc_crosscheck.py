#!/usr/bin/env python3
"""Checks the simulation-based engines against the brute-force explorer on random networks.

For each of COUNT networks drawn from SEED, SEED+1, ... (tests/differential/random_networks.py):

- Randomized exploration: every location's E<> under --exploration 1 may be "satisfied" only
  when the explorer reaches the location, and may never be a definite "unsatisfied": a walk
  that finds nothing proves nothing.
- Statistical runs: Pr[<=BOUND](<> L) for every location may count a run that reaches L only
  when the explorer reaches it; E[<=BOUND; RUNS](max: c) of a clock stays within [0, BOUND]
  and of a variable within its range. With --server, the trajectories vaskel-server simulates
  must keep each location indicator at 0 for a location the explorer does not reach, and each
  clock within [0, BOUND].

Statistical runs take broadcast channels only, and a run reports a model error (where the
symbolic semantics merely blocks) when it enters a location whose invariant fails, when time
can neither pass nor an edge fire, and when a process could receive a broadcast on two edges.
So they run on a variant of each network: every handshake is a broadcast; in each location
only the first receiving edge receives, later ones send; every edge into a location with an
invariant resets the invariant's clock; each process gets a sink location to which every
location that bounds time (by an invariant, or urgent or committed) may always move; and every
location where time may pass without bound has exit rate 1. The explorer answers for that
variant.

The checks are one-sided: a location the explorer reaches but no run or walk hits is no
fault; it is counted as "missed" (--verbose names each with the explorer's shortest run to it).
Walks miss locations that take long or rare runs to reach.
Runs miss locations for good reasons: a clock guard that holds at one value only (c == k,
c <= 0) is met with probability 0 by drawn real delays; while a process is committed only
committed processes start a step in a run, where the symbolic semantics also lets a committed
receiver join an uncommitted sender's broadcast; and while a process is urgent, a process in
a normal location starts no step (its drawn delay is not 0). --verbose also gives the shortest
run on "plain" edges: without point guards and without receiving in committed locations.
Failing networks are kept in --keep and named on the output.

    smc_crosscheck.py VASKEL_CHECK [--server VASKEL_SERVER] [--seed S] [--count N]
                      [--bound B] [--keep FOLDER] [--jobs J] [--verbose]

Exit status: 0 when no fault is found, 1 otherwise, 77 when this build cannot run the checks.
"""
import concurrent.futures
import dataclasses
import os
import random
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import random_networks  # noqa: E402
import seeded_cases  # noqa: E402
from differential_test import _quoted, _replies  # noqa: E402

EXPLORATION = ["--exploration", "1", "--rtimeout", "1"]
UNAVAILABLE = re.compile(r"not available in this build|is not supported yet")
# Expectation values are printed rounded; allow for the rounding and for floating error.
MARGIN = 1e-3
EXPECTATION_RUNS = 20
SIMULATION_RUNS = 3


def stochastic_variant(network):
    """The network made fit for statistical runs (see above), with one more location per
    process: a sink that every location bounding time (by an invariant, or urgent or
    committed) may always move to, so that no run is time-locked."""
    def adapted(process, edge, receivers):
        sync = ("b", edge.sync[1]) if edge.sync else None
        if sync == ("b", "?"):
            if edge.source in receivers:
                sync = ("b", "!")
            receivers.add(edge.source)
        resets = set(edge.resets)
        invariant = process.invariants[edge.target]
        if invariant:
            resets.add(invariant[0])
        return dataclasses.replace(edge, sync=sync, resets=tuple(sorted(resets)))

    processes = []
    for process in network.processes:
        sink = len(process.kinds)
        receivers = set()
        edges = [adapted(process, edge, receivers) for edge in process.edges]
        edges += [random_networks.Edge(loc, sink) for loc, kind in enumerate(process.kinds)
                  if kind != "normal" or process.invariants[loc]]
        processes.append(random_networks.Process(process.kinds + ["normal"], process.invariants + [None], edges))
    return random_networks.Network(network.clocks, network.variables, processes)


def distances(network):
    """For each location the explorer reaches, the fewest steps (edges taken and time units
    waited) of a run to it."""
    cap = network.max_constant() + 1
    start = random_networks._initial_state(network)
    seen, frontier, found, steps = {start}, [start], {}, 0
    while frontier:
        for state in frontier:
            for place in enumerate(state[0]):
                found.setdefault(place, steps)
        following = []
        for state in frontier:
            for target in random_networks.successors(network, state, cap):
                if target not in seen:
                    seen.add(target)
                    following.append(target)
        frontier, steps = following, steps + 1
    return found


def is_point_guard(guard):
    return guard is not None and (guard[1] == "==" or guard[1:] == ("<=", 0))


def plainly_taken(process, edge):
    """Whether runs take the edge without luck: its clock guard holds on an interval (a run
    meets a single clock value with probability 0 unless an invariant forces the delay), and
    it does not receive in a committed location (only committed processes start a step while
    one is committed)."""
    return not is_point_guard(edge.clock_guard) and not (
        edge.sync == ("b", "?") and process.kinds[edge.source] == "committed")


def plain_part(network):
    """The network without the edges that runs take only by luck or not at all."""
    processes = [random_networks.Process(p.kinds, p.invariants, [e for e in p.edges if plainly_taken(p, e)])
                 for p in network.processes]
    return random_networks.Network(network.clocks, network.variables, processes)


def locations(network):
    return [(i, loc) for i, process in enumerate(network.processes) for loc in range(len(process.kinds))]


def run_checker(checker, model, queries, options):
    with open(model + ".q", "w") as query_file:
        query_file.write("".join(query + "\n" for query in queries))
    completed = subprocess.run([checker, "-s", "-q", *options, model, model + ".q"],
                               capture_output=True, text=True, timeout=600)
    return completed.returncode, completed.stdout + completed.stderr


def answers(output):
    """(status, the lines after it) for each query in the output, in order."""
    blocks = re.split(r"^ status: ", output, flags=re.MULTILINE)[1:]
    return [(block.split("\n", 1)[0], block.split("\n", 1)[1] if "\n" in block else "") for block in blocks]


def estimate(details):
    """The point estimate of an expectation's answer: "≈ v", "m ± h", or the bound forms
    that stand for the estimates 0 ("≤ upper") and 1 ("≥ lower")."""
    number = r"(-?[0-9.]+(?:e[+-]?[0-9]+)?)"
    for pattern, value in ((r"E\(max\) = ≈ " + number, None), (r"E\(max\) = " + number + " ± ", None),
                           (r"E\(max\) = ≤ ", 0.0), (r"E\(max\) = ≥ ", 1.0)):
        found = re.search(pattern, details)
        if found:
            return float(found.group(1)) if value is None else value
    return None


class Tally:
    def __init__(self):
        self.networks = self.locations = self.reachable = 0
        self.walk_found = self.walk_missed = 0
        self.runs_found = self.runs_missed = 0
        self.expectations = self.trajectories = 0
        self.problems = []
        self.missed = []

    def add(self, other):
        for key, value in vars(other).items():
            setattr(self, key, getattr(self, key) + value)


def check_exploration(checker, stem, network, seed, tally):
    reached = random_networks.reachable_locations(network)
    places = locations(network)
    model = stem + ".xml"
    with open(model, "w") as document:
        document.write(random_networks.to_xml(network))
    status, output = run_checker(checker, model, [f"E<> P{i}.L{loc}" for i, loc in places],
                                 EXPLORATION + ["--seed", str(seed)])
    if UNAVAILABLE.search(output):
        return None
    got = answers(output)
    if status != 0 or len(got) != len(places):
        tally.problems.append(f"exploration: exit {status}, {len(got)} answers to {len(places)} queries\n{output}")
        return tally
    tally.locations += len(places)
    tally.reachable += len(reached)
    for (i, loc), (verdict, _) in zip(places, got):
        if verdict == "satisfied":
            tally.walk_found += 1
            if (i, loc) not in reached:
                tally.problems.append(f"exploration: E<> P{i}.L{loc} satisfied, the explorer never reaches it")
        elif verdict.startswith("maybe"):
            if (i, loc) in reached:
                tally.walk_missed += 1
                tally.missed.append(f"seed {seed}: E<> P{i}.L{loc}: '{verdict}', the explorer needs "
                                    f"{distances(network)[(i, loc)]} steps ({model})")
        else:
            tally.problems.append(f"exploration: E<> P{i}.L{loc} answered '{verdict}', "
                                  f"explorer {'reaches' if (i, loc) in reached else 'does not reach'} it")
    return tally


def check_statistics(checker, stem, network, seed, bound, tally):
    variant = stochastic_variant(network)
    reached = random_networks.reachable_locations(variant)
    places = locations(variant)
    model = stem + "_runs.xml"
    with open(model, "w") as document:
        document.write(random_networks.to_xml(variant, exit_rate=1))
    queries = [f"Pr[<={bound}](<> P{i}.L{loc})" for i, loc in places]
    maxima = [(f"c{c}", 0, bound) for c in range(variant.clocks)]
    maxima += [(f"v{v}", 0, random_networks.VAR_MAX) for v in range(variant.variables)]
    queries += [f"E[<={bound}; {EXPECTATION_RUNS}](max: {name})" for name, _, _ in maxima]
    status, output = run_checker(checker, model, queries, ["--seed", str(seed)])
    got = answers(output)
    if status != 0 or len(got) != len(queries):
        tally.problems.append(f"statistics: exit {status}, {len(got)} answers to {len(queries)} queries\n{output}")
        return
    steps = None
    for (i, loc), query, (verdict, details) in zip(places, queries, got):
        runs = re.search(r"\((\d+)/(\d+) runs\)", details)
        if not runs:
            tally.problems.append(f"statistics: {query}: '{verdict}' without a run count\n{details}")
            continue
        hits = int(runs.group(1))
        if hits > 0 and (i, loc) not in reached:
            tally.problems.append(f"statistics: {query}: {runs.group(0)} reach it, the explorer never does")
        if (i, loc) in reached:
            tally.runs_found += hits > 0
            tally.runs_missed += hits == 0
            if hits == 0:
                steps = steps or (distances(variant), distances(plain_part(variant)))
                plain = steps[1].get((i, loc))
                how = f"{plain} steps on plain edges" if plain is not None else "none on plain edges"
                tally.missed.append(f"seed {seed}: {query}: no run, the explorer needs "
                                    f"{steps[0][(i, loc)]} steps, {how} ({model})")
    for (name, low, high), query, (verdict, details) in zip(maxima, queries[len(places):], got[len(places):]):
        value = estimate(details)
        tally.expectations += 1
        if verdict != "satisfied" or value is None:
            tally.problems.append(f"statistics: {query}: '{verdict}'\n{details}")
        elif not low - MARGIN <= value <= high + MARGIN:
            tally.problems.append(f"statistics: {query}: {value} lies outside [{low}, {high}]")


def check_trajectories(server, stem, network, bound, tally):
    variant = stochastic_variant(network)
    reached = random_networks.reachable_locations(variant)
    places = locations(variant)
    names = [f"c{c}" for c in range(variant.clocks)] + [f"P{i}.L{loc}" for i, loc in places]
    query = f"simulate {SIMULATION_RUNS} [<={bound}] {{{', '.join(names)}}}"
    requests = [("newXMLSystem3", random_networks.to_xml(variant, exit_rate=1)), ("modelCheck", query)]
    text = "".join('{"cmd":%s,"args":%s}\n' % (_quoted(command), _quoted(argument))
                   for command, argument in requests)
    completed = subprocess.run([server], input=text, capture_output=True, text=True, timeout=600)
    output = completed.stdout
    replies = _replies(output)
    replies = [reply for reply in replies if "res" in reply]
    if len(replies) != 2 or replies[1]["res"] != "ok" or replies[1]["info"]["status"] != "T":
        tally.problems.append(f"simulate: {query}: {output}")
        return
    curves = replies[1]["info"]["plots"][0]["data"]
    if len(curves) != len(names) * SIMULATION_RUNS:
        tally.problems.append(f"simulate: {query}: {len(curves)} curves for {len(names)} expressions")
        return
    tally.trajectories += SIMULATION_RUNS
    for number, curve in enumerate(curves):
        name = names[number // SIMULATION_RUNS]
        values = [point["y"] for point in curve["points"]]
        times = [point["x"] for point in curve["points"]]
        if any(t < 0 or t > bound + MARGIN for t in times):
            tally.problems.append(f"simulate: {name}: a point lies outside the time bound {bound}")
        if name.startswith("c"):
            if any(y < -MARGIN or y > bound + MARGIN for y in values):
                tally.problems.append(f"simulate: {name}: a value lies outside [0, {bound}]")
        else:
            i, loc = (int(part) for part in re.findall(r"\d+", name))
            if any(y != 0 for y in values) and (i, loc) not in reached:
                tally.problems.append(f"simulate: {name} is entered, the explorer never reaches it")


def check_network(args, folder, seed):
    stem = os.path.join(folder, f"network_{seed}")
    network = random_networks.generate(random.Random(seed))
    tally = Tally()
    if check_exploration(args.checker, stem, network, seed, tally) is None:
        return seed, None
    check_statistics(args.checker, stem, network, seed, args.bound, tally)
    if args.server:
        check_trajectories(args.server, stem, network, args.bound, tally)
    tally.networks = 1
    return seed, tally


def main():
    parser = seeded_cases.arguments(__doc__, count=20, jobs=1)
    parser.add_argument("--server")
    parser.add_argument("--bound", type=int, default=50)
    parser.add_argument("--verbose", action="store_true", help="name the reachable locations no run hits")
    args = parser.parse_args()

    with seeded_cases.case_folder(args.keep) as folder:
        total, failed = Tally(), 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            seeds = range(args.seed, args.seed + args.count)
            for seed, tally in pool.map(lambda s: check_network(args, folder, s), seeds):
                if tally is None:
                    print("randomized exploration is not available in this build")
                    return 77
                if tally.problems:
                    failed += 1
                    seeded_cases.report(seed, "the simulation and the explorer disagree "
                                        f"({os.path.join(folder, f'network_{seed}')}.xml)", tally.problems)
                total.add(tally)
                if args.verbose:
                    for line in tally.missed:
                        print(line)
        print(f"{total.networks} networks, {total.locations} locations, {total.reachable} reachable; "
              f"walks found {total.walk_found}, missed {total.walk_missed}; "
              f"runs reached {total.runs_found}, missed {total.runs_missed} (of the broadcast variants' "
              f"reachable locations); {total.expectations} expectations, {total.trajectories} trajectories")
        return seeded_cases.outcome(args.count, failed)


if __name__ == "__main__":
    sys.exit(main())
