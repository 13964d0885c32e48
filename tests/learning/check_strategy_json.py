#!/usr/bin/env python3
"""Every strategy JSON that vaskel_strategy_json_samples writes must be strict JSON (no NaN or
Infinity literals) with the document's top-level keys (the reinforcement learners' also the
places where an action only missed the goal, their points as long as the point features), and
the names that need escaping must read back unchanged.

Usage: check_strategy_json.py SAMPLES_PROGRAM DIRECTORY
"""
import json
import os
import subprocess
import sys


def refuse_constant(name):
    raise ValueError("not JSON: " + name)


def main():
    program, directory = sys.argv[1], sys.argv[2]
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        os.remove(os.path.join(directory, name))
    written = int(subprocess.run([program, directory], check=True, capture_output=True, text=True).stdout)
    files = sorted(os.listdir(directory))
    if len(files) != written or written == 0:
        print("expected %d files, found %d" % (written, len(files)))
        return 1
    failures = 0
    for name in files:
        with open(os.path.join(directory, name), encoding="utf-8") as f:
            text = f.read()
        try:
            document = json.loads(text, parse_constant=refuse_constant)
            keys = ["version", "type", "representation", "actions", "statevars", "pointvars", "locationnames",
                    "regressors"]
            # The reinforcement learners' files also name where an action only missed the goal.
            if name.startswith(("method4", "method5")):
                keys.append("failingplaces")
            assert list(document) == keys, list(document)
            assert document["statevars"] == ['i "quoted"'], document["statevars"]
            assert document["pointvars"] in ([], ["x\\clock\t"]), document["pointvars"]
            assert document["locationnames"]["P.location"] == {"0": 'a"b', "1": "back\\slash", "2": "bell\x07"}
            actions = document["actions"]
            assert actions[str(len(actions) - 1)] == "WAIT"
            assert document["regressors"], "nothing learned"
            points = len(document["pointvars"])
            for key, places in document.get("failingplaces", {}).items():
                assert key.startswith("(") and key.endswith(")"), key
                for action, listed in places.items():
                    assert action in actions and listed, (key, action, listed)
                    for point in listed:
                        assert len(point) == points, point
                        assert all(isinstance(v, (int, float)) or v in ("inf", "-inf", "nan", "-nan")
                                   for v in point), point
        except (ValueError, AssertionError, KeyError) as error:
            failures += 1
            print("%s: %s" % (name, error))
    print("%d files checked, %d failures" % (len(files), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
