#!/usr/bin/env python3
"""Checks the symbolic engine against the brute-force explorer on random networks.

For each of COUNT networks drawn from SEED, SEED+1, ...: every location's E<> verdict of
vaskel-check, under each search order, exact state representation and extrapolation, must
be the explorer's; the over-approximating representation may answer "maybe" but must never
call a reachable location unreachable. Failing networks are kept in --keep (default: a
temporary folder that is removed) and named on the output.

    differential_test.py VASKEL_CHECK [--seed S] [--count N] [--keep FOLDER]

Exit status: 0 when all agree, 1 on a disagreement or a failed run, 77 when this build of
vaskel-check cannot check reachability yet.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import random_networks  # noqa: E402

EXACT_VARIANTS = (
    ["--search-order", "0"],
    ["--search-order", "1"],
    ["--search-order", "2"],
    ["--state-representation", "0"],
    ["--state-representation", "1"],
    ["--extrapolation", "2"],
    ["--extrapolation", "3"],
    ["--extrapolation", "4"],
)
OVER_APPROXIMATION = ["--state-representation", "3"]
UNAVAILABLE = re.compile(r"not available in this build|is not supported yet")


def run(checker, model, options):
    completed = subprocess.run([checker, "--test-alpha", "0.05", "--nosummary", *options, model],
                               capture_output=True, text=True, timeout=120)
    return completed.returncode, completed.stdout + completed.stderr


def statuses(output):
    return re.findall(r"^ status: (.*)$", output, re.MULTILINE)


def expected(query_file):
    with open(query_file) as text:
        return ["satisfied" if flag == "T" else "unsatisfied" for flag in re.findall(r"EXPECT:([TF])", text.read())]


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
        if status != 0 or got != wanted:
            problems.append(f"{' '.join(options)}: exit {status}, verdicts {got}, explorer {wanted}\n{output}")
    status, output = run(checker, model, OVER_APPROXIMATION)
    got = statuses(output)
    if status != 0 or len(got) != len(wanted) or any(
            w == "satisfied" and g == "unsatisfied" for w, g in zip(wanted, got)):
        problems.append(f"{' '.join(OVER_APPROXIMATION)}: exit {status}, verdicts {got}, explorer {wanted}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("checker")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=40)
    parser.add_argument("--keep")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        folder = args.keep or scratch
        os.makedirs(folder, exist_ok=True)
        failed = 0
        for seed in range(args.seed, args.seed + args.count):
            stem = os.path.join(folder, f"network_{seed}")
            random_networks.write_case(seed, stem)
            problems = check_case(args.checker, stem)
            if problems is None:
                print("reachability is not available in this build")
                return 77
            if problems:
                failed += 1
                print(f"seed {seed}: the engine and the explorer disagree ({stem}.xml)")
                for problem in problems:
                    print("  " + problem.replace("\n", "\n    "))
                if not args.keep:
                    with open(stem + ".xml") as model, open(stem + ".q") as queries:
                        print(model.read() + queries.read())
        print(f"{args.count - failed} passed, {failed} failed")
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
