#!/usr/bin/env python3
"""Every strategy JSON that vaskel_strategy_json_samples writes must be strict JSON (no NaN or
Infinity literals) with the document's top-level keys, and the names that need escaping must
read back unchanged.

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
            assert list(document) == ["version", "type", "representation", "actions", "statevars", "pointvars",
                                      "locationnames", "regressors"], list(document)
            assert document["statevars"] == ['i "quoted"'], document["statevars"]
            assert document["pointvars"] in ([], ["x\\clock\t"]), document["pointvars"]
            assert document["locationnames"]["P.location"] == {"0": 'a"b', "1": "back\\slash", "2": "bell\x07"}
            actions = document["actions"]
            assert actions[str(len(actions) - 1)] == "WAIT"
            assert document["regressors"], "nothing learned"
        except (ValueError, AssertionError, KeyError) as error:
            failures += 1
            print("%s: %s" % (name, error))
    print("%d files checked, %d failures" % (len(files), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
