"""What the differential scripts share: a command line naming the program under test, the
first seed, the count of cases and a folder to keep them in; the folder the cases are
written to; and the report of each failing case and of the whole run.

Each case is drawn from its own seed, so any failing case is reproduced by the script with
--seed SEED --count 1, and kept with --keep FOLDER.
"""
import argparse
import contextlib
import os
import tempfile


def arguments(doc, program="checker", count=40, jobs=None):
    """A parser of PROGRAM [--seed S] [--count N] [--keep FOLDER] (and [--jobs J] when jobs
    gives its default), described by the script's doc string; scripts add their own options."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument(program)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=count)
    parser.add_argument("--keep")
    if jobs is not None:
        parser.add_argument("--jobs", type=int, default=jobs)
    return parser


@contextlib.contextmanager
def case_folder(keep):
    """The folder the cases are written to: KEEP (made when missing), or a temporary folder
    removed afterwards."""
    with tempfile.TemporaryDirectory() as scratch:
        folder = keep or scratch
        os.makedirs(folder, exist_ok=True)
        yield folder


def report(seed, what, problems):
    """Prints a failing case: its seed and what failed, then each problem indented."""
    print(f"seed {seed}: {what}")
    for problem in problems:
        print("  " + problem.replace("\n", "\n    "))


def outcome(count, failed, note=""):
    """Prints how many cases passed and failed; answers the exit status (1 when any failed)."""
    print(f"{count - failed} passed, {failed} failed{note}")
    return 1 if failed else 0
