#!/usr/bin/env python3
"""Learned strategies take the better of two choices whose expected costs are known.

On each model (the two routes of tests/fixtures/statistical/learning_two_routes.xml: the fast
route F is cheaper; the race of race_wait.xml: waiting for the opponent's gate, Wait, is
cheaper than rushing), under every learning method and two seeds, a strategy learned to
minimise the cost must take the better choice in at least 90 % of the runs of a hypothesis
test; saved and loaded back, it must choose alike. The covariance and logistic-regression
learners cannot print their strategies (saving one is an error of the query), so their
loaded strategies are not checked.

    learned_choices.py VASKEL_CHECK [--seeds 1 2]

Exit status: 0 when every check holds, 1 otherwise.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = (
    (os.path.join(HERE, "..", "fixtures", "statistical", "learning_two_routes.xml"),
     "minE(cost) [<=100] {cost} -> {x} : <> P.G", "{cost} -> {x}", "Pr[<=100](<> P.F)"),
    (os.path.join(HERE, "race_wait.xml"),
     "minE(cost) [<=10] {open} -> {x} : <> P.Done", "{open} -> {x}", "Pr[<=10](<> P.Wait)"),
)
METHODS = {"0": "covariance", "1": "splitting", "2": "logistic regression", "3": "naive", "4": "Q-learning",
           "5": "model learning"}
UNPRINTABLE = ("0", "2")


def queries(learn, features, better, reload):
    text = [f"strategy Best = {learn}", f"{better} >= 0.9 under Best"]
    if reload:
        text += ['saveStrategy("best.json", Best)', f'strategy Loaded = loadStrategy {features} ("best.json")',
                 f"{better} >= 0.9 under Loaded"]
    return "\n".join(text) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("checker")
    parser.add_argument("--seeds", nargs="+", default=["1", "2"])
    args = parser.parse_args()
    checker = os.path.abspath(args.checker)
    failed = 0
    for model, learn, features, better in MODELS:
        for method, name in METHODS.items():
            for seed in args.seeds:
                with tempfile.TemporaryDirectory() as folder:
                    query_file = os.path.join(folder, "choices.q")
                    with open(query_file, "w") as text:
                        text.write(queries(learn, features, better, method not in UNPRINTABLE))
                    completed = subprocess.run(
                        [checker, "--nosummary", "--seed", seed, "--learning-method", method,
                         os.path.abspath(model), query_file],
                        capture_output=True, text=True, timeout=300, cwd=folder)
                statuses = re.findall(r"^ status: (.*)$", completed.stdout, re.MULTILINE)
                wanted = 5 if method not in UNPRINTABLE else 2
                if completed.returncode != 0 or statuses != ["satisfied"] * wanted:
                    failed += 1
                    print(f"{os.path.basename(model)}, {name} learning, seed {seed}: exit {completed.returncode}, "
                          f"statuses {statuses}\n{completed.stdout}{completed.stderr}")
    print("every learned strategy takes the better choice" if not failed else f"{failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
