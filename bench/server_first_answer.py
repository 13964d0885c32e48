#!/usr/bin/env python3
"""Measures how long the server takes to load, check and compile a generated model of LINES
lines (bench/large_model.py, default 10000) and to give the first answer on it, as a client
sees it: the time from sending the model to receiving the reply to the first query.

    server_first_answer.py SERVER [LINES] [RUNS]

Each run starts a fresh server, waits for its greeting, then sends the model (newXMLSystem3)
and the query "E<> P0.L1" (reached in one step) at once, and reads the two replies. Prints
the model's size and, per run, the milliseconds until the model's reply and until the
query's reply and the server's peak resident memory; then the medians. Run on an idle
machine.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import large_model  # noqa: E402

QUERY = "E<> P0.L1"


def read_reply(stream, pending):
    """Reads until one whole JSON object (a reply or a message) is in `pending`; returns it
    and the rest. Replies may hold raw newlines inside strings, so objects are delimited by
    balancing braces outside strings."""
    while True:
        depth = 0
        in_string = False
        escaped = False
        for i, ch in enumerate(pending):
            if in_string:
                if escaped:
                    escaped = False
                elif ch == "\\":
                    escaped = True
                elif ch == '"':
                    in_string = False
            elif ch == '"':
                in_string = True
            elif ch == "{":
                depth += 1
            elif ch == "}":
                depth -= 1
                if depth == 0:
                    return pending[: i + 1].lstrip(), pending[i + 1:]
        chunk = os.read(stream.fileno(), 1 << 16)
        if not chunk:
            raise RuntimeError("the server ended before replying: " + pending[-500:])
        pending += chunk.decode("utf-8", "replace")


def next_result(stream, pending):
    """The next object with a "res" key (progress messages are skipped; an error ends the
    measurement)."""
    while True:
        text, pending = read_reply(stream, pending)
        if text.startswith('{"#error"'):
            raise RuntimeError("the server refused a request: " + text[:500])
        if text.startswith('{"res"'):
            return text, pending


def request(command, argument):
    """A request as the client writes it: the argument in double quotes with a backslash
    before each double quote and backslash, newlines raw (the server decodes no other
    escapes)."""
    quoted = argument.replace("\\", "\\\\").replace('"', '\\"')
    return f'{{"cmd":"{command}","args":"{quoted}"}}\n'


def one_run(server, model_text):
    process = subprocess.Popen([server], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        greeting = b""
        while not greeting.endswith(b"\n"):
            greeting += os.read(process.stdout.fileno(), 1)
        requests = (request("newXMLSystem3", model_text) + request("modelCheck", QUERY)).encode()
        start = time.perf_counter()
        process.stdin.write(requests)
        process.stdin.flush()
        loaded, pending = next_result(process.stdout, "")
        loaded_at = time.perf_counter()
        answer, pending = next_result(process.stdout, pending)
        answered_at = time.perf_counter()
        if '"res":"ok"' not in loaded or '"status":"T"' not in answer:
            raise RuntimeError("unexpected replies:\n" + loaded[:500] + "\n" + answer[:500])
    finally:
        process.stdin.close()
        process.kill()
        _, _, usage = os.wait4(process.pid, 0)
        process.returncode = -9
    return (loaded_at - start) * 1000, (answered_at - start) * 1000, usage.ru_maxrss


def main():
    if len(sys.argv) < 2 or len(sys.argv) > 4:
        sys.exit(__doc__)
    server = sys.argv[1]
    lines = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "large.xml")
        with open(path, "w") as output:
            output.write("\n".join(large_model.document(lines)) + "\n")
        with open(path) as model:
            model_text = model.read()
    print(f"model: {model_text.count(chr(10))} lines, {len(model_text)} bytes; query: {QUERY}")
    answers = []
    peaks = []
    for run in range(runs):
        loaded_ms, answered_ms, peak_kib = one_run(server, model_text)
        answers.append(answered_ms)
        peaks.append(peak_kib)
        print(f"run {run + 1}: model reply {loaded_ms:.1f} ms, first answer {answered_ms:.1f} ms, "
              f"peak {peak_kib} KiB")
    print(f"median first answer: {statistics.median(answers):.1f} ms; "
          f"median peak: {statistics.median(peaks):.0f} KiB")


if __name__ == "__main__":
    main()
