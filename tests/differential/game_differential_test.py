#!/usr/bin/env python3
"""Checks the game solver against the region-graph solver of random_games.py.

For each of COUNT games drawn from SEED, SEED+1, ...: the verdicts of vaskel-check on
`control: A<> P.goal` and `control: A[] not P.bad` must be the region solver's under both
strategy stores, without a strategy, with every game waiting-list order, search order and
backward order, with both halves of the zones propagated, with plain zones and raw discrete
states, with the difference and location-based extrapolations, and with the state set of one
query reused by the next; lower/upper extrapolation may answer "maybe", but a definite
verdict of it must hold too. Their cooperative forms (`E<> control:`, where the opponent's
moves help) are checked under a few of these options. Beside each game three derived games
are checked with the default options:
- every edge controllable: `control: A<> P.goal` answers as `E<> P.goal`;
- every edge uncontrollable: `control: A[] not P.bad` answers as `A[] not P.bad`;
- one uncontrollable edge made controllable: a game the controller won stays won.
With --play, the strategy of each won objective, under both strategy stores, is played
against every opponent move at every point of a grid finer than the regions (multiples of
1/(2k) for k clocks) by vaskel_game_play_check: every play reaches P.goal, or keeps away
from P.bad, within the time bound. Failing games are kept in --keep (default: a temporary
folder that is removed) and printed.

    game_differential_test.py VASKEL_CHECK [--play PLAY_CHECK] [--seed S] [--count N] [--jobs J] [--keep FOLDER]

Exit status: 0 when all agree, 1 on a disagreement or a failed run, 77 when this build of
vaskel-check cannot solve games.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import random_games  # noqa: E402

VARIANTS = (
    ["--strategy-store", "0"],
    ["--strategy-store", "1"],
    ["--generate-strategy", "-1"],
    ["--generate-strategy", "1", "--strategy-store", "0"],
    ["--generate-strategy", "2"],
    ["--priority-order", "1", "--search-order", "1", "--backwards-order", "0"],
    ["--priority-order", "2", "--strategy-store", "0"],
    ["--priority-order", "3"],
    ["--priority-order", "4", "--backwards-order", "0"],
    ["--statespace-consumption", "0"],
    ["--statespace-consumption", "0", "--strategy-store", "0", "--priority-order", "4"],
    ["--statespace-consumption", "3"],
    ["--state-representation", "0", "--discrete-representation", "1"],
    ["--reuse-statespace", "--strategy-store", "0"],
    ["--extrapolation", "2"],
    ["--extrapolation", "3", "--strategy-store", "0"],
)
# Lower/upper extrapolation may leave a verdict open ("maybe"), but a definite one must hold.
APPROXIMATE = ["--extrapolation", "4"]
GAME_QUERIES = ("control: A<> P.goal", "control: A[] not P.bad")
# Cooperative queries are asked under fewer variants (those that may keep a strategy for
# them): both stores, without a strategy, both halves of the zones, and two orders.
COOPERATIVE_QUERIES = ("E<> control: A<> P.goal", "E<> control: A[] not P.bad")
COOPERATIVE_VARIANTS = (
    ["--strategy-store", "0"],
    ["--strategy-store", "1"],
    ["--generate-strategy", "-1"],
    ["--statespace-consumption", "0", "--priority-order", "2"],
    ["--priority-order", "3", "--search-order", "1"],
)
# The objective of each query as the play checker takes it.
PLAY_OBJECTIVES = {"control: A<> P.goal": ("reach", "P.goal"), "control: A[] not P.bad": ("safe", "!P.bad")}
UNAVAILABLE = re.compile(r"not available in this build|is not supported yet")


def run(checker, model, queries, options, test_mode=True):
    mode = ["--test-alpha", "0.05"] if test_mode else []
    completed = subprocess.run([checker, *mode, "--nosummary", *options, model, queries],
                               capture_output=True, text=True, timeout=120)
    return completed.returncode, completed.stdout + completed.stderr


def statuses(output):
    return re.findall(r"^ status: (.*)$", output, re.MULTILINE)


def write(stem, game, answers, names):
    with open(stem + ".xml", "w") as model:
        model.write(random_games.to_xml(game))
    with open(stem + ".q", "w") as query_file:
        query_file.write(random_games.query_text(answers, names))


def derived_games(game, rng):
    """(name, game, queries) of the games the sanity properties check."""
    controllable = game.copy()
    for _, edge in controllable.edges():
        edge.controllable = True
    uncontrollable = game.copy()
    for _, edge in uncontrollable.edges():
        edge.controllable = False
    result = [("controllable", controllable, ("control: A<> P.goal", "E<> P.goal")),
              ("uncontrollable", uncontrollable, ("control: A[] not P.bad", "A[] not P.bad"))]
    opponents = [number for number, (_, edge) in enumerate(game.edges()) if not edge.controllable]
    if opponents:
        more = game.copy()
        more.edges()[rng.choice(opponents)][1].controllable = True
        result.append(("one_more_controllable", more, GAME_QUERIES))
    return result


def check_plays(play, stem, game, answers):
    """Problems with the plays of the won objectives' strategies."""
    problems = []
    top = random_games.largest_constant(game)
    for query, (kind, predicate) in PLAY_OBJECTIVES.items():
        if not answers[query]:
            continue
        for store in ("0", "1"):
            completed = subprocess.run(
                [play, stem + ".xml", kind, predicate, "--store", store, "--grid", str(1 / (2 * game.clocks)),
                 "--bound", str(4 * (top + 1)), "--depth", "40", "--rounds", "2"],
                capture_output=True, text=True, timeout=300)
            if completed.returncode != 0 or completed.stdout != "won\nplays: ok\n":
                problems.append(f"plays of {query}, strategy store {store}: exit {completed.returncode}\n"
                                + completed.stdout + completed.stderr)
    return problems


def check_game(checker, seed, folder, play=None):
    """(problems, positions, verdicts) for the game of the seed; problems is None when the
    build cannot solve games."""
    rng = random.Random(seed)
    game = random_games.generate(rng)
    stem = os.path.join(folder, f"game_{seed}")
    answers, positions = random_games.verdicts(game)
    write(stem, game, answers, GAME_QUERIES)
    with open(stem + "_cooperative.q", "w") as query_file:
        query_file.write(random_games.query_text(answers, COOPERATIVE_QUERIES))
    problems = []
    for queries, variants, names in ((stem + ".q", VARIANTS, GAME_QUERIES),
                                     (stem + "_cooperative.q", COOPERATIVE_VARIANTS, COOPERATIVE_QUERIES)):
        wanted = ["satisfied" if answers[q] else "unsatisfied" for q in names]
        for options in variants:
            status, output = run(checker, stem + ".xml", queries, options)
            if UNAVAILABLE.search(output):
                return None, positions, answers
            got = statuses(output)
            if status != 0 or got != wanted:
                problems.append(f"{' '.join(options)} ({os.path.basename(queries)}): exit {status}, "
                                f"verdicts {got}, regions {wanted}\n{output}")
    status, output = run(checker, stem + ".xml", stem + ".q", APPROXIMATE, test_mode=False)
    got = statuses(output)
    wanted = ["satisfied" if answers[q] else "unsatisfied" for q in GAME_QUERIES]
    if status != 0 or len(got) != len(wanted) or any(g != w and not g.startswith("maybe") for g, w in zip(got, wanted)):
        problems.append(f"{' '.join(APPROXIMATE)}: exit {status}, verdicts {got}, regions {wanted}\n{output}")

    if play:
        problems += check_plays(play, stem, game, answers)

    for name, derived, queries in derived_games(game, rng):
        derived_answers, _ = random_games.verdicts(derived)
        if name == "controllable" and derived_answers[queries[0]] != derived_answers[queries[1]]:
            problems.append(f"{name}: the region solver answers {queries[0]} unlike {queries[1]}")
        if name == "uncontrollable" and derived_answers[queries[0]] != derived_answers[queries[1]]:
            problems.append(f"{name}: the region solver answers {queries[0]} unlike {queries[1]}")
        if name == "one_more_controllable":
            for query in queries:
                if answers[query] and not derived_answers[query]:
                    problems.append(f"{name}: the region solver loses {query}, won before")
        derived_stem = f"{stem}_{name}"
        write(derived_stem, derived, derived_answers, queries)
        wanted = ["satisfied" if derived_answers[q] else "unsatisfied" for q in queries]
        status, output = run(checker, derived_stem + ".xml", derived_stem + ".q", [])
        got = statuses(output)
        if status != 0 or got != wanted:
            problems.append(f"{name} ({derived_stem}.xml): exit {status}, verdicts {got}, regions {wanted}\n{output}")
    return problems, positions, answers


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("checker")
    parser.add_argument("--play")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=40)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--keep")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        folder = args.keep or scratch
        os.makedirs(folder, exist_ok=True)
        seeds = range(args.seed, args.seed + args.count)
        failed = 0
        won = {query: 0 for query in GAME_QUERIES}
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = pool.map(lambda s: check_game(args.checker, s, folder, args.play), seeds)
            # Reported as they come, in seed order.
            for seed, (problems, positions, answers) in zip(seeds, results):
                if problems is None:
                    print("control queries are not available in this build")
                    return 77
                for query in GAME_QUERIES:
                    won[query] += answers[query]
                if problems:
                    failed += 1
                    stem = os.path.join(folder, f"game_{seed}")
                    print(f"seed {seed}: the engine and the region solver disagree ({stem}.xml, {positions} positions)")
                    for problem in problems:
                        print("  " + problem.replace("\n", "\n    "))
                    if not args.keep:
                        with open(stem + ".xml") as model:
                            print(model.read())
                    sys.stdout.flush()
        print(f"{args.count - failed} passed, {failed} failed; won: "
              + ", ".join(f"{query} {count}" for query, count in won.items()))
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
