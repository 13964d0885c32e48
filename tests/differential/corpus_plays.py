#!/usr/bin/env python3
"""Plays the strategies of the won games of a corpus folder (tests/models/games).

Every query `control: A<> p` or `control: A[] p`, and its cooperative form `E<> control: ...`
(also as `strategy S = ...`), of a MODEL.q annotated EXPECT:T is solved by
vaskel_game_play_check with both strategy stores, in each mode of --generate-strategy given
(default: the server's, 2), and its strategy played against every opponent move at every
multiple of the grid step (default 1/4, finer than the regions of models with up to two
clocks), the opponent held where a cooperative strategy plans its moves: every play must reach
p, or keep p, within the bound. The strategy of a reachability objective is also run in the
stochastic simulator, as `Pr[<=bound](<> p) under S` runs it (--runs of them, default 20), and
played through the concrete simulator's random steps (--simulator plays, default 4): every run
and every play must reach p.

    corpus_plays.py PLAY_CHECK FOLDER [--grid STEP] [--bound TIME] [--modes M,...] [--runs N] [--simulator N]

Exit status: 0 when every play meets its objective, 1 otherwise.
"""
import argparse
import glob
import os
import re
import subprocess
import sys

QUERY = re.compile(r"^(?:strategy \w+ = )?(E<> )?control: (A<>|A\[\]) (.*)\n/\* EXPECT:T \*/$", re.MULTILINE)
# Objectives the plain reachability and safety solvers do not answer.
OTHER_FORMS = re.compile(r"^(A<>|A\[\]|\[)|\bA<>|\bW\b|\bU\b")


def won_objectives(query_file):
    with open(query_file) as text:
        for cooperative, operator, predicate in QUERY.findall(text.read()):
            if not OTHER_FORMS.search(predicate):
                yield ("coop-" if cooperative else "") + ("reach" if operator == "A<>" else "safe"), predicate


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("play")
    parser.add_argument("folder")
    parser.add_argument("--grid", default="0.25")
    parser.add_argument("--bound", default="12")
    parser.add_argument("--modes", default="2")
    parser.add_argument("--runs", default="20")
    parser.add_argument("--simulator", default="4")
    args = parser.parse_args()
    failed = played = 0
    for query_file in sorted(glob.glob(os.path.join(args.folder, "*.q"))):
        model = query_file[:-2] + ".xml"
        for kind, predicate in won_objectives(query_file):
            for store, mode in ((store, mode) for store in ("0", "1") for mode in args.modes.split(",")):
                completed = subprocess.run(
                    [args.play, model, kind, predicate, "--store", store, "--grid", args.grid, "--bound", args.bound,
                     "--generate-strategy", mode, "--runs", args.runs, "--simulator", args.simulator],
                    capture_output=True, text=True, timeout=300)
                played += 1
                reaching = kind.endswith("reach")
                expected = {"won\nplays: ok\n" + ("runs: ok\nsimulator: ok\n" if reaching else "")}
                if reaching:
                    # The statistical queries refuse models with priorities: no run to check; the
                    # concrete simulator plays them.
                    expected.add("won\nplays: ok\nruns: none (Priorities are not supported)\nsimulator: ok\n")
                if completed.returncode != 0 or completed.stdout not in expected:
                    failed += 1
                    print(f"{os.path.basename(model)}: {kind} {predicate}, strategy store {store}, mode {mode}: "
                          f"exit {completed.returncode}\n  {completed.stdout}{completed.stderr}")
    print(f"{played - failed} of {played} strategies played well")
    return 1 if failed or not played else 0


if __name__ == "__main__":
    sys.exit(main())
