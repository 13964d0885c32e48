#!/usr/bin/env python3
"""A model whose text fills the memory while it is read is refused as a load that fails.

A constant array of 3,000,000 listed values makes a text of 6 MB that the reading of the model
(parser, builders, type checker) cannot hold in 600 MB of address space. The server answers
the load with "res":"error" and the one error "$memory_exhausted" without a place, as it
answers a model whose compilation or initial state runs out of memory, and serves the next
requests; vaskel-check refuses it with "MODEL: error: $memory_exhausted" and exit status 1.

    load_out_of_memory.py SERVER CHECKER
"""

import json
import os
import resource
import subprocess
import sys
import tempfile

MEMORY_LIMIT_KIB = 600_000
CELLS = 3_000_000

MODEL = ('<nta><declaration>const int c[%d] = {%s};\nint x;</declaration><template><name>P</name>'
         '<location id="a"><name>A</name></location><init ref="a"/></template><system>system P;</system></nta>'
         % (CELLS, ','.join(['1'] * CELLS)))
SMALL = ('<nta><declaration>int x;</declaration><template><name>P</name><location id="a"><name>A</name></location>'
         '<init ref="a"/></template><system>system P;</system></nta>')

REFUSED = ('{"res":"error","info":{"errors":[{"path":"","begln":0,"begcol":1,"endln":4294967295,"endcol":0,'
           '"msg":"$memory_exhausted","ctx":""}],"warnings":[]}}')
# A query while no model is loaded is answered with the model's own fault.
QUERY_REFUSED = ('{"res":"ok","info":{"status":"E","error":{"path":"","begln":0,"begcol":1,"endln":4294967295,'
                 '"endcol":0,"msg":"$memory_exhausted","ctx":""},"stat":false,"message":"$memory_exhausted",'
                 '"result":"","plots":[],"cyclelen":0,"trace":null}}')
SMALL_LOADED = ('{"res":"ok","info":{"warnings":[],"supportedMethods":{"stochastic":true,"concrete":true,'
                '"symbolic":true},"vars":["x"],"clocks":["#t(0)","#time"],"procs":[{"name":"P","templ":"P",'
                '"args":[]}],"gantt":[]}}')
SMALL_ANSWERED = ('{"res":"ok","info":{"status":"T","error":null,"stat":false,"message":"","result":"","plots":[],'
                  '"cyclelen":-1,"trace":null}}')


def limited():
    limit = MEMORY_LIMIT_KIB * 1024
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def request(command, args):
    return json.dumps({'cmd': command, 'args': args}) + '\n'


def check_server(server):
    requests = (request('newXMLSystem3', MODEL) + request('modelCheck', 'E<> P.A') +
                request('newXMLSystem3', SMALL) + request('modelCheck', 'E<> P.A'))
    done = subprocess.run([server], input=requests.encode(), capture_output=True, timeout=120, preexec_fn=limited)
    lines = done.stdout.decode().split('\n')
    expected = ['json', REFUSED, QUERY_REFUSED, SMALL_LOADED, SMALL_ANSWERED]
    assert lines[:len(expected)] == expected, [line[:300] for line in lines]
    print('server: the load refused with "$memory_exhausted", the next model answered')


def check_checker(checker, folder):
    model = os.path.join(folder, 'large_constant.xml')
    with open(model, 'w') as out:
        out.write(MODEL)
    queries = os.path.join(folder, 'one.q')
    with open(queries, 'w') as out:
        out.write('E<> P.A\n')
    done = subprocess.run([checker, '-q', model, queries], capture_output=True, timeout=120, preexec_fn=limited)
    errors = done.stderr.decode()
    assert done.returncode == 1 and errors == model + ': error: $memory_exhausted\n', (done.returncode, errors[:300])
    print('vaskel-check: "%s", exit status 1' % errors.strip())


def main():
    server, checker = sys.argv[1], sys.argv[2]
    # The address sanitizer reserves far more address space than the limit for itself.
    with open(server, 'rb') as binary:
        if b'__asan_init' in binary.read():
            return 77
    check_server(server)
    with tempfile.TemporaryDirectory() as folder:
        check_checker(checker, folder)
    return 0


if __name__ == '__main__':
    sys.exit(main())
