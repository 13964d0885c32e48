#!/usr/bin/env python3
"""Measures the load of the largest model of each kind that the documented limits allow, as a
client sees it: a chain of 100,000 channel priority levels, 8190 clocks, arrays of 10^7
channels and of 10^7 urgent broadcast channels, 65536 processes of one template, and ten
templates of 6553 processes each (the models of tests/input_sizes.py).

    largest_loads.py SERVER [KIND ...] [--seconds S]

For each kind (default: all, in the order above) a fresh server with progress reports
switched on loads the model and is asked the kind's query; the reports are answered with
"continue" for S seconds (default 3), then with "interrupt". Prints, per kind, the
milliseconds of the load, the longest gap between the query and its first report or between
two reports, the number of reports, the milliseconds from the interrupt (or the last report)
to the reply and the reply's status, and the server's peak resident memory. Run on an idle
machine.
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests'))
import input_sizes  # noqa: E402

KINDS = {
    'priority-chain': (lambda: input_sizes.priority_chain(100000), 'E<> P.B'),
    'clocks': (lambda: input_sizes.clock_array(8190), 'E<> P.B'),
    'channels': (lambda: input_sizes.channel_array(10000000, 'chan'), 'E<> P.B'),
    'broadcast-channels': (lambda: input_sizes.channel_array(10000000, 'urgent broadcast chan'), 'E<> P.B'),
    'processes': (lambda: input_sizes.instances(1, 65536), 'E<> T0(3).A'),
    'instances': (lambda: input_sizes.instances(10, 6553), 'E<> T9(3).A'),
}


def measure(server, kind, seconds):
    make_model, query = KINDS[kind]
    model = make_model()
    # The harness's session, without its address-space limit: this measures, it does not test.
    input_sizes.MEMORY_LIMIT_KIB = 64 * 1024 * 1024
    session = input_sizes.Session(server)
    session.send('getSystemInfo', '')
    session.reply(time.monotonic() + 60)
    start = time.monotonic()
    session.send('newXMLSystem3', model)
    loaded = session.reply(time.monotonic() + 600)
    load_ms = (time.monotonic() - start) * 1000
    assert loaded.get('res') == 'ok', str(loaded)[:300]
    start = last = time.monotonic()
    session.send('modelCheck', query)
    gaps = []
    interrupted_at = None
    while True:
        reply = session.reply(time.monotonic() + 600)
        now = time.monotonic()
        if reply.get('res') != 'prog':
            break
        gaps.append(now - last)
        last = now
        late = now - start >= seconds
        if late and interrupted_at is None:
            interrupted_at = now
        session.send('interrupt' if late else 'continue', '')
    end_ms = (now - (interrupted_at if interrupted_at is not None else last)) * 1000
    peak = session.peak_kib() // 1024
    session.send('close', '')
    session.process.wait(timeout=60)
    status = reply.get('info', {}).get('status')
    print('%-19s load %7.0f ms  longest gap %6.0f ms  reports %3d  reply +%6.0f ms  %s  peak %5d MiB' % (
        kind, load_ms, max(gaps, default=0) * 1000, len(gaps), end_ms, status, peak), flush=True)


def main():
    arguments = sys.argv[1:]
    seconds = 3.0
    if '--seconds' in arguments:
        at = arguments.index('--seconds')
        seconds = float(arguments[at + 1])
        del arguments[at:at + 2]
    server, kinds = arguments[0], arguments[1:] or list(KINDS)
    for kind in kinds:
        measure(server, kind, seconds)


if __name__ == '__main__':
    main()
