#!/usr/bin/env python3
"""Sizes the input sets are bounded: each row is answered in time, in bounded memory.

Every row of SIZES is a query whose work an option, the model's process count or a file
makes as large as the user likes, or a model as large as the documented limits allow (or
just past them). One server session takes them all, one after the other, under an
address-space limit, with progress reports switched on. A model must load within
SECONDS_TO_REPLY, or be refused at once with a message that names the limit (the row's
statuses are then "E", and the query on it answers the same refusal). Each query's reports
are answered with "continue" until a second has passed since it was sent, then with
"interrupt". The query must then get its reply within SECONDS_TO_REPLY (whether it ran to
its end, was refused at once, or was interrupted), with a status the row allows and, for a
refusal, a message that names the limit. The server's peak resident memory must stay below
PEAK_RESIDENT_KIB, far below the address-space limit MEMORY_LIMIT_KIB (which alone would
refuse any larger allocation, so a peak below it would prove nothing). After the last row
the session must still answer.

A row is added by a line in SIZES: a name, the model (or None for the one before), the
options, the query, the statuses it may end with and a pattern of the message when it is an
error. A row of PLACES is a model past a limit, refused at once at the place that passes it. A
row of REPORT_GAPS is a query on large states (the most clocks, states of 10^7 cells of each
kind), each in a fresh server, whose progress reports must come about each second of
processor time until it is interrupted. The symbolic simulator must answer on the largest zone
within seconds.

    input_sizes.py SERVER
"""

import fcntl
import json
import os
import re
import resource
import select
import subprocess
import sys
import tempfile
import time

MEMORY_LIMIT_KIB = 3_000_000
PEAK_RESIDENT_KIB = 1_200_000
# A row of REPORT_GAPS stores the states its search reaches in the seconds it runs, and a zone
# of 8,100 clocks alone takes 262 MB: its peak follows the speed of the machine (one state
# more or less), so it is held to a bound of its own, still well inside MEMORY_LIMIT_KIB.
REPORT_PEAK_RESIDENT_KIB = 2_000_000
SECONDS_TO_INTERRUPT = 1.0
SECONDS_TO_REPLY = 8.0

SAMPLE = (
    '<nta><declaration>clock x; double d;</declaration>'
    '<template><name>P</name>'
    '<location id="a"><name>A</name><label kind="exponentialrate">1:10</label></location>'
    '<location id="b"><name>B</name><label kind="exponentialrate">1</label></location><init ref="a"/>'
    '<transition><source ref="a"/><target ref="b"/><label kind="assignment">d = x</label></transition>'
    '<transition><source ref="b"/><target ref="a"/><label kind="assignment">x = 0</label></transition>'
    '</template><system>system P;</system></nta>'
)


def processes(count):
    """A template of two locations instantiated `count` times."""
    return (
        '<nta><declaration>typedef int[0,%d] id_t;</declaration>'
        '<template><name>P</name><parameter>const id_t i</parameter>'
        '<location id="a"><name>A</name></location><location id="b"><name>B</name></location>'
        '<init ref="a"/><transition><source ref="a"/><target ref="b"/></transition></template>'
        '<system>system P;</system></nta>' % (count - 1)
    )


def array_model(declarations, guard, update):
    """Global declarations and one edge from A (left at rate 1) to B with a guard and an update."""
    return (
        '<nta><declaration>%s</declaration><template><name>P</name>'
        '<location id="a"><name>A</name><label kind="exponentialrate">1</label></location>'
        '<location id="b"><name>B</name></location><init ref="a"/>'
        '<transition><source ref="a"/><target ref="b"/><label kind="guard">%s</label>'
        '<label kind="assignment">%s</label></transition></template><system>system P;</system></nta>'
        % (declarations, guard, update)
    )


def local_arrays(count, cells):
    """A template with an integer array of `cells` cells instantiated `count` times; only the
    first instance moves."""
    return (
        '<nta><declaration>typedef int[0,%d] id_t;</declaration>'
        '<template><name>P</name><parameter>const id_t i</parameter><declaration>int a[%d];</declaration>'
        '<location id="a"><name>A</name></location><location id="b"><name>B</name></location><init ref="a"/>'
        '<transition><source ref="a"/><target ref="b"/><label kind="guard">i == 0 &amp;&amp; a[%d] == 0</label>'
        '<label kind="assignment">a[0] = 1</label></transition></template><system>system P;</system></nta>'
        % (count - 1, cells, cells - 1)
    )


def one_location(name, parameter=''):
    return ('<template><name>%s</name><parameter>%s</parameter><location id="a"><name>A</name></location>'
            '<init ref="a"/></template>' % (name, parameter))


def two_locations(guard=''):
    """The template P of two locations, A and B, and an edge from A to B."""
    return ('<template><name>P</name><location id="a"><name>A</name></location>'
            '<location id="b"><name>B</name></location><init ref="a"/><transition><source ref="a"/>'
            '<target ref="b"/>%s</transition></template>' % guard)


def priority_chain(levels):
    """A channel array whose cells are ordered in a chain of `levels` priority levels."""
    chain = ' &lt; '.join('c[%d]' % i for i in range(levels))
    return ('<nta><declaration>chan c[%d]; chan priority %s;</declaration>%s<system>system P;</system></nta>'
            % (levels, chain, two_locations()))


def clock_array(count):
    """`count` clocks, 30 of them reset one after the other at A, and B unreachable."""
    return ('<nta><declaration>clock x[%d]; int[0,30] c;</declaration><template><name>P</name>'
            '<location id="a"><name>A</name></location><location id="b"><name>B</name></location>'
            '<init ref="a"/><transition><source ref="a"/><target ref="a"/>'
            '<label kind="guard">c &lt; 30 &amp;&amp; x[c] &gt;= 1</label>'
            '<label kind="assignment">x[c] = 0, c++</label></transition>'
            '<transition><source ref="a"/><target ref="b"/>'
            '<label kind="guard">c == 30 &amp;&amp; x[%d] &lt; 0</label></transition></template>'
            '<system>system P;</system></nta>' % (count, count - 1))


def clock_loops(count, loops=30):
    """`count` clocks, the first `loops` of them reset each in a loop of their own at A, and B
    behind the last clock: every state has a zone of `count` clocks, a quarter of a gigabyte
    at the limit."""
    resets = ''.join('<transition><source ref="a"/><target ref="a"/><label kind="guard">x[%d] &gt;= 1</label>'
                     '<label kind="assignment">x[%d] = 0</label></transition>' % (k, k) for k in range(loops))
    return ('<nta><declaration>clock x[%d];</declaration><template><name>P</name>'
            '<location id="a"><name>A</name></location><location id="b"><name>B</name></location>'
            '<init ref="a"/><transition><source ref="a"/><target ref="b"/><label kind="guard">x[%d] &gt; 3</label>'
            '</transition>%s</template><system>system P;</system></nta>' % (count, count - 1, resets))


def clock_instances(count, clocks, loops=5):
    """`count` processes with `clocks` clocks each, as `clock_loops` for each of them."""
    resets = ''.join('<transition><source ref="a"/><target ref="a"/><label kind="guard">c[%d] &gt;= 1</label>'
                     '<label kind="assignment">c[%d] = 0</label></transition>' % (k, k) for k in range(loops))
    return ('<nta><declaration>typedef int[0,%d] id_t;</declaration><template><name>P</name>'
            '<parameter>const id_t i</parameter><declaration>clock c[%d];</declaration>'
            '<location id="a"><name>A</name></location><location id="b"><name>B</name></location>'
            '<init ref="a"/><transition><source ref="a"/><target ref="b"/><label kind="guard">c[%d] &gt; 3</label>'
            '</transition>%s</template><system>system P;</system></nta>' % (count - 1, clocks, clocks - 1, resets))


def cells_model(declarations, update, count=10, local='', rate=False):
    """`count` processes of a template whose edge from A to B runs `update` (with `i`, the
    process's number, and the declarations, global or `local`), then on to C: every state holds
    the arrays, and the searches have some thousands of states to go through. With `rate`, A and
    B are left at rate 1, for statistical queries."""
    exits = '<label kind="exponentialrate">1</label>' if rate else ''
    return ('<nta><declaration>typedef int[0,%d] id_t; %s</declaration><template><name>P</name>'
            '<parameter>const id_t i</parameter><declaration>%s</declaration>'
            '<location id="a"><name>A</name>%s</location><location id="b"><name>B</name>%s</location>'
            '<location id="c"><name>C</name></location><init ref="a"/>'
            '<transition><source ref="a"/><target ref="b"/><label kind="assignment">%s</label></transition>'
            '<transition><source ref="b"/><target ref="c"/></transition></template><system>system P;</system></nta>'
            % (count - 1, declarations, local, exits, exits, update))


def channel_array(count, kind):
    return '<nta><declaration>%s c[%d];</declaration>%s<system>system P;</system></nta>' % (
        kind, count, two_locations())


def instances(templates, count):
    """`templates` templates of one location, `count` processes of each."""
    return ('<nta><declaration>typedef int[0,%d] id_t;</declaration>%s<system>system %s;</system></nta>' % (
        count - 1, ''.join(one_location('T%d' % k, 'const id_t i') for k in range(templates)),
        ', '.join('T%d' % k for k in range(templates))))


def endless_strategy(folder):
    """A strategy file whose valid beginning goes on past what a strategy file may hold."""
    path = os.path.join(folder, 'endless.json')
    with open(path, 'w') as out:
        out.write('{"actions":{"0":"WAIT"},"regressors":{"(0)":{"regressor":{"var":0,"bound":[')
        out.write('0,' * 2_500_000)
    return path


# name, model (None: the one before), options, query, statuses allowed, message pattern
SIZES = [
    ('histogram bar width', SAMPLE, '--histogram-bar-width 1e-7',
     'E[<=100; 200](max: d)', 'E', r'--histogram-bar-width 1e-07 would make \d+ histogram bars; at most 100000'),
    ('comparison points', None, '--histogram-bar-width 1e-7',
     'Pr[<=100](<> P.B) >= Pr[<=100](<> P.A)', 'E', r'--histogram-bar-width 1e-07 would make 1000000001 comparison'),
    ('runs of an expectation', None, '', 'E[<=1; 2000000000](max: d)', 'I', None),
    ('runs of a simulation', None, '', 'simulate 2000000000 [<=1] {d}', 'E', r'at most 100000 curves'),
    ('tries of a simulation', None, '', 'simulate 2000000000 [<=1] {d} : 1 : P.A && P.B', 'I', None),
    ('time bound of a run', None, '', 'Pr[<=2000000000](<> P.A && P.B)', 'I', None),
    ('strategy file', None, '', 'loadStrategy {} -> {x} ("%(folder)s/endless.json")', 'EI', r'a document holds at most'),
    ('runs of learning', None, '--good-runs 1000000 --total-runs 1000000 --max-iterations 1000000',
     'strategy S = minE(x) [<=10] : <> P.B', 'I', None),
    ('many processes', processes(20000), '', 'E<> P(3).B', 'TI', None),
    # A game's successors on so many processes are slow after a fast start: reports keep pace.
    ('game on many processes', None, '', 'control: A<> P(3).B', 'TI', None),
    ('bit-state table', processes(2), '--state-representation 2 --hashtable-size 32', 'E<> P(1).B', 'TM', None),

    # The largest model of each kind within the documented limits loads within seconds, and
    # one just past a limit is refused at once, naming it.
    ('priority chain', priority_chain(100000), '', 'E<> P.B', 'T', None),
    # Each state's zone has 8192 * 8192 bounds: reports still come each second.
    ('clock array', clock_array(8190), '', 'E<> P.B', 'FI', None),
    ('clocks past the limit', clock_array(8191), '', 'E<> P.B', 'E', r'at most 8190 clocks of its own'),
    ('channel array', channel_array(10000000, 'chan'), '', 'E<> P.B', 'T', None),
    ('broadcast channel array', channel_array(10000000, 'urgent broadcast chan'), '', 'E<> P.B', 'T', None),
    ('processes at the limit', instances(1, 65536), '', 'E<> T0(3).A', 'TI', None),
    ('processes past the limit', instances(1, 65537), '', 'E<> T0(3).A', 'E',
     r'more than 65536 locations and edges'),
    ('instances at the limit', instances(10, 6553), '', 'E<> T9(3).A', 'TI', None),
    ('instances past the limit', instances(10, 100000), '', 'E<> T9(3).A', 'E',
     r'more than 65536 locations and edges'),
] + [
    # Arrays of every type cost what an integer array does: each loads and answers in seconds
    # (the load reply names every cell the client sees, which bounds the sizes here).
    ('bool array', array_model('bool a[500000];', '!a[499999]', 'a[0] = true'), '', 'E<> P.B', 'TI', None),
    ('double array', array_model('double a[500000];', 'true', 'a[499999] = 1.5'), '',
     'Pr[<=1](<> P.B)', 'TI', None),
    ('record array', array_model('struct { int[0,9] x; bool f; } a[250000];', '!a[249999].f', 'a[0].x = 9'), '',
     'E<> P.B', 'TI', None),
    ('meta array', array_model('meta int a[2000000]; meta bool m[2000000];', 'a[1999999] == 0', 'm[0] = true'),
     '', 'E<> P.B', 'TI', None),
    ('nested array', array_model('int[0,3] a[125000][4];', 'a[124999][3] == 0', 'a[0][0] = 1'), '',
     'E<> P.B', 'TI', None),
    ('template-local arrays', local_arrays(1000, 100), '', 'E<> P(0).B', 'TI', None),
    # An array indexed by a scalar set keeps a variable per cell (symmetry permutes them).
    ('scalar-set array', array_model('typedef scalar[20000] s_t; int[0,3] a[s_t]; int v;',
                                     'forall (s : s_t) a[s] == 0', 'v = 1'), '', 'E<> P.B', 'TI', None),
    # Quantifiers side by side count together.
    ('sibling quantifiers', array_model('int v;', 'true', 'v = 1'), '', 'E<> (forall (i : int[0,65535]) i >= 0) && (forall (j : int[0,65535]) j >= 0)',
     'E', r'Quantifier range too large: .* at most 65536 instances'),
]


def instantiations(count):
    """`count` lines `Qi = P();` of a template of two locations and an edge, then the system
    line naming them all."""
    return ('<nta><declaration></declaration>%s<system>%s\nsystem %s;</system></nta>' % (
        two_locations(), '\n'.join('Q%d = P();' % i for i in range(count)),
        ', '.join('Q%d' % i for i in range(count))))


def parameter_cells(cells):
    """100 processes of a template with a constant parameter and 4294967 cells each, then a
    template with `cells` cells: the parameters hold no cell, so the processes fill the limit
    but 28 cells, and the second template's array passes it with 29."""
    return ('<nta><declaration></declaration><template><name>T</name><parameter>const int[0,99] k</parameter>'
            '<declaration>int[0,1] a[4294967];</declaration><location id="a"><name>A</name></location>'
            '<init ref="a"/></template><template><name>U</name><declaration>int[0,1] b[%d];</declaration>'
            '<location id="a"><name>A</name></location><init ref="a"/></template>'
            '<system>system T, U;</system></nta>' % cells)


# A limit is refused where the model passes it: name, model, message pattern, and the path,
# line and column of the error (the line and column within the element's text).
PLACES = [
    # 21846 processes of three locations and edges each make 65538: the last name of the
    # system line passes the limit.
    ('system line past the limit', instantiations(21846), r'more than 65536 locations and edges',
     ('/nta/system', 21847, len('system ') + 1 + len(', '.join('Q%d' % i for i in range(21845))) + 2)),
    # The cells of the two arrays pass the limit only together: the second is refused.
    ('cells past the limit together',
     array_model('int[0,1] a[214748364];\nint[0,1] b[214748365];', 'true', 'a[0] = 1'),
     r'at most 429496728 variables and array cells', ('/nta/declaration', 2, 11)),
    # Were the constant parameters counted, the hundredth process would pass the limit.
    ('cells beside parameters', parameter_cells(29), r'at most 429496728 variables and array cells',
     ('/nta/template[2]/declaration', 1, 11)),
    # Model text inside an element of another name is refused naming that element, not
    # reported as a system that is missing.
    ('label inside another element', '<nta>%s\n<foo>\n<label kind="guard">true</label>\n</foo>'
                                     '<system>system P;</system></nta>' % two_locations(),
     r'no model text may stand inside the element "foo"', ('', 2, 1)),
]


def check_place(session, name, model, message, place):
    """Loads the model: it must be refused at once with the message, at the place."""
    start = time.monotonic()
    session.send('newXMLSystem3', model)
    loaded = session.reply(start + SECONDS_TO_REPLY)
    errors = loaded.get('info', {}).get('errors', []) if isinstance(loaded.get('info'), dict) else []
    assert loaded.get('res') == 'error' and errors, (name, str(loaded)[:300])
    error = errors[0]
    assert re.search(message, error.get('msg', '')), (name, error)
    assert (error.get('path'), error.get('begln'), error.get('begcol')) == place, (name, error)
    print('%-24s refused in %.2f s at %s' % (name, time.monotonic() - start, place))


# The reports of a query on the largest clock arrays and on states of 10^7 cells of each kind:
# the work of one state takes seconds, or a pass over its cells a good part of one, and the
# reports still come about each second. A gap is measured in the processor time the reports
# carry ("user" + "sys"), which a loaded machine does not stretch; the job reports once a
# second of wall-clock time has passed, so a gap longer than CPU_SECONDS_BETWEEN_REPORTS is
# work that did not let the job read its clock. The reports come every 1.0 to 1.1 s of
# processor time, also under a load of 20 on 8 cores; a state's work that does not pulse took
# 2 s and more (a function looping over 2 x 10^7 cells, half a minute).
CPU_SECONDS_BETWEEN_REPORTS = 1.5
SECONDS_OF_REPORTS = 4.0
CELLS = 10000000
REPORT_GAPS = [
    ('reports on 8190 clocks', clock_loops(8190), 'E<> P.B'),
    ('reports on 100 x 81 clocks', clock_instances(100, 81), 'E<> P(0).B'),
    # Each state copied, hashed, compared, compressed and stored whole.
    ('reports on 10 x 10^6 local cells', cells_model('', 'a[%d] = 1' % (CELLS // 10 - 1),
                                                     local='int[0,1] a[%d];' % (CELLS // 10)), 'A[] true'),
    ('reports on 10^7 global cells', cells_model('int[0,1] a[%d];' % CELLS, 'a[%d - i] = 1' % (CELLS - 1)),
     'A[] true'),
    ('reports on 10^7 records', cells_model('struct { int[0,3] x; bool f; } a[%d];' % (CELLS // 2),
                                            'a[i].x = 3, a[%d].f = true' % (CELLS // 2 - 1)), 'A[] true'),
    ('reports on 10^7 booleans', cells_model('bool a[%d];' % CELLS, 'a[%d - i] = true' % (CELLS - 1)), 'A[] true'),
    # Updates over every cell: a loop of a function, and a copy of a whole array.
    ('reports on a loop over 10^7 cells', cells_model('int[0,9] a[%d]; void fill(int v) { for (k : int[0,%d]) '
                                                      'a[k] = v; }' % (CELLS, CELLS - 1), 'fill(i)'), 'A[] true'),
    ('reports on a copy of 10^7 cells', cells_model('int[0,9] a[%d]; int[0,9] b[%d];' % (CELLS // 2, CELLS // 2),
                                                    'a[i] = i, b = a'), 'A[] true'),
    ('reports on 10^7 meta cells', cells_model('meta int[0,9] m[%d]; void fill(int v) { for (k : int[0,%d]) '
                                               'm[k] = v; }' % (CELLS, CELLS - 1), 'fill(i)'), 'A[] true'),
    # Statistical runs, each from a copy of the initial state.
    ('reports on 10^7 doubles', cells_model('double d[%d];' % CELLS, 'd[%d - i] = 1.5' % (CELLS - 1), rate=True),
     'E[<=10; 100000](max: d[0])'),
]


# The load reply of an array of 10^7 cells names every cell (some 129 MB of text): it comes in
# about the time of the load, and the server writes it as it makes it, in memory that grows
# with the model, not with the reply (which alone would take twice the limit here).
LOAD_REPLY_CELLS = 10000000
LOAD_REPLY_PEAK_KIB = 400_000
F_SETPIPE_SZ = 1031  # Linux


def check_load_reply(server):
    """Loads the array model in a fresh server and reads its reply whole, without decoding it."""
    session = start(server)
    try:
        model = array_model('int[0,1] a[%d];' % LOAD_REPLY_CELLS, 'true', 'a[0] = 1')
        start_time = time.monotonic()
        session.send('newXMLSystem3', model)
        reply = session.raw_reply(start_time + SECONDS_TO_REPLY)
        seconds = time.monotonic() - start_time
        assert reply.startswith(b'{"res":"ok","info":{"warnings":[],'), reply[:200]
        names = reply[reply.index(b'"vars":['):reply.index(b'],"clocks":')]
        assert names.count(b',') == LOAD_REPLY_CELLS - 1, names[-200:]
        assert names.endswith(b'"a[%d]"' % (LOAD_REPLY_CELLS - 1)), names[-200:]
        peak = session.peak_kib()
        assert peak < LOAD_REPLY_PEAK_KIB, ('load reply', peak)
        print('%-24s %d bytes in %.2f s, peak %d MiB' % ('load reply', len(reply), seconds, peak // 1024))
    finally:
        session.process.kill()
        session.process.wait()


# The symbolic simulator on the largest zone: from the initial state of 8190 clocks as
# getInitialStateSymbolic writes it (every clock equal to the next), getSuccessors answers, and
# modelCheckState reads the state and reports, within SECONDS_FOR_SUCCESSORS. They take a few
# seconds of processor time; reading the zone constraint by constraint took two minutes.
SECONDS_FOR_SUCCESSORS = 30.0


def check_symbolic_successors(server):
    session = start(server)
    try:
        load(session, 'symbolic successors', clock_array(8190), 'I', None)
        session.send('getInitialStateSymbolic', '')
        initial = session.reply(time.monotonic() + SECONDS_TO_REPLY)['info']
        assert len(initial['dbm']) == 8192, ('symbolic successors', len(initial['dbm']))
        state = {'locs': initial['locs'], 'dbm': initial['dbm'], 'vars': initial['vars'] + initial['metavars']}
        start_time = time.monotonic()
        session.send('getSuccessors', state)
        successors = session.reply(start_time + SECONDS_FOR_SUCCESSORS)
        seconds = time.monotonic() - start_time
        items = successors.get('info', {}).get('succ') if isinstance(successors.get('info'), dict) else None
        assert isinstance(items, list) and items and items[0]['dest'] is not None, \
            ('symbolic successors', str(successors)[:300])
        start_time = time.monotonic()
        session.send('modelCheckState', {'state': state, 'query': 'E<> P.B'})
        report = session.reply(start_time + SECONDS_FOR_SUCCESSORS)
        read = time.monotonic() - start_time
        assert report.get('res') == 'prog', ('symbolic successors', str(report)[:300])
        session.send('interrupt', '')
        while report.get('res') == 'prog':
            report = session.reply(time.monotonic() + SECONDS_TO_REPLY)
            if report.get('res') == 'prog':
                session.send('interrupt', '')
        assert report.get('info', {}).get('status') == 'I', ('symbolic successors', str(report)[:300])
        print('%-24s getSuccessors in %.2f s, modelCheckState reports in %.2f s' % (
            'symbolic successors', seconds, read))
    finally:
        session.process.kill()
        session.process.wait()


def request(command, args):
    return (json.dumps({'cmd': command, 'args': args}) + '\n').encode()


class Session:
    def __init__(self, server):
        limit = MEMORY_LIMIT_KIB * 1024
        self.process = subprocess.Popen(
            [server], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
        self.decoder = json.JSONDecoder(strict=False)
        self.pending = bytearray()  # appended to in place: a reply may take hundreds of reads
        self.readline()  # the protocol's first line

    def read_more(self, deadline):
        """Adds what the server wrote to `pending`; False at the deadline or the end."""
        wait = None if deadline is None else max(0.0, deadline - time.monotonic())
        if not select.select([self.process.stdout], [], [], wait)[0]:
            return False
        piece = os.read(self.process.stdout.fileno(), 1 << 20)
        self.pending += piece
        return bool(piece)

    def raw_reply(self, deadline):
        """The next reply as bytes, up to the line break after it, without decoding it (a load
        reply that names 10^7 cells); for replies that hold no line break of their own."""
        self.pending = bytearray(self.pending.lstrip())  # the line break after the last reply
        try:
            # Reads of a megabyte rather than of the pipe's default 64 KiB.
            fcntl.fcntl(self.process.stdout.fileno(), F_SETPIPE_SZ, 1 << 20)
        except OSError:
            pass
        searched = 0
        while b'\n' not in self.pending[searched:]:
            searched = max(0, len(self.pending) - 1)
            assert self.read_more(deadline), ('no reply in time', bytes(self.pending[:200]))
        reply, _, rest = bytes(self.pending).partition(b'\n')
        self.pending = bytearray(rest)
        return reply

    def send(self, command, args):
        self.process.stdin.write(request(command, args))
        self.process.stdin.flush()

    def readline(self):
        while b'\n' not in self.pending:
            if not self.read_more(None):
                break
        line, newline, self.pending = self.pending.partition(b'\n')
        return (line + newline).decode()

    def reply(self, deadline):
        """The next reply (an error reply has no line break after it; messages may hold some)."""
        while True:
            # A long reply comes in many pieces: it is decoded once nothing more is waiting.
            if select.select([self.process.stdout], [], [], 0)[0] and self.read_more(deadline):
                continue
            # Every reply ends with its closing brace (and perhaps a line break); a long reply
            # is decoded only then, not at each of its pieces.
            text = ''
            if self.pending[-16:].rstrip().endswith(b'}'):
                text = self.pending.decode(errors='replace').lstrip()
            if text:
                try:
                    value, end = self.decoder.raw_decode(text)
                    self.pending = bytearray(text[end:].encode())
                    return value
                except ValueError:
                    pass
            if time.monotonic() > deadline or not self.read_more(deadline):
                raise AssertionError('no reply in time, or the server ended; so far: ' + str(self.pending[:200]))

    def peak_kib(self):
        """The server's peak resident memory so far."""
        with open('/proc/%d/status' % self.process.pid) as status:
            for line in status:
                if line.startswith('VmHWM:'):
                    return int(line.split()[1])
        return 0

    def query(self, text):
        """Asks the query, interrupts it after a second; its result and the seconds it took."""
        start = time.monotonic()
        self.send('modelCheck', text)
        deadline = start + SECONDS_TO_INTERRUPT + SECONDS_TO_REPLY
        while True:
            reply = self.reply(deadline)
            if reply.get('res') != 'prog':
                return reply, time.monotonic() - start
            late = time.monotonic() - start >= SECONDS_TO_INTERRUPT
            self.send('interrupt' if late else 'continue', '')


def load(session, name, model, statuses, message):
    """Loads the model; a refusal must be one the row expects, naming the limit."""
    session.send('newXMLSystem3', model)
    loaded = session.reply(time.monotonic() + SECONDS_TO_REPLY)
    if loaded.get('res') == 'ok':
        return
    errors = loaded.get('info', {}).get('errors', [{}]) if isinstance(loaded.get('info'), dict) else [{}]
    refusal = errors[0].get('msg', '') if errors else ''
    assert statuses == 'E' and message is not None and re.search(message, refusal), (name, str(loaded)[:300])


def check_row(session, row, model, folder):
    name, _, options, query, statuses, message = row
    if model is not None:
        load(session, name, model, statuses, message)
    session.send('setOptions', options)
    assert session.reply(time.monotonic() + SECONDS_TO_REPLY) == {'res': 'ok', 'info': ''}, name
    result, seconds = session.query(query % {'folder': folder})
    info = result.get('info', {})
    status = info.get('status') if isinstance(info, dict) else None
    assert status is not None and status in statuses, (name, str(result)[:300])
    if status == 'E' and message is not None:
        assert re.search(message, info['message']), (name, info['message'])
    peak = session.peak_kib()
    assert peak < PEAK_RESIDENT_KIB, (name, peak)
    print('%-24s %s in %.2f s, peak %d MiB' % (name, status, seconds, peak // 1024))


def check_report_gaps(server, name, model, query):
    """Answers the query's reports for SECONDS_OF_REPORTS, then interrupts it; every gap between
    two reports must be short in processor time."""
    session = start(server)
    try:
        session.send('newXMLSystem3', model)
        loaded = session.raw_reply(time.monotonic() + SECONDS_TO_REPLY)
        assert loaded.startswith(b'{"res":"ok"'), (name, loaded[:300])
        start_time = time.monotonic()
        session.send('modelCheck', query)
        deadline = start_time + SECONDS_OF_REPORTS + SECONDS_TO_REPLY
        times = []
        while True:
            reply = session.reply(deadline)
            if reply.get('res') != 'prog':
                break
            times.append((reply['info']['user'] + reply['info']['sys']) / 1000.0)
            late = time.monotonic() - start_time >= SECONDS_OF_REPORTS
            session.send('interrupt' if late else 'continue', '')
        assert reply.get('info', {}).get('status') == 'I', (name, str(reply)[:300])
        gaps = [later - earlier for earlier, later in zip(times, times[1:])]
        assert len(gaps) >= 2 and max(gaps) <= CPU_SECONDS_BETWEEN_REPORTS, (name, gaps)
        peak = session.peak_kib()
        assert peak < REPORT_PEAK_RESIDENT_KIB, (name, peak)
        print('%-24s %d reports, longest gap %.2f s of processor time, peak %d MiB' % (
            name, len(times), max(gaps), peak // 1024))
    finally:
        session.process.kill()
        session.process.wait()


def start(server):
    session = Session(server)
    session.send('getSystemInfo', '')
    session.reply(time.monotonic() + SECONDS_TO_REPLY)
    return session


def main():
    server = sys.argv[1]
    # The address sanitizer reserves far more address space than the limit for itself.
    with open(server, 'rb') as binary:
        if b'__asan_init' in binary.read():
            return 77
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        endless_strategy(folder)
        session = start(server)
        model = None
        for row in SIZES:
            fresh = row[1] is not None or session is None
            model = row[1] if row[1] is not None else model
            if session is None:
                session = start(server)
            try:
                check_row(session, row, model if fresh else None, folder)
            except AssertionError as error:
                failures += 1
                print('FAILED %s: %s' % (row[0], error))
                # The next row starts from a fresh server.
                session.process.kill()
                session.process.wait()
                session = None
        for name, place_model, message, place in PLACES:
            if session is None:
                session = start(server)
            try:
                check_place(session, name, place_model, message, place)
            except AssertionError as error:
                failures += 1
                print('FAILED %s: %s' % (name, error))
                session.process.kill()
                session.process.wait()
                session = None
        try:
            check_load_reply(server)
        except AssertionError as error:
            failures += 1
            print('FAILED load reply: %s' % error)
        try:
            check_symbolic_successors(server)
        except AssertionError as error:
            failures += 1
            print('FAILED symbolic successors: %s' % error)
        for name, model, query in REPORT_GAPS:
            try:
                check_report_gaps(server, name, model, query)
            except AssertionError as error:
                failures += 1
                print('FAILED %s: %s' % (name, error))
        if session is None:
            session = start(server)
        session.send('getVersion', '')
        version = session.reply(time.monotonic() + SECONDS_TO_REPLY)
        assert version.get('res') == 'ok', version
        session.send('close', '')
        session.process.wait(timeout=SECONDS_TO_REPLY)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
