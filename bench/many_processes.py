#!/usr/bin/env python3
"""Measures how a model of many processes loads and how its search reports, as a client sees
it: one template of two locations and one edge, instantiated N times (`system P;` over
`P(const int[0,N-1] i)`), and the query "E<> P(3).B".

    many_processes.py SERVER [N ...] [--seconds S]

For each N (default 10000 30000 100000) a fresh server with progress reports switched on
loads the model and is asked the query; the reports are answered with "continue" for S
seconds (default 4), then with "interrupt". Prints, per N, the milliseconds of the load, the
longest gap between two reports (or between the query and its first report, or its last
report and its reply), the number of reports, the milliseconds from the interrupt to the
reply and the reply's status, and the server's peak resident memory. Run on an idle machine.
"""
import json
import subprocess
import sys
import time


def model(count):
    return (
        '<nta><declaration>typedef int[0,%d] id_t;</declaration>'
        '<template><name>P</name><parameter>const id_t i</parameter>'
        '<location id="a"><name>A</name></location><location id="b"><name>B</name></location>'
        '<init ref="a"/><transition><source ref="a"/><target ref="b"/></transition></template>'
        '<system>system P;</system></nta>' % (count - 1)
    )


def send(server, command, args=''):
    server.stdin.write((json.dumps({'cmd': command, 'args': args}) + '\n').encode())
    server.stdin.flush()


def reply(server):
    """The next reply (each stands on a line of its own; the replies here hold no line break)."""
    line = server.stdout.readline()
    if not line:
        raise SystemExit('the server ended')
    return json.loads(line)


def peak_rss_kib(pid):
    with open('/proc/%d/status' % pid) as status:
        for line in status:
            if line.startswith('VmHWM:'):
                return int(line.split()[1])
    return 0


def measure(binary, count, seconds):
    server = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    server.stdout.readline()
    send(server, 'getSystemInfo')
    reply(server)
    start = time.monotonic()
    send(server, 'newXMLSystem3', model(count))
    loaded = reply(server)
    load_ms = (time.monotonic() - start) * 1000
    if loaded.get('res') != 'ok':
        server.kill()
        return '%7d  not loaded: %s' % (count, str(loaded)[:160])
    asked = time.monotonic()
    send(server, 'modelCheck', 'E<> P(3).B')
    last = asked
    longest = 0.0
    reports = 0
    interrupted_at = None
    while True:
        answer = reply(server)
        now = time.monotonic()
        longest = max(longest, now - last)
        last = now
        if answer.get('res') != 'prog':
            break
        reports += 1
        if interrupted_at is None and now - asked >= seconds:
            interrupted_at = now
            send(server, 'interrupt')
        else:
            send(server, 'continue')
    status = answer.get('info', {}).get('status')
    after_interrupt = '-' if interrupted_at is None else '%.0f' % ((last - interrupted_at) * 1000)
    peak = peak_rss_kib(server.pid)
    send(server, 'close')
    server.wait()
    return '%7d  load %6.0f ms  longest gap %6.0f ms  reports %3d  interrupt to reply %5s ms  status %s  peak %5d MiB' % (
        count, load_ms, longest * 1000, reports, after_interrupt, status, peak // 1024)


def main():
    arguments = sys.argv[1:]
    seconds = 4.0
    if '--seconds' in arguments:
        at = arguments.index('--seconds')
        seconds = float(arguments[at + 1])
        del arguments[at:at + 2]
    binary = arguments[0]
    counts = [int(n) for n in arguments[1:]] or [10000, 30000, 100000]
    for count in counts:
        print(measure(binary, count, seconds), flush=True)


if __name__ == '__main__':
    main()
