#!/usr/bin/env python3
"""Checks the symbolic engine against the brute-force explorer on random networks.

For each of COUNT networks drawn from SEED, SEED+1, ... (those of even seeds declare channel
or process priorities): every location's E<> verdict of vaskel-check, and a few A[] verdicts
over locations, clocks and variables, under each search order, exact state representation
and extrapolation, must be the explorer's; the over-approximating representation (and the
lower/upper extrapolation on networks with priorities or guarded broadcast receivers) may
answer "maybe", but each definite verdict must be the explorer's. With --server, every E<>
is also asked of vaskel-server with each kind of diagnostic trace, and every trace it
reports for a reached location must replay in the explorer, step by step, to that location;
a shortest trace must take no more transitions than the explorer's shortest run. Under the
fastest-trace option every search order answers each query as the explorer does, within a
time limit, and (on networks without priorities) the fastest trace of each order reaches its
location at the explorer's earliest time. The
supremum and infimum of every
clock over every location must be the explorer's where its capped clocks can tell them (a
value beyond the cap may be refused; a bound approached and never reached is strict).
Failing networks are kept in --keep (default: a temporary folder that is removed) and named
on the output.

With --copies every network also copies clocks (c0 = c1) and, where it declares no
priorities, compares clock differences (c0 - c1 <= k), and is asked a few E<> over a clock
constraint as well. The lower/upper extrapolation is exact there only up to "maybe" (the
automatic choice never takes it with copies), and the location-based extrapolations refuse
clock differences: such a network must be refused by them, with an error for each query.

    differential_test.py VASKEL_CHECK [--server VASKEL_SERVER] [--seed S] [--count N] [--keep FOLDER]
                         [--copies]

Exit status: 0 when all agree, 1 on a disagreement or a failed run, 77 when this build of
vaskel-check cannot check reachability yet.
"""
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import random_networks  # noqa: E402
import seeded_cases  # noqa: E402

# Exact where no priority or guarded broadcast receiver cuts zones by negated guards; else
# it may make states up, and what it finds is "maybe".
LOWER_UPPER = ["--extrapolation", "4"]
EXACT_VARIANTS = (
    ["--search-order", "0"],
    ["--search-order", "1"],
    ["--search-order", "2"],
    ["--state-representation", "0"],
    ["--state-representation", "1"],
    ["--extrapolation", "2"],
    ["--extrapolation", "3"],
    LOWER_UPPER,
    # Each query after the first builds on the states the previous searches stored.
    ["--reuse-statespace"],
    ["--reuse-statespace", "--search-order", "1"],
    # Each level of state-space reduction, alone and when the stores are reused.
    ["--statespace-consumption", "0"],
    ["--statespace-consumption", "2"],
    ["--reuse-statespace", "--statespace-consumption", "3"],
)
OVER_APPROXIMATION = ["--state-representation", "3"]
# Some trace, the shortest trace, the fastest trace.
TRACE_KINDS = ("0", "1", "2")
SHORTEST = "1"
FASTEST = "2"

UNAVAILABLE = re.compile(r"not available in this build|is not supported yet")


def run(checker, model, options, test_mode=True):
    """The exit status and output of vaskel-check; in test mode a verdict that differs from
    its EXPECT annotation ends it with status 2."""
    mode = ["--test-alpha", "0.05"] if test_mode else []
    completed = subprocess.run([checker, *mode, "--nosummary", *options, model],
                               capture_output=True, text=True, timeout=120)
    return completed.returncode, completed.stdout + completed.stderr


def finished(status, wanted):
    """Whether vaskel-check's exit status is that of a run of queries with the expected
    statuses: 0, or 3 when some query is expected to be refused."""
    return status == 0 or status == 3 and "error" in wanted


def statuses(output):
    return re.findall(r"^ status: (.*)$", output, re.MULTILINE)


def expected(query_file):
    """The expected statuses of the queries of the file (EXPECT:E, a refused query: "error")."""
    words = {"T": "satisfied", "F": "unsatisfied", "E": "error"}
    with open(query_file) as text:
        return [words[flag] for flag in re.findall(r"EXPECT:([TFE])", text.read())]


def query_lines(query_file):
    """The queries of the file, in order (each is the line before its EXPECT annotation)."""
    with open(query_file) as text:
        return re.findall(r"^(.*)\n/\* EXPECT:", text.read(), re.MULTILINE)


LOCATION_BASED = (["--extrapolation", "3"], LOWER_UPPER)


def check_case(checker, stem, network):
    """Problems found for one network, or None when the build cannot check it."""
    model = stem + ".xml"
    wanted = expected(stem + ".q")
    problems = []
    approximations = [OVER_APPROXIMATION]
    exact = EXACT_VARIANTS
    if network.negates_guards() or network.copies_clocks():
        exact = [options for options in exact if options != LOWER_UPPER]
        approximations.append(LOWER_UPPER)
    if network.has_differences():
        exact = [options for options in exact if options not in LOCATION_BASED]
        approximations = [options for options in approximations if options not in LOCATION_BASED]
        for options in LOCATION_BASED:
            status, output = run(checker, model, options, test_mode=False)
            got = statuses(output)
            if len(got) != len(wanted) or any(g != "error" for g in got):
                problems.append(f"{' '.join(options)}: exit {status}, verdicts {got}, refusals expected\n{output}")
    for options in exact:
        status, output = run(checker, model, options)
        if UNAVAILABLE.search(output):
            return None
        got = statuses(output)
        if status != 0 or got != wanted:
            problems.append(f"{' '.join(options)}: exit {status}, verdicts {got}, explorer {wanted}\n{output}")
    # The over-approximations may answer "maybe" where the annotations are exact: their
    # verdicts are compared here, not in test mode. They may find states that do not exist
    # (and answer "maybe" then), never miss one: every definite verdict is the explorer's.
    for options in approximations:
        status, output = run(checker, model, options, test_mode=False)
        got = statuses(output)
        if status != 0 or len(got) != len(wanted) or any(
                g in ("satisfied", "unsatisfied") and g != w for w, g in zip(wanted, got)):
            problems.append(f"{' '.join(options)}: exit {status}, verdicts {got}, explorer {wanted}")
    return problems


# The fastest trace is asked for under every search order (the optimal orders 3 and 4 need
# a trace criterion), in one session.
FASTEST_ORDERS = ("0", "1", "2", "3", "4")
# A session of the server takes a fraction of a second; the limit leaves a loaded machine a
# wide margin and still fails a search that does not end.
SESSION_TIME_LIMIT = 60


# Supremum and infimum queries are compared with the explorer run with its clocks capped at
# this many times the network's largest constant: below the cap its bounds are exact.
BOUND_CAP_FACTOR = 4
BOUND_ANSWER = re.compile(r"^c(\d+) (<=|<|>=|>) (\S+)$|^c(\d+) (\?\?\?)$")


def bound_problems(kind, answer, low, high, cap):
    """Why the engine's answer to sup or inf of a clock over a location is wrong; None when
    it is right. `answer` is (relation, value) or None when the query was refused; `low` and
    `high` are the explorer's infimum and supremum, each (value, strict), of the capped values
    (None: location unreachable)."""
    if low is None:
        return None if answer == ("???", None) else f"unreachable, answered {answer}"
    wanted, strict = high if kind == "sup" else low
    if answer is None:
        # Refused: only allowed where the value lies beyond what the explorer can tell.
        return None if wanted >= cap else f"refused, explorer {wanted}"
    relation, value = answer
    if wanted < cap:
        expected = (("<" if strict else "<=") if kind == "sup" else (">" if strict else ">="), str(wanted))
        return None if (relation, value) == expected else f"answered {relation} {value}, explorer {' '.join(expected)}"
    if kind == "sup" and (relation == "<" and value == "inf" or value != "inf" and int(value) >= cap):
        return None
    if kind == "inf" and value != "inf" and int(value) >= cap - 1:
        return None
    return f"answered {relation} {value}, explorer {wanted} or more"


def check_bounds(checker, stem, network):
    """Problems with the engine's sup and inf of every clock over every location."""
    cap = BOUND_CAP_FACTOR * (network.max_constant() + 1)
    extremes = random_networks.clock_extremes(network, cap)
    asked = [(kind, i, loc, c) for i, process in enumerate(network.processes) for loc in range(len(process.kinds))
             for c in range(network.clocks) for kind in ("sup", "inf")]
    query_file = stem + ".bounds.q"
    with open(query_file, "w") as text:
        text.write("".join(f"{kind}{{P{i}.L{loc}}}: c{c}\n" for kind, i, loc, c in asked))
    completed = subprocess.run([checker, "--nosummary", stem + ".xml", query_file], capture_output=True, text=True,
                               timeout=300)
    output = completed.stdout + completed.stderr
    blocks = re.split(r"^(?=(?:sup|inf)\{P\d+\.L\d+\}: c\d+$)", output, flags=re.MULTILINE)[1:]
    if len(blocks) != len(asked):
        return [f"{len(blocks)} answers to {len(asked)} sup/inf queries\n{output}"]
    problems = []
    for (kind, i, loc, c), block in zip(asked, blocks):
        answers = [m for m in (BOUND_ANSWER.match(line) for line in block.splitlines()) if m]
        if " status: error" in block or not answers:
            answer = None
        elif answers[0].group(5):
            answer = ("???", None)
        else:
            answer = (answers[0].group(2), answers[0].group(3))
        low, high = extremes.get((i, loc), [(None, None)] * network.clocks)[c]
        why = bound_problems(kind, answer, low, high, cap)
        if why is not None:
            problems.append(f"{kind}{{P{i}.L{loc}}}: c{c}: {why}\n{block}")
    return problems


def _quoted(text):
    # The protocol's strings carry raw line breaks; only quotes and backslashes are escaped.
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _replies(output):
    """The JSON values the server wrote, in order (a string may hold a raw line break)."""
    decoder = json.JSONDecoder(strict=False)
    values, position = [], output.index("\n") + 1
    while True:
        while position < len(output) and output[position].isspace():
            position += 1
        if position >= len(output):
            return values
        value, position = decoder.raw_decode(output, position)
        values.append(value)


def _trace_steps(trace):
    steps = []
    for step in trace:
        move = [(part["procnum"], part["eid"]) for edge in step["trans"] for part in edge["parts"]]
        state = step["state"]
        zone = [(c["i"], c["j"], c["b"] >> 1, (c["b"] & 1) == 1) for c in state["dbm"]]
        steps.append((move, state["locs"], state["vars"], zone))
    return steps


def check_traces(server, stem, network):
    """Problems with the traces vaskel-server reports for the network's reached locations,
    and with its verdicts under the fastest-trace option."""
    with open(stem + ".xml") as model:
        document = model.read()
    everything = list(zip(query_lines(stem + ".q"), expected(stem + ".q")))
    reachability = [(query, verdict) for query, verdict in everything if re.fullmatch(r"E<> P\d+\.L\d+", query)]
    fewest = random_networks.fewest_steps(network)
    # Without priorities integer delays time every run exactly (see earliest_arrivals).
    earliest = None if network.has_priorities() else random_networks.earliest_arrivals(network)
    problems = []
    # A session per kind of trace, each asked for the reached locations; the fastest under
    # every search order in turn, asked for every query.
    sessions = [[(["--diagnostic", kind], reachability)] for kind in TRACE_KINDS if kind != FASTEST]
    sessions.append([(["--diagnostic", FASTEST, "--search-order", order], everything) for order in FASTEST_ORDERS])
    for groups in sessions:
        requests = [("newXMLSystem3", document)]
        for options, asked in groups:
            requests += [("setOptions", " ".join(options))] + [("modelCheck", query) for query, _ in asked]
        text = "".join('{"cmd":%s,"args":%s}\n' % (_quoted(c), _quoted(a)) for c, a in requests)
        try:
            completed = subprocess.run([server], input=text, capture_output=True, text=True, timeout=SESSION_TIME_LIMIT)
        except subprocess.TimeoutExpired as stopped:
            answered = stopped.stdout.decode() if isinstance(stopped.stdout, bytes) else stopped.stdout or ""
            problems.append(f"{' '.join(groups[0][0])}: no end within {SESSION_TIME_LIMIT} s, after\n{answered}")
            continue
        replies = [r for r in _replies(completed.stdout) if "res" in r]
        if len(replies) != len(requests):
            problems.append(f"{' '.join(groups[0][0])}: {len(replies)} replies to {len(requests)} requests\n"
                            + completed.stdout)
            continue
        clock_names = replies[0]["info"]["clocks"]
        position = 1
        for options, asked in groups:
            answers = replies[position + 1:position + 1 + len(asked)]
            position += 1 + len(asked)
            for (query, verdict), reply in zip(asked, answers):
                why = _trace_problem(network, options[1], query, verdict, reply["info"], clock_names, fewest, earliest)
                if why is not None:
                    problems.append(f"{' '.join(options)}: {query}: {why}")
    return problems


def _trace_problem(network, kind, query, verdict, info, clock_names, fewest, earliest):
    """Why the server's answer to the query under the kind of trace is wrong; None when it is
    right."""
    status = {"T": "satisfied", "F": "unsatisfied", "E": "error"}.get(info["status"], info["status"])
    if kind == FASTEST and network.has_differences():
        # The fastest trace is refused where clock differences are compared.
        return None if status == "error" else f"server {status}, refusal expected"
    if status != verdict:
        return f"server {status}, explorer {verdict}"
    reached = re.fullmatch(r"E<> P(\d+)\.L(\d+)", query)
    if status != "satisfied" or reached is None:
        return None
    if not info["trace"]:
        return "satisfied without a trace"
    pair = (int(reached.group(1)), int(reached.group(2)))
    steps = _trace_steps(info["trace"])
    why = random_networks.replay(network, clock_names, steps)
    if why is None and steps[-1][1][pair[0]] != pair[1]:
        why = f"the trace ends in locations {steps[-1][1]}"
    if why is None and kind == SHORTEST and len(steps) - 1 != fewest[pair]:
        why = f"{len(steps) - 1} transitions, where a run takes {fewest[pair]}"
    if why is None and kind == FASTEST and earliest is not None:
        # A search measures a state's time by the bound of its earliest values, reached or
        # only approached (a zone where time > 0 is as early as one where time >= 0).
        arrival, _ = random_networks.earliest_time(steps[-1][3], clock_names.index("#time"))
        if arrival != earliest[pair]:
            why = f"the trace arrives at {arrival}, where a run arrives at {earliest[pair]}"
    return None if why is None else f"{why}\n{json.dumps(info['trace'])}"


def main():
    parser = seeded_cases.arguments(__doc__)
    parser.add_argument("--server")
    parser.add_argument("--copies", action="store_true")
    args = parser.parse_args()

    with seeded_cases.case_folder(args.keep) as folder:
        failed = 0
        for seed in range(args.seed, args.seed + args.count):
            stem = os.path.join(folder, f"network_{seed}")
            network = random_networks.write_case(seed, stem, priorities=seed % 2 == 0, copies=args.copies)
            problems = check_case(args.checker, stem, network)
            if problems is None:
                print("reachability is not available in this build")
                return 77
            problems += check_bounds(args.checker, stem, network)
            if args.server:
                problems += check_traces(args.server, stem, network)
            if problems:
                failed += 1
                seeded_cases.report(seed, f"the engine and the explorer disagree ({stem}.xml)", problems)
                if not args.keep:
                    with open(stem + ".xml") as model, open(stem + ".q") as queries:
                        print(model.read() + queries.read())
        return seeded_cases.outcome(args.count, failed)


if __name__ == "__main__":
    sys.exit(main())
