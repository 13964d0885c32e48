#!/usr/bin/env python3
"""Learned strategies come near optima derived by hand, and play alike when saved and loaded.

Each row of the table is a small model whose optimum is derived by hand (the derivation is
in the comment at the top of the model): a learning query, the query that measures what the
strategy achieves, and the interval in which that measure must fall. Under every learning
method and a few seeds the strategy learned by the row's query must

- come within the row's interval of the optimum,
- never do worse than no strategy at all (the same measure, first, without a strategy), and
- saved and loaded back with the same features, answer exactly as the live strategy does
  with the same seed (the measure, the hypothesis and the further query of the row): the
  two are measured in two runs of the checker that do the same work up to the measure, one
  under the live strategy and one under the loaded one;
- where its features read no clock, let the symbolic queries under it reach what its runs
  visit: for each location the row names, `E<> X` is satisfied (and `A[] !X` not) when some
  run reaches X within the row's bound, live and loaded alike.

The covariance and logistic-regression learners (methods 0 and 2) cannot print their
strategies, so they are learned and measured but not saved.

A row marked `pending` needs a change to learning: under its pending methods it is skipped
with that reason unless --pending is given (then a pass is reported as such, a failure does
not fail the check).

    learned_choices.py VASKEL_CHECK [--seeds 1 2 3] [--methods 0 1 ...] [--rows door ...]
                       [--pending] [--jobs 2]

Exit status: 0 when every check holds, 1 otherwise.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from typing import Optional

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "statistical")
METHODS = {"0": "covariance", "1": "splitting", "2": "logistic regression", "3": "naive", "4": "Q-learning",
           "5": "model learning"}
UNPRINTABLE = ("0", "2")


@dataclass
class Row:
    name: str
    model: str
    learn: str                # the learning query, without "strategy S ="
    features: str             # the same features, for loadStrategy
    measure: str              # a Pr[...] or E[...] query; " under S" is appended
    within: tuple             # the interval of the optimum in which the measure must fall
    maximise: bool            # whether a greater measure is better
    better: Optional[str] = None  # a hypothesis the strategy must satisfy, if any
    alike: Optional[str] = None   # a further query the live and the loaded strategy answer alike
    pending: Optional[str] = None  # why the row does not hold yet under `pending_methods`
    pending_methods: tuple = tuple(METHODS)
    visits: tuple = ()            # locations the runs may visit, asked of the symbolic queries too

    def is_pending(self, method):
        return self.pending is not None and method in self.pending_methods


ROWS = (
    # door.xml: the optimum of reaching Through is 1 (wait while closed, pass when open).
    Row("door", "door.xml", "maxPr [<=10] {Robot.location, open} -> {} : <> Robot.Through",
        "{Robot.location, open} -> {}", "Pr[<=10](<> Robot.Through)", (0.9, 1.0), True,
        visits=("Robot.Through", "Robot.Crash")),
    # door.xml: the optimum of crashing is 0 (never pass while closed).
    Row("door-crash", "door.xml", "minPr [<=10] {Robot.location, open} -> {} : <> Robot.Crash",
        "{Robot.location, open} -> {}", "Pr[<=10](<> Robot.Crash)", (0.0, 0.1), False,
        visits=("Robot.Through", "Robot.Crash")),
    # light.xml: the optimum is 1 (wait while off, move when on).
    Row("light", "light.xml", "maxPr [<=10] {R.location, on} -> {y} : <> R.G", "{R.location, on} -> {y}",
        "Pr[<=10](<> R.G)", (0.9, 1.0), True),
    # coin_tries.xml: the optimum is 2.125 (try while allowed); no strategy 2.671875.
    Row("coin", "coin_tries.xml", "minE(cost) [<=10] {P.location, tries} -> {} : <> P.G",
        "{P.location, tries} -> {}", "E[<=10; 1000](max: cost)", (1.95, 2.35), False),
    # learning_two_routes.xml: F costs 5, L 8, each exactly; no strategy 6.5.
    Row("routes-min", os.path.join(FIXTURES, "learning_two_routes.xml"), "minE(cost) [<=100] {cost} -> {x} : <> P.G",
        "{cost} -> {x}", "E[<=100; 100](max: cost)", (5.0, 5.3), False, better="Pr[<=100](<> P.F) >= 0.9"),
    Row("routes-max", os.path.join(FIXTURES, "learning_two_routes.xml"), "maxE(cost) [<=100] {cost} -> {x} : <> P.G",
        "{cost} -> {x}", "E[<=100; 100](max: cost)", (7.7, 8.0), True, better="Pr[<=100](<> P.L) >= 0.9"),
    # race_wait.xml: waiting for the gate costs the time at Done, within [1, 3]; rushing 10.
    Row("race", "race_wait.xml", "minE(cost) [<=10] {open} -> {x} : <> P.Done", "{open} -> {x}",
        "E[<=10; 200](max: cost)", (1.0, 3.0), False, better="Pr[<=10](<> P.Wait) >= 0.9"),
    # close_costs.xml: the optimum of maxE is A in every run, of minE B (costs 1.0000002 and
    # 1.0000001); no strategy takes each in half of the runs.
    Row("close-max", "close_costs.xml", "maxE(cost) [<=5] {P.location} -> {} : <> P.G", "{P.location} -> {}",
        "Pr[<=5](<> P.A)", (0.9, 1.0), True),
    Row("close-min", "close_costs.xml", "minE(cost) [<=5] {P.location} -> {} : <> P.G", "{P.location} -> {}",
        "Pr[<=5](<> P.B)", (0.9, 1.0), True),
    # even_goals.xml: both moves reach a goal, so the optimum is 1; the two are valued alike,
    # and the live and the loaded strategy must break that tie alike.
    Row("tie", "even_goals.xml", "maxPr [<=5] {P.location} -> {} : <> P.G1 || P.G2", "{P.location} -> {}",
        "Pr[<=5](<> P.G1 || P.G2)", (0.9, 1.0), True, alike="Pr[<=5](<> P.G1)", visits=("P.G2",)),
    # bonus_wait.xml: waiting is the optimum of both objectives, learned with the location
    # alone or with the clock too: maxE waits to x = 2 and takes the bonus (11), minE waits to
    # the bound 4 and stops (2); no strategy 6.67.
    Row("wait-max", "bonus_wait.xml", "maxE(reward) [<=5] {P.location} -> {} : <> P.Done", "{P.location} -> {}",
        "E[<=5; 200](max: reward)", (10.9, 11.0), True),
    Row("wait-min", "bonus_wait.xml", "minE(reward) [<=5] {P.location} -> {} : <> P.Done", "{P.location} -> {}",
        "E[<=5; 200](max: reward)", (2.0, 2.1), False),
    Row("wait-min-clock", "bonus_wait.xml", "minE(reward) [<=5] {P.location} -> {x} : <> P.Done",
        "{P.location} -> {x}", "E[<=5; 200](max: reward)", (2.0, 2.1), False),
    # bonus_steps.xml: the same in whole numbers, each way out a location of its own: maxE
    # takes the bonus in the middle (11), minE stops at the bound (2); no strategy 8.33. The
    # symbolic queries reach where the runs go, through the same waits.
    Row("steps-max", "bonus_steps.xml", "maxE(cost) [<=5] {P.location} -> {} : <> P.Early || P.Mid || P.Late || "
        "P.BonusMid || P.BonusLate", "{P.location} -> {}", "E[<=5; 200](max: cost)", (10.9, 11.0), True,
        visits=("P.Early", "P.Mid", "P.Late", "P.BonusMid", "P.BonusLate"),
        pending="by their design (docs/queries.md) the covariance and logistic-regression clouds weigh an action "
                "by how often the better half of a batch's runs chose it: under seed 1 stopping early (8), half of "
                "the runs, outweighs the wait that leads to the bonus (11), a sixth, batch after batch, and the "
                "strategy stops early, below no strategy (8.3)",
        pending_methods=("0", "2")),
    Row("steps-min", "bonus_steps.xml", "minE(cost) [<=5] {P.location} -> {} : <> P.Early || P.Mid || P.Late || "
        "P.BonusMid || P.BonusLate", "{P.location} -> {}", "E[<=5; 200](max: cost)", (2.0, 2.1), False,
        visits=("P.Early", "P.Mid", "P.Late", "P.BonusMid", "P.BonusLate")),
    # two_jobs.xml: the same two jobs, the second decided with the time and cost so far as
    # point features; the optimum is 13 (fast then slow, or slow then fast). The goal runs
    # value slow as the cheaper second job, but after a slow first job it always missed: the
    # Q-learners' strategies pass over it there, and so must the strategies loaded from
    # their files, which name that place.
    Row("two-jobs", os.path.join(HERE, "..", "fixtures", "learning", "two_jobs.xml"),
        "minE(cost) [<=8] {S.location} -> {x, cost} : <> S.End", "{S.location} -> {x, cost}",
        "E[<=8; 100](min: S.End ? cost : 100.0)", (12.99, 13.5), False, better="Pr[<=8](<> S.End) >= 0.9"),
    # two_jobs_deadline.xml: the optimum is 13 (one fast job and one slow one); the measure
    # counts a run that misses the deadline as 100, so no strategy gives 35.5.
    Row("deadline", "two_jobs_deadline.xml", "minE(cost) [<=8] {S.location, jobs} -> {} : <> S.End",
        "{S.location, jobs} -> {}", "E[<=8; 100](min: S.End ? cost : 100.0)", (12.99, 13.5), False,
        pending="the Q-learners' strategies trained on the runs that meet the deadline meet it in none of "
                "their evaluation runs: with these features the second job after a slow one is decided where it "
                "is decided after a fast one, where slow met the deadline, so no action there only missed it",
        pending_methods=("4", "5")),
)

PR = re.compile(r"\((\d+)/(\d+) runs\) Pr\(")
BOUND = re.compile(r"\[<=(\d+)")
EXPECTATION = re.compile(r"E\((?:max|min)\) = (?:≈ )?([-+0-9.e]+)")


def measured(text):
    """The estimate an answer gives: the share of runs for Pr, the mean for E; None if none."""
    pr = PR.search(text)
    if pr:
        return int(pr.group(1)) / int(pr.group(2))
    expectation = EXPECTATION.search(text)
    return float(expectation.group(1)) if expectation else None


def answers(stdout):
    """The answers of a run of the checker, one text per query: its " status:" line and the
    lines after it, up to the line of the next query."""
    lines = stdout.splitlines(keepends=True)
    starts = [i for i, line in enumerate(lines) if line.startswith(" status: ")]
    ends = [start - 1 for start in starts[1:]] + [len(lines)]
    return ["".join(lines[start:end]) for start, end in zip(starts, ends)]


def run_checker(checker, row, method, seed, queries):
    with tempfile.TemporaryDirectory() as folder:
        query_file = os.path.join(folder, "row.q")
        with open(query_file, "w") as text:
            text.write("\n".join(queries) + "\n")
        model = row.model if os.path.isabs(row.model) else os.path.join(HERE, row.model)
        completed = subprocess.run(
            [checker, "--nosummary", "--seed", seed, "--learning-method", method, os.path.abspath(model), query_file],
            capture_output=True, text=True, timeout=600, cwd=folder)
    return completed


def visit_queries(row):
    """Per location the row names: how often runs reach it within the row's bound, and whether
    the symbolic queries reach it."""
    bound = BOUND.search(row.measure).group(1)
    return [query for place in row.visits for query in (f"Pr[<={bound}](<> {place})", f"E<> {place}", f"A[] !{place}")]


def check_cell(checker, row, method, seed):
    """The problems of one row under one method and seed (an empty list when all hold)."""
    saving = method not in UNPRINTABLE
    prefix = [row.measure, f"strategy S = {row.learn}"]
    if saving:
        prefix += ['saveStrategy("row.json", S)', f'strategy M = loadStrategy {row.features} ("row.json")']
    played = [row.measure] + [query for query in (row.better, row.alike) if query]
    visits = visit_queries(row)
    runs = {"live": run_checker(checker, row, method, seed,
                                prefix + [f"{query} under S" for query in played + visits])}
    if saving:
        runs["loaded"] = run_checker(checker, row, method, seed,
                                     prefix + [f"{query} under M" for query in played + visits])
    problems = []
    for kind, completed in runs.items():
        statuses = re.findall(r"^ status: (.*)$", completed.stdout, re.MULTILINE)
        settled = statuses[:len(prefix) + len(played)]
        if (completed.returncode != 0 or settled != ["satisfied"] * (len(prefix) + len(played))
                or len(statuses) != len(prefix) + len(played) + len(visits)
                or any(status not in ("satisfied", "unsatisfied") for status in statuses)):
            problems.append(f"{kind}: exit {completed.returncode}, statuses {statuses}\n"
                            f"{completed.stdout}{completed.stderr}")
            continue
        # What the runs visit, the symbolic queries reach.
        answered = answers(completed.stdout)[len(prefix) + len(played):]
        for i, place in enumerate(row.visits):
            share = measured(answered[3 * i])
            reached = answered[3 * i + 1].startswith(" status: satisfied")
            avoided = answered[3 * i + 2].startswith(" status: satisfied")
            if reached == avoided:
                problems.append(f"{kind}: E<> {place} and A[] !{place} answer alike")
            if share and not reached:
                problems.append(f"{kind}: {share:.3f} of the runs reach {place}, E<> {place} is unsatisfied")
    if problems:
        return problems
    live = answers(runs["live"].stdout)
    baseline = measured(live[0])
    under = measured(live[len(prefix)])
    low, high = row.within
    if under is None or baseline is None:
        return [f"no estimate in:\n{runs['live'].stdout}"]
    if not low <= under <= high:
        problems.append(f"measured {under} under the strategy, outside [{low}, {high}]")
    if (under < baseline) if row.maximise else (under > baseline):
        problems.append(f"measured {under} under the strategy, worse than {baseline} without one")
    if saving:
        loaded = answers(runs["loaded"].stdout)
        for query, live_answer, loaded_answer in zip(played + visits, live[len(prefix):], loaded[len(prefix):]):
            if live_answer != loaded_answer:
                problems.append(f"{query}: the loaded strategy answers\n{loaded_answer}"
                                f"where the live one answers\n{live_answer}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("checker")
    parser.add_argument("--seeds", nargs="+", default=["1", "2", "3"])
    parser.add_argument("--methods", nargs="+", default=list(METHODS))
    parser.add_argument("--rows", nargs="+", default=[row.name for row in ROWS])
    parser.add_argument("--pending", action="store_true", help="also run the rows marked pending")
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    checker = os.path.abspath(args.checker)
    cells = []
    for row in ROWS:
        if row.name not in args.rows:
            continue
        for method in args.methods:
            if row.is_pending(method) and not args.pending:
                print(f"{row.name}, method {method} ({METHODS[method]}): skipped (pending: {row.pending})")
                continue
            cells += [(row, method, seed) for seed in args.seeds]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = pool.map(lambda cell: check_cell(checker, *cell), cells)
        for (row, method, seed), problems in zip(cells, results):
            where = f"{row.name}, method {method} ({METHODS[method]}), seed {seed}"
            if not problems:
                if row.is_pending(method):
                    print(f"{where}: passes (pending: {row.pending})")
                continue
            if row.is_pending(method):
                print(f"{where}: fails as expected (pending: {row.pending})")
                continue
            failed += 1
            print(f"{where}:\n  " + "\n  ".join(problems))
    print(f"{len(cells)} cells checked, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
