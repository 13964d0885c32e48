#!/usr/bin/env python3
"""Checks sessions of vaskel-server against the brute-force explorer on random networks.

For each of COUNT networks drawn from SEED, SEED+1, ..., one server session asks:
- every E<> of the network, each right after a query that fails while it searches (its
  predicate divides by zero in a reachable location that is not initial); every verdict
  must be the explorer's, as a fresh server's would be;
- for the first INTERRUPTS networks, also one query interrupted in the middle of its search
  (the client delays its answer to the first progress report, so that the next report comes
  from inside the search, and interrupts there), then every E<> again;
- from states reached by a walk in the symbolic simulator, every E<> of the network asked
  with modelCheckState: each verdict must be the explorer's from the integer clock values of
  that state's zone (the networks compare clocks with integers by non-strict constraints only,
  so these reach every location the real values reach), and each trace must start at that
  state and replay in the explorer from it; after them, every E<> from the initial state once
  more.

    session_test.py VASKEL_SERVER [--seed S] [--count N] [--interrupts K] [--keep FOLDER]

Exit status: 0 when all agree, 1 on a disagreement or a failed run, 77 when this build of
the server cannot check reachability yet.
"""
import json
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import random_networks  # noqa: E402
import seeded_cases  # noqa: E402
from differential_test import _quoted, _trace_steps  # noqa: E402

# The walk in the symbolic simulator: this many steps at most, with a check at each of these.
WALK_LENGTH = 6
CHECKED_STEPS = (2, 5)
# Longer than the interval of the server's progress reports (one second).
REPORT_DELAY = 1.2


class Session:
    """One vaskel-server process; `ask` sends a request and answers its reply, answering the
    progress reports that come before it through `on_report` (default: continue)."""

    def __init__(self, server):
        self.process = subprocess.Popen([server], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline() != "json\n":
            raise RuntimeError("no banner")
        self.decoder = json.JSONDecoder(strict=False)
        self.pending = ""

    def _read(self):
        while True:
            text = self.pending.lstrip()
            if text:
                try:
                    value, end = self.decoder.raw_decode(text)
                    self.pending = text[end:]
                    # The reply as the server wrote it.
                    self.last_text = text[:end]
                    return value
                except ValueError:
                    pass
            more = self._more()
            if not more:
                raise RuntimeError("the server ended: " + self.pending)
            self.pending += more

    def _more(self):
        """The next of what the server writes: a line."""
        return self.process.stdout.readline()

    def _send(self, command, args):
        self.process.stdin.write('{"cmd":%s,"args":%s}\n' % (_quoted(command), args))
        self.process.stdin.flush()

    def ask(self, command, args, on_report=None):
        self._send(command, args)
        reports = 0
        while True:
            reply = self._read()
            if reply.get("res") != "prog":
                return reply
            answer = on_report(reports) if on_report else "continue"
            reports += 1
            self._send(answer, '""')

    def check(self, query, state=None, on_report=None):
        if state is None:
            reply = self.ask("modelCheck", _quoted(query), on_report)
        else:
            reply = self.ask("modelCheckState", json.dumps({"state": state, "query": query}), on_report)
        if "info" not in reply or not isinstance(reply["info"], dict):
            raise RuntimeError(f"{query}: {reply}")
        return reply["info"]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


def verdict(info):
    return {"T": "satisfied", "F": "unsatisfied"}.get(info["status"], info["status"])


def location_queries(network):
    return [(i, loc, f"E<> P{i}.L{loc}") for i, process in enumerate(network.processes)
            for loc in range(len(process.kinds))]


def check_all(session, network, reached, label, state=None, before=None):
    """Problems of the E<> of every location against `reached`; `before` is run ahead of
    each query (it may answer a problem of its own)."""
    problems = []
    for number, (i, loc, query) in enumerate(location_queries(network)):
        if before is not None:
            problems += before(number)
        info = session.check(query, state)
        wanted = "satisfied" if (i, loc) in reached else "unsatisfied"
        if verdict(info) != wanted:
            problems.append(f"{label}: {query}: server {verdict(info)}, explorer {wanted}")
    return problems


def failing_queries(network, reached):
    """Queries whose predicate divides by zero in a reachable location that is not initial."""
    return [f"E<> P{i}.L{loc} && v0 / (v0 - v0) == 0" for i, loc in sorted(reached) if loc != 0]


def interrupt_inside_the_search(report):
    if report == 0:
        time.sleep(REPORT_DELAY)
        return "continue"
    return "interrupt"


def _tighter(bound, other):
    """Whether the bound (constant, strict) is tighter than the other (None: no bound)."""
    return other is None or bound[0] < other[0] or (bound[0] == other[0] and bound[1] and not other[1])


def closed_constraints(zone, dimension, kept):
    """The constraints (i, j, bound, strict) between the columns in `kept` that the zone's
    constraints imply: the server writes a minimal set, in which two clocks of the model may
    be related only through a hidden clock."""
    matrix = closed_matrix(zone, dimension)
    return [(i, j, *matrix[i][j]) for i in kept for j in kept if i != j and matrix[i][j] is not None]


def closed_matrix(zone, dimension):
    """The closed difference matrix of a zone as the server writes it (a minimal set of
    constraints): matrix[i][j] = (bound, strict) of column i minus column j, None for none."""
    matrix = [[(0, False) if i == j else None for j in range(dimension)] for i in range(dimension)]
    for c in zone:
        bound = (c["b"] >> 1, (c["b"] & 1) == 1)
        if _tighter(bound, matrix[c["i"]][c["j"]]):
            matrix[c["i"]][c["j"]] = bound
    for k in range(dimension):
        for i in range(dimension):
            for j in range(dimension):
                if matrix[i][k] is None or matrix[k][j] is None:
                    continue
                through = (matrix[i][k][0] + matrix[k][j][0], matrix[i][k][1] or matrix[k][j][1])
                if _tighter(through, matrix[i][j]):
                    matrix[i][j] = through
    return matrix


def integer_states(network, locations, variables, zone, clock_names):
    """The explorer's states with the given discrete part whose clock values (capped as the
    explorer caps them) lie in the zone."""
    cap = network.max_constant() + 1
    columns = {clock_names.index(f"c{c}"): c for c in range(network.clocks)}
    wire = closed_constraints(zone, len(clock_names), [0, *columns])
    states = set()

    def valuations(prefix):
        if len(prefix) == network.clocks:
            yield tuple(prefix)
            return
        for value in range(cap + 1):
            yield from valuations(prefix + [value])

    for clocks in valuations([]):
        if random_networks._admits(wire, columns, clocks, cap):
            states.add((tuple(locations), tuple(variables), clocks))
    return states


def walk_states(session, network, rng):
    """States of a random walk in the symbolic simulator, as the server writes them."""
    state = session.ask("getInitialStateSymbolic", '""')["info"]
    walked = []
    for step in range(1, WALK_LENGTH + 1):
        request = {"locs": state["locs"], "dbm": state["dbm"], "vars": state["vars"]}
        successors = [s["dest"] for s in session.ask("getSuccessors", json.dumps(request))["info"]["succ"]
                      if s["dest"] is not None]
        if not successors:
            break
        state = rng.choice(successors)
        if step in CHECKED_STEPS:
            walked.append({"locs": state["locs"], "dbm": state["dbm"], "vars": state["vars"]})
    return walked


def check_from_states(session, network, clock_names, rng):
    problems = []
    for state in walk_states(session, network, rng):
        starts = integer_states(network, state["locs"], state["vars"], state["dbm"], clock_names)
        if not starts:
            problems.append(f"no integer point in the zone of {json.dumps(state)}")
            continue
        reached = random_networks.reachable_locations(network, starts)
        label = f"from {json.dumps(state)}"
        problems += check_all(session, network, reached, label, state)
        # A trace from the state starts there and replays from it.
        for i, loc, query in location_queries(network):
            if (i, loc) not in reached:
                continue
            info = session.check(query, state)
            steps = _trace_steps(info["trace"] or [])
            if not steps:
                problems.append(f"{label}: {query}: satisfied without a trace")
                continue
            why = random_networks.replay(network, clock_names, steps, starts)
            if why is not None:
                problems.append(f"{label}: {query}: {why}\n{json.dumps(info['trace'])}")
            break
    return problems


def check_session(server, stem, network, seed, interrupt):
    with open(stem + ".xml") as model:
        document = model.read()
    session = Session(server)
    try:
        loaded = session.ask("newXMLSystem3", _quoted(document))
        clock_names = loaded["info"]["clocks"]
        reached = random_networks.reachable_locations(network)
        failing = failing_queries(network, reached)
        problems = []

        def fail_first(number):
            if not failing:
                return []
            query = failing[number % len(failing)]
            info = session.check(query)
            return [] if info["status"] == "E" else [f"{query}: status {info['status']}, expected an error"]

        problems += check_all(session, network, reached, "after a failed query", before=fail_first)
        if interrupt:
            session.ask("getSystemInfo", '""')
            # A goal the search does not find at once: the first waiting state is expanded.
            goals = [query for i, loc, query in location_queries(network) if loc != 0]
            info = session.check(goals[-1], on_report=interrupt_inside_the_search)
            if info["status"] != "I":
                problems.append(f"{goals[-1]}: status {info['status']}, expected an interrupt")
            problems += check_all(session, network, reached, "after an interrupted query")
        session.ask("setOptions", _quoted("--diagnostic 0"))
        problems += check_from_states(session, network, clock_names, random.Random(seed))
        problems += check_all(session, network, reached, "after the queries from given states")
        return problems
    finally:
        session.close()


def main():
    parser = seeded_cases.arguments(__doc__, program="server", count=20)
    parser.add_argument("--interrupts", type=int, default=3)
    args = parser.parse_args()

    with seeded_cases.case_folder(args.keep) as folder:
        failed = 0
        for number, seed in enumerate(range(args.seed, args.seed + args.count)):
            stem = os.path.join(folder, f"network_{seed}")
            network = random_networks.write_case(seed, stem)
            try:
                problems = check_session(args.server, stem, network, seed, number < args.interrupts)
            except (RuntimeError, KeyError, TypeError) as error:
                if "not available in this build" in str(error):
                    print("reachability is not available in this build")
                    return 77
                problems = [f"the session failed: {error}"]
            if problems:
                failed += 1
                seeded_cases.report(seed, f"the server and the explorer disagree ({stem}.xml)", problems)
        return seeded_cases.outcome(args.count, failed)


if __name__ == "__main__":
    sys.exit(main())
