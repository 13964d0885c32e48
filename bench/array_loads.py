#!/usr/bin/env python3
"""Measures the load of a large array of each type, as vaskel-check answers its first query:
a model declaring one array of CELLS cells left at its default, and one edge that reads its
last cell and writes its first; the query "E<> P.B" (load, compile, the initial state, one
stored successor).

    array_loads.py CHECKER [CELLS ...] [--types TYPE,...] [--timeout S]

Types (default all): int, bool, double, record (`struct { int x; bool f; }`, two cells an
element), meta (`meta int`), nested (`int m[CELLS / 4][4]`) and local (`int a[100]` in a
template instantiated CELLS / 100 times, the edge in the first instance, the query
"E<> P(0).B"). CELLS default to
1000000 and 10000000. Prints, per type and size, the status, the elapsed and user CPU seconds
and the peak resident memory (KiB) of the checker, run under `/usr/bin/time` with a virtual
memory limit of 8 GB so that a slow load cannot take the machine's memory. Run on an idle
machine.
"""
import os
import resource
import subprocess
import sys
import tempfile

TEMPLATE = (
    '<nta><declaration>{globals}\nint v;</declaration>'
    '<template><name>P</name>{parameter}<declaration>{locals}</declaration>'
    '<location id="a"><name>A</name></location><location id="b"><name>B</name></location><init ref="a"/>'
    '<transition><source ref="a"/><target ref="b"/><label kind="guard">{guard}</label>'
    '<label kind="assignment">{update}, v = 1</label></transition></template>'
    '<system>system P;</system></nta>'
)


def model(kind, cells):
    """The model text declaring `cells` cells of the kind."""
    fields = dict(globals='', parameter='', locals='')
    last = cells - 1
    if kind == 'int':
        fields.update(globals='int a[%d];' % cells, guard='a[%d] == 0' % last, update='a[0] = 1')
    elif kind == 'bool':
        fields.update(globals='bool a[%d];' % cells, guard='!a[%d]' % last, update='a[0] = true')
    elif kind == 'double':
        fields.update(globals='double a[%d];' % cells, guard='true', update='v = 0')
    elif kind == 'record':
        fields.update(globals='struct { int x; bool f; } a[%d];' % (cells // 2), guard='!a[%d].f' % (cells // 2 - 1),
                      update='a[0].x = 1')
    elif kind == 'meta':
        fields.update(globals='meta int a[%d];' % cells, guard='a[%d] == 0' % last, update='a[0] = 1')
    elif kind == 'nested':
        fields.update(globals='int a[%d][4];' % (cells // 4), guard='a[%d][3] == 0' % (cells // 4 - 1),
                      update='a[0][0] = 1')
    elif kind == 'local':
        fields.update(globals='typedef int[0,%d] id_t;' % (cells // 100 - 1), parameter='<parameter>const id_t i</parameter>',
                      locals='int a[100];', guard='i == 0 &amp;&amp; a[99] == 0', update='a[0] = 1')
    else:
        raise SystemExit('unknown type ' + kind)
    return TEMPLATE.format(**fields)


def limit_memory():
    limit = 8 << 30
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def measure(checker, kind, cells, timeout, folder):
    path = os.path.join(folder, 'model.xml')
    with open(path, 'w') as out:
        out.write(model(kind, cells))
    queries = os.path.join(folder, 'model.q')
    with open(queries, 'w') as out:
        out.write('E<> P(0).B\n' if kind == 'local' else 'E<> P.B\n')
    timing = os.path.join(folder, 'time')
    try:
        run = subprocess.run(['/usr/bin/time', '-f', '%e %U %M', '-o', timing, checker, '-s', '-q', path, queries],
                             capture_output=True, timeout=timeout, preexec_fn=limit_memory)
    except subprocess.TimeoutExpired:
        return '>%ds' % timeout, '-', '-', '-'
    text = run.stdout.decode()
    status = 'satisfied' if 'status: satisfied' in text else (text.strip().splitlines() or ['?'])[-1][:30]
    with open(timing) as times:
        seconds, cpu, peak = times.read().split()[-3:]
    return status, seconds, cpu, peak


def main():
    args = sys.argv[1:]
    if not args:
        raise SystemExit(__doc__)
    checker = args.pop(0)
    kinds = ['int', 'bool', 'double', 'record', 'meta', 'nested', 'local']
    timeout = 120
    sizes = []
    while args:
        arg = args.pop(0)
        if arg == '--types':
            kinds = args.pop(0).split(',')
        elif arg == '--timeout':
            timeout = int(args.pop(0))
        else:
            sizes.append(int(arg))
    sizes = sizes or [1000000, 10000000]
    print('%-8s %12s %-12s %9s %9s %10s' % ('type', 'cells', 'status', 'seconds', 'cpu_s', 'peak_KiB'))
    with tempfile.TemporaryDirectory() as folder:
        for kind in kinds:
            for cells in sizes:
                status, seconds, cpu, peak = measure(checker, kind, cells, timeout, folder)
                print('%-8s %12d %-12s %9s %9s %10s' % (kind, cells, status, seconds, cpu, peak), flush=True)


if __name__ == '__main__':
    main()
